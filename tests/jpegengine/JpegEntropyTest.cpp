// Bit input with byte stuffing, Huffman tables and the three block decoders.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "JpegDec.h"
#include "JpegFixture.h"
#include "JpegHuffmanDec.h"

namespace {

// Writes bits most significant first, stuffing a 0x00 after every 0xFF.
struct BitWriter {
    std::vector<uint8_t> bytes;
    uint32_t acc = 0;
    int n = 0;
    void put(uint32_t value, int len) {
        for (int i = len - 1; i >= 0; --i) {
            acc = (acc << 1) | ((value >> i) & 1);
            if (++n == 8) flushByte();
        }
    }
    void flushByte() {
        bytes.push_back(static_cast<uint8_t>(acc));
        if ((acc & 0xFF) == 0xFF) bytes.push_back(0);
        acc = 0;
        n = 0;
    }
    std::vector<uint8_t> finish() {
        while (n) put(1, 1);
        for (int i = 0; i < 8; ++i) bytes.push_back(0);  // room for read-ahead
        return bytes;
    }
};

// Canonical codes of a DHT definition.
struct Codes {
    std::vector<uint32_t> code;
    std::vector<int> len;
};
Codes canonical(const uint8_t counts[16]) {
    Codes c;
    uint32_t code = 0;
    for (int l = 1; l <= 16; ++l) {
        for (int i = 0; i < counts[l - 1]; ++i) {
            c.code.push_back(code++);
            c.len.push_back(l);
        }
        code <<= 1;
    }
    return c;
}

struct Reader {
    explicit Reader(const std::vector<uint8_t>& data, int32_t sole = 1) : input(&work.env) {
        hlq_jio_IStreamMemory_setMemory(&input, data.data(), data.data() + data.size());
        EXPECT_EQ(hlq_jio_construct_JpegBitIStream(&bits, &work.env), 0);
        hlq_jio_JpegBitIStream_open(&bits, &input, sole);
    }
    ~Reader() { hlq_jio_destruct_JpegBitIStream(&bits); }
    jpegfix::Work work{1u << 20};
    hlq_jio_IStreamMemory input;
    hlq_jio_JpegBitIStream bits;
};

// The luminance AC code counts of the JPEG standard's example tables.
const uint8_t kStandardCounts[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};

TEST(JpegHuffman, StandardCountsDecodeEverySymbol) {
    uint8_t symbols[162];
    for (int i = 0; i < 162; ++i) symbols[i] = static_cast<uint8_t>(255 - i);
    const Codes codes = canonical(kStandardCounts);
    std::mt19937 rng(3);
    std::vector<int> order;
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 162; ++i) order.push_back(i);
    }
    std::shuffle(order.begin() + 162, order.end(), rng);
    BitWriter w;
    for (int i : order) w.put(codes.code[i], codes.len[i]);
    const auto data = w.finish();

    Reader r(data);
    hlq_jio_JpegHuffmanDec table;
    hlq_jio_construct_JpegHuffmanDec(&table, &r.work.env);
    ASSERT_EQ(hlq_jio_JpegHuffmanDec_init(&table, kStandardCounts, symbols), 0);
    int32_t failed = 0;
    for (int i : order) ASSERT_EQ(hlq_jio_JpegHuffmanDec_decode(&table, &r.bits, &failed), symbols[i]);
    EXPECT_EQ(failed, 0);
}

