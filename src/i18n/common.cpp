/*
 * Builds and cuts slices of shared catalog text, reads and writes their JSON form, and tests
 * strings for bidi controls and wire-value shapes. Cutting a slice moves only its offsets, while
 * the text stays shared and unchanged. Reading goes from json_read through read_source_slice to
 * read_source_slice_fields, which checks the range against the text before a slice is built. The
 * string tests keep no state.
 */
#include "i18n/common.hpp"

#include <algorithm>

#include "base/format.hpp"
#include "base/utf8.hpp"

namespace zelto::i18n {

namespace json = platform::json;

// The static is built once, on the first call, and later default slices only share it, which
// avoids an allocation for each.
const std::shared_ptr<const std::string>& SourceSlice::empty_text() noexcept {
    static const std::shared_ptr<const std::string> empty = std::make_shared<const std::string>();
    return empty;
}

SourceSlice SourceSlice::from_text(std::string_view text) {
    auto shared = std::make_shared<const std::string>(text);
    return SourceSlice(std::move(shared), 0, text.size(), 0);
}

SourceSlice SourceSlice::at_offset(std::string text, std::uint64_t start) {
    // Must be computed before the text is moved from on the next line.
    const std::uint64_t end = start + text.size();
    return SourceSlice(std::make_shared<const std::string>(std::move(text)), start, end, start);
}

SourceSlice SourceSlice::slice(std::size_t rel_start, std::size_t rel_end) const {
    const std::size_t len = std::size_t(end_ - start_);
    // The end is clamped first and the start then to the end, so a reversed range becomes empty.
    // On a slice 100 to 110, (4, 50) gives 104 to 110 and (8, 3) gives 103 to 103.
    rel_end = std::min(rel_end, len);
    rel_start = std::min(rel_start, rel_end);
    return SourceSlice(shared_, start_ + rel_start, start_ + rel_end, base_);
}

namespace {
constexpr std::string_view slice_expecting = "a tuple of size 3";
}

bool read_source_slice_fields(json::Reader& r, std::string_view& text, std::uint64_t& start, std::uint64_t& end) {
    if (r.peek() != '"') return r.peek() < 0 ? r.fail_next("EOF while parsing a value") : r.invalid_type("a string");
    if (!r.read_string_view(text)) return false;
    // The text was the first element, so the reader must not treat the next one as first.
    bool first = false;
    // Here i is also the number of elements already read, so an array that stops after the start
    // offset reports length 2.
    for (int i = 1; i < 3; ++i) {
        json::Step s = r.next_element(first);
        if (s == json::Step::error) return false;
        if (s == json::Step::end) {
            r.close();
            return r.fail(base::format("invalid length {}, expected {}", i, slice_expecting));
        }
        if (!r.read_integer(i == 1 ? start : end, "usize")) return false;
    }
    if (!r.end_array()) return false;
    // Order is tested first because the unsigned difference would wrap. A three-byte text fits 10
    // to 13 but not 10 to 12.
    if (end < start || end - start != text.size()) {
        r.peek();
        return r.fail("invalid compiled Fluent source range");
    }
    return true;
}

bool read_source_slice(json::Reader& r, std::string_view& text, std::uint64_t& start, std::uint64_t& end) {
    if (!r.begin_array(slice_expecting)) return false;
    bool first = true;
    json::Step s = r.next_element(first);
    if (s == json::Step::error) return false;
    // Handled here because read_source_slice_fields expects a first element to be there.
    if (s == json::Step::end) {
        r.close();
        return r.fail(base::format("invalid length 0, expected {}", slice_expecting));
    }
    return read_source_slice_fields(r, text, start, end);
}

bool json_read(json::For<SourceSlice>, json::Reader& r, SourceSlice& out) {
    std::string_view text;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    if (!read_source_slice(r, text, start, end)) return false;
    // Copies the text out of the reader's view, which lasts only until its next string. On failure
    // out is left untouched.
    out = SourceSlice::at_offset(std::string(text), start);
    return true;
}

void json_write(json::For<SourceSlice>, json::Writer& w, const SourceSlice& s) {
    w.raw('[');
    w.string(s.text());
    w.raw(',');
    w.integer(s.start());
    w.raw(',');
    w.integer(s.end());
    w.raw(']');
}

bool is_bidi_control(char32_t c) noexcept {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::optional<base::ByteRange> find_bidi_control(std::string_view text) noexcept {
    for (std::size_t i = 0; i < text.size();) {
        // All bidi controls lie above ASCII, so single-byte characters are skipped without
        // decoding.
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const base::Decoded d = base::decode_utf8(text, i);
        // The range is in bytes: U+200E takes three, so one found at offset 2 gives 2 to 5.
        if (d.ok && is_bidi_control(d.cp)) return base::ByteRange{i, i + d.len};
        i += d.len;
    }
    return std::nullopt;
}

bool contains_bidi_control(std::string_view text) noexcept { return find_bidi_control(text).has_value(); }

namespace {
// True for an empty string, so callers test for emptiness themselves.
bool all_digits(std::string_view s) noexcept {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}
}  // namespace

// Accepts one spelling per number: "0" and "-7" pass, while "007", "-" and "-0" do not.
bool is_integer_literal(std::string_view s) noexcept {
    if (s.empty()) return false;
    std::string_view digits = s;
    if (s.front() == '-') {
        if (s.size() == 1) return false;
        digits.remove_prefix(1);
    }
    if (!all_digits(digits)) return false;
    if (digits.size() > 1 && digits.front() == '0') return false;
    return s != "-0";
}

// The fraction is optional but needs digits after a dot: "-0.50" and "12" pass, ".5", "5." and
// "01.5" do not. Unlike the integer form, "-0" passes.
bool is_decimal_literal(std::string_view s) noexcept {
    if (!s.empty() && s.front() == '-') s.remove_prefix(1);
    const std::size_t dot = s.find('.');
    std::string_view int_part = s.substr(0, dot);
    if (int_part.empty() || !all_digits(int_part)) return false;
    if (int_part.size() > 1 && int_part.front() == '0') return false;
    if (dot == std::string_view::npos) return true;
    std::string_view frac = s.substr(dot + 1);
    return !frac.empty() && all_digits(frac);
}

// Tests the outline only: a "T", then a closing "Z" or a sign for the offset. The sign is sought
// after the last "T" so that hyphens in the date don't count; "T10:00+02:00" passes and "T10:00"
// does not.
bool is_datetime_wire_value(std::string_view s) noexcept {
    if (!base::is_ascii(s)) return false;
    const std::size_t t = s.rfind('T');
    if (t == std::string_view::npos) return false;
    if (s.back() == 'Z') return true;
    std::string_view rest = s.substr(t + 1);
    return rest.find_first_of("+-") != std::string_view::npos;
}

}  // namespace zelto::i18n
