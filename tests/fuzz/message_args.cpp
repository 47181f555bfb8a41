// Fuzzes typed message arguments: the args_json reader never crashes, places
// its failures inside the text, and what reads is written and read back to the
// same map; every value then passes the argument checks without a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "i18n/message_args.hpp"

using namespace zelto::i18n;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto args = parse_message_args(text);
    if (!args) {
        if (args.error().line == 0 || args.error().column > size) __builtin_trap();
        return 0;
    }
    const std::string once = write_message_args_json(*args);
    auto again = parse_message_args(once);
    if (!again || *again != *args || write_message_args_json(*again) != once) __builtin_trap();
    for (const auto& [name, arg] : *args)
        for (std::string_view source : {"str", "int", "Decimal", "datetime", "Slot", "scalar"})
            (void)check_argument_value(name, source, arg.type, arg.value);
    return 0;
}
