// Early check of regular expression literals: the pattern grammar with and
// without the u and v flags (the web-compatible forms when neither is set),
// group names, back references and class ranges.
#include "platform/js/parser.hpp"

#include "base/utf8.hpp"
#include "platform/js/lexer.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zelto::platform::js {

namespace {

// The limit is shared by two separate counters, group nesting in group() and class nesting in
// set_class(). Both compare with ">", so 256 levels pass and level 257 fails. It bounds the
// recursion of the checker.
constexpr std::size_t max_group_depth = 256;
// The value lies above 0x10FFFF, so it cannot collide with a decoded character, and it differs
// from the 0xFFFFFFFF that cur() and at() give past the end. Back references return it too.
constexpr char32_t class_escape = 0xFFFFFFFEu;  // \d, \w, \p{..}: no single character

// Used for identity escapes in unicode mode. The slash is included because a literal must escape
// it.
bool is_syntax_char(char32_t c) {
    switch (c) {
    case '^': case '$': case '\\': case '.': case '*': case '+': case '?': case '(': case ')': case '[': case ']':
    case '{': case '}': case '|': case '/': return true;
    default: return false;
    }
}

// Returns -1 for a non-digit, which includes the end marker, so callers can probe beyond the
// pattern through at() without a length check.
int hexv(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

class RegexpChecker {
public:
    // The v flag switches unicode_ on as well, so a test of unicode_ covers both flags and sets_
    // singles out v.
    RegexpChecker(std::string_view p, bool unicode, bool sets) : unicode_(unicode || sets), sets_(sets) {
        for (std::size_t i = 0; i < p.size();) {
            auto d = base::decode_utf8(p, i);
            // Without u or v a pattern is read as UTF-16 code units.
            if (!unicode_ && d.cp >= 0x10000) {
                // U+1F600 gives 0xF600 after the subtraction, hence 0xD83D and 0xDE00. A
                // quantifier behind it then applies to the low half alone, and inside a class the
                // pair counts as two members.
                cps_.push_back(0xD800 + ((d.cp - 0x10000) >> 10));
                cps_.push_back(0xDC00 + ((d.cp - 0x10000) & 0x3FF));
            } else {
                cps_.push_back(d.cp);
            }
            i += d.len;
        }
    }

    // An empty result means the pattern is valid. prescan() has to run first, because the meaning
    // of "\2" and "\k" depends on groups that may stand later in the pattern.
    std::string run() {
        prescan();
        if (!err_.empty()) return err_;
        disjunction();
        // disjunction() stops at the end or at a ")" it does not own. For "a)b" it returns with
        // pos_ at 1, and the leftover bracket is reported here.
        if (err_.empty() && pos_ < cps_.size()) {
            if (cps_[pos_] == ')') fail("unmatched ')'");
            else fail("unexpected character");
        }
        if (err_.empty()) {
            // Names are compared only after the full parse, when names_ is complete, so
            // "\k<a>(?<a>x)" is accepted.
            for (auto& ref : named_refs_)
                if (std::find(names_.begin(), names_.end(), ref) == names_.end()) fail("invalid named reference");
        }
        return err_;
    }

private:
    // Turns false as soon as an error is recorded, which makes the parsing loops unwind without a
    // test of their own.
    bool more() const { return pos_ < cps_.size() && err_.empty(); }
    // Past the end this yields a value equal to no pattern character, so comparisons with cur()
    // need no bounds check.
    char32_t cur() const { return pos_ < cps_.size() ? cps_[pos_] : 0xFFFFFFFFu; }
    char32_t at(std::size_t i) const { return i < cps_.size() ? cps_[i] : 0xFFFFFFFFu; }
    // Only the first message is kept, so a broader failure reported while unwinding does not hide
    // the cause. Nothing is thrown: callers have to return or look at err_ themselves.
    void fail(const char* m) {
        if (err_.empty()) err_ = m;
    }

    // Counts capture groups and collects group names (references may come first).
    void prescan() {
        bool in_class = false;
        int class_depth = 0;
        for (std::size_t i = 0; i < cps_.size(); ++i) {
            char32_t c = cps_[i];
            if (c == '\\') {
                // Skipping the escaped character keeps "\(" from being counted and "\]" from
                // closing a class.
                ++i;
                continue;
            }
            if (c == '[') {
                // Classes nest only with v. In "[[a](b)]" the first "]" ends the class without v,
                // so "(b)" counts as a group; with v the outer class is still open and the bracket
                // is ignored.
                if (sets_) ++class_depth;
                in_class = true;
                continue;
            }
            if (c == ']') {
                if (sets_ && class_depth > 0) --class_depth;
                in_class = sets_ ? class_depth > 0 : false;
                continue;
            }
            if (in_class || c != '(') continue;
            // A "(" without "?" captures. Of the "(?" forms only "(?<name>" does, so the
            // lookbehinds "(?<=" and "(?<!" are excluded by the character after "<".
            if (at(i + 1) != '?') {
                ++groups_;
            } else if (at(i + 2) == '<' && at(i + 3) != '=' && at(i + 3) != '!') {
                ++groups_;
                has_named_ = true;
            }
        }
    }

    // An alternative may hold no terms, so "a||b" and an empty pattern pass.
    void disjunction() {
        alternative();
        while (more() && cur() == '|') {
            ++pos_;
            alternative();
        }
    }

    // Stops in front of "|" or ")" and leaves it for the caller. The loop ends because term()
    // either moves pos_ forward or records an error.
    void alternative() {
        while (more() && cur() != '|' && cur() != ')') term();
    }

    // Reads "{n}", "{n,}" or "{n,m}" at pos_; false (pos_ unchanged) when not one.
    bool read_braces(bool& ordered) {
        std::size_t p = pos_ + 1;
        // The bound is a double because the digit run has no length limit: a long one grows
        // towards infinity where an integer would wrap. The value is used only to compare the two
        // bounds.
        auto number = [&](double& v) {
            std::size_t s = p;
            v = 0;
            while (p < cps_.size() && cps_[p] >= '0' && cps_[p] <= '9') v = v * 10 + (cps_[p++] - '0');
            return p > s;
        };
        double lo = 0, hi = 0;
        if (!number(lo)) return false;
        bool has_hi = false;
        // "{2,}" leaves has_hi false and counts as ordered, "{3,1}" is a quantifier with ordered
        // false, and "{,5}" has already failed at the lower bound.
        if (at(p) == ',') {
            ++p;
            if (at(p) != '}') {
                if (!number(hi)) return false;
                has_hi = true;
            }
        } else {
            // "{n}" is treated as "{n,n}", so it passes the order test.
            hi = lo;
            has_hi = true;
        }
        if (at(p) != '}') return false;
        ordered = !has_hi || lo <= hi;
        pos_ = p + 1;
        return true;
    }

    // Looks ahead only; pos_ is put back after a brace form was read. A "{" counts just when the
    // whole form parses, so the brace in "a{b" is no quantifier.
    bool at_quantifier() {
        char32_t c = cur();
        if (c == '*' || c == '+' || c == '?') return true;
        if (c == '{') {
            std::size_t save = pos_;
            bool ordered = true;
            bool q = read_braces(ordered);
            pos_ = save;
            return q;
        }
        return false;
    }

    // Call only after at_quantifier() returned true: the result of read_braces() is not looked at,
    // and a character other than "{" is consumed unseen.
    void quantifier() {
        char32_t c = cur();
        if (c == '{') {
            bool ordered = true;
            read_braces(ordered);
            if (!ordered) fail("numbers out of order in quantifier");
        } else {
            ++pos_;
        }
        if (cur() == '?') ++pos_;
    }

    // Reads one atom or assertion and the quantifier behind it. The switch moves pos_ past the
    // atom and settles whether it may be repeated; the check for a quantifier comes once, at the
    // end.
    void term() {
        char32_t c = cur();
        bool quantifiable = true;
        switch (c) {
        case '^':
        case '$':
            ++pos_;
            // Assertions match no text and cannot be repeated, so "^*" is rejected below.
            quantifiable = false;
            break;
        case '*':
        case '+':
        case '?': fail("nothing to repeat"); return;
        case '{':
            // Unicode mode has no literal "{", so both cases fail and only the message differs.
            if (unicode_) {
                fail(at_quantifier() ? "nothing to repeat" : "lone quantifier brackets");
                return;
            }
            if (at_quantifier()) {
                fail("nothing to repeat");
                return;
            }
            // Without u or v a brace that does not form a quantifier is an ordinary character.
            ++pos_;
            break;
        case '}':
        case ']':
            if (unicode_) {
                fail("lone bracket");
                return;
            }
            ++pos_;
            break;
        case '(': quantifiable = group(); break;
        case '[': char_class(); break;
        case '\\': {
            ++pos_;
            char32_t e = cur();
            // Word boundaries are taken here and not in atom_escape(), because outside a class
            // they are assertions and may not be repeated.
            if (e == 'b' || e == 'B') {
                ++pos_;
                quantifiable = false;
            } else {
                // The returned character matters only to class ranges. Here the call serves to
                // move pos_ and to report errors.
                atom_escape(false);
            }
            break;
        }
        default: ++pos_; break;
        }
        if (!err_.empty()) return;
        if (at_quantifier()) {
            if (!quantifiable) {
                fail("nothing to repeat");
                return;
            }
            quantifier();
        }
    }

    // Returns whether the group may take a quantifier.
    bool group() {
        if (++depth_ > max_group_depth) {
            fail("too deeply nested");
            return false;
        }
        ++pos_;
        bool quantifiable = true;
        if (cur() == '?') {
            ++pos_;
            char32_t k = cur();
            if (k == ':') {
                ++pos_;
            } else if (k == '=' || k == '!') {
                ++pos_;
                // The web-compatible grammar lets a lookahead be repeated: "(?=a)*" passes without
                // flags and fails with u or v. Lookbehinds may not be repeated in either mode.
                quantifiable = !unicode_;
            } else if (k == '<' && (at(pos_ + 1) == '=' || at(pos_ + 1) == '!')) {
                pos_ += 2;
                quantifiable = false;
            } else if (k == '<') {
                ++pos_;
                std::u32string name;
                if (!group_name(name)) return false;
                if (std::find(names_.begin(), names_.end(), name) != names_.end()) {
                    fail("duplicate capture group name");
                    return false;
                }
                // The name is stored before the body is parsed, so a nested group that reuses it
                // is caught as a duplicate.
                names_.push_back(name);
            } else {
                fail("invalid group");
                return false;
            }
        }
        disjunction();
        if (!err_.empty()) return false;
        // disjunction() returns without an error only at ")" or at the end, so another value here
        // means the pattern ran out.
        if (cur() != ')') {
            fail("unterminated group");
            return false;
        }
        ++pos_;
        --depth_;
        return quantifiable;
    }

    // Reads "name>" (after '<').
    bool group_name(std::u32string& name) {
        bool first = true;
        while (true) {
            char32_t c = cur();
            if (c == '>') break;
            if (c == 0xFFFFFFFFu) {
                fail("invalid capture group name");
                return false;
            }
            if (c == '\\') {
                ++pos_;
                if (cur() != 'u') {
                    fail("invalid capture group name");
                    return false;
                }
                ++pos_;
                if (!read_unicode_escape_body(c, true)) {
                    fail("invalid capture group name");
                    return false;
                }
            } else {
                ++pos_;
                // Without u or v an astral character was split into two code
                // units; a name takes the pair as the one character.
                if (c >= 0xD800 && c <= 0xDBFF && cur() >= 0xDC00 && cur() <= 0xDFFF) {
                    // The units 0xD835 and 0xDC9C give 0x10000 + 0xD400 + 0x9C = U+1D49C. Tested
                    // singly, the halves would not pass as identifier characters.
                    c = 0x10000 + ((c - 0xD800) << 10) + (cur() - 0xDC00);
                    ++pos_;
                }
            }
            // An escape has been decoded into c by now, so it obeys the same identifier rules as a
            // character written out. "1a" fails on its first character.
            if (first ? !detail::is_id_start(c) : !detail::is_id_continue(c)) {
                fail("invalid capture group name");
                return false;
            }
            name.push_back(c);
            first = false;
        }
        if (first) {
            fail("invalid capture group name");
            return false;
        }
        ++pos_;
        return true;
    }

    // After "\u": XXXX or, in unicode mode, {X..} and XXXX joined with a
    // following \uXXXX low surrogate (without it each escape is one code unit).
    bool read_unicode_escape_body(char32_t& out, bool unicode_mode) {
        if (cur() == '{' && unicode_mode) {
            std::size_t p = pos_ + 1;
            char32_t v = 0;
            std::size_t n = 0;
            while (hexv(at(p)) >= 0) {
                v = v * 16 + static_cast<char32_t>(hexv(at(p)));
                // Testing after each digit keeps v small enough that the next multiplication by 16
                // cannot overflow, however many leading zeros there are.
                if (v > 0x10FFFF) return false;
                ++p;
                ++n;
            }
            if (n == 0 || at(p) != '}') return false;
            pos_ = p + 1;
            out = v;
            return true;
        }
        char32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            int h = hexv(at(pos_ + static_cast<std::size_t>(i)));
            if (h < 0) return false;
            v = v * 16 + static_cast<char32_t>(h);
        }
        pos_ += 4;
        if (unicode_mode && v >= 0xD800 && v <= 0xDBFF && at(pos_) == '\\' && at(pos_ + 1) == 'u') {
            std::size_t save = pos_;
            pos_ += 2;
            char32_t lo = 0;
            bool ok = true;
            for (int i = 0; i < 4; ++i) {
                int h = hexv(at(pos_ + static_cast<std::size_t>(i)));
                if (h < 0) {
                    ok = false;
                    break;
                }
                lo = lo * 16 + static_cast<char32_t>(h);
            }
            if (ok && lo >= 0xDC00 && lo <= 0xDFFF) {
                pos_ += 4;
                v = 0x10000 + ((v - 0xD800) << 10) + (lo - 0xDC00);
            } else {
                // The second escape was no low surrogate, so it is given back and read as a
                // character of its own.
                pos_ = save;
            }
        }
        out = v;
        return true;
    }

    // Called in unicode mode only, with pos_ behind the "p" or "P". The text up to "}" is
    // collected first and then judged as a whole by valid_property().
    void property_escape(bool negated) {
        // "\p" or "\P" seen; expects {Name} or {Name=Value}.
        if (cur() != '{') {
            fail("invalid property name");
            return;
        }
        ++pos_;
        std::string text;
        while (more() && cur() != '}') {
            char32_t c = cur();
            bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '=';
            if (!ok) {
                fail("invalid property name");
                return;
            }
            // The test above lets only ASCII through, so the narrowing loses nothing.
            text.push_back(static_cast<char>(c));
            ++pos_;
        }
        if (cur() != '}' || !valid_property(text, negated)) {
            fail("invalid property name");
            return;
        }
        ++pos_;
    }

    // Exact ECMAScript names only: ICU matches names loosely, so the name
    // must equal one of ICU's own spellings.
    static bool same_name(const char* icu, std::string_view name) { return icu && name == icu; }
    static bool is_property_value(UProperty prop, std::string_view value) {
        // ICU needs a terminated string, which a view does not promise.
        std::string v(value);
        int32_t e = u_getPropertyValueEnum(prop, v.c_str());
        if (e == UCHAR_INVALID_CODE) return false;
        // The choices run through the short name, the long name and further aliases. "lu" may be
        // found by the loose lookup, yet no spelling equals it, so it is rejected where "Lu"
        // passes.
        for (int choice = 0; choice < 6; ++choice)
            if (same_name(u_getPropertyValueName(prop, e, static_cast<UPropertyNameChoice>(choice)), value)) return true;
        return false;
    }
    bool valid_property(std::string_view text, bool negated) const {
        std::size_t eq = text.find('=');
        if (eq != std::string_view::npos) {
            std::string_view name = text.substr(0, eq), value = text.substr(eq + 1);
            // The mask property is used because it also knows the grouped values, such as "L" for
            // all letters, besides the single categories.
            if (name == "General_Category" || name == "gc") return is_property_value(UCHAR_GENERAL_CATEGORY_MASK, value);
            // Script and Script_Extensions take the same set of values, so one lookup serves both.
            if (name == "Script" || name == "sc" || name == "Script_Extensions" || name == "scx")
                return is_property_value(UCHAR_SCRIPT, value);
            return false;
        }
        if (text == "Any" || text == "ASCII" || text == "Assigned") return true;
        // A general category may stand without its property name, as in "\p{Lu}". A script may
        // not: "\p{Greek}" needs "sc=" in front.
        if (is_property_value(UCHAR_GENERAL_CATEGORY_MASK, text)) return true;
        static constexpr std::string_view strings[] = {
            "Basic_Emoji", "Emoji_Keycap_Sequence", "RGI_Emoji_Modifier_Sequence", "RGI_Emoji_Flag_Sequence",
            "RGI_Emoji_Tag_Sequence", "RGI_Emoji_ZWJ_Sequence", "RGI_Emoji"};
        // These properties match strings of several characters, so they need the v flag and have
        // no negated form: the complement of a set of strings is not a set of characters.
        for (auto s : strings)
            if (text == s) return sets_ && !negated;
        std::string t(text);
        UProperty prop = u_getPropertyEnum(t.c_str());
        // An unknown name gives -1, which falls below the range. Properties that need a value,
        // such as a bare "Script", fall outside it too.
        if (prop < UCHAR_BINARY_START || prop >= UCHAR_BINARY_LIMIT) return false;
        return same_name(u_getPropertyName(prop, U_SHORT_PROPERTY_NAME), text) ||
               same_name(u_getPropertyName(prop, U_LONG_PROPERTY_NAME), text);
    }

    // After a backslash outside a class; returns the character or class_escape.
    char32_t atom_escape(bool in_class) {
        char32_t e = cur();
        if (e == 0xFFFFFFFFu) {
            fail("\\ at end of pattern");
            return 0;
        }
        ++pos_;
        switch (e) {
        case 'd': case 'D': case 's': case 'S': case 'w': case 'W': return class_escape;
        case 'p':
        case 'P':
            if (unicode_) {
                property_escape(e == 'P');
                return class_escape;
            }
            return e;
        case 'f': return '\f';
        case 'n': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        case 'v': return '\v';
        case 'b':
            if (in_class) return '\b';
            return e;
        // In unicode mode a hyphen needs escaping only inside a class, so it may be escaped only
        // there.
        case '-':
            if (unicode_ && !in_class) fail("invalid escape");
            return e;
        case 'c': {
            char32_t l = cur();
            if ((l >= 'a' && l <= 'z') || (l >= 'A' && l <= 'Z')) {
                ++pos_;
                // The remainder maps both cases to one control character: "A" is 65 and "a" is 97,
                // and both leave 1.
                return l % 32;
            }
            // A web-compatible extra inside classes: "[\c_]" takes 95 % 32 = 31.
            if (!unicode_ && in_class && ((l >= '0' && l <= '9') || l == '_')) {
                ++pos_;
                return l % 32;
            }
            if (unicode_) fail("invalid unicode escape");
            // pos_ stands behind the "c", so one step back makes "c" the next literal character
            // after the backslash.
            --pos_;  // the backslash stands for itself
            return '\\';
        }
        case 'x': {
            // Both digits are needed. Without flags "\x4" is the letter "x" and the "4" is read as
            // the next character.
            int h1 = hexv(cur()), h2 = hexv(at(pos_ + 1));
            if (h1 >= 0 && h2 >= 0) {
                pos_ += 2;
                return static_cast<char32_t>(h1 * 16 + h2);
            }
            if (unicode_) fail("invalid escape");
            return 'x';
        }
        case 'u': {
            char32_t v = 0;
            if (read_unicode_escape_body(v, unicode_)) return v;
            if (unicode_) fail("invalid unicode escape");
            return 'u';
        }
        case 'k':
            // In a flagless pattern with no named group "\k" is just the letter "k". has_named_
            // comes from prescan(), so a named group further on counts as well.
            if (unicode_ || has_named_) {
                if (in_class) {
                    if (unicode_) fail("invalid escape");
                    return 'k';
                }
                if (cur() != '<') {
                    fail("invalid named reference");
                    return 0;
                }
                ++pos_;
                std::u32string name;
                if (!group_name(name)) return 0;
                // Only stored here; run() checks that the name exists once the parse is done.
                named_refs_.push_back(name);
                return class_escape;
            }
            return 'k';
        case '0':
            // In unicode mode "\0" stands for the null character and must not be followed by a
            // digit.
            if (cur() >= '0' && cur() <= '9') {
                if (unicode_) {
                    fail("invalid decimal escape");
                    return 0;
                }
                // legacy octal
                while (cur() >= '0' && cur() <= '7') ++pos_;
            }
            return 0;
        default: break;
        }
        if (e >= '1' && e <= '9') {
            // Remembers the first digit so that the number can be read again as octal when it
            // turns out to be no back reference.
            std::size_t start = pos_ - 1;
            double v = e - '0';
            while (cur() >= '0' && cur() <= '9') v = v * 10 + (cps_[pos_++] - '0');
            // The comparison uses the total from prescan(), so "\2(a)(b)" is a reference although
            // its group follows. Classes have no back references.
            if (!in_class && v <= groups_) return class_escape;
            if (unicode_) {
                fail("invalid escape");
                return 0;
            }
            // legacy octal escape or identity escape of 8 and 9
            pos_ = start;
            if (e >= '8') {
                ++pos_;
                return e;
            }
            char32_t o = 0;
            int n = 0;
            // With one group "\12" is not a reference and gives 1 * 8 + 2 = 10. "\400" would reach
            // 256, so it stops at "\40" = 32 and leaves the last "0" as a literal.
            while (n < 3 && cur() >= '0' && cur() <= '7') {
                char32_t next = o * 8 + (cur() - '0');
                if (next > 0377) break;
                o = next;
                ++pos_;
                ++n;
            }
            return o;
        }
        if (unicode_) {
            // In unicode mode an unknown escape is an error unless it quotes a syntax character;
            // without flags the character stands for itself.
            if (is_syntax_char(e)) return e;
            fail("invalid escape");
            return 0;
        }
        return e;
    }

    // Does not look for "]" or the end; char_class() tests for them before each call.
    char32_t class_atom() {
        char32_t c = cur();
        if (c == '\\') {
            ++pos_;
            return atom_escape(true);
        }
        ++pos_;
        return c;
    }

    void char_class() {
        ++pos_;  // '['
        if (sets_) {
            set_class(1);
            return;
        }
        if (cur() == '^') ++pos_;
        // The first "]" closes the class even directly after "[" or "[^", so "[]" and "[^]" are
        // complete classes.
        while (more() && cur() != ']') {
            char32_t a = class_atom();
            if (!err_.empty()) return;
            // A hyphen makes a range only if another member follows, so in "[a-]" it is a literal.
            if (cur() == '-' && at(pos_ + 1) != ']' && at(pos_ + 1) != 0xFFFFFFFFu) {
                ++pos_;
                char32_t b = class_atom();
                if (!err_.empty()) return;
                // "[\d-z]" has no lower bound to compare. Without flags the parts count as
                // separate members, and the order test must be skipped because class_escape is
                // numerically above every character.
                if (a == class_escape || b == class_escape) {
                    if (unicode_) fail("invalid character class");
                    continue;
                }
                if (a > b) fail("range out of order in character class");
            }
        }
        if (cur() != ']') {
            fail("unterminated character class");
            return;
        }
        ++pos_;
    }

    // Class of the v flag: nested classes, \q{..} strings and either a union
    // (with ranges) or one kind of set operation between single operands.
    void set_class(std::size_t depth) {
        if (depth > max_group_depth) {
            fail("too deeply nested");
            return;
        }
        if (cur() == '^') ++pos_;
        // The mode stays none while at most one operand has been read. A second adjacent operand
        // or a range settles on a union, and an operator settles on its own kind.
        enum { none, union_, intersection, subtraction } mode = none;
        std::size_t operands = 0;
        bool after_operator = false;
        while (more() && cur() != ']') {
            char32_t c = cur();
            if ((c == '&' && at(pos_ + 1) == '&') || (c == '-' && at(pos_ + 1) == '-')) {
                auto kind = c == '&' ? intersection : subtraction;
                // An operator needs a finished operand before it and may not follow a union or
                // another kind of operator. "[a&&b&&c]" passes, while "[ab&&c]" and "[a&&b--c]"
                // fail.
                if (after_operator || operands == 0 || mode == union_ || (mode != none && mode != kind) ||
                    (mode == none && operands != 1)) {
                    fail("invalid set operation");
                    return;
                }
                mode = kind;
                pos_ += 2;
                if (cur() == '&') {
                    fail("invalid set operation");
                    return;
                }
                after_operator = true;
                continue;
            }
            char32_t single = 0;
            bool is_char = set_operand(depth, single);
            if (!err_.empty()) return;
            // One hyphen starts a range, two are the subtraction operator, so "[a--b]" is left for
            // the next round of the loop.
            if (is_char && cur() == '-' && at(pos_ + 1) != '-') {
                ++pos_;
                char32_t hi = 0;
                // Catches a range end that is not a single character, as in "[a-\d]". If the
                // operand itself failed, its earlier message stays.
                if (!set_operand(depth, hi) || !err_.empty()) {
                    fail("invalid character class range");
                    return;
                }
                if (single > hi) {
                    fail("range out of order in character class");
                    return;
                }
                // A range is a union member and cannot be an operand itself; it has to be wrapped,
                // as in "[[a-z]&&b]".
                if (mode == intersection || mode == subtraction || after_operator) {
                    fail("invalid set operation");
                    return;
                }
                mode = union_;
                ++operands;
                continue;
            }
            // The right-hand operand completes the pair. Leaving here keeps it from being taken
            // for a second union member below.
            if (after_operator) {
                after_operator = false;
                ++operands;
                continue;
            }
            ++operands;
            if (operands > 1) {
                // In "[a&&bc]" the "c" follows "b" without an operator, which would mix a union
                // into the intersection.
                if (mode == intersection || mode == subtraction) {
                    fail("invalid set operation");
                    return;
                }
                mode = union_;
            }
        }
        if (after_operator) {
            fail("invalid set operation");
            return;
        }
        if (cur() != ']') {
            fail("unterminated character class");
            return;
        }
        ++pos_;
    }

    // One operand of a v-flag class; returns whether it is a single character
    // (then stored in `single`).
    bool set_operand(std::size_t depth, char32_t& single) {
        char32_t c = cur();
        if (c == '[') {
            ++pos_;
            set_class(depth + 1);
            return false;
        }
        if (c == '\\') {
            ++pos_;
            // A "\q{..}" operand counts as a string even with one character inside, so it cannot
            // begin or end a range. Escapes within it go through atom_escape(), so an escaped "}"
            // does not end it.
            if (cur() == 'q') {
                ++pos_;
                if (cur() != '{') {
                    fail("invalid escape");
                    return false;
                }
                ++pos_;
                while (more() && cur() != '}') {
                    if (cur() == '\\') {
                        ++pos_;
                        atom_escape(true);
                    } else {
                        ++pos_;
                    }
                }
                if (cur() != '}') {
                    fail("invalid escape");
                    return false;
                }
                ++pos_;
                return false;
            }
            char32_t e = cur();
            // Taken before atom_escape(), which would reject escapes such as "\&" or "\#" in
            // unicode mode.
            if (e == '&' || e == '-' || e == '!' || e == '#' || e == '%' || e == ',' || e == ':' || e == ';' ||
                e == '<' || e == '=' || e == '>' || e == '@' || e == '`' || e == '~') {
                ++pos_;
                single = e;
                return true;
            }
            char32_t v = atom_escape(true);
            if (v == class_escape) return false;
            single = v;
            return true;
        }
        // A doubled mark such as "!!" is reserved in v mode, while a single one is a plain
        // character. The pairs "&&" and "--" are missing here because set_class() handles them as
        // operators.
        if (c == at(pos_ + 1) && (c == '!' || c == '#' || c == '$' || c == '%' || c == '*' || c == '+' || c == ',' ||
                                  c == '.' || c == ':' || c == ';' || c == '<' || c == '=' || c == '>' || c == '?' ||
                                  c == '@' || c == '^' || c == '`' || c == '~')) {
            fail("invalid set operation");
            return false;
        }
        // These characters must be written with a backslash in a v class, unlike in the older
        // class syntax.
        if (c == '(' || c == ')' || c == '{' || c == '}' || c == '/' || c == '|' || c == '-') {
            fail("invalid character in character class");
            return false;
        }
        ++pos_;
        single = c;
        return true;
    }

    // Code points with u or v, otherwise UTF-16 units; pos_ and the lookaheads index this and not
    // the UTF-8 bytes.
    std::vector<char32_t> cps_;
    std::size_t pos_ = 0;
    bool unicode_;
    bool sets_;
    // Total of capture groups in the whole pattern, final once prescan() is done.
    std::size_t groups_ = 0;
    bool has_named_ = false;
    std::size_t depth_ = 0;
    std::vector<std::u32string> names_;
    std::vector<std::u32string> named_refs_;
    std::string err_;
};

}  // namespace

// Each flag may appear once, and u and v exclude each other. Flags are checked before the pattern,
// since they choose its grammar; an empty result means both are valid.
std::string check_regexp(std::string_view pattern, std::string_view flags) {
    std::string seen;
    for (char f : flags) {
        if (std::string_view("dgimsuvy").find(f) == std::string_view::npos || seen.find(f) != std::string::npos)
            return "invalid flags";
        seen.push_back(f);
    }
    bool u = seen.find('u') != std::string::npos;
    bool v = seen.find('v') != std::string::npos;
    if (u && v) return "invalid flags";
    return RegexpChecker(pattern, u, v).run();
}

}  // namespace zelto::platform::js
