// Bundles and the resolver. A format call walks the pattern once, appending to
// one output string; a per-call budget of placeables and a depth limit keep
// reference expansion bounded.
#include "platform/fluent/bundle.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <new>

#include "base/depth_guard.hpp"
#include "base/format.hpp"
#include "base/utf8.hpp"

namespace zelto::platform::fluent {

namespace {

// Accepts an optional minus, at least one digit, and optionally a point with at least one digit
// after it: "-12.50" and "007" pass, while "", "-", ".5", "1.", "+1" and "1e3" do not.
bool is_decimal_text(std::string_view t) {
    std::size_t i = 0;
    if (i < t.size() && t[i] == '-') ++i;
    std::size_t d = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    // No digit was consumed since `d`, so the integer part is missing.
    if (i == d) return false;
    if (i < t.size() && t[i] == '.') {
        std::size_t f = ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        if (i == f) return false;
    }
    // Trailing characters, such as the "e3" of "1e3", make the whole text invalid.
    return i == t.size();
}

// Sign, integer digits without leading zeros and fraction digits without
// trailing zeros, so that "1", "1.0" and "01" compare equal and "-0" equals "0".
struct CanonicalDecimal {
    bool negative;
    // Both parts are views into the text given to canonical(), so that text must outlive this
    // struct.
    std::string_view integer;
    std::string_view fraction;
    friend bool operator==(const CanonicalDecimal&, const CanonicalDecimal&) = default;
};

// Expects text of the form is_decimal_text accepts. For example "-01.50" becomes negative, integer
// "1", fraction "5", and "1.0" becomes integer "1" with an empty fraction. No conversion to double
// takes place, so long numbers compare exactly.
CanonicalDecimal canonical(std::string_view t) {
    CanonicalDecimal c{false, {}, {}};
    if (!t.empty() && t[0] == '-') {
        c.negative = true;
        t.remove_prefix(1);
    }
    std::size_t dot = t.find('.');
    std::string_view in = t.substr(0, dot);
    // Without a point, `dot` is npos and `dot + 1` would wrap to 0, which would take the whole
    // number as its fraction; hence the separate case. The substr above copes with npos by taking
    // everything.
    std::string_view fr = dot == std::string_view::npos ? std::string_view{} : t.substr(dot + 1);
    while (in.size() > 1 && in[0] == '0') in.remove_prefix(1);
    while (!fr.empty() && fr.back() == '0') fr.remove_suffix(1);
    c.integer = in;
    c.fraction = fr;
    // Zero has no sign here, so "-0" and "-0.00" equal "0"; the test works only after both parts
    // have been stripped.
    if (in == "0" && fr.empty()) c.negative = false;
    return c;
}

}  // namespace

// Keeps the text as written next to the parsed double, so "1.50" is still "1.50" when it is
// formatted or its plural category is chosen. Text that is not a plain decimal gives an error
// value instead of a number.
Value Value::number(std::string_view decimal_text) {
    if (!is_decimal_text(decimal_text)) return error();
    double v = 0;
    std::from_chars(decimal_text.data(), decimal_text.data() + decimal_text.size(), v);
    return Value(Kind::number, std::string(decimal_text), v);
}

// Fixed notation without a precision gives the shortest digits that read back as the same double:
// 1.0 becomes "1" and 0.1 becomes "0.1". An exponent is avoided because the rest of this code
// reads a number's text as plain decimal digits.
Value Value::number(double value) {
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (r.ec != std::errc()) r = std::to_chars(buf, buf + sizeof buf, value);
    return Value(Kind::number, std::string(buf, r.ptr), value);
}

// Keeps items_ sorted by name and free of duplicates, which the binary search in get() relies on.
// Setting a name again replaces its value.
void Args::set(std::string name, Value value) {
    auto it = std::lower_bound(items_.begin(), items_.end(), name,
                               [](const auto& item, const std::string& n) { return item.first < n; });
    if (it != items_.end() && it->first == name) it->second = std::move(value);
    else items_.emplace(it, std::move(name), std::move(value));
}

// The pointer refers into items_, so a later set() may invalidate it; null means that the name was
// not set.
const Value* Args::get(std::string_view name) const noexcept {
    auto it = std::lower_bound(items_.begin(), items_.end(), name,
                               [](const auto& item, std::string_view n) { return std::string_view(item.first) < n; });
    if (it != items_.end() && it->first == name) return &it->second;
    return nullptr;
}

namespace {

// Hooks used by a bundle that was given none: "one" for the integer 1, "other" for the rest, and
// numbers written exactly as their text stands.
class EnglishLike final : public LocaleHooks {
public:
    // Works on the text, so visible fraction digits count: "1", "-1" and "01" are one, but "1.0"
    // is other.
    PluralCategory plural_category(const Value& number) const override {
        std::string_view t = number.text();
        if (!t.empty() && t[0] == '-') t.remove_prefix(1);
        while (t.size() > 1 && t[0] == '0') t.remove_prefix(1);
        return t == "1" ? PluralCategory::one : PluralCategory::other;
    }
    void format_number(const Value& number, std::string& out) const override { out += number.text(); }
};

}  // namespace

// One shared instance, built on first use, serves all bundles without hooks of their own.
std::shared_ptr<const LocaleHooks> english_like_hooks() {
    static const auto hooks = std::make_shared<const EnglishLike>();
    return hooks;
}

std::string describe(const BundleError& e) {
    switch (e.kind) {
        case BundleErrorKind::message_exists: return base::format("message \"{}\" is already defined", e.id);
        case BundleErrorKind::term_exists: return base::format("term \"{}\" is already defined", e.id);
        case BundleErrorKind::function_exists: return base::format("function \"{}\" is already defined", e.id);
    }
    // Reached only if `kind` holds a value outside the enumeration, as each enumerator returns
    // above.
    return "entry is already defined";
}

std::string debug_form(const BundleError& e) {
    std::string_view kind = e.kind == BundleErrorKind::message_exists ? "message_exists"
                            : e.kind == BundleErrorKind::term_exists  ? "term_exists"
                                                                      : "function_exists";
    return base::format("{}(\"{}\")", kind, e.id);
}

// Comma-separated debug forms in brackets, in the order given; no errors give "[]".
std::string debug_list(std::span<const BundleError> errors) {
    std::string out = "[";
    for (std::size_t k = 0; k < errors.size(); ++k) {
        if (k) out += ", ";
        out += debug_form(errors[k]);
    }
    return out + "]";
}

std::string describe(const ResolverError& e) {
    switch (e.kind) {
        case ResolverErrorKind::unknown_message: return base::format("unknown message \"{}\"", e.id);
        case ResolverErrorKind::unknown_attribute: return base::format("unknown attribute \"{}\"", e.id);
        case ResolverErrorKind::no_value: return base::format("message \"{}\" has no value", e.id);
        case ResolverErrorKind::unknown_term: return base::format("unknown term \"{}\"", e.id);
        case ResolverErrorKind::unknown_variable: return base::format("unknown variable \"{}\"", e.id);
        case ResolverErrorKind::unknown_function: return base::format("unknown function \"{}\"", e.id);
        case ResolverErrorKind::function_error: return base::format("function \"{}\" failed", e.id);
        case ResolverErrorKind::cyclic_reference: return base::format("cyclic reference to \"{}\"", e.id);
        case ResolverErrorKind::too_many_placeables: return "too many placeables expanded";
        case ResolverErrorKind::too_deep: return "references nest too deeply";
    }
    return "resolver error";
}

// The kind's identifier, followed by the quoted id when there is one: unknown_term("-brand"), but
// plain too_deep, since the errors about limits carry no id.
std::string debug_form(const ResolverError& e) {
    std::string_view kind;
    switch (e.kind) {
        case ResolverErrorKind::unknown_message: kind = "unknown_message"; break;
        case ResolverErrorKind::unknown_attribute: kind = "unknown_attribute"; break;
        case ResolverErrorKind::no_value: kind = "no_value"; break;
        case ResolverErrorKind::unknown_term: kind = "unknown_term"; break;
        case ResolverErrorKind::unknown_variable: kind = "unknown_variable"; break;
        case ResolverErrorKind::unknown_function: kind = "unknown_function"; break;
        case ResolverErrorKind::function_error: kind = "function_error"; break;
        case ResolverErrorKind::cyclic_reference: kind = "cyclic_reference"; break;
        case ResolverErrorKind::too_many_placeables: kind = "too_many_placeables"; break;
        case ResolverErrorKind::too_deep: kind = "too_deep"; break;
    }
    if (e.id.empty()) return std::string(kind);
    return base::format("{}(\"{}\")", kind, e.id);
}

std::string debug_list(std::span<const ResolverError> errors) {
    std::string out = "[";
    for (std::size_t k = 0; k < errors.size(); ++k) {
        if (k) out += ", ";
        out += debug_form(errors[k]);
    }
    return out + "]";
}

// Mixing in the name space gives a message and a term of the same name different hashes; find()
// still compares the whole key, so a collision is harmless to the result.
std::uint64_t Bundle::hash_of(const Key& key) noexcept {
    return std::hash<std::string_view>{}(key.name) ^ static_cast<std::uint64_t>(key.space);
}

// The slots hold indexes into names_, not pointers, so growth of names_ does not upset them. The
// returned pointer, however, lasts only until the next insert.
const Bundle::Named* Bundle::find(const Key& key) const noexcept {
    const std::size_t at = slots_.find(hash_of(key), [&](std::size_t k) { return names_[k].key == key; });
    return at == base::HashSlots::none ? nullptr : &names_[at];
}

// Adds the key unless it is taken, in which case the first entry stays and false is returned. The
// key's name is a view and `node` a bare pointer, so both must point into something the bundle
// keeps alive: a resource or a Registered.
bool Bundle::insert(const Key& key, NameKind kind, const void* node) {
    // One probe finds the key taken or the free slot it goes to.
    reserve(1);
    // The slot is given the index names_.size() before the name exists; the push_back below must
    // follow directly to make that index valid.
    if (slots_.find_or_add(hash_of(key), names_.size(), [&](std::size_t k) { return names_[k].key == key; }) !=
        base::HashSlots::none)
        return false;
    names_.push_back(Named{key, kind, node});
    return true;
}

Bundle::Bundle(std::string locale, BundleOptions options, std::shared_ptr<const LocaleHooks> hooks)
    : locale_(std::move(locale)), options_(options), hooks_(hooks ? std::move(hooks) : english_like_hooks()) {}

// Functions are keyed in the message space, so a function cannot take the name of a message
// already present, nor a later message the name of a function. Terms have a space of their own and
// do not clash with either.
expected<void, BundleError> Bundle::add_function(std::string name, Function fn, FunctionWriter writer) {
    if (find(Key{NameKind::message, name}))
        return unexpected(BundleError{BundleErrorKind::function_exists, std::move(name)});
    // Each Registered has its own allocation, so its address and its name, which the key below
    // views, stay put when functions_ grows.
    functions_.push_back(std::make_unique<Registered>(Registered{std::move(name), std::move(fn), std::move(writer)}));
    auto* f = functions_.back().get();
    // The result can be ignored because find() above has already shown the key to be free.
    insert(Key{NameKind::message, f->name}, NameKind::function, f);
    return {};
}

void Bundle::reserve(std::size_t entries) {
    // Room for the names first, so that adding one after its slot cannot
    // fail; slots for twice the names, so each growth is at least twofold.
    const std::size_t names = names_.size() + entries;
    // Growing to at least double keeps repeated single inserts cheap: with 100 names and a full
    // vector, reserve(1) asks for 200 places, not 101.
    if (names > names_.capacity()) names_.reserve(std::max(names, 2 * names_.size()));
    // At most half of the slots are ever in use, which keeps probes short: 10 names need at least
    // 20 slots.
    if (2 * names <= slots_.slot_count()) return;
    // Resetting discards the old slots, so every existing name has to be entered again under its
    // old index.
    slots_.reset_for(names);
    for (std::size_t k = 0; k < names_.size(); ++k) slots_.add(hash_of(names_[k].key), k);
}

// Enters the messages and terms of a resource, which must not be null. An entry whose name is
// taken is reported and skipped while the others are still added, so an earlier definition wins
// over a later one. Entries of other kinds are passed over.
std::vector<BundleError> Bundle::add_resource(std::shared_ptr<const Resource> resource) {
    std::vector<BundleError> errors;
    reserve(resource->entries.size());
    for (const Entry& e : resource->entries) {
        if (e.kind == EntryKind::message) {
            const Message& m = e.message();
            if (!insert(Key{NameKind::message, m.id.name.text}, NameKind::message, &m))
                errors.push_back({BundleErrorKind::message_exists, std::string(m.id.name.text)});
        } else if (e.kind == EntryKind::term) {
            const Term& t = e.term();
            // The key holds the bare name, without the leading "-"; only the error text below adds
            // it.
            if (!insert(Key{NameKind::term, t.id.name.text}, NameKind::term, &t))
                errors.push_back({BundleErrorKind::term_exists, base::format("-{}", t.id.name.text)});
        }
    }
    // The names entered above point into this resource, so the bundle has to share its ownership
    // even when some entries were refused.
    resources_.push_back(std::move(resource));
    return errors;
}

const Message* Bundle::get_message(std::string_view id) const noexcept {
    const Named* named = find(Key{NameKind::message, id});
    // The message space also holds functions, whose node is a Registered and not a Message; the
    // kind must be checked before the cast.
    if (!named || named->kind != NameKind::message) return nullptr;
    return static_cast<const Message*>(named->node);
}

// Takes the name without its "-". The term space holds nothing but terms, so the cast needs no
// check of the kind.
const Term* Bundle::get_term(std::string_view id) const noexcept {
    const Named* named = find(Key{NameKind::term, id});
    return named ? static_cast<const Term*>(named->node) : nullptr;
}

bool Bundle::has_function(std::string_view name) const noexcept { return find_function(name) != nullptr; }

const Function* Bundle::find_function(std::string_view name) const noexcept {
    const Registered* f = find_registered(name);
    return f ? &f->fn : nullptr;
}

const Bundle::Registered* Bundle::find_registered(std::string_view name) const noexcept {
    // A bundle holds a handful of functions: comparing names beats hashing
    // the name on every call.
    if (functions_.size() <= 8) {
        for (const auto& f : functions_)
            if (f->name == name) return f.get();
        return nullptr;
    }
    // Beyond eight functions the hashed names are used; they share a space with messages, hence
    // the check of the kind.
    const Named* named = find(Key{NameKind::message, name});
    if (!named || named->kind != NameKind::function) return nullptr;
    return static_cast<const Registered*>(named->node);
}

namespace {

// Fallback text of what could not be resolved: the reference in braces.
void braced(std::string& out, std::string_view ref) {
    out.push_back('{');
    out += ref;
    out.push_back('}');
}
std::string braced_text(std::string_view ref) {
    std::string s;
    braced(s, ref);
    return s;
}

// Expects a hexadecimal digit: what is neither a decimal digit nor a to f is treated as A to F.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Decodes a string literal's raw text (escapes already checked by the parser).
void unescape_to(std::string_view raw, std::string& out) {
    std::size_t i = 0;
    while (i < raw.size()) {
        std::size_t b = raw.find('\\', i);
        if (b == std::string_view::npos) {
            out.append(raw.substr(i));
            return;
        }
        out.append(raw.substr(i, b - i));
        // A lone backslash at the end has nothing to escape and is dropped.
        if (b + 1 >= raw.size()) return;
        char d = raw[b + 1];
        if (d == 'u' || d == 'U') {
            std::size_t count = d == 'u' ? 4 : 6;
            char32_t cp = 0;
            std::size_t k = 0;
            for (; k < count && b + 2 + k < raw.size(); ++k) cp = cp * 16 + static_cast<char32_t>(hex_value(raw[b + 2 + k]));
            // Surrogates and values above U+10FFFF have no UTF-8 form, so they become the
            // replacement character.
            if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = base::replacement_char;
            base::append_utf8(out, cp);
            i = b + 2 + k;
        } else {
            // Any other escaped character stands for itself, as in \" and \\.
            out.push_back(d);
            i = b + 2;
        }
    }
}

// Named values by name, equal names kept in call order; short lists (the
// usual case) sort in place without the merge buffer.
void sort_by_name(std::span<NamedValue> named) {
    // Strictly less, so neither sort moves equal names past each other. A lookup by lower_bound
    // then finds the first of them in call order.
    auto less = [](const NamedValue& a, const NamedValue& b) { return a.name < b.name; };
    if (named.size() > 16) {
        std::stable_sort(named.begin(), named.end(), less);
        return;
    }
    for (std::size_t i = 1; i < named.size(); ++i)
        for (std::size_t j = i; j > 0 && less(named[j], named[j - 1]); --j) std::swap(named[j], named[j - 1]);
}

// Up to N items built in place on the stack, more on the heap; only the
// items pushed are ever built.
template <class T, std::size_t N>
class SmallList {
public:
    // The capacity is the most items that will be pushed, and it settles once where they live:
    // with N = 4, four items go to the stack and five to the heap. Pushing more would overrun the
    // stack storage, or move the heap items away from pointers already taken.
    explicit SmallList(std::size_t capacity) {
        if (capacity > N) heap_.reserve(capacity);
    }
    SmallList(const SmallList&) = delete;
    SmallList& operator=(const SmallList&) = delete;
    ~SmallList() {
        // The raw storage does not destroy its items by itself, whereas the vector does; only the
        // items actually pushed may be destroyed here.
        if (heap_.capacity() == 0) std::destroy_n(local(), size_);
    }
    void push_back(T&& item) {
        if (heap_.capacity() != 0) heap_.push_back(std::move(item));
        else new (local() + size_) T(std::move(item));
        ++size_;
    }
    // Requires at least one item. The reference stays valid during later pushes within the
    // capacity, which write_call depends on.
    T& back() noexcept { return items()[size_ - 1]; }
    [[nodiscard]] std::span<T> items() noexcept {
        return {heap_.capacity() != 0 ? heap_.data() : local(), size_};
    }

private:
    T* local() noexcept { return std::launder(reinterpret_cast<T*>(storage_)); }
    alignas(T) unsigned char storage_[N * sizeof(T)];
    std::vector<T> heap_;
    std::size_t size_ = 0;
};

}  // namespace

// One format call: the bundle, the arguments in scope, the errors met, and
// the counters that bound the expansion.
class Resolver {
public:
    Resolver(const Bundle& b, const Args* args, std::vector<ResolverError>& errors)
        : b_(b), args_(args), errors_(errors) {}

