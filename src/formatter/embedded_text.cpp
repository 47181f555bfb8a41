/*
 * Reads and rewrites script and style bodies in forward passes over bytes. The dedent goes over
 * the lines twice, once to measure and once to copy, and the reindent starts from its result, so
 * it can count on LF breaks and on no blank line at either end. The token check goes to a flat
 * loop for CSS and to a scanner object for JavaScript, whose methods share one position and hand
 * it on to each other.
 */
#include "formatter/embedded_text.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "formatter/source_text.hpp"

namespace zelto::formatter {

namespace {

// One line of a text whose line breaks are LF, CR LF or a lone CR.
struct Line {
    std::string_view text;  // without its break
    std::size_t next = 0;   // start of the next line; npos after the last
};

// A text ending in a break yields one more, empty line. "a\r\nb" read from 0 gives "a" with next
// 3, and from 3 gives "b" with npos. `pos` may equal the text size but not exceed it.
Line line_at(std::string_view text, std::size_t pos) noexcept {
    std::size_t i = pos;
    while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
    if (i == text.size()) return {text.substr(pos), std::string_view::npos};
    std::size_t next = i + 1;
    if (text[i] == '\r' && next < text.size() && text[next] == '\n') ++next;
    return {text.substr(pos, i - pos), next};
}

bool is_blank_line(std::string_view line) noexcept { return is_formatter_blank(line); }

// Counts bytes, not columns: a tab weighs as much as a space, and the dedent cuts the same number
// of bytes from every non-blank line.
std::size_t leading_indent(std::string_view line) noexcept {
    std::size_t n = 0;
    while (n < line.size() && (line[n] == ' ' || line[n] == '\t')) ++n;
    return n;
}

}  // namespace

// "\n  a\n    b\n" gives first 1, last_end 10 and common 2, so the copy covers bytes 1 to 10 and
// yields "a\n  b".
std::string dedent_embedded_body(std::string_view text) {
    // First pass: the first and last non-blank lines and the common indent.
    std::size_t first = std::string_view::npos, last_end = 0, common = std::string_view::npos;
    for (std::size_t pos = 0; pos != std::string_view::npos;) {
        Line line = line_at(text, pos);
        if (!is_blank_line(line.text)) {
            if (first == std::string_view::npos) first = pos;
            last_end = pos + line.text.size();
            common = std::min(common, leading_indent(line.text));
        }
        pos = line.next;
    }
    if (first == std::string_view::npos) return {};
    std::string out;
    out.reserve(last_end - first);
    // Cutting here drops the trailing blank lines and the last kept line's own break, so no LF
    // follows that line.
    std::string_view kept = text.substr(0, last_end);
    for (std::size_t pos = first; pos != std::string_view::npos;) {
        Line line = line_at(kept, pos);
        if (pos != first) out.push_back('\n');
        // Non-blank lines hold at least `common` indent bytes; a shorter
        // blank line stays as it is.
        out.append(line.text.size() < common ? line.text : line.text.substr(common));
        pos = line.next;
    }
    return out;
}

namespace {

bool is_ascii_letter(unsigned char c) noexcept { return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

// ---- CSS -------------------------------------------------------------------

bool css_break(char c) noexcept { return c == '\n' || c == '\r'; }

// True at the first line break inside a string or comment or right behind a backslash; breaks
// elsewhere are plain white space. A string or comment left open to the end without a break is no
// finding.
bool css_scan(std::string_view s) noexcept {
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        char c = s[i];
        if (c == '"' || c == '\'') {
            ++i;
            while (i < n) {
                char d = s[i];
                if (css_break(d)) return true;
                if (d == '\\') {
                    if (i + 1 < n && css_break(s[i + 1])) return true;
                    // The escaped byte goes with its backslash, so an escaped quote does not close
                    // the string. A backslash at the very end puts `i` one past `n`, which the `i
                    // < n` tests allow for.
                    i += 2;
                    continue;
                }
                ++i;
                if (d == c) break;
            }
        } else if (c == '\\') {
            if (i + 1 < n && css_break(s[i + 1])) return true;
            i += 2;
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            i += 2;
            while (i < n) {
                if (css_break(s[i])) return true;
                if (s[i] == '*' && i + 1 < n && s[i + 1] == '/') {
                    i += 2;
                    break;
                }
                ++i;
            }
        } else {
            ++i;
        }
    }
    return false;
}

// ---- JavaScript --------------------------------------------------------------

// U+2028 and U+2029 are E2 80 A8 and E2 80 A9; in well-formed or broken UTF-8
// alike, E2 never occurs inside another character, so matching the bytes
// agrees with decoding.
std::size_t js_break_len(std::string_view s, std::size_t i) noexcept {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\n' || c == '\r') return 1;
    if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9))
        return 3;
    return 0;
}

