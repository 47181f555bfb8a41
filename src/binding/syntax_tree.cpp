// The Python classes of the template syntax tree, TagRules and
// ParseDiagnostic, declared by field tables (value_class.hpp). Hand-written
// here are only what no table expresses: the two tagged-union bases, the
// three element variant classes (one unnamed payload) and HtmlAttrKind.
#include "binding/syntax_tree.hpp"

#include <array>
#include <variant>

#include "base/depth_guard.hpp"
#include "binding/args.hpp"
#include "binding/module.hpp"
#include "binding/value_class.hpp"

namespace zelto::binding {

using template_::Comment;
using template_::Expr;
using template_::FillDataField;
using template_::FillDataPattern;
using template_::HtmlAttr;
using template_::HtmlAttrKind;
using template_::HtmlEndTag;
using template_::HtmlStartTag;
using template_::Node;
using template_::NodeSelfClosing;
using template_::NodeWithBody;
using template_::ParseDiagnostic;
using template_::Shared;
using template_::StaticNamedSlot;
using template_::TagRules;
using template_::Template;
using template_::TemplateElement;
using template_::Text;
using template_::Token;

// Builds the Python classes for a parsed template and converts values between them and the native
// tree. A ClassDef lists the fields from which shared helpers build a class, while a Codec moves a
// value out (to_py), in (from_py) or into a repr text (debug). Nodes and templates cross as shared
// handles to the same native data, while tokens and expressions are rebuilt as values. Classes are
// made on demand through type_of and kept in TypeHolder; a union base must be stored there before
// its variants are made, since they ask for it.
static_assert(std::is_same_v<std::size_t, std::uint64_t>, "index fields and diagnostic positions share one codec");

// ---- hand-written classes: tags and codecs (defined below) ----------------

struct NodeBaseTag {};
struct ElementBaseTag {};
// Keyed by the position of the alternative in TemplateElement: 0 is Node, 1 is Expr, 2 is Text.
// The tag holds nothing; it only selects a create_type and a TypeHolder entry.
template <std::size_t I>
struct ElementVariantTag {};

// These specializations must be declared before anything asks type_of for the classes. Otherwise
// the generic template would be instantiated for a type that has no field table, and the later
// definition would be ill-formed.
template <>
PyTypeObject* create_type<NodeBaseTag>();
template <>
PyTypeObject* create_type<ElementBaseTag>();
template <>
PyTypeObject* create_type<ElementVariantTag<0>>();
template <>
PyTypeObject* create_type<ElementVariantTag<1>>();
template <>
PyTypeObject* create_type<ElementVariantTag<2>>();
template <>
PyTypeObject* create_type<HtmlAttrKind>();

using NodeObject = Object<Shared<Node>, false>;
using ElementObject = Object<TemplateElement, false>;
using KindObject = Object<HtmlAttrKind, true>;

template <>
struct Codec<HtmlAttrKind> {
    // Wraps the value in an object instead of looking up the member stored on the class, so Python
    // code should compare kinds with == rather than with is.
    static PyObject* to_py(HtmlAttrKind v) { return wrap_in<HtmlAttrKind, true>(type_of<HtmlAttrKind>(), std::move(v)); }
    static bool from_py(PyObject* obj, HtmlAttrKind& out);
    static bool debug(std::string& out, HtmlAttrKind v);
};

// As std::optional: None or the value.
template <class T>
struct Codec<template_::Boxed<T>> {
    static PyObject* to_py(const template_::Boxed<T>& v) { return v ? Codec<T>::to_py(*v) : Py_NewRef(Py_None); }
    // Reads through std::optional, so out is changed only after the conversion succeeded, and None
    // empties a box that held a value before.
    static bool from_py(PyObject* obj, template_::Boxed<T>& out) {
        std::optional<T> value;
        if (!Codec<std::optional<T>>::from_py(obj, value)) return false;
        if (value)
            out = std::move(*value);
        else
            out.reset();
        return true;
    }
    // A filled box prints as Some(...), an empty one as None. When the inner value fails, out is
    // left with the opening part, so the caller must drop the text.
    static bool debug(std::string& out, const template_::Boxed<T>& v) {
        if (!v) {
            out += "None";
            return true;
        }
        out += "Some(";
        if (!Codec<T>::debug(out, *v)) return false;
        out += ')';
        return true;
    }
};

template <>
struct Codec<Shared<Node>> {
    static PyObject* to_py(const Shared<Node>& v);
    static bool from_py(PyObject* obj, Shared<Node>& out);
    static bool debug(std::string& out, const Shared<Node>& v);
};

template <>
struct Codec<Shared<Template>> {
    static PyObject* to_py(const Shared<Template>& v);
    static bool from_py(PyObject* obj, Shared<Template>& out);
    static bool debug(std::string& out, const Shared<Template>& v);
};

// An element's expression: shared natively, a plain Expr value in Python.
template <>
struct Codec<Shared<Expr>> {
    static PyObject* to_py(const Shared<Expr>& v);
    static bool from_py(PyObject* obj, Shared<Expr>& out);
    static bool debug(std::string& out, const Shared<Expr>& v);
};

template <>
struct Codec<TemplateElement> {
    static PyObject* to_py(const TemplateElement& v);
    static bool from_py(PyObject* obj, TemplateElement& out);
    static bool debug(std::string& out, const TemplateElement& v);
};

// ---- field tables ------------------------------------------------------------

template <>
struct ClassDef<ParseDiagnostic> : PlainClass<ParseDiagnostic> {
    // Python callers get no constructor: instances come from parse_diagnostic_to_python or from
    // the restorer that unpickling calls.
    static constexpr bool has_ctor = false;
    // Equality is not by value, so two diagnostics with the same contents are unequal unless they
    // are the same object.
    static constexpr bool compares = false;
    static constexpr bool has_borrow = false;  // nothing can write to it
    static constexpr const char* name = "ParseDiagnostic";
    static constexpr const char* debug_name = "ParseDiagnostic";
    // A refusal raised in a worker process reaches its caller pickled, its
    // diagnostic with it.
    static constexpr const char* restorer = "_restore_parse_diagnostic";
    static constexpr const char* description =
        "Machine-readable details for one template parse failure.\n"
        "\n"
        "Indices are half-open UTF-8 byte offsets in the complete template source.\n"
        "Errors at a single position, as the template grammar reports them, have an empty range.\n"
        "Line and column values are 1-based, matching the grammar's rendered diagnostics.";
    static constexpr auto fields = std::make_tuple(
        field("code", "Stable identifier for the broad failure category.", &ParseDiagnostic::code),
        field("message", "The same rendered text carried by the Python exception.", &ParseDiagnostic::message),
        field("start_index", "Inclusive UTF-8 byte offset, when the parser has a source position.",
              &ParseDiagnostic::start_index),
        field("end_index", "Exclusive UTF-8 byte offset, when the parser has a source position.",
              &ParseDiagnostic::end_index),
        field("start_line", "1-based start line, when the parser has a source position.",
              &ParseDiagnostic::start_line),
        field("start_column", "1-based start column, when the parser has a source position.",
              &ParseDiagnostic::start_column),
        field("end_line", "1-based end line, when the parser has a source position.", &ParseDiagnostic::end_line),
        field("end_column", "1-based end column, when the parser has a source position.",
              &ParseDiagnostic::end_column));

