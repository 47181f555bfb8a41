// Tokenizer of the JavaScript parser: names with escapes, numbers, strings,
// template parts, regular expressions and punctuators, with line-break facts
// for automatic semicolon insertion.
#include "platform/js/lexer.hpp"

#include "base/utf8.hpp"

#include <unicode/uchar.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <iterator>

namespace zelto::platform::js::detail {

namespace {

// Bytes of 0x80 and above give false here, so callers must decode a non-ASCII character and ask
// is_id_start or is_id_continue instead.
bool is_ascii_id_start(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_';
}
bool is_ascii_id_part(unsigned char c) { return is_ascii_id_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
// Returns -1 for anything that is not a hex digit. The number scanner also uses it for octal and
// binary, by comparing the result with the radix.
int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
// The radix that the letter after a leading "0" gives ("0x", "0O", "0b"),
// 10 for any other character.
int radix_of(unsigned char letter) {
    // Setting bit 0x20 folds an upper-case letter to lower case: 'X' (0x58) becomes 'x' (0x78).
    // The zero that the number scanner passes past the end of the source lands in the default
    // case.
    switch (letter | 0x20) {
    case 'x': return 16;
    case 'o': return 8;
    case 'b': return 2;
    default: return 10;
    }
}
bool is_line_terminator(char32_t cp) { return cp == '\n' || cp == '\r' || cp == 0x2028 || cp == 0x2029; }
bool is_space(char32_t cp) {
    if (cp == '\t' || cp == 0x0B || cp == 0x0C || cp == ' ' || cp == 0xA0 || cp == 0xFEFF) return true;
    // The Unicode table is asked only for non-ASCII code points; the ASCII blanks are all listed
    // above. Line terminators are not spaces here, because skip_trivia has to report them.
    return cp >= 0x80 && u_charType(static_cast<UChar32>(cp)) == U_SPACE_SEPARATOR;
}

}  // namespace

// The ASCII branch is more than a shortcut: '$' and '_' may start a name in JavaScript but lack
// the Unicode ID_Start property.
bool is_id_start(char32_t cp) {
    if (cp < 0x80) return is_ascii_id_start(static_cast<unsigned char>(cp));
    return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ID_START);
}
bool is_id_continue(char32_t cp) {
    if (cp < 0x80) return is_ascii_id_part(static_cast<unsigned char>(cp));
    // U+200C and U+200D (the zero-width non-joiner and joiner) are allowed inside a name, though
    // not at its start.
    return cp == 0x200C || cp == 0x200D || u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ID_CONTINUE);
}

namespace {

// The word of each keyword, in the order of Kw (Kw::none has none).
constexpr std::string_view keyword_words[] = {
    "",
    "await", "break", "case", "catch", "class", "const", "continue", "debugger", "default", "delete", "do", "else",
    "enum", "export", "extends", "false", "finally", "for", "function", "if", "implements", "import", "in",
    "instanceof", "interface", "let", "new", "null", "package", "private", "protected", "public", "return",
    "static", "super", "switch", "this", "throw", "true", "try", "typeof", "var", "void", "while", "with", "yield",
    "async", "of", "get", "set", "as", "from", "assert", "target", "meta", "arguments", "eval",
};
// The words are indexed by the value of Kw, so both lists must change together. This catches a
// missing or extra entry but not two entries in the wrong order.
static_assert(std::size(keyword_words) == static_cast<std::size_t>(Kw::k_eval) + 1);

// Length of "instanceof" and "implements". A longer keyword needs a larger value here, since
// keyword_of turns longer names away and the group table is sized by it.
constexpr std::size_t longest_keyword = 10;
constexpr std::size_t keyword_count = std::size(keyword_words) - 1;

// Keywords grouped by the length and first letter of their word, so that a
// name is compared with a word or two at most, and most names with none.
struct KeywordIndex {
    // One row of 26 letters for each length from 0 to longest_keyword, hence the + 1: 11 * 26 =
    // 286 groups. The rows for lengths 0 and 1 stay empty, which keeps the index a plain product.
    static constexpr std::size_t groups = (longest_keyword + 1) * 26;
    // The end of a range is exclusive, and the extra last element lets the final group read
    // first[g + 1] too. An empty group has two equal bounds.
    std::array<std::uint8_t, groups + 1> first{};  // group g holds kinds[first[g]] .. kinds[first[g + 1]]
    std::array<Kw, keyword_count> kinds{};
    // The word must be non-empty and start with 'a' to 'z', or the index leaves the table. "if"
    // gives 2 * 26 + 8 = 60.
    static constexpr std::size_t group_of(std::string_view word) {
        return word.size() * 26 + static_cast<std::size_t>(word[0] - 'a');
    }
};
// A counting sort done at compile time: count the words of each group, turn the counts into start
// offsets, then drop each keyword into the next free place of its group.
constexpr KeywordIndex keyword_index = [] {
    KeywordIndex index;
    std::array<std::uint8_t, KeywordIndex::groups + 1> size{};
    // Starts at 1 because entry 0 is the empty word of Kw::none, which has no first letter to
    // group by.
    for (std::size_t k = 1; k <= keyword_count; ++k) ++size[KeywordIndex::group_of(keyword_words[k])];
    for (std::size_t g = 0; g < KeywordIndex::groups; ++g)
        index.first[g + 1] = static_cast<std::uint8_t>(index.first[g] + size[g]);
    std::array<std::uint8_t, KeywordIndex::groups> filled{};
    for (std::size_t k = 1; k <= keyword_count; ++k) {
        std::size_t g = KeywordIndex::group_of(keyword_words[k]);
        // filled[g] counts the places already used in group g, so keywords sharing a group sit
        // side by side instead of overwriting each other.
        index.kinds[index.first[g] + filled[g]++] = static_cast<Kw>(k);
    }
    return index;
}();

}  // namespace

