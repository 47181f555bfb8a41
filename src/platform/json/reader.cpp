// The reader's slow paths: escapes, numbers, found-value words and failures.
#include "platform/json/reader.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/format.hpp"
#include "base/utf8.hpp"

namespace zelto::platform::json {

namespace detail {

// Walks a JSON text with one cursor, p_, that the Reader methods share and that each moves over
// the part it accepts. Strings try a vector scan first and go to decode_string_tail when an
// escape, a control character or bad UTF-8 is in the way. Containers are read by steps:
// begin_object or begin_array, then next_key with colon, or next_element, per item until
// Step::end. Failures pass through fail_at, which records the first error and moves the cursor to
// the end. The free functions at the bottom build the wording of messages.
const bool string_special[256] = {
    // 0x00-0x1F: control characters end a plain run.
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // '"'
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,  // '\\'
};

// Returns the first quote, backslash or control byte at or after p, or end when there is none.
// Bytes from 0x80 up count as plain, so UTF-8 validity has to be checked apart from this scan.
const char* scan_string_plain(const char* p, const char* end) noexcept {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i bslash = _mm_set1_epi8('\\');
    const __m128i ctl = _mm_set1_epi8(0x1F);
    while (end - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // SSE2 has no unsigned byte comparison, so control bytes are found with a maximum: max(v,
        // 0x1F) equals 0x1F just when v is at most 0x1F. A signed comparison would also flag the
        // bytes from 0x80 up.
        __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, bslash)),
                                 _mm_cmpeq_epi8(_mm_max_epu8(v, ctl), ctl));
        int mask = _mm_movemask_epi8(m);
        // The mask holds one bit per byte with the lowest address in bit 0, so the count of
        // trailing zeros is the offset of the first hit. A mask of 0b1000 gives p + 3.
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (p < end && !string_special[static_cast<unsigned char>(*p)]) ++p;
    return p;
}

}  // namespace detail

namespace {

constexpr std::string_view control_in_string = "control character (\\u0000-\\u001F) found while parsing a string";

// Characters below '0' wrap to large unsigned values, so one comparison covers both ends of the
// range.
bool is_digit(char c) { return static_cast<unsigned>(c - '0') < 10; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Offset of the first invalid UTF-8 byte, or the size. ASCII, which most
// documents are made of, is skipped 64 bytes at a time.
std::size_t first_invalid_utf8(std::string_view text) noexcept {
    const char* const begin = text.data();
    const char* p = begin;
    const char* const end = begin + text.size();
    for (;;) {
#if defined(__SSE2__)
        // Whole blocks are loaded only while 64 bytes remain, so no load passes the end. One byte
        // with its high bit set anywhere in the block leaves this loop for the checked one below.
        while (end - p >= 64) {
            const auto* v = reinterpret_cast<const __m128i*>(p);
            __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                                       _mm_or_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
            if (_mm_movemask_epi8(any) != 0) break;
            p += 64;
        }
#endif
        // Check the next block (or the tail) byte by byte, whole characters.
        const char* stop = end - p > 64 ? p + 64 : end;
        // A character that starts before stop may end up to three bytes after it. That is fine,
        // since p always rests on a character boundary and the outer loop goes on from there.
        while (p < stop) {
            if (static_cast<unsigned char>(*p) < 0x80) {
                ++p;
                continue;
            }
            const auto d = base::decode_utf8(text, std::size_t(p - begin));
            if (!d.ok) return std::size_t(p - begin);
            p += d.len;
        }
        if (p >= end) return text.size();
    }
}

}  // namespace

std::string Error::display() const {
    if (line == 0) return message;
    return base::format("{} at line {} column {}", message, line, column);
}

// The whole text is checked for UTF-8 once, here. Each string read then needs only to compare its
// end with bad_utf8_, which equals the text size when every byte is valid. The reader keeps
// pointers into the text, so the text must outlive it and the views it hands out.
Reader::Reader(std::string_view text) noexcept
    : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()),
      bad_utf8_(first_invalid_utf8(text)) {}

