"""Validation of finished nodes through parse_template: tag-name case, attribute rules (built-in
and the caller's), components, slots and fills, per-attribute rules, continuations, grouping,
and which error wins when several apply."""

import pytest

from zelto_core import _native

tp = _native.template_parser
parse = tp.parse_template
TagRules = tp.TagRules


def located(source, anchor, nth=1):
    """Byte range of the nth occurrence of anchor in source."""
    at = -1
    for _ in range(nth):
        at = source.index(anchor, at + 1)
    start = len(source[:at].encode())
    return start, start + len(anchor.encode())


def check(source, message, anchor, nth=1, rules=None):
    with pytest.raises(SyntaxError) as info:
        parse(source, user_rules=rules)
    d = info.value.diagnostic
    assert d.message.splitlines()[-1].lstrip()[2:] == message
    assert (d.start_index, d.end_index) == located(source, anchor, nth)


PREFIX = "Zelto component tag prefixes are lowercase. Write '<{}z-{}>' instead of '<{}{}>'."
RESERVED = "Reserved Zelto structural tags are lowercase. Write '<{}>' instead of '<{}>'."

CASE = [
    ("<Z-card></Z-card>", PREFIX.format("", "card", "", "Z-card"), "Z-card"),
    ("<z-card></Z-card>", PREFIX.format("/", "card", "/", "Z-card"), "Z-card"),
    ('<z-IF cond="a"></z-IF>', RESERVED.format("z-if", "z-IF"), "z-IF"),
    ('<Z-IF cond="a"></Z-IF>', PREFIX.format("", "IF", "", "Z-IF"), "Z-IF"),
    ("<z-Empty></z-Empty>", RESERVED.format("z-empty", "z-Empty"), "z-Empty"),
    ("<z-SLOT></z-SLOT>", RESERVED.format("z-slot", "z-SLOT"), "z-SLOT"),
    ("<z-c><z-Fill name='a'></z-Fill></z-c>", RESERVED.format("z-fill", "z-Fill"), "z-Fill"),
    ("<z-if cond='a'></z-IF>", RESERVED.format("/z-if", "/z-IF"), "z-IF"),
]


@pytest.mark.parametrize("source, message, anchor", CASE)
def test_tag_name_case(source, message, anchor):
    check(source, message, anchor)


@pytest.mark.parametrize("source", [
    "<z-Card></z-Card>", '<z-Component is="x"></z-Component>', '<z-ELEMENT is="div"></z-ELEMENT>',
    "<DIV></DIV>", "<zz-a></zz-a>", "<Zeta></Zeta>", "<z-></z->",
])
def test_tag_names_that_pass(source):
    parse(source)


NOT_ON = ("'$z-props' is not supported on '<{}>' (line 1, column {}). It is a client props directive and belongs "
          "on a Zelto component tag, including '<z-component>'.")
ONLY = "Tag '<{}>' can only have the following attributes: '{}'. Found invalid attributes: {}."

