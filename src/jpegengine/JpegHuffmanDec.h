// Entropy decoding of the jpeg decoder: a buffered bit reader over a byte
// input stream that removes JPEG byte stuffing as it loads bytes, a Huffman
// decoding table built from a DHT definition, and the three block decoders
// (baseline, progressive first scan, progressive refinement) that turn the
// bits of one 8 x 8 block into dequantised coefficients. The bit reader can
// report and restore its exact bit position (the map stores it per MCU group)
// and can share its byte stream with other readers, which is how the scans of
// a progressive file are read in parallel.
#ifndef JPEGENGINE_JPEG_HUFFMAN_DEC_H
#define JPEGENGINE_JPEG_HUFFMAN_DEC_H

#include <stdint.h>

#include "JioHeap.h"
#include "JioStream.h"

enum : int32_t { HLQ_JIO_BIT_BUFFER_SIZE = 4096 };

// Bits of the wide AC shortcut and the entries of its block.
enum : int32_t { HLQ_JIO_HUFFMAN_WIDE_BITS = 11, HLQ_JIO_HUFFMAN_WIDE_ENTRIES = 1 << HLQ_JIO_HUFFMAN_WIDE_BITS };

struct hlq_jio_JpegBitIStream {
    hlq_jio_IStream* stream;  // null when closed
    int32_t bufferPosition;   // stream position of buffer byte 0
    int32_t bitCount;         // unread bits at the low end of the accumulator (may go negative)
    uint64_t accumulator;     // bytes enter from the right; up to 56 bits are held
    uint8_t* readPointer;     // next byte to load (may stand one past the end after 0xFF)
    uint8_t* buffer;          // HLQ_JIO_BIT_BUFFER_SIZE bytes from the heap
    uint8_t* bufferEnd;       // one past the last valid byte
    int32_t soleReader;       // 0: shared stream, sought before every refill
    hlq_jio_Environment* heap;
    // Past the end of the data the reader loads zero bytes; reading into them
    // is what fails a block, not reading ahead.
    int32_t dry;          // 1 once the stream delivered nothing
    int32_t paddingBits;  // zero bits loaded past the data's end
};

// 545 words: next free long-code entry, unused words, first entries of the
// lengths 9 to 16, limits of the lengths 1 to 16, the 8-bit lookahead and the
// long-code entries. Entries are (symbol << 8) | length.
struct hlq_jio_JpegHuffmanDec {
    int32_t nextFree;
    int32_t unused[8];
    int32_t first[8];   // lengths 9 to 16
    int32_t limit[16];  // lengths 1 to 16: one more than the largest code
    int32_t lookahead[256];
    int32_t entries[256];  // entry index 256 + i
    hlq_jio_Environment* heap;
    // The same shortcut by the next HLQ_JIO_HUFFMAN_WIDE_BITS bits, built on
    // request into a block its owner lends (the decoder, for the AC tables
    // its scans use); null when there is none. Not owned by the table.
    const int32_t* wide;
    // A 9-bit shortcut for AC symbols whose code has at most 9 bits, indexed
    // by the next 9 bits; 0 when the code is longer. Bits 0-4: code and
    // magnitude bits together; 5-9: run + 1 (the zigzag step); 10-13: the
    // magnitude's size; 15: end of block (any size-0 symbol but sixteen
    // zeros, as the two steps take it); 16: the value is known, the
    // magnitude bits being inside the 9 (sixteen zeros too, value 0); 20-31:
    // that value. Decoding through it gives exactly what the two steps give.
    int32_t fast[512];
};

struct hlq_jio_JpegScanDec;

// Block decoder: (block, failed, DC predictor, EOB run, reader, scan, DC
// table, AC table, zigzag, quantisation table, needed count).
using hlq_jio_JpegDecHuffmanFunc = void (*)(int32_t* block, int32_t* failed, int32_t* dcPredictor, int32_t* eobRun,
                                            hlq_jio_JpegBitIStream* reader, const hlq_jio_JpegScanDec* scan,
                                            const hlq_jio_JpegHuffmanDec* dcTable,
                                            const hlq_jio_JpegHuffmanDec* acTable, const uint8_t* zigzag,
                                            const int32_t* quant, int32_t needed);

