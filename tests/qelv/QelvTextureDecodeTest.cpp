// Software decoding of ETC1 and PVRTC data. The expected texels are worked
// out by hand from the published formats: ETC1 base colours, tables and
// indices; PVRTC colours A and B, bilinear upscaling between block centres,
// modulation and Morton block order.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "QelvTextureDecompress.h"
#include "TextureFixtures.h"

namespace {

using qelvtest::pvrtcBlock;
using qelvtest::pvrtcOpaque;

struct Texel {
    int r, g, b, a;
};

Texel texelAt(const std::vector<uint8_t>& image, int width, int x, int y) {
    const uint8_t* p = &image[(static_cast<size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

#define EXPECT_TEXEL(image, width, x, y, R, G, B, A)         \
    do {                                                     \
        Texel t_ = texelAt(image, width, x, y);              \
        EXPECT_EQ(t_.r, R) << "texel " << (x) << "," << (y); \
        EXPECT_EQ(t_.g, G) << "texel " << (x) << "," << (y); \
        EXPECT_EQ(t_.b, B) << "texel " << (x) << "," << (y); \
        EXPECT_EQ(t_.a, A) << "texel " << (x) << "," << (y); \
    } while (0)

// ---- ETC1 ----

TEST(QelvEtc1Test, BlocksDecodeToTheirColours) {
    struct Case {
        uint8_t block[8];
        Texel everywhere;
    };
    const Case cases[] = {
        {{0xF8, 0xF8, 0xF8, 0x02, 0, 0, 0, 0}, {255, 255, 255, 255}},
        {{0x78, 0x78, 0xF8, 0x26, 0, 0, 0, 0}, {128, 128, 255, 255}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out(4 * 4 * 4, 0);
        ASSERT_EQ(QelvDecompressETC(c.block, 4, 4, out.data(), 0), 8);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) EXPECT_TEXEL(out, 4, x, y, c.everywhere.r, c.everywhere.g, c.everywhere.b, 255);
        }
    }
}

TEST(QelvEtc1Test, IndividualModeWithPerTexelIndices) {
    // Sub-blocks side by side (no flip): left base (8, 4, 2) x 17 with table
    // 0 {2, 8, -2, -8}; right base (15, 0, 10) x 17 with table 2 {9, 29, -9,
    // -29}. Texel i = x * 4 + y: index 1 at (1, 0), index 2 at (2, 1), index 3
    // at (3, 3), index 0 elsewhere.
    const uint8_t block[8] = {0x8F, 0x40, 0x2A, 0x08, 0x82, 0x00, 0x80, 0x10};
    std::vector<uint8_t> out(64, 0);
    ASSERT_EQ(QelvDecompressETC(block, 4, 4, out.data(), 0), 8);
    EXPECT_TEXEL(out, 4, 0, 0, 138, 70, 36, 255);
    EXPECT_TEXEL(out, 4, 1, 0, 144, 76, 42, 255);
    EXPECT_TEXEL(out, 4, 0, 3, 138, 70, 36, 255);
    EXPECT_TEXEL(out, 4, 2, 1, 246, 0, 161, 255);
    EXPECT_TEXEL(out, 4, 3, 3, 226, 0, 141, 255);
    EXPECT_TEXEL(out, 4, 3, 0, 255, 9, 179, 255);
}

TEST(QelvEtc1Test, FlippedSubBlocksAreStacked) {
    // Differential with flip: red 16 above, 16 + 3 below; table 0, index 0.
    const uint8_t block[8] = {0x83, 0x00, 0x00, 0x03, 0, 0, 0, 0};
    std::vector<uint8_t> out(64, 0);
    QelvDecompressETC(block, 4, 4, out.data(), 0);
    for (int x = 0; x < 4; ++x) {
        EXPECT_TEXEL(out, 4, x, 1, 134, 2, 2, 255);
        EXPECT_TEXEL(out, 4, x, 2, 158, 2, 2, 255);
    }
}

TEST(QelvEtc1Test, SizesAndByteCounts) {
    struct Case {
        int width, height, consumed;
    };
    const Case cases[] = {{2, 2, 8}, {64, 64, 2048}, {4, 8, 16}, {1, 1, 8}, {6, 5, 32}, {5, 4, 16}};
    for (const Case& c : cases) {
        const int blocks = ((c.width + 3) / 4) * ((c.height + 3) / 4);
        std::vector<uint8_t> source = qelvtest::etcBlocks(qelvtest::kEtcWhite, static_cast<size_t>(blocks));
        // Exactly the image: the sanitizer build catches any write past it.
        std::vector<uint8_t> out(static_cast<size_t>(c.width) * c.height * 4, 0);
        EXPECT_EQ(QelvDecompressETC(source.data(), c.width, c.height, out.data(), 0), c.consumed)
            << c.width << "x" << c.height;
        EXPECT_TEXEL(out, c.width, c.width - 1, c.height - 1, 255, 255, 255, 255);
    }
}

TEST(QelvEtc1Test, EdgeBlocksAreClippedToTheImage) {
    // 6 x 5: blocks 2 x 2; block (1, 1) is red-ish, the others white. Its
    // texels at local (0, 0) and (1, 0) land at (4, 4) and (5, 4).
    const uint8_t red[8] = {0xF8, 0x00, 0x00, 0x02, 0, 0, 0, 0};
    std::vector<uint8_t> source = qelvtest::etcBlocks(qelvtest::kEtcWhite, 3);
    source.insert(source.end(), red, red + 8);
    std::vector<uint8_t> out(6 * 5 * 4, 0);
    ASSERT_EQ(QelvDecompressETC(source.data(), 6, 5, out.data(), 0), 32);
    EXPECT_TEXEL(out, 6, 4, 4, 255, 2, 2, 255);
    EXPECT_TEXEL(out, 6, 5, 4, 255, 2, 2, 255);
    EXPECT_TEXEL(out, 6, 3, 4, 255, 255, 255, 255);
    EXPECT_TEXEL(out, 6, 5, 3, 255, 255, 255, 255);
}

TEST(QelvEtc1Test, TwoByTwoTakesTheTopLeftOfItsBlock) {
    // Rows differ by flip: the top two rows red 16, the lower two red 19.
    const uint8_t block[8] = {0x83, 0x00, 0x00, 0x03, 0, 0, 0, 0};
    std::vector<uint8_t> out(2 * 2 * 4, 0);
    ASSERT_EQ(QelvDecompressETC(block, 2, 2, out.data(), 0), 8);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) EXPECT_TEXEL(out, 2, x, y, 134, 2, 2, 255);
    }
}

// ---- PVRTC ----

std::vector<uint8_t> uniformPvrtc(int blocks, uint32_t modulation, uint32_t colour) {
    std::vector<uint8_t> out;
    for (int i = 0; i < blocks; ++i) pvrtcBlock(&out, modulation, colour);
    return out;
}

TEST(QelvPvrtcTest, EqualColoursDecodeToThatColourWidened) {
    struct Case {
        const char* name;
        uint32_t colour;
        Texel expected;
    };
    // Opaque A (10, 20, 9 of 4 bits) and B (10, 20, 19): 5 bits widen to 8 by
    // replication (10 -> 82, 20 -> 165, 19 -> 156), 4-bit blue first to 5.
    // Translucent A (alpha 5, 9, 3, blue 6 of 3 bits) and B (5, 9, 3, 13):
    // red 9 -> 19 -> 156, green 3 -> 6 -> 49, blue 6 -> 27 -> 222, alpha
    // 5 -> 10 of 4 bits -> 170.
    const Case cases[] = {
        {"opaque", pvrtcOpaque(10, 20, 9, 10, 20, 19), {82, 165, 156, 255}},
        {"translucent",
         (5u << 12) | (9u << 8) | (3u << 4) | (6u << 1) | ((5u << 28) | (9u << 24) | (3u << 20) | (13u << 16)),
         {156, 49, 222, 170}},
    };
    for (const Case& c : cases) {
        for (int twoBit = 0; twoBit < 2; ++twoBit) {
            const int width = twoBit ? 32 : 16, height = 16;
            const int blocks = (width / (twoBit ? 8 : 4)) * (height / 4);
            std::vector<uint8_t> source = uniformPvrtc(blocks, 0x9C3A5E71u, c.colour);
            std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4, 0);
            QelvDecompressPVRTC(source.data(), twoBit, width, height, out.data());
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    Texel t = texelAt(out, width, x, y);
                    ASSERT_TRUE(t.r == c.expected.r && t.g == c.expected.g && t.b == c.expected.b &&
                                t.a == c.expected.a)
                        << c.name << (twoBit ? " 2bpp" : " 4bpp") << " at " << x << "," << y << ": " << t.r << " "
                        << t.g << " " << t.b << " " << t.a;
                }
            }
        }
    }
}

