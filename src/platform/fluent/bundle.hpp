// Fluent bundles: per-locale name tables of messages, terms and functions, and
// the resolver that formats patterns. Locale behaviour (plural categories,
// number formatting) comes in through LocaleHooks; parsing is syntax.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/hash_slots.hpp"
#include "base/result.hpp"
#include "platform/cldr/plural_category.hpp"
#include "platform/fluent/syntax.hpp"

namespace zelto::platform::fluent {

using cldr::PluralCategory;

// The marks that isolate a placeable's text: FIRST STRONG ISOLATE and POP
// DIRECTIONAL ISOLATE.
inline constexpr std::string_view fsi = "\u2068";
inline constexpr std::string_view pdi = "\u2069";

// A resolved value. Numbers keep their decimal text (as written, with its
// visible fraction digits, which plural rules and formatters read) and its
// double value. `none` stands for a value that formats as its text (a
// fallback); `error` is what a function returns to report a failure.
class Value {
public:
    enum class Kind : std::uint8_t { string, number, none, error };

    [[nodiscard]] static Value string(std::string text) { return Value(Kind::string, std::move(text), 0); }
    // A number from decimal text ("-"? digits ("." digits)?); other text gives an error value.
    [[nodiscard]] static Value number(std::string_view decimal_text);
    // A number from a double: its text is the shortest that reads back the same, without exponent.
    [[nodiscard]] static Value number(double value);
    [[nodiscard]] static Value none(std::string text = {}) { return Value(Kind::none, std::move(text), 0); }
    [[nodiscard]] static Value error() { return Value(Kind::error, {}, 0); }

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    [[nodiscard]] bool is_string() const noexcept { return kind_ == Kind::string; }
    [[nodiscard]] bool is_number() const noexcept { return kind_ == Kind::number; }
    [[nodiscard]] bool is_error() const noexcept { return kind_ == Kind::error; }
    // String text, number decimal text or fallback text.
    [[nodiscard]] const std::string& text() const noexcept { return text_; }
    [[nodiscard]] double number_value() const noexcept { return number_; }

private:
    Value(Kind k, std::string t, double n) : text_(std::move(t)), number_(n), kind_(k) {}
    std::string text_;
    double number_;
    Kind kind_;
};

// Call arguments of a message, kept sorted by name.
class Args {
public:
    void set(std::string name, Value value);
    // Adds a name that sorts after every name held (the caller's order is byte order).
    void append_sorted(std::string_view name, Value value) { items_.emplace_back(std::string(name), std::move(value)); }
    void reserve(std::size_t n) { items_.reserve(n); }
    [[nodiscard]] const Value* get(std::string_view name) const noexcept;
    [[nodiscard]] std::size_t size() const noexcept { return items_.size(); }
    // Drops every argument and keeps the room, for a caller that reuses one list.
    void clear() noexcept { items_.clear(); }
    [[nodiscard]] const std::vector<std::pair<std::string, Value>>& items() const noexcept { return items_; }

private:
    std::vector<std::pair<std::string, Value>> items_;
};

struct NamedValue {
    std::string_view name;
    Value value;
};

// A registered function: positional values in call order, named values sorted
// by name. Returns a value, or Value::error() to make the resolver report it.
using Function = std::function<Value(std::span<const Value> positional, std::span<const NamedValue> named)>;

// The same function writing its text straight into the output, for a call
// that stands as a placeable of its own: positional values by reference (a
// variable is not copied), the text appended to `out`. Returns false where
// the Function would return Value::error(); what it appended is then dropped.
using FunctionWriter =
    std::function<bool(std::span<const Value* const> positional, std::span<const NamedValue> named, std::string& out)>;

// What a bundle needs of the locale data. Implementations must be safe to
// call from several threads at once.
class LocaleHooks {
public:
    virtual ~LocaleHooks() = default;
    // Cardinal plural category of a number value.
    [[nodiscard]] virtual PluralCategory plural_category(const Value& number) const = 0;
    // Appends the number written for the locale.
    virtual void format_number(const Value& number, std::string& out) const = 0;
};

// English-like rules for tests and as the default: "one" for an integer 1
// without visible fraction digits, "other" otherwise; numbers written as their text.
[[nodiscard]] std::shared_ptr<const LocaleHooks> english_like_hooks();

struct BundleOptions {
    // Wrap placeables in U+2068 ... U+2069 when a pattern has more than one element.
    bool use_isolating = true;
    // Placeables one format call may expand, so nested references ("billion
    // laughs") end in an error instead of exhausting time and memory.
    std::size_t max_placeables = 100;
    // Nesting of references and placeables one format call may descend.
    std::size_t max_depth = 128;
};

enum class BundleErrorKind : std::uint8_t { message_exists, term_exists, function_exists };
struct BundleError {
    BundleErrorKind kind;
    std::string id;  // terms with their "-"
};
[[nodiscard]] std::string describe(const BundleError& e);
[[nodiscard]] std::string debug_form(const BundleError& e);
[[nodiscard]] std::string debug_list(std::span<const BundleError> errors);

enum class ResolverErrorKind : std::uint8_t {
    unknown_message,    // id: "msg"
    unknown_attribute,  // id: "msg.attr" or "-term.attr"
    no_value,           // id: "msg"
    unknown_term,       // id: "-term"
    unknown_variable,   // id: "$name"
    unknown_function,   // id: "NAME"
    function_error,     // id: "NAME"
    cyclic_reference,   // id: the reference that closed the cycle
    too_many_placeables,
    too_deep,
};
struct ResolverError {
    ResolverErrorKind kind;
    std::string id;
};
[[nodiscard]] std::string describe(const ResolverError& e);
[[nodiscard]] std::string debug_form(const ResolverError& e);
[[nodiscard]] std::string debug_list(std::span<const ResolverError> errors);

// A bundle for one locale. Built by adding functions and resources, then read
// only; formatting is const and keeps its state per call. The bundle keeps
// every added resource alive, so the Message and Term pointers it hands out
// live as long as the bundle.
class Bundle {
public:
    explicit Bundle(std::string locale, BundleOptions options = {},
                    std::shared_ptr<const LocaleHooks> hooks = english_like_hooks());
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;
    Bundle(Bundle&&) noexcept = default;
    Bundle& operator=(Bundle&&) noexcept = default;

