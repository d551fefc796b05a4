// The object eraser core.
#include "ObjerObjEraser.h"

#include "ObjerImageShrink.h"
#include "ObjerRecordAlloc.h"
#include "ObjerWrap.h"
#include "halcyx_Common.h"

namespace {

// W(n, v) for n = 3 to 15 photos; entries not listed are 0.
const int16_t kWeights[13][15] = {
    {4096, 4096},
    {3744, 3072, 3072},
    {3328, 3072, 3072, 2048},
    {2560, 2560, 2304, 2048, 48},
    {2048, 2048, 2048, 2048, 816, 48},
    {2048, 2048, 2048, 2048, 2048, 416, 32},
    {2048, 2048, 2048, 2048, 2048, 1360, 224},
    {2048, 2048, 2048, 2048, 2048, 2048, 816, 144},
    {2048, 2048, 2048, 2048, 2048, 2048, 2048, 512, 96},
    {2048, 2048, 2048, 2048, 2048, 2048, 2048, 1360, 336},
    {2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 816, 240},
    {2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 1360, 592, 160},
    {2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 1024, 416, 128},
};

// T(n) for n = 3 to 15: the smallest count whose object weight exceeds 19.
const int8_t kObjectThresholds[13] = {1, 2, 2, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11};

// The size limit given to the detector in init. setInputImageParam answers the shrink factor that
// detectPhoto applies to every photo.
const int32_t kDetectorMaxSize = 1024;

// Accepts every format in the enum range from YUV422 planar up to YVU420 semiplanar, so this
// relies on the order of those constants.
inline bool supportedFormat(int32_t f) {
    return f >= HLQ_OBJER_FMT_YUV422_PLANAR && f <= HLQ_OBJER_FMT_YVU420_SEMIPLANAR;
}

// Resets the image record to an empty 0 x 0 image with no planes and no format.
inline void releaseImage(hlq_objer_Image* image) { hlq_objer_Image_init(image, 0, 0, nullptr, HLQ_OBJER_FMT_NONE); }

// The row offset is computed in 64 bits so that r times pitch cannot overflow on large maps.
inline uint8_t* mapAt(const hlq_objer_Image* map, int32_t r, int32_t q) {
    return map->plane0 + static_cast<int64_t>(r) * map->pitch0 + q;
}

// Weight sums hold one uint16 per block; the pitch is in bytes, so the row is located before the
// pointer is cast.
inline uint16_t* sumAt(const hlq_objer_Image* sums, int32_t r, int32_t q) {
    return reinterpret_cast<uint16_t*>(sums->plane0 + static_cast<int64_t>(r) * sums->pitch0) + q;
}

// Keep-all mode is the one without a base copy: init allocates baseCopy only when it is handed a
// base photo.
inline bool keepAll(const hlq_objer_ObjEraser* e) { return e->baseCopy == nullptr; }

// The base photo: the base copy in mode 2, the base frame in keep-all mode.
const hlq_objer_Image* basePhoto(const hlq_objer_ObjEraser* e) {
    if (!keepAll(e)) return e->baseCopy;
    if (!e->frames || e->baseIndex < 0) return nullptr;
    return e->frames[e->baseIndex];
}

// Puts the photo's reduced luminance into level 0 of the detector's input
// pyramid and registers it.
int32_t detectPhoto(hlq_objer_ObjEraser* e, const hlq_objer_Image* photo) {
    hlq_objer_MvecDetect* d = &e->detector;
    // A detector that has no input pyramid cannot take the photo, so the call is refused before
    // any shrinking is done.
    if (!d->inputPyramid) return HALCYX_RESULT_BAD_STATE;
    const int32_t crop[4] = {d->cropLeft, d->cropTop, d->cropRight, d->cropBottom};
    const int32_t r = hlq_objer_Image_toYUint8Shrink(&d->inputPyramid[0], photo, crop, e->shrinkFactor);
    if (r != HALCYX_RESULT_OK) return r;
    return hlq_objer_MvecDetect_detectMvec(d, nullptr, nullptr);
}

// Mode 2: registers photo k, gathers its statistics and blends it into the
// running mean. Nothing is counted unless every step succeeded.
int32_t addPhoto(hlq_objer_ObjEraser* e, const hlq_objer_Image* photo) {
    // k is the index of the new photo. The base enters as photo 0 from init, so the photos given
    // to addImage become 1, 2 and so on.
    const int32_t k = e->imagesAdded;
    hlq_objer_BlendImageFunc blend = hlq_objer_ObjEraser_getBlendImageFunc(photo->format);
    if (!blend) return HALCYX_RESULT_UNSUPPORTED;
    // Only the first imageCount motion slots hold records, and addImage rejects calls once
    // imageCount photos have been added.
    hlq_objer_Mvec6F32* motion = e->motions ? e->motions[k] : nullptr;
    if (!motion || !e->rendered.plane0) return HALCYX_RESULT_NO_MEMORY;
    int32_t r = detectPhoto(e, photo);
    if (r != HALCYX_RESULT_OK) return r;
    // The motion is kept in slot k because compose needs it again when the photo is rendered.
    hlq_objer_Mvec6F32_copy(motion, &e->detector.output);
    r = hlq_objer_ObjEraserCalcDiff_addImage(&e->calcDiff, photo, motion);
    if (r != HALCYX_RESULT_OK) return r;
    // Weights are out of 256, and the new photo takes a while the mean keeps 256 - a. For k = 0, a
    // = 256 and the base replaces the mean. For k = 1 the split is 128/128, and for k = 2 it is
    // 85/171 after integer division.
    const int32_t a = 256 / (k + 1);
    blend(&e->rendered, photo, motion, a, 256 - a);
    ++e->imagesAdded;
    return HALCYX_RESULT_OK;
}

// Every sum starts at 1. A block's first weight w then gets a share of 256w/(w+1), for example 255
// for w = 2048.
void fillWeightSums(hlq_objer_ObjEraser* e) {
    for (int32_t r = 0; r < e->weightSums.height; ++r) {
        for (int32_t q = 0; q < e->weightSums.width; ++q) *sumAt(&e->weightSums, r, q) = 1;
    }
}

// Blends photo P, block by block, into D with the weight its count map M
// gives each block against the weights gathered so far (the weight sums),
// interpolated toward the right and lower neighbours. With store the sums
// grow by the photo's weights; without, the grown sums are computed on the
// fly (a block's neighbours come later in raster order, so only a block that
// is its own neighbour reads its grown sum), which leaves the core as it was.
int32_t compose(hlq_objer_ObjEraser* e, hlq_objer_Image* D, const hlq_objer_Image* P, const hlq_objer_Image* M,
                const hlq_objer_Mvec6F32* m, const hlq_objer_Image* F, bool store) {
    // The accumulator is chosen by the destination's format; a format without one is reported as
    // unsupported before any block is touched.
    hlq_objer_AccumBlockFunc accum = hlq_objer_ObjEraser_getAccumBlockFunc(D->format);
    if (!accum) return HALCYX_RESULT_UNSUPPORTED;
    hlq_objer_Image* S = &e->weightSums;
    const int32_t n = e->imagesAdded;
    const int32_t B = e->blockSize;
    const int32_t h = B / 2;
    // The offset is in fixed point with 15 fractional bits, as the shifts below read X and Y. It
    // moves the mapped block centre back by h and adds 0x4000 (one half) so the shift rounds. For
    // B = 4, back is -1.5: a centre mapped to 10.3 gives sy = 8.
    const int32_t back = 0x4000 - h * 0x8000;
    const int32_t columns = S->width, rows = S->height;
    for (int32_t r = 0; r < rows && B * r < D->height; ++r) {
        const int32_t y0 = B * r;
        // On the last row (and on the last column below) the neighbour is the block itself, which
        // is why the grown sum is used there.
        const int32_t below = r + 1 < rows ? r + 1 : r;
        for (int32_t q = 0; q < columns && B * q < D->width; ++q) {
            const int32_t x0 = B * q;
            const int32_t right = q + 1 < columns ? q + 1 : q;
            const int32_t w[4] = {
                hlq_objer_ObjEraser_getWeight(n, *mapAt(M, r, q)),
                hlq_objer_ObjEraser_getWeight(n, *mapAt(M, r, right)),
                hlq_objer_ObjEraser_getWeight(n, *mapAt(M, below, q)),
                hlq_objer_ObjEraser_getWeight(n, *mapAt(M, below, right)),
            };
            uint16_t* own = sumAt(S, r, q);
            // The cast wraps the grown sum at 16 bits.
            const uint16_t grown = static_cast<uint16_t>(*own + w[0]);
            int32_t s[4];
            s[0] = *own;
            s[1] = right == q ? grown : *sumAt(S, r, right);
            s[2] = below == r ? grown : *sumAt(S, below, q);
            s[3] = (right == q && below == r) ? grown : *sumAt(S, below, right);
            if (store) *own = grown;

            const int32_t X =
                hlq_objer_wrapAdd(hlq_objer_wrapAdd(hlq_objer_wrapMul(m->m0, x0 + h), hlq_objer_wrapMul(m->m1, y0 + h)),
                                  hlq_objer_wrapAdd(m->m2, back));
            const int32_t Y =
                hlq_objer_wrapAdd(hlq_objer_wrapAdd(hlq_objer_wrapMul(m->m3, x0 + h), hlq_objer_wrapMul(m->m4, y0 + h)),
                                  hlq_objer_wrapAdd(m->m5, back));
            // The column is shifted one bit further and then doubled, so sx is always even. In the
            // example above, 8.8 becomes 4 and then 8.
            const int32_t sx = (X >> 16) * 2;
            const int32_t sy = Y >> 15;
            // A block whose source would fall outside P is skipped, and D keeps what it had there.
            if (sx < 0 || sx > P->width - B || sy < 0 || sy > P->height - B) continue;
            // OR-ing in an exclusion map value of 255 raises every weight to at least 255, and it
            // also makes the block count as weighted even where w is 0.
            const int32_t force = F ? *mapAt(F, r, q) : 0;
            int32_t k[4];
            bool any = false;
            for (int32_t i = 0; i < 4; ++i) {
                // The weight is the photo's share against the sums: w = 2048 with s = 1 gives 255,
                // and w = 2048 with s = 2049 gives 127. When w and s are both 0 the share is 0
                // rather than a division by zero.
                k[i] = (w[i] + s[i] > 0 ? (256 * w[i]) / (w[i] + s[i]) : 0) | force;
                any = any || k[i] != 0;
            }
            // A block whose four weights are all zero is left untouched.
            if (any) accum(D, x0, y0, P, sx, sy, B, k[0], k[1], k[2], k[3]);
        }
    }
    return HALCYX_RESULT_OK;
}

// Grows object label from its seed by sweeps over the map, alternately
// forward and backward, until a sweep labels nothing new; every block of the
// object widens its rectangle.
void growObject(const hlq_objer_Image* map, uint8_t* labels, uint8_t label, int32_t threshold, int32_t* rect) {
    const int32_t columns = map->width, rows = map->height;
    // A block can join when it has no label yet and its count reaches the threshold; blocks of
    // other objects are never taken over.
    auto eligible = [&](int32_t r, int32_t q) {
        return labels[static_cast<int64_t>(r) * columns + q] == 0 && *mapAt(map, r, q) >= threshold;
    };
    auto visit = [&](int32_t r, int32_t q, bool* added) {
        // Only blocks that already carry this label spread it to their four edge neighbours.
        if (labels[static_cast<int64_t>(r) * columns + q] != label) return;
        if (q < rect[0]) rect[0] = q;
        if (r < rect[1]) rect[1] = r;
        if (q > rect[2]) rect[2] = q;
        if (r > rect[3]) rect[3] = r;
        const int32_t nr[4] = {r, r, r - 1, r + 1};
        const int32_t nq[4] = {q - 1, q + 1, q, q};
        for (int32_t i = 0; i < 4; ++i) {
            if (nr[i] < 0 || nr[i] >= rows || nq[i] < 0 || nq[i] >= columns) continue;
            if (eligible(nr[i], nq[i])) {
                labels[static_cast<int64_t>(nr[i]) * columns + nq[i]] = label;
                *added = true;
            }
        }
    };
    // A forward sweep carries the label right and down within one pass, and a backward sweep
    // carries it left and up. Alternating them reaches any shape, and the loop ends after the
    // first sweep that adds nothing.
    bool forward = true;
    for (;;) {
        bool added = false;
        if (forward) {
            for (int32_t r = 0; r < rows; ++r)
                for (int32_t q = 0; q < columns; ++q) visit(r, q, &added);
        } else {
            for (int32_t r = rows - 1; r >= 0; --r)
                for (int32_t q = columns - 1; q >= 0; --q) visit(r, q, &added);
        }
        if (!added) break;
        forward = !forward;
    }
}

}  // namespace

