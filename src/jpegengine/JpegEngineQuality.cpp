// Target-size quality control: the expected encoded size from a sample of
// MCUs, the size-against-quality model fitted through four trial sizes, and
// the lower quality of a retry when a pass still comes out too large.
//
// The trial encodes go to a stream that only counts bytes, so they need no
// scratch block of the work buffer and every quality gets its estimate, however
// little memory the run has left and however large the sample codes.
#include "JioOStreamCounter.h"
#include "JpegEngineContext.h"

namespace {

inline int64_t maxl(int64_t a, int64_t b) { return a > b ? a : b; }
inline int64_t minl(int64_t a, int64_t b) { return a < b ? a : b; }

// Sample count for N MCUs.
int32_t sampleCount(int64_t n) {
    // Five samples below 55 MCUs, one in eleven up to 1418, then 128, never more than n and never
    // below 1: n = 3 gives 3, n = 300 gives 27, n = 5000 gives 128.
    int64_t s = n < 55 ? 5 : (n < 1419 ? n / 11 : 128);
    if (s > n) s = n;
    return static_cast<int32_t>(s < 1 ? 1 : s);
}

// Straight line through (40, s40) and (170, s170), rounded to nearest: with s40 = 1000 and s170 =
// 2300, q = 105 gives 1000 + 84565 / 130 = 1650.
int64_t linearPart(int64_t q, int64_t s40, int64_t s170) { return s40 + ((q - 40) * (s170 - s40) + 65) / 130; }

// Size as s252 * k / (pole - q); with pole = k + 252 the curve passes through s252 at q = 252, and
// a zero k makes it zero everywhere.
struct Hyperbola {
    int64_t k, pole, s252;
    int64_t at(int64_t q) const {
        // Guards the division; the pole itself maps to zero.
        if (q == pole) return 0;
        return (s252 * k + ((pole - q) >> 1)) / (pole - q);
    }
};

int32_t clamp32(int64_t v) {
    return static_cast<int32_t>(v > 0x7FFFFFFF ? 0x7FFFFFFF : (v < -0x7FFFFFFF ? -0x7FFFFFFF : v));
}

// A temporary encoder from the work heap for trial encodes, so that a run's
// own encoder is never disturbed.
struct TrialEncoder {
    // result ORs the construct and init codes; when the heap record cannot be had, enc stays null
    // and only NO_MEMORY is reported.
    explicit TrialEncoder(hlq_jio_Environment* env) : env_(env) {
        enc = static_cast<hlq_jio_JpegEnc*>(hlq_jio_Heap_mallocRecord(&env->heap, sizeof(hlq_jio_JpegEnc)));
        if (enc) {
            result = hlq_jio_construct_JpegEnc(enc, env);
            result |= hlq_jio_JpegEnc_init(enc);
        } else {
            result = HALCYX_RESULT_NO_MEMORY;
        }
    }
    // Frees the record whenever it was allocated, even if construction or init failed.
    ~TrialEncoder() {
        if (enc) {
            hlq_jio_destruct_JpegEnc(enc);
            hlq_jio_Heap_freeRecord(&env_->heap, enc);
        }
    }
    hlq_jio_JpegEnc* enc = nullptr;
    int32_t result;

private:
    hlq_jio_Environment* env_;
};

}  // namespace

