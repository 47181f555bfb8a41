/*
 * Builds the contract projection of a template, either as records or as a compact byte form that
 * can be compared while it is written. A Projector keeps frames for documents, bodies and start
 * tags on its own stack; run steps the top frame until the stack is empty, and a finished frame
 * leaves its result in a slot that the frame below reads next. Tokens are checked against the text
 * before their spans are used, and the first failure ends the run. Python values go through a
 * memo, so a text that recurs is parsed once. The free functions at the end each make a new
 * Projector for one call.
 */
#include "formatter/projection_build.hpp"

#include <algorithm>
#include <memory>
#include <set>
#include <variant>

#include "base/unicode_text.hpp"
#include "formatter/comments.hpp"
#include "formatter/directives.hpp"
#include "formatter/python_attribute.hpp"
#include "formatter/source_text.hpp"
#include "formatter/tree_access.hpp"
#include "platform/python/python.hpp"
#include "sandbox/sandbox.hpp"
#include "template/parser/parser.hpp"

namespace zelto::formatter {

namespace {

namespace py = platform::python;
using Kind = ProjectionError::Kind;
using template_::TemplateElement;

// The span check: ordered and on character boundaries, then holding `content`.
std::optional<ProjectionError> span_check(std::string_view text, std::string_view label, std::uint64_t start,
                                          std::uint64_t end, std::optional<std::string_view> content = std::nullopt) {
    // The bounds come first, because the comparison below subtracts start from end and cuts the
    // text there. The label serves the error message alone.
    if (!is_valid_span(text, start, end)) {
        ProjectionError e{Kind::InvalidSpan, std::string(label)};
        e.start = start;
        e.end = end;
        e.source_length = text.size();
        return e;
    }
    if (content && text.substr(start, end - start) != *content) {
        ProjectionError e{Kind::SpanMismatch, std::string(label)};
        e.start = start;
        e.end = end;
        return e;
    }
    return std::nullopt;
}

// Checks the token's span and that the text there equals the token's own content. The callers of
// in_text rely on this having passed.
std::optional<ProjectionError> compare_token(std::string_view text, std::string_view label, const template_::Token& t) {
    return span_check(text, label, tree::start_of(t), tree::end_of(t), tree::content(t));
}

// A checked token's text, viewed in the projected text rather than in the
// tree, which may go before the projection.
std::string_view in_text(std::string_view text, const template_::Token& t) {
    return text.substr(tree::start_of(t), tree::end_of(t) - tree::start_of(t));
}

// Removes one leading # and the white space around the rest, so "#note" and "#  note" both give
// "note", while "##x" keeps its second mark and gives "#x".
std::string_view comment_text(std::string_view token) {
    if (!token.empty() && token.front() == '#') token.remove_prefix(1);
    return base::trim_white_space(token);
}

// An item's place in its body. Its projection waits in the frame (records)
// or is written already (compact form).
struct WorkingItem {
    std::uint64_t start;
    std::uint64_t end;
    std::size_t made;  // items of the body made before it: its record's index
    // The edge classes that neighbouring gaps see: leading is what the gap before the item meets,
    // trailing what the gap after it meets.
    EdgeClass leading;
    EdgeClass trailing;
};

// Tells whether a gap's white space may change freely, from the nearest visible item on each side,
// with no value where the body ends. Each side that has an item must be a block edge, and a gap
// with no visible neighbour is never free.
bool is_candidate(TagLayoutClass cls, std::optional<EdgeClass> prev, std::optional<EdgeClass> next, bool empty) {
    auto block = [](std::optional<EdgeClass> e) { return e && *e == EdgeClass::Block; };
    switch (cls) {
        case TagLayoutClass::Inline:
        case TagLayoutClass::WhitespaceSensitive: return false;
        case TagLayoutClass::Document:
            // At the outer edge of a document an empty gap is not free, unlike in a block. With a
            // block as the first item, a leading line break is structural but a missing one is
            // exact, so formatting cannot add white space where there was none.
            if (prev && next) return block(prev) && block(next);
            if (prev) return block(prev) && !empty;
            if (next) return block(next) && !empty;
            return false;
        case TagLayoutClass::Block:
            if (prev && next) return block(prev) && block(next);
            if (prev) return block(prev);
            if (next) return block(next);
            return false;
    }
    return false;
}

// The compact form writes every record in a few bytes: a number in 7-bit
// groups, a text as its length and bytes, a list as its length and elements,
// a variant as its index and payload. A body writes its items as they are
// made and then itself (how many items, their order when it is not the order
// they were made in, its gaps); a node writes itself after its body, a
// template value after its document, like the operators of a postfix
// expression. The form thus reads back in one way only: equal forms are equal
// projections.
class Encoder {
public:
    // `shared`: numbers of the texts written by number (see `shared`).
    using SharedForms = decltype(PythonProjectionMemo::shared_forms);
    // The output string belongs to the caller and is only appended to. A null table makes shared
    // write texts out in full.
    Encoder(std::string& out, SharedForms* shared) : out_(out), shared_(shared) {}
    void byte(std::uint8_t b) { out_.push_back(static_cast<char>(b)); }
    // Writes the low seven bits first and sets the high bit on all bytes but the last. For 300 the
    // first byte is 0xAC, the cast dropping the higher bits, and 300 >> 7 leaves 2 for the second.
    void number(std::uint64_t n) {
        for (; n >= 0x80; n >>= 7) byte(static_cast<std::uint8_t>(n | 0x80));
        byte(static_cast<std::uint8_t>(n));
    }
    // The length in front makes a separator needless and keeps neighbours apart: "ab", "c" is
    // 2ab1c, while "a", "bc" is 1a2bc.
    void text(std::string_view t) {
        number(t.size());
        out_.append(t);
    }
    // A text that recurs (a Python value's form): its number among the
    // distinct texts of the projections sharing the table, or the text itself
    // without one.
    void shared(std::string_view t) {
        // A new text gets the table's size before the insertion as its number, so the first is 0
        // and the next 1. Two compact forms can therefore be compared only when they were written
        // with the same table.
        if (!shared_) return text(t);
        auto it = shared_->find(t);
        if (it == shared_->end()) it = shared_->emplace(std::string(t), shared_->size()).first;
        number(it->second);
    }
    // The leading 0 or 1 keeps an absent value apart from a present but empty one, which would
    // follow as a length of 0.
    template <class T, class F>
    void optional(const std::optional<T>& value, F&& payload) {
        byte(value ? 1 : 0);
        if (value) payload(*value);
    }
    template <class T, class F>
    void list(const std::vector<T>& values, F&& element) {
        number(values.size());
        for (const T& v : values) element(v);
    }

private:
    std::string& out_;
    SharedForms* shared_;
};

// What starts each record of the compact form.
enum Mark : std::uint8_t { NodeMark = 1, ExprMark, TextMark, CommentMark, BodyMark, DocumentMark };

// The alternative's index comes first and tells a reader what follows. For no value the index is
// all there is.
void encode(Encoder& e, const AttrValueProjection& value) {
    e.byte(static_cast<std::uint8_t>(value.index()));
    if (const auto* v = std::get_if<ExactValue>(&value)) {
        e.text(v->text);
    } else if (const auto* v = std::get_if<TemplateValue>(&value)) {
        e.text(v->prefix);  // its document is written before it
        e.text(v->suffix);
    } else if (const auto* v = std::get_if<PythonValue>(&value)) {
        // The syntax and comments are first encoded into a string of their own, without the table,
        // and that string is then numbered as one text. A long Python value that recurs thus costs
        // a few bytes.
        std::string form;
        Encoder whole(form, nullptr);
        whole.text(v->syntax);
        whole.list(v->comments, [&](const std::string& c) { whole.text(c); });
        e.shared(form);
    } else if (const auto* v = std::get_if<FillDataValue>(&value)) {
        auto text = [&](const std::string& t) { e.text(t); };
        e.optional(v->whole, text);
        e.list(v->fields, [&](const std::pair<std::string, std::string>& f) {
            e.text(f.first);
            e.text(f.second);
        });
        e.optional(v->rest, text);
    }
}

// A node, after its body.
void encode(Encoder& e, const NodeProjection& node) {
    // The fields follow in a fixed order without names. Changing the order is harmless as long as
    // both sides of a comparison are written by the same code, but leaving a field out would make
    // different nodes compare equal.
    const StartTagProjection& tag = node.start_tag;
    e.byte(NodeMark);
    e.text(tag.name);
    e.list(tag.attrs, [&](const AttrProjection& a) {
        e.text(a.key);
        e.byte(static_cast<std::uint8_t>(a.kind));
        e.optional(a.quote_char, [&](char32_t c) { e.number(c); });
        encode(e, a.value);
    });
    e.list(tag.item_order, [&](const StartTagItem& item) {
        e.byte(static_cast<std::uint8_t>(item.index()));
        if (const auto* attr = std::get_if<StartTagAttrItem>(&item)) e.text(attr->key);
        else e.text(std::get<StartTagCommentItem>(item).source);
    });
    e.byte(tag.is_self_closing ? 1 : 0);
    e.optional(node.end_tag, [&](const EndTagProjection& end) {
        e.text(end.name);
        e.text(end.source);
        e.list(end.comments, [&](std::string_view c) { e.text(c); });
    });
    // Only the presence is written, as the body's bytes are out already. This works because a
    // finished body leaves an empty record in its slot even in compact form, so the box is filled
    // for a node that has one.
    e.byte(node.body ? 1 : 0);
}

// Bodies nest inside nodes and, through template-valued attributes, inside
// documents: the projector walks them with an explicit stack of frames, so
// that nesting of any depth the parser accepts costs heap, not C stack. A
// finished frame leaves its result in the slot its parent reads next.
class Projector {
public:
    // Here memo_ points to a member of this same object, so a Projector made this way must stay
    // where it was created.
    Projector() : memo_(&own_memo_) {}
    explicit Projector(PythonProjectionMemo& memo) : memo_(&memo) {}
    // Writes the compact form to `compact` instead of making records.
    Projector(PythonProjectionMemo& memo, CompactProjection& compact) : memo_(&memo), compact_(&compact) {}

