// The cipher core of libKrypEngine without a Java VM.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "KrypEngine.h"
#include "KrypEngineReference.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes FromHex(const char* hex) {
    Bytes out;
    for (size_t i = 0; hex[i] != 0 && hex[i + 1] != 0; i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoul(std::string(hex + i, 2), nullptr, 16)));
    }
    return out;
}

TEST(KrypEngineTest, KeystreamMatchesPublishedRc4Vectors) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipherHex;
    };
    const Case cases[] = {
        {"Key", "Plaintext", "BBF316E8D940AF0AD3"},
        {"Wiki", "pedia", "1021BF0420"},
        {"Secret", "Attack at dawn", "45A01F645FC35B383552544B9BF5"},
    };
    for (const Case& c : cases) {
        uint8_t S[256];
        KrypEngineKeySchedule(S, reinterpret_cast<const uint8_t*>(c.key), std::strlen(c.key));
        uint8_t x = 0, y = 0;
        Bytes out;
        for (const char* p = c.plain; *p != 0; ++p) {
            out.push_back(static_cast<uint8_t>(*p) ^ KrypEngineNextKeystreamByte(S, x, y));
        }
        EXPECT_EQ(out, FromHex(c.cipherHex)) << c.key;
    }
}

// Key "Key" gives the keystream EB 9F 77 81 B7 (the published cipher text
// BB F3 16 E8 D9 XOR "Plain"). Keystream byte j lands on position P(j):
// for 4 bytes P swaps 1 and 3, for 5 bytes it swaps 1 and 4 and keeps 2, 3.
//   "P"     -> 50^EB                                  = BB
//   "Plai"  -> 50^EB 6C^81 61^77 69^9F                = BB ED 16 F6
//   "Plain" -> 50^EB 6C^B7 61^77 69^81 6E^9F          = BB DB 16 E8 F1
TEST(KrypEngineTest, ShortInputsGiveHandWorkedBytes) {
    struct Case {
        const char* plain;
        const char* expectedHex;
    };
    for (const Case& c : {Case{"P", "BB"}, Case{"Plai", "BBED16F6"}, Case{"Plain", "BBDB16E8F1"}}) {
        uint8_t S[256];
        KrypEngineKeySchedule(S, reinterpret_cast<const uint8_t*>("Key"), 3);
        Bytes data(c.plain, c.plain + std::strlen(c.plain));
        KrypEngineTransform(S, data.data(), data.size());
        EXPECT_EQ(data, FromHex(c.expectedHex)) << c.plain;
    }
}

TEST(KrypEngineTest, OnePassEqualsTheFiveStepTransformAndStaysInsideTheArray) {
    std::mt19937 rng(7);
    std::vector<size_t> sizes;
    for (size_t n = 0; n <= 300; ++n) sizes.push_back(n);
    for (size_t n : {511u, 512u, 4095u, 4096u, 65537u}) sizes.push_back(n);
    for (size_t n : sizes) {
        Bytes key(1 + rng() % 40);
        for (auto& b : key) b = static_cast<uint8_t>(rng());
        Bytes data(n);
        for (auto& b : data) b = static_cast<uint8_t>(rng());

        uint8_t S1[256], S2[256];
        KrypEngineKeySchedule(S1, key.data(), key.size());
        std::memcpy(S2, S1, sizeof(S1));
        Bytes expected = data;
        krypenginetest::ReferenceTransform(S2, expected.data(), expected.size());

        // Guard bytes on both sides show nothing outside the array is touched.
        Bytes framed(n + 2, 0xA5);
        std::copy(data.begin(), data.end(), framed.begin() + 1);
        KrypEngineTransform(S1, framed.data() + 1, n);
        ASSERT_EQ(Bytes(framed.begin() + 1, framed.end() - 1), expected) << "n=" << n;
        ASSERT_EQ(framed.front(), 0xA5);
        ASSERT_EQ(framed.back(), 0xA5);
    }
}

TEST(KrypEngineTest, TransformTwiceRestoresTheData) {
    std::mt19937 rng(9);
    for (size_t n : {1u, 2u, 3u, 17u, 1000u}) {
        Bytes data(n);
        for (auto& b : data) b = static_cast<uint8_t>(rng());
        Bytes work = data;
        uint8_t S[256];
        KrypEngineKeySchedule(S, reinterpret_cast<const uint8_t*>("pkgkey"), 6);
        KrypEngineTransform(S, work.data(), n);
        if (n > 3) {
            EXPECT_NE(work, data);
        }
        KrypEngineKeySchedule(S, reinterpret_cast<const uint8_t*>("pkgkey"), 6);
        KrypEngineTransform(S, work.data(), n);
        EXPECT_EQ(work, data) << "n=" << n;
    }
}

}  // namespace
