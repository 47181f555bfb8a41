// The template grammar: match-tree shapes of every rule family (one compact
// dump per row), the worked error texts byte for byte, attempt tracking, the
// nesting bound, re-entrant use, and agreement of the fast paths with the
// one-character-at-a-time reference parse on adversarial inputs.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "template/grammar/grammar.hpp"
#include "dump.hpp"

namespace {

using namespace zelto::template_;
using test_support::dump;
using test_support::parse_dump;

// Both row tables use this type, and each test compares `expected` with the one string that
// parse_dump returns. Success and failure share that string: a tree gives its dump, an error gives
// its byte offset and message, so a row that should fail needs no flag of its own.
struct Row {
    // Built from a literal, so the view ends at the first zero byte; a row that needed one inside
    // its input would have to give the length as well.
    std::string_view input;
    // Leaf text stands in quotes with CR, LF and tab written as \r, \n and \t. Quotes inside the
    // text are not escaped, so the value "c" with its own quotes appears with two quotes on each
    // side.
    std::string_view expected;  // dump, or "error@offset: message"
};

// Document elements, expressions and comments, tags and attributes, raw-text
// containers (Parts of the template rule family, in that order).
const Row template_rows[] = {
        {"hello",
         "template(template_element(text\"hello\") EOI\"\")"},
        {"\r\n",
         "template(template_element(text\"\\r\\n\") EOI\"\")"},
        {"a<b>c",
         "template(template_element(text\"a\") template_element(html_tag(html_start_tag(html_tag_name\"b\"))) template_element(text\"c\") EOI\"\")"},
        {"x {{ y }} z",
         "template(template_element(text\"x \") template_element(template_expression(python_expr(python_other_char\"y\" python_other_char\" \"))) template_element(text\" z\") EOI\"\")"},
        {"<!-- a > b",
         "template(template_element(html_directive\"<!-- a >\") template_element(text\" b\") EOI\"\")"},
        {"<z-raw>{{ x }}<b></z-raw>",
         "template(template_element(html_raw(html_raw_start_tag(html_raw_tag_name\"z-raw\") html_raw_content\"{{ x }}<b>\" html_raw_end_tag(html_raw_tag_name\"z-raw\"))) EOI\"\")"},
        {"<z-raw>a",
         "template(template_element(html_tag(html_start_tag(html_tag_name\"z-raw\"))) template_element(text\"a\") EOI\"\")"},
        {"<div {{ attrs }}>",
         "template(template_element(html_tag(html_start_tag(html_tag_name\"div\" spacing_with_whitespace\" \" html_attribute(html_attribute_name\"{{\") spacing_with_whitespace\" \" html_attribute(html_attribute_name\"attrs\") spacing_with_whitespace\" \" html_attribute(html_attribute_name\"}}\")))) EOI\"\")"},
        {"<div{# c #} a>",
         "template(template_element(html_tag(html_start_tag(html_tag_name\"div\" spacing_with_whitespace(template_comment\"{# c #}\") html_attribute(html_attribute_name\"a\")))) EOI\"\")"},
        {"<img src=a.png/>",
         "template(template_element(html_tag(html_start_tag(html_tag_name\"img\" spacing_with_whitespace\" \" html_attribute(html_attribute_name\"src\" html_attribute_value(unquoted_value\"a.png/\"))))) EOI\"\")"},
        {"<a b = \"c\">",
         "template(template_element(html_tag(html_start_tag(html_tag_name\"a\" spacing_with_whitespace\" \" html_attribute(html_attribute_name\"b\" html_attribute_value(double_quoted_value\"\"c\"\"))))) EOI\"\")"},
        {"<a\r\nb=\"1\"\r\n>",
         "template(template_element(html_tag(html_start_tag(html_tag_name\"a\" spacing_with_whitespace\"\\r\\n\" html_attribute(html_attribute_name\"b\" html_attribute_value(double_quoted_value\"\"1\"\")) spacing\"\\r\" spacing\"\\n\"))) EOI\"\")"},
        {"a < b",
         "template(template_element(text\"a < b\") EOI\"\")"},
        {"x<1",
         "template(template_element(text\"x<1\") EOI\"\")"},
        {"<>",
         "template(template_element(text\"<>\") EOI\"\")"},
        {"< div>",
         "template(template_element(text\"< div>\") EOI\"\")"},
        {"a<",
         "template(template_element(text\"a<\") EOI\"\")"},
        {"tail <é>",
         "template(template_element(text\"tail <é>\") EOI\"\")"},
        {"a {b} c }} d #} e",
         "template(template_element(text\"a {b} c }} d #} e\") EOI\"\")"},
        {"x{# c #}y",
         "template(template_element(text\"x\") template_element(template_comment\"{# c #}\") template_element(text\"y\") EOI\"\")"},
        {"<!-- a -- b -->",
         "template(template_element(html_comment(html_comment_content\" a -- b \")) EOI\"\")"},
        {"<!---->",
         "template(template_element(html_comment(html_comment_content\"\")) EOI\"\")"},
        {"<!DOCTYPE html>",
         "template(template_element(html_directive\"<!DOCTYPE html>\") EOI\"\")"},
        {"<!>",
         "template(template_element(html_directive\"<!>\") EOI\"\")"},
        {"<?xml version=\"1.0\"?>",
         "template(template_element(html_processing_instruction\"<?xml version=\"1.0\"?>\") EOI\"\")"},
        {"<z-raw ></z-raw >",
         "template(template_element(html_raw(html_raw_start_tag(html_raw_tag_name\"z-raw\" spacing\" \") html_raw_content\"\" html_raw_end_tag(html_raw_tag_name\"z-raw\" spacing\" \"))) EOI\"\")"},
        {"<z-raw a=\"1\">x</z-raw>",
         "template(template_element(html_raw(html_raw_start_tag(html_raw_tag_name\"z-raw\" spacing_with_whitespace\" \" html_attribute(html_attribute_name\"a\" html_attribute_value(double_quoted_value\"\"1\"\"))) html_raw_content\"x\" html_raw_end_tag(html_raw_tag_name\"z-raw\"))) EOI\"\")"},
        {"<z-raw>a</z-raw>b</z-raw>",
         "template(template_element(html_raw(html_raw_start_tag(html_raw_tag_name\"z-raw\") html_raw_content\"a\" html_raw_end_tag(html_raw_tag_name\"z-raw\"))) template_element(text\"b\") template_element(html_tag(html_end_tag(html_tag_name\"z-raw\"))) EOI\"\")"},
        {"<z-raw>a</Z-RAW>",
         "template(template_element(html_tag(html_start_tag(html_tag_name\"z-raw\"))) template_element(text\"a\") template_element(html_tag(html_end_tag(html_tag_name\"Z-RAW\"))) EOI\"\")"},
        {"<Z-RAW>x</Z-RAW>",
         "template(template_element(html_tag(html_start_tag(html_tag_name\"Z-RAW\"))) template_element(text\"x\") template_element(html_tag(html_end_tag(html_tag_name\"Z-RAW\"))) EOI\"\")"},
        {"{{x}}",
         "template(template_element(template_expression(python_expr(python_other_char\"x\"))) EOI\"\")"},
        {"{{ }}",
         "template(template_element(template_expression(python_expr\"\")) EOI\"\")"},
        {"{{ \"}}\" }}",
         "template(template_element(template_expression(python_expr(python_str_double\"\"}}\"\" python_other_char\" \"))) EOI\"\")"},
        {"{{ 'it''s' }}",
         "template(template_element(template_expression(python_expr(python_str_single\"'it'\" python_str_single\"'s'\" python_other_char\" \"))) EOI\"\")"},
        {"{{ a' }} b's }}",
         "template(template_element(template_expression(python_expr(python_other_char\"a\" python_str_single\"' }} b'\" python_other_char\"s\" python_other_char\" \"))) EOI\"\")"},
        {"{{{ x }}}",
         "template(template_element(template_expression(python_expr(python_expr(python_other_char\" \" python_other_char\"x\" python_other_char\" \")))) EOI\"\")"},
        {"{{ {{ x }} }}",
         "template(template_element(template_expression(python_expr(python_expr(python_expr(python_other_char\" \" python_other_char\"x\" python_other_char\" \")) python_other_char\" \"))) EOI\"\")"},
        {"{{ x # note }}",
         "template(template_element(template_expression(python_expr(python_other_char\"x\" python_other_char\" \" python_comment\"# note \"))) EOI\"\")"},
        {"{{ x # a }} b }}",
         "template(template_element(template_expression(python_expr(python_other_char\"x\" python_other_char\" \" python_comment\"# a \"))) template_element(text\" b }}\") EOI\"\")"},
        {"{{ x # a\n+ 1 }}",
         "template(template_element(template_expression(python_expr(python_other_char\"x\" python_other_char\" \" python_comment\"# a\" python_other_char\"\\n\" python_other_char\"+\" python_other_char\" \" python_other_char\"1\" python_other_char\" \"))) EOI\"\")"},
        {"{{ \"abc }}",
         "template(template_element(template_expression(python_expr(python_other_char\"\"\" python_other_char\"a\" python_other_char\"b\" python_other_char\"c\" python_other_char\" \"))) EOI\"\")"},
        {"{{ \"\"\" }}",
         "template(template_element(template_expression(python_expr(python_str_double\"\"\"\" python_other_char\"\"\" python_other_char\" \"))) EOI\"\")"},
        {"{{ \"a\\\"}}\" }}",
         "template(template_element(template_expression(python_expr(python_str_double\"\"a\\\"}}\"\" python_other_char\" \"))) EOI\"\")"},
        // A backslash takes the next character in a triple-quoted string too:
        // the three quotes after it open no end, and the string stays unclosed.
        {R"({{ """x\""" }})",
         R"(template(template_element(template_expression(python_expr(python_str_double"""" python_str_double""x\""" python_other_char""" python_other_char" "))) EOI""))"},
        {R"({{ '''\'''{''' }})",
         R"(template(template_element(template_expression(python_expr(python_str_triple_single"'''\'''{'''" python_other_char" "))) EOI""))"},
        {R"({{ """\"""}""" }})",
         R"(template(template_element(template_expression(python_expr(python_str_triple_double""""\"""}"""" python_other_char" "))) EOI""))"},
        // An f- or t-string's replacement fields hold expressions: a string
        // there in the literal's own quotes, and its "}}", end nothing.
        {R"({{ f"{"}}"}" }})",
         R"(template(template_element(template_expression(python_expr(python_other_char"f" python_str_double""{"}}"}"" python_other_char" "))) EOI""))"},
        {R"({{ Rt'a{b['}}']!r:>{w}}' }})",
         R"(template(template_element(template_expression(python_expr(python_other_char"R" python_other_char"t" python_str_single"'a{b['}}']!r:>{w}}'" python_other_char" "))) EOI""))"},
        {"{{ f'''{x # }}\n}''' }}",
         R"(template(template_element(template_expression(python_expr(python_other_char"f" python_str_triple_single"'''{x # }}\n}'''" python_other_char" "))) EOI""))"},
        {R"({{ f"{f"{"}}"}"}" }})",
         R"(template(template_element(template_expression(python_expr(python_other_char"f" python_str_double""{f"{"}}"}"}"" python_other_char" "))) EOI""))"},
        // An f-string that Python refuses reads as any other string; so does
        // a string after a word that is no f-string prefix.
        {R"({{ f"{" }})",
         R"(template(template_element(template_expression(python_expr(python_other_char"f" python_str_double""{"" python_other_char" "))) EOI""))"},
        {R"({{ if"{"}}"}" }})",
         R"(template(template_element(template_expression(python_expr(python_other_char"i" python_other_char"f" python_str_double""{""))) template_element(text""}" }}") EOI""))"},
        {R"({{ rb"{"}}"}" }})",
         R"(template(template_element(template_expression(python_expr(python_other_char"r" python_other_char"b" python_str_double""{""))) template_element(text""}" }}") EOI""))"},
        {"{{ '''a}}b''' }}",
         "template(template_element(template_expression(python_expr(python_str_triple_single\"'''a}}b'''\" python_other_char\" \"))) EOI\"\")"},
        {"{# a {{ b }} <div> c #}",
         "template(template_element(template_comment\"{# a {{ b }} <div> c #}\") EOI\"\")"},
        {"{##}",
         "template(template_element(template_comment\"{##}\") EOI\"\")"},
        {"{# a #} #}",
         "template(template_element(template_comment\"{# a #}\") template_element(text\" #}\") EOI\"\")"},
        {"{# {# b #} #}",
         "template(template_element(template_comment\"{# {# b #}\") template_element(text\" #}\") EOI\"\")"},
        {"<div/>",
         "template(template_element(html_tag(html_self_closing_tag(html_tag_name\"div\"))) EOI\"\")"},
        {"<div />",
         "template(template_element(html_tag(html_self_closing_tag(html_tag_name\"div\" spacing\" \"))) EOI\"\")"},
        {"<div/ >",
         "error@4: expected template_comment"},
        {"<div class=\"a\"/>",
         "template(template_element(html_tag(html_self_closing_tag(html_tag_name\"div\" spacing_with_whitespace\" \" html_attribute(html_attribute_name\"class\" html_attribute_value(double_quoted_value\"\"a\"\"))))) EOI\"\")"},
        {"<img src=a.png />",
         "template(template_element(html_tag(html_self_closing_tag(html_tag_name\"img\" spacing_with_whitespace\" \" html_attribute(html_attribute_name\"src\" html_attribute_value(unquoted_value\"a.png\")) spacing\" \"))) EOI\"\")"},
        {"<input disabled>",
         "template(template_element(html_tag(html_start_tag(html_tag_name\"input\" spacing_with_whitespace\" \" html_attribute(html_attribute_name\"disabled\")))) EOI\"\")"},
        {"<a b\n=\n\"c\">",
         "template(template_element(html_tag(html_start_tag(html_tag_name\"a\" spacing_with_whitespace\" \" html_attribute(html_attribute_name\"b\" html_attribute_value(double_quoted_value\"\"c\"\"))))) EOI\"\")"},
        {"<a b= >",
         "error@6: expected double_quoted_value, single_quoted_value, or unquoted_value"},
        {"<a b=c=d>",
         "error@6: expected template_comment"},
        {"<div a=\"1\"b=\"2\">",
         "error@10: expected template_comment"},
        {"<div a=\"1\" >",
         "template(template_element(html_tag(html_start_tag(html_tag_name\"div\" spacing_with_whitespace\" \" html_attribute(html_attribute_name\"a\" html_attribute_value(double_quoted_value\"\"1\"\")) spacing\" \"))) EOI\"\")"},
        {"<div{# note #}>",
         "template(template_element(html_tag(html_start_tag(html_tag_name\"div\" spacing(template_comment\"{# note #}\")))) EOI\"\")"},
        {"<div{# note #}a>",
         "error@14: expected template_comment"},
        {"<div {# c #} a>",
         "template(template_element(html_tag(html_start_tag(html_tag_name\"div\" spacing_with_whitespace(template_comment\"{# c #}\") html_attribute(html_attribute_name\"a\")))) EOI\"\")"},
        {"<x y=\"a{{b}}c\" z=a{{b}}c>",
         "template(template_element(html_tag(html_start_tag(html_tag_name\"x\" spacing_with_whitespace\" \" html_attribute(html_attribute_name\"y\" html_attribute_value(double_quoted_value\"\"a{{b}}c\"\")) spacing_with_whitespace\" \" html_attribute(html_attribute_name\"z\" html_attribute_value(unquoted_value\"a{{b}}c\"))))) EOI\"\")"},
        {"<x y=\"{{ f(\"y\") }}\">",
         "error@12: expected template_comment"},
        {"<x y='{{ f(\"y\") }}'>",
         "template(template_element(html_tag(html_start_tag(html_tag_name\"x\" spacing_with_whitespace\" \" html_attribute(html_attribute_name\"y\" html_attribute_value(single_quoted_value\"'{{ f(\"y\") }}'\"))))) EOI\"\")"},
        {"<a #z-key=\"k\" #z-ignore #z- #Z-key $z-props>",
         "template(template_element(html_tag(html_start_tag(html_tag_name\"a\" spacing_with_whitespace\" \" html_attribute(html_meta_attribute_name\"#z-key\" html_attribute_value(double_quoted_value\"\"k\"\")) spacing_with_whitespace\" \" html_attribute(html_meta_attribute_name\"#z-ignore\") spacing_with_whitespace\" \" html_attribute(html_meta_attribute_name\"#z-\") spacing_with_whitespace\" \" html_attribute(html_attribute_name\"#Z-key\") spacing_with_whitespace\" \" html_attribute(html_attribute_name\"$z-props\")))) EOI\"\")"},
        {"</div class=\"x\">",
         "template(template_element(html_tag(html_end_tag(html_tag_name\"div\" spacing_with_whitespace\" \" html_attribute(html_attribute_name\"class\" html_attribute_value(double_quoted_value\"\"x\"\"))))) EOI\"\")"},
        {"</div >",
         "template(template_element(html_tag(html_end_tag(html_tag_name\"div\" spacing\" \"))) EOI\"\")"},
        {"<my-comp.x:y>",
         "template(template_element(html_tag(html_start_tag(html_tag_name\"my-comp.x:y\"))) EOI\"\")"},
        {"<aé>",
         "template(template_element(html_tag(html_start_tag(html_tag_name\"aé\"))) EOI\"\")"},
        {"<1a>",
         "template(template_element(text\"<1a>\") EOI\"\")"},
        {"<éa>",
         "template(template_element(text\"<éa>\") EOI\"\")"},
        {"<x slot='<><b class=\"c\">{{ y }}</b></>'>",
         "template(template_element(html_tag(html_start_tag(html_tag_name\"x\" spacing_with_whitespace\" \" html_attribute(html_attribute_name\"slot\" html_attribute_value(single_quoted_value\"'<><b class=\"c\">{{ y }}</b></>'\"))))) EOI\"\")"},
        {"<x a=\"b>",
         "error@5: expected double_quoted_value, single_quoted_value, or unquoted_value"},
        {"<SCRIPT>x</Script>",
         "template(template_element(html_text_container(html_script(html_script_start_tag(html_script_tag_name\"SCRIPT\") html_script_content(html_script_text\"x\") html_script_end_tag(html_script_tag_name\"Script\")))) EOI\"\")"},
        {"<script>a</SCRIPT >",
         "template(template_element(html_text_container(html_script(html_script_start_tag(html_script_tag_name\"script\") html_script_content(html_script_text\"a\") html_script_end_tag(html_script_tag_name\"SCRIPT\" spacing\" \")))) EOI\"\")"},
        {"<script>a</script\n>",
         "template(template_element(html_text_container(html_script(html_script_start_tag(html_script_tag_name\"script\") html_script_content(html_script_text\"a\") html_script_end_tag(html_script_tag_name\"script\" spacing\"\\n\")))) EOI\"\")"},
        {"<script>a</ script>b</script>",
         "template(template_element(html_text_container(html_script(html_script_start_tag(html_script_tag_name\"script\") html_script_content(html_script_text\"a</ script>b\") html_script_end_tag(html_script_tag_name\"script\")))) EOI\"\")"},
        {"<script>a</scriptx>b</script>",
         "template(template_element(html_text_container(html_script(html_script_start_tag(html_script_tag_name\"script\") html_script_content(html_script_text\"a</scriptx>b\") html_script_end_tag(html_script_tag_name\"script\")))) EOI\"\")"},
        {"<script>var s = '</script>';</script>",
         "template(template_element(html_text_container(html_script(html_script_start_tag(html_script_tag_name\"script\") html_script_content(html_script_text\"var s = '\") html_script_end_tag(html_script_tag_name\"script\")))) template_element(text\"';\") template_element(html_tag(html_end_tag(html_tag_name\"script\"))) EOI\"\")"},
        {"<script><!-- </script> --></script>",
         "template(template_element(html_text_container(html_script(html_script_start_tag(html_script_tag_name\"script\") html_script_content(html_script_text\"<!-- \") html_script_end_tag(html_script_tag_name\"script\")))) template_element(text\" -->\") template_element(html_tag(html_end_tag(html_tag_name\"script\"))) EOI\"\")"},
        {"<script>{# </script> #}x</script>",
         "template(template_element(html_text_container(html_script(html_script_start_tag(html_script_tag_name\"script\") html_script_content(template_comment\"{# </script> #}\" html_script_text\"x\") html_script_end_tag(html_script_tag_name\"script\")))) EOI\"\")"},
        {"<script></style></script>",
         "template(template_element(html_text_container(html_script(html_script_start_tag(html_script_tag_name\"script\") html_script_content(html_script_text\"</style>\") html_script_end_tag(html_script_tag_name\"script\")))) EOI\"\")"},
        {"<style>a { color: {{ c }}; }</style>",
         "template(template_element(html_text_container(html_style(html_style_start_tag(html_style_tag_name\"style\") html_style_content(html_style_text\"a { color: \" template_expression(python_expr(python_other_char\"c\" python_other_char\" \")) html_style_text\"; }\") html_style_end_tag(html_style_tag_name\"style\")))) EOI\"\")"},
        {"<textarea>{{ value }}</textarea>",
         "template(template_element(html_text_container(html_textarea(html_textarea_start_tag(html_textarea_tag_name\"textarea\") html_textarea_content(template_expression(python_expr(python_other_char\"v\" python_other_char\"a\" python_other_char\"l\" python_other_char\"u\" python_other_char\"e\" python_other_char\" \"))) html_textarea_end_tag(html_textarea_tag_name\"textarea\")))) EOI\"\")"},
        {"<textarea><b>x</b></textarea>",
         "template(template_element(html_text_container(html_textarea(html_textarea_start_tag(html_textarea_tag_name\"textarea\") html_textarea_content(html_textarea_text\"<b>x</b>\") html_textarea_end_tag(html_textarea_tag_name\"textarea\")))) EOI\"\")"},
        {"<title></title>",
         "template(template_element(html_text_container(html_title(html_title_start_tag(html_title_tag_name\"title\") html_title_content\"\" html_title_end_tag(html_title_tag_name\"title\")))) EOI\"\")"},
        {"<title>{% x %}</title>",
         "template(template_element(html_text_container(html_title(html_title_start_tag(html_title_tag_name\"title\") html_title_content(html_title_text\"{% x %}\") html_title_end_tag(html_title_tag_name\"title\")))) EOI\"\")"},
        {"<script {# note #}>",
         "template(template_element(html_tag(html_start_tag(html_tag_name\"script\" spacing\" \" spacing(template_comment\"{# note #}\")))) EOI\"\")"},
        {"<script src='a.js'></script>",
         "template(template_element(html_text_container(html_script(html_script_start_tag(html_script_tag_name\"script\" spacing_with_whitespace\" \" html_attribute(html_attribute_name\"src\" html_attribute_value(single_quoted_value\"'a.js'\"))) html_script_content\"\" html_script_end_tag(html_script_tag_name\"script\")))) EOI\"\")"},
        {"<script>x</script foo>",
         "template(template_element(html_text_container(html_script(html_script_start_tag(html_script_tag_name\"script\") html_script_content(html_script_text\"x\") html_script_end_tag(html_script_tag_name\"script\" spacing_with_whitespace\" \" html_attribute(html_attribute_name\"foo\"))))) EOI\"\")"},
        {"<scripts>",
         "template(template_element(html_tag(html_start_tag(html_tag_name\"scripts\"))) EOI\"\")"},
        {"<script/>",
         "template(template_element(html_tag(html_self_closing_tag(html_tag_name\"script\"))) EOI\"\")"},
        {"<script>var a;",
         "template(template_element(html_tag(html_start_tag(html_tag_name\"script\"))) template_element(text\"var a;\") EOI\"\")"},
};

