// The tree builder: runs the grammar over one text and walks its flat match
// sequence with a stack of open elements; the small builders for tags, end
// tags, texts, expressions and template comments.
#include <array>
#include <cstdint>

#include "base/format.hpp"
#include "template/parser/context.hpp"
#include "template/parser/names.hpp"
#include "template/parser/parser.hpp"
#include "template/tag_tables.hpp"

namespace zelto::template_::parser {

namespace {

using R = TemplateRule;

constexpr std::array<R, 6> tag_name_rules = {R::html_tag_name,       R::html_raw_tag_name,
                                             R::html_script_tag_name, R::html_style_tag_name,
                                             R::html_textarea_tag_name, R::html_title_tag_name};

constexpr std::string_view reserved_name_message =
    "Tag name '{}' is reserved and cannot be used as a regular HTML tag. Use the special syntax instead.";

struct ContainerRow {
    R container, start_tag, content, end_tag, text;
};
constexpr std::array<ContainerRow, 4> container_rows = {{
    {R::html_script, R::html_script_start_tag, R::html_script_content, R::html_script_end_tag, R::html_script_text},
    {R::html_style, R::html_style_start_tag, R::html_style_content, R::html_style_end_tag, R::html_style_text},
    {R::html_textarea, R::html_textarea_start_tag, R::html_textarea_content, R::html_textarea_end_tag,
     R::html_textarea_text},
    {R::html_title, R::html_title_start_tag, R::html_title_content, R::html_title_end_tag, R::html_title_text},
}};

bool is_spacing(R r) { return r == R::spacing || r == R::spacing_with_whitespace; }

// The length first: most names differ in it, and the text comparison is a call.
bool is_z_raw(std::string_view name) { return name.size() == 5 && name == "z-raw"; }

template <class T>
void append_copies(std::vector<T>& to, const std::vector<T>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

// The matches pushed on the walk's scratch stack since construction; popped
// again on destruction. Views stay valid while nothing else is pushed, which
// holds because builders of one walk push only inside their own scope.
class Others {
public:
    explicit Others(Walk& w) : stack_(w.scratch), start_(w.scratch.size()) {}
    ~Others() { stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(start_), stack_.end()); }
    Others(const Others&) = delete;
    Others& operator=(const Others&) = delete;
    [[nodiscard]] std::span<const RuleMatch> view() const {
        return {stack_.data() + start_, stack_.size() - start_};
    }
    [[nodiscard]] std::size_t size() const { return stack_.size() - start_; }
    [[nodiscard]] RuleMatch at(std::size_t i) const { return stack_[start_ + i]; }

private:
    std::vector<RuleMatch>& stack_;
    std::size_t start_;
};

template <class List>
std::optional<TemplateParseError> collect_spacing_comments(Walk& w, const RuleMatch& spacing, List& comments) {
    for (RuleMatch m : spacing.inner()) {
        if (m.rule() == R::template_comment) {
            auto c = comment_of_match(w, m);
            if (!c) return std::move(c.error());
            comments.push_back(std::move(*c));
        } else if (is_spacing(m.rule())) {
            if (auto e = collect_spacing_comments(w, m, comments)) return e;
        }
        // Anything else in spacing is no part of the tag: dropped.
    }
    return std::nullopt;
}

// Comments go to `comments`; the other inner matches to `other`.
template <class Other>
std::optional<TemplateParseError> split_template_comments(Walk& w, const RuleMatch& parent,
                                                          TreeList<Comment>& comments, Other other) {
    for (RuleMatch m : parent.inner()) {
        if (is_spacing(m.rule())) {
            if (auto e = collect_spacing_comments(w, m, comments)) return e;
            continue;
        }
        if (m.rule() == R::template_element) {
            auto first = m.first_inner();
            if (first && first->rule() == R::template_comment) {
                auto c = comment_of_match(w, *first);
                if (!c) return std::move(c.error());
                comments.push_back(std::move(*c));
                continue;
            }
        }
        other(m);
    }
    return std::nullopt;
}

// The other inner matches onto the scratch stack.
std::optional<TemplateParseError> split_template_comments(Walk& w, const RuleMatch& parent,
                                                          TreeList<Comment>& comments) {
    return split_template_comments(w, parent, comments, [&w](const RuleMatch& m) { w.scratch.push_back(m); });
}

struct StartTag {
    HtmlStartTag tag;
    TreeList<Token> introduced;
    std::vector<StaticNamedSlot> slots;
};

// Builds the start tag `m` where it is to stay (the open element's entry), so
// that it is not moved from record to record; `tag`, `introduced` and `slots`
// start empty.
std::optional<TemplateParseError> build_start_tag(Walk& w, const RuleMatch& m, HtmlStartTag& tag,
                                                  TreeList<Token>& introduced,
                                                  std::vector<StaticNamedSlot>& slots) {
    tag.token = w.token_of(m);
    Others parts(w);
    if (auto e = split_template_comments(w, m, tag.comments)) return e;
    const auto others = parts.view();
    if (others.empty()) return error_at_match(w.ctx, "html_start_tag should contain html_tag_name", m);
    const RuleMatch name = others.front();
    if (auto e = expect_one_of_rules(w.text, name, tag_name_rules)) return e;
    tag.name = w.token_of(name);
    if (name.rule() == R::html_tag_name && is_z_raw(tag.name.content))
        return error_at_match(w.ctx, base::format(reserved_name_message, tag.name.content), name);
    if (auto e = build_attributes(w, others.subspan(1), tag.attrs, slots)) return e;
    auto names = process_directive_attributes(w.ctx, tag.name.content, tag.token.start_index(), tag.token.end_index(),
                                              tag.attrs);
    if (!names) return std::move(names.error());
    introduced = std::move(*names);
    return std::nullopt;
}

ParseResult<StartTag> build_start_tag(Walk& w, const RuleMatch& m) {
    StartTag out;
    if (auto e = build_start_tag(w, m, out.tag, out.introduced, out.slots)) return unexpected(std::move(*e));
    return out;
}

// Builds the end tag `m` into `out` (fresh).
std::optional<TemplateParseError> build_end_tag(Walk& w, const RuleMatch& m, HtmlEndTag& out) {
    out.token = w.token_of(m);
    // Its name, and whatever else it holds (only to be refused).
    std::optional<RuleMatch> name, extra;
    if (auto e = split_template_comments(w, m, out.comments, [&](const RuleMatch& part) {
            if (!name)
                name = part;
            else if (!extra)
                extra = part;
        }))
        return e;
    if (!name) return error_at_match(w.ctx, base::format("{} should contain tag name", rule_name(m.rule())), m);
    if (auto e = expect_one_of_rules(w.text, *name, tag_name_rules)) return e;
    out.name = w.token_of(*name);
    if (name->rule() == R::html_tag_name && is_z_raw(out.name.content))
        return error_at_match(w.ctx, base::format(reserved_name_message, out.name.content), *name);
    if (extra)
        return error_at_match(w.ctx, base::format("{} must not contain any attributes", rule_name(m.rule())),
                              *extra);
    return std::nullopt;
}

// Builds the expression element `m` into `out` (fresh); its names are a run
// at the end of `container`'s list where that list ends its buffer.
std::optional<TemplateParseError> build_expression_element(Walk& w, const RuleMatch& m, Expr& out,
                                                           const SharedList<Token>& container) {
    out.token = w.token_of(m);
    Others parts(w);
    if (auto e = split_template_comments(w, m, out.comments)) return e;
    if (parts.size() == 0) return error_at_match(w.ctx, "python_expr should contain python_expr", m);
    const RuleMatch value = parts.at(0);
    out.value = w.token_of(value);
    // Kept by the thread (one parse reads thousands of expressions), emptied
    // after each: its tokens hold the source.
    thread_local std::vector<Token> names;
    names.clear();
    auto e = parse_template_expression(w.ctx, out.value, GrammarSpan{value.start(), value.end()}, names,
                                       out.comments);
    if (!e && !names.empty()) {
        out.used_variables = w.tail_of(container);
        out.used_variables.append(names);
    }
    names.clear();
    return e;
}

// Builds the expression element `m` in its place at the end of `elements`
// and adds its names and comments to `to`'s.
template <class List>
std::optional<TemplateParseError> append_expression_element(Walk& w, const RuleMatch& m, Template& to,
                                                            List& elements) {
    Shared<Expr> shared;
    Expr& expr = shared.make_mut();  // not shared yet: no copy
    if (auto e = build_expression_element(w, m, expr, to.used_variables)) return e;
    to.used_variables.append(expr.used_variables);
    to.comments.append(expr.comments);
    elements.emplace_back(std::move(shared));
    return std::nullopt;
}

ParseResult<Comment> build_template_comment(Walk& w, const RuleMatch& m) {
    Token token = w.token_of(m);
    if (auto inner = m.first_inner()) {
        if (auto e = expect_rule(w.text, *inner, R::template_comment_content)) return unexpected(std::move(*e));
        return Comment{std::move(token), w.token_of(*inner)};
    }
    // Between the ASCII delimiters.
    Token value = m.end() - m.start() >= 4 ? w.token_at(m.start() + 2, m.end() - 2) : narrow_token(token, 2, -2);
    return Comment{std::move(token), std::move(value)};
}

class TreeBuilder final : public MatchSink {
public:
    TreeBuilder(std::string_view text, const ParserContext& ctx) : w_(ctx, text) {}