Kw keyword_of(std::string_view s) noexcept {
    // Besides rejecting most names early, these tests keep group_of within its table: '$', '_' and
    // capitals lie outside the 26 columns.
    if (s.size() < 2 || s.size() > longest_keyword || s[0] < 'a' || s[0] > 'z') return Kw::none;
    // For example "while" falls in group 5 * 26 + 22 = 152, so only keywords of five letters
    // starting with 'w' are compared. Contextual words such as "of" are found as well; is_reserved
    // tells them apart.
    std::size_t g = KeywordIndex::group_of(s);
    for (std::size_t i = keyword_index.first[g]; i < keyword_index.first[g + 1]; ++i) {
        Kw kind = keyword_index.kinds[i];
        std::string_view word = keyword_words[static_cast<std::size_t>(kind)];
        // Same length and first letter: compare the rest by hand, a call to
        // memcmp costing more than these few bytes.
        std::size_t j = 1;
        while (j < word.size() && word[j] == s[j]) ++j;
        // Reaching the end of the word means a full match, since every word in the group has the
        // length of s.
        if (j == word.size()) return kind;
    }
    return Kw::none;
}

namespace {

struct Punctuator {
    std::string_view text;
    T type;
};

// Every punctuator, grouped by first character and longest first within a
// group, so that the first match is the longest ("a >>>= b" reads ">>>=").
constexpr Punctuator punctuators[] = {
    {"{", T::lbrace}, {"}", T::rbrace}, {"(", T::lparen}, {")", T::rparen}, {"[", T::lbracket}, {"]", T::rbracket},
    {";", T::semicolon}, {",", T::comma}, {":", T::colon}, {"~", T::tilde},
    {"...", T::ellipsis}, {".", T::dot},
    {"?\?=", T::nullish_assign}, {"??", T::nullish}, {"?.", T::qdot}, {"?", T::question},
    {"<<=", T::shl_assign}, {"<<", T::shl}, {"<=", T::le}, {"<", T::lt},
    {">>>=", T::shr_assign}, {">>>", T::shr}, {">>=", T::sar_assign}, {">>", T::sar}, {">=", T::ge}, {">", T::gt},
    {"===", T::eq3}, {"==", T::eq}, {"=>", T::arrow}, {"=", T::assign},
    {"!==", T::ne3}, {"!=", T::ne}, {"!", T::bang},
    {"++", T::inc}, {"+=", T::plus_assign}, {"+", T::plus},
    {"--", T::dec}, {"-=", T::minus_assign}, {"-", T::minus},
    {"**=", T::starstar_assign}, {"**", T::starstar}, {"*=", T::star_assign}, {"*", T::star},
    {"/=", T::slash_assign}, {"/", T::slash},
    {"%=", T::percent_assign}, {"%", T::percent},
    {"&&=", T::and_assign}, {"&&", T::and_}, {"&=", T::amp_assign}, {"&", T::amp},
    {"||=", T::or_assign}, {"||", T::or_}, {"|=", T::pipe_assign}, {"|", T::pipe},
    {"^=", T::caret_assign}, {"^", T::caret},
};

// The table packed for the scanner: each punctuator's bytes as a word (the
// first in the lowest byte) with the mask of its length, and where each first
// character's group starts (empty for most characters).
struct PackedPunctuator {
    // For ">>=" the text is 0x003D3E3E and the mask 0x00FFFFFF, so masking the next four source
    // bytes drops whatever follows the punctuator before the comparison.
    std::uint32_t text = 0;
    std::uint32_t mask = 0;
    std::uint8_t size = 0;
    T type{};
};
struct PunctuatorIndex {
    std::array<PackedPunctuator, std::size(punctuators)> packed{};
    // 129 entries, so that character 127 still has a first[c + 1] to end its range.
    std::array<std::uint8_t, 129> first{};  // character c: packed[first[c]] .. packed[first[c + 1]]
    // The kind of a character that is a punctuator whatever follows it
    // ("(", ";"), T::invalid for others: the commonest tokens skip the search.
    std::array<T, 128> alone{};
};
// The same counting sort as for keywords. It keeps the table's order within a group, and the
// scanner relies on that to meet the longest punctuator first.
constexpr PunctuatorIndex punctuator_index = [] {
    PunctuatorIndex index;
    std::array<std::uint8_t, 128> size{};
    for (const Punctuator& p : punctuators) ++size[static_cast<unsigned char>(p.text[0])];
    for (std::size_t c = 0; c < 128; ++c) index.first[c + 1] = static_cast<std::uint8_t>(index.first[c] + size[c]);
    std::array<std::uint8_t, 128> filled{};
    index.alone.fill(T::invalid);
    for (const Punctuator& p : punctuators) {
        auto c = static_cast<unsigned char>(p.text[0]);
        // Both conditions matter: '.' is itself a punctuator, but its group also holds "...", so
        // it must go through the search.
        if (size[c] == 1 && p.text.size() == 1) index.alone[c] = p.type;
        PackedPunctuator& out = index.packed[index.first[c] + filled[c]++];
        for (std::size_t i = 0; i < p.text.size(); ++i) {
            // Byte i goes to bits 8 * i, which matches how a little-endian machine loads the
            // source bytes as one word.
            out.text |= static_cast<std::uint32_t>(static_cast<unsigned char>(p.text[i])) << (8 * i);
            out.mask |= 0xFFu << (8 * i);
        }
        out.size = static_cast<std::uint8_t>(p.text.size());
        out.type = p.type;
    }
    return index;
}();

}  // namespace

