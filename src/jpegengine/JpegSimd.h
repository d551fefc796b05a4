// Vector kernels of the jpeg engine's hot loops: the inverse DCTs, the
// decoder's writers (YCbCr to RGB, the YUV layouts), the image size reducer's
// column sums, the encoder's RGB to YCbCr block reader, its forward DCT and
// its quantisation. Each gives bit for bit the
// result of the scalar code it stands in for; the scalar code stays the
// reference. One source is compiled for every vector unit of the host and
// chosen at run time (SSE4, AVX2, AVX-512 here, NEON on the phone).
//
// Callers ask hlq_jio_JpegSimd_enabled() when a decode or encode begins and
// pick the vector or the scalar functions for the whole run. The vector path
// is off when the machine has no vector unit, or when the environment
// variable HALCYX_JPEG_SCALAR is set to anything but "0" (tests and
// benchmarks use it to run both paths on the same input). The kernels keep
// their scratch in registers and in the caller's records, never on the heap.
#ifndef JPEGENGINE_JPEG_SIMD_H
#define JPEGENGINE_JPEG_SIMD_H

#include <stddef.h>
#include <stdint.h>

// True when the vector kernels are to be used (read anew on every call).
bool hlq_jio_JpegSimd_enabled();

// Name of the vector unit the kernels run on ("SSE4", "AVX2", "NEON" ...).
const char* hlq_jio_JpegSimd_targetName();

// The 8 x 8 inverse DCT of hlq_jio_JpegDecIDCTFunc8x8_idct, for the decoder's
// range table (T[k] = clamp(k - 512, 0, 255)); the workspace is not used.
int32_t hlq_jio_JpegDecIDCTFunc8x8_idctVector(uint8_t* samples, int32_t* workspace, const int32_t* coefficients,
                                              const uint8_t* range);

// The 4 x 4 and 2 x 2 transforms of hlq_jio_JpegDecIDCTFunc4x4_idct and
// hlq_jio_JpegDecIDCTFunc2x2_idct, for the same range table; the workspace is
// not used. (The 1 x 1 transform is one table lookup and has no vector form.)
int32_t hlq_jio_JpegDecIDCTFunc4x4_idctVector(uint8_t* samples, int32_t* workspace, const int32_t* coefficients,
                                              const uint8_t* range);
int32_t hlq_jio_JpegDecIDCTFunc2x2_idctVector(uint8_t* samples, int32_t* workspace, const int32_t* coefficients,
                                              const uint8_t* range);

// The 8 x 8 transform behind hlq_jio_JpegDecIDCTFunc8x8_idctVector: blocks
// with sum of hlq_jio_kIdctShortWeights[k] |coefficients[k]| at most
// hlq_jio_kIdctShortLimit (the DC term weighs nothing) go through a form in
// 16-bit lanes (twice the lanes per vector) and answer 1; the others through
// the 32-bit form, answering 0. The samples are the same either way: within
// the limit no intermediate value of the 32-bit form leaves int16.
int32_t hlq_jio_JpegSimd_idct8x8Short(uint8_t* samples, const int32_t* coefficients);
extern const int16_t hlq_jio_kIdctShortWeights[64];
extern const int32_t hlq_jio_kIdctShortLimit;

// Output layouts of hlq_jio_JpegSimd_yccRow8.
enum { HLQ_JIO_SIMD_RGB888 = 0, HLQ_JIO_SIMD_BGRA8888 = 1, HLQ_JIO_SIMD_RGB565 = 2 };

// Eight pixels of the decoder's fast RGB writers: luma[0..7] with chroma
// cb[i >> sh], cr[i >> sh] (sh 0 or 1), converted and stored at out in the
// layout given.
void hlq_jio_JpegSimd_yccRow8(uint8_t* out, int32_t layout, const uint8_t* luma, const uint8_t* cb, const uint8_t* cr,
                              int32_t sh);

// A whole MCU of the fast RGB writers at full scale: h0 x v0 luma blocks (1 or
// 2 each, MCU raster order) over one 8 x 8 Cb and Cr block, stored at out
// with stride bytes between rows.
void hlq_jio_JpegSimd_yccMcu(uint8_t* out, ptrdiff_t stride, int32_t layout, const uint8_t* luma, int32_t h0,
                             int32_t v0, const uint8_t* cb, const uint8_t* cr);

// Output layouts of hlq_jio_JpegSimd_yuvMcu.
enum {
    HLQ_JIO_SIMD_YUV444 = 0,    // Y, Cb, Cr per pixel
    HLQ_JIO_SIMD_YUV422I = 1,   // groups of four bytes (Y0, Y1, U, V in the order pos gives)
    HLQ_JIO_SIMD_YUV422P = 2,   // luma plane, U and V planes of half width
    HLQ_JIO_SIMD_YUV422SP = 3,  // luma plane, one plane of U, V pairs
    HLQ_JIO_SIMD_YUV420P = 4,   // as 4:2:2 planar, one chroma row per two rows
    HLQ_JIO_SIMD_YUV420SP = 5,  // as 4:2:2 semi-planar, one chroma row per two rows
};

// Where an MCU of the YUV writers goes: y at its first pixel (its first group
// for 4:2:2 interleaved), u and v at its first chroma row (semi-planar: u at
// the first byte of the pair row, V first when vu is not 0).
struct hlq_jio_JpegSimdYuvOut {
    int32_t layout;
    uint8_t* y;
    ptrdiff_t yStride;
    uint8_t* u;
    uint8_t* v;
    ptrdiff_t cStride;
    int32_t vu;
    int32_t pos[4];  // 4:2:2 interleaved: byte positions of Y0, Y1, U, V in a group
};

