// The Python provider. generate_code renders the compiler's values as the
// source of a generate_template() function (python_provider.cpp); the two
// parsing operations live in python_provider_parse.cpp.
#pragma once

#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "template/compiler/code_sink.hpp"
#include "template/lang/expression_language.hpp"

namespace zelto::template_ {

class PythonLanguage final : public ExpressionLanguage {
public:
    [[nodiscard]] LanguageResult<ParsedExpression> parse_expression(std::string_view text) const override;
    [[nodiscard]] LanguageResult<ForClauseVariables> extract_for_loop_variables(
        std::string_view each) const override;
    [[nodiscard]] LanguageResult<std::string> generate_code(CodeValues values) const override;
    // safe_eval's refusals for depth: the runtime evaluates each expression,
    // and each loop's clauses, through it.
    [[nodiscard]] std::optional<std::string> depth_refusal(std::string_view text) const override;
    [[nodiscard]] std::optional<std::string> loop_depth_refusal(std::span<const std::string_view> targets,
                                                                std::string_view each) const override;
    [[nodiscard]] std::size_t shortest_too_deep() const noexcept override;

    // Readings that need no parse, for callers that place names themselves:
    // the name that an expression made of one name or a chain of attribute
    // reads reads, and the names a "name in chain" clause binds and reads.
    // Offsets into the text given; nullopt when the text needs the full reading
    // (which gives the same names for these texts).
    struct Span {
        std::size_t start;
        std::size_t end;
    };
    [[nodiscard]] static std::optional<Span> simple_chain_read(std::string_view text) noexcept;
    [[nodiscard]] static std::optional<std::pair<Span, Span>> simple_clause_names(std::string_view each) noexcept;
    // The names a one-line expression of the commonest forms (names, literals,
    // attribute reads, calls, subscripts, operators) reads, in text order,
    // into `reads`; false, with `reads` empty, for a text that needs the full
    // reading (which gives the same names for every text read here).
    [[nodiscard]] static bool simple_reads(std::string_view text, std::vector<Span>& reads);
};

// A block of memory that a PythonCodeWriter prints into in place of its
// thread's buffer, owned by the caller: a host string that becomes the result
// as it is, say, so the text is written once and never copied. The block holds
// ASCII only.
class AsciiBlock {
public:
    virtual ~AsciiBlock() = default;
    // The block at `size` bytes or more, its first `used` bytes kept; nullptr
    // if it cannot grow.
    [[nodiscard]] virtual char* resize(std::size_t used, std::size_t size) = 0;
};

// The Python generate_code in pieces: the compiler's values are printed as a
// sink receives them (or as whole values are added, each released once
// printed), then finish() gives the source (or refuses it, as generate_code
// does), valid while the writer lives. Prints into a buffer the thread keeps
// between writers, or into a block of the caller's.
class PythonCodeWriter final : public CodeSink {
public:
    PythonCodeWriter();
    // Prints into `block`, asking it first for `size` bytes. What is printed
    // is checked a stretch at a time while it is still in the cache; at the
    // first byte that is not ASCII the text so far moves to the thread's
    // buffer and the writer goes on there.
    PythonCodeWriter(AsciiBlock& block, std::size_t size);
    ~PythonCodeWriter() override;
    PythonCodeWriter(const PythonCodeWriter&) = delete;
    PythonCodeWriter& operator=(const PythonCodeWriter&) = delete;

    void raw(std::string_view code) override;
    void str(std::string_view text) override;
    void str(std::initializer_list<std::string_view> pieces) override;
    void plain_str(std::string_view text) override;
    void integer(std::uint64_t value) override;
    void boolean(bool value) override;
    void open(CodeKind kind, std::string_view name = {}) override;
    void close() override;
    void range(std::uint64_t start, std::uint64_t end) override;
    void open_source_call(std::string_view name, std::uint64_t start, std::uint64_t end) override;