ATTRIBUTE_RULES = [
    ('<z-card $Z-Props="x"></z-card>', "Zelto client directive names are lowercase. Write '$z-props' or "
     "'z-$z-props' instead of '$Z-Props'.", '$Z-Props="x"'),
    ('<z-card $z-props="  "></z-card>', "'$z-props' must have a non-empty client expression value, e.g. "
     "$z-props=\"{ theme: currentTheme }\".", '$z-props="  "'),
    ("<z-card $z-props></z-card>", "'$z-props' must have a non-empty client expression value, e.g. "
     "$z-props=\"{ theme: currentTheme }\".", "$z-props"),
    ('<div $z-props="{a: 1}"></div>', NOT_ON.format("div", 6), '$z-props="{a: 1}"'),
    ('<z-element is="b" $z-props="p"></z-element>', NOT_ON.format("z-element", 19), '$z-props="p"'),
    ("<z-if></z-if>", "Tag '<z-if>' must have a 'cond' attribute.", "<z-if>"),
    ("<z-c><z-fill></z-fill></z-c>", "Tag '<z-fill>' must have one of the following attributes: 'name', "
     "'z-name', 'z-bind'.", "<z-fill>"),
    ('<z-c><z-fill name="a" z-name="b"></z-fill></z-c>', "Tag '<z-fill>' must have only one of the attributes: "
     "name, z-name, but found multiple: name, z-name.", '<z-fill name="a" z-name="b">'),
    ('<z-c><z-fill name="a" color="red"></z-fill></z-c>', ONLY.format(
        "z-fill", "name', 'z-name', 'data', 'fallback", "color"), '<z-fill name="a" color="red">'),
    ('<z-else x="1"></z-else>', ONLY.format("z-else", "", "x"), '<z-else x="1">'),
    ('<z-if cond="a"></z-if><z-else #z-key="k"></z-else>', "'#z-key' is not supported on '<z-else>' (line 1, "
     "column 31). It belongs on a plain HTML element (the morph pairing key) or on a component tag (the key of the "
     "child instance).", '#z-key="k"'),
    ('<z-slot #z-ignore></z-slot>', "'#z-ignore' is not supported on '<z-slot>' (line 1, column 9). It belongs on "
     "a plain HTML element (the ignored subtree) or on a component tag (the ignored component range).", "#z-ignore"),
    ('<z-component IS="x"></z-component>', "Tag '<z-component>' must have one of the following attributes: 'is', "
     "'z-is', 'z-bind'.", '<z-component IS="x">'),
    ("<z-raw x='1'></z-raw>", ONLY.format("z-raw", "", "x"), "<z-raw x='1'>"),
    # the first of competing errors wins: client props, then rules, then metadata
    ('<z-else $z-props="a" x="1" #z-key="k"></z-else>', NOT_ON.format("z-else", 9), '$z-props="a"'),
    ('<z-else x="1" #z-key="k"></z-else>', ONLY.format("z-else", "", "x"), '<z-else x="1" #z-key="k">'),
]


@pytest.mark.parametrize("source, message, anchor", ATTRIBUTE_RULES)
def test_attribute_rules(source, message, anchor):
    check(source, message, anchor)


@pytest.mark.parametrize("source", [
    '<z-card z-$z-props="p"></z-card>',
    '<z-component is="x" $z-props="p"></z-component>',
    '<z-c><z-fill z-bind="b"></z-fill></z-c>',
    '<z-element IS="div"></z-element>',
    '<z-element z-IS="d"></z-element>',
    '<z-Component is="x"></z-Component>',
    '<z-card #z-key="k"></z-card>', '<li #z-key="k"></li>', '<z-component is="x" #z-ignore></z-component>',
])
def test_attribute_rules_that_pass(source):
    parse(source)


USER = [
    ("<Card-List></Card-List>", {"card-list": TagRules(required_attrs=[["items"]])},
     "Tag '<Card-List>' must have a 'items' attribute.", "<Card-List>"),
    ('<my-tag ID="1"></my-tag>', {"my-tag": TagRules(allowed_attrs=[["id"]])},
     ONLY.format("my-tag", "id", "ID"), '<my-tag ID="1">'),
    ('<x-a @click="f" z-x-on:submit="g"></x-a>', {"x-a": TagRules(allowed_attrs=[])},
     ONLY.format("x-a", "", "@click, z-x-on:submit"), '<x-a @click="f" z-x-on:submit="g">'),
    ("<z-card></z-card>", {"z-card": TagRules(required_slots=["title"])},
     "Tag '<z-card>' requires 1 slot(s), but only 0 <z-fill> tag(s) were provided.", "<z-card>"),
    ("<z-card>text</z-card>", {"z-card": TagRules(required_slots=["title"])},
     "Tag '<z-card>' must have a slot named 'title'.", "<z-card>"),
    ("<z-Card>text</z-Card>", {"z-card": TagRules(allowed_slots=["a"])},
     "Tag '<z-Card>' does not allow a 'default' slot, but body content was provided.", "<z-Card>"),
    ('<z-card><z-fill name="a"></z-fill><z-fill z-name="x"></z-fill><z-fill z-bind="y"></z-fill></z-card>',
     {"z-card": TagRules(allowed_slots=["a", "b"])},
     "Tag '<z-card>' allows 2 slot(s), but 1 are statically filled and there are 2 additional dynamic fill(s) "
     "outside control flow. The dynamic fill(s) will either duplicate an existing slot or use a non-allowed name.",
     "<z-card>"),
]


@pytest.mark.parametrize("source, rules, message, anchor", USER)
def test_user_rules(source, rules, message, anchor):
    check(source, message, anchor, rules=rules)


