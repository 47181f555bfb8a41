// Python rendering of the compiler's output values: one generate_template()
// function whose body line holds the whole node list.
#include "template/lang/python_provider.hpp"

#include <algorithm>
#include <charconv>
#include <type_traits>
#include <utility>

#include "base/format.hpp"
#include "platform/python/python.hpp"

namespace zelto::template_ {

namespace {

// Str texts go between triple double quotes. Backslash, double quote and
// carriage return are escaped so the literal cannot end early or change its
// line ends; NUL is escaped too, since Python refuses source holding it.
void append_str_text(std::string& out, std::string_view text) {
    std::size_t done = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char* escape = nullptr;
        switch (c) {
            case '\\': escape = R"(\\)"; break;
            case '"': escape = R"(\")"; break;
            case '\r': escape = R"(\r)"; break;
            case '\0': escape = R"(\x00)"; break;
            default: continue;
        }
        out.append(text.data() + done, i - done);
        out += escape;
        done = i + 1;
    }
    out.append(text.data() + done, text.size() - done);
}

void append_str_literal(std::string& out, std::string_view text) {
    out += R"(""")";
    append_str_text(out, text);
    out += R"(""")";
}

// PlainStr texts (names, fixed words) go between single double quotes. A name
// from a hand-built tree or an unexamined fallback value may hold a quote or a
// line break, which would end the literal and run the rest as code; every
// character that could do so is escaped, and so is every other control
// character. Texts without such characters render unchanged.
void append_plain_literal(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t done = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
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
    if (code.find_first_of("([{") == std::string_view::npos) return 0;
    return platform::python::deepest_bracket(code).value_or(python_max_open_brackets);
}

// Prints values and, in the same walk, measures the brackets the printed code
// keeps open at its deepest point. Values the printer owns (not const) are
// released one by one right after they are printed, while still in the cache.
// Recursion follows template nesting, which the compiler bounds.
class Printer {
public:
    explicit Printer(std::string& out, bool measure) noexcept : out_(out), measure_(measure) {}

    template <class V>
    void value(V& v) {
        switch (v.kind) {
            case CodeKind::Raw:
                out_ += v.text;
                if (measure_) reach(depth_ + raw_nesting(v.text));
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
                out_.append(buf, r.ptr);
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
                    items(v.items);
                    out_ += ",)";
                }
                --depth_;
                return;
            case CodeKind::List:
                open();
                list(v.items);
                --depth_;
                return;
            case CodeKind::Call:
                open();
                out_ += v.text;
                out_ += '(';
                items(v.items);
                out_ += ')';
                --depth_;
                return;
        }
    }

    template <class Values>
    void items(Values& vs) {
        for (std::size_t i = 0; i < vs.size(); ++i) {
            if (i != 0) out_ += ", ";
            value(vs[i]);
            if constexpr (!std::is_const_v<Values>) vs[i] = CodeValue{};
        }
    }

    template <class Values>
    void list(Values& vs) {
        if (vs.empty()) {
            out_ += "[]";
            return;
        }
        out_ += '[';
        items(vs);
        out_ += ",]";
    }

    // Brackets open at the deepest point of what was printed, counting each
    // tuple, list and call as one.
    [[nodiscard]] std::size_t deepest() const noexcept { return deepest_; }

private:
    void open() noexcept { reach(++depth_); }
    void reach(std::size_t d) noexcept { deepest_ = std::max(deepest_, d); }

    std::string& out_;
    bool measure_;
    std::size_t depth_ = 0;
    std::size_t deepest_ = 0;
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

}  // namespace

// The writer borrows the thread's buffer and gives it back when done; a second
// writer on the same thread meanwhile starts a buffer of its own.
PythonCodeWriter::PythonCodeWriter() : out_(std::exchange(thread_buffer(), std::string())) {
    out_.clear();
    if (out_.capacity() == 0) out_.reserve(std::size_t{64} << 10);
    out_ += "def generate_template():\n    body = [";
    frames_.reserve(16);
    frames_.push_back(Frame{CodeKind::List, 0});
}

PythonCodeWriter::~PythonCodeWriter() {
    if (out_.capacity() <= kept_buffer_cap) thread_buffer() = std::move(out_);
}

// Ends a Str or PlainStr left open in a list.
void PythonCodeWriter::settle() {
    if (str_open_) {
        out_ += R"(""")";
        str_open_ = false;
    }
    if (plain_pending_) {
        append_plain_literal(out_, plain_);
        plain_pending_ = false;
    }
}

// Starts a member of the innermost open container.
void PythonCodeWriter::item() {
    settle();
    if (frames_.back().count++ != 0) out_ += ", ";
}

void PythonCodeWriter::raw(std::string_view code) {
    item();
    out_ += code;
    deepest_ = std::max(deepest_, frames_.size() - 1 + raw_nesting(code));
}

void PythonCodeWriter::str(std::string_view text) {
    const bool in_list = frames_.back().kind == CodeKind::List;
    if (!(in_list && str_open_)) {
        item();
        out_ += R"(""")";
    }
    append_str_text(out_, text);
    if (in_list)
        str_open_ = true;
    else
        out_ += R"(""")";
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

void PythonCodeWriter::integer(std::uint64_t value) {
    item();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, r.ptr);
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
        printer.value(v);
        deepest_ = std::max(deepest_, printer.deepest());
        v = CodeValue{};
    }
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
    out_ += frames_.front().count == 0 ? "]" : ",]";
    out_ += "\n    return body\n";
    return std::string_view(out_);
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