    // These are the starting points: each opens the frame it needs and runs the stack down, except
    // attribute, which opens a document only for a template value. Results view the given text,
    // which must outlive them.
    Result<DocumentProjection, ProjectionError> document(std::string_view text);
    Result<DocumentProjection, ProjectionError> document(std::string_view text, const template_::Template& parsed);
    Result<BodyProjection, ProjectionError> body(std::string_view text, std::span<const TemplateElement> elements,
                                                 std::uint64_t range_start, std::uint64_t range_end,
                                                 TagLayoutClass cls, std::optional<std::string_view> name,
                                                 std::span<const template_::Comment* const> comments);
    Result<StartTagProjection, ProjectionError> start_tag(std::string_view text, const template_::HtmlStartTag& tag);
    Result<AttrProjection, ProjectionError> attribute(std::string_view text, std::string_view tag_name,
                                                      const template_::HtmlAttr& attr);

private:
    struct DocumentFrame {
        std::string_view text;
        // Held by pointer so that the tree keeps its address when the stack grows and moves its
        // frames; parsed and the element spans of the bodies above point into it.
        std::unique_ptr<template_::Template> owned;  // parsed here, unless the caller's
        const template_::Template* parsed;
        // The document's comments by start. Body frames view this list's buffer, which stays in
        // place when the frame is moved.
        std::vector<const template_::Comment*> ordered;
        // Words of its control-flow bodies, each computed once however deep
        // they nest; it lives no longer than the tree its keys point into.
        std::unique_ptr<ItemLayoutCache> cache;
    };
    struct BodyFrame {
        std::string_view text;
        std::span<const TemplateElement> elements;
        std::uint64_t range_start;
        std::uint64_t range_end;
        TagLayoutClass cls;
        std::optional<std::string_view> name;
        // The comments of the whole document, not just of this body; the ones that belong here are
        // picked by range once the elements are done.
        std::span<const template_::Comment* const> comments;
        ItemLayoutCache* cache;
        std::size_t words_base;  // its items' words in words_, from here
        std::vector<WorkingItem> items;
        std::vector<BodyItemProjection> made;  // the items' records, as made
        std::size_t next = 0;                  // the element after the one in progress
        // While this is set, the next step of the frame finds the node's finished body in
        // body_done_.
        std::optional<NodeProjection> node;    // in progress, waiting for its body
    };
    struct TagFrame {
        std::string_view text;
        const template_::HtmlStartTag* tag;
        StartTagProjection out;
        std::size_t next = 0;                  // the attribute after the one in progress
        std::optional<AttrProjection> attr;    // in progress, waiting for its document
        SplitTemplateValue split;
    };
    using Frame = std::variant<DocumentFrame, BodyFrame, TagFrame>;