    // Entry point, used once per Resolver. The text is appended, so whatever `out` already holds
    // is kept and counted in the reservation.
    void top(const Pattern& p, std::string& out) {
        top_ = &p;
        // One allocation for the usual result: the pattern's own text with
        // room for a few short placeables.
        if (p.elements.size() > 1) {
            std::size_t size = out.size() + 32;
            for (const PatternElement& el : p.elements)
                if (el.is_text()) size += el.text.text.size();
            out.reserve(size);
        }
        pattern(p, out);
    }

private:
    const Bundle& b_;
    // May be null, in which case each variable outside a term is unknown.
    const Args* args_;
    const std::vector<NamedValue>* locals_ = nullptr;  // inside a term: its own arguments only
    bool in_term_ = false;
    std::vector<ResolverError>& errors_;
    const void* top_ = nullptr;  // the formatted pattern; travelled_ holds the referenced ones below it
    std::vector<const void*> travelled_;
    // Counts placeables over the whole call, including those in referenced patterns, and is not
    // reset between them; that is what bounds references that multiply at each level.
    std::size_t placeables_ = 0;
    std::size_t depth_ = 0;
    // Set once a limit is hit and not cleared again. Everything still on the call stack then winds
    // down, leaving the output written so far.
    bool stopped_ = false;

