/*
 * Turns projections into text and gives bodies their copying, destruction and equality. The write
 * overloads follow the nesting of the records and hand each part to one Writer, which holds the
 * output, the indentation and the depth; projection_text picks the record to start from and the
 * layout. Writing recurses and is cut short by a depth guard, whereas destroying and comparing
 * nested bodies use a list of pending work on the heap. ProjectionError::message is separate and
 * fills in the error texts.
 */
#include "formatter/projection.hpp"

#include <functional>
#include <initializer_list>

#include "base/depth_guard.hpp"
#include "base/escape.hpp"
#include "base/format.hpp"
#include "base/utf8.hpp"

namespace zelto::formatter {

namespace {

// Writes a value in either layout. Containers (records, variants with a
// payload, lists, pairs) share one shape: an opening text, elements, a
// closing text; the layout decides the separators and the line breaks.
// Containers nested in a multi-line text form: some 20 levels of elements.
constexpr std::size_t max_multi_line_nesting = 128;

class Writer {
public:
    explicit Writer(ProjectionLayout layout) : multi_(layout == ProjectionLayout::MultiLine) {}

    // Steps by the decoded length, not by one byte, so that a character of several bytes is
    // escaped as a whole. The quote passed along is the one that needs escaping here; character
    // passes the single quote instead.
    void text(std::string_view s) {
        out_ += '"';
        for (std::size_t i = 0; i < s.size();) {
            base::Decoded d = base::decode_utf8(s, i);
            base::append_escaped_char(out_, d.cp, '"');
            i += d.len;
        }
        out_ += '"';
    }
    void character(char32_t c) {
        out_ += '\'';
        base::append_escaped_char(out_, c, '\'');
        out_ += '\'';
    }
    void word(std::string_view w) { out_ += w; }

    // `padded`: a record, whose compact form has spaces inside its braces.
    void container(std::string_view open, std::string_view close, bool padded, std::size_t count,
                   const std::function<void(std::size_t)>& element) {
        // A projection nested deeper than this thread's stack allows is cut
        // short rather than overflowing it; so is a multi-line one nested
        // deeper than a reader follows, whose indentation would grow with
        // the square of its depth.
        base::DepthGuard guard(depth_, multi_ ? max_multi_line_nesting : SIZE_MAX);
        // The dots replace the whole container, its opening and closing texts included, so the
        // text around them stays balanced.
        if (!guard) {
            out_ += "...";
            return;
        }
        out_ += open;
        // An empty container closes at once in both layouts: a list gives [] and a record gets
        // neither padding nor a line break.
        if (count == 0) {
            out_ += close;
            return;
        }
        // Compact form: a list of two gives [a, b], and a record X with fields a and b gives X {
        // a: 1, b: 2 }. No separator follows the last element.
        if (!multi_) {
            if (padded) out_ += ' ';
            for (std::size_t i = 0; i < count; ++i) {
                if (i) out_ += ", ";
                element(i);
            }
            if (padded) out_ += ' ';
            out_ += close;
            return;
        }
        out_ += '\n';
        // The deeper indentation must be set before the elements run, since containers inside them
        // indent from it, and taken back before the closing text, which lines up with the line
        // that opened the container. Here the last element gets a comma too.
        indent_ += 4;
        for (std::size_t i = 0; i < count; ++i) {
            out_.append(indent_, ' ');
            element(i);
            out_ += ",\n";
        }
        indent_ -= 4;
        out_.append(indent_, ' ');
        out_ += close;
    }