    // The source of the outermost document's tree, found equal to its text
    // when it was opened: its tokens lie there as they say, with no bytes
    // to compare.
    std::string_view checked_text_;
    const void* checked_source_ = nullptr;
    // Takes the short way for tokens that lie in the outermost document's own source, recognised
    // by the same address and length of the text. Others, such as those of a template inside an
    // attribute value, are compared byte by byte.
    std::optional<ProjectionError> token_check(std::string_view text, std::string_view label,
                                               const template_::Token& t) const {
        if (text.data() == checked_text_.data() && text.size() == checked_text_.size() &&
            tree::lies_in(t, checked_source_, text))
            return std::nullopt;
        return compare_token(text, label, t);
    }

    // Each pushes a frame or fails. A document is parsed unless `parsed`
    // is the tree parse_template returned for exactly `text`.
    std::optional<ProjectionError> open_document(std::string_view text,
                                                 const template_::Template* parsed = nullptr);
    std::optional<ProjectionError> open_body(std::string_view text, std::span<const TemplateElement> elements,
                                             std::uint64_t range_start, std::uint64_t range_end, TagLayoutClass cls,
                                             std::optional<std::string_view> name,
                                             std::span<const template_::Comment* const> comments,
                                             ItemLayoutCache* cache);
    std::optional<ProjectionError> open_start_tag(std::string_view text, const template_::HtmlStartTag& tag);
    // Attributes but template values: the value. A template value: none,
    // and `split` holds its parts.
    Result<std::optional<AttrProjection>, ProjectionError> attribute_value(std::string_view text,
                                                                           std::string_view tag_name,
                                                                           const template_::HtmlAttr& attr,
                                                                           SplitTemplateValue& split);
    // One step of the top frame.
    std::optional<ProjectionError> step(DocumentFrame& f);
    std::optional<ProjectionError> step(BodyFrame& f);
    std::optional<ProjectionError> step(TagFrame& f);
    std::optional<ProjectionError> run();
    // Takes a finished item: its record waits in the frame, or its compact
    // form is written.
    void take(BodyFrame& f, BodyItemProjection item, ByteSpan span, EdgeClass leading, EdgeClass trailing);
    // Writes `encode`'s bytes to the compact form.
    template <class F>
    void write(F&& encode) {
        // One buffer serves all writes, so the callback must not call write itself: that would
        // clear the bytes gathered so far.
        scratch_.clear();
        Encoder e(scratch_, &memo_->shared_forms);
        encode(e);
        compact_->write(scratch_);
    }
    // project_python through the memo; the label tells the wrapping apart.
    const Result<AttrValueProjection, ProjectionError>& python_value(std::string_view python, std::string_view label,
                                                                     PythonWrapping wrapping);
    // A template expression's compact text form through the memo.
    const Result<std::string, ProjectionError>& expression_text(std::string_view python);