TEST(QelvPvrtcTest, FourBitModulationMixesTheColours) {
    // A black, B white; in every row of every block the values 0, 1, 2, 3.
    struct Case {
        uint32_t modeBit;
        Texel column[4];
    };
    const Case cases[] = {
        // Weights 0, 3, 5, 8 of 8.
        {0, {{0, 0, 0, 255}, {95, 95, 95, 255}, {159, 159, 159, 255}, {255, 255, 255, 255}}},
        // Punch-through: 0, 4, 4 with alpha 0, 8.
        {1, {{0, 0, 0, 255}, {127, 127, 127, 255}, {127, 127, 127, 0}, {255, 255, 255, 255}}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> source = uniformPvrtc(4, 0xE4E4E4E4u, pvrtcOpaque(0, 0, 0, 31, 31, 31, c.modeBit));
        std::vector<uint8_t> out(8 * 8 * 4, 0);
        QelvDecompressPVRTC(source.data(), 0, 8, 8, out.data());
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                const Texel& e = c.column[x % 4];
                EXPECT_TEXEL(out, 8, x, y, e.r, e.g, e.b, e.a);
            }
        }
    }
}

TEST(QelvPvrtcTest, ColoursAreInterpolatedBetweenBlockCentres) {
    // 8 x 8 at 4 bpp: the left column of blocks has red 0, the right red 16,
    // every texel colour A. A block's colour sits at its texel (2, 2); between
    // centres red rises by a quarter of 16 per texel, wrapping at the edges:
    // 16 x 16 weights give 0, 64, 128, 192, 256, widened as 0, 33, 66, 99, 132.
    std::vector<uint8_t> source;
    // Morton order of 2 x 2 blocks: (0, 0), (0, 1), (1, 0), (1, 1).
    const uint32_t left = pvrtcOpaque(0, 0, 0, 0, 0, 0), right = pvrtcOpaque(16, 0, 0, 0, 0, 0);
    pvrtcBlock(&source, 0, left);
    pvrtcBlock(&source, 0, left);
    pvrtcBlock(&source, 0, right);
    pvrtcBlock(&source, 0, right);
    std::vector<uint8_t> out(8 * 8 * 4, 0);
    QelvDecompressPVRTC(source.data(), 0, 8, 8, out.data());
    const int expected[8] = {66, 33, 0, 33, 66, 99, 132, 99};
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) EXPECT_EQ(texelAt(out, 8, x, y).r, expected[x]) << x << "," << y;
    }
}

