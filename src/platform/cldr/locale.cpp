// Strict Unicode BCP 47 parser and standard-form writer. No locale data here:
// canonicalisation and likely subtags are in locale_data.cpp.
#include "platform/cldr/locale.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace zelto::platform::cldr {

namespace {

// Turns the text of a locale identifier into a Locale and writes a Locale back as text. Parsing is
// one forward pass: parse_locale_into() drives a Subtags cursor through language, script, region
// and variants, then hands the same cursor to the reader of each extension, so error offsets refer
// to the whole text. Character tests decide which slot a subtag fits, and sorting and removal of
// repeats happen as each part is finished. The writer does no sorting or casing of its own, so it
// gives standard text only for a Locale already in the order and casing that the parser leaves.
constexpr bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }
// ASCII only and independent of the C locale; bytes outside A to Z come back unchanged.
constexpr char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
constexpr char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// True for an empty text, as are all_alnum() and all_digit(), so callers that must refuse an empty
// subtag test the size as well.
bool all_alpha(std::string_view s) {
    for (char c : s)
        if (!is_alpha(c)) return false;
    return true;
}
bool all_alnum(std::string_view s) {
    for (char c : s)
        if (!is_alnum(c)) return false;
    return true;
}
bool all_digit(std::string_view s) {
    for (char c : s)
        if (!is_digit(c)) return false;
    return true;
}

bool is_language(std::string_view s) {
    // Four letters are left out on purpose of the ranges: that length belongs to scripts, so
    // "Latn" or "root" cannot stand first.
    return ((s.size() >= 2 && s.size() <= 3) || (s.size() >= 5 && s.size() <= 8)) && all_alpha(s);
}
bool is_script(std::string_view s) { return s.size() == 4 && all_alpha(s); }
bool is_region(std::string_view s) { return (s.size() == 2 && all_alpha(s)) || (s.size() == 3 && all_digit(s)); }
bool is_variant(std::string_view s) {
    // The leading digit keeps four-character variants apart from scripts: "1994" is a variant,
    // "Latn" is not. Longer variants cannot be confused with a script or region, which have at
    // most four characters.
    return ((s.size() >= 5 && s.size() <= 8) && all_alnum(s)) || (s.size() == 4 && is_digit(s[0]) && all_alnum(s));
}

// Sorts (key, input index) pairs by key, then index. Many variants go through
// a byte-wise radix sort, so that their cost grows linearly.
void sort_keyed(std::vector<std::pair<std::uint64_t, std::size_t>>& keyed) {
    // Below this size a comparison sort does the job. The index in each pair breaks ties, so both
    // branches give the same order.
    if (keyed.size() < 256) {
        std::sort(keyed.begin(), keyed.end());
        return;
    }
    // Stable passes from the lowest byte keep the input order within a key.
    std::vector<std::pair<std::uint64_t, std::size_t>> buffer(keyed.size());
    for (int shift = 0; shift < 64; shift += 8) {
        std::size_t counts[257] = {};
        // Counting one place higher makes the running sum below turn counts[b] into the number of
        // entries whose byte is less than b, which is the first output position for byte b.
        for (const auto& e : keyed) ++counts[((e.first >> shift) & 0xFF) + 1];
        // With a single byte value the pass would move nothing. Variants of five characters leave
        // the three lowest bytes zero, so three of the eight passes end here. Reading keyed[0] is
        // fine because this branch has at least 256 entries.
        if (counts[((keyed[0].first >> shift) & 0xFF) + 1] == keyed.size()) continue;  // one byte value
        for (std::size_t b = 1; b <= 256; ++b) counts[b] += counts[b - 1];
        // The increment moves to the next free place for that byte, and reading the entries front
        // to back is what makes the pass stable.
        for (const auto& e : keyed) buffer[counts[(e.first >> shift) & 0xFF]++] = e;
        // The swap puts the result back in keyed after each pass that ran, so skipped passes never
        // leave it in the buffer.
        keyed.swap(buffer);
    }
}

