/*
 * Shrinks a strip of decoded pixels into a rectangle of an output image by area averaging in
 * 12-bit fixed point, where 4096 stands for one output pixel, and turns it by a quarter-turn
 * rotation on the way. init picks a packed or YUV kernel, scalar or vector, and keeps one heap
 * block of 32-bit accumulators for a row of the rectangle. reduce2 turns the Q15 factors and
 * offsets into Q12, clips the rectangle to where the source lands and to the output, and hands it
 * to the kernel. For each output row a kernel walks the source rows (walkRows) and columns
 * (addRow) that cover it, weights each source pixel by its overlap, and writes the top byte of
 * each sum. The vector kernels first sum the rows of a chunk of columns (ColumnSums) and then do
 * the same horizontal walk.
 */
#include "ImageSizeReducer.h"

#include "JioScaleAccess.h"
#include "JpegSimd.h"

using namespace hlq_jio_scale;

namespace {

inline int32_t maxi(int32_t a, int32_t b) { return a > b ? a : b; }
inline int32_t mini(int32_t a, int32_t b) { return a < b ? a : b; }

// Accumulator words per destination column.
int32_t accumulatorsPerColumn(Layout l) {
    // A YUV layout keeps a luma word per column and a (U, V) pair per two columns, two words a
    // column in all; a packed layout keeps one word per channel.
    if (l == kNone) return 0;
    if (isPacked(l)) return packedChannels(l);
    return 2;
}

// One source row's share of n destination columns: the horizontal walk of an
// exact area average. read(column, channels) fetches a source column (the
// walk clamps the column to lastColumn); weights are wy x w with the column
// weights of every destination column adding up to 4096.
template <int32_t kChannels, class Read>
inline void addRow(uint32_t* acc, int32_t n, uint32_t wy, int32_t xs0, int32_t fx0, int32_t sx12, int32_t lastColumn,
                   Read read) {
    // px starts on the source column holding the rectangle's left edge, and w on that column's
    // overlap with the first output column. Example with sx12 = 2048 and fx0 = 2048: output column
    // 0 takes source columns 0 and 1 at 2048 each, and column 1 takes columns 2 and 3.
    int32_t px = mini(xs0, lastColumn);
    uint32_t ch[4];
    read(px, ch);
    int32_t w = fx0;
    // next stays on lastColumn once it gets there, so output columns past the picture data repeat
    // its last column and never read beyond it.
    auto next = [&]() {
        if (px < lastColumn) {
            ++px;
            read(px, ch);
        }
    };
    for (int32_t i = 0; i < n; ++i) {
        uint32_t* a = acc + i * kChannels;
        // c is the part of the output column still uncovered. Whole source columns (weight sx12)
        // are taken while they fit; the one that overruns gives only c, and its rest carries over
        // as the next output column's first weight.
        int32_t c = 4096;
        do {
            // wy and w are each at most 4096, so a weight is at most 2^24, and the weights of one
            // output pixel add up to exactly 2^24; with bytes up to 255 the sum stays below 2^32.
            const uint32_t weight = wy * static_cast<uint32_t>(w);
            for (int32_t k = 0; k < kChannels; ++k) a[k] += weight * ch[k];
            c -= w;
            w = sx12;
            next();
        } while (sx12 < c);
        const uint32_t weight = wy * static_cast<uint32_t>(c);
        for (int32_t k = 0; k < kChannels; ++k) a[k] += weight * ch[k];
        w = sx12 - c;
        // A source column used up exactly at the boundary is passed over, so the next output
        // column starts on a fresh column at full weight.
        if (w == 0) {
            w = sx12;
            next();
        }
    }
}

// The vertical walk of one destination row: calls row(sourceRow, weight) for
// every source row it covers, the weights adding up to 4096.
template <class Row>
inline void walkRows(int32_t y, int32_t sy12, int32_t oy12, int32_t lastRow, Row row) {
    // ys is the source row holding the output row's top edge, and fy is how much of that row lies
    // below the edge. The clipped yStart keeps y * 4096 >= oy12, so the division acts as a floor.
    // Example with sy12 = 2048, oy12 = 0, y = 3: ys = 6 and fy = 2048, so rows 6 and 7 get 2048
    // each.
    const int32_t ys = (y * 4096 - oy12) / sy12;
    const int32_t fy = (ys + 1) * sy12 + oy12 - y * 4096;
    int32_t r = mini(ys, lastRow);
    int32_t remaining = 4096;
    int32_t wy = mini(remaining, fy);
    for (;;) {
        row(r, static_cast<uint32_t>(wy));
        remaining -= wy;
        if (remaining <= 0) break;
        // Rows past lastRow repeat the last row of picture data.
        r = mini(r + 1, lastRow);
        wy = mini(remaining, sy12);
    }
}

// Source columns of one destination row for the vector kernels: the
// vertical walk done first, a chunk of columns at a time, so that the
// horizontal walk reads each column's weighted sum of rows. The sums wrap at
// 32 bits like the scalar accumulators, so the order of the additions does
// not change a bit of the result. fillRow(sums, row, weight, first, count)
// adds weight x every channel of columns first..first + count - 1 of a row.
template <int32_t kChannels, class FillRow>
class ColumnSums {
public:
    ColumnSums(int32_t y, int32_t sy12, int32_t oy12, int32_t lastRow, int32_t lastColumn, FillRow fillRow)
        : y_(y), sy12_(sy12), oy12_(oy12), lastRow_(lastRow), lastColumn_(lastColumn), fillRow_(fillRow) {}
    // Not copyable; columnSums returns it as a prvalue, which C++17 builds in place without a
    // copy.
    ColumnSums(const ColumnSums&) = delete;
    ColumnSums& operator=(const ColumnSums&) = delete;