bool is_reserved(Kw kw) noexcept {
    // Relies on the order of Kw: the words from "await" to "yield" come before k_async and are
    // reserved, including those reserved only in strict code such as "let" and "static".
    // Contextual words must stay at k_async or after it.
    return kw != Kw::none && kw < Kw::k_async;
}

// Requires at to be inside the source. len is set for invalid bytes too, so a caller can step over
// them.
char32_t Lexer::peek_cp(std::uint32_t at, std::uint32_t& len) const {
    auto d = base::decode_utf8(src_, at);
    len = d.len;
    // The value lies above 0x10FFFF, so it cannot be mistaken for a decoded character.
    return d.ok ? d.cp : 0xFFFFFFFFu;  // invalid bytes never match a character class
}

// Only the first failure is recorded, because later ones tend to follow from it. The token
// returned is empty and of type T::invalid, and pos_ stays where the caller left it.
Token Lexer::fail(std::uint32_t at, std::string msg) {
    if (error.empty()) {
        error = std::move(msg);
        error_pos = at;
    }
    Token t;
    t.type = T::invalid;
    t.start = at;
    t.end = at;
    return t;
}

bool Lexer::line_terminator_at(std::uint32_t at) const {
    unsigned char c = static_cast<unsigned char>(src_[at]);
    std::uint32_t len;
    // U+2028 and U+2029 are encoded in UTF-8 as E2 80 A8 and E2 80 A9, so only a byte 0xE2 is
    // worth decoding.
    return c == '\n' || c == '\r' || (c == 0xE2 && is_line_terminator(peek_cp(at, len)));
}

void Lexer::skip_line(std::uint32_t from) {
    // Stops on the line terminator without consuming it, so that skip_trivia meets it next and
    // reports the line break.
    pos_ = from;
    while (pos_ < src_.size() && !line_terminator_at(pos_)) ++pos_;
}

void Lexer::skip_hashbang() {
    // This sets pos_ outright, so it belongs before the first token; a later call would move the
    // lexer back to the top of the source.
    if (src_.starts_with("#!")) skip_line(2);
}

