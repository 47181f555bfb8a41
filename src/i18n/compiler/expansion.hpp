// What formatting a compiled output costs at the least: the placeables one
// format call expands and the levels it descends, through every message and
// term it references, each select taking its cheapest variant. An output whose
// least cost is beyond the runtime's limits can never be formatted, and the
// compile refuses it.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "base/result.hpp"
#include "i18n/error.hpp"
#include "i18n/records/manifest.hpp"

namespace zelto::platform::fluent {
struct Resource;
}

namespace zelto::i18n {

// Checks every output of `manifest` against the compiled texts that hold it
// (`artifacts`: bundle locale to compiled Fluent text). Fails with
// I18N_EXPANSION_LIMIT placed at the definition of an output that starts a
// chain the runtime cannot format. Linear in the size of the texts: each
// pattern is costed once, on an explicit stack, whatever the chains' length.
[[nodiscard]] expected<void, I18nError> check_expansion_limits(const std::map<std::string, std::string>& artifacts,
                                                               const Manifest& manifest);

// The same check over compiled texts already parsed (bundle locale to the
// parsed text).
using ParsedTexts = std::map<std::string, std::shared_ptr<const platform::fluent::Resource>, std::less<>>;
[[nodiscard]] expected<void, I18nError> check_expansion_limits(const ParsedTexts& texts, const Manifest& manifest);

}  // namespace zelto::i18n
