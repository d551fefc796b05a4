// The baseline encoder: header layout, quantisation and Huffman tables, bit
// output, the forward DCT and block coder, the image readers' colour handling,
// and whole pictures in every input format decoded back by libjpeg.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "EngineSupport.h"
#include "JpegDecodeHelper.h"
#include "JpegEnc.h"
#include "JpegFixture.h"

namespace {

using enginetest::FormatImage;
using enginetest::Rgb;

// Offsets of the marker segments in an encoded file.
struct Segments {
    // Each field holds the offset of the 0xFF that opens that marker; 0 stays when the marker is
    // not found, since the walk never looks at offset 0.
    size_t dqt = 0, dht = 0, sof = 0, sos = 0;
};
// Walks the marker segments from offset 2, just past SOI; a segment's big-endian length counts its
// own two length bytes but not the marker, so the next marker sits at i + 2 + length. The walk
// stops at SOS, because entropy-coded data with no length follows it, or at the first byte that is
// not 0xFF; if a marker repeats, its last offset wins.
Segments findSegments(const std::vector<uint8_t>& f) {
    Segments s;
    // i + 3 < size keeps both length bytes readable before they are used.
    for (size_t i = 2; i + 3 < f.size();) {
        if (f[i] != 0xFF) break;
        const uint8_t m = f[i + 1];
        if (m == 0xDB) s.dqt = i;
        if (m == 0xC4) s.dht = i;
        if (m == 0xC0) s.sof = i;
        if (m == 0xDA) {
            s.sos = i;
            break;
        }
        i += 2 + ((f[i + 2] << 8) | f[i + 3]);
    }
    return s;
}
// Reads the big-endian 16-bit value at offset at, the byte order JPEG uses for lengths and sizes.
int be16(const std::vector<uint8_t>& f, size_t at) { return (f[at] << 8) | f[at + 1]; }

// The lengths follow from the segment contents: DQT is 2 + 65 per table (67 for one, 132 for two);
// DHT is 2 plus 17 + symbols per table, so one DC table of 12 symbols and one AC table of 162 give
// 2 + 29 + 179 = 210, and two of each give 418. headerSize is the offset where entropy-coded data
// begins.
TEST(JpegEncHeader, LayoutForThreeAndOneComponents) {
    struct Case {
        int components, headerSize, dqtLength, dhtLength;
    } cases[] = {{3, 589, 132, 418}, {1, 306, 67, 210}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.components);
        Rgb rgb = enginetest::gradient(40, 24);
        // A 40 x 24 gradient in format 1, asked for with 16 x 16 MCUs at quality 200, so the
        // sampling byte shows whether the MCU setting was kept for each component count.
        const std::vector<uint8_t> f = enginetest::encodeImage(enginetest::toFormat(rgb, 1), 16, 16, c.components, 200);
        ASSERT_GT(f.size(), static_cast<size_t>(c.headerSize));
        EXPECT_EQ(0xFF, f[0]);
        EXPECT_EQ(0xD8, f[1]);
        EXPECT_EQ(0xFF, f[2]);
        EXPECT_EQ(0xDB, f[3]);
        const Segments s = findSegments(f);
        EXPECT_EQ(c.dqtLength, be16(f, s.dqt + 2));
        EXPECT_EQ(c.dhtLength, be16(f, s.dht + 2));
        EXPECT_EQ(8 + 3 * c.components, be16(f, s.sof + 2));
        // SOF holds precision, then height (24) before width (40), then the component count and,
        // per component, id, sampling byte and table number; sof + 11 is the first component's
        // sampling byte.
        EXPECT_EQ(8, f[s.sof + 4]);
        EXPECT_EQ(24, be16(f, s.sof + 5));
        EXPECT_EQ(40, be16(f, s.sof + 7));
        EXPECT_EQ(c.components, f[s.sof + 9]);
        // One component is coded with 8 x 8 MCUs whatever the setting.
        EXPECT_EQ(c.components == 3 ? 0x22 : 0x11, f[s.sof + 11]);
        // The SOS length is 6 plus 2 per component: 12 for three, 8 for one.
        EXPECT_EQ(6 + 2 * c.components, be16(f, s.sos + 2));
        // Entropy data starts after the SOS marker and its length-counted bytes: 589 = 575 + 2 +
        // 12 for three components, 306 = 296 + 2 + 8 for one.
        EXPECT_EQ(static_cast<size_t>(c.headerSize), s.sos + 2 + 6 + 2 * c.components);
        // The file ends with EOI.
        EXPECT_EQ(0xFF, f[f.size() - 2]);
        EXPECT_EQ(0xD9, f[f.size() - 1]);
    }
}