    void error(ResolverErrorKind k, std::string id = {}) { errors_.push_back({k, std::move(id)}); }

    // Tells whether the guard allows another level. The depth error is reported only the first
    // time, so unwinding from a deep nest does not repeat it.
    bool enter(base::DepthGuard& g) {
        if (g) return true;
        if (!stopped_) error(ResolverErrorKind::too_deep);
        stopped_ = true;
        return false;
    }

    void pattern(const Pattern& p, std::string& out) {
        if (stopped_) return;
        auto els = p.elements;
        // Plain text is copied at once, without touching the placeable budget.
        if (els.size() == 1 && els[0].is_text()) {
            out += els[0].text.text;
            return;
        }
        // A placeable that makes up the entire pattern has no surrounding text whose direction it
        // could disturb, so it gets no isolation marks.
        bool isolate = b_.options_.use_isolating && els.size() > 1;
        for (const PatternElement& el : els) {
            if (stopped_) return;
            if (el.is_text()) {
                out += el.text.text;
                continue;
            }
            // The count is raised before the test, so a limit of 100 lets 100 placeables through
            // and stops at the next one.
            if (++placeables_ > b_.options_.max_placeables) {
                error(ResolverErrorKind::too_many_placeables);
                stopped_ = true;
                return;
            }
            ExpressionKind k = el.expression->kind;
            // References and string literals come from the translation itself and are left bare;
            // variables, numbers, function results, selections and nested placeables are wrapped.
            bool wrap = isolate && k != ExpressionKind::message_reference && k != ExpressionKind::term_reference &&
                        k != ExpressionKind::string_literal;
            if (wrap) out += fsi;
            write(*el.expression, out);
            // Written even if the expansion stopped inside write(), so that an opened isolate is
            // closed.
            if (wrap) out += pdi;
        }
    }

