/*
 * Reduces a rectangle of a frame to a one-byte luminance image. The public dispatcher picks a
 * member by the source format. Each member checks the rectangle with argumentsValid, sizes the
 * destination with prepareDestination, and then passes a per-format sampling lambda to one of two
 * templates. shrinkPattern serves formats where every pixel carries a luminance value and uses a
 * fixed one-, two- or four-sample pattern per output. shrinkBayer serves Bayer mosaics and samples
 * green sites only. The lambdas fold the rectangle's left edge and the pixel layout into a byte
 * offset, so the templates work with plain column and row numbers.
 */
#include "ObjerImageShrink.h"

#include "ObjerImageConvert.h"

namespace {

// Copy of the four rectangle edges for shrinkBayer, which needs left and top as absolute positions
// for its green test.
struct Rect {
    int32_t left, top, right, bottom;
};

// Step and rectangle checks shared by every member; the rectangle must lie
// inside the source so that no sample is read outside it.
bool argumentsValid(const hlq_objer_Image* src, const int32_t* rect, int32_t step) {
    // A step of 0 or below is refused here, so prepareDestination never divides by zero or by a
    // negative step; a null plane0 is refused as well.
    if (!src || !rect || step <= 0) return false;
    return rect[0] >= 0 && rect[1] >= 0 && rect[2] >= rect[0] && rect[3] >= rect[1] && rect[2] <= src->width &&
           rect[3] <= src->height && src->plane0;
}

// Prepares the owned "UINT8" destination of the output size.
int32_t prepareDestination(hlq_objer_Image* dst, const int32_t* rect, int32_t step) {
    // Sizes truncate, so a partial block at the right or bottom is dropped: a 101-wide rectangle
    // with step 4 gives 25 columns, covering 100 source columns. An empty rectangle gives a size
    // of 0, which ends as HALCYX_RESULT_NO_MEMORY below.
    const int32_t w = (rect[2] - rect[0]) / step;
    const int32_t h = (rect[3] - rect[1]) / step;
    const int32_t r = hlq_objer_Image_init(dst, w, h, nullptr, HLQ_OBJER_FMT_UINT8);
    if (r != HALCYX_RESULT_OK) return r;
    // A null plane0 after a successful init is reported as HALCYX_RESULT_NO_MEMORY, so the
    // templates never write through a null row.
    return dst->plane0 ? HALCYX_RESULT_OK : HALCYX_RESULT_NO_MEMORY;
}

// Non-Bayer sampling. lum(row, c) answers the luminance of column c (counted
// from the rectangle's left edge) of a source row.
template <typename Lum>
void shrinkPattern(hlq_objer_Image* dst, const hlq_objer_Image* src, int32_t top, int32_t step, Lum lum) {
    const int32_t ow = dst->width;
    const int32_t oh = dst->height;
    // Row r counts from the rectangle's top. It is widened to 64 bits before the multiplication by
    // the pitch, so large frames do not overflow int32.
    auto row = [&](int64_t r) { return src->plane0 + (top + r) * src->pitch0; };
    for (int32_t y = 0; y < oh; ++y) {
        uint8_t* out = dst->plane0 + static_cast<int64_t>(y) * dst->pitch0;
        const int64_t sy = static_cast<int64_t>(step) * y;
        // Each output reads at most four samples whatever the step, and only from rows sy to sy+2
        // of its block. All of these lie inside the rectangle because the output size was
        // truncated.
        switch (step) {
            case 1: {
                const uint8_t* r0 = row(sy);
                for (int32_t x = 0; x < ow; ++x) out[x] = static_cast<uint8_t>(lum(r0, x));
                break;
            }
            case 2: {
                const uint8_t* r0 = row(sy);
                const uint8_t* r1 = row(sy + 1);
                for (int32_t x = 0; x < ow; ++x) {
                    // Averages the two samples on one diagonal of the 2x2 block: output x = 3
                    // reads column 6 of the top row and column 7 of the next. The shift truncates,
                    // so 100 and 101 give 100.
                    out[x] = static_cast<uint8_t>((lum(r0, 2 * x) + lum(r1, 2 * x + 1)) >> 1);
                }
                break;
            }
            case 3:
            case 4: {
                const uint8_t* r0 = row(sy);
                const uint8_t* r2 = row(sy + 2);
                for (int32_t x = 0; x < ow; ++x) {
                    // Takes the corners of a 3x3 block, or the inner 3x3 corners of a 4x4 block:
                    // with step 4, x = 2 reads columns 8 and 10 of rows sy and sy+2, and the
                    // block's last row and column are never read.
                    const int32_t c = step * x;
                    out[x] = static_cast<uint8_t>((lum(r0, c) + lum(r0, c + 2) + lum(r2, c) + lum(r2, c + 2)) >> 2);
                }
                break;
            }
            default: {
                const uint8_t* r0 = row(sy);
                // From step 5 on, only the block's top-left sample is kept.
                for (int32_t x = 0; x < ow; ++x) out[x] = static_cast<uint8_t>(lum(r0, step * x));
                break;
            }
        }
    }
}

// Reads one 16-bit little-endian sample.
inline int32_t load16(const uint8_t* p) { return p[0] | (p[1] << 8); }

// Clamps from above only; every value that reaches it is built from non-negative samples and right
// shifts.
inline uint8_t toByte(int32_t v) { return static_cast<uint8_t>(v > 255 ? 255 : v); }

// Bayer sampling over green sites only. sample(c, r) answers the raw sample at
// absolute column c and row r; shift scales it to 8 bits. eightBitStep5 and
// packedStep1 select the variants of the 8-bit and the packed members.
template <typename Sample>
void shrinkBayer(hlq_objer_Image* dst, const hlq_objer_Image* src, const Rect& rc, int32_t step, int32_t phase,
                 int32_t shift, bool eightBitStep5, bool packedStep1, Sample sample) {
    const int32_t ow = dst->width;
    const int32_t oh = dst->height;
    const int32_t srcW = src->width;
    // Green test at an absolute position. With phase 1 (RGGB, BGGR), greens sit where column plus
    // row is odd, e.g. (1,0); with phase 0 they sit where it is even, e.g. (0,0).
    auto green = [phase](int64_t c, int64_t r) { return ((c ^ r ^ phase) & 1) == 0; };
    for (int32_t y = 0; y < oh; ++y) {
        uint8_t* out = dst->plane0 + static_cast<int64_t>(y) * dst->pitch0;
        const int64_t Y = rc.top + static_cast<int64_t>(step) * y;
        // Step 1 keeps full resolution but replaces every sample with a green one, so no red or
        // blue value reaches the output.
        if (step == 1) {
            for (int32_t x = 0; x < ow; ++x) {
                int64_t c;
                if (packedStep1) {
                    c = rc.left + x;
                    // Packed data takes the pixel's own green or its right neighbour, and falls
                    // back to the left neighbour at the image's right edge.
                    if (!green(c, Y)) c = (c + 1 < srcW) ? c + 1 : (c > 0 ? c - 1 : c);
                } else {
                    // The other depths pair outputs: x = 4 and x = 5 both read the green of
                    // columns left+4 and left+5, so each pair of output bytes is equal.
                    const int64_t c0 = rc.left + 2 * static_cast<int64_t>(x >> 1);
                    c = green(c0, Y) ? c0 : c0 + 1;
                    // The partner of a last odd pixel may lie past the image.
                    if (c >= srcW) c = c0 > 0 ? c0 - 1 : c0;
                }
                // The shift brings deeper samples down to 8 bits, e.g. a 10-bit 1023 >> 2 = 255.
                out[x] = toByte(sample(c, Y) >> shift);
            }
            continue;
        }
        for (int32_t x = 0; x < ow; ++x) {
            const int64_t X = rc.left + static_cast<int64_t>(step) * x;
            const bool g = green(X, Y);
            int32_t v;
            if (step == 2) {
                // The two greens of a 2x2 block lie on one diagonal, and the test at the block's
                // top-left picks which diagonal.
                const int32_t sum = g ? sample(X, Y) + sample(X + 1, Y + 1) : sample(X + 1, Y) + sample(X, Y + 1);
                v = (sum >> 1) >> shift;
            } else if (step == 3) {
                // Both patterns read four greens. When the top-left is green, the four corners
                // share its parity; otherwise the four edge midpoints are the green sites.
                const int32_t sum =
                    g ? sample(X, Y) + sample(X + 2, Y) + sample(X, Y + 2) + sample(X + 2, Y + 2)
                      : sample(X + 1, Y) + sample(X, Y + 1) + sample(X + 2, Y + 1) + sample(X + 1, Y + 2);
                v = (sum >> 2) >> shift;
            } else if (step == 4) {
                // Moves to the first green of the top row. Adding 2 to a column or a row keeps
                // parity, so all four reads are green.
                const int64_t c = X + (g ? 0 : 1);
                const int32_t sum = sample(c, Y) + sample(c + 2, Y) + sample(c, Y + 2) + sample(c + 2, Y + 2);
                v = (sum >> 2) >> shift;
            } else if (step == 5 && eightBitStep5) {
                // Only the 8-bit member takes this pattern: four greens from rows Y+1 and Y+3 of
                // the 5x5 block, chosen by the green test at (X, Y+1), with no shift.
                const int32_t sum =
                    green(X, Y + 1)
                        ? sample(X, Y + 1) + sample(X + 2, Y + 1) + sample(X + 2, Y + 3) + sample(X + 4, Y + 3)
                        : sample(X + 1, Y + 1) + sample(X + 3, Y + 1) + sample(X + 1, Y + 3) + sample(X + 3, Y + 3);
                v = sum >> 2;
            } else {
                // Every remaining case averages all green sites of the block: step 6 sums 3 greens
                // on each of 6 rows, so count is 18. A row of five or more columns holds at least
                // two greens, so count is never 0. The shift is applied to the sum before the
                // division.
                int64_t sum = 0;
                int32_t count = 0;
                for (int64_t r = Y; r < Y + step; ++r) {
                    for (int64_t c = X + (green(X, r) ? 0 : 1); c < X + step; c += 2) {
                        sum += sample(c, r);
                        ++count;
                    }
                }
                v = static_cast<int32_t>((sum >> shift) / count);
            }
            out[x] = toByte(v);
        }
    }
}

// Green phase: 1 for RGGB and BGGR, 0 for GRBG and GBRG (order within a group
// of four formats: RGGB, GRBG, GBRG, BGGR).
inline int32_t bayerPhase(int32_t format, int32_t first) {
    const int32_t order = format - first;
    return (order == 0 || order == 3) ? 1 : 0;
}

int32_t shrinkUnpacked(hlq_objer_Image* dst, const hlq_objer_Image* src, const int32_t* rect, int32_t step,
                       int32_t first, int32_t shift) {
    // Accepts only the four formats from first to first + 3, which is the order bayerPhase
    // assumes.
    if (!dst || !src || src->format < first || src->format > first + 3) {
        return HALCYX_RESULT_BAD_PARAMETER;
    }
    if (!argumentsValid(src, rect, step)) return HALCYX_RESULT_BAD_PARAMETER;
    const int32_t r = prepareDestination(dst, rect, step);
    if (r != HALCYX_RESULT_OK) return r;
    const Rect rc{rect[0], rect[1], rect[2], rect[3]};
    shrinkBayer(dst, src, rc, step, bayerPhase(src->format, first), shift, false, false,
                [src](int64_t c, int64_t row) { return load16(src->plane0 + row * src->pitch0 + 2 * c); });
    return HALCYX_RESULT_OK;
}

}  // namespace

