// Digests and codecs: MD5, the keyed XOR codec and its text forms, the
// user-id codec and single-block DES.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "com/util/FcryptUidCodec.h"
#include "com/util/MD5.h"
#include "com/util/des.h"
#include "com/util/fcrypt.h"

namespace {

using namespace _tamsu_vi;

// Each digest is written as 32 lowercase hex characters plus a terminator, hence the 33-byte
// buffers; one MD5 object serves every case, so no state may carry from one call into the next.
TEST(MD5CheckTest, TestSuiteOfTheDigestStandard) {
    const struct {
        const char* text;
        const char* digest;
    } cases[] = {
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    MD5 md5;
    for (const auto& c : cases) {
        unsigned char out[33];
        md5.MD5Check(out, reinterpret_cast<unsigned char*>(const_cast<char*>(c.text)),
                     static_cast<unsigned int>(std::strlen(c.text)));
        EXPECT_STREQ(reinterpret_cast<char*>(out), c.digest) << c.text;
    }
    // With a length of zero nothing is written, so the buffer keeps its old text.
    unsigned char untouched[33] = "unchanged";
    unsigned char in[] = "x";
    md5.MD5Check(untouched, in, 0);
    EXPECT_STREQ(reinterpret_cast<char*>(untouched), "unchanged");
}

// Each test gets a fresh context made from the same key and destroyed afterwards, so no coding
// state passes between tests.
class FcryptTest : public ::testing::Test {
protected:
    void SetUp() override { ctx_ = fcrypt_create("a codec key"); }
    void TearDown() override { fcrypt_destroy(ctx_); }

    // Bytes follow i*37+11 modulo 256, giving 11, 48, 85 and so on; no two neighbours match, so
    // any change the coder makes shows.
    static std::vector<unsigned char> Pattern(size_t n) {
        std::vector<unsigned char> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 37 + 11);
        return v;
    }

    fcrypt_t* ctx_ = nullptr;
};

TEST_F(FcryptTest, CodingInPlaceRoundTrips) {
    ASSERT_NE(ctx_, nullptr);
    // Lengths 0 to 3 cover the short tails and 1024 a long run; input and output are the same
    // buffer, so the coder must work in place. Only lengths of two or more are required to differ
    // from the plain bytes.
    for (size_t n : {0u, 1u, 2u, 3u, 1024u}) {
        std::vector<unsigned char> plain = Pattern(n);
        std::vector<unsigned char> buf = plain;
        ASSERT_EQ(fcrypt_encode(ctx_, buf.data(), static_cast<int>(n), buf.data(), static_cast<int>(n)),
                  static_cast<int>(n));
        if (n >= 2) {
            EXPECT_NE(buf, plain) << n;
        }
        ASSERT_EQ(fcrypt_decode(ctx_, buf.data(), static_cast<int>(n), buf.data(), static_cast<int>(n)),
                  static_cast<int>(n));
        EXPECT_EQ(buf, plain) << n;
    }
    // An output size below the input size, or a null context, is refused with -1.
    unsigned char small[4] = {};
    EXPECT_EQ(fcrypt_encode(ctx_, small, 4, small, 3), -1);
    EXPECT_EQ(fcrypt_encode(nullptr, small, 4, small, 4), -1);
}

// Two lowercase digits per byte, high nibble first, so 0x9f gives "9f".
std::string HexOf(const unsigned char* data, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 15];
    }
    return text;
}

// Known answers worked out by tools/vi/fcrypt_known_answers.py, a model of
// the codec written from its rules: a fault that encoding and decoding share
// passes a round trip but not these.
TEST_F(FcryptTest, CodingGivesTheModelsKnownAnswers) {
    const struct {
        size_t n;
        const char* coded;
    } cases[] = {
        {1, "9f"},
        {2, "4a78"},
        {3, "7f3784"},
        {7, "9e2694c5ccbf97"},
        {64,
         "cde0a0c2cc79c6ab08d62f1817c6dd2a6457ebc14da4900d5f3dec20c2e05768a9349a12109e81e4e7a914469f91ee72837183a8a6"
         "bc09f093c598c4d409fee2"},
    };
    const std::vector<unsigned char> plain = Pattern(64);
    // The first coded byte differs with the length (9f, 4a, 7f, 9e, cd), so a byte's coding
    // depends on the whole length and not only on its position.
    for (const auto& c : cases) {
        std::vector<unsigned char> coded(c.n);
        ASSERT_EQ(fcrypt_encode(ctx_, plain.data(), static_cast<int>(c.n), coded.data(), static_cast<int>(c.n)),
                  static_cast<int>(c.n));
        EXPECT_EQ(HexOf(coded.data(), c.n), c.coded) << c.n;
    }
    char text[64];
    // The hex form of 10 bytes is 28 digits, that is 2 * (10 + 4): four bytes more than the input.
    ASSERT_EQ(fcrypt_data_2hstr(ctx_, const_cast<unsigned char*>(plain.data()), 10, text, sizeof text), 28);
    EXPECT_STREQ(text, "3a6b051838b0fe90c37e3a545b48");
}

