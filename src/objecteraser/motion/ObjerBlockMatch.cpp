// Block matching primitives of the global motion detector.
#include "ObjerBlockMatch.h"

#include "ObjerHeap.h"
#include "ObjerWrap.h"
#include "halcyx_Common.h"

namespace {

inline const uint8_t* row8(const hlq_objer_Image* image, int32_t y) {
    // The row offset is computed in intptr_t so that a large row times pitch does not overflow 32
    // bits.
    return image->plane0 + static_cast<intptr_t>(y) * image->pitch0;
}

inline int32_t absolute(int32_t v) { return v < 0 ? -v : v; }

// Only these sides have a factor in normalise and a specialisation in the dispatches below.
inline bool supported(int32_t n) { return n == 4 || n == 5 || n == 7 || n == 15; }

// Whether the n x n block centred on (x, y) lies inside the image.
inline bool blockInside(const hlq_objer_Image* image, int32_t x, int32_t y, int32_t n) {
    // The block starts half a side left and above the centre, so an even side reaches one sample
    // further left than right: n = 4 at x = 10 covers columns 8 to 11.
    const int32_t x0 = x - (n >> 1), y0 = y - (n >> 1);
    return image->plane0 != nullptr && x0 >= 0 && y0 >= 0 && x0 + n <= image->width && y0 + n <= image->height;
}

// Sum to mean, and cost to mean cost, per block side: the factors are
// 65536 / samples rounded down, so a constant block v > 0 has mean v - 1
// for n = 5, 7 and 15.
inline int32_t normalise(int32_t v, int32_t n) {
    switch (n) {
        case 4:
            // A 4 x 4 block has 16 samples, so the mean is rounded to nearest: a sum of 1608 (mean
            // 100.5) gives (1608 + 8) >> 4 = 101.
            return (v + 8) >> 4;
        case 5:
            return hlq_objer_wrapMul(v, 2621) >> 16;
        case 7:
            return hlq_objer_wrapMul(v, 1337) >> 16;
        case 15:
            return hlq_objer_wrapMul(v, 291) >> 16;
        default:
            return v;
    }
}

// One specialisation per block side, so that the compiler unrolls the rows.
template <int N>
int32_t blockSum(const hlq_objer_Image* image, int32_t x, int32_t y) {
    const int32_t x0 = x - (N >> 1), y0 = y - (N >> 1);
    int32_t s = 0;
    for (int j = 0; j < N; ++j) {
        const uint8_t* r = row8(image, y0 + j) + x0;
        for (int i = 0; i < N; ++i) s += r[i];
    }
    return s;
}

template <int N>
int32_t blockSad(const hlq_objer_Image* image1, int32_t x1, int32_t y1, const hlq_objer_Image* image2, int32_t x2,
                 int32_t y2, int32_t offset, int32_t limit) {
    const int32_t h = N >> 1;
    int32_t c = 0;
    for (int j = 0; j < N; ++j) {
        const uint8_t* a = row8(image1, y1 - h + j) + (x1 - h);
        const uint8_t* b = row8(image2, y2 - h + j) + (x2 - h);
        for (int i = 0; i < N; ++i) c += absolute(a[i] - b[i] - offset);
        // Only the largest block pays for the early exit.
        if (N == 15 && c > limit) return HLQ_OBJER_NO_MATCH;
    }
    return c;
}

// The estimate's translation in whole pixels, rounded down.
void centreOf(const hlq_objer_MvecOps* ops, const void* estimate, int32_t* cx, int32_t* cy) {
    // The estimate's kind is told apart by the address of its ops table; any other table is read
    // as a six-value fixed-point motion.
    if (ops == &hlq_objer_MvecRolling_ops) {
        const hlq_objer_MvecRolling* m = static_cast<const hlq_objer_MvecRolling*>(estimate);
        *cx = hlq_objer_DoubleToF32(m->r2) >> 15;
        *cy = hlq_objer_DoubleToF32(m->r5) >> 15;
    } else {
        const hlq_objer_Mvec6F32* m = static_cast<const hlq_objer_Mvec6F32*>(estimate);
        *cx = m->m2 >> 15;
        *cy = m->m5 >> 15;
    }
}

}  // namespace

int32_t hlq_objer_calcBlockMean(const hlq_objer_Image* image, int32_t x, int32_t y, int32_t n) {
    // Answers 0 for an unsupported side, a null or empty image, or a block reaching past an edge,
    // so callers cannot tell those cases from a black block.
    if (!supported(n) || image == nullptr || !blockInside(image, x, y, n)) return 0;
    switch (n) {
        case 4:
            return normalise(blockSum<4>(image, x, y), 4);
        case 5:
            return normalise(blockSum<5>(image, x, y), 5);
        case 7:
            return normalise(blockSum<7>(image, x, y), 7);
        default:
            return normalise(blockSum<15>(image, x, y), 15);
    }
}

