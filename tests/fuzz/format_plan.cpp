// Fuzzes the formatter's plan-to-text steps: a random plan (line breaks, plan
// edits, start-tag layouts, protected ranges, indentations after blanks as
// written, positions in and off the text and its character boundaries) over
// random text. Collecting, validating and
// applying never crash, apply_edits never fails after validate_edits accepted,
// and the protected-range index answers as the ranges themselves do.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formatter/edits.hpp"

namespace {

using namespace zelto::formatter;

struct Bytes {
    const std::uint8_t* p;
    std::size_t n;
    std::uint8_t next() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    bool empty() const { return n == 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    Bytes in{data, size};
    std::size_t text_len = std::min<std::size_t>(in.next(), size - 1);
    std::string text(reinterpret_cast<const char*>(in.p), text_len);
    in.p += text_len;
    in.n -= text_len;
    const std::uint64_t limit = text.size() + 3;  // reach a little past the end
    auto pos = [&] { return in.empty() ? 0 : in.next() % limit; };
    auto span = [&] {
        std::uint64_t a = pos(), b = pos();
        if (in.next() % 8 != 0 && a > b) std::swap(a, b);  // mostly ordered, sometimes reversed
        return ByteSpan{a, b};
    };

    // An indentation of `column`; with the byte's top bit, also a prefix
    // anywhere (so the seeds written before prefixes read as they did).
    auto indent = [&](std::uint8_t b, std::uint64_t column) {
        Indent i{column};
        if (b & 0x80) i.prefix = span();
        return i;
    };

    LayoutPlan plan;
    std::vector<ProtectedRange> raw;
    while (!in.empty()) {
        switch (in.next() % 5) {
            case 0: {
                ByteSpan s = span();
                const std::uint8_t b = in.next();
                plan.line_breaks.push_back({s.first, s.second, indent(b, b % 6)});
                break;
            }
            case 1: {
                ByteSpan s = span();
                std::string r(in.next() % 4, static_cast<char>("x\n\xc3 "[in.next() % 4]));
                plan.edits.push_back({r, s.first, s.second});
                break;
            }
            case 2: {
                ByteSpan s = span();
                raw.push_back({s.first, std::max(s.first, s.second), (in.next() & 1) != 0});
                break;
            }
            default: {
                StartTagLayout t;
                t.tag_span = span();
                t.name_span = span();
                t.delimiter_span = span();
                const std::uint8_t b = in.next();
                t.indent = indent(b, b);
                if (in.next() & 1) t.adjacent_end_tag = span();
                std::size_t children = in.next() % 4;
                for (std::size_t i = 0; i < children; ++i) {
                    switch (in.next() % 3) {
                        case 0: t.children.push_back(AttributeNoValue{span(), span()}); break;
                        case 1: t.children.push_back(AttributeWithValue{span(), span(), span()}); break;
                        default: t.children.push_back(AttributeComment{span()}); break;
                    }
                }
                plan.tag_layouts.push_back(std::move(t));
            }
        }
    }

    // The index agrees with asking every unmerged range.
    {
        ProtectedIndex index(raw);
        for (std::uint64_t s = 0; s < limit; ++s)
            for (std::uint64_t e = s; e < limit && e < s + 4; ++e) {
                bool any = std::any_of(raw.begin(), raw.end(),
                                       [&](const ProtectedRange& r) { return edit_touches(r, s, e); });
                if (index.touches(s, e) != any) __builtin_trap();
            }
    }
    plan.protected_ranges = raw;
    merge_protected_ranges(plan.protected_ranges);

    auto edits = collect_pass_edits(text, plan);
    if (!edits) return 0;
    for (std::size_t i = 1; i < edits->size(); ++i) {
        const SourceEdit& a = (*edits)[i - 1];
        const SourceEdit& b = (*edits)[i];
        if (a.start > b.start || (a.start == b.start && a.end > b.end)) __builtin_trap();
    }
    auto valid = validate_edits(text, *edits, plan.protected_ranges);
    auto out = apply_edits(text, *edits);
    if (valid && !out) __builtin_trap();
    return 0;
}