TEST_F(FcryptTest, KeysGiveDifferentContexts) {
    fcrypt_t* other = fcrypt_create("another key");
    ASSERT_NE(other, nullptr);
    std::vector<unsigned char> plain = Pattern(64);
    std::vector<unsigned char> a(64), b(64);
    // Return values are not checked here; only the two outputs must differ for the two keys.
    fcrypt_encode(ctx_, plain.data(), 64, a.data(), 64);
    fcrypt_encode(other, plain.data(), 64, b.data(), 64);
    EXPECT_NE(a, b);
    fcrypt_destroy(other);
    // An empty or null key makes no context, and destroying null answers -1.
    EXPECT_EQ(fcrypt_create(""), nullptr);
    EXPECT_EQ(fcrypt_create(nullptr), nullptr);
    EXPECT_EQ(fcrypt_destroy(nullptr), -1);
}

TEST_F(FcryptTest, CheckWordRefusesAFlippedByte) {
    std::vector<unsigned char> plain = Pattern(20);
    std::vector<unsigned char> coded(24);
    // The check-word form adds four bytes: 20 go in, 24 come out, and decoding gives back 20.
    ASSERT_EQ(fcrypt_encode_hmac(ctx_, plain.data(), 20, coded.data(), 24), 24);
    std::vector<unsigned char> out(24);
    ASSERT_EQ(fcrypt_decode_hmac(ctx_, coded.data(), 24, out.data(), 24), 20);
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), out.begin()));
    // A single flipped bit at offset 0, 10, 19 or 23 must be caught as -2 rather than decoded.
    for (size_t i : {0u, 10u, 19u, 23u}) {
        std::vector<unsigned char> bad = coded;
        bad[i] ^= 0x01;
        EXPECT_EQ(fcrypt_decode_hmac(ctx_, bad.data(), 24, out.data(), 24), -2) << i;
    }
    // An output of 23 bytes is one short of 20 + 4, and a 3-byte input is shorter than the four
    // added bytes, so both give -1.
    EXPECT_EQ(fcrypt_encode_hmac(ctx_, plain.data(), 20, coded.data(), 23), -1);
    EXPECT_EQ(fcrypt_decode_hmac(ctx_, coded.data(), 3, out.data(), 24), -1);
}