int32_t hlq_objer_calcBlockSad(const hlq_objer_Image* image1, int32_t x1, int32_t y1, int32_t mean1,
                               const hlq_objer_Image* image2, int32_t x2, int32_t y2, int32_t limit, int32_t n) {
    if (!supported(n)) return 0;
    if (image1 == nullptr || image2 == nullptr || !blockInside(image1, x1, y1, n) || !blockInside(image2, x2, y2, n)) {
        return HLQ_OBJER_NO_MATCH;
    }
    // Subtracting the difference of the block means cancels a uniform brightness change: a 5 x 5
    // block of 100 against one of 110 gives means 99 and 109 and a cost of 0.
    const int32_t offset = mean1 - hlq_objer_calcBlockMean(image2, x2, y2, n);
    switch (n) {
        case 4:
            return blockSad<4>(image1, x1, y1, image2, x2, y2, offset, limit);
        case 5:
            return blockSad<5>(image1, x1, y1, image2, x2, y2, offset, limit);
        case 7:
            return blockSad<7>(image1, x1, y1, image2, x2, y2, offset, limit);
        default:
            return blockSad<15>(image1, x1, y1, image2, x2, y2, offset, limit);
    }
}

int32_t hlq_objer_searchBlock(int32_t* mx, int32_t* my, int32_t* cost, const hlq_objer_Image* image1,
                              const hlq_objer_Image* image2, int32_t x, int32_t y, int32_t mean, int32_t range,
                              int32_t n) {
    *cost = HLQ_OBJER_NO_MATCH;
    const int32_t h = n >> 1;
    const int32_t ex = *mx, ey = *my;
    // The fit is checked against image1's size, while the candidate range below is also clipped to
    // image2's size.
    if (ex - range < h || ex + range >= image1->width - h || ey - range < h || ey + range >= image1->height - h) {
        return -1;
    }
    const int32_t u0 = ex - range > h ? ex - range : h;
    const int32_t u1 = ex + range + 1 < image2->width - h ? ex + range + 1 : image2->width - h;
    const int32_t v0 = ey - range > h ? ey - range : h;
    const int32_t v1 = ey + range + 1 < image2->height - h ? ey + range + 1 : image2->height - h;
    // The best cost so far is passed as limit, so a 15 x 15 candidate already worse than it stops
    // early with no match.
    int32_t best = HLQ_OBJER_NO_MATCH, bestDistance = HLQ_OBJER_NO_MATCH;
    for (int32_t v = v0; v < v1; ++v) {
        for (int32_t u = u0; u < u1; ++u) {
            const int32_t c = hlq_objer_calcBlockSad(image1, x, y, mean, image2, u, v, best, n);
            // The Manhattan distance to the prediction breaks ties, which keeps the point where it
            // was when several candidates cost the same.
            const int32_t d = absolute(u - ex) + absolute(v - ey);
            if (c < best || (c == best && d < bestDistance)) {
                best = c;
                bestDistance = d;
                *mx = u;
                *my = v;
            }
        }
    }
    // Blocks outside their images never match; that stays "no match".
    *cost = best == HLQ_OBJER_NO_MATCH ? HLQ_OBJER_NO_MATCH : normalise(best, n);
    return 0;
}

