/*
 * Formats style and script bodies inside a template in two steps, with an outside provider doing
 * its work between them. prepare_embedded_format runs the caller's verify callback over the source
 * and plans from its result: a body becomes a request, gets a notice saying why it is left alone,
 * or is passed over when blank. finish_embedded_format takes the same plan and the replies,
 * matches them by plan id and region id, and splices accepted text into the plan's stored source.
 * The request offsets index that stored source, so the two must stay together. The spliced result
 * is returned only if verify gives it back unchanged.
 */
#include "formatter/embedded_format.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "base/escape.hpp"
#include "formatter/embedded_text.hpp"
#include "formatter/layout_pass.hpp"
#include "formatter/source_text.hpp"
#include "platform/digest/sha256.hpp"
#include "template/parser/parser.hpp"

namespace zelto::formatter {

std::string_view embedded_kind_name(EmbeddedKind kind) noexcept {
    return kind == EmbeddedKind::StyleBody ? "style-body" : "script-body";
}

// Anything other than Css, AlternateOrDynamic included, comes out as "javascript".
std::string_view embedded_language_name(EmbeddedLanguage language) noexcept {
    return language == EmbeddedLanguage::Css ? "css" : "javascript";
}

// Hashes the exact text the request offsets refer to, so a reply made for another text carries a
// different id and finish_embedded_format refuses it.
std::string embedded_plan_id(std::string_view structural_output) {
    // The length is spelled out because the literal holds a NUL: 29 visible characters plus the
    // NUL make 30. Built from a plain C string, the view would stop before the NUL and lose the
    // separator between tag and text. Changing the tag changes all plan ids.
    static constexpr std::string_view tag{"zelto-embedded-format-plan-v1\0", 30};
    std::string data;
    data.reserve(tag.size() + structural_output.size());
    data.append(tag).append(structural_output);
    return "sha256:" + platform::digest::sha256_hex(data);
}

namespace {

bool holds_template_delimiter(std::string_view text) noexcept {
    return text.find("{{") != text.npos || text.find("{#") != text.npos;
}

bool overlaps_protected(const std::vector<ProtectedRange>& ranges, const EmbeddedRegion& r) noexcept {
    // Ranges are sorted and merged; the first one ending after the body's
    // start is the only candidate.
    auto it = std::ranges::upper_bound(ranges, r.start, {}, &ProtectedRange::end);
    // Both spans are half-open, so touching is not overlapping. For a body at [10, 20), a range
    // [5, 10) is skipped by the search since its end is not above 10, and a range [20, 25) is
    // found but fails 20 < 20.
    return it != ranges.end() && it->start < r.end;
}

}  // namespace

// Parses and lays out the text again to find the bodies. A parse, layout or span failure ends the
// whole plan, while a body that merely cannot be handled costs a notice and the loop goes on.
Result<EmbeddedPlan, FormatterError> plan_embedded_regions(std::string structural_output) {
    const std::string_view text = structural_output;
    auto parsed = template_::parse_template(text);
    if (!parsed) return zelto::unexpected(FormatterError::from_parse_error(std::move(parsed.error())));
    auto layout = run_layout_pass(text, *parsed);
    if (!layout) return zelto::unexpected(std::move(layout.error()));

    EmbeddedPlan plan;
    plan.id = embedded_plan_id(text);
    const std::string_view newline = document_newline(text);
    const auto& regions = layout->embedded_regions;
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const EmbeddedRegion& r = regions[i];
        // The number is the position among all regions, skipped ones included, so ids are unique
        // but may have gaps: a style, a protected script and a second script give requests
        // "style-body-0" and "script-body-2".
        std::string region_id = std::string(embedded_kind_name(r.kind)) + "-" + std::to_string(i);
        // Moves region_id away, so it may run once per region and has to be followed by continue,
        // or the request below would get an emptied id.
        auto notice = [&](std::string_view code, std::string_view message, EmbeddedLanguage language) {
            plan.notices.push_back({code, std::string(message), std::move(region_id), language});
        };
        // Tested first, so a protected body in an unsupported language is reported as suppressed
        // and not as unsupported.
        if (overlaps_protected(layout->protected_ranges, r)) {
            notice(notice_suppressed, "embedded body is protected by a formatter directive", r.language);
            continue;
        }
        if (r.language == EmbeddedLanguage::AlternateOrDynamic) {
            notice(notice_language_unsupported, "embedded body has an alternate or dynamic language", r.language);
            continue;
        }
        // Has to come before substr, which throws when the start lies past the end of the text.
        if (!is_valid_span(text, r.start, r.end))
            return zelto::unexpected(FormatterError::make(FormatErrorKind::SourceInvariant,
                                                          "embedded body is not valid UTF-8 source",
                                                          ByteSpan{r.start, r.end}));
        const std::string_view body = text.substr(r.start, r.end - r.start);
        if (r.has_interpolation || holds_template_delimiter(body)) {
            notice(notice_interpolation_unsupported,
                   "embedded body contains Zelto interpolation or comment syntax without a context-safe "
                   "placeholder adapter",
                   r.language);
            continue;
        }
        // Nothing to format, so the body is passed over without a notice.
        if (is_formatter_blank(body)) continue;
        if (contains_unsafe_multiline_token(body, r.language)) {
            notice(notice_language_unsupported,
                   "embedded body contains a multiline whitespace-sensitive token that cannot be reindented safely",
                   r.language);
            continue;
        }
        // The sentinel test looks at the dedented text because that is the form sent in the
        // request; finish_embedded_format dedents a provider's output before the same test.
        std::string dedented = dedent_embedded_body(body);
        if (starts_with_position_sentinel(dedented, r.language)) {
            notice(notice_language_unsupported,
                   "embedded body starts with a position-sensitive language sentinel that cannot be reframed safely",
                   r.language);
            continue;
        }
        // Both forms of the body travel along: the dedented one is the input to format, the raw
        // one is compared with the reply in finish_embedded_format. The column is one indent step
        // deeper than the region's own indent.
        plan.requests.push_back({std::move(region_id), r.language, r.kind, std::string(body), std::move(dedented),
                                 r.start, r.end, r.indent.column + indent_step,
                                 std::string(indent_prefix(text, r.indent)), newline});
    }
    // Moved only now, since text and the body views taken from it point into this string. The
    // bytes do not change, so the offsets in the requests hold for formatted_source.
    plan.formatted_source = std::move(structural_output);
    return plan;
}