// A failed row does not stop the others, and the streamed input tells which one it was. Three rows
// worth knowing: `<z-raw>a` has no end tag, so its opening is read again as an ordinary start tag;
// `<img src=a.png/>` is a start tag because the unquoted value takes the slash; in `<x y="{{
// f("y") }}">` the value ends at the quote at byte 11, inside the expression, so the error is at
// byte 12.
TEST(TemplateGrammar, MatchShapes) {
    for (const Row& r : template_rows) EXPECT_EQ(parse_dump(TemplateRule::template_, r.input), r.expected) << r.input;
}

// An item that cannot be finished is reported at its first byte, not where it went wrong: `{ a b
// }`, `{ a.b }` and `{ a as b as c }` all fail at 2, the offset of `a`. A missing item is reported
// where it should have begun: in `{ a,, b }` that is the second comma, byte 4. One trailing comma
// is accepted, and `as` is a usable name, so `{ as as as }` binds `as` to `as`.
const Row fill_rows[] = {
        {"item",
         "fill_data_pattern(fill_data_identifier\"item\" EOI\"\")"},
        {" item ",
         "fill_data_pattern(fill_data_identifier\"item\" EOI\"\")"},
        {"_",
         "fill_data_pattern(fill_data_identifier\"_\" EOI\"\")"},
        {"item x",
         "error@5: expected EOI"},
        {"1x",
         "error@0: expected fill_data_pattern"},
        {"$x",
         "error@0: expected fill_data_pattern"},
        {"x-y",
         "error@1: expected EOI"},
        {"",
         "error@0: expected fill_data_pattern"},
        {"   ",
         "error@3: expected fill_data_destructure or fill_data_identifier"},
        {"{ a as b, **rest }",
         "fill_data_pattern(fill_data_destructure(fill_data_item(fill_data_field(fill_data_identifier\"a\" fill_data_identifier\"b\")) fill_data_item(fill_data_rest(fill_data_identifier\"rest\"))) EOI\"\")"},
        {"{a as b}",
         "fill_data_pattern(fill_data_destructure(fill_data_item(fill_data_field(fill_data_identifier\"a\" fill_data_identifier\"b\"))) EOI\"\")"},
        {"{ a  as  b }",
         "fill_data_pattern(fill_data_destructure(fill_data_item(fill_data_field(fill_data_identifier\"a\" fill_data_identifier\"b\"))) EOI\"\")"},
        {"{ a }",
         "fill_data_pattern(fill_data_destructure(fill_data_item(fill_data_field(fill_data_identifier\"a\"))) EOI\"\")"},
        {"{a}",
         "fill_data_pattern(fill_data_destructure(fill_data_item(fill_data_field(fill_data_identifier\"a\"))) EOI\"\")"},
        {"{ a, }",
         "fill_data_pattern(fill_data_destructure(fill_data_item(fill_data_field(fill_data_identifier\"a\"))) EOI\"\")"},
        {"{}",
         "error@1: expected fill_data_item"},
        {"{ , a }",
         "error@2: expected fill_data_item"},
        {"{ a,, b }",
         "error@4: expected fill_data_item"},
        {"{ a b }",
         "error@2: expected fill_data_rest"},
        {"{ a, }, b",
         "error@6: expected EOI"},
        {"{ a asb }",
         "error@2: expected fill_data_rest"},
        {"{ a as_b }",
         "error@2: expected fill_data_rest"},
        {"{ a as b as c }",
         "error@2: expected fill_data_rest"},
        {"{ as }",
         "fill_data_pattern(fill_data_destructure(fill_data_item(fill_data_field(fill_data_identifier\"as\"))) EOI\"\")"},
        {"{ as as as }",
         "fill_data_pattern(fill_data_destructure(fill_data_item(fill_data_field(fill_data_identifier\"as\" fill_data_identifier\"as\"))) EOI\"\")"},
        {"{ ** rest }",
         "fill_data_pattern(fill_data_destructure(fill_data_item(fill_data_rest(fill_data_identifier\"rest\"))) EOI\"\")"},
        {"{ **rest, a }",
         "fill_data_pattern(fill_data_destructure(fill_data_item(fill_data_rest(fill_data_identifier\"rest\")) fill_data_item(fill_data_field(fill_data_identifier\"a\"))) EOI\"\")"},
        {"{ **a, **b }",
         "fill_data_pattern(fill_data_destructure(fill_data_item(fill_data_rest(fill_data_identifier\"a\")) fill_data_item(fill_data_rest(fill_data_identifier\"b\"))) EOI\"\")"},
        {"{ a, { b } }",
         "error@5: expected fill_data_item"},
        {"{ a.b }",
         "error@2: expected fill_data_rest"},
        {"{ a: b }",
         "error@2: expected fill_data_rest"},
        {"{ é as ü }",
         "fill_data_pattern(fill_data_destructure(fill_data_item(fill_data_field(fill_data_identifier\"é\" fill_data_identifier\"ü\"))) EOI\"\")"},
        {"{ _a1 }",
         "fill_data_pattern(fill_data_destructure(fill_data_item(fill_data_field(fill_data_identifier\"_a1\"))) EOI\"\")"},
        {"{ aas b }",
         "error@2: expected fill_data_rest"},
};

