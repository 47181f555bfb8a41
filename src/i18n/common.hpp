// Small utilities shared by the catalog runtime, the compiler and the bundle
// functions: digests, the SourceSlice text type with its JSON form, the bidi
// control test and the wire-value grammars. All are pure functions.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/range.hpp"
#include "platform/digest/sha256.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/record.hpp"
#include "platform/json/writer.hpp"

namespace zelto::i18n {

// 64 lower-case hexadecimal digits of the SHA-256 of the text's bytes.
using platform::digest::sha256_hex;

// A byte range of catalog text with the shared, immutable text that holds it.
// Offsets are absolute in the offset space of the catalog the slice came from;
// the shared text begins at `base()`. Copies share the text. Invariant:
// base <= start <= end <= base + text size, on character boundaries.
class SourceSlice {
public:
    // The empty slice at offset 0; all default slices share one empty text,
    // so records that hold slices are cheap to value-initialise before reading.
    SourceSlice() noexcept : shared_(empty_text()), start_(0), end_(0), base_(0) {}

    // A slice over a new shared copy of the whole text: start 0, base 0.
    [[nodiscard]] static SourceSlice from_text(std::string_view text);
    // A slice over `text` that begins at absolute offset `start` (base = start).
    [[nodiscard]] static SourceSlice at_offset(std::string text, std::uint64_t start);

    // The slice's own bytes; valid while any copy of the slice lives.
    [[nodiscard]] std::string_view text() const noexcept {
        return std::string_view(*shared_).substr(std::size_t(start_ - base_), std::size_t(end_ - start_));
    }
    // A sub-slice by a range relative to this slice's own text; the range is
    // clamped to the slice. The result shares the text and keeps the base.
    [[nodiscard]] SourceSlice slice(std::size_t rel_start, std::size_t rel_end) const;

    [[nodiscard]] std::uint64_t start() const noexcept { return start_; }
    [[nodiscard]] std::uint64_t end() const noexcept { return end_; }
    [[nodiscard]] std::uint64_t base() const noexcept { return base_; }
    [[nodiscard]] const std::shared_ptr<const std::string>& shared_text() const noexcept { return shared_; }

    // Equal own text and equal absolute range.
    friend bool operator==(const SourceSlice& a, const SourceSlice& b) noexcept {
        return a.start_ == b.start_ && a.end_ == b.end_ && a.text() == b.text();
    }

private:
    [[nodiscard]] static const std::shared_ptr<const std::string>& empty_text() noexcept;

    SourceSlice(std::shared_ptr<const std::string> shared, std::uint64_t start, std::uint64_t end,
                std::uint64_t base) noexcept
        : shared_(std::move(shared)), start_(start), end_(end), base_(base) {}

    std::shared_ptr<const std::string> shared_;
    std::uint64_t start_;
    std::uint64_t end_;
    std::uint64_t base_;
};

// JSON form: [own text, start, end]. Reading refuses a range that does not
// match the text's length with "invalid compiled Fluent source range".
bool json_read(platform::json::For<SourceSlice>, platform::json::Reader& r, SourceSlice& out);
void json_write(platform::json::For<SourceSlice>, platform::json::Writer& w, const SourceSlice& s);
// A slice's text, a view valid until the reader's next string, and its
// range, checked against the text's length.
bool read_source_slice(platform::json::Reader& r, std::string_view& text, std::uint64_t& start,
                       std::uint64_t& end);
// The same once its "[" is read and its first element comes next
// (for readers that tell a slice from other arrays by that element).
bool read_source_slice_fields(platform::json::Reader& r, std::string_view& text, std::uint64_t& start,
                              std::uint64_t& end);

// True when the text holds U+061C, U+200E, U+200F, U+202A..U+202E or
// U+2066..U+2069.
[[nodiscard]] bool contains_bidi_control(std::string_view text) noexcept;
[[nodiscard]] bool is_bidi_control(char32_t c) noexcept;
// The first such character in text order, or nothing.
[[nodiscard]] std::optional<base::ByteRange> find_bidi_control(std::string_view text) noexcept;

// Wire-value grammars of typed message arguments.
[[nodiscard]] bool is_integer_literal(std::string_view s) noexcept;
[[nodiscard]] bool is_decimal_literal(std::string_view s) noexcept;
[[nodiscard]] bool is_datetime_wire_value(std::string_view s) noexcept;

}  // namespace zelto::i18n