// Always returns false so that callers can return its result directly. The offset counts the bytes
// up to and including the offending one, which makes the column 1-based: a bad byte at index 3 of
// the first line is passed as 4 and reported as column 4.
bool Reader::fail_at(std::size_t offset, std::string message) {
    // The first error wins. Callers that fail again while unwinding must not replace its message
    // or position.
    if (has_error_) return false;
    has_error_ = true;
    const std::size_t size = std::size_t(end_ - begin_);
    // fail_next at the end of the text asks for one byte past it, so the offset is cut back to the
    // last byte.
    if (offset > size) offset = size;
    std::size_t line = 1;
    std::size_t line_start = 0;
    const char* s = begin_;
    const char* stop = begin_ + offset;
    // Only newlines before the offset count. If the offending byte is itself a newline it is
    // included, and the error lands on the next line at column 0.
    while (const void* nl = std::memchr(s, '\n', std::size_t(stop - s))) {
        ++line;
        s = static_cast<const char*>(nl) + 1;
        line_start = std::size_t(s - begin_);
    }
    error_ = Error{std::move(message), line, offset - line_start};
    // Park at the end so that no caller mistakes a failed reader for progress.
    p_ = end_;
    return false;
}

// For errors whose offending byte has already been consumed. fail_next is for a byte that was only
// looked at, hence its extra 1.
bool Reader::fail(std::string message) { return fail_at(offset(), std::move(message)); }
bool Reader::fail_next(std::string message) { return fail_at(offset() + 1, std::move(message)); }

// Consumes the opening bracket and counts one level of nesting. The limit also bounds the
// recursion of skip_value_at, which enters each container through here.
bool Reader::enter(char open) {
    (void)open;
    if (++depth_ > max_depth) return fail_next("recursion limit exceeded");
    ++p_;
    return true;
}

// Matches the rest of a literal whose first letter the caller has consumed. The mismatching byte
// is consumed before the failure, so the error points at it: `trux` fails at column 4. What
// follows the word is left to the next call.
bool Reader::parse_ident(std::string_view rest) {
    for (char want : rest) {
        if (p_ == end_) return fail("EOF while parsing a value");
        if (*p_++ != want) return fail("expected ident");
    }
    return true;
}

// ---- strings ---------------------------------------------------------------

bool Reader::parse_string_body(std::string& out) {
    const char* start = p_;
    const char* q = detail::scan_string_plain(p_, end_);
    // The fast path needs a closing quote with no escape before it and no invalid byte inside the
    // string. Anything else, errors included, starts over from the first character in
    // decode_string_tail.
    if (q < end_ && *q == '"' && bad_utf8_ >= std::size_t(q - begin_)) {
        out.assign(start, q);
        p_ = q + 1;
        return true;
    }
    return decode_string_tail(out, start);
}

// Reads exactly four hex digits, high digit first: `00e9` goes through 0, 0, 0xE to 0xE9. A wrong
// digit is consumed before the failure so that the position names it.
bool Reader::read_hex4(std::uint32_t& v) {
    v = 0;
    for (int k = 0; k < 4; ++k) {
        if (p_ == end_) return fail("EOF while parsing a string");
        int h = hex_value(*p_++);
        if (h < 0) return fail("invalid escape");
        v = (v << 4) | std::uint32_t(h);
    }
    return true;
}