    ParseResult<Template> run() {
        // The grammar hands over the elements while it matches the rest; an
        // error it finds later still comes first.
        auto parsed = TemplateGrammar::parse_for_tree(R::template_, w_.text, this);
        if (!parsed) return unexpected(grammar_failure(w_.ctx, parsed.error()));
        take(*parsed);
        if (error_) return unexpected(std::move(*error_));
        if (!open_.empty()) {
            const HtmlStartTag& top_tag = open_.back().start_tag();
            return unexpected(error_at_source_range(
                w_.ctx,
                base::format("Unclosed tag <{}>: expected </{}> before end of template", top_tag.name.content,
                             top_tag.name.content),
                top_tag.token.start_index(), top_tag.token.end_index()));
        }
        root_.elements = take_elements(0);
        if (!own_comments_.empty()) {
            own_comments_.insert(own_comments_.end(), root_.comments.begin(), root_.comments.end());
            root_.comments = SharedList<Comment>(std::move(own_comments_));
        }
        if (!scoped_nodes_.empty()) note_root_names();
        if (auto e = scoped_nodes_.check(w_.ctx, root_names_)) return unexpected(std::move(*e));
        root_.comments.shrink_to_fit();
        root_.used_variables.shrink_to_fit();
        for (auto& buffer : w_.growing) buffer.seal();
        return std::move(root_);
    }

