/*
 * Encodes a picture as baseline JPEG with one interleaved scan, one MCU per call. begin fixes the
 * sampling, derives quantisation steps and fixed-point divisors from the quality, and picks scalar
 * or vector kernels. header writes SOI, DQT, DHT, SOF0 and SOS and opens the bit stream. writeMCU
 * reads one MCU of the caller's image into blocks, pads the edge blocks and Huffman-codes them.
 * end flushes the bits and writes EOI. The calls must run in the order begin, header, writeMCU
 * over all MCUs in raster order, then end, because writeMCU advances its own MCU position.
 */
#include "JpegEnc.h"
#include "JpegSimd.h"
#include "JpegTables.h"

namespace {

// Base quantisation tables in natural order, scaled by the quality.
const uint8_t kBaseLuminance[64] = {
    16,  12,  14,  16,  24, 40, 58, 72,  12,  14,  16,  24,  40, 58, 72,  92,  14,  16,  24,  40,  58, 72,
    92,  109, 16,  24,  40, 58, 72, 92,  109, 109, 24,  40,  58, 72, 92,  109, 109, 121, 40,  58,  72, 92,
    109, 109, 121, 128, 58, 72, 92, 109, 109, 121, 128, 160, 72, 92, 109, 109, 112, 128, 160, 192,
};
const uint8_t kBaseChrominance[64] = {
    17,  18,  24,  47,  99, 99, 99, 99,  18,  21,  26,  66,  99, 99, 99,  99,  24,  26,  56,  99,  99, 99,
    99,  109, 47,  66,  99, 99, 99, 99,  109, 109, 99,  99,  99, 99, 99,  109, 109, 121, 99,  99,  99, 99,
    109, 109, 121, 128, 99, 99, 99, 109, 109, 121, 128, 160, 99, 99, 109, 109, 121, 128, 160, 192,
};

inline int32_t mini(int32_t a, int32_t b) { return a < b ? a : b; }

// A marker segment built in memory before it goes to the stream.
class Bytes {
public:
    // At most 640 bytes are stored; once the buffer is full, further bytes are not kept.
    void u8(uint32_t v) {
        if (n_ < sizeof(b_)) b_[n_++] = static_cast<uint8_t>(v);
    }
    // High byte first, as JPEG marker fields are big-endian.
    void u16(uint32_t v) {
        u8(v >> 8);
        u8(v);
    }
    void to(hlq_jio_OStream* s) {
        if (n_) s->write(b_, static_cast<int32_t>(n_));
        n_ = 0;
    }

private:
    uint8_t b_[640];
    uint32_t n_ = 0;
};

// Columns from..7 of every line take column from - 1.
void padColumns(uint8_t* block, int32_t from) {
    // In every caller, from is 1..7 (a remainder by 8), so column from - 1 is the last valid one;
    // with from = 5, columns 5..7 copy column 4.
    for (int32_t line = 0; line < 8; ++line) {
        const uint8_t v = block[line * 8 + from - 1];
        for (int32_t c = from; c < 8; ++c) block[line * 8 + c] = v;
    }
}

// Lines from..7 take line from - 1.
void padLines(uint8_t* block, int32_t from) {
    for (int32_t line = from; line < 8; ++line) {
        for (int32_t c = 0; c < 8; ++c) block[line * 8 + c] = block[(from - 1) * 8 + c];
    }
}

// A block wholly beyond the picture repeats the neighbouring block's edge
// column (or line), which codes to almost nothing.
void fillFromColumn(uint8_t* block, const uint8_t* left) {
    for (int32_t line = 0; line < 8; ++line) {
        for (int32_t c = 0; c < 8; ++c) block[line * 8 + c] = left[line * 8 + 7];
    }
}
void fillFromLine(uint8_t* block, const uint8_t* above) {
    for (int32_t line = 0; line < 8; ++line) {
        for (int32_t c = 0; c < 8; ++c) block[line * 8 + c] = above[56 + c];
    }
}

// Padding happens only in the last MCU column and row. Columns are padded before lines, so lines
// copied in the last row already carry the column padding and a corner block is filled both ways.
void padEdges(hlq_jio_JpegEnc* enc) {
    const int32_t hb = enc->mcuWidth / 8, vb = enc->mcuHeight / 8;
    if (enc->mcuColumn == enc->mcuColumns - 1) {
        const int32_t rest16 = enc->width % 16;
        const int32_t r = enc->width % 8;
        // lastBlock is the luma block column that holds the right edge. Width 108 gives rest16 =
        // 12 and r = 4, so columns 4..7 of the second block are padded. Width 100 pads the first
        // block instead, and the second block, wholly outside, repeats its column 7. Width 96
        // needs nothing.
        const int32_t lastBlock = (hb == 2 && rest16 > 8) ? 1 : 0;
        for (int32_t br = 0; br < vb; ++br) {
            if (r) padColumns(enc->yBlocks[2 * br + lastBlock], r);
            if (hb == 2 && lastBlock == 0 && rest16 != 0)
                fillFromColumn(enc->yBlocks[2 * br + 1], enc->yBlocks[2 * br]);
        }
        // In a 16-wide MCU each chroma column covers two luma columns, so the extent is the width
        // halved and rounded up: width 100 gives 50 and pads chroma columns 2..7.
        const int32_t chromaExtent = hb == 2 ? (enc->width + 1) / 2 : enc->width;
        const int32_t rc = chromaExtent % 8;
        if (rc) {
            padColumns(enc->cbBlock, rc);
            padColumns(enc->crBlock, rc);
        }
    }
    if (enc->mcuRow == enc->mcuRows - 1) {
        const int32_t rest16 = enc->height % 16;
        const int32_t r = enc->height % 8;
        const int32_t lastBlock = (vb == 2 && rest16 > 8) ? 1 : 0;
        for (int32_t bc = 0; bc < hb; ++bc) {
            if (r) padLines(enc->yBlocks[2 * lastBlock + bc], r);
            if (vb == 2 && lastBlock == 0 && rest16 != 0) fillFromLine(enc->yBlocks[2 + bc], enc->yBlocks[bc]);
        }
        const int32_t chromaExtent = vb == 2 ? (enc->height + 1) / 2 : enc->height;
        const int32_t rc = chromaExtent % 8;
        if (rc) {
            padLines(enc->cbBlock, rc);
            padLines(enc->crBlock, rc);
        }
    }
}

// Transforms and codes one block of a component (0 luminance, 1 and 2 chrominance).
inline void codeBlock(hlq_jio_JpegEnc* enc, const uint8_t* samples, int32_t component) {
    // Table set 0 serves luma and set 1 both chroma components; huffman[t] holds DC codes and
    // huffman[2 + t] AC codes, while each component keeps its own DC predictor. The vector sample
    // coder transforms and codes in one call; otherwise the forward DCT fills coefficients for the
    // block coder.
    const int32_t t = component == 0 ? 0 : 1;
    if (enc->sampleCoder) {
        enc->sampleCoder(&enc->bits, &enc->dcPredictors[component], &enc->huffman[t], &enc->huffman[2 + t], samples,
                         enc->divisors[t]);
        return;
    }
    enc->forwardDCT(enc->coefficients, enc->workspace, samples);
    enc->blockCoder(&enc->bits, &enc->dcPredictors[component], &enc->huffman[t], &enc->huffman[2 + t],
                    enc->coefficients, enc->zigzag, enc->divisors[t]);
}

}  // namespace