TEST(JpegHuffman, ShortAndLongOnlyTables) {
    // One code of length 1: half the lookahead holds it, the rest is empty.
    jpegfix::Work work(1u << 16);
    hlq_jio_JpegHuffmanDec table;
    hlq_jio_construct_JpegHuffmanDec(&table, &work.env);
    uint8_t one[16] = {1};
    const uint8_t sym[4] = {0x42, 1, 2, 3};
    ASSERT_EQ(hlq_jio_JpegHuffmanDec_init(&table, one, sym), 0);
    for (int k = 0; k < 128; ++k) ASSERT_EQ(table.lookahead[k], (0x42 << 8) | 1);
    for (int k = 128; k < 256; ++k) ASSERT_EQ(table.lookahead[k], 0);
    {
        Reader r(std::vector<uint8_t>{0x7F, 0xFF, 0x00, 0xFF, 0x00, 0, 0, 0, 0});
        int32_t failed = 0;
        EXPECT_EQ(hlq_jio_JpegHuffmanDec_decode(&table, &r.bits, &failed), 0x42);
        EXPECT_EQ(failed, 0);
        EXPECT_EQ(hlq_jio_JpegHuffmanDec_decode(&table, &r.bits, &failed), -1);
        EXPECT_EQ(failed, 1);
    }
    // Codes of 9 to 12 bits only: every symbol through the long-code path.
    uint8_t longCounts[16] = {0, 0, 0, 0, 0, 0, 0, 0, 3, 4, 2, 5};
    uint8_t longSymbols[14];
    for (int i = 0; i < 14; ++i) longSymbols[i] = static_cast<uint8_t>(10 + i);
    ASSERT_EQ(hlq_jio_JpegHuffmanDec_init(&table, longCounts, longSymbols), 0);
    const Codes codes = canonical(longCounts);
    BitWriter w;
    for (int i = 13; i >= 0; --i) w.put(codes.code[i], codes.len[i]);
    Reader r(w.finish());
    int32_t failed = 0;
    for (int i = 13; i >= 0; --i) ASSERT_EQ(hlq_jio_JpegHuffmanDec_decode(&table, &r.bits, &failed), longSymbols[i]);
    EXPECT_EQ(failed, 0);
}

TEST(JpegHuffman, UndefinedCodesConsumeNothingAndOversubscribedTablesAreRefused) {
    jpegfix::Work work(1u << 16);
    hlq_jio_JpegHuffmanDec table;
    hlq_jio_construct_JpegHuffmanDec(&table, &work.env);
    const uint8_t counts[16] = {0, 1, 1};  // codes 00 and 010
    const uint8_t sym[2] = {5, 6};
    ASSERT_EQ(hlq_jio_JpegHuffmanDec_init(&table, counts, sym), 0);
    Reader r(std::vector<uint8_t>{0xF0, 0x12, 0x34, 0, 0, 0});
    const int32_t before = hlq_jio_JpegBitIStream_pos(&r.bits);
    int32_t failed = 0;
    EXPECT_EQ(hlq_jio_JpegHuffmanDec_decode(&table, &r.bits, &failed), -1);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(hlq_jio_JpegBitIStream_pos(&r.bits), before);

    const uint8_t tooMany[][16] = {{3}, {0, 5}, {1, 1, 1, 1, 1, 1, 1, 3}, {0, 4, 1}, {2, 0, 0, 0, 0, 0, 0, 0, 1}};
    uint8_t symbols[256] = {};
    for (const auto& c : tooMany) {
        EXPECT_EQ(hlq_jio_JpegHuffmanDec_init(&table, c, symbols), HALCYX_RESULT_FILE_ERROR) << int(c[0]) << int(c[1]);
    }
    // A complete code space is fine.
    const uint8_t full[16] = {2};
    EXPECT_EQ(hlq_jio_JpegHuffmanDec_init(&table, full, symbols), 0);
}

TEST(JpegBitInput, StuffedPairSplitAcrossARefillDecodes) {
    std::vector<uint8_t> data;
    std::vector<uint8_t> expect;
    for (int i = 0; i < 4095; ++i) {
        const uint8_t b = static_cast<uint8_t>(i * 7 + 1);
        data.push_back(b == 0xFF ? 0x7F : b);
        expect.push_back(data.back());
    }
    data.push_back(0xFF);  // the last byte of the first buffer
    data.push_back(0x00);  // its stuffing opens the second
    expect.push_back(0xFF);
    for (int i = 0; i < 300; ++i) {
        const uint8_t b = static_cast<uint8_t>(i == 255 ? 0x7F : i);
        data.push_back(b);
        expect.push_back(b);
    }
    for (int i = 0; i < 8; ++i) data.push_back(0);
    for (const int32_t sole : {1, 0}) {
        Reader r(data, sole);
        int32_t failed = 0;
        for (size_t i = 0; i < expect.size(); ++i) {
            ASSERT_EQ(hlq_jio_JpegBitIStream_getBits(&r.bits, 8, &failed), expect[i]) << i;
        }
        EXPECT_EQ(failed, 0) << sole;
    }
}