// n is the number of photos and v a block's count-map value. Anything outside the table gives 0.
// For n = 5, v = 0 gives 3328, v = 3 gives 2048, and v = 4 gives 0.
int32_t hlq_objer_ObjEraser_getWeight(int32_t n, int32_t v) {
    if (n < 3 || n > 15 || v < 0 || v >= 15) return 0;
    return kWeights[n - 3][v];
}

// Fewer than 3 photos gives 1, and more than 15 uses the row for 15. For n = 7 the threshold is 5.
int32_t hlq_objer_ObjEraser_getObjectThreshold(int32_t n) {
    if (n < 3) return 1;
    if (n > 15) n = 15;
    return kObjectThresholds[n - 3];
}

// Leaves the core in state 0, which init requires. Each object rectangle starts with right and
// bottom below left and top, so it holds no block.
int32_t hlq_objer_construct_ObjEraser(hlq_objer_ObjEraser* e, hlq_objer_Environment* environment) {
    e->frames = nullptr;
    e->motions = nullptr;
    e->baseCopy = nullptr;
    e->width = 0;
    e->height = 0;
    e->format = HLQ_OBJER_FMT_NONE;
    e->imagesAdded = 0;
    e->imageCount = 0;
    e->baseIndex = -1;
    e->renderCounter = 0;
    e->blockSize = 4;
    e->detectThreshold = 4096;
    e->detectModel = 4;
    e->detectBlockSize = 5;
    e->shrinkFactor = 1;
    e->detectNormalize = 0;
    e->detectSplitCells = 1;
    e->environment = environment;
    hlq_objer_construct_ObjEraserCalcDiff(&e->calcDiff, environment);
    hlq_objer_construct_MvecDetect(&e->detector, environment);
    for (int32_t i = 0; i < HLQ_OBJER_OBJ_ERASER_MAX_OBJECTS; ++i) {
        e->objRects[i][0] = e->objRects[i][1] = 0;
        e->objRects[i][2] = e->objRects[i][3] = -1;
    }
    hlq_objer_construct_Image(&e->rendered, environment);
    hlq_objer_construct_Image(&e->weightSums, environment);
    hlq_objer_construct_Image(&e->exclusionMap, environment);
    e->objectCount = 0;
    e->state = 0;
    return HALCYX_RESULT_OK;
}