    // The code bare, the six positions as Some(n)/None; the message is left out.
    static bool custom_repr(std::string& out, const ParseDiagnostic& d) {
        out += "ParseDiagnostic(code=";
        out += d.code;
        const std::pair<const char*, const std::optional<std::size_t>*> positions[] = {
            {"start_index", &d.start_index}, {"end_index", &d.end_index},   {"start_line", &d.start_line},
            {"start_column", &d.start_column}, {"end_line", &d.end_line}, {"end_column", &d.end_column}};
        for (const auto& [n, v] : positions) {
            out += ", ";
            out += n;
            out += '=';
            // The fields are optional<size_t> while the codec is for uint64_t. The static_assert
            // above guarantees that these are one type, so no converted temporary is made; a
            // platform where they are distinct types stops at that assert, even if their widths
            // are equal.
            Codec<std::optional<std::uint64_t>>::debug(out, *v);
        }
        out += ')';
        return true;
    }
};

// What a Python Token holds: its four fields as given. The tree's Token packs
// them (its start and end follow from where its text lies); the two meet only
// in the Token codec below.
struct TokenFields {
    template_::TokenText content;
    std::uint64_t start_index = 0;
    std::uint64_t end_index = 0;
    std::pair<std::uint64_t, std::uint64_t> line_col{0, 0};
    // Memberwise equality: content, both indices and line_col must all match, so tokens with the
    // same text at different places are unequal.
    friend bool operator==(const TokenFields&, const TokenFields&) = default;
};

template <>
struct ClassDef<TokenFields> : PlainClass<TokenFields> {
    static constexpr const char* name = "Token";
    static constexpr const char* debug_name = "Token";
    static constexpr const char* description =
        "Represents a section in the template string.\n\n"
        "The section may represent anything from variable references, Python expressions,\n"
        "entire components or tags, plain text, or even comments.";
    static constexpr auto fields = std::make_tuple(
        field("content", "String content of the token", &TokenFields::content),
        field("start_index", "Start index in the original input string", &TokenFields::start_index),
        field("end_index", "End index in the original input string", &TokenFields::end_index),
        field("line_col", "Line and column number", &TokenFields::line_col));

