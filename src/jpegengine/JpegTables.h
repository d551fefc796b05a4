// Tables the jpeg decoder and encoder share: the zigzag order of the
// coefficients and the scale factors of the fast (AAN) DCT, which both fold
// into their quantisation (the decoder into its dequantisation steps, the
// encoder into its divisors).
#ifndef JPEGENGINE_JPEG_TABLES_H
#define JPEGENGINE_JPEG_TABLES_H

#include <stdint.h>

// Natural (row-major) position of the k-th coefficient in zigzag order.
extern const uint8_t hlq_jio_kZigzag[64];

// AAN scale factors of natural position 8u + v: the integer nearest to
// 16384 s(u) s(v), s(0) = 1, s(k) = sqrt(2) cos(k pi / 16).
extern const int32_t hlq_jio_kAanScale[64];

#endif