// Releases every frame, motion and copy that init allocated, then returns the core to state 0 so
// that init may run again.
int32_t hlq_objer_destruct_ObjEraser(hlq_objer_ObjEraser* e) {
    hlq_objer_Environment* env = e->environment;
    if (e->frames) {
        for (int32_t i = 0; i < HLQ_OBJER_OBJ_ERASER_MAX_IMAGES; ++i) {
            if (!e->frames[i]) continue;
            releaseImage(e->frames[i]);
            hlq_objer_freeRecords(env, e->frames[i]);
        }
    }
    if (e->motions) {
        for (int32_t i = 0; i < HLQ_OBJER_OBJ_ERASER_MAX_IMAGES; ++i) {
            hlq_objer_destroy_Mvec6F32(env, e->motions[i]);
        }
    }
    if (e->baseCopy) {
        releaseImage(e->baseCopy);
        hlq_objer_freeRecords(env, e->baseCopy);
        e->baseCopy = nullptr;
    }
    hlq_objer_MvecDetect_end(&e->detector);
    hlq_objer_destruct_ObjEraserCalcDiff(&e->calcDiff);
    releaseImage(&e->weightSums);
    releaseImage(&e->exclusionMap);
    releaseImage(&e->rendered);
    hlq_objer_freeRecords(env, e->frames);
    hlq_objer_freeRecords(env, e->motions);
    e->frames = nullptr;
    e->motions = nullptr;
    e->imagesAdded = 0;
    e->objectCount = 0;
    e->state = 0;
    return HALCYX_RESULT_OK;
}