    // A token alone prints its content raw between single quotes.
    static bool custom_repr(std::string& out, const TokenFields& t) {
        // Quotes in the content stay as they are: the content it's at 4 to 8 begins
        // Token(content='it's', start_index=4, end_index=8.
        out += "Token(content='";
        out += t.content;
        out += "', start_index=";
        out += std::to_string(t.start_index);
        out += ", end_index=";
        out += std::to_string(t.end_index);
        out += ", line_col=";
        Codec<std::pair<std::uint64_t, std::uint64_t>>::debug(out, t.line_col);
        out += ')';
        return true;
    }
};

template <>
struct Codec<Token> {
    // The braces fill TokenFields by position, so the order must stay that of its members;
    // swapping the two indices would still compile, as both have the same type.
    static TokenFields fields_of(const Token& t) {
        return {t.content, t.start_index(), t.end_index(), t.line_col()};
    }
    static PyObject* to_py(const Token& t) {
        return guarded([&] { return wrap<TokenFields>(fields_of(t)); });
    }
    // All four fields are read before out is assigned, so a failed conversion leaves the old token
    // in place.
    static bool from_py(PyObject* obj, Token& out) {
        TokenFields f;
        if (!Codec<TokenFields>::from_py(obj, f)) return false;
        out = Token(std::move(f.content), f.start_index, f.end_index, f.line_col);
        return true;
    }
    static bool debug(std::string& out, const Token& t) { return Codec<TokenFields>::debug(out, fields_of(t)); }
};

template <>
struct ClassDef<Comment> : PlainClass<Comment> {
    static constexpr const char* name = "Comment";
    static constexpr const char* debug_name = "Comment";
    static constexpr const char* description =
        "Represents a template comment like `{# ... #}` or `<!-- ... -->`\n\n"
        "- `{# ... #}` comments are NOT included in the output.\n"
        "- `<!-- ... -->` comments ARE included in the output, and treated as text.";
    static constexpr auto fields = std::make_tuple(
        field("token",
              "Token containing the entire comment span including `{# #}` or `<!-- ... -->` delimiters",
              &Comment::token),
        field("value", "Token for the comment text (without the delimiters)", &Comment::value));
};

template <>
struct ClassDef<FillDataField> : PlainClass<FillDataField> {
    static constexpr const char* name = "FillDataField";
    static constexpr const char* debug_name = "FillDataField";
    static constexpr const char* description = "One source-to-target field in a `<z-fill data=\"{ ... }\">` binding.";
    static constexpr auto fields =
        std::make_tuple(field("source", "Slot-data key read by this field.", &FillDataField::source),
                        field("target", "Template variable introduced for the field value.", &FillDataField::target));
};

template <>
struct ClassDef<FillDataPattern> : PlainClass<FillDataPattern> {
    static constexpr const char* name = "FillDataPattern";
    static constexpr const char* debug_name = "FillDataPattern";
    static constexpr const char* description = "Parsed binding form for a `<z-fill>` `data` attribute.";
    static constexpr auto fields = std::make_tuple(
        field("token", "Token containing the complete binding expression.", &FillDataPattern::token),
        field("whole", "Variable receiving the whole slot-data record, for `data=\"data\"`.", &FillDataPattern::whole),
        field("fields", "Selected fields, empty for a whole-record binding.", &FillDataPattern::fields),
        field("rest", "Variable receiving unselected fields after `**`, when present.", &FillDataPattern::rest));
};

template <>
struct ClassDef<HtmlAttr> : PlainClass<HtmlAttr> {
    static constexpr const char* name = "HtmlAttr";
    static constexpr const char* debug_name = "HtmlAttr";
    static constexpr const char* description =
        "Represents an HTML attribute\n\n"
        "Attributes can be:\n"
        "- Key-value pairs: `key=\"value\"`, `key='value'`, `key=value`\n"
        "- Boolean attributes: `disabled` (no value)";
    // token, value, comments and fill_data_pattern are given a reader and a separate writer; the
    // other five name one member each. Only fill_data_pattern carries a default text.
    static constexpr auto fields = std::make_tuple(
        field("token", "Token containing the entire attribute span", &HtmlAttr::token, &HtmlAttr::set_token),
        field("key", "The attribute key/name", &HtmlAttr::key),
        field("value", "The attribute value with quotes (None for boolean attributes)", &HtmlAttr::value,
              &HtmlAttr::set_value),
        field("inner_value", "The attribute value without quotes (None for boolean attributes)",
              &HtmlAttr::inner_value),
        field("quote_char", "Whether the value is quoted, e.g. `key=\"value\"` or `key='value'`",
              &HtmlAttr::quote_char),
        field("kind", "The kind of attribute, determining how it should be processed", &HtmlAttr::kind),
        field("comments", "All comments found in the attribute", &HtmlAttr::comments, &HtmlAttr::comments_mut),
        field("used_variables", "All variables used in the attribute", &HtmlAttr::used_variables),
        field("fill_data_pattern", "Parsed binding for a direct `<z-fill data=\"...\">` attribute.",
              &HtmlAttr::fill_data_pattern, &HtmlAttr::fill_data_pattern_mut, {.default_text = "None"}));
};

template <>
struct ClassDef<HtmlStartTag> : PlainClass<HtmlStartTag> {
    static constexpr const char* name = "HtmlStartTag";
    static constexpr const char* debug_name = "HtmlStartTag";
    static constexpr const char* description = "Represents an HTML tag (start tag, or self-closing tag)";
    static constexpr auto fields = std::make_tuple(
        field("token", "Token containing the entire tag span including `<`, `>`, and `/` delimiters",
              &HtmlStartTag::token),
        field("name", "The name of the tag", &HtmlStartTag::name),
        field("attrs", "The attributes of the tag", &HtmlStartTag::attrs),
        field("is_self_closing", "Whether the tag is self-closing", &HtmlStartTag::is_self_closing),
        field("comments", "All comments found in the tag", &HtmlStartTag::comments));
};

template <>
struct ClassDef<HtmlEndTag> : PlainClass<HtmlEndTag> {
    static constexpr const char* name = "HtmlEndTag";
    static constexpr const char* debug_name = "HtmlEndTag";
    static constexpr const char* description = "Represents an HTML end tag";
    static constexpr auto fields = std::make_tuple(
        field("token", "Token containing the entire tag span including `<`, `>`, and `/` delimiters",
              &HtmlEndTag::token),
        field("name", "The name of the tag", &HtmlEndTag::name),
        field("comments", "All comments found in the tag", &HtmlEndTag::comments));
};

template <>
struct ClassDef<Expr> : PlainClass<Expr> {
    static constexpr const char* name = "Expr";
    static constexpr const char* debug_name = "Expr";
    static constexpr const char* description = "Represents a template expression `{{ ... }}`";
    static constexpr auto fields = std::make_tuple(
        field("token", "Token containing the entire expression span including `{{ }}` delimiters", &Expr::token),
        field("value", "A single value inside the expression with optional filters", &Expr::value),
        field("used_variables", "Variables that are used from the outside context", &Expr::used_variables),
        field("comments", "Comments found in the original source", &Expr::comments));
};

template <>
struct ClassDef<Text> : PlainClass<Text> {
    static constexpr const char* name = "Text";
    static constexpr const char* debug_name = "Text";
    static constexpr const char* description = "Represents plain text in a template";
    static constexpr auto fields =
        std::make_tuple(field("token", "Token containing the text content and position information", &Text::token));
};

// The two node variants: held behind Shared<Node>, no borrow flag, no value
// comparison, the repr of their base.
template <class V, std::size_t Index>
struct NodeVariantClass : PlainClass<V> {
    using Storage = Shared<Node>;
    static constexpr bool compares = false;
    // Must agree with the false in NodeObject, because node_repr and the node codec cast Python
    // objects to that layout.
    static constexpr bool has_borrow = false;
    // Leaves the repr to the base, so both variants print through node_repr.
    static constexpr bool own_repr = false;
    // Throws bad_variant_access (an internal fault) for an object whose class
    // was switched to the other variant through __class__.
    static const V& view(const Storage& s) { return std::get<Index>(s.get()); }
    // Constructs by index, not by type, which ties each class to its place in Node: 0 for the form
    // with a body, 1 for the self-closing one.
    static Storage make(V&& v) { return Storage(Node(std::in_place_index<Index>, std::move(v))); }
    // Asking for the base may create it. create_type<NodeBaseTag> stores the base in its holder
    // before it asks for the variants, which ends the recursion.
    static PyTypeObject* base() { return type_of<NodeBaseTag>(); }
    static bool set_class_attrs(PyTypeObject* type);
};

template <>
struct ClassDef<NodeWithBody> : NodeVariantClass<NodeWithBody, 0> {
    static constexpr const char* name = "Node_WithBody";
    static constexpr const char* debug_name = "WithBody";
    static constexpr const char* repr_name = "Node::WithBody";
    static constexpr const char* description = "";
    static constexpr auto fields = std::make_tuple(
        field("start_tag", "", &NodeWithBody::start_tag), field("end_tag", "", &NodeWithBody::end_tag),
        field("body", "", &NodeWithBody::body), field("used_variables", "", &NodeWithBody::used_variables),
        field("introduced_variables", "", &NodeWithBody::introduced_variables),
        field("comments", "", &NodeWithBody::comments),
        field("contains_fills", "", &NodeWithBody::contains_fills, {.in_repr = false}));
};

template <>
struct ClassDef<NodeSelfClosing> : NodeVariantClass<NodeSelfClosing, 1> {
    static constexpr const char* name = "Node_SelfClosing";
    static constexpr const char* debug_name = "SelfClosing";
    static constexpr const char* repr_name = "Node::SelfClosing";
    static constexpr const char* description = "";
    static constexpr auto fields = std::make_tuple(
        field("start_tag", "", &NodeSelfClosing::start_tag),
        field("used_variables", "", &NodeSelfClosing::used_variables),
        field("introduced_variables", "", &NodeSelfClosing::introduced_variables),
        field("comments", "", &NodeSelfClosing::comments),
        field("contains_fills", "", &NodeSelfClosing::contains_fills, {.in_repr = false}));
};

template <>
struct ClassDef<StaticNamedSlot> : PlainClass<StaticNamedSlot> {
    static constexpr const char* name = "StaticNamedSlot";
    static constexpr const char* debug_name = "StaticNamedSlot";
    static constexpr const char* description =
        "Represents a slot WITH KNOWN NAME, defined by a `<z-slot>` tag\n\n"
        "At runtime, this will be used to validate whether the slots defined in the template\n"
        "match the slots defined on the component.\n\n"
        "E.g. if we had Python component:\n"
        "```py\n"
        "class Table(Component):\n"
        "    class Slots:\n"
        "        foo: str\n"
        "        bar: str\n"
        "```\n\n"
        "And the template contained:\n\n"
        "```html\n"
        "<z-table>\n"
        "    <z-slot name=\"foo\">\n"
        "        ...\n"
        "    </z-slot>\n"
        "    <z-slot name=\"fee\">\n"
        "        ...\n"
        "    </z-slot>\n"
        "</z-table>\n"
        "```\n\n"
        "Then we can infer and raise as error that the component declared \"bar\",\n"
        "but \"bar\" is missing, and instead there's \"fee\".";
    static constexpr auto fields = std::make_tuple(
        field("token", "Token containing the slot name (from the `name` attribute's inner value)",
              &StaticNamedSlot::token),
        field("required",
              "Whether this slot is required\n"
              "- `None`: unknown (no explicit `required` attribute, but has `z-bind` or `z-required`)\n"
              "- `Some(true)`: required (has `required` attribute)\n"
              "- `Some(false)`: not required (no `required` attribute, nor `z-bind`, nor `z-required`)",
              &StaticNamedSlot::required));
};

template <>
struct ClassDef<Template> : PlainClass<Template> {
    using Storage = Shared<Template>;
    static const Template& view(const Storage& s) noexcept { return s.get(); }
    // Moves a freshly built Template into a new shared handle; from then on, copies of the handle
    // refer to that one tree.
    static Storage make(Template&& t) { return Storage(std::move(t)); }
    static constexpr const char* name = "Template";
    static constexpr const char* debug_name = "Template";
    static constexpr const char* description = "Represents a complete parsed template";
    static constexpr auto fields = std::make_tuple(
        field("elements", "The elements in the template", &Template::elements),
        field("comments", "All comments found in the template at any nesting level.", &Template::comments,
              {.in_repr = false, .none_as_empty = true}),
        field("used_variables",
              "Context variables that this Template needs (used variables from all tags and expressions)",
              &Template::used_variables),
        field("slots",
              "All slots defined by `<z-slot>` tags (with static names) found in the template (at any nesting "
              "level)",
              &Template::slots, {.none_as_empty = true}));
};

template <>
struct ClassDef<TagRules> : PlainClass<TagRules> {
    static constexpr bool compares = false;
    static constexpr const char* name = "TagRules";
    static constexpr const char* debug_name = "TagRules";
    static constexpr const char* description =
        "Attribute validation rules for special tags\n\n"
        "Used to define custom attribute validation rules for user-defined tags.\n\n"
        "# Examples\n\n"
        "```ignore\n"
        "rules = TagRules(\n"
        "    allowed_attrs=[[\"id\", \"z-id\"]],\n"
        "    required_attrs=[[\"id\", \"z-id\"]],\n"
        "    allowed_slots=[\"default\"],\n"
        "    required_slots=[\"default\"],\n"
        "    slot_data_fields={},\n"
        ")\n"
        "template = parse_template('<my-tag id=\"x\">Hi</my-tag>', user_rules={\"my-tag\": rules})\n"
        "```";
    // By the descriptions, None and an empty list differ for the two allowed lists: None lifts the
    // restriction, while [] allows nothing. For the two required lists [] means no requirement,
    // and their default text is "..." instead of None.
    static constexpr auto fields = std::make_tuple(
        field("allowed_attrs",
              "Allowed attributes. List of lists where inner lists mean \"one of\" (mutually exclusive).\n"
              "- If `None`, any attributes are allowed.\n"
              "- If `[]`, no attributes are allowed.\n"
              "- If `[[\"z-name\", \"name\"]]`, the tag can have either \"z-name\" OR \"name\", but not both.\n"
              "- If `[[\"z-name\", \"name\"], [\"data\"]]`, the tag can have either \"z-name\" OR \"name\", but "
              "not both, and \"data\" as well.",
              &TagRules::allowed_attrs, {.default_text = "None"}),
        field("required_attrs",
              "Required attributes. List of lists where inner lists mean \"one of\"\n"
              "(at least one from each inner list must be present).\n"
              "- If `[]`, no attributes are required.\n"
              "- If `[[\"id\", \"z-id\"]]`, at least one of \"id\" or \"z-id\" must be present.\n"
              "- If `[[\"id\", \"z-id\", \"z-bind\"], [\"data\"]]`, at least one of \"id\" or \"z-id\" or "
              "\"z-bind\" must be present, and \"data\" can be present as well.",
              &TagRules::required_attrs, {.default_text = "..."}),
        field("allowed_slots",
              "Allowed slot names (for `<z-fill>` tags).\n"
              "- If `None`, any slot names are allowed.\n"
              "- If `[]`, no slots allowed (component cannot have fills).\n"
              "- If `[\"default\", \"footer\"]`, only \"default\" and \"footer\" slots are allowed.",
              &TagRules::allowed_slots, {.default_text = "None"}),
        field("required_slots",
              "Required slot names.\n"
              "- If `[]`, no slots are required.\n"
              "- If `[\"default\"]`, the \"default\" slot must be present (either as explicit "
              "`<z-fill name=\"default\">` or as body content).\n"
              "- If `[\"default\", \"footer\"]`, both \"default\" and \"footer\" slots must be present.",
              &TagRules::required_slots, {.default_text = "..."}),
        field("slot_data_fields",
              "Statically known slot-data fields, keyed by slot name.\n"
              "- A missing slot key means its data shape is unknown and is not checked.\n"
              "- A present key with an empty list means the slot has a known empty shape.\n"
              "- Explicit fields in a direct `<z-fill data=\"{ ... }\">` binding must\n"
              "  belong to the effective statically named slot's list.",
              &TagRules::slot_data_fields, {.default_text = "..."}));
};

template <class V, std::size_t Index>
bool NodeVariantClass<V, Index>::set_class_attrs(PyTypeObject* type) {
    // The names come from the field table and let class patterns match fields by position. A null
    // tuple ends the expression before PyObject_SetAttrString and leaves its error set. That call
    // takes its own reference, so names may go out of scope.
    Ref names = field_name_tuple<V>();
    return names && PyObject_SetAttrString(reinterpret_cast<PyObject*>(type), "__match_args__", names.get()) == 0;
}

// ---- HtmlAttrKind ------------------------------------------------------------

namespace {

// Indexed by the numeric value of HtmlAttrKind and used both for the repr and as the class
// attribute names, so order and count must follow the enum.
constexpr std::array<const char*, 4> kind_names = {"Static", "Expression", "Template", "Meta"};

// The mask keeps the index inside the four names even for a value out of range: 5 & 3 is 1 and
// gives Expression. A fifth name would need another mask.
const char* kind_name(HtmlAttrKind k) { return kind_names[static_cast<std::size_t>(k) & 3]; }

PyObject* kind_repr(PyObject* self) {
    std::string out = "HtmlAttrKind::";
    out += kind_name(reinterpret_cast<KindObject*>(self)->value);
    return to_py_str(out);
}

// int(HtmlAttrKind.Template) is 2, as create_type casts each position in kind_names to the enum.
PyObject* kind_int(PyObject* self) {
    return PyLong_FromLong(static_cast<long>(reinterpret_cast<KindObject*>(self)->value));
}

// The lambda casts both operands to KindObject, which holds only if compare_by_value calls it for
// two objects of this class.
PyObject* kind_richcompare(PyObject* a, PyObject* b, int op) {
    return compare_by_value(a, b, op, [](PyObject* a, PyObject* b) {
        return PyBool_FromLong(reinterpret_cast<KindObject*>(a)->value == reinterpret_cast<KindObject*>(b)->value);
    });
}

}  // namespace

template <>
PyTypeObject* create_type<HtmlAttrKind>() {
    std::vector<PyType_Slot> slots = {
        {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc_object<HtmlAttrKind, true>)},
        {Py_tp_repr, reinterpret_cast<void*>(&kind_repr)},
        {Py_tp_richcompare, reinterpret_cast<void*>(&kind_richcompare)},
        {Py_nb_int, reinterpret_cast<void*>(&kind_int)},
    };
    // Without Py_TPFLAGS_BASETYPE the class cannot be subclassed, and the disallow flag makes
    // HtmlAttrKind() raise a TypeError, so instances are made by native code.
    PyTypeObject* type =
        type_from_spec("builtins.HtmlAttrKind", "The kind of HTML attribute, determining how it should be processed",
                       sizeof(KindObject), Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, std::move(slots),
                       nullptr);
    if (!type) return nullptr;
    TypeHolder<HtmlAttrKind>::type = type;
    // Makes HtmlAttrKind.Static, .Expression, .Template and .Meta from the positions 0 to 3. The
    // class takes its own reference to each member, so the Ref can drop the first one at the end
    // of the round.
    for (std::size_t i = 0; i < kind_names.size(); ++i) {
        Ref member = Ref::steal(wrap_in<HtmlAttrKind, true>(type, static_cast<HtmlAttrKind>(i)));
        if (!member || PyObject_SetAttrString(reinterpret_cast<PyObject*>(type), kind_names[i], member.get()) < 0)
            return nullptr;
    }
    return type;
}