TEST(JpegBitInput, PositionRoundTripsAtEveryBit) {
    std::vector<uint8_t> data;
    std::mt19937 rng(5);
    for (int i = 0; i < 9000; ++i) {
        const uint8_t b = static_cast<uint8_t>(rng());
        data.push_back(b);
        if (b == 0xFF) data.push_back(0);
        if (i % 97 == 0) {
            data.push_back(0xFF);
            data.push_back(0x00);
        }
    }
    for (int i = 0; i < 16; ++i) data.push_back(0);
    Reader r(data);
    std::vector<int32_t> positions;
    std::vector<int32_t> values;
    int32_t failed = 0;
    for (int i = 0; i < 8000 * 8 / 5; ++i) {
        positions.push_back(hlq_jio_JpegBitIStream_pos(&r.bits));
        values.push_back(hlq_jio_JpegBitIStream_getBits(&r.bits, 5, &failed));
    }
    // Jump back and forth: every saved position resumes at the same bit.
    for (size_t i = 0; i < positions.size(); i += (i % 3) + 1) {
        const size_t k = positions.size() - 1 - i;
        ASSERT_EQ(hlq_jio_JpegBitIStream_setPos(&r.bits, positions[k]), 0);
        ASSERT_EQ(hlq_jio_JpegBitIStream_getBits(&r.bits, 5, &failed), values[k]) << k;
        ASSERT_EQ(hlq_jio_JpegBitIStream_setPos(&r.bits, positions[i]), 0);
        ASSERT_EQ(hlq_jio_JpegBitIStream_pos(&r.bits), positions[i]);
        ASSERT_EQ(hlq_jio_JpegBitIStream_getBits(&r.bits, 5, &failed), values[i]) << i;
    }
    EXPECT_EQ(failed, 0);
}

TEST(JpegBitInput, ARunDryStreamSetsTheFailedFlag) {
    Reader r(std::vector<uint8_t>{0xAB});
    int32_t failed = 0;
    EXPECT_EQ(hlq_jio_JpegBitIStream_getBits(&r.bits, 8, &failed), 0xAB);
    for (int i = 0; i < 10; ++i) hlq_jio_JpegBitIStream_getBits(&r.bits, 8, &failed);
    EXPECT_EQ(failed, 1);
}

// Block decoders over tables that give every symbol an 8-bit code (the code is the symbol).
struct BlockFixture {
    BlockFixture() {
        hlq_jio_construct_JpegHuffmanDec(&dc, &work.env);
        hlq_jio_construct_JpegHuffmanDec(&ac, &work.env);
        uint8_t counts[16] = {0, 0, 0, 0, 0, 0, 0, 255};
        uint8_t symbols[255];
        for (int i = 0; i < 255; ++i) symbols[i] = static_cast<uint8_t>(i);
        hlq_jio_JpegHuffmanDec_init(&dc, counts, symbols);
        hlq_jio_JpegHuffmanDec_init(&ac, counts, symbols);
        hlq_jio_construct_JpegDec(&dec, &work.env);
        for (int k = 0; k < 80; ++k) quant[k] = k < 64 ? 2 : 0;
        for (auto& v : scan.Cs) v = 0;
    }
    jpegfix::Work work{1u << 20};
    hlq_jio_JpegHuffmanDec dc, ac;
    hlq_jio_JpegDec dec;
    hlq_jio_JpegScanDec scan{};
    int32_t quant[80];
};