// The thresholds are pixel counts: 1280 x 720 (921600) gives 4, 1920 x 1080 (2073600) gives 8, and
// 4000 x 3000 gives 16.
int32_t hlq_objer_ObjEraser_getBlockSize(int32_t width, int32_t height) {
    const int64_t pixels = static_cast<int64_t>(width) * height;
    if (pixels >= 0x400000) return 16;
    if (pixels >= 0x180000) return 8;
    return 4;
}

// Answers 0 for an unsupported format or mode, or for a non-positive size.
int64_t hlq_objer_ObjEraser_getBufferSize(int32_t width, int32_t height, int32_t format, int32_t imageCount,
                                          int32_t mode) {
    if (!supportedFormat(format) || (mode != 1 && mode != 2) || width <= 0 || height <= 0) return 0;
    const int32_t B = hlq_objer_ObjEraser_getBlockSize(width, height);
    const int64_t w = width, h = height;
    const int64_t blocks = ((w + B - 1) / B) * ((h + B - 1) / B);
    const bool is420 = format == HLQ_OBJER_FMT_YUV420_PLANAR || format == HLQ_OBJER_FMT_YUV420_SEMIPLANAR ||
                       format == HLQ_OBJER_FMT_YVU420_SEMIPLANAR;
    // An image takes 1.5 bytes per pixel in the 4:2:0 formats and 2 bytes in the others. For
    // example, 1920 x 1080 at 4:2:0 takes 3110400 bytes, with B = 8 and 240 x 135 blocks.
    const int64_t image = (w * h * (is420 ? 3 : 4)) / 2;
    const int64_t calculator = hlq_objer_ObjEraserCalcDiff_getBufferSize(width, height, imageCount, B);
    // Copies of the photos: every photo in keep-all mode, the base in mode 2.
    const int64_t copies = mode == 1 ? imageCount * image : image;
    int64_t size = calculator + 5 * blocks + 4 * (w >> 1) * (h >> 1) + image + copies + 24 * imageCount + 295032;

    // Records that hold pointers outgrow their target layout on a wider host
    // (all terms are 0 where pointers are 4 bytes): the count-map and frame
    // records, the base copy, the two slot arrays, the reference arrays'
    // alignment, and the detector's pyramid and feature-list arrays.
    const int64_t image32 = 44, list32 = 16, slots = 2 * HLQ_OBJER_OBJ_ERASER_MAX_IMAGES;
    const int64_t imageGrowth =
        static_cast<int64_t>(sizeof(hlq_objer_Image)) - image32 + hlq_objer_recordAlignmentCost<hlq_objer_Image>();
    const int64_t pointerGrowth = static_cast<int64_t>(sizeof(void*)) - 4;
    const int64_t listGrowth = static_cast<int64_t>(sizeof(hlq_objer_FeatPntList)) - list32;
    // On a 32-bit target every growth term is 0, and the size is the sum computed above.
    size += imageCount * 2 * imageGrowth + imageGrowth + slots * pointerGrowth +
            4 * hlq_objer_recordAlignmentCost<void*>() +
            HLQ_OBJER_MVEC_DETECT_MAX_LEVELS * (3 * (imageGrowth + pointerGrowth) + 2 * listGrowth);
    return size;
}