// Planning works on what verify returns and not on source, so offsets in the plan must not be
// applied to the caller's original text.
Result<EmbeddedPlan, FormatterError> prepare_embedded_format(std::string_view source, const FormatAndVerify& verify) {
    auto structural = verify(source);
    if (!structural) return zelto::unexpected(std::move(structural.error()));
    return plan_embedded_regions(std::move(*structural));
}

namespace {

enum class Status : std::uint8_t { Formatted, Unchanged, Error, Unavailable };

FormatterError refusal(std::string message, std::optional<ByteSpan> range = std::nullopt) {
    return FormatterError::make(FormatErrorKind::ProviderInvalid, std::move(message), range);
}

// The checks of one reply on its own: its status and which items it carries.
Result<Status, FormatterError> check_reply(const EmbeddedReply& reply) {
    const bool output = reply.text || reply.provider;
    if (reply.status == "error") {
        if (output) return zelto::unexpected(refusal("an error embedded result cannot carry formatted output"));
        if (!reply.message) return zelto::unexpected(refusal("an error embedded result requires a message"));
        return Status::Error;
    }
    if (reply.status == "unavailable") {
        if (output) return zelto::unexpected(refusal("an unavailable embedded result cannot carry formatted output"));
        if (!reply.message) return zelto::unexpected(refusal("an unavailable embedded result requires a message"));
        return Status::Unavailable;
    }
    if (reply.status == "unchanged") {
        if (output || reply.message)
            return zelto::unexpected(refusal("an unchanged embedded result cannot carry output fields"));
        return Status::Unchanged;
    }
    if (reply.status == "formatted") {
        if (reply.message) return zelto::unexpected(refusal("a formatted embedded result cannot carry an error message"));
        if (!reply.text) return zelto::unexpected(refusal("a formatted embedded result requires text"));
        return Status::Formatted;
    }
    return zelto::unexpected(refusal("unknown embedded result status " + base::quoted_form(reply.status)));
}

// Position of the first match of a lower-case needle, ASCII letters folded.
std::size_t find_ascii_nocase(std::string_view text, std::string_view lower_needle, std::size_t from = 0) noexcept {
    if (text.size() < lower_needle.size()) return text.npos;
    for (std::size_t i = from; i + lower_needle.size() <= text.size(); ++i) {
        std::size_t k = 0;
        for (; k < lower_needle.size(); ++k) {
            unsigned char c = static_cast<unsigned char>(text[i + k]);
            // Setting bit 0x20 lowers an ASCII capital: 'S' is 0x53 and becomes 0x73, 's'. The
            // range test keeps other bytes, UTF-8 ones included, as they are.
            if (c >= 'A' && c <= 'Z') c |= 0x20;
            if (c != static_cast<unsigned char>(lower_needle[k])) break;
        }
        if (k == lower_needle.size()) return i;
    }
    return text.npos;
}

bool contains_ascii_nocase(std::string_view text, std::string_view lower_needle) noexcept {
    return find_ascii_nocase(text, lower_needle) != text.npos;
}

// "<!--" and a later "<script" put an HTML parser into the escaped script
// state, where the page's own "</script>" no longer ends the script: string,
// comment or line break around them makes no difference to the parser.
bool opens_script_escape(std::string_view text) noexcept {
    // Looking from the first "<!--" is enough, because a "<script" that follows any later one
    // follows the first as well. The + 4 steps over the "<!--" itself.
    const std::size_t open = text.find("<!--");
    return open != text.npos && find_ascii_nocase(text, "<script", open + 4) != text.npos;
}

struct BodyReplacement {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::string text;
};

}  // namespace

