// Feature points and pyramid images of the global motion detector.
#include "ObjerFeatPnt.h"

#include "ObjerHeap.h"
#include "halcyx_Common.h"

namespace {

// Row y of the first plane, pitch0 bytes per row, with y widened to intptr_t before the multiply.
inline const uint8_t* row8(const hlq_objer_Image* image, int32_t y) {
    return image->plane0 + static_cast<intptr_t>(y) * image->pitch0;
}
inline uint8_t* row8(hlq_objer_Image* image, int32_t y) {
    return image->plane0 + static_cast<intptr_t>(y) * image->pitch0;
}
// The 32-bit views read the same byte-addressed rows, so pitch0 stays a byte count for int32
// images.
inline const int32_t* row32(const hlq_objer_Image* image, int32_t y) {
    return reinterpret_cast<const int32_t*>(image->plane0 + static_cast<intptr_t>(y) * image->pitch0);
}
inline int32_t* row32(hlq_objer_Image* image, int32_t y) {
    return reinterpret_cast<int32_t*>(image->plane0 + static_cast<intptr_t>(y) * image->pitch0);
}

// Maps a signed difference onto a byte centred at 128: -128 to 127 become 0 to 255, anything
// beyond saturates. Example: -5 gives 123, 200 gives 255.
inline int32_t clampByte(int32_t d) {
    if (d < -128) return 0;
    if (d >= 128) return 255;
    return d + 128;
}

// The smallest grid index whose point is at least lowest, for step > 0.
inline int32_t gridAtLeast(int32_t lowest, int32_t step) { return lowest <= 0 ? 0 : (lowest + step - 1) / step; }

// Resets by re-initialising as a 0 x 0 image with no format; every temporary image here ends this
// way.
void releaseImage(hlq_objer_Image* image) { hlq_objer_Image_init(image, 0, 0, nullptr, HLQ_OBJER_FMT_NONE); }

}  // namespace

// --- List -----------------------------------------------------------------

