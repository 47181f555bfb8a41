// Places catalog errors in their source: lines and columns of byte offsets,
// the errors placed at a message's definition or inside its comment, and the
// variables a pattern uses. Parsing itself is in parsed_catalog.hpp.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/line_index.hpp"
#include "i18n/error.hpp"
#include "platform/fluent/syntax.hpp"

namespace zelto::i18n::analysis {

namespace fluent = platform::fluent;

// (line, column), both from 1; a carriage return is an ordinary character and
// a column counts code points. Scans from the start of `text`: for many
// look-ups into one catalog use SourceText.
[[nodiscard]] std::pair<std::uint64_t, std::uint64_t> line_column_at(std::string_view text,
                                                                     std::uint64_t offset) noexcept;

// A catalog text with a line index built on its first look-up, so that any
// number of positions in one catalog costs one pass over it. Keeps a view:
// the text must outlive it. Not for sharing between threads.
class SourceText {
public:
    SourceText() = default;
    explicit SourceText(std::string_view text) noexcept : text_(text) {}
    SourceText(const SourceText& other) noexcept : text_(other.text_) {}
    SourceText& operator=(const SourceText& other) noexcept {
        text_ = other.text_;
        index_.reset();
        return *this;
    }

    [[nodiscard]] std::string_view text() const noexcept { return text_; }
    // Same result as line_column_at(text(), offset).
    [[nodiscard]] std::pair<std::uint64_t, std::uint64_t> line_column(std::uint64_t offset) const;

private:
    std::string_view text_;
    mutable std::unique_ptr<base::LineIndex> index_;
};

// Message identifier -> byte range of the identifier.
using DefinitionMap = std::map<std::string, fluent::Span, std::less<>>;

// What places an error in one catalog: its path, the text its offsets refer
// to and (for message_definition_error) its definition map. Views only.
struct CatalogRef {
    std::string_view path;
    const SourceText* source = nullptr;
    const DefinitionMap* definitions = nullptr;  // may be null: no map
};

// The error placed at start..end of the catalog: path, range, and line and
// column of `start`.
[[nodiscard]] I18nError with_span(I18nError error, std::string_view path, const SourceText& source,
                                  std::uint64_t start, std::uint64_t end);
[[nodiscard]] I18nError with_span(I18nError error, const CatalogRef& catalog, std::uint64_t start,
                                  std::uint64_t end);
// A fully filled note at start..end of the catalog.
[[nodiscard]] RelatedNote related_note(std::string message, const CatalogRef& catalog, std::uint64_t start,
                                       std::uint64_t end);

// The range of message `id`'s definition: from the definition map, else the
// first unindented line "id", blanks, "=", else 0..size of id.
[[nodiscard]] fluent::Span message_definition_span(const CatalogRef& catalog, std::string_view id);
// An error placed at the definition of message `id`, with message_id = id.
[[nodiscard]] I18nError message_definition_error(std::string code, std::string message, const CatalogRef& catalog,
                                                 std::string_view id);
// An error placed at start..end, with message_id = the message's identifier.
[[nodiscard]] I18nError message_span_error(std::string code, std::string message, const CatalogRef& catalog,
                                           const fluent::Message& msg, std::uint64_t start, std::uint64_t end);

// Variable names (without "$") as they occur, repeats kept. Views into the
// catalog text.
void collect_expression_variables(const fluent::Expression& e, std::vector<std::string_view>& out);
[[nodiscard]] std::vector<std::string_view> collect_pattern_variables(const fluent::Pattern& p);
// The same names sorted by bytes, each once.
[[nodiscard]] std::vector<std::string_view> pattern_variables(const fluent::Pattern& p);
// Sorts by bytes and drops repeats.
void sort_unique(std::vector<std::string_view>& names);

}  // namespace zelto::i18n::analysis