// Accepts instances of the class alone: the number 1 or the string "Expression" is refused through
// cast_error, although int() of a kind works in the other direction.
bool Codec<HtmlAttrKind>::from_py(PyObject* obj, HtmlAttrKind& out) {
    PyTypeObject* type = type_of<HtmlAttrKind>();
    if (!type) return false;
    if (!PyObject_TypeCheck(obj, type)) return cast_error(obj, "HtmlAttrKind");
    out = reinterpret_cast<KindObject*>(obj)->value;
    return true;
}

bool Codec<HtmlAttrKind>::debug(std::string& out, HtmlAttrKind v) {
    out += kind_name(v);
    return true;
}

// ---- Node base ---------------------------------------------------------------

namespace {

// Serves both variant classes, which inherit it. The printed name follows the alternative stored
// in the node, not the Python class of self, so switching __class__ does not change it.
PyObject* node_repr(PyObject* self) {
    const Node& node = reinterpret_cast<NodeObject*>(self)->value.get();
    return guarded([&]() -> PyObject* {
        std::string out;
        bool ok = std::visit(
            [&](const auto& v) {
                using V = std::remove_cvref_t<decltype(v)>;
                return append_repr_fields(out, ClassDef<V>::repr_name, v);
            },
            node);
        return ok ? to_py_str(out) : nullptr;
    });
}

// Both variants have a start tag, so one getter on the base serves them without asking which is
// held. The null setter in the table below makes name read-only.
PyObject* node_name(PyObject* self, void*) {
    return to_py_str(template_::start_tag_of(reinterpret_cast<NodeObject*>(self)->value.get()).name.content);
}

// The descriptors of the class point into this table, so it needs static storage; the empty entry
// marks its end.
PyGetSetDef node_getset[] = {
    {"name", &node_name, nullptr, "Get the name of the node", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Creates a base for variant classes (subclassable, never instantiated) and
// keeps it before the variants are made, since they ask for it.
PyTypeObject* create_union_base(const char* qualified, const char* doc, int basicsize, void* dealloc, void* repr,
                                PyGetSetDef* getset, PyTypeObject*& holder) {
    std::vector<PyType_Slot> slots = {{Py_tp_dealloc, dealloc}, {Py_tp_repr, repr}};
    // TemplateElement has no getters on its base and passes null; the slot is then left out rather
    // than given a null pointer.
    if (getset) slots.push_back({Py_tp_getset, getset});
    // holder refers to the base's TypeHolder entry, so type_of can find the class before its
    // create_type has returned. On failure the entry is null.
    holder = type_from_spec(qualified, doc, basicsize,
                            Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
                            std::move(slots), nullptr);
    return holder;
}

// A null value means that the variant could not be created. Testing it first keeps that error and
// avoids calling PyObject_SetAttrString with null, which would ask for a deletion.
bool set_type_attr(PyTypeObject* owner, const char* name, PyTypeObject* value) {
    return value && PyObject_SetAttrString(reinterpret_cast<PyObject*>(owner), name,
                                           reinterpret_cast<PyObject*>(value)) == 0;
}

}  // namespace

template <>
PyTypeObject* create_type<NodeBaseTag>() {
    PyTypeObject* type = create_union_base(
        "builtins.Node",
        "Represents a node in the template tree (AST version)\n\n"
        "A node can be:\n"
        "- An HTML element: `<div>...</div>`, `<img/>`\n"
        "- A component: `<z-MyComp>...</z-MyComp>`, `<z-img/>`",
        sizeof(NodeObject), reinterpret_cast<void*>(&dealloc_object<Shared<Node>, false>),
        reinterpret_cast<void*>(&node_repr), node_getset, TypeHolder<NodeBaseTag>::type);
    if (!type) return nullptr;
    // type_of creates each variant now, and each asks for the base that create_union_base has just
    // stored. The || stops at the first failure, with its error set.
    if (!set_type_attr(type, "WithBody", type_of<NodeWithBody>()) ||
        !set_type_attr(type, "SelfClosing", type_of<NodeSelfClosing>()))
        return nullptr;
    return type;
}

// Python receives an Expr value, not the handle, so a later change to that object does not reach
// the shared native expression.
PyObject* Codec<Shared<Expr>>::to_py(const Shared<Expr>& v) { return Codec<Expr>::to_py(v.get()); }

// Builds a new shared expression from the value read, even for an object that came from a tree, so
// the result is separate from the original. out changes only on success.
bool Codec<Shared<Expr>>::from_py(PyObject* obj, Shared<Expr>& out) {
    Expr value;
    if (!Codec<Expr>::from_py(obj, value)) return false;
    out = Shared<Expr>(std::move(value));
    return true;
}

bool Codec<Shared<Expr>>::debug(std::string& out, const Shared<Expr>& v) { return Codec<Expr>::debug(out, v.get()); }

// The class follows the active alternative: index 0 is the form with a body, as in
// NodeVariantClass, and the other is the self-closing one. Only the handle is copied, so a large
// subtree costs no more than a leaf.
PyObject* Codec<Shared<Node>>::to_py(const Shared<Node>& v) {
    PyTypeObject* type = v->index() == 0 ? type_of<NodeWithBody>() : type_of<NodeSelfClosing>();
    return guarded([&] { return wrap_in<Shared<Node>, false>(type, Shared<Node>(v)); });
}

// The check is against the base, so both variant classes pass, while a Template or a
// TemplateElement does not. The result shares the node with the Python object.
bool Codec<Shared<Node>>::from_py(PyObject* obj, Shared<Node>& out) {
    PyTypeObject* type = type_of<NodeBaseTag>();
    if (!type) return false;
    if (!PyObject_TypeCheck(obj, type)) return cast_error(obj, "Node");
    out = reinterpret_cast<NodeObject*>(obj)->value;
    return true;
}

bool Codec<Shared<Node>>::debug(std::string& out, const Shared<Node>& v) {
    return std::visit([&](const auto& n) { return append_record_debug(out, n); }, v.get());
}

// ---- Template bodies: the one place where values nest without bound --------

namespace {

// Native bound on nested bodies in a debug form, for interpreters whose
// recursion limit was raised past what the C stack holds; the stack left to
// the thread bounds it too.
constexpr int max_debug_nesting = 2000;
// Counts the bodies being printed on this thread. It is per thread because each thread has a C
// stack of its own; a shared count would let one thread's repr refuse another's.
thread_local int debug_nesting = 0;

}  // namespace

// The true matches the borrow flag that Template objects have, where nodes and elements pass
// false.
PyObject* Codec<Shared<Template>>::to_py(const Shared<Template>& v) {
    return guarded([&] { return wrap_in<Shared<Template>, true>(type_of<Template>(), Shared<Template>(v)); });
}

bool Codec<Shared<Template>>::from_py(PyObject* obj, Shared<Template>& out) {
    PyTypeObject* type = type_of<Template>();
    if (!type) return false;
    if (!PyObject_TypeCheck(obj, type)) return cast_error(obj, "Template");
    auto* o = reinterpret_cast<ObjectOf<Template>*>(obj);
    // Template objects carry a borrow flag. The borrow lasts until return and so covers the copy
    // below, which copies the handle and not the tree.
    SharedBorrow b(borrow_flag(o));
    out = o->value;
    return true;
}

bool Codec<Shared<Template>>::debug(std::string& out, const Shared<Template>& v) {
    // Refuses before going deeper: the first body enters with a count of 0, the 2000th with 1999,
    // and the next one finds 2000 and raises. base::stack_allows_deeper can refuse earlier when
    // little stack is left. The text follows the interpreter's own recursion error.
    if (debug_nesting >= max_debug_nesting || !base::stack_allows_deeper()) {
        PyErr_SetString(PyExc_RecursionError, "maximum recursion depth exceeded while getting the repr of an object");
        return false;
    }
    // Counts this level against the interpreter's limit as well. On refusal the call has set
    // RecursionError itself, with the argument appended to its message.
    if (Py_EnterRecursiveCall(" while getting the repr of an object")) return false;
    ++debug_nesting;
    // This step recurses: an element's node prints its body, which comes back to this function.
    bool ok = append_record_debug(out, v.get());
    --debug_nesting;
    Py_LeaveRecursiveCall();
    return ok;
}

// ---- TemplateElement base and its three variants --------------------------

namespace {

constexpr std::array<const char*, 3> element_variant_names = {"Node", "Expr", "Text"};

template <std::size_t I>
PyObject* element_payload(PyObject* self) {
    const auto& value = reinterpret_cast<ElementObject*>(self)->value;
    const auto* payload = std::get_if<I>(&value);
    if (!payload) return raise_internal_fault("Wrong complex enum variant found in variant wrapper");
    return Codec<std::variant_alternative_t<I, TemplateElement>>::to_py(*payload);
}

template <std::size_t I>
PyObject* element_get_0(PyObject* self, void*) {
    return element_payload<I>(self);
}

// An element acts as a sequence of one. The IndexError for 1 and above also ends iteration:
// finding no __iter__, Python asks for items 0, 1 and so on until that error comes, so
// list(element) has one entry.
template <std::size_t I>
PyObject* element_at(PyObject* self, std::uint64_t idx) {
    if (idx != 0) {
        PyErr_SetString(PyExc_IndexError, "tuple index out of range");
        return nullptr;
    }
    return element_payload<I>(self);
}

// The index is read as an unsigned number, so element[-1] does not count from the end and fails. A
// key that does not convert is reported under the name idx.
template <std::size_t I>
PyObject* element_subscript(PyObject* self, PyObject* key) {
    std::uint64_t idx = 0;
    if (!Codec<std::uint64_t>::from_py(key, idx)) {
        reword_conversion_error("idx");
        return nullptr;
    }
    return element_at<I>(self, idx);
}

// Goes back through element_subscript so that both routes share one check. PySequence_GetItem adds
// the length to a negative index first, so -1 arrives here as -1 + 1 = 0 and gives the payload,
// unlike element[-1] in Python.
template <std::size_t I>
PyObject* element_sq_item(PyObject* self, Py_ssize_t i) {
    Ref key = Ref::steal(PyLong_FromSsize_t(i));
    return key ? element_subscript<I>(self, key.get()) : nullptr;
}

Py_ssize_t element_len(PyObject*) { return 1; }

// One spec per variant, built on the first call. display is static because spec is given its c_str
// pointer, and it comes first so that it is complete when spec is built.
template <std::size_t I>
const ParamSpec& getitem_spec() {
    static const char* const names[] = {"idx"};
    static const std::string display = std::string("TemplateElement_") + element_variant_names[I] + ".__getitem__()";
    static const ParamSpec spec{display.c_str(), names, 1, 1, 1};
    return spec;
}

// Serves explicit calls such as element.__getitem__(0), also with idx as a keyword, while
// element[0] uses the mapping slot; both end in element_subscript.
template <std::size_t I>
PyObject* element_getitem_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* bound[1];
    if (!bind_fastcall(getitem_spec<I>(), args, nargs, kwnames, bound)) return nullptr;
    return element_subscript<I>(self, bound[0]);
}

template <std::size_t I>
const ParamSpec& element_new_spec() {
    static const char* const names[] = {"_0"};
    static const std::string display = std::string("TemplateElement_") + element_variant_names[I] + ".__new__()";
    static const ParamSpec spec{display.c_str(), names, 1, 1, 1};
    return spec;
}

template <std::size_t I>
PyObject* element_from_arg(PyTypeObject* type, PyObject* arg);

// Takes the arguments as a tuple and a dict, the form in which tp_new gets them; an ordinary call
// of the class goes through tp_vectorcall instead.
template <std::size_t I>
PyObject* element_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    PyObject* bound[1];
    if (!bind_tuple(element_new_spec<I>(), args, kwargs, bound)) return nullptr;
    return element_from_arg<I>(type, bound[0]);
}

// Direct route for TemplateElement.Node(x): the arguments come as a C array, so no tuple is built
// for them, and type is the class being called.
template <std::size_t I>
PyObject* element_vectorcall(PyObject* type, PyObject* const* args, std::size_t nargsf, PyObject* kwnames) {
    PyObject* bound[1];
    if (!bind_fastcall(element_new_spec<I>(), args, static_cast<Py_ssize_t>(nargsf), kwnames, bound)) return nullptr;
    return element_from_arg<I>(reinterpret_cast<PyTypeObject*>(type), bound[0]);
}

// Both constructors end here. The index picks the codec, so TemplateElement.Text given an Expr
// object fails, with the argument named _0 in the error.
template <std::size_t I>
PyObject* element_from_arg(PyTypeObject* type, PyObject* arg) {
    PyObject* const bound[1] = {arg};
    return guarded([&]() -> PyObject* {
        std::variant_alternative_t<I, TemplateElement> payload{};
        if (!Codec<decltype(payload)>::from_py(bound[0], payload)) {
            reword_conversion_error("_0");
            return nullptr;
        }
        // in_place_index<I> makes the stored alternative agree with the class, the condition that
        // element_payload tests on each access.
        return wrap_in<TemplateElement, false>(type, TemplateElement(std::in_place_index<I>, std::move(payload)));
    });
}

template <std::size_t I>
PyTypeObject* create_element_variant() {
    static const std::string qualified = std::string("builtins.TemplateElement_") + element_variant_names[I];
    // Both this table and methods must live as long as the class, whose descriptors point into
    // them, so they are static, one set per variant.
    static PyGetSetDef getset[] = {{"_0", &element_get_0<I>, nullptr, "", nullptr},
                                   {nullptr, nullptr, nullptr, nullptr, nullptr}};
    // The mapping slot alone would give the class a generated __getitem__ wrapper; METH_COEXIST
    // puts this method in its place, which also takes idx by keyword.
    static PyMethodDef methods[] = {
        {"__getitem__", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&element_getitem_method<I>)),
         METH_FASTCALL | METH_KEYWORDS | METH_COEXIST, nullptr},
        {nullptr, nullptr, 0, nullptr}};
    // Order matters when a variant is asked for before the base. type_of makes the base, the base
    // asks for this same variant, and a nested call builds and stores it; the holder check below
    // then returns that class. Without the check the outer call would make a second class,
    // different from the one set on the base.
    PyTypeObject* base = type_of<ElementBaseTag>();
    if (!base) return nullptr;
    if (TypeHolder<ElementVariantTag<I>>::type) return TypeHolder<ElementVariantTag<I>>::type;  // made with the base
    // There is no repr slot, so element_repr is inherited. Square brackets in Python use the
    // mapping slot, while iteration and the sequence calls use sq_item.
    std::vector<PyType_Slot> slots = {
        {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc_object<TemplateElement, false>)},
        {Py_tp_new, reinterpret_cast<void*>(&element_new<I>)},
        {Py_tp_getset, getset},
        {Py_tp_methods, methods},
        {Py_sq_length, reinterpret_cast<void*>(&element_len)},
        {Py_sq_item, reinterpret_cast<void*>(&element_sq_item<I>)},
        {Py_mp_subscript, reinterpret_cast<void*>(&element_subscript<I>)},
    };
    // A Name(...) line followed by -- is the form from which Python derives __text_signature__,
    // here (_0).
    std::string doc = std::string("TemplateElement_") + element_variant_names[I] + "(_0)\n--\n\n";
    PyTypeObject* type = type_from_spec(qualified.c_str(), doc, sizeof(ElementObject), Py_TPFLAGS_DEFAULT,
                                        std::move(slots), base);
    if (!type) return nullptr;
    // Set on the finished class, outside the slot list. From here on, calls of the class go to
    // element_vectorcall rather than to tp_new.
    type->tp_vectorcall = &element_vectorcall<I>;
    TypeHolder<ElementVariantTag<I>>::type = type;
    // __match_args__ must be a tuple, hence the parentheses in the format. It lets the pattern
    // TemplateElement.Node(n) bind the payload by position.
    Ref match_args = Ref::steal(Py_BuildValue("(s)", "_0"));
    if (!match_args ||
        PyObject_SetAttrString(reinterpret_cast<PyObject*>(type), "__match_args__", match_args.get()) < 0)
        return nullptr;
    return type;
}