// Goes through the same parse_dump as the template rows but starts at fill_data_pattern. That rule
// accepts blanks on both sides of the pattern, which is why ` item ` and `item` have the same
// dump, while three blanks alone fail at byte 3, after they have been skipped.
TEST(TemplateGrammar, FillDataShapes) {
    for (const Row& r : fill_rows) EXPECT_EQ(parse_dump(TemplateRule::fill_data_pattern, r.input), r.expected) << r.input;
}

// The four are space, tab, CR and LF. Other characters that look blank must keep being read as
// ordinary characters, or be refused where a name or a separator is due.
TEST(TemplateGrammar, OnlyFourWhitespaceCharacters) {
    // A form feed is a tag-name character; a no-break space ends a binding.
    EXPECT_EQ(parse_dump(TemplateRule::template_, "<a\fb>"),
              "template(template_element(html_tag(html_start_tag(html_tag_name\"a\fb\"))) EOI\"\")");
    // This input uses all four between its items: a tab after the brace, CR LF and a space after
    // the comma, and a space before the closing brace. None of them shows up in the dump, since
    // the pattern rules skip them without recording a match.
    EXPECT_EQ(parse_dump(TemplateRule::fill_data_pattern, "{\ta,\r\n b }"),
              "fill_data_pattern(fill_data_destructure(fill_data_item(fill_data_field(fill_data_identifier\"a\")) "
              "fill_data_item(fill_data_field(fill_data_identifier\"b\"))) EOI\"\")");
    // The bytes C2 A0 are U+00A0 in UTF-8. The escape \xA0 ends here because `}` is no hex digit;
    // a letter from a to f right after it would be taken into the escape, and the literal would
    // have to be split.
    EXPECT_FALSE(TemplateGrammar::parse(TemplateRule::fill_data_pattern, "{ a\xC2\xA0}"));
    // A template comment counts as spacing inside a tag, as in the row `<div {# c #} a>`, but not
    // inside a fill pattern, where it makes the parse fail.
    EXPECT_FALSE(TemplateGrammar::parse(TemplateRule::fill_data_pattern, "{ a {# c #} }"));
}