// Decodes from start, the first byte after the opening quote, through the closing quote. Previous
// contents of out are overwritten, and after a failure it holds only the part decoded so far, so
// callers must not use it then.
bool Reader::decode_string_tail(std::string& out, const char* start) {
    // Written through a pointer into a buffer grown on demand: a text of
    // many short runs between escapes (a JSON document held as a string)
    // then costs no call per character.
    std::size_t n = 0;
    // While decoding, out.size() is the room available and n the bytes really written. Every exit
    // must go through done, which cuts the string to n; otherwise filler bytes would stay at its
    // end.
    if (out.size() < 64) out.resize(64);
    auto room = [&](std::size_t extra) {
        // Doubling keeps the number of reallocations low. A resize can move the buffer, so any
        // pointer into out must be taken again after calling room.
        if (n + extra > out.size()) out.resize(std::max(out.size() * 2, n + extra));
    };
    auto done = [&](bool ok) {
        out.resize(n);
        return ok;
    };
    const char* run = start;
    for (;;) {
        // Runs between escapes are mostly short: copied byte by byte up to
        // 32 bytes, the rest of a longer one scanned in blocks.
        room(40);
        char* w = out.data() + n;
        const char* q = run;
        const char* stop = end_ - q > 32 ? q + 32 : end_;
        while (q < stop && !detail::string_special[static_cast<unsigned char>(*q)]) *w++ = *q++;
        n = std::size_t(w - out.data());
        // True only when the short copy stopped at its 32-byte limit and not at a special byte or
        // the end of the text.
        if (q == stop && q < end_ && !detail::string_special[static_cast<unsigned char>(*q)]) {
            const char* r = detail::scan_string_plain(q, end_);
            // The 4 extra bytes restore the space for the escape that may follow this run.
            room(std::size_t(r - q) + 4);
            std::memcpy(out.data() + n, q, std::size_t(r - q));
            n += std::size_t(r - q);
            q = r;
        }
        // Checked before the byte at q is looked at, so an invalid byte inside the run is reported
        // ahead of any later fault in the string.
        if (bad_utf8_ < std::size_t(q - begin_)) return done(fail_at(bad_utf8_ + 1, "invalid unicode code point"));
        p_ = q;
        if (q == end_) return done(fail("EOF while parsing a string"));
        char c = *p_++;
        if (c == '"') return done(true);
        if (c != '\\') return done(fail(std::string(control_in_string)));
        if (p_ == end_) return done(fail("EOF while parsing a string"));
        char e = *p_++;
        // The room call for a long run may have moved the buffer, and n has advanced, so the write
        // position is computed afresh.
        w = out.data() + n;
        switch (e) {
            case '"': *w = '"'; ++n; break;
            case '\\': *w = '\\'; ++n; break;
            case '/': *w = '/'; ++n; break;
            case 'b': *w = '\b'; ++n; break;
            case 'f': *w = '\f'; ++n; break;
            case 'n': *w = '\n'; ++n; break;
            case 'r': *w = '\r'; ++n; break;
            case 't': *w = '\t'; ++n; break;
            case 'u': {
                std::uint32_t cp = 0;
                if (!read_hex4(cp)) return done(false);
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (p_ == end_) return done(fail("EOF while parsing a string"));
                    if (*p_ != '\\') return done(fail("unexpected end of hex escape"));
                    if (++p_ == end_) return done(fail("EOF while parsing a string"));
                    if (*p_++ != 'u') return done(fail("unexpected end of hex escape"));
                    std::uint32_t lo = 0;
                    if (!read_hex4(lo)) return done(false);
                    if (lo < 0xDC00 || lo > 0xDFFF) return done(fail("lone leading surrogate in hex escape"));
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    return done(fail("lone trailing surrogate in hex escape"));
                }
                // Four bytes at most, which `room` left.
                std::string enc;
                base::append_utf8(enc, char32_t(cp));
                std::memcpy(out.data() + n, enc.data(), enc.size());
                n += enc.size();
                break;
            }
            default:
                return done(fail("invalid escape"));
        }
        run = p_;
    }
}

// The caller must know that a quote comes next, since the byte is skipped without a check. The
// view points into the text when the string is plain and into scratch_ otherwise; the latter lasts
// only until the next call that decodes into scratch_, such as next_key or skip_value.
bool Reader::read_string_view(std::string_view& out) {
    peek();
    ++p_;
    const char* start = p_;
    const char* q = detail::scan_string_plain(p_, end_);
    if (q < end_ && *q == '"' && bad_utf8_ >= std::size_t(q - begin_)) {
        out = std::string_view(start, std::size_t(q - start));
        p_ = q + 1;
        return true;
    }
    if (!decode_string_tail(scratch_, start)) return false;
    out = scratch_;
    return true;
}

bool Reader::read_string(std::string& out) {
    int c = peek();
    if (c == '"') {
        ++p_;
        return parse_string_body(out);
    }
    if (c < 0) return fail_next("EOF while parsing a value");
    return invalid_type("a string");
}

// ---- literals and numbers --------------------------------------------------

bool Reader::read_bool(bool& out) {
    int c = peek();
    if (c == 't') {
        ++p_;
        // Set before the rest of the word is checked, so out counts only when the call returns
        // true.
        out = true;
        return parse_ident("rue");
    }
    if (c == 'f') {
        ++p_;
        out = false;
        return parse_ident("alse");
    }
    if (c < 0) return fail_next("EOF while parsing a value");
    return invalid_type("a boolean");
}

