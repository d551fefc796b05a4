// JPEG and PNG conversion with images made by the system libjpeg and libpng.
#include "com/gdi/GDIImage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "GdiCanvas.h"
#include "ImageFixtures.h"
#include "com/gdi/GDIBitmap.h"
#include "com/gdi/VGDIObject.h"
#include "vos/VMem.h"

using namespace _tamsu_vi;
using gditest::Canvas;
using gditest::JpegKind;
using gditest::PngSpec;

namespace {

// The index adds 2 for the lower half and 1 for the right half, so (12, 3) picks 1, green, and
// (12, 12) picks 3, white.
void Quadrants(int x, int y, uint8_t out[3]) {
    // Four flat colours in 8 x 8 blocks: red, green / blue, white.
    static const uint8_t colours[4][3] = {{220, 20, 20}, {20, 220, 20}, {20, 20, 220}, {240, 240, 240}};
    const uint8_t* c = colours[(y >= 8 ? 2 : 0) + (x >= 8 ? 1 : 0)];
    std::memcpy(out, c, 3);
}

// Holds a converter's output so that an ASSERT that leaves the test early still frees it through
// CVMem::Deallocate. p stays null when conversion fails.
struct Buffer {
    char* p = nullptr;
    ~Buffer() { CVMem::Deallocate(p); }
};

// The directory for written files comes from VI_TEST_OUTPUT and falls back to /tmp when that
// variable is unset.
std::string OutputDir() {
    const char* d = std::getenv("VI_TEST_OUTPUT");
    return d != nullptr ? std::string(d) : std::string("/tmp");
}

// Each int is narrowed to a byte, so 256 would wrap to 0. This lets PNG rows be written as brace
// lists.
std::vector<uint8_t> Row(std::initializer_list<int> v) {
    std::vector<uint8_t> r;
    for (int x : v) r.push_back(static_cast<uint8_t>(x));
    return r;
}

}  // namespace

TEST(ImageConversion, JfifJpegsDecodeToThreeBytesAPixel) {
    for (JpegKind kind : {JpegKind::kBaseline, JpegKind::kProgressive, JpegKind::kGray}) {
        std::vector<uint8_t> jpg = gditest::MakeJpeg(16, 16, kind, Quadrants);
        ASSERT_FALSE(jpg.empty());
        // length goes in and out: it carries the JPEG size into the call and the decoded byte
        // count back, here 16 * 16 * 3 = 768.
        int length = static_cast<int>(jpg.size());
        unsigned w = 0, h = 0;
        int bits = 0;
        Buffer out;
        out.p = TranslateJpeg2BmpData(reinterpret_cast<char*>(jpg.data()), &length, &w, &h, &bits);
        // The kind is streamed into the message so that a failure names the JpegKind that broke.
        ASSERT_NE(out.p, nullptr) << static_cast<int>(kind);
        EXPECT_EQ(w, 16u);
        EXPECT_EQ(h, 16u);
        EXPECT_EQ(bits, 24);
        EXPECT_EQ(length, 16 * 16 * 3);
        const auto* px = reinterpret_cast<const uint8_t*>(out.p);
        // Rows are packed at 16 * 3 = 48 bytes with no padding. For example, at(12, 12, 2) reads
        // byte (12 * 16 + 12) * 3 + 2 = 614.
        auto at = [&](int x, int y, int c) { return static_cast<int>(px[(y * 16 + x) * 3 + c]); };
        // Pixel (3, 3) lies in the red block. For grey, the one sample is expected near that
        // block's first value, 220, and copied into all three channels.
        if (kind == JpegKind::kGray) {
            EXPECT_NEAR(at(3, 3, 0), 220, 8);
            EXPECT_EQ(at(3, 3, 0), at(3, 3, 1));
            EXPECT_EQ(at(3, 3, 0), at(3, 3, 2));
        } else {
            // The tolerance of 12 allows for lossy JPEG error. The blue block is checked on
            // channel 2, where its colour has 220, so the output keeps the R, G, B order of the
            // source colours.
            EXPECT_NEAR(at(3, 3, 0), 220, 12);  // red block
            EXPECT_NEAR(at(3, 3, 1), 20, 12);
            EXPECT_NEAR(at(12, 12, 2), 240, 12);  // white block
            EXPECT_NEAR(at(3, 12, 2), 220, 12);   // blue block
        }
    }
}