// Empty input is a valid template with no elements, not an error; the fill pattern differs, as its
// empty row expects an error at 0.
TEST(TemplateGrammar, EmptyInput) {
    auto r = TemplateGrammar::parse(TemplateRule::template_, "");
    // Stops the test here on failure, because the lines below dereference the result.
    ASSERT_TRUE(r);
    EXPECT_EQ(dump(*r), "template(EOI\"\")");
    // A successful parse with the template rule has one top match, the template itself, so the
    // first one is the whole tree.
    RuleMatch top = *r->top().begin();
    // Both ends at 0 mean that the match is present but covers no bytes.
    EXPECT_EQ(top.start(), 0u);
    EXPECT_EQ(top.end(), 0u);
    // Asserted rather than expected, since the next line dereferences it.
    ASSERT_TRUE(top.first_inner());
    EXPECT_EQ(top.first_inner()->rule(), TemplateRule::EOI);
}

// The same error is given in two measures. `position` is a 0-based byte offset, while `line` and
// `column` start at 1 and the column counts characters: after the two-byte é, `{#` is at byte 2
// but in column 2, not 3.
struct ErrorRow {
    std::string_view input;
    // LF ends a line, alone or after CR, and a lone CR does not: `{#` is at byte 3 in both
    // `a\r\n{#` and `a\rb{#`, but at 2:1 in the first and 1:4 in the second. The sandbox's
    // positions differ on this point, as there a lone CR ends a line too.
    std::size_t position, line, column;
    std::string_view message;
};