// Sorts variants (lower case, at most eight characters) and finds a repeat:
// the offset of the first variant, in input order, that repeats an earlier
// one, if any. Sorting packed keys keeps thousands of variants cheap.
std::optional<std::size_t> sort_variants(std::vector<std::string>& variants, const std::vector<std::size_t>& offsets) {
    if (variants.size() < 2) return std::nullopt;
    // The first character goes into the highest byte and short variants are filled with zeros, so
    // integer order equals text order and a prefix sorts first. Two variants share a key only if
    // they are equal, which holds because none is longer than eight characters.
    auto pack = [](const std::string& v) {
        std::uint64_t key = 0;
        for (std::size_t k = 0; k < 8; ++k)
            key = (key << 8) | (k < v.size() ? static_cast<unsigned char>(v[k]) : 0u);
        return key;
    };
    std::vector<std::pair<std::uint64_t, std::size_t>> keyed(variants.size());
    for (std::size_t k = 0; k < variants.size(); ++k) keyed[k] = {pack(variants[k]), k};
    sort_keyed(keyed);
    std::optional<std::size_t> repeat;
    for (std::size_t k = 1; k < keyed.size(); ++k) {
        // Within a run of equal keys, input order: the second one repeats.
        if (keyed[k].first == keyed[k - 1].first && (k < 2 || keyed[k - 2].first != keyed[k].first)) {
            std::size_t at = offsets[keyed[k].second];
            // Runs come in key order, not input order, so the smallest offset has to be kept. In
            // "sl-rozaj-biske-biske-rozaj" the repeats are at 15 (biske) and 21 (rozaj), and 15 is
            // reported.
            if (!repeat || at < *repeat) repeat = at;
        }
    }
    // Returning before the strings are moved leaves the variants in input order when there is a
    // repeat.
    if (repeat) return repeat;
    std::vector<std::string> sorted(variants.size());
    for (std::size_t k = 0; k < keyed.size(); ++k) sorted[k] = std::move(variants[keyed[k].second]);
    variants = std::move(sorted);
    return std::nullopt;
}
bool is_singleton(std::string_view s) { return s.size() == 1 && is_alnum(s[0]); }
bool is_alnum_run(std::string_view s, std::size_t lo, std::size_t hi) {
    return s.size() >= lo && s.size() <= hi && all_alnum(s);
}
// The second character separates the two kinds of key: a letter here ("ca"), a digit in is_tkey()
// ("m0"). No subtag passes both tests.
bool is_ukey(std::string_view s) { return s.size() == 2 && is_alnum(s[0]) && is_alpha(s[1]); }
bool is_tkey(std::string_view s) { return s.size() == 2 && is_alpha(s[0]) && is_digit(s[1]); }

std::string to_lower(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = lower(c);
    return r;
}

// Appends without a temporary string. The view must not point into `out`, since the resize may
// move its buffer.
void append_lower(std::string& out, std::string_view s) {
    std::size_t at = out.size();
    out.resize(at + s.size());
    for (std::size_t k = 0; k < s.size(); ++k) out[at + k] = lower(s[k]);
}

// Walks the subtags of a text; `at_end` once the last one was taken.
class Subtags {
public:
    // The first subtag is loaded at once, so current() can be read straight after construction. An
    // empty text yields one empty subtag rather than none.
    explicit Subtags(std::string_view text) : text_(text) { advance(); }
    [[nodiscard]] bool at_end() const { return done_; }
    [[nodiscard]] std::string_view current() const { return cur_; }
    // At the end, current() and offset() still hold the values of the last subtag, so callers test
    // at_end() before they look at either.
    [[nodiscard]] std::size_t offset() const { return start_; }
    // At most this many subtags remain (each takes a character and a hyphen).
    [[nodiscard]] std::size_t remaining_bound() const { return (text_.size() - start_) / 2 + 1; }
    void advance() {
        // The test is "greater than", not "at least", so that a trailing hyphen gives a final
        // empty subtag. For "en-" the next start is 3, equal to the size: an empty subtag is
        // delivered at offset 3 and then refused by the parser.
        if (next_ > text_.size()) {
            done_ = true;
            return;
        }
        start_ = next_;
        std::size_t dash = text_.find('-', start_);
        if (dash == std::string_view::npos) dash = text_.size();
        cur_ = text_.substr(start_, dash - start_);
        next_ = dash + 1;
    }

private:
    std::string_view text_;
    std::string_view cur_;
    std::size_t start_ = 0;
    std::size_t next_ = 0;
    bool done_ = false;
};

