/*
 * Hands diagnostics and counters to the shared JSON reader and writer, which take the fields from
 * the record tables in the header, so the tables alone decide the format.
 */
#include "i18n/records/diagnostics.hpp"

namespace zelto::i18n {

namespace json = platform::json;

void write_diagnostics_json(const std::vector<CompilerDiagnostic>& diagnostics, std::string& out) {
    json::write_json(out, diagnostics);
}

bool read_diagnostics_json(json::Reader& r, std::vector<CompilerDiagnostic>& out) { return json::read_value(r, out); }

void write_compile_stats_json(const CompileStats& stats, std::string& out) { json::write_json(out, stats); }

bool read_compile_stats_json(json::Reader& r, CompileStats& out) { return json::read_value(r, out); }

}  // namespace zelto::i18n
