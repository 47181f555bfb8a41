// Link unit documents: the writer's bytes, the content revision, the layout
// of positions and the refusal of units too deep to read back.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "i18n/analysis/parsed_catalog.hpp"
#include "i18n/common.hpp"
#include "i18n/linkunit/link_unit.hpp"

using namespace zelto::i18n;
using namespace zelto::i18n::linkunit;

namespace {

// Builds the catalog used by the tests below from Fluent source text, always as package "app" with
// locale "en". The layout comes from the same source as the parse, so the two describe the same
// text.
LinkCatalog link_catalog(std::string path, std::string_view source) {
    auto parsed = analysis::parse_authored_catalog(path, source);
    EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error().message);
    LinkCatalog c;
    c.path = std::move(path);
    c.package = "app";
    c.locale = "en";
    // The digest has to be taken here, while the parse result is still whole: the last assignment
    // moves that result into the shared pointer.
    c.source_digest = parsed->digest;
    c.diagnostic_layout = diagnostic_layout(source);
    c.parsed = std::make_shared<const analysis::ParsedCatalog>(std::move(*parsed));
    return c;
}

// With no packages and no catalogs the revision is still a real digest: the SHA-256 of a compact
// JSON array holding the compiler version and two empty lists. The test sets the revision itself
// and expects the writer to put it into the text as given.
TEST(LinkUnitWrite, EmptyUnitAndItsRevision) {
    LinkUnit unit;
    auto rev = link_unit_revision({}, {});
    ASSERT_TRUE(rev.has_value());
    EXPECT_EQ(*rev, sha256_hex(R"(["0.1.0",[],[]])"));
    unit.revision = *rev;
    auto text = write_link_unit_json(unit);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, R"({"schema_version":1,"compiler_version":"0.1.0","revision":")" + *rev +
                         R"(","packages":[],"catalogs":[]})");
}

// The layout stands in for the source when positions are worked out, so a character may only be
// replaced by one of the same UTF-8 length. The input is 1+2+2+3+4 = 12 bytes and so is the
// result. In the broken input each of the three bytes turns into one space.
TEST(LinkUnitWrite, LayoutKeepsLengthsAndLineBreaks) {
    // a CR LF é € 😀 -> space CR LF é € U+10000
    EXPECT_EQ(diagnostic_layout("a\r\n\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"),
              " \r\n\xC3\xA9\xE2\x82\xAC\xF0\x90\x80\x80");
    // Broken UTF-8 keeps its byte length.
    EXPECT_EQ(diagnostic_layout("\xC3x\xFF"), "   ");
}

// The slice form of the first `needle` found at or after `after` in `src`.
std::string slice_at(const std::string& src, std::string_view needle, std::string_view after = {}) {
    // If the anchor isn't in the source, the search starts at npos, finds nothing and fails the
    // check below.
    std::size_t from = after.empty() ? 0 : src.find(after);
    std::size_t at = src.find(needle, from);
    EXPECT_NE(at, std::string::npos) << needle;
    // The range is in bytes and half open: "note" in "# note\n" gives ["note",2,6]. The needle is
    // pasted in without JSON escaping, so it must not contain quotes or backslashes.
    return "[\"" + std::string(needle) + "\"," + std::to_string(at) + "," + std::to_string(at + needle.size()) + "]";
}

