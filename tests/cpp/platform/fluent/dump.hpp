// Compact one-line dumps of Fluent trees, so a table row shows a whole parse.
#pragma once

#include <string>

#include "platform/fluent/syntax.hpp"

namespace zelto::platform::fluent::testing {

inline std::string esc(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out.push_back(c);
    }
    return out;
}

std::string dump_pattern(const Pattern& p);

inline std::string dump_expr(const Expression& e) {
    auto args = [](const CallArguments* a) {
        std::string out = "(";
        bool first = true;
        for (const Expression* x : a->positional) {
            if (!first) out += ", ";
            first = false;
            out += dump_expr(*x);
        }
        for (const NamedArgument& n : a->named) {
            if (!first) out += ", ";
            first = false;
            out += std::string(n.name.name.text) + ": " + dump_expr(*n.value);
        }
        return out + ")";
    };
    switch (e.kind) {
        case ExpressionKind::string_literal: return "\"" + std::string(e.value.text) + "\"";
        case ExpressionKind::number_literal: return "n" + std::string(e.value.text);
        case ExpressionKind::variable_reference: return "$" + std::string(e.id.name.text);
        case ExpressionKind::message_reference:
            return std::string(e.id.name.text) + (e.has_attribute ? "." + std::string(e.attribute.name.text) : "");
        case ExpressionKind::term_reference:
            return "-" + std::string(e.id.name.text) +
                   (e.has_attribute ? "." + std::string(e.attribute.name.text) : "") +
                   (e.arguments ? args(e.arguments) : "");
        case ExpressionKind::function_reference: return std::string(e.id.name.text) + args(e.arguments);
        case ExpressionKind::placeable: return "{" + dump_expr(*e.inner) + "}";
        case ExpressionKind::select: {
            std::string out = dump_expr(*e.inner) + " ->";
            for (const Variant& v : e.variants) {
                out += v.is_default ? " *[" : " [";
                out += (v.key_kind == VariantKeyKind::number_literal ? "n" : "") + std::string(v.key.text) + "] ";
                out += dump_pattern(*v.value);
            }
            return out;
        }
    }
    return "?";
}

inline std::string dump_pattern(const Pattern& p) {
    std::string out;
    for (const PatternElement& el : p.elements) {
        if (!out.empty()) out += " ";
        if (el.is_text()) out += "'" + esc(el.text.text) + "'";
        else out += "{" + dump_expr(*el.expression) + "}";
    }
    return out;
}

inline std::string dump_comment(const Comment& c) {
    std::string out = c.level == CommentLevel::comment ? "#" : c.level == CommentLevel::group ? "##" : "###";
    out += "[";
    for (std::size_t k = 0; k < c.lines.size(); ++k) {
        if (k) out += "|";
        out += esc(c.lines[k].text);
    }
    return out + "]";
}

template <class Node>
std::string dump_body(const Node& m, std::string_view sigil = "") {
    std::string out;
    if (m.comment) out += dump_comment(*m.comment) + " ";
    out += std::string(sigil) + std::string(m.id.name.text) + " =";
    if (m.value) out += " " + dump_pattern(*m.value);
    for (const Attribute& a : m.attributes) out += " ." + std::string(a.id.name.text) + " = " + dump_pattern(*a.value);
    return out;
}

// Entries separated by " ; ".
inline std::string dump(const Resource& r) {
    std::string out;
    for (const Entry& e : r.entries) {
        if (!out.empty()) out += " ; ";
        switch (e.kind) {
            case EntryKind::message: out += dump_body(e.message()); break;
            case EntryKind::term: out += dump_body(e.term(), "-"); break;
            case EntryKind::comment: out += dump_comment(e.comment()); break;
            case EntryKind::junk:
                out += "JUNK<" + esc(e.junk().content.text) + ">";
                break;
        }
    }
    return out;
}

}  // namespace zelto::platform::fluent::testing