    // The elements of one stretch of the template, in order; after the first
    // error the rest are only matched.
    void take(const MatchTree& tree) override {
        if (!error_) error_ = elements_of(tree);
    }

private:
    std::optional<TemplateParseError> elements_of(const MatchTree& tree) {
        auto top = tree.top();
        if (top.empty())
            return error_at_source_range(w_.ctx, "Template is empty", 0, w_.ctx.root_source().size());
        const RuleMatch tmpl = *top.begin();
        if (auto e = expect_rule(w_.text, tmpl, R::template_)) return e;
        for (RuleMatch m : tmpl.inner()) {
            if (is_spacing(m.rule())) {
                if (auto e = collect_spacing_comments(w_, m, own_comments_)) return e;
                continue;
            }
            if (m.rule() == R::EOI) continue;
            if (auto e = expect_rule(w_.text, m, R::template_element)) return e;
            auto inner = m.first_inner();
            if (!inner) return error_at_match(w_.ctx, "template_element should always have an inner rule", m);
            if (inner->rule() == R::template_comment) {
                auto c = comment_of_match(w_, *inner);
                if (!c) return std::move(c.error());
                own_comments_.push_back(std::move(*c));
                continue;
            }
            if (auto e = element(*inner)) return e;
            if (open_.empty() && !scoped_nodes_.empty()) note_root_names();
        }
        return std::nullopt;
    }

