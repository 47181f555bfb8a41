// The text of a token: a view into the text that a parse read (kept alive by a
// count the view holds, so a token never dangles, whoever copies it), or text
// of its own for tokens built by hand. A parsed template holds its source once;
// its tokens only point into it.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "template/tree_arena.hpp"

namespace zelto::template_ {

class SourceLines;

// A counted, immutable text. Made with TextRef's make functions; held through
// TextRef. Three kinds: a plain text; a template source, whose views are
// tokens that lie where their text lies (their line and column are read from
// an index of the source's lines, built on first use), held as a copy or as a
// view of text that a holder keeps alive; a placed text, a token's own copy of
// its text with the numbers that do not follow from it.
class SharedText {
public:
    // Where a placed text's token is: offsets and (line, column) as given.
    struct Place {
        std::uint64_t start;
        std::uint64_t end;
        std::uint64_t line;
        std::uint64_t column;
    };

    [[nodiscard]] std::string_view text() const noexcept { return {data_(), size_}; }
    [[nodiscard]] bool is_source() const noexcept { return kind_ == Kind::source || kind_ == Kind::source_view; }
    [[nodiscard]] bool is_plain() const noexcept { return kind_ == Kind::plain; }
    // Null unless this is a placed text.
    [[nodiscard]] const Place* place() const noexcept {
        return kind_ == Kind::placed ? reinterpret_cast<const Place*>(this + 1) : nullptr;
    }
    // Of a source: the line and column of `offset`, lines breaking at "\n"
    // alone, columns counting characters. Not for two threads at once (the
    // index is built, and walked, in place), like every count of a tree.
    [[nodiscard]] std::pair<std::uint64_t, std::uint64_t> line_col(std::size_t offset) const;

private:
    friend class TextRef;
    enum class Kind : std::uint8_t { plain, source, source_view, placed };
    // What a source view keeps after the header (its line index first, as a
    // source's).
    struct View {
        SourceLines* lines;
        void (*release)(void*) noexcept;
        void* holder;
    };
    // `data` null: the text follows the header's extra part.
    SharedText(std::size_t size, Kind kind, const char* data = nullptr) noexcept
        : size_(size), data_ptr_(data ? data : reinterpret_cast<const char*>(this + 1) + extra_bytes(kind)), kind_(kind) {}
    ~SharedText();
    // What sits between the header and the text (a view's text is elsewhere).
    static constexpr std::size_t extra_bytes(Kind kind) noexcept {
        return kind == Kind::placed        ? sizeof(Place)
               : kind == Kind::source      ? sizeof(void*)
               : kind == Kind::source_view ? sizeof(View)
                                           : 0;
    }
    // Only a text that follows its header is written, once, when made.
    char* data_() noexcept { return const_cast<char*>(data_ptr_); }
    const char* data_() const noexcept { return data_ptr_; }
    SourceLines*& lines_() const noexcept {
        return *reinterpret_cast<SourceLines**>(const_cast<SharedText*>(this) + 1);
    }
    // A plain count: the texts belong to template trees, which are made, read
    // and freed only while the interpreter lock is held (the module never lets
    // go of it around template work). Every token counts its text, and an
    // atomic update per token made and freed cost a sixth of a parse.
    mutable std::uint32_t refs_ = 1;
    // A plain or placed text made during a parse lies in its arena (0: on the
    // heap): a sealed tree then holds nothing of its own outside the arena.
    std::uint32_t block_offset_ = 0;
    std::size_t size_;
    const char* data_ptr_;
    Kind kind_;
};

// A counted reference to a SharedText (null when empty).
class TextRef {
public:
    TextRef() noexcept = default;
    // A new text holding a copy of `text`.
    [[nodiscard]] static TextRef make(std::string_view text) { return make_kind(text, SharedText::Kind::plain); }
    // A template source: its views locate themselves. Past 32-bit offsets
    // (which views do not take) a plain text.
    [[nodiscard]] static TextRef make_source(std::string_view text) {
        if (text.size() > 0xFFFFFFFFu) return make(text);
        TextRef r = make_kind(text, SharedText::Kind::source);
        r.p_->lines_() = nullptr;
        return r;
    }
    // A template source that stays where it is: `holder` keeps `text` alive
    // until release(holder) runs, when the last reference goes (on the thread
    // that lets it go). Past 32-bit offsets a plain copy, holder released.
    [[nodiscard]] static TextRef make_source_view(std::string_view text, void (*release)(void*) noexcept, void* holder) {
        if (text.size() > 0xFFFFFFFFu) {
            TextRef r = make(text);
            release(holder);
            return r;
        }
        void* mem = ::operator new(sizeof(SharedText) + sizeof(SharedText::View));
        auto* s = new (mem) SharedText(text.size(), SharedText::Kind::source_view, text.data());
        ::new (s + 1) SharedText::View{nullptr, release, holder};
        return TextRef(s);
    }
    // A placed text: a copy of `text` with the place of its token.
    [[nodiscard]] static TextRef make_placed(std::string_view text, const SharedText::Place& place) {
        TextRef r = make_kind(text, SharedText::Kind::placed);
        ::new (r.p_ + 1) SharedText::Place(place);
        return r;
    }
    TextRef(const TextRef& o) noexcept : p_(o.p_) { retain(); }
    TextRef(TextRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    TextRef& operator=(const TextRef& o) noexcept {
        if (p_ != o.p_) {
            o.retain();
            release();
            p_ = o.p_;
        }
        return *this;
    }
    TextRef& operator=(TextRef&& o) noexcept {
        if (this != &o) {
            release();
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    ~TextRef() { release(); }

    [[nodiscard]] std::string_view text() const noexcept { return p_ ? p_->text() : std::string_view(); }
    [[nodiscard]] const SharedText* get() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    // For the arena of a sealed tree, which takes over the counts that its
    // values hold on a text outside it (see TreeArena): the count now, and
    // the release of `n` counts at once.
    [[nodiscard]] std::size_t use_count() const noexcept { return p_ ? p_->refs_ : 0; }
    static void drop_counts(void* text, std::size_t n) noexcept {
        auto* s = static_cast<SharedText*>(text);
        s->refs_ -= static_cast<std::uint32_t>(n);
        if (s->refs_ == 0) destroy(s);
    }
    // Whether `part` lies inside this text.
    [[nodiscard]] bool holds(std::string_view part) const noexcept {
        if (!p_) return false;
        const std::string_view t = p_->text();
        return std::less_equal<>{}(t.data(), part.data()) &&
               std::less_equal<>{}(part.data() + part.size(), t.data() + t.size());
    }

private:
    explicit TextRef(SharedText* p) noexcept : p_(p) {}
    static TextRef make_kind(std::string_view text, SharedText::Kind kind) {
        const std::size_t extra = SharedText::extra_bytes(kind);
        const std::size_t bytes = sizeof(SharedText) + extra + text.size();
        if (bytes < text.size()) throw std::length_error("text too long");
        // A source owns its line index, which only its own release frees.
        const TreeArena::Place place = kind == SharedText::Kind::plain || kind == SharedText::Kind::placed
                                           ? TreeArena::place(bytes, alignof(SharedText))
                                           : TreeArena::Place{::operator new(bytes), 0};
        auto* s = new (place.p) SharedText(text.size(), kind);
        s->block_offset_ = place.offset;
        if (!text.empty()) std::memcpy(s->data_(), text.data(), text.size());
        return TextRef(s);
    }
    void retain() const noexcept {
        if (!p_) return;
        if (TreeArena* sealed = TreeArena::sealed_owner(p_, p_->block_offset_))
            sealed->hold();
        else
            ++p_->refs_;
    }
    // Most releases are of references left empty by a move: that test is
    // inline, the count's update is not.
    [[gnu::always_inline]] void release() noexcept {
        if (p_) drop();
    }
    [[gnu::noinline]] void drop() noexcept {
        if (TreeArena* sealed = TreeArena::sealed_owner(p_, p_->block_offset_))
            sealed->drop_holder();
        else if (--p_->refs_ == 0)
            destroy(p_);
        p_ = nullptr;
    }
    static void destroy(SharedText* s) noexcept {
        const std::uint32_t offset = s->block_offset_;
        s->~SharedText();
        TreeArena::unplace(s, offset);
    }
    SharedText* p_ = nullptr;
};

// 16 bytes: the counted text and the part of it this token shows.
class TokenText {
public:
    TokenText() noexcept = default;
    // Text of its own.
    TokenText(std::string_view text) : TokenText(text.empty() ? TokenText() : own(text)) {}  // NOLINT: implicit
    TokenText(const std::string& text) : TokenText(std::string_view(text)) {}                 // NOLINT
    TokenText(const char* text) : TokenText(std::string_view(text)) {}                        // NOLINT
    // A view of `part`, which lies inside `source` (a copy when an offset or
    // size exceeds 32 bits).
    TokenText(const TextRef& source, std::string_view part) {
        const std::size_t offset = static_cast<std::size_t>(part.data() - source.text().data());
        if (offset > max_size || part.size() > max_size) {
            *this = own(part);
            return;
        }
        source_ = source;
        offset_ = static_cast<std::uint32_t>(offset);
        size_ = static_cast<std::uint32_t>(part.size());
    }
    // A view of `part` when it lies inside `source`, else a copy.
    [[nodiscard]] static TokenText in(const TextRef& source, std::string_view part) {
        if (part.empty()) return {};
        return source.holds(part) ? TokenText(source, part) : TokenText(part);
    }

    [[nodiscard]] std::string_view view() const noexcept {
        return source_ ? std::string_view(source_.text().data() + offset_, size_) : std::string_view();
    }
    operator std::string_view() const noexcept { return view(); }  // NOLINT: implicit by design
    [[nodiscard]] std::string str() const { return std::string(view()); }
    // Materialises the text, for readers that keep strings.
    operator std::string() const { return str(); }  // NOLINT: implicit by design
    [[nodiscard]] const char* data() const noexcept { return view().data(); }
    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] std::size_t length() const noexcept { return size_; }
    [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
    [[nodiscard]] const char* begin() const noexcept { return view().data(); }
    [[nodiscard]] const char* end() const noexcept { return view().data() + size_; }
    char operator[](std::size_t i) const noexcept { return view()[i]; }
    [[nodiscard]] char front() const noexcept { return view().front(); }
    [[nodiscard]] char back() const noexcept { return view().back(); }
    [[nodiscard]] std::string_view substr(std::size_t pos, std::size_t n = std::string_view::npos) const {
        return view().substr(pos, n);
    }
    // A part of this text, sharing its storage.
    [[nodiscard]] TokenText slice(std::size_t pos, std::size_t n = std::string_view::npos) const {
        std::string_view part = view().substr(pos, n);
        if (part.empty()) return {};
        return TokenText(source_, part);
    }
    // The part [offset, offset + size) of the text this one views, sharing
    // it; empty when that part is not inside it.
    [[nodiscard]] TokenText at(std::uint32_t offset, std::uint32_t size) const noexcept {
        TokenText t;
        if (!source_ || offset > source_.text().size() || size > source_.text().size() - offset) return t;
        t.source_ = source_;
        t.offset_ = offset;
        t.size_ = size;
        return t;
    }
    // Where the text starts in the text it views (0 for text of its own).
    [[nodiscard]] std::uint32_t offset() const noexcept { return offset_; }
    // The text it views (null when empty and of its own).
    [[nodiscard]] const SharedText* shared() const noexcept { return source_.get(); }
    [[nodiscard]] bool starts_with(std::string_view s) const noexcept { return view().starts_with(s); }
    [[nodiscard]] bool starts_with(char c) const noexcept { return view().starts_with(c); }
    [[nodiscard]] bool ends_with(std::string_view s) const noexcept { return view().ends_with(s); }
    [[nodiscard]] bool ends_with(char c) const noexcept { return view().ends_with(c); }
    [[nodiscard]] std::size_t find(std::string_view s, std::size_t pos = 0) const noexcept {
        return view().find(s, pos);
    }
    [[nodiscard]] std::size_t find(char c, std::size_t pos = 0) const noexcept { return view().find(c, pos); }

    friend bool operator==(const TokenText& a, const TokenText& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const TokenText& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const TokenText& a, const std::string& b) noexcept { return a.view() == b; }
    friend bool operator==(const TokenText& a, const char* b) noexcept { return a.view() == b; }
    friend std::strong_ordering operator<=>(const TokenText& a, const TokenText& b) noexcept {
        return a.view() <=> b.view();
    }
    friend std::strong_ordering operator<=>(const TokenText& a, std::string_view b) noexcept {
        return a.view() <=> b;
    }
    template <class Os>
        requires requires(Os& os, std::string_view v) { os << v; }
    friend Os& operator<<(Os& os, const TokenText& t) {
        os << t.view();
        return os;
    }
    friend std::string operator+(std::string a, const TokenText& b) { return a.append(b.view()); }
    friend std::string operator+(const TokenText& a, std::string_view b) {
        std::string out(a.view());
        return out.append(b);
    }
    friend std::string operator+(const TokenText& a, const char* b) { return a + std::string_view(b); }

private:
    friend class Token;
    friend class OptionalToken;
    // Marks the empty text of an absent OptionalToken.
    void place_empty_at(std::uint32_t offset) noexcept { offset_ = offset; }

    // Offsets and sizes are 32-bit: texts of 4 GiB or more keep copies of
    // their tokens' texts instead (see own()).
    static constexpr std::size_t max_size = 0xFFFFFFFFu;
    static TokenText own(std::string_view text) {
        if (text.size() > max_size) throw std::length_error("token text too long");
        TextRef r = TextRef::make(text);
        TokenText t;
        t.source_ = std::move(r);
        t.size_ = static_cast<std::uint32_t>(text.size());
        return t;
    }

    TextRef source_;
    std::uint32_t offset_ = 0;
    std::uint32_t size_ = 0;
};

}  // namespace zelto::template_
