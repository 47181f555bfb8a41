// The date and time parsing members of CompiledCatalog by profile and the
// browser parser artifact, from their converted arguments to the outcome JSON
// or the error to raise.
#pragma once

#include "binding/i18n/format_methods.hpp"

namespace zelto::binding::catalog {

FormatResult parse_date(const i18n::CatalogRuntime& runtime, Args a);
FormatResult parse_time(const i18n::CatalogRuntime& runtime, Args a);
FormatResult parse_datetime(const i18n::CatalogRuntime& runtime, Args a);
FormatResult parse_date_segments(const i18n::CatalogRuntime& runtime, Args a);
FormatResult parse_time_segments(const i18n::CatalogRuntime& runtime, Args a);
FormatResult parse_datetime_segments(const i18n::CatalogRuntime& runtime, Args a);
FormatResult browser_parser_artifact(const i18n::CatalogRuntime& runtime, Args a);

}  // namespace zelto::binding::catalog
