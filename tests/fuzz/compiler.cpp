// Fuzzes the compiler and the Python renderer on trees built from the input
// bytes (names drawn from the template language's words or taken raw, so the
// trees break every invariant a parser would keep). Checks: no crash, and a
// successful output keeps all template text inside well-formed literals: no
// NUL, no line break outside triple-quoted literals, every literal closed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <span>
#include <string_view>

#include "template/compiler/compiler.hpp"
#include "template/lang/expression_language.hpp"
#include "template/lang/python_provider.hpp"

namespace {

using namespace zelto::template_;

struct Reader {
    const std::uint8_t* p;
    std::size_t n;
    std::uint8_t byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    std::string text() {
        static constexpr std::string_view words[] = {
            "z-if", "z-elif", "z-else", "z-for", "z-empty", "z-raw", "z-slot", "z-fill", "z-element", "z-Component",
            "z-c", "is", "IS", "z-is", "z-bind", "#z-key", "#z-ignore", "div", "br", "\"", "\\", "\n", "\r",
            "<></>", " ", "data-zev-x", ":z-a", "\xe3\x80\x80", "\xef\xbd\x81"};
        const std::uint8_t k = byte();
        if (k < 200) return std::string(words[k % std::size(words)]);
        std::string s;
        for (std::uint8_t len = byte() % 8; len > 0 && n > 0; --len) s.push_back(static_cast<char>(byte()));
        return s;
    }
    Token token() {
        const std::uint64_t a = byte(), b = byte();
        return Token{text(), a, b, {1, 1}};
    }
    std::vector<Token> tokens() {
        std::vector<Token> v;
        for (int i = byte() % 3; i > 0; --i) v.push_back(token());
        return v;
    }
};

HtmlAttr make_attr(Reader& r) {
    HtmlAttr a;
    const std::uint8_t flags = r.byte();
    a.set_token(r.token());
    a.key = r.token();
    if (flags & 1) a.set_value(r.token());
    if (flags & 2) a.inner_value = r.token();
    a.kind = static_cast<HtmlAttrKind>((flags >> 2) & 3);
    a.used_variables = r.tokens();
    if (flags & 16) {
        FillDataPattern f;
        if (flags & 32) f.whole = r.token();
        for (int i = r.byte() % 3; i > 0; --i) f.fields.push_back({r.token(), r.token()});
        if (flags & 64) f.rest = r.token();
        a.fill_data_pattern_mut() = std::move(f);
    }
    return a;
}

Template make_template(Reader& r, int depth) {
    Template t;
    for (int count = r.byte() % 5; count > 0 && r.n > 0; --count) {
        const std::uint8_t k = r.byte();
        if (k % 4 == 0) {
            t.elements.emplace_back(Text{r.token()});
        } else if (k % 4 == 1) {
            t.elements.emplace_back(Expr{r.token(), r.token(), r.tokens(), {}});
        } else {
            HtmlStartTag st{r.token(), r.token(), {}, {}, false};
            for (int i = r.byte() % 4; i > 0; --i) st.attrs.push_back(make_attr(r));
            if (depth > 6 || (k & 8)) {
                t.elements.emplace_back(
                    Shared<Node>(Node(std::in_place_index<1>, NodeSelfClosing{st, (k & 16) != 0, r.tokens(), r.tokens(), {}})));
            } else {
                NodeWithBody wb{st, (k & 16) != 0, HtmlEndTag{r.token(), r.token(), {}},
                                Shared<Template>(make_template(r, depth + 1)), r.tokens(), r.tokens(), {}};
                t.elements.emplace_back(Shared<Node>(Node(std::in_place_index<0>, std::move(wb))));
            }
        }
    }
    return t;
}

// Walks the body line: outside literals no line break; literals well formed.
void check_source(std::string_view code) {
    constexpr std::string_view head = "def generate_template():\n    body = ";
    constexpr std::string_view tail = "\n    return body\n";
    if (!code.starts_with(head) || !code.ends_with(tail)) __builtin_trap();
    if (code.find('\0') != std::string_view::npos) __builtin_trap();
    std::string_view body = code.substr(head.size(), code.size() - head.size() - tail.size());
    std::size_t i = 0;
    while (i < body.size()) {
        if (body.substr(i, 3) == R"(""")") {
            i += 3;
            for (;;) {
                if (i >= body.size()) __builtin_trap();
                if (body[i] == '\\') {
                    i += 2;
                    continue;
                }
                if (body[i] == '\r') __builtin_trap();
                if (body.substr(i, 3) == R"(""")") {
                    i += 3;
                    break;
                }
                // a lone quote inside the literal is always escaped
                if (body[i] == '"') __builtin_trap();
                ++i;
            }
        } else if (body[i] == '"') {
            for (++i;; ++i) {
                if (i >= body.size() || body[i] == '\n' || body[i] == '\r' || static_cast<unsigned char>(body[i]) < 0x20)
                    __builtin_trap();
                if (body[i] == '\\') {
                    ++i;
                    continue;
                }
                if (body[i] == '"') {
                    ++i;
                    break;
                }
            }
        } else {
            if (body[i] == '\n' || body[i] == '\r' || body[i] == '\\') __builtin_trap();
            ++i;
        }
    }
}

}  // namespace

// A caller's block that starts small, so a writer printing into it grows it
// and leaves it at the first byte that is not ASCII.
struct GrowingBlock final : AsciiBlock {
    std::string bytes;
    char* resize(std::size_t used, std::size_t size) override {
        if (used > bytes.size()) __builtin_trap();
        bytes.resize(size);
        return bytes.data();
    }
};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader r{data, size};
    Template t = make_template(r, 0);
    auto values = compile_elements(t);

    // Values printed as they are handed over give the same source, refusal
    // or compile error as the whole list printed at once.
    std::string written;
    {
        PythonCodeWriter writer;
        auto streamed = compile_elements_to(t, [&](std::span<CodeValue> vs) { writer.add(vs); });
        if (streamed.has_value() != values.has_value()) __builtin_trap();
        if (!values) {
            if (streamed.error().message != values.error().message || streamed.error().kind != values.error().kind)
                __builtin_trap();
            return 0;
        }
        auto source = writer.finish();
        if (!source) __builtin_trap();
        written = *source;
    }
    // Printed straight from the compiler, without values: the same source.
    std::string direct;
    {
        PythonCodeWriter writer;
        if (!compile_elements_to(t, writer)) __builtin_trap();
        auto source = writer.finish();
        if (!source) __builtin_trap();
        direct = *source;
    }
    if (direct != written) __builtin_trap();
    // Printed into a caller's block: the same source, in the block if ASCII.
    {
        GrowingBlock block;
        PythonCodeWriter writer(block, 64);
        if (!compile_elements_to(t, writer)) __builtin_trap();
        auto source = writer.finish();
        if (!source || *source != written) __builtin_trap();
        const bool ascii = std::all_of(written.begin(), written.end(), [](char c) { return (c & 0x80) == 0; });
        if (writer.in_block() != ascii || (ascii && source->data() != block.bytes.data())) __builtin_trap();
    }
    auto code = select_expression_language(TemplateLanguage::python)->generate_code(std::move(*values));
    if (!code || written != *code) __builtin_trap();
    check_source(*code);
    return 0;
}