// Returning true means no error, not that a null was found; was_null tells that. When another
// value comes next, the cursor stays before it and the caller reads it as usual.
bool Reader::read_null_if_next(bool& was_null) {
    was_null = false;
    if (peek() != 'n') return true;
    ++p_;
    was_null = true;
    return parse_ident("ull");
}

// Expects the cursor on a minus sign or a digit. Integers are gathered exactly in mag; a fraction,
// an exponent or an integer too large for its type sends the text from start on to
// parse_float_text.
bool Reader::parse_number(Number& out) {
    const char* start = p_;
    bool neg = false;
    if (*p_ == '-') {
        neg = true;
        ++p_;
    }
    if (p_ == end_) return fail("invalid number");
    std::uint64_t mag = 0;
    bool overflow = false;
    char c = *p_;
    if (c == '0') {
        ++p_;
        // A leading zero must stand alone, so `01` fails at the 1.
        if (p_ < end_ && is_digit(*p_)) return fail_next("invalid number");
    } else if (c >= '1' && c <= '9') {
        while (p_ < end_ && is_digit(*p_)) {
            unsigned d = unsigned(*p_ - '0');
            // Tests before multiplying, so mag never wraps. With mag at 1844674407370955161, a
            // next digit 5 gives exactly UINT64_MAX, while 6 sets overflow. From then on mag is
            // not used.
            if (mag > (UINT64_MAX - d) / 10) overflow = true;
            else mag = mag * 10 + d;
            ++p_;
        }
    } else {
        ++p_;
        return fail("invalid number");
    }
    bool floating = overflow;
    if (p_ < end_ && *p_ == '.') {
        ++p_;
        if (p_ == end_) return fail_next("EOF while parsing a value");
        if (!is_digit(*p_)) return fail_next("invalid number");
        while (p_ < end_ && is_digit(*p_)) ++p_;
        floating = true;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
        ++p_;
        if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
        if (p_ == end_) return fail("invalid number");
        if (!is_digit(*p_)) {
            ++p_;
            return fail("invalid number");
        }
        while (p_ < end_ && is_digit(*p_)) ++p_;
        floating = true;
    }
    if (!floating) {
        if (!neg) {
            out.kind = Number::Kind::unsigned_int;
            out.u = mag;
            return true;
        }
        // The magnitude may reach 2^63, one more than the largest int64, because that is the
        // lowest int64 negated. `-0` is left out so that it becomes the float -0.0 and keeps its
        // sign; larger magnitudes become floats too.
        if (mag != 0 && mag <= (std::uint64_t(1) << 63)) {
            out.kind = Number::Kind::signed_int;
            // The subtraction is done unsigned, where it wraps by definition. Negating a signed
            // value would overflow for 2^63.
            out.i = static_cast<std::int64_t>(0 - mag);
            return true;
        }
    }
    return parse_float_text(start, out);
}

// Converts the text from start to p_, whose syntax the caller has already checked. Values too
// small for a double become a signed zero; values too large are an error.
bool Reader::parse_float_text(const char* start, Number& out) {
    out.kind = Number::Kind::floating;
    double v = 0;
    auto r = std::from_chars(start, p_, v, std::chars_format::general);
    // from_chars reports the same code for both directions and leaves v unchanged, so the text
    // itself must tell them apart.
    if (r.ec == std::errc::result_out_of_range) {
        // Decide between overflow and underflow from the decimal exponent of
        // the first significant digit.
        const char* s = start;
        bool neg = *s == '-';
        if (neg) ++s;
        long long int_digits = 0;
        long long frac_zeros = 0;
        bool seen = false;
        for (; s < p_ && *s != '.' && *s != 'e' && *s != 'E'; ++s) {
            if (seen || *s != '0') {
                seen = true;
                ++int_digits;
            }
        }
        if (s < p_ && *s == '.') {
            for (++s; s < p_ && *s != 'e' && *s != 'E'; ++s) {
                if (seen) continue;
                if (*s == '0') ++frac_zeros;
                else seen = true;
            }
        }
        // Gives the place of the first significant digit relative to the decimal point: 1 for `1`,
        // 3 for `250`, -2 for `0.001`. With the exponent added, `1e400` yields 401, an overflow,
        // and `0.001e-400` yields -402, an underflow.
        const long long lead = int_digits > 0 ? int_digits : -frac_zeros;
        long long e = 0;
        if (s < p_) {
            ++s;
            bool eneg = false;
            if (*s == '+' || *s == '-') eneg = *s++ == '-';
            for (; s < p_; ++s) {
                // Digits past this bound are dropped, so an exponent of any length cannot overflow
                // e while its sign and huge size still decide the case.
                if (e < 1000000000LL) e = e * 10 + (*s - '0');
            }
            if (eneg) e = -e;
        }
        if (lead + e > 0) return fail("number out of range");
        v = neg ? -0.0 : 0.0;
    } else if (r.ec != std::errc() || r.ptr != p_) {
        return fail("invalid number");
    }
    out.f = v;
    return true;
}

