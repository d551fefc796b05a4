// Scaled inverse DCTs of the jpeg decoder: 8 x 8 (the AAN fast transform in
// 8-bit fixed point), and 4 x 4, 2 x 2, 1 x 1 outputs derived from it that
// read only the lowest frequencies. This is how the decoder produces its
// picture at 1/2, 1/4 and 1/8 without resampling. The AAN scale factors are
// folded into the decoder's quantisation tables, not applied here.
#ifndef JPEGENGINE_JPEG_DEC_IDCT_H
#define JPEGENGINE_JPEG_DEC_IDCT_H

#include <stdint.h>

// (sample block out, row stride 8; workspace of 64; coefficients in natural
// order; range table T of 1024 entries, T[k] = clamp(k - 512, 0, 255)).
using hlq_jio_JpegDecIDCTFunc = int32_t (*)(uint8_t* samples, int32_t* workspace, const int32_t* coefficients,
                                            const uint8_t* range);

int32_t hlq_jio_JpegDecIDCTFunc8x8_idct(uint8_t* samples, int32_t* workspace, const int32_t* coefficients,
                                        const uint8_t* range);
int32_t hlq_jio_JpegDecIDCTFunc4x4_idct(uint8_t* samples, int32_t* workspace, const int32_t* coefficients,
                                        const uint8_t* range);
int32_t hlq_jio_JpegDecIDCTFunc2x2_idct(uint8_t* samples, int32_t* workspace, const int32_t* coefficients,
                                        const uint8_t* range);
int32_t hlq_jio_JpegDecIDCTFunc1x1_idct(uint8_t* samples, int32_t* workspace, const int32_t* coefficients,
                                        const uint8_t* range);

#endif