// The message for any place where an expression can neither go on nor close. The names follow the
// order of the TemplateRule values, so renumbering these rules would reorder the text; three or
// more names are joined with commas and a final "or", two with "or" alone.
constexpr std::string_view six_python =
    "expected python_comment, python_str_triple_double, python_str_triple_single, python_str_double, "
    "python_str_single, or python_other_char";

// The position is the furthest point at which a rule was still being tried. In `{{ x } }}` that is
// the single brace at byte 5. In `{{ { x }}` the brace at 7 closes the inner one, and the brace at
// 8 is left without a partner. The unclosed `{{` in the script row reads on through the end tag to
// the end of the text, byte 30. When nothing at all matched, as for `{#`, the outermost rule is
// named at 0.
const ErrorRow error_rows[] = {
    {"abc {#", 4, 1, 5, "expected EOI or template_element"},
    {"{#", 0, 1, 1, "expected template"},
    {"</ div>", 2, 1, 3, "expected html_tag_name"},
    {"<!-- a", 1, 1, 2,
     "expected html_raw_tag_name, html_script_tag_name, html_style_tag_name, html_textarea_tag_name, "
     "html_title_tag_name, or html_tag_name"},
    {"a {# b", 2, 1, 3, "expected EOI or template_element"},
    {"x {# a", 2, 1, 3, "expected EOI or template_element"},
    {"{{ x } }}", 5, 1, 6, six_python},
    {"a {{ b", 6, 1, 7, six_python},
    {"{{ { x }}", 8, 1, 9, six_python},
    // The container fails at the unclosed expression; the tag is then an ordinary start tag.
    {"<script>var t = '{{';</script>", 30, 1, 31, six_python},
    {"\xC3\xA9{#", 2, 1, 2, "expected EOI or template_element"},
    {"a\r\n{#", 3, 2, 1, "expected EOI or template_element"},
    {"a\rb{#", 3, 1, 4, "expected EOI or template_element"},
};

// Each row is checked in all its measures, so a change to offsets, to line counting or to the
// wording can be told apart by which expectation fails.
TEST(TemplateGrammar, ErrorPositionsAndMessages) {
    for (const ErrorRow& r : error_rows) {
        auto res = TemplateGrammar::parse(TemplateRule::template_, r.input);
        // Ends the whole test, not just this row, if the input is accepted, because error() below
        // needs a failed result.
        ASSERT_FALSE(res) << r.input;
        const GrammarError& e = res.error();
        EXPECT_EQ(e.position(), r.position) << r.input;
        // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
        // comma inside the braces.
        EXPECT_EQ(e.start_line_col(), (zelto::platform::peg::LineColumn{r.line, r.column})) << r.input;
        EXPECT_EQ(e.message(), r.message) << r.input;
        // A parse error names one point in the text, not a range.
        EXPECT_FALSE(e.is_span());
    }
}

// Compares the drawn text as a whole, blanks included, since the margin and the caret are made of
// blanks and a check for parts of it would miss a shift.
TEST(TemplateGrammar, RenderedErrorText) {
    auto abc = TemplateGrammar::parse(TemplateRule::template_, "abc {#");
    ASSERT_FALSE(abc);
    // The caret stands below the reported column: one blank follows the bar, then column minus one
    // more, so column 5 gives five blanks before the caret.
    EXPECT_EQ(abc.error().render(),
              " --> 1:5\n  |\n1 | abc {#\n  |     ^---\n  |\n  = expected EOI or template_element");
    // Line 12 widens the margin.
    auto twelve = TemplateGrammar::parse(TemplateRule::template_, std::string(11, '\n') + "ab{#");
    ASSERT_FALSE(twelve);
    // The number now takes two places, so the arrow, both empty bars and the final `=` each move
    // one place to the right to stay aligned with it.
    EXPECT_EQ(twelve.error().render(),
              "  --> 12:3\n   |\n12 | ab{#\n   |   ^---\n   |\n   = expected EOI or template_element");
    // On a line break the line shows its breaks; elsewhere they are dropped.
    auto on_break = TemplateGrammar::parse(TemplateRule::template_, "{{ x\r\n");
    ASSERT_FALSE(on_break);
    // The input is six bytes long. Line breaks inside an expression are read as part of it, so the
    // reading gets past both break bytes and fails at the end of the text.
    EXPECT_EQ(on_break.error().position(), 6u);
    auto cr = TemplateGrammar::parse(TemplateRule::template_, "x {# \r\ny");
    ASSERT_FALSE(cr);
    // The error is at byte 2, in front of the break, so the quoted line stops before CR LF and
    // keeps the blank that precedes it.
    EXPECT_EQ(cr.error().render(), " --> 1:3\n  |\n1 | x {# \n  |   ^---\n  |\n  = expected EOI or template_element");
    // Built directly to get a position on the break itself: the bytes before it are `x`, a blank,
    // `{`, `#` and a blank, so 5 is the CR. The parse of the same text reports byte 2 and could
    // not show this case.
    auto lf = GrammarError::at_position("x {# \r\ny", 5, "m");
    // The expected bytes are U+240D and U+240A, the visible symbols for CR and LF, written in
    // UTF-8 in place of the two control characters.
    EXPECT_EQ(lf.line(), "x {# \xE2\x90\x8D\xE2\x90\x8A");
}