TEST_F(FcryptTest, HexFormsAndTheirLengthErrors) {
    std::vector<unsigned char> data = Pattern(1025);
    std::vector<char> text(4096);
    char* out = text.data();
    // 1025 bytes are refused with -3 even with 4096 bytes of room; for 10 bytes, 28 bytes of room
    // gives -1, 27 gives -3, and 29 (28 digits plus the terminator) succeeds.
    EXPECT_EQ(fcrypt_data_2hstr(ctx_, data.data(), 1025, out, 4096), -3);
    EXPECT_EQ(fcrypt_data_2hstr(ctx_, data.data(), 10, out, 2 * 14), -1);
    EXPECT_EQ(fcrypt_data_2hstr(ctx_, data.data(), 10, out, 2 * 14 - 1), -3);
    EXPECT_EQ(fcrypt_data_2hstr(ctx_, nullptr, 10, out, 4096), -1);
    ASSERT_EQ(fcrypt_data_2hstr(ctx_, data.data(), 10, out, 2 * 14 + 1), 28);
    EXPECT_EQ(std::strlen(out), 28u);
    EXPECT_EQ(std::string(out).find_first_not_of("0123456789abcdef"), std::string::npos);

    unsigned char back[64];
    ASSERT_EQ(fcrypt_hstr_2data(ctx_, out, back, sizeof back), 10);
    EXPECT_EQ(std::memcmp(back, data.data(), 10), 0);
    std::string upper(out);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Uppercase digits decode to the same bytes.
    EXPECT_EQ(fcrypt_hstr_2data(ctx_, (upper + "7").c_str(), back, sizeof back), 10);  // odd digit ignored
    std::string g(out);
    // A character that is not a hex digit is refused with -2.
    g[5] = 'g';
    EXPECT_EQ(fcrypt_hstr_2data(ctx_, g.c_str(), back, sizeof back), -2);
    // 2058 digits is 2 * (1025 + 4), the hex length of a 1025-byte input, and it is refused with
    // -3 just as the data side is.
    EXPECT_EQ(fcrypt_hstr_2data(ctx_, std::string(2058, 'a').c_str(), back, sizeof back), -3);
    EXPECT_EQ(fcrypt_hstr_2data(ctx_, nullptr, back, sizeof back), -1);

    char id[25];
    // Two 32-bit ids make 8 bytes, so the text is 2 * (8 + 4) = 24 digits and decoding answers 8.
    ASSERT_EQ(fcrypt_id_2hstr(ctx_, 0xDEADBEEFu, 42u, id, sizeof id), 24);
    // The outputs start at 1 so that the zeroing on the failed decode below is visible.
    unsigned int first = 1, second = 1;
    EXPECT_EQ(fcrypt_hstr_2id(ctx_, id, &first, &second), 8);
    EXPECT_EQ(first, 0xDEADBEEFu);
    EXPECT_EQ(second, 42u);
    EXPECT_EQ(fcrypt_hstr_2id(ctx_, out, &first, &second), -1);  // 10 bytes, not 8
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, 0u);
}

TEST_F(FcryptTest, ProcessContextIsUsableOnlyOnceInitialised) {
    unsigned char buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Another test may have initialised it already; a failed init changes nothing.
    EXPECT_EQ(fcrypt_init(""), -1);
    // Once a key is set, the overloads without a context use the process context and must match a
    // context made from the same key.
    ASSERT_EQ(fcrypt_init("a codec key"), 0);
    unsigned char viaGlobal[8], viaContext[8];
    ASSERT_EQ(fcrypt_encode(buf, 8, viaGlobal, 8), 8);
    ASSERT_EQ(fcrypt_encode(ctx_, buf, 8, viaContext, 8), 8);
    EXPECT_EQ(std::memcmp(viaGlobal, viaContext, 8), 0);
    char text[64];
    // 8 bytes give 2 * (8 + 4) = 24 digits through the process context too.
    ASSERT_EQ(fcrypt_data_2hstr(buf, 8, text, sizeof text), 24);
    unsigned char back[16];
    EXPECT_EQ(fcrypt_hstr_2data(text, back, sizeof back), 8);
    EXPECT_EQ(std::memcmp(back, buf, 8), 0);
}

TEST(FcryptChecksumTest, WordsAreLittleEndianAndFoldInto16Bits) {
    const unsigned char odd[] = {0x01, 0x02, 0x03};
    // Bytes pair up as little-endian 16-bit words, with the odd last byte standing alone: 0x0201 +
    // 0x0003 = 0x0204.
    EXPECT_EQ(fcrypt_checksum_int(odd, 3), 0x0204u);
    const unsigned char ones[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x01};
    // The full sum is 0xFFFF + 0xFFFF + 0x0001 = 0x1FFFF; folding the carry gives 0xFFFF + 1 =
    // 0x10000, and folding again leaves 0x0001.
    EXPECT_EQ(fcrypt_checksum_int(ones, 5), 0x1FFFFu);
    EXPECT_EQ(fcrypt_checksum_short(ones, 5), 0x0001);
}

TEST(FcryptRandomTest, GeneratorFollowsTheAdditiveFeedbackScheme) {
    // The state is set up by hand: type 3 with degree 31 and separation 3, and an end index of 31.
    _tamsu_vi::random_data a = {};
    a.rand_type = 3;
    a.rand_deg = 31;
    a.rand_sep = 3;
    a.end_ptr = 31;
    ASSERT_EQ(fcrypt_srandom(1, &a), 0);
    // Seeded with 1 this scheme's first outputs are well known.
    int out = 0;
    ASSERT_EQ(fcrypt_random(&a, &out), 0);
    // These are the values glibc's random() gives after srandom(1).
    EXPECT_EQ(out, 1804289383);
    fcrypt_random(&a, &out);
    EXPECT_EQ(out, 846930886);
    EXPECT_EQ(fcrypt_random(nullptr, &out), -1);
    _tamsu_vi::random_data bad = {};
    // Seeding refuses type 5 with -1, and it refuses a null state the same way.
    bad.rand_type = 5;
    EXPECT_EQ(fcrypt_srandom(1, &bad), -1);
    EXPECT_EQ(fcrypt_srandom(1, nullptr), -1);
}