    void write_value(const Value& v, std::string& out) {
        if (v.is_number()) b_.hooks_->format_number(v, out);
        else out += v.text();
    }

    // Appends the result of an expression directly to the output, while eval() makes a Value of
    // it. Reference and select results go through here in both cases.
    void write(const Expression& e, std::string& out) {
        base::DepthGuard g(depth_, b_.options_.max_depth);
        if (!enter(g)) return;
        switch (e.kind) {
            case ExpressionKind::string_literal: unescape_to(e.value.text, out); return;
            case ExpressionKind::number_literal: b_.hooks_->format_number(Value::number(e.value.text), out); return;
            case ExpressionKind::variable_reference: {
                // variable() has already recorded the error when it returns null; here only the
                // visible fallback, such as {$name}, is added.
                if (const Value* v = variable(e)) write_value(*v, out);
                else braced(out, base::format("${}", e.id.name.text));
                return;
            }
            case ExpressionKind::message_reference: message_reference(e, out); return;
            case ExpressionKind::term_reference: term_reference(e, out); return;
            case ExpressionKind::function_reference: {
                const Bundle::Registered* fn = b_.find_registered(e.id.name.text);
                // A function with a writer appends its own result and saves a temporary Value. One
                // without a writer, or an unknown one, goes through call(), which also handles
                // null.
                if (fn && fn->writer) write_call(e, *fn, out);
                else write_value(call(e, fn), out);
                return;
            }
            case ExpressionKind::placeable: write(*e.inner, out); return;
            case ExpressionKind::select: pattern(*select(e).value, out); return;
        }
    }

