// Python rendering of the compiler's output values: one generate_template()
// function whose body line holds the whole node list.
#include "template/lang/python_provider.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <new>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/format.hpp"
#include "base/utf8.hpp"
#include "platform/python/host_nesting.hpp"
#include "platform/python/python.hpp"

namespace zelto::template_ {

namespace {

// Str texts go between triple double quotes. Backslash, double quote and
// carriage return are escaped so the literal cannot end early or change its
// line ends; NUL is escaped too, since Python refuses source holding it.
// Per byte: whether a Str literal escapes it, and whether a PlainStr literal
// must look at it (C2 may open a C1 control).
constexpr std::uint8_t str_escaped = 1, plain_examined = 2;
constexpr std::array<std::uint8_t, 256> literal_classes = [] {
    std::array<std::uint8_t, 256> t{};
    for (const unsigned char c : {'\\', '"', '\r', '\0'}) t[c] |= str_escaped;
    for (std::size_t c = 0; c < 0x20; ++c) t[c] |= plain_examined;
    for (const unsigned char c : {'\\', '"', '\x7f', '\xc2'}) t[c] |= plain_examined;
    return t;
}();
[[nodiscard]] inline bool is_str_escaped(char c) noexcept {
    return (literal_classes[static_cast<unsigned char>(c)] & str_escaped) != 0;
}
// What a Str literal writes for a byte it escapes.
[[nodiscard]] constexpr std::string_view str_escape(char c) noexcept {
    switch (c) {
        case '\\': return R"(\\)";
        case '"': return R"(\")";
        case '\r': return R"(\r)";
        default: return R"(\x00)";
    }
}

// The first character of [p, end) that a Str literal escapes, or end. Markup
// text runs long between quotes, so it is scanned sixteen bytes at a time.
inline const char* find_str_escaped(const char* p, const char* end) noexcept {
#if defined(__SSE2__)
    const __m128i bslash = _mm_set1_epi8('\\');
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i nul = _mm_setzero_si128();
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, bslash), _mm_cmpeq_epi8(v, quote)),
                                         _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, nul)));
        if (const int bits = _mm_movemask_epi8(hit)) return p + __builtin_ctz(static_cast<unsigned>(bits));
    }
#endif
    while (p < end && !is_str_escaped(*p)) ++p;
    return p;
}

template <class Out>
void append_str_text(Out& out, std::string_view text) {
    const char* done = text.data();
    const char* const end = done + text.size();
    for (const char* p = find_str_escaped(done, end); p != end; p = find_str_escaped(p, end)) {
        out.append(done, static_cast<std::size_t>(p - done));
        out += str_escape(*p);
        done = ++p;
    }
    out.append(done, static_cast<std::size_t>(end - done));
}

template <class Out>
void append_str_literal(Out& out, std::string_view text) {
    out += R"(""")";
    append_str_text(out, text);
    out += R"(""")";
}

// PlainStr texts (names, fixed words) go between single double quotes. A name
// from a hand-built tree or an unexamined fallback value may hold a quote or a
// line break, which would end the literal and run the rest as code; every
// character that could do so is escaped, and so is every other control
// character. Texts without such characters render unchanged.
template <class Out>
void append_plain_literal(Out& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t done = 0;
    std::size_t i = 0;
    while (i < text.size() && !(literal_classes[static_cast<unsigned char>(text[i])] & plain_examined)) ++i;
    for (; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // A C1 control (U+0080 to U+009F) is the two bytes C2 80 to C2 9F.
        const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0 &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80;
        if (c >= 0x20 && c != 0x7F && c != '"' && c != '\\' && !c1) continue;
        out.append(text.data() + done, i - done);
        if (c1) c = static_cast<unsigned char>(text[++i]);
        done = i + 1;
        switch (c) {
            case '\\': out += R"(\\)"; break;
            case '"': out += R"(\")"; break;
            case '\n': out += R"(\n)"; break;
            case '\r': out += R"(\r)"; break;
            case '\t': out += R"(\t)"; break;
            default:
                out += R"(\x)";
                out += hex[c >> 4];
                out += hex[c & 0xF];
        }
    }
    out.append(text.data() + done, text.size() - done);
    out += '"';
}

