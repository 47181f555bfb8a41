// Runs one fuzz target's entry over seed files without libFuzzer, so that the
// test suite notices a target whose checks no longer hold on its own seeds.
// Usage: <program> <file or directory>...
// Inputs run in one process as libFuzzer replays a corpus: the empty input
// first, then every file below the arguments in name order, each in a heap
// buffer of exactly its size. A trap, abort or fault names the input it
// stopped on before the process dies of the signal.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Weak: a target that needs no set-up leaves it undefined.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

// The input being run, for the signal handler (which may only write).
char current_input[4096];
std::size_t current_length = 0;

void set_current(const std::string& name) {
    current_length = std::min(name.size(), sizeof current_input);
    std::memcpy(current_input, name.data(), current_length);
}

void write_all(const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = write(STDERR_FILENO, p, n);
        if (w <= 0) return;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

extern "C" void on_fatal_signal(int sig) {
    static const char head[] = "\nfuzz target failed on input: ";
    write_all(head, sizeof head - 1);
    write_all(current_input, current_length);
    write_all("\n", 1);
    // SA_RESETHAND restored the default action: die of the same signal.
    raise(sig);
}

// An alternate stack, so that a stack overflow is reported too.
void catch_fatal_signals() {
    static std::vector<char> alt_stack(1 << 16);
    stack_t ss{};
    ss.ss_sp = alt_stack.data();
    ss.ss_size = alt_stack.size();
    sigaltstack(&ss, nullptr);
    struct sigaction sa{};
    sa.sa_handler = on_fatal_signal;
    sa.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGILL, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGTRAP}) sigaction(sig, &sa, nullptr);
}

bool read_file(const fs::path& p, std::vector<std::uint8_t>& out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The target's verdict on one input: libFuzzer accepts 0 (keep) and -1
// (do not add to the corpus); anything else is a broken target.
bool run_one(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    set_current(name);
    // An exact-size copy, so that a sanitizer build of this driver sees a
    // read past the end as libFuzzer's would.
    std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), data.get());
    int r = LLVMFuzzerTestOneInput(data.get(), bytes.size());
    if (r != 0 && r != -1) {
        std::fprintf(stderr, "fuzz target returned %d on input: %s\n", r, name.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <seed file or directory>...\n", argv[0]);
        return 2;
    }
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        fs::path arg(argv[i]);
        std::error_code ec;
        if (fs::is_directory(arg, ec)) {
            for (const auto& e : fs::recursive_directory_iterator(arg))
                if (e.is_regular_file()) files.push_back(e.path());
        } else if (fs::is_regular_file(arg, ec)) {
            files.push_back(arg);
        } else {
            std::fprintf(stderr, "no such seed file or directory: %s\n", argv[i]);
            return 2;
        }
    }
    // A run over nothing would pass whatever the target does.
    if (files.empty()) {
        std::fprintf(stderr, "no seed inputs under the arguments\n");
        return 2;
    }
    std::sort(files.begin(), files.end());

    catch_fatal_signals();
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    auto started = std::chrono::steady_clock::now();
    bool ok = run_one("(the empty input)", {});
    double slowest = 0;
    std::string slowest_name;
    std::vector<std::uint8_t> bytes;
    for (const fs::path& f : files) {
        if (!read_file(f, bytes)) {
            std::fprintf(stderr, "cannot read seed %s\n", f.c_str());
            return 2;
        }
        auto t0 = std::chrono::steady_clock::now();
        ok = run_one(f.string(), bytes) && ok;
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (s >= slowest) {
            slowest = s;
            slowest_name = f.string();
        }
    }
    double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%zu seed files and the empty input ran in %.3f s (slowest %.3f s: %s)\n", files.size(), total, slowest,
                slowest_name.c_str());
    return ok ? 0 : 1;
}
