// The baseline jpeg encoder: writes a sequential, Huffman-coded JPEG with
// 8-bit samples, one scan and no restart intervals, one MCU at a time. It
// never holds the picture: the caller hands it the source image and the pixel
// position of each MCU in turn; the encoder reads that MCU through the image
// reader of the source's format, pads the picture's edges, transforms and
// quantises each block, codes it and appends the bits to the output stream.
// It can feed a JPM1 map with the bit position and DC predictors of every MCU.
//
// Calling order: construct; per run init, begin, header, writeMCU for every
// MCU in raster order, end, getWriteSize; a run restarted at another quality
// repeats init, begin, header; destruct at the end.
#ifndef JPEGENGINE_JPEG_ENC_H
#define JPEGENGINE_JPEG_ENC_H

#include <stdint.h>

#include "JioImage.h"
#include "JioStream.h"
#include "JpegEncImageFunc.h"
#include "JpegHuffmanEnc.h"
#include "JpegMap.h"

struct hlq_jio_JpegEncComponent {
    int32_t h, v;  // sampling factors
    int32_t tq;    // quantisation table number
};

struct hlq_jio_JpegEnc {
    int32_t format;  // source format; 255 after construction
    int32_t width, height;
    int32_t mcuWidth, mcuHeight;  // effective MCU size (8 x 8 for one component)
    int32_t components;           // 1 or 3
    int32_t quality;
    hlq_jio_OStream* output;  // null before the header and after end
    int32_t startPosition;    // output position when the header began
    int32_t endPosition;      // output position after the end-of-image marker
    hlq_jio_JpegMap* map;
    int32_t headerWritten;
    int32_t mcuColumns, mcuRows;
    hlq_jio_JpegEncComponent componentTable[4];  // by identifier 1 to 3
    int32_t scanComponents[3];
    int32_t dcTableNumbers[3];
    int32_t acTableNumbers[3];
    hlq_jio_JpegHuffmanEnc huffman[4];  // luminance DC, chrominance DC, luminance AC, chrominance AC
    uint8_t zigzag[80];
    int32_t quant[2][64];     // natural order, 1 to 255
    int32_t divisors[2][64];  // 2^29 / (AAN scale x step)
    hlq_jio_JpegBitOStream bits;
    int16_t dcPredictors[3];
    int32_t mcuColumn, mcuRow;  // the MCU the next writeMCU codes
    int32_t coefficients[64];
    int32_t workspace[64];
    uint8_t yBlocks[4][64];
    uint8_t cbBlock[64];
    uint8_t crBlock[64];
    hlq_jio_JpegEncImageFunc reader;
    hlq_jio_JpegEncDCTFunc forwardDCT;
    hlq_jio_JpegEncHuffmanFunc blockCoder;
    hlq_jio_JpegEncSampleCoderFunc sampleCoder;    // the two above in one (vector path), else null
    hlq_jio_JpegEncSamplePairCoderFunc pairCoder;  // sampleCoder for two blocks at once (vector path), else null
    hlq_jio_Environment* environment;
};

int32_t hlq_jio_construct_JpegEnc(hlq_jio_JpegEnc* enc, hlq_jio_Environment* environment);
int32_t hlq_jio_destruct_JpegEnc(hlq_jio_JpegEnc* enc);
// Gives the four Huffman tables their heap blocks; HALCYX_RESULT_NO_MEMORY.
int32_t hlq_jio_JpegEnc_init(hlq_jio_JpegEnc* enc);
// Geometry, tables from the quality (1 to 256, 128 = the base tables, 256 =
// every step 1) and the reader of the source format. One component is always
// coded with 8 x 8 MCUs: a one-component scan is read block by block, so
// larger MCUs would not be read back as written.
int32_t hlq_jio_JpegEnc_begin(hlq_jio_JpegEnc* enc, int32_t format, int32_t width, int32_t height, int32_t mcuWidth,
                              int32_t mcuHeight, int32_t components, int32_t quality);
// Writes SOI, DQT, DHT, SOF0 and SOS; the map (may be null) is set up with it.
int32_t hlq_jio_JpegEnc_header(hlq_jio_JpegEnc* enc, hlq_jio_OStream* stream, hlq_jio_JpegMap* map);
// Codes the MCU at the current column and row from the image, its top-left
// pixel at (x, y) of the image.
int32_t hlq_jio_JpegEnc_writeMCU(hlq_jio_JpegEnc* enc, const hlq_jio_Image* image, int32_t x, int32_t y);
// Pads and flushes the bits, writes FF D9 and forgets the stream.
int32_t hlq_jio_JpegEnc_end(hlq_jio_JpegEnc* enc);
// Bytes written since the header began (bits in the accumulator not counted).
int32_t hlq_jio_JpegEnc_getWriteSize(const hlq_jio_JpegEnc* enc);

// The quantisation step of a base value at a quality (begin's rule).
int32_t hlq_jio_JpegEnc_quantStep(int32_t base, int32_t quality);

#endif
