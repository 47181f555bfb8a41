// Catalog records: both JSON forms, the fixed refusals, defaults, maps where a
// later key wins, and write -> read -> write identity.
#include <gtest/gtest.h>

#include <string>

#include "i18n/common.hpp"
#include "i18n/records/compile_result.hpp"
#include "i18n/records/diagnostics.hpp"
#include "i18n/records/format_registry.hpp"
#include "i18n/records/manifest.hpp"
#include "i18n/records/source_map.hpp"

namespace json = zelto::platform::json;
using namespace zelto::i18n;

namespace {

// The written form of what the document reads as, or the failure's message
// (positions are the reader's concern and tested with it).
template <class T>
std::string outcome(std::string_view doc) {
    // The "error: " prefix cannot begin JSON text, so a refusal is never mistaken for a written
    // record. Writing the value back, instead of inspecting its fields, also shows defaults and
    // field order.
    auto r = json::read_json<T>(doc);
    if (!r) return "error: " + r.error().message;
    return json::to_json(*r);
}

struct Row {
    std::string doc;
    std::string want;
};

// T cannot be deduced from the rows and is named at each call. EXPECT_EQ lets the remaining rows
// run after a mismatch, and the document is printed to tell which one failed.
template <class T>
void check_rows(std::initializer_list<Row> rows) {
    for (const Row& r : rows) EXPECT_EQ(outcome<T>(r.doc), r.want) << r.doc;
}

// Has the fields in the order the writer puts them, without spaces and with null spelled out, so
// it serves both as input and as expected output.
const std::string decl = R"({"path":"a.ftl","start":0,"end":3,"line":1,"column":1,"description":null,"annotated":false})";
// The same record by position. Records are written back as objects, so this form is input and
// reads to decl.
const std::string decl_arr = R"(["a.ftl",0,3,1,1,null,false])";
const std::string param = R"({"type_name":"str","direct":true,"declarations":[)" + decl + "]}";
// Stops after internal_id with the brace still open and a trailing comma, so a row can add its own
// ending without repeating the nine fields before it.
const std::string entry_head =
    R"({"owner":"p","owner_source_locale":"en","definition_path":"a.ftl","definition_start":0,"definition_end":9,)"
    R"("definition_line":1,"definition_column":1,"bundle_locale":"en","internal_id":"zelto-1",)";
const std::string entry = entry_head + R"("contract":{"n":"str"},"interface":{"n":)" + param +
                          R"(},"selected_layer":"app","selected_path":"a.ftl"})";
const std::string entry_arr = R"(["p","en","a.ftl",0,9,1,1,"en","zelto-1",{"n":"str"},{"n":)" + param +
                              R"(},"app","a.ftl"])";

}  // namespace

