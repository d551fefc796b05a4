// The global motion detector of the object eraser.
#include "ObjerMvecDetect.h"

#include "ObjerBlockMatch.h"
#include "ObjerHeap.h"
#include "ObjerWrap.h"
#include "halcyx_Common.h"

namespace {

// This is 1.0 in Q15, and also the lower bound applied to strengthScale when features are
// computed.
const int32_t kQ15One = 0x8000;

// It resets a pyramid level to an empty record with no buffer and format HLQ_OBJER_FMT_NONE before
// its array is freed.
void releaseImage(hlq_objer_Image* image) { hlq_objer_Image_init(image, 0, 0, nullptr, HLQ_OBJER_FMT_NONE); }

// It uses the numbering of createMultiResoImages: 0 is input, 1 is base, 2 is reference, and
// anything else gives null.
hlq_objer_Image* pyramidOf(hlq_objer_MvecDetect* d, int32_t which) {
    switch (which) {
        case 0:
            return d->inputPyramid;
        case 1:
            return d->basePyramid;
        case 2:
            return d->refPyramid;
        default:
            return nullptr;
    }
}

// Binds the motion kind and solver of a model; false for an unsupported one.
bool bindModel(hlq_objer_MvecDetect* d) {
    // Every model starts from the Q15 motion table, and only model 7 replaces it with the rolling
    // one. Models 1, 5 and any other value leave the solver as it was and answer false, which
    // begin reports as HALCYX_RESULT_NO_MEMORY.
    d->mvec = hlq_objer_Mvec6F32_ops;
    switch (d->model) {
        case 0:
            d->solver = hlq_objer_Lsm0_ops;
            d->solverState = &d->lsm0;
            return true;
        case 2:
            d->solver = hlq_objer_Lsm2_ops;
            d->solverState = &d->lsm2;
            return true;
        case 3:
            d->solver = hlq_objer_Lsm3R_ops;
            d->solverState = &d->lsm3R;
            return true;
        case -3:
            d->solver = hlq_objer_Lsm3S_ops;
            d->solverState = &d->lsm3S;
            return true;
        case 4:
            d->solver = hlq_objer_Lsm4_ops;
            d->solverState = &d->lsm4;
            return true;
        case 6:
            d->solver = hlq_objer_Lsm6_ops;
            d->solverState = &d->lsm6;
            return true;
        case 7:
            d->mvec = hlq_objer_MvecRolling_ops;
            d->solver = hlq_objer_LsmRolling_ops;
            d->solverState = &d->lsmRolling;
            return true;
        default:
            return false;
    }
}

// The pyramid and feature-list records hold pointers: on a host wider than
// the target they need the pointer's alignment, which plain heap blocks
// (4-byte aligned) do not promise.
template <typename T>
T* allocArray(hlq_objer_Environment* env, int32_t count) {
    // A missing environment or a non-positive count gives null. The byte count is formed in 64
    // bits, so count times the record size cannot wrap.
    if (env == nullptr || count <= 0) return nullptr;
    const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(T);
    if (alignof(T) <= 4) return static_cast<T*>(hlq_objer_Heap_malloc(&env->heap, bytes));
    return static_cast<T*>(hlq_objer_Env_mallocAlignment(env, bytes, alignof(T)));
}

template <typename T>
void freeArray(hlq_objer_Environment* env, T* array) {
    // This must take the same branch as allocArray did for T, so each block goes back to the
    // allocator it came from; env must be non-null here.
    if (alignof(T) <= 4) {
        hlq_objer_Heap_free(&env->heap, array);
    } else {
        hlq_objer_Env_freeAlignment(env, array);
    }
}

// A pyramid array of empty image records.
hlq_objer_Image* newPyramid(hlq_objer_MvecDetect* d) {
    // d->levels must already be set. All levels records are constructed, and a failed allocation
    // gives null with nothing constructed.
    hlq_objer_Image* p = allocArray<hlq_objer_Image>(d->environment, d->levels);
    if (p != nullptr) {
        for (int32_t l = 0; l < d->levels; ++l) hlq_objer_construct_Image(&p[l], d->environment);
    }
    return p;
}

// A feature-list array, each list with room for twice the wanted count;
// *result collects the constructions' answers.
hlq_objer_FeatPntList* newLists(hlq_objer_MvecDetect* d, int32_t* result) {
    // After setResoParam the coarsest level's featCount is 0, so its list gets no room.
    // Construction answers are OR-ed into *result, and the array stays allocated even when a
    // construction fails.
    hlq_objer_FeatPntList* lists = allocArray<hlq_objer_FeatPntList>(d->environment, d->levels);
    if (lists != nullptr) {
        for (int32_t l = 0; l < d->levels; ++l) {
            *result |= hlq_objer_construct_FeatPntList(&lists[l], 2 * d->featCount[l], d->environment);
        }
    }
    return lists;
}

void freePyramid(hlq_objer_MvecDetect* d, hlq_objer_Image** pyramid) {
    // It tolerates a null array and clears the caller's pointer, so end may run on a half-built or
    // already ended detector.
    if (*pyramid == nullptr) return;
    for (int32_t l = 0; l < d->levels; ++l) releaseImage(&(*pyramid)[l]);
    freeArray(d->environment, *pyramid);
    *pyramid = nullptr;
}

void freeLists(hlq_objer_MvecDetect* d, hlq_objer_FeatPntList** lists) {
    if (*lists == nullptr) return;
    for (int32_t l = 0; l < d->levels; ++l) hlq_objer_destruct_FeatPntList(&(*lists)[l]);
    freeArray(d->environment, *lists);
    *lists = nullptr;
}

// Fit weight of a match: strong points with a low cost weigh most.
inline int32_t matchWeight(int32_t strength, int32_t cost) {
    // The weight is 4 strength / (cost + 4), capped at 32 and computed in 64 bits. Strength 10 at
    // cost 0 gives 10; strength 100 at cost 4 gives 400 / 8 = 50, which is capped to 32.
    int64_t w = (4 * static_cast<int64_t>(strength)) / (static_cast<int64_t>(cost) + 4);
    return static_cast<int32_t>(w > 32 ? 32 : w);
}

// The weight left after the fit: whole-pixel residuals of (1, 0) keep 75 per
// cent, (1, 1) half, anything further nothing.
inline int32_t reweight(int32_t weight, int32_t ex, int32_t ey, int32_t mx, int32_t my) {
    // r2 is the squared whole-pixel residual, so it is 0, 1, 2 or at least 4; the first three keep
    // 256, 192 or 128 parts in 256. Weight 32 with residual (1, 0) becomes 32 * 192 >> 8 = 24.
    const int64_t dx = static_cast<int64_t>(ex) - mx, dy = static_cast<int64_t>(ey) - my;
    const int64_t r2 = dx * dx + dy * dy;
    if (r2 >= 4) return 0;
    const int64_t w = (static_cast<int64_t>(weight) * (256 - 64 * r2)) >> 8;
    return w > 0 ? static_cast<int32_t>(w) : 0;
}

}  // namespace

