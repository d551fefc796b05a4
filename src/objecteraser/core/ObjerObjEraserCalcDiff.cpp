// Block statistics, pairwise frame differences and block-map filters of the
// object eraser.
#include "ObjerObjEraserCalcDiff.h"

#include "ObjerRecordAlloc.h"
#include "ObjerWrap.h"
#include "halcyx_Common.h"

namespace {

inline int32_t blockCount(const hlq_objer_ObjEraserCalcDiff* c) { return c->columns * c->rows; }

// Resets the image to 0 x 0 with no data before freeing the record. A null map is skipped because
// init leaves later entries null when it stops part-way.
void releaseMap(hlq_objer_Environment* env, hlq_objer_Image* map) {
    if (!map) return;
    hlq_objer_Image_init(map, 0, 0, nullptr, HLQ_OBJER_FMT_NONE);
    hlq_objer_freeRecords(env, map);
}

// Frees whatever init allocated, photo by photo, and both arrays.
void releaseAll(hlq_objer_ObjEraserCalcDiff* c) {
    // init sets imageCount only once both arrays exist and every entry is null, so this loop sees
    // either real pointers or nulls, even after an init that ran out of memory halfway. The counts
    // drop to 0, so a later clear or release touches nothing.
    hlq_objer_Environment* env = c->environment;
    for (int32_t k = 0; k < c->imageCount; ++k) {
        if (c->statistics && c->statistics[k]) hlq_objer_Heap_free(&env->heap, c->statistics[k]);
        if (c->countMaps) releaseMap(env, c->countMaps[k]);
    }
    hlq_objer_freeRecords(env, c->statistics);
    hlq_objer_freeRecords(env, c->countMaps);
    c->statistics = nullptr;
    c->countMaps = nullptr;
    c->imagesAdded = 0;
    c->imageCount = 0;
}

// The scale that turns a block sum into twice the block mean (>> 15): the
// kernels sample 64, 32 and 8 luminance values for blocks of 16, 8 and 4
// and scale their sums by 2, 1 and 1.
inline int32_t meanScale(int32_t blockSize) { return blockSize == 16 ? 512 : blockSize == 8 ? 2048 : 8192; }

// Worked number: dy = 3, dc1 = 1 and dc2 = 0 give 2 x (9 + 20) = 58. At public threshold 1 (512
// here), luma alone must reach dy = 16 in twice-mean units (a mean change of 8). Chroma alone
// needs dc1^2 + dc2^2 >= 13; dc1 = 3 and dc2 = 2 give 520.
inline int32_t distance(int32_t dy, int32_t dc1, int32_t dc2) { return 2 * (dy * dy + 20 * (dc1 * dc1 + dc2 * dc2)); }

// The largest sum times its scale is 32640 x 512 = 8160 x 2048 = 2040 x 8192 = 16711680 for every
// block size, so the product fits and a scaled value is at most 510.
inline int32_t scaled(int32_t sum, int32_t scale) { return (sum * scale) >> 15; }

// Row copies with a border value at both ends; index q + 1 holds column q.
void loadRow(uint8_t* row, const hlq_objer_Image* map, int32_t r, uint8_t border) {
    const int32_t w = map->width;
    row[0] = border;
    row[w + 1] = border;
    if (r < 0 || r >= map->height) {
        for (int32_t q = 1; q <= w; ++q) row[q] = border;
        return;
    }
    hlq_objer_custom_memcpy(row + 1, map->plane0 + static_cast<int64_t>(r) * map->pitch0, w);
}

// Three rotating row copies let the map be overwritten row by row while every output still reads
// original values. Row r + 1 is copied before row r is written, and rows r - 1 and r were copied
// before being written. op gets pointers at column q - 1 of the rows above, at and below, so
// p[0..2] are columns q - 1 to q + 1.
template <typename Op>
int32_t filter3x3(hlq_objer_Image* map, uint8_t border, Op op) {
    const int32_t w = map->width, h = map->height;
    if (w <= 0 || h <= 0 || !map->plane0) return HALCYX_RESULT_OK;
    uint8_t* rows =
        static_cast<uint8_t*>(hlq_objer_Heap_malloc(&map->environment->heap, 3 * static_cast<uint64_t>(w) + 6));
    // Nothing has been written yet, so the map keeps its values on this failure.
    if (!rows) return HALCYX_RESULT_NO_MEMORY;
    uint8_t* prev = rows;
    uint8_t* cur = rows + (w + 2);
    uint8_t* next = rows + 2 * (w + 2);
    loadRow(prev, map, -1, border);
    loadRow(cur, map, 0, border);
    for (int32_t r = 0; r < h; ++r) {
        loadRow(next, map, r + 1, border);
        uint8_t* out = map->plane0 + static_cast<int64_t>(r) * map->pitch0;
        for (int32_t q = 0; q < w; ++q) out[q] = op(prev + q, cur + q, next + q);
        // The buffer that held row r - 1 is reused for the next lower row instead of copying
        // bytes.
        uint8_t* t = prev;
        prev = cur;
        cur = next;
        next = t;
    }
    hlq_objer_Heap_free(&map->environment->heap, rows);
    return HALCYX_RESULT_OK;
}

inline uint8_t min3(const uint8_t* p) {
    uint8_t m = p[0] < p[1] ? p[0] : p[1];
    return m < p[2] ? m : p[2];
}
inline uint8_t max3(const uint8_t* p) {
    uint8_t m = p[0] > p[1] ? p[0] : p[1];
    return m > p[2] ? m : p[2];
}

}  // namespace