TEST(ImageConversion, NonJfifDataIsRefused) {
    std::vector<uint8_t> exif = gditest::MakeJpeg(8, 8, JpegKind::kExifOnly, Quadrants);
    // Bytes 0 and 1 are the start-of-image marker and byte 2 starts the next marker. Byte 3 is
    // that marker's code, which proves the file has no JFIF APP0 first.
    ASSERT_EQ(exif[3], 0xE1);  // APP1 right after the start of image
    std::vector<uint8_t> junk(64, 0x55);
    std::vector<uint8_t> tiny = {0xFF, 0xD8, 0xFF};
    // The loop runs over pointers so that the vectors are not copied.
    for (auto* data : {&exif, &junk, &tiny}) {
        int length = static_cast<int>(data->size());
        unsigned w = 0, h = 0;
        int bits = 0;
        EXPECT_EQ(TranslateJpeg2BmpData(reinterpret_cast<char*>(data->data()), &length, &w, &h, &bits), nullptr);
    }
    // A JFIF file cut short still decodes what it has or fails cleanly.
    std::vector<uint8_t> jpg = gditest::MakeJpeg(16, 16, JpegKind::kProgressive, Quadrants);
    // The cuts fall inside the headers (11 and 40 bytes), at half, and three bytes before the end.
    // A result may be null or partial, but any returned buffer must match its reported size.
    for (size_t cut : {size_t(11), size_t(40), jpg.size() / 2, jpg.size() - 3}) {
        // The copy holds only the first cut bytes, so the decoder sees data that really ends
        // there.
        std::vector<uint8_t> part(jpg.begin(), jpg.begin() + static_cast<long>(cut));
        int length = static_cast<int>(part.size());
        unsigned w = 0, h = 0;
        int bits = 0;
        Buffer out;
        out.p = TranslateJpeg2BmpData(reinterpret_cast<char*>(part.data()), &length, &w, &h, &bits);
        if (out.p != nullptr) {
            EXPECT_EQ(length, static_cast<int>(w * h * 3));
        }
    }
}

TEST(ImageConversion, AJpegHeaderNamingAHugeImageIsRefused) {
    // A few hundred bytes naming 16384 x 16384 pixels (768 MiB decoded):
    // refused before any buffer is made for it.
    std::vector<uint8_t> jpg = gditest::MakeJpeg(16, 16, JpegKind::kBaseline, Quadrants);
    // The scan starts after the two start-of-image bytes and looks for FF C0, the baseline frame
    // header. The bound sof + 9 keeps the writes below in range.
    size_t sof = 2;
    while (sof + 9 < jpg.size() && !(jpg[sof] == 0xFF && jpg[sof + 1] == 0xC0)) ++sof;
    ASSERT_LT(sof + 9, jpg.size());
    // In that header, the marker (2 bytes), length (2) and precision (1) come before a big-endian
    // height at +5 and width at +7. Writing 0x40 0x00 makes each 0x4000, which is 16384.
    for (size_t at : {sof + 5, sof + 7}) {
        jpg[at] = 0x40;
        jpg[at + 1] = 0x00;
    }
    int length = static_cast<int>(jpg.size());
    unsigned w = 0, h = 0;
    int bits = 0;
    EXPECT_EQ(TranslateJpeg2BmpData(reinterpret_cast<char*>(jpg.data()), &length, &w, &h, &bits), nullptr);
}

TEST(ImageConversion, PalettePngUnpacksFourBitPixels) {
    PngSpec spec;
    spec.width = 4;
    spec.height = 2;
    spec.colourType = 3;
    spec.bitDepth = 4;
    // The palette has three RGB entries: index 0 is red, 1 is green, 2 is blue.
    spec.palette = {255, 0, 0, 0, 255, 0, 0, 0, 255};
    // Pixels 0 1 2 0 / 2 2 1 1, two to a byte, high bits first.
    std::vector<uint8_t> png = gditest::MakePng(spec, {Row({0x01, 0x20}), Row({0x22, 0x11})});
    int length = static_cast<int>(png.size());
    Buffer out;
    out.p = TranslatePng2BmpData(reinterpret_cast<char*>(png.data()), &length);
    ASSERT_NE(out.p, nullptr);
    // Each pixel becomes one 4-byte word, giving 4 * 2 * 4 = 32 bytes.
    EXPECT_EQ(length, 4 * 2 * 4);  // no alpha plane
    const auto* px = reinterpret_cast<const uint32_t*>(out.p);
    // Read as uint32, each word has alpha 0xFF in the top byte and red in bits 16 to 23, so
    // palette red gives 0xFFFF0000.
    const uint32_t want[8] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFF0000u,
                              0xFF0000FFu, 0xFF0000FFu, 0xFF00FF00u, 0xFF00FF00u};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(px[i], want[i]) << i;
}