// Moves pos_ to the next token or the end and tells whether a line break was crossed, which the
// parser needs for semicolon insertion.
bool Lexer::skip_trivia() {
    bool nl = false;
    const auto n = static_cast<std::uint32_t>(src_.size());
    while (pos_ < n) {
        unsigned char c = static_cast<unsigned char>(src_[pos_]);
        if (c == ' ' || c == '\t' || c == 0x0B || c == 0x0C) {
            ++pos_;
        } else if (c == '\n' || c == '\r') {
            nl = true;
            ++pos_;
        } else if (c == '/' && pos_ + 1 < n && src_[pos_ + 1] == '/') {
            skip_line(pos_ + 2);
        } else if (c == '/' && pos_ + 1 < n && src_[pos_ + 1] == '*') {
            std::uint32_t open = pos_;
            pos_ += 2;
            bool closed = false;
            while (pos_ < n) {
                unsigned char d = static_cast<unsigned char>(src_[pos_]);
                if (d == '*' && pos_ + 1 < n && src_[pos_ + 1] == '/') {
                    pos_ += 2;
                    closed = true;
                    break;
                }
                // A block comment that spans lines counts as a line break, as the language
                // requires for semicolon insertion.
                if (line_terminator_at(pos_)) nl = true;
                ++pos_;
            }
            if (!closed) {
                fail(open, "unterminated comment");
                // Ends the outer loop as well. next() tests for an error before it tests for the
                // end, so the caller gets an invalid token and not eof.
                pos_ = n;
            }
        } else if (c >= 0x80) {
            std::uint32_t len;
            char32_t cp = peek_cp(pos_, len);
            if (is_line_terminator(cp)) {
                nl = true;
            } else if (!is_space(cp)) {
                // Left unconsumed for next(), which decides whether the character starts a name or
                // is invalid.
                break;
            }
            pos_ += len;
        } else {
            break;
        }
    }
    return nl;
}

bool Lexer::read_unicode_escape(char32_t& cp) {
    // at the 'u' after a backslash
    const auto n = static_cast<std::uint32_t>(src_.size());
    // On success pos_ ends up after the escape. On failure it rests on the first character that
    // does not fit, and cp is left unchanged.
    ++pos_;
    if (pos_ < n && src_[pos_] == '{') {
        ++pos_;
        char32_t v = 0;
        std::uint32_t digits = 0;
        while (pos_ < n && hex_value(static_cast<unsigned char>(src_[pos_])) >= 0) {
            v = v * 16 + static_cast<char32_t>(hex_value(static_cast<unsigned char>(src_[pos_])));
            // Checked after each digit, so v cannot overflow however many digits follow. Leading
            // zeros are accepted in any number.
            if (v > 0x10FFFF) return false;
            ++pos_;
            ++digits;
        }
        if (digits == 0 || pos_ >= n || src_[pos_] != '}') return false;
        ++pos_;
        cp = v;
        return true;
    }
    char32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos_ >= n) return false;
        int h = hex_value(static_cast<unsigned char>(src_[pos_]));
        if (h < 0) return false;
        v = v * 16 + static_cast<char32_t>(h);
        ++pos_;
    }
    // The value may be half of a surrogate pair. read_escape joins or replaces such halves, while
    // scan_name rejects them because they are not identifier characters.
    cp = v;
    return true;
}

Token Lexer::scan_name(Token t, bool is_private) {
    const auto n = static_cast<std::uint32_t>(src_.size());
    // For a private name the caller has already stepped over '#', so the token's value leaves it
    // out while t.start still points at it.
    std::uint32_t name_start = pos_;
    // Plain ASCII names need no decoding.
    if (pos_ < n && is_ascii_id_start(static_cast<unsigned char>(src_[pos_]))) {
        std::uint32_t p = pos_ + 1;
        while (p < n && is_ascii_id_part(static_cast<unsigned char>(src_[p]))) ++p;
        // The short path holds only if the character that ended the run cannot continue the name.
        // Before a backslash or a non-ASCII byte, pos_ has not moved yet and the loop below reads
        // the name again from its start.
        if (p == n || (static_cast<unsigned char>(src_[p]) < 0x80 && src_[p] != '\\')) {
            pos_ = p;
            t.type = is_private ? T::private_name : T::name;
            t.end = pos_;
            t.value = src_.substr(name_start, pos_ - name_start);
            if (!is_private) t.kw = keyword_of(t.value);
            return t;
        }
    }
    std::string buf;
    bool escaped = false;
    bool first = true;
    while (pos_ < n) {
        unsigned char c = static_cast<unsigned char>(src_[pos_]);
        if (c < 0x80 && c != '\\') {
            if (first ? !is_ascii_id_start(c) : !is_ascii_id_part(c)) break;
            if (escaped) buf.push_back(static_cast<char>(c));
            ++pos_;
        } else if (c == '\\') {
            std::uint32_t esc = pos_;
            if (!escaped) {
                buf.assign(src_.substr(name_start, pos_ - name_start));
                escaped = true;
            }
            ++pos_;
            char32_t cp = 0;
            if (pos_ >= n || src_[pos_] != 'u' || !read_unicode_escape(cp)) return fail(esc, "invalid escape in name");
            // An escape may only spell a character that could stand there unescaped, so an escaped
            // space or a leading escaped digit is an error.
            if (first ? !is_id_start(cp) : !is_id_continue(cp)) return fail(esc, "invalid escape in name");
            base::append_utf8(buf, cp);
        } else {
            std::uint32_t len;
            char32_t cp = peek_cp(pos_, len);
            if (first ? !is_id_start(cp) : !is_id_continue(cp)) break;
            if (escaped) buf.append(src_.substr(pos_, len));
            pos_ += len;
        }
        first = false;
    }
    // Nothing was accepted, as with a '#' followed by a space.
    if (first) return fail(t.start, is_private ? "invalid private name" : "invalid character");
    t.type = is_private ? T::private_name : T::name;
    t.end = pos_;
    t.escaped = escaped;
    // buf dies with this call, so a decoded name has to move to the arena for the view to remain
    // valid.
    t.value = escaped ? arena_.copy(buf) : src_.substr(name_start, pos_ - name_start);
    // A name written with escapes gets no keyword, because an escaped spelling cannot act as one.
    // The escaped flag lets the parser notice the case.
    if (!escaped && !is_private) t.kw = keyword_of(t.value);
    return t;
}

