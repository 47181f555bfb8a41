// Strict single-pass JSON pull reader with positioned errors and the fixed
// message texts of the catalog documents. Records are normally read through
// record.hpp; use this header directly only for hand-written value readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

namespace zelto::platform::json {

// Arrays and objects nest at most this deep; the next level is refused.
inline constexpr std::size_t max_depth = 127;

// A failure of the reader or the writer. Line 0 means the failure has no
// position (the writer's); every reader failure has one.
struct Error {
    std::string message;
    std::size_t line = 0;
    std::size_t column = 0;

    // "{} at line {} column {}", or the bare message without a position.
    [[nodiscard]] std::string display() const;
    friend bool operator==(const Error&, const Error&) = default;
};

// A JSON number as the reader classifies it: non-negative integers that fit
// 64 bits unsigned, negative ones that fit 64 bits signed, and everything else
// (fractions, exponents, "-0", integers beyond 64 bits) as floating point.
struct Number {
    enum class Kind : std::uint8_t { unsigned_int, signed_int, floating };
    Kind kind = Kind::unsigned_int;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
};

// Result of stepping through an object or array.
enum class Step : std::uint8_t { item, end, error };

namespace detail {
// Bytes that end a plain run inside a string: '"', '\\' and controls.
extern const bool string_special[256];
const char* scan_string_plain(const char* p, const char* end) noexcept;
inline bool is_ws(char c) noexcept { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
}  // namespace detail

// Reads one text front to back. The text must outlive the reader. After the
// first failure every operation keeps returning false; the failure is kept in
// `error()`. Views handed out by `next_key` stay valid until the next read.
class Reader {
public:
    explicit Reader(std::string_view text) noexcept;

    [[nodiscard]] std::string_view text() const noexcept { return {begin_, std::size_t(end_ - begin_)}; }
    [[nodiscard]] std::size_t offset() const noexcept { return std::size_t(p_ - begin_); }

    // A position to come back to, for readers that must look ahead inside a
    // value (a record whose kind is named by a member that may come last).
    struct Mark {
        const char* p;
        std::size_t depth;
    };
    // Taken before any failure; going back also drops a failure met since,
    // so that a reader may try one reading and fall back to another.
    [[nodiscard]] Mark mark() const noexcept { return {p_, depth_}; }
    void rewind(Mark m) noexcept {
        p_ = m.p;
        depth_ = m.depth;
        has_error_ = false;
    }

    // Skips whitespace (space, tab, line feed, carriage return) and returns the
    // next byte without consuming it, or -1 at the end of the text.
    int peek() noexcept {
        while (p_ < end_ && detail::is_ws(*p_)) ++p_;
        return p_ < end_ ? static_cast<unsigned char>(*p_) : -1;
    }
    void bump() noexcept { ++p_; }

    // Failures. Each records the first failure and returns false, so readers
    // can `return r.fail(...)`. `fail` places it at the current position,
    // `fail_next` one byte past it (the column of the current byte from 1).
    bool fail(std::string message);
    bool fail_next(std::string message);
    bool fail_at(std::size_t offset, std::string message);
    [[nodiscard]] bool failed() const noexcept { return has_error_; }
    [[nodiscard]] const Error& error() const noexcept { return error_; }
    [[nodiscard]] Error take_error() noexcept { return std::move(error_); }

    // Values. Each skips leading whitespace, refuses a value of another JSON
    // type with "invalid type: {}, expected {}" placed after a scalar or at an
    // opening bracket, and "EOF while parsing a value" at the end of the text.
    [[nodiscard]] bool read_string(std::string& out);
    // A string as a view into the text, or into a scratch buffer when it has
    // escapes; valid until the next read. The next byte must be '"'.
    [[nodiscard]] bool read_string_view(std::string_view& out);
    [[nodiscard]] bool read_bool(bool& out);
    template <class T>
    [[nodiscard]] bool read_integer(T& out, std::string_view expected);
    // Reads a literal null when one comes next; `was_null` tells whether it did.
    [[nodiscard]] bool read_null_if_next(bool& was_null);
    // Reads over one well-formed value of any type.
    [[nodiscard]] bool skip_value();
    // Only whitespace may follow the document ("trailing characters").
    [[nodiscard]] bool finish();

