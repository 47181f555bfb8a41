// The formatting and number-parsing members of CompiledCatalog by profile, from their converted
// arguments (in the order of their parameter tables) to the text or the error
// to raise.
#pragma once

#include <string>

#include "base/result.hpp"
#include "binding/i18n/catalog_class.hpp"
#include "i18n/error.hpp"

namespace zelto::i18n {
class CatalogRuntime;
struct ProcessFormatters;
}

namespace zelto::binding::catalog {

using FormatResult = zelto::expected<std::string, i18n::I18nError>;

// The formatters and readers that every catalog of the process shares.
i18n::ProcessFormatters& kept();

FormatResult format_number(const i18n::CatalogRuntime& runtime, Args a);
FormatResult format_percent(const i18n::CatalogRuntime& runtime, Args a);
FormatResult format_currency(const i18n::CatalogRuntime& runtime, Args a);
FormatResult format_list(const i18n::CatalogRuntime& runtime, Args a);
FormatResult format_unit(const i18n::CatalogRuntime& runtime, Args a);
FormatResult format_date(const i18n::CatalogRuntime& runtime, Args a);
FormatResult format_time(const i18n::CatalogRuntime& runtime, Args a);
FormatResult format_datetime(const i18n::CatalogRuntime& runtime, Args a);
FormatResult format_relative_time(const i18n::CatalogRuntime& runtime, Args a);
FormatResult parse_number_json(const i18n::CatalogRuntime& runtime, Args a);
FormatResult parse_percent_json(const i18n::CatalogRuntime& runtime, Args a);

}  // namespace zelto::binding::catalog