    PythonProjectionMemo own_memo_;
    PythonProjectionMemo* memo_;
    // Null means that records are built; otherwise the projection goes out as bytes and the
    // records left in the slots are empty shells that show a part is finished.
    CompactProjection* compact_ = nullptr;
    std::string scratch_;
    // The top frame is the one being worked on, and those below wait for its result. Growing the
    // vector moves the frames, so references into it end with a push.
    std::vector<Frame> stack_;
    // The slots by which a finished frame hands its result down. Each is emptied by the frame that
    // reads it, and step(BodyFrame) depends on this: a value left in tag_done_ would look like a
    // start tag that has just been finished.
    std::optional<DocumentProjection> document_done_;
    std::optional<BodyProjection> body_done_;
    std::optional<StartTagProjection> tag_done_;
    ItemLayoutCache body_cache_;  // for a body projected on its own
    // The words of the bodies on the stack, each from its frame's words_base,
    // and the list one body's words are computed into.
    std::vector<ItemLayout> words_, body_words_;
    std::vector<std::pair<std::uint64_t, StartTagItem>> working_items_;  // of the tag being finished
};

namespace {

// The zero byte separates the two parts. The labels used here contain none, so two different pairs
// cannot give the same key.
std::string memo_key(std::string_view label, std::string_view python) {
    std::string key;
    key.reserve(label.size() + 1 + python.size());
    key.append(label).push_back('\0');
    key.append(python);
    return key;
}

}  // namespace

// Failures are kept in the memo as well, so a bad text is not parsed again. The label is part of
// the key because it appears in the error message and because the loop clause, with its own label,
// is wrapped differently. The result refers into the memo, and both callers copy what they need
// from it.
const Result<AttrValueProjection, ProjectionError>& Projector::python_value(std::string_view python,
                                                                           std::string_view label,
                                                                           PythonWrapping wrapping) {
    std::string key = memo_key(label, python);
    auto it = memo_->values.find(key);
    if (it == memo_->values.end())
        it = memo_->values.emplace(std::move(key), project_python(python, label, wrapping)).first;
    return it->second;
}

// Keeps the finished text besides the value, so an expression that recurs is neither parsed nor
// written out again. A failure is copied over from the value's entry.
const Result<std::string, ProjectionError>& Projector::expression_text(std::string_view python) {
    auto it = memo_->expression_texts.find(std::string(python));
    if (it == memo_->expression_texts.end()) {
        Result<std::string, ProjectionError> text = [&]() -> Result<std::string, ProjectionError> {
            const auto& value = python_value(python, "template expression", PythonWrapping::expression);
            if (!value) return unexpected(value.error());
            return projection_text(*value, ProjectionLayout::Compact);
        }();
        it = memo_->expression_texts.emplace(std::string(python), std::move(text)).first;
    }
    return it->second;
}

void Projector::take(BodyFrame& f, BodyItemProjection item, ByteSpan span, EdgeClass leading, EdgeClass trailing) {
    // The current count becomes the item's index, which matches its place in made, or its place
    // among the items written in compact form. It must be read before the item is added.
    f.items.push_back({span.first, span.second, f.items.size(), leading, trailing});
    if (!compact_) {
        f.made.push_back(std::move(item));
        return;
    }
    // The node's body was written before this point, so the node's own bytes follow it. The item
    // is dropped afterwards; the frame keeps just its span, index and edges.
    write([&](Encoder& e) {
        if (const auto* node = std::get_if<NodeProjection>(&item)) return encode(e, *node);
        if (const auto* expr = std::get_if<ExprItem>(&item)) {
            e.byte(ExprMark);
            return e.shared(expr->text);
        }
        if (const auto* t = std::get_if<TextItem>(&item)) {
            e.byte(TextMark);
            return e.text(t->text);
        }
        e.byte(CommentMark);
        e.text(std::get<TemplateCommentItem>(item).text);
    });
}

std::optional<ProjectionError> Projector::run() {
    // Looks up the top frame anew for each step, since a step may push a frame or remove its own.
    // An error leaves the stack as it is, and the Projector is not used again after that.
    while (!stack_.empty())
        if (auto e = std::visit([&](auto& f) { return step(f); }, stack_.back())) return e;
    return std::nullopt;
}

std::optional<ProjectionError> Projector::open_document(std::string_view text, const template_::Template* parsed) {
    DocumentFrame f{text, nullptr, parsed, {}, std::make_unique<ItemLayoutCache>()};
    if (!parsed) {
        // A failed parse stops here, before anything is pushed, and the parser's message goes into
        // the error. The tree built here lives in the frame until the document is finished.
        auto result = template_::parse_template(text);
        if (!result) return ProjectionError{Kind::ParseFailed, "", template_::fmt_display(result.error())};
        f.owned = std::make_unique<template_::Template>(std::move(*result));
        f.parsed = f.owned.get();
    }
    // An empty stack means the outermost document. Nested ones leave the noted text alone, so that
    // after they finish, tokens of the outer text still take the short way in token_check.
    if (stack_.empty()) {
        checked_source_ = tree::source_if_text(*f.parsed, text);
        checked_text_ = text;
    }
    f.ordered = comments_by_start(tree::comments(*f.parsed));
    // Taken before the frame is moved onto the stack. The three stay valid because they refer to
    // the tree, the list's buffer and the cache, none of which moves with the frame.
    const template_::Template& tree = *f.parsed;
    std::span<const template_::Comment* const> ordered = f.ordered;
    ItemLayoutCache* cache = f.cache.get();
    stack_.emplace_back(std::move(f));
    // The body goes on top of its document frame, so the document's only step comes after the body
    // is done.
    return open_body(text, tree::elements(tree), 0, text.size(), TagLayoutClass::Document, std::nullopt, ordered,
                     cache);
}

std::optional<ProjectionError> Projector::step(DocumentFrame& f) {
    // Its body is done.
    DocumentProjection doc;
    doc.body = std::move(*body_done_);
    body_done_.reset();
    // A comment that the tree lists twice, with the same span, kind and text, counts once. Equal
    // comments at different places are both kept, since their spans differ.
    std::set<std::tuple<std::uint64_t, std::uint64_t, CommentKind, std::string_view>> seen;
    for (const template_::Comment& c : tree::comments(*f.parsed)) {
        if (auto e = token_check(f.text, "comment", tree::comment_token(c))) return e;
        if (auto e = token_check(f.text, "comment value", tree::comment_value(c))) return e;
        std::string_view t = in_text(f.text, tree::comment_token(c));
        // A text shorter than two bytes, such as a lone #, is taken as Python before the longer
        // openings are tried; whatever has neither opening is Python too.
        CommentKind kind = t.size() < 2            ? CommentKind::Python
                           : t.starts_with("{#")   ? CommentKind::Template
                           : t.starts_with("<!--") ? CommentKind::Html
                                                   : CommentKind::Python;
        if (!seen.emplace(tree::start_of(c), tree::end_of(c), kind, t).second) continue;
        // Python comments enter without their mark and outer white space, so changing the space
        // after # leaves the projection equal. The other kinds are kept as written.
        doc.comments.push_back({kind, kind == CommentKind::Python ? comment_text(t) : t});
    }
    // Ordering by kind and content leaves the positions out, so this list stays equal when a
    // comment merely moves; places are recorded by the bodies and tags.
    std::ranges::stable_sort(doc.comments, [](const CommentProjection& a, const CommentProjection& b) {
        return a.kind != b.kind ? a.kind < b.kind : a.content < b.content;
    });
    if (compact_) {
        write([&](Encoder& e) {
            e.byte(DocumentMark);
            e.list(doc.comments, [&](const CommentProjection& c) {
                e.byte(static_cast<std::uint8_t>(c.kind));
                e.text(c.content);
            });
        });
        // The comments are written, so the record is emptied. It still goes into the slot below,
        // because the waiting tag frame or the caller takes it as the sign that the document is
        // finished.
        doc.comments = {};
    }
    // The result must be stored before the pop, which destroys the frame and with it a tree parsed
    // here. The views in the result refer to the text, not to that tree.
    document_done_ = std::move(doc);
    stack_.pop_back();
    return std::nullopt;
}

std::optional<ProjectionError> Projector::open_body(std::string_view text, std::span<const TemplateElement> elements,
                                                    std::uint64_t range_start, std::uint64_t range_end,
                                                    TagLayoutClass cls, std::optional<std::string_view> name,
                                                    std::span<const template_::Comment* const> comments,
                                                    ItemLayoutCache* cache) {
    // The range has to be valid before gaps are cut from it, as the first gap begins at its start
    // and the last one ends at its end.
    if (auto e = span_check(text, "body", range_start, range_end)) return e;
    compute_item_layouts(elements, name, cache, body_words_);
    // The words' base is the size of words_ before this body's words are added, so the frame finds
    // the word of element i at words_base + i. Adding them first would shift the base past them.
    BodyFrame f{text, elements, range_start, range_end, cls, name, comments, cache, words_.size(), {}};
    words_.insert(words_.end(), body_words_.begin(), body_words_.end());
    f.items.reserve(elements.size());
    stack_.emplace_back(std::move(f));
    return std::nullopt;
}

std::optional<ProjectionError> Projector::step(BodyFrame& f) {
    const std::string_view text = f.text;
    // The frame is entered again after each node part it waited for. A filled node means the body
    // has arrived, a filled tag_done_ means the start tag has, and neither means the frame is new
    // or has just dealt with a childless node. In the first case the step goes on with the next
    // element.
    if (f.node) {
        // The node in progress has its body.
        f.node->body = std::move(*body_done_);
        body_done_.reset();
        // next was advanced when the element was taken up, so the one in progress is at next - 1.
        // Nested bodies have cut words_ back to their own base by now, which leaves this body's
        // words in place.
        const TemplateElement& element = f.elements[f.next - 1];
        const ByteSpan span = tree::item_span(element);
        const ItemLayout& word = words_[f.words_base + f.next - 1];
        take(f, std::move(*f.node), span, word.leading, word.trailing);
        f.node.reset();
    } else if (tag_done_) {
        // The node in progress has its start tag.
        const std::size_t i = f.next - 1;
        const template_::Node& node = *tree::node_of(f.elements[i]);
        const template_::HtmlStartTag& tag = tree::start_tag(node);
        NodeProjection projected{std::move(*tag_done_), std::nullopt, std::nullopt};
        tag_done_.reset();
        const ByteSpan span = tree::item_span(f.elements[i]);
        const template_::Template* children = tree::body_of(node);
        // A node without a body has no end tag to record and is finished. Returning is enough:
        // tag_done_ is empty again, so the next step continues with the element that follows.
        if (!children) {
            const ItemLayout& word = words_[f.words_base + i];
            take(f, std::move(projected), span, word.leading, word.trailing);
            return std::nullopt;
        }
        // A node that has a body is expected to have an end tag as well, so it is read without a
        // test.
        const template_::HtmlEndTag& end = *tree::end_tag_of(node);
        if (auto e = token_check(text, "end tag", tree::tag_token(end))) return e;
        if (auto e = token_check(text, "end tag name", tree::name_token(end))) return e;
        std::vector<const template_::Comment*> end_comments;
        for (const auto& c : tree::comments(end)) end_comments.push_back(&c);
        // Sorted by position so that the projection does not depend on the order in which the tree
        // lists them.
        std::ranges::stable_sort(end_comments, {}, [](const template_::Comment* c) { return tree::start_of(*c); });
        // The whole tag is kept as written next to its name, so a change of spacing inside the end
        // tag makes the projections differ.
        EndTagProjection end_projection{in_text(text, tree::name_token(end)), in_text(text, tree::tag_token(end)), {}};
        for (const template_::Comment* c : end_comments) {
            if (auto e = token_check(text, "end tag comment", tree::comment_token(*c))) return e;
            end_projection.comments.push_back(in_text(text, tree::comment_token(*c)));
        }
        projected.end_tag = std::move(end_projection);
        // Must be set before the body is opened: it is what tells the next step of this frame that
        // the result is a body.
        f.node = std::move(projected);
        // The body runs from the end of the start tag to the start of the end tag, and its own
        // tag's class, not the enclosing one, decides how its gaps are judged.
        const std::string_view tag_name = tree::tag_name(tag);
        // Pushing invalidates `f`.
        return open_body(text, tree::elements(*children), tree::end_of(tree::tag_token(tag)),
                         tree::start_of(tree::tag_token(end)),
                         classify_tag_layout(tag_name), tag_name, f.comments, f.cache);
    }

    while (f.next < f.elements.size()) {
        // Advancing first means that a return for a nested tag resumes after this element and does
        // not open it twice.
        const std::size_t i = f.next++;
        const TemplateElement& element = f.elements[i];
        const ByteSpan span = tree::item_span(element);
        const EdgeClass leading = words_[f.words_base + i].leading, trailing = words_[f.words_base + i].trailing;
        if (const template_::Text* t = tree::text_of(element)) {
            const template_::Token& token = tree::text_token(*t);
            if (auto e = token_check(text, "text", token)) return e;
            // Blank text makes no item, so its bytes fall into the gap between its neighbours and
            // are judged there. Text with other content is kept whole, with the white space at its
            // ends.
            if (is_formatter_blank(tree::content(token))) continue;
            take(f, TextItem{in_text(text, token)}, span, leading, trailing);
        } else if (const template_::Expr* x = tree::expr_of(element)) {
            if (auto e = token_check(text, "expression", tree::expr_token(*x))) return e;
            if (auto e = token_check(text, "expression value", tree::expr_value(*x))) return e;
            // The item holds the compact text of the parsed expression, not its source, so a
            // rewriting that parses to the same form and comments leaves the item equal.
            const auto& value = expression_text(tree::content(tree::expr_value(*x)));
            if (!value) return value.error();
            take(f, ExprItem{*value}, span, leading, trailing);
        } else {
            // Pushing invalidates `f`.
            return open_start_tag(text, tree::start_tag(*tree::node_of(element)));
        }
    }

    // Comments that lie between the elements become items after all elements are done, so their
    // index in made is higher than their position suggests. Transparent edges let the gaps around
    // them look past to the next visible item.
    for (const template_::Comment* c : collect_gap_comments(f.comments, f.elements, {f.range_start, f.range_end})) {
        if (auto e = token_check(text, "template comment", tree::comment_token(*c))) return e;
        take(f, TemplateCommentItem{in_text(text, tree::comment_token(*c))}, tree::span_of(*c),
             EdgeClass::Transparent, EdgeClass::Transparent);
    }
    auto& items = f.items;
    auto by_span = [](const WorkingItem& a, const WorkingItem& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    };
    // Only the body's comments can arrive out of order; a sorted list is
    // not moved through a merge buffer.
    if (!std::ranges::is_sorted(items, by_span)) std::ranges::stable_sort(items, by_span);
    // With the items in order, each must start at or after the end of the one before, and none may
    // pass the end of the range. Items at 0..5 and 4..9 fail at byte 4. The gaps below rely on
    // this, as a gap would otherwise end before it starts.
    std::uint64_t cursor = f.range_start;
    for (const WorkingItem& item : items) {
        if (item.start < cursor || item.end > f.range_end)
            return ProjectionError{Kind::ItemsOverlap, "", "", "", item.start};
        cursor = item.end;
    }
    // One inline item makes all gaps of the body exact, even those between two blocks. Items with
    // a transparent leading edge do not count.
    const bool has_inline = std::ranges::any_of(items, [](const WorkingItem& i) {
        return i.leading != EdgeClass::Transparent &&
               (i.leading == EdgeClass::Inline || i.trailing == EdgeClass::Inline);
    });

    BodyProjection out;
    const std::size_t n = items.size();
    // In the compact form the body's record follows its items, its gaps
    // written as they are found; nothing of it is kept.
    scratch_.clear();
    // Writes to the buffer directly instead of through write, because the body's bytes build up
    // over the whole loop below. Nothing in between may call write, which would clear them.
    Encoder enc(scratch_, &memo_->shared_forms);
    if (compact_) {
        enc.byte(BodyMark);
        enc.number(n);
        // An item's position is its distance from the list's first element. If A and B were made
        // first and a comment C lies between them, the sorted list A, C, B has the indices 0, 2,
        // 1, so a 1 and then these numbers are written; otherwise a single 0 says it all.
        const bool as_made = std::ranges::all_of(items, [&](const WorkingItem& i) { return i.made == static_cast<std::size_t>(&i - items.data()); });
        enc.byte(as_made ? 0 : 1);
        if (!as_made)
            for (const WorkingItem& i : items) enc.number(i.made);
    } else {
        out.gaps.reserve(n + 1);
    }
    // The first item at or after gap k that is not transparent gives the
    // gap's next edge; it only moves forward.
    std::size_t visible = 0;
    // Carries the trailing edge of the last visible item across transparent ones. For block,
    // comment, block, the gaps on both sides of the comment see a block before and a block after.
    std::optional<EdgeClass> prev;
    // n items have n + 1 gaps: gap k lies before item k, and gap n after the last one. An empty
    // body has a single gap, which covers its whole range.
    for (std::size_t k = 0; k <= n; ++k) {
        if (visible < k) visible = k;
        while (visible < n && items[visible].leading == EdgeClass::Transparent) ++visible;
        std::optional<EdgeClass> next;
        if (visible < n) next = items[visible].leading;
        if (k > 0 && items[k - 1].leading != EdgeClass::Transparent && items[k - 1].trailing != EdgeClass::Transparent)
            prev = items[k - 1].trailing;
        // The first and last gaps reach to the body's range; the others lie between the end of one
        // item and the start of the next.
        const std::uint64_t gs = k == 0 ? f.range_start : items[k - 1].end;
        const std::uint64_t ge = k == n ? f.range_end : items[k].start;
        if (auto e = span_check(text, "body gap", gs, ge)) return e;
        const std::string_view gap = text.substr(gs, ge - gs);
        // Bytes other than white space that belong to no item would be lost from the projection
        // without notice, so they are an error.
        if (!is_formatter_blank(gap)) return ProjectionError{Kind::UnclaimedGap, "", "", "", gs, ge};
        const bool structural = is_candidate(f.cls, prev, next, gap.empty()) && !has_inline;
        if (compact_) {
            // The two values match the order of the gap variant. A structural gap is written
            // without its text, which is why its white space may change without making the forms
            // differ.
            enc.byte(structural ? 0 : 1);
            if (!structural) enc.text(gap);
        } else if (structural) {
            out.gaps.emplace_back(StructuralGap{});
        } else {
            out.gaps.emplace_back(ExactGap{gap});
        }
    }
    if (compact_) {
        compact_->write(scratch_);
    } else {
        out.items.reserve(n);
        // Puts the records into position order through their indices. Each index occurs once, so
        // no record is moved from twice.
        for (WorkingItem& item : items) out.items.push_back(std::move(f.made[item.made]));
    }
    // Stored in compact form too, where it is empty, because the parent waits for the slot to be
    // filled. The words of this body are then removed, which makes the parent's words the last in
    // the list again.
    body_done_ = std::move(out);
    words_.resize(f.words_base);
    stack_.pop_back();
    return std::nullopt;
}

std::optional<ProjectionError> Projector::open_start_tag(std::string_view text, const template_::HtmlStartTag& tag) {
    if (auto e = token_check(text, "start tag", tree::tag_token(tag))) return e;
    if (auto e = token_check(text, "start tag name", tree::name_token(tag))) return e;
    stack_.emplace_back(TagFrame{
        text, &tag, StartTagProjection{in_text(text, tree::name_token(tag)), {}, {}, tree::is_self_closing(tag)}});
    // Fetched from the stack, as the frame was moved there. The room reserved for the order counts
    // all comments, though those inside attributes are left out later.
    StartTagProjection& out = std::get<TagFrame>(stack_.back()).out;
    out.attrs.reserve(tree::attrs(tag).size());
    out.item_order.reserve(tree::attrs(tag).size() + tree::comments(tag).size());
    return std::nullopt;
}

std::optional<ProjectionError> Projector::step(TagFrame& f) {
    const std::string_view text = f.text;
    const template_::HtmlStartTag& tag = *f.tag;
    if (f.attr) {
        // The attribute in progress has its document.
        f.attr->value = TemplateValue{f.split.prefix, std::move(*document_done_), f.split.suffix};
        // The parts before and after the document were kept in this frame while it was being
        // projected. Nested tags have frames of their own, so they cannot overwrite them.
        document_done_.reset();
        f.out.attrs.push_back(std::move(*f.attr));
        f.attr.reset();
    }
    const auto attrs = tree::attrs(tag);
    while (f.next < attrs.size()) {
        const template_::HtmlAttr& a = attrs[f.next++];
        auto projected = attribute_value(text, tree::tag_name(tag), a, f.split);
        if (!projected) return std::move(projected.error());
        // A success without a value means a template value whose document is still to be
        // projected; everything else is finished here.
        if (*projected) {
            f.out.attrs.push_back(std::move(**projected));
            continue;
        }
        // The attribute waits with a placeholder value until the next step fills in the document.
        // It is what makes that step read document_done_, so it has to be set before the push.
        f.attr = AttrProjection{in_text(text, tree::key_token(a)), tree::kind(a), tree::quote_char(a), NoValue{}};
        // Pushing invalidates `f`.
        return open_document(f.split.inner);
    }
    StartTagProjection& out = f.out;
    std::vector<std::pair<std::uint64_t, StartTagItem>>& working = working_items_;
    // The list is shared between tags to reuse its memory. It is filled and emptied within this
    // one step, with no frame pushed in between, so tags do not see each other's entries.
    working.clear();
    for (const auto& a : attrs)
        working.emplace_back(tree::start_of(a), StartTagAttrItem{in_text(text, tree::key_token(a))});
    for (const auto& c : tree::comments(tag)) {
        if (auto e = token_check(text, "start tag comment", tree::comment_token(c))) return e;
        // A comment within an attribute's span belongs to that attribute and gets no place in the
        // tag's order. It is still checked against the text.
        bool inside = std::ranges::any_of(attrs, [&](const template_::HtmlAttr& a) {
            const ByteSpan span = tree::span_of(a);
            return span.first <= tree::start_of(c) && tree::end_of(c) <= span.second;
        });
        if (!inside)
            working.emplace_back(tree::start_of(c), StartTagCommentItem{in_text(text, tree::comment_token(c))});
    }
    // Attributes arrive in order; only comments can need a sort (and its buffer).
    auto position = [](const auto& w) { return w.first; };
    if (!std::ranges::is_sorted(working, {}, position)) std::ranges::stable_sort(working, {}, position);
    for (auto& w : working) out.item_order.push_back(std::move(w.second));
    // Stored before the pop, since the record moved here lives in the frame that the pop destroys.
    tag_done_ = std::move(out);
    stack_.pop_back();
    return std::nullopt;
}

Result<std::optional<AttrProjection>, ProjectionError> Projector::attribute_value(std::string_view text,
                                                                                  std::string_view tag_name,
                                                                                  const template_::HtmlAttr& attr,
                                                                                  SplitTemplateValue& split) {
    // The tokens are checked from the outside in, so an error names the largest part that does not
    // match. A key without a value has just the first two.
    if (auto e = token_check(text, "attribute", tree::attr_token(attr))) return unexpected(std::move(*e));
    if (auto e = token_check(text, "attribute key", tree::key_token(attr))) return unexpected(std::move(*e));
    if (const template_::OptionalToken value = tree::quoted_value(attr))
        if (auto e = token_check(text, "attribute value", *value)) return unexpected(std::move(*e));
    const template_::OptionalToken& inner_value = tree::inner_value(attr);
    if (inner_value)
        if (auto e = token_check(text, "attribute inner value", *inner_value)) return unexpected(std::move(*e));
    AttrProjection out{in_text(text, tree::key_token(attr)), tree::kind(attr), tree::quote_char(attr), NoValue{}};
    // Without an inner value the attribute keeps NoValue; an empty value is present and goes on to
    // be read below.
    if (!inner_value) return out;
    const std::string_view inner = in_text(text, *inner_value);
    auto python = [&](std::string_view source, std::string_view label,
                      PythonWrapping wrapping) -> Result<std::optional<AttrProjection>, ProjectionError> {
        const auto& value = python_value(source, label, wrapping);
        if (!value) return unexpected(value.error());
        // Copied, not moved, because the memo keeps its value for later uses of the same text.
        out.value = *value;
        return out;
    };
    switch (value_reading(tag_name, attr)) {
        case ValueReading::LoopClause:
            // The clause x in xs is read as (None for x in xs, a line break and the closing
            // bracket. The line break keeps a comment at the clause's end from swallowing that
            // bracket.
            return python("(None for " + std::string(inner) + "\n)", "z-for clause", PythonWrapping::as_written);
        case ValueReading::DataBinding: {
            // Only the texts of the pattern's parts enter the projection, so what stands between
            // them does not count. They are copied into strings because they are read from the
            // tree, which may be gone before the projection is.
            const template_::FillDataPattern& p = *tree::fill_pattern(attr);
            FillDataValue fill;
            if (const auto& whole = tree::pattern_whole(p)) fill.whole = std::string(tree::content(*whole));
            for (const auto& f : tree::pattern_fields(p))
                fill.fields.emplace_back(tree::content(tree::field_source(f)), tree::content(tree::field_target(f)));
            if (const auto& rest = tree::pattern_rest(p)) fill.rest = std::string(tree::content(*rest));
            out.value = std::move(fill);
            return out;
        }
        case ValueReading::Expression:
            return python(inner, "attribute expression", PythonWrapping::expression);
        case ValueReading::Template:
            split = split_template_value(inner);
            // The empty optional hands the work back: step opens a document frame for split.inner,
            // and attribute projects it with a call of its own.
            return std::optional<AttrProjection>();
        case ValueReading::Text:
            break;
    }
    out.value = ExactValue{inner};
    return out;
}

// The run ends with an empty stack and the outermost document in its slot. A nested document has
// used the same slot before, but its tag frame emptied it.
Result<DocumentProjection, ProjectionError> Projector::document(std::string_view text) {
    if (auto e = open_document(text)) return unexpected(std::move(*e));
    if (auto e = run()) return unexpected(std::move(*e));
    return std::move(*document_done_);
}

// The tree must be the one parsed from exactly this text and must live until the call returns; the
// projection itself does not refer to it.
Result<DocumentProjection, ProjectionError> Projector::document(std::string_view text,
                                                                 const template_::Template& parsed) {
    if (auto e = open_document(text, &parsed)) return unexpected(std::move(*e));
    if (auto e = run()) return unexpected(std::move(*e));
    return std::move(*document_done_);
}

Result<BodyProjection, ProjectionError> Projector::body(std::string_view text,
                                                        std::span<const TemplateElement> elements,
                                                        std::uint64_t range_start, std::uint64_t range_end,
                                                        TagLayoutClass cls, std::optional<std::string_view> name,
                                                        std::span<const template_::Comment* const> comments) {
    // No document is opened here, so no text is noted for the short way and tokens of the body are
    // compared with the text byte by byte. The comments are expected in order of their start.
    if (auto e = open_body(text, elements, range_start, range_end, cls, name, comments, &body_cache_))
        return unexpected(std::move(*e));
    if (auto e = run()) return unexpected(std::move(*e));
    return std::move(*body_done_);
}

Result<StartTagProjection, ProjectionError> Projector::start_tag(std::string_view text,
                                                                 const template_::HtmlStartTag& tag) {
    if (auto e = open_start_tag(text, tag)) return unexpected(std::move(*e));
    if (auto e = run()) return unexpected(std::move(*e));
    return std::move(*tag_done_);
}

Result<AttrProjection, ProjectionError> Projector::attribute(std::string_view text, std::string_view tag_name,
                                                             const template_::HtmlAttr& attr) {
    SplitTemplateValue split;
    auto projected = attribute_value(text, tag_name, attr, split);
    if (!projected) return unexpected(std::move(projected.error()));
    if (*projected) return std::move(**projected);
    // The stack is empty at this point, so the inner text is run as an outermost document. Nesting
    // inside it goes through frames as usual.
    auto document = this->document(split.inner);
    if (!document) return unexpected(std::move(document.error()));
    return AttrProjection{in_text(text, tree::key_token(attr)), tree::kind(attr), tree::quote_char(attr),
                          TemplateValue{split.prefix, std::move(*document), split.suffix}};
}

}  // namespace

SplitTemplateValue split_template_value(std::string_view value) noexcept {
    TemplateFragment f = template_fragment_span(value);
    // A value that is not a fragment is all inner text. Otherwise the three parts join up to the
    // value again: a fragment of 5 bytes at offset 2 of a 9-byte value leaves 0..2 as prefix and
    // 7..9 as suffix.
    if (!f.is_fragment) return {{}, value, {}};
    return {value.substr(0, f.offset), f.text, value.substr(f.offset + f.text.size())};
}

Result<AttrValueProjection, ProjectionError> project_python(std::string_view python, std::string_view label,
                                                            PythonWrapping wrapping) {
    // Read as the template parser reads expressions: inside the wrapper "(\n"
    // ... "\n)", so that a text may span lines or end in a comment. The
    // wrapper's own tokens are no neighbours of a comment. A loop clause comes
    // inside the parser's own wrapper for it: one more pair would refuse a
    // clause nested as deep as the parser allows.
    std::string wrapped;
    // Where the given text begins inside the wrapped one. Token ranges count from the start of the
    // wrapped text, so the tests below add it to the bounds.
    std::size_t shift = 0;
    if (wrapping == PythonWrapping::expression) {
        wrapped.reserve(python.size() + sandbox::wrapper_prefix.size() + sandbox::wrapper_suffix.size());
        wrapped.append(sandbox::wrapper_prefix).append(python).append(sandbox::wrapper_suffix);
        shift = sandbox::wrapper_prefix.size();
    } else {
        wrapped = python;
    }
    auto parsed = sandbox::parse_wrapped_expression(wrapped, python, shift);
    if (!parsed) return unexpected(ProjectionError{Kind::PythonFailed, std::string(label), parsed.error().message});
    // The comparison form stands for the syntax alone. Comments are gathered separately below, so
    // that losing or moving one changes the projection.
    PythonValue out{py::comparison_form(*parsed->expr).text, {}};
    const auto& tokens = parsed->tokens;
    // Keeps the added wrapper's tokens out. A loop clause has a shift of 0 and counts whole, so
    // the None and brackets around it can be neighbours of its comments.
    auto in_text = [&](const py::Token& t) { return t.range.start >= shift && t.range.end <= shift + python.size(); };
    auto source_of = [&](const py::Token& t) {
        return std::string_view(wrapped).substr(t.range.start, t.range.end - t.range.start);
    };
    auto token_text = [&](const py::Token& t) {
        return std::string(py::token_kind_name(t.kind)) + ":" + std::string(source_of(t));
    };
    // Indices of the significant tokens of the text, for the neighbours of each comment.
    std::vector<std::size_t> significant;
    // The indices are collected in rising order, which the binary search below needs.
    for (std::size_t i = 0; i < tokens.size(); ++i)
        if (!py::is_trivia(tokens[i].kind) && in_text(tokens[i])) significant.push_back(i);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const py::Token& t = tokens[i];
        if (t.kind != py::TokenKind::Comment) continue;
        // Finds the first significant token after the comment; the one before it in the list is
        // the nearest on the left. Either may be missing at the ends of the text.
        auto after = std::ranges::upper_bound(significant, i);
        std::optional<std::string> previous, next;
        bool trailing = false;
        if (after != significant.begin()) {
            const py::Token& p = tokens[*std::prev(after)];
            previous = token_text(p);
            // A comment counts as trailing when no line break separates it from the token before
            // it. Without such a token it stays false.
            trailing = !find_line_break(std::string_view(wrapped).substr(p.range.end, t.range.start - p.range.end));
        }
        if (after != significant.end()) next = token_text(tokens[*after]);
        // Joins the comment's text, left neighbour, trailing flag and right neighbour. With K as
        // the kind name of the token a, the source a # note gives note|Some("K:a")|true|None,
        // since the wrapper's closing bracket is no neighbour.
        out.comments.push_back(std::string(comment_text(source_of(t))) + "|" + optional_text_form(previous) + "|" +
                               (trailing ? "true" : "false") + "|" + optional_text_form(next));
    }
    return AttrValueProjection{std::move(out)};
}

