// Fuzzes compile-request reading: any bytes give a request or a positioned
// error, never a crash; an accepted request written back reads as the same
// request.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "i18n/compiler/request.hpp"

using namespace zelto::i18n;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto request = read_compile_request(text);
    if (!request) {
        if (request.error().code != "I18N_REQUEST_JSON" || request.error().message.find(" at line ") == std::string::npos)
            __builtin_trap();
        return 0;
    }
    auto again = read_compile_request(zelto::platform::json::to_json(*request));
    if (!again || !(*again == *request)) __builtin_trap();
    return 0;
}
