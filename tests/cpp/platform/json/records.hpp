// Records declared for the reader and writer tests.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/record.hpp"

namespace jt {

namespace json = zelto::platform::json;

// The names passed to json_enum below carry no enumerators with them, so they match by position:
// "slow" is second in both lists and stands for Mode::slow. Insert or reorder in both places
// together, or texts map to the wrong values.
enum class Mode : std::uint8_t { fast, slow, careful };
constexpr auto json_enum(json::For<Mode>) { return json::enumeration<Mode>("fast", "slow", "careful"); }

struct Inner {
    std::string a;
    std::uint32_t b = 0;
    friend bool operator==(const Inner&, const Inner&) = default;
};
// The order of the fields matters: the array form fills them in this order, so ["x",1] gives a =
// "x" and b = 1, and when several are missing the first one here is named in the error. The record
// and field names also appear in the error texts the reader tests compare.
constexpr auto json_record(json::For<Inner>) {
    return json::record<Inner>("Inner", json::strict, json::field("a", &Inner::a), json::field("b", &Inner::b));
}

struct Sample {
    std::string name;
    std::int32_t level = 0;
    std::vector<std::string> items;
    std::map<std::string, std::uint32_t> tags;
    Mode mode = Mode::fast;
    // An object may leave this out because it is optional, but it is not marked defaulted, so the
    // array form still needs an element for it, if only null.
    std::optional<std::string> note;
    // This initialiser is the value a record keeps when the document leaves the field out; the
    // tests on defaults expect the 7.
    std::uint32_t extra = 7;
    friend bool operator==(const Sample&, const Sample&) = default;
};
constexpr auto json_record(json::For<Sample>) {
    return json::record<Sample>("Sample", json::strict, json::field("name", &Sample::name),
                              json::field("level", &Sample::level), json::field("items", &Sample::items),
                              json::field("tags", &Sample::tags), json::field("mode", &Sample::mode),
                              json::field("note", &Sample::note), json::field("extra", &Sample::extra, json::defaulted));
}

// Lenient: undeclared keys are read over.
struct Loose {
    std::string a;
    std::optional<Inner> inner;
    friend bool operator==(const Loose&, const Loose&) = default;
};
// Leniency covers the keys of this record alone: an unknown key inside the nested inner object
// still fails, because Inner is strict.
constexpr auto json_record(json::For<Loose>) {
    return json::record<Loose>("Loose", json::lenient, json::field("a", &Loose::a),
                               json::field("inner", &Loose::inner, json::defaulted));
}

struct Empty {
    friend bool operator==(const Empty&, const Empty&) = default;
};
constexpr auto json_record(json::For<Empty>) { return json::record<Empty>("Empty", json::strict); }

struct One {
    std::string only;
};
constexpr auto json_record(json::For<One>) { return json::record<One>("One", json::strict, json::field("only", &One::only)); }

struct WithMode {
    Mode m = Mode::fast;
};
constexpr auto json_record(json::For<WithMode>) {
    return json::record<WithMode>("WithMode", json::strict, json::field("m", &WithMode::m));
}

// A defaulted field between two required ones.
struct Gap {
    std::string a;
    Mode m = Mode::slow;
    std::string b;
};
// For ["x"] the list ends after a, m takes its default, and b at index 2 is the first element that
// cannot be left out, so the reader reports length 2, not 1.
constexpr auto json_record(json::For<Gap>) {
    return json::record<Gap>("Gap", json::strict, json::field("a", &Gap::a), json::field("m", &Gap::m, json::defaulted),
                             json::field("b", &Gap::b));
}

struct Ints {
    std::int8_t i8 = 0;
    std::uint16_t u16 = 0;
    std::int32_t i32 = 0;
    std::int64_t i64 = 0;
    std::uint64_t u64 = 0;
    std::uint64_t size = 0;
    friend bool operator==(const Ints&, const Ints&) = default;
};
// u64 and size have the same C++ type; AsUsize makes errors for size say "expected usize" instead
// of "expected u64".
constexpr auto json_record(json::For<Ints>) {
    return json::record<Ints>("Ints", json::strict, json::field("i8", &Ints::i8), json::field("u16", &Ints::u16),
                              json::field("i32", &Ints::i32), json::field("i64", &Ints::i64),
                              json::field("u64", &Ints::u64), json::field<json::AsUsize>("size", &Ints::size));
}

// The shape of the corpus cross-checked against Python's json module: keys
// declared in byte order so that Python's sorted dump is our written form.
struct Entry {
    bool flag = false;
    std::vector<std::string> list;
    std::int64_t n = 0;
    std::optional<std::string> opt;
    std::map<std::string, std::int32_t> sub;
    std::string text;
    std::uint64_t u = 0;
    friend bool operator==(const Entry&, const Entry&) = default;
};
// Keys are written in the order of these calls, so a new field belongs at its byte-sorted place:
// "name" would go between "n" and "opt". The nested map needs no such care, since std::map sorts
// its own keys.
constexpr auto json_record(json::For<Entry>) {
    return json::record<Entry>("Entry", json::strict, json::field("flag", &Entry::flag),
                               json::field("list", &Entry::list), json::field("n", &Entry::n),
                               json::field("opt", &Entry::opt), json::field("sub", &Entry::sub),
                               json::field("text", &Entry::text), json::field("u", &Entry::u));
}
using Corpus = std::map<std::string, std::vector<Entry>>;

}  // namespace jt
