"""Prints the two digests that test_revision.cpp expects for its fixture: the
format registry revision and the compile result revision, computed with
Python's json module and hashlib from the same values. Run again only when the
fixture changes."""

import hashlib
import json


def dumps(v):
    return json.dumps(v, separators=(",", ":"), ensure_ascii=False)


def sha(text):
    return hashlib.sha256(text.encode("utf-8")).hexdigest()


formats = {
    "number": {"n": {"input": {"notation": "decimal_or_scientific"}}},
    "percent": {"p": {"input": {"affix": "omit"}}},
    "currency": {"EUR": {}},
    "date": {"d": {"length": "medium", "input": {"mode": "segments", "two_digit_year_start": 1950}}},
    "time": {"t": {"length": "short", "input": None}},
    "datetime": {"dt": {"length": "long", "time_zone_name": "short",
                        "input": {"mode": "strict_text", "two_digit_year_start": None}}},
    "relative_time": {"r": {"unit": "day"}},
    "list": {"l": {"kind": "or", "length": "narrow"}},
    "unit": {"u": {"width": "short"}},
}
formats_revision = sha(dumps(formats))

declarations = [
    {"path": "a\nb.ftl", "start": 0, "end": 3, "line": 1, "column": 1, "description": None, "annotated": False},
    {"path": "a\nb.ftl", "start": 4, "end": 9, "line": 2, "column": 1, "description": "\u00e9\u2028\x1f",
     "annotated": True},
]
entry = {
    "owner": "pkg", "owner_source_locale": "en", "definition_path": "a\nb.ftl", "definition_start": 0,
    "definition_end": 18446744073709551615, "definition_line": 1, "definition_column": 1, "bundle_locale": "en",
    "internal_id": "zelto-1", "contract": {"n\\": "str"},
    "interface": {"n\\": {"type_name": "str", "direct": True, "declarations": declarations}},
    "selected_layer": "app", "selected_path": "a\nb.ftl",
}
contents = [
    "0.1.0",
    {"de": "hello = Hallo\n", "en": "a = \u2068{ $x }\u2069 \"q\" \\ \t\x01\x7f/"},
    {"en": {"m\"x": entry}},
    [
        {"output": "m\"x", "internal_id": "zelto-1", "authored_path": "a\nb.ftl", "authored_start": 1,
         "authored_end": 2, "authored_line": 1, "authored_column": 2, "generated_locale": "en",
         "generated_start": 4, "generated_end": 8, "generated_line": 1, "generated_column": 5, "kind": "scalar",
         "detail": None},
        {"output": "m\"x", "internal_id": "zelto-1", "authored_path": "a\nb.ftl", "authored_start": 1,
         "authored_end": 2, "authored_line": 1, "authored_column": 2, "generated_locale": "en",
         "generated_start": 4, "generated_end": 8, "generated_line": 1, "generated_column": 5, "kind": "number",
         "detail": "x\b\f"},
    ],
    [{"code": "zelto.i18n.missing-param-type", "severity": "warning", "message": "m\r", "path": "a\nb.ftl",
      "start": 1, "end": 2, "line": 1, "column": 2, "message_id": "m\"x"}],
    formats,
    formats_revision,
]
print(formats_revision)
print(sha(dumps(contents)))