TEST(JpegBlocks, BaselineRunPastTheLastPositionLandsOnTheGuard) {
    BlockFixture f;
    BitWriter w;
    w.put(0, 8);     // DC: size 0
    w.put(0x11, 8);  // run 1, size 1
    w.put(1, 1);     // +1 at zigzag 2
    w.put(0xF0, 8);  // sixteen zeros: k = 19
    w.put(0xF0, 8);  // k = 35
    w.put(0xF0, 8);  // k = 51
    w.put(0xF1, 8);  // run 15 from 51: k = 66, a guard entry
    w.put(1, 1);
    w.put(0x00, 8);  // end of block
    Reader r(w.finish());
    int32_t block[64];
    for (int32_t& v : block) v = 99;
    int32_t failed = 0, pred = 5, eob = 0;
    hlq_jio_JpegDecHuffmanFuncBaseline_decodeHuffman(block, &failed, &pred, &eob, &r.bits, &f.scan, &f.dc, &f.ac,
                                                     f.dec.zigzag, f.quant, 64);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(block[0], 10);
    EXPECT_EQ(block[f.dec.zigzag[2]], 2);
    EXPECT_EQ(block[63], 0);
    EXPECT_EQ(block[f.dec.zigzag[1]], 0);
}

TEST(JpegBlocks, ProgressiveEobRunSpansBlocksWithoutReadingBits) {
    BlockFixture f;
    f.scan.Ss = 1;
    f.scan.Se = 5;
    f.scan.Al = 1;
    BitWriter w;
    w.put(0x21, 8);  // run 2, size 1 at k = 3
    w.put(0, 1);     // -1
    w.put(0x20, 8);  // EOB run: 2^2 - 1 + next 2 bits
    w.put(2, 2);     // = 5
    Reader r(w.finish());
    int32_t block[64] = {};
    int32_t failed = 0, pred = 0, eob = 0;
    hlq_jio_JpegDecHuffmanFuncProgressiveFirst_decodeHuffman(block, &failed, &pred, &eob, &r.bits, &f.scan, &f.dc,
                                                             &f.ac, f.dec.zigzag, f.quant, 64);
    EXPECT_EQ(block[f.dec.zigzag[3]], -1 * 2 * 2);
    EXPECT_EQ(eob, 5);
    const int32_t pos = hlq_jio_JpegBitIStream_pos(&r.bits);
    for (int i = 0; i < 5; ++i) {
        hlq_jio_JpegDecHuffmanFuncProgressiveFirst_decodeHuffman(block, &failed, &pred, &eob, &r.bits, &f.scan, &f.dc,
                                                                 &f.ac, f.dec.zigzag, f.quant, 64);
    }
    EXPECT_EQ(eob, 0);
    EXPECT_EQ(hlq_jio_JpegBitIStream_pos(&r.bits), pos);
}

TEST(JpegBlocks, RefinementCorrectsEveryNonZeroCoefficientOnce) {
    BlockFixture f;
    // DC refinement: a 1 bit raises even a negative DC by p1 x quant.
    f.scan.Ss = 0;
    f.scan.Se = 0;
    f.scan.Ah = 2;
    f.scan.Al = 1;
    {
        BitWriter w;
        w.put(1, 1);
        Reader r(w.finish());
        int32_t block[64] = {-40};
        int32_t failed = 0, pred = 0, eob = 0;
        hlq_jio_JpegDecHuffmanFuncProgressiveRefine_decodeHuffman(block, &failed, &pred, &eob, &r.bits, &f.scan, &f.dc,
                                                                  &f.ac, f.dec.zigzag, f.quant, 64);
        EXPECT_EQ(block[0], -40 + 2 * 2);
    }
    // In an EOB run each non-zero coefficient of the band reads one correction bit.
    f.scan.Ss = 1;
    f.scan.Se = 10;
    f.scan.Ah = 1;
    f.scan.Al = 0;
    BitWriter w;
    w.put(1, 1);  // coefficient at k = 2 moves away from zero
    w.put(0, 1);  // k = 5 stays
    w.put(1, 1);  // k = 9 moves
    w.put(0xAA, 8);
    Reader r(w.finish());
    int32_t block[64] = {};
    block[f.dec.zigzag[2]] = 6;
    block[f.dec.zigzag[5]] = -6;
    block[f.dec.zigzag[9]] = -4;
    block[f.dec.zigzag[12]] = 8;  // outside the band: untouched
    int32_t failed = 0, pred = 0, eob = 3;
    const int32_t before = hlq_jio_JpegBitIStream_pos(&r.bits);
    hlq_jio_JpegDecHuffmanFuncProgressiveRefine_decodeHuffman(block, &failed, &pred, &eob, &r.bits, &f.scan, &f.dc,
                                                              &f.ac, f.dec.zigzag, f.quant, 64);
    EXPECT_EQ(hlq_jio_JpegBitIStream_pos(&r.bits) - before, 3);
    EXPECT_EQ(eob, 2);
    EXPECT_EQ(block[f.dec.zigzag[2]], 8);
    EXPECT_EQ(block[f.dec.zigzag[5]], -6);
    EXPECT_EQ(block[f.dec.zigzag[9]], -6);
    EXPECT_EQ(block[f.dec.zigzag[12]], 8);
}

