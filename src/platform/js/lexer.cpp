// Tokenizer of the JavaScript parser: names with escapes, numbers, strings,
// template parts, regular expressions and punctuators, with line-break facts
// for automatic semicolon insertion.
#include "platform/js/lexer.hpp"

#include "base/utf8.hpp"

#include <unicode/uchar.h>

namespace zelto::platform::js::detail {

namespace {

bool is_ascii_id_start(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_';
}
bool is_ascii_id_part(unsigned char c) { return is_ascii_id_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
bool is_line_terminator(char32_t cp) { return cp == '\n' || cp == '\r' || cp == 0x2028 || cp == 0x2029; }
bool is_space(char32_t cp) {
    if (cp == '\t' || cp == 0x0B || cp == 0x0C || cp == ' ' || cp == 0xA0 || cp == 0xFEFF) return true;
    return cp >= 0x80 && u_charType(static_cast<UChar32>(cp)) == U_SPACE_SEPARATOR;
}

}  // namespace

bool is_id_start(char32_t cp) {
    if (cp < 0x80) return is_ascii_id_start(static_cast<unsigned char>(cp));
    return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ID_START);
}
bool is_id_continue(char32_t cp) {
    if (cp < 0x80) return is_ascii_id_part(static_cast<unsigned char>(cp));
    return cp == 0x200C || cp == 0x200D || u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ID_CONTINUE);
}

Kw keyword_of(std::string_view s) noexcept {
    switch (s.size()) {
    case 2:
        if (s[0] == 'd' && s == "do") return Kw::k_do;
        if (s[0] == 'i' && s == "if") return Kw::k_if;
        if (s[0] == 'i' && s == "in") return Kw::k_in;
        if (s[0] == 'o' && s == "of") return Kw::k_of;
        if (s[0] == 'a' && s == "as") return Kw::k_as;
        break;
    case 3:
        if (s[0] == 'f' && s == "for") return Kw::k_for;
        if (s[0] == 'l' && s == "let") return Kw::k_let;
        if (s[0] == 'n' && s == "new") return Kw::k_new;
        if (s[0] == 't' && s == "try") return Kw::k_try;
        if (s[0] == 'v' && s == "var") return Kw::k_var;
        if (s[0] == 'g' && s == "get") return Kw::k_get;
        if (s[0] == 's' && s == "set") return Kw::k_set;
        break;
    case 4:
        if (s[0] == 'c' && s == "case") return Kw::k_case;
        if (s[0] == 'e' && s == "else") return Kw::k_else;
        if (s[0] == 'e' && s == "enum") return Kw::k_enum;
        if (s[0] == 'n' && s == "null") return Kw::k_null;
        if (s[0] == 't' && s == "this") return Kw::k_this;
        if (s[0] == 't' && s == "true") return Kw::k_true;
        if (s[0] == 'v' && s == "void") return Kw::k_void;
        if (s[0] == 'w' && s == "with") return Kw::k_with;
        if (s[0] == 'f' && s == "from") return Kw::k_from;
        if (s[0] == 'm' && s == "meta") return Kw::k_meta;
        if (s[0] == 'e' && s == "eval") return Kw::k_eval;
        break;
    case 5:
        if (s[0] == 'a' && s == "await") return Kw::k_await;
        if (s[0] == 'b' && s == "break") return Kw::k_break;
        if (s[0] == 'c' && s == "catch") return Kw::k_catch;
        if (s[0] == 'c' && s == "class") return Kw::k_class;
        if (s[0] == 'c' && s == "const") return Kw::k_const;
        if (s[0] == 'f' && s == "false") return Kw::k_false;
        if (s[0] == 's' && s == "super") return Kw::k_super;
        if (s[0] == 't' && s == "throw") return Kw::k_throw;
        if (s[0] == 'w' && s == "while") return Kw::k_while;
        if (s[0] == 'y' && s == "yield") return Kw::k_yield;
        if (s[0] == 'a' && s == "async") return Kw::k_async;
        break;
    case 6:
        if (s[0] == 'd' && s == "delete") return Kw::k_delete;
        if (s[0] == 'e' && s == "export") return Kw::k_export;
        if (s[0] == 'i' && s == "import") return Kw::k_import;
        if (s[0] == 'p' && s == "public") return Kw::k_public;
        if (s[0] == 'r' && s == "return") return Kw::k_return;
        if (s[0] == 's' && s == "static") return Kw::k_static;
        if (s[0] == 's' && s == "switch") return Kw::k_switch;
        if (s[0] == 't' && s == "typeof") return Kw::k_typeof;
        if (s[0] == 'a' && s == "assert") return Kw::k_assert;
        if (s[0] == 't' && s == "target") return Kw::k_target;
        break;
    case 7:
        if (s[0] == 'd' && s == "default") return Kw::k_default;
        if (s[0] == 'e' && s == "extends") return Kw::k_extends;
        if (s[0] == 'f' && s == "finally") return Kw::k_finally;
        if (s[0] == 'p' && s == "package") return Kw::k_package;
        if (s[0] == 'p' && s == "private") return Kw::k_private;
        break;
    case 8:
        if (s[0] == 'c' && s == "continue") return Kw::k_continue;
        if (s[0] == 'd' && s == "debugger") return Kw::k_debugger;
        if (s[0] == 'f' && s == "function") return Kw::k_function;
        break;
    case 9:
        if (s[0] == 'i' && s == "interface") return Kw::k_interface;
        if (s[0] == 'p' && s == "protected") return Kw::k_protected;
        if (s[0] == 'a' && s == "arguments") return Kw::k_arguments;
        break;
    case 10:
        if (s[0] == 'i' && s == "implements") return Kw::k_implements;
        if (s[0] == 'i' && s == "instanceof") return Kw::k_instanceof;
        break;
    default: break;
    }
    return Kw::none;
}