    // The sums of column px (0 <= px <= lastColumn); the walk reads columns in
    // rising order.
    void read(int32_t px, uint32_t* ch) {
        // A column outside the held chunk reloads the chunk from that column on. Because the walk
        // only moves up one column at a time, the chunks follow each other, and each column is
        // summed once per output row.
        if (px < first_ || px >= end_) load(px);
        const uint32_t* s = sums_ + (px - first_) * kChannels;
        for (int32_t k = 0; k < kChannels; ++k) ch[k] = s[k];
    }

private:
    static constexpr int32_t kChunk = 128;
    void load(int32_t px) {
        first_ = px;
        // The chunk stops at lastColumn, so fillRow never reads columns past the picture data.
        end_ = mini(px + kChunk, lastColumn_ + 1);
        const int32_t count = end_ - first_;
        // fillRow only adds, so the sums are cleared before each reload.
        for (int32_t i = 0; i < count * kChannels; ++i) sums_[i] = 0;
        walkRows(y_, sy12_, oy12_, lastRow_, [&](int32_t r, uint32_t wy) { fillRow_(sums_, r, wy, first_, count); });
    }

    // The destination row and its vertical walk.
    int32_t y_, sy12_, oy12_, lastRow_, lastColumn_;
    FillRow fillRow_;
    // The chunk held: columns first_ to end_ - 1.
    int32_t first_ = 0, end_ = 0;
    // 128 columns of kChannels words, 2048 bytes for four channels, held inside the object, which
    // the kernels keep on the stack.
    uint32_t sums_[kChunk * kChannels];
};

// Deduces FillRow from the lambda it is given.
template <int32_t kChannels, class FillRow>
ColumnSums<kChannels, FillRow> columnSums(int32_t y, int32_t sy12, int32_t oy12, int32_t lastRow, int32_t lastColumn,
                                          FillRow fillRow) {
    return ColumnSums<kChannels, FillRow>(y, sy12, oy12, lastRow, lastColumn, fillRow);
}

template <int32_t kChannels, bool kVector>
void reducePackedN(hlq_jio_Image* dst, const hlq_jio_Image* src, Layout l, const int32_t* rect, int32_t sx12,
                   int32_t sy12, int32_t rotation, int32_t ox12, int32_t oy12, uint32_t* acc, int32_t lastColumn,
                   int32_t lastRow) {
    const int32_t xStart = rect[0], yStart = rect[1], xEnd = rect[2], yEnd = rect[3];
    const int32_t n = xEnd - xStart;
    // xs0 and fx0 are the source column at the rectangle's left edge and its overlap with the
    // first output column; they are the same for every row.
    const int32_t xs0 = (xStart * 4096 - ox12) / sx12;
    const int32_t fx0 = (xs0 + 1) * sx12 + ox12 - xStart * 4096;
    for (int32_t y = yStart; y < yEnd; ++y) {
        for (int32_t i = 0; i < n * kChannels; ++i) acc[i] = 0;
        if constexpr (kVector) {
            auto columns = columnSums<kChannels>(
                y, sy12, oy12, lastRow, lastColumn,
                [src, l](uint32_t* sums, int32_t r, uint32_t wy, int32_t first, int32_t count) {
                    // 565 pixels do not hold one byte per channel, so they are unpacked one at a
                    // time. Other layouts are kChannels bytes a pixel, in rows of src->width
                    // pixels, and are summed straight from memory.
                    if (l == kPacked565) {
                        for (int32_t c = 0; c < count; ++c) {
                            uint32_t ch[3];
                            readPacked(src, l, first + c, r, ch);
                            for (int32_t k = 0; k < 3; ++k) sums[3 * c + k] += wy * ch[k];
                        }
                        return;
                    }
                    hlq_jio_JpegSimd_addWeightedBytes(
                        sums, src->plane0 + (static_cast<int64_t>(r) * src->width + first) * kChannels, wy,
                        count * kChannels);
                });
            // The column sums already carry the row weights, so the horizontal walk multiplies by
            // 1.
            addRow<kChannels>(acc, n, 1u, xs0, fx0, sx12, lastColumn,
                              [&columns](int32_t c, uint32_t* ch) { columns.read(c, ch); });
        } else {
            walkRows(y, sy12, oy12, lastRow, [&](int32_t r, uint32_t wy) {
                // Three-byte pixels are read straight from the row; every other packed layout goes
                // through readPacked.
                if (l == kPacked3) {
                    const uint8_t* base = src->plane0 + static_cast<int64_t>(r) * src->width * 3;
                    addRow<kChannels>(acc, n, wy, xs0, fx0, sx12, lastColumn, [base](int32_t c, uint32_t* ch) {
                        const uint8_t* p = base + c * 3;
                        ch[0] = p[0], ch[1] = p[1], ch[2] = p[2];
                    });
                } else {
                    addRow<kChannels>(acc, n, wy, xs0, fx0, sx12, lastColumn,
                                      [src, l, r](int32_t c, uint32_t* ch) { readPacked(src, l, c, r, ch); });
                }
            });
        }
        for (int32_t i = 0; i < n; ++i) {
            uint32_t ch[4];
            // >> 24 divides by the total weight of 2^24, truncating.
            for (int32_t k = 0; k < kChannels; ++k) ch[k] = acc[i * kChannels + k] >> 24;
            int32_t col, row;
            // rect is in the unrotated orientation; rotate maps each pixel to its output position,
            // which is why reduce2 swaps the limits for rotations 1 and 3.
            rotate(rotation, dst->width, dst->height, xStart + i, y, &col, &row);
            writePacked(dst, l, col, row, ch);
        }
    }
}

}  // namespace

