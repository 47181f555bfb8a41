// Declarative JSON records: a record is declared once by a table of fields and
// both its reader (object and array forms) and its compact writer follow.
//
//   struct PackageSpec { std::string name; std::string source_locale; std::vector<std::string> exports; };
//   constexpr auto json_record(json::For<PackageSpec>) {
//       return json::record<PackageSpec>("PackageSpec", json::strict,
//           json::field("name", &PackageSpec::name),
//           json::field("source_locale", &PackageSpec::source_locale),
//           json::field("exports", &PackageSpec::exports));
//   }
//   auto spec = json::read_json<PackageSpec>(text);   // value or json::Error
//   std::string text = json::to_json(*spec);
//
// The declaration function is found by argument-dependent lookup, so it sits
// beside the struct in the struct's own namespace. Value kinds follow the
// member types: std::string (text), integers (named "u32", "i64", ...), bool,
// std::vector (list), std::map<std::string, V> (map: held sorted by key bytes,
// a later duplicate key replaces the earlier value), std::optional (null
// allowed; may be left out of the object form, not of the array form),
// enumerations declared by `json_enum(For<E>)`, nested records, and types with
// their own `json_read(For<T>, Reader&, T&)` / `json_write(For<T>, Writer&, const T&)`.
// A field marked `json::defaulted` keeps the value it has in a
// default-constructed record when the object leaves it out or the array ends
// before it. Readers always fill freshly value-initialised values.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"

namespace zelto::platform::json {

// Names a type for argument-dependent lookup of its declaration functions.
template <class T>
struct For {};

// Whether a record refuses ("unknown field") or reads over undeclared keys.
enum class Unknown : std::uint8_t { refuse, skip };
inline constexpr Unknown strict = Unknown::refuse;
inline constexpr Unknown lenient = Unknown::skip;

enum class Presence : std::uint8_t { required, defaulted };
inline constexpr Presence required = Presence::required;
inline constexpr Presence defaulted = Presence::defaulted;

template <class M>
struct Codec;

template <class T, class M, class C>
struct Field {
    using record_type = T;
    using member_type = M;
    using codec = C;
    std::string_view key;
    M T::*member;
    Presence presence;
};

// A field; `C` overrides the codec of the member type (e.g. `AsUsize`).
template <class C = void, class T, class M>
constexpr auto field(std::string_view key, M T::*member, Presence presence = required) {
    using Use = std::conditional_t<std::is_void_v<C>, Codec<M>, C>;
    return Field<T, M, Use>{key, member, presence};
}

namespace detail {
template <class M>
inline constexpr bool is_optional = false;
template <class V>
inline constexpr bool is_optional<std::optional<V>> = true;

// Record keys are written without escaping, so they must need none.
constexpr bool plain_key(std::string_view k) {
    for (char c : k)
        if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}
}  // namespace detail

// `,"key":` of a record member, written with one append.
struct MemberName {
    char text[68] = {};
    std::uint8_t size = 0;
    [[nodiscard]] constexpr std::string_view with_comma() const { return {text, size}; }
    [[nodiscard]] constexpr std::string_view first() const { return {text + 1, std::size_t(size - 1)}; }
};

template <class T, class... F>
struct Record {
    static constexpr std::size_t size = sizeof...(F);
    static_assert(size <= 64, "a record has at most 64 fields");

    std::string_view name;
    Unknown unknown;
    std::tuple<F...> fields;
    std::array<std::string_view, size> keys;
    // Fields the object form requires, and fields that the array form may
    // leave out, as bit sets by field position.
    std::uint64_t required_in_object;
    std::uint64_t default_in_array;
    std::array<MemberName, size> member_names;

