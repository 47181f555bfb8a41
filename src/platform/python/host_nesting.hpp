// How deep the hosts' parser and compiler (CPython 3.10 to 3.13) nest for a
// Python text, counted in their own units, so that source we generate and the
// host would refuse for its depth is refused here, not by the host's compile().
// The printer measures what it prints with these figures (PrintFacts in
// python.hpp); the template code writer measures its calls, tuples and lists
// with the same ones.
#pragma once

#include <cstddef>

namespace zelto::platform::python::host {

// ---- the compiler ----------------------------------------------------------
// The compiler's passes over the tree (symbol table, constant folding) count
// the expression nodes open on one path and raise RecursionError past a bound:
// 3 x (recursion limit - depth of the frame calling compile()) - 3 on 3.10
// (one more on 3.11), 2,996 on 3.12 less 4 for each call through C under way,
// 9,998 on 3.13. This is 3.10's bound under the default limit of 1,000 for
// compile() called from a frame 100 deep (the module's frame is the first),
// which 3.12 meets too with up to 74 calls through C under way. An f-string
// field counts one node more than its expression (the formatted value), a
// format spec one more (the string it is).
inline constexpr std::size_t max_node_depth = 2697;

// ---- the parser ------------------------------------------------------------
// The parser calls one function per grammar rule and gives up with 6,000 of
// them open (MemoryError, "Parser stack overflowed"). A place in a text is
// counted by the rules open where an operand of `**` written there would be
// read, from such a place at the top of an eval text; what a place holds adds
// its own: a leaf below, a construct the levels from its place to each of its
// members' places. Each figure is the greatest that 3.10 to 3.13 show (they
// differ only in leaves and retries, by one or two).
inline constexpr std::size_t max_parser_level = 5975;

// Leaves, from their place to where the parser reads them.
inline constexpr std::size_t name_leaf = 0;  // also True, False, None
inline constexpr std::size_t number_leaf = 1;  // also `...`
inline constexpr std::size_t string_leaf = 4;  // any string or bytes literal, concatenated or not
// After a trailing comma, and in an empty bracket, the parser tries for one
// more member: it opens that member's place and one rule more.
inline constexpr std::size_t retry = 1;

// Members of brackets; `i` counts from 0.
inline constexpr std::size_t group = 28;  // (x)
[[nodiscard]] constexpr std::size_t tuple_element(std::size_t i) noexcept { return i == 0 ? 28 : i == 1 ? 30 : 31; }
// A tuple without parentheses, at the top of an expression (a bracket from
// the third member on: 3; an operator chain: 2).
[[nodiscard]] constexpr std::size_t bare_tuple_element(std::size_t i) noexcept { return i == 0 ? 0 : i == 1 ? 2 : 3; }
// Lists and sets; a dict's keys and values, item by item.
[[nodiscard]] constexpr std::size_t list_element(std::size_t i) noexcept { return i == 0 ? 29 : 30; }
[[nodiscard]] constexpr std::size_t dict_unpacking(std::size_t i) noexcept { return i == 0 ? 23 : 24; }  // {**d}
// A call's positional arguments, then its keyword ones (`k=v` and `**d`, in
// any order); what lies before a member moves it.
[[nodiscard]] constexpr std::size_t call_argument(std::size_t i) noexcept { return i == 0 ? 24 : 28; }
[[nodiscard]] constexpr std::size_t call_starred(std::size_t i) noexcept { return i == 0 ? 27 : 28; }  // f(*a)
[[nodiscard]] constexpr std::size_t call_keyword(bool after_positional, bool after_keyword) noexcept {
    return 27 + (after_positional ? 1 : 0) + (after_keyword ? 1 : 0);
}
[[nodiscard]] constexpr std::size_t call_unpacking(bool after_positional, bool after_unpacking) noexcept {
    return after_positional || after_unpacking ? 28 : 27;
}
// a[x]; a[x, y] (3.10: 26 past the first); the step of a slice from the slice's place.
inline constexpr std::size_t subscript = 24;
[[nodiscard]] constexpr std::size_t subscript_element(std::size_t i) noexcept { return i == 0 ? 24 : 27; }
inline constexpr std::size_t slice_step = 1;
// Comprehensions in their brackets; a generator that is a call's sole
// argument counts from the call's place.
inline constexpr std::size_t comprehension_element = 29;  // also a dict comprehension's key and value
inline constexpr std::size_t generator_element = 28;
inline constexpr std::size_t comprehension_target = 11;
inline constexpr std::size_t comprehension_iterable = 27;
inline constexpr std::size_t comprehension_condition = 29;
inline constexpr std::size_t sole_generator_element = 24;
inline constexpr std::size_t sole_generator_target = 9;
inline constexpr std::size_t sole_generator_iterable = 25;
inline constexpr std::size_t sole_generator_condition = 27;
// Operators and the rest.
inline constexpr std::size_t power_exponent = 2;  // the base and other binary operands: 0
inline constexpr std::size_t unary_operand = 1;  // `not` too
inline constexpr std::size_t later_bool_operand = 2;  // the first: 0
inline constexpr std::size_t comparator = 3;  // the left operand: 0
inline constexpr std::size_t conditional_orelse = 1;  // the body and the test: 0
inline constexpr std::size_t lambda_body = 2;
inline constexpr std::size_t lambda_default = 8;
inline constexpr std::size_t named_target = group;  // (x := v), in its own parentheses
inline constexpr std::size_t named_value = 29;
inline constexpr std::size_t await_operand = 3;  // not measured (eval refuses it)
inline constexpr std::size_t yield_operand = 29;  // (yield v), in its own parentheses
inline constexpr std::size_t fstring_field = 33;  // 29 on 3.10 and 3.11
inline constexpr std::size_t format_spec_field = 4;  // from the place of the field whose spec it is

}  // namespace zelto::platform::python::host