int32_t hlq_objer_ObjEraser_init(hlq_objer_ObjEraser* e, int32_t width, int32_t height, int32_t format,
                                 int32_t imageCount, const hlq_objer_Image* base) {
    // An odd width is unsupported, and a given base must match the run's width, height and format
    // exactly.
    if ((width & 1) || !supportedFormat(format)) return HALCYX_RESULT_UNSUPPORTED;
    if (imageCount > HLQ_OBJER_OBJ_ERASER_MAX_IMAGES || imageCount < 1 || width <= 0 || height <= 0) {
        return HALCYX_RESULT_BAD_PARAMETER;
    }
    if (base && (base->width != width || base->height != height || base->format != format)) {
        return HALCYX_RESULT_BAD_PARAMETER;
    }
    // A second init would meet a detection run and arrays sized for the first.
    if (e->state != 0) return HALCYX_RESULT_BAD_STATE;

    hlq_objer_Environment* env = e->environment;
    e->width = width;
    e->height = height;
    e->imageCount = imageCount;
    e->format = format;
    e->detectThreshold = 4096;
    e->imagesAdded = 0;
    e->renderCounter = 0;
    e->objectCount = 0;
    e->blockSize = hlq_objer_ObjEraser_getBlockSize(width, height);
    e->detectModel = 4;
    e->detectBlockSize = 5;
    e->shrinkFactor = hlq_objer_MvecDetect_setInputImageParam(&e->detector, kDetectorMaxSize, width, height);
    e->detectNormalize = 0;
    e->detectSplitCells = 1;

    // The state becomes 1 even when allocations below fail, so a failed init still needs a
    // destruct before init can run again. Result bits from the calculator's init are carried into
    // every later return.
    int32_t result = hlq_objer_ObjEraserCalcDiff_init(&e->calcDiff, width, height, format, imageCount, e->blockSize);
    e->state = 1;
    if (result & HALCYX_RESULT_NO_MEMORY) return result;

    // Slot arrays, motion records, copies and block maps.
    const int32_t columns = e->calcDiff.columns, rows = e->calcDiff.rows;
    // Both slot arrays are sized for the maximum, and every slot is set to null, so destruct can
    // walk all of them.
    e->frames = hlq_objer_allocRecords<hlq_objer_Image*>(env, HLQ_OBJER_OBJ_ERASER_MAX_IMAGES);
    e->motions = hlq_objer_allocRecords<hlq_objer_Mvec6F32*>(env, HLQ_OBJER_OBJ_ERASER_MAX_IMAGES);
    if (!e->frames || !e->motions) return result | HALCYX_RESULT_NO_MEMORY;
    for (int32_t i = 0; i < HLQ_OBJER_OBJ_ERASER_MAX_IMAGES; ++i) {
        e->frames[i] = nullptr;
        e->motions[i] = nullptr;
    }
    // With a base (mode 2) only the motions are allocated, because photos are blended as they
    // arrive. Without a base, each photo gets its own frame to be copied into.
    for (int32_t i = 0; i < imageCount; ++i) {
        e->motions[i] = hlq_objer_create_Mvec6F32(env);
        if (!e->motions[i]) return result | HALCYX_RESULT_NO_MEMORY;
        hlq_objer_Mvec6F32_setIdentity(e->motions[i]);
        if (base) continue;
        e->frames[i] = hlq_objer_allocRecords<hlq_objer_Image>(env, 1);
        if (!e->frames[i]) return result | HALCYX_RESULT_NO_MEMORY;
        hlq_objer_construct_Image(e->frames[i], env);
        if (hlq_objer_Image_init(e->frames[i], width, height, nullptr, format) != HALCYX_RESULT_OK) {
            return result | HALCYX_RESULT_NO_MEMORY;
        }
    }
    if (base) {
        e->baseCopy = hlq_objer_allocRecords<hlq_objer_Image>(env, 1);
        if (!e->baseCopy) return result | HALCYX_RESULT_NO_MEMORY;
        hlq_objer_construct_Image(e->baseCopy, env);
        if (hlq_objer_Image_init(e->baseCopy, width, height, nullptr, format) != HALCYX_RESULT_OK) {
            return result | HALCYX_RESULT_NO_MEMORY;
        }
    }
    // The weight sums and the exclusion map hold one cell per block, using the calculator's column
    // and row counts.
    if (hlq_objer_Image_init(&e->rendered, width, height, nullptr, format) != HALCYX_RESULT_OK ||
        hlq_objer_Image_init(&e->weightSums, columns, rows, nullptr, HLQ_OBJER_FMT_UINT16) != HALCYX_RESULT_OK ||
        hlq_objer_Image_init(&e->exclusionMap, columns, rows, nullptr, HLQ_OBJER_FMT_UINT8) != HALCYX_RESULT_OK) {
        return result | HALCYX_RESULT_NO_MEMORY;
    }
    hlq_objer_custom_memset(e->exclusionMap.plane0, 0, columns * rows);
    fillWeightSums(e);

    hlq_objer_MvecDetect* d = &e->detector;
    hlq_objer_MvecDetect_setResoParam(d, 48, 128, 32, 2, 10);
    d->blockSize = e->detectBlockSize;
    d->model = e->detectModel;
    d->normalize = e->detectNormalize;
    d->splitCells = e->detectSplitCells;

    // In mode 2 the detector run begins here and stays open for the photos added later. baseIndex
    // becomes 0 only once the copy, the start of the run and the registration of the base have all
    // succeeded.
    if (base) {
        int32_t step = hlq_objer_Image_copy(e->baseCopy, base);
        if (step == HALCYX_RESULT_OK) step = hlq_objer_MvecDetect_begin(d);
        if (step == HALCYX_RESULT_OK) step = addPhoto(e, base);
        if (step == HALCYX_RESULT_OK) e->baseIndex = 0;
        result |= step;
    }
    return result;
}