    using Field = std::pair<std::string_view, std::function<void()>>;
    // The pointers in the list refer to the caller's braced fields, which live until the call
    // ends. Field functions run inside container, in the order given, and so write straight into
    // the output between the separators.
    void record(std::string_view name, std::initializer_list<Field> fields) {
        std::vector<const Field*> list;
        for (const Field& f : fields) list.push_back(&f);
        container(std::string(name) + " {", "}", true, list.size(), [&](std::size_t i) {
            out_ += list[i]->first;
            out_ += ": ";
            list[i]->second();
        });
    }
    // A payload counts as a container with one element, so it takes lines of its own in the
    // multi-line layout and adds one to the nesting depth.
    void variant(std::string_view name, const std::function<void()>& payload) {
        container(std::string(name) + "(", ")", false, 1, [&](std::size_t) { payload(); });
    }
    template <class T, class F>
    void list(const std::vector<T>& items, F&& element) {
        container("[", "]", false, items.size(), [&](std::size_t i) { element(items[i]); });
    }
    // An absent value gives None and a present one Some(...), which keeps an absent text apart
    // from an empty one, written Some("").
    template <class T, class F>
    void optional(const std::optional<T>& value, F&& element) {
        if (!value) return word("None");
        variant("Some", [&] { element(*value); });
    }

    // Moves the text out, so it is the last call made on a writer.
    std::string take() { return std::move(out_); }

private:
    bool multi_;
    std::size_t depth_ = 0;
    std::size_t indent_ = 0;
    std::string out_;
};

// Declared ahead because the overloads call each other in a circle: a body writes nodes, a node
// writes its start tag and its body, and an attribute value can hold a whole document.
void write(Writer& w, const DocumentProjection& p);
void write(Writer& w, const BodyProjection& p);

template <class Text>
void write_texts(Writer& w, const std::vector<Text>& texts) {
    w.list(texts, [&](const Text& t) { w.text(t); });
}

void write(Writer& w, const AttrValueProjection& v) {
    // The branches are chosen at compile time by the alternative's type. The last one has no test
    // of its own and takes fill data, so a new alternative needs a branch before it.
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, NoValue>) {
                w.word("None");
            } else if constexpr (std::is_same_v<T, ExactValue>) {
                w.variant("Exact", [&] { w.text(x.text); });
            } else if constexpr (std::is_same_v<T, TemplateValue>) {
                w.record("Template", {{"prefix", [&] { w.text(x.prefix); }},
                                      {"document", [&] { write(w, *x.document); }},
                                      {"suffix", [&] { w.text(x.suffix); }}});
            } else if constexpr (std::is_same_v<T, PythonValue>) {
                w.record("Python", {{"syntax", [&] { w.text(x.syntax); }}, {"comments", [&] { write_texts(w, x.comments); }}});
            } else {
                auto text = [&](const std::string& t) { w.text(t); };
                w.record("FillData", {{"whole", [&] { w.optional(x.whole, text); }},
                                      {"fields",
                                       [&] {
                                           w.list(x.fields, [&](const std::pair<std::string, std::string>& f) {
                                               w.container("(", ")", false, 2, [&](std::size_t i) {
                                                   w.text(i == 0 ? f.first : f.second);
                                               });
                                           });
                                       }},
                                      {"rest", [&] { w.optional(x.rest, text); }}});
            }
        },
        v);
}

// A value outside the enumeration falls back to the word for Static.
const char* kind_name(template_::HtmlAttrKind k) {
    switch (k) {
        case template_::HtmlAttrKind::Static: return "Static";
        case template_::HtmlAttrKind::Expression: return "Expression";
        case template_::HtmlAttrKind::Template: return "Template";
        case template_::HtmlAttrKind::Meta: return "Meta";
    }
    return "Static";
}

void write(Writer& w, const AttrProjection& a) {
    w.record("AttrProjection", {{"key", [&] { w.text(a.key); }},
                                {"kind", [&] { w.word(kind_name(a.kind)); }},
                                {"quote_char", [&] { w.optional(a.quote_char, [&](char32_t c) { w.character(c); }); }},
                                {"value", [&] { write(w, a.value); }}});
}

