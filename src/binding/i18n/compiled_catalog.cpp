// CompiledCatalog: the immutable compiled catalog that CatalogCompiler.compile
// makes; Python cannot instantiate it. Its members' argument tables are
// complete; their work needs the catalog runtime.
#include <array>

#include "binding/i18n/catalog_class.hpp"
#include "binding/i18n/catalog_types.hpp"
#include "binding/i18n/compile_error.hpp"
#include "binding/module.hpp"

namespace zelto::binding {

namespace {

using namespace catalog;

struct CompiledCatalogValue {
    std::string artifact_json;  // the compile result text, byte for byte
};

constexpr Param locale_request[] = {{"locale", Kind::text}, {"request_json", Kind::text}};
constexpr Param locale_only[] = {{"locale", Kind::text}};
constexpr Param resolve_params[] = {{"locale", Kind::text},
                                    {"message_id", Kind::text},
                                    {"args_json", Kind::text, "\"{}\"", "{}"},
                                    {"attribute", Kind::optional_text, "None"}};
constexpr Param rich_params[] = {{"locale", Kind::text},
                                 {"message_id", Kind::text},
                                 {"args_json", Kind::text},
                                 {"slot_names_json", Kind::text},
                                 {"attribute", Kind::optional_text, "None"}};
constexpr Param value_params[] = {{"locale", Kind::text}, {"profile", Kind::text}, {"value", Kind::text}};
constexpr Param currency_params[] = {
    {"locale", Kind::text}, {"profile", Kind::text}, {"value", Kind::text}, {"currency", Kind::text}};
constexpr Param list_params[] = {{"locale", Kind::text}, {"profile", Kind::text}, {"values", Kind::text_sequence}};
constexpr Param unit_params[] = {
    {"locale", Kind::text}, {"profile", Kind::text}, {"value", Kind::text}, {"unit", Kind::text}};
constexpr Param date_params[] = {
    {"locale", Kind::text}, {"profile", Kind::text}, {"year", Kind::i32}, {"month", Kind::u8}, {"day", Kind::u8}};
constexpr Param time_params[] = {{"locale", Kind::text}, {"profile", Kind::text},  {"hour", Kind::u8},
                                 {"minute", Kind::u8},   {"second", Kind::u8},     {"nanosecond", Kind::u32}};
constexpr Param datetime_params[] = {
    {"locale", Kind::text},     {"profile", Kind::text},        {"year", Kind::i32},         {"month", Kind::u8},
    {"day", Kind::u8},          {"hour", Kind::u8},             {"minute", Kind::u8},        {"second", Kind::u8},
    {"nanosecond", Kind::u32},  {"time_zone", Kind::text},      {"offset_seconds", Kind::i32},
    {"epoch_seconds", Kind::i64}};
constexpr Param input_params[] = {{"locale", Kind::text}, {"profile", Kind::text}, {"input", Kind::text}};
constexpr Param date_segment_params[] = {{"locale", Kind::text},
                                         {"profile", Kind::text},
                                         {"year", Kind::text},
                                         {"month", Kind::text},
                                         {"day", Kind::text}};
constexpr Param time_segment_params[] = {{"locale", Kind::text},          {"profile", Kind::text},
                                         {"hour", Kind::text},            {"minute", Kind::text},
                                         {"second", Kind::optional_text}, {"day_period", Kind::optional_text}};
constexpr Param datetime_segment_params[] = {
    {"locale", Kind::text},  {"profile", Kind::text}, {"year", Kind::text},
    {"month", Kind::text},   {"day", Kind::text},     {"hour", Kind::text},
    {"minute", Kind::text},  {"second", Kind::optional_text}, {"day_period", Kind::optional_text}};

PyObject* needs_runtime(CompiledCatalogValue&, Args) {
    return raise_not_built("this CompiledCatalog member", "the compiled catalog runtime");
}
PyObject* needs_runtime_getter(CompiledCatalogValue& v) { return needs_runtime(v, {}); }

PyObject* artifact_json(CompiledCatalogValue& self, Args) { return to_py_str(self.artifact_json); }
PyObject* schema_version(CompiledCatalogValue&) { return PyLong_FromLong(1); }

using M = Method<CompiledCatalogValue>;
using G = Getter<CompiledCatalogValue>;

struct CompiledCatalogClass {
    using Value = CompiledCatalogValue;
    static constexpr const char* name = "CompiledCatalog";
    static constexpr const char* doc = "Immutable checked project catalog and runtime.";
    static constexpr bool instantiable = false;
    static constexpr std::array methods{
        M{"artifact_json", {}, &artifact_json},
        M{"browser_artifact_json", locale_request, &needs_runtime},
        M{"browser_parser_artifact_json", locale_only, &needs_runtime},
        M{"format", resolve_params, &needs_runtime},
        M{"resolve_json", resolve_params, &needs_runtime},
        M{"resolve_rich_json", rich_params, &needs_runtime},
        M{"format_number", value_params, &needs_runtime},
        M{"format_percent", value_params, &needs_runtime},
        M{"format_currency", currency_params, &needs_runtime},
        M{"format_list", list_params, &needs_runtime},
        M{"format_unit", unit_params, &needs_runtime},
        M{"format_date", date_params, &needs_runtime},
        M{"format_time", time_params, &needs_runtime},
        M{"format_datetime", datetime_params, &needs_runtime},
        M{"format_relative_time", unit_params, &needs_runtime},
        M{"parse_number_json", input_params, &needs_runtime},
        M{"parse_percent_json", input_params, &needs_runtime},
        M{"parse_date_json", input_params, &needs_runtime},
        M{"parse_time_json", input_params, &needs_runtime},
        M{"parse_datetime_json", input_params, &needs_runtime},
        M{"parse_date_segments_json", date_segment_params, &needs_runtime},
        M{"parse_time_segments_json", time_segment_params, &needs_runtime},
        M{"parse_datetime_segments_json", datetime_segment_params, &needs_runtime},
    };
    static constexpr std::array getters{G{"revision", &needs_runtime_getter},
                                        G{"schema_version", &schema_version},
                                        G{"formats_revision", &needs_runtime_getter}};
};

}  // namespace

PyTypeObject* compiled_catalog_type() { return catalog::type_of<CompiledCatalogClass>(); }

}  // namespace zelto::binding
