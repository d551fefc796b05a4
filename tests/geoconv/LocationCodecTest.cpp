// Location string scramble and its text encoding.
#include "LocationCodec.h"

#include "MD5.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The only access value these tests pass that encode accepts; RefusedScrambles shows that kAccess
// + 1 makes encode write just an empty string.
const int kAccess = 604817;

std::string Encode(const std::vector<unsigned char>& data) {
    // Room for 4 characters per started group of 3 bytes plus a terminator, e.g. 4 bytes give 4 *
    // (1 + 1) + 1 = 9; the '#' fill means the buffer never supplies a terminator of its own.
    std::vector<char> out(4 * (data.size() / 3 + 1) + 1, '#');
    static const unsigned char kNothing = 0;
    // EA answers nullptr for a null source, and data() of an empty vector may be null, so a static
    // byte is passed with a count of zero.
    const unsigned char* bytes = data.empty() ? &kNothing : data.data();
    // On success EA answers its output pointer.
    EXPECT_EQ(EA(out.data(), bytes, static_cast<unsigned int>(data.size())), out.data());
    return std::string(out.data());
}

// Decodes text; answers false when decode_base64 refuses it.
bool Decode(const std::string& text, std::vector<unsigned char>* bytes) {
    // One byte beyond the text holds the terminator; with the 0xEE fill the check below sees a
    // zero only if decode_base64 wrote it.
    std::vector<unsigned char> out(text.size() + 1, 0xEE);
    unsigned int count = 12345;
    // On success decode_base64 answers its output pointer and stores the decoded byte count in
    // count.
    if (decode_base64(out.data(), text.c_str(), static_cast<unsigned int>(text.size()), count) == nullptr) {
        return false;
    }
    EXPECT_EQ(out[count], 0);  // terminated
    // The terminator at out[count] is kept out of the answer.
    bytes->assign(out.begin(), out.begin() + count);
    return true;
}

std::string HexMd5(const std::vector<unsigned char>& data) {
    // The copy gives MD5Check a mutable buffer.
    std::vector<unsigned char> copy(data);
    // 32 hex digits plus the terminator MD5Check writes.
    unsigned char out[33] = {0};
    _tamsu_vi::MD5 md5;
    md5.MD5Check(out, copy.data(), static_cast<unsigned int>(copy.size()));
    return std::string(reinterpret_cast<char*>(out));
}

std::string Scramble(const std::string& text, int access = kAccess) {
    // Five bytes are added to the text before encoding, so the room is Encode's for size + 5: "1"
    // gives 4 * (6 / 3 + 1) + 1 = 13 for an 8-character result.
    std::vector<char> out(4 * ((text.size() + 5) / 3 + 1) + 1, '#');
    char* result = encode(out.data(), text.c_str(), access);
    EXPECT_EQ(result, out.data());
    return std::string(out.data());
}

// Undoes a scramble with the key material: checks the salt range and the
// check bytes and answers the text.
std::string Unscramble(const std::string& scrambled) {
    std::vector<unsigned char> bytes;
    // Fewer than 5 bytes cannot hold the two check bytes and three salt bytes that follow the
    // text.
    if (!Decode(scrambled, &bytes) || bytes.size() < 5) {
        ADD_FAILURE() << "not decodable: " << scrambled;
        return std::string();
    }
    // Decoded layout: n text bytes, then 2 check bytes, then 3 salt bytes.
    const size_t n = bytes.size() - 5;
    // The trailing salt is not masked; it starts the material that is hashed into the keystream.
    std::vector<unsigned char> saltedKey(bytes.end() - 3, bytes.end());
    for (unsigned char s : saltedKey) {
        EXPECT_GE(s, 1);
    }
    // 36 bytes of key material appended after the salt.
    const char* key6 = "rulfonrulfonrulfonrulfonrulfonrulfon";
    saltedKey.insert(saltedKey.end(), key6, key6 + 36);
    // The 32-character hex digest of salt plus key serves as a repeating keystream.
    const std::string stream = HexMd5(saltedKey);
    for (size_t i = 0; i < n + 2; ++i) {
        // Each text and check byte is XORed with a keystream character and with (i % 7717) % 255;
        // for i = 300 that is stream[12] and 45. The salt bytes stay as they are.
        bytes[i] ^= static_cast<unsigned char>(stream[i % 32]) ^ static_cast<unsigned char>((i % 7717) % 255);
    }
    const std::string text(bytes.begin(), bytes.begin() + n);
    std::vector<unsigned char> keyed(text.begin(), text.end());
    keyed.insert(keyed.end(), {'r', 'u', 'l', 'f', 'o', 'n'});
    // The check digest is the MD5 hex of the text followed by the six key letters.
    const std::string check = HexMd5(keyed);
    // The first check byte is hex digits 10 and 11 of that digest, the second is digits 20 and 21.
    EXPECT_EQ(bytes[n], std::strtoul(check.substr(10, 2).c_str(), nullptr, 16));
    EXPECT_EQ(bytes[n + 1], std::strtoul(check.substr(20, 2).c_str(), nullptr, 16));
    return text;
}

