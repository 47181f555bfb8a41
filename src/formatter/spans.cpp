/*
 * Tests byte offsets from the syntax tree against the source text and turns such offsets into
 * columns. Failures come back as source invariant errors that carry offsets in the source, not in
 * a nested text. The free column functions scan the line anew on a call, while ColumnMeter reads
 * the source once in its constructor and later measures only from a nearby known position. Its
 * const queries for a column still rewrite the remembered last answer, so one meter must not be
 * queried from two threads at once.
 */
#include "formatter/spans.hpp"

#include "base/format.hpp"
#include "formatter/source_text.hpp"

namespace zelto::formatter {

namespace {

FormatterError source_error(std::string_view message, std::uint64_t start, std::uint64_t end) {
    return FormatterError::source_invariant(std::string(message), start, end);
}

// The span test has to come first: with end before start the subtraction would wrap, and a start
// past the text would make substr throw.
bool token_holds(std::string_view text, std::uint64_t start, std::uint64_t end, std::string_view content) {
    return is_valid_span(text, start, end) && end - start == content.size() &&
           text.substr(start, end - start) == content;
}

// Needs start <= end, since the length is an unsigned difference; callers compare the two offsets
// before they ask.
bool is_blank(std::string_view source, std::uint64_t start, std::uint64_t end) {
    return is_formatter_blank(source.substr(start, end - start));
}

// For "ab\ncd" and pos 4 the break is at 2, so the line starts at 3. A break at pos itself is not
// seen, because the slice ends before it.
std::uint64_t line_start_before(std::string_view source, std::uint64_t pos) {
    auto at = find_last_line_break(source.substr(0, pos));
    return at ? *at + 1 : 0;
}

std::uint64_t line_end_after(std::string_view source, std::uint64_t pos) {
    auto at = find_line_break(source.substr(pos));
    return at ? pos + *at : source.size();
}

}  // namespace

Result<void, FormatterError> compare_token_span(std::string_view source, std::string_view text, std::uint64_t base,
                                                const template_::Token& token, std::string_view label) {
    const auto [s, e] = tree::span_of(token);
    const std::string_view content = tree::content(token);
    // At the top level the text is the source: one comparison answers both.
    const bool text_is_source = base == 0 && text.data() == source.data() && text.size() == source.size();
    // With base 10, a token at 2 to 5 must match its content in the text there and in the source
    // at 12 to 15.
    if (token_holds(text, s, e, content) && (text_is_source || token_holds(source, s + base, e + base, content)))
        return {};
    return unexpected(
        source_error(base::format("{} span does not match its source content", label), s + base, e + base));
}

Result<std::uint64_t, FormatterError> column_at(std::string_view source, std::uint64_t pos) {
    if (!is_char_boundary(source, pos))
        return unexpected(source_error("layout position is not valid UTF-8 source", pos, pos));
    // Offsets are bytes but columns are characters: in "aéb" the offset 3, just before the b, is
    // column 2.
    std::uint64_t start = line_start_before(source, pos);
    return char_width(source.substr(start, pos - start));
}

Result<std::uint64_t, FormatterError> line_suffix_width(std::string_view source, std::uint64_t pos) {
    if (!is_char_boundary(source, pos))
        return unexpected(source_error("expression suffix is not valid UTF-8 source", pos, pos));
    return char_width(source.substr(pos, line_end_after(source, pos) - pos));
}

ColumnMeter::ColumnMeter(std::string_view source) : source_(source) {
    // Block by block: the last line break of a block (two memrchr scans)
    // settles where its next block's line starts.
    checkpoints_.reserve(source.size() / step + 1);
    std::uint64_t column = 0, line_start = 0;
    for (std::uint64_t from = 0; from < source.size(); from += step) {
        // Stored before the block is read, so entry k describes offset k * 256: 600 ASCII bytes
        // without a break give columns 0, 256 and 512, all with line start 0.
        checkpoints_.push_back({column, line_start});
        std::string_view block = source.substr(from, step);
        if (auto brk = find_last_line_break(block)) {
            line_start = from + *brk + 1;
            column = char_width(block.substr(*brk + 1));
        } else {
            // Blocks are cut at byte offsets, perhaps inside a character, so these sums rely on
            // char_width counting a split character once over its two pieces.
            column += char_width(block);
        }
    }
}

ColumnMeter::Checkpoint ColumnMeter::locate(std::uint64_t pos) const {
    // Positions are mostly asked for in order: from the last one asked, when
    // it lies before this one in the same block.
    if (last_pos_ <= pos && pos - last_pos_ < step && last_pos_ / step == pos / step) {
        // Only the bytes since the last answer are measured. The initial state, offset 0 with
        // column 0 and line start 0, is itself a correct answer, so the first query in block 0 can
        // already start from it.
        std::string_view piece = source_.substr(last_pos_, pos - last_pos_);
        if (auto brk = find_last_line_break(piece))
            last_ = {char_width(piece.substr(*brk + 1)), last_pos_ + *brk + 1};
        else
            last_.column += char_width(piece);
        last_pos_ = pos;
        return last_;
    }
    last_ = locate_from_checkpoint(pos);
    last_pos_ = pos;
    return last_;
}

ColumnMeter::Checkpoint ColumnMeter::locate_from_checkpoint(std::uint64_t pos) const {
    std::uint64_t block = pos / step;
    if (block >= checkpoints_.size()) {  // pos == size on a block boundary
        // A source of 512 bytes has entries for blocks 0 and 1, so position 512 asks for block 2
        // and its line is scanned directly.
        std::uint64_t start = line_start_before(source_, pos);
        return {char_width(source_.substr(start, pos - start)), start};
    }
    std::uint64_t from = block * step;
    std::string_view piece = source_.substr(from, pos - from);
    // For position 700 the piece starts at 512; a break at index 88 of it puts the line start at
    // 601 and, in ASCII, the column at 99.
    if (auto brk = find_last_line_break(piece)) return {char_width(piece.substr(*brk + 1)), from + *brk + 1};
    // Without a break in the piece the line began at or before the block, so the checkpoint's
    // column is carried on: 40 there plus 188 characters gives 228.
    return {checkpoints_[block].column + char_width(piece), checkpoints_[block].line_start};
}

// Leaves the remembered last position alone, so calls to it do not disturb a run of ordered column
// queries.
std::uint64_t ColumnMeter::line_start(std::uint64_t pos) const {
    // No column is counted: the last line break in the position's block, else
    // where the block's checkpoint says its line starts.
    const std::uint64_t block = pos / step;
    if (block >= checkpoints_.size()) return line_start_before(source_, pos);
    const std::uint64_t from = block * step;
    if (auto brk = find_last_line_break(source_.substr(from, pos - from))) return from + *brk + 1;
    return checkpoints_[block].line_start;
}

Result<std::uint64_t, FormatterError> ColumnMeter::column_at(std::uint64_t pos) const {
    if (!is_char_boundary(source_, pos))
        return unexpected(source_error("layout position is not valid UTF-8 source", pos, pos));
    return locate(pos).column;
}

Result<std::uint64_t, FormatterError> ColumnMeter::line_suffix_width(std::uint64_t pos) {
    if (!is_char_boundary(source_, pos))
        return unexpected(source_error("expression suffix is not valid UTF-8 source", pos, pos));
    Checkpoint at = locate(pos);
    // The whole line's width is cached under its start, and the suffix is that width less the
    // column: 80 characters with the position at column 30 leave 50. The 0 is a placeholder that
    // is filled at once when the entry is new.
    auto [it, added] = line_widths_.try_emplace(at.line_start, 0);
    if (added) {
        std::uint64_t end = line_end_after(source_, at.line_start);
        it->second = char_width(source_.substr(at.line_start, end - at.line_start));
    }
    return it->second - at.column;
}

Result<void, FormatterError> check_start_tag_structure(std::string_view source, ByteSpan tag_span,
                                                       ByteSpan name_span, std::uint64_t delimiter_start,
                                                       const std::vector<AttributeLayout>& children) {
    if (name_span.first < tag_span.first || name_span.second > tag_span.second || delimiter_start < name_span.second ||
        delimiter_start < tag_span.first)
        return unexpected(
            source_error("start tag child span lies outside its tag", tag_span.first, tag_span.second));
    // End of the last accepted item. In "<a b c>" the name ends at 2, the children span 3 to 4 and
    // 5 to 6, and the delimiter is at 6, so the gaps tested are 2 to 3, 4 to 5 and the empty 6 to
    // 6.
    std::uint64_t prev = name_span.second;
    for (const AttributeLayout& child : children) {
        ByteSpan span = child_span(child);
        // Must precede the gap test, which needs prev <= span.first. Children are taken in list
        // order, so a caller has to pass them sorted by position.
        if (span.first < prev || span.second > delimiter_start)
            return unexpected(source_error("start tag items overlap or are out of order", span.first, span.second));
        if (!is_blank(source, prev, span.first))
            return unexpected(source_error("start tag item gap contains non-whitespace source", prev, span.first));
        prev = span.second;
    }
    if (!is_blank(source, prev, delimiter_start))
        return unexpected(source_error("start tag delimiter gap contains non-whitespace source", prev, delimiter_start));
    return {};
}

}  // namespace zelto::formatter