// CPython's tokenizer refuses source with 200 or more brackets open at once.
constexpr std::size_t python_max_open_brackets = 200;

// Deepest bracket nesting inside a piece of raw code (its tokens, so brackets
// in string literals do not count). Raw code the tokenizer refuses (too many
// brackets among the reasons) could not be compiled by the host either.
std::size_t raw_nesting(std::string_view code) {
    if (std::none_of(code.begin(), code.end(), [](char c) { return c == '(' || c == '[' || c == '{'; })) return 0;
    return platform::python::deepest_bracket(code).value_or(python_max_open_brackets);
}

// The host parser's levels (platform/python/host_nesting.hpp), counted in the
// same walk as the brackets: a call, tuple or list nests 24 to 31 of them for
// each of its brackets, so a page can stay under 200 brackets and still be
// deeper than the parser reads. Counted from the body list's place, which lies
// 3 levels nearer the parser's start than the top of an eval text (measured,
// as every figure there, on 3.10 to 3.13).
namespace host = platform::python::host;
constexpr std::size_t body_list_rise = 3;

// A member's place, from its container's.
constexpr std::size_t member_levels(CodeKind kind, std::size_t i) noexcept {
    switch (kind) {
        case CodeKind::Call: return host::call_argument(i);
        case CodeKind::Tuple: return host::tuple_element(i);
        default: return host::list_element(i);
    }
}
// A container's deepest point but for its members that are containers: its
// last member read as a string, the costliest leaf (the leaves are not
// measured one by one: the few levels this may add are worth less than the
// time), or the parser's retry after the trailing comma that every tuple and
// list here ends with, or in an empty bracket.
constexpr std::size_t contents_levels(CodeKind kind, std::size_t count) noexcept {
    const std::size_t retry = kind == CodeKind::Call && count > 0 ? 0 : member_levels(kind, count) + host::retry;
    return count == 0 ? retry : std::max(member_levels(kind, count - 1) + host::string_leaf, retry);
}
// A range tuple "(start, end,)" from its place, as measured.
constexpr std::size_t range_levels = member_levels(CodeKind::Tuple, 2) + host::retry;
// Raw code without brackets counts as a leaf of its container; raw code with
// brackets counts each as the costliest one.
constexpr std::size_t raw_levels(std::size_t nesting) noexcept {
    return nesting * host::tuple_element(2) + host::string_leaf;
}
// A member lies at most this far below its container's place, and a
// container's contents (a range tuple's too) at most this far below its own.
constexpr std::size_t costliest_member = host::tuple_element(2);
constexpr std::size_t costliest_contents = costliest_member + host::string_leaf;
static_assert(costliest_contents >= range_levels && costliest_contents >= contents_levels(CodeKind::Tuple, 0));
// The code writer measures only containers this many deep or deeper (the body
// list is the first): one less deep lies at most costliest_member a level
// below its container's place, and cannot reach the parser's bound. Past the
// bracket bound, where the code is refused anyway, it measures none, so that
// each measure walks fewer than 200 containers.
constexpr std::size_t measured_depth =
    (host::max_parser_level + body_list_rise - costliest_contents) / costliest_member + 2;
constexpr bool is_measured(std::size_t depth) noexcept {
    return depth >= measured_depth && depth < python_max_open_brackets;
}

// Prints values and, in the same walk, measures the brackets the printed code
// keeps open at its deepest point and the host parser's deepest level in it,
// from the place (`at`) of the value printed. Values the printer owns (not
// const) are released one by one right after they are printed, while still in
// the cache. Recursion follows template nesting, which the compiler bounds.
template <class Out>
class Printer {
public:
    explicit Printer(Out& out, bool measure) noexcept : out_(out), measure_(measure) {}