Token Lexer::scan_number(Token t) {
    const auto n = static_cast<std::uint32_t>(src_.size());
    // Reading past the end gives 0, which is no digit, letter or underscore, so the lookahead
    // below needs no bounds checks.
    auto at = [&](std::uint32_t i) -> unsigned char { return i < n ? static_cast<unsigned char>(src_[i]) : 0; };
    // Digits with single underscores between digits.
    auto digits = [&](auto ok, bool allow_sep) -> bool {
        // An underscore is consumed only with a digit on both sides. In "1__0" the run stops at
        // the first underscore, and the check after the branches reports it.
        bool any = false;
        while (true) {
            unsigned char c = at(pos_);
            if (ok(c)) {
                any = true;
                ++pos_;
            } else if (c == '_' && allow_sep && any && ok(at(pos_ + 1))) {
                ++pos_;
            } else {
                break;
            }
        }
        return any;
    };
    auto dec = [](unsigned char c) { return is_digit(c); };
    bool bigint_ok = true;
    unsigned char c0 = at(pos_);
    const int radix = c0 != '0' ? 10 : radix_of(at(pos_ + 1));
    if (radix != 10) {
        pos_ += 2;
        // "0x" with no digits fails here. In "0b12" the run stops at '2', which the check at the
        // end of the number rejects.
        if (!digits([radix](unsigned char c) { return hex_value(c) >= 0 && hex_value(c) < radix; }, true))
            return fail(t.start, "invalid number");
    } else if (c0 == '0' && at(pos_ + 1) == '_') {
        return fail(pos_ + 1, "invalid numeric separator");
    } else if (c0 == '0' && is_digit(at(pos_ + 1))) {
        // Legacy octal or a decimal with a leading zero: both forbidden in strict code.
        ++pos_;
        while (is_digit(at(pos_))) ++pos_;
        // Only flagged, not failed, so that the caller can decide. A bigint such as "017n" is
        // ruled out in any mode.
        t.legacy_octal = true;
        bigint_ok = false;
        if (at(pos_) == '_') return fail(pos_, "invalid numeric separator");
    } else {
        // A number such as ".5" has no integer part to read.
        if (c0 != '.') digits(dec, true);
        if (at(pos_) == '.') {
            bigint_ok = false;
            ++pos_;
            if (at(pos_) == '_') return fail(pos_, "invalid numeric separator");
            // The result is ignored because "1." is a complete number. next() sends a leading '.'
            // here only when a digit follows it.
            digits(dec, true);
        }
        if ((at(pos_) | 0x20) == 'e') {
            bigint_ok = false;
            ++pos_;
            if (at(pos_) == '+' || at(pos_) == '-') ++pos_;
            // Unlike the fraction, an exponent needs at least one digit: "1e" and "1e+" fail.
            if (!digits(dec, true)) return fail(t.start, "invalid number");
        }
    }
    if (at(pos_) == '_') return fail(pos_, "invalid numeric separator");
    t.type = T::number;
    if (at(pos_) == 'n') {
        // Rejects "1.5n" and "1e3n", while "0x1Fn" passes because a radix prefix leaves bigint_ok
        // set.
        if (!bigint_ok) return fail(t.start, "invalid bigint");
        ++pos_;
        t.type = T::bigint;
    }
    // A number may not run into a name or another digit ("3in", "1n2").
    if (pos_ < n) {
        unsigned char c = at(pos_);
        if (c == '\\' || is_digit(c)) return fail(pos_, "invalid number");
        if (c < 0x80 ? is_ascii_id_start(c) : [&] {
                std::uint32_t len;
                return is_id_start(peek_cp(pos_, len));
            }())
            return fail(pos_, "identifier directly after number");
    }
    t.end = pos_;
    // The raw text, with its prefix, underscores and 'n' suffix; no numeric value is computed
    // here.
    t.value = src_.substr(t.start, t.end - t.start);
    return t;
}

