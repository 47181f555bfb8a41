// The compile result's diagnostics (findings that are not errors) and its
// statistics (the compiler's counters of one compile).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/json/record.hpp"

namespace zelto::i18n {

// One finding, as plain text and numbers. `severity` is a string, so this type sets no limit on
// its values.
struct CompilerDiagnostic {
    std::string code;
    std::string severity;
    std::string message;
    std::string path;
    // These four start at zero, so a zero alone does not show whether a place was ever set.
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    std::string message_id;
    friend bool operator==(const CompilerDiagnostic&, const CompilerDiagnostic&) = default;
};

// The counters take part in comparing two compile results but not in the semantic revision, so two
// results can share a revision and still be unequal.
struct CompileStats {
    std::uint64_t parsed_catalogs = 0;
    std::uint64_t reused_catalogs = 0;
    std::uint64_t invalidated_catalogs = 0;
    std::uint64_t evicted_catalogs = 0;
    std::uint64_t linked_outputs = 0;
    friend bool operator==(const CompileStats&, const CompileStats&) = default;
};

constexpr auto json_record(platform::json::For<CompilerDiagnostic>) {
    namespace json = platform::json;
    using D = CompilerDiagnostic;
    using U = json::AsUsize;
    // No field is marked defaulted here. The numbers go through AsUsize and the strings do not, so
    // a new numeric field should follow its neighbours.
    return json::record<D>("CompilerDiagnostic", json::lenient, json::field("code", &D::code),
                           json::field("severity", &D::severity), json::field("message", &D::message),
                           json::field("path", &D::path), json::field<U>("start", &D::start),
                           json::field<U>("end", &D::end), json::field<U>("line", &D::line),
                           json::field<U>("column", &D::column), json::field("message_id", &D::message_id));
}

constexpr auto json_record(platform::json::For<CompileStats>) {
    namespace json = platform::json;
    using S = CompileStats;
    using U = json::AsUsize;
    // The order here is the order in the text. write_compile_result searches for text made from
    // this same table, so both change together.
    return json::record<S>("CompileStats", json::lenient, json::field<U>("parsed_catalogs", &S::parsed_catalogs),
                           json::field<U>("reused_catalogs", &S::reused_catalogs),
                           json::field<U>("invalidated_catalogs", &S::invalidated_catalogs),
                           json::field<U>("evicted_catalogs", &S::evicted_catalogs),
                           json::field<U>("linked_outputs", &S::linked_outputs));
}

// Appends the list as one compact JSON array, in list order. Cannot fail.
void write_diagnostics_json(const std::vector<CompilerDiagnostic>& diagnostics, std::string& out);
// Passes on the shared reader's answer; use `out` only when it is true.
[[nodiscard]] bool read_diagnostics_json(platform::json::Reader& r, std::vector<CompilerDiagnostic>& out);

// The "stats" object: the five counters in declaration order.
void write_compile_stats_json(const CompileStats& stats, std::string& out);
// As with the diagnostics, the answer must be looked at before `out` is used.
[[nodiscard]] bool read_compile_stats_json(platform::json::Reader& r, CompileStats& out);

}  // namespace zelto::i18n
