// The parse state of a parsing-expression grammar: position, ordered choice,
// greedy repetition, look-ahead, atomic and silent rules, match recording and
// attempt tracking. Grammars are written as recursive descent over this state;
// it knows no grammar of its own. Errors are built with error.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"
#include "platform/peg/node_buffer.hpp"

namespace zelto::platform::peg {

using RuleId = std::uint16_t;

enum class RuleKind : std::uint8_t { normal, atomic, compound, non_atomic };
enum class Atomicity : std::uint8_t { non_atomic, compound, atomic };
enum class Lookahead : std::uint8_t { none, positive, negative };

// Recorded matches (MatchNode, node_buffer.hpp) are stored in pre-order: the
// inner matches of node i are the nodes i+1 .. next-1, and `next` is also the
// index of its following sibling.

// Positions are 32-bit: callers refuse inputs of max_input_size bytes or more.
inline constexpr std::size_t max_input_size = 0xFFFFFFF0u;

// One parse over one input. Keeps a view of the input, which must outlive it.
// Every operation either succeeds (possibly advancing) or fails and leaves the
// position and the recorded matches as they were.
class ParseState {
public:
    // Without `tracking`, rule attempts are not tracked: the matches are the
    // same, but a failure carries no attempt lists. A caller that needs the
    // error of a failed parse runs it again with tracking.
    ParseState(std::string_view input, std::size_t max_depth, bool tracking = true)
        : ParseState(input, max_depth, tracking, NodeBuffer()) {}
    // Records matches into `nodes`, a buffer used before (its old matches are
    // dropped): reusing one spares faulting a large buffer in anew.
    ParseState(std::string_view input, std::size_t max_depth, bool tracking, NodeBuffer&& nodes)
        : ParseState(input, max_depth, tracking, std::move(nodes), input.size() / 4 + 64) {}
    // The same with room for `room` matches made at once.
    ParseState(std::string_view input, std::size_t max_depth, bool tracking, NodeBuffer&& nodes, std::size_t room)
        : input_(input), max_depth_(max_depth), nodes_(std::move(nodes)), tracking_(tracking) {
        nodes_.truncate(0);
        nodes_.reserve(room);
        if (tracking_) {
            expected_.reserve(32);
            unexpected_.reserve(8);
        }
    }
    [[nodiscard]] bool tracking() const noexcept { return tracking_; }

    // Implicit whitespace of normal rules: a matcher for one whitespace item,
    // run repeatedly by skip() while the atomicity is non-atomic.
    using WhitespaceFn = bool (*)(ParseState&);
    void set_whitespace(WhitespaceFn fn) noexcept { whitespace_ = fn; }

    [[nodiscard]] std::string_view input() const noexcept { return input_; }
    [[nodiscard]] std::uint32_t pos() const noexcept { return pos_; }
    void set_pos(std::uint32_t p) noexcept { pos_ = p; }
    [[nodiscard]] std::size_t size() const noexcept { return input_.size(); }
    [[nodiscard]] bool at_end() const noexcept { return pos_ >= input_.size(); }
    [[nodiscard]] bool at_start() const noexcept { return pos_ == 0; }
    [[nodiscard]] Atomicity atomicity() const noexcept { return atomicity_; }
    [[nodiscard]] Lookahead lookahead_mode() const noexcept { return lookahead_; }
    // Whether a rule call of `kind` made here would record its match.
    [[nodiscard]] bool records(RuleKind kind) const noexcept {
        return lookahead_ == Lookahead::none && (kind == RuleKind::compound || atomicity_ != Atomicity::atomic);
    }
    // Whether `calls` nested rule calls made here stay within the depth limit.
    [[nodiscard]] bool has_depth_room(std::size_t calls = 1) const noexcept { return depth_ + calls <= max_depth_; }

    // Byte at pos + k, or 0 past the end (no literal of a grammar holds NUL at
    // a place where this matters: callers compare against non-NUL bytes).
    [[nodiscard]] unsigned char peek(std::size_t k = 0) const noexcept {
        std::size_t i = pos_ + k;
        return i < input_.size() ? static_cast<unsigned char>(input_[i]) : 0;
    }
    [[nodiscard]] bool peek_is(char c, std::size_t k = 0) const noexcept {
        std::size_t i = pos_ + k;
        return i < input_.size() && input_[i] == c;
    }