// Reads one escape after a backslash (pos_ at the character after it).
// Returns false on a malformed escape; in templates the caller records it
// as an invalid cooked value instead.
bool Lexer::read_escape(std::string& out, bool in_template, bool& legacy_octal, bool& invalid) {
    const auto n = static_cast<std::uint32_t>(src_.size());
    // Returns false without setting invalid, since the source ended rather than the escape being
    // malformed. scan_template tells the two apart by looking at pos_.
    if (pos_ >= n) return false;
    unsigned char c = static_cast<unsigned char>(src_[pos_]);
    switch (c) {
    case 'n': out.push_back('\n'); ++pos_; return true;
    case 't': out.push_back('\t'); ++pos_; return true;
    case 'r': out.push_back('\r'); ++pos_; return true;
    case 'b': out.push_back('\b'); ++pos_; return true;
    case 'f': out.push_back('\f'); ++pos_; return true;
    case 'v': out.push_back('\v'); ++pos_; return true;
    // A backslash before a line break continues the line and adds nothing to the value. CR LF
    // counts as one break.
    case '\r':
        ++pos_;
        if (pos_ < n && src_[pos_] == '\n') ++pos_;
        return true;
    case '\n': ++pos_; return true;
    case 'x': {
        ++pos_;
        int h1 = pos_ < n ? hex_value(static_cast<unsigned char>(src_[pos_])) : -1;
        int h2 = pos_ + 1 < n ? hex_value(static_cast<unsigned char>(src_[pos_ + 1])) : -1;
        // pos_ stays just after the 'x', so a template goes on from there and still sees a closing
        // backtick that came too early.
        if (h1 < 0 || h2 < 0) {
            invalid = true;
            return false;
        }
        pos_ += 2;
        base::append_utf8(out, static_cast<char32_t>(h1 * 16 + h2));
        return true;
    }
    case 'u': {
        char32_t cp = 0;
        if (!read_unicode_escape(cp)) {
            invalid = true;
            return false;
        }
        // A lone surrogate has no UTF-8 form; it decodes as U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDBFF && pos_ + 1 < n && src_[pos_] == '\\' && src_[pos_ + 1] == 'u') {
            // pos_ is on the second backslash. If what follows is not a low surrogate, it returns
            // here, so that the second escape is read by itself on the next call.
            std::uint32_t save = pos_;
            ++pos_;
            char32_t lo = 0;
            if (read_unicode_escape(lo) && lo >= 0xDC00 && lo <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            } else {
                pos_ = save;
            }
        }
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = base::replacement_char;
        base::append_utf8(out, cp);
        return true;
    }
    default: break;
    }
    if (c >= '0' && c <= '9') {
        // "\0" means the NUL character only when no digit follows; "\01" falls through to the
        // legacy forms.
        if (c == '0' && !(pos_ + 1 < n && is_digit(static_cast<unsigned char>(src_[pos_ + 1])))) {
            out.push_back('\0');
            ++pos_;
            return true;
        }
        // Legacy octal escapes and \8 \9 are forbidden in strict code and templates.
        if (in_template) {
            invalid = true;
            return false;
        }
        // Outside templates this is not a failure: the flag reaches the token and scanning goes
        // on.
        legacy_octal = true;
        ++pos_;
        return true;
    }
    std::uint32_t len = 1;
    char32_t cp = c < 0x80 ? c : peek_cp(pos_, len);
    // These two line terminators continue the line just as LF does.
    if (cp == 0x2028 || cp == 0x2029) {
        pos_ += len;
        return true;
    }
    // Any other character stands for itself, as in "\q" or an escaped quote. The source bytes are
    // copied whole, so a multi-byte character stays intact.
    out.append(src_.substr(pos_, len));
    pos_ += len;
    return true;
}