// This sets defaults only. No memory is taken and levels stays 0, so begin answers
// HALCYX_RESULT_BAD_STATE until setInputImageParam and setResoParam have run. bindModel cannot
// fail here because model 6 is supported.
int32_t hlq_objer_construct_MvecDetect(hlq_objer_MvecDetect* d, hlq_objer_Environment* environment) {
    if (d == nullptr) return HALCYX_RESULT_BAD_PARAMETER;
    d->featWindow = 4;
    d->blockSize = 15;
    d->model = 6;
    d->minPoints = 4;
    d->normalize = 1;
    d->splitCells = 1;
    d->strengthScale = kQ15One;
    d->minShrink = 2;
    d->width = d->height = 0;
    d->cropLeft = d->cropTop = d->cropRight = d->cropBottom = 0;
    d->levels = 0;
    for (int32_t l = 0; l < HLQ_OBJER_MVEC_DETECT_MAX_LEVELS; ++l) d->featCount[l] = d->searchRange[l] = 0;
    d->spreadThreshold = 0;
    hlq_objer_Mvec6F32_setIdentity(&d->output);
    d->staging = d->estimate = nullptr;
    d->basePyramid = d->refPyramid = d->inputPyramid = nullptr;
    d->baseFeatures = d->refFeatures = nullptr;
    // With the default spreadThreshold of 0, the cost-surface search is chosen only for a spread
    // below zero.
    d->spread = 0xFFFF;
    bindModel(d);
    d->environment = environment;
    return HALCYX_RESULT_OK;
}