int32_t hlq_objer_construct_FeatPntList(hlq_objer_FeatPntList* list, int32_t capacity,
                                        hlq_objer_Environment* environment) {
    // The fields are set before any allocation, so even a failed construction leaves an empty list
    // that destruct accepts.
    if (list == nullptr || capacity < 0) return HALCYX_RESULT_BAD_PARAMETER;
    list->items = nullptr;
    list->count = 0;
    list->capacity = capacity;
    list->environment = environment;
    // A zero capacity needs no storage and succeeds with items null.
    if (capacity == 0) return HALCYX_RESULT_OK;
    // Without an environment there is no heap, so items stays null and the call reports no memory.
    if (environment != nullptr) {
        list->items = static_cast<hlq_objer_FeatPnt*>(
            hlq_objer_Heap_malloc(&environment->heap, static_cast<uint64_t>(capacity) * sizeof(hlq_objer_FeatPnt)));
    }
    if (list->items == nullptr) {
        // A list without storage must never be written to.
        list->capacity = 0;
        return HALCYX_RESULT_NO_MEMORY;
    }
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_destruct_FeatPntList(hlq_objer_FeatPntList* list) {
    if (list == nullptr) return HALCYX_RESULT_BAD_PARAMETER;
    // Storage goes back to the environment's heap; the counts are zeroed so a later add returns
    // HALCYX_RESULT_BAD_STATE.
    if (list->items != nullptr && list->environment != nullptr) {
        hlq_objer_Heap_free(&list->environment->heap, list->items);
    }
    list->items = nullptr;
    list->count = 0;
    list->capacity = 0;
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_FeatPntList_init(hlq_objer_FeatPntList* list) {
    if (list == nullptr) return HALCYX_RESULT_BAD_PARAMETER;
    // Empties the list but keeps its storage and capacity.
    list->count = 0;
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_FeatPntList_add(hlq_objer_FeatPntList* list, const hlq_objer_FeatPnt* point) {
    if (list == nullptr || point == nullptr) return HALCYX_RESULT_BAD_PARAMETER;
    // A full list refuses the point and stays unchanged.
    if (list->count >= list->capacity) return HALCYX_RESULT_BAD_STATE;
    list->items[list->count] = *point;
    // On success the new count is returned, not HALCYX_RESULT_OK.
    return ++list->count;
}

int32_t hlq_objer_FeatPntList_strip(hlq_objer_FeatPntList* list, int32_t maximum) {
    if (list == nullptr || maximum < 1) return HALCYX_RESULT_BAD_PARAMETER;
    const int32_t n = list->count;
    if (n <= 0) return HALCYX_RESULT_OK;
    // The heap comes from list->environment, so a non-empty list given here must have one.
    hlq_objer_Heap* heap = &list->environment->heap;
    hlq_objer_FeatPnt* copy = static_cast<hlq_objer_FeatPnt*>(
        hlq_objer_Heap_malloc(heap, static_cast<uint64_t>(n) * sizeof(hlq_objer_FeatPnt)));
    // start first counts points per bucket; after the prefix sum it holds each bucket's next write
    // position.
    int32_t* start = static_cast<int32_t*>(hlq_objer_Heap_malloc(heap, 256 * sizeof(int32_t)));
    if (copy == nullptr || start == nullptr) {
        hlq_objer_Heap_free(heap, copy);
        hlq_objer_Heap_free(heap, start);
        return HALCYX_RESULT_NO_MEMORY;
    }
    // Counting sort over the 256 strengths, strongest bucket first; strengths
    // outside 0 to 255 (from a caller's own points) fall into the end buckets.
    auto bucket = [](int32_t strength) {
        if (strength < 0) strength = 0;
        if (strength > 255) strength = 255;
        // Strength 255 maps to bucket 0, so rising buckets mean falling strength.
        return 255 - strength;
    };
    for (int32_t i = 0; i < 256; ++i) start[i] = 0;
    for (int32_t i = 0; i < n; ++i) {
        copy[i] = list->items[i];
        ++start[bucket(copy[i].strength)];
    }
    // Prefix sum turning counts into start positions. Example: counts 2, 0, 3 give starts 0, 2, 2.
    int32_t position = 0;
    for (int32_t i = 0; i < 256; ++i) {
        int32_t c = start[i];
        start[i] = position;
        position += c;
    }
    // Points are scattered in their original order within each bucket, so equal strengths keep
    // their relative order.
    for (int32_t i = 0; i < n; ++i) list->items[start[bucket(copy[i].strength)]++] = copy[i];
    // Truncating after the sort drops the weakest points.
    if (list->count > maximum) list->count = maximum;
    hlq_objer_Heap_free(heap, start);
    hlq_objer_Heap_free(heap, copy);
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_FeatPntList_addFeatPnt(hlq_objer_FeatPntList* list, const int32_t cell[4],
                                         const hlq_objer_Image* featureImage, int32_t step, int32_t reject,
                                         int32_t scale) {
    if (list == nullptr || cell == nullptr || featureImage == nullptr || step <= 0 ||
        featureImage->format != HLQ_OBJER_FMT_INT32) {
        return HALCYX_RESULT_BAD_PARAMETER;
    }
    // The cell's pixel corners {left, top, right, bottom} become a range of feature-image grid
    // indices, end excluded. Example: {0, 0, 16, 16} with step 4 covers indices 0 to 3 each way.
    int32_t gx0 = cell[0] / step, gx1 = cell[2] / step;
    int32_t gy0 = cell[1] / step, gy1 = cell[3] / step;
    // A cell reaching past the feature image reads only what is there.
    if (gx0 < 0) gx0 = 0;
    if (gy0 < 0) gy0 = 0;
    if (gx1 > featureImage->width) gx1 = featureImage->width;
    if (gy1 > featureImage->height) gy1 = featureImage->height;
    // A cell covering no grid point is a parameter error.
    if (gx0 >= gx1 || gy0 >= gy1) return HALCYX_RESULT_BAD_PARAMETER;

    int32_t best = -1, bx = gx0, by = gy0;
    for (int32_t gy = gy0; gy < gy1; ++gy) {
        const int32_t* r = row32(featureImage, gy);
        for (int32_t gx = gx0; gx < gx1; ++gx) {
            // ">=" lets later equal responses win, so a tie goes to the last scanned; best starts
            // at -1, so the first response of 0 or more is taken.
            if (r[gx] >= best) {
                best = r[gx];
                bx = gx;
                by = gy;
            }
        }
    }
    // Strength is scale times isqrt applied twice to the response, shifted down by 15; a negative
    // best counts as 0.
    int64_t strength = (static_cast<int64_t>(scale) * hlq_objer_isqrt(hlq_objer_isqrt(best < 0 ? 0 : best))) >> 15;
    // Nothing is added for a non-positive best, nor, with reject set, for strength 5 or less; both
    // return HALCYX_RESULT_BAD_STATE.
    if ((reject && strength <= 5) || best <= 0) return HALCYX_RESULT_BAD_STATE;
    // Clamped to 0 to 255, the buckets that strip sorts on.
    if (strength > 255) strength = 255;
    if (strength < 0) strength = 0;

    hlq_objer_FeatPnt p;
    p.x0 = cell[0];
    p.y0 = cell[1];
    p.x1 = cell[2];
    p.y1 = cell[3];
    // The point sits on the winning grid position, converted back to pixels.
    p.x = bx * step;
    p.y = by * step;
    p.mx = p.my = 0;
    p.strength = static_cast<int32_t>(strength);
    p.mean = 0;
    p.weight = 0;
    return hlq_objer_FeatPntList_add(list, &p);
}

int32_t hlq_objer_FeatPntList_div(hlq_objer_FeatPntList* list, int32_t index, const hlq_objer_Image* featureImage,
                                  int32_t step, int32_t scale) {
    if (list == nullptr || featureImage == nullptr || featureImage->format != HLQ_OBJER_FMT_INT32 || index < 0 ||
        index >= list->count || step <= 0) {
        return HALCYX_RESULT_BAD_PARAMETER;
    }
    // A copy, because slot index is overwritten below.
    const hlq_objer_FeatPnt p = list->items[index];
    // Only cells at least two grid steps wide and high are split, so each quadrant still spans a
    // step; otherwise nothing changes.
    if (p.x1 - p.x0 < 2 * step || p.y1 - p.y0 < 2 * step) return HALCYX_RESULT_BAD_STATE;
    const int32_t mx = (p.x0 + p.x1) >> 1, my = (p.y0 + p.y1) >> 1;
    const int32_t quadrants[4][4] = {
        {p.x0, p.y0, mx, my}, {mx, p.y0, p.x1, my}, {p.x0, my, mx, p.y1}, {mx, my, p.x1, p.y1}};
    // Each quadrant may add a point with reject on; weak quadrants and a full list add nothing,
    // and no status is checked.
    for (const int32_t* q : quadrants) hlq_objer_FeatPntList_addFeatPnt(list, q, featureImage, step, 1, scale);
    // The original point is removed by moving the last item into its slot, even if no quadrant
    // added one; otherwise that slot takes the last quadrant's point.
    list->items[index] = list->items[list->count - 1];
    --list->count;
    return HALCYX_RESULT_OK;
}

// --- Feature search -------------------------------------------------------

int32_t hlq_objer_calcFeatImage(hlq_objer_Image* featureImage, const hlq_objer_Image* image, int32_t step,
                                int32_t blockSize, int32_t window) {
    // Only window 4 is implemented; blockSize must be at least 2.
    if (window != 4 || featureImage == nullptr || image == nullptr || step <= 0 ||
        image->format != HLQ_OBJER_FMT_UINT8 || blockSize <= 1) {
        return HALCYX_RESULT_BAD_PARAMETER;
    }
    const int32_t width = image->width, height = image->height;
    // One grid point every step pixels, rounded up. Example: width 100, step 4 gives 25 columns, x
    // = 0 to 96.
    int32_t result = hlq_objer_Image_init(featureImage, (width - 1) / step + 1, (height - 1) / step + 1, nullptr,
                                          HLQ_OBJER_FMT_INT32);
    if (result != HALCYX_RESULT_OK) return result;
    // Grid points outside the computed range keep response 0.
    hlq_objer_ImageInt32_clear(featureImage, 0);

    const int32_t h = blockSize >> 1;
    // Grid points whose matching block lies inside the image; the window's
    // differences read x - 2 to x + 3, which the block margin keeps inside
    // for the detector's steps, and the explicit bounds keep inside always.
    int32_t gx0 = (h - 1) / step + 1, gx1 = (width - h) / step - 1;
    int32_t gy0 = (h - 1) / step + 1, gy1 = (height - h) / step - 1;
    // The window reads x - 2 to x + 3, so x must lie in 2 to width - 4; an image narrower than 4
    // computes no column. Rows likewise.
    if (gx0 < gridAtLeast(2, step)) gx0 = gridAtLeast(2, step);
    if (gy0 < gridAtLeast(2, step)) gy0 = gridAtLeast(2, step);
    if (width - 4 < 0)
        gx1 = -1;
    else if (gx1 > (width - 4) / step)
        gx1 = (width - 4) / step;
    if (height - 4 < 0)
        gy1 = -1;
    else if (gy1 > (height - 4) / step)
        gy1 = (height - 4) / step;

    for (int32_t gy = gy0; gy <= gy1; ++gy) {
        const int32_t y = gy * step;
        int32_t* out = row32(featureImage, gy);
        for (int32_t gx = gx0; gx <= gx1; ++gx) {
            const int32_t x = gx * step;
            int32_t sxx = 0, syy = 0, sxy = 0;
            // A 4 x 4 window of central differences, summing squared horizontal and vertical
            // gradients and their product.
            for (int32_t j = y - 1; j <= y + 2; ++j) {
                const uint8_t* above = row8(image, j - 1);
                const uint8_t* here = row8(image, j);
                const uint8_t* below = row8(image, j + 1);
                for (int32_t i = x - 1; i <= x + 2; ++i) {
                    int32_t dx = here[i + 1] - here[i - 1];
                    int32_t dy = below[i] - above[i];
                    sxx += dx * dx;
                    syy += dy * dy;
                    sxy += dx * dy;
                }
            }
            // The products exceed 32 bits on high-contrast corners; they are
            // formed in 64 bits and the response saturates, so the strongest
            // corners get the top strength instead of a wrapped value.
            const int64_t a = sxx >> 2, b = syy >> 2, e = sxy >> 2;
            // Determinant of the quartered sums minus their squared trace over 16; straight edges
            // give negative values and, like flat areas, end as 0.
            int64_t r = a * b - e * e - (((a + b) * (a + b)) >> 4);
            if (r > INT32_MAX) r = INT32_MAX;
            out[gx] = r > 0 ? static_cast<int32_t>(r) : 0;
        }
    }
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_calcFeatPntList(hlq_objer_FeatPntList* list, const hlq_objer_Image* image, int32_t wanted,
                                  int32_t blockSize, int32_t reject, int32_t scale, int32_t window) {
    if (list == nullptr || image == nullptr) return HALCYX_RESULT_BAD_PARAMETER;
    list->count = 0;
    const int32_t width = image->width, height = image->height;
    // Each early return leaves the list empty with HALCYX_RESULT_OK, since count was reset above.
    if (wanted <= 0 || width <= 23 || height <= 23) return HALCYX_RESULT_OK;

    // The cell side is the square root of the area per wanted point, with the 64-bit area clamped
    // for isqrt.
    const int64_t area = static_cast<int64_t>(width) * height / wanted;
    int32_t cell = hlq_objer_isqrt(static_cast<int32_t>(area > INT32_MAX ? INT32_MAX : area));
    int32_t step;
    // Below 4 the cell is raised to 4 with step 2; up to 8 the step is 2; above, a quarter of the
    // cell capped at 8. Example: cell 20 gives step 5, cell 40 step 8.
    if (cell < 4) {
        cell = 4;
        step = 2;
    } else if (cell < 9) {
        step = 2;
    } else {
        step = cell >> 2;
        if (step > 8) step = 8;
    }

    hlq_objer_Image feature;
    // The feature image uses the image's environment, or the list's when the image has none.
    hlq_objer_construct_Image(&feature, image->environment != nullptr ? image->environment : list->environment);
    int32_t result = hlq_objer_calcFeatImage(&feature, image, step, blockSize, window);
    if (result != HALCYX_RESULT_OK) {
        releaseImage(&feature);
        return result;
    }

    // Tiles the image with cells, clipping the last column and row at the edges; each tile adds at
    // most one point, and points beyond capacity are dropped.
    for (int32_t y0 = 0; y0 < height; y0 += cell) {
        for (int32_t x0 = 0; x0 < width; x0 += cell) {
            const int32_t c[4] = {x0, y0, x0 + cell < width ? x0 + cell : width,
                                  y0 + cell < height ? y0 + cell : height};
            hlq_objer_FeatPntList_addFeatPnt(list, c, &feature, step, reject, scale);
        }
    }
    // Keeps the strongest wanted points.
    result = hlq_objer_FeatPntList_strip(list, wanted);

    if (result == HALCYX_RESULT_OK && reject) {
        // Split the cells of the listed points while the list is short. Every
        // split halves a cell and cells below two grid steps are not split,
        // so the passes end; the bound only guards against the unforeseen.
        int32_t n = list->count;
        for (int32_t pass = 0; n < wanted && pass < 64; ++pass) {
            // Only indices present when the pass began are visited; after a split slot i holds a
            // quadrant's point, which this pass does not split again.
            for (int32_t i = 0; i < n && i < list->count && list->count < wanted; ++i) {
                hlq_objer_FeatPntList_div(list, i, &feature, step, scale);
            }
            result = hlq_objer_FeatPntList_strip(list, wanted);
            // A pass that leaves the count unchanged ends the splitting.
            if (result != HALCYX_RESULT_OK || list->count == n) break;
            n = list->count;
        }
    }
    releaseImage(&feature);
    return result;
}

// --- Pyramid images -------------------------------------------------------

int32_t hlq_objer_ImageUint8_shrink2ForMvecDetect(hlq_objer_Image* destination, const hlq_objer_Image* source) {
    // Source and destination must be different images.
    if (destination == nullptr || source == nullptr || destination == source || source->format != HLQ_OBJER_FMT_UINT8) {
        return HALCYX_RESULT_BAD_PARAMETER;
    }
    // Output is (width - 2)/2 by (height - 2)/2, so each output pixel's 4 x 4 block, rows 2i to 2i
    // + 3 and columns 2j to 2j + 3, lies inside the source.
    int32_t dw = (source->width - 2) >> 1, dh = (source->height - 2) >> 1;
    if (dw < 0) dw = 0;
    if (dh < 0) dh = 0;
    int32_t result = hlq_objer_Image_init(destination, dw, dh, nullptr, HLQ_OBJER_FMT_UINT8);
    if (result != HALCYX_RESULT_OK) return result;
    for (int32_t i = 0; i < dh; ++i) {
        const uint8_t* r0 = row8(source, 2 * i);
        const uint8_t* r1 = row8(source, 2 * i + 1);
        const uint8_t* r2 = row8(source, 2 * i + 2);
        const uint8_t* r3 = row8(source, 2 * i + 3);
        uint8_t* out = row8(destination, i);
        for (int32_t j = 0; j < dw; ++j) {
            const int32_t x = 2 * j;
            int32_t s;
            // Six taps, two of them doubled, weigh 8 in all, so the shift by 3 averages; even and
            // odd columns use mirrored patterns. Example: a flat 100 gives 800 >> 3 = 100.
            if ((j & 1) == 0) {
                s = r0[x + 2] + r1[x + 3] + r2[x] + r3[x + 1] + 2 * r1[x + 1] + 2 * r2[x + 2];
            } else {
                s = r0[x + 1] + r1[x] + r2[x + 3] + r3[x + 2] + 2 * r1[x + 2] + 2 * r2[x + 1];
            }
            out[j] = static_cast<uint8_t>(s >> 3);
        }
    }
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_ImageUint8_normForMvecDetect(hlq_objer_Image* destination, const hlq_objer_Image* source) {
    if (destination == nullptr || source == nullptr || source->format != HLQ_OBJER_FMT_UINT8) {
        return HALCYX_RESULT_BAD_PARAMETER;
    }
    const int32_t width = source->width, height = source->height;
    // In-place use is allowed; only a separate destination is initialised.
    if (destination != source) {
        int32_t result = hlq_objer_Image_init(destination, width, height, nullptr, HLQ_OBJER_FMT_UINT8);
        if (result != HALCYX_RESULT_OK) return result;
    }
    // Empty images return OK untouched.
    if (width <= 0 || height <= 0) return HALCYX_RESULT_OK;
    hlq_objer_Environment* env = source->environment;
    // Without an environment the table cannot be allocated, and a separate destination has already
    // been initialised.
    int32_t* table = env ? static_cast<int32_t*>(hlq_objer_Heap_malloc(&env->heap, 256 * sizeof(int32_t))) : nullptr;
    if (table == nullptr) return HALCYX_RESULT_NO_MEMORY;

    // The mean is the mean of per-row means, each truncated by integer division; the variance
    // below is built the same way.
    int32_t mean = 0;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* r = row8(source, y);
        int32_t sum = 0;
        for (int32_t x = 0; x < width; ++x) sum += r[x];
        mean += sum / width;
    }
    mean /= height;

    // Each level's squared deviation, so the variance pass is only lookups.
    for (int32_t v = 0; v < 256; ++v) table[v] = (v - mean) * (v - mean);
    int32_t variance = 0;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* r = row8(source, y);
        int64_t sum = 0;
        for (int32_t x = 0; x < width; ++x) sum += table[r[x]];
        variance += static_cast<int32_t>(sum / width);
    }
    variance /= height;

    // At least 1, so a flat image still gives a defined k.
    int32_t sd = hlq_objer_isqrt(variance);
    if (sd < 1) sd = 1;
    // table[v] works out to 128 + (v - mean) x 64 / sd, clamped: the mean maps to 128 and two
    // standard deviations reach the byte ends. Example: sd 16 gives k 1024, step 131072, and mean
    // + 16 maps to 192.
    const int32_t k = 0x8000 / (2 * sd);
    const int32_t step = k << 7;
    // t starts at level 0's value and grows by step per level, so the table needs no per-level
    // multiply.
    int32_t t = -mean * step;
    for (int32_t v = 0; v < 256; ++v, t += step) table[v] = clampByte(t >> 15);

    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = row8(source, y);
        uint8_t* out = row8(destination, y);
        for (int32_t x = 0; x < width; ++x) out[x] = static_cast<uint8_t>(table[in[x]]);
    }
    hlq_objer_Heap_free(&env->heap, table);
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_ImageUint8_calcLocalY(hlq_objer_Image* destination, const hlq_objer_Image* source) {
    if (destination == nullptr || source == nullptr || source->format != HLQ_OBJER_FMT_UINT8) {
        return HALCYX_RESULT_BAD_PARAMETER;
    }
    const int32_t width = source->width, height = source->height;
    hlq_objer_Image temporary;
    const hlq_objer_Image* in = source;
    // In place, the source is copied first because each output pixel reads a 5 x 5 neighbourhood
    // of original values.
    if (destination == source) {
        hlq_objer_construct_Image(&temporary, source->environment);
        int32_t result = hlq_objer_Image_copy(&temporary, source);
        if (result != HALCYX_RESULT_OK) {
            releaseImage(&temporary);
            return result;
        }
        in = &temporary;
    } else if (destination->format != HLQ_OBJER_FMT_UINT8 || destination->width != width ||
               destination->height != height) {
        return HALCYX_RESULT_BAD_PARAMETER;
    }

    for (int32_t y = 0; y < height; ++y) {
        // The 5 x 5 window is clipped at the borders, so edge pixels average fewer samples.
        const int32_t ya = y - 2 < 0 ? 0 : y - 2;
        const int32_t yb = y + 3 < height ? y + 3 : height;
        uint8_t* out = row8(destination, y);
        for (int32_t x = 0; x < width; ++x) {
            const int32_t xa = x - 2 < 0 ? 0 : x - 2;
            const int32_t xb = x + 3 < width ? x + 3 : width;
            int32_t s = 0;
            for (int32_t j = ya; j < yb; ++j) {
                const uint8_t* r = row8(in, j);
                for (int32_t i = xa; i < xb; ++i) s += r[i];
            }
            const int32_t k = (yb - ya) * (xb - xa);
            // Full windows divide by 25 as a multiply by 2621 and a shift by 16; clipped windows
            // use plain division. Example: a flat 100 gives s 2500 and m 99.
            const int32_t m = k == 25 ? (s * 2621) >> 16 : s / k;
            // The pixel's deviation from its local mean, centred at 128 by clampByte.
            out[x] = static_cast<uint8_t>(clampByte(row8(in, y)[x] - m));
        }
    }
    // Only the temporary copy made for in-place use is released.
    if (in == &temporary) releaseImage(&temporary);
    return HALCYX_RESULT_OK;
}