TEST(ManifestRecords, FormsRefusalsAndMaps) {
    using D = ParameterDeclarationMetadata;
    // Six values without the description put false in its place, hence a type error; five run out
    // at that place, hence a length error. A repeated key is reported when it is met, before
    // missing fields are looked for. 18446744073709551615 is 2^64 - 1, the largest u64, and must
    // come back digit for digit.
    check_rows<D>({
        {decl, decl},
        {decl_arr, decl},
        // description left out reads as absent; the array form needs it
        {R"({"path":"a.ftl","start":0,"end":3,"line":1,"column":1,"annotated":false})", decl},
        {R"(["a.ftl",0,3,1,1,false])", "error: invalid type: boolean `false`, expected a string"},
        {R"(["a.ftl",0,3,1,1])", "error: invalid length 5, expected struct ParameterDeclarationMetadata with 7 elements"},
        {R"({"path":"a","description":null,"description":"x"})", "error: duplicate field `description`"},
        {R"({"path":"a.ftl","start":0,"end":3,"line":1,"column":1,"description":5,"annotated":false})",
         "error: invalid type: integer `5`, expected a string"},
        {R"({"path":"a.ftl","start":18446744073709551615,"end":3,"line":1,"column":1,"description":"d","annotated":true})",
         R"({"path":"a.ftl","start":18446744073709551615,"end":3,"line":1,"column":1,"description":"d","annotated":true})"},
        {"null", "error: invalid type: null, expected struct ParameterDeclarationMetadata"},
    });
    // Array forms may be nested, and both levels come back as objects. Nothing is converted to a
    // boolean: 1 and "true" are both refused.
    check_rows<ParameterMetadata>({
        {R"(["str",true,[)" + decl_arr + "]]", param},
        {R"({"type_name":"str","direct":1,"declarations":[]})", "error: invalid type: integer `1`, expected a boolean"},
        {R"({"type_name":"str","direct":"true","declarations":[]})",
         "error: invalid type: string \"true\", expected a boolean"},
        {R"(["str",true])", "error: invalid length 2, expected struct ParameterMetadata with 3 elements"},
    });
    // Names are case-sensitive and unknown keys are skipped, so {"Owner":"p"} counts as an entry
    // without owner. Of several missing fields the first in order is reported. An array that is
    // too short fails on its length, one that is too long on trailing characters. 1e3 is refused
    // although it is whole, because its spelling makes it floating point. The two documents that
    // end at contract lack their closing brace, which goes unnoticed because the wrong value stops
    // the reading first.
    check_rows<ManifestEntry>({
        {entry, entry},
        {entry_arr, entry},
        // an extra key is skipped whatever it holds
        {entry_head + R"("x":[{"y":[1,{}]}],"contract":{"n":"str"},"interface":{"n":)" + param +
             R"(},"selected_layer":"app","selected_path":"a.ftl"})",
         entry},
        {"[]", "error: invalid length 0, expected struct ManifestEntry with 13 elements"},
        {R"(["p","en","a.ftl",0,9,1,1,"en","zelto-1",{},{},"app"])",
         "error: invalid length 12, expected struct ManifestEntry with 13 elements"},
        {R"(["p","en","a.ftl",0,9,1,1,"en","zelto-1",{},{},"app","a.ftl","x"])", "error: trailing characters"},
        {R"({"owner":"p","owner":"p"})", "error: duplicate field `owner`"},
        {R"({"selected_layer":"x"})", "error: missing field `owner`"},
        {entry_head + R"("contract":{},"selected_layer":"app","selected_path":"a.ftl"})",
         "error: missing field `interface`"},
        {R"({"Owner":"p"})", "error: missing field `owner`"},
        {R"({"owner":null})", "error: invalid type: null, expected a string"},
        {R"({"owner":"p","owner_source_locale":"en","definition_path":"a","definition_start":-1})",
         "error: invalid value: integer `-1`, expected u64"},
        {R"({"owner":"p","owner_source_locale":"en","definition_path":"a","definition_start":1.5})",
         "error: invalid type: floating point `1.5`, expected u64"},
        {R"({"owner":"p","owner_source_locale":"en","definition_path":"a","definition_start":1e3})",
         "error: invalid type: floating point `1000.0`, expected u64"},
        {R"({"owner":"p","owner_source_locale":"en","definition_path":"a","definition_start":"3"})",
         "error: invalid type: string \"3\", expected u64"},
        {entry_head + R"("contract":{"n":1})", "error: invalid type: integer `1`, expected a string"},
        {entry_head + R"("contract":[])", "error: invalid type: sequence, expected a map"},
        {"5", "error: invalid type: integer `5`, expected struct ManifestEntry"},
    });
    // Both map levels, contract and interface keep the later of two equal keys.
    const std::string other = entry_head + R"("contract":{"n":"int","n":"Decimal"},"interface":{"n":)" + param +
                              R"(,"n":{"type_name":"Decimal","direct":false,"declarations":[]}},"selected_layer":"app","selected_path":"b.ftl"})";
    // A repeated outer key replaces the whole inner map instead of merging with it, so a second
    // "en" holding {} leaves "en" empty. Where m is given twice the result is the second entry
    // alone, and within it n is "int" and then "Decimal", so "Decimal" is kept.
    check_rows<Manifest>({
        {"{}", "{}"},
        {R"({"en":{}})", R"({"en":{}})"},
        {R"({"en":{"m":)" + entry + R"(,"m":)" + other + "}}",
         R"({"en":{"m":)" + entry_head +
             R"("contract":{"n":"Decimal"},"interface":{"n":{"type_name":"Decimal","direct":false,"declarations":[]}},"selected_layer":"app","selected_path":"b.ftl"}}})"},
        {R"({"en":{"m":)" + entry + R"(},"en":{}})", R"({"en":{}})"},
        {R"({"en":[]})", "error: invalid type: sequence, expected a map"},
        {"[]", "error: invalid type: sequence, expected a map"},
    });
}