using Fail = zelto::unexpected<LocaleError>;

// Converts to either failure form: the error record itself or an unexpected.
struct FailAt {
    LocaleErrorKind kind;
    std::size_t offset;
    operator LocaleError() const { return LocaleError{kind, offset}; }
    operator std::optional<LocaleError>() const { return LocaleError{kind, offset}; }
    template <class T>
    operator zelto::expected<T, LocaleError>() const {
        return Fail(LocaleError{kind, offset});
    }
};

// The return type stays open, so the same call serves parse_unicode() and parse_transformed(),
// which return an expected, and parse_locale_into(), which returns an optional error.
FailAt fail(LocaleErrorKind kind, std::size_t offset) { return FailAt{kind, offset}; }

// -u-: attributes, then keywords with their types. Stops at the next singleton.
zelto::expected<void, LocaleError> parse_unicode(Subtags& it, std::size_t singleton_offset, Locale& out) {
    bool any = false;
    // Length alone tells the parts apart: attributes and type subtags have three to eight
    // characters, keys have two and singletons one.
    while (!it.at_end() && is_alnum_run(it.current(), 3, 8)) {
        out.unicode_attributes.push_back(to_lower(it.current()));
        any = true;
        it.advance();
    }
    while (!it.at_end() && is_ukey(it.current())) {
        UnicodeKeyword kw{to_lower(it.current()), {}};
        it.advance();
        while (!it.at_end() && is_alnum_run(it.current(), 3, 8)) {
            // The subtags of a type are joined into one value, so "ca-islamic-civil" is stored as
            // key "ca" with value "islamic-civil".
            if (!kw.value.empty()) kw.value.push_back('-');
            append_lower(kw.value, it.current());
            it.advance();
        }
        // "true" is the implied value and is not written.
        if (kw.value == "true") kw.value.clear();
        out.unicode_keywords.push_back(std::move(kw));
        any = true;
    }
    // Whatever stopped the loops must open another extension. This also catches the empty subtag
    // of "en-u-", reported at offset 5, while a bare "en-u" falls to the next check and is
    // reported at the singleton, offset 3.
    if (!it.at_end() && !is_singleton(it.current())) return fail(LocaleErrorKind::invalid_extension, it.offset());
    if (!any) return fail(LocaleErrorKind::invalid_extension, singleton_offset);
    std::sort(out.unicode_attributes.begin(), out.unicode_attributes.end());
    // std::unique removes only neighbours, so the sort has to come first.
    out.unicode_attributes.erase(std::unique(out.unicode_attributes.begin(), out.unicode_attributes.end()),
                                 out.unicode_attributes.end());
    // A repeated key: the first one counts.
    std::stable_sort(out.unicode_keywords.begin(), out.unicode_keywords.end(),
                     [](const UnicodeKeyword& a, const UnicodeKeyword& b) { return a.key < b.key; });
    out.unicode_keywords.erase(std::unique(out.unicode_keywords.begin(), out.unicode_keywords.end(),
                                           [](const UnicodeKeyword& a, const UnicodeKeyword& b) {
                                               // Values are not compared:
                                               // "nu-latn-ca-buddhist-nu-arab" becomes
                                               // "ca-buddhist" and "nu-latn". The stable sort above
                                               // is what keeps the first "nu" in front.
                                               return a.key == b.key;
                                           }),
                               out.unicode_keywords.end());
    return {};
}