    // Gives the value for use as an argument or selector, where its kind matters: a number stays a
    // number. What cannot be resolved becomes a none value that carries the fallback text in
    // braces.
    Value eval(const Expression& e) {
        base::DepthGuard g(depth_, b_.options_.max_depth);
        if (!enter(g)) return Value::none();
        switch (e.kind) {
            case ExpressionKind::string_literal: {
                std::string s;
                unescape_to(e.value.text, s);
                return Value::string(std::move(s));
            }
            case ExpressionKind::number_literal: return Value::number(e.value.text);
            case ExpressionKind::variable_reference:
                if (const Value* v = variable(e)) return *v;
                return Value::none(braced_text(base::format("${}", e.id.name.text)));
            case ExpressionKind::function_reference: return call(e, b_.find_registered(e.id.name.text));
            case ExpressionKind::placeable: return eval(*e.inner);
            case ExpressionKind::message_reference:
            case ExpressionKind::term_reference:
            case ExpressionKind::select: {
                // These kinds yield text only, so they are written to a separate string; a select
                // used as an argument is thus a string even if its variant holds just a number.
                std::string s;
                write(e, s);
                return Value::string(std::move(s));
            }
        }
        return Value::none();
    }

    const Value* variable(const Expression& e) {
        std::string_view name = e.id.name.text;
        const Value* v = nullptr;
        // Inside a term the message's arguments are not consulted, even for a name the term was
        // not given. This holds as well for messages referenced from within the term, as in_term_
        // remains set for them.
        if (in_term_) {
            if (locals_) {
                // Needs the list sorted by name, which term_reference sees to before it installs
                // it.
                auto it = std::lower_bound(locals_->begin(), locals_->end(), name,
                                           [](const NamedValue& a, std::string_view n) { return a.name < n; });
                if (it != locals_->end() && it->name == name) v = &it->value;
            }
        } else if (args_) {
            v = args_->get(name);
        }
        if (!v) error(ResolverErrorKind::unknown_variable, base::format("${}", name));
        return v;
    }