TEST(ManifestRecords, ContractFromInterface) {
    // The contract takes each parameter's name and type_name. Adding b before a makes no
    // difference to the result, and an empty interface gives an empty contract.
    Interface iface;
    iface["b"].type_name = "int";
    iface["a"].type_name = "Slot";
    EXPECT_EQ(contract_from_interface(iface), (Contract{{"a", "Slot"}, {"b", "int"}}));
    EXPECT_TRUE(contract_from_interface({}).empty());
}

TEST(SourceMapRecords, FormsAndRefusals) {
    const std::string full =
        R"({"output":"m.a","internal_id":"zelto-1","authored_path":"a.ftl","authored_start":1,"authored_end":2,)"
        R"("authored_line":1,"authored_column":2,"generated_locale":"en","generated_start":3,"generated_end":4,)"
        R"("generated_line":1,"generated_column":4,"kind":"number","detail":"money"})";
    // authored_start 5 lies after authored_end 1 and still reads: the reader checks types and
    // presence, not whether a span makes sense.
    const std::string no_detail =
        R"({"output":"m","internal_id":"i","authored_path":"p","authored_start":5,"authored_end":1,)"
        R"("authored_line":1,"authored_column":1,"generated_locale":"en","generated_start":0,"generated_end":0,)"
        R"("generated_line":1,"generated_column":1,"kind":"scalar","detail":null})";
    // The first 13 of 14 values, without the brackets. Followed by null it is a whole record,
    // alone it is one short, and followed by null and 1 it is one too long.
    const std::string head13 = R"("m","i","p",5,1,1,1,"en",0,0,1,1,"scalar")";
    // detail may be left out of the object form and reads as null, but the array form needs all 14
    // places. Offsets must be spelled as integers, so 1.0 is refused just as "1" is.
    check_rows<std::vector<SourceMapEntry>>({
        {"[]", "[]"},
        {"[" + full + "," + no_detail + "]", "[" + full + "," + no_detail + "]"},
        {"[[" + head13 + ",null]]", "[" + no_detail + "]"},
        {R"([{"output":"m","internal_id":"i","authored_path":"p","authored_start":5,"authored_end":1,"authored_line":1,)"
         R"("authored_column":1,"generated_locale":"en","generated_start":0,"generated_end":0,"generated_line":1,)"
         R"("generated_column":1,"kind":"scalar","extra":[{"a":1}]}])",
         "[" + no_detail + "]"},
        {"[[" + head13 + "]]", "error: invalid length 13, expected struct SourceMapEntry with 14 elements"},
        {"[[" + head13 + ",null,1]]", "error: trailing characters"},
        {R"([{"output":"m","output":"m"}])", "error: duplicate field `output`"},
        {R"([{"output":"m","internal_id":"i","authored_path":"p"}])", "error: missing field `authored_start`"},
        {R"([{"output":"m","internal_id":"i","authored_path":"p","Authored_start":1}])",
         "error: missing field `authored_start`"},
        {R"([{"output":"m","internal_id":"i","authored_path":"p","authored_start":-1}])",
         "error: invalid value: integer `-1`, expected usize"},
        {R"([{"output":"m","internal_id":"i","authored_path":"p","authored_start":1.0}])",
         "error: invalid type: floating point `1.0`, expected usize"},
        {R"([{"output":"m","internal_id":"i","authored_path":"p","authored_start":"1"}])",
         "error: invalid type: string \"1\", expected usize"},
        {"{}", "error: invalid type: map, expected a sequence"},
        {"[5]", "error: invalid type: integer `5`, expected struct SourceMapEntry"},
    });
}