// The longest blocks a table allows: every code 16 bits and every magnitude as
// wide as it gets, over data that is all 0xFF (each byte stuffed). Blocks run
// over the buffer's refills at ever different offsets; each must decode like
// the others and leave the reader where its bits end, whether the decoder saw
// enough buffered bytes for a whole block or had to refill inside it.
TEST(JpegBlocks, LongestBlocksDecodeAlikeWhereverTheBufferEnds) {
    BlockFixture f;
    // Lengths 1 to 15 one code each, two codes of 16 bits: 0xFFFF is the last.
    const uint8_t counts[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2};
    uint8_t dcSymbols[17], acSymbols[17];
    for (int i = 0; i < 17; ++i) {
        dcSymbols[i] = static_cast<uint8_t>(i);                       // 0xFFFF: a 16-bit DC difference
        acSymbols[i] = static_cast<uint8_t>(i == 16 ? 0x0F : i + 1);  // 0xFFFF: run 0, 15 bits
    }
    ASSERT_EQ(hlq_jio_JpegHuffmanDec_init(&f.dc, counts, dcSymbols), 0);
    ASSERT_EQ(hlq_jio_JpegHuffmanDec_init(&f.ac, counts, acSymbols), 0);
    const int kBlocks = 40;
    const int32_t kBits = 16 + 16 + 63 * (16 + 15);
    std::vector<uint8_t> data;
    for (int i = 0; i < kBlocks * kBits / 8 + 16; ++i) {
        data.push_back(0xFF);
        data.push_back(0x00);
    }
    struct Case {
        int32_t needed;
        bool progressive;
    };
    for (const Case c : {Case{64, false}, Case{25, false}, Case{1, false}, Case{64, true}}) {
        f.scan.Ss = 0;
        f.scan.Se = 63;
        f.scan.Al = 0;
        Reader r(data);
        int32_t failed = 0, pred = 0, eob = 0;
        for (int i = 0; i < kBlocks; ++i) {
            int32_t block[64];
            for (int32_t& v : block) v = 7;
            if (c.progressive) {
                hlq_jio_JpegDecHuffmanFuncProgressiveFirst_decodeHuffman(block, &failed, &pred, &eob, &r.bits, &f.scan,
                                                                         &f.dc, &f.ac, f.dec.zigzag, f.quant, 64);
            } else {
                hlq_jio_JpegDecHuffmanFuncBaseline_decodeHuffman(block, &failed, &pred, &eob, &r.bits, &f.scan, &f.dc,
                                                                 &f.ac, f.dec.zigzag, f.quant, c.needed);
            }
            ASSERT_EQ(failed, 0) << c.needed << " block " << i;
            EXPECT_EQ(pred, 65535 * (i + 1));
            EXPECT_EQ(block[0], 2 * 65535 * (i + 1));
            for (int k = 1; k < c.needed; ++k) ASSERT_EQ(block[f.dec.zigzag[k]], 2 * 32767) << k << " block " << i;
            // Bits of data byte d sit at stream byte 2d (each is followed by its stuffing).
            const int32_t bits = kBits * (i + 1);
            ASSERT_EQ(hlq_jio_JpegBitIStream_pos(&r.bits), 16 * (bits / 8) + bits % 8) << c.needed << " block " << i;
        }
    }
}

