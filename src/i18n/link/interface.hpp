// Interfaces of public outputs from owner sources: the variables an output's
// pattern uses with their types, and those it inherits through the public
// messages and private terms it references. Also what the reference walks
// share: the reference stack and the references and variables of a pattern.
#pragma once

#include <cstddef>
#include "base/result.hpp"
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "i18n/error.hpp"
#include "i18n/link/linked_graph.hpp"
#include "i18n/records/manifest.hpp"

namespace zelto::i18n {

// An output, or a private term (catalog index, term id without "-").
struct ReferenceNode {
    std::optional<OutputId> output;
    std::size_t catalog = 0;
    std::string term;
    friend bool operator==(const ReferenceNode&, const ReferenceNode&) = default;
};

// The path of a reference walk. Membership is answered from sets so that a
// long chain costs no scan per level.
class ReferenceStack {
public:
    [[nodiscard]] bool contains(const OutputId& output) const { return outputs_.contains(output); }
    [[nodiscard]] bool contains(std::size_t catalog, std::string_view term) const {
        return terms_.contains(std::pair<std::size_t, std::string>(catalog, term));
    }
    void push(const OutputId& output);
    void push(std::size_t catalog, std::string_view term);
    void pop();
    [[nodiscard]] bool empty() const noexcept { return nodes_.empty(); }
    [[nodiscard]] const std::vector<ReferenceNode>& nodes() const noexcept { return nodes_; }

private:
    std::vector<ReferenceNode> nodes_;
    std::unordered_set<OutputId, OutputIdHash> outputs_;
    std::set<std::pair<std::size_t, std::string>> terms_;
};

[[nodiscard]] bool reference_stack_contains(const ReferenceStack& stack, const ReferenceNode& node);

// References of a pattern in walk order, repeats kept.
[[nodiscard]] std::vector<OutputId> collect_message_references(const analysis::fluent::Pattern& p);
[[nodiscard]] std::vector<std::string_view> collect_term_references(const analysis::fluent::Pattern& p);
// Range of the name (after "$") of the first reference to variable `name`.
[[nodiscard]] std::optional<analysis::fluent::Span> find_variable_reference(const analysis::fluent::Pattern& p,
                                                                            std::string_view name);

// I18N_REFERENCE_CYCLE for an output or a private term met again on the path.
[[nodiscard]] I18nError reference_cycle_error(const OutputId& output);
[[nodiscard]] I18nError term_cycle_error(std::string_view term);
// I18N_UNSUPPORTED_TERM_VARIABLE, placed at message `id` in `catalog`, when the
// term's value uses a variable.
[[nodiscard]] expected<void, I18nError> check_term_without_variables(const analysis::fluent::Term& term,
                                                                     const CheckedCatalog& catalog,
                                                                     std::string_view id);

// The first reference of variable `name` in the message's value, then in its
// attributes in source order.
[[nodiscard]] std::optional<analysis::fluent::Span> find_message_variable(const analysis::fluent::Message& message,
                                                                          std::string_view name);

// Merges one parameter into the interface; I18N_TRANSITIVE_TYPE_CONFLICT when
// its type differs, placed at message `id`'s definition in `catalog`.
[[nodiscard]] expected<void, I18nError> merge_interface_parameter(Interface& interface, const std::string& name,
                                                                       ParameterMetadata incoming,
                                                                       const CheckedCatalog& catalog,
                                                                       std::string_view id);

// The interface of `output` from owner sources, reached references included.
// Walks with an explicit stack (any chain length) and reuses the successes of
// this compile kept in graph.memo; the first error is that of a walk without
// reuse. `stack` holds the path above `output` (empty for a public output).
[[nodiscard]] expected<Interface, I18nError> collect_owner_interface(const LinkedGraph& graph,
                                                                          const OutputId& output,
                                                                          ReferenceStack& stack);
[[nodiscard]] expected<Interface, I18nError> collect_private_term_interface(const LinkedGraph& graph,
                                                                                 std::size_t catalog,
                                                                                 std::string_view term,
                                                                                 ReferenceStack& stack,
                                                                                 std::string_view message_id);
[[nodiscard]] expected<Interface, I18nError> check_owner_source_patterns(const LinkedGraph& graph,
                                                                              const OutputId& output);
// Variable name -> type name of the output's interface.
[[nodiscard]] expected<Contract, I18nError> source_interface(const LinkedGraph& graph, const OutputId& output);
// The same, kept in graph.memo for the rest of the compile.
[[nodiscard]] expected<std::shared_ptr<const Contract>, I18nError> shared_source_interface(const LinkedGraph& graph,
                                                                                          const OutputId& output);

}  // namespace zelto::i18n