// Scales a base step by the quality into 1..255 with a Q8 factor s. Quality up to 128 gives s =
// 32768 / q, higher quality gives 2 * (256 - q) with q capped at 256, and quality 0 or below gives
// 32768. Base 16 yields 16 at quality 128, 8 at 192, 32 at 64, 255 at 1, and 1 at 256, where s is
// 0.
int32_t hlq_jio_JpegEnc_quantStep(int32_t base, int32_t quality) {
    uint32_t s;
    if (quality <= 0) {
        s = 32768;
    } else {
        const int32_t q = quality > 256 ? 256 : quality;
        s = q > 128 ? static_cast<uint32_t>(2 * (256 - q)) : static_cast<uint32_t>(32768 / q);
    }
    uint32_t v = (static_cast<uint32_t>(base) * s) >> 8;
    if (v == 0) v = 1;
    if (v >= 255) v = 255;
    return static_cast<int32_t>(v);
}

// Entries 64..79 of zigzag all point to index 63, so reads of those entries stay inside a
// 64-coefficient table.
int32_t hlq_jio_construct_JpegEnc(hlq_jio_JpegEnc* enc, hlq_jio_Environment* environment) {
    hlq_jio_custom_memset(enc, 0, sizeof(*enc));
    enc->environment = environment;
    enc->format = HLQ_JIO_FMT_NONE;
    for (auto& table : enc->huffman) hlq_jio_construct_JpegHuffmanEnc(&table, environment);
    const int32_t r = hlq_jio_construct_JpegBitOStream(&enc->bits, environment);
    for (int32_t k = 0; k < 64; ++k) enc->zigzag[k] = hlq_jio_kZigzag[k];
    for (int32_t k = 64; k < 80; ++k) enc->zigzag[k] = 63;
    return r;
}