// A size-0 symbol other than sixteen zeros ends a baseline block whether its
// code is short enough for the decoder's shortcut table or not: the bits
// after it belong to the next block.
TEST(JpegBlocks, BaselineSizeZeroSymbolsEndTheBlock) {
    BlockFixture f;
    // The fixture's 8-bit codes take the shortcut; a table whose codes are
    // all 12 bits long (the code is the symbol again) takes the long path.
    hlq_jio_JpegHuffmanDec longCodes;
    hlq_jio_construct_JpegHuffmanDec(&longCodes, &f.work.env);
    uint8_t counts[16] = {};
    counts[11] = 255;
    uint8_t symbols[255];
    for (int i = 0; i < 255; ++i) symbols[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(hlq_jio_JpegHuffmanDec_init(&longCodes, counts, symbols), 0);
    for (const bool shortCodes : {true, false}) {
        for (const int32_t needed : {64, 1}) {
            for (const int run : {0, 1, 7, 14}) {
                const hlq_jio_JpegHuffmanDec* ac = shortCodes ? &f.ac : &longCodes;
                const int len = shortCodes ? 8 : 12;
                BitWriter w;
                w.put(0, 8);       // DC: size 0
                w.put(0x11, len);  // run 1, size 1: +1 at zigzag 2
                w.put(1, 1);
                w.put(run << 4, len);  // ends the block
                w.put(0x01, len);      // the next block's bits
                w.put(1, 1);
                Reader r(w.finish());
                int32_t block[64];
                for (int32_t& v : block) v = 0;
                int32_t failed = 0, pred = 0, eob = 0;
                hlq_jio_JpegDecHuffmanFuncBaseline_decodeHuffman(block, &failed, &pred, &eob, &r.bits, &f.scan, &f.dc,
                                                                 ac, f.dec.zigzag, f.quant, needed);
                EXPECT_EQ(failed, 0);
                EXPECT_EQ(hlq_jio_JpegBitIStream_pos(&r.bits), 8 + 2 * len + 1) << shortCodes << needed << run;
                if (needed == 64) {
                    EXPECT_EQ(block[f.dec.zigzag[2]], 2);
                    EXPECT_EQ(block[f.dec.zigzag[3 + run]], 0) << shortCodes << run;
                }
            }
        }
    }
}

// Blocks of random AC symbols of a definition with random magnitude bits, an
// 8-bit DC code (the block fixture's) before each, now and then raw random bits.
std::vector<uint8_t> randomBlockStream(const uint8_t counts[16], const std::vector<uint8_t>& symbols, std::mt19937& rng,
                                       int blocks) {
    const Codes codes = canonical(counts);
    BitWriter w;
    for (int block = 0; block < blocks; ++block) {
        w.put(static_cast<uint32_t>(rng() % 12), 8);
        w.put(rng(), static_cast<int>(rng() % 12) & 7);
        const int count = static_cast<int>(rng() % 40);
        for (int i = 0; i < count; ++i) {
            const size_t at = rng() % codes.code.size();
            w.put(codes.code[at], codes.len[at]);
            w.put(rng(), symbols[at] & 15);
        }
        if (rng() % 8 == 0) w.put(rng(), 16);
    }
    return w.finish();
}

// The wide AC shortcut decodes exactly what the narrow one does: blocks,
// predictors, failure and bit position after every block, for tables whose
// codes fall on every side of the shortcuts' widths (a 1-bit code with 10
// magnitude bits fills the wide entry's value field to its limit; codes of
// 12 bits and more never take a shortcut), over random symbol streams that
// include sixteen-zero runs, end-of-block codes and undefined codes.
TEST(JpegBlocks, WideShortcutDecodesAsTheNarrowOne) {
    struct Definition {
        uint8_t counts[16];
        std::vector<uint8_t> symbols;
    };
    std::vector<uint8_t> standard(162);
    for (int i = 0; i < 162; ++i) standard[i] = static_cast<uint8_t>(i == 0 ? 0x00 : i == 1 ? 0xF0 : (i * 37) & 0xFF);
    std::vector<uint8_t> everyLength;
    for (int i = 0; i < 17; ++i) everyLength.push_back(static_cast<uint8_t>(i == 0 ? 0x0A : i == 16 ? 0x00 : i * 17));
    std::vector<uint8_t> around;  // lengths 1, 9, 10, 11, 12; the 1-bit code: run 0, size 10
    for (int i = 0; i < 1 + 4 + 8 + 16 + 30; ++i) {
        around.push_back(static_cast<uint8_t>(i == 0 ? 0x0A : i == 1 ? 0x00 : i == 2 ? 0xF0 : (i * 29 + 3) & 0xFF));
    }
    const Definition kDefinitions[] = {
        {{0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d}, standard},
        {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2}, everyLength},
        {{1, 0, 0, 0, 0, 0, 0, 0, 4, 8, 16, 30}, around},  // leaves undefined codes
    };
    BlockFixture f;
    std::vector<int32_t> wide(HLQ_JIO_HUFFMAN_WIDE_ENTRIES);
    std::mt19937 rng(11);
    for (const Definition& d : kDefinitions) {
        hlq_jio_JpegHuffmanDec narrowTable, wideTable;
        hlq_jio_construct_JpegHuffmanDec(&narrowTable, &f.work.env);
        hlq_jio_construct_JpegHuffmanDec(&wideTable, &f.work.env);
        ASSERT_EQ(hlq_jio_JpegHuffmanDec_init(&narrowTable, d.counts, d.symbols.data()), 0);
        ASSERT_EQ(hlq_jio_JpegHuffmanDec_init(&wideTable, d.counts, d.symbols.data()), 0);
        hlq_jio_JpegHuffmanDec_buildWide(&wideTable, wide.data());
        ASSERT_EQ(wideTable.wide, wide.data());
        const std::vector<uint8_t> data = randomBlockStream(d.counts, d.symbols, rng, 300);
        for (const int32_t needed : {64, 25, 5, 0}) {
            Reader narrowReader(data), wideReader(data);
            int32_t narrowPred = 0, widePred = 0, eob = 0, narrowFailed = 0, wideFailed = 0;
            for (int block = 0; block < 300 && !narrowFailed; ++block) {
                int32_t narrowBlock[80], wideBlock[80];
                for (int k = 0; k < 80; ++k) narrowBlock[k] = wideBlock[k] = k;
                hlq_jio_JpegDecHuffmanFuncBaseline_decodeHuffman(narrowBlock, &narrowFailed, &narrowPred, &eob,
                                                                 &narrowReader.bits, &f.scan, &f.dc, &narrowTable,
                                                                 f.dec.zigzag, f.quant, needed);
                hlq_jio_JpegDecHuffmanFuncBaseline_decodeHuffman(wideBlock, &wideFailed, &widePred, &eob,
                                                                 &wideReader.bits, &f.scan, &f.dc, &wideTable,
                                                                 f.dec.zigzag, f.quant, needed);
                ASSERT_EQ(narrowFailed, wideFailed) << needed << " block " << block;
                ASSERT_EQ(narrowPred, widePred) << needed << " block " << block;
                ASSERT_EQ(hlq_jio_JpegBitIStream_pos(&narrowReader.bits), hlq_jio_JpegBitIStream_pos(&wideReader.bits))
                    << needed << " block " << block;
                for (int k = 0; k < 80; ++k) ASSERT_EQ(narrowBlock[k], wideBlock[k]) << needed << " block " << block;
            }
        }
    }
}