// Checks the lists behind the message text. Comparing whole vectors covers the order and the
// absence of duplicates at once, though a rule may be tried many times at the same place.
TEST(TemplateGrammar, AttemptListsAreSortedByRuleAndDistinct) {
    auto r = TemplateGrammar::parse(TemplateRule::template_, "abc {#");
    ASSERT_FALSE(r);
    // EOI comes first because its enumerator is lower, not because it was tried first.
    EXPECT_EQ(expected_rules(r.error()), (std::vector<TemplateRule>{TemplateRule::EOI, TemplateRule::template_element}));
    // Only expected rules were recorded at this position, which is why the message has no part
    // about unexpected ones.
    EXPECT_TRUE(unexpected_rules(r.error()).empty());
    auto py = TemplateGrammar::parse(TemplateRule::template_, "{{ x } }}");
    ASSERT_FALSE(py);
    // The same six rules, in the same order, as in the text of six_python; the two must be changed
    // together.
    EXPECT_EQ(expected_rules(py.error()),
              (std::vector<TemplateRule>{TemplateRule::python_comment, TemplateRule::python_str_triple_double,
                                         TemplateRule::python_str_triple_single, TemplateRule::python_str_double,
                                         TemplateRule::python_str_single, TemplateRule::python_other_char}));
    // The enumerator carries a trailing underscore because `template` is a C++ keyword; the name
    // shown to users does not have it.
    EXPECT_EQ(rule_name(TemplateRule::template_), "template");
    EXPECT_EQ(rule_name(TemplateRule::WHITESPACE), "WHITESPACE");
    // Fixes the numbering at two points. The order of the rules decides the order of names in
    // error messages, so a rule inserted or moved among the others can change those texts, and a
    // shift shows up here first.
    EXPECT_EQ(static_cast<int>(TemplateRule::html_tag), 39);
    EXPECT_EQ(static_cast<int>(TemplateRule::fill_data_pattern), 64);
}

// Input decides how deep the parse nests, so there must be a bound that ends in an error value
// rather than in a stack overflow. The test fixes only that the bound lies somewhere from 200 to
// 100,000 levels.
TEST(TemplateGrammar, DeepNestingEndsInAnOrderlyError) {
    // Puts the braces inside an expression inside an element: nested(1) is `<p>{{ {x} }}</p>`. The
    // text is balanced at every depth, so depth is the sole reason it can be refused.
    auto nested = [](std::size_t depth) {
        return "<p>{{ " + std::string(depth, '{') + "x" + std::string(depth, '}') + " }}</p>";
    };
    // A depth that must stay accepted; lowering the bound below it would refuse this template.
    auto ok = TemplateGrammar::parse(TemplateRule::template_, nested(200));
    EXPECT_TRUE(ok);
    auto deep = TemplateGrammar::parse(TemplateRule::template_, nested(100000));
    ASSERT_FALSE(deep);
    // A separate flag lets a caller tell this refusal from a syntax error without comparing
    // message texts.
    EXPECT_TRUE(deep.error().is_too_deep);
    // The fixed text takes the place of the list of expected rules, which would say nothing useful
    // about a text that is well formed.
    EXPECT_EQ(deep.error().message(), "nesting too deep");
    // Unbalanced openings stop the same way, without exhausting the stack.
    auto open = TemplateGrammar::parse(TemplateRule::template_, "{{" + std::string(100000, '{'));
    ASSERT_FALSE(open);
    // The missing closing braces would be an error as well, but the bound is met first and is the
    // one reported.
    EXPECT_TRUE(open.error().is_too_deep);
}

// Starting a parse while the matches of another are being walked must leave the outer result
// intact. State shared between parses, such as one common match buffer, would break this.
TEST(TemplateGrammar, ReentrantParsesWhileWalkingAResult) {
    // One value of each quote kind, so that each branch of the walk runs once: the single-quoted
    // one holds a template inside `<>` and `</>`, the double-quoted one a fill pattern.
    const std::string source = "<x slot='<><b>{{ y }}</b></>' data=\"{ a as b }\">";
    auto outer = TemplateGrammar::parse(TemplateRule::template_, source);
    ASSERT_TRUE(outer);
    std::vector<std::string> inner;
    // Walk down to the attribute values and parse them again, as the parser does.
    std::function<void(RuleMatch)> walk = [&](RuleMatch m) {
        // The kind of quote stands in for the kind of content here; it works because the source
        // above puts each content in its own kind of quote.
        if (m.rule() == TemplateRule::single_quoted_value) {
            // A quoted value's text includes its quotes; starting at 1 and taking two fewer bytes
            // drops both.
            std::string_view t = m.text().substr(1, m.text().size() - 2);
            // Cuts the 2 bytes of `<>` from the front and the 3 of `</>` from the back, 5 in all:
            // the 19 bytes of the value leave the 14 of `<b>{{ y }}</b>`. A value shorter than 5
            // bytes would make the length wrap around.
            auto r = TemplateGrammar::parse(TemplateRule::template_, t.substr(2, t.size() - 5));
            // Adds the dump or the error text, one entry either way, so a failed inner parse shows
            // up as a readable difference in the comparisons below.
            inner.push_back(r ? dump(*r) : r.error().message());
        } else if (m.rule() == TemplateRule::double_quoted_value) {
            // The other value goes to a different start rule, so the nested parses differ from the
            // outer one in both text and rule.
            auto r = TemplateGrammar::parse(TemplateRule::fill_data_pattern, m.text().substr(1, m.text().size() - 2));
            inner.push_back(r ? dump(*r) : r.error().message());
        }
        // Goes on to the inner matches after the nested parses have run, so the outer tree is read
        // again with those parses behind it.
        for (RuleMatch c : m.inner()) walk(c);
    };
    // The walk visits matches in document order, which puts the slot's result at index 0 and the
    // data's at index 1.
    for (RuleMatch m : outer->top()) walk(m);
    // Guards the two indexed reads that follow.
    ASSERT_EQ(inner.size(), 2u);
    EXPECT_EQ(inner[0],
              "template(template_element(html_tag(html_start_tag(html_tag_name\"b\"))) "
              "template_element(template_expression(python_expr(python_other_char\"y\" python_other_char\" \"))) "
              "template_element(html_tag(html_end_tag(html_tag_name\"b\"))) EOI\"\")");
    EXPECT_EQ(inner[1],
              "fill_data_pattern(fill_data_destructure(fill_data_item(fill_data_field(fill_data_identifier\"a\" "
              "fill_data_identifier\"b\"))) EOI\"\")");
    // The outer tree is untouched by the nested parses.
    EXPECT_EQ((*outer->top().begin()).text(), source);
    // The end of the text is a valid position. The source is one line of 48 single-byte
    // characters, so offset 48 is column 49.
    EXPECT_EQ(outer->line_index().line_col(source.size()).column, source.size() + 1);
}

// Builds the long inputs of the tests below: repeat("<!--", 40) is 160 bytes of openings. A count
// of 0 gives an empty string.
std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out.append(s);
    return out;
}

