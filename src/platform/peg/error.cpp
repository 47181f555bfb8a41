/*
 * Turns a failed parse, or a caller's own message, into a positioned error and lays it out as text
 * with a caret underline. failure_error picks the position, has attempts_message word the attempt
 * lists and goes through at_position; at_span is the entry for a range. Both factories copy the
 * lines to be shown, so render works from stored strings and no longer needs the input. Offsets
 * are bytes, while columns count characters, and the underline is drawn from the columns.
 */
#include "platform/peg/error.hpp"

#include <algorithm>

#include "base/format.hpp"
#include "base/line_index.hpp"
#include "base/utf8.hpp"

namespace zelto::platform::peg {

namespace {

constexpr std::string_view shown_cr = "\xE2\x90\x8D";  // U+240D
constexpr std::string_view shown_lf = "\xE2\x90\x8A";  // U+240A

// Searching from offset - 1 keeps a "\n" at `offset` itself on the line it ends: in "ab\ncd"
// offset 2 gives 0 and offset 3 gives 3. Offset 0 returns early because the subtraction would
// wrap.
std::size_t line_begin(std::string_view text, std::size_t offset) {
    if (offset == 0) return 0;
    std::size_t p = text.rfind('\n', offset - 1);
    return p == std::string_view::npos ? 0 : p + 1;
}

// The line that begins at `begin`, through its "\n" (or to the end).
std::string_view line_from(std::string_view text, std::size_t begin) {
    std::size_t nl = text.find('\n', begin);
    return text.substr(begin, nl == std::string_view::npos ? std::string_view::npos : nl - begin + 1);
}

std::string shown_breaks(std::string_view line) {
    std::string out;
    out.reserve(line.size() + 6);
    for (char c : line) {
        if (c == '\r')
            out.append(shown_cr);
        else if (c == '\n')
            out.append(shown_lf);
        else
            out.push_back(c);
    }
    return out;
}

std::string without_breaks(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    for (char c : line)
        if (c != '\r' && c != '\n') out.push_back(c);
    return out;
}

bool is_break(std::string_view text, std::size_t i) { return i < text.size() && (text[i] == '\r' || text[i] == '\n'); }

std::size_t digits(std::size_t n) {
    std::size_t d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

std::string right_aligned(std::size_t n, std::size_t width) {
    std::string s = base::format("{}", n);
    if (s.size() < width) s.insert(0, width - s.size(), ' ');
    return s;
}

// For each of the first `count` characters of `line`: a tab stays, others blank.
void append_indent(std::string& out, std::string_view line, std::size_t count) {
    // Steps by characters, not bytes, so a multi-byte character yields one blank. Keeping tabs
    // puts the caret under its character at whatever tab width the text is displayed.
    std::size_t i = 0;
    for (std::size_t n = 0; n < count && i < line.size(); ++n) {
        out.push_back(line[i] == '\t' ? '\t' : ' ');
        unsigned char c = static_cast<unsigned char>(line[i]);
        i += c < 0x80 ? 1 : base::decode_utf8(line, i).len;
    }
}

// `ids` must not be empty, since the last branch takes ids.back(); attempts_message checks that
// first. An id beyond `names` prints as "?".
void append_names(std::string& out, std::span<const RuleId> ids, std::span<const std::string_view> names) {
    auto name = [&](RuleId id) -> std::string_view { return id < names.size() ? names[id] : "?"; };
    if (ids.size() == 1) {
        out.append(name(ids[0]));
    } else if (ids.size() == 2) {
        out.append(name(ids[0])).append(" or ").append(name(ids[1]));
    } else {
        for (std::size_t i = 0; i + 1 < ids.size(); ++i) out.append(name(ids[i])).append(", ");
        out.append("or ").append(name(ids.back()));
    }
}

void sort_unique(std::vector<RuleId>& v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

}  // namespace

LineColumn line_column_at(std::string_view text, std::size_t offset) noexcept {
    // Lines must end at "\n" alone here, as in line_begin and line_from, or the reported number
    // and the shown line would drift apart.
    base::LineCol lc = base::line_col_at(text, offset, base::LineBreaks::lf_only);
    return {lc.line, lc.column};
}

GrammarError GrammarError::at_position(std::string_view text, std::size_t offset, std::string message) {
    offset = std::min(offset, text.size());
    GrammarError e;
    e.is_span_ = false;
    e.start_ = e.end_ = offset;
    e.start_lc_ = e.end_lc_ = line_column_at(text, offset);
    e.message_ = std::move(message);
    std::string_view line = line_from(text, line_begin(text, offset));
    // With the error on a break itself, the symbols give the caret something visible to point at;
    // elsewhere the break is dropped.
    e.line_ = is_break(text, offset) ? shown_breaks(line) : without_breaks(line);
    return e;
}

GrammarError GrammarError::at_span(std::string_view text, std::size_t start, std::size_t end, std::string message) {
    // `end` is cut to the text first and `start` to `end` next, so start <= end <= text.size()
    // holds whatever the caller passes.
    end = std::min(end, text.size());
    start = std::min(start, end);
    GrammarError e;
    e.is_span_ = true;
    e.start_ = start;
    e.end_ = end;
    e.message_ = std::move(message);
    e.start_lc_ = line_column_at(text, start);
    e.end_lc_ = line_column_at(text, end);
    // A span that ends right after a line break reports the end of that line.
    if (e.end_lc_.column == 1) {
        if (end == 0) {
            e.end_lc_ = {1, 2};
        } else {
            std::size_t prev = base::char_boundary_before(text, end - 1);
            e.end_lc_ = line_column_at(text, prev);
            e.end_lc_.column += 1;
        }
    }
    std::vector<std::string_view> touched;
    for (std::size_t b = line_begin(text, start); b <= end && b < text.size();) {
        std::string_view l = line_from(text, b);
        touched.push_back(l);
        b += l.size();
    }
    const bool edge_break = start < end && (is_break(text, start) || is_break(text, end - 1));
    // No line is touched when the text is empty or the span starts after a final "\n"; the shown
    // line then stays empty.
    if (touched.empty()) return e;
    if (edge_break) {
        e.line_ = shown_breaks(touched.front());
        if (touched.size() > 1) e.continued_line_ = std::string(touched.back());
    } else {
        e.line_ = without_breaks(touched.front());
        if (touched.size() > 1) e.continued_line_ = shown_breaks(touched.back());
    }
    return e;
}

std::string GrammarError::render() const {
    const bool span_form = is_span_ && continued_line_.has_value();
    const std::size_t width = digits(is_span_ ? std::max(start_lc_.line, end_lc_.line) : start_lc_.line);
    const std::string pad(width, ' ');
    std::string out;
    out.reserve(64 + 2 * line_.size() + message_.size());
    base::format_to(out, "{}--> {}:{}\n", pad, start_lc_.line, start_lc_.column);
    out.append(pad).append(" |\n");
    out.append(is_span_ ? right_aligned(start_lc_.line, width) : base::format("{}", start_lc_.line));
    out.append(" | ").append(line_).append("\n");
    if (span_form) {
        if (end_lc_.line > start_lc_.line + 1) out.append(pad).append(" | ...\n");
        out.append(right_aligned(end_lc_.line, width)).append(" | ").append(*continued_line_).append("\n");
    }
    out.append(pad).append(" | ");
    if (!is_span_) {
        append_indent(out, line_, start_lc_.column - 1);
        out.append("^---");
    } else {
        std::size_t from = start_lc_.column;
        std::size_t to = end_lc_.column;
        // A span over several lines can end at a smaller column than it starts. The underline then
        // runs from the end's last character to the start's column: start 5 and end 3 give from 2
        // and to 6, drawn as "^--^" under columns 2 to 5.
        if (to < from) {
            std::size_t lo = to;
            std::size_t hi = from;
            from = lo - 1;
            to = hi + 1;
        }
        append_indent(out, line_, from > 0 ? from - 1 : 0);
        out.push_back('^');
        // `to` is exclusive and the two carets take two of the to - from places: 3 and 6 give
        // "^-^". An empty or one-character span keeps the single caret.
        if (to > from + 1) {
            out.append(to - from - 2, '-');
            out.push_back('^');
        }
    }
    out.append("\n").append(pad).append(" |\n").append(pad).append(" = ").append(message_);
    return out;
}

std::string attempts_message(std::span<const RuleId> expected, std::span<const RuleId> unexpected,
                             std::span<const std::string_view> rule_names) {
    std::string out;
    if (!unexpected.empty()) {
        out.append("unexpected ");
        append_names(out, unexpected, rule_names);
        if (!expected.empty()) out.append("; ");
    }
    if (!expected.empty()) {
        out.append("expected ");
        append_names(out, expected, rule_names);
    }
    if (out.empty()) out = "unknown parsing error";
    return out;
}

// Unless the parse stopped, `state` must have run with tracking: without it farthest() stays 0 and
// both lists are empty, which gives "unknown parsing error" at the start of the text.
GrammarError failure_error(const ParseState& state, std::span<const std::string_view> rule_names) {
    // Checked first because the parse was cut short: its attempt lists do not explain the failure
    // and are left out.
    if (state.stopped()) {
        GrammarError e = GrammarError::at_position(state.input(), state.stop_position(), "nesting too deep");
        e.is_too_deep = true;
        return e;
    }
    std::vector<RuleId> expected = state.expected();
    std::vector<RuleId> unexpected = state.unexpected();
    sort_unique(expected);
    sort_unique(unexpected);
    // The message reads both lists, so it is built before they are moved into the error.
    GrammarError e = GrammarError::at_position(state.input(), state.farthest(),
                                               attempts_message(expected, unexpected, rule_names));
    e.expected = std::move(expected);
    e.unexpected = std::move(unexpected);
    return e;
}

}  // namespace zelto::platform::peg