// Drives the encoder by hand into a 4096-byte memory stream, checking that the write size after
// the header and the scan position kept in the map agree with the three-component layout above.
TEST(JpegEncHeader, WriteSizeAfterHeaderAndMapScanPosition) {
    jpegfix::Work work;
    // Heap-allocated; it is destructed through the engine's destructor before it is deleted at the
    // end of the test.
    hlq_jio_JpegEnc* enc = new hlq_jio_JpegEnc;
    ASSERT_EQ(0, hlq_jio_construct_JpegEnc(enc, &work.env));
    ASSERT_EQ(0, hlq_jio_JpegEnc_init(enc));
    std::vector<uint8_t> out(4096);
    hlq_jio_OStreamMemory stream(&work.env);
    hlq_jio_OStreamMemory_setMemory(&stream, out.data(), out.data() + out.size());
    hlq_jio_OStreamMemory_open(&stream, "dummy.tmp");
    hlq_jio_JpegMap map;
    hlq_jio_construct_JpegMap(&map, &work.env);
    hlq_jio_JpegEnc_begin(enc, 1, 16, 16, 8, 8, 3, 256);
    hlq_jio_JpegEnc_header(enc, &stream, &map);
    // 589 is the three-component header size from LayoutForThreeAndOneComponents.
    EXPECT_EQ(589, hlq_jio_JpegEnc_getWriteSize(enc));
    EXPECT_EQ(1, map.scanCount);
    // The scan is recorded at 575, where the SOS marker starts: the header's 589 bytes less the 14
    // taken by the marker and its 12-byte segment.
    EXPECT_EQ(589 - 14, hlq_jio_JpegMap_scanPos(&map, 0));
    hlq_jio_JpegEnc_end(enc);
    // After end, the write size counts every byte the stream received, so it matches the stream
    // position.
    EXPECT_EQ(hlq_jio_OStreamMemory_tell(&stream), hlq_jio_JpegEnc_getWriteSize(enc));
    hlq_jio_destruct_JpegMap(&map);
    hlq_jio_destruct_JpegEnc(enc);
    delete enc;
    hlq_jio_destruct_OStreamMemory(&stream);
}