// The searches and memos must leave matches and errors exactly as the
// definitions read them, including repeated unclosed openings.
TEST(TemplateGrammar, FastPathsAgreeWithReference) {
    // Many of these repeat an opening that has no end. A remembered search result must hold for
    // each later opening too, and a wrong one would change a match or move an error. In the raw
    // strings the outer parentheses are delimiters: R"("""\)" stands for three quotes and a
    // backslash, and when repeated, that backslash takes the first quote of the next copy.
    const std::string inputs[] = {
        repeat("<!--", 40) + "x",
        repeat("<!-- a", 20) + ">",
        repeat("<z-raw>", 30) + "a",
        repeat("<z-raw>a</z-raw", 10) + "</z-raw>",
        repeat("<script>", 30) + "{{ a }}",
        repeat("<script>{{ a }}x", 20),
        repeat("<script>{{ '<script>' }}", 10),
        repeat("<title>a</title", 15) + "</title >",
        repeat("<style>{# x", 10) + "#}</style>",
        repeat("<textarea>{{ a", 10),
        repeat("<script></script x=\"", 10) + "\">",
        repeat("<script>a</script {# c", 10) + " #}>",
        "{{ " + repeat("\"\\", 50) + " }}",
        "{{ " + repeat("'\\'", 50) + " }}",
        "{{ " + repeat("\"\"\"", 9) + " }}",
        "{{ " + repeat("# c }", 9) + " }}",
        // Triple-quoted strings with escapes, and f-strings read to their
        // end or refused, opened again and again.
        "{{ " + repeat(R"("""\)", 9) + " }}",
        "{{ " + repeat(R"('''\'')", 9) + " }}",
        "{{ " + repeat(R"(f"{''')", 9) + " }}",
        repeat(R"({{ f'{"}}" )", 9) + "}}",
        "{{ " + repeat(R"(f"{)", 20) + "x" + repeat(R"(}")", 20) + " }}",
        "{{ " + repeat(R"(f"{'''x" )", 9) + " }}",
        "{{ " + repeat(R"(f"{""" )", 9) + " }}",
        "{{ " + repeat(R"(f"{f'{)", 9) + repeat(R"(}'}" )", 8) + " }}",
        "{{ " + repeat(R"(rf"{a}"b")", 9) + " }}" + repeat(R"(t'''{x}'''")", 5),
        repeat("{{ x } ", 9),
        repeat("<a b=\"c", 9),
        repeat("{# ", 9) + "#}",
        "<script>a</script " + repeat("{# c #}", 5) + ">b",
        "<script>x</script a=\"{{\" b>{{ y }}</script>",
        // Tags read once for both start and self-closing forms; attribute and
        // spacing alternatives left out where they cannot begin.
        "<a b = \"c\" d='e' f=g h {# c #} />x<i/ ><j k= />y<l {# m",
        "<p a=\"1\"/>\n</p ><br  {# c #}  ><hr #z-k=v #z->",
        // Attributes read in one pass: names and unquoted values end at "{#",
        // quotes of the other kind, empty names and values.
        "<a b{# c #}=d e=f{# g #} h='i\"' é=ü j =\n k l=\"m\" =x>",
        // Tags without attributes, read directly, beside near misses.
        "<b></b><br/><br /><p/ ><a></a/><i{# c #}></i ><q\n></q>x</",
        // Tags that only begin like a raw-text container or a z-raw block.
        "<span><tr><Strong s><scripts a><STYLE>b</Style ><textareax><Title>t</TITLE ><z-raws><z-rawx></z-rawx>",
        // Runs of white space and template comments between attributes.
        "<a{# c #} b {# d #}{# e #}\n c{# f #}{# g #}><a \t{# c #}\n{# d #}/><a{# c #}{# d #}>x<a {# c",
        // Runs of python_other_char, with multi-byte characters and pieces.
        "{{ é + 'ü' }}{{ x#c\n }}{{ {'k': [1, 2]}['k'] if a else \"\"\"t\"\"\" }}",
        // Text scanned a word at a time: openings at every offset.
        repeat("ab{ c< d", 9) + "é{x<1" + repeat("x", 9) + "<",
    };
    // Some inputs parse and some fail; either is fine, as only the agreement of the two parses
    // matters.
    for (const std::string& in : inputs) {
        auto fast = TemplateGrammar::parse(TemplateRule::template_, in);
        auto ref = detail::parse_reference(TemplateRule::template_, in);
        // Must stop on a disagreement: the branches below read a value or an error from both
        // results on the strength of this check.
        ASSERT_EQ(fast.has_value(), ref.has_value()) << in;
        if (fast) {
            // The dump holds the rule names, the nesting and the text of the innermost matches,
            // but no offsets.
            EXPECT_EQ(dump(*fast), dump(*ref)) << in;
        } else {
            // Compared besides the message, because the same list of expected rules can come up at
            // different places in a text.
            EXPECT_EQ(fast.error().position(), ref.error().position()) << in;
            EXPECT_EQ(fast.error().message(), ref.error().message()) << in;
        }
    }
}

// The tree builder's parse differs only in leaving out the pieces of each
// expression: same outcome, same errors, every other match the same.
TEST(TemplateGrammar, TreeParseLeavesOutOnlyThePiecesOfExpressions) {
    // The inputs put expressions in text, beside attribute values that only look like them, in a
    // script and under 300 nested braces. The third one ends in an unclosed `{{ z`, so the
    // comparison of errors is reached as well.
    const std::string inputs[] = {
        "{{ é + 'ü' }}{{ x#c\n }}{{ {'k': [1, 2]}['k'] if a else \"\"\"t\"\"\" }} after",
        "<p a=\"{{ b }}\" c='{{ d(e) }}'>{{ f }} g {# h #}<i>{{ {'j': '}}'} }}</i></p><script>{{ k }}</script>",
        "<ul><li>{{ x + {y: 1} }}</li><li>{{ z",
        "<p>{{ " + repeat("{", 300) + "a" + repeat("}", 300) + " }}</p>",
    };
    for (const std::string& in : inputs) {
        auto full = TemplateGrammar::parse(TemplateRule::template_, in);
        // Takes the same rule and text as the full parse; the missing expression pieces are the
        // one difference allowed.
        auto lean = TemplateGrammar::parse_for_tree(TemplateRule::template_, in);
        ASSERT_EQ(full.has_value(), lean.has_value()) << in;
        if (full) {
            // With `false`, dump writes each python_expr of the full tree as a match without inner
            // matches, which is the form the lean tree must already have.
            EXPECT_EQ(dump(*lean), dump(*full, false)) << in;
            // Keeps the comparison above from passing for nothing: if the lean parse still kept
            // the pieces, the two plain dumps would be equal. An input added here must therefore
            // contain an expression with something in it, or be one that fails.
            EXPECT_NE(dump(*lean), dump(*full)) << in;
        } else {
            EXPECT_EQ(lean.error().position(), full.error().position()) << in;
            EXPECT_EQ(lean.error().message(), full.error().message()) << in;
        }
    }
}

// Any rule may be asked for directly; it then starts non-atomic, so normal
// rules skip implicit whitespace between their items.
TEST(TemplateGrammar, EveryRuleAskedDirectlyAgreesWithReference) {
    // Several inputs have blanks where a template would not allow them, such as `< z-raw >`, to
    // reach the implicit skipping. The blank and the empty text cover rules that can match
    // nothing.
    const std::string_view inputs[] = {
        "<z-raw >x</z-raw>", "< z-raw >x</ z-raw >", "<script a=1>x{{ y }}</script>", "a = \"b\"",
        "{{ 'a' # c\n }}", "{ a as b , ** c }", " ", "", "<!-- x -->", "<b {# c #} />", "{#x#}rest",
    };
    // Tries each rule on all eleven inputs. Most pairs do not belong together, so this checks
    // largely how the rules fail.
    for (std::size_t r = 0; r < template_rule_count; ++r) {
        for (std::string_view in : inputs) {
            // Relies on the rules being numbered from 0 without gaps up to template_rule_count.
            const auto rule = static_cast<TemplateRule>(r);
            auto fast = TemplateGrammar::parse(rule, in);
            auto ref = detail::parse_reference(rule, in);
            // The input alone would not identify the failing pair, so the rule's name is streamed
            // too.
            ASSERT_EQ(fast.has_value(), ref.has_value()) << rule_name(rule) << " on " << in;
            if (fast)
                EXPECT_EQ(dump(*fast), dump(*ref)) << rule_name(rule) << " on " << in;
            else
                EXPECT_EQ(fast.error().message(), ref.error().message()) << rule_name(rule) << " on " << in;
        }
    }
    // Implicit whitespace between the items of a normal rule asked for directly.
    EXPECT_EQ(parse_dump(TemplateRule::html_raw_start_tag, "< z-raw >"),
              "html_raw_start_tag(html_raw_tag_name\"z-raw\")");
    // Not every rule skips blanks when asked for directly: html_start_tag wants its name right
    // after `<`, so the blank at byte 1 is an error, while html_raw_start_tag accepts the same
    // spacing.
    EXPECT_EQ(parse_dump(TemplateRule::html_start_tag, "< b>"), "error@1: expected html_tag_name");
}

// Several megabytes of matches: the match buffer is mapped and grows by
// remapping; every match must survive that unchanged.
TEST(TemplateGrammar, LargeInputKeepsEveryMatch) {
    // 108 bytes, one of each common construct. It ends in a line feed and begins with a tag, so no
    // text match can run from one copy into the next; without that, the copies would not have the
    // same matches as the piece alone.
    const std::string piece =
        "<div class=\"c {{ a }}\" #z-key=k>{{ f('}}', {1: 2}) }}<!-- c --><br/>"
        "<script>x < y</script>{# n #}text</div>\n";
    // One match reduced to plain values. Listed with parents before children, the depths are
    // enough to tell the shape of the tree, so comparing two lists compares two trees.
    struct Flat {
        TemplateRule rule;
        std::size_t start, end, depth;
        // Compares all four members; the assertion on each match needs it.
        bool operator==(const Flat&) const = default;
    };
    // Copies rule, offsets and depth out of the tree, so the comparison below is simple indexing
    // and not two parallel walks.
    auto flatten = [](const MatchTree& tree) {
        std::vector<Flat> out;
        std::function<void(RuleMatch, std::size_t)> walk = [&](RuleMatch m, std::size_t d) {
            // Recorded before its inner matches; the index arithmetic below depends on this order.
            out.push_back({m.rule(), m.start(), m.end(), d});
            for (RuleMatch c : m.inner()) walk(c, d + 1);
        };
        for (RuleMatch m : tree.top()) walk(m, 0);
        return out;
    };
    auto one = TemplateGrammar::parse(TemplateRule::template_, piece);
    ASSERT_TRUE(one);
    // The small tree serves as the pattern for every copy. Its first entry is the template and its
    // last is EOI; what lies between is what repeats.
    const std::vector<Flat> unit = flatten(*one);  // template, elements..., EOI
    // 40,000 copies of 108 bytes are 4,320,000 bytes of input, with many matches for each copy.
    const std::size_t copies = 40000;
    const std::string big = repeat(piece, copies);
    auto all = TemplateGrammar::parse(TemplateRule::template_, big);
    ASSERT_TRUE(all);
    const std::vector<Flat> got = flatten(*all);
    // Leaves out the template and EOI, which occur once however many copies there are.
    const std::size_t per = unit.size() - 2;
    // The 2 stands for the one template and the one EOI. Checked first, so that the indexing below
    // stays within bounds.
    ASSERT_EQ(got.size(), copies * per + 2);
    for (std::size_t k = 0; k < copies; ++k) {
        for (std::size_t i = 0; i < per; ++i) {
            // The offset of 1 steps over the template entry at the front of the pattern.
            Flat want = unit[1 + i];
            // Only the offsets depend on the copy: a match at 0 in the piece is at 216 in copy 2.
            // Rule and depth stay as they are.
            want.start += k * piece.size();
            want.end += k * piece.size();
            // Stops at the first difference; one damaged stretch of the buffer could otherwise
            // print a failure for each match after it.
            ASSERT_EQ(got[1 + k * per + i], want) << "copy " << k << " match " << i;
        }
    }
    // EOI is the template's last inner match, so in this order it closes the list. It is checked
    // on its own because the loop leaves it out.
    EXPECT_EQ(got.back().rule, TemplateRule::EOI);
    EXPECT_EQ(got.back().start, big.size());
}

// A sink takes the elements of a long template in stretches while the parse
// goes on: together with what the result keeps they are the elements of the
// parse without one, and a parse that fails later fails alike.
TEST(TemplateGrammar, StretchesHandedToASinkAreTheWholeParse) {
    // Turns each element into a string of its own as soon as it arrives, so nothing collected
    // depends on a tree after the call that delivered it.
    struct Collect final : MatchSink {
        std::vector<std::string> elements;
        // Counts the calls made by the parser, so that the test can tell streaming from a parse
        // that kept everything to itself.
        std::size_t stretches = 0;
        void take(const MatchTree& tree) override {
            ++stretches;
            add(tree);
        }
        // Kept apart from take so that the test can add the whole tree, or the remainder of a
        // streamed parse, without counting it as a stretch.
        void add(const MatchTree& tree) {
            // Steps over the template match at the top and takes its inner matches, so stretches
            // of different lengths yield one flat list.
            for (RuleMatch m : (*tree.top().begin()).inner()) {
                // The offset goes in front of the dump because the repeated pieces have identical
                // dumps. It also checks that matches in a later stretch count from the start of
                // the whole text, not from the start of their stretch.
                std::string one = std::to_string(m.start());
                test_support::dump_to(one, m);
                elements.push_back(std::move(one));
            }
        }
    };
    // Holds eight elements: the start tag, the expression, the comment, `<br/>`, the template
    // comment, the text `t`, the end tag and the final line feed.
    const std::string piece = "<div class=\"c {{ a }}\" z-x='b(1)'>{{ f('}}') }}<!-- c --><br/>{# n #}t</div>\n";
    const std::string big = repeat(piece, 3000);
    // The default stretch on a long text, and every element on its own.
    for (const auto& [text, stretch] : {std::pair{big, TemplateGrammar::default_stretch}, std::pair{piece + " ", 1ul}}) {
        // The parse without a sink is the yardstick for both the elements and, further down, the
        // errors.
        auto whole = TemplateGrammar::parse_for_tree(TemplateRule::template_, text);
        ASSERT_TRUE(whole);
        Collect all, streamed;
        all.add(*whole);
        // The elements already handed to the sink are not in the returned tree; it keeps those
        // that remained when the parse ended.
        auto rest = TemplateGrammar::parse_for_tree(TemplateRule::template_, text, &streamed, stretch);
        ASSERT_TRUE(rest);
        // Without this the comparison would also pass if the sink were ignored. The short text has
        // eight elements, so a stretch of 1 has to reach at least seven calls.
        EXPECT_GT(streamed.stretches, 6u);
        // Added last, because the remainder follows the stretches in the text and the lists are
        // compared in order.
        streamed.add(*rest);
        // Equal lists mean that no element was lost, repeated or reordered where one stretch ends
        // and the next begins.
        EXPECT_EQ(streamed.elements, all.elements);

        // The unclosed expression sits at the very end, so the failure comes when the parse has
        // already been through all the good elements.
        const std::string bad = text + "{{ x";
        // Has to be there to turn streaming on; what it collects before the failure is not
        // compared.
        Collect failing;
        auto failed = TemplateGrammar::parse_for_tree(TemplateRule::template_, bad, &failing, stretch);
        auto plain = TemplateGrammar::parse_for_tree(TemplateRule::template_, bad);
        ASSERT_FALSE(failed);
        ASSERT_FALSE(plain);
        // Handing over elements early must not change what is remembered about the furthest
        // failure, so position and message have to equal those of the parse that kept everything.
        EXPECT_EQ(failed.error().position(), plain.error().position());
        EXPECT_EQ(failed.error().message(), plain.error().message());
    }
}

}  // namespace
