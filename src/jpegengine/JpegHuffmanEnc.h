// Per-block stages of the baseline encoder: the integer fast forward DCT, the
// quantising Huffman block coder, the Huffman code tables it codes with (the
// typical tables of the JPEG standard, which the encoder's DHT segment
// publishes), and the bit output stream that packs codes into bytes with JPEG
// byte stuffing and hands them to a byte output stream. The encoder calls the
// transform and the coder through function pointers chosen in its begin, and
// reads the bit position at every MCU start for the JPM1 map.
#ifndef JPEGENGINE_JPEG_HUFFMAN_ENC_H
#define JPEGENGINE_JPEG_HUFFMAN_ENC_H

#include <stdint.h>

#include "JioHeap.h"
#include "JioStream.h"

// One code table: code and length of every symbol, and the symbols that have a
// code in code order (the two lists of a DHT table definition).
struct hlq_jio_JpegHuffmanEncEntry {
    uint32_t code;
    int32_t length;  // bits; 0 = the symbol has no code
};

struct hlq_jio_JpegHuffmanEnc {
    hlq_jio_JpegHuffmanEncEntry* codes;  // 256 entries from the heap, by symbol
    uint8_t* list;                       // 256 bytes from the heap: symbols in code order
    int32_t count;                       // symbols with a code
    uint8_t counts[16];                  // codes of each length 1 to 16
    hlq_jio_Environment* environment;
    // The vector coder's form of every symbol, built with the codes: the code
    // shifted left by the symbol's value size (its low four bits) and then by
    // 5, the code length plus that size in the low 5 bits (0 = no code). One
    // load gives what a symbol and its value bits append.
    uint32_t packed[256];
};

int32_t hlq_jio_construct_JpegHuffmanEnc(hlq_jio_JpegHuffmanEnc* table, hlq_jio_Environment* environment);
int32_t hlq_jio_destruct_JpegHuffmanEnc(hlq_jio_JpegHuffmanEnc* table);
// (Re)allocates the table's blocks; HALCYX_RESULT_NO_MEMORY when one cannot be had.
int32_t hlq_jio_JpegHuffmanEnc_init(hlq_jio_JpegHuffmanEnc* table);
// Clears every code.
int32_t hlq_jio_JpegHuffmanEnc_begin(hlq_jio_JpegHuffmanEnc* table);
// Build the canonical codes of the standard's typical tables.
int32_t hlq_jio_JpegHuffmanEnc_startLuminanceDC(hlq_jio_JpegHuffmanEnc* table);
int32_t hlq_jio_JpegHuffmanEnc_startChrominanceDC(hlq_jio_JpegHuffmanEnc* table);
int32_t hlq_jio_JpegHuffmanEnc_startLuminanceAC(hlq_jio_JpegHuffmanEnc* table);
int32_t hlq_jio_JpegHuffmanEnc_startChrominanceAC(hlq_jio_JpegHuffmanEnc* table);
// counts: 16 bytes, the codes of each length; symbols: count bytes in code order.
int32_t hlq_jio_JpegHuffmanEnc_getHuffmanTable(const hlq_jio_JpegHuffmanEnc* table, uint8_t* counts, uint8_t* symbols);

enum : int32_t { HLQ_JIO_BIT_OUT_BUFFER_SIZE = 512 };

// Bits are added below those already held in a 32-bit accumulator (oldest bit
// most significant); whole bytes move to a 512-byte buffer only when room is
// needed, and the buffer is written out when fewer than 8 bytes are free.
//
// The vector block coder writes through a wide accumulator instead: bits held
// at the low end of 64, moved out eight bytes at a time (one test for a 0xFF
// among them), the buffer written out when fewer than 16 bytes are free. The
// bytes are the same. What differs is when bytes leave the accumulator, and
// the byte count getWriteSize reports mid-run depends on that (the size
// trials of the target-size control read it), so the wide writer also follows
// how many bits the 32-bit accumulator would hold (lazyHeld) and the last
// bytes it moved out (recent); pos and buffered answer for the 32-bit writer
// from these. A stream is narrow when opened and turns wide at the first
// block the vector coder codes into it, until the next open.
struct hlq_jio_JpegBitOStream {
    hlq_jio_OStream* output;
    int32_t byteBase;  // output position at open plus every byte handed over since
    int32_t freeBits;  // low accumulator bits not yet filled (32 = empty)
    uint32_t accumulator;
    uint8_t* bufferStart;
    uint8_t* writePointer;
    uint8_t* bufferEnd;
    hlq_jio_Environment* environment;
    int32_t wide;      // 1 while the wide accumulator holds the bits
    int32_t wideFree;  // 64 - bits held in wideAccumulator
    uint64_t wideAccumulator;
    uint64_t recent;   // the last eight bytes moved out of it (unstuffed), newest lowest
    int32_t lazyHeld;  // bits the 32-bit accumulator would hold now
};