// Puts the prefix before the codec's form, so a text element reads TemplateElement::Text(...). A
// nesting refusal deep inside surfaces as the RecursionError already set.
PyObject* element_repr(PyObject* self) {
    const TemplateElement& e = reinterpret_cast<ElementObject*>(self)->value;
    return guarded([&]() -> PyObject* {
        std::string out = "TemplateElement::";
        if (!Codec<TemplateElement>::debug(out, e)) return nullptr;
        return to_py_str(out);
    });
}

}  // namespace

template <>
PyTypeObject* create_type<ElementVariantTag<0>>() {
    return create_element_variant<0>();
}
template <>
PyTypeObject* create_type<ElementVariantTag<1>>() {
    return create_element_variant<1>();
}
template <>
PyTypeObject* create_type<ElementVariantTag<2>>() {
    return create_element_variant<2>();
}

template <>
PyTypeObject* create_type<ElementBaseTag>() {
    PyTypeObject* type = create_union_base(
        "builtins.TemplateElement", "Represents a single element in a template", sizeof(ElementObject),
        reinterpret_cast<void*>(&dealloc_object<TemplateElement, false>), reinterpret_cast<void*>(&element_repr),
        nullptr, TypeHolder<ElementBaseTag>::type);
    if (!type) return nullptr;
    // Makes the variants reachable as TemplateElement.Node, .Expr and .Text; the registration list
    // below names only the base, not classes such as TemplateElement_Node.
    if (!set_type_attr(type, "Node", type_of<ElementVariantTag<0>>()) ||
        !set_type_attr(type, "Expr", type_of<ElementVariantTag<1>>()) ||
        !set_type_attr(type, "Text", type_of<ElementVariantTag<2>>()))
        return nullptr;
    return type;
}