    // The forms of the names the root has read so far, for the scope check:
    // taken as its list grows, while they are at hand, not from the finished
    // list (at 2 MB some 45,000 names, out of the caches by then). The root's
    // list grows only at its end, and only while no element is open.
    void note_root_names() {
        const auto names = root_.used_variables.items();
        for (; root_names_seen_ < names.size(); ++root_names_seen_) root_names_.insert(names[root_names_seen_].content);
    }

    // A node with names of its own has a body list of its own, which nothing
    // extends once the node is closed: sealed now, while at hand, instead of
    // with the rest at the end. Its growth was opened inside the body, so it
    // lies near the end of the walk's list.
    void seal_body_names(const SharedList<Token>& list) {
        const auto buffer = list.buffer();
        for (auto it = w_.growing.end(); it != w_.growing.begin();) {
            --it;
            if (it->get() == buffer.get()) {
                it->seal();
                w_.growing.erase(it);
                return;
            }
        }
    }

private:
    Template& current() { return open_.empty() ? root_ : *open_.back().body; }
    std::size_t current_first() const { return open_.empty() ? 0 : open_.back().first_element; }

    // The elements of a finished body, from the stack into a list of their own
    // (allocated once, at their final size).
    TreeList<TemplateElement> take_elements(std::size_t first) {
        const auto from = elements_.begin() + static_cast<std::ptrdiff_t>(first);
        TreeList<TemplateElement> out(std::make_move_iterator(from), std::make_move_iterator(elements_.end()));
        elements_.erase(from, elements_.end());
        return out;
    }

    // `body_reaches_fill`: see validate_and_append_node (false for nodes
    // whose bodies hold no nodes).
    std::optional<TemplateParseError> place(Shared<Node>&& node, std::vector<StaticNamedSlot>&& slots,
                                            bool body_reaches_fill = false) {
        bool& has_fill = open_.empty() ? root_has_fill_ : open_.back().body_has_fill;
        const bool scoped = needs_scope_check(w_.ctx, node.get());
        if (auto e = validate_and_append_node(w_.ctx, std::move(node), std::move(slots), open_, current(), elements_,
                                              current_first(), has_fill, body_reaches_fill))
            return e;
        const Node& placed = std::get<Shared<Node>>(elements_.back()).get();
        if (scoped) scoped_nodes_.add(w_.ctx, placed);
        if (!open_.empty() && !open_.back().body_reaches_fill) {
            const std::string_view name = start_tag_of(placed).name.content;
            const auto* wb = std::get_if<NodeWithBody>(&placed);
            open_.back().body_reaches_fill =
                name == "z-fill" || (wb && wb->contains_fills && is_control_flow_tag(name));
        }
        return std::nullopt;
    }

    // A template element by its one inner match `m` (not a template comment).
    std::optional<TemplateParseError> element(const RuleMatch& m) {
        switch (m.rule()) {
            case R::html_comment: return html_comment(m);
            case R::html_directive:
            case R::html_processing_instruction:
            case R::text: elements_.emplace_back(Text{w_.token_of(m)}); return std::nullopt;
            case R::html_raw: return raw(m);
            case R::html_text_container: return text_container(m);
            case R::html_tag: return tag(m);
            case R::template_expression: return append_expression_element(w_, m, current(), elements_);
            default:
                return error_at_match(w_.ctx,
                                      base::format("Unexpected template element rule: {}", rule_name(m.rule())), m);
        }
    }

