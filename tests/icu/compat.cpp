// Entry points that ICU archives built on a newer Debian name and this C
// library and C++ runtime lack; only the build against such an ICU uses them.
#include <cstdlib>
#include <exception>

extern "C" long __isoc23_strtol(const char* s, char** end, int base) { return std::strtol(s, end, base); }
extern "C" unsigned long __isoc23_strtoul(const char* s, char** end, int base) { return std::strtoul(s, end, base); }
extern "C" long long __isoc23_strtoll(const char* s, char** end, int base) { return std::strtoll(s, end, base); }
extern "C" unsigned long long __isoc23_strtoull(const char* s, char** end, int base) {
    return std::strtoull(s, end, base);
}
extern "C" [[noreturn]] void __cxa_call_terminate(void*) noexcept { std::terminate(); }