TEST(LocationCodecTest, TextEncodingUsesTheReversedUrlSafeAlphabet) {
    // A 6-bit value d is written as alphabet[63 - d].
    EXPECT_EQ(Encode({0x00, 0x01, 0xFE, 0xFF}), "__4BAP..");
    // Every 6-bit value here is 63, written as the first letter of the alphabet.
    EXPECT_EQ(Encode({0xFF, 0xFF, 0xFF}), "AAAA");
    EXPECT_EQ(Encode({}), "");
    // Lengths 1 to 7 meet each remainder modulo 3 at least twice, so every pad count occurs.
    for (size_t n = 1; n <= 7; ++n) {
        std::vector<unsigned char> data;
        for (size_t i = 0; i < n; ++i) {
            data.push_back(static_cast<unsigned char>(i * 97 + 13));
        }
        const std::string text = Encode(data);
        // Four characters per started group of 3 bytes, e.g. 4 bytes give 8.
        EXPECT_EQ(text.size(), 4 * ((n + 2) / 3)) << n;
        std::vector<unsigned char> back;
        ASSERT_TRUE(Decode(text, &back)) << text;
        EXPECT_EQ(back, data) << text;
    }
    // A null output or a null input makes EA answer nullptr.
    EXPECT_EQ(EA(nullptr, reinterpret_cast<const unsigned char*>("a"), 1), nullptr);
    char out[8];
    EXPECT_EQ(EA(out, nullptr, 1), nullptr);
}

TEST(LocationCodecTest, DecodeRefusesMalformedTextWithoutWriting) {
    // Each entry must be refused with no byte of the 0xEE-filled output changed.
    const char* refused[] = {
        "abc",   // not a multiple of 4
        "ab*d",  // outside the alphabet
        "ab+d",  // standard alphabet, not this one
        "ab/d",        "ab d",
        ".bcd",         // pad in the first place
        "a.cd",         // pad in the second place
        "abcdab\x80.",  // character code above 127
        "abcd==..",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        unsigned char out[16];
        std::memset(out, 0xEE, sizeof(out));
        unsigned int count = 77;
        EXPECT_EQ(decode_base64(out, text, static_cast<unsigned int>(std::strlen(text)), count), nullptr);
        for (unsigned char c : out) {
            EXPECT_EQ(c, 0xEE);
        }
    }
    unsigned int count = 0;
    unsigned char out[8];
    // A null output or null input is refused.
    EXPECT_EQ(decode_base64(nullptr, "abcd", 4, count), nullptr);
    EXPECT_EQ(decode_base64(out, nullptr, 4, count), nullptr);
    // An empty text is accepted: count becomes 0 and only a terminator is written.
    ASSERT_EQ(decode_base64(out, "", 0, count), out);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(out[0], 0);
}

TEST(LocationCodecTest, DecodeAcceptsPadInTheLastTwoPlaces) {
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(Decode("__4BAP..", &bytes));
    EXPECT_EQ(bytes, (std::vector<unsigned char>{0x00, 0x01, 0xFE, 0xFF}));
    // Three characters carry 18 bits, enough for two whole bytes.
    ASSERT_TRUE(Decode("AAA.", &bytes));
    EXPECT_EQ(bytes, (std::vector<unsigned char>{0xFF, 0xFF}));
    // A pad in the third place ends the group whatever the fourth holds.
    ASSERT_TRUE(Decode("AA.A", &bytes));
    EXPECT_EQ(bytes, (std::vector<unsigned char>{0xFF}));
}