    // The reference as it stands in the source, such as "-brand.gender" with the sigil "-" or
    // "menu.title" with an empty one; used in fallback text and errors.
    static std::string reference_text(const Expression& e, std::string_view sigil) {
        if (e.has_attribute) return base::format("{}{}.{}", sigil, e.id.name.text, e.attribute.name.text);
        return base::format("{}{}", sigil, e.id.name.text);
    }

    static const Pattern* find_attribute(std::span<const Attribute> attrs, std::string_view name) {
        for (const Attribute& a : attrs)
            if (a.id.name.text == name) return a.value;
        return nullptr;
    }

    // Resolves a referenced pattern in place, refusing to enter one that is
    // already being resolved higher up.
    void referenced(const Pattern& p, const Expression& e, std::string_view sigil, std::string& out) {
        // Patterns are compared by address, not by name, so a message's value and its attributes
        // count separately. If a refers to b and b back to a, formatting a enters b, meets a as
        // top_ and writes {a}.
        if (&p == top_ || std::find(travelled_.begin(), travelled_.end(), &p) != travelled_.end()) {
            std::string ref = reference_text(e, sigil);
            braced(out, ref);
            error(ResolverErrorKind::cyclic_reference, std::move(ref));
            return;
        }
        travelled_.push_back(&p);
        pattern(p, out);
        // Leaving the pattern takes it off the path, so that two references to the same message
        // side by side are not mistaken for a cycle.
        travelled_.pop_back();
    }

