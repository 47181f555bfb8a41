// Fuzzes link-unit reading and intake: any bytes are read as a unit; a unit
// that reads is given its true revision and taken into a compile, so that the
// checks behind the revision are reached. An accepted unit must compile or
// fail with an error (never an internal one), and every unit that reads must
// write back into a text that reads again to the same contents.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "i18n/compiler/compiler_state.hpp"
#include "i18n/linkunit/link_unit.hpp"

using namespace zelto::i18n;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto unit = linkunit::read_link_unit_json(text);
    if (!unit) return 0;
    auto revision = linkunit::link_unit_revision(unit->packages, unit->catalogs);
    if (!revision) return 0;
    unit->revision = *revision;
    auto written = linkunit::write_link_unit_json(*unit);
    if (!written) return 0;
    auto again = linkunit::read_link_unit_json(*written);
    if (!again) __builtin_trap();
    // What was written reads back to the same contents.
    auto again_revision = linkunit::link_unit_revision(again->packages, again->catalogs);
    if (!again_revision || *again_revision != *revision) __builtin_trap();

    CompileRequest request;
    request.schema_version = 1;
    request.active_locales = {"en"};
    request.link_units.push_back(LinkUnitInput{*written, "app", 0});
    CompilerState state;
    auto result = state.compile(std::move(request));
    if (!result && result.error().code.starts_with("I18N_INTERNAL")) __builtin_trap();
    return 0;
}