PyObject* Codec<TemplateElement>::to_py(const TemplateElement& v) {
    return guarded([&]() -> PyObject* {
        PyTypeObject* type = nullptr;
        // Choosing the class from the alternative held is what lets element_payload find its
        // payload later. The last alternative, Text, falls to default.
        switch (v.index()) {
            case 0: type = type_of<ElementVariantTag<0>>(); break;
            case 1: type = type_of<ElementVariantTag<1>>(); break;
            default: type = type_of<ElementVariantTag<2>>(); break;
        }
        return wrap_in<TemplateElement, false>(type, TemplateElement(v));
    });
}

// Any of the three variant classes passes the base check, and the alternative inside is copied as
// it stands, whatever class the object shows.
bool Codec<TemplateElement>::from_py(PyObject* obj, TemplateElement& out) {
    PyTypeObject* type = type_of<ElementBaseTag>();
    if (!type) return false;
    if (!PyObject_TypeCheck(obj, type)) return cast_error(obj, "TemplateElement");
    out = reinterpret_cast<ElementObject*>(obj)->value;
    return true;
}

// "Node(<node>)", "Expr(<expr>)" or "Text(<text>)".
bool Codec<TemplateElement>::debug(std::string& out, const TemplateElement& v) {
    out += element_variant_names[v.index()];
    out += '(';
    bool ok = std::visit([&](const auto& p) { return Codec<std::remove_cvref_t<decltype(p)>>::debug(out, p); }, v);
    if (!ok) return false;
    out += ')';
    return true;
}