Token Lexer::scan_string(Token t, char quote) {
    const auto n = static_cast<std::uint32_t>(src_.size());
    ++pos_;
    std::uint32_t body = pos_;
    std::string buf;
    bool escaped = false;
    while (true) {
        if (pos_ >= n) return fail(t.start, "unterminated string");
        unsigned char c = static_cast<unsigned char>(src_[pos_]);
        if (c == static_cast<unsigned char>(quote)) break;
        // Only LF and CR end the line here; U+2028 and U+2029 may appear unescaped in a string.
        if (c == '\n' || c == '\r') return fail(t.start, "unterminated string");
        if (c == '\\') {
            if (!escaped) {
                // Copies what was read so far at the first escape, so a string without escapes
                // remains a view of the source.
                buf.assign(src_.substr(body, pos_ - body));
                escaped = true;
            }
            // Kept so that an error points at the backslash and not into the middle of the escape.
            std::uint32_t esc = pos_;
            ++pos_;
            bool invalid = false;
            if (!read_escape(buf, false, t.legacy_octal, invalid)) return fail(esc, "invalid escape sequence");
            continue;
        }
        if (escaped) buf.push_back(static_cast<char>(c));
        ++pos_;
    }
    t.type = T::string;
    t.escaped = escaped;
    t.value = escaped ? arena_.copy(buf) : src_.substr(body, pos_ - body);
    ++pos_;
    t.end = pos_;
    return t;
}

// Reads one part of a template, up to the closing backtick or the next "${". The token spans these
// delimiters, but its value leaves them out.
Token Lexer::scan_template(Token t, std::uint32_t body_start) {
    const auto n = static_cast<std::uint32_t>(src_.size());
    pos_ = body_start;
    std::string buf;
    bool copied = false;
    // Must run before pos_ passes the character that forces the copy, because it takes everything
    // from the body's start up to pos_.
    auto ensure_copy = [&] {
        if (!copied) {
            buf.assign(src_.substr(body_start, pos_ - body_start));
            copied = true;
        }
    };
    while (true) {
        if (pos_ >= n) return fail(t.start, "unterminated template");
        unsigned char c = static_cast<unsigned char>(src_[pos_]);
        if (c == '`') {
            t.template_tail = true;
            t.value = copied ? arena_.copy(buf) : src_.substr(body_start, pos_ - body_start);
            ++pos_;
            break;
        }
        // A '$' without '{' after it is ordinary text.
        if (c == '$' && pos_ + 1 < n && src_[pos_ + 1] == '{') {
            t.value = copied ? arena_.copy(buf) : src_.substr(body_start, pos_ - body_start);
            pos_ += 2;
            break;
        }
        if (c == '\\') {
            ensure_copy();
            ++pos_;
            bool octal = false;
            bool invalid = false;
            if (!read_escape(buf, true, octal, invalid)) {
                if (pos_ >= n) return fail(t.start, "unterminated template");
                // A bad escape is legal in a tagged template, so the part is only marked and
                // reading resumes at the character that did not fit.
                t.cooked_invalid = true;
            }
            continue;
        }
        if (c == '\r') {
            // Line breaks in templates are normalised to LF.
            ensure_copy();
            buf.push_back('\n');
            ++pos_;
            // CR LF has already given one LF, so its second half is skipped.
            if (pos_ < n && src_[pos_] == '\n') ++pos_;
            continue;
        }
        if (copied) buf.push_back(static_cast<char>(c));
        ++pos_;
    }
    t.type = T::template_part;
    t.end = pos_;
    return t;
}

// next() would read '}' as a plain punctuator, so the parser calls this once a substitution is
// complete. start is the position of that brace; pos_ is reset from it, whatever was scanned
// since.
Token Lexer::template_continue(std::uint32_t start) {
    Token t;
    t.start = start;
    return scan_template(t, start + 1);
}