TEST(DiagnosticRecords, DiagnosticsAndStats) {
    const std::string diag =
        R"({"code":"zelto.i18n.missing-param-type","severity":"warning","message":"m","path":"a.ftl","start":1,)"
        R"("end":2,"line":1,"column":2,"message_id":"hello"})";
    // message_id, unlike the description of a declaration or the detail of a source map entry,
    // must be present and must not be null.
    check_rows<std::vector<CompilerDiagnostic>>({
        {"[]", "[]"},
        {"[" + diag + "]", "[" + diag + "]"},
        {R"([["zelto.i18n.missing-param-type","warning","m","a.ftl",1,2,1,2,"hello"]])", "[" + diag + "]"},
        // any code and severity text reads
        {R"([["x","info","m","p",0,0,1,1,"h"]])",
         R"([{"code":"x","severity":"info","message":"m","path":"p","start":0,"end":0,"line":1,"column":1,"message_id":"h"}])"},
        {R"([{"code":"c","severity":"s","message":"m","path":"p","start":0,"end":0,"line":1,"column":1,"z":{}}])",
         "error: missing field `message_id`"},
        {R"([{"code":"c","severity":"s","message":"m","path":"p","start":0,"end":0,"line":1,"column":1,"message_id":null}])",
         "error: invalid type: null, expected a string"},
        {R"([{"code":"c","severity":"s","message":"m"}])", "error: missing field `path`"},
        {R"([["c","s","m","p",0,0,1,1]])", "error: invalid length 8, expected struct CompilerDiagnostic with 9 elements"},
        {"null", "error: invalid type: null, expected a sequence"},
    });
    const std::string stats =
        R"({"parsed_catalogs":1,"reused_catalogs":2,"invalidated_catalogs":3,"evicted_catalogs":4,"linked_outputs":5})";
    // A repeated reused_catalogs is reported although parsed_catalogs is missing too, because
    // missing fields are looked for once the object has ended. An extra key is skipped, while a
    // sixth array element is an error.
    check_rows<CompileStats>({
        {stats, stats},
        {"[1,2,3,4,5]", stats},
        {R"({"parsed_catalogs":1,"reused_catalogs":2,"invalidated_catalogs":3,"evicted_catalogs":4,"linked_outputs":5,"x":null})",
         stats},
        {R"({"reused_catalogs":2,"reused_catalogs":2})", "error: duplicate field `reused_catalogs`"},
        {R"({"parsed_catalogs":1,"reused_catalogs":2,"invalidated_catalogs":3,"evicted_catalogs":4})",
         "error: missing field `linked_outputs`"},
        {R"({"parsed_catalogs":-1})", "error: invalid value: integer `-1`, expected usize"},
        {R"({"parsed_catalogs":2.5})", "error: invalid type: floating point `2.5`, expected usize"},
        {R"({"parsed_catalogs":"3"})", "error: invalid type: string \"3\", expected usize"},
        {"[1,2,3,4]", "error: invalid length 4, expected struct CompileStats with 5 elements"},
        {"[1,2,3,4,5,6]", "error: trailing characters"},
    });
}

