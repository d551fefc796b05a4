// The jpeg decoder: turns a JPEG byte stream into pictures one MCU at a time,
// without ever holding the whole image or its coefficients. Baseline and
// extended sequential Huffman frames and progressive Huffman frames; full size
// or 1/2, 1/4, 1/8 through the scaled inverse DCTs; MCUs written straight into
// the caller's image by a per-format writer. Progressive frames (and sequential
// files whose scans are not all interleaved) are decoded by running every scan
// over each MCU in file order, each scan with its own bit reader positioned on
// its entropy-coded data. Damaged data never stops the reading: a scan that
// fails stops contributing. All memory comes from the work-buffer heap.
//
// Calling order: construct; init; per file: header, moveToScanHead, begin,
// readMCUScanline / read ..., end.
#ifndef JPEGENGINE_JPEG_DEC_H
#define JPEGENGINE_JPEG_DEC_H

#include <stdint.h>

#include "JioExif.h"
#include "JioImage.h"
#include "JioStream.h"
#include "JpegDecIDCT.h"
#include "JpegDecImageFunc.h"
#include "JpegHuffmanDec.h"

struct hlq_jio_JpegDec;
struct hlq_jio_JpegMap;

enum : uint32_t {
    HLQ_JIO_JPEG_SEQUENTIAL = 0xFFC0,
    HLQ_JIO_JPEG_PROGRESSIVE = 0xFFC2,
};

// Mode bits of the decoder.
enum : int32_t {
    HLQ_JIO_JPEGDEC_MODE_WRITE = 1,     // write decoded pixels
    HLQ_JIO_JPEGDEC_MODE_RECORD = 2,    // record a map while reading
    HLQ_JIO_JPEGDEC_MODE_FROM_MAP = 4,  // reading positioned from a map
};

struct hlq_jio_JpegComponent {
    int32_t H;
    int32_t V;
    int32_t Tq;
};

// A parsed start-of-scan header.
struct hlq_jio_JpegScanHeader {
    int32_t Ns;
    int32_t Cs[3];
    int32_t Td[3];
    int32_t Ta[3];
    int32_t Ss, Se, Ah, Al;
};

struct hlq_jio_JpegScanDec {
    int32_t Ns;
    int32_t Cs[3];
    int32_t Td[3];
    int32_t Ta[3];
    int32_t Ss, Se, Ah, Al;
    hlq_jio_JpegDec* decoder;
    int32_t failed;
    hlq_jio_JpegBitIStream* rowReader[4];  // the first reader, or the second for block row 1
    int32_t* rowPredictors[4];             // predictor set 0, or set 1 for block row 1
    int32_t* rowEobRun[4];
    const hlq_jio_JpegHuffmanDec* dcTables[3];
    const hlq_jio_JpegHuffmanDec* acTables[3];
    int32_t* coefficients[3][4];
    uint8_t* samples[3][4];
    int32_t needed;
    int32_t restartInterval;
    int32_t restartsToGo[4];
    hlq_jio_JpegDecHuffmanFunc huffman;
    int32_t predictors[2][3];
    hlq_jio_JpegBitIStream firstReader;
    hlq_jio_JpegBitIStream secondReader;
    int32_t eobRuns[2];
};

struct hlq_jio_JpegDec {
    int32_t mode;
    hlq_jio_JpegMap* map;
    int32_t mapGroupFactor;
    hlq_jio_IStream* input;
    int32_t headerRead;
    hlq_jio_Exif* exif[5];  // attached by the owner; APP1 is read only when exif[0] is set
    int32_t exifResult[3];
    int32_t app0Position;
    int32_t app0Length;
    uint32_t frameType;
    int32_t width, height;
    int32_t mcuWidth, mcuHeight;
    int32_t mcusPerRow, mcuRows;
    int32_t componentCount;
    hlq_jio_JpegComponent components[4];  // indexed by the component identifier
    int32_t firstComponentId;
    int32_t restartInterval;
    int32_t quant[4][80];  // zigzag order, AAN-scaled, 16 zero guards
    hlq_jio_JpegHuffmanDec* dcSlots[4];
    hlq_jio_JpegHuffmanDec* acSlots[4];
    int32_t huffmanCapacity;
    int32_t huffmanUsed;
    hlq_jio_JpegHuffmanDec* huffmanPool;
    int32_t scanCapacity;
    int32_t scanCount;
    hlq_jio_JpegScanDec* scanPool;
    int32_t outputFormat;
    int32_t scale;
    int32_t orientation;
    int32_t scaledWidth, scaledHeight;
    int32_t scaledMcuWidth, scaledMcuHeight;
    hlq_jio_JpegDecIDCTFunc idct;
    hlq_jio_JpegDecClearFunc clear;
    hlq_jio_JpegDecImageFunc writer;
    int32_t mcuColumn, mcuRow;
    int32_t coefficients[3][4][64];
    int32_t workspace[64];
    uint8_t samples[3][4][64];
    uint8_t zigzag[80];
    uint8_t range[1024];
    hlq_jio_Environment* heap;
    // Blocks of the wide AC shortcuts lent to the pool's tables for one
    // decode (vector path, sequential scans that need AC values): two at
    // most, the luma and chroma tables of a usual file, which keeps a decode
    // inside what the work buffer's sizing allows (the drawer's peak at the
    // widest sizes leaves little more); a table without one takes the narrow
    // shortcut.
    int32_t* wideBlocks[2];
    int32_t wideCount;
};