// ---- skipping ----------------------------------------------------------------

bool Reader::skip_value() { return skip_value_at(peek()); }

// Reads over one value, with c the byte already peeked at the cursor. Strings are fully decoded
// into scratch_, so bad escapes inside skipped values are still errors, and views into scratch_
// become invalid.
bool Reader::skip_value_at(int c) {
    switch (c) {
        case '"':
            ++p_;
            return parse_string_body(scratch_);
        case '{': {
            if (!enter('{')) return false;
            bool first = true;
            std::string_view key;
            for (;;) {
                Step s = next_key(first, key);
                if (s == Step::end) break;
                // The key is never used after this point, so the nested skip may overwrite the
                // scratch_ it can point into.
                if (s == Step::error || !colon() || !skip_value()) return false;
            }
            close();
            return true;
        }
        case '[': {
            if (!enter('[')) return false;
            bool first = true;
            for (;;) {
                Step s = next_element(first);
                if (s == Step::end) break;
                if (s == Step::error || !skip_value()) return false;
            }
            close();
            return true;
        }
        case 't':
            ++p_;
            return parse_ident("rue");
        case 'f':
            ++p_;
            return parse_ident("alse");
        case 'n':
            ++p_;
            return parse_ident("ull");
        case -1:
            return fail_next("EOF while parsing a value");
        default:
            break;
    }
    if (c == '-' || is_digit(char(c))) {
        // Only the syntax counts for a value that is read over: no range.
        if (*p_ == '-') ++p_;
        if (p_ == end_) return fail("invalid number");
        if (*p_ == '0') {
            ++p_;
            if (p_ < end_ && is_digit(*p_)) return fail_next("invalid number");
        } else if (is_digit(*p_)) {
            while (p_ < end_ && is_digit(*p_)) ++p_;
        } else {
            ++p_;
            return fail("invalid number");
        }
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            if (p_ == end_) return fail_next("EOF while parsing a value");
            if (!is_digit(*p_)) return fail_next("invalid number");
            while (p_ < end_ && is_digit(*p_)) ++p_;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_) return fail("invalid number");
            if (!is_digit(*p_)) {
                ++p_;
                return fail("invalid number");
            }
            while (p_ < end_ && is_digit(*p_)) ++p_;
        }
        return true;
    }
    return fail_next("expected value");
}

bool Reader::finish() {
    // Must come first: a failed reader is parked at the end, where the test below would take it
    // for a fully read text.
    if (has_error_) return false;
    if (peek() >= 0) return fail_next("trailing characters");
    return true;
}

// ---- containers ----------------------------------------------------------------

bool Reader::begin_object(std::string_view expected) {
    int c = peek();
    if (c == '{') return enter('{');
    if (c < 0) return fail_next("EOF while parsing a value");
    return invalid_type(expected);
}

bool Reader::begin_array(std::string_view expected) {
    int c = peek();
    if (c == '[') return enter('[');
    if (c < 0) return fail_next("EOF while parsing a value");
    return invalid_type(expected);
}

// Handles what stands between two items, for objects and arrays alike. c is the byte already
// peeked and is replaced by the one after the comma. A comma before the first item is not
// consumed, so the caller sees it in place of an item: `{,` ends in "key must be a string".
bool Reader::member_separator(bool& first, int& c, const char* missing, const char* eof) {
    if (c == ',' && !first) {
        ++p_;
        c = peek();
        return true;
    }
    if (c < 0) return fail_next(eof);
    if (!first) return fail_next(missing);
    first = false;
    return true;
}