    template <class V>
    void value(V& v, std::size_t at = 0) {
        switch (v.kind) {
            case CodeKind::Raw:
                out_ += v.text;
                if (measure_) {
                    const std::size_t nesting = raw_nesting(v.text);
                    reach(depth_ + nesting);
                    if (nesting != 0) reach_level(at + raw_levels(nesting));
                }
                return;
            case CodeKind::Str:
                append_str_literal(out_, v.text);
                return;
            case CodeKind::PlainStr:
                append_plain_literal(out_, v.text);
                return;
            case CodeKind::Int: {
                char buf[24];
                auto r = std::to_chars(buf, buf + sizeof buf, v.number);
                out_.append(buf, static_cast<std::size_t>(r.ptr - buf));
                return;
            }
            case CodeKind::Bool:
                out_ += v.as_bool() ? "True" : "False";
                return;
            case CodeKind::Tuple:
                open();
                if (v.items.empty()) {
                    out_ += "()";
                } else {
                    out_ += '(';
                    items(v.items, CodeKind::Tuple, at);
                    out_ += ",)";
                }
                reach_level(at + contents_levels(CodeKind::Tuple, v.items.size()));
                --depth_;
                return;
            case CodeKind::List:
                open();
                list(v.items, at);
                --depth_;
                return;
            case CodeKind::Call:
                open();
                out_ += v.text;
                out_ += '(';
                items(v.items, CodeKind::Call, at);
                out_ += ')';
                reach_level(at + contents_levels(CodeKind::Call, v.items.size()));
                --depth_;
                return;
        }
    }

    template <class Values>
    void items(Values& vs, CodeKind kind = CodeKind::List, std::size_t at = 0) {
        for (std::size_t i = 0; i < vs.size(); ++i) {
            if (i != 0) out_ += ", ";
            value(vs[i], at + member_levels(kind, i));
            if constexpr (!std::is_const_v<Values>) vs[i] = CodeValue{};
        }
    }

    template <class Values>
    void list(Values& vs, std::size_t at = 0) {
        reach_level(at + contents_levels(CodeKind::List, vs.size()));
        if (vs.empty()) {
            out_ += "[]";
            return;
        }
        out_ += '[';
        items(vs, CodeKind::List, at);
        out_ += ",]";
    }

    // Brackets open at the deepest point of what was printed, counting each
    // tuple, list and call as one.
    [[nodiscard]] std::size_t deepest() const noexcept { return deepest_; }
    // The host parser's deepest level in what was printed (when measured).
    [[nodiscard]] std::size_t deepest_level() const noexcept { return deepest_level_; }

private:
    void open() noexcept { reach(++depth_); }
    void reach(std::size_t d) noexcept { deepest_ = std::max(deepest_, d); }
    void reach_level(std::size_t level) noexcept {
        if (measure_) deepest_level_ = std::max(deepest_level_, level);
    }

    Out& out_;
    bool measure_;
    std::size_t depth_ = 0;
    std::size_t deepest_ = 0;
    std::size_t deepest_level_ = 0;
};

}  // namespace

void append_python_value(std::string& out, const CodeValue& value) { Printer(out, false).value(value); }

std::string render_python_list(const CodeValues& values) {
    std::string out;
    Printer(out, false).list(values);
    return out;
}

std::vector<std::string> render_python_values(const CodeValues& values) {
    std::vector<std::string> out;
    out.reserve(values.size());
    for (const CodeValue& v : values) {
        std::string s;
        append_python_value(s, v);
        out.push_back(std::move(s));
    }
    return out;
}