bool is_reserved(Kw kw) noexcept {
    return kw != Kw::none && kw < Kw::k_async;
}

char32_t Lexer::peek_cp(std::uint32_t at, std::uint32_t& len) const {
    auto d = base::decode_utf8(src_, at);
    len = d.len;
    return d.ok ? d.cp : 0xFFFFFFFFu;  // invalid bytes never match a character class
}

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
            pos_ += 2;
            while (pos_ < n) {
                unsigned char d = static_cast<unsigned char>(src_[pos_]);
                if (d == '\n' || d == '\r') break;
                if (d == 0xE2) {
                    std::uint32_t len;
                    if (is_line_terminator(peek_cp(pos_, len))) break;
                }
                ++pos_;
            }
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
                if (d == '\n' || d == '\r') nl = true;
                if (d == 0xE2) {
                    std::uint32_t len;
                    if (is_line_terminator(peek_cp(pos_, len))) nl = true;
                }
                ++pos_;
            }
            if (!closed) {
                fail(open, "unterminated comment");
                pos_ = n;
            }
        } else if (c >= 0x80) {
            std::uint32_t len;
            char32_t cp = peek_cp(pos_, len);
            if (is_line_terminator(cp)) {
                nl = true;
            } else if (!is_space(cp)) {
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
    ++pos_;
    if (pos_ < n && src_[pos_] == '{') {
        ++pos_;
        char32_t v = 0;
        std::uint32_t digits = 0;
        while (pos_ < n && hex_value(static_cast<unsigned char>(src_[pos_])) >= 0) {
            v = v * 16 + static_cast<char32_t>(hex_value(static_cast<unsigned char>(src_[pos_])));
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
    cp = v;
    return true;
}

Token Lexer::scan_name(Token t, bool is_private) {
    const auto n = static_cast<std::uint32_t>(src_.size());
    std::uint32_t name_start = pos_;
    // Plain ASCII names need no decoding.
    if (pos_ < n && is_ascii_id_start(static_cast<unsigned char>(src_[pos_]))) {
        std::uint32_t p = pos_ + 1;
        while (p < n && is_ascii_id_part(static_cast<unsigned char>(src_[p]))) ++p;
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
    if (first) return fail(t.start, is_private ? "invalid private name" : "invalid character");
    t.type = is_private ? T::private_name : T::name;
    t.end = pos_;
    t.escaped = escaped;
    t.value = escaped ? arena_.copy(buf) : src_.substr(name_start, pos_ - name_start);
    if (!escaped && !is_private) t.kw = keyword_of(t.value);
    return t;
}

Token Lexer::scan_number(Token t) {
    const auto n = static_cast<std::uint32_t>(src_.size());
    auto at = [&](std::uint32_t i) -> unsigned char { return i < n ? static_cast<unsigned char>(src_[i]) : 0; };
    // Digits with single underscores between digits.
    auto digits = [&](auto ok, bool allow_sep) -> bool {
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
    if (c0 == '0' && (at(pos_ + 1) | 0x20) == 'x') {
        pos_ += 2;
        if (!digits([](unsigned char c) { return hex_value(c) >= 0; }, true)) return fail(t.start, "invalid number");
    } else if (c0 == '0' && (at(pos_ + 1) | 0x20) == 'o') {
        pos_ += 2;
        if (!digits([](unsigned char c) { return c >= '0' && c <= '7'; }, true)) return fail(t.start, "invalid number");
    } else if (c0 == '0' && (at(pos_ + 1) | 0x20) == 'b') {
        pos_ += 2;
        if (!digits([](unsigned char c) { return c == '0' || c == '1'; }, true)) return fail(t.start, "invalid number");
    } else if (c0 == '0' && at(pos_ + 1) == '_') {
        return fail(pos_ + 1, "invalid numeric separator");
    } else if (c0 == '0' && is_digit(at(pos_ + 1))) {
        // Legacy octal or a decimal with a leading zero: both forbidden in strict code.
        ++pos_;
        while (is_digit(at(pos_))) ++pos_;
        t.legacy_octal = true;
        bigint_ok = false;
        if (at(pos_) == '_') return fail(pos_, "invalid numeric separator");
    } else {
        if (c0 != '.') digits(dec, true);
        if (at(pos_) == '.') {
            bigint_ok = false;
            ++pos_;
            if (at(pos_) == '_') return fail(pos_, "invalid numeric separator");
            digits(dec, true);
        }
        if ((at(pos_) | 0x20) == 'e') {
            bigint_ok = false;
            ++pos_;
            if (at(pos_) == '+' || at(pos_) == '-') ++pos_;
            if (!digits(dec, true)) return fail(t.start, "invalid number");
        }
    }
    if (at(pos_) == '_') return fail(pos_, "invalid numeric separator");
    t.type = T::number;
    if (at(pos_) == 'n') {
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
    t.value = src_.substr(t.start, t.end - t.start);
    return t;
}

// Reads one escape after a backslash (pos_ at the character after it).
// Returns false on a malformed escape; in templates the caller records it
// as an invalid cooked value instead.
bool Lexer::read_escape(std::string& out, bool in_template, bool& legacy_octal, bool& invalid) {
    const auto n = static_cast<std::uint32_t>(src_.size());
    if (pos_ >= n) return false;
    unsigned char c = static_cast<unsigned char>(src_[pos_]);
    switch (c) {
    case 'n': out.push_back('\n'); ++pos_; return true;
    case 't': out.push_back('\t'); ++pos_; return true;
    case 'r': out.push_back('\r'); ++pos_; return true;
    case 'b': out.push_back('\b'); ++pos_; return true;
    case 'f': out.push_back('\f'); ++pos_; return true;
    case 'v': out.push_back('\v'); ++pos_; return true;
    case '\r':
        ++pos_;
        if (pos_ < n && src_[pos_] == '\n') ++pos_;
        return true;
    case '\n': ++pos_; return true;
    case 'x': {
        ++pos_;
        int h1 = pos_ < n ? hex_value(static_cast<unsigned char>(src_[pos_])) : -1;
        int h2 = pos_ + 1 < n ? hex_value(static_cast<unsigned char>(src_[pos_ + 1])) : -1;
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
        legacy_octal = true;
        ++pos_;
        return true;
    }
    std::uint32_t len = 1;
    char32_t cp = c < 0x80 ? c : peek_cp(pos_, len);
    if (cp == 0x2028 || cp == 0x2029) {
        pos_ += len;
        return true;
    }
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
        if (c == '\n' || c == '\r') return fail(t.start, "unterminated string");
        if (c == '\\') {
            if (!escaped) {
                buf.assign(src_.substr(body, pos_ - body));
                escaped = true;
            }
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

Token Lexer::scan_template(Token t, std::uint32_t body_start) {
    const auto n = static_cast<std::uint32_t>(src_.size());
    pos_ = body_start;
    std::string buf;
    bool copied = false;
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
                t.cooked_invalid = true;
            }
            continue;
        }
        if (c == '\r') {
            // Line breaks in templates are normalised to LF.
            ensure_copy();
            buf.push_back('\n');
            ++pos_;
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

Token Lexer::template_start(std::uint32_t start) {
    Token t;
    t.start = start;
    return scan_template(t, start + 1);
}

Token Lexer::template_continue(std::uint32_t start) {
    Token t;
    t.start = start;
    return scan_template(t, start + 1);
}

Token Lexer::regexp(std::uint32_t start) {
    const auto n = static_cast<std::uint32_t>(src_.size());
    Token t;
    t.start = start;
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
            pos_ += len;
            continue;
        }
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
            if (!is_ascii_id_part(c)) break;
            ++pos_;
        } else {
            std::uint32_t len;
            if (!is_id_continue(peek_cp(pos_, len))) break;
            pos_ += len;
        }
    }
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
    if (!error.empty()) return fail(pos_, "");
    if (pos_ >= n) {
        t.type = T::eof;
        t.end = pos_;
        return t;
    }
    unsigned char c = static_cast<unsigned char>(src_[pos_]);
    auto at = [&](std::uint32_t i) -> char { return pos_ + i < n ? src_[pos_ + i] : '\0'; };
    auto punct = [&](T type, std::uint32_t len) {
        pos_ += len;
        t.type = type;
        t.end = pos_;
        return t;
    };
    if (is_ascii_id_start(c) || c == '\\') return scan_name(t, false);
    if (is_digit(c) || (c == '.' && is_digit(static_cast<unsigned char>(at(1))))) return scan_number(t);
    switch (c) {
    case '"':
    case '\'': return scan_string(t, static_cast<char>(c));
    case '`': return scan_template(t, pos_ + 1);
    case '#':
        ++pos_;
        return scan_name(t, true);
    case '{': return punct(T::lbrace, 1);
    case '}': return punct(T::rbrace, 1);
    case '(': return punct(T::lparen, 1);
    case ')': return punct(T::rparen, 1);
    case '[': return punct(T::lbracket, 1);
    case ']': return punct(T::rbracket, 1);
    case ';': return punct(T::semicolon, 1);
    case ',': return punct(T::comma, 1);
    case ':': return punct(T::colon, 1);
    case '~': return punct(T::tilde, 1);
    case '.':
        if (at(1) == '.' && at(2) == '.') return punct(T::ellipsis, 3);
        return punct(T::dot, 1);
    case '?':
        if (at(1) == '?') return at(2) == '=' ? punct(T::nullish_assign, 3) : punct(T::nullish, 2);
        if (at(1) == '.' && !is_digit(static_cast<unsigned char>(at(2)))) return punct(T::qdot, 2);
        return punct(T::question, 1);
    case '<':
        // V8 rejects the HTML-like comment opener in modules rather than reading "< ! --".
        if (at(1) == '!' && at(2) == '-' && at(3) == '-') return fail(pos_, "HTML comment in module");
        if (at(1) == '<') return at(2) == '=' ? punct(T::shl_assign, 3) : punct(T::shl, 2);
        return at(1) == '=' ? punct(T::le, 2) : punct(T::lt, 1);
    case '>':
        if (at(1) == '>') {
            if (at(2) == '>') return at(3) == '=' ? punct(T::shr_assign, 4) : punct(T::shr, 3);
            return at(2) == '=' ? punct(T::sar_assign, 3) : punct(T::sar, 2);
        }
        return at(1) == '=' ? punct(T::ge, 2) : punct(T::gt, 1);
    case '=':
        if (at(1) == '=') return at(2) == '=' ? punct(T::eq3, 3) : punct(T::eq, 2);
        return at(1) == '>' ? punct(T::arrow, 2) : punct(T::assign, 1);
    case '!':
        if (at(1) == '=') return at(2) == '=' ? punct(T::ne3, 3) : punct(T::ne, 2);
        return punct(T::bang, 1);
    case '+':
        if (at(1) == '+') return punct(T::inc, 2);
        return at(1) == '=' ? punct(T::plus_assign, 2) : punct(T::plus, 1);
    case '-':
        if (at(1) == '-') return punct(T::dec, 2);
        return at(1) == '=' ? punct(T::minus_assign, 2) : punct(T::minus, 1);
    case '*':
        if (at(1) == '*') return at(2) == '=' ? punct(T::starstar_assign, 3) : punct(T::starstar, 2);
        return at(1) == '=' ? punct(T::star_assign, 2) : punct(T::star, 1);
    case '/': return at(1) == '=' ? punct(T::slash_assign, 2) : punct(T::slash, 1);
    case '%': return at(1) == '=' ? punct(T::percent_assign, 2) : punct(T::percent, 1);
    case '&':
        if (at(1) == '&') return at(2) == '=' ? punct(T::and_assign, 3) : punct(T::and_, 2);
        return at(1) == '=' ? punct(T::amp_assign, 2) : punct(T::amp, 1);
    case '|':
        if (at(1) == '|') return at(2) == '=' ? punct(T::or_assign, 3) : punct(T::or_, 2);
        return at(1) == '=' ? punct(T::pipe_assign, 2) : punct(T::pipe, 1);
    case '^': return at(1) == '=' ? punct(T::caret_assign, 2) : punct(T::caret, 1);
    default: break;
    }
    if (c >= 0x80) {
        std::uint32_t len;
        if (is_id_start(peek_cp(pos_, len))) return scan_name(t, false);
    }
    return fail(pos_, "invalid character");
}

}  // namespace zelto::platform::js::detail