// An operand follows these words, so a slash after them opens a regular expression; after other
// words it divides. code() tests for their lengths, 2 to 10, before it looks here, so a word
// outside that range needs the test widened too.
bool keyword_allows_regex(std::string_view w) noexcept {
    static constexpr std::array<std::string_view, 10> words{"in",   "new",   "case",   "else",   "void",
                                                            "throw", "delete", "return", "typeof", "instanceof"};
    return std::find(words.begin(), words.end(), w) != words.end();
}

// Byte classes of the JavaScript scan; Word and Digit last, so that
// `>= Word` tests for a word character.
enum ByteClass : std::uint8_t { Other, Punct, Space, Break, Lead, Quote, Backtick, Slash, Word, Digit };

// Bytes not named here stay Other. ')' and ']' are among them, so a slash after a closed group or
// index reads as a division.
constexpr std::array<std::uint8_t, 256> byte_class = [] {
    std::array<std::uint8_t, 256> t{};
    t['\t'] = t['\f'] = t[' '] = Space;
    t['\n'] = t['\r'] = Break;
    t[0xE2] = Lead;
    t['"'] = t['\''] = Quote;
    t['`'] = Backtick;
    for (unsigned char c : std::string_view("!%&(*,:;=?[^{|~+-")) t[c] = Punct;
    t['/'] = Slash;
    for (int c = 'a'; c <= 'z'; ++c) t[c] = t[c - 'a' + 'A'] = Word;
    t['_'] = t['$'] = Word;
    for (int c = '0'; c <= '9'; ++c) t[c] = Digit;
    return t;
}();

enum class Outcome : std::uint8_t { Finding, End, Closed };

// Serves a single run, since `i_` is not reset between runs, and the viewed text must outlive it.
// Code and template literals call each other, but a template inside a substitution is a finding at
// once, so the recursion goes no deeper than that.
class JsScanner {
public:
    explicit JsScanner(std::string_view s) noexcept : s_(s), n_(s.size()) {}

    bool run() noexcept { return code(false) == Outcome::Finding; }

private:
    std::string_view s_;
    std::size_t n_;
    std::size_t i_ = 0;
    // Where the next quote-like character and the next line break lie, at or
    // after the position they were looked up from: divisions ask whether the
    // first comes before the second, and the answers move forward only.
    std::size_t next_quote_ = 0;
    std::size_t next_break_ = 0;
    bool quote_known_ = false;
    bool break_known_ = false;

    // A slash taken for a division might in truth open a regular expression holding a quote, and
    // the strings after it would then be read inside out. With neither a quote nor a break ahead
    // both positions are n_ and the answer is false; a quote on a last line without a break gives
    // true.
    bool quote_before_break(std::size_t from) noexcept {
        // A stored position is looked up again only once the scan has passed it, so many divisions
        // on one long line don't each search that line.
        if (!quote_known_ || next_quote_ < from) {
            std::size_t j = from;
            while (j < n_ && s_[j] != '"' && s_[j] != '\'' && s_[j] != '`') ++j;
            next_quote_ = j;
            quote_known_ = true;
        }
        if (!break_known_ || next_break_ < from) {
            std::size_t j = from;
            while (j < n_ && js_break_len(s_, j) == 0) ++j;
            next_break_ = j;
            break_known_ = true;
        }
        return next_quote_ < next_break_;
    }

    // After the opening quote `q`; leaves i_ after the string.
    bool string_has_finding(char q) noexcept {
        while (i_ < n_) {
            char d = s_[i_];
            if (js_break_len(s_, i_)) return true;
            if (d == '\\') {
                if (i_ + 1 < n_ && js_break_len(s_, i_ + 1)) return true;
                i_ += 2;
                continue;
            }
            ++i_;
            if (d == q) return false;
        }
        // A backslash as the last byte moves `i_` to n_ + 1; this brings it back into range.
        i_ = n_;
        return false;
    }

