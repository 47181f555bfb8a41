// The lowering phase of a compile: each public output checked and lowered in
// one active locale, its compiled lines stored per bundle locale and its
// generated operations kept until the compiled texts are assembled. The
// driver runs it over all public outputs, or group by group (reuse.hpp).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "i18n/error.hpp"
#include "i18n/link/candidates.hpp"
#include "i18n/link/linked_graph.hpp"
#include "i18n/lower/lower.hpp"
#include "i18n/records/format_registry.hpp"
#include "i18n/records/manifest.hpp"
#include "i18n/records/source_map.hpp"

namespace zelto::i18n {

// One generated operation waiting for its place in the compiled text.
struct PendingEntry {
    std::string output;
    std::string internal_id;
    std::size_t catalog = 0;  // authored catalog (path and text)
    std::string locale;       // locale of the compiled text that holds it
    GeneratedOperation operation;
};

// Internal id -> compiled line, per bundle locale.
using LineMaps = std::map<std::string, std::map<std::string, std::string>, std::less<>>;

// A guarantee of the analysis that did not hold. Reported as an error so that
// no input can end a compile in anything but an I18nError.
[[nodiscard]] I18nError invariant_error(std::string what);

// Passes each pending entry, in creation order, to `place` once: all are
// checked with check_format_operation first, and one whose identity
// (internal id, path, locale, kind, authored and relative generated ranges)
// was met before is dropped. The first failure ends the walk.
[[nodiscard]] expected<void, I18nError> walk_pending_entries(
    const LinkedGraph& graph, const ProfileMap<NumberProfile>& number_profiles,
    const std::vector<PendingEntry>& pending,
    const std::function<expected<void, I18nError>(const PendingEntry&, const CheckedCatalog&)>& place);

// Whether `offset` starts a character of `text` or is at or past its end.
[[nodiscard]] bool on_char_boundary(std::string_view text, std::uint64_t offset) noexcept;
// I18N_INTERNAL_SOURCE_MAP "generated operation range {}..{} is invalid".
[[nodiscard]] I18nError invalid_range_error(std::uint64_t start, std::uint64_t end);

// The source-map entries of `pending` placed within their own lines of
// `lines`, in source-map order: generated offsets count from the start of the
// line, the generated line from 0 at that start; the column is that of the
// whole compiled text (every line starts one). Fails where a placement in
// the whole text would, or where a range leaves its line.
[[nodiscard]] expected<std::vector<SourceMapEntry>, I18nError> place_in_lines(
    const LinkedGraph& graph, const LineMaps& lines, const ProfileMap<NumberProfile>& number_profiles,
    const std::vector<PendingEntry>& pending);

// Lowers public outputs into `lines` and `pending`. What an earlier output
// lowered in a candidate locale (per `memo`) is not lowered again.
class Lowering {
public:
    Lowering(const LinkedGraph& graph, LineMaps& lines, std::vector<PendingEntry>& pending)
        : graph_(graph), lines_(lines), pending_(pending) {}

    // Checks public output `o` in active locale `locale` (interface, plan,
    // translation interfaces, required slots), lowers its plan and returns
    // its manifest entry.
    [[nodiscard]] expected<ManifestEntry, I18nError> lower_output(std::string_view locale, const OutputId& o);

private:
    expected<void, I18nError> lower_plan(const OutputId& o, const CandidateGraph& plan);
    void add_pending(std::string output, std::string id, std::size_t catalog, const std::string& locale,
                     std::vector<GeneratedOperation> operations);

    const LinkedGraph& graph_;
    LineMaps& lines_;
    std::vector<PendingEntry>& pending_;
    // Outputs and terms walked and lowered per candidate locale: a reference
    // chain costs once per locale, not once per output that starts in it.
    CandidateMemo memo_;
};

}  // namespace zelto::i18n