    // Containers. `begin_object`/`begin_array` consume the opening bracket
    // (counting the nesting level) or refuse another value as `invalid_type`.
    [[nodiscard]] bool begin_object(std::string_view expected);
    [[nodiscard]] bool begin_array(std::string_view expected);
    // Next member key, or `end` at the closing brace (not consumed; `close`).
    Step next_key(bool& first, std::string_view& key);
    [[nodiscard]] bool colon();
    // Next element (positioned at it), or `end` at the closing bracket.
    Step next_element(bool& first);
    // Consumes the closing bracket or brace that `end` reported.
    void close() noexcept {
        ++p_;
        --depth_;
    }
    // After the last wanted element of a fixed-length array: the array must
    // close ("trailing characters", "trailing comma").
    [[nodiscard]] bool end_array();

    // Refuses the value that comes next as "invalid type: {}, expected {}",
    // describing it; "expected value" when no value begins there.
    bool invalid_type(std::string_view expected);
    bool invalid_number_type(const Number& n, std::string_view expected);
    bool invalid_number_value(const Number& n, std::string_view expected);
    // Reads a number starting at '-' or a digit.
    [[nodiscard]] bool parse_number(Number& out);

private:
    // Steps over the "," before a member (none before the first) and peeks at
    // what follows into `c`; false with the error set when the separator is
    // missing or the text ends (`eof` names the container).
    bool member_separator(bool& first, int& c, const char* missing, const char* eof);

    bool enter(char open);
    bool parse_string_body(std::string& out);  // after the opening quote
    bool decode_string_tail(std::string& out, const char* start);
    bool skip_string_body();
    bool read_hex4(std::uint32_t& v);
    bool parse_float_text(const char* start, Number& out);
    bool parse_ident(std::string_view rest);
    bool skip_value_at(int c);

    const char* begin_;
    const char* p_;
    const char* end_;
    std::size_t bad_utf8_;  // offset of the first invalid UTF-8 byte, or size
    std::size_t depth_ = 0;
    bool has_error_ = false;
    Error error_;
    std::string scratch_;
};

// Words of the found value in "invalid type"/"invalid value" messages.
[[nodiscard]] std::string describe_number(const Number& n);
[[nodiscard]] std::string describe_string(std::string_view decoded);
// The shortest text that reads back as `v`, with a ".0" on whole numbers.
[[nodiscard]] std::string format_float(double v);

// Fixed message texts of record reading.
[[nodiscard]] std::string one_of(const std::string_view* names, std::size_t count);
[[nodiscard]] std::string unknown_field(std::string_view key, const std::string_view* keys, std::size_t count);
[[nodiscard]] std::string unknown_variant(std::string_view name, const std::string_view* names, std::size_t count);
[[nodiscard]] std::string duplicate_field(std::string_view key);
[[nodiscard]] std::string missing_field(std::string_view key);
[[nodiscard]] std::string invalid_length(std::size_t got, std::string_view record, std::size_t fields);

template <class T>
bool Reader::read_integer(T& out, std::string_view expected) {
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
    int c = peek();
    if (c != '-' && (c < '0' || c > '9')) {
        if (c < 0) return fail_next("EOF while parsing a value");
        return invalid_type(expected);
    }
    // Fast path: a plain non-negative integer of at most 18 digits.
    const char* s = p_;
    if (c != '-' && c != '0') {
        std::uint64_t v = 0;
        const char* q = s;
        const char* limit = end_ - s > 18 ? s + 18 : end_;
        while (q < limit && static_cast<unsigned>(*q - '0') < 10) v = v * 10 + std::uint64_t(*q++ - '0');
        if (q < limit || q == end_) {
            if (q == end_ || (*q != '.' && *q != 'e' && *q != 'E' && static_cast<unsigned>(*q - '0') >= 10)) {
                p_ = q;
                if (v <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
                    out = static_cast<T>(v);
                    return true;
                }
                Number n;
                n.u = v;
                return invalid_number_value(n, expected);
            }
        }
    }
    Number n;
    if (!parse_number(n)) return false;
    switch (n.kind) {
        case Number::Kind::unsigned_int:
            if (n.u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
                out = static_cast<T>(n.u);
                return true;
            }
            return invalid_number_value(n, expected);
        case Number::Kind::signed_int:
            if constexpr (std::is_signed_v<T>) {
                if (n.i >= static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
                    out = static_cast<T>(n.i);
                    return true;
                }
            }
            return invalid_number_value(n, expected);
        case Number::Kind::floating:
            break;
    }
    return invalid_number_type(n, expected);
}

}  // namespace zelto::platform::json