// Profiles are read more strictly than the manifest records: an unknown key is an error, so a
// misspelt setting cannot silently fall back to a default. Each row wraps its profiles in the map
// from name to profile.
TEST(FormatProfiles, ProfileRecordsAndEnumerations) {
    // Both levels have defaults, so {}, [] and {"input":{}} all become decimal notation. The
    // default replaces a missing input, not a null one, which is refused.
    check_rows<ProfileMap<NumberProfile>>({
        {R"({"a":{},"b":[],"c":{"input":{}},"d":{"input":["decimal_or_scientific"]}})",
         R"({"a":{"input":{"notation":"decimal"}},"b":{"input":{"notation":"decimal"}},"c":{"input":{"notation":"decimal"}},"d":{"input":{"notation":"decimal_or_scientific"}}})"},
        {R"({"a":{"input":null}})", "error: invalid type: null, expected struct NumberInputProfile"},
        {R"({"a":{"Input":{}}})", "error: unknown field `Input`, expected `input`"},
        {R"({"a":{"input":{"notation":"sci"}}})",
         "error: unknown variant `sci`, expected `decimal` or `decimal_or_scientific`"},
        // a later name replaces the earlier profile
        {R"({"a":{"input":{"notation":"decimal_or_scientific"}},"a":{}})", R"({"a":{"input":{"notation":"decimal"}}})"},
        {"[]", "error: invalid type: sequence, expected a map"},
    });
    // Nothing is defaulted here: input and affix are both required. In [["required"]] the outer
    // array is the profile and the inner one its input.
    check_rows<ProfileMap<PercentProfile>>({
        {R"({"p":{"input":{"affix":"omit"}},"q":[["required"]]})",
         R"({"p":{"input":{"affix":"omit"}},"q":{"input":{"affix":"required"}}})"},
        {R"({"p":{}})", "error: missing field `input`"},
        {R"({"p":{"input":{}}})", "error: missing field `affix`"},
        {R"({"p":[]})", "error: invalid length 0, expected struct PercentProfile with 1 element"},
    });
    // A record without fields takes an empty object or an empty array and is written as {}. The 1
    // in [1] already lies past the end, hence trailing characters.
    check_rows<ProfileMap<EmptyProfile>>({
        {R"({"c":{},"d":[]})", R"({"c":{},"d":{}})"},
        {R"({"c":{"x":1}})", "error: unknown field `x`, there are no fields"},
        {R"({"c":[1]})", "error: trailing characters"},
    });
    // An absent input is written as null, so the first three spellings below share this one text.
    const std::string short_no_input = R"({"d":{"length":"short","input":null}})";
    // input may be left off the end of the array form as well, unlike a description in a manifest
    // declaration. A variant is spelled as its name or as an object with that one key and null, so
    // {"long":null} equals "long", while no key or two keys give an error. 2147483648 is 2^31, one
    // more than an i32 holds. 20000 reads, because the limits on year starts belong to
    // check_format_registry.
    check_rows<ProfileMap<DateProfile>>({
        {R"({"d":{"length":"short"}})", short_no_input},
        {R"({"d":{"length":"short","input":null}})", short_no_input},
        {R"({"d":["short"]})", short_no_input},
        {R"({"d":{"length":"long","input":["segments"]}})",
         R"({"d":{"length":"long","input":{"mode":"segments","two_digit_year_start":null}}})"},
        {R"({"d":{"length":"long","input":["segments",null]}})",
         R"({"d":{"length":"long","input":{"mode":"segments","two_digit_year_start":null}}})"},
        {R"({"d":{"length":{"long":null},"input":{"mode":"strict_text","two_digit_year_start":20000}}})",
         R"({"d":{"length":"long","input":{"mode":"strict_text","two_digit_year_start":20000}}})"},
        {R"({"d":{"length":{"long":null,"short":null}}})", "error: expected value"},
        {R"({"d":{"length":{}}})", "error: expected value"},
        {R"({"d":{"length":3}})", "error: expected value"},
        {R"({"d":{"length":"Long"}})", "error: unknown variant `Long`, expected one of `short`, `medium`, `long`"},
        {R"({"d":{"length":"short","input":null,"input":null}})", "error: duplicate field `input`"},
        {R"({"d":{"length":"short","input ":null}})", "error: unknown field `input `, expected `length` or `input`"},
        {R"({"d":{"length":"short","input":{"mode":"segments","two_digit_year_start":1950.0}}})",
         "error: invalid type: floating point `1950.0`, expected i32"},
        {R"({"d":{"length":"short","input":{"mode":"segments","two_digit_year_start":2147483648}}})",
         "error: invalid value: integer `2147483648`, expected i32"},
        {R"({"d":{"length":"short","input":{"mode":"segments","two_digit_year_start":"1950"}}})",
         "error: invalid type: string \"1950\", expected i32"},
        {R"({"d":null})", "error: invalid type: null, expected struct DateProfile"},
    });
    // time_zone_name has no default, so ["short"] stops one value too early, while
    // ["short","none"] is complete because the third field, input, may be absent.
    check_rows<ProfileMap<DateTimeProfile>>({
        {R"({"x":["short"]})", "error: invalid length 1, expected struct DateTimeProfile with 3 elements"},
        {R"({"x":["short","none"]})", R"({"x":{"length":"short","time_zone_name":"none","input":null}})"},
        {R"({"x":{}})", "error: missing field `length`"},
        {R"({"x":{"length":"short"}})", "error: missing field `time_zone_name`"},
    });
    // The input of a time profile has no year setting, so a key that the date profile accepts is
    // unknown here.
    check_rows<ProfileMap<TimeProfile>>({
        {R"({"t":{"length":"medium","input":{"mode":"strict_text"}}})",
         R"({"t":{"length":"medium","input":{"mode":"strict_text"}}})"},
        {R"({"t":{"length":"medium","input":{"mode":"strict_text","two_digit_year_start":1}}})",
         "error: unknown field `two_digit_year_start`, expected `mode`"},
    });
    // An empty object reports kind, the first field in order, not length. The accepted lengths
    // depend on the kind of profile: a list takes wide where a date takes long.
    check_rows<ProfileMap<ListProfile>>({
        {R"({"l":{"kind":"or","length":"narrow"}})", R"({"l":{"kind":"or","length":"narrow"}})"},
        {R"({"l":{"kind":"and"}})", "error: missing field `length`"},
        {R"({"l":{}})", "error: missing field `kind`"},
        {R"({"l":{"kind":"and","length":"long"}})",
         "error: unknown variant `long`, expected one of `wide`, `short`, `narrow`"},
    });
    check_rows<ProfileMap<UnitProfile>>({
        {R"({"u":{"width":"wide"}})", "error: unknown variant `wide`, expected one of `long`, `short`, `narrow`"},
    });
    // Names that differ in case are separate profiles, and the map is written in byte order, so R
    // (0x52) comes before r (0x72) although the document has them the other way round.
    check_rows<ProfileMap<RelativeTimeProfile>>({
        {R"({"r":{"unit":{"day":null}},"R":["day"]})", R"({"R":{"unit":"day"},"r":{"unit":"day"}})"},
        {R"({"r":{"unit":"week"}})", "error: unknown variant `week`, expected `day`"},
    });
}