    std::optional<TemplateParseError> html_comment(const RuleMatch& m) {
        auto content = m.first_inner();
        if (!content)
            return error_from_grammar(GrammarError::at_span(
                w_.text, m.start(), m.end(),
                base::format("pair {} should contain a pair {}", rule_name(m.rule()), "html_comment_content")));
        if (auto e = expect_rule(w_.text, *content, R::html_comment_content)) return e;
        Token token = w_.token_of(m);
        Template& to = current();
        to.comments.push_back(Comment{token, w_.token_of(*content)});
        elements_.emplace_back(Text{std::move(token)});
        return std::nullopt;
    }

    std::optional<TemplateParseError> raw(const RuleMatch& m) {
        auto it = m.inner().begin();
        const auto end = m.inner().end();
        if (it == end) return error_at_match(w_.ctx, "html_raw should contain html_raw_start_tag", m);
        if (auto e = expect_rule(w_.text, *it, R::html_raw_start_tag)) return e;
        auto start = build_start_tag(w_, *it);
        if (!start) return std::move(start.error());
        if (++it == end) return error_at_match(w_.ctx, "html_raw should contain html_raw_content", m);
        if (auto e = expect_rule(w_.text, *it, R::html_raw_content)) return e;
        Template body;
        body.elements.emplace_back(Text{w_.token_of(*it)});
        if (++it == end) return error_at_match(w_.ctx, "html_raw should contain html_raw_end_tag", m);
        if (auto e = expect_rule(w_.text, *it, R::html_raw_end_tag)) return e;
        HtmlEndTag end_tag;
        if (auto e = build_end_tag(w_, *it, end_tag)) return e;
        Node node = build_node_with_body(w_.ctx, std::move(start->tag), std::move(end_tag), std::move(body), {});
        if (auto e = check_raw_node_attributes(w_.ctx, node)) return e;
        // A raw node skips validate_and_append_node, but the container must
        // still list every comment of the text: its tags' comments join here.
        current().comments.append(std::get<NodeWithBody>(node).comments);
        elements_.emplace_back(Shared<Node>(std::move(node)));
        return std::nullopt;
    }

    std::optional<TemplateParseError> text_container(const RuleMatch& m) {
        auto kind = m.first_inner();
        if (!kind) return error_at_match(w_.ctx, "html_text_container should contain one tag-specific rule", m);
        const ContainerRow* row = nullptr;
        for (const ContainerRow& r : container_rows)
            if (r.container == kind->rule()) row = &r;
        if (!row)
            return error_at_match(
                w_.ctx, base::format("Unexpected HTML text-container rule: {}", rule_name(kind->rule())), *kind);
        auto it = kind->inner().begin();
        const auto end = kind->inner().end();
        if (it == end) return error_at_match(w_.ctx, "HTML text container should contain a start tag", *kind);
        if (auto e = expect_rule(w_.text, *it, row->start_tag)) return e;
        auto start = build_start_tag(w_, *it);
        if (!start) return std::move(start.error());
        if (++it == end) return error_at_match(w_.ctx, "HTML text container should contain a body", *kind);
        if (auto e = expect_rule(w_.text, *it, row->content)) return e;
        Template body;
        for (RuleMatch part : (*it).inner()) {
            if (part.rule() == row->text) {
                body.elements.emplace_back(Text{w_.token_of(part)});
            } else if (part.rule() == R::template_expression) {
                if (auto e = append_expression_element(w_, part, body, body.elements)) return e;
            } else if (part.rule() == R::template_comment) {
                auto c = build_template_comment(w_, part);
                if (!c) return std::move(c.error());
                body.comments.push_back(std::move(*c));
            } else {
                return error_at_match(
                    w_.ctx, base::format("Unexpected HTML text-container body rule: {}", rule_name(part.rule())), part);
            }
        }
        if (++it == end) return error_at_match(w_.ctx, "HTML text container should contain an end tag", *kind);
        if (auto e = expect_rule(w_.text, *it, row->end_tag)) return e;
        HtmlEndTag end_tag;
        if (auto e = build_end_tag(w_, *it, end_tag)) return e;
        Node node = build_node_with_body(w_.ctx, std::move(start->tag), std::move(end_tag), std::move(body),
                                         std::move(start->introduced));
        return place(Shared<Node>(std::move(node)), std::move(start->slots));
    }

