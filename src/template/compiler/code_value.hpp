// The compiler's language-neutral output: CodeValue trees that an expression
// language's generate_code renders as host source, and CompileError, the one
// error record of compilation. Values own their texts and children.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zelto::template_ {

// Kinds in their fixed order.
enum class CodeKind : std::uint8_t { Raw = 0, Str = 1, PlainStr = 2, Int = 3, Bool = 4, Tuple = 5, List = 6, Call = 7 };

struct CodeValue;
using CodeValues = std::vector<CodeValue>;

// One output value. `text` is the code of Raw, the text of Str / PlainStr and
// the function name of Call; `number` is the Int (and the Bool as 0 / 1);
// `items` are the members of Tuple / List and the arguments of Call. Nesting
// follows template nesting, which the compiler bounds, so recursive rendering
// and release stay shallow.
struct CodeValue {
    CodeKind kind = CodeKind::Raw;
    std::uint64_t number = 0;
    std::string text;
    CodeValues items;

    [[nodiscard]] static CodeValue raw(std::string code) { return {CodeKind::Raw, 0, std::move(code), {}}; }
    [[nodiscard]] static CodeValue str(std::string t) { return {CodeKind::Str, 0, std::move(t), {}}; }
    [[nodiscard]] static CodeValue plain_str(std::string t) { return {CodeKind::PlainStr, 0, std::move(t), {}}; }
    [[nodiscard]] static CodeValue integer(std::uint64_t v) { return {CodeKind::Int, v, {}, {}}; }
    [[nodiscard]] static CodeValue boolean(bool v) { return {CodeKind::Bool, v ? 1u : 0u, {}, {}}; }
    [[nodiscard]] static CodeValue tuple(CodeValues v) { return {CodeKind::Tuple, 0, {}, std::move(v)}; }
    [[nodiscard]] static CodeValue list(CodeValues v) { return {CodeKind::List, 0, {}, std::move(v)}; }
    [[nodiscard]] static CodeValue call(std::string name, CodeValues args) {
        return {CodeKind::Call, 0, std::move(name), std::move(args)};
    }
    [[nodiscard]] static CodeValue range(std::uint64_t start, std::uint64_t end) {
        CodeValues pair;
        pair.reserve(2);
        pair.push_back(integer(start));
        pair.push_back(integer(end));
        return tuple(std::move(pair));
    }
    [[nodiscard]] bool as_bool() const noexcept { return number != 0; }

    friend bool operator==(const CodeValue&, const CodeValue&) = default;
};

// Variants in this order: Value (raised as ValueError), Syntax (SyntaxError).
enum class CompileErrorKind : std::uint8_t { Value = 0, Syntax = 1 };

struct CompileError {
    CompileErrorKind kind = CompileErrorKind::Value;
    std::string message;
};

}  // namespace zelto::template_
