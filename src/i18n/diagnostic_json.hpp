// The diagnostic document that a raised catalog error carries: the error's
// fields in their fixed order, absent ones as null, related notes in order.
#pragma once

#include <string>

#include "i18n/error.hpp"

namespace zelto::i18n {

// {"code":..,"message":..,"path":..,"start":..,"end":..,"line":..,"column":..,
//  "message_id":..,"related":[{"message","path","start","end","line","column"}...]}
[[nodiscard]] std::string write_diagnostic_json(const I18nError& error);

}  // namespace zelto::i18n