// One source that brings out each kind of tree record, checked piece by piece. Positions are
// looked up in the source, so editing it does not mean counting offsets again, but a new earlier
// match of a needle would shift the expected slice.
TEST(LinkUnitWrite, EveryNodeKind) {
    const std::string src =
        "# note\n"
        "-brand = B\n    .gender = n\n"
        "hello = Hi { $name } { -brand(case: \"x\") } { other.attr } { NUMBER(1.5, style: \"p\") }\n"
        "    .title = { { \"lit\" } }\n"
        "other =\n    .attr = { -brand.gender ->\n        [one] one\n        [2] two\n       *[other] many\n    }\n";
    LinkUnit unit;
    unit.packages.push_back(PackageSpec{"app", "en", {"hello"}});
    unit.catalogs.push_back(link_catalog("a.ftl", src));
    auto text = write_link_unit_json(unit);
    ASSERT_TRUE(text.has_value()) << text.error().message;
    // The second argument of slice_at picks the right one of several matches. "brand" alone is the
    // term's definition at the top, "brand" after "hello" is the call with the case argument, and
    // "brand" after "-brand." is the selector.
    const std::string expected_fragments[] = {
        R"("packages":[{"name":"app","source_locale":"en","exports":["hello"]}])",
        R"("missing_param_type":"warning")",
        R"("terms":{"brand":{"id":{"name":)" + slice_at(src, "brand") +
            R"(},"value":{"elements":[{"type":"TextElement","value":)" + slice_at(src, "B") + "}]}",
        R"({"type":"VariableReference","id":{"name":)" + slice_at(src, "name") + "}}",
        R"({"type":"TermReference","id":{"name":)" + slice_at(src, "brand", "hello") +
            R"(},"attribute":null,"arguments":{"type":"CallArguments","positional":[],"named":[{"type":"NamedArgument","name":{"name":)" +
            slice_at(src, "case") + R"(},"value":{"type":"StringLiteral","value":)" + slice_at(src, "x", "case") + "}}]}}",
        R"({"type":"TermReference","id":{"name":)" + slice_at(src, "brand", "-brand.") + R"(},"attribute":{"name":)" +
            slice_at(src, "gender", "-brand.") + R"(},"arguments":null})",
        R"({"type":"MessageReference","id":{"name":)" + slice_at(src, "other", "{ other") + R"(},"attribute":{"name":)" +
            slice_at(src, "attr", "{ other") + "}}",
        R"({"type":"FunctionReference","id":{"name":)" + slice_at(src, "NUMBER") +
            R"(},"arguments":{"type":"CallArguments","positional":[{"type":"NumberLiteral","value":)" +
            slice_at(src, "1.5") + "}]",
        R"({"type":"Placeable","expression":{"type":"Placeable","expression":{"type":"StringLiteral","value":)" +
            slice_at(src, "lit") + "}}}",
        R"("comment":{"content":[)" + slice_at(src, "note") + "]}",
        R"("value":null,"attributes":[{"id":{"name":)" + slice_at(src, "attr", "\nother") + "}",
        R"({"type":"Variant","key":{"type":"Identifier","name":)" + slice_at(src, "one", "[one") + "}",
        R"({"type":"Variant","key":{"type":"NumberLiteral","value":)" + slice_at(src, "2", "[2") + "}",
        R"(,"default":true})",
    };
    // Searches for each piece on its own, so the order of the pieces and the text between them is
    // not checked here.
    for (const auto& f : expected_fragments) EXPECT_NE(text->find(f), std::string::npos) << f << "\n" << *text;
}

// Both catalogs share path, package and locale, so only the source text can make the revisions
// differ. The last check parses the first source afresh, which shows that the revision depends on
// content and not on the object it was computed from.
TEST(LinkUnitWrite, RevisionFollowsContents) {
    auto a = link_catalog("a.ftl", "m = one\n");
    auto b = link_catalog("a.ftl", "m = two\n");
    auto ra = link_unit_revision({}, {a});
    auto rb = link_unit_revision({}, {b});
    ASSERT_TRUE(ra && rb);
    EXPECT_NE(*ra, *rb);
    EXPECT_EQ(*ra, *link_unit_revision({}, {link_catalog("a.ftl", "m = one\n")}));
}

// Nested selects: each level adds several JSON levels, so a modest source
// nests past what the reader takes.
std::string nested_selects(int levels) {
    // One level gives "m = { $x ->\n *[a] v\n}\n". Each further level sits inside the default
    // variant of the one before, and all the closing braces follow the innermost "v", each on its
    // own line.
    std::string s = "m = ";
    for (int i = 0; i < levels; ++i) s += "{ $x ->\n *[a] ";
    s += "v";
    for (int i = 0; i < levels; ++i) s += "\n}";
    return s + "\n";
}