TEST(FcryptUidCodecTest, IdsRoundTrip) {
    const struct {
        unsigned int id, tag;
    } cases[] = {{12345, 678}, {0, 0}, {4294967294u, 1}, {377706810u, 0xFFFFFFFFu}, {1, 2}};
    for (const auto& c : cases) {
        char text[25];
        ASSERT_EQ(FcryptUidCodec_encode(text, 25, c.id, c.tag), 24) << c.id;
        EXPECT_EQ(std::strlen(text), 24u);
        // The outputs start at 7, so a decode that wrote nothing would fail the checks.
        unsigned int id = 7, tag = 7;
        ASSERT_EQ(FcryptUidCodec_decode(text, id, tag), 8) << text;
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(tag, c.tag);
    }
}

// Known answers of the same model (key "vortu.2010.11.06", offset 3917260485).
TEST(FcryptUidCodecTest, TextsAreTheModelsKnownAnswers) {
    const struct {
        unsigned int id, tag;
        const char* text;
    } cases[] = {
        {12345, 678, "aa65bb46b6d8f71e89590a64"},
        {0, 0, "94511d411e13bd56bbd06b37"},
        {4294967294u, 4294967295u, "edc7293d6389e8b81e411437"},
    };
    for (const auto& c : cases) {
        char text[25];
        ASSERT_EQ(FcryptUidCodec_encode(text, 25, c.id, c.tag), 24) << c.id;
        EXPECT_STREQ(text, c.text) << c.id;
        unsigned int id = 7, tag = 7;
        ASSERT_EQ(FcryptUidCodec_decode(c.text, id, tag), 8) << c.text;
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(tag, c.tag);
    }
}

TEST(FcryptUidCodecTest, FailuresLeaveOutputsAlone) {
    char text[25] = "untouched";
    // No room for the text and its terminator.
    EXPECT_EQ(FcryptUidCodec_encode(text, 24, 1, 2), -1);
    // A refused encode writes nothing.
    EXPECT_STREQ(text, "untouched");
    ASSERT_EQ(FcryptUidCodec_encode(text, 25, 1, 2), 24);
    // The changed digit keeps the text hex, yet the decode must still fail.
    text[3] = text[3] == '0' ? '1' : '0';
    unsigned int id = 7, tag = 7;
    EXPECT_LT(FcryptUidCodec_decode(text, id, tag), 0);
    EXPECT_LT(FcryptUidCodec_decode("not hex", id, tag), 0);
    // Unlike fcrypt_hstr_2id, a failed decode here leaves both outputs as they were.
    EXPECT_EQ(id, 7u);
    EXPECT_EQ(tag, 7u);
}

// Reads two hex digits per byte with std::stoi in base 16 and stops when fewer than two remain, so
// an odd last digit is dropped.
std::vector<char> Hex(const char* hex) {
    std::vector<char> out;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    return out;
}

TEST(DesTest, StandardExamplesBothWays) {
    const struct {
        const char* key;
        const char* plain;
        const char* cipher;
    } cases[] = {
        {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
        {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
        {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
    };
    for (const auto& c : cases) {
        std::vector<char> key = Hex(c.key), plain = Hex(c.plain), cipher = Hex(c.cipher);
        // The key set here stays in place for every following Des_Run call; the last argument
        // picks encryption (true) or decryption (false) of one 8-byte block.
        Des_SetKey(key.data());
        char out[8];
        Des_Run(out, plain.data(), true);
        EXPECT_EQ(std::vector<char>(out, out + 8), cipher) << c.key;
        char back[8];
        Des_Run(back, out, false);
        EXPECT_EQ(std::vector<char>(back, back + 8), plain) << c.key;
        std::vector<char> buf = plain;
        Des_Run(buf.data(), buf.data(), true);  // in place
        EXPECT_EQ(buf, cipher) << c.key;
    }
}

}  // namespace