Token Lexer::regexp(std::uint32_t start) {
    const auto n = static_cast<std::uint32_t>(src_.size());
    Token t;
    t.start = start;
    // next() reads '/' as division or "/=", as only the parser knows whether an expression may
    // start here. Going back to start + 1 makes "/=a/" readable as a regular expression.
    pos_ = start + 1;
    bool in_class = false;
    while (true) {
        if (pos_ >= n) return fail(start, "unterminated regular expression");
        unsigned char c = static_cast<unsigned char>(src_[pos_]);
        if (c == '\n' || c == '\r') return fail(start, "unterminated regular expression");
        if (c >= 0x80) {
            std::uint32_t len;
            if (is_line_terminator(peek_cp(pos_, len))) return fail(start, "unterminated regular expression");
            pos_ += len;
            continue;
        }
        if (c == '\\') {
            ++pos_;
            if (pos_ >= n) return fail(start, "unterminated regular expression");
            std::uint32_t len = 1;
            unsigned char d = static_cast<unsigned char>(src_[pos_]);
            if (d == '\n' || d == '\r') return fail(start, "unterminated regular expression");
            if (d >= 0x80 && is_line_terminator(peek_cp(pos_, len)))
                return fail(start, "unterminated regular expression");
            // Steps over the escaped character as a whole, so that "\/" does not end the
            // expression and "\[" does not open a class.
            pos_ += len;
            continue;
        }
        // A '/' inside a class does not end the expression: "/[/]/" is one token.
        if (c == '[') in_class = true;
        else if (c == ']') in_class = false;
        else if (c == '/' && !in_class) break;
        ++pos_;
    }
    ++pos_;
    std::uint32_t flags_start = pos_;
    while (pos_ < n) {
        unsigned char c = static_cast<unsigned char>(src_[pos_]);
        if (c == '\\') return fail(pos_, "invalid regular expression flags");
        if (c < 0x80) {
            // Any name character is taken as a flag; which letters are valid flags is not checked
            // here.
            if (!is_ascii_id_part(c)) break;
            ++pos_;
        } else {
            std::uint32_t len;
            if (!is_id_continue(peek_cp(pos_, len))) break;
            pos_ += len;
        }
    }
    // An offset into value, not into the source: for "/ab/gi" it is 4, where "gi" begins.
    t.flags_at = flags_start - start;
    t.type = T::regexp;
    t.end = pos_;
    t.value = src_.substr(start, pos_ - start);
    return t;
}

Token Lexer::next() {
    Token t;
    t.nl_before = skip_trivia();
    t.start = pos_;
    const auto n = static_cast<std::uint32_t>(src_.size());
    // Once an error is recorded, every later call ends here. The empty message is not stored,
    // because fail keeps the first one.
    if (!error.empty()) return fail(pos_, "");
    if (pos_ >= n) {
        t.type = T::eof;
        t.end = pos_;
        return t;
    }
    unsigned char c = static_cast<unsigned char>(src_[pos_]);
    auto at = [&](std::uint32_t i) -> char { return pos_ + i < n ? src_[pos_ + i] : '\0'; };
    if (is_ascii_id_start(c) || c == '\\') return scan_name(t, false);
    // The c < 0x80 test also guards the index, as the table has only 128 entries.
    if (c < 0x80 && punctuator_index.alone[c] != T::invalid) {
        ++pos_;
        t.type = punctuator_index.alone[c];
        t.end = pos_;
        return t;
    }
    // Must come before the punctuator search, which would split ".5" into a dot and a number.
    if (is_digit(c) || (c == '.' && is_digit(static_cast<unsigned char>(at(1))))) return scan_number(t);
    switch (c) {
    case '"':
    case '\'': return scan_string(t, static_cast<char>(c));
    case '`': return scan_template(t, pos_ + 1);
    case '#':
        ++pos_;
        return scan_name(t, true);
    case '<':
        // V8 rejects the HTML-like comment opener in modules rather than reading "< ! --".
        if (at(1) == '!' && at(2) == '-' && at(3) == '-') return fail(pos_, "HTML comment in module");
        break;
    default: break;
    }
    if (c < 0x80) {
        // The next four bytes as a word, zeros past the end; no punctuator
        // holds a zero byte.
        std::uint32_t word = 0;
        if (n - pos_ >= 4 && std::endian::native == std::endian::little) {
            std::memcpy(&word, src_.data() + pos_, 4);
        } else {
            for (std::uint32_t i = 0; i < 4 && pos_ + i < n; ++i)
                word |= static_cast<std::uint32_t>(static_cast<unsigned char>(src_[pos_ + i])) << (8 * i);
        }
        // "a?.5:b" is a conditional, not an optional chain.
        const bool no_qdot = c == '?' && is_digit(static_cast<unsigned char>(at(2)));
        // The first match is the longest. For ">>b" the entries ">>>=", ">>>" and ">>=" fail under
        // their masks, then ">>" matches. A character without a group skips the loop.
        for (std::size_t i = punctuator_index.first[c]; i < punctuator_index.first[c + 1]; ++i) {
            const PackedPunctuator& p = punctuator_index.packed[i];
            if ((word & p.mask) != p.text || (no_qdot && p.type == T::qdot)) continue;
            pos_ += p.size;
            t.type = p.type;
            t.end = pos_;
            return t;
        }
    }
    if (c >= 0x80) {
        std::uint32_t len;
        if (is_id_start(peek_cp(pos_, len))) return scan_name(t, false);
    }
    // Reached for characters such as '@' and for undecodable bytes. pos_ does not advance, but the
    // recorded error stops further scanning.
    return fail(pos_, "invalid character");
}

}  // namespace zelto::platform::js::detail