// ---- the header's entry points ---------------------------------------------------

PyObject* template_to_python(Template&& tree) {
    return guarded([&] { return wrap<Template>(std::move(tree)); });
}

// Takes a tree that is already shared, for a caller with a handle of its own; the Python object
// then refers to the same tree.
PyObject* template_to_python(Shared<Template> tree) {
    return wrap_in<Shared<Template>, true>(type_of<Template>(), std::move(tree));
}

// Consumes the diagnostic, so a caller that needs its message must convert that first, as
// raise_parse_error does.
PyObject* parse_diagnostic_to_python(ParseDiagnostic&& diagnostic) {
    return guarded([&] { return wrap<ParseDiagnostic>(std::move(diagnostic)); });
}

bool template_from_python(PyObject* obj, Shared<Template>& out) { return Codec<Shared<Template>>::from_py(obj, out); }

bool tag_rules_from_python(PyObject* obj, TagRules& out) {
    return guarded([&] { return Codec<TagRules>::from_py(obj, out); });
}

// Needs a dict or a subclass of it. Entries go into a local map first, so one bad key or value
// leaves out as it was instead of half filled.
bool tag_rules_map_from_python(PyObject* obj, template_::TagRulesMap& out) {
    if (!PyDict_Check(obj)) return cast_error(obj, "dict");
    PyObject* fault = internal_fault_type();
    if (!fault) return false;
    return guarded([&] {
        template_::TagRulesMap map;
        bool ok = walk_dict(obj, fault, [&](PyObject* key, PyObject* value) {
            std::string name;
            TagRules rules;
            if (!Codec<std::string>::from_py(key, name) || !Codec<TagRules>::from_py(value, rules)) return false;
            // If two keys convert to the same text, the rules met last win.
            map.insert_or_assign(std::move(name), std::move(rules));
            return true;
        });
        if (ok) out = std::move(map);
        return ok;
    });
}