// Leaves no format, kernel or accumulators, so reduce2 refuses any non-empty rectangle until init
// has run.
int32_t hlq_jio_construct_ImageSizeReducer(hlq_jio_ImageSizeReducer* r, hlq_jio_Heap* heap) {
    r->format = HLQ_JIO_FMT_NONE;
    r->accumulators = nullptr;
    r->accumulatorWidth = 0;
    r->kernel = nullptr;
    r->validWidth = 0;
    r->validHeight = 0;
    r->heap = heap;
    return HALCYX_RESULT_OK;
}

// Running init with no format frees the accumulators.
int32_t hlq_jio_destruct_ImageSizeReducer(hlq_jio_ImageSizeReducer* r) {
    return hlq_jio_ImageSizeReducer_init(r, HLQ_JIO_FMT_NONE, 0);
}

int32_t hlq_jio_ImageSizeReducer_init(hlq_jio_ImageSizeReducer* r, int32_t format, int32_t width) {
    // The same format and width keep the current block, so calling init again costs nothing.
    if (format == r->format && width == r->accumulatorWidth) return HALCYX_RESULT_OK;
    const Layout l = layoutOf(format);
    const int32_t perColumn = accumulatorsPerColumn(l);
    if (l != kNone) {
        // Packed layouts get the packed kernel and the others the YUV kernel, in vector form when
        // SIMD is enabled.
        if (hlq_jio_JpegSimd_enabled()) {
            r->kernel =
                isPacked(l) ? hlq_jio_ImageSizeReducer_reducePackedVector : hlq_jio_ImageSizeReducer_reduceYuvVector;
        } else {
            r->kernel = isPacked(l) ? hlq_jio_ImageSizeReducer_reducePacked : hlq_jio_ImageSizeReducer_reduceYuv;
        }
    }
    if (r->accumulators) hlq_jio_Heap_free(r->heap, r->accumulators);
    r->accumulators = nullptr;
    r->format = format;
    r->accumulatorWidth = 0;
    // A zero width or no format ends with no block and OK; destruct frees memory this way.
    if (width <= 0 || format == HLQ_JIO_FMT_NONE) return HALCYX_RESULT_OK;
    if (l == kNone) return HALCYX_RESULT_UNSUPPORTED;
    // The 4:2:x kernels keep a luma word per column and a (U, V) pair per two
    // columns, the last pair rounded up: the block covers all of it.
    const uint64_t words = static_cast<uint64_t>(width) * static_cast<uint64_t>(perColumn) + 4;
    // Example: width 5 with a YUV layout gives 5 * 2 + 4 = 14 words, while five columns use 5 luma
    // and 2 * 3 chroma words.
    r->accumulators = static_cast<uint32_t*>(hlq_jio_Heap_malloc(r->heap, words * 4));
    // After a failure accumulatorWidth stays 0, so reduce2 rejects any rectangle with a column in
    // it.
    if (!r->accumulators) return HALCYX_RESULT_NO_MEMORY;
    r->accumulatorWidth = width;
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_ImageSizeReducer_reduce2(hlq_jio_ImageSizeReducer* r, hlq_jio_Image* dst, const hlq_jio_Image* src,
                                         const int32_t* rect, int32_t scaleX, int32_t scaleY, int32_t offsetX,
                                         int32_t offsetY) {
    if (!dst || !src || !rect) return HALCYX_RESULT_BAD_PARAMETER;
    // Factors are Q15 and at most 1.0 (32768); this path only shrinks.
    if (scaleX > 32768 || scaleY > 32768) return HALCYX_RESULT_BAD_PARAMETER;
    if (r->format != dst->format || r->format != src->format) return HALCYX_RESULT_BAD_PARAMETER;
    if (r->rotation < 0 || r->rotation > 3) return HALCYX_RESULT_BAD_PARAMETER;
    const bool turned = r->rotation == 1 || r->rotation == 3;
    // For rotations 1 and 3 the rectangle's x runs along the output's height.
    const int32_t limitX = turned ? dst->height : dst->width;
    const int32_t limitY = turned ? dst->width : dst->height;
    // Q15 to Q12 with rounding: 16384 (one half) becomes 2048, and a factor below 4 becomes 0,
    // which is refused below.
    const int32_t sx12 = (scaleX + 4) >> 3, sy12 = (scaleY + 4) >> 3;
    const int32_t ox12 = (offsetX + 4) >> 3, oy12 = (offsetY + 4) >> 3;
    // A factor that vanishes in 12 bits maps the source onto nothing.
    if (sx12 <= 0 || sy12 <= 0) return HALCYX_RESULT_BAD_PARAMETER;
    // reachX is the output column where the source's right edge lands, rounded up; xEnd is the
    // least of reachX, rect[2] and the output limit. Example: width 100, sx12 = 2048 and ox12 = 0
    // give reachX = 50.
    const int64_t reachX = (static_cast<int64_t>(src->width) * sx12 + ox12 + 4095) >> 12;
    const int32_t xEnd = static_cast<int32_t>(reachX < rect[2] ? (reachX < limitX ? reachX : limitX)
                                                               : (rect[2] < limitX ? rect[2] : limitX));
    // Output columns left of the source's left edge (ox12 rounded up) receive nothing.
    const int32_t xStart = maxi(maxi(rect[0], 0), (ox12 + 4095) >> 12);
    // One accumulator row covers at most the width given to init.
    if (xEnd - xStart > r->accumulatorWidth) return HALCYX_RESULT_BAD_PARAMETER;
    if (xStart >= xEnd) return HALCYX_RESULT_OK;
    const int64_t reachY = (static_cast<int64_t>(src->height) * sy12 + oy12 + 4095) >> 12;
    const int32_t yEnd = static_cast<int32_t>(reachY < rect[3] ? (reachY < limitY ? reachY : limitY)
                                                               : (rect[3] < limitY ? rect[3] : limitY));
    const int32_t yStart = maxi(maxi(rect[1], 0), (oy12 + 4095) >> 12);
    if (yStart >= yEnd) return HALCYX_RESULT_OK;
    // This is checked after clipping, so an empty rectangle returns OK even before init.
    if (!r->kernel || !r->accumulators) return HALCYX_RESULT_BAD_PARAMETER;
    // The kernels take this rectangle as given and do no clipping of their own.
    const int32_t clipped[4] = {xStart, yStart, xEnd, yEnd};
    return r->kernel(dst, src, clipped, sx12, sy12, r->rotation, ox12, oy12, r->accumulators, r->validWidth,
                     r->validHeight);
}

// Uses the one factor for both axes.
int32_t hlq_jio_ImageSizeReducer_reduce(hlq_jio_ImageSizeReducer* r, hlq_jio_Image* dst, const hlq_jio_Image* src,
                                        const int32_t* rect, int32_t scale, int32_t offsetX, int32_t offsetY) {
    return hlq_jio_ImageSizeReducer_reduce2(r, dst, src, rect, scale, scale, offsetX, offsetY);
}

namespace {

template <bool kVector>
int32_t reducePacked(hlq_jio_Image* dst, const hlq_jio_Image* src, const int32_t* rect, int32_t sx12, int32_t sy12,
                     int32_t rotation, int32_t ox12, int32_t oy12, uint32_t* acc, int32_t validWidth,
                     int32_t validHeight) {
    const Layout l = layoutOf(src->format);
    // A layout that is not packed, a missing plane or an empty source returns OK and writes
    // nothing.
    if (!isPacked(l) || !src->plane0 || !dst->plane0 || src->width < 1 || src->height < 1) return HALCYX_RESULT_OK;
    // Reads stay inside the picture data and inside the image.
    const int32_t lastColumn = mini(src->width, validWidth > 0 ? validWidth : src->width) - 1;
    const int32_t lastRow = mini(src->height, validHeight > 0 ? validHeight : src->height) - 1;
    // Four-channel pixels take 4 accumulator words a column; every other packed layout, 565
    // included, is reduced as three channels.
    if (l == kPacked4) {
        reducePackedN<4, kVector>(dst, src, l, rect, sx12, sy12, rotation, ox12, oy12, acc, lastColumn, lastRow);
    } else {
        reducePackedN<3, kVector>(dst, src, l, rect, sx12, sy12, rotation, ox12, oy12, acc, lastColumn, lastRow);
    }
    return HALCYX_RESULT_OK;
}

template <bool kVector>
int32_t reduceYuv(hlq_jio_Image* dst, const hlq_jio_Image* src, const int32_t* rect, int32_t sx12, int32_t sy12,
                  int32_t rotation, int32_t ox12, int32_t oy12, uint32_t* acc, int32_t validWidth,
                  int32_t validHeight) {
    const Layout l = layoutOf(src->format);
    if (isPacked(l) || l == kNone || !planesPresent(src, l) || !planesPresent(dst, l) || src->width < 1 ||
        src->height < 1) {
        return HALCYX_RESULT_OK;
    }
    const GroupIndex gs(src->format), gd(dst->format);
    const int32_t xStart = rect[0], yStart = rect[1], xEnd = rect[2], yEnd = rect[3];
    const int32_t n = xEnd - xStart;
    // Chroma comes in pairs of columns, and the last pair may be half used: 5 columns make 3
    // pairs.
    const int32_t pairs = (n + 1) / 2;
    const int32_t lastColumn = mini(src->width, validWidth > 0 ? validWidth : src->width) - 1;
    const int32_t lastRow = mini(src->height, validHeight > 0 ? validHeight : src->height) - 1;
    // The last chroma pair is the pair of the last valid column, kept inside the chroma plane.
    const int32_t lastPair = mini(lastColumn >> 1, chromaPairs(src) - 1);
    const int32_t lastChromaRow = chromaRows(src, l) - 1;
    const int32_t xs0 = (xStart * 4096 - ox12) / sx12;
    const int32_t fx0 = (xs0 + 1) * sx12 + ox12 - xStart * 4096;
    // Luma takes the first n words and chroma the 2 * pairs words after them, at most 2n + 1 in
    // all.
    uint32_t* lumaAcc = acc;
    uint32_t* chromaAcc = acc + n;
    for (int32_t y = yStart; y < yEnd; ++y) {
        for (int32_t i = 0; i < n + 2 * pairs; ++i) acc[i] = 0;
        if constexpr (kVector) {
            auto luma =
                columnSums<1>(y, sy12, oy12, lastRow, lastColumn,
                              [&](uint32_t* sums, int32_t r, uint32_t wy, int32_t first, int32_t count) {
                                  // Interleaved 4:2:2 luma is not contiguous, so it is read one
                                  // column at a time; other luma rows are summed straight from
                                  // memory.
                                  if (l == kYuv422Interleaved) {
                                      for (int32_t c = 0; c < count; ++c) {
                                          sums[c] += wy * *lumaAt(src, l, gs, first + c, r);
                                      }
                                      return;
                                  }
                                  hlq_jio_JpegSimd_addWeightedBytes(sums, lumaAt(src, l, gs, first, r), wy, count);
                              });
            addRow<1>(lumaAcc, n, 1u, xs0, fx0, sx12, lastColumn,
                      [&luma](int32_t c, uint32_t* ch) { luma.read(c, ch); });
            auto chroma = columnSums<2>(y, sy12, oy12, lastRow, lastPair,
                                        [&](uint32_t* sums, int32_t r, uint32_t wy, int32_t first, int32_t count) {
                                            // 4:2:0 chroma has one row per two luma rows, and the
                                            // row is kept inside the chroma plane.
                                            const int32_t cr = mini(is420(l) ? r >> 1 : r, lastChromaRow);
                                            uint8_t *a, *b;
                                            // Semiplanar chroma stores U and V side by side, so
                                            // count pairs are 2 * count contiguous bytes.
                                            if (l == kYuv422Semiplanar || l == kYuv420Semiplanar) {
                                                chromaAt(src, l, gs, first, cr, &a, &b);
                                                hlq_jio_JpegSimd_addWeightedBytes(sums, a, wy, 2 * count);
                                                return;
                                            }
                                            for (int32_t p = 0; p < count; ++p) {
                                                chromaAt(src, l, gs, first + p, cr, &a, &b);
                                                sums[2 * p] += wy * *a;
                                                sums[2 * p + 1] += wy * *b;
                                            }
                                        });
            // Chroma is walked in pairs, starting at the pair holding xs0 and using the luma
            // factor and first weight, with one output pair per two output columns.
            addRow<2>(chromaAcc, pairs, 1u, xs0 >> 1, fx0, sx12, lastPair,
                      [&chroma](int32_t p, uint32_t* ch) { chroma.read(p, ch); });
        } else {
            walkRows(y, sy12, oy12, lastRow, [&](int32_t r, uint32_t wy) {
                addRow<1>(lumaAcc, n, wy, xs0, fx0, sx12, lastColumn,
                          [&](int32_t c, uint32_t* ch) { ch[0] = *lumaAt(src, l, gs, c, r); });
                const int32_t cr = mini(is420(l) ? r >> 1 : r, lastChromaRow);
                addRow<2>(chromaAcc, pairs, wy, xs0 >> 1, fx0, sx12, lastPair, [&](int32_t p, uint32_t* ch) {
                    uint8_t *a, *b;
                    chromaAt(src, l, gs, p, cr, &a, &b);
                    ch[0] = *a, ch[1] = *b;
                });
            });
        }
        for (int32_t i = 0; i < n; ++i) {
            int32_t col, row;
            rotate(rotation, dst->width, dst->height, xStart + i, y, &col, &row);
            *lumaAt(dst, l, gd, col, row) = static_cast<uint8_t>(lumaAcc[i] >> 24);
        }
        for (int32_t c = 0; c < pairs; ++c) {
            const int32_t x0 = xStart + 2 * c;
            // x1 is -1 when the pair's second column falls outside the rectangle.
            const int32_t x1 = x0 + 1 < xEnd ? x0 + 1 : -1;
            writeChroma(dst, l, gd, rotation, x0, x1, y, chromaAcc[2 * c] >> 24, chromaAcc[2 * c + 1] >> 24);
        }
    }
    return HALCYX_RESULT_OK;
}

}  // namespace

// These are the entry points init stores as the kernel; each one fixes the templates' choice of
// scalar or vector.
int32_t hlq_jio_ImageSizeReducer_reducePacked(hlq_jio_Image* dst, const hlq_jio_Image* src, const int32_t* rect,
                                              int32_t sx12, int32_t sy12, int32_t rotation, int32_t ox12, int32_t oy12,
                                              uint32_t* acc, int32_t validWidth, int32_t validHeight) {
    return reducePacked<false>(dst, src, rect, sx12, sy12, rotation, ox12, oy12, acc, validWidth, validHeight);
}

int32_t hlq_jio_ImageSizeReducer_reduceYuv(hlq_jio_Image* dst, const hlq_jio_Image* src, const int32_t* rect,
                                           int32_t sx12, int32_t sy12, int32_t rotation, int32_t ox12, int32_t oy12,
                                           uint32_t* acc, int32_t validWidth, int32_t validHeight) {
    return reduceYuv<false>(dst, src, rect, sx12, sy12, rotation, ox12, oy12, acc, validWidth, validHeight);
}

int32_t hlq_jio_ImageSizeReducer_reducePackedVector(hlq_jio_Image* dst, const hlq_jio_Image* src, const int32_t* rect,
                                                    int32_t sx12, int32_t sy12, int32_t rotation, int32_t ox12,
                                                    int32_t oy12, uint32_t* acc, int32_t validWidth,
                                                    int32_t validHeight) {
    return reducePacked<true>(dst, src, rect, sx12, sy12, rotation, ox12, oy12, acc, validWidth, validHeight);
}

int32_t hlq_jio_ImageSizeReducer_reduceYuvVector(hlq_jio_Image* dst, const hlq_jio_Image* src, const int32_t* rect,
                                                 int32_t sx12, int32_t sy12, int32_t rotation, int32_t ox12,
                                                 int32_t oy12, uint32_t* acc, int32_t validWidth, int32_t validHeight) {
    return reduceYuv<true>(dst, src, rect, sx12, sy12, rotation, ox12, oy12, acc, validWidth, validHeight);
}