// Block index of block (x, y) in Morton order: y on the even bits and x on
// the odd ones up to the smaller dimension, the rest of the larger
// coordinate above.
uint32_t mortonIndex(uint32_t blocksX, uint32_t blocksY, uint32_t x, uint32_t y) {
    uint32_t index = 0, shift = 0;
    for (uint32_t bit = 1; bit < (blocksX < blocksY ? blocksX : blocksY); bit <<= 1, ++shift) {
        if (y & bit) index |= 1u << (2 * shift);
        if (x & bit) index |= 1u << (2 * shift + 1);
    }
    return index | ((blocksX < blocksY ? y : x) >> shift) << (2 * shift);
}

TEST(QelvPvrtcTest, BlocksAreReadInMortonOrder) {
    struct Case {
        int twoBit, width, height;
    };
    const Case cases[] = {{0, 16, 8}, {0, 8, 16}, {0, 32, 32}, {1, 32, 8}, {1, 16, 16}};
    for (const Case& c : cases) {
        const uint32_t bw = c.twoBit ? 8 : 4;
        const uint32_t bx = c.width / bw, by = c.height / 4;
        // Block k = x + y * bx gets red k mod 32 and green k / 32, stored at
        // its Morton index; its centre texel shows that colour alone.
        std::vector<uint8_t> source(bx * by * 8, 0);
        for (uint32_t y = 0; y < by; ++y) {
            for (uint32_t x = 0; x < bx; ++x) {
                const uint32_t k = x + y * bx;
                std::vector<uint8_t> block;
                pvrtcBlock(&block, 0, pvrtcOpaque(k & 31u, k >> 5, 0, 0, 0, 0));
                std::memcpy(&source[mortonIndex(bx, by, x, y) * 8], block.data(), 8);
            }
        }
        std::vector<uint8_t> out(static_cast<size_t>(c.width) * c.height * 4, 0);
        QelvDecompressPVRTC(source.data(), c.twoBit, c.width, c.height, out.data());
        auto widen = [](uint32_t v) { return static_cast<int>((v << 3) | (v >> 2)); };
        for (uint32_t y = 0; y < by; ++y) {
            for (uint32_t x = 0; x < bx; ++x) {
                const uint32_t k = x + y * bx;
                const Texel t = texelAt(out, c.width, x * bw + bw / 2, y * 4 + 2);
                EXPECT_TRUE(t.r == widen(k & 31u) && t.g == widen(k >> 5))
                    << c.width << "x" << c.height << (c.twoBit ? " 2bpp" : " 4bpp") << " block " << x << "," << y;
            }
        }
    }
}