void write(Writer& w, const StartTagProjection& t) {
    w.record("StartTagProjection",
             {{"name", [&] { w.text(t.name); }},
              {"attrs", [&] { w.list(t.attrs, [&](const AttrProjection& a) { write(w, a); }); }},
              {"item_order",
               [&] {
                   // Attributes appear here by key alone, because their values are written under
                   // attrs. This list records how attributes and comments follow one another.
                   w.list(t.item_order, [&](const StartTagItem& item) {
                       if (const auto* a = std::get_if<StartTagAttrItem>(&item)) w.variant("Attr", [&] { w.text(a->key); });
                       else w.variant("Comment", [&] { w.text(std::get<StartTagCommentItem>(item).source); });
                   });
               }},
              {"is_self_closing", [&] { w.word(t.is_self_closing ? "true" : "false"); }}});
}

void write(Writer& w, const EndTagProjection& t) {
    w.record("EndTagProjection", {{"name", [&] { w.text(t.name); }},
                                  {"source", [&] { w.text(t.source); }},
                                  {"comments", [&] { write_texts(w, t.comments); }}});
}

void write(Writer& w, const NodeProjection& n) {
    w.record("NodeProjection",
             {{"start_tag", [&] { write(w, n.start_tag); }},
              {"end_tag", [&] { w.optional(n.end_tag, [&](const EndTagProjection& e) { write(w, e); }); }},
              {"body", [&] {
                   // The body sits in a box rather than a std::optional, so None and Some are
                   // written by hand in the form that Writer::optional uses.
                   if (!n.body) return w.word("None");
                   w.variant("Some", [&] { write(w, *n.body); });
               }}});
}

void write(Writer& w, const BodyProjection& p) {
    w.record("BodyProjection",
             {{"items",
               [&] {
                   // One more level of elements adds five containers: the list of items, Node(,
                   // NodeProjection {, Some( and BodyProjection {. The limit of 128 for the
                   // multi-line layout is used up at that rate.
                   w.list(p.items, [&](const BodyItemProjection& item) {
                       std::visit(
                           [&](const auto& x) {
                               using T = std::decay_t<decltype(x)>;
                               if constexpr (std::is_same_v<T, NodeProjection>) w.variant("Node", [&] { write(w, x); });
                               else if constexpr (std::is_same_v<T, ExprItem>) w.variant("Expr", [&] { w.text(x.text); });
                               else if constexpr (std::is_same_v<T, TextItem>) w.variant("Text", [&] { w.text(x.text); });
                               else w.variant("TemplateComment", [&] { w.text(x.text); });
                           },
                           item);
                   });
               }},
              {"gaps", [&] {
                   w.list(p.gaps, [&](const GapProjection& g) {
                       if (const auto* e = std::get_if<ExactGap>(&g)) w.variant("Exact", [&] { w.text(e->text); });
                       else w.word("Structural");
                   });
               }}});
}

void write(Writer& w, const DocumentProjection& p) {
    // Indexed by the enumerator's value, so the words must keep the order of CommentKind.
    static const char* comment_kinds[] = {"Template", "Html", "Python"};
    w.record("DocumentProjection",
             {{"body", [&] { write(w, p.body); }},
              {"comments", [&] {
                   w.list(p.comments, [&](const CommentProjection& c) {
                       w.record("CommentProjection", {{"kind", [&] { w.word(comment_kinds[static_cast<int>(c.kind)]); }},
                                                      {"content", [&] { w.text(c.content); }}});
                   });
               }}});
}

template <class T>
std::string render(const T& value, ProjectionLayout layout) {
    Writer w(layout);
    write(w, value);
    return w.take();
}

}  // namespace

BodyProjection::BodyProjection() = default;
// The caller must pass one gap more than items, for the places before, between and after them; the
// count is not checked here.
BodyProjection::BodyProjection(std::vector<BodyItemProjection> items, std::vector<GapProjection> gaps)
    : items(std::move(items)), gaps(std::move(gaps)) {}
BodyProjection::BodyProjection(const BodyProjection&) = default;
BodyProjection::BodyProjection(BodyProjection&&) noexcept = default;
BodyProjection& BodyProjection::operator=(const BodyProjection&) = default;
BodyProjection& BodyProjection::operator=(BodyProjection&&) noexcept = default;

