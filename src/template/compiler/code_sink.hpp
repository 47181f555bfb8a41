// Where the compiler puts its output: a CodeSink receives the values of the
// top-level list in order, depth first, so a renderer can print them as they
// come instead of holding a tree of values. CodeValueBuilder is the sink that
// builds that tree (for renderers that take whole values).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "template/compiler/code_value.hpp"

namespace zelto::template_ {

// Values arrive one call each; a Tuple, List or Call is open(...), its members,
// then close(). Texts are only borrowed for the call. Within a List (and the
// top-level list) adjacent Str values form one Str, as do adjacent PlainStr
// values; in a Tuple or a Call every value stays separate.
class CodeSink {
public:
    virtual ~CodeSink() = default;
    virtual void raw(std::string_view code) = 0;
    virtual void str(std::string_view text) = 0;
    // One Str, the pieces joined.
    virtual void str(std::initializer_list<std::string_view> pieces) = 0;
    virtual void plain_str(std::string_view text) = 0;
    virtual void integer(std::uint64_t value) = 0;
    virtual void boolean(bool value) = 0;
    // `kind` is Tuple, List or Call; `name` is a Call's function name.
    virtual void open(CodeKind kind, std::string_view name = {}) = 0;
    virtual void close() = 0;

    // A (start, end) byte range: a Tuple of two Int.
    virtual void range(std::uint64_t start, std::uint64_t end) {
        open(CodeKind::Tuple);
        integer(start);
        integer(end);
        close();
    }
    // Opens the runtime call that most nodes become: `name` with the template
    // source (Raw "source") and the node's byte range as its first two arguments.
    virtual void open_source_call(std::string_view name, std::uint64_t start, std::uint64_t end) {
        open(CodeKind::Call, name);
        raw("source");
        range(start, end);
    }
};

// Builds the values a sink receives. Without a taker they stay until
// take_values(); with one, each finished top-level value is handed to it as
// soon as no later value can merge with it, and finish() hands over the rest.
class CodeValueBuilder final : public CodeSink {
public:
    using Taker = std::function<void(std::span<CodeValue>)>;

    CodeValueBuilder() = default;
    explicit CodeValueBuilder(const Taker& take) noexcept : take_(&take) {}

    void raw(std::string_view code) override { add(CodeValue::raw(std::string(code))); }
    void str(std::string_view text) override;
    void str(std::initializer_list<std::string_view> pieces) override;
    void plain_str(std::string_view text) override;
    void integer(std::uint64_t value) override { add(CodeValue::integer(value)); }
    void boolean(bool value) override { add(CodeValue::boolean(value)); }
    void open(CodeKind kind, std::string_view name = {}) override;
    void close() override;

    [[nodiscard]] CodeValues take_values() noexcept { return std::move(root_); }
    void finish();

private:
    void add(CodeValue v);
    void add_text(CodeKind kind, std::string_view text);

    CodeValues root_;
    std::vector<CodeValue> open_;  // open containers, innermost last
    const Taker* take_ = nullptr;
};

}  // namespace zelto::template_