    void message_reference(const Expression& e, std::string& out) {
        const Message* m = b_.get_message(e.id.name.text);
        if (!m) {
            error(ResolverErrorKind::unknown_message, std::string(e.id.name.text));
            braced(out, reference_text(e, ""));
            return;
        }
        const Pattern* p = m->value;
        if (e.has_attribute) {
            // An attribute may be referenced even when the message has no value; the value matters
            // only to a reference without an attribute.
            p = find_attribute(m->attributes, e.attribute.name.text);
            if (!p) {
                std::string ref = reference_text(e, "");
                braced(out, ref);
                error(ResolverErrorKind::unknown_attribute, std::move(ref));
                return;
            }
        } else if (!p) {
            error(ResolverErrorKind::no_value, std::string(e.id.name.text));
            braced(out, e.id.name.text);
            return;
        }
        referenced(*p, e, "", out);
    }

    void term_reference(const Expression& e, std::string& out) {
        const Term* t = b_.get_term(e.id.name.text);
        if (!t) {
            error(ResolverErrorKind::unknown_term, base::format("-{}", e.id.name.text));
            braced(out, reference_text(e, "-"));
            return;
        }
        // The value is dereferenced below without a test, so a term's node must always have one,
        // unlike a message's.
        const Pattern* p = t->value;
        if (e.has_attribute) {
            p = find_attribute(t->attributes, e.attribute.name.text);
            if (!p) {
                std::string ref = reference_text(e, "-");
                braced(out, ref);
                error(ResolverErrorKind::unknown_attribute, std::move(ref));
                return;
            }
        }
        // A term sees only the named arguments of its call, never the message's.
        std::vector<NamedValue> locals;
        if (e.arguments) {
            // Evaluated before locals_ is switched, so a variable among the arguments is looked up
            // in the caller's scope. Positional arguments of a term reference are not evaluated at
            // all.
            for (const NamedArgument& na : e.arguments->named) locals.push_back({na.name.name.text, eval(*na.value)});
            sort_by_name(locals);
        }
        // Term references nest, so the caller's scope is saved here and restored afterwards;
        // `locals` must stay alive until then because locals_ points to it.
        const auto* saved_locals = locals_;
        bool saved_in_term = in_term_;
        locals_ = &locals;
        in_term_ = true;
        referenced(*p, e, "-", out);
        locals_ = saved_locals;
        in_term_ = saved_in_term;
    }

    // The named arguments of a call, evaluated in call order and sorted by name.
    template <class List>
    void named_arguments(const Expression& e, List& named) {
        const std::size_t nn = e.arguments ? e.arguments->named.size() : 0;
        for (std::size_t k = 0; k < nn; ++k) {
            const NamedArgument& na = e.arguments->named[k];
            named.push_back(NamedValue{na.name.name.text, eval(*na.value)});
        }
        sort_by_name(named.items());
    }

    // A call written straight into `out`, as write_value(call(e)) would: a
    // variable argument is passed in place, any other one as eval makes it.
    void write_call(const Expression& e, const Bundle::Registered& fn, std::string& out) {
        const std::size_t np = e.arguments ? e.arguments->positional.size() : 0;
        const std::size_t nn = e.arguments ? e.arguments->named.size() : 0;
        // Owns the arguments that are not variables in scope; `positional` points either into this
        // list or at the variable's own value.
        SmallList<Value, 4> held(np);
        SmallList<const Value*, 4> positional(np);
        for (std::size_t k = 0; k < np; ++k) {
            const Expression& a = *e.arguments->positional[k];
            const Value* v = nullptr;
            if (a.kind == ExpressionKind::variable_reference) {
                // Takes the same depth step that eval() would take for this argument, so both ways
                // of calling reach the limit at the same nesting.
                base::DepthGuard g(depth_, b_.options_.max_depth);
                if (!enter(g)) held.push_back(Value::none());
                else if (!(v = variable(a))) held.push_back(Value::none(braced_text(base::format("${}", a.id.name.text))));
            } else {
                held.push_back(eval(a));
            }
            // If `v` is null, one of the branches above has just pushed a value, so back() is the
            // one for this argument.
            positional.push_back(v ? v : &held.back());
        }
        SmallList<NamedValue, 4> named(nn);
        named_arguments(e, named);
        // A limit was hit while evaluating the arguments, so they may be incomplete; the function
        // is not run on them.
        if (stopped_) return;
        // The writer may have appended part of its result before failing; cutting back to this
        // length removes that and keeps the earlier output.
        const std::size_t size = out.size();
        if (!fn.writer(positional.items(), named.items(), out)) {
            out.resize(size);
            error(ResolverErrorKind::function_error, std::string(fn.name));
            braced(out, base::format("{}()", fn.name));
        }
    }

