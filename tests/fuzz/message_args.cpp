// Fuzzes typed message arguments: the args_json reader never crashes, places
// its failures inside the text, and what reads is written and read back to the
// same map; the format path's reading gives the same arguments or the same
// failure; every value then passes the argument checks without a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/message_args.hpp"

using namespace zelto::i18n;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto args = parse_message_args(text);
    ArgumentMap storage;
    std::vector<ArgumentView> views;
    auto viewed = read_message_args(text, storage, views);
    if (viewed.has_value() != args.has_value()) __builtin_trap();
    if (!args) {
        if (args.error().line == 0 || args.error().column > size) __builtin_trap();
        if (viewed.error() != args.error()) __builtin_trap();
        return 0;
    }
    if (views.size() != args->size()) __builtin_trap();
    auto a = args->begin();
    for (const ArgumentView& v : views) {
        if (v.name != a->first || v.type != a->second.type || v.value != a->second.value) __builtin_trap();
        ++a;
    }
    const std::string once = write_message_args_json(*args);
    auto again = parse_message_args(once);
    if (!again || *again != *args || write_message_args_json(*again) != once) __builtin_trap();
    for (const auto& [name, arg] : *args)
        for (std::string_view source : {"str", "int", "Decimal", "datetime", "Slot", "scalar"})
            (void)check_argument_value(name, source, arg.type, arg.value);
    return 0;
}