namespace {

// Printed into a buffer the thread keeps between calls, so a large output
// neither regrows nor faults in fresh pages each time; the result is one exact
// copy (or none, for a caller that reads the writer's text). Buffers past this
// size are let go after the call.
constexpr std::size_t kept_buffer_cap = std::size_t{8} << 20;

std::string& thread_buffer() {
    thread_local std::string buffer;
    return buffer;
}

// A caller's block is checked for ASCII this many bytes at a time, a stretch
// that is still in the nearest caches when it is read.
constexpr std::size_t checked_stretch = std::size_t{16} << 10;

std::string take_thread_buffer() {
    std::string s = std::exchange(thread_buffer(), std::string());
    if (s.capacity() < (std::size_t{64} << 10)) s.reserve(std::size_t{64} << 10);
    // A kept buffer comes back at its full size: no page of it is written again before use.
    s.resize(s.capacity());
    return s;
}

}  // namespace

// The writer borrows the thread's buffer and gives it back when done; a second
// writer on the same thread meanwhile starts a buffer of its own.
PythonCodeWriter::Buffer::Buffer(std::string s) : text_(std::move(s)) {
    base_ = pos_ = checked_ = text_.data();
    end_ = limit_ = base_ + text_.size();
}

PythonCodeWriter::Buffer::Buffer(AsciiBlock& block, std::size_t size) : block_(&block) {
    size = std::max<std::size_t>(size, 64);
    base_ = block.resize(0, size);
    if (!base_) throw std::bad_alloc();
    pos_ = checked_ = base_;
    limit_ = base_ + size;
    end_ = base_ + std::min(size, checked_stretch);
}

bool PythonCodeWriter::Buffer::check() noexcept {
    if (!base::is_ascii(std::string_view(checked_, static_cast<std::size_t>(pos_ - checked_)))) return false;
    checked_ = pos_;
    return true;
}

void PythonCodeWriter::Buffer::grow(std::size_t n) {
    if (!block_) return grow_text(n);
    if (!check()) return leave_block(n);
    if (n > static_cast<std::size_t>(limit_ - pos_)) {
        const std::size_t used = size();
        // A block grows less than the thread's buffer: it is cut to size after.
        const std::size_t had = static_cast<std::size_t>(limit_ - base_);
        const std::size_t size = std::max(had + had / 2, used + n);
        char* grown = block_->resize(used, size);
        if (!grown) throw std::bad_alloc();
        base_ = grown;
        pos_ = checked_ = base_ + used;
        limit_ = base_ + size;
    }
    end_ = pos_ + std::min(static_cast<std::size_t>(limit_ - pos_), std::max(n, checked_stretch));
}

void PythonCodeWriter::Buffer::grow_text(std::size_t n) {
    const std::size_t used = size();
    text_.resize(std::max(text_.size() * 2, used + n));
    base_ = text_.data();
    pos_ = base_ + used;
    end_ = limit_ = base_ + text_.size();
}

// The text so far goes to the thread's buffer, which holds the rest.
void PythonCodeWriter::Buffer::leave_block(std::size_t n) {
    const std::size_t used = size();
    text_ = take_thread_buffer();
    if (text_.size() < used + n) text_.resize(2 * (used + n));
    std::memcpy(text_.data(), base_, used);
    block_ = nullptr;
    base_ = text_.data();
    pos_ = base_ + used;
    end_ = limit_ = base_ + text_.size();
}

void PythonCodeWriter::Buffer::seal() {
    if (block_ && !check()) leave_block(0);
}

PythonCodeWriter::PythonCodeWriter() : out_(take_thread_buffer()) { open_body(); }

PythonCodeWriter::PythonCodeWriter(AsciiBlock& block, std::size_t size) : out_(block, size) { open_body(); }

void PythonCodeWriter::open_body() {
    out_ += "def generate_template():\n    body = [";
    frames_.reserve(16);
    frames_.push_back(Frame{CodeKind::List, 0});
}

PythonCodeWriter::~PythonCodeWriter() {
    if (out_.in_block()) return;  // the thread's buffer was never taken
    std::string kept = out_.release();
    if (kept.capacity() <= kept_buffer_cap) thread_buffer() = std::move(kept);
}