int32_t hlq_objer_searchWholeImage(const hlq_objer_MvecOps* ops, void* estimate, const hlq_objer_Image* image1,
                                   const hlq_objer_Image* image2, int32_t range) {
    int32_t cx, cy;
    centreOf(ops, estimate, &cx, &cy);
    const int32_t W = image1->width, H = image1->height;
    const int32_t W2 = image2->width, H2 = image2->height;
    // A negative width or height counts as an empty image, which leaves the shift at 0.
    const uint64_t total = static_cast<uint64_t>(W < 0 ? 0 : W) * static_cast<uint64_t>(H < 0 ? 0 : H);
    // The shift s brings areas below 2896 and costs below 256 x 2896, so
    // mean differences compare without a division.
    int s = 0;
    while ((static_cast<uint64_t>(2896) << s) < total) ++s;

    // The starting ratio of 256 per sample is above any real mean difference (at most 255), so the
    // first shift with an overlap always replaces it.
    uint64_t bestCost = total * 256, bestArea = total;
    // Should every shift miss the overlap, the estimate's own translation
    // is kept.
    int32_t bestDx = cx, bestDy = cy;
    int32_t bestDistance = INT32_MAX;
    for (int32_t dy = cy - range; dy <= cy + range; ++dy) {
        // The overlap rows are the rows y of image1 whose row y + dy lies inside image2. With both
        // heights 100 and dy = 3, rows 0 to 96 are compared with rows 3 to 99.
        const int32_t ya = dy < 0 ? -dy : 0;
        const int32_t yb = H < H2 - dy ? H : H2 - dy;
        if (ya >= yb) continue;
        for (int32_t dx = cx - range; dx <= cx + range; ++dx) {
            const int32_t xa = dx < 0 ? -dx : 0;
            const int32_t xb = W < W2 - dx ? W : W2 - dx;
            if (xa >= xb) continue;
            uint64_t c = 0;
            for (int32_t y = ya; y < yb; ++y) {
                const uint8_t* a = row8(image1, y);
                // The pointer is offset by dx, so b[x] reads column x + dx of image2 against
                // column x of image1.
                const uint8_t* b = row8(image2, y + dy) + dx;
                uint32_t rowSum = 0;
                for (int32_t x = xa; x < xb; ++x) rowSum += static_cast<uint32_t>(absolute(a[x] - b[x]));
                c += rowSum;
            }
            const uint64_t area = static_cast<uint64_t>(yb - ya) * static_cast<uint64_t>(xb - xa);
            // The mean differences c / area and bestCost / bestArea are compared by
            // cross-multiplying the shifted values; the bits dropped by the shift can make close
            // shifts compare equal and fall to the distance tie-break.
            const uint64_t lhs = (bestArea >> s) * (c >> s);
            const uint64_t rhs = (bestCost >> s) * (area >> s);
            const int32_t distance = absolute(dx - cx) + absolute(dy - cy);
            if (lhs < rhs || (lhs == rhs && distance < bestDistance)) {
                bestCost = c;
                bestArea = area;
                bestDx = dx;
                bestDy = dy;
                bestDistance = distance;
            }
        }
    }
    // The estimate is reset before the shift, so any part of it that is not a translation is
    // discarded, not carried over.
    ops->setIdentity(estimate);
    ops->shift(estimate, bestDx, bestDy);
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_searchCostSurface(const hlq_objer_MvecOps* ops, void* estimate, const hlq_objer_Image* image1,
                                    const hlq_objer_Image* image2, const hlq_objer_FeatPntList* points, int32_t range,
                                    int32_t n) {
    const int32_t h = n >> 1;
    const int32_t side = 2 * range + 1;
    hlq_objer_Environment* env = image1->environment;
    // The surface holds one summed cost per candidate shift, side x side cells, taken from
    // image1's environment heap; a negative range takes no buffer and so answers NO_MEMORY.
    int32_t* costs = (env != nullptr && range >= 0)
                         ? static_cast<int32_t*>(
                               hlq_objer_Heap_malloc(&env->heap, static_cast<uint64_t>(side) * side * sizeof(int32_t)))
                         : nullptr;
    if (costs == nullptr) return HALCYX_RESULT_NO_MEMORY;
    for (int32_t i = 0; i < side * side; ++i) costs[i] = 0;

    // Both images are checked, so that a smaller second image is never read
    // past its edge.
    const int32_t W = image1->width < image2->width ? image1->width : image2->width;
    const int32_t H = image1->height < image2->height ? image1->height : image2->height;
    for (int32_t k = 0; points != nullptr && k < points->count; ++k) {
        const hlq_objer_FeatPnt& p = points->items[k];
        int32_t mx, my;
        // Each point is first moved by the current estimate, and the surface is searched around
        // that predicted position.
        ops->trans(estimate, &mx, &my, p.x, p.y);
        // A point whose whole window does not fit into the smaller of the two images adds nothing
        // to any cell.
        if (mx - range < h || mx + range >= W - h || my - range < h || my + range >= H - h) continue;
        for (int32_t v = -range; v <= range; ++v) {
            for (int32_t u = -range; u <= range; ++u) {
                int32_t& c = costs[(v + range) * side + (u + range)];
                // With HLQ_OBJER_NO_MATCH as the limit, blocks are never cut short here; a point
                // whose own block leaves image1 adds HLQ_OBJER_NO_MATCH to every cell alike.
                c = hlq_objer_wrapAdd(
                    c, hlq_objer_calcBlockSad(image1, p.x, p.y, p.mean, image2, mx + u, my + v, HLQ_OBJER_NO_MATCH, n));
            }
        }
    }
    int32_t best = HLQ_OBJER_NO_MATCH, bestDistance = 0, bu = 0, bv = 0;
    for (int32_t v = -range; v <= range; ++v) {
        for (int32_t u = -range; u <= range; ++u) {
            const int32_t c = costs[(v + range) * side + (u + range)];
            const int32_t d = absolute(u) + absolute(v);
            // With no usable points all cells stay 0, and the distance tie-break settles on (0,
            // 0), which leaves the estimate unchanged.
            if (c < best || (c == best && d < bestDistance)) {
                best = c;
                bestDistance = d;
                bu = u;
                bv = v;
            }
        }
    }
    // The winning shift is applied on top of the current estimate, unlike the whole-image search,
    // which first resets it.
    ops->shift(estimate, bu, bv);
    hlq_objer_Heap_free(&env->heap, costs);
    return HALCYX_RESULT_OK;
}