    [[nodiscard]] std::string expecting() const { return "struct " + std::string(name); }
};

template <class T, class... F>
constexpr Record<T, F...> record(std::string_view name, Unknown unknown, F... fields) {
    static_assert((std::is_same_v<typename F::record_type, T> && ...), "fields of another record");
    std::uint64_t required_in_object = 0;
    std::uint64_t default_in_array = 0;
    std::array<MemberName, sizeof...(F)> names{};
    std::size_t i = 0;
    (
        [&] {
            if (!detail::plain_key(fields.key)) throw "record keys must need no escaping";
            if (fields.key.size() > 64) throw "record keys are at most 64 bytes";
            MemberName& m = names[i];
            m.text[m.size++] = ',';
            m.text[m.size++] = '"';
            for (char c : fields.key) m.text[m.size++] = c;
            m.text[m.size++] = '"';
            m.text[m.size++] = ':';
            if (fields.presence == Presence::defaulted) default_in_array |= std::uint64_t(1) << i;
            else if (!detail::is_optional<typename F::member_type>) required_in_object |= std::uint64_t(1) << i;
            ++i;
        }(),
        ...);
    (void)i;
    return {name, unknown, std::tuple<F...>{fields...}, {fields.key...}, required_in_object, default_in_array, names};
}

// An enumeration whose values are 0, 1, ... in the order of `names`.
template <class E, std::size_t N>
struct Enumeration {
    std::array<std::string_view, N> names;
};

template <class E, class... S>
constexpr Enumeration<E, sizeof...(S)> enumeration(S... names) {
    static_assert(std::is_enum_v<E>);
    return {{std::string_view(names)...}};
}

// Poison pills so that the names below are looked up by ADL only.
void json_record() = delete;
void json_enum() = delete;
void json_read() = delete;
void json_write() = delete;

template <class T>
concept HasOwnCodec = requires(Reader& r, T& v, Writer& w, const T& cv) {
    { json_read(For<T>{}, r, v) } -> std::same_as<bool>;
    json_write(For<T>{}, w, cv);
};
template <class T>
concept HasRecord = !HasOwnCodec<T> && requires { json_record(For<T>{}); };
template <class T>
concept HasEnum = !HasOwnCodec<T> && !HasRecord<T> && requires { json_enum(For<T>{}); };

template <class T>
inline constexpr auto record_of = json_record(For<T>{});
template <class E>
inline constexpr auto enum_of = json_enum(For<E>{});

// ---- codecs of plain values ----------------------------------------------------

template <>
struct Codec<std::string> {
    static bool read(Reader& r, std::string& v) { return r.read_string(v); }
    static void write(Writer& w, const std::string& v) { w.string(v); }
};

template <>
struct Codec<bool> {
    static bool read(Reader& r, bool& v) { return r.read_bool(v); }
    static void write(Writer& w, bool v) { w.boolean(v); }
};

template <std::integral M>
    requires(!std::is_same_v<M, bool> && !std::is_same_v<M, char>)
struct Codec<M> {
    static constexpr std::string_view expected = [] {
        constexpr bool s = std::is_signed_v<M>;
        switch (sizeof(M)) {
            case 1: return s ? "i8" : "u8";
            case 2: return s ? "i16" : "u16";
            case 4: return s ? "i32" : "u32";
            default: return s ? "i64" : "u64";
        }
    }();
    static bool read(Reader& r, M& v) { return r.read_integer(v, expected); }
    static void write(Writer& w, M v) { w.integer(v); }
};

// An unsigned 64-bit field that the messages name as a machine-size integer.
struct AsUsize {
    static bool read(Reader& r, std::uint64_t& v) { return r.read_integer(v, "usize"); }
    static void write(Writer& w, std::uint64_t v) { w.integer(v); }
};

template <class E>
struct Codec<std::vector<E>> {
    static bool read(Reader& r, std::vector<E>& v) {
        v.clear();
        if (!r.begin_array("a sequence")) return false;
        bool first = true;
        for (;;) {
            Step s = r.next_element(first);
            if (s == Step::end) break;
            if (s == Step::error || !Codec<E>::read(r, v.emplace_back())) return false;
        }
        r.close();
        return true;
    }
    static void write(Writer& w, const std::vector<E>& v) {
        w.raw('[');
        bool first = true;
        for (const E& e : v) {
            if (!first) w.raw(',');
            first = false;
            Codec<E>::write(w, e);
        }
        w.raw(']');
    }
};

// Byte order of the keys, whether compared by std::less<std::string> or the
// transparent std::less<>.
template <class V, class Less>
    requires(std::is_same_v<Less, std::less<std::string>> || std::is_same_v<Less, std::less<>>)
struct Codec<std::map<std::string, V, Less>> {
    static bool read(Reader& r, std::map<std::string, V, Less>& m) {
        m.clear();
        if (!r.begin_object("a map")) return false;
        bool first = true;
        std::string_view key;
        for (;;) {
            Step s = r.next_key(first, key);
            if (s == Step::end) break;
            if (s == Step::error) return false;
            auto [it, inserted] = m.try_emplace(std::string(key));
            if (!inserted) it->second = V{};  // a later duplicate replaces the earlier value
            if (!r.colon() || !Codec<V>::read(r, it->second)) return false;
        }
        r.close();
        return true;
    }
    static void write(Writer& w, const std::map<std::string, V, Less>& m) {
        w.raw('{');
        bool first = true;
        for (const auto& [k, v] : m) {
            if (!first) w.raw(',');
            first = false;
            w.key(k);
            Codec<V>::write(w, v);
        }
        w.raw('}');
    }
};

template <class V>
struct Codec<std::optional<V>> {
    static bool read(Reader& r, std::optional<V>& v) {
        bool was_null = false;
        if (!r.read_null_if_next(was_null)) return false;
        if (was_null) {
            v.reset();
            return true;
        }
        return Codec<V>::read(r, v.emplace());
    }
    static void write(Writer& w, const std::optional<V>& v) {
        if (v) Codec<V>::write(w, *v);
        else w.null();
    }
};

// ---- types with their own reader and writer ----------------------------------------

template <HasOwnCodec T>
struct Codec<T> {
    static bool read(Reader& r, T& v) { return json_read(For<T>{}, r, v); }
    static void write(Writer& w, const T& v) { json_write(For<T>{}, w, v); }
};

// ---- enumerations ------------------------------------------------------------------

namespace detail {
bool read_variant_name(Reader& r, std::string_view& name);
bool finish_variant_object(Reader& r);
}  // namespace detail

template <HasEnum E>
struct Codec<E> {
    static constexpr const auto& names = enum_of<E>.names;