// Ends a Str or PlainStr left open in a list.
void PythonCodeWriter::settle_pending() {
    if (str_open_) {
        out_ += R"(""")";
        str_open_ = false;
    }
    if (plain_pending_) {
        append_plain_literal(out_, plain_);
        plain_pending_ = false;
    }
}

inline void PythonCodeWriter::settle() {
    if (str_open_ || plain_pending_) settle_pending();
}

// Starts a member of the innermost open container.
inline void PythonCodeWriter::item() {
    settle();
    if (frames_.back().count++ != 0) out_ += ", ";
}

// Str text of a few bytes is copied byte by byte, escaping on the way; longer
// text is searched for what it escapes and copied in runs.
inline void PythonCodeWriter::put_str_text(std::string_view text) {
    if (text.size() >= 16) return append_str_text(out_, text);
    // An escape takes at most four bytes.
    char* w = out_.room(4 * text.size());
    for (const char c : text) {
        if (!is_str_escaped(c)) {
            *w++ = c;
            continue;
        }
        const std::string_view escape = str_escape(c);
        std::memcpy(w, escape.data(), escape.size());
        w += escape.size();
    }
    out_.commit(w);
}

// The place of the last member of the `open`-th open container (the body list
// is the first), a walk down the members that the containers outside it hold
// last, made only where it may matter; the place of the member that item()
// began, by default.
std::size_t PythonCodeWriter::member_place(std::size_t open) const noexcept {
    std::size_t place = 0;
    for (std::size_t i = 0; i < open; ++i) place += member_levels(frames_[i].kind, frames_[i].count - 1);
    return place;
}

inline void PythonCodeWriter::reach_level(std::size_t level) noexcept {
    deepest_level_ = std::max(deepest_level_, level);
}

void PythonCodeWriter::raw(std::string_view code) {
    item();
    out_ += code;
    const std::size_t nesting = raw_nesting(code);
    deepest_ = std::max(deepest_, frames_.size() - 1 + nesting);
    if (nesting != 0 && frames_.size() < python_max_open_brackets) [[unlikely]]
        reach_level(member_place() + raw_levels(nesting));
}

inline void PythonCodeWriter::open_str() {
    // An open Str is the last member of the innermost list.
    if (str_open_) return;
    item();
    out_ += R"(""")";
    str_open_ = true;
}

inline void PythonCodeWriter::end_str() {
    if (frames_.back().kind == CodeKind::List) return;  // left open for a following Str to join
    out_ += R"(""")";
    str_open_ = false;
}

void PythonCodeWriter::str(std::string_view text) {
    open_str();
    put_str_text(text);
    end_str();
}

void PythonCodeWriter::str(std::initializer_list<std::string_view> pieces) {
    open_str();
    for (std::string_view piece : pieces) put_str_text(piece);
    end_str();
}

void PythonCodeWriter::plain_str(std::string_view text) {
    if (frames_.back().kind != CodeKind::List) {
        item();
        append_plain_literal(out_, text);
        return;
    }
    if (!plain_pending_) {
        item();
        plain_.clear();
        plain_pending_ = true;
    }
    plain_ += text;
}

// Twenty digits hold any 64-bit value.
constexpr std::size_t max_digits = 20;

void PythonCodeWriter::integer(std::uint64_t value) {
    item();
    char* w = out_.room(max_digits);
    out_.commit(std::to_chars(w, w + max_digits, value).ptr);
}

// "(start, end,)" at `w`, which has room for it.
inline char* PythonCodeWriter::put_range(char* w, std::uint64_t start, std::uint64_t end) noexcept {
    *w++ = '(';
    w = std::to_chars(w, w + max_digits, start).ptr;
    *w++ = ',';
    *w++ = ' ';
    w = std::to_chars(w, w + max_digits, end).ptr;
    *w++ = ',';
    *w++ = ')';
    return w;
}

