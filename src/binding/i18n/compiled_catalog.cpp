// CompiledCatalog: the immutable compiled catalog that CatalogCompiler.compile
// makes; Python cannot instantiate it.
#include <array>

#include "binding/i18n/catalog_class.hpp"
#include "binding/i18n/catalog_types.hpp"
#include "binding/i18n/compile_error.hpp"
#include "binding/i18n/format_methods.hpp"
#include "binding/i18n/parse_methods.hpp"
#include "binding/module.hpp"
#include "i18n/runtime/browser_artifact.hpp"
#include "i18n/runtime/catalog_runtime.hpp"
#include "i18n/runtime/resolve_rich.hpp"

namespace zelto::binding {

namespace {

using namespace catalog;

// Shared ownership keeps a catalog usable after the compiler clears or replaces its last compile.
// The methods below dereference both pointers without a check, so neither may be null.
struct CompiledCatalogValue {
    // The compile result text, byte for byte; shared with the compiler's
    // last compile (never null).
    std::shared_ptr<const std::string> artifact_json;
    // Immutable; shared with the compiler's last compile (never null).
    std::shared_ptr<const i18n::CatalogRuntime> runtime;
};

// The order of rows in these tables is the index the work functions use: a[0] is the locale
// throughout, and moving a row means changing every function that reads the table.
constexpr Param locale_request[] = {{"locale", Kind::text}, {"request_json", Kind::text}};
constexpr Param locale_only[] = {{"locale", Kind::text}};
// The default of args_json is given twice, quoted for the signature and bare as the text really
// used; the two must be kept in step. Two of the four parameters are required.
constexpr Param resolve_params[] = {{"locale", Kind::text},
                                    {"message_id", Kind::text},
                                    {"args_json", Kind::text, "\"{}\"", "{}"},
                                    {"attribute", Kind::optional_text, "None"}};
// args_json has no default here, since the required slot_names_json follows it; only attribute may
// be omitted.
constexpr Param rich_params[] = {{"locale", Kind::text},
                                 {"message_id", Kind::text},
                                 {"args_json", Kind::text},
                                 {"slot_names_json", Kind::text},
                                 {"attribute", Kind::optional_text, "None"}};
constexpr Param value_params[] = {{"locale", Kind::text}, {"profile", Kind::text}, {"value", Kind::text}};
constexpr Param currency_params[] = {
    {"locale", Kind::text}, {"profile", Kind::text}, {"value", Kind::text}, {"currency", Kind::text}};
// A text_sequence is converted into Arg::texts, not Arg::text, so a formatter has to read
// a[2].texts.
constexpr Param list_params[] = {{"locale", Kind::text}, {"profile", Kind::text}, {"values", Kind::text_sequence}};
constexpr Param unit_params[] = {
    {"locale", Kind::text}, {"profile", Kind::text}, {"value", Kind::text}, {"unit", Kind::text}};
// The kinds check only the integer width: month 300 raises OverflowError during conversion, while
// month 13 fits u8 and is passed on to the formatter.
constexpr Param date_params[] = {
    {"locale", Kind::text}, {"profile", Kind::text}, {"year", Kind::i32}, {"month", Kind::u8}, {"day", Kind::u8}};
// A nanosecond count runs up to 999999999, which needs u32; the other clock fields fit u8.
constexpr Param time_params[] = {{"locale", Kind::text}, {"profile", Kind::text},  {"hour", Kind::u8},
                                 {"minute", Kind::u8},   {"second", Kind::u8},     {"nanosecond", Kind::u32}};
// These twelve rows fill max_params exactly, so a further parameter needs that limit raised first.
// offset_seconds is signed, as zones west of UTC have negative offsets.
constexpr Param datetime_params[] = {
    {"locale", Kind::text},     {"profile", Kind::text},        {"year", Kind::i32},         {"month", Kind::u8},
    {"day", Kind::u8},          {"hour", Kind::u8},             {"minute", Kind::u8},        {"second", Kind::u8},
    {"nanosecond", Kind::u32},  {"time_zone", Kind::text},      {"offset_seconds", Kind::i32},
    {"epoch_seconds", Kind::i64}};
constexpr Param input_params[] = {{"locale", Kind::text}, {"profile", Kind::text}, {"input", Kind::text}};
// The segments are text, not integers, so a leading zero as in "07" reaches the parser unchanged.
constexpr Param date_segment_params[] = {{"locale", Kind::text},
                                         {"profile", Kind::text},
                                         {"year", Kind::text},
                                         {"month", Kind::text},
                                         {"day", Kind::text}};
// second and day_period accept None but have no default_doc, so all six arguments must be given;
// leaving one out is a binding error.
constexpr Param time_segment_params[] = {{"locale", Kind::text},          {"profile", Kind::text},
                                         {"hour", Kind::text},            {"minute", Kind::text},
                                         {"second", Kind::optional_text}, {"day_period", Kind::optional_text}};
// As with the time segments, None may stand for second or day_period, yet all nine arguments are
// required.
constexpr Param datetime_segment_params[] = {
    {"locale", Kind::text},  {"profile", Kind::text}, {"year", Kind::text},
    {"month", Kind::text},   {"day", Kind::text},     {"hour", Kind::text},
    {"minute", Kind::text},  {"second", Kind::optional_text}, {"day_period", Kind::optional_text}};

// A text result, or the failure raised as I18nCompileError.
PyObject* text_or_raise(zelto::expected<std::string, i18n::I18nError>&& result) {
    if (!result) return raise_i18n_error(std::move(result.error()));
    return to_py_str(*result);
}

// A formatting member by profile over the catalog's runtime.
template <FormatResult (*F)(const i18n::CatalogRuntime&, Args)>
PyObject* by_profile(CompiledCatalogValue& self, Args a) {
    // F is a template argument, so each formatter or parser gets a plain function of its own whose
    // address fits Method::work.
    return text_or_raise(F(*self.runtime, a));
}

// The lambda turns the outcome into a new str or a raised error within the resolve call, and its
// return value becomes the method's result. An attribute that is omitted or None is passed as
// nullopt, which keeps it distinct from an empty string.
PyObject* format(CompiledCatalogValue& self, Args a) {
    return self.runtime->resolve_text_with(a[0].text, a[1].text, a[2].text, a[3].optional_text(), [](auto text) {
        return text ? to_py_str(*text) : raise_i18n_error(std::move(text.error()));
    });
}

// Takes the same four arguments as format, but returns the resolved message written as JSON
// instead of its plain text.
PyObject* resolve_json(CompiledCatalogValue& self, Args a) {
    auto resolved = self.runtime->resolve(a[0].text, a[1].text, a[2].text, a[3].optional_text());
    if (!resolved) return raise_i18n_error(std::move(resolved.error()));
    return to_py_str(i18n::write_resolved_message_json(*resolved));
}

PyObject* resolve_rich_json(CompiledCatalogValue& self, Args a) {
    // The slot names take index 3 here, so attribute moves to a[4], one place later than in
    // format.
    return text_or_raise(
        i18n::resolve_rich_json(*self.runtime, a[0].text, a[1].text, a[2].text, a[3].text, a[4].optional_text()));
}

PyObject* browser_artifact_json(CompiledCatalogValue& self, Args a) {
    return text_or_raise(i18n::build_browser_artifact(*self.runtime, a[0].text, a[1].text));
}

// Returns the stored compile result text without writing it anew.
PyObject* artifact_json(CompiledCatalogValue& self, Args) { return to_py_str(*self.artifact_json); }
PyObject* revision(CompiledCatalogValue& self) { return to_py_str(self.runtime->revision()); }
PyObject* formats_revision(CompiledCatalogValue& self) { return to_py_str(self.runtime->formats_revision()); }
// A constant of the class: it reads nothing from the instance.
PyObject* schema_version(CompiledCatalogValue&) { return PyLong_FromLong(1); }

using M = Method<CompiledCatalogValue>;
using G = Getter<CompiledCatalogValue>;

// Read at compile time by the templates of catalog_class.hpp. As instantiable is false,
// create_type adds no tp_new slot and call_new is not instantiated, which is why there is no
// ctor_params or construct.
struct CompiledCatalogClass {
    using Value = CompiledCatalogValue;
    static constexpr const char* name = "CompiledCatalog";
    static constexpr const char* doc = "Immutable checked project catalog and runtime.";
    static constexpr bool instantiable = false;
    // A row's position is the index its call wrapper is instantiated with. An empty parameter
    // list, as for artifact_json, selects call_noargs; the other rows go through call_method. The
    // parameter tables are held as spans, so they need static storage.
    static constexpr std::array methods{
        M{"artifact_json", {}, &artifact_json},
        M{"browser_artifact_json", locale_request, &browser_artifact_json},
        M{"browser_parser_artifact_json", locale_only, &by_profile<&catalog::browser_parser_artifact>},
        M{"format", resolve_params, &format},
        M{"resolve_json", resolve_params, &resolve_json},
        M{"resolve_rich_json", rich_params, &resolve_rich_json},
        M{"format_number", value_params, &by_profile<&catalog::format_number>},
        M{"format_percent", value_params, &by_profile<&catalog::format_percent>},
        M{"format_currency", currency_params, &by_profile<&catalog::format_currency>},
        M{"format_list", list_params, &by_profile<&catalog::format_list>},
        M{"format_unit", unit_params, &by_profile<&catalog::format_unit>},
        M{"format_date", date_params, &by_profile<&catalog::format_date>},
        M{"format_time", time_params, &by_profile<&catalog::format_time>},
        M{"format_datetime", datetime_params, &by_profile<&catalog::format_datetime>},
        M{"format_relative_time", unit_params, &by_profile<&catalog::format_relative_time>},
        M{"parse_number_json", input_params, &by_profile<&catalog::parse_number_json>},
        M{"parse_percent_json", input_params, &by_profile<&catalog::parse_percent_json>},
        M{"parse_date_json", input_params, &by_profile<&catalog::parse_date>},
        M{"parse_time_json", input_params, &by_profile<&catalog::parse_time>},
        M{"parse_datetime_json", input_params, &by_profile<&catalog::parse_datetime>},
        M{"parse_date_segments_json", date_segment_params, &by_profile<&catalog::parse_date_segments>},
        M{"parse_time_segments_json", time_segment_params, &by_profile<&catalog::parse_time_segments>},
        M{"parse_datetime_segments_json", datetime_segment_params, &by_profile<&catalog::parse_datetime_segments>},
    };
    // The getters are registered without a setter, so assigning to these attributes from Python
    // fails.
    static constexpr std::array getters{G{"revision", &revision}, G{"schema_version", &schema_version},
                                        G{"formats_revision", &formats_revision}};
};

}  // namespace

// If creation fails, the stored pointer stays null and the next call tries again.
PyTypeObject* compiled_catalog_type() { return catalog::type_of<CompiledCatalogClass>(); }

// The way to make an instance, as Python cannot call the class. Both pointers must be set; the
// text pointer may share ownership of a larger document that holds the string, as the one from the
// compiler does.
PyObject* new_compiled_catalog(std::shared_ptr<const std::string> artifact_json, std::shared_ptr<const i18n::CatalogRuntime> runtime) {
    PyTypeObject* type = compiled_catalog_type();
    if (!type) return nullptr;
    return new_instance<CompiledCatalogClass>(type, CompiledCatalogValue{std::move(artifact_json), std::move(runtime)});
}

}  // namespace zelto::binding