@pytest.mark.parametrize("source, rules", [
    ('<z-card @click="f" z-x-on:submit="g"></z-card>', {"z-card": TagRules(allowed_attrs=[])}),
    ("<z-if cond='a'></z-if>", {"z-if": TagRules(required_attrs=[["nope"]])}),   # built-in rows win
    ("<my-tag></my-tag>", {"My-Tag": TagRules(required_attrs=[["id"]])}),         # keys count only in lower case
    ("<z-card> \t\n\u3000</z-card>", {"z-card": TagRules(allowed_slots=["a"])}),  # white space is no content
    ('<z-card><z-fill name="a"></z-fill><z-fill z-name="x"></z-fill></z-card>',
     {"z-card": TagRules(allowed_slots=["a", "b"])}),
    ('<z-card><z-for each="i in xs"><z-fill z-name="i"></z-fill></z-for></z-card>',
     {"z-card": TagRules(required_slots=["a", "b"])}),
    ("<z-element is='div'>plain</z-element>", None),
])
def test_rules_that_pass(source, rules):
    parse(source, user_rules=rules)


CANNOT_BE_INSIDE = ("Tag '<z-fill>' cannot be inside '<{}>'. It must be inside a component tag (e.g., '<z-component>' "
                    "or '<z-MyComp>').")
MUST_BE_INSIDE = "Tag '<z-fill>' must be inside a component tag (e.g., '<z-component>' or '<z-MyComp>')."
BESIDE = "cannot appear next to '<z-fill>' tags. When a component body contains '<z-fill>' tags, all other content " \
         "must be inside the fills"

FILLS = [
    ("<div><z-fill name='a'></z-fill></div>", CANNOT_BE_INSIDE.format("div"), "<z-fill name='a'>"),
    ("<z-slot><z-fill name='a'></z-fill></z-slot>", CANNOT_BE_INSIDE.format("z-slot"), "<z-fill name='a'>"),
    ("<z-fill name='a'></z-fill>", MUST_BE_INSIDE, "<z-fill name='a'>"),
    ("<z-if cond='c'><z-for each='x in y'><z-fill name='a'></z-fill></z-for></z-if>", MUST_BE_INSIDE,
     "<z-fill name='a'>"),
    ("<z-element is='div'><z-fill name='header'></z-fill></z-element>",
     "Tag '<z-element>' does not allow a slot named 'header'.", "<z-fill name='header'>"),
    ("<z-c><z-fill name='a'></z-fill><z-fill name='a'></z-fill></z-c>",
     "Duplicate <z-fill> with name='a' found. Each fill name can only appear once.", "<z-fill name='a'>", 2),
    ("<z-c>hi<z-fill name='a'></z-fill></z-c>",
     "Text " + BESIDE + " (whitespace-only text is allowed for formatting).", "hi"),
    ("<z-c><z-fill name='a'></z-fill><z-if cond='c'>{{ x }}</z-if></z-c>",
     "Control flow tag '<z-if>' is a sibling of '<z-fill>' but contains non-fill content. When mixed with "
     "'<z-fill>' tags, control flow tags must contain only '<z-fill>' or other control flow tags.", "<z-if cond='c'>"),
    ("<z-c><z-fill name='a'></z-fill><div></div></z-c>",
     "Tag '<div>' cannot follow '<z-fill>' here. '<z-fill>' (and control flow) tags must be grouped together, not "
     "mixed with other tags.", "<div>"),
    ("<z-c><z-if cond='c'><p></p></z-if><z-fill name='a'></z-fill></z-c>",
     "Control flow tag '<z-if>' is a sibling of '<z-fill>' but contains non-fill content. When mixed with "
     "'<z-fill>' tags, control flow tags must contain only '<z-fill>' or other control flow tags.", "<z-if cond='c'>"),
    ("<z-c><p></p><z-fill name='a'></z-fill></z-c>",
     "Tag '<z-fill>' cannot follow '<p>' here. '<z-fill>' (and control flow) tags must be grouped together, not "
     "mixed with other tags.", "<z-fill name='a'>"),
]


@pytest.mark.parametrize("row", FILLS)
def test_fills(row):
    check(*row)


def test_fills_that_pass_and_contains_fills():
    t = parse("<z-c>\n  <z-if cond='c'><z-fill name='a'></z-fill></z-if><z-else><z-fill name='a'></z-fill></z-else>"
              "\n</z-c>")
    (c,) = [e._0 for e in t.elements]
    assert c.contains_fills is True
    assert parse("<z-c><z-fill name='a'>x {{ y }}</z-fill></z-c>").elements[0]._0.contains_fills is True
    assert parse("<div></div>").elements[0]._0.contains_fills is False