int32_t hlq_objer_Image_toYUint8Shrink(hlq_objer_Image* destination, const hlq_objer_Image* source,
                                       const int32_t rectangle[4], int32_t step) {
    // Only a zero step and a null source are caught here. A negative step, a bad rectangle or a
    // null destination is rejected by the chosen member.
    if (step == 0 || !source) return HALCYX_RESULT_BAD_PARAMETER;
    const int32_t f = source->format;
    auto* dst = destination;
    // Checks run in order and the first match wins. The RGB565, RGB888, four-byte, planar and
    // UINT8 members do not check the format themselves, so a direct call must pass a matching
    // source.
    if (f == 0) return hlq_objer_ImageRgb565_toYUint8Shrink(dst, source, rectangle, step);
    if (f == 1) return hlq_objer_ImageRgb888_toYUint8Shrink(dst, source, rectangle, step);
    if (hlq_objer_Image_isUint8888(f)) {
        return hlq_objer_ImageUint8888_toYUint8Shrink(dst, source, rectangle, step);
    }
    if (hlq_objer_Image_isYuv422Interleaved(f)) {
        return hlq_objer_ImageYuv422Interleaved_toYUint8Shrink(dst, source, rectangle, step);
    }
    // Planar and semi-planar sources share one member, which reads one byte per pixel from plane0
    // only.
    if ((f >= 23 && f <= 28) || f == 35) {
        return hlq_objer_ImageYuvPlanarSemiplanar_toYUint8Shrink(dst, source, rectangle, step);
    }
    if (hlq_objer_Image_isYuv444Interleaved(f)) {
        return hlq_objer_ImageYuv444Interleaved_toYUint8Shrink(dst, source, rectangle, step);
    }
    if (hlq_objer_Image_isBayer8(f)) return hlq_objer_ImageBayer8_toYUint8Shrink(dst, source, rectangle, step);
    if (hlq_objer_Image_isBayer10Unpacked(f)) {
        return hlq_objer_ImageBayer10Unpacked_toYUint8Shrink(dst, source, rectangle, step);
    }
    if (hlq_objer_Image_isBayer10M8L2Packed(f)) {
        return hlq_objer_ImageBayer10M8L2Packed_toYUint8Shrink(dst, source, rectangle, step);
    }
    if (hlq_objer_Image_isBayer12Unpacked(f)) {
        return hlq_objer_ImageBayer12Unpacked_toYUint8Shrink(dst, source, rectangle, step);
    }
    if (hlq_objer_Image_isBayer16(f)) return hlq_objer_ImageBayer16_toYUint8Shrink(dst, source, rectangle, step);
    if (f == HLQ_OBJER_FMT_UINT8) return hlq_objer_ImageUint8_toYUint8Shrink(dst, source, rectangle, step);
    return HALCYX_RESULT_UNSUPPORTED;
}

