// The message bundle of one bundle locale of a compiled catalog, and the four
// functions that compiled Fluent text calls: ZELTO_TEXT, SLOT, NUMBER and
// ZELTO_PLURAL. The functions never report an error record: a bad call gives
// the resolver's error value.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "i18n/error.hpp"
#include "i18n/format/number_format.hpp"
#include "i18n/records/format_registry.hpp"
#include "platform/cldr/locale.hpp"
#include "platform/fluent/bundle.hpp"

namespace zelto::i18n {

using MessageBundle = platform::fluent::Bundle;

// A fresh bundle for a bundle locale: its Fluent locale is `fluent_locale`,
// with the resolver's default options, plural categories and number literals
// of the full `locale` (extensions included).
[[nodiscard]] MessageBundle make_message_bundle(std::string fluent_locale, const platform::cldr::Locale& locale,
                                                std::shared_ptr<NumberFormatterCache> cache);

struct NumberFunctionState;
struct PluralFunctionState;

// NUMBER and ZELTO_PLURAL of one bundle on argument text, for callers that
// hold the text without a Fluent value: each answers exactly as the
// registered function does, and nothing where that one fails.
class BundleFunctions {
public:
    BundleFunctions(std::shared_ptr<const NumberFunctionState> number, std::shared_ptr<const PluralFunctionState> plural)
        : number_(std::move(number)), plural_(std::move(plural)) {}

    // NUMBER($value, profile: profile), appended to `out`; false (and `out`
    // as it may be left) where the function fails.
    [[nodiscard]] bool write_number(std::string_view value, std::string_view profile, std::string& out) const;
    // True when every NUMBER call with this profile may skip its look-up:
    // the profile is known and the locale's own formatter writes it.
    [[nodiscard]] bool number_profile_known(std::string_view profile) const;
    // write_number for a profile that number_profile_known accepted.
    [[nodiscard]] bool write_number_known(std::string_view value, std::string& out) const;
    // ZELTO_PLURAL($value) with its named options as given (absent when
    // null): the category name or the exact key chosen.
    [[nodiscard]] std::optional<std::string_view> plural(std::string_view value, const std::string_view* exact,
                                                         const std::string_view* mode) const;

private:
    std::shared_ptr<const NumberFunctionState> number_;
    std::shared_ptr<const PluralFunctionState> plural_;
};

// Registers the four functions in a fresh bundle and gives the text forms of
// two of them; I18N_PLURAL_DATA when the plural rules of the locale cannot be
// loaded. `cache` may be null.
[[nodiscard]] zelto::expected<std::shared_ptr<const BundleFunctions>, I18nError> build_message_bundle(
    MessageBundle& bundle, const platform::cldr::Locale& locale, const FormatRegistrySpec& registry,
    std::shared_ptr<NumberFormatterCache> cache = {});

// "1.50" -> "1.5", "-0.0" -> "0", "01" -> nothing: the exact decimal literal
// without trailing fraction zeros or the sign of zero.
[[nodiscard]] std::optional<std::string> canonical_decimal_text(std::string_view text);

}  // namespace zelto::i18n
