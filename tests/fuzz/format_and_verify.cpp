// Fuzzes the verified formatter over UTF-8 template text, as Python callers
// pass it (seed with the parse_template corpus): a text or a FormatterError,
// never a crash; error ranges lie in the text; the driver's own determinism,
// contract and idempotence checks never fire (each would be a layout bug; the
// message is printed before the trap); a formatted text formats to itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "base/utf8.hpp"
#include "formatter/driver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zelto::formatter;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!zelto::base::is_valid_utf8(text)) return 0;
    auto out = format_and_verify(text);
    if (!out) {
        const FormatterError& e = out.error();
        if (e.range && (e.range->first > e.range->second || e.range->second > size)) __builtin_trap();
        std::string_view m = e.message;
        if (m.starts_with("formatted template") || m.starts_with("formatter could not reproduce") ||
            m.starts_with("formatter did not converge") || m.starts_with("an intermediate formatter pass")) {
            std::fprintf(stderr, "refused: %s\n", e.message.c_str());
            __builtin_trap();
        }
        return 0;
    }
    auto again = format_and_verify(*out);
    if (!again || *again != *out) __builtin_trap();
    return 0;
}