// The shrink factor is the larger of M / maxSize and minShrink, and at least 1. The working size
// keeps the frame's aspect ratio within maxSize, and the crop centres the factor-scaled working
// area in the frame. For 1000x750 with maxSize 320 and minShrink 2: factor 3, working size
// 320x240, crop columns 20 to 980 and rows 15 to 735.
int32_t hlq_objer_MvecDetect_setInputImageParam(hlq_objer_MvecDetect* d, int32_t maxSize, int32_t frameWidth,
                                                int32_t frameHeight) {
    const int32_t M = frameWidth > frameHeight ? frameWidth : frameHeight;
    // maxSize is clamped to 1 so that the division is defined.
    if (maxSize < 1) maxSize = 1;
    int32_t k = M / maxSize;
    if (k < 1) k = 1;
    const int32_t factor = k > d->minShrink ? k : (d->minShrink > 1 ? d->minShrink : 1);
    // A non-positive frame still returns the factor but clears the working size, which makes
    // setResoParam answer -1 and begin refuse.
    if (M <= 0 || frameWidth < 0 || frameHeight < 0) {
        d->width = d->height = 0;
        d->cropLeft = d->cropTop = d->cropRight = d->cropBottom = 0;
        return factor;
    }
    const int32_t size = M / factor < maxSize ? M / factor : maxSize;
    d->width = static_cast<int32_t>(static_cast<int64_t>(frameWidth) * size / M);
    d->height = static_cast<int32_t>(static_cast<int64_t>(frameHeight) * size / M);
    d->cropLeft = (frameWidth - factor * d->width) >> 1;
    d->cropRight = d->cropLeft + factor * d->width;
    d->cropTop = (frameHeight - factor * d->height) >> 1;
    d->cropBottom = d->cropTop + factor * d->height;
    return factor;
}

// Levels are counted by shrinking the smaller side with (m - 2) >> 1 until it is at most minSize
// or the level limit is reached. For 320x240 with minSize 32 the side goes 240, 119, 58, 28,
// giving 4 levels.
int32_t hlq_objer_MvecDetect_setResoParam(hlq_objer_MvecDetect* d, int32_t minSize, int32_t count0, int32_t countMin,
                                          int32_t range, int32_t percent) {
    if (d->width <= 0 || d->height <= 0) return -1;
    int32_t m = d->width < d->height ? d->width : d->height;
    int32_t levels = 1;
    while (m > minSize && levels < HLQ_OBJER_MVEC_DETECT_MAX_LEVELS) {
        m = (m - 2) >> 1;
        ++levels;
    }
    d->levels = levels;
    for (int32_t l = 0; l < HLQ_OBJER_MVEC_DETECT_MAX_LEVELS; ++l) d->featCount[l] = d->searchRange[l] = 0;
    d->featCount[0] = count0;
    // Point counts halve per level but never drop below countMin. The coarsest level is then set
    // to 0, which selects the whole-image search there.
    for (int32_t l = 0; l + 1 < levels; ++l) {
        const int32_t half = d->featCount[l] >> 1;
        d->featCount[l + 1] = half > countMin ? half : countMin;
    }
    d->featCount[levels - 1] = 0;
    // Every level but the coarsest searches within range. The coarsest gets percent of the square
    // root of its own area: 320x240 shrinks to 38x28, so its range is isqrt(1064) * percent / 100.
    for (int32_t l = 0; l + 1 < levels; ++l) d->searchRange[l] = range;
    int32_t wc = d->width, hc = d->height;
    for (int32_t l = 1; l < levels; ++l) {
        wc = (wc - 2) >> 1;
        hc = (hc - 2) >> 1;
    }
    const int64_t area = (wc > 0 && hc > 0) ? static_cast<int64_t>(wc) * hc : 0;
    const int32_t root = hlq_objer_isqrt(static_cast<int32_t>(area > INT32_MAX ? INT32_MAX : area));
    d->searchRange[levels - 1] = static_cast<int32_t>(static_cast<int64_t>(root) * percent / 100);
    return 0;
}