    [[nodiscard]] const std::string& locale() const noexcept { return locale_; }
    [[nodiscard]] const BundleOptions& options() const noexcept { return options_; }

    // Fails when a function or message already has the name. A writer, when
    // given, must write exactly the text of the string value `fn` returns.
    [[nodiscard]] expected<void, BundleError> add_function(std::string name, Function fn, FunctionWriter writer = {});
    // Adds every message and term of the resource. A name already taken keeps
    // its first definition; each such entry is reported, in source order.
    std::vector<BundleError> add_resource(std::shared_ptr<const Resource> resource);
    // Room for this many more messages and terms, for a bundle about to take
    // several resources.
    void reserve(std::size_t entries);

    [[nodiscard]] const Message* get_message(std::string_view id) const noexcept;
    [[nodiscard]] const Term* get_term(std::string_view id) const noexcept;  // id without "-"
    [[nodiscard]] bool has_function(std::string_view name) const noexcept;
    // The registered function of that name, or null.
    [[nodiscard]] const Function* find_function(std::string_view name) const noexcept;

    // Formats a pattern of this bundle's messages. Errors are appended to
    // `errors`; the text is produced regardless, with fallbacks in place of
    // what failed.
    [[nodiscard]] std::string format_pattern(const Pattern& pattern, const Args* args,
                                             std::vector<ResolverError>& errors) const;
    void format_pattern_to(std::string& out, const Pattern& pattern, const Args* args,
                           std::vector<ResolverError>& errors) const;

private:
    friend class Resolver;
    enum class NameKind : std::uint8_t { message, function, term };
    struct Key {
        NameKind space;  // messages and functions share one space, terms have theirs
        std::string_view name;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct Named {
        Key key;
        NameKind kind;
        const void* node;  // Message, Term or Function
    };

    std::string locale_;
    BundleOptions options_;
    std::shared_ptr<const LocaleHooks> hooks_;
    std::vector<std::shared_ptr<const Resource>> resources_;
    struct Registered {
        std::string name;
        Function fn;
        FunctionWriter writer;
    };
    [[nodiscard]] const Registered* find_registered(std::string_view name) const noexcept;
    std::vector<std::unique_ptr<Registered>> functions_;
    // Every name in the order added, found through `slots_`.
    std::vector<Named> names_;
    base::HashSlots slots_;
    [[nodiscard]] static std::uint64_t hash_of(const Key& key) noexcept;
    [[nodiscard]] const Named* find(const Key& key) const noexcept;
    // Adds the name unless its key is taken; false when taken.
    bool insert(const Key& key, NameKind kind, const void* node);
};

}  // namespace zelto::platform::fluent
