// CatalogCompiler: the compiler whose cache of parsed catalogs lives behind
// the "i18n compiler state mutex". compile, compile_link_unit and clear take
// the mutex; analyze_source does not.
#include <array>
#include <mutex>

#include "base/poison_mutex.hpp"
#include "binding/i18n/catalog_class.hpp"
#include "binding/i18n/catalog_types.hpp"
#include "binding/i18n/compile_error.hpp"
#include "binding/module.hpp"
#include "i18n/analysis/source_analysis.hpp"
#include "i18n/compiler/compiler_state.hpp"
#include "i18n/compiler/request.hpp"
#include "i18n/linkunit/link_unit.hpp"
#include "i18n/records/compile_result.hpp"
#include "i18n/runtime/catalog_runtime.hpp"
#include "platform/digest/sha256.hpp"

namespace zelto::binding {

namespace {

using namespace catalog;

using i18n::CompilerState;

// The last compile that succeeded, so that the same request again reuses its
// result: only the cache phase runs (its counters are the new document's) and
// the runtime, immutable, is shared.
struct LastCompile {
    platform::digest::Sha256 request;  // digest of the request text
    // Shared with the results written from it.
    std::shared_ptr<const i18n::WrittenResult> document;
    std::uint64_t linked_outputs = 0;
    std::shared_ptr<const i18n::CatalogRuntime> runtime;
};

struct CompilerSlot {
    CompilerState compiler;
    std::optional<LastCompile> last;
    // Counts the clears and the compiles that ran the driver. A compile keeps
    // its result as `last` only when nothing of the kind happened while it
    // built the runtime without the lock: a clear would otherwise find the
    // result kept again right after it, and an older result would replace a
    // newer one.
    std::uint64_t generation = 0;
};

struct CompilerValue {
    base::PoisonMutex<CompilerSlot> state;
};

using StateGuard = base::PoisonMutex<CompilerSlot>::Guard;

// Under a global interpreter lock the mutex is never busy (no holder waits
// for the interpreter); a thread of a free-threaded build detaches while it
// waits, so that it never holds up the interpreter's pauses.
std::optional<StateGuard> lock_state(CompilerValue& self) {
    return self.state.lock([](std::mutex& m) {
        Py_BEGIN_ALLOW_THREADS m.lock();
        Py_END_ALLOW_THREADS
    });
}

PyObject* raise_poisoned() {
    return raise_i18n_error(
        i18n::I18nError::make("I18N_COMPILER_POISONED", "i18n compiler state mutex is poisoned"));
}

constexpr Param request_params[] = {{"request_json", Kind::text}};
constexpr Param source_params[] = {{"path", Kind::text}, {"source", Kind::text}};

// The request is decoded before the lock (a malformed one never waits for it
// or touches the cache); the driver runs and the result is written under the
// lock; the runtime is built from the result's records after it is released.
// The same request text again skips the driver: its result is the last one's
// with the counters of this cache phase. Failures are raised only once the
// lock is free.
PyObject* compile(CompilerValue& self, Args a) {
    auto request = i18n::read_compile_request(a[0].text);
    if (!request) return raise_i18n_error(std::move(request.error()));
    const platform::digest::Sha256 digest = platform::digest::sha256(a[0].text);
    std::shared_ptr<const i18n::WrittenResult> document;
    std::optional<i18n::I18nError> failure;
    std::shared_ptr<const i18n::CatalogRuntime> runtime;
    // The last result's runtime, whose unchanged bundles the new one shares.
    std::shared_ptr<const i18n::CatalogRuntime> donor;
    expected<i18n::CompileResult, i18n::I18nError> result = unexpected(i18n::I18nError{});
    i18n::BundleParts parts;
    std::uint64_t linked_outputs = 0;
    std::uint64_t generation = 0;
    {
        auto guard = lock_state(self);
        if (!guard) return raise_poisoned();
        std::optional<LastCompile>& last = (*guard)->last;
        if (last && last->request == digest) {
            auto phase = (*guard)->compiler.run_cache_phase(request->catalogs, {});
            if (phase) {
                phase->stats.linked_outputs = last->linked_outputs;
                i18n::WrittenResult again;
                again.text = last->document->with_stats(phase->stats);
                document = std::make_shared<const i18n::WrittenResult>(std::move(again));
                runtime = last->runtime;
            } else {
                failure = std::move(phase.error());
            }
        } else {
            if (last) donor = last->runtime;
            generation = ++(*guard)->generation;
            i18n::WrittenResult written;
            result = (*guard)->compiler.compile(std::move(*request), &written, &parts);
            if (result) {
                document = std::make_shared<const i18n::WrittenResult>(std::move(written));
                linked_outputs = result->stats.linked_outputs;
            } else {
                failure = std::move(result.error());
            }
        }
    }
    if (failure) return raise_i18n_error(std::move(*failure));
    if (!runtime) {
        auto built = i18n::CatalogRuntime::from_compile_result(std::move(*result), donor.get(), &parts);
        if (!built) return raise_i18n_error(std::move(built.error()));
        runtime = std::make_shared<const i18n::CatalogRuntime>(std::move(*built));
        // Kept for the next call; a compiler poisoned meanwhile keeps nothing,
        // and this result stands all the same.
        if (document->has_stats_place)
            if (auto guard = lock_state(self); guard && (*guard)->generation == generation)
                (*guard)->last = LastCompile{digest, document, linked_outputs, runtime};
    }
    // The result views the document's text and holds the whole document.
    const std::string* text = &document->text;
    return new_compiled_catalog(std::shared_ptr<const std::string>(std::move(document), text), std::move(runtime));
}

// The request is compiled for its effect on the cache alone (a copy, since
// the unit lists the request's own packages and catalogs); the unit is then
// collected from the cache and written under the same lock.
PyObject* compile_link_unit(CompilerValue& self, Args a) {
    auto request = i18n::read_compile_request(a[0].text);
    if (!request) return raise_i18n_error(std::move(request.error()));
    if (!request->link_units.empty())
        return raise_i18n_error(i18n::I18nError::make(
            "I18N_LINK_UNIT_NESTED", "a package link unit must be compiled directly from authored catalogs"));
    expected<std::string, i18n::I18nError> unit = unexpected(i18n::I18nError{});
    {
        auto guard = lock_state(self);
        if (!guard) return raise_poisoned();
        auto result = (*guard)->compiler.compile(*request);
        if (result)
            unit = i18n::linkunit::build_link_unit_json(*request, (*guard)->compiler);
        else
            unit = unexpected(std::move(result.error()));
    }
    if (!unit) return raise_i18n_error(std::move(unit.error()));
    return to_py_str(*unit);
}

// Reads nothing of the compiler: no lock, so it works on a poisoned one too.
PyObject* analyze_source(CompilerValue&, Args a) {
    auto analysis = i18n::analysis::analyze_source(a[0].text, a[1].text);
    if (!analysis) return raise_i18n_error(std::move(analysis.error()));
    return to_py_str(*analysis);
}

PyObject* clear(CompilerValue& self, Args) {
    auto guard = lock_state(self);
    if (!guard) return raise_poisoned();
    (*guard)->compiler.clear();
    (*guard)->last.reset();
    ++(*guard)->generation;
    Py_RETURN_NONE;
}

using M = Method<CompilerValue>;

struct CatalogCompilerClass {
    using Value = CompilerValue;
    static constexpr const char* name = "CatalogCompiler";
    static constexpr const char* doc =
        "CatalogCompiler()\n--\n\nStateful parser cache for one complete project catalog graph.";
    static constexpr bool instantiable = true;
    static constexpr std::span<const Param> ctor_params{};
    static PyObject* construct(PyTypeObject* type, Args) { return new_instance<CatalogCompilerClass>(type); }
    static constexpr std::array methods{M{"compile", request_params, &compile},
                                        M{"compile_link_unit", request_params, &compile_link_unit},
                                        M{"analyze_source", source_params, &analyze_source},
                                        M{"clear", {}, &clear}};
    static constexpr std::array<Getter<Value>, 0> getters{};
};

}  // namespace

PyTypeObject* catalog_compiler_type() { return catalog::type_of<CatalogCompilerClass>(); }

}  // namespace zelto::binding