PyTypeObject* template_type() { return type_of<Template>(); }
PyTypeObject* parse_diagnostic_type() { return type_of<ParseDiagnostic>(); }
PyTypeObject* tag_rules_type() { return type_of<TagRules>(); }

// Registers in the order of the list and stops at the first failure. Asking for Node and
// TemplateElement also creates their variants as attributes, so none of those is listed.
bool register_syntax_tree_classes(PyObject* submodule) {
    using TypeFn = PyTypeObject* (*)();
    static constexpr TypeFn types[] = {
        &type_of<ParseDiagnostic>, &type_of<TokenFields>,        &type_of<Comment>,         &type_of<HtmlAttrKind>,
        &type_of<FillDataField>,   &type_of<FillDataPattern>, &type_of<HtmlAttr>,     &type_of<HtmlStartTag>,
        &type_of<HtmlEndTag>,      &type_of<Expr>,         &type_of<Text>,            &type_of<NodeBaseTag>,
        &type_of<ElementBaseTag>,  &type_of<StaticNamedSlot>, &type_of<Template>,     &type_of<TagRules>,
    };
    for (TypeFn type : types)
        if (!add_type(submodule, type())) return false;
    return true;
}

// The function goes on the module under the name that ClassDef<ParseDiagnostic> gives as restorer;
// renaming it would break diagnostics pickled under the old name.
bool register_syntax_tree_restorers(PyObject* module) { return register_restorer<ParseDiagnostic>(module); }

}  // namespace zelto::binding