int32_t hlq_jio_Engine_expectedOutputSize(halcyx_JpegEngineContext* ctx, int32_t* size) {
    const hlq_jio_Image& image = ctx->inputImage;
    if (image.width < 1 || image.height < 1) return HALCYX_RESULT_BAD_PARAMETER;
    TrialEncoder trial(&ctx->environment);
    if (trial.result != HALCYX_RESULT_OK) return trial.result;
    hlq_jio_JpegEnc* enc = trial.enc;
    hlq_jio_OStreamCounter counter;
    const int32_t* es = ctx->encodeSettings;
    // es[3] is the quality; chooseEncodeQuality sets it before each call.
    hlq_jio_JpegEnc_begin(enc, ctx->format, image.width, image.height, es[0], es[1], es[2], es[3]);
    hlq_jio_JpegEnc_header(enc, &counter, nullptr);
    const int64_t h = hlq_jio_JpegEnc_getWriteSize(enc);
    const int64_t c = enc->mcuColumns, r = enc->mcuRows, n = c * r;
    const int32_t s = sampleCount(n);
    // g is the sampling step in sixteenths of an MCU, 16 * sqrt(n / s): n = 3000 and s = 128 give
    // isqrt(6000) = 77, about 4.8 MCUs.
    const int32_t g = hlq_jio_isqrt(clamp32(n * 256 / s));
    int32_t written = 0;
    // Below 16 nothing is sampled and the estimate falls back to the header alone.
    if (g >= 16) {
        const int64_t gridColumns = c * 16 / g + 1, gridRows = r * 16 / g + 1;
        for (int64_t j = 0; j < gridRows && written < s; ++j) {
            for (int64_t i = 0; i < gridColumns && written < s; ++i) {
                // Half a step in, then one step per grid cell, clamped to the last column: with g
                // = 77 the columns are 2, 6, 11, 16 and so on, until s MCUs are written.
                enc->mcuColumn = static_cast<int32_t>(minl((g >> 5) + ((i * g) >> 4), c - 1));
                enc->mcuRow = static_cast<int32_t>(minl((g >> 5) + ((j * g) >> 4), r - 1));
                hlq_jio_JpegEnc_writeMCU(enc, &image, enc->mcuColumn * enc->mcuWidth, enc->mcuRow * enc->mcuHeight);
                ++written;
            }
        }
    }
    hlq_jio_JpegEnc_end(enc);
    const int64_t t = hlq_jio_JpegEnc_getWriteSize(enc);
    *size = clamp32(written > 0 ? h + (t - h) * n / written : h);
    return HALCYX_RESULT_OK;
}