// Step::end leaves the closing brace unread, so the caller has to call close(). After Step::item
// the cursor is behind the key and colon() comes next. The key may lie in scratch_ and must be
// used or copied before that is decoded into again.
Step Reader::next_key(bool& first, std::string_view& key) {
    int c = peek();
    if (c == '}') return Step::end;
    if (!member_separator(first, c, "expected `,` or `}`", "EOF while parsing an object")) return Step::error;
    if (c == '"') {
        ++p_;
        const char* start = p_;
        const char* q = detail::scan_string_plain(p_, end_);
        if (q < end_ && *q == '"' && bad_utf8_ >= std::size_t(q - begin_)) {
            key = std::string_view(start, std::size_t(q - start));
            p_ = q + 1;
            return Step::item;
        }
        if (!decode_string_tail(scratch_, start)) return Step::error;
        key = scratch_;
        return Step::item;
    }
    // A closing brace can reach this point only after a comma, because the check at the top takes
    // the other cases.
    if (c == '}') fail_next("trailing comma");
    else if (c < 0) fail_next("EOF while parsing a value");
    else fail_next("key must be a string");
    return Step::error;
}

bool Reader::colon() {
    int c = peek();
    if (c == ':') {
        ++p_;
        return true;
    }
    if (c < 0) return fail_next("EOF while parsing an object");
    return fail_next("expected `:`");
}

// Only announces that an element follows; the caller must read or skip it before calling again.
// first starts as true for each array and is cleared by member_separator.
Step Reader::next_element(bool& first) {
    int c = peek();
    if (c == ']') return Step::end;
    if (!member_separator(first, c, "expected `,` or `]`", "EOF while parsing a list")) return Step::error;
    if (c == ']') {
        fail_next("trailing comma");
        return Step::error;
    }
    if (c < 0) {
        fail_next("EOF while parsing a value");
        return Step::error;
    }
    return Step::item;
}

// Closes an array from which no more elements are wanted. Any further element is an error, and
// `,]` is told apart as a trailing comma.
bool Reader::end_array() {
    int c = peek();
    if (c == ']') {
        close();
        return true;
    }
    if (c == ',') {
        ++p_;
        if (peek() == ']') return fail_next("trailing comma");
        return fail_next("trailing characters");
    }
    if (c < 0) return fail_next("EOF while parsing a list");
    return fail_next("trailing characters");
}

// ---- refusals -------------------------------------------------------------------

bool Reader::invalid_type(std::string_view expected) {
    int c = peek();
    std::string found;
    switch (c) {
        case 'n':
            ++p_;
            if (!parse_ident("ull")) return false;
            found = "null";
            break;
        case 't':
            ++p_;
            if (!parse_ident("rue")) return false;
            found = "boolean `true`";
            break;
        case 'f':
            ++p_;
            if (!parse_ident("alse")) return false;
            found = "boolean `false`";
            break;
        case '"':
            ++p_;
            if (!parse_string_body(scratch_)) return false;
            found = describe_string(scratch_);
            break;
        case '[':
            found = "sequence";
            break;
        case '{':
            found = "map";
            break;
        case -1:
            return fail_next("EOF while parsing a value");
        default:
            if (c == '-' || is_digit(char(c))) {
                Number n;
                if (!parse_number(n)) return false;
                found = describe_number(n);
                break;
            }
            return fail_next("expected value");
    }
    return fail(base::format("invalid type: {}, expected {}", found, expected));
}

// For a number that parse_number has already consumed, where invalid_type would look at whatever
// follows it.
bool Reader::invalid_number_type(const Number& n, std::string_view expected) {
    return fail(base::format("invalid type: {}, expected {}", describe_number(n), expected));
}

bool Reader::invalid_number_value(const Number& n, std::string_view expected) {
    return fail(base::format("invalid value: {}, expected {}", describe_number(n), expected));
}

// ---- words ----------------------------------------------------------------------