    // After the opening backtick; leaves i_ after the literal.
    bool template_has_finding() noexcept {
        while (i_ < n_) {
            char d = s_[i_];
            if (js_break_len(s_, i_)) return true;
            if (d == '\\') {
                if (i_ + 1 < n_ && js_break_len(s_, i_ + 1)) return true;
                i_ += 2;
                continue;
            }
            if (d == '`') {
                ++i_;
                return false;
            }
            if (d == '$' && i_ + 1 < n_ && s_[i_ + 1] == '{') {
                i_ += 2;
                // The substitution is scanned as code up to its own closing brace, so a brace
                // inside one of its strings does not end it early. Running out of text comes back
                // as Finding too.
                if (code(true) != Outcome::Closed) return true;
                continue;
            }
            ++i_;
        }
        i_ = n_;
        return false;
    }

    // After "/*"; leaves i_ after "*/" or at the end.
    bool block_comment_has_finding() noexcept {
        while (i_ < n_) {
            if (js_break_len(s_, i_)) return true;
            if (s_[i_] == '*' && i_ + 1 < n_ && s_[i_ + 1] == '/') {
                i_ += 2;
                return false;
            }
            ++i_;
        }
        return false;
    }

    // After the opening '/'; true when the literal stopped at a line break
    // (or the end) rather than at its closing '/'. A line break ends the
    // literal even after a backslash: no literal spans lines.
    bool regex_unclosed() noexcept {
        bool in_class = false;
        while (i_ < n_) {
            if (js_break_len(s_, i_)) return true;
            char d = s_[i_];
            if (d == '\\') {
                if (i_ + 1 < n_ && js_break_len(s_, i_ + 1)) {
                    // Steps over the backslash but not the break, so that code() resumes at the
                    // break itself.
                    ++i_;
                    return true;
                }
                i_ += 2;
                continue;
            }
            ++i_;
            if (d == '[') in_class = true;
            else if (d == ']') in_class = false;
            else if (d == '/' && !in_class) {
                while (i_ < n_ && is_ascii_letter(static_cast<unsigned char>(s_[i_]))) ++i_;
                return false;
            }
        }
        i_ = std::min(i_, n_);
        return true;
    }