// The writer has to refuse what the reader could not take back, and name the catalog at fault. The
// second half looks for the exact border by adding one select at a time.
TEST(LinkUnitWrite, RefusesUnitTooDeepToReadBack) {
    LinkUnit unit;
    unit.catalogs.push_back(link_catalog("deep.ftl", nested_selects(25)));
    auto text = write_link_unit_json(unit);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().code, "I18N_LINK_UNIT_JSON");
    EXPECT_EQ(text.error().message, "catalog \"deep.ftl\" nests deeper than a link unit can store");

    // Every unit written is one the JSON reader takes back, up to the last
    // level; one level more of selects adds six levels of JSON.
    std::size_t deepest = 0;
    // Stops at the first refusal, so deepest keeps the depth of the last unit that was written. 25
    // levels are already known to be refused, which makes 24 a sufficient upper end.
    for (int levels = 1; levels < 25; ++levels) {
        LinkUnit u;
        u.catalogs.push_back(link_catalog("ok.ftl", nested_selects(levels)));
        auto t = write_link_unit_json(u);
        if (!t) break;
        std::size_t depth = 0, max_depth = 0;
        for (char c : *t) {  // no bracket occurs inside the strings here
            // The depth goes up before it is compared, so the outermost brace counts as level 1.
            if (c == '{' || c == '[') max_depth = std::max(max_depth, ++depth);
            if (c == '}' || c == ']') --depth;
        }
        // Runs the real reader over the whole text, so its own depth limit is tested and not just
        // the count made above.
        zelto::platform::json::Reader r(*t);
        EXPECT_TRUE(r.skip_value() && r.finish()) << levels;
        deepest = max_depth;
    }
    // The two checks pin the border from both sides: the deepest written unit fits the reader's
    // limit, and one more select, six levels deeper, would not. A writer that refused too early
    // would fail the second one.
    EXPECT_LE(deepest, zelto::platform::json::max_depth);
    EXPECT_GT(deepest + 6, zelto::platform::json::max_depth);
}

}  // namespace

namespace {

// The tests below quote byte offsets from this source, such as ["B",16,17], ["name",48,52] and
// ["lit",144,147]. A change in its length moves the offsets after it, and the quoted ones must
// follow. The doubled backslash puts a six-character Fluent escape into the source, and it counts
// as six bytes.
LinkUnit sample_unit() {
    LinkUnit unit;
    unit.packages.push_back(PackageSpec{"app", "en", {"hello"}});
    unit.catalogs.push_back(link_catalog(
        "a.ftl",
        "# note\n-brand = B\n    .gender = n\n"
        "hello = Hi { $name } { -brand(case: \"x\\u00e9\") } { other.attr } { NUMBER(1.5, style: \"p\") }\n"
        "    .title = { { \"lit\" } }\n"
        "other =\n    .attr = { -brand.gender ->\n        [one] one\n        [2] two\n       *[other] many\n    }\n"));
    // Computed last, because it covers the packages and catalogs filled in above.
    unit.revision = *link_unit_revision(unit.packages, unit.catalogs);
    return unit;
}

// Compares written text, so each field the writer puts out must survive the reading. The revision
// is then computed again from the parts read back and must match the stored one.
TEST(LinkUnitRead, WrittenUnitReadsBackToTheSameText) {
    auto text = write_link_unit_json(sample_unit());
    ASSERT_TRUE(text.has_value());
    auto unit = read_link_unit_json(*text);
    ASSERT_TRUE(unit.has_value()) << unit.error().display();
    EXPECT_EQ(*write_link_unit_json(*unit), *text);
    EXPECT_EQ(*link_unit_revision(unit->packages, unit->catalogs), unit->revision);
}

// Changes the first match only. A missing `from` fails the test, so a case can't pass unnoticed on
// unchanged text after the writer's output has shifted.
std::string replaced(std::string s, std::string_view from, std::string_view to) {
    auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to);
}

namespace json = zelto::platform::json;