// Parses the text itself and uses a memo that ends with the call.
Result<DocumentProjection, ProjectionError> build_contract_projection(std::string_view text) {
    Projector projector;
    return projector.document(text);
}

Result<DocumentProjection, ProjectionError> build_contract_projection(std::string_view text,
                                                                      const template_::Template& parsed) {
    Projector projector;
    return projector.document(text, parsed);
}

// The memo outlives the call, so Python texts that occur in several projections are parsed once.
// The result holds copies and does not depend on the memo afterwards.
Result<DocumentProjection, ProjectionError> build_contract_projection(std::string_view text,
                                                                      const template_::Template& parsed,
                                                                      PythonProjectionMemo& memo) {
    Projector projector(memo);
    return projector.document(text, parsed);
}

void CompactProjection::write(std::string_view bytes) {
    // Without a form to compare with, the bytes are collected. With one, they are compared in
    // place and nothing is stored.
    if (!against_) {
        bytes_.append(bytes);
        return;
    }
    if (!same_) return;
    // The remaining length is tested first, so a write past the end counts as a difference: with
    // 10 bytes in all and 8 matched, a write of 3 finds only 2 left. While the forms agree, at_
    // cannot exceed the size, so the subtraction does not wrap.
    same_ = against_->size() - at_ >= bytes.size() && against_->compare(at_, bytes.size(), bytes) == 0;
    at_ += bytes.size();
}

