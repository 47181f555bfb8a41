// The two phases of embedded formatting. Preparing lays out the verified
// template once more and turns its script and style bodies into requests for
// outside formatters, or notices saying why a body stays as it is; finishing
// checks every reply against the plan, splices the formatted bodies in and
// proves the composed template stable.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "formatter/error.hpp"
#include "formatter/plan.hpp"

namespace zelto::formatter {

inline constexpr std::string_view notice_suppressed = "zelto.format.embedded-suppressed";
inline constexpr std::string_view notice_language_unsupported = "zelto.format.embedded-language-unsupported";
inline constexpr std::string_view notice_interpolation_unsupported = "zelto.format.embedded-interpolation-unsupported";
inline constexpr std::string_view notice_provider_unavailable = "zelto.format.provider-unavailable";

[[nodiscard]] std::string_view embedded_kind_name(EmbeddedKind kind) noexcept;        // "script-body", ...
[[nodiscard]] std::string_view embedded_language_name(EmbeddedLanguage language) noexcept;  // "javascript", "css"

struct EmbeddedNotice {
    std::string_view code;  // one of the notice_* texts
    std::string message;
    std::string region_id;
    EmbeddedLanguage language = EmbeddedLanguage::AlternateOrDynamic;  // AlternateOrDynamic: no language
    friend bool operator==(const EmbeddedNotice&, const EmbeddedNotice&) = default;
};

struct EmbeddedFormatRequest {
    std::string region_id;
    EmbeddedLanguage language = EmbeddedLanguage::JavaScript;
    EmbeddedKind kind = EmbeddedKind::ScriptBody;
    std::string body;
    std::string dedented_body;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t indentation = 0;
    // The blanks as written that the indentation starts with, under a line
    // indented by tabs (see Indent); empty: spaces alone.
    std::string indentation_prefix;
    std::string_view newline;  // a static text: "\n", "\r\n" or "\r"
    friend bool operator==(const EmbeddedFormatRequest&, const EmbeddedFormatRequest&) = default;
};

struct EmbeddedPlan {
    std::string id;  // "sha256:" + 64 hexadecimal digits
    std::string formatted_source;
    std::vector<EmbeddedFormatRequest> requests;  // region order
    std::vector<EmbeddedNotice> notices;          // region order
};

// The plan identity of a structural output.
[[nodiscard]] std::string embedded_plan_id(std::string_view structural_output);

// The template formatter's verified entry point, as finishing and preparing
// call it: the verified text or the refusal.
using FormatAndVerify = std::function<Result<std::string, FormatterError>(std::string_view)>;

// Preparing after the structural output is known: reparse, one layout pass,
// identity, newline and one rule per region.
[[nodiscard]] Result<EmbeddedPlan, FormatterError> plan_embedded_regions(std::string structural_output);

// The whole first phase: `verify` gives the structural output.
[[nodiscard]] Result<EmbeddedPlan, FormatterError> prepare_embedded_format(std::string_view source,
                                                                           const FormatAndVerify& verify);

// One provider reply as the caller gave it; absent optional items are None.
struct EmbeddedReply {
    std::string_view status;
    std::string_view plan_id;
    std::string_view region_id;
    std::optional<std::string_view> text;
    std::optional<std::string_view> provider;
    std::optional<std::string_view> message;
};

struct EmbeddedFinish {
    std::string source;
    std::vector<EmbeddedNotice> notices;
    std::vector<std::string> providers;  // distinct, ascending by bytes
};

// The second phase. Every refusal is of kind ProviderInvalid.
[[nodiscard]] Result<EmbeddedFinish, FormatterError> finish_embedded_format(const EmbeddedPlan& plan,
                                                                            std::span<const EmbeddedReply> replies,
                                                                            const FormatAndVerify& verify);

}  // namespace zelto::formatter