TEST(QelvPvrtcTest, TwoBitModulationModes) {
    // 16 x 8 at 2 bpp, A black, B white, every block alike.
    struct Case {
        const char* name;
        uint32_t modulation;
        uint32_t modeBit;
        // Expected grey by (x odd, y odd).
        int evenEven, oddEven, evenOdd, oddOdd;
    };
    // Interpolated words: stored texels (x + y even) hold 0 on even rows and
    // 3 on odd rows (stored indices 4-7 and 12-15).
    const uint32_t stored = (0xFFu << 8) | (0xFFu << 24);
    const Case cases[] = {
        // Direct: one bit per texel, set on odd columns.
        {"direct", 0xAAAAAAAAu, 0, 0, 255, 0, 255},
        // Four neighbours: two of 0 and two of 8 average to 4.
        {"four neighbours", stored, 1, 0, 127, 127, 255},
        // Flag bit 0 set, centre flag clear: horizontal neighbours only.
        {"horizontal", stored | 1u, 1, 0, 0, 255, 255},
        // Both flags set: vertical neighbours only.
        {"vertical", stored | 1u | (1u << 20), 1, 0, 255, 0, 255},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> source = uniformPvrtc(4, c.modulation, pvrtcOpaque(0, 0, 0, 31, 31, 31, c.modeBit));
        std::vector<uint8_t> out(16 * 8 * 4, 0);
        QelvDecompressPVRTC(source.data(), 1, 16, 8, out.data());
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 16; ++x) {
                const int expected =
                    (y % 2 == 0) ? (x % 2 == 0 ? c.evenEven : c.oddEven) : (x % 2 == 0 ? c.evenOdd : c.oddOdd);
                EXPECT_EQ(texelAt(out, 16, x, y).r, expected) << c.name << " at " << x << "," << y;
            }
        }
    }
}

TEST(QelvPvrtcTest, ALevelSmallerThanTwoByTwoBlocksWritesOnlyItsTexels) {
    // A 1 x 1 level at 4 bpp is stored as 2 x 2 blocks (32 bytes); the output
    // is one texel, and the sanitizer build catches a write past it.
    std::vector<uint8_t> source = uniformPvrtc(4, 0, pvrtcOpaque(31, 0, 0, 0, 0, 0));
    ASSERT_EQ(source.size(), 32u);
    ASSERT_EQ(QelvPVRTC_ImageSize(0, 1, 1), 32u);
    std::vector<uint8_t> out(4, 0);
    QelvDecompressPVRTC(source.data(), 0, 1, 1, out.data());
    EXPECT_TEXEL(out, 1, 0, 0, 255, 0, 0, 255);
    // 2 bpp: 4 x 2 from 16 x 8.
    ASSERT_EQ(QelvPVRTC_ImageSize(1, 4, 2), 32u);
    std::vector<uint8_t> small(4 * 2 * 4, 0);
    QelvDecompressPVRTC(source.data(), 1, 4, 2, small.data());
    EXPECT_TEXEL(small, 4, 3, 1, 255, 0, 0, 255);
}

TEST(QelvPvrtcTest, NothingIsWrittenForNoRows) {
    std::vector<uint8_t> source = uniformPvrtc(4, 0, pvrtcOpaque(31, 0, 0, 0, 0, 0));
    std::vector<uint8_t> out(4, 0xEE);
    QelvDecompressPVRTC(source.data(), 0, 1, 0, out.data());
    EXPECT_EQ(out, std::vector<uint8_t>(4, 0xEE));
}

TEST(QelvTextureUtilTest, PowerOfTwo) {
    const uint32_t no[] = {0, 3, 6, 100, 0x80000001u};
    const uint32_t yes[] = {1, 2, 64, 0x80000000u};
    for (uint32_t n : no) EXPECT_EQ(util_number_is_power_2(n), 0) << n;
    for (uint32_t n : yes) EXPECT_EQ(util_number_is_power_2(n), 1) << n;
}

}  // namespace