int32_t hlq_objer_ObjEraser_addImage(hlq_objer_ObjEraser* e, const hlq_objer_Image* image) {
    if (e->state == 0) return HALCYX_RESULT_BAD_STATE;
    if (!image || image->width != e->width || image->height != e->height || image->format != e->format ||
        e->imagesAdded >= e->imageCount) {
        return HALCYX_RESULT_BAD_PARAMETER;
    }
    if (!keepAll(e)) {
        // Without the base the run has no reference to register against.
        if (e->baseIndex < 0) return HALCYX_RESULT_BAD_STATE;
        return addPhoto(e, image);
    }
    // In keep-all mode the photo is copied into the next free frame, and the count grows only
    // after a successful copy.
    hlq_objer_Image* slot = e->frames ? e->frames[e->imagesAdded] : nullptr;
    if (!slot || !slot->plane0) return HALCYX_RESULT_NO_MEMORY;
    const int32_t r = hlq_objer_Image_copy(slot, image);
    if (r != HALCYX_RESULT_OK) return r;
    ++e->imagesAdded;
    return HALCYX_RESULT_OK;
}

// Only keep-all mode can choose its base, and only among photos already added.
int32_t hlq_objer_ObjEraser_setBaseFrameIndex(hlq_objer_ObjEraser* e, int32_t index) {
    if (e->state == 0 || !keepAll(e)) return HALCYX_RESULT_BAD_STATE;
    if (index < 0 || index >= e->imagesAdded) return HALCYX_RESULT_BAD_PARAMETER;
    e->baseIndex = index;
    return HALCYX_RESULT_OK;
}

// Needs at least 3 photos. In mode 2 the statistics were gathered as each photo was added, so only
// the processing step runs here.
int32_t hlq_objer_ObjEraser_detectMotion(hlq_objer_ObjEraser* e) {
    if (e->state == 0 || e->imagesAdded < 3) return HALCYX_RESULT_BAD_STATE;
    int32_t result = HALCYX_RESULT_OK;
    if (keepAll(e)) {
        if (e->baseIndex < 0) return HALCYX_RESULT_BAD_STATE;
        // One detection run over the stored frames, the base first.
        hlq_objer_MvecDetect* d = &e->detector;
        result = hlq_objer_MvecDetect_begin(d);
        if (result == HALCYX_RESULT_OK) result = detectPhoto(e, e->frames[e->baseIndex]);
        for (int32_t k = 0; k < e->imagesAdded && result == HALCYX_RESULT_OK; ++k) {
            if (k == e->baseIndex) {
                hlq_objer_Mvec6F32_setIdentity(e->motions[k]);
                continue;
            }
            result = detectPhoto(e, e->frames[k]);
            if (result == HALCYX_RESULT_OK) hlq_objer_Mvec6F32_copy(e->motions[k], &d->output);
        }
        hlq_objer_MvecDetect_end(d);
        if (result != HALCYX_RESULT_OK) return result;
        // The calculator is cleared first, so a repeated detectMotion does not count the frames
        // twice.
        hlq_objer_ObjEraserCalcDiff_clear(&e->calcDiff);
        for (int32_t k = 0; k < e->imagesAdded && result == HALCYX_RESULT_OK; ++k) {
            result = hlq_objer_ObjEraserCalcDiff_addImage(&e->calcDiff, e->frames[k], e->motions[k]);
        }
        if (result != HALCYX_RESULT_OK) return result;
    }
    result = hlq_objer_ObjEraserCalcDiff_process(&e->calcDiff, e->detectThreshold);
    // Every count map is eroded once, dilated four times and smoothed. Any failure, including one
    // from processing, is returned with the state unchanged.
    for (int32_t k = 0; k < e->calcDiff.imagesAdded; ++k) {
        hlq_objer_Image* map = e->calcDiff.countMaps[k];
        result |= hlq_objer_ObjEraserMap_erosion2x2(map);
        for (int32_t i = 0; i < 4; ++i) result |= hlq_objer_ObjEraserMap_dilation(map);
        result |= hlq_objer_ObjEraserMap_gaussian(map);
    }
    if (result != HALCYX_RESULT_OK) return result;
    // State 2 enables rendering. The render counter is reset so that rendering starts over against
    // the new maps.
    e->state = 2;
    e->renderCounter = 0;
    return HALCYX_RESULT_OK;
}