// Fills e[q] with a modelled size for each quality q, a line through the two low trials below the
// crossing and a hyperbola through the two high ones above it, then searches e for target.
int32_t hlq_jio_Engine_chooseQuality(int32_t* e, int32_t s40, int32_t s170, int32_t s220, int32_t s252,
                                     int32_t target) {
    const int64_t d = static_cast<int64_t>(s252) - s220;
    Hyperbola hyp;
    // k solves s220 = s252 * k / (k + 32): s220 = 40000 and s252 = 60000 give k = 64 and pole 316,
    // so the curve is 40000 at 220 and 60000 at 252.
    hyp.k = d == 0 ? 0 : (static_cast<int64_t>(s220) * 32 + (d >> 1)) / d;
    hyp.pole = hyp.k + 252;
    hyp.s252 = s252;
    auto lin = [&](int64_t q) { return linearPart(q, s40, s170); };

    // The hyperbola from the top down until it falls below the line.
    int32_t cross = -1;
    // cross is the first quality, going down, where the hyperbola drops below the line; e[0] is
    // written only when that never happens.
    for (int32_t q = 256; q >= 0; --q) {
        const int64_t hv = hyp.at(q);
        if (hv < lin(q)) {
            cross = q;
            break;
        }
        e[q] = clamp32(hv);
    }
    if (cross >= 1) {
        for (int32_t q = 1; q <= cross; ++q) e[q] = clamp32(lin(q));
    }
    // The top three qualities share one size.
    e[255] = e[256] = e[254];

    // A cubic Bezier blends the line into the hyperbola around the crossing.
    const int64_t a = maxl(cross - 10, 1), b = minl(cross + 5, 256), ce = minl(cross + 10, 256),
                  f = minl(cross + 15, 256);
    // Control points: x in 1/256 quality, y on the line at a and b and on the hyperbola at ce and
    // f; for cross = 100 they sit at 90, 105, 110 and 115.
    const int64_t px[4] = {a * 256, b * 256, ce * 256, f * 256};
    const int64_t py[4] = {lin(a), lin(b), hyp.at(ce), hyp.at(f)};
    // 65 de Casteljau steps of t = j / 64, from (a, lin(a)) at j = 0 to (f, hyp(f)) at j = 64;
    // each point overwrites the entry at its rounded quality, and points that round outside 0..256
    // are dropped.
    for (int64_t j = 0; j <= 64; ++j) {
        int64_t q[2];
        const int64_t* p[2] = {px, py};
        for (int32_t axis = 0; axis < 2; ++axis) {
            const int64_t* v = p[axis];
            const int64_t a0 = v[0] + ((32 + j * (v[1] - v[0])) >> 6);
            const int64_t a1 = v[1] + ((32 + j * (v[2] - v[1])) >> 6);
            const int64_t a2 = v[2] + ((32 + j * (v[3] - v[2])) >> 6);
            const int64_t b0 = a0 + ((j * (a1 - a0) + 32) >> 6);
            const int64_t b1 = a1 + ((j * (a2 - a1) + 32) >> 6);
            q[axis] = b0 + ((j * (b1 - b0) + 32) >> 6);
        }
        const int64_t index = (q[0] + 128) >> 8;
        if (index >= 0 && index <= 256) e[index] = clamp32(q[1]);
    }

    // Taking e as rising with quality, narrows to the highest lo whose e[lo + 1] is under target;
    // a target above every entry ends at lo = 255, returned as 256, and one at or below e[2] gives
    // 1.
    int32_t lo = 1, hi = 256;
    while (hi - lo >= 2) {
        const int32_t mid = (lo + hi) / 2;
        if (target <= e[mid + 1]) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    return lo >= 255 ? 256 : lo;
}

int32_t hlq_jio_Engine_retryQuality(const int32_t* e, int32_t count, int32_t quality, int32_t target, int32_t ratio) {
    // goal is target * ratio / 256, rounded, with target scaled down first above 2^23: target
    // 100000 at ratio 252 gives 98438.
    const int64_t goal = target < 8388608 ? (static_cast<int64_t>(target) * ratio + 128) >> 8
                                          : static_cast<int64_t>(ratio) * ((static_cast<int64_t>(target) + 128) >> 8);
    int64_t adjusted = count;
    int32_t q = quality > 256 ? 256 : quality;
    // Steps down one quality at a time, taking the model's drop e[q + 1] - e[q] off the measured
    // count until it reaches goal or quality 1; a count already at or under goal keeps the
    // quality.
    if (goal < adjusted) {
        do {
            --q;
            adjusted += static_cast<int64_t>(e[q]) - e[q + 1];
        } while (q > 1 && adjusted > goal);
    }
    return q < 1 ? 1 : q;
}

// Estimates the size at qualities 40, 170, 220 and 252 by setting encodeSettings[3] for each, then
// stores the model's quality for the target in encodeSettings[4]; targetRatio restarts at 252.
int32_t hlq_jio_Engine_chooseEncodeQuality(halcyx_JpegEngineContext* ctx) {
    static const int32_t kTrials[4] = {40, 170, 220, 252};
    int32_t sizes[4] = {0, 0, 0, 0};
    const int32_t saved = ctx->encodeSettings[3];
    int32_t result = HALCYX_RESULT_OK;
    for (int32_t i = 0; i < 4; ++i) {
        ctx->encodeSettings[3] = kTrials[i];
        // All four trials run even after a failure; the ORed codes then restore the caller's
        // quality and are returned.
        result |= hlq_jio_Engine_expectedOutputSize(ctx, &sizes[i]);
    }
    if (result != HALCYX_RESULT_OK) {
        ctx->encodeSettings[3] = saved;
        return result;
    }
    ctx->encodeSettings[3] =
        hlq_jio_Engine_chooseQuality(ctx->expectedSize, sizes[0], sizes[1], sizes[2], sizes[3], ctx->encodeSettings[4]);
    ctx->targetRatio = 252;
    return HALCYX_RESULT_OK;
}
