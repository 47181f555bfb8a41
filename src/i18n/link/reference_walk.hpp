// The loop that the owner-interface walk and the candidate walk share: levels
// (an output or a private term with the references still to visit) on an
// explicit stack, message references before term references, each in
// pattern order. A chain of any length costs memory, never call depth.
#pragma once

#include <cstddef>
#include "base/result.hpp"
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/error.hpp"
#include "i18n/link/checked_catalog.hpp"

namespace zelto::i18n::detail {

struct WalkLevel {
    std::optional<OutputId> output;  // absent for a private term
    std::string term;
    std::size_t catalog = 0;  // where the level's pattern lives; its term references are looked up there
    std::string message_id;   // the message on whose behalf errors of the level are placed
    std::vector<OutputId> message_refs;
    std::vector<std::string_view> term_refs;
    std::size_t next = 0;
};

// Runs until the level on top when called is left. `hooks` provides
// reach_output(level, output) and reach_term(level, term), which either
// account for the reference at once or push a new level, and leave(), which
// pops the top level.
template <class Level, class Hooks>
expected<void, I18nError> walk_levels(std::vector<Level>& levels, Hooks& hooks) {
    const std::size_t base = levels.size() - 1;
    for (;;) {
        Level& top = levels.back();
        if (top.next < top.message_refs.size()) {
            OutputId reached = top.message_refs[top.next++];
            if (auto ok = hooks.reach_output(top, reached); !ok) return ok;
            continue;
        }
        if (top.next < top.message_refs.size() + top.term_refs.size()) {
            std::string_view reached = top.term_refs[top.next++ - top.message_refs.size()];
            if (auto ok = hooks.reach_term(top, reached); !ok) return ok;
            continue;
        }
        if (auto ok = hooks.leave(); !ok) return ok;
        if (levels.size() == base) return {};
    }
}

}  // namespace zelto::i18n::detail