    std::optional<TemplateParseError> tag(const RuleMatch& m) {
        auto inner = m.first_inner();
        if (!inner) return error_at_match(w_.ctx, "html_tag should contain a start, end, or self-closing tag", m);
        switch (inner->rule()) {
            case R::html_start_tag: return start_tag(*inner);
            case R::html_end_tag: return end_tag(m, *inner);
            case R::html_self_closing_tag: return self_closing_tag(*inner);
            default:
                return error_at_match(w_.ctx, base::format("Unexpected HTML tag rule: {}", rule_name(inner->rule())),
                                      *inner);
        }
    }

    std::optional<TemplateParseError> start_tag(const RuleMatch& m) {
        OpenTag& open = open_.emplace_back(Shared<Node>());
        NodeWithBody& n = *open.with_body;
        if (auto e = build_start_tag(w_, m, n.start_tag, n.introduced_variables, open.nested_slots)) {
            open_.pop_back();
            return e;
        }
        if (is_void_element(n.start_tag.name.content)) {
            Node node(std::in_place_type<NodeSelfClosing>);
            auto& v = std::get<NodeSelfClosing>(node);
            v.start_tag = std::move(n.start_tag);
            v.introduced_variables = std::move(n.introduced_variables);
            add_own_lists(v);
            std::vector<StaticNamedSlot> slots = std::move(open.nested_slots);
            open_.pop_back();
            return place(Shared<Node>(std::move(node)), std::move(slots));
        }
        if (w_.ctx.depth + open_.size() > max_template_depth) {
            auto e = error_at_source_range(w_.ctx, nesting_too_deep_message(), n.start_tag.token.start_index(),
                                           n.start_tag.token.end_index());
            open_.pop_back();
            return e;
        }
        open.first_element = elements_.size();
        w_.open_count = open_.size();
        // A body whose node keeps all its names continues its container's
        // list: its names, its node's and the container's are one run of one
        // buffer. A node that introduces names keeps fewer than its body's,
        // so its body's list is one of its own.
        if (n.introduced_variables.empty()) {
            const Template& container = open_.size() >= 2 ? *open_[open_.size() - 2].body : root_;
            open.body->used_variables = w_.tail_of(container.used_variables);
        }
        return std::nullopt;
    }

    std::optional<TemplateParseError> end_tag(const RuleMatch& tag_match, const RuleMatch& m) {
        // Built in the open node, which it most likely closes.
        std::optional<HtmlEndTag> lone;
        HtmlEndTag& end = open_.empty() ? lone.emplace() : open_.back().with_body->end_tag;
        if (auto e = build_end_tag(w_, m, end)) return e;
        if (open_.empty())
            return error_at_match(
                w_.ctx,
                base::format("Unexpected closing tag '</{}>': no matching opening tag", end.name.content), tag_match);
        OpenTag& top = open_.back();
        const std::string_view open_name = top.start_tag().name.content;
        const std::string_view end_name = end.name.content;
        // Mostly written alike: the exact comparison settles those.
        if (end_name != open_name && !equal_ignoring_ascii_case(end_name, open_name))
            return error_at_match(w_.ctx,
                                  base::format("Mismatched tags: expected closing tag '</{}>', found '</{}>'",
                                               top.start_tag().name.content, end.name.content),
                                  tag_match);
        top.body->elements = take_elements(top.first_element);
        finish_node_with_body(w_.ctx, *top.with_body);
        // A node that introduces names has a list of its own: it moves to the
        // end of its container's, which takes it in place.
        SharedList<Token>& used = top.with_body->used_variables;
        const Template& container = open_.size() >= 2 ? *open_[open_.size() - 2].body : root_;
        if (!used.empty() && used.buffer().get() != container.used_variables.buffer().get()) {
            SharedList<Token> run = w_.tail_of(container.used_variables);
            if (run.buffer()) {
                run.append(used);
                used = std::move(run);
            }
        }
        if (!top.with_body->introduced_variables.empty()) seal_body_names(top.body->used_variables);
        Shared<Node> node = std::move(top.node);
        std::vector<StaticNamedSlot> slots = std::move(top.nested_slots);
        const bool reaches_fill = top.body_reaches_fill;
        open_.pop_back();
        w_.open_count = open_.size();
        return place(std::move(node), std::move(slots), reaches_fill);
    }