GROUP = "Only one control flow attribute from the group [{}] is allowed."
DYNAMIC = ("Dynamic attribute 'z-disabled' must have a non-empty value. Write 'disabled' for a static boolean "
           "attribute, or give it an expression: z-disabled=\"...\".")

ATTRIBUTE_PASSES = [
    ("<input value='a' VALUE='b'>", "Duplicate attribute 'VALUE' found. Each attribute name can only appear once "
     "(except 'z-bind').", "VALUE='b'"),
    ("<div title='a' z-title='b'></div>", "Attributes 'title' and 'z-title' provide the same logical attribute "
     "'title'. Choose one explicit spelling; use 'z-bind' for values supplied dynamically.", "z-title='b'"),
    ("<div @click='a' z-@click='b'></div>", "Attributes '@click' and 'z-@click' provide the same logical attribute "
     "'@click'. Choose one explicit spelling; use 'z-bind' for values supplied dynamically.", "z-@click='b'"),
    ("<div z-if='a' z-else></div>", "Cannot have both 'z-if' and 'z-else' attributes on the same tag. "
     + GROUP.format("z-if, z-elif, z-else"), "z-else"),
    ("<li z-for='x in xs' z-empty></li>", "Cannot have both 'z-for' and 'z-empty' attributes on the same tag. "
     + GROUP.format("z-for, z-empty"), "z-empty"),
    ("<li z-if='a' z-empty></li>", "Cannot have 'z-if' together with 'z-empty'. 'z-if' has higher priority and will "
     "wrap the content before 'z-empty'.", "z-empty"),
    ("<z-element is=' '></z-element>", "Tag '<z-element>' static 'is' must have a non-empty value.", "is=' '"),
    ("<z-slot name=''></z-slot>", "Tag '<z-slot>' static 'name' must have a non-empty value.", "name=''"),
    ("<div z-bind='<>x</>'></div>", "'z-bind' must be an expression that resolves to a mapping; template values "
     "are not allowed.", "z-bind='<>x</>'"),
    ("<z-slot z-required='<>x</>'></z-slot>", "'z-required' on '<z-slot>' must be an expression; template values "
     "are not allowed.", "z-required='<>x</>'"),
    ("<div z-if></div>", "'z-if' attribute must have a non-empty value.", "z-if"),
    ("<div z-bind></div>", "'z-bind' attribute must have a non-empty value.", "z-bind"),
    ("<input z-disabled>", DYNAMIC, "z-disabled"),
]


@pytest.mark.parametrize("source, message, anchor", ATTRIBUTE_PASSES)
def test_attribute_passes(source, message, anchor):
    check(source, message, anchor)


@pytest.mark.parametrize("source", [
    "<z-card title='a' TITLE='b'></z-card>", "<div z-bind='a' z-bind='b'></div>",
    "<div class='a' z-class='b'></div>", "<z-card @click='a' z-@click='b'></z-card>",
    "<li z-for='x in xs' z-if='xs'></li>",
])
def test_attribute_passes_that_pass(source):
    parse(source)


FOLLOW = "Tag '<{}>' must follow one of: {}. "

CONTINUATIONS = [
    ("<z-else></z-else>", FOLLOW.format("z-else", "<z-if>, <z-elif>") + "No previous tag found.", "<z-else>"),
    ("<z-if cond='a'></z-if>{{ x }}<z-else></z-else>",
     FOLLOW.format("z-else", "<z-if>, <z-elif>") + "Found other content in between.", "<z-else>"),
    ("<p></p><z-else></z-else>", FOLLOW.format("z-else", "<z-if>, <z-elif>") + "Found '<p>' instead.", "<z-else>"),
    ("<z-for each='x in y'></z-for><z-else></z-else>",
     FOLLOW.format("z-else", "<z-if>, <z-elif>") + "Found '<z-for>' instead.", "<z-else>"),
    ("<p>x</p> text <z-empty></z-empty>", FOLLOW.format("z-empty", "<z-for>") + "Found other content in between.",
     "<z-empty>"),
    ("<div z-elif='b'></div>", FOLLOW.format("z-elif", "<z-if>, <z-elif>") + "No previous tag found.",
     "<div z-elif='b'>"),
]