// -t-: an optional source language identifier, then fields of a key and values.
zelto::expected<void, LocaleError> parse_transformed(Subtags& it, std::size_t singleton_offset, Locale& out) {
    bool any = false;
    // A field key such as "m0" contains a digit and so is never taken for a language. Script,
    // region and variants are accepted only after a language.
    if (!it.at_end() && is_language(it.current())) {
        append_lower(out.transformed_lang, it.current());
        it.advance();
        if (!it.at_end() && is_script(it.current())) {
            out.transformed_lang.push_back('-');
            // The source language is kept wholly in lower case, unlike the main identifier, where
            // scripts are title case and regions upper case.
            append_lower(out.transformed_lang, it.current());
            it.advance();
        }
        if (!it.at_end() && is_region(it.current())) {
            out.transformed_lang.push_back('-');
            append_lower(out.transformed_lang, it.current());
            it.advance();
        }
        std::vector<std::string> variants;
        std::vector<std::size_t> offsets;
        while (!it.at_end() && is_variant(it.current())) {
            variants.push_back(to_lower(it.current()));
            offsets.push_back(it.offset());
            it.advance();
        }
        // The same rule as for the main variants, but inside an extension a repeat counts as an
        // invalid extension.
        if (auto repeat = sort_variants(variants, offsets)) return fail(LocaleErrorKind::invalid_extension, *repeat);
        for (const std::string& v : variants) {
            out.transformed_lang.push_back('-');
            out.transformed_lang += v;
        }
        any = true;
    }
    while (!it.at_end() && is_tkey(it.current())) {
        TransformedField field{to_lower(it.current()), {}};
        // Taken before the cursor moves on, so that a key without a value is reported at the key
        // itself.
        std::size_t key_offset = it.offset();
        it.advance();
        while (!it.at_end() && is_alnum_run(it.current(), 3, 8)) {
            if (!field.value.empty()) field.value.push_back('-');
            append_lower(field.value, it.current());
            it.advance();
        }
        // Unlike a -u- keyword, a field has no implied value, so a key alone is an error. This is
        // checked before repeated keys are dropped, so a later repeat must be well formed too.
        if (field.value.empty()) return fail(LocaleErrorKind::invalid_extension, key_offset);
        out.transformed_fields.push_back(std::move(field));
        any = true;
    }
    if (!it.at_end() && !is_singleton(it.current())) return fail(LocaleErrorKind::invalid_extension, it.offset());
    if (!any) return fail(LocaleErrorKind::invalid_extension, singleton_offset);
    // Stability matters here as well: std::unique keeps the first of each run, which must be the
    // field given first.
    std::stable_sort(out.transformed_fields.begin(), out.transformed_fields.end(),
                     [](const TransformedField& a, const TransformedField& b) { return a.key < b.key; });
    out.transformed_fields.erase(std::unique(out.transformed_fields.begin(), out.transformed_fields.end(),
                                             [](const TransformedField& a, const TransformedField& b) {
                                                 return a.key == b.key;
                                             }),
                                 out.transformed_fields.end());
    return {};
}

}  // namespace

std::string_view describe(LocaleErrorKind kind) {
    switch (kind) {
        case LocaleErrorKind::invalid_language: return "The given language subtag is invalid";
        case LocaleErrorKind::invalid_subtag: return "Invalid subtag";
        case LocaleErrorKind::invalid_extension: return "Invalid extension";
        case LocaleErrorKind::duplicated_extension: return "Duplicated extension";
    }
    // Reached only by a value that is none of the enumerators. With no default case in the switch,
    // compilers can warn when a new kind is added without a text.
    return "Invalid subtag";
}

// The key is compared exactly, so it must be in lower case. The view points into this Locale and
// must not be used after the keyword is changed or the Locale is gone.
std::optional<std::string_view> Locale::unicode_keyword(std::string_view key) const {
    for (const UnicodeKeyword& kw : unicode_keywords)
        if (kw.key == key) return std::string_view(kw.value);
    return std::nullopt;
}

zelto::expected<Locale, LocaleError> parse_locale(std::string_view text) {
    zelto::expected<Locale, LocaleError> result;
    // A default-made result already holds an empty Locale, which is filled in place without a
    // later move. On failure the error replaces it, so a half-filled Locale never reaches the
    // caller.
    if (auto e = parse_locale_into(text, *result)) result = zelto::unexpected(*e);
    return result;
}