BodyProjection::~BodyProjection() {
    // Bodies of nested nodes are moved out and destroyed one at a time, each
    // after its own nested bodies were moved out.
    std::vector<BodyProjection> pending;
    // Moving the body out leaves an empty one in the box, so the reset has nothing nested to
    // destroy. Only bodies held by nodes are taken; a document inside an attribute value is
    // destroyed along with its item.
    auto take_bodies = [&](BodyProjection& body) {
        for (BodyItemProjection& item : body.items)
            if (auto* node = std::get_if<NodeProjection>(&item); node && node->body) {
                pending.push_back(std::move(*node->body));
                node->body.reset();
            }
    };
    take_bodies(*this);
    // When body goes out of scope its own destructor runs, but finds no nested bodies left, so the
    // call depth does not grow with the nesting. Growing pending moves its elements because the
    // move constructor is noexcept; copying them would duplicate whole subtrees.
    while (!pending.empty()) {
        BodyProjection body = std::move(pending.back());
        pending.pop_back();
        take_bodies(body);
    }
}

bool operator==(const BodyProjection& a, const BodyProjection& b) {
    // Holds pairs of bodies still to compare. The order in which they are taken does not matter,
    // since a single difference settles the result.
    std::vector<std::pair<const BodyProjection*, const BodyProjection*>> pending{{&a, &b}};
    while (!pending.empty()) {
        auto [x, y] = pending.back();
        pending.pop_back();
        // The sizes must agree before the loop below uses one index for both lists.
        if (x->items.size() != y->items.size() || x->gaps != y->gaps) return false;
        for (std::size_t i = 0; i < x->items.size(); ++i) {
            const auto* nx = std::get_if<NodeProjection>(&x->items[i]);
            const auto* ny = std::get_if<NodeProjection>(&y->items[i]);
            // At least one side is not a node here. Two different kinds of item differ by their
            // variant index, so this comparison never descends into a node's body.
            if (!nx || !ny) {
                if (x->items[i] != y->items[i]) return false;
                continue;
            }
            // Compares the parts of two nodes except their bodies, which are queued below. Using
            // the node's own equality here would recurse into the bodies.
            if (nx->start_tag != ny->start_tag || nx->end_tag != ny->end_tag ||
                nx->body.has_value() != ny->body.has_value())
                return false;
            // Both sides have a body or neither has, as checked just above, so testing one is
            // enough.
            if (nx->body) pending.emplace_back(&*nx->body, &*ny->body);
        }
    }
    return true;
}

std::string projection_text(const DocumentProjection& p, ProjectionLayout layout) { return render(p, layout); }
// Gives None for an absent text and Some("a") for a. The Python projection joins such forms into
// its comment records, where the escaping keeps quotes in a token apart from the enclosing ones.
std::string optional_text_form(const std::optional<std::string>& text) {
    Writer w(ProjectionLayout::Compact);
    w.optional(text, [&](const std::string& t) { w.text(t); });
    return w.take();
}
std::string projection_text(const BodyProjection& p, ProjectionLayout layout) { return render(p, layout); }
std::string projection_text(const AttrValueProjection& p, ProjectionLayout layout) { return render(p, layout); }

// The fields each message reads depend on the kind. A kind outside the enumeration gives an empty
// string.
std::string ProjectionError::message() const {
    switch (kind) {
        case Kind::ParseFailed:
            return base::format("Zelto parse failed while building the formatter contract projection: {}", text);
        case Kind::InvalidSpan:
            return base::format("invalid {} span {}..{} for a {}-byte source", label, start, end, source_length);
        case Kind::SpanMismatch: return base::format("{} span {}..{} does not match its token content", label, start, end);
        case Kind::ItemsOverlap: return base::format("body items overlap or are out of order at byte {}", start);
        case Kind::UnclaimedGap: return base::format("unclaimed non-whitespace source in body gap {}..{}", start, end);
        case Kind::ProjectionChanged:
            return base::format("formatter contract projection changed\nbefore: {}\nafter: {}", text, after);
        case Kind::PythonFailed: return base::format("Python projection failed for {}: {}", label, text);
    }
    return {};
}

}  // namespace zelto::formatter
