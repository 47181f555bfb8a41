// Writer of markup events in the fixed written forms; no indentation is added.
// The reader that produces the events is reader.hpp. The forms go to a sink:
// bytes (Writer), or pieces of the input plus literal texts (PieceWriter), for
// callers that hold the input in another encoding and copy from it directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelto::platform::markup {

// Each form is written as `content` (views from read events, into the input)
// and `literal` (the writer's delimiters and the text a caller adds).
template <class Sink>
class BasicWriter {
public:
    template <class... Args>
    explicit BasicWriter(Args&&... args) : sink_(std::forward<Args>(args)...) {}

    // "<", content, `added`, ">"; `added` is extra attribute text put after
    // everything the tag already holds.
    void start_tag(std::string_view content, std::string_view added) { tag("<", content, added, ">"); }
    // "<", content (without its final "/"), `added`, "/>".
    void empty_tag(std::string_view content, std::string_view added) { tag("<", content, added, "/>"); }
    void end_tag(std::string_view name) { tag("</", name, {}, ">"); }
    void text(std::string_view bytes) { sink_.content(bytes); }
    void cdata(std::string_view content) { tag("<![CDATA[", content, {}, "]]>"); }
    void comment(std::string_view content) { tag("<!--", content, {}, "-->"); }
    void processing_instruction(std::string_view content) { tag("<?", content, {}, "?>"); }
    void doctype(std::string_view content) { tag("<!DOCTYPE ", content, {}, ">"); }

    [[nodiscard]] Sink& sink() noexcept { return sink_; }

private:
    void tag(std::string_view open, std::string_view content, std::string_view added, std::string_view close) {
        sink_.literal(open);
        sink_.content(content);
        if (!added.empty()) sink_.literal(added);
        sink_.literal(close);
    }
    Sink sink_;
};

class StringSink {
public:
    explicit StringSink(std::size_t expected_size = 0) { out_.reserve(expected_size); }
    void content(std::string_view v) { out_.append(v); }
    void literal(std::string_view v) { out_.append(v); }
    [[nodiscard]] std::string take() && { return std::move(out_); }

private:
    std::string out_;
};

// A run of input bytes, or one of the sink's literal texts.
struct Piece {
    static constexpr std::uint32_t from_input = UINT32_MAX;
    std::size_t start = 0;  // input offset (from_input), else 0
    std::size_t size = 0;   // bytes
    std::uint32_t literal = from_input;
};

// Records the written bytes as pieces. Literal texts must stay alive and
// unchanged while the sink is used (they are recognised by address). A literal equal to the input bytes right
// after the last input piece extends that piece (a tag's own "<" and ">"), so
// unchanged markup stays one run; the bytes are the same either way.
class PieceSink {
public:
    explicit PieceSink(std::string_view input) : input_(input) { pieces_.reserve(input.size() / 64 + 8); }

    // `v` must be a view into the input.
    void content(std::string_view v) {
        if (!v.empty()) append_input(static_cast<std::size_t>(v.data() - input_.data()), v.size());
    }
    void literal(std::string_view v) {
        if (v.empty()) return;
        if (input_.size() - next_ >= v.size() && same_bytes(input_.data() + next_, v)) {
            append_input(next_, v.size());
            return;
        }
        pieces_.push_back({0, v.size(), intern(v)});
    }

    [[nodiscard]] const std::vector<Piece>& pieces() const noexcept { return pieces_; }
    [[nodiscard]] const std::vector<std::string>& literals() const noexcept { return literals_; }
    [[nodiscard]] std::vector<Piece> take_pieces() && { return std::move(pieces_); }
    [[nodiscard]] std::vector<std::string> take_literals() && { return std::move(literals_); }

private:
    // Delimiters are a few bytes long: a plain loop beats a memcmp call.
    static bool same_bytes(const char* at, std::string_view v) noexcept {
        for (std::size_t i = 0; i < v.size(); ++i)
            if (at[i] != v[i]) return false;
        return true;
    }
    void append_input(std::size_t start, std::size_t size) {
        if (!pieces_.empty() && pieces_.back().literal == Piece::from_input &&
            pieces_.back().start + pieces_.back().size == start) {
            pieces_.back().size += size;
        } else {
            pieces_.push_back({start, size, Piece::from_input});
        }
        next_ = start + size;
    }
    // The same few texts come back for every tag (the delimiters, the added
    // attributes), so they are kept once and looked up by address first.
    std::uint32_t intern(std::string_view v) {
        for (std::size_t i = 0; i < seen_.size(); ++i)
            if (seen_[i].data() == v.data() && seen_[i].size() == v.size()) return static_cast<std::uint32_t>(i);
        for (std::size_t i = 0; i < literals_.size(); ++i)
            if (literals_[i] == v) return static_cast<std::uint32_t>(i);
        literals_.emplace_back(v);
        seen_.push_back(v);
        return static_cast<std::uint32_t>(literals_.size() - 1);
    }

    std::string_view input_;
    std::size_t next_ = 0;
    std::vector<Piece> pieces_;
    std::vector<std::string> literals_;
    std::vector<std::string_view> seen_;  // literals_[i] was first met at seen_[i]
};

class Writer : public BasicWriter<StringSink> {
public:
    using BasicWriter<StringSink>::BasicWriter;
    [[nodiscard]] std::string take() && { return std::move(sink()).take(); }
};

using PieceWriter = BasicWriter<PieceSink>;

// The bytes that a piece list stands for.
[[nodiscard]] inline std::string join_pieces(std::string_view input, const std::vector<Piece>& pieces,
                                             const std::vector<std::string>& literals) {
    std::string out;
    for (const Piece& p : pieces)
        out.append(p.literal == Piece::from_input ? input.substr(p.start, p.size) : std::string_view(literals[p.literal]));
    return out;
}

}  // namespace zelto::platform::markup