// All or nothing: one malformed, unknown, duplicate or failed reply refuses the whole result.
// Replies may come in any order, but there must be exactly one for each request.
Result<EmbeddedFinish, FormatterError> finish_embedded_format(const EmbeddedPlan& plan,
                                                              std::span<const EmbeddedReply> replies,
                                                              const FormatAndVerify& verify) {
    // Indexed by reply, not by request, so lookups go through answer.
    std::vector<Status> statuses;
    statuses.reserve(replies.size());
    for (const EmbeddedReply& reply : replies) {
        auto status = check_reply(reply);
        if (!status) return zelto::unexpected(std::move(status.error()));
        statuses.push_back(*status);
    }
    if (replies.size() != plan.requests.size())
        return zelto::unexpected(refusal("embedded result count " + std::to_string(replies.size()) +
                                         " does not match request count " + std::to_string(plan.requests.size())));

    // The reply of each request, by the request's position.
    std::vector<std::size_t> answer(plan.requests.size(), replies.size());
    std::unordered_map<std::string_view, std::size_t> request_of;
    request_of.reserve(plan.requests.size());
    for (std::size_t q = 0; q < plan.requests.size(); ++q) request_of.emplace(plan.requests[q].region_id, q);
    for (std::size_t k = 0; k < replies.size(); ++k) {
        const EmbeddedReply& reply = replies[k];
        if (reply.plan_id != plan.id) return zelto::unexpected(refusal("embedded result belongs to a different plan"));
        auto it = request_of.find(reply.region_id);
        if (it == request_of.end())
            return zelto::unexpected(refusal("unknown embedded region ID " + base::quoted_form(reply.region_id)));
        std::size_t& slot = answer[it->second];
        // With equal counts, unique region ids and no unknown or repeated id, no request can be
        // left unanswered. That is what makes indexing replies with answer[q] valid below.
        if (slot != replies.size())
            return zelto::unexpected(refusal("duplicate embedded result for " + base::quoted_form(reply.region_id)));
        slot = k;
    }

    EmbeddedFinish out;
    out.notices = plan.notices;
    std::set<std::string, std::less<>> providers;
    std::vector<BodyReplacement> replacements;
    for (std::size_t q = 0; q < plan.requests.size(); ++q) {
        const EmbeddedFormatRequest& request = plan.requests[q];
        const EmbeddedReply& reply = replies[answer[q]];
        const ByteSpan range{request.start, request.end};
        const std::string quoted_id = base::quoted_form(request.region_id);
        switch (statuses[answer[q]]) {
            case Status::Unchanged:
                continue;
            case Status::Unavailable:
                // The body stays as planned and the message becomes a notice, whereas an error
                // reply stops everything.
                out.notices.push_back(
                    {notice_provider_unavailable, std::string(*reply.message), request.region_id, request.language});
                continue;
            case Status::Error:
                return zelto::unexpected(refusal("provider failed for " + quoted_id + ": " + std::string(*reply.message),
                                                 range));
            case Status::Formatted:
                break;
        }
        const std::string_view text = *reply.text;
        // No ">" in the needle, because an end tag may have blanks or a slash after its name. Only
        // the body's own element matters: "</script" in a style body passes this test.
        const std::string_view closing = request.kind == EmbeddedKind::StyleBody ? "</style" : "</script";
        if (contains_ascii_nocase(text, closing))
            return zelto::unexpected(refusal(
                "provider output for " + quoted_id + " contains forbidden delimiter " + std::string(closing), range));
        // Refused only when the provider introduced the sequence; a body that already held it may
        // keep it.
        if (request.kind == EmbeddedKind::ScriptBody && opens_script_escape(text) && !opens_script_escape(request.body))
            return zelto::unexpected(
                refusal("provider output for " + quoted_id + " contains forbidden delimiter <script", range));
        // Spliced into the template, these would be read as template syntax. Ordinary code that
        // happens to contain "{{", such as two nested blocks written together, is refused too.
        for (std::string_view delimiter : {std::string_view("{{"), std::string_view("{#")}) {
            if (text.find(delimiter) != text.npos)
                return zelto::unexpected(refusal("provider output for " + quoted_id +
                                                     " contains forbidden Zelto delimiter " + std::string(delimiter),
                                                 range));
        }
        if (contains_unsafe_multiline_token(text, request.language) ||
            starts_with_position_sentinel(dedent_embedded_body(text), request.language))
            return zelto::unexpected(refusal(
                "provider output for " + quoted_id + " contains language bytes that cannot be reframed safely", range));
        // Names are gathered from accepted formatted replies only; the set leaves them sorted and
        // without repeats.
        if (reply.provider) providers.emplace(*reply.provider);
        replacements.push_back(
            {request.start, request.end, reindent_embedded_output(text, request.indentation, request.newline,
                                                               request.indentation_prefix)});
    }

    std::ranges::stable_sort(replacements, {}, &BodyReplacement::start);
    // After sorting, comparing neighbours suffices. A body may start exactly where the previous
    // one ends.
    for (std::size_t k = 1; k < replacements.size(); ++k)
        if (replacements[k].start < replacements[k - 1].end)
            return zelto::unexpected(refusal("embedded replacement ranges overlap"));
    std::string composed = plan.formatted_source;
    // Goes from the last body to the first so that the offsets still to be used stay right. If
    // [10, 14) grew to 6 bytes first, a body at 30 would already have moved to 32.
    for (auto it = replacements.rbegin(); it != replacements.rend(); ++it)
        composed.replace(it->start, it->end - it->start, it->text);

    // Runs even when nothing was replaced. A range in its error refers to the composed text, not
    // to the plan's source.
    auto verified = verify(composed);
    if (!verified)
        return zelto::unexpected(refusal("composed embedded output failed Zelto validation: " + verified.error().message,
                                         verified.error().range));
    // The result must be a fixed point: if verify would still alter a byte, formatting the output
    // again would give a different text.
    if (*verified != composed)
        return zelto::unexpected(refusal("composed embedded output changed the stable outer Zelto layout"));
    out.source = std::move(composed);
    out.providers.assign(providers.begin(), providers.end());
    return out;
}

}  // namespace zelto::formatter
