"""ParseDiagnostic class facts and the registration order of the template_parser classes.

Instances come only from failed parses; their attributes and repr are tested with parse_template.
"""

import pytest

from zelto_core import _native

tp = _native.template_parser

CLASS_ORDER = [
    "ParseDiagnostic", "Token", "Comment", "HtmlAttrKind", "FillDataField", "FillDataPattern", "HtmlAttr",
    "HtmlStartTag", "HtmlEndTag", "Expr", "Text", "Node", "TemplateElement", "StaticNamedSlot", "Template",
    "TagRules",
]


def test_classes_registered_in_order_before_the_constants():
    names = [n for n in tp.__all__ if isinstance(getattr(tp, n), type)]
    assert names == CLASS_ORDER
    assert tp.__all__.index("TagRules") + 1 == tp.__all__.index("HTML_VOID_ELEMENTS")


def test_parse_diagnostic_class():
    pd = tp.ParseDiagnostic
    assert (pd.__module__, pd.__qualname__) == ("builtins", "ParseDiagnostic")
    assert pd.__text_signature__ is None
    lines = pd.__doc__.split("\n")
    assert len(lines) == 5 and not pd.__doc__.endswith("\n")
    assert lines[:3] == [
        "Machine-readable details for one template parse failure.",
        "",
        "Indices are half-open UTF-8 byte offsets in the complete template source.",
    ]
    assert "1-based" in lines[4]
    getters = {
        "code": "Stable identifier for the broad failure category.",
        "message": "The same rendered text carried by the Python exception.",
        "start_index": "Inclusive UTF-8 byte offset, when the parser has a source position.",
        "end_index": "Exclusive UTF-8 byte offset, when the parser has a source position.",
        "start_line": "1-based start line, when the parser has a source position.",
        "start_column": "1-based start column, when the parser has a source position.",
        "end_line": "1-based end line, when the parser has a source position.",
        "end_column": "1-based end column, when the parser has a source position.",
    }
    attrs = [n for n, v in vars(pd).items() if type(v).__name__ == "getset_descriptor"]
    assert attrs == list(getters)
    for name, doc in getters.items():
        assert getattr(pd, name).__doc__ == doc
    with pytest.raises(TypeError):
        pd()
    with pytest.raises(TypeError):
        type("Sub", (pd,), {})
    assert pd.__hash__ is object.__hash__ and pd.__eq__ is object.__eq__