// Both forms of a comparison must be built with the same memo, as recurring texts are written as
// numbers from its table. A difference does not stop the projector, so errors later in the text
// are still reported. The returned document is an empty shell and is dropped; finish is reached
// only after a complete run.
std::optional<ProjectionError> build_compact_projection(std::string_view text, const template_::Template& parsed,
                                                        PythonProjectionMemo& memo, CompactProjection& out) {
    Projector projector(memo, out);
    auto done = projector.document(text, parsed);
    if (!done) return std::move(done.error());
    out.finish();
    return std::nullopt;
}

// Projects a part of a document on its own, with the class and name of the element around it given
// by the caller. The comments may cover more than the range, since those outside it are not
// picked.
Result<BodyProjection, ProjectionError> project_body(std::string_view text,
                                                     std::span<const template_::TemplateElement> elements,
                                                     std::uint64_t range_start, std::uint64_t range_end,
                                                     TagLayoutClass enclosing_class,
                                                     std::optional<std::string_view> enclosing_name,
                                                     std::span<const template_::Comment* const> comments_by_start) {
    Projector projector;
    return projector.body(text, elements, range_start, range_end, enclosing_class, enclosing_name, comments_by_start);
}

Result<StartTagProjection, ProjectionError> project_start_tag(std::string_view text,
                                                              const template_::HtmlStartTag& tag) {
    Projector projector;
    return projector.start_tag(text, tag);
}

// Takes the tag's name because the same attribute can be read differently depending on the tag it
// stands in.
Result<AttrProjection, ProjectionError> project_attribute(std::string_view text, std::string_view tag_name,
                                                          const template_::HtmlAttr& attr) {
    Projector projector;
    return projector.attribute(text, tag_name, attr);
}

}  // namespace zelto::formatter
