/*
 * Decides when two template names count as the same and which class a tag or attribute name falls
 * in. Names pass through ASCII case folding or NFKC normalization, and ASCII names skip the latter
 * because they are already in that form. NameIndex numbers names in the order they are added,
 * scanning a short list and probing a hash table for a long one. NameForms sits on top of it,
 * normalizing first and owning the text of the forms that differ from plain ASCII.
 */
#include "template/parser/names.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "base/utf8.hpp"
#include "template/tag_tables.hpp"

namespace zelto::template_::parser {

namespace {

char fold(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_unicode_white_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_reserved_ignoring_case(std::string_view name) noexcept {
    for (std::string_view r : reserved_tag_names)
        if (equal_ignoring_ascii_case(name, r)) return true;
    return false;
}

}  // namespace

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = fold(c);
    return out;
}

bool is_ascii_lower_form(std::string_view s) noexcept {
    for (char c : s)
        if (c >= 'A' && c <= 'Z') return false;
    return true;
}

std::string_view name_form(std::string_view name, std::string& storage) {
    // An ASCII name comes back as a view of the caller's text with storage untouched; otherwise
    // the view points into storage and dies when that string is next changed.
    if (base::is_ascii(name)) return name;
    storage = normalized_name(name);
    return storage;
}

std::string normalized_name(std::string_view name) {
    if (base::is_ascii(name)) return std::string(name);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    // If ICU reports an error, the name stands as its own form, so callers never see a failure.
    if (U_FAILURE(status)) return std::string(name);
    icu::UnicodeString out = nfkc->normalize(
        icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size()))), status);
    if (U_FAILURE(status)) return std::string(name);
    std::string utf8;
    out.toUTF8String(utf8);
    return utf8;
}

Trimmed trim_white_space(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size()) {
        auto d = base::decode_utf8(s, b);
        if (!is_unicode_white_space(d.cp)) break;
        b += d.len;
    }
    std::size_t e = s.size();
    while (e > b) {
        std::size_t p = base::char_boundary_before(s, e - 1);
        if (!is_unicode_white_space(base::decode_utf8(s, p).cp)) break;
        e = p;
    }
    // All-blank input leaves b at s.size(), so lead is the whole length and the text is empty.
    return {b, s.substr(b, e - b)};
}

bool is_reserved_structural_tag(std::string_view name) noexcept {
    // The whole name, prefix included, is compared with the table, so an entry of 16 bytes or more
    // would need this bound raised.
    return name.size() >= 2 && name.size() < 16 && has_z_prefix(name) && is_reserved_ignoring_case(name);
}

bool is_z_element_name(std::string_view name) noexcept {
    return is_z_tag_named(name, "element");
}

bool is_z_component_name(std::string_view name) noexcept {
    return is_z_tag_named(name, "component");
}

bool is_component_tag(std::string_view name) noexcept {
    return name.size() >= 2 && has_z_prefix(name) && !is_z_element_name(name) && !is_reserved_structural_tag(name);
}

bool is_element_tag(std::string_view name) noexcept {
    return name.size() < 2 || !has_z_prefix(name) || is_z_element_name(name);
}

bool is_fill_or_control_flow_tag(std::string_view name) noexcept {
    return name == "z-fill" || is_control_flow_tag(name);
}

bool is_client_directive_attr(std::string_view key) noexcept {
    if (key == "$z-props" || key == "z-$z-props") return true;
    if (has_z_prefix(key)) key.remove_prefix(2);
    // A key of just "z-" is empty by now, and front() needs a character.
    if (key.empty()) return false;
    return key.front() == '@' || (key.size() >= 5 && key.starts_with("x-on:"));
}

std::size_t NameIndex::hash(std::string_view s) const noexcept {
    std::size_t h = 14695981039346656037ull;
    for (char c : s) {
        // Names that equal() treats as the same must hash alike, so folding here has to match it.
        if (fold_case_) c = fold(c);
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    // The slot comes from the low bits, so the high ones are mixed into them.
    return h ^ (h >> 29);
}

std::size_t NameIndex::find(std::string_view name) const {
    if (slots_.empty()) {
        const std::span<const std::string_view> list = names();
        for (std::size_t i = 0; i < list.size(); ++i)
            if (equal(list[i], name)) return i;
        return npos;
    }
    const std::size_t mask = slots_.size() - 1;
    // Linear probing ends because add() keeps at least half of the slots at 0.
    for (std::size_t i = hash(name) & mask;; i = (i + 1) & mask) {
        const std::uint32_t at = slots_[i];
        if (at == 0) return npos;
        if (equal(large_[at - 1], name)) return at - 1;
    }
}

void NameIndex::place(std::size_t position) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash(large_[position]) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = static_cast<std::uint32_t>(position + 1);
}

void NameIndex::rehash(std::size_t slots) {
    slots_.assign(slots, 0);
    for (std::size_t i = 0; i < size_; ++i) place(i);
}

std::size_t NameIndex::add(std::string_view name) {
    if (size_ < in_place) {
        small_[size_] = name;
        return size_++;
    }
    // The ninth name copies the first eight over, since names() reads large_ from then on.
    if (size_ == in_place) large_.assign(small_.begin(), small_.end());
    large_.push_back(name);
    ++size_;
    if (!slots_.empty() && 2 * size_ <= slots_.size()) {
        place(size_ - 1);
    } else if (size_ > short_list) {
        // The 13th name builds 32 slots; the 17th needs 34, so the table is rebuilt with 64.
        std::size_t slots = 32;
        while (slots < 2 * size_) slots *= 2;
        rehash(slots);
    }
    return size_ - 1;
}

bool NameForms::insert(std::string_view name) {
    if (base::is_ascii(name)) return index_.insert(name);
    std::string form = normalized_name(name);
    if (index_.contains(form)) return false;
    // List nodes never move, so views of earlier forms stay valid as the set grows.
    owned_.push_front(std::move(form));
    index_.add(owned_.front());
    return true;
}

bool NameForms::contains(std::string_view name) const {
    std::string storage;
    return index_.contains(name_form(name, storage));
}

}  // namespace zelto::template_::parser