TEST(LocationCodecTest, HexDigits) {
    const struct {
        char c;
        int value;
    } digits[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15}, {'G', 16}};
    for (const auto& d : digits) {
        // 'G' maps to 16, so letters are not limited to a to f, and case does not matter.
        EXPECT_EQ(hex2int(d.c), d.value) << d.c;
    }
    // hexdec takes the high digit first: 'A', 'b' gives 10 * 16 + 11 = 0xAB.
    EXPECT_EQ(hexdec('0', '0'), 0x00);
    EXPECT_EQ(hexdec('f', 'f'), 0xFF);
    EXPECT_EQ(hexdec('7', 'a'), 0x7A);
    EXPECT_EQ(hexdec('A', 'b'), 0xAB);
}

TEST(LocationCodecTest, ScrambleLengthsAndPadding) {
    const struct {
        const char* text;
        size_t length;
        const char* tail;  // the pad characters the result ends with
    } cases[] = {
        {"1", 8, ""}, {"12", 12, ".."}, {"123", 12, "."}, {"1234", 12, ""}, {"116.410254,39.916409", 36, ".."},
    };
    // Each text gains 5 bytes: "1" becomes 6 bytes, two full groups of 8 characters; "12" becomes
    // 7, leaving one byte and two pads in the last group; the 20-character pair becomes 25 bytes,
    // 36 characters with two pads.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string s = Scramble(c.text);
        ASSERT_EQ(s.size(), c.length);
        const size_t pads = std::strlen(c.tail);
        // '.' may appear only as the trailing pad.
        EXPECT_EQ(s.find('.'), pads == 0 ? std::string::npos : s.size() - pads);
        // Every scramble must pass Unscramble's salt and check-byte tests and give back the text.
        EXPECT_EQ(Unscramble(s), c.text);
    }
}

TEST(LocationCodecTest, ScrambleMatchesReferenceForAKnownSalt) {
    // tools/geoconv/reference.py computes these from the drand48 sequence of
    // this seed (salts 37 27 180, then 141 5 49) and the key material.
    srand48(20240601);
    EXPECT_EQ(Scramble("116.410254,39.916409"), "_Pv64_3z_Kv0p-Cm8uip8-q_v7Rd8NrkS_..");
    // This call continues the same drand48 sequence, so its expectation holds only when the call
    // above has run first.
    EXPECT_EQ(Scramble("A"), "3K9ccvrO");
}

TEST(LocationCodecTest, SaltMakesEveryScrambleDifferent) {
    // Without a reseed the salt differs between calls, so equal texts give different scrambles.
    const std::string a = Scramble("39.9,116.4");
    const std::string b = Scramble("39.9,116.4");
    EXPECT_NE(a, b);
    EXPECT_EQ(Unscramble(a), "39.9,116.4");
    EXPECT_EQ(Unscramble(b), "39.9,116.4");
    // A long text exercises the keystream wrapping every 32 bytes.
    const std::string longText(760, 'x');
    const std::string s = Scramble(longText);
    // 760 + 5 = 765 bytes form 255 full groups, 1020 characters with no pad.
    EXPECT_EQ(s.size(), 1020u);
    EXPECT_EQ(Unscramble(s), longText);
}

TEST(LocationCodecTest, RefusedScrambles) {
    char out[16];
    std::memset(out, '#', sizeof(out));
    // A null output or null text is refused and nothing is written.
    EXPECT_EQ(encode(nullptr, "abc", kAccess), nullptr);
    EXPECT_EQ(encode(out, nullptr, kAccess), nullptr);
    EXPECT_EQ(out[0], '#');
    // An empty text succeeds with an empty result.
    EXPECT_EQ(encode(out, "", kAccess), out);
    EXPECT_STREQ(out, "");
    std::memset(out, '#', sizeof(out));
    // A wrong access value still answers out but leaves only an empty string in it.
    EXPECT_EQ(encode(out, "abc", kAccess + 1), out);
    EXPECT_STREQ(out, "");
}

}  // namespace