// Each case is a 2 x 1 image, so the output is 2 words, 8 bytes.
TEST(ImageConversion, OtherPixelLayouts) {
    struct Case {
        int colourType, bitDepth;
        std::vector<uint8_t> row;
        uint32_t first, second;
    } cases[] = {
        {0, 1, Row({0x80}), 0xFFFFFFFFu, 0xFF000000u},  // 1-bit grey, scaled
        {0, 8, Row({0x40, 0xC0}), 0xFF404040u, 0xFFC0C0C0u},
        {4, 8, Row({0x30, 0x00, 0x90, 0xFF}), 0xFF303030u, 0xFF909090u},  // grey and alpha
        {2, 8, Row({1, 2, 3, 4, 5, 6}), 0xFF010203u, 0xFF040506u},
    };
    // In the 1-bit case, 0x80 sets only the first pixel's bit and 1 scales to 255. In the
    // grey-and-alpha case, the alpha bytes are dropped: 0x30 with alpha 0 still gives 0xFF303030.
    for (const Case& c : cases) {
        PngSpec spec;
        spec.width = 2;
        spec.height = 1;
        spec.colourType = c.colourType;
        spec.bitDepth = c.bitDepth;
        std::vector<uint8_t> png = gditest::MakePng(spec, {c.row});
        int length = static_cast<int>(png.size());
        Buffer out;
        out.p = TranslatePng2BmpData(reinterpret_cast<char*>(png.data()), &length);
        ASSERT_NE(out.p, nullptr) << c.colourType << "/" << c.bitDepth;
        const auto* px = reinterpret_cast<const uint32_t*>(out.p);
        EXPECT_EQ(px[0], c.first);
        EXPECT_EQ(px[1], c.second);
        EXPECT_EQ(length, 8);
    }
}

TEST(ImageConversion, RgbaPngBecomesABitmapThatBlends) {
    PngSpec spec;
    spec.width = 2;
    spec.height = 1;
    spec.colourType = 6;
    std::vector<uint8_t> png = gditest::MakePng(spec, {Row({255, 0, 0, 255, 0, 0, 255, 0})});
    int length = static_cast<int>(png.size());
    // With an alpha channel, TranslatePng2Bmp returns a tagGDIBITMAP that carries a separate
    // pAlpha plane. Here it holds one byte a pixel, 255 and 0.
    auto* bmp = static_cast<tagGDIBITMAP*>(TranslatePng2Bmp(png.data(), &length));
    ASSERT_NE(bmp, nullptr);
    ASSERT_NE(bmp->pAlpha, nullptr);
    EXPECT_EQ(bmp->pAlpha[0], 255);
    EXPECT_EQ(bmp->pAlpha[1], 0);
    // The green background shows which pixels the blit left alone. The expected red byte is 0xFE,
    // the value the blend gives at full alpha.
    Canvas c(2, 1, 0xFF00FF00u);
    GDIBitBlt(c.dc, 0, 0, 2, 1, bmp, 0, 0, VSRCCOPY);
    EXPECT_EQ(c.At(0, 0), 0xFFFE0000u);  // opaque red
    EXPECT_EQ(c.At(1, 0), 0xFF00FF00u);  // transparent: untouched
    GDIDeleteBitmap(bmp);

    CVBitmap wrapped;
    // LoadPng reports success as 1 when loading from memory.
    ASSERT_EQ(wrapped.LoadPng(png.data(), static_cast<int>(png.size())), 1);
    EXPECT_EQ(wrapped.GetBitmapSize().cx, 2);
}

