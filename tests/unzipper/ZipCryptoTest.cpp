// The decryption core of libunzipper without a Java VM.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "UnzipSlots.h"
#include "ZipCrypto.h"
#include "ZipFixture.h"

namespace {

// zlib's crc32 inverts the register before and after each call, so inverting both the register
// passed in and the result cancels that and leaves the bare table step. The two must then agree
// for 2000 register and byte pairs drawn from a fixed seed.
TEST(ZipCryptoTest, CrcStepIsZlibsCrc32WithoutTheInversions) {
    std::mt19937 rng(1);
    for (int i = 0; i < 2000; ++i) {
        const uint32_t crc = rng();
        const uint8_t b = static_cast<uint8_t>(rng());
        const uint32_t viaZlib = ~static_cast<uint32_t>(::crc32(~crc & 0xFFFFFFFFu, &b, 1));
        // The byte is passed as int8_t, so values from 0x80 up arrive negative; the assertion
        // covers those too, and the stream message prints the register and the byte as a number
        // when a pair disagrees.
        ASSERT_EQ(unzipper::crc32(crc, static_cast<int8_t>(b)), viaZlib) << crc << " " << int(b);
    }
}

// One update moves key0 by a CRC step over the byte. key1 gains key0's low byte, then is
// multiplied by 134775813 and incremented, wrapping mod 2^32. key2 takes a CRC step over key1's
// top byte.
TEST(ZipCryptoTest, KeysFollowTheCrcAndTheLinearCongruence) {
    uint32_t keys[3] = {0x12345678u, 0x23456789u, 0x34567890u};
    unzipper::updateKey(keys, 'a');
    const uint32_t k0 = unzipper::crc32(0x12345678u, 'a');
    const uint32_t k1 = (0x23456789u + (k0 & 0xFF)) * 134775813u + 1u;
    EXPECT_EQ(keys[0], k0);
    EXPECT_EQ(keys[1], k1);
    EXPECT_EQ(keys[2], unzipper::crc32(0x34567890u, static_cast<int8_t>(k1 >> 24)));
}

TEST(ZipCryptoTest, KeystreamByteUsesTheLow16BitsOfKey2) {
    // t = 0x5678 | 2 = 0x567A; t * (t ^ 1) = 0x567A * 0x567B = 0x1D36889E.
    EXPECT_EQ(unzipper::DecryptByte(0x12345678u), 0x88);
    // Bits 8 to 15 of the product 0x1D36889E give 0x88; changing only the high half of key2 must
    // leave that byte the same.
    EXPECT_EQ(unzipper::DecryptByte(0xFFFF5678u), 0x88);
}

TEST(InflateChunkTest, CountsAreCappedAtSixteenBitsEach) {
    const unzippertest::Bytes plain = unzippertest::MakeNoise(2, 300000);
    // Level 0 gives stored blocks, so 300000 noise bytes deflate to more than 0xFFFF bytes, and
    // the 200000-byte output buffer is also above 0xFFFF. Both counts could overflow 16 bits
    // unless InflateChunk caps them.
    const unzippertest::Bytes z = unzippertest::RawDeflate(plain, 0);  // stored blocks
    z_stream zs{};
    ASSERT_EQ(inflateInit2(&zs, -15), Z_OK);
    std::vector<uint8_t> out(200000);
    const int64_t r = unzipper::InflateChunk(&zs, z.data(), static_cast<uint32_t>(z.size()), out.data(),
                                             static_cast<uint32_t>(out.size()));
    ASSERT_GE(r, 0);
    // The packed result keeps consumed in bits 16 to 31 and produced in bits 0 to 15; nothing may
    // be set above bit 31.
    EXPECT_EQ(r >> 32, 0);
    const uint32_t consumed = static_cast<uint32_t>(r >> 16) & 0xFFFF;
    const uint32_t produced = static_cast<uint32_t>(r) & 0xFFFF;
    // The packed counts are what zlib really did, and one of them hit the cap.
    EXPECT_TRUE(consumed == 0xFFFF || produced == 0xFFFF) << consumed << " " << produced;
    // zlib's running totals must equal the packed counts, so the caps limit how far inflate ran
    // rather than only truncating what is reported.
    EXPECT_EQ(zs.total_in, consumed);
    EXPECT_EQ(zs.total_out, produced);
    // The bytes produced so far must be a prefix of the original noise.
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + produced, plain.begin()));
    inflateEnd(&zs);
}

}  // namespace