std::optional<LocaleError> parse_locale_into(std::string_view text, Locale& out) {
    Subtags it(text);
    if (!is_language(it.current())) return fail(LocaleErrorKind::invalid_language, 0);
    // Appends instead of assigning, as do the lists below, which is why `out` has to be empty on
    // entry.
    append_lower(out.language, it.current());
    it.advance();
    // Each slot is optional but the order is fixed. In "en-US-Latn" the region is taken first,
    // "Latn" then fits neither region nor variant, and the singleton check below refuses it at
    // offset 6.
    if (!it.at_end() && is_script(it.current())) {
        std::string_view s = it.current();
        out.script.assign(4, '\0');
        out.script[0] = upper(s[0]);
        for (std::size_t k = 1; k < 4; ++k) out.script[k] = lower(s[k]);
        it.advance();
    }
    if (!it.at_end() && is_region(it.current())) {
        std::string_view s = it.current();
        out.region.assign(s.size(), '\0');
        for (std::size_t k = 0; k < s.size(); ++k) out.region[k] = upper(s[k]);
        it.advance();
    }
    {
        // A repeated variant is not well formed; the first repeat is reported.
        std::vector<std::size_t> offsets;
        if (!it.at_end() && is_variant(it.current())) {
            // Variants take at least four characters and a hyphen.
            std::size_t bound = std::min(it.remaining_bound(), (it.remaining_bound() * 2) / 5 + 1);
            // Reserving only once a variant is seen spares plain identifiers the allocation. For a
            // remaining "1994-1996" (nine characters) remaining_bound() is 5 and the bound 3,
            // enough for both variants without growing either list.
            out.variants.reserve(bound);
            offsets.reserve(bound);
        }
        while (!it.at_end() && is_variant(it.current())) {
            out.variants.push_back(to_lower(it.current()));
            offsets.push_back(it.offset());
            it.advance();
        }
        if (auto repeat = sort_variants(out.variants, offsets)) return fail(LocaleErrorKind::invalid_subtag, *repeat);
    }
    if (it.at_end()) return std::nullopt;

    // One flag for each possible singleton, ten digits and 26 letters.
    bool seen[36] = {};
    while (!it.at_end()) {
        if (!is_singleton(it.current())) {
            return fail(out.has_extensions() ? LocaleErrorKind::invalid_extension : LocaleErrorKind::invalid_subtag,
                        it.offset());
        }
        char singleton = lower(it.current()[0]);
        std::size_t singleton_offset = it.offset();
        // Digits take slots 0 to 9 and letters 10 to 35, so 'u' is 30. Lowering the letter first
        // makes "U" and "u" the same singleton, and is_singleton() has already ruled out
        // characters that would fall outside the array.
        int slot = is_digit(singleton) ? singleton - '0' : 10 + (singleton - 'a');
        // The second occurrence is reported: "en-a-bb-a-cc" fails at offset 8.
        if (seen[slot]) return fail(LocaleErrorKind::duplicated_extension, singleton_offset);
        seen[slot] = true;
        it.advance();
        if (singleton == 'u') {
            // The reader leaves the cursor on the next singleton or at the end, which is what the
            // outer loop expects.
            if (auto r = parse_unicode(it, singleton_offset, out); !r) return r.error();
        } else if (singleton == 't') {
            if (auto r = parse_transformed(it, singleton_offset, out); !r) return r.error();
        } else if (singleton == 'x') {
            // Private use runs to the end of the text. Single characters are ordinary subtags
            // here, so in "en-x-u-ca" the "u" opens no extension. Order and repeats are kept as
            // given.
            while (!it.at_end()) {
                if (!is_alnum_run(it.current(), 1, 8)) return fail(LocaleErrorKind::invalid_extension, it.offset());
                out.private_use.push_back(to_lower(it.current()));
                it.advance();
            }
            if (out.private_use.empty()) return fail(LocaleErrorKind::invalid_extension, singleton_offset);
        } else {
            OtherExtension ext{singleton, {}};
            // The minimum of two characters lets a single character end the body and start the
            // next extension.
            while (!it.at_end() && is_alnum_run(it.current(), 2, 8)) {
                if (!ext.value.empty()) ext.value.push_back('-');
                append_lower(ext.value, it.current());
                it.advance();
            }
            if (!it.at_end() && !is_singleton(it.current()))
                return fail(LocaleErrorKind::invalid_extension, it.offset());
            if (ext.value.empty()) return fail(LocaleErrorKind::invalid_extension, singleton_offset);
            out.other_extensions.push_back(std::move(ext));
        }
    }
    // The seen flags guarantee distinct singletons, so there are no ties to settle. The writer
    // depends on this order.
    std::sort(out.other_extensions.begin(), out.other_extensions.end(),
              [](const OtherExtension& a, const OtherExtension& b) { return a.singleton < b.singleton; });
    return std::nullopt;
}