int32_t hlq_jio_construct_JpegBitIStream(hlq_jio_JpegBitIStream* reader, hlq_jio_Environment* heap);
int32_t hlq_jio_destruct_JpegBitIStream(hlq_jio_JpegBitIStream* reader);
// Starts reading at the stream's position. HALCYX_RESULT_FILE_ERROR when the
// stream ran dry on the way (the reader stays open).
int32_t hlq_jio_JpegBitIStream_open(hlq_jio_JpegBitIStream* reader, hlq_jio_IStream* stream, int32_t soleReader);
int32_t hlq_jio_JpegBitIStream_close(hlq_jio_JpegBitIStream* reader);
// Bit position of the next unread bit from the start of the stream.
int32_t hlq_jio_JpegBitIStream_pos(hlq_jio_JpegBitIStream* reader);
int32_t hlq_jio_JpegBitIStream_setPos(hlq_jio_JpegBitIStream* reader, int32_t bitPosition);
int32_t hlq_jio_JpegBitIStream_copy(hlq_jio_JpegBitIStream* destination, const hlq_jio_JpegBitIStream* source);
// Takes n bits (0 to 16), loading as needed; sets *failed when the stream ran dry.
int32_t hlq_jio_JpegBitIStream_getBits(hlq_jio_JpegBitIStream* reader, int32_t n, int32_t* failed);
// Drops the rest of the current byte.
void hlq_jio_JpegBitIStream_alignToByte(hlq_jio_JpegBitIStream* reader);

int32_t hlq_jio_construct_JpegHuffmanDec(hlq_jio_JpegHuffmanDec* table, hlq_jio_Environment* heap);
int32_t hlq_jio_destruct_JpegHuffmanDec(hlq_jio_JpegHuffmanDec* table);
// counts: the 16 code counts; symbols: their sum of symbols. A definition
// whose codes overrun their lengths' code space is refused with
// HALCYX_RESULT_FILE_ERROR and leaves the table empty.
int32_t hlq_jio_JpegHuffmanDec_init(hlq_jio_JpegHuffmanDec* table, const uint8_t counts[16], const uint8_t* symbols);
// Builds the wide AC shortcut of an initialised table into wide
// (HLQ_JIO_HUFFMAN_WIDE_ENTRIES words) and points the table at it.
void hlq_jio_JpegHuffmanDec_buildWide(hlq_jio_JpegHuffmanDec* table, int32_t* wide);
// Decodes one symbol; -1 (nothing consumed, *failed set) for an undefined code.
int32_t hlq_jio_JpegHuffmanDec_decode(const hlq_jio_JpegHuffmanDec* table, hlq_jio_JpegBitIStream* reader,
                                      int32_t* failed);

void hlq_jio_JpegDecHuffmanFuncBaseline_decodeHuffman(int32_t* block, int32_t* failed, int32_t* dcPredictor,
                                                      int32_t* eobRun, hlq_jio_JpegBitIStream* reader,
                                                      const hlq_jio_JpegScanDec* scan,
                                                      const hlq_jio_JpegHuffmanDec* dcTable,
                                                      const hlq_jio_JpegHuffmanDec* acTable, const uint8_t* zigzag,
                                                      const int32_t* quant, int32_t needed);
// One block of an MCU for hlq_jio_JpegDecHuffman_baselineBlocks.
struct hlq_jio_JpegDecBlockJob {
    int32_t* block;
    int32_t* dcPredictor;
    const hlq_jio_JpegHuffmanDec* dcTable;
    const hlq_jio_JpegHuffmanDec* acTable;
    const int32_t* quant;
};
// The baseline decoder over the blocks of an MCU read one after another from
// one reader: what count calls of it give, with the reader's state held in
// registers from the first block to the last.
void hlq_jio_JpegDecHuffman_baselineBlocks(const hlq_jio_JpegDecBlockJob* jobs, int32_t count, int32_t* failed,
                                           hlq_jio_JpegBitIStream* reader, const uint8_t* zigzag, int32_t needed);
void hlq_jio_JpegDecHuffmanFuncProgressiveFirst_decodeHuffman(
    int32_t* block, int32_t* failed, int32_t* dcPredictor, int32_t* eobRun, hlq_jio_JpegBitIStream* reader,
    const hlq_jio_JpegScanDec* scan, const hlq_jio_JpegHuffmanDec* dcTable, const hlq_jio_JpegHuffmanDec* acTable,
    const uint8_t* zigzag, const int32_t* quant, int32_t needed);
void hlq_jio_JpegDecHuffmanFuncProgressiveRefine_decodeHuffman(
    int32_t* block, int32_t* failed, int32_t* dcPredictor, int32_t* eobRun, hlq_jio_JpegBitIStream* reader,
    const hlq_jio_JpegScanDec* scan, const hlq_jio_JpegHuffmanDec* dcTable, const hlq_jio_JpegHuffmanDec* acTable,
    const uint8_t* zigzag, const int32_t* quant, int32_t needed);

#endif
