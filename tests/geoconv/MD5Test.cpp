// The MD5 module as the coordinate library compiles it.
#include "MD5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using _tamsu_vi::MD5;
using _tamsu_vi::MD5_CTX;

// MD5Check writes 32 lowercase hex digits and a terminator; the 'x' fill keeps any unwritten byte
// from matching a digest. Taking data by value gives a mutable buffer.
std::string HexDigest(std::vector<unsigned char> data) {
    unsigned char out[33];
    std::memset(out, 'x', sizeof(out));
    MD5 md5;
    md5.MD5Check(out, data.data(), static_cast<unsigned int>(data.size()));
    return std::string(reinterpret_cast<char*>(out));
}

// The terminator is not part of the bytes hashed.
std::vector<unsigned char> Bytes(const char* text) {
    return std::vector<unsigned char>(text, text + std::strlen(text));
}

// Bytes (7i + 3) mod 256, to cross block and padding boundaries.
std::vector<unsigned char> Pattern(size_t n) {
    std::vector<unsigned char> data(n);
    for (size_t i = 0; i < n; ++i) {
        data[i] = static_cast<unsigned char>((i * 7 + 3) % 256);
    }
    return data;
}

TEST(MD5Test, TestSuiteTextsGiveLowerCaseDigests) {
    const struct {
        const char* text;
        const char* digest;
    } cases[] = {
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // No empty text is listed, since MD5Check with a length of zero writes nothing.
    for (const auto& c : cases) {
        EXPECT_EQ(HexDigest(Bytes(c.text)), c.digest) << c.text;
    }
}

// 55 bytes is the most whose padding byte and 8-byte length still fit one 64-byte block, while 56
// needs a second block; 119 and 120 are the same boundary one block later, and 1000 spans many
// blocks.
TEST(MD5Test, LengthsAroundBlockAndPaddingBoundaries) {
    const struct {
        size_t length;
        const char* digest;
    } cases[] = {
        {55, "52c0e574e1198de5fe3f8f11440dcb1b"},  {56, "46c9907fc908ee68b1e7b8e71286a518"},
        {63, "a62f6d59e837867693f042f5b8f5a236"},  {64, "7160b8fb5e9e4023d549c3971fbaeead"},
        {65, "70bd662e7aefbda85a0f7244167b7897"},  {119, "e84905d4214f4d1ca56c2cdcc152b143"},
        {120, "e3eb5a6c8669ea01a8c185b8abc8a5dc"}, {1000, "10046f077f2082ac19676b8079f1cb1a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HexDigest(Pattern(c.length)), c.digest) << c.length;
    }
}

TEST(MD5Test, PiecewiseUpdatesEqualOneUpdateAndFinalClearsContext) {
    std::vector<unsigned char> data = Pattern(1000);
    MD5 md5;
    MD5_CTX context;
    md5.MD5Init(&context);
    // The running totals 1, 63, 127, 130, 330 and 1000 leave 1, 63, 63, 2, 10 and 40 bytes
    // waiting, so updates must both complete a waiting block and hash whole blocks.
    const unsigned int pieces[] = {1, 62, 64, 3, 200, 670};
    unsigned int offset = 0;
    for (unsigned int piece : pieces) {
        md5.MD5Update(&context, data.data() + offset, piece);
        offset += piece;
    }
    ASSERT_EQ(offset, 1000u);
    unsigned char digest[16];
    md5.MD5Final(digest, &context);

    // The same digest as the 1000-byte case above, as raw bytes.
    const unsigned char expected[16] = {0x10, 0x04, 0x6f, 0x07, 0x7f, 0x20, 0x82, 0xac,
                                        0x19, 0x67, 0x6b, 0x80, 0x79, 0xf1, 0xcb, 0x1a};
    EXPECT_EQ(0, std::memcmp(digest, expected, 16));

    // MD5Final leaves the context all zeros, so it must go through MD5Init again before reuse.
    MD5_CTX cleared;
    std::memset(&cleared, 0, sizeof(cleared));
    EXPECT_EQ(0, std::memcmp(&context, &cleared, sizeof(context)));
}

TEST(MD5Test, NullOrEmptyInputLeavesOutputUntouched) {
    MD5 md5;
    unsigned char out[33];
    unsigned char in[] = {'a', 'b', 'c'};
    std::memset(out, 'x', sizeof(out));
    // A length of zero, a null input and a null output each return without writing anything.
    md5.MD5Check(out, in, 0);
    md5.MD5Check(out, nullptr, 3);
    md5.MD5Check(nullptr, in, 3);  // must not crash
    for (unsigned char c : out) {
        EXPECT_EQ(c, 'x');
    }
}

}  // namespace