TEST(FormatRegistry, ReadingAndWrittenForm) {
    const std::string empty =
        R"({"number":{},"percent":{},"currency":{},"date":{},"time":{},"datetime":{},"relative_time":{},"list":{},"unit":{}})";
    // In the array form position decides the kind: the first object is number, the second percent.
    // Kinds left off the end are empty, and a tenth object has no place.
    check_rows<FormatRegistrySpec>({
        {"{}", empty},
        {"[]", empty},
        {empty, empty},
        {R"({"date":{"d":["short"]}})",
         R"({"number":{},"percent":{},"currency":{},"date":{"d":{"length":"short","input":null}},"time":{},"datetime":{},"relative_time":{},"list":{},"unit":{}})"},
        {R"([{"n":{}},{"p":[["omit"]]}])",
         R"({"number":{"n":{"input":{"notation":"decimal"}}},"percent":{"p":{"input":{"affix":"omit"}}},"currency":{},"date":{},"time":{},"datetime":{},"relative_time":{},"list":{},"unit":{}})"},
        {"[{},{},{},{},{},{},{},{},{},{}]", "error: trailing characters"},
        {R"({"Number":{}})",
         "error: unknown field `Number`, expected one of `number`, `percent`, `currency`, `date`, `time`, "
         "`datetime`, `relative_time`, `list`, `unit`"},
        {R"({"number":{},"number":{}})", "error: duplicate field `number`"},
        {"null", "error: invalid type: null, expected struct FormatRegistrySpec"},
        {"1", "error: invalid type: integer `1`, expected struct FormatRegistrySpec"},
        {R"("x")", "error: invalid type: string \"x\", expected struct FormatRegistrySpec"},
    });
}

TEST(FormatRegistry, EqualContentsGiveOneTextAndRevision) {
    // Three spellings of one registry: keys in another order, defaults left out or spelled out,
    // and arrays by position. In the last, two empty objects hold the places of percent and
    // currency so that the dates come fourth.
    const char* docs[] = {
        R"({"date":{"b":{"length":"short","input":null},"a":{"length":"long"}},"number":{"n":{}}})",
        R"({"number":{"n":{"input":{"notation":"decimal"}}},"date":{"a":["long"],"b":{"input":null,"length":"short"}}})",
        R"([{"n":[]},{},{},{"a":{"length":"long"},"b":["short",null]}])",
    };
    std::string first_text;
    std::string first_revision;
    for (const char* doc : docs) {
        auto reg = json::read_json<FormatRegistrySpec>(doc);
        ASSERT_TRUE(reg) << reg.error().display();
        std::string text;
        write_format_registry_json(*reg, text);
        auto checked = check_format_registry(*reg);
        ASSERT_TRUE(checked);
        EXPECT_EQ(checked->registry, *reg);
        // The first document sets the text and revision that the others must match. The written
        // text is never empty, since even a registry without profiles lists its nine kinds.
        if (first_text.empty()) {
            first_text = text;
            first_revision = checked->formats_revision;
        }
        EXPECT_EQ(text, first_text);
        EXPECT_EQ(checked->formats_revision, first_revision);
    }
    // The revision is the SHA-256 of the written text, so a change to the writer's key order or
    // spacing would give unchanged contents a new revision.
    EXPECT_EQ(first_revision, sha256_hex(first_text));
}