// Rewrites one value of a unit: the records of its trees (inside the maps of
// messages and terms) in their array form, their members in written order.
// With `drop_type`, variants, call arguments and named arguments leave out
// the "type" they do not declare.
enum class Form { record, map, tree };
// Copies one value from the reader to the end of out, calling itself for nested values. Objects
// outside the trees keep their keys, the maps of messages and terms keep theirs too, and objects
// below those become arrays. For instance {"id":{"name":["z",0,1]}} in a tree becomes
// [[["z",0,1]]]. Returns false as soon as a read fails.
bool arrayed(json::Reader& r, std::string& out, Form form, bool drop_type) {
    json::Writer w(out);
    const int c = r.peek();
    bool first = true;
    if (c == '[') {
        if (!r.begin_array("")) return false;
        w.raw('[');
        for (; r.next_element(first) == json::Step::item; w.raw(','))
            if (!arrayed(r, out, form == Form::tree ? Form::tree : Form::record, drop_type)) return false;
        // The loop writes a comma after each element, so the last one is taken off. For an empty
        // array the last character is '[' and nothing is removed.
        if (out.back() == ',') out.pop_back();
        r.close();
        w.raw(']');
        return true;
    }
    if (c == '{') {
        if (!r.begin_object("")) return false;
        // Members are gathered before anything is written, since a dropped one must not leave a
        // comma behind.
        std::vector<std::string> members;
        std::string_view key;
        while (r.next_key(first, key) == json::Step::item) {
            std::string k(key), v;
            // The map test comes first, so a message that happens to be called "terms" is still
            // treated as a tree record and not as another map.
            Form inner = form == Form::map ? Form::tree : k == "messages" || k == "terms" ? Form::map : form;
            if (!r.colon() || !arrayed(r, v, inner, drop_type)) return false;
            // The value is already JSON text here, hence the quotes in the comparison. Other tags,
            // such as "TextElement", stay, because they tell one kind of element or expression
            // from another.
            if (drop_type && k == "type" && (v == R"("Variant")" || v == R"("CallArguments")" || v == R"("NamedArgument")"))
                continue;
            // An array holds values by position, so the key is dropped inside a tree. This is why
            // the members have to keep their written order.
            members.push_back(form == Form::tree ? v : json::to_json(k) + ":" + v);
        }
        r.close();
        w.raw(form == Form::tree ? '[' : '{');
        for (std::size_t i = 0; i < members.size(); ++i) w.raw(i ? "," + members[i] : members[i]);
        w.raw(form == Form::tree ? ']' : '}');
        return true;
    }
    if (c == '"') {
        std::string s;
        if (!r.read_string(s)) return false;
        w.string(s);
        return true;
    }
    if (c == 't' || c == 'f') {
        bool b = false;
        if (!r.read_bool(b)) return false;
        w.boolean(b);
        return true;
    }
    if (c == 'n') {
        bool was_null = false;
        w.null();
        return r.read_null_if_next(was_null);
    }
    // What remains must be an unsigned integer. Fluent numbers such as 1.5 don't come this way, as
    // they are stored as strings inside slices.
    std::uint64_t n = 0;
    if (!r.read_integer(n, "u64")) return false;
    w.integer(n);
    return true;
}

std::string arrayed(const std::string& text, bool drop_type) {
    json::Reader r(text);
    std::string out;
    EXPECT_TRUE(arrayed(r, out, Form::record, drop_type)) << r.error().display();
    return out;
}

// Each case spells the same unit differently, and the reader must arrive at the same contents. The
// revision is the measure, since it is computed from the packages and catalogs that were read.
TEST(LinkUnitRead, AcceptedVariants) {
    const std::string text = *write_link_unit_json(sample_unit());
    const std::string original_revision = sample_unit().revision;
    struct Case {
        std::string_view what;
        std::string text;
    };
    // Some cases put in something the reader has to discard: an extra "hello" that the later one
    // replaces, an undeclared key, or a type on a select expression. The last leaves the comment
    // off a message array, giving three elements in place of four.
    const Case cases[] = {
        {"escaped characters and white space", replaced(replaced(text, "\"a.ftl\"", "\"a\\u002eftl\""), "{", "{ \n")},
        {"comment as one slice", replaced(text, R"("content":[["note",2,6]])", R"("content":["note",2,6])")},
        {"message without null members", replaced(text, R"("value":null,"attributes":[{"id":{"name":["attr")",
                                                   R"("attributes":[{"id":{"name":["attr")")},
        {"undeclared key inside the tree", replaced(text, R"("digest":)", R"("x":[1,{"y":2}],"digest":)")},
        {"later message wins", replaced(text, R"("messages":{)", R"("messages":{"hello":{"id":{"name":["z",0,1]},"attributes":[]},)")},
        {"tag after the members", replaced(text, R"({"type":"TextElement","value":["B",16,17]})",
                                           R"({"value":["B",16,17],"x":{},"type":"TextElement"})")},
        {"inline expression tagged last", replaced(text, R"({"type":"VariableReference","id":{"name":["name",48,52]}})",
                                                   R"({"id":{"name":["name",48,52]},"type":"VariableReference"})")},
        {"select expression with a type", replaced(text, R"({"selector":)", R"({"type":"VariableReference","selector":)")},
        {"message array without its comment",
         replaced(arrayed(text, false), R"("messages":{)", R"("messages":{"hello":[[["z",0,1]],null,[]],)")},
    };
    for (const auto& c : cases) {
        auto unit = read_link_unit_json(c.text);
        ASSERT_TRUE(unit.has_value()) << c.what << ": " << unit.error().display();
        EXPECT_EQ(*link_unit_revision(unit->packages, unit->catalogs), original_revision) << c.what;
    }
}