// out must have room for HLQ_OBJER_OBJ_ERASER_MAX_OBJECTS rectangles. Objects are taken from the
// base photo's count map, with seeds found in raster order.
int32_t hlq_objer_ObjEraser_getObjRects(hlq_objer_ObjEraser* e, halcyx_IntRect* out, int32_t* count) {
    if (e->state < 2) return HALCYX_RESULT_BAD_STATE;
    const hlq_objer_Image* map = e->calcDiff.countMaps[e->baseIndex];
    const int32_t threshold = hlq_objer_ObjEraser_getObjectThreshold(e->imagesAdded);
    const int32_t columns = map->width, rows = map->height;
    uint8_t* labels =
        static_cast<uint8_t*>(hlq_objer_Heap_malloc(&e->environment->heap, static_cast<uint64_t>(columns) * rows));
    if (!labels) return HALCYX_RESULT_NO_MEMORY;
    hlq_objer_custom_memset(labels, 0, columns * rows);
    for (int32_t i = 0; i < HLQ_OBJER_OBJ_ERASER_MAX_OBJECTS; ++i) {
        // A large left/top and a right/bottom of -1 let an object's first block set all four
        // edges.
        e->objRects[i][0] = e->objRects[i][1] = 0x40000000;
        e->objRects[i][2] = e->objRects[i][3] = -1;
    }
    e->objectCount = 0;
    for (int32_t r = 0; r < rows && e->objectCount < HLQ_OBJER_OBJ_ERASER_MAX_OBJECTS; ++r) {
        for (int32_t q = 0; q < columns && e->objectCount < HLQ_OBJER_OBJ_ERASER_MAX_OBJECTS; ++q) {
            uint8_t* label = labels + static_cast<int64_t>(r) * columns + q;
            if (*label != 0 || *mapAt(map, r, q) < threshold) continue;
            const int32_t j = e->objectCount;
            *label = static_cast<uint8_t>(j + 1);
            e->objectCount = j + 1;
            growObject(map, labels, static_cast<uint8_t>(j + 1), threshold, e->objRects[j]);
        }
    }
    hlq_objer_Heap_free(&e->environment->heap, labels);
    const int32_t B = e->blockSize;
    for (int32_t i = 0; i < e->objectCount; ++i) {
        const int32_t* o = e->objRects[i];
        // Block edges become inclusive pixel edges clipped to the image. With B = 8 and width
        // 1918, column 239 gives 1920, which is clipped to 1918, so the right edge is 1917.
        const int64_t right = B + static_cast<int64_t>(B) * o[2];
        const int64_t bottom = B + static_cast<int64_t>(B) * o[3];
        out[i].left = B * o[0];
        out[i].top = B * o[1];
        out[i].right = static_cast<int32_t>((right < e->width ? right : e->width) - 1);
        out[i].bottom = static_cast<int32_t>((bottom < e->height ? bottom : e->height) - 1);
    }
    *count = e->objectCount;
    return HALCYX_RESULT_OK;
}

// Replaces the whole exclusion map. Each rectangle marks every block it touches, clamped to the
// map; a rectangle with right below left marks nothing. A null list or a count of 0 just clears
// the map.
int32_t hlq_objer_ObjEraser_setExclusionRects(hlq_objer_ObjEraser* e, const halcyx_IntRect* rects, int32_t count) {
    hlq_objer_Image* map = &e->exclusionMap;
    if (e->state == 0 || !map->plane0) return HALCYX_RESULT_BAD_STATE;
    const int32_t columns = map->width, rows = map->height, B = e->blockSize;
    hlq_objer_custom_memset(map->plane0, 0, columns * rows);
    for (int32_t i = 0; i < count && rects; ++i) {
        const int32_t left = rects[i].left / B > 0 ? rects[i].left / B : 0;
        const int32_t top = rects[i].top / B > 0 ? rects[i].top / B : 0;
        const int32_t right = rects[i].right / B < columns - 1 ? rects[i].right / B : columns - 1;
        const int32_t bottom = rects[i].bottom / B < rows - 1 ? rects[i].bottom / B : rows - 1;
        for (int32_t r = top; r <= bottom; ++r) {
            for (int32_t q = left; q <= right; ++q) *mapAt(map, r, q) = 255;
        }
    }
    return HALCYX_RESULT_OK;
}

// Only the overlap of the mask with the image counts. A mask of zero size with no plane is
// accepted and leaves the map clear.
int32_t hlq_objer_ObjEraser_setExclusionImage(hlq_objer_ObjEraser* e, const hlq_objer_Image* mask) {
    hlq_objer_Image* map = &e->exclusionMap;
    if (e->state == 0 || !map->plane0) return HALCYX_RESULT_BAD_STATE;
    if (!mask || mask->format != HLQ_OBJER_FMT_UINT8 || (!mask->plane0 && mask->width > 0 && mask->height > 0)) {
        return HALCYX_RESULT_BAD_PARAMETER;
    }
    const int32_t columns = map->width, rows = map->height, B = e->blockSize;
    hlq_objer_custom_memset(map->plane0, 0, columns * rows);
    // Counts per block, saturating: a 16 x 16 block holds more set pixels
    // than a byte counts, and only the comparison with B x B / 8 matters.
    const int32_t width = mask->width < e->width ? mask->width : e->width;
    const int32_t height = mask->height < e->height ? mask->height : e->height;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = mask->plane0 + static_cast<int64_t>(y) * mask->pitch0;
        for (int32_t x = 0; x < width; ++x) {
            if (row[x] == 0) continue;
            uint8_t* cell = mapAt(map, y / B, x / B);
            if (*cell < 255) ++*cell;
        }
    }
    // A block is excluded when at least an eighth of its pixels are set: 2 for B = 4, 8 for B = 8,
    // and 32 for B = 16.
    const int32_t needed = B * B / 8;
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t q = 0; q < columns; ++q) {
            uint8_t* cell = mapAt(map, r, q);
            *cell = *cell >= needed ? 255 : 0;
        }
    }
    return HALCYX_RESULT_OK;
}