// The MCU-wide baseline decoder gives what block-by-block calls give: the
// blocks of 4:2:0 MCUs (four luma blocks on one predictor, two chroma blocks
// on their own), on narrow and wide shortcuts, until and after the data runs
// out or meets an undefined code, with the failure, predictors and bit
// position after every MCU.
TEST(JpegBlocks, WholeMcuDecodesAsBlockByBlock) {
    BlockFixture f;
    // Lengths 2 to 12: codes on both sides of both shortcut widths, and undefined ones.
    const uint8_t counts[16] = {0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 8, 10};
    std::vector<uint8_t> symbols;
    for (int i = 0; i < 55; ++i) symbols.push_back(static_cast<uint8_t>(i == 0 ? 0x00 : i == 5 ? 0xF0 : i * 53 + 1));
    hlq_jio_JpegHuffmanDec narrowAc, wideAc;
    hlq_jio_construct_JpegHuffmanDec(&narrowAc, &f.work.env);
    hlq_jio_construct_JpegHuffmanDec(&wideAc, &f.work.env);
    ASSERT_EQ(hlq_jio_JpegHuffmanDec_init(&narrowAc, counts, symbols.data()), 0);
    ASSERT_EQ(hlq_jio_JpegHuffmanDec_init(&wideAc, counts, symbols.data()), 0);
    std::vector<int32_t> wide(HLQ_JIO_HUFFMAN_WIDE_ENTRIES);
    hlq_jio_JpegHuffmanDec_buildWide(&wideAc, wide.data());
    std::mt19937 rng(5);
    const std::vector<uint8_t> whole = randomBlockStream(counts, symbols, rng, 600);
    for (const size_t length : {whole.size(), whole.size() / 3}) {
        const std::vector<uint8_t> data(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        for (const int32_t needed : {64, 25, 5}) {
            Reader byBlock(data), byMcu(data);
            int32_t blockFailed = 0, mcuFailed = 0, eob = 0;
            int32_t blockPred[3] = {0, 0, 0}, mcuPred[3] = {0, 0, 0};
            for (int mcu = 0; mcu < 100; ++mcu) {
                int32_t blockOut[6][64], mcuOut[6][64];
                hlq_jio_JpegDecBlockJob jobs[6];
                for (int b = 0; b < 6; ++b) {
                    for (int k = 0; k < 64; ++k) blockOut[b][k] = mcuOut[b][k] = k + b;
                    const int component = b < 4 ? 0 : b - 3;
                    // Luma on the narrow table, chroma on the wide one.
                    const hlq_jio_JpegHuffmanDec* ac = component == 0 ? &narrowAc : &wideAc;
                    hlq_jio_JpegDecHuffmanFuncBaseline_decodeHuffman(blockOut[b], &blockFailed, &blockPred[component],
                                                                     &eob, &byBlock.bits, &f.scan, &f.dc, ac,
                                                                     f.dec.zigzag, f.quant, needed);
                    jobs[b] = {mcuOut[b], &mcuPred[component], &f.dc, ac, f.quant};
                }
                hlq_jio_JpegDecHuffman_baselineBlocks(jobs, 6, &mcuFailed, &byMcu.bits, f.dec.zigzag, needed);
                ASSERT_EQ(blockFailed, mcuFailed) << length << " " << needed << " mcu " << mcu;
                for (int c = 0; c < 3; ++c) ASSERT_EQ(blockPred[c], mcuPred[c]) << needed << " mcu " << mcu;
                ASSERT_EQ(hlq_jio_JpegBitIStream_pos(&byBlock.bits), hlq_jio_JpegBitIStream_pos(&byMcu.bits))
                    << length << " " << needed << " mcu " << mcu;
                for (int b = 0; b < 6; ++b) {
                    for (int k = 0; k < 64; ++k) ASSERT_EQ(blockOut[b][k], mcuOut[b][k]) << needed << " mcu " << mcu;
                }
            }
            EXPECT_EQ(blockFailed, length < whole.size() ? 1 : blockFailed) << "a cut stream fails";
        }
    }
}

}  // namespace