    std::optional<TemplateParseError> self_closing_tag(const RuleMatch& m) {
        Node node(std::in_place_type<NodeSelfClosing>);  // the tag is built in it
        auto& n = std::get<NodeSelfClosing>(node);
        HtmlStartTag& tag = n.start_tag;
        tag.token = w_.token_of(m);
        tag.is_self_closing = true;
        Others parts(w_);
        if (auto e = split_template_comments(w_, m, tag.comments)) return e;
        const auto others = parts.view();
        if (others.empty()) return error_at_match(w_.ctx, "html_self_closing_tag should contain html_tag_name", m);
        if (auto e = expect_rule(w_.text, others.front(), R::html_tag_name)) return e;
        tag.name = w_.token_of(others.front());
        if (is_z_raw(tag.name.content))
            return error_at_match(w_.ctx, base::format(reserved_name_message, tag.name.content), others.front());
        std::vector<StaticNamedSlot> slots;
        if (auto e = build_attributes(w_, others.subspan(1), tag.attrs, slots)) return e;
        auto introduced = process_directive_attributes(w_.ctx, tag.name.content, tag.token.start_index(),
                                                       tag.token.end_index(), tag.attrs);
        if (!introduced) return std::move(introduced.error());
        n.introduced_variables = std::move(*introduced);
        add_own_lists(n);
        return place(Shared<Node>(std::move(node)), std::move(slots));
    }

    // The used variables and comments of a node without a body: its tag's.
    void add_own_lists(NodeSelfClosing& n) {
        n.used_variables = node_used_variables(w_.ctx, n.start_tag, {}, n.introduced_variables).to_vector();
        n.comments = n.start_tag.comments;
        append_attribute_comments(n.comments, n.start_tag.attrs);
    }

    Walk w_;
    Template root_;
    // The root's own template comments, which come first in its list: set
    // aside and put in front at the end.
    std::vector<Comment> own_comments_;
    std::optional<TemplateParseError> error_;
    // The elements of the root and of every open body, innermost last.
    std::vector<TemplateElement> elements_;
    bool root_has_fill_ = false;
    ScopedNodes scoped_nodes_;
    NameForms root_names_;
    std::size_t root_names_seen_ = 0;
    std::vector<OpenTag> open_;
};

}  // namespace

std::string nesting_too_deep_message() {
    return base::format("Template nesting too deep: more than {} nested elements and attribute templates",
                        max_template_depth);
}

ParseResult<Template> build_template(std::string_view text, const ParserContext& ctx) {
    if (text.empty()) return Template{};
    return TreeBuilder(text, ctx).run();
}

namespace {

// For each name length, the first letters (lower case) of the void elements of
// that length: most tags are ruled out without a look at the list.
constexpr std::array<std::uint32_t, 16> void_element_starts = [] {
    std::array<std::uint32_t, 16> starts{};
    for (std::string_view v : html_void_elements) starts[v.size()] |= 1u << (v[0] - 'a');
    return starts;
}();

}  // namespace

bool is_void_element(std::string_view name) noexcept {
    if (name.empty() || name.size() >= 16) return false;
    const unsigned letter = static_cast<unsigned char>(name[0] | 0x20) - 'a';
    return letter < 26 && (void_element_starts[name.size()] >> letter & 1) != 0 && is_html_void_element(name);
}

}  // namespace zelto::template_::parser
