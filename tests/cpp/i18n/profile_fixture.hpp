// The number, percent, currency, list, unit and relative-time profiles that
// the formatting tests share; each test adds its date and time profiles.
#pragma once

#include "i18n/records/format_registry.hpp"

namespace fixture {

inline zelto::i18n::FormatRegistrySpec plain_profiles() {
    using namespace zelto::i18n;
    FormatRegistrySpec reg;
    reg.number["n"];
    reg.percent["p"];
    reg.currency["c"];
    reg.list["and"];
    reg.list["or"].kind = ListKind::or_;
    reg.unit["long"];
    reg.unit["short"].width = UnitWidth::short_;
    reg.relative_time["r"];
    return reg;
}

}  // namespace fixture