// Mode 2 only. Photos 1 to imagesAdded - 1 are given again, one per call, in the order they were
// added; nothing checks that the image given is the photo whose map and motion are used.
int32_t hlq_objer_ObjEraser_renderWith(hlq_objer_ObjEraser* e, const hlq_objer_Image* image) {
    if (e->state < 2 || keepAll(e) || e->renderCounter >= e->imagesAdded - 1) return HALCYX_RESULT_BAD_STATE;
    if (!image || image->width != e->width || image->height != e->height || image->format != e->format) {
        return HALCYX_RESULT_BAD_PARAMETER;
    }
    // The first call of a rendering pass restarts the weight sums.
    if (e->renderCounter == 0) fillWeightSums(e);
    const int32_t k = e->renderCounter + 1;
    const int32_t r = compose(e, &e->rendered, image, e->calcDiff.countMaps[k], e->motions[k], nullptr, true);
    if (r != HALCYX_RESULT_OK) return r;
    ++e->renderCounter;
    return HALCYX_RESULT_OK;
}

// Keep-all only, once per detection. It builds the mean and composes every frame except the base,
// leaving renderCounter at imagesAdded - 1 as getOutputImage requires.
int32_t hlq_objer_ObjEraser_render(hlq_objer_ObjEraser* e) {
    if (e->state < 2 || !keepAll(e) || e->renderCounter > 0) return HALCYX_RESULT_BAD_STATE;
    hlq_objer_BlendImageFunc blend = hlq_objer_ObjEraser_getBlendImageFunc(e->format);
    if (!blend) return HALCYX_RESULT_UNSUPPORTED;
    // The running mean: the base, then the frames before it from the nearest
    // down to the first, then the frames after it.
    const int32_t base = e->baseIndex;
    // i counts the frames in the mean. With base 2 of 5 frames, frame 1 is blended at 128, frame 0
    // at 85, frame 3 at 64, and frame 4 at 51.
    int32_t i = 1;
    blend(&e->rendered, e->frames[base], e->motions[base], 256, 0);
    for (int32_t k = base - 1; k >= 0; --k) {
        ++i;
        blend(&e->rendered, e->frames[k], e->motions[k], 256 / i, 256 - 256 / i);
    }
    for (int32_t k = base + 1; k < e->imagesAdded; ++k) {
        ++i;
        blend(&e->rendered, e->frames[k], e->motions[k], 256 / i, 256 - 256 / i);
    }
    fillWeightSums(e);
    int32_t result = HALCYX_RESULT_OK;
    for (int32_t k = 0; k < e->imagesAdded; ++k) {
        if (k == base) continue;
        result |= compose(e, &e->rendered, e->frames[k], e->calcDiff.countMaps[k], e->motions[k], nullptr, true);
        ++e->renderCounter;
    }
    return result;
}

int32_t hlq_objer_ObjEraser_getRenderedImage(hlq_objer_ObjEraser* e, hlq_objer_Image* out) {
    if (e->state == 0 || !e->rendered.plane0) return HALCYX_RESULT_BAD_STATE;
    return hlq_objer_Image_copy(out, &e->rendered);
}

// Copies the rendered image into out and composes the base over it, with the exclusion map forcing
// excluded blocks. Nothing is stored, so repeated calls give the same output.
int32_t hlq_objer_ObjEraser_getOutputImage(hlq_objer_ObjEraser* e, hlq_objer_Image* out) {
    if (e->state < 2 || e->renderCounter < e->imagesAdded - 1) return HALCYX_RESULT_BAD_STATE;
    const hlq_objer_Image* base = basePhoto(e);
    if (!base) return HALCYX_RESULT_BAD_STATE;
    const int32_t r = hlq_objer_Image_copy(out, &e->rendered);
    if (r != HALCYX_RESULT_OK) return r;
    return compose(e, out, base, e->calcDiff.countMaps[e->baseIndex], e->motions[e->baseIndex], &e->exclusionMap,
                   false);
}

// Not range-checked here; the value is used by the next detectMotion when the calculator processes
// its statistics.
int32_t hlq_objer_ObjEraser_setDetectThreshold(hlq_objer_ObjEraser* e, int32_t threshold) {
    e->detectThreshold = threshold;
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_ObjEraser_getDetectThreshold(hlq_objer_ObjEraser* e, int32_t* threshold) {
    *threshold = e->detectThreshold;
    return HALCYX_RESULT_OK;
}