constexpr std::size_t range_room = 2 * max_digits + 5;

void PythonCodeWriter::range(std::uint64_t start, std::uint64_t end) {
    item();
    deepest_ = std::max(deepest_, frames_.size());
    if (is_measured(frames_.size() + 1)) [[unlikely]]
        reach_level(member_place() + range_levels);
    out_.commit(put_range(out_.room(range_room), start, end));
}

void PythonCodeWriter::open_source_call(std::string_view name, std::uint64_t start, std::uint64_t end) {
    item();
    // The range's tuple opens a bracket inside the call's; "source" holds none.
    deepest_ = std::max(deepest_, frames_.size() + 1);
    constexpr std::string_view source = "(source, ";
    char* w = out_.room(name.size() + source.size() + range_room);
    std::memcpy(w, name.data(), name.size());
    w += name.size();
    std::memcpy(w, source.data(), source.size());
    w = put_range(w + source.size(), start, end);
    out_.commit(w);
    frames_.push_back(Frame{CodeKind::Call, 2});
    if (is_measured(frames_.size() + 1)) [[unlikely]]
        reach_level(member_place() + range_levels);
}

void PythonCodeWriter::boolean(bool value) {
    item();
    out_ += value ? "True" : "False";
}

void PythonCodeWriter::open(CodeKind kind, std::string_view name) {
    item();
    deepest_ = std::max(deepest_, frames_.size());
    if (kind == CodeKind::Call) {
        out_ += name;
        out_ += '(';
    } else {
        out_ += kind == CodeKind::List ? '[' : '(';
    }
    frames_.push_back(Frame{kind, 0});
}

void PythonCodeWriter::close() {
    settle();
    if (is_measured(frames_.size())) [[unlikely]]
        reach_level(member_place(frames_.size() - 1) + contents_levels(frames_.back().kind, frames_.back().count));
    const Frame done = frames_.back();
    frames_.pop_back();
    switch (done.kind) {
        case CodeKind::Tuple: out_ += done.count == 0 ? ")" : ",)"; return;
        case CodeKind::List: out_ += done.count == 0 ? "]" : ",]"; return;
        default: out_ += ')'; return;
    }
}

void PythonCodeWriter::add(std::span<CodeValue> values) {
    Printer printer(out_, true);
    for (CodeValue& v : values) {
        item();
        printer.value(v, member_place());
        deepest_ = std::max(deepest_, printer.deepest());
        v = CodeValue{};
    }
    reach_level(printer.deepest_level());
}

LanguageResult<std::string_view> PythonCodeWriter::finish() {
    settle();
    // The body list itself opens one bracket. Nested components and control
    // flow nest calls, so a deep template can render source that Python will
    // not compile; say so instead of handing it back.
    const std::size_t deepest = 1 + deepest_;
    if (deepest >= python_max_open_brackets)
        return unexpected(base::format(
            "the generated Python code would open {} brackets at once, more than Python accepts ({}); nest fewer "
            "components and control-flow blocks",
            deepest, python_max_open_brackets - 1));
    // Reported as the levels of an eval text, as safe_eval's refusal counts them.
    if (deepest_level_ > host::max_parser_level + body_list_rise)
        return unexpected(base::format(
            "the generated Python code would nest {} levels deep for Python's parser, more than it reads ({}); "
            "nest fewer components and control-flow blocks",
            deepest_level_ - body_list_rise, host::max_parser_level));
    out_ += frames_.front().count == 0 ? "]" : ",]";
    out_ += "\n    return body\n";
    out_.seal();
    return out_.text();
}

LanguageResult<std::string> PythonLanguage::generate_code(CodeValues values) const {
    PythonCodeWriter writer;
    writer.add(values);
    values.clear();
    auto source = writer.finish();
    if (!source) return unexpected(std::move(source).error());
    return std::string(*source);
}

}  // namespace zelto::template_