TEST(ImageConversion, InterlacedPngMatchesThePlainOne) {
    PngSpec spec;
    // A size of 13 x 11, not a multiple of 8, leaves the Adam7 passes with partial blocks at the
    // right and bottom edges.
    spec.width = 13;
    spec.height = 11;
    spec.colourType = 0;
    std::vector<std::vector<uint8_t>> rows;
    for (int y = 0; y < spec.height; ++y) {
        std::vector<uint8_t> r;
        // The largest value is 12 * 17 + 10 * 5 = 254, so it fits a byte, and neighbouring pixels
        // differ, so a misplaced pixel changes the bytes.
        for (int x = 0; x < spec.width; ++x) r.push_back(static_cast<uint8_t>(x * 17 + y * 5));
        rows.push_back(r);
    }
    std::vector<uint8_t> plain = gditest::MakePng(spec, rows);
    spec.interlaced = true;
    std::vector<uint8_t> laced = gditest::MakePng(spec, rows);
    int l1 = static_cast<int>(plain.size()), l2 = static_cast<int>(laced.size());
    Buffer a, b;
    a.p = TranslatePng2BmpData(reinterpret_cast<char*>(plain.data()), &l1);
    b.p = TranslatePng2BmpData(reinterpret_cast<char*>(laced.data()), &l2);
    ASSERT_NE(a.p, nullptr);
    ASSERT_NE(b.p, nullptr);
    // Equal length and equal bytes mean that deinterlacing put every pixel where plain decoding
    // did.
    ASSERT_EQ(l1, l2);
    EXPECT_EQ(std::memcmp(a.p, b.p, static_cast<size_t>(l1)), 0);

    // Interlaced images of other pixel sizes are not converted.
    PngSpec rgb;
    rgb.width = 3;
    rgb.height = 3;
    rgb.interlaced = true;
    // Rows of 9 bytes hold three 3-byte pixels. Such an image is expected to come back null.
    std::vector<uint8_t> png =
        gditest::MakePng(rgb, {std::vector<uint8_t>(9, 7), std::vector<uint8_t>(9, 7), std::vector<uint8_t>(9, 7)});
    int length = static_cast<int>(png.size());
    EXPECT_EQ(TranslatePng2BmpData(reinterpret_cast<char*>(png.data()), &length), nullptr);
}

TEST(ImageConversion, TruncatedPngIsRefusedCleanly) {
    PngSpec spec;
    spec.width = 32;
    spec.height = 32;
    spec.colourType = 6;
    std::vector<std::vector<uint8_t>> rows(32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 128; ++x) rows[y].push_back(static_cast<uint8_t>(x * 13 + y * 7));
    std::vector<uint8_t> png = gditest::MakePng(spec, rows);
    // The cut grows in steps of 7 while cut + 12 is below the size, so each copy lacks at least
    // the final 12 bytes, the size of the PNG end chunk. All three converters must refuse it.
    for (size_t cut = 0; cut + 12 < png.size(); cut += 7) {
        // The cut copy lives in a block of exactly its size, so any read
        // past its end is caught by the address sanitizer.
        std::vector<uint8_t> part(png.begin(), png.begin() + static_cast<long>(cut));
        // Allocating cut + 1 gives a real block even at cut 0. The copy is skipped then because an
        // empty vector's data() may be null.
        char* exact = static_cast<char*>(std::malloc(cut + 1));
        if (cut > 0) std::memcpy(exact, part.data(), cut);
        // length is reset before each call because every converter overwrites it.
        int length = static_cast<int>(cut);
        EXPECT_EQ(TranslatePng2BmpData(exact, &length), nullptr) << cut;
        length = static_cast<int>(cut);
        // These are only passed as outputs and are never read.
        unsigned w, h;
        int depth;
        EXPECT_EQ(TranslatePng2PngData(exact, &length, &w, &h, &depth), nullptr) << cut;
        length = static_cast<int>(cut);
        EXPECT_EQ(TranslatePng2Bmp(reinterpret_cast<unsigned char*>(exact), &length), nullptr);
        std::free(exact);
    }
}

TEST(ImageConversion, PngToPlainBytes) {
    PngSpec pal;
    pal.width = 2;
    pal.height = 1;
    pal.colourType = 3;
    // The palette has two entries, (10, 20, 30) and (40, 50, 60). The row 1, 0 therefore yields
    // them in reverse order.
    pal.palette = {10, 20, 30, 40, 50, 60};
    std::vector<uint8_t> png = gditest::MakePng(pal, {Row({1, 0})});
    int length = static_cast<int>(png.size());
    unsigned w = 0, h = 0;
    int depth = 0;
    Buffer out;
    out.p = TranslatePng2PngData(reinterpret_cast<char*>(png.data()), &length, &w, &h, &depth);
    ASSERT_NE(out.p, nullptr);
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(h, 1u);
    EXPECT_EQ(depth, 8);
    ASSERT_EQ(length, 6);
    EXPECT_EQ(std::vector<uint8_t>(out.p, out.p + 6), Row({40, 50, 60, 10, 20, 30}));

    PngSpec rgba;
    rgba.width = 1;
    rgba.height = 1;
    rgba.colourType = 6;
    rgba.bitDepth = 16;
    png = gditest::MakePng(rgba, {Row({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0})});
    length = static_cast<int>(png.size());
    Buffer out2;
    out2.p = TranslatePng2PngData(reinterpret_cast<char*>(png.data()), &length, &w, &h, &depth);
    ASSERT_NE(out2.p, nullptr);
    // For RGBA at 16 bits, depth reports 4 * 16 = 64 bits, while the bytes keep only the high byte
    // of each channel, 4 for the one pixel.
    EXPECT_EQ(depth, 64);
    ASSERT_EQ(length, 4);
    EXPECT_EQ(std::vector<uint8_t>(out2.p, out2.p + 4), Row({0x12, 0x56, 0x9A, 0xDE}));
}

