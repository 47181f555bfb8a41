// Compiled outputs as short programs: literal runs, arguments by their place
// in the contract and the bundle's functions found once, so that the usual
// message is written without walking the Fluent tree, looking names up or
// building Fluent values. A program writes exactly what the resolver would;
// where it cannot tell (a function refuses its argument) it gives up and the
// caller resolves the message as before, which words the error.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/message_args.hpp"
#include "i18n/runtime/message_bundle.hpp"

namespace zelto::i18n {

class OutputPrograms {
public:
    struct Program {
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        // Room for the usual result: the literal text with some to spare.
        std::uint32_t size = 0;
        // Only text and argument ops: the length is known before writing.
        bool flat = false;
    };

    // The program of a message value for an output with this contract, or
    // nothing when the pattern holds what a program does not run (references,
    // literals, other functions, deep nesting, many placeables, a variable
    // outside the contract).
    // `functions` (the bundle's) lets a NUMBER call skip what its profile
    // would look up on every call.
    [[nodiscard]] std::optional<Program> lower(const platform::fluent::Pattern& pattern,
                                               const std::map<std::string, std::string>& contract,
                                               const platform::fluent::BundleOptions& options,
                                               const BundleFunctions& functions);

    // A program of `from` made one of these (the same ops, whose texts view
    // what the original's view).
    [[nodiscard]] Program copy(const OutputPrograms& from, Program program);

    // Appends the program's text for `args` (the contract's arguments in its
    // order, each value checked); false when a function refuses its argument,
    // `out` then holding part of the text.
    [[nodiscard]] bool run(Program program, std::span<const ArgumentView> args, const BundleFunctions& functions,
                           std::string& out) const;

private:
    enum class OpKind : std::uint8_t { text, variable, zelto_text, slot, number, plural, select };
    struct Op {
        OpKind kind = OpKind::text;
        bool wrap = false;  // isolated as a placeable among other elements
        bool has_exact = false;
        bool has_mode = false;
        bool known_profile = false;  // NUMBER's profile was looked up when lowered
        std::uint32_t arg = 0;
        std::string_view text;   // literal text, NUMBER's profile or ZELTO_PLURAL's exact table
        std::string_view mode;   // ZELTO_PLURAL's mode
        std::uint32_t variants_first = 0;
        std::uint32_t variants_count = 0;
        std::uint32_t default_variant = 0;  // index into variants_
    };
    struct Variant {
        std::string_view key;
        bool matches = false;  // an identifier key; number keys never match a text selector
        Program program;
    };
    struct Lowering;
    [[nodiscard]] bool run_flat(Program program, std::span<const ArgumentView> args, std::string& out) const;

    std::vector<Op> ops_;
    std::vector<Variant> variants_;
};

}  // namespace zelto::i18n