// A whole MCU of the fast YUV writers at full scale: h0 x v0 luma blocks (1 or
// 2 each, MCU raster order) over one Cb and Cr block. Chroma goes to each
// pixel pair as the scalar writer gives it: the pair's own sample over two
// blocks across, else the truncated mean of its two samples; 4:2:0 takes the
// chroma of even rows.
void hlq_jio_JpegSimd_yuvMcu(const hlq_jio_JpegSimdYuvOut* out, const uint8_t* luma, int32_t h0, int32_t v0,
                             const uint8_t* cb, const uint8_t* cr);

// sums[j] += weight x bytes[j] for j below count, wrapping at 32 bits: one
// source row's share of the image size reducer's column sums.
void hlq_jio_JpegSimd_addWeightedBytes(uint32_t* sums, const uint8_t* bytes, uint32_t weight, int32_t count);

// Pixel layouts the encoder's vector readers read.
enum {
    HLQ_JIO_SIMD_READ_RGB888 = 0,
    HLQ_JIO_SIMD_READ_BGRA8888 = 1,
    HLQ_JIO_SIMD_READ_RGB565 = 2,  // widened to 8 bits as x 8 + 4, x 4 + 2, x 8 + 4
    HLQ_JIO_SIMD_READ_YUV444 = 3,  // Y, Cb, Cr copied, not converted
};

// The image size expander's bilinear mix of count outputs: out[i] =
// (TL a[i] + TR b[i] + BL c[i] + BR d[i] + round) >> 22 with the Q22 weights
// TL = (wx[i] wy) >> 8, TR = ((32768 - wx[i]) wy) >> 8, BL = (wx[i] (32768 -
// wy)) >> 8, BR = ((32768 - wx[i]) (32768 - wy)) >> 8 (wx[i] and wy at most
// 32768), in 32-bit unsigned arithmetic.
void hlq_jio_JpegSimd_bilinearMix(uint8_t* out, const uint8_t* a, const uint8_t* b, const uint8_t* c, const uint8_t* d,
                                  const int32_t* wx, uint32_t wy, uint32_t round, int32_t count);

// Two rows of eight pixels (row0, row1) of the encoder's readers: the luma of
// each pixel into y0[0..7] and y1[0..7], and the Cb and Cr of each 2 x 2 group
// into cb[0..3], cr[0..3]: from its RGB averaged with rounding, or for YUV the
// sum of its four samples >> 2.
void hlq_jio_JpegSimd_pairRows8(int32_t format, const uint8_t* row0, const uint8_t* row1, uint8_t* y0, uint8_t* y1,
                                uint8_t* cb, uint8_t* cr);

// A whole 4:2:0 MCU of the encoder's readers: 16 rows of 16 pixels at pixels
// (stride bytes apart) into the four luma blocks and the Cb and Cr blocks,
// each chroma sample from its 2 x 2 group as hlq_jio_JpegSimd_pairRows8 gives it.
void hlq_jio_JpegSimd_mcu420(int32_t format, const uint8_t* pixels, ptrdiff_t stride, uint8_t* yBlocks, uint8_t* cb,
                             uint8_t* cr);

// The forward DCT of hlq_jio_JpegEncFunc_forwardDCT; the workspace is not used.
int32_t hlq_jio_JpegEncFunc_forwardDCTVector(int32_t* coefficients, int32_t* workspace, const uint8_t* samples);

// Quantises the 64 coefficients as the baseline block coder does
// ((c x divisor + 2^14) >> 15 in wrapping 32-bit arithmetic, limited to
// +-1023; the DC term too, though the coder limits and codes that one
// itself) and gives them in zigzag order, in the form the block coder puts
// them: bit k of the result is set when the k-th value in zigzag order is not
// zero, and then zigzagOrder[k] holds its size s (bits of its magnitude) in
// bits 10..13 and in bits 0..9 the low s bits of the value, or of the value
// minus 1 when it is negative (entries of zero values may be left
// unwritten); count receives the number of bits set.
uint64_t hlq_jio_JpegSimd_quantiseBlock(const int32_t* coefficients, const int32_t* divisors, int16_t* zigzagOrder,
                                        int32_t* count);

// The forward DCT of 64 samples and hlq_jio_JpegSimd_quantiseBlock of its
// result in one pass, the coefficients kept in registers; dc receives the
// transform's coefficient 0 (not quantised).
uint64_t hlq_jio_JpegSimd_forwardDctQuantise(const uint8_t* samples, const int32_t* divisors, int16_t* zigzagOrder,
                                             int32_t* dc, int32_t* count);

// hlq_jio_JpegSimd_forwardDctQuantise of two blocks with the same divisors
// (units with wide vectors transform both at once): block A's results in
// zigzagOrder[0..63], dc[0], count[0] and mask[0], block B's in
// zigzagOrder[64..127], dc[1], count[1] and mask[1].
void hlq_jio_JpegSimd_forwardDctQuantisePair(const uint8_t* samplesA, const uint8_t* samplesB, const int32_t* divisors,
                                             int16_t* zigzagOrder, int32_t* dc, int32_t* count, uint64_t* mask);

#endif