// Counts of 0 and null arrays make clear, process and destruct do nothing before init.
int32_t hlq_objer_construct_ObjEraserCalcDiff(hlq_objer_ObjEraserCalcDiff* c, hlq_objer_Environment* environment) {
    c->imagesAdded = 0;
    c->imageCount = 0;
    c->blockSize = 4;
    c->columns = 0;
    c->rows = 0;
    c->statistics = nullptr;
    c->countMaps = nullptr;
    c->calcBlockSums = nullptr;
    c->distance = nullptr;
    c->environment = environment;
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_destruct_ObjEraserCalcDiff(hlq_objer_ObjEraserCalcDiff* c) {
    releaseAll(c);
    return HALCYX_RESULT_OK;
}

int64_t hlq_objer_ObjEraserCalcDiff_getBufferSize(int32_t width, int32_t height, int32_t imageCount,
                                                  int32_t blockSize) {
    // A block size that is not positive would divide by zero, so 0 is answered instead.
    if (blockSize <= 0) return 0;
    const int64_t blocks = ((static_cast<int64_t>(height) + blockSize - 1) / blockSize) *
                           ((static_cast<int64_t>(width) + blockSize - 1) / blockSize);
    // Per photo: 12 bytes of sums and one count per block, and its entry in
    // each of the two reference arrays; the two position tables of addImage.
    const int64_t references = 2 * static_cast<int64_t>(sizeof(void*));
    // Worked number: 4000 x 3000 photos with blocks of 8 give 500 x 375 = 187500 blocks. For 15
    // photos with 8-byte pointers this is 15 x (2437500 + 16) + 1500000 + 2048 = 38064788 bytes.
    return imageCount * (13 * blocks + references) + 8 * blocks + 2048;
}

int32_t hlq_objer_ObjEraserCalcDiff_init(hlq_objer_ObjEraserCalcDiff* c, int32_t width, int32_t height, int32_t format,
                                         int32_t imageCount, int32_t blockSize) {
    // Releasing first lets init run again for another size without leaking. Even a call then
    // refused for its parameters leaves the calculator empty.
    releaseAll(c);
    if (width <= 0 || height <= 0 || imageCount <= 0 || (blockSize != 4 && blockSize != 8 && blockSize != 16)) {
        return HALCYX_RESULT_BAD_PARAMETER;
    }
    c->blockSize = blockSize;
    // Ceiling division: a width of 4000 with blocks of 16 gives 250 columns and 4001 gives 251, so
    // a partial block at the right or bottom edge still gets a record.
    c->columns = (width + blockSize - 1) / blockSize;
    c->rows = (height + blockSize - 1) / blockSize;

    c->calcBlockSums = hlq_objer_ObjEraser_getCalcBlockSumsFunc(format);
    if (format == HLQ_OBJER_FMT_YVU420_SEMIPLANAR || format == HLQ_OBJER_FMT_YVU422_SEMIPLANAR) {
        c->distance = hlq_objer_ObjEraserCalcDiff_calcDistanceYvu;
    } else if (format >= HLQ_OBJER_FMT_YUV422_PLANAR && format <= HLQ_OBJER_FMT_YUV420_SEMIPLANAR) {
        c->distance = hlq_objer_ObjEraserCalcDiff_calcDistanceYuv;
    } else {
        c->distance = nullptr;
    }
    // The grid fields are already set here, but nothing has been allocated.
    if (!c->calcBlockSums || !c->distance) return HALCYX_RESULT_UNSUPPORTED;

    hlq_objer_Environment* env = c->environment;
    c->statistics = hlq_objer_allocRecords<int32_t*>(env, imageCount);
    c->countMaps = hlq_objer_allocRecords<hlq_objer_Image*>(env, imageCount);
    // Whichever array was obtained is freed and both pointers are nulled while imageCount is still
    // 0, so a later release finds nothing.
    if (!c->statistics || !c->countMaps) {
        hlq_objer_freeRecords(env, c->statistics);
        hlq_objer_freeRecords(env, c->countMaps);
        c->statistics = nullptr;
        c->countMaps = nullptr;
        return HALCYX_RESULT_NO_MEMORY;
    }
    c->imageCount = imageCount;
    // Entries are nulled before any photo buffer is requested, so a failure part-way leaves the
    // rest null for releaseAll and destruct to skip.
    for (int32_t k = 0; k < imageCount; ++k) {
        c->statistics[k] = nullptr;
        c->countMaps[k] = nullptr;
    }
    const uint64_t blocks = static_cast<uint64_t>(blockCount(c));
    int32_t result = HALCYX_RESULT_OK;
    for (int32_t k = 0; k < imageCount; ++k) {
        c->statistics[k] = static_cast<int32_t*>(hlq_objer_Heap_malloc(&env->heap, 12 * blocks));
        c->countMaps[k] = hlq_objer_allocRecords<hlq_objer_Image>(env, 1);
        if (!c->statistics[k] || !c->countMaps[k]) {
            // The first failure ends the loop; whatever was allocated stays until destruct or the
            // next init.
            result |= HALCYX_RESULT_NO_MEMORY;
            break;
        }
        hlq_objer_construct_Image(c->countMaps[k], env);
        result |= hlq_objer_Image_init(c->countMaps[k], c->columns, c->rows, nullptr, HLQ_OBJER_FMT_UINT8);
        if (result != HALCYX_RESULT_OK) break;
        hlq_objer_custom_memset(c->countMaps[k]->plane0, 0, static_cast<int32_t>(blocks));
    }
    return result;
}

int32_t hlq_objer_ObjEraserCalcDiff_clear(hlq_objer_ObjEraserCalcDiff* c) {
    const int32_t blocks = blockCount(c);
    for (int32_t k = 0; k < c->imageCount; ++k) {
        // The null checks let clear follow an init that failed part-way. Only imagesAdded decides
        // which photos process compares.
        if (c->statistics && c->statistics[k]) hlq_objer_custom_memset(c->statistics[k], 0, 12 * blocks);
        if (c->countMaps && c->countMaps[k] && c->countMaps[k]->plane0) {
            hlq_objer_custom_memset(c->countMaps[k]->plane0, 0, blocks);
        }
    }
    c->imagesAdded = 0;
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_ObjEraserCalcDiff_addImage(hlq_objer_ObjEraserCalcDiff* c, const hlq_objer_Image* photo,
                                             const hlq_objer_Mvec6F32* m) {
    // The photo goes into slot imagesAdded. A slot without a statistics buffer, left by a failed
    // init, is refused the same way as a full calculator.
    if (c->imagesAdded >= c->imageCount || !c->statistics || !c->statistics[c->imagesAdded]) {
        return HALCYX_RESULT_BAD_STATE;
    }
    hlq_objer_Heap* heap = &c->environment->heap;
    const int32_t blocks = blockCount(c);
    int32_t* xs = static_cast<int32_t*>(hlq_objer_Heap_malloc(heap, 4 * static_cast<uint64_t>(blocks)));
    int32_t* ys = static_cast<int32_t*>(hlq_objer_Heap_malloc(heap, 4 * static_cast<uint64_t>(blocks)));
    if (!xs || !ys) {
        hlq_objer_Heap_free(heap, xs);
        hlq_objer_Heap_free(heap, ys);
        return HALCYX_RESULT_NO_MEMORY;
    }
    // Each block's centre carried by the motion, moved back by half a block:
    // x rounded to the nearest pixel and then down to an even column.
    const int32_t B = c->blockSize;
    const int32_t h = B / 2;
    // Positions are in 1/32768 pixel, since 0x8000 is one pixel. For blocks of 8 (h = 4), block
    // (0, 0) has centre (4, 4); with m0 = m4 = 0x8000 and the rest 0, X = 0x4000, so x = 0 and y =
    // 0: the block's own corner. With m2 = 3 x 0x8000, X is 3.5 pixels and x = (X >> 16) x 2 = 2.
    const int32_t back = 0x4000 - h * 0x8000;
    for (int32_t i = 0; i < c->rows; ++i) {
        const int32_t cy = i * B + h;
        for (int32_t j = 0; j < c->columns; ++j) {
            const int32_t cx = j * B + h;
            const int32_t X =
                hlq_objer_wrapAdd(hlq_objer_wrapAdd(hlq_objer_wrapMul(m->m0, cx), hlq_objer_wrapMul(m->m1, cy)),
                                  hlq_objer_wrapAdd(m->m2, back));
            const int32_t Y =
                hlq_objer_wrapAdd(hlq_objer_wrapAdd(hlq_objer_wrapMul(m->m3, cx), hlq_objer_wrapMul(m->m4, cy)),
                                  hlq_objer_wrapAdd(m->m5, back));
            xs[i * c->columns + j] = (X >> 16) * 2;
            ys[i * c->columns + j] = Y >> 15;
        }
    }
    // The kernel writes the -1 marker itself for blocks outside the photo; its answer is not
    // checked.
    c->calcBlockSums(c->statistics[c->imagesAdded], photo, xs, ys, blocks, B);
    hlq_objer_Heap_free(heap, ys);
    hlq_objer_Heap_free(heap, xs);
    ++c->imagesAdded;
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_ObjEraserCalcDiff_process(hlq_objer_ObjEraserCalcDiff* c, int32_t threshold) {
    const int32_t n = c->imagesAdded;
    // With no photos there is nothing to compare, and the maps keep their old values.
    if (n == 0) return HALCYX_RESULT_OK;
    const int32_t blocks = blockCount(c);
    // The counts are rebuilt from zero, so a new threshold never adds to old counts. Only the
    // added photos' maps are reset.
    for (int32_t k = 0; k < n; ++k) hlq_objer_custom_memset(c->countMaps[k]->plane0, 0, blocks);
    const int32_t scale = meanScale(c->blockSize);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t* si = c->statistics[i];
        hlq_objer_Image* mi = c->countMaps[i];
        // Each unordered pair is visited once and raises both photos' counts, so a count is at
        // most n - 1 (14 for 15 photos) and fits the UINT8 map. Example: with 3 photos where only
        // photo 2 differs at a block, the counts are 1, 1 and 2.
        for (int32_t j = i + 1; j < n; ++j) {
            const int32_t* sj = c->statistics[j];
            hlq_objer_Image* mj = c->countMaps[j];
            for (int32_t r = 0; r < c->rows; ++r) {
                uint8_t* ri = mi->plane0 + static_cast<int64_t>(r) * mi->pitch0;
                uint8_t* rj = mj->plane0 + static_cast<int64_t>(r) * mj->pitch0;
                for (int32_t q = 0; q < c->columns; ++q) {
                    const int64_t b = 3 * (static_cast<int64_t>(r) * c->columns + q);
                    // Block sums are never negative, so a negative first sum can only be the -1
                    // marker. Such a block counts against neither photo of the pair.
                    if (si[b] < 0 || sj[b] < 0) continue;
                    int32_t d = c->distance(si + b, sj + b, scale);
                    // Because of this clamp, a threshold of 0 or below counts every pair in range.
                    if (d < 0) d = 0;
                    if (d >= threshold) {
                        ++ri[q];
                        ++rj[q];
                    }
                }
            }
        }
    }
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_ObjEraserCalcDiff_calcDistanceYuv(const int32_t* a, const int32_t* b, int32_t scale) {
    return distance(scaled(a[0], scale) - scaled(b[0], scale), scaled(a[1], scale) - scaled(b[1], scale),
                    scaled(a[2], scale) - scaled(b[2], scale));
}

int32_t hlq_objer_ObjEraserCalcDiff_calcDistanceYvu(const int32_t* a, const int32_t* b, int32_t scale) {
    // The first chroma sum is V here; the chroma terms are symmetric.
    return distance(scaled(a[0], scale) - scaled(b[0], scale), scaled(a[2], scale) - scaled(b[2], scale),
                    scaled(a[1], scale) - scaled(b[1], scale));
}

int32_t hlq_objer_ObjEraserMap_erosion2x2(hlq_objer_Image* map) {
    const int32_t w = map->width, h = map->height;
    if (w <= 0 || h <= 0 || !map->plane0) return HALCYX_RESULT_OK;
    uint8_t* rows =
        static_cast<uint8_t*>(hlq_objer_Heap_malloc(&map->environment->heap, 2 * (static_cast<uint64_t>(w) + 2)));
    if (!rows) return HALCYX_RESULT_NO_MEMORY;
    uint8_t* cur = rows;
    uint8_t* next = rows + (w + 2);
    loadRow(cur, map, 0, 255);
    // Row 0 is copied before the loop and row r + 1 before row r is overwritten, so the lower
    // neighbours are always unfiltered. Below the last row the border 255 stands in, so that row
    // takes its minimum from itself alone.
    for (int32_t r = 0; r < h; ++r) {
        loadRow(next, map, r + 1, 255);
        uint8_t* out = map->plane0 + static_cast<int64_t>(r) * map->pitch0;
        for (int32_t q = 0; q < w; ++q) {
            // Index q is column q - 1, index q + 1 column q.
            uint8_t m = cur[q] < cur[q + 1] ? cur[q] : cur[q + 1];
            if (next[q] < m) m = next[q];
            if (next[q + 1] < m) m = next[q + 1];
            out[q] = m;
        }
        uint8_t* t = cur;
        cur = next;
        next = t;
    }
    hlq_objer_Heap_free(&map->environment->heap, rows);
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_ObjEraserMap_erosion3x3(hlq_objer_Image* map) {
    // The border 255 never lowers a value, so an edge block is judged by its inside neighbours
    // only, while a 0 anywhere in the window clears it.
    return filter3x3(map, 255, [](const uint8_t* a, const uint8_t* b, const uint8_t* c) -> uint8_t {
        uint8_t m = min3(a);
        const uint8_t mb = min3(b), mc = min3(c);
        if (mb < m) m = mb;
        return mc < m ? mc : m;
    });
}

int32_t hlq_objer_ObjEraserMap_dilation(hlq_objer_Image* map) {
    // The border 0 never raises a value. A lone count of 5 spreads to the nine blocks around and
    // including it.
    return filter3x3(map, 0, [](const uint8_t* a, const uint8_t* b, const uint8_t* c) -> uint8_t {
        uint8_t m = max3(a);
        const uint8_t mb = max3(b), mc = max3(c);
        if (mb > m) m = mb;
        return mc > m ? mc : m;
    });
}

int32_t hlq_objer_ObjEraserMap_gaussian(hlq_objer_Image* map) {
    // The weights total 12, so a constant area keeps its value and 255 is the largest result. An
    // isolated 12 among zeros becomes 4 at the centre and 1 at each neighbour. Because the border
    // is 0, a corner of a map that is all 12 drops to 84 / 12 = 7.
    return filter3x3(map, 0, [](const uint8_t* a, const uint8_t* b, const uint8_t* c) -> uint8_t {
        const int32_t sum = a[0] + a[1] + a[2] + b[0] + 4 * b[1] + b[2] + c[0] + c[1] + c[2];
        return static_cast<uint8_t>(sum / 12);
    });
}

int32_t hlq_objer_ObjEraserMap_maximum(hlq_objer_Image* map, const hlq_objer_Image* other) {
    for (int32_t r = 0; r < map->height; ++r) {
        uint8_t* out = map->plane0 + static_cast<int64_t>(r) * map->pitch0;
        for (int32_t q = 0; q < map->width; ++q) {
            const uint8_t o = (r < other->height && q < other->width)
                                  ? other->plane0[static_cast<int64_t>(r) * other->pitch0 + q]
                                  : 0;
            // Example: map 3 under other 5 becomes 0, while map 5 over other 3 stays 5. Where
            // other does not reach (r, q), it counts as 0 and the value stays.
            if (out[q] < o) out[q] = 0;
        }
    }
    return HALCYX_RESULT_OK;
}