@pytest.mark.parametrize("source, message, anchor", CONTINUATIONS)
def test_continuations(source, message, anchor):
    check(source, message, anchor)


@pytest.mark.parametrize("source", [
    "<z-if cond='a'></z-if>\n  <z-else></z-else>",
    "<p z-if='a'>x</p><p z-else>y</p>",
    "<li z-for='x in y'></li><z-empty></z-empty>",
    "<z-if cond='a'></z-if><z-elif cond='b'></z-elif><z-elif cond='c'></z-elif><z-else></z-else>",
])
def test_continuations_that_pass(source):
    parse(source)


def test_static_slots_in_document_order():
    t = parse("<div><z-slot></z-slot><z-slot name='footer' z-required='r'><z-slot name='inner'></z-slot></z-slot>"
              "<z-slot z-bind='x' name='side' required></z-slot><z-slot name='n' z-bind='x'></z-slot>"
              "<z-slot z-name='q'></z-slot></div>")
    assert [(s.token.content, s.required) for s in t.slots] == [
        ("default", False), ("footer", None), ("inner", False), ("side", True)]
    default = t.slots[0].token
    assert (default.start_index, default.end_index, default.line_col) == (5, 13, (1, 6))


def test_nested_attribute_templates_are_validated_too():
    src = '<p z-t="<><z-else></z-else></>"></p>'
    check(src, FOLLOW.format("z-else", "<z-if>, <z-elif>") + "No previous tag found.", "<z-else>")
    t = parse('<p z-t="<>x<z-slot name=\'s\'></z-slot></>"></p>')
    assert [s.token.content for s in t.slots] == ["s"]


# Competing errors: case, then fill placement, then the attribute checks, the attribute passes, the
# component check, continuation and grouping.
COMPETING = [
    ("<Z-if></Z-if>", PREFIX.format("", "if", "", "Z-if"), "Z-if"),
    ("<z-fill></z-fill>", MUST_BE_INSIDE, "<z-fill>"),
    ("<z-slot #z-key='k' a='1' a='2'></z-slot>", "'#z-key' is not supported on '<z-slot>' (line 1, column 9). It "
     "belongs on a plain HTML element (the morph pairing key) or on a component tag (the key of the child "
     "instance).", "#z-key='k'"),
    ("<z-card a='1' a='2'><z-fill name='a'></z-fill>x</z-card>", "Duplicate attribute 'a' found. Each "
     "attribute name can only appear once (except 'z-bind').", "a='2'"),
    ("<z-c><z-fill name='a'></z-fill><p z-else></p></z-c>",
     FOLLOW.format("z-else", "<z-if>, <z-elif>") + "Found '<z-fill>' instead.", "<p z-else>"),
    # the group priority comes before empty values, the component check before the continuation
    ("<li z-if='' z-empty></li>", "Cannot have 'z-if' together with 'z-empty'. 'z-if' has higher priority and will "
     "wrap the content before 'z-empty'.", "z-empty"),
    ("<z-card z-else>x<z-fill name='a'></z-fill></z-card>",
     "Text " + BESIDE + " (whitespace-only text is allowed for formatting).", "x"),
]

SLOTS = {"z-card": TagRules(allowed_slots=["a", "b"], required_slots=["a", "b", "c"], slot_data_fields={"a": ["x"]})}


# Within a slot host: content beside fills, then per fill its name, data fields and duplicate, then the dynamic
# count, the required count and the required names.
@pytest.mark.parametrize("row", [
    ("<z-card>hi<z-fill name='zz'></z-fill></z-card>", "Text " + BESIDE + " (whitespace-only text is allowed for "
     "formatting).", "hi"),
    ("<z-card><z-fill name='a' data='{ q }'></z-fill><z-fill name='zz'></z-fill></z-card>", "Slot 'a' on tag "
     "'<z-card>' does not expose a slot-data field named 'q'. Available fields: x.", "q"),
    ("<z-card><z-fill name='a'></z-fill><z-fill name='a' data='{ q }'></z-fill></z-card>", "Slot 'a' on tag "
     "'<z-card>' does not expose a slot-data field named 'q'. Available fields: x.", "q"),
    ("<z-card><z-fill z-name='a'></z-fill><z-fill z-name='b'></z-fill><z-fill z-name='c'></z-fill></z-card>",
     "Tag '<z-card>' allows 2 slot(s), but 0 are statically filled and there are 3 additional dynamic fill(s) "
     "outside control flow. The dynamic fill(s) will either duplicate an existing slot or use a non-allowed name.",
     "<z-card>"),
    ("<z-card><z-fill name='a'></z-fill><z-fill name='b'></z-fill></z-card>",
     "Tag '<z-card>' requires 3 slot(s), but only 2 <z-fill> tag(s) were provided.", "<z-card>"),
])
def test_competing_slot_errors(row):
    source, message, anchor = row
    check(source, message, anchor, rules=SLOTS)