// quantStep scales a base entry by quality and keeps the result in 1..255: 128 leaves 16, 192 and
// 17 as they are, 64 doubles 16 and 17 but clamps 384 to 255, 256 gives 1, and 1 or 0 give 255.
TEST(JpegEncTables, QuantisationByQuality) {
    struct Case {
        int quality;
        int lumDc, lumLast, chromDc;
    } cases[] = {
        {128, 16, 192, 17}, {256, 1, 1, 1},     {1, 255, 255, 255}, {0, 255, 255, 255},
        {200, 7, 84, 7},    {100, 20, 245, 21}, {64, 32, 255, 34},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        // 16, 192 and 17 are the base values the DQT shows at quality 128: luminance DC, the last
        // luminance zigzag entry, and chrominance DC.
        EXPECT_EQ(c.lumDc, hlq_jio_JpegEnc_quantStep(16, c.quality));
        EXPECT_EQ(c.lumLast, hlq_jio_JpegEnc_quantStep(192, c.quality));
        EXPECT_EQ(c.chromDc, hlq_jio_JpegEnc_quantStep(17, c.quality));
    }
    // The DQT carries the tables in zigzag order: at 128 the base tables, with
    // the asymmetric entry (row 7, column 4 = 112; row 4, column 7 = 121).
    Rgb rgb = enginetest::gradient(8, 8);
    const std::vector<uint8_t> f = enginetest::encodeImage(enginetest::toFormat(rgb, 1), 8, 8, 3, 128);
    const Segments s = findSegments(f);
    // Each table follows its one-byte precision/number field, so luminance entries start 5 bytes
    // after the marker (marker 2, length 2, field 1) and chrominance entries 65 bytes later (64
    // entries plus the next field).
    const uint8_t* lum = &f[s.dqt + 5];
    const uint8_t* chrom = &f[s.dqt + 5 + 65];
    EXPECT_EQ(16, lum[0]);
    EXPECT_EQ(12, lum[1]);  // natural 1
    EXPECT_EQ(12, lum[2]);  // natural 8
    EXPECT_EQ(192, lum[63]);
    EXPECT_EQ(17, chrom[0]);
    EXPECT_EQ(1, f[s.dqt + 4 + 65]);  // table number 1
    // zigzag index of natural 60 (row 7, col 4) is 57; of natural 39 (row 4, col 7) is 54
    EXPECT_EQ(112, lum[57]);
    EXPECT_EQ(121, lum[54]);
    // At both ends of the quality range every entry of both tables reaches the same clamped value.
    for (int q : {256, 1}) {
        const std::vector<uint8_t> g = enginetest::encodeImage(enginetest::toFormat(rgb, 1), 8, 8, 3, q);
        const Segments t = findSegments(g);
        for (int k = 0; k < 64; ++k) {
            EXPECT_EQ(q == 256 ? 1 : 255, g[t.dqt + 5 + k]);
            EXPECT_EQ(q == 256 ? 1 : 255, g[t.dqt + 5 + 65 + k]);
        }
    }
}

