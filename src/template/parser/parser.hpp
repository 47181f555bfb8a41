// The template parser's entry: a template source in, a Template with every
// token in source coordinates out, or the first TemplateParseError. Callers
// turn the error into a diagnostic with from_parse_error (parse_error.hpp).
#pragma once

#include <string_view>

#include "base/result.hpp"
#include "template/parse_error.hpp"
#include "template/lang/expression_language.hpp"
#include "template/syntax_tree.hpp"
#include "template/tag_rules.hpp"

namespace zelto::template_ {

// Nesting bound of one parse: open elements plus attribute templates (each
// level of attribute template counts one). Deeper input fails with a
// positioned error instead of deepening the walks over the finished tree.
inline constexpr std::size_t max_template_depth = 10000;

// `user_rules` may be null (no caller rules). The source is copied once; the
// returned tree refers to nothing of the call.
[[nodiscard]] Result<Template, TemplateParseError> parse_template(
    std::string_view source, TemplateLanguage language = TemplateLanguage::python,
    SharedTagRulesMap user_rules = nullptr);
// The same for a source already held (TextRef::make_source or
// make_source_view): the tree's tokens view it, and keep it. The tree comes
// sealed in its arena (see TreeArena): released in one step when the last
// reference to any part of it goes, and copied where it is changed. The
// source must be made outside any parse's arena.
[[nodiscard]] Result<Shared<Template>, TemplateParseError> parse_template_held(TextRef source,
                                                                               TemplateLanguage language,
                                                                               SharedTagRulesMap user_rules);

}  // namespace zelto::template_