@pytest.mark.parametrize("row", COMPETING)
def test_competing_errors(row):
    check(*row)


MANY = " ".join(f"a{i}='x'" for i in range(14))
FILLS14 = "".join(f"<z-fill name='s{i}'></z-fill>" for i in range(14))


# Enough keys and allowed names that the rules are looked up through an index, not scanned.
@pytest.mark.parametrize("count", [3, 40])
def test_allowed_attribute_rules_at_any_size(count):
    keys = " ".join(f"a{i}='x'" for i in range(count))
    rules = {"x-t": TagRules(allowed_attrs=[[f"a{i}"] for i in range(count)] + [["b", "a1"]])}
    check(f"<x-t {keys} b='y'></x-t>",
          "Tag '<x-t>' must have only one of the attributes: b, a1, but found multiple: a1, b.",
          f"<x-t {keys} b='y'>", rules=rules)
    listed = "', '".join([f"a{i}" for i in range(count)] + ["b", "a1"])
    check(f"<x-t {keys} c='y' b='y' D='z'></x-t>", ONLY.format("x-t", listed, "c, D"),
          f"<x-t {keys} c='y' b='y' D='z'>", rules=rules)
    parse(f"<x-t {keys}></x-t>", user_rules=rules)


# Past a dozen names the checks look names up through a hash index; the rules must not change.
@pytest.mark.parametrize("row", [
    (f"<input {MANY} A3='y'>", None, "Duplicate attribute 'A3' found. Each attribute name can only appear once "
     "(except 'z-bind').", "A3='y'"),
    (f"<div {MANY} z-A5='y'></div>", None, "Attributes 'a5' and 'z-A5' provide the same logical attribute 'a5'. "
     "Choose one explicit spelling; use 'z-bind' for values supplied dynamically.", "z-A5='y'"),
    (f"<z-c>{FILLS14}<z-fill name='s3'></z-fill></z-c>", None,
     "Duplicate <z-fill> with name='s3' found. Each fill name can only appear once.", "<z-fill name='s3'>", 2),
    (f"<x-t {MANY} b='y'></x-t>", {"x-t": TagRules(allowed_attrs=[[f"a{i}"] for i in range(14)] + [["b", "a2"]])},
     "Tag '<x-t>' must have only one of the attributes: b, a2, but found multiple: a2, b.", f"<x-t {MANY} b='y'>"),
    (f"<x-t {MANY} A1='y'></x-t>", {"x-t": TagRules(allowed_attrs=[[f"a{i}" for i in range(14)]])},
     ONLY.format("x-t", "', '".join(f"a{i}" for i in range(14)), "A1"), f"<x-t {MANY} A1='y'>"),
    (f"<x-t {MANY}></x-t>", {"x-t": TagRules(required_attrs=[["a13"], ["A1"]])},
     "Tag '<x-t>' must have a 'A1' attribute.", f"<x-t {MANY}>"),
    (f"<z-t>{FILLS14}</z-t>", {"z-t": TagRules(allowed_slots=[f"s{i}" for i in range(13)])},
     "Tag '<z-t>' does not allow a slot named 's13'.", "<z-fill name='s13'>"),
    (f"<z-t>{FILLS14}</z-t>", {"z-t": TagRules(required_slots=[f"s{i}" for i in range(13)] + ["x"])},
     "Tag '<z-t>' must have a slot named 'x'.", "<z-t>"),
])
def test_many_names(row):
    source, rules, message, anchor, *nth = row
    check(source, message, anchor, *nth, rules=rules)


@pytest.mark.parametrize("source", [f"<z-card {MANY} A3='y'></z-card>", f"<div {MANY} CLASS='y' z-class='z'></div>",
                                    f"<z-c><z-if cond='c'>{FILLS14}</z-if><z-else>{FILLS14}</z-else></z-c>"])
def test_many_names_that_pass(source):
    parse(source)