// A second begin (inputPyramid already set) is refused, as are unset sizes. The model is bound
// again here, so a model set after construction takes effect.
int32_t hlq_objer_MvecDetect_begin(hlq_objer_MvecDetect* d) {
    if (d == nullptr) return HALCYX_RESULT_BAD_PARAMETER;
    if (d->inputPyramid != nullptr || d->width <= 0 || d->height <= 0 || d->levels <= 0 ||
        d->levels > HLQ_OBJER_MVEC_DETECT_MAX_LEVELS) {
        return HALCYX_RESULT_BAD_STATE;
    }
    if (!bindModel(d)) {
        hlq_objer_MvecDetect_end(d);
        return HALCYX_RESULT_NO_MEMORY;
    }
    // Both motions come from the bound table. end releases them through d->mvec, which only
    // construct and begin rebind.
    d->estimate = d->mvec.create(d->environment);
    d->staging = d->mvec.create(d->environment);
    if (d->estimate == nullptr || d->staging == nullptr) {
        hlq_objer_MvecDetect_end(d);
        return HALCYX_RESULT_NO_MEMORY;
    }
    d->mvec.setIdentity(d->estimate);
    d->mvec.setIdentity(d->staging);

    int32_t result = HALCYX_RESULT_OK;
    // Each allocation runs only if the one before succeeded, and inputPyramid comes last, so a
    // non-null inputPyramid marks a complete begin. On any null, end frees whatever was made.
    d->basePyramid = newPyramid(d);
    d->baseFeatures = d->basePyramid ? newLists(d, &result) : nullptr;
    d->refPyramid = d->baseFeatures ? newPyramid(d) : nullptr;
    d->refFeatures = d->refPyramid ? newLists(d, &result) : nullptr;
    d->inputPyramid = d->refFeatures ? newPyramid(d) : nullptr;
    if (d->inputPyramid == nullptr) {
        hlq_objer_MvecDetect_end(d);
        return HALCYX_RESULT_NO_MEMORY;
    }
    // The answer may carry an OR-ed failure from a feature-list construction even though every
    // array exists.
    return result;
}