    // Returns a function's result as a Value. An unknown or failing function yields a none value
    // with the text {NAME()}, so that a pattern shows the fallback and a select takes its default.
    Value call(const Expression& e, const Bundle::Registered* registered) {
        std::string_view name = e.id.name.text;
        if (!registered) {
            error(ResolverErrorKind::unknown_function, std::string(name));
            return Value::none(braced_text(base::format("{}()", name)));
        }
        const Function* fn = &registered->fn;
        // Calls take few arguments: they are built in place on the stack
        // unless there are many.
        const std::size_t np = e.arguments ? e.arguments->positional.size() : 0;
        const std::size_t nn = e.arguments ? e.arguments->named.size() : 0;
        SmallList<Value, 4> positional(np);
        SmallList<NamedValue, 4> named(nn);
        // Positional arguments are evaluated first and named ones after them, as in write_call, so
        // errors come in the same order either way.
        for (std::size_t k = 0; k < np; ++k) positional.push_back(eval(*e.arguments->positional[k]));
        named_arguments(e, named);
        if (stopped_) return Value::none();
        Value r = (*fn)(positional.items(), named.items());
        if (r.is_error()) {
            error(ResolverErrorKind::function_error, std::string(name));
            return Value::none(braced_text(base::format("{}()", name)));
        }
        return r;
    }

    // Returns the first variant in source order whose key matches, otherwise the default one. The
    // expression must have at least one variant.
    const Variant& select(const Expression& e) {
        const Value* sel = nullptr;
        Value tmp = Value::none();
        if (e.inner->kind == ExpressionKind::variable_reference) {
            // Points at the variable in place and spares a copy; other selectors are held in
            // `tmp`, which lives until the choice is made.
            sel = variable(*e.inner);
        } else {
            tmp = eval(*e.inner);
            sel = &tmp;
        }
        // The first variant stands in until one marked as default is seen; of several marked, the
        // last would count.
        const Variant* def = &e.variants.front();
        bool have_category = false;
        std::string_view category;
        for (const Variant& v : e.variants) {
            if (v.is_default) def = &v;
            // With an unknown variable nothing can match, but the loop goes on to find the
            // default.
            if (!sel) continue;
            if (v.key_kind == VariantKeyKind::identifier) {
                if (sel->is_string() && sel->text() == v.key.text) return v;
                if (sel->is_number()) {
                    // The plural category is asked for only when a number meets an identifier key,
                    // and at most once per select.
                    if (!have_category) {
                        category = cldr::name(b_.hooks_->plural_category(*sel));
                        have_category = true;
                    }
                    // Order decides between a category and an exact number: with English-like
                    // hooks and the value 1, [one] placed before [1] wins.
                    if (category == v.key.text) return v;
                }
            } else if (sel->is_number() && canonical(sel->text()) == canonical(v.key.text)) {
                return v;
            }
        }
        return *def;
    }
};

std::string Bundle::format_pattern(const Pattern& pattern, const Args* args, std::vector<ResolverError>& errors) const {
    std::string out;
    format_pattern_to(out, pattern, args, errors);
    return out;
}

// Each call gets a fresh Resolver, so the placeable budget, depth and cycle path start anew. Both
// `out` and `errors` are appended to, and errors do not prevent a result: the text then holds
// fallbacks or ends early.
void Bundle::format_pattern_to(std::string& out, const Pattern& pattern, const Args* args,
                               std::vector<ResolverError>& errors) const {
    Resolver(*this, args, errors).top(pattern, out);
}

}  // namespace zelto::platform::fluent