int32_t hlq_objer_ImageRgb565_toYUint8Shrink(hlq_objer_Image* dst, const hlq_objer_Image* src, const int32_t rect[4],
                                             int32_t step) {
    if (!dst || !argumentsValid(src, rect, step)) return HALCYX_RESULT_BAD_PARAMETER;
    const int32_t r = prepareDestination(dst, rect, step);
    if (r != HALCYX_RESULT_OK) return r;
    const int64_t base = 2LL * rect[0];
    shrinkPattern(dst, src, rect[1], step,
                  [base](const uint8_t* row, int64_t c) { return ((load16(row + base + 2 * c) >> 5) & 0x3F) << 2; });
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_ImageRgb888_toYUint8Shrink(hlq_objer_Image* dst, const hlq_objer_Image* src, const int32_t rect[4],
                                             int32_t step) {
    if (!dst || !argumentsValid(src, rect, step)) return HALCYX_RESULT_BAD_PARAMETER;
    const int32_t r = prepareDestination(dst, rect, step);
    if (r != HALCYX_RESULT_OK) return r;
    int32_t ri, gi, bi;
    // Only gi is used, and the result is not checked. An unsupported layout sets all three
    // positions to 0, so byte 0 of each pixel is read.
    hlq_objer_ImageRgb888_getRgbIndex(src, &ri, &gi, &bi);
    const int64_t base = 3LL * rect[0] + gi;
    shrinkPattern(dst, src, rect[1], step,
                  [base](const uint8_t* row, int64_t c) { return static_cast<int32_t>(row[base + 3 * c]); });
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_ImageUint8888_toYUint8Shrink(hlq_objer_Image* dst, const hlq_objer_Image* src, const int32_t rect[4],
                                               int32_t step) {
    if (!dst || !argumentsValid(src, rect, step)) return HALCYX_RESULT_BAD_PARAMETER;
    const int32_t r = prepareDestination(dst, rect, step);
    if (r != HALCYX_RESULT_OK) return r;
    int32_t bi = 0, gi = 1, ri = 2, ai = 3;
    hlq_objer_ImageUint8888_getUint8888Index(&bi, &gi, &ri, &ai, src->format);
    // Green's byte for pixel c of the rectangle is 4 * (left + c) + gi; the 4 * left part is
    // folded into base once.
    const int64_t base = 4LL * rect[0] + gi;
    shrinkPattern(dst, src, rect[1], step,
                  [base](const uint8_t* row, int64_t c) { return static_cast<int32_t>(row[base + 4 * c]); });
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_ImageYuv422Interleaved_toYUint8Shrink(hlq_objer_Image* dst, const hlq_objer_Image* src,
                                                        const int32_t rect[4], int32_t step) {
    if (!dst || !argumentsValid(src, rect, step)) return HALCYX_RESULT_BAD_PARAMETER;
    const int32_t r = prepareDestination(dst, rect, step);
    if (r != HALCYX_RESULT_OK) return r;
    int32_t y0, y1, u, v;
    if (!hlq_objer_ImageYuv422Interleaved_getYuvIndex(&y0, &y1, &u, &v, src->format)) {
        return HALCYX_RESULT_BAD_PARAMETER;
    }
    // Columns count from the start of the 4-byte group holding the left edge.
    const int64_t base = 2LL * (rect[0] & ~1);
    shrinkPattern(dst, src, rect[1], step, [base, y0, y1](const uint8_t* row, int64_t c) {
        // Two pixels share one 4-byte group: c = 3 reads group 1 at its Y1 position. With an odd
        // left edge such as 5, base is 8 bytes and c = 0 is pixel 4.
        return static_cast<int32_t>(row[base + 4 * (c >> 1) + ((c & 1) ? y1 : y0)]);
    });
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_ImageYuvPlanarSemiplanar_toYUint8Shrink(hlq_objer_Image* dst, const hlq_objer_Image* src,
                                                          const int32_t rect[4], int32_t step) {
    if (!dst || !argumentsValid(src, rect, step)) return HALCYX_RESULT_BAD_PARAMETER;
    const int32_t r = prepareDestination(dst, rect, step);
    if (r != HALCYX_RESULT_OK) return r;
    // Reads one byte per pixel, so only the first plane is sampled, and pitch0 steps between rows.
    const int64_t base = rect[0];
    shrinkPattern(dst, src, rect[1], step,
                  [base](const uint8_t* row, int64_t c) { return static_cast<int32_t>(row[base + c]); });
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_ImageYuv444Interleaved_toYUint8Shrink(hlq_objer_Image* dst, const hlq_objer_Image* src,
                                                        const int32_t rect[4], int32_t step) {
    if (!dst || !argumentsValid(src, rect, step)) return HALCYX_RESULT_BAD_PARAMETER;
    const int32_t r = prepareDestination(dst, rect, step);
    if (r != HALCYX_RESULT_OK) return r;
    int32_t yi, ui, vi;
    if (!hlq_objer_ImageYuv444Interleaved_getYuvIndex(&yi, &ui, &vi, src->format)) {
        return HALCYX_RESULT_BAD_PARAMETER;
    }
    // Three bytes per pixel, with Y at position yi.
    const int64_t base = 3LL * rect[0] + yi;
    shrinkPattern(dst, src, rect[1], step,
                  [base](const uint8_t* row, int64_t c) { return static_cast<int32_t>(row[base + 3 * c]); });
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_ImageBayer8_toYUint8Shrink(hlq_objer_Image* dst, const hlq_objer_Image* src, const int32_t rect[4],
                                             int32_t step) {
    if (!dst || !argumentsValid(src, rect, step)) return HALCYX_RESULT_BAD_PARAMETER;
    const int32_t r = prepareDestination(dst, rect, step);
    if (r != HALCYX_RESULT_OK) return r;
    if (!hlq_objer_Image_isBayer8(src->format)) return HALCYX_RESULT_BAD_PARAMETER;
    const Rect rc{rect[0], rect[1], rect[2], rect[3]};
    // Shift 0 and the 5x5 variant on: 8-bit samples need no scaling.
    shrinkBayer(dst, src, rc, step, bayerPhase(src->format, HLQ_OBJER_FMT_BAYER8_RGGB), 0, true, false,
                [src](int64_t c, int64_t row) { return static_cast<int32_t>(src->plane0[row * src->pitch0 + c]); });
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_ImageBayer10Unpacked_toYUint8Shrink(hlq_objer_Image* dst, const hlq_objer_Image* src,
                                                      const int32_t rect[4], int32_t step) {
    return shrinkUnpacked(dst, src, rect, step, HLQ_OBJER_FMT_BAYER10_UNPACKED_RGGB, 2);
}

int32_t hlq_objer_ImageBayer12Unpacked_toYUint8Shrink(hlq_objer_Image* dst, const hlq_objer_Image* src,
                                                      const int32_t rect[4], int32_t step) {
    // Shift 4 maps 12-bit samples (0..4095) to 0..255.
    return shrinkUnpacked(dst, src, rect, step, HLQ_OBJER_FMT_BAYER12_UNPACKED_RGGB, 4);
}

int32_t hlq_objer_ImageBayer16_toYUint8Shrink(hlq_objer_Image* dst, const hlq_objer_Image* src, const int32_t rect[4],
                                              int32_t step) {
    // Shift 8 keeps the top byte of each 16-bit sample.
    return shrinkUnpacked(dst, src, rect, step, HLQ_OBJER_FMT_BAYER16_RGGB, 8);
}

int32_t hlq_objer_ImageBayer10M8L2Packed_toYUint8Shrink(hlq_objer_Image* dst, const hlq_objer_Image* src,
                                                        const int32_t rect[4], int32_t step) {
    if (!dst || !argumentsValid(src, rect, step)) return HALCYX_RESULT_BAD_PARAMETER;
    const int32_t r = prepareDestination(dst, rect, step);
    if (r != HALCYX_RESULT_OK) return r;
    if (!hlq_objer_Image_isBayer10M8L2Packed(src->format)) return HALCYX_RESULT_BAD_PARAMETER;
    const Rect rc{rect[0], rect[1], rect[2], rect[3]};
    shrinkBayer(
        dst, src, rc, step, bayerPhase(src->format, HLQ_OBJER_FMT_BAYER10_M8L2PACKED_RGGB), 0, false, true,
        [src](int64_t c, int64_t row) { return static_cast<int32_t>(src->plane0[row * src->pitch0 + c + (c >> 2)]); });
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_ImageUint8_toYUint8Shrink(hlq_objer_Image* dst, const hlq_objer_Image* src, const int32_t rect[4],
                                            int32_t step) {
    if (!dst || !argumentsValid(src, rect, step)) return HALCYX_RESULT_BAD_PARAMETER;
    const int32_t r = prepareDestination(dst, rect, step);
    if (r != HALCYX_RESULT_OK) return r;
    // Same byte-per-pixel read as the planar member, because the source already holds one
    // luminance byte per pixel.
    const int64_t base = rect[0];
    shrinkPattern(dst, src, rect[1], step,
                  [base](const uint8_t* row, int64_t c) { return static_cast<int32_t>(row[base + c]); });
    return HALCYX_RESULT_OK;
}