void write_locale_to(std::string& out, const Locale& l) {
    if (!l.has_extensions() && l.variants.empty()) {
        // The common case in one allocation-free step (short texts stay inline).
        std::size_t at = out.size();
        // The 5 is a hyphen and four letters, so a script must be empty or exactly four characters
        // long for the copies below to fit. "zh-Hant-TW" takes 2 + 5 + 3 = 10.
        out.resize(at + l.language.size() + (l.script.empty() ? 0 : 5) + (l.region.empty() ? 0 : l.region.size() + 1));
        // Fetched after the resize, which may have moved the buffer.
        char* p = out.data() + at;
        p = std::copy(l.language.begin(), l.language.end(), p);
        if (!l.script.empty()) {
            *p++ = '-';
            p = std::copy(l.script.begin(), l.script.end(), p);
        }
        if (!l.region.empty()) {
            *p++ = '-';
            std::copy(l.region.begin(), l.region.end(), p);
        }
        return;
    }
    out += l.language;
    if (!l.script.empty()) {
        out.push_back('-');
        out += l.script;
    }
    if (!l.region.empty()) {
        out.push_back('-');
        out += l.region;
    }
    for (const std::string& v : l.variants) {
        out.push_back('-');
        out += v;
    }
    // Extensions in singleton order: digits, then letters; 't' and 'u' take
    // their places among the others, private use comes after all of them.
    auto write_other = [&](const OtherExtension& e) {
        out.push_back('-');
        out.push_back(e.singleton);
        out.push_back('-');
        out += e.value;
    };
    // This position is shared by the calls of write_others_before(), each of which resumes where
    // the last one stopped. With singletons 'a' and 'v', 'a' is written before -t- and -u-, and
    // 'v' after them.
    auto other = l.other_extensions.begin();
    auto write_others_before = [&](char singleton) {
        while (other != l.other_extensions.end() && other->singleton < singleton) write_other(*other++);
    };
    write_others_before('t');
    if (!l.transformed_lang.empty() || !l.transformed_fields.empty()) {
        out += "-t";
        if (!l.transformed_lang.empty()) {
            out.push_back('-');
            out += l.transformed_lang;
        }
        for (const TransformedField& f : l.transformed_fields) {
            out.push_back('-');
            out += f.key;
            out.push_back('-');
            // Written without a test for emptiness, since the parser accepts no field without a
            // value.
            out += f.value;
        }
    }
    write_others_before('u');
    if (!l.unicode_attributes.empty() || !l.unicode_keywords.empty()) {
        out += "-u";
        for (const std::string& a : l.unicode_attributes) {
            out.push_back('-');
            out += a;
        }
        for (const UnicodeKeyword& k : l.unicode_keywords) {
            out.push_back('-');
            out += k.key;
            // An empty value stands for "true" and gives the key alone, as in "en-u-kn".
            if (!k.value.empty()) {
                out.push_back('-');
                out += k.value;
            }
        }
    }
    // The comparison is strict, so the limit must lie past 'z' for an extension with that
    // singleton to be written.
    write_others_before('z' + 1);
    if (!l.private_use.empty()) {
        out += "-x";
        for (const std::string& p : l.private_use) {
            out.push_back('-');
            out += p;
        }
    }
}

std::string write_locale(const Locale& locale) {
    std::string out;
    write_locale_to(out, locale);
    return out;
}

std::string write_language_identifier(const Locale& locale) {
    // Only the base fields are copied, so the extension lists stay empty and the given Locale is
    // untouched: "en-US-u-ca-buddhist" gives "en-US".
    Locale base;
    base.language = locale.language;
    base.script = locale.script;
    base.region = locale.region;
    base.variants = locale.variants;
    return write_locale(base);
}

}  // namespace zelto::platform::cldr
