// SHA-256 digests written as 64 lower-case hexadecimal digits; the revisions
// and content digests of the catalog side are built on it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelto::platform::digest {

using Sha256 = std::array<std::uint8_t, 32>;

// The digest of the bytes of `data`. Throws std::bad_alloc only when
// libcrypto cannot allocate.
[[nodiscard]] Sha256 sha256(std::string_view data);

// The digest of bytes given in pieces, for texts too large to hold at once.
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;
    void update(std::string_view data);
    [[nodiscard]] Sha256 finish();

private:
    void* ctx_;
};

// Two lower-case hexadecimal digits per digest byte, in digest order.
[[nodiscard]] std::string sha256_hex(std::string_view data);
[[nodiscard]] std::string to_hex(const Sha256& digest);

}  // namespace zelto::platform::digest