int32_t hlq_jio_construct_JpegBitOStream(hlq_jio_JpegBitOStream* bits, hlq_jio_Environment* environment);
int32_t hlq_jio_destruct_JpegBitOStream(hlq_jio_JpegBitOStream* bits);
int32_t hlq_jio_JpegBitOStream_open(hlq_jio_JpegBitOStream* bits, hlq_jio_OStream* output);
// Puts the low n bits (n at most 16) of value.
void hlq_jio_JpegBitOStream_put(hlq_jio_JpegBitOStream* bits, uint32_t value, int32_t n);
// Bits written since the output's position 0 (whole bytes are moved out of the
// accumulator first).
int32_t hlq_jio_JpegBitOStream_pos(hlq_jio_JpegBitOStream* bits);
// Pads the partial byte with 1-bits and writes everything buffered.
int32_t hlq_jio_JpegBitOStream_close(hlq_jio_JpegBitOStream* bits);
// Bytes waiting in the buffer (not yet handed to the output); for a wide
// stream, as many as the 32-bit accumulator's buffer would hold.
int32_t hlq_jio_JpegBitOStream_buffered(const hlq_jio_JpegBitOStream* bits);

// (coefficients out, workspace, 64 samples row by row): the scaled DCT in
// natural order; each coefficient carries the scale s(u) s(v) of the AAN
// factorisation, which the encoder's divisors remove with the quantisation.
using hlq_jio_JpegEncDCTFunc = int32_t (*)(int32_t* coefficients, int32_t* workspace, const uint8_t* samples);
// (bits, DC predictor, DC table, AC table, coefficients, zigzag, divisors).
using hlq_jio_JpegEncHuffmanFunc = int32_t (*)(hlq_jio_JpegBitOStream* bits, int16_t* dcPredictor,
                                               const hlq_jio_JpegHuffmanEnc* dcTable,
                                               const hlq_jio_JpegHuffmanEnc* acTable, const int32_t* coefficients,
                                               const uint8_t* zigzag, const int32_t* divisors);

int32_t hlq_jio_JpegEncFunc_forwardDCT(int32_t* coefficients, int32_t* workspace, const uint8_t* samples);
int32_t hlq_jio_JpegEncFunc_huffmanEncBaseline(hlq_jio_JpegBitOStream* bits, int16_t* dcPredictor,
                                               const hlq_jio_JpegHuffmanEnc* dcTable,
                                               const hlq_jio_JpegHuffmanEnc* acTable, const int32_t* coefficients,
                                               const uint8_t* zigzag, const int32_t* divisors);
// The same bits as huffmanEncBaseline, with the quantisation and the search
// for non-zero coefficients done by the vector kernel, through the wide
// accumulator. It walks the standard zigzag order (the encoder's table is
// always that order) through tables of its own and does not read zigzag.
int32_t hlq_jio_JpegEncFunc_huffmanEncBaselineVector(hlq_jio_JpegBitOStream* bits, int16_t* dcPredictor,
                                                     const hlq_jio_JpegHuffmanEnc* dcTable,
                                                     const hlq_jio_JpegHuffmanEnc* acTable, const int32_t* coefficients,
                                                     const uint8_t* zigzag, const int32_t* divisors);

// (bits, DC predictor, DC table, AC table, 64 samples row by row, divisors):
// the forward DCT and the block coder in one, for the vector path. The bits
// are those of hlq_jio_JpegEncFunc_forwardDCT followed by huffmanEncBaseline.
using hlq_jio_JpegEncSampleCoderFunc = int32_t (*)(hlq_jio_JpegBitOStream* bits, int16_t* dcPredictor,
                                                   const hlq_jio_JpegHuffmanEnc* dcTable,
                                                   const hlq_jio_JpegHuffmanEnc* acTable, const uint8_t* samples,
                                                   const int32_t* divisors);
int32_t hlq_jio_JpegEncFunc_huffmanEncSamplesVector(hlq_jio_JpegBitOStream* bits, int16_t* dcPredictor,
                                                    const hlq_jio_JpegHuffmanEnc* dcTable,
                                                    const hlq_jio_JpegHuffmanEnc* acTable, const uint8_t* samples,
                                                    const int32_t* divisors);

// Two blocks of one table pair, A then B (each with its own DC predictor),
// through huffmanEncSamplesVector's steps; the vector kernel transforms both
// at once where the unit's vectors are wide enough.
using hlq_jio_JpegEncSamplePairCoderFunc = int32_t (*)(hlq_jio_JpegBitOStream* bits, int16_t* dcPredictorA,
                                                       int16_t* dcPredictorB, const hlq_jio_JpegHuffmanEnc* dcTable,
                                                       const hlq_jio_JpegHuffmanEnc* acTable, const uint8_t* samplesA,
                                                       const uint8_t* samplesB, const int32_t* divisors);
int32_t hlq_jio_JpegEncFunc_huffmanEncSamplePairVector(hlq_jio_JpegBitOStream* bits, int16_t* dcPredictorA,
                                                       int16_t* dcPredictorB, const hlq_jio_JpegHuffmanEnc* dcTable,
                                                       const hlq_jio_JpegHuffmanEnc* acTable, const uint8_t* samplesA,
                                                       const uint8_t* samplesB, const int32_t* divisors);

#endif