    static bool match(Reader& r, std::string_view name, E& v) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name) {
                v = static_cast<E>(i);
                return true;
            }
        }
        return r.fail(unknown_variant(name, names.data(), names.size()));
    }
    // The text of a value's name, or an object with that name as its one key
    // and null as its value.
    static bool read(Reader& r, E& v) {
        int c = r.peek();
        std::string_view name;
        if (c == '"') return detail::read_variant_name(r, name) && match(r, name, v);
        if (c == '{') {
            if (!r.begin_object("")) return false;
            return detail::read_variant_name(r, name) && match(r, name, v) && detail::finish_variant_object(r);
        }
        if (c < 0) return r.fail_next("EOF while parsing a value");
        return r.fail_next("expected value");
    }
    static void write(Writer& w, E v) {
        w.raw('"');
        w.raw(names[static_cast<std::size_t>(v)]);
        w.raw('"');
    }
};

// ---- records ---------------------------------------------------------------------

template <HasRecord T>
struct Codec<T> {
    static constexpr const auto& rec = record_of<T>;
    static constexpr std::size_t n = std::remove_cvref_t<decltype(rec)>::size;
    using ReadFn = bool (*)(Reader&, T&);

    template <std::size_t I>
    static bool read_at(Reader& r, T& out) {
        constexpr const auto& f = std::get<I>(rec.fields);
        using C = typename std::remove_cvref_t<decltype(f)>::codec;
        return C::read(r, out.*(f.member));
    }
    static constexpr std::array<ReadFn, n> readers = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<ReadFn, n>{&read_at<I>...};
    }(std::make_index_sequence<n>{});

    // Keys usually come in declaration order, so the expected one is tried first.
    static int find(std::string_view key, std::size_t hint) {
        if (hint < n && rec.keys[hint].size() == key.size() &&
            std::memcmp(rec.keys[hint].data(), key.data(), key.size()) == 0)
            return int(hint);
        for (std::size_t i = 0; i < n; ++i) {
            if (rec.keys[i].size() == key.size() && std::memcmp(rec.keys[i].data(), key.data(), key.size()) == 0)
                return int(i);
        }
        return -1;
    }

    static bool read(Reader& r, T& out) {
        int c = r.peek();
        if (c == '{') return read_object(r, out);
        if (c == '[') return read_array(r, out);
        if (c < 0) return r.fail_next("EOF while parsing a value");
        return r.invalid_type(rec.expecting());
    }

    static bool read_object(Reader& r, T& out) {
        if (!r.begin_object("")) return false;
        std::uint64_t seen = 0;
        bool first = true;
        std::string_view key;
        std::size_t hint = 0;
        for (;;) {
            Step s = r.next_key(first, key);
            if (s == Step::end) break;
            if (s == Step::error) return false;
            int idx = find(key, hint);
            if (idx < 0) {
                if (rec.unknown == Unknown::refuse) {
                    // Placed after the key and the white space that follows it.
                    r.peek();
                    return r.fail(unknown_field(key, rec.keys.data(), n));
                }
                if (!r.colon() || !r.skip_value()) return false;
                continue;
            }
            const std::uint64_t bit = std::uint64_t(1) << idx;
            if (seen & bit) {
                r.peek();
                return r.fail(duplicate_field(key));
            }
            seen |= bit;
            hint = std::size_t(idx) + 1;
            if (!r.colon() || !readers[std::size_t(idx)](r, out)) return false;
        }
        r.close();
        if (const std::uint64_t missing = rec.required_in_object & ~seen)
            return r.fail(missing_field(rec.keys[std::size_t(__builtin_ctzll(missing))]));
        return true;
    }

    static bool read_array(Reader& r, T& out) {
        if (!r.begin_array("")) return false;
        bool first = true;
        for (std::size_t i = 0; i < n; ++i) {
            Step s = r.next_element(first);
            if (s == Step::error) return false;
            if (s == Step::end) {
                if (rec.default_in_array & (std::uint64_t(1) << i)) continue;
                r.close();
                return r.fail(invalid_length(i, rec.expecting(), n));
            }
            if (!readers[i](r, out)) return false;
        }
        return r.end_array();
    }

    template <std::size_t I>
    static void write_member(Writer& w, const T& v) {
        constexpr const auto& f = std::get<I>(rec.fields);
        using C = typename std::remove_cvref_t<decltype(f)>::codec;
        if constexpr (I > 0) w.raw(rec.member_names[I].with_comma());
        else w.raw(rec.member_names[I].first());
        C::write(w, v.*(f.member));
    }
    static void write(Writer& w, const T& v) {
        w.raw('{');
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (write_member<I>(w, v), ...);
        }(std::make_index_sequence<n>{});
        w.raw('}');
    }
};

// ---- documents -------------------------------------------------------------------

// Reads a value of `T` at the reader's position (for hand-written readers
// that hand over to a declared one).
template <class T>
[[nodiscard]] bool read_value(Reader& r, T& out) {
    return Codec<T>::read(r, out);
}

// Reads a whole document: one value of `T`, white space around it, nothing else.
template <class T>
[[nodiscard]] zelto::Result<T, Error> read_json(std::string_view text) {
    Reader r(text);
    T out{};
    if (!Codec<T>::read(r, out) || !r.finish()) return zelto::unexpected(r.take_error());
    return out;
}

template <class T>
void write_value(Writer& w, const T& v) {
    Codec<T>::write(w, v);
}

// Appends the compact text of `v` to `out`.
template <class T>
void write_json(std::string& out, const T& v) {
    Writer w(out);
    Codec<T>::write(w, v);
}

template <class T>
[[nodiscard]] std::string to_json(const T& v) {
    std::string out;
    write_json(out, v);
    return out;
}

}  // namespace zelto::platform::json
