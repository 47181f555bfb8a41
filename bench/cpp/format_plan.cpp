// One formatter pass's plan-to-text steps (collect, validate, apply) over a
// large text, against one plain copy of that text in the same run. Sizes:
// 10 MB with 1e5 edits and 1e5 protected ranges, then ten times both.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "formatter/edits.hpp"
#include "template_corpus.hpp"

namespace {

using namespace zelto::formatter;

// 100 bytes: a start tag with loose spacing, text with a two-byte character,
// and a gap of spaces before the next chunk.
constexpr std::string_view chunk =
    "<div  id = \"x\"   class=\"yy\" >some text \xc3\xa9 more words in the body of it ....................</div>   ";
static_assert(chunk.size() == 100);

struct Workload {
    std::string text;
    LayoutPlan plan;
};

Workload make_workload(std::size_t chunks) {
    Workload w;
    w.text.reserve(chunks * chunk.size());
    for (std::size_t i = 0; i < chunks; ++i) w.text.append(chunk);
    const std::size_t gap = chunk.size() - 3, body = 29, tag_end = 29;
    for (std::size_t i = 0; i < chunks; ++i) {
        std::uint64_t base = i * chunk.size();
        if (i % 2 == 0) w.plan.line_breaks.push_back({base + gap, base + chunk.size(), 2});
        else w.plan.edits.push_back({" ", base + gap, base + chunk.size()});
        // The body text is protected; every 50th range reaches into the gap,
        // which silences that chunk's edit.
        std::uint64_t protect_end = i % 50 == 0 ? base + gap + 1 : base + gap - 10;
        w.plan.protected_ranges.push_back({base + body, protect_end, false});
        if (i % 10 == 0) {
            StartTagLayout t;
            t.tag_span = {base, base + tag_end};
            t.name_span = {base + 1, base + 4};
            t.delimiter_span = {base + tag_end - 1, base + tag_end};
            t.children.push_back(AttributeWithValue{{base + 11, base + 14}, {base + 6, base + 14}, {base + 6, base + 8}});
            t.children.push_back(AttributeWithValue{{base + 23, base + 27}, {base + 17, base + 27}, {base + 17, base + 22}});
            t.indent = 2;
            w.plan.tag_layouts.push_back(std::move(t));
        }
    }
    return w;
}

// Best CPU time of one call after a warm-up: the machine is shared, and
// preemption is not our cost.
template <class F>
double best_seconds(F&& f, int repeat) {
    f();
    double best = 1e9;
    for (int i = 0; i < repeat; ++i) {
        const double t0 = bench::cpu_seconds();
        f();
        best = std::min(best, bench::cpu_seconds() - t0);
    }
    return best;
}

volatile std::size_t sink;

double run(std::size_t chunks, int repeat, double& copy_seconds) {
    Workload w = make_workload(chunks);
    copy_seconds = best_seconds(
        [&] {
            std::string copy(w.text);
            sink = copy.size() + static_cast<unsigned char>(copy[copy.size() / 2]);
        },
        repeat);
    std::size_t edit_count = 0;
    double pass = best_seconds(
        [&] {
            auto edits = collect_pass_edits(w.text, w.plan);
            if (!edits || !validate_edits(w.text, *edits, w.plan.protected_ranges)) std::abort();
            auto out = apply_edits(w.text, *edits);
            if (!out) std::abort();
            edit_count = edits->size();
            sink = out->size();
        },
        repeat);
    std::printf("format plan %6.1f MB, %8zu edits, %8zu protected: pass %8.2f ms, copy %7.2f ms, ratio %5.2fx\n",
                w.text.size() / 1e6, edit_count, w.plan.protected_ranges.size(), pass * 1e3, copy_seconds * 1e3,
                pass / copy_seconds);
    return pass;
}

}  // namespace

int main() {
    double copy1 = 0, copy10 = 0;
    double one = run(100000, 7, copy1);
    double ten = run(1000000, 3, copy10);
    std::printf("format plan scaling: 10x input and plan takes %.2fx the time\n", ten / one);
    return 0;
}