    // Code outside literals: the whole text, or the inside of a "${...}"
    // substitution (`sub`), where every line break is a finding.
    Outcome code(bool sub) noexcept {
        // A slash at the very start cannot divide anything. `after_dot` marks a property name: in
        // "x.in / 2" the word is no operator, so the slash divides. `depth` starts at 1 for the
        // brace that opened the substitution.
        bool regex_allowed = true, after_dot = false;
        std::size_t depth = 1;
        while (i_ < n_) {
            unsigned char c = static_cast<unsigned char>(s_[i_]);
            switch (byte_class[c]) {
                case Space:
                    ++i_;
                    continue;
                case Word: {
                    std::size_t start = i_;
                    while (i_ < n_ && byte_class[static_cast<unsigned char>(s_[i_])] >= Word) ++i_;
                    regex_allowed = !after_dot && i_ - start >= 2 && i_ - start <= 10 &&
                                    keyword_allows_regex(s_.substr(start, i_ - start));
                    after_dot = false;
                    continue;
                }
                case Digit:
                    while (i_ < n_) {
                        unsigned char d = static_cast<unsigned char>(s_[i_]);
                        if (d != '.' && (byte_class[d] < Word || d == '$')) break;
                        ++i_;
                    }
                    regex_allowed = after_dot = false;
                    continue;
                case Break:
                case Lead:
                    // A Lead byte may also begin an ordinary character, which then goes on to the
                    // common end of the loop. A break leaves both flags alone, because the token
                    // before it still decides what a slash means.
                    if (std::size_t b = js_break_len(s_, i_)) {
                        if (sub) return Outcome::Finding;
                        i_ += b;
                        continue;
                    }
                    break;
                case Quote:
                    ++i_;
                    if (string_has_finding(static_cast<char>(c))) return Outcome::Finding;
                    regex_allowed = after_dot = false;
                    continue;
                case Backtick:
                    if (sub) return Outcome::Finding;
                    ++i_;
                    if (template_has_finding()) return Outcome::Finding;
                    regex_allowed = after_dot = false;
                    continue;
                case Slash: {
                    char next = i_ + 1 < n_ ? s_[i_ + 1] : '\0';
                    if (next == '/') {
                        // A line comment ends at a break or at the end of the text, and inside a
                        // substitution either one is a finding.
                        if (sub) return Outcome::Finding;
                        i_ += 2;
                        while (i_ < n_ && js_break_len(s_, i_) == 0) ++i_;
                        continue;
                    }
                    if (next == '*') {
                        i_ += 2;
                        if (block_comment_has_finding()) return Outcome::Finding;
                        continue;
                    }
                    if (regex_allowed) {
                        ++i_;
                        // In plain code an unclosed literal is let pass and the scan goes on at
                        // the line break; inside a substitution it counts.
                        if (regex_unclosed() && sub) return Outcome::Finding;
                        regex_allowed = after_dot = false;
                        continue;
                    }
                    if (quote_before_break(i_ + 1)) return Outcome::Finding;
                    break;  // a punctuator like any other
                }
                case Punct:
                    // These stand before or after an operand, so `regex_allowed` keeps its value:
                    // in "a++ / b" the name has set it to false and the slash divides. Read as
                    // single signs they would set it to true.
                    if ((c == '+' || c == '-') && i_ + 1 < n_ && static_cast<unsigned char>(s_[i_ + 1]) == c) {
                        i_ += 2;
                        after_dot = false;
                        continue;
                    }
                    break;
                default:
                    break;
            }
            ++i_;
            if (sub && c == '{') {
                ++depth;
            } else if (sub && c == '}') {
                // "${ {a: 1} }" takes the depth from 1 to 2, back to 1 and then to 0, where the
                // substitution ends.
                if (--depth == 0) return Outcome::Closed;
            }
            regex_allowed = byte_class[c] == Punct || c == '/';
            // A '#' passes the flag on, so the word in "a.#in" still counts as a property name.
            if (c != '#') after_dot = c == '.';
        }
        return sub ? Outcome::Finding : Outcome::End;
    }
};

}  // namespace

bool contains_unsafe_multiline_token(std::string_view text, EmbeddedLanguage language) noexcept {
    if (language == EmbeddedLanguage::Css) return css_scan(text);
    return JsScanner(text).run();
}

bool starts_with_position_sentinel(std::string_view text, EmbeddedLanguage language) noexcept {
    if (text.starts_with("\xEF\xBB\xBF")) return true;
    if (language == EmbeddedLanguage::Css) {
        constexpr std::string_view charset = "@charset";
        if (text.size() < charset.size()) return false;
        for (std::size_t k = 0; k < charset.size(); ++k) {
            unsigned char c = static_cast<unsigned char>(text[k]);
            if (is_ascii_letter(c)) c |= 0x20;
            if (c != static_cast<unsigned char>(charset[k])) return false;
        }
        return true;
    }
    return text.starts_with("#!");
}

// "a\n b" at indentation 4 becomes a break, 4 columns and "a", a break, 4 columns and " b", then a
// break and 2 columns for the end tag. Relative indentation inside the reply survives.
std::string reindent_embedded_output(std::string_view text, std::uint64_t indentation, std::string_view newline,
                                     std::string_view prefix) {
    std::string body = dedent_embedded_body(text);
    if (body.empty()) return {};
    const std::size_t lines = 1 + static_cast<std::size_t>(std::count(body.begin(), body.end(), '\n'));
    std::string out;
    out.reserve(body.size() + lines * (indentation + newline.size()) + newline.size() + indentation);
    out.append(newline);
    std::size_t pos = 0;
    while (true) {
        std::size_t lf = body.find('\n', pos);
        append_indentation(out, prefix, indentation);
        out.append(body, pos, lf == std::string::npos ? std::string::npos : lf - pos);
        if (lf == std::string::npos) break;
        out.append(newline);
        pos = lf + 1;
    }
    out.append(newline);
    // The numbers are unsigned: without the test an indentation below the step would wrap round to
    // a huge count.
    append_indentation(out, prefix, indentation >= indent_step ? indentation - indent_step : 0);
    return out;
}

}  // namespace zelto::formatter