// It tolerates null and partial state. Every pointer is cleared, so a later begin sees a detector
// with no input pyramid.
int32_t hlq_objer_MvecDetect_end(hlq_objer_MvecDetect* d) {
    if (d == nullptr) return HALCYX_RESULT_OK;
    if (d->estimate != nullptr) d->mvec.destroy(d->environment, d->estimate);
    if (d->staging != nullptr) d->mvec.destroy(d->environment, d->staging);
    d->estimate = d->staging = nullptr;
    freePyramid(d, &d->basePyramid);
    freePyramid(d, &d->refPyramid);
    freePyramid(d, &d->inputPyramid);
    freeLists(d, &d->baseFeatures);
    freeLists(d, &d->refFeatures);
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_MvecDetect_detectMvec(hlq_objer_MvecDetect* d, const void* initialMotion,
                                        const void* referenceMotion) {
    if (d == nullptr) return HALCYX_RESULT_BAD_PARAMETER;
    // This needs a completed begin and a UINT8 image in input level 0.
    if (d->inputPyramid == nullptr || d->inputPyramid[0].format != HLQ_OBJER_FMT_UINT8) {
        return HALCYX_RESULT_BAD_STATE;
    }
    // The input pyramid is built first, plus the reference pyramid and reference features when a
    // reference motion is given. Their answers are OR-ed, and any failure stops here.
    int32_t result = hlq_objer_MvecDetect_createMultiResoImages(d, 0);
    if (referenceMotion != nullptr) {
        result |= hlq_objer_MvecDetect_createMultiResoImages(d, 2);
        result |= hlq_objer_MvecDetect_createFeatPntList(d, 2);
    }
    if (result != HALCYX_RESULT_OK) return result;

    // On the first frame there is no base yet. The input becomes the base, the staging motion and
    // the output are reset to identity, and no motion is measured.
    if (d->basePyramid[0].format == HLQ_OBJER_FMT_NONE) {
        result = hlq_objer_MvecDetect_setBaseImage(d);
        d->mvec.setIdentity(d->staging);
        hlq_objer_Mvec6F32_setIdentity(&d->output);
        return result;
    }
    // The loop runs coarse to fine, and each level starts from the estimate the coarser one left
    // in d->estimate.
    for (int32_t level = d->levels - 1; level >= 0; --level) {
        result = hlq_objer_MvecDetect_detectMvecAtEachResolution(d, level, initialMotion, referenceMotion);
        if (result != HALCYX_RESULT_OK) return result;
    }
    return hlq_objer_MvecDetect_outputMvec(d);
}

int32_t hlq_objer_MvecDetect_setBaseImage(hlq_objer_MvecDetect* d) {
    if (d == nullptr) return HALCYX_RESULT_BAD_PARAMETER;
    if (d->inputPyramid == nullptr || d->inputPyramid[0].format == HLQ_OBJER_FMT_NONE) {
        return HALCYX_RESULT_BAD_STATE;
    }
    // The two pyramids are swapped, not copied, so the old base's images become the buffers for
    // the next input. Features and the spread are then computed on the new base.
    hlq_objer_Image* base = d->basePyramid;
    d->basePyramid = d->inputPyramid;
    d->inputPyramid = base;
    return hlq_objer_MvecDetect_createFeatPntList(d, 1);
}

int32_t hlq_objer_MvecDetect_createMultiResoImages(hlq_objer_MvecDetect* d, int32_t which) {
    if (d == nullptr || which < 0 || which > 2) return HALCYX_RESULT_BAD_PARAMETER;
    hlq_objer_Image* p = pyramidOf(d, which);
    if (p == nullptr) return HALCYX_RESULT_BAD_STATE;
    int32_t result;
    // Level 0 is normalized in place, then each level is shrunk from the next finer one. All
    // shrinking finishes before any calcLocalY, so every level shrinks from untransformed data.
    if (d->normalize) {
        result = hlq_objer_ImageUint8_normForMvecDetect(&p[0], &p[0]);
        if (result != HALCYX_RESULT_OK) return result;
    }
    for (int32_t l = 1; l < d->levels; ++l) {
        result = hlq_objer_ImageUint8_shrink2ForMvecDetect(&p[l], &p[l - 1]);
        if (result != HALCYX_RESULT_OK) return result;
    }
    // Levels with no feature points, which after setResoParam include the coarsest, are replaced
    // in place by their local-Y image for the whole-image search.
    for (int32_t l = 0; l < d->levels; ++l) {
        if (d->featCount[l] != 0) continue;
        result = hlq_objer_ImageUint8_calcLocalY(&p[l], &p[l]);
        if (result != HALCYX_RESULT_OK) return result;
    }
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_MvecDetect_createFeatPntList(hlq_objer_MvecDetect* d, int32_t which) {
    if (d == nullptr || (which != 1 && which != 2)) return HALCYX_RESULT_BAD_PARAMETER;
    hlq_objer_Image* p = which == 1 ? d->basePyramid : d->refPyramid;
    hlq_objer_FeatPntList* lists = which == 1 ? d->baseFeatures : d->refFeatures;
    if (p == nullptr || lists == nullptr) return HALCYX_RESULT_BAD_STATE;
    // The strength scale is never below 1.0.
    const int32_t scale = d->strengthScale > kQ15One ? d->strengthScale : kQ15One;
    // The coarsest level is skipped; it gets no points and is searched as a whole image.
    for (int32_t l = 0; l + 1 < d->levels; ++l) {
        int32_t result = hlq_objer_calcFeatPntList(&lists[l], &p[l], d->featCount[l], d->blockSize, d->splitCells,
                                                   scale, d->featWindow);
        if (result != HALCYX_RESULT_OK) return result;
        // Each point keeps its block mean for the block search.
        for (int32_t i = 0; i < lists[l].count; ++i) {
            hlq_objer_FeatPnt& pt = lists[l].items[i];
            pt.mean = hlq_objer_calcBlockMean(&p[l], pt.x, pt.y, d->blockSize);
        }
    }
    // Only the base measures the spread.
    if (which != 1) return HALCYX_RESULT_OK;

    // How far apart and how strong the base's level-0 points are. Summed in
    // 64 bits and saturated: strong, spread-out corners must not wrap the
    // spread negative and send every frame to the cost-surface search.
    const hlq_objer_FeatPntList& list = lists[0];
    // With a single level there is no feature level, so n is 0 and the spread is 0; the same holds
    // for a list of fewer than two points.
    const int64_t n = d->levels > 1 ? list.count : 0;
    const int64_t area = static_cast<int64_t>(p[0].width) * p[0].height;
    if (n < 2 || area <= 0) {
        d->spread = 0;
        return HALCYX_RESULT_OK;
    }
    // dk = 2^25 / area, so dk * d^2 >> 10 is about the squared distance as a fraction of the area,
    // in Q15. Each pair adds that times both strengths >> 15. For 320x240, dk = 436, and a pair
    // 100 pixels apart gives 436 * 10000 >> 10 = 4257 before the strengths.
    const int64_t dk = 0x2000000 / area;
    int64_t sum = 0;
    for (int64_t a = 0; a < n; ++a) {
        const hlq_objer_FeatPnt& pa = list.items[a];
        for (int64_t b = a + 1; b < n; ++b) {
            const hlq_objer_FeatPnt& pb = list.items[b];
            const int64_t dx = pa.x - pb.x, dy = pa.y - pb.y;
            sum += (((dk * (dx * dx + dy * dy)) >> 10) * pa.strength * pb.strength) >> 15;
        }
    }
    // This is the mean over the n (n - 1) / 2 pairs, saturated to INT32_MAX.
    const int64_t spread = sum / (n * (n - 1) / 2);
    d->spread = static_cast<int32_t>(spread > INT32_MAX ? INT32_MAX : spread);
    return HALCYX_RESULT_OK;
}

int32_t hlq_objer_MvecDetect_detectMvecAtEachResolution(hlq_objer_MvecDetect* d, int32_t level,
                                                        const void* initialMotion, const void* referenceMotion) {
    if (d == nullptr || level < 0 || level >= d->levels || d->inputPyramid == nullptr) {
        return HALCYX_RESULT_BAD_PARAMETER;
    }
    // B is d->estimate, the motion this level refines and hands on to the next finer level.
    const hlq_objer_MvecOps& ops = d->mvec;
    void* B = d->estimate;
    hlq_objer_Image* base = &d->basePyramid[level];
    hlq_objer_Image* input = &d->inputPyramid[level];
    const int32_t R = d->searchRange[level];
    const int32_t n = d->blockSize;
    const int32_t W = base->width, H = base->height;
    const int32_t cw = d->cropRight - d->cropLeft, ch = d->cropBottom - d->cropTop;
    // Frame to level coordinates, Q15.
    const int32_t sx = hlq_objer_divTrunc(hlq_objer_wrapShl(W, 15), cw);
    const int32_t sy = hlq_objer_divTrunc(hlq_objer_wrapShl(H, 15), ch);

    // The coarsest level starts both motions from identity.
    if (level == d->levels - 1) {
        ops.setIdentity(d->staging);
        ops.setIdentity(B);
    }
    void* Q = nullptr;
    // The reference motion is carried into level coordinates by moving its origin to the crop
    // corner and then scaling. Q is a private copy, destroyed at the end.
    if (referenceMotion != nullptr) {
        Q = ops.create(d->environment);
        if (Q == nullptr) return HALCYX_RESULT_NO_MEMORY;
        ops.copy(Q, referenceMotion);
        ops.changeOrigin(Q, d->cropLeft, d->cropTop);
        ops.scale(Q, sx, sy);
    }
    if (initialMotion != nullptr) {
        // Where points will not be fitted, only the initial motion's displacement of the crop
        // centre is kept, as a pure shift; otherwise the whole motion is used.
        if (d->featCount[level] == 0 || d->spread < d->spreadThreshold) {
            const int32_t cx = (d->cropLeft + d->cropRight) >> 1, cy = (d->cropTop + d->cropBottom) >> 1;
            int32_t tx, ty;
            ops.trans(initialMotion, &tx, &ty, cx, cy);
            ops.setIdentity(B);
            ops.shift(B, tx - cx, ty - cy);
            ops.scale(B, sx, sy);
        } else {
            ops.copy(B, initialMotion);
            ops.changeOrigin(B, d->cropLeft, d->cropTop);
            ops.scale(B, sx, sy);
        }
        // Halving here cancels the doubling below, so an initial motion ends up in this level's
        // coordinates. When given, it replaces the estimate at every level.
        ops.scale(B, 0x4000, 0x4000);
    }
    // Carry the coarser level's estimate to this level.
    ops.scale(B, 0x10000, 0x10000);

    int32_t result = HALCYX_RESULT_OK;
    // There are three searches: the whole image when the level has no points, the cost surface
    // when spread is below spreadThreshold, and otherwise a weighted fit of block matches.
    if (d->featCount[level] == 0) {
        hlq_objer_searchWholeImage(&ops, B, base, input, R);
    } else if (d->spread < d->spreadThreshold) {
        result = hlq_objer_searchCostSurface(&ops, B, base, input, &d->baseFeatures[level], R, n);
    } else {
        void* state = d->solverState;
        d->solver.init(state);
        // S snapshots the prediction so it can be restored if the final fit lacks points.
        void* S = ops.create(base->environment);
        if (S == nullptr) {
            result = HALCYX_RESULT_NO_MEMORY;
        } else {
            ops.copy(S, B);
            hlq_objer_FeatPntList& points = d->baseFeatures[level];
            hlq_objer_FeatPntList& refPoints = d->refFeatures[level];
            hlq_objer_Image* ref = &d->refPyramid[level];
            int32_t counted = 0;
            for (int32_t i = 0; i < points.count; ++i) {
                hlq_objer_FeatPnt& p = points.items[i];
                int32_t mx, my, cost;
                // B predicts where each base point lies in the input, and the block search refines
                // that match within R.
                ops.trans(B, &mx, &my, p.x, p.y);
                hlq_objer_searchBlock(&mx, &my, &cost, base, input, p.x, p.y, p.mean, R, n);
                p.mx = mx;
                p.my = my;
                // Base matches count half their weight and reference matches below count double,
                // so a reference point weighs four times a base point of equal strength and cost.
                p.weight = matchWeight(p.strength, cost) >> 1;
                if (p.weight != 0) {
                    ++counted;
                    d->solver.add(state, p.x, p.y, p.weight, mx, my);
                }
            }
            if (Q != nullptr) {
                for (int32_t i = 0; i < refPoints.count; ++i) {
                    hlq_objer_FeatPnt& p = refPoints.items[i];
                    int32_t rx, ry, mx, my, cost;
                    // A reference point is taken into base coordinates by Q, predicted in the
                    // input by B, matched from the reference image, and fitted at its base
                    // position.
                    ops.trans(Q, &rx, &ry, p.x, p.y);
                    ops.trans(B, &mx, &my, rx, ry);
                    hlq_objer_searchBlock(&mx, &my, &cost, ref, input, p.x, p.y, p.mean, R, n);
                    p.mx = mx;
                    p.my = my;
                    p.weight = matchWeight(p.strength, cost) * 2;
                    if (p.weight != 0) {
                        ++counted;
                        d->solver.add(state, rx, ry, p.weight, mx, my);
                    }
                }
            }
            // The test is strictly more than minPoints, so the default of 4 needs 5 weighted
            // matches. With fewer, B stays the prediction.
            if (counted > d->minPoints) d->solver.solve(state, B);

            // One reweighting pass against the fitted motion.
            d->solver.init(state);
            counted = 0;
            for (int32_t i = 0; i < points.count; ++i) {
                hlq_objer_FeatPnt& p = points.items[i];
                int32_t ex, ey;
                ops.trans(B, &ex, &ey, p.x, p.y);
                p.weight = reweight(p.weight, ex, ey, p.mx, p.my);
                if (p.weight != 0) {
                    ++counted;
                    d->solver.add(state, p.x, p.y, p.weight, p.mx, p.my);
                }
            }
            if (Q != nullptr) {
                for (int32_t i = 0; i < refPoints.count; ++i) {
                    hlq_objer_FeatPnt& p = refPoints.items[i];
                    int32_t rx, ry, ex, ey;
                    ops.trans(Q, &rx, &ry, p.x, p.y);
                    ops.trans(B, &ex, &ey, rx, ry);
                    p.weight = reweight(p.weight, ex, ey, p.mx, p.my);
                    if (p.weight != 0) {
                        ++counted;
                        d->solver.add(state, rx, ry, p.weight, p.mx, p.my);
                    }
                }
            }
            // If too few matches survive, B is reset to the prediction in S, and the first fit is
            // discarded.
            if (counted > d->minPoints) {
                d->solver.solve(state, B);
            } else {
                ops.copy(B, S);
            }
            ops.destroy(base->environment, S);
        }
    }
    // Q is released on every path after its creation.
    if (Q != nullptr) ops.destroy(d->environment, Q);
    return result;
}

int32_t hlq_objer_MvecDetect_outputMvec(hlq_objer_MvecDetect* d) {
    // This needs a completed begin.
    if (d == nullptr || d->staging == nullptr || d->estimate == nullptr) return HALCYX_RESULT_BAD_STATE;
    const hlq_objer_MvecOps& ops = d->mvec;
    const int32_t cw = d->cropRight - d->cropLeft, ch = d->cropBottom - d->cropTop;
    // This undoes the level-0 mapping in reverse order: scale back to frame pixels by crop size
    // over working size, then move the origin back from the crop corner.
    ops.copy(d->staging, d->estimate);
    ops.scale(d->staging, hlq_objer_divTrunc(hlq_objer_wrapShl(cw, 15), d->width),
              hlq_objer_divTrunc(hlq_objer_wrapShl(ch, 15), d->height));
    ops.changeOrigin(d->staging, -d->cropLeft, -d->cropTop);
    // A rolling result stays in staging.
    if (d->solverState != &d->lsmRolling) d->output = *static_cast<const hlq_objer_Mvec6F32*>(d->staging);
    return HALCYX_RESULT_OK;
}
