#include <gtest/gtest.h>

#include <string>

#include "platform/digest/sha256.hpp"

using zelto::platform::digest::sha256_hex;

// Expected values from Python's hashlib.sha256(...).hexdigest().
TEST(Sha256, MatchesHashlib) {
    struct Row {
        std::string in;
        std::string hex;
    };
    const Row rows[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"{\"number\":{}}", "6ef5d4769bc96707b49fcc42ec59f0b56336402f9b93df7edc65146d27ff3bfd"},
        {std::string("\x00\xff\xc3\xa9", 4), "f913f951fee20a999f5360abd89d13db26473126d9c5942dcc37b29eeef7dacb"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& r : rows) {
        std::string got = sha256_hex(r.in);
        EXPECT_EQ(got, r.hex) << r.in.size();
        EXPECT_EQ(got.size(), 64u);
    }
}