int32_t hlq_jio_destruct_JpegEnc(hlq_jio_JpegEnc* enc) {
    for (auto& table : enc->huffman) hlq_jio_destruct_JpegHuffmanEnc(&table);
    hlq_jio_destruct_JpegBitOStream(&enc->bits);
    enc->output = nullptr;
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_JpegEnc_init(hlq_jio_JpegEnc* enc) {
    int32_t r = HALCYX_RESULT_OK;
    for (auto& table : enc->huffman) r |= hlq_jio_JpegHuffmanEnc_init(&table);
    return r;
}

// Any component count other than 1 becomes 3. A 16-pixel MCU side is kept only when requested and
// in colour. componentTable is indexed by component id 1..3: luma samples mcuWidth / 8 by
// mcuHeight / 8 blocks, and each chroma component samples one block.
int32_t hlq_jio_JpegEnc_begin(hlq_jio_JpegEnc* enc, int32_t format, int32_t width, int32_t height, int32_t mcuWidth,
                              int32_t mcuHeight, int32_t components, int32_t quality) {
    if (components != 1) components = 3;
    if (mcuWidth != 16 || components == 1) mcuWidth = 8;
    if (mcuHeight != 16 || components == 1) mcuHeight = 8;
    enc->format = format;
    enc->width = width;
    enc->height = height;
    enc->mcuWidth = mcuWidth;
    enc->mcuHeight = mcuHeight;
    enc->components = components;
    enc->quality = quality;
    enc->output = nullptr;
    enc->startPosition = enc->endPosition = 0;
    enc->map = nullptr;
    enc->headerWritten = 0;
    // MCU counts are ceilings: width 100 with 16-wide MCUs gives 7 columns, and a size of 0 or
    // less gives none.
    enc->mcuColumns = width > 0 ? (width - 1) / mcuWidth + 1 : 0;
    enc->mcuRows = height > 0 ? (height - 1) / mcuHeight + 1 : 0;
    for (auto& c : enc->componentTable) c = hlq_jio_JpegEncComponent{0, 0, 0};
    enc->componentTable[1] = hlq_jio_JpegEncComponent{mcuWidth / 8, mcuHeight / 8, 0};
    enc->componentTable[2] = hlq_jio_JpegEncComponent{1, 1, 1};
    enc->componentTable[3] = hlq_jio_JpegEncComponent{1, 1, 1};
    for (int32_t i = 0; i < 3; ++i) {
        enc->scanComponents[i] = i + 1;
        enc->dcTableNumbers[i] = enc->acTableNumbers[i] = i == 0 ? 0 : 1;
    }
    for (int32_t i = 0; i < 64; ++i) {
        const int32_t ql = hlq_jio_JpegEnc_quantStep(kBaseLuminance[i], quality);
        const int32_t qc = hlq_jio_JpegEnc_quantStep(kBaseChrominance[i], quality);
        enc->quant[0][i] = ql;
        enc->quant[1][i] = qc;
        // Divisors are 2^29 / (kAanScale * step), kept per coefficient in natural order like
        // quant.
        enc->divisors[0][i] = 536870912 / (hlq_jio_kAanScale[i] * ql);
        enc->divisors[1][i] = 536870912 / (hlq_jio_kAanScale[i] * qc);
    }
    for (auto& table : enc->huffman) hlq_jio_JpegHuffmanEnc_begin(&table);
    enc->dcPredictors[0] = enc->dcPredictors[1] = enc->dcPredictors[2] = 0;
    enc->mcuColumn = enc->mcuRow = 0;
    // Without vector support, sampleCoder and pairCoder stay null, which sends codeBlock and
    // writeMCU to the scalar DCT and block coder.
    const bool vector = hlq_jio_JpegSimd_enabled();
    enc->forwardDCT = vector ? hlq_jio_JpegEncFunc_forwardDCTVector : hlq_jio_JpegEncFunc_forwardDCT;
    enc->blockCoder = vector ? hlq_jio_JpegEncFunc_huffmanEncBaselineVector : hlq_jio_JpegEncFunc_huffmanEncBaseline;
    enc->sampleCoder = vector ? hlq_jio_JpegEncFunc_huffmanEncSamplesVector : nullptr;
    enc->pairCoder = vector ? hlq_jio_JpegEncFunc_huffmanEncSamplePairVector : nullptr;
    enc->reader = vector ? hlq_jio_JpegEncFunc_vectorReaderFor(format) : hlq_jio_JpegEncFunc_readerFor(format);
    // Blocks start neutral, so that nothing of an earlier picture shows in
    // blocks the first MCU's reader does not reach.
    hlq_jio_custom_memset(enc->yBlocks, 128, sizeof(enc->yBlocks));
    hlq_jio_custom_memset(enc->cbBlock, 128, sizeof(enc->cbBlock));
    hlq_jio_custom_memset(enc->crBlock, 128, sizeof(enc->crBlock));
    return HALCYX_RESULT_OK;
}

// A stream is required; its start position is recorded for getWriteSize. With a map, the map is
// sized from the picture and MCU geometry and receives the stream position where SOS starts.
int32_t hlq_jio_JpegEnc_header(hlq_jio_JpegEnc* enc, hlq_jio_OStream* stream, hlq_jio_JpegMap* map) {
    if (!stream) return HALCYX_RESULT_BAD_PARAMETER;
    enc->output = stream;
    enc->startPosition = stream->tell();
    enc->map = map;
    const int32_t n = enc->components;
    const int32_t tables = n == 1 ? 1 : 2;
    if (map) {
        hlq_jio_JpegMap_init(map, enc->width, enc->height, enc->mcuWidth, enc->mcuHeight, n);
        hlq_jio_JpegMap_allocScanPos(map, 16);
    }
    hlq_jio_JpegHuffmanEnc_startLuminanceDC(&enc->huffman[0]);
    hlq_jio_JpegHuffmanEnc_startLuminanceAC(&enc->huffman[2]);
    if (n > 1) {
        hlq_jio_JpegHuffmanEnc_startChrominanceDC(&enc->huffman[1]);
        hlq_jio_JpegHuffmanEnc_startChrominanceAC(&enc->huffman[3]);
    }

    Bytes b;
    b.u16(0xFFD8);
    // DQT carries every table in one segment: a table-number byte (high nibble 0, so 8-bit steps)
    // followed by 64 steps in zigzag order, read from the natural-order quant through zigzag.
    b.u16(0xFFDB);
    b.u16(2 + 65 * tables);
    for (int32_t t = 0; t < tables; ++t) {
        b.u8(t);
        for (int32_t k = 0; k < 64; ++k) b.u8(enc->quant[t][enc->zigzag[k]]);
    }
    b.to(stream);
    // DHT length is the sum, per table set, of a class-and-number byte plus 16 counts (17 bytes)
    // and the symbols, for both the DC and the AC table. The buffer is flushed after each set.
    b.u16(0xFFC4);
    int32_t length = 2;
    for (int32_t t = 0; t < tables; ++t) length += 17 + enc->huffman[t].count + 17 + enc->huffman[2 + t].count;
    b.u16(length);
    for (int32_t t = 0; t < tables; ++t) {
        uint8_t counts[16], symbols[256];
        hlq_jio_JpegHuffmanEnc_getHuffmanTable(&enc->huffman[t], counts, symbols);
        b.u8(t);
        for (uint8_t c : counts) b.u8(c);
        for (int32_t i = 0; i < enc->huffman[t].count; ++i) b.u8(symbols[i]);
        hlq_jio_JpegHuffmanEnc_getHuffmanTable(&enc->huffman[2 + t], counts, symbols);
        b.u8(0x10 + t);
        for (uint8_t c : counts) b.u8(c);
        for (int32_t i = 0; i < enc->huffman[2 + t].count; ++i) b.u8(symbols[i]);
        b.to(stream);
    }
    // SOF0 stores 8-bit precision, height before width, then for each component its id, its
    // sampling as one byte (0x22 for 16 x 16 luma, 0x11 for chroma) and its quant table.
    b.u16(0xFFC0);
    b.u16(8 + 3 * n);
    b.u8(8);
    b.u16(static_cast<uint32_t>(enc->height));
    b.u16(static_cast<uint32_t>(enc->width));
    b.u8(n);
    for (int32_t c = 1; c <= n; ++c) {
        const hlq_jio_JpegEncComponent& comp = enc->componentTable[c];
        b.u8(c);
        b.u8((comp.h << 4) + comp.v);
        b.u8(c == 1 ? 0 : 1);
    }
    b.to(stream);
    if (map) hlq_jio_JpegMap_addScanPos(map, stream->tell());
    // SOS gives each component its DC and AC table numbers, then spectral range 0..63 and a zero
    // approximation byte, as baseline coding requires.
    b.u16(0xFFDA);
    b.u16(6 + 2 * n);
    b.u8(n);
    for (int32_t c = 1; c <= n; ++c) {
        b.u8(c);
        b.u8((enc->dcTableNumbers[c - 1] << 4) + enc->acTableNumbers[c - 1]);
    }
    b.u8(0);
    b.u8(63);
    b.u8(0);
    b.to(stream);
    hlq_jio_JpegBitOStream_open(&enc->bits, stream);
    if (map) {
        hlq_jio_JpegMap_allocMCUGroup(map, 16);
        hlq_jio_JpegMap_begin(map, nullptr);
    }
    enc->headerWritten = 1;
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_JpegEnc_writeMCU(hlq_jio_JpegEnc* enc, const hlq_jio_Image* image, int32_t x, int32_t y) {
    if (!enc->output || !image) return HALCYX_RESULT_BAD_STATE;
    if (enc->map) {
        // With a map, the bit position and the three DC predictors are recorded before the MCU is
        // coded.
        const int32_t states[3] = {0, 0, 0};
        hlq_jio_JpegMap_saveState4Enc(enc->map, hlq_jio_JpegBitOStream_pos(&enc->bits), enc->dcPredictors, states);
    }
    const int32_t hb = enc->mcuWidth / 8, vb = enc->mcuHeight / 8;
    // right and bottom bound the picture's remaining pixels in image coordinates, capped by the
    // image. With width 100, 16-wide MCUs, mcuColumn 6 and x = 0, right = 100 - 96 = 4.
    const int32_t right = mini(x + enc->width - enc->mcuColumn * enc->mcuWidth, image->width);
    const int32_t bottom = mini(y + enc->height - enc->mcuRow * enc->mcuHeight, image->height);
    if (enc->reader) {
        enc->reader(enc->yBlocks[0], enc->cbBlock, enc->crBlock, image, right, bottom, x, y, hb, vb);
    }
    padEdges(enc);

    if (enc->pairCoder) {
        // Blocks in the same order, two at a time where two follow with the
        // same tables: a row of luma blocks, then Cb and Cr.
        for (int32_t br = 0; br < vb; ++br) {
            if (hb == 2) {
                // Both luma blocks of a row share predictor 0, so it is passed twice. Cb and Cr
                // keep predictors 1 and 2 but share the chroma tables.
                enc->pairCoder(&enc->bits, &enc->dcPredictors[0], &enc->dcPredictors[0], &enc->huffman[0],
                               &enc->huffman[2], enc->yBlocks[2 * br], enc->yBlocks[2 * br + 1], enc->divisors[0]);
            } else {
                codeBlock(enc, enc->yBlocks[2 * br], 0);
            }
        }
        if (enc->components > 1) {
            enc->pairCoder(&enc->bits, &enc->dcPredictors[1], &enc->dcPredictors[2], &enc->huffman[1], &enc->huffman[3],
                           enc->cbBlock, enc->crBlock, enc->divisors[1]);
        }
    } else {
        for (int32_t br = 0; br < vb; ++br) {
            for (int32_t bc = 0; bc < hb; ++bc) codeBlock(enc, enc->yBlocks[2 * br + bc], 0);
        }
        if (enc->components > 1) {
            codeBlock(enc, enc->cbBlock, 1);
            codeBlock(enc, enc->crBlock, 2);
        }
    }
    if (++enc->mcuColumn >= enc->mcuColumns) {
        enc->mcuColumn = 0;
        ++enc->mcuRow;
    }
    return HALCYX_RESULT_OK;
}

// Does nothing before header or after an earlier end. Otherwise it flushes the bits, appends EOI,
// records the end position and detaches the stream, so a second call returns at once.
int32_t hlq_jio_JpegEnc_end(hlq_jio_JpegEnc* enc) {
    if (!enc->output) return HALCYX_RESULT_OK;
    hlq_jio_JpegBitOStream_close(&enc->bits);
    const uint8_t eoi[2] = {0xFF, 0xD9};
    enc->output->write(eoi, 2);
    enc->endPosition = enc->output->tell();
    enc->output = nullptr;
    enc->bits.output = nullptr;
    return HALCYX_RESULT_OK;
}

// While writing, the size is the stream position plus the bits still buffered, less the start;
// after end it is the final span. Before header both positions are 0.
int32_t hlq_jio_JpegEnc_getWriteSize(const hlq_jio_JpegEnc* enc) {
    if (enc->output) {
        return enc->output->tell() + hlq_jio_JpegBitOStream_buffered(&enc->bits) - enc->startPosition;
    }
    return enc->endPosition - enc->startPosition;
}