    // Appends whole values to the body list, releasing each once printed.
    void add(std::span<CodeValue> values);
    [[nodiscard]] LanguageResult<std::string_view> finish();
    // After finish(): whether the source lies at the start of the caller's block.
    [[nodiscard]] bool in_block() const noexcept { return out_.in_block(); }

private:
    // The printed text: a block kept at its full size and written up to the
    // end of what was printed, so an append is one bounds check and a copy.
    // The bound is also where the next stretch of a caller's block is checked.
    class Buffer {
    public:
        explicit Buffer(std::string s);
        Buffer(AsciiBlock& block, std::size_t size);
        void append(const char* p, std::size_t n) {
            if (n > static_cast<std::size_t>(end_ - pos_)) grow(n);
            // Most pieces are a few bytes: two overlapping fixed-size copies
            // cost less than a call.
            if (n >= 8 && n <= 16) {
                std::memcpy(pos_, p, 8);
                std::memcpy(pos_ + n - 8, p + n - 8, 8);
            } else if (n >= 4 && n < 8) {
                std::memcpy(pos_, p, 4);
                std::memcpy(pos_ + n - 4, p + n - 4, 4);
            } else if (n > 0 && n < 4) {
                pos_[0] = p[0];
                pos_[n / 2] = p[n / 2];
                pos_[n - 1] = p[n - 1];
            } else if (n > 16) {
                std::memcpy(pos_, p, n);
            }
            pos_ += n;
        }
        Buffer& operator+=(std::string_view t) {
            append(t.data(), t.size());
            return *this;
        }
        Buffer& operator+=(char c) {
            if (pos_ == end_) grow(1);
            *pos_++ = c;
            return *this;
        }
        // At least `n` bytes to write at the returned place, then commit() the end of what was written.
        [[nodiscard]] char* room(std::size_t n) {
            if (n > static_cast<std::size_t>(end_ - pos_)) grow(n);
            return pos_;
        }
        void commit(char* end) noexcept { pos_ = end; }
        // Checks the rest of what was printed into a caller's block.
        void seal();
        [[nodiscard]] bool in_block() const noexcept { return block_ != nullptr; }
        [[nodiscard]] std::string_view text() const noexcept { return {base_, size()}; }
        [[nodiscard]] std::size_t size() const noexcept { return static_cast<std::size_t>(pos_ - base_); }
        // The thread's string, still at its full size, for a later writer
        // (not in a caller's block).
        [[nodiscard]] std::string release() noexcept { return std::move(text_); }

    private:
        void grow(std::size_t n);
        void grow_text(std::size_t n);
        [[nodiscard]] bool check() noexcept;
        void leave_block(std::size_t n);
        std::string text_;
        AsciiBlock* block_ = nullptr;
        char* base_;
        char* pos_;
        char* end_;      // where the next growth, or check of a block, is due
        char* limit_;    // the end of the memory
        char* checked_;  // a block's bytes before this are ASCII
    };

    struct Frame {
        CodeKind kind;
        std::size_t count;
    };
    void open_body();
    void item();
    [[nodiscard]] std::size_t member_place(std::size_t open) const noexcept;
    [[nodiscard]] std::size_t member_place() const noexcept { return member_place(frames_.size()); }
    void reach_level(std::size_t level) noexcept;
    void settle();
    char* put_range(char* w, std::uint64_t start, std::uint64_t end) noexcept;
    void settle_pending();
    void put_str_text(std::string_view text);
    void open_str();
    void end_str();

    Buffer out_;
    std::vector<Frame> frames_;  // the body list, then the open containers
    std::size_t deepest_ = 0;
    std::size_t deepest_level_ = 0;  // the host parser's, from the body list's place, where measured
    bool str_open_ = false;       // a Str is open; in a list it stays so for a following one to join
    bool plain_pending_ = false;  // likewise a PlainStr, held in plain_ until complete
    std::string plain_;
};

// The Python list display of `values` ("[]", or "[a, b,]").
[[nodiscard]] std::string render_python_list(const CodeValues& values);

// One Python expression per value, in order.
[[nodiscard]] std::vector<std::string> render_python_values(const CodeValues& values);

// Appends the Python expression of one value (what render_python_values gives
// for it) to `out`.
void append_python_value(std::string& out, const CodeValue& value);

}  // namespace zelto::template_
