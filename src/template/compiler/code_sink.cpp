// The value-building sink: the compiler's output as CodeValue trees.
#include "template/compiler/code_sink.hpp"

#include <string>
#include <utility>

namespace zelto::template_ {

// With nothing to merge into, even an empty text becomes a value of its own.
void CodeValueBuilder::add_text(CodeKind kind, std::string_view text) {
    const bool in_list = open_.empty() || open_.back().kind == CodeKind::List;
    CodeValues& items = open_.empty() ? root_ : open_.back().items;
    if (in_list && !items.empty() && items.back().kind == kind) {
        items.back().text += text;
        return;
    }
    add(CodeValue{kind, 0, std::string(text), {}});
}

void CodeValueBuilder::str(std::string_view text) { add_text(CodeKind::Str, text); }

void CodeValueBuilder::str(std::initializer_list<std::string_view> pieces) {
    std::string joined;
    for (std::string_view piece : pieces) joined += piece;
    add_text(CodeKind::Str, joined);
}

void CodeValueBuilder::plain_str(std::string_view text) { add_text(CodeKind::PlainStr, text); }

// The container stays on the stack until close(), so the taker never receives a half-built one.
void CodeValueBuilder::open(CodeKind kind, std::string_view name) {
    open_.push_back(CodeValue{kind, 0, std::string(name), {}});
}

void CodeValueBuilder::close() {
    CodeValue done = std::move(open_.back());
    // Popped before add(), which would otherwise put the value into the container being closed.
    // Each close() needs an open() before it, since back() requires a non-empty stack.
    open_.pop_back();
    add(std::move(done));
}

void CodeValueBuilder::add(CodeValue v) {
    if (!open_.empty()) {
        open_.back().items.push_back(std::move(v));
        return;
    }
    root_.push_back(std::move(v));
    // The newest value may still take in a following string; the ones before it are final.
    if (take_ && root_.size() > 1) {
        (*take_)(std::span<CodeValue>(root_.data(), root_.size() - 1));
        // Keeps the newest value as the merge target of add_text: after Str "a", Str "b", Raw "c",
        // the taker has received Str "ab" and the Raw still waits.
        root_.erase(root_.begin(), root_.end() - 1);
    }
}

// Containers still open are not handed over, so close them first.
void CodeValueBuilder::finish() {
    if (take_ && !root_.empty()) {
        (*take_)(std::span<CodeValue>(root_));
        root_.clear();
    }
}

}  // namespace zelto::template_