TEST(ImageConversion, SavedPngReadsBack) {
    // Top-down 32-bit pixels B, G, R, A.
    const uint32_t px[6] = {0xFF102030u, 0xFF405060u, 0xFF708090u, 0x00A0B0C0u, 0xFFD0E0F0u, 0xFF010203u};
    CVString path((OutputDir() + "/gdi_saved.png").c_str());
    // The pixel 0x00A0B0C0 has alpha 0, yet it reads back with alpha 0xFF, so the check ORs
    // 0xFF000000 into every expected word.
    ASSERT_EQ(SaveBmp2Png(reinterpret_cast<char*>(const_cast<uint32_t*>(px)), 3, 2, 32, path), 1);
    CVBitmap bmp;
    // The CVString converts to a wide path for the file loader.
    ASSERT_EQ(bmp.LoadPng(static_cast<const unsigned short*>(path)), 1);
    const auto* back = static_cast<const uint32_t*>(bmp.GetBits());
    for (int i = 0; i < 6; ++i) EXPECT_EQ(back[i], px[i] | 0xFF000000u) << i;

    // Bottom-up rows with R, G, B in the first three bytes.
    const uint8_t rgb[2][3] = {{1, 2, 3}, {4, 5, 6}};
    CVString path2((OutputDir() + "/gdi_saved_buffer.png").c_str());
    // One pixel wide and two rows high, at 24 bits. Row 0 of the buffer is the bottom row of the
    // image.
    ASSERT_EQ(SaveBufferBmp2Png(reinterpret_cast<char*>(const_cast<uint8_t*>(&rgb[0][0])), 1, 2, 24, path2), 1);
    CVBitmap bmp2;
    ASSERT_EQ(bmp2.LoadPng(static_cast<const unsigned short*>(path2)), 1);
    const auto* back2 = static_cast<const uint32_t*>(bmp2.GetBits());
    EXPECT_EQ(back2[0], 0xFF040506u);  // the last row comes first
    EXPECT_EQ(back2[1], 0xFF010203u);

    // Both failures return 0: a directory that cannot be written to, and a 16-bit source depth.
    CVString nowhere("/nonexistent-dir/x.png");
    EXPECT_EQ(SaveBmp2Png(reinterpret_cast<char*>(const_cast<uint32_t*>(px)), 3, 2, 32, nowhere), 0);
    EXPECT_EQ(SaveBmp2Png(reinterpret_cast<char*>(const_cast<uint32_t*>(px)), 3, 2, 16, path), 0);
}

TEST(ImageConversion, RowConvertersRefuseLayoutsTheyDoNotKnow) {
    // pixelDepth is 48 with no palette, a layout the row converters return 0 for.
    tagPngRowFormat f{48, 2, nullptr, 0};
    uint8_t row[12] = {};
    uint32_t out[2];
    uint8_t alpha[2];
    EXPECT_EQ(Translate2Bits(f, row, 2, out), 0);
    EXPECT_EQ(Translate2BitsAlpha(f, row, 2, out, alpha), 0);
    f.pixelDepth = 24;
    // A 24-bit pixelDepth is refused by the interlace converter, matching the refused interlaced
    // RGB PNG above.
    EXPECT_EQ(Translate2Bits_Interlace(f, row, 2, 0, out), 0);
    // A palette index beyond the palette gives black, not a read past it.
    const uint8_t pal[3] = {9, 9, 9};
    // The palette has one entry of three bytes, so index 200 lies far beyond it.
    tagPngRowFormat p{8, 3, pal, 1};
    uint8_t idx[2] = {0, 200};
    ASSERT_EQ(Translate2Bits(p, idx, 2, out), 1);
    EXPECT_EQ(out[0], 0xFF090909u);
    EXPECT_EQ(out[1], 0xFF000000u);
}