    // --- terminals ---------------------------------------------------------
    bool literal(std::string_view lit) noexcept {
        if (input_.size() - pos_ < lit.size() || std::memcmp(input_.data() + pos_, lit.data(), lit.size()) != 0)
            return false;
        pos_ += static_cast<std::uint32_t>(lit.size());
        return true;
    }
    bool literal(char c) noexcept {
        if (pos_ < input_.size() && input_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    [[nodiscard]] bool sees(std::string_view lit) const noexcept {
        return input_.size() - pos_ >= lit.size() && std::memcmp(input_.data() + pos_, lit.data(), lit.size()) == 0;
    }
    // `lower` holds lower-case ASCII; input letters A-Z fold before comparing.
    bool literal_ci(std::string_view lower) noexcept {
        if (input_.size() - pos_ < lower.size()) return false;
        for (std::size_t i = 0; i < lower.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(input_[pos_ + i]);
            if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
            if (c != static_cast<unsigned char>(lower[i])) return false;
        }
        pos_ += static_cast<std::uint32_t>(lower.size());
        return true;
    }
    // One character (a scalar value; an invalid byte counts as one character).
    bool any() noexcept {
        if (pos_ >= input_.size()) return false;
        unsigned char c = static_cast<unsigned char>(input_[pos_]);
        pos_ += c < 0x80 ? 1 : base::decode_utf8(input_, pos_).len;
        return true;
    }
    [[nodiscard]] base::Decoded current_char() const noexcept { return base::decode_utf8(input_, pos_); }
    bool range(char32_t lo, char32_t hi) noexcept {
        if (pos_ >= input_.size()) return false;
        base::Decoded d = base::decode_utf8(input_, pos_);
        if (d.cp < lo || d.cp > hi) return false;
        pos_ += d.len;
        return true;
    }

    // --- combinators -------------------------------------------------------
    struct Mark {
        std::uint32_t pos;
        std::uint32_t nodes;
    };
    [[nodiscard]] Mark mark() const noexcept { return {pos_, static_cast<std::uint32_t>(nodes_.size())}; }
    // Failed alternatives only move the position back and cut the recorded
    // matches; nothing is copied.
    void reset(Mark m) noexcept {
        pos_ = m.pos;
        truncate(m.nodes);
    }

    // Sequence: on failure, position and matches return to where it began.
    template <class F>
    bool sequence(F&& body) {
        Mark m = mark();
        if (body()) return true;
        reset(m);
        return false;
    }

    // e* : greedy; the failed last attempt leaves nothing behind. In a normal
    // rule the implicit whitespace between repeats belongs to the next repeat.
    template <class F>
    void repeat(F&& item) {
        if (!sequence(item)) return;
        for (;;) {
            if (stopped_) return;
            Mark m = mark();
            skip();
            if (!item()) {
                reset(m);
                return;
            }
        }
    }
    template <class F>
    bool repeat1(F&& item) {
        if (!sequence(item)) return false;
        Mark m = mark();
        skip();
        if (!item()) {
            reset(m);
            return true;
        }
        repeat(item);
        return true;
    }
    // Look-ahead: runs `body` with the mode set, then restores position and
    // mode; nothing is recorded while any look-ahead is active.
    template <class F>
    bool lookahead(bool negative, F&& body) {
        const Lookahead saved = lookahead_;
        if (negative)
            lookahead_ = saved == Lookahead::negative ? Lookahead::positive : Lookahead::negative;
        else
            lookahead_ = saved == Lookahead::negative ? Lookahead::negative : Lookahead::positive;
        Mark m = mark();
        bool ok = body();
        reset(m);
        lookahead_ = saved;
        return negative ? !ok : ok;
    }

    // Implicit whitespace: WHITESPACE* while non-atomic; always succeeds.
    bool skip() {
        if (atomicity_ == Atomicity::non_atomic && whitespace_ != nullptr)
            while (!stopped_ && whitespace_(*this)) {
            }
        return true;
    }

    // A rule call: sets the atomicity of its kind, records its match and
    // tracks its attempt. A parse without tracking may pass `may_track`
    // false, which leaves the tracking steps out of the call.
    template <bool may_track = true, class F>
    bool rule(RuleId id, RuleKind kind, F&& body) {
        if (stopped_) return false;
        const std::uint32_t s = pos_;
        if (++depth_ > max_depth_) return too_deep();
        const Atomicity caller = atomicity_;
        const Atomicity own = kind == RuleKind::compound ? Atomicity::compound : caller;
        const bool at_farthest = may_track && tracking_ && s == farthest_;
        const auto e0 = at_farthest ? static_cast<std::uint32_t>(expected_.size()) : 0u;
        const auto u0 = at_farthest ? static_cast<std::uint32_t>(unexpected_.size()) : 0u;
        const bool records = lookahead_ == Lookahead::none && own != Atomicity::atomic;
        const auto first = static_cast<std::uint32_t>(nodes_.size());
        if (records) nodes_.push_back({id, s, s, 0});
        atomicity_ = inner_atomicity(kind, caller);
        const bool ok = body();
        atomicity_ = caller;
        --depth_;
        if (ok) {
            if (records) {
                nodes_[first].end = pos_;
                nodes_[first].next = static_cast<std::uint32_t>(nodes_.size());
            }
        } else {
            pos_ = s;
            truncate(first);
        }
        if (may_track && tracking_ && own != Atomicity::atomic && ok == (lookahead_ == Lookahead::negative))
            track(id, s, e0, u0);
        return ok;
    }

    // Records what a successful call of a rule without inner matches records
    // for [start, end), without running it. Only where such a call would
    // record, fits the depth limit and is not tracked (records() and
    // has_depth_room() hold, no stop yet): a success outside a look-ahead is
    // never tracked.
    void record_leaf(RuleId id, std::uint32_t start, std::uint32_t end) {
        nodes_.push_back({id, start, end, static_cast<std::uint32_t>(nodes_.size() + 1)});
    }
    // The same for a match with inner matches: opened, then the inner
    // matches are recorded, then closed at its end.
    [[nodiscard]] std::uint32_t record_open(RuleId id, std::uint32_t start) {
        const auto index = static_cast<std::uint32_t>(nodes_.size());
        nodes_.push_back({id, start, start, 0});
        return index;
    }
    void record_close(std::uint32_t index, std::uint32_t end) noexcept {
        nodes_[index].end = end;
        nodes_[index].next = static_cast<std::uint32_t>(nodes_.size());
    }

    // A silent rule: no match of its own and never tracked. Without a kind it
    // keeps the caller's atomicity.
    template <class F>
    bool silent(F&& body) {
        return silent(RuleKind::normal, body);
    }
    template <class F>
    bool silent(RuleKind kind, F&& body) {
        if (stopped_) return false;
        const std::uint32_t s = pos_;
        if (++depth_ > max_depth_) return too_deep();
        const Atomicity caller = atomicity_;
        const auto first = static_cast<std::uint32_t>(nodes_.size());
        atomicity_ = inner_atomicity(kind, caller);
        const bool ok = body();
        atomicity_ = caller;
        --depth_;
        if (!ok) {
            pos_ = s;
            truncate(first);
        }
        return ok;
    }

    // --- outcome -----------------------------------------------------------
    // True once the depth limit was hit: every later rule call fails at once,
    // so the parse unwinds and reports that instead of a grammar failure.
    [[nodiscard]] bool stopped() const noexcept { return stopped_; }
    [[nodiscard]] std::uint32_t stop_position() const noexcept { return stop_pos_; }

    [[nodiscard]] std::uint32_t farthest() const noexcept { return farthest_; }
    [[nodiscard]] const std::vector<RuleId>& expected() const noexcept { return expected_; }
    [[nodiscard]] const std::vector<RuleId>& unexpected() const noexcept { return unexpected_; }
    [[nodiscard]] NodeBuffer& nodes() noexcept { return nodes_; }

private:
    void truncate(std::uint32_t size) noexcept { nodes_.truncate(size); }

    static Atomicity inner_atomicity(RuleKind kind, Atomicity caller) noexcept {
        switch (kind) {
            case RuleKind::atomic: return Atomicity::atomic;
            case RuleKind::compound: return Atomicity::compound;
            case RuleKind::non_atomic: return Atomicity::non_atomic;
            case RuleKind::normal: break;
        }
        return caller;
    }

    bool too_deep() noexcept {
        --depth_;
        stopped_ = true;
        stop_pos_ = pos_;
        return false;
    }

    // The steps that decide which rules a syntax error names: the farthest
    // position at which a rule failed (or, under a negative look-ahead,
    // succeeded) wins; attempts inside a rule at that same position give way
    // to the rule, unless exactly one inner attempt was recorded there.
    void track(RuleId id, std::uint32_t s, std::uint32_t e0, std::uint32_t u0) {
        const std::uint32_t a0 = e0 + u0;
        const auto a1 = s == farthest_ ? static_cast<std::uint32_t>(expected_.size() + unexpected_.size()) : 0u;
        if (a1 == a0 + 1) return;
        if (s == farthest_) {
            expected_.resize(e0);
            unexpected_.resize(u0);
        } else if (s > farthest_) {
            expected_.clear();
            unexpected_.clear();
            farthest_ = s;
        } else {
            return;
        }
        (lookahead_ == Lookahead::negative ? unexpected_ : expected_).push_back(id);
    }

    std::string_view input_;
    std::uint32_t pos_ = 0;
    Atomicity atomicity_ = Atomicity::non_atomic;
    Lookahead lookahead_ = Lookahead::none;
    std::size_t depth_ = 0;
    std::size_t max_depth_;
    bool stopped_ = false;
    std::uint32_t stop_pos_ = 0;
    std::uint32_t farthest_ = 0;
    std::vector<RuleId> expected_;
    std::vector<RuleId> unexpected_;
    NodeBuffer nodes_;
    WhitespaceFn whitespace_ = nullptr;
    bool tracking_;
};

}  // namespace zelto::platform::peg