int32_t hlq_jio_construct_JpegDec(hlq_jio_JpegDec* dec, hlq_jio_Environment* heap);
int32_t hlq_jio_destruct_JpegDec(hlq_jio_JpegDec* dec);
// Gives the decoder pools for this many Huffman table definitions and scans.
int32_t hlq_jio_JpegDec_init(hlq_jio_JpegDec* dec, int32_t huffmanTables, int32_t scans);
int32_t hlq_jio_JpegDec_setMode(hlq_jio_JpegDec* dec, int32_t mode, hlq_jio_JpegMap* map, int32_t groupFactor);
// Reads up to and including the frame header.
int32_t hlq_jio_JpegDec_header(hlq_jio_JpegDec* dec, hlq_jio_IStream* input);
// Reads the scan headers and positions the scan decoders on their data.
int32_t hlq_jio_JpegDec_moveToScanHead(hlq_jio_JpegDec* dec);
int32_t hlq_jio_JpegDec_end(hlq_jio_JpegDec* dec);
int32_t hlq_jio_JpegDec_readMarker(hlq_jio_JpegDec* dec, uint32_t* marker);
int32_t hlq_jio_JpegDec_readScanHeader(hlq_jio_JpegDec* dec);

int32_t hlq_jio_construct_JpegScanDec(hlq_jio_JpegScanDec* scan, hlq_jio_Environment* heap);
int32_t hlq_jio_destruct_JpegScanDec(hlq_jio_JpegScanDec* scan);
// Null header: resets the scan; otherwise sets it up from a parsed header.
int32_t hlq_jio_JpegScanDec_init(hlq_jio_JpegScanDec* scan, const hlq_jio_JpegScanHeader* header, hlq_jio_JpegDec* dec);
int32_t hlq_jio_JpegScanDec_checkRestart(hlq_jio_JpegScanDec* scan, int32_t row);

// Chooses the inverse DCT by scale (0 full, 1 half, 2 quarter, 3 eighth) and
// the writer by output format (255: decode without writing).
int32_t hlq_jio_JpegDec_begin(hlq_jio_JpegDec* dec, int32_t outputFormat, int32_t scale, int32_t orientation);
// Decodes the rest of the current MCU row into image at the offset (image
// null: decode without output).
int32_t hlq_jio_JpegDec_readMCUScanline(hlq_jio_JpegDec* dec, hlq_jio_Image* image, int32_t offsetX, int32_t offsetY);
int32_t hlq_jio_JpegDec_read(hlq_jio_JpegDec* dec, hlq_jio_Image* image, int32_t offsetX, int32_t offsetY);
int32_t hlq_jio_JpegDec_readMCU(hlq_jio_JpegDec* dec, hlq_jio_Image* image, int32_t offsetX, int32_t offsetY,
                                int32_t column, int32_t row);
int32_t hlq_jio_JpegDec_readMCUs(hlq_jio_JpegDec* dec, hlq_jio_Image* image, int32_t offsetX, int32_t offsetY,
                                 const int32_t* rect);
int32_t hlq_jio_JpegDec_decodeMCU(hlq_jio_JpegDec* dec, hlq_jio_Image* image, const int32_t* rect);
int32_t hlq_jio_JpegDec_skipMCU(hlq_jio_JpegDec* dec);
int32_t hlq_jio_JpegDec_nextMCULine(hlq_jio_JpegDec* dec, int32_t afterMapLoad);
int32_t hlq_jio_JpegDec_clearFailsToRead(hlq_jio_JpegDec* dec);
// MCU rectangle and clear rectangle of MCU (column, row) in the output.
void hlq_jio_JpegDec_mcuRects(const hlq_jio_JpegDec* dec, int32_t* mcuRect, int32_t* clearRect,
                              const hlq_jio_Image* image, int32_t offsetX, int32_t offsetY, int32_t column,
                              int32_t row);

#endif