// Each start function loads one standard table; getHuffmanTable gives how many codes there are of
// each length 1..16 and the symbols in code order. Each row of counts sums to the symbol count: 12
// for the DC tables, 162 for the AC ones.
TEST(JpegEncTables, StandardHuffmanCounts) {
    jpegfix::Work work;
    const uint8_t expected[4][16] = {
        {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
        {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
        {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 125},
        {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 119},
    };
    // Ordered like the rows of expected: luminance DC, chrominance DC, luminance AC, chrominance
    // AC.
    int32_t (*start[4])(hlq_jio_JpegHuffmanEnc*) = {
        hlq_jio_JpegHuffmanEnc_startLuminanceDC, hlq_jio_JpegHuffmanEnc_startChrominanceDC,
        hlq_jio_JpegHuffmanEnc_startLuminanceAC, hlq_jio_JpegHuffmanEnc_startChrominanceAC};
    const int symbols[4] = {12, 12, 162, 162};
    for (int t = 0; t < 4; ++t) {
        hlq_jio_JpegHuffmanEnc table;
        hlq_jio_construct_JpegHuffmanEnc(&table, &work.env);
        ASSERT_EQ(0, hlq_jio_JpegHuffmanEnc_init(&table));
        start[t](&table);
        uint8_t counts[16], list[256];
        hlq_jio_JpegHuffmanEnc_getHuffmanTable(&table, counts, list);
        EXPECT_EQ(0, std::memcmp(counts, expected[t], 16)) << t;
        EXPECT_EQ(symbols[t], table.count);
        // The luminance DC table lists symbols 0..11 in order; canonical assignment gives the
        // first 2-bit code 00 to symbol 0 and the only 9-bit code to symbol 11.
        if (t == 0) {
            for (int i = 0; i < 12; ++i) EXPECT_EQ(i, list[i]);
            EXPECT_EQ(0u, table.codes[0].code);  // 00
            EXPECT_EQ(2, table.codes[0].length);
            EXPECT_EQ(0x1FEu, table.codes[11].code);  // 111111110
            EXPECT_EQ(9, table.codes[11].length);
        }
        hlq_jio_destruct_JpegHuffmanEnc(&table);
    }
}

// Bits written through the bit output into memory.
struct BitSink {
    // Declared before stream so the environment exists when stream is built from it in its member
    // initialiser.
    jpegfix::Work work;
    // 16384 bytes hold the 3000 eleven-bit values of the bit-stream test, 4125 bytes before
    // stuffing.
    std::vector<uint8_t> out = std::vector<uint8_t>(16384);
    hlq_jio_OStreamMemory stream{&work.env};
    hlq_jio_JpegBitOStream bits;
    // The memory stream is opened over out before the bit stream is attached to it.
    BitSink() {
        hlq_jio_OStreamMemory_setMemory(&stream, out.data(), out.data() + out.size());
        hlq_jio_OStreamMemory_open(&stream, "dummy.tmp");
        hlq_jio_construct_JpegBitOStream(&bits, &work.env);
        hlq_jio_JpegBitOStream_open(&bits, &stream);
    }
    // The bit stream is destroyed first, as it is opened over the memory stream.
    ~BitSink() {
        hlq_jio_destruct_JpegBitOStream(&bits);
        hlq_jio_destruct_OStreamMemory(&stream);
    }
    // close flushes the partial last byte; tell then gives the number of bytes written, and only
    // those are returned.
    std::vector<uint8_t> close() {
        hlq_jio_JpegBitOStream_close(&bits);
        return std::vector<uint8_t>(out.begin(), out.begin() + hlq_jio_OStreamMemory_tell(&stream));
    }
};

TEST(JpegBitOStream, PaddingStuffingAndPosition) {
    {
        BitSink s;
        // The 3 bits 101 are padded with 1 bits to 10111111, 0xBF; pos counts bits written, 3 so
        // far.
        hlq_jio_JpegBitOStream_put(&s.bits, 5, 3);
        EXPECT_EQ(3, hlq_jio_JpegBitOStream_pos(&s.bits));
        EXPECT_EQ(std::vector<uint8_t>({0xBF}), s.close());
    }
    {
        BitSink s;
        // A 0xFF data byte is followed by a stuffed 0x00 so a decoder does not read it as a
        // marker.
        hlq_jio_JpegBitOStream_put(&s.bits, 0xFF, 8);
        hlq_jio_JpegBitOStream_put(&s.bits, 0x12, 8);
        // The stuffed 0x00 counts as a written byte.
        EXPECT_EQ(24, hlq_jio_JpegBitOStream_pos(&s.bits));
        EXPECT_EQ(std::vector<uint8_t>({0xFF, 0x00, 0x12}), s.close());
    }
    {
        // Enough bits to drain the buffer several times.
        BitSink s;
        // Each put keeps the low 11 bits, so values wrap at 2048 and the check compares with i &
        // 2047; 3000 x 11 = 33000 bits in all.
        for (int i = 0; i < 3000; ++i) hlq_jio_JpegBitOStream_put(&s.bits, static_cast<uint32_t>(i), 11);
        const int32_t pos = hlq_jio_JpegBitOStream_pos(&s.bits);
        const std::vector<uint8_t> bytes = s.close();
        // Unstuff and compare the bit string.
        std::vector<int> bitsRead;
        // Reads bits most significant first and skips the 0x00 that must follow every 0xFF.
        for (size_t i = 0; i < bytes.size(); ++i) {
            for (int b = 7; b >= 0; --b) bitsRead.push_back((bytes[i] >> b) & 1);
            if (bytes[i] == 0xFF) {
                ASSERT_LT(i + 1, bytes.size());
                EXPECT_EQ(0, bytes[i + 1]);
                ++i;
            }
        }
        for (int i = 0; i < 3000; ++i) {
            int v = 0;
            for (int b = 0; b < 11; ++b) v = (v << 1) | bitsRead[static_cast<size_t>(i * 11 + b)];
            ASSERT_EQ(i & 2047, v) << i;
        }
        // pos includes stuffed bytes, so rounded up to whole bytes it equals the length of the
        // closed output.
        EXPECT_EQ(static_cast<int32_t>(bytes.size()) * 8, (pos + 7) / 8 * 8);
    }
}

// The DCT shifts samples down by 128 and its DC output is 8 times the block mean: flat 255 gives
// 127 x 8 = 1016 with all AC terms 0, and flat 128 gives an all-zero block.
TEST(JpegEncFunc, ForwardDctOfFlatBlocks) {
    int32_t coef[64], ws[64];
    uint8_t samples[64];
    std::memset(samples, 255, 64);
    hlq_jio_JpegEncFunc_forwardDCT(coef, ws, samples);
    EXPECT_EQ(1016, coef[0]);
    for (int i = 1; i < 64; ++i) EXPECT_EQ(0, coef[i]) << i;
    std::memset(samples, 128, 64);
    hlq_jio_JpegEncFunc_forwardDCT(coef, ws, samples);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(0, coef[i]) << i;
}

// A code of a table as a bit string.
std::string codeBits(const hlq_jio_JpegHuffmanEnc& t, int symbol) {
    // codes[symbol] holds the code right-aligned with its bit count in length; bits come out most
    // significant first, as the bit stream writes them.
    std::string s;
    for (int b = t.codes[symbol].length - 1; b >= 0; --b) s += ((t.codes[symbol].code >> b) & 1) ? '1' : '0';
    return s;
}
// The low n bits of v, most significant first.
std::string valueBits(uint32_t v, int n) {
    std::string s;
    for (int b = n - 1; b >= 0; --b) s += ((v >> b) & 1) ? '1' : '0';
    return s;
}

// Codes single blocks with the standard luminance tables and checks the exact bit string: DC
// category code plus extra bits, AC run/size codes, one ZRL per 16 zeros, and EOB unless the last
// coefficient sits at zigzag position 63.
TEST(JpegEncFunc, BlockCoding) {
    jpegfix::Work work;
    hlq_jio_JpegHuffmanEnc dc, ac;
    hlq_jio_construct_JpegHuffmanEnc(&dc, &work.env);
    hlq_jio_construct_JpegHuffmanEnc(&ac, &work.env);
    ASSERT_EQ(0, hlq_jio_JpegHuffmanEnc_init(&dc));
    ASSERT_EQ(0, hlq_jio_JpegHuffmanEnc_init(&ac));
    hlq_jio_JpegHuffmanEnc_startLuminanceDC(&dc);
    hlq_jio_JpegHuffmanEnc_startLuminanceAC(&ac);
    // zz[k] is the natural (row-major) index of zigzag position k.
    static const uint8_t zz[64] = {
        0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
        41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
        30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
    };
    uint8_t zigzag[80];
    std::memcpy(zigzag, zz, 64);
    std::memset(zigzag + 64, 63, 16);
    int32_t divisors[64];
    for (int32_t& d : divisors) d = 32768;  // quantised value = coefficient

    struct Case {
        const char* name;
        int predictor;
        std::vector<std::pair<int, int>> values;  // zigzag position, value
        std::string expected;
    };
    // Worked cases: diff -1 has category 1 and extra bit 0; predictor 5 and DC 2 give diff -3,
    // category 2, bits 00 (a negative value is sent as value + 2^size - 1); a 1 at position 18
    // follows 17 zeros, so one ZRL then run 1 size 1 (0x11); -2 at 63 follows 62 zeros, so three
    // ZRLs, then 0xE2 with bits 01 and no EOB.
    const std::string eob = codeBits(ac, 0x00);
    const Case cases[] = {
        {"diff -1", 0, {{0, -1}}, codeBits(dc, 1) + "0" + eob},
        {"diff -3", 5, {{0, 2}}, codeBits(dc, 2) + "00" + eob},
        {"diff 2", 0, {{0, 2}}, codeBits(dc, 2) + "10" + eob},
        {"zrl", 0, {{18, 1}}, codeBits(dc, 0) + codeBits(ac, 0xF0) + codeBits(ac, 0x11) + "1" + eob},
        {"last position",
         0,
         {{63, -2}},
         codeBits(dc, 0) + codeBits(ac, 0xF0) + codeBits(ac, 0xF0) + codeBits(ac, 0xF0) + codeBits(ac, 0xE2) + "01"},
        {"trailing zeros", 0, {{1, 3}}, codeBits(dc, 0) + codeBits(ac, 0x02) + "11" + eob},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitSink sink;
        int32_t coef[64] = {};
        // Values go to their natural index, so the coder must walk the zigzag order to find them.
        for (auto& v : c.values) coef[zz[v.first]] = v.second;
        int16_t predictor = static_cast<int16_t>(c.predictor);
        hlq_jio_JpegEncFunc_huffmanEncBaseline(&sink.bits, &predictor, &dc, &ac, coef, zigzag, divisors);
        // The predictor is left holding this block's DC value for the next block.
        EXPECT_EQ(coef[0], predictor);
        std::string got;
        for (uint8_t b : sink.close()) got += valueBits(b, 8);
        // The last byte is padded with 1 bits, as PaddingStuffingAndPosition shows.
        std::string padded = c.expected;
        while (padded.size() % 8) padded += '1';
        // Remove stuffing bytes from the expectation's view of the output.
        std::string unstuffed;
        // Every 0xFF byte in the output is followed by a stuffed byte, which is skipped here; the
        // expectation holds no stuffing.
        for (size_t i = 0; i < got.size(); i += 8) {
            unstuffed += got.substr(i, 8);
            if (got.substr(i, 8) == "11111111") i += 8;
        }
        EXPECT_EQ(padded, unstuffed);
    }
    hlq_jio_destruct_JpegHuffmanEnc(&dc);
    hlq_jio_destruct_JpegHuffmanEnc(&ac);
}

// White gives luma 255 with neutral chroma 128; red saturates Cr and blue saturates Cb at 255.
TEST(JpegEncReaders, ColourConversionOfPrimaries) {
    struct Case {
        uint8_t r, g, b;
        int y, cb, cr;
    } cases[] = {
        {255, 255, 255, 255, 128, 128},
        {255, 0, 0, 76, 84, 255},
        {0, 255, 0, 149, 43, 21},
        {0, 0, 255, 29, 255, 107},
    };
    jpegfix::Work work;
    for (const Case& c : cases) {
        uint8_t px[3] = {c.r, c.g, c.b};
        hlq_jio_Image image;
        hlq_jio_construct_Image(&image, &work.env);
        // A 1 x 1 image of format 1; the reader's last two arguments are the MCU size in blocks, 1
        // x 1 for 8 x 8.
        hlq_jio_Image_init(&image, 1, 1, px, 1);
        uint8_t y[4][64], cb[64], cr[64];
        std::memset(y, 0, sizeof(y));
        hlq_jio_JpegEncFunc_fromImageRgb888(y[0], cb, cr, &image, 1, 1, 0, 0, 1, 1);
        EXPECT_EQ(c.y, y[0][0]);
        EXPECT_EQ(c.cb, cb[0]);
        EXPECT_EQ(c.cr, cr[0]);
    }
    // RGB565 words widen before conversion: 0xFFFF is (252, 254, 252), 0 is (4, 2, 4).
    uint8_t words[4] = {0xFF, 0xFF, 0x00, 0x00};
    hlq_jio_Image image;
    hlq_jio_construct_Image(&image, &work.env);
    // Two RGB565 pixels in format 0: the first all ones, the second all zeros.
    hlq_jio_Image_init(&image, 2, 1, words, 0);
    uint8_t y[4][64], cb[64], cr[64];
    hlq_jio_JpegEncFunc_fromImageRgb565(y[0], cb, cr, &image, 2, 1, 0, 0, 1, 1);
    uint8_t expected[3];
    enginetest::rgbToYuv(252, 254, 252, expected);
    EXPECT_EQ(expected[0], y[0][0]);
    enginetest::rgbToYuv(4, 2, 4, expected);
    EXPECT_EQ(expected[0], y[0][1]);
}

TEST(JpegEncReaders, ChromaPlacement) {
    jpegfix::Work work;
    // A 2 x 2 picture with 16 x 16 MCUs: one 2 x 2 step, chroma from the rounded average.
    {
        // Pixels are red, green, blue and (10, 20, 30); the chroma sample takes the rounded
        // average of each channel before conversion, e.g. red (255 + 0 + 0 + 10 + 2) / 4 = 66.
        uint8_t px[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};
        hlq_jio_Image image;
        hlq_jio_construct_Image(&image, &work.env);
        hlq_jio_Image_init(&image, 2, 2, px, 1);
        uint8_t y[4][64], cb[64], cr[64];
        hlq_jio_JpegEncFunc_fromImageRgb888(y[0], cb, cr, &image, 2, 2, 0, 0, 2, 2);
        uint8_t expected[3];
        enginetest::rgbToYuv((255 + 10 + 2) / 4, (255 + 20 + 2) / 4, (255 + 30 + 2) / 4, expected);
        EXPECT_EQ(expected[1], cb[0]);
        EXPECT_EQ(expected[2], cr[0]);
    }
    // 3 x 3 takes the general path: chroma position (1, 1) holds pixel (2, 2) alone.
    {
        uint8_t px[27];
        // Pixel (2, 2) occupies bytes 24..26; with 16 x 16 MCUs chroma position (1, 1) is index 1
        // x 8 + 1 = 9 of the 8-wide chroma block.
        for (int i = 0; i < 27; ++i) px[i] = static_cast<uint8_t>(i * 9);
        hlq_jio_Image image;
        hlq_jio_construct_Image(&image, &work.env);
        hlq_jio_Image_init(&image, 3, 3, px, 1);
        uint8_t y[4][64], cb[64], cr[64];
        hlq_jio_JpegEncFunc_fromImageRgb888(y[0], cb, cr, &image, 3, 3, 0, 0, 2, 2);
        uint8_t expected[3];
        enginetest::rgbToYuv(px[24], px[25], px[26], expected);
        EXPECT_EQ(expected[1], cb[9]);
        EXPECT_EQ(expected[2], cr[9]);
    }
    // Semi-planar chroma order: YVU gives Cr 10, Cb 20 from the bytes 10, 20.
    for (int f : {15, 17}) {
        // Four luma bytes of 50, then one interleaved chroma pair 10, 20; plane 1 starts at byte
        // 4.
        std::vector<uint8_t> bytes(4 + 2, 50);
        bytes[4] = 10;
        bytes[5] = 20;
        void* planes[2] = {bytes.data(), bytes.data() + 4};
        hlq_jio_Image image;
        hlq_jio_construct_Image(&image, &work.env);
        hlq_jio_Image_init(&image, 2, 2, planes, f);
        uint8_t y[4][64], cb[64], cr[64];
        hlq_jio_JpegEncFunc_fromImageYuv420Semiplanar(y[0], cb, cr, &image, 2, 2, 0, 0, 2, 2);
        EXPECT_EQ(f == 15 ? 10 : 20, cb[0]);
        EXPECT_EQ(f == 15 ? 20 : 10, cr[0]);
        // With 8 x 8 MCUs each source chroma sample fills a 2 x 2 square.
        std::memset(cb, 0, 64);
        // 1, 1 asks for 8 x 8 MCUs, where chroma is not subsampled, so the single source pair
        // spreads over indexes 0, 1, 8 and 9.
        hlq_jio_JpegEncFunc_fromImageYuv420Semiplanar(y[0], cb, cr, &image, 2, 2, 0, 0, 1, 1);
        const int want = f == 15 ? 10 : 20;
        EXPECT_EQ(want, cb[0]);
        EXPECT_EQ(want, cb[1]);
        EXPECT_EQ(want, cb[8]);
        EXPECT_EQ(want, cb[9]);
    }
}

// Every input format, at every MCU size, decoded back by libjpeg.
TEST(JpegEncRoundTrip, EveryFormatDecodesCloseToTheSource) {
    // Each listed format is made from the same 121 x 89 gradient, whose odd sizes leave partial
    // MCUs at the right and bottom edges.
    const int formats[] = {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    const int mcus[][2] = {{8, 8}, {16, 8}, {16, 16}, {8, 16}};
    const Rgb source = enginetest::gradient(121, 89);
    for (int f : formats) {
        const FormatImage image = enginetest::toFormat(source, f);
        // The reference is the source after the format's own conversion, so the PSNR measures only
        // what the encoder loses.
        const Rgb reference = enginetest::fromFormat(image);
        for (const auto& m : mcus) {
            for (int quality : {256, 128}) {
                SCOPED_TRACE(std::to_string(f) + " mcu " + std::to_string(m[0]) + "x" + std::to_string(m[1]) + " q" +
                             std::to_string(quality));
                const std::vector<uint8_t> jpeg = enginetest::encodeImage(image, m[0], m[1], 3, quality);
                const Rgb back = enginetest::decodeWithLibjpeg(jpeg);
                ASSERT_EQ(source.width, back.width);
                ASSERT_EQ(source.height, back.height);
                // Quality 256, all steps 1, must stay above 40 dB; quality 128, the base tables,
                // above 30 dB.
                EXPECT_GE(enginetest::psnr(reference, back), quality == 256 ? 40.0 : 30.0);
            }
        }
    }
}

// Grey asked for with 16-pixel MCUs is coded with 8 x 8 MCUs, so both libjpeg
// and the engine's own decoder read it back as written.
TEST(JpegEncRoundTrip, GreyWithLargeMcuSetting) {
    const Rgb source = enginetest::photo(53, 37);
    const FormatImage image = enginetest::toFormat(source, 1);
    for (const auto& m : {std::pair<int, int>{16, 16}, {16, 8}, {8, 16}, {8, 8}}) {
        // One component at quality 256 for every MCU setting; the layout test shows the sampling
        // byte stays 0x11 for one component.
        const std::vector<uint8_t> jpeg = enginetest::encodeImage(image, m.first, m.second, 1, 256);
        const Rgb back = enginetest::decodeWithLibjpeg(jpeg);
        // The reference keeps only luma, from the helper conversion, in all three channels.
        Rgb grey = source;
        for (int i = 0; i < source.width * source.height; ++i) {
            uint8_t yuv[3];
            enginetest::rgbToYuv(source.px[i * 3], source.px[i * 3 + 1], source.px[i * 3 + 2], yuv);
            grey.px[i * 3] = grey.px[i * 3 + 1] = grey.px[i * 3 + 2] = yuv[0];
        }
        EXPECT_GE(enginetest::psnr(grey, back), 40.0);
        // The engine's own decode in format 18 is compared with libjpeg's on the first channel; a
        // mean squared difference below 4 allows only small rounding differences.
        const jpegfix::Decoded own = jpegfix::decode(jpeg, 18);
        ASSERT_EQ(0, own.result);
        double sum = 0;
        for (int i = 0; i < source.width * source.height; ++i) {
            const double d =
                own.bytes[static_cast<size_t>(i) * 3] - static_cast<double>(back.px[static_cast<size_t>(i) * 3]);
            sum += d * d;
        }
        EXPECT_LT(sum / (source.width * source.height), 4.0);
    }
}

}  // namespace