std::string describe_number(const Number& n) {
    switch (n.kind) {
        case Number::Kind::unsigned_int: return base::format("integer `{}`", n.u);
        case Number::Kind::signed_int: return base::format("integer `{}`", n.i);
        case Number::Kind::floating: break;
    }
    return base::format("floating point `{}`", format_float(n.f));
}

// Quotes a string for a message, escaping quotes, backslashes and control characters. It expects
// valid UTF-8, as the reader's string methods produce.
std::string describe_string(std::string_view decoded) {
    std::string out;
    // Nine bytes cover `string "` and the closing quote; escapes may still make the string grow.
    out.reserve(decoded.size() + 9);
    out += "string \"";
    for (std::size_t i = 0; i < decoded.size();) {
        auto d = base::decode_utf8(decoded, i);
        char32_t cp = d.cp;
        switch (cp) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case 0: out += "\\0"; break;
            default:
                if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
                    char buf[8];
                    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<unsigned>(cp), 16);
                    out += "\\u{";
                    out.append(buf, r.ptr);
                    out += "}";
                } else {
                    out.append(decoded.substr(i, d.len));
                }
        }
        i += d.len;
    }
    out.push_back('"');
    return out;
}

// Writes the shortest digits that read back as the same double, always with a point or an exponent
// so that the result is not mistaken for an integer. v must be finite, since the steps below rely
// on the exponent part.
std::string format_float(double v) {
    // -0.0 compares equal to 0, so only the sign bit separates the two.
    if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, std::size_t(r.ptr - buf));
    std::string out;
    if (sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    std::size_t epos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, epos))
        if (c != '.') digits.push_back(c);
    int exp = 0;
    // from_chars accepts a minus but not a plus, so a plus is stepped over: `e+03` gives 3 and
    // `e-05` gives -5.
    std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+'), sci.data() + sci.size(), exp);
    const int length = int(digits.size());
    const int kk = exp + 1;  // position of the decimal point
    // Counts the zeros needed between the last digit and the point. 1234.5 has digits 12345 and
    // exp 3, so kk is 4 and e is -1: the point falls inside the digits.
    const int e = kk - length;
    // 1e15 has kk 16 and is written out in full with `.0`; 1e16 has kk 17 and becomes `1e16`.
    if (e >= 0 && kk <= 16) {
        out += digits;
        out.append(std::size_t(e), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        out.append(digits, 0, std::size_t(kk));
        out.push_back('.');
        out.append(digits, std::size_t(kk));
    } else if (kk > -5 && kk <= 0) {
        out += "0.";
        out.append(std::size_t(-kk), '0');
        out += digits;
    } else {
        out.push_back(digits[0]);
        if (length > 1) {
            out.push_back('.');
            out.append(digits, 1);
        }
        out.push_back('e');
        base::detail::append_arg(out, kk - 1);
    }
    return out;
}

// Three names give "one of `a`, `b`, `c`". An empty list would leave the phrase without names, so
// unknown_field and unknown_variant handle a count of 0 before calling.
std::string one_of(const std::string_view* names, std::size_t count) {
    std::string out;
    if (count == 1) return base::format("`{}`", names[0]);
    if (count == 2) return base::format("`{}` or `{}`", names[0], names[1]);
    out = "one of ";
    for (std::size_t i = 0; i < count; ++i) {
        if (i) out += ", ";
        out += '`';
        out += names[i];
        out += '`';
    }
    return out;
}

std::string unknown_field(std::string_view key, const std::string_view* keys, std::size_t count) {
    if (count == 0) return base::format("unknown field `{}`, there are no fields", key);
    return base::format("unknown field `{}`, expected {}", key, one_of(keys, count));
}

std::string unknown_variant(std::string_view name, const std::string_view* names, std::size_t count) {
    if (count == 0) return base::format("unknown variant `{}`, there are no variants", name);
    return base::format("unknown variant `{}`, expected {}", name, one_of(names, count));
}

std::string duplicate_field(std::string_view key) { return base::format("duplicate field `{}`", key); }
std::string missing_field(std::string_view key) { return base::format("missing field `{}`", key); }

std::string invalid_length(std::size_t got, std::string_view record, std::size_t fields) {
    return base::format("invalid length {}, expected {} with {} element{}", got, record, fields,
                        fields == 1 ? "" : "s");
}

}  // namespace zelto::platform::json