TEST(FormatRegistry, Checks) {
    struct CheckRow {
        std::string doc;
        std::string want;  // "ok" or "CODE message"
    };
    // Kinds are checked in the registry's order, not the document's: datetime "x" with 9901 is
    // written first, yet date "y" with -5 is reported, because date precedes datetime. Year starts
    // 1 and 9900 pass, so both limits are inclusive, and 0 is refused. An empty name and a letter
    // outside ASCII are bad names, and a quote inside a name is escaped in the message.
    const CheckRow rows[] = {
        {R"({"number":{"_":{},"0":{},"a-Z_9":{}},"unit":{"x":{"width":"long"}},"currency":{"x":{}}})", "ok"},
        {R"({"number":{"":{}}})",
         R"(I18N_FORMAT_PROFILE_NAME number format profile name "" must use only ASCII letters, digits, '-' and '_')"},
        {R"({"currency":{"a b":{}}})",
         R"(I18N_FORMAT_PROFILE_NAME currency format profile name "a b" must use only ASCII letters, digits, '-' and '_')"},
        {R"({"list":{"é":{"kind":"and","length":"wide"}}})",
         R"(I18N_FORMAT_PROFILE_NAME list format profile name "é" must use only ASCII letters, digits, '-' and '_')"},
        // the earlier kind, then the first name by bytes, is reported
        {R"({"unit":{"u.":{"width":"long"}},"number":{"n/":{},"a.":{}}})",
         R"(I18N_FORMAT_PROFILE_NAME number format profile name "a." must use only ASCII letters, digits, '-' and '_')"},
        {R"({"relative_time":{"a\"b":{"unit":"day"}}})",
         R"(I18N_FORMAT_PROFILE_NAME relative_time format profile name "a\"b" must use only ASCII letters, digits, '-' and '_')"},
        // a bad name comes before a bad year start
        {R"({"date":{"d":{"length":"short","input":{"mode":"segments","two_digit_year_start":0}}},"unit":{" ":{"width":"long"}}})",
         R"(I18N_FORMAT_PROFILE_NAME unit format profile name " " must use only ASCII letters, digits, '-' and '_')"},
        {R"({"date":{"d":{"length":"short","input":{"mode":"segments","two_digit_year_start":1}}},)"
         R"("datetime":{"d":["short","none",["segments",9900]]}})",
         "ok"},
        {R"({"datetime":{"x":["short","none",["segments",9901]]},"date":{"y":["short",["segments",-5]]}})",
         R"(I18N_FORMAT_PROFILE date format profile "y" has two_digit_year_start outside 1 through 9900)"},
        {R"({"datetime":{"x":["short","none",["segments",0]]}})",
         R"(I18N_FORMAT_PROFILE datetime format profile "x" has two_digit_year_start outside 1 through 9900)"},
    };
    for (const auto& r : rows) {
        auto reg = json::read_json<FormatRegistrySpec>(r.doc);
        // Reading must succeed for each row, bad names and years included, since those rules are
        // applied by check_format_registry; without a registry there would be nothing to check.
        ASSERT_TRUE(reg) << r.doc << ": " << reg.error().display();
        auto checked = check_format_registry(*reg);
        const std::string got = checked ? "ok" : checked.error().code + " " + checked.error().message;
        EXPECT_EQ(got, r.want) << r.doc;
        if (!checked) {
            // A registry error points at no place in a catalog. Joining the three with || makes
            // the expectation fail as soon as one of them is set.
            EXPECT_FALSE(checked.error().path || checked.error().start || checked.error().message_id);
        }
    }
}