// Tree records may also come as arrays, with or without the tags that drop_type removes. Writing
// the unit out again must give the object form, byte for byte.
TEST(LinkUnitRead, TreeRecordsInArrayForm) {
    const std::string text = *write_link_unit_json(sample_unit());
    for (bool drop_type : {false, true}) {
        const std::string arrays = arrayed(text, drop_type);
        // Makes sure the rewriting took effect; otherwise the test would only read the object form
        // once more.
        ASSERT_EQ(arrays.find("{\"type\""), std::string::npos) << arrays;
        auto unit = read_link_unit_json(arrays);
        ASSERT_TRUE(unit.has_value()) << unit.error().display() << "\n" << arrays;
        EXPECT_EQ(*write_link_unit_json(*unit), text);
    }
}

// Each case damages one spot of a valid document and names the error expected for it. Unlike
// inside a tree, an undeclared key at the top level or in a catalog is an error.
TEST(LinkUnitRead, RefusedDocuments) {
    const std::string text = *write_link_unit_json(sample_unit());
    const std::string arrays = arrayed(text, false);
    struct Case {
        std::string text;
        std::string_view message;  // start of the reader's message
    };
    // A range must be as long as its text in bytes: "note" has four, so 2 to 5 is refused, as is
    // the reversed 6 to 2, and a two-byte é does not fit 0 to 1. Among the array cases, a message
    // with two elements is too short, while the three accepted above are enough.
    const Case cases[] = {
        {replaced(text, R"(["note",2,6])", R"(["note",2,5])"), "invalid compiled Fluent source range"},
        {replaced(text, R"(["note",2,6])", R"(["note",6,2])"), "invalid compiled Fluent source range"},
        {replaced(text, R"(["note",2,6])", "[\"\xC3\xA9\",0,1]"), "invalid compiled Fluent source range"},
        {replaced(text, R"(["note",2,6])", R"(["note",2])"), "invalid length 2, expected a tuple of size 3"},
        {replaced(text, R"("schema_version":1,)", R"("schema_version":1,"x":1,)"), "unknown field `x`"},
        {replaced(text, R"("path":"a.ftl",)", R"("path":"a.ftl","x":1,)"), "unknown field `x`"},
        {replaced(text, R"("missing_param_type":"warning",)", ""), "missing field `missing_param_type`"},
        {replaced(text, R"({"type":"TextElement","value":["B")", R"({"type":"Text","value":["B")"),
         "unknown variant `Text`"},
        {replaced(text, R"({"type":"VariableReference",)", R"({"kind":"VariableReference",)"),
         "data did not match any variant of untagged enum Expression"},
        {replaced(text, R"("default":true)", R"("default":1)"), "invalid type"},
        {text + " x", "trailing characters"},
        {replaced(text, R"({"type":"TextElement","value":["B",16,17]})", R"({"value":["B",16,17]})"),
         "missing field `type`"},
        {replaced(text, R"({"type":"TextElement",)", R"({"type":"TextElement","type":"TextElement",)"),
         "duplicate field `type`"},
        {replaced(arrays, R"("messages":{)", R"("messages":{"m":[[["m",0,1]]],)"),
         "invalid length 2, expected struct Message with 4 elements"},
        {replaced(arrays, R"("brand":[[["brand",8,13]],)", R"("brand":[[["brand",8,13]]],"x":[[["brand",8,13]],)"),
         "invalid length 1, expected struct Term with 4 elements"},
        {replaced(arrays, R"(["TextElement",["B",16,17]])", R"(["TextElement"])"),
         "invalid length 1, expected struct TextElement with 2 elements"},
        {replaced(arrays, R"(["VariableReference",)", R"(["Variable",)"), "unknown variant `Variable`"},
        {replaced(arrays, R"([["brand",8,13]],[[["TextElement")", R"([["brand",8,13],1],[[["TextElement")"),
         "trailing characters"},
        {replaced(arrays, R"(]]]],true])", R"(]]]],1])"), "invalid type: integer `1`"},
        {replaced(arrays, R"(["Placeable",["StringLiteral",["lit",144,147]]])", "[]"),
         "data did not match any variant of untagged enum Expression"},
    };
    for (const auto& c : cases) {
        auto unit = read_link_unit_json(c.text);
        ASSERT_FALSE(unit.has_value()) << c.message;
        // Only the start is compared, so the reader may add details after it. A message shorter
        // than the expected text still fails, because substr then returns all of it.
        EXPECT_EQ(unit.error().message.substr(0, c.message.size()), c.message);
    }
}

}  // namespace
