// The re-encoding run: a region of a JPEG (the target rectangle, or all of
// it) is scaled, rotated and centred into an output of the re-encode size and
// encoded, band by band. The decoded picture is never held: every band of 16
// output rows is drawn afresh from the source (with an input map, from the MCU
// rows it needs) into a YUV444 band image that the encoder takes MCU row by
// MCU row. Outside the scaled region the band is black.
#include "JioOStreamCounter.h"
#include "JpegEngineContext.h"

namespace {

inline int32_t mini(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t maxi(int32_t a, int32_t b) { return a > b ? a : b; }
// Scales a by s in Q15 (32768 is 1), rounded: 1000 at 16384 gives 500.
inline int32_t rnd(int64_t a, int64_t s) { return static_cast<int32_t>((a * s + 16384) >> 15); }

// Height of the band image; encodeBand runs 16 / mcuHeight MCU rows of it, one for 16-row MCUs,
// two for 8-row ones.
enum : int32_t { kBandRows = 16 };

// Where the scaled region lies: the unrotated frame's origin (Q0) and the
// region's box in output coordinates.
struct Placement {
    int32_t originX, originY;  // position of the JPEG's top-left corner, unrotated frame
    int32_t box[4];            // the scaled region in the output: left, top, right, bottom
};

// Centres the scaled region in the output frame, whose sides swap for rotations 1 and 3, then maps
// its box into output coordinates: output 640x480, region 0,0,1280,960 and scale 16384 give cx =
// 320, origin 0 and box 0,0,640,480.
Placement place(const halcyx_JpegEngineContext* ctx) {
    Placement p;
    const int32_t* m = ctx->reencodeMapping;
    const int32_t sx = m[0], sy = m[1];
    const int32_t* region = ctx->clippedRegion;
    const int32_t wo = ctx->reencodeWidth, ho = ctx->reencodeHeight;
    const int32_t rotation = ctx->decodeSettings[1];
    const bool turned = rotation == 1 || rotation == 3;
    const int32_t frameW = turned ? ho : wo, frameH = turned ? wo : ho;
    const int32_t cx = rnd(region[0] + region[2], sx) >> 1;
    const int32_t cy = rnd(region[1] + region[3], sy) >> 1;
    p.originX = (frameW >> 1) - cx;
    p.originY = (frameH >> 1) - cy;
    // The region's box in the unrotated frame.
    const int32_t bx0 = p.originX + rnd(region[0], sx), by0 = p.originY + rnd(region[1], sy);
    const int32_t bx1 = p.originX + rnd(region[2], sx), by1 = p.originY + rnd(region[3], sy);
    // Rotation 1 takes frame (x, y) to output (y, ho - x), 2 to (wo - x, ho - y) and 3 to (wo - y,
    // x); the corners swap so that left stays below right.
    switch (rotation) {
        case 1:
            p.box[0] = by0, p.box[1] = ho - bx1, p.box[2] = by1, p.box[3] = ho - bx0;
            break;
        case 2:
            p.box[0] = wo - bx1, p.box[1] = ho - by1, p.box[2] = wo - bx0, p.box[3] = ho - by0;
            break;
        case 3:
            p.box[0] = wo - by1, p.box[1] = bx0, p.box[2] = wo - by0, p.box[3] = bx1;
            break;
        default:
            p.box[0] = bx0, p.box[1] = by0, p.box[2] = bx1, p.box[3] = by1;
            break;
    }
    // Clipped to the output; a region wholly outside it leaves an empty box, and letterbox then
    // blacks the whole band.
    p.box[0] = maxi(p.box[0], 0);
    p.box[1] = maxi(p.box[1], 0);
    p.box[2] = mini(p.box[2], wo);
    p.box[3] = mini(p.box[3], ho);
    return p;
}

// Black outside the box: Y 0, U and V 128.
void letterbox(hlq_jio_Image* image, const int32_t* box, int32_t left, int32_t top, int32_t rows) {
    // Image row r is output row top + r and column c is output column left + c; pixels are three
    // interleaved bytes, Y then U then V.
    for (int32_t r = 0; r < rows && r < image->height; ++r) {
        const int32_t y = top + r;
        uint8_t* row = image->plane0 + static_cast<int64_t>(r) * image->width * 3;
        for (int32_t c = 0; c < image->width; ++c) {
            const int32_t x = left + c;
            if (y >= box[1] && y < box[3] && x >= box[0] && x < box[2]) continue;
            row[c * 3] = 0;
            row[c * 3 + 1] = 128;
            row[c * 3 + 2] = 128;
        }
    }
}

// Whole-row runs of the encoder over a band: the MCU rows of the band, from
// column 0 until the encoder's column wraps.
int32_t encodeBand(halcyx_JpegEngineContext* ctx) {
    hlq_jio_JpegEnc* enc = &ctx->encoder;
    int32_t errors = HALCYX_RESULT_OK;
    // Offsets are taken from firstRow because the band image holds only the band's rows; the loops
    // rely on writeMCU to advance mcuColumn and mcuRow.
    const int32_t firstRow = enc->mcuRow;
    // Stops early at the last MCU row of the picture.
    for (int32_t r = 0; r < kBandRows / enc->mcuHeight && enc->mcuRow < enc->mcuRows; ++r) {
        do {
            errors |= hlq_jio_JpegEnc_writeMCU(enc, &ctx->intermediate, enc->mcuColumn * enc->mcuWidth,
                                               (enc->mcuRow - firstRow) * enc->mcuHeight);
        } while (enc->mcuColumn != 0);
    }
    return errors;
}

// Begins the run's encoder at the current quality with the header written.
int32_t beginReencodePass(halcyx_JpegEngineContext* ctx) {
    hlq_jio_JpegEnc* enc = &ctx->encoder;
    const int32_t* es = ctx->encodeSettings;
    // Ends any earlier pass first, so a retry restarts the same encoder from scratch.
    hlq_jio_JpegEnc_end(enc);
    int32_t r = hlq_jio_JpegEnc_init(enc);
    hlq_jio_JpegEnc_begin(enc, HLQ_JIO_FMT_YUV444_YUV, ctx->reencodeWidth, ctx->reencodeHeight, es[0], es[1], es[2],
                          es[3]);
    if (r == HALCYX_RESULT_OK) {
        // The map goes to outputMap only when mapOutput is set; the MCU grid is then copied into
        // ctx.
        r = hlq_jio_JpegEnc_header(enc, ctx->jpegOutput, ctx->mapOutput ? &ctx->outputMap : nullptr);
    }
    ctx->mcuColumns = enc->mcuColumns;
    ctx->mcuRows = enc->mcuRows;
    return r;
}

}  // namespace

// Draws output rows [top, top + rows) and columns [left, left + width) into image by decoding the
// source afresh through the drawer, then blacks whatever lies outside the scaled box.
int32_t hlq_jio_Engine_drawReencodeBand(halcyx_JpegEngineContext* ctx, hlq_jio_Image* image, int32_t top, int32_t left,
                                        int32_t width, int32_t rows) {
    const int32_t* m = ctx->reencodeMapping;
    const int32_t wo = ctx->reencodeWidth, ho = ctx->reencodeHeight;
    const int32_t rotation = ctx->decodeSettings[1];
    const bool turned = rotation == 1 || rotation == 3;
    const Placement p = place(ctx);
    // The unrotated frame's shift that brings output [left, left + width) x
    // [top, top + rows) onto the image's own pixels.
    int32_t dx, dy;
    // dx, dy is the rectangle's top-left corner in the unrotated frame: with rotation 2, ho = 480,
    // top = 32 and rows = 16, dy = 432.
    switch (rotation) {
        case 1:
            dx = ho - top - rows, dy = left;
            break;
        case 2:
            dx = wo - left - width, dy = ho - top - rows;
            break;
        case 3:
            dx = top, dy = wo - left - width;
            break;
        default:
            dx = left, dy = top;
            break;
    }
    int32_t result = hlq_jio_Engine_rewindInput(ctx);
    if (result != HALCYX_RESULT_OK) return result;
    hlq_jio_JpegDrawer* d = &ctx->drawer;
    d->rotation = rotation;
    // The clip is the rectangle's size in the unrotated frame, its sides swapped for rotations 1
    // and 3.
    const int32_t clip[4] = {0, 0, turned ? rows : width, turned ? width : rows};
    // Source origin relative to the rectangle, in Q15 like the scale.
    const int64_t originX = static_cast<int64_t>(p.originX - dx) * 32768;
    const int64_t originY = static_cast<int64_t>(p.originY - dy) * 32768;
    result |= hlq_jio_JpegDrawer_beginForReencode(d, width, rows, &ctx->decoder, m[0], m[1], originX, originY, clip);
    // Runs the drawer until its progress reaches 32768, with at most 2^20 calls.
    for (int32_t guard = 0; d->progress < 32768 && guard < 1 << 20; ++guard) hlq_jio_JpegDrawer_run(d, image);
    hlq_jio_JpegDrawer_end(d);
    // With decodeSettings[0] == 2 each axis is scaled on its own to the output size, and
    // letterboxing is skipped.
    if (ctx->decodeSettings[0] != 2) letterbox(image, p.box, left, top, rows);
    return result;
}

int32_t hlq_jio_Engine_startReencode(halcyx_JpegEngineContext* ctx) {
    // Both sides are started even when the first fails; on any failure both are stopped and
    // startError is cleared.
    int32_t result = hlq_jio_Engine_startDecoderSide(ctx);
    result |= hlq_jio_Engine_startEncoderSide(ctx);
    if (result != HALCYX_RESULT_OK) {
        hlq_jio_Engine_stopDecoderSide(ctx);
        hlq_jio_Engine_stopEncoderSide(ctx);
        ctx->startError = HALCYX_RESULT_OK;
        return result;
    }
    // A size below 1 falls back to the decoder's picture size.
    if (ctx->reencodeWidth < 1) ctx->reencodeWidth = ctx->decoder.width;
    if (ctx->reencodeHeight < 1) ctx->reencodeHeight = ctx->decoder.height;
    ctx->format = HLQ_JIO_FMT_YUV444_YUV;
    // The band image is full output width, 16 rows, YUV444; init can report success without
    // memory, hence the plane0 check.
    result = hlq_jio_Image_init(&ctx->intermediate, ctx->reencodeWidth, kBandRows, nullptr, HLQ_JIO_FMT_YUV444_YUV);
    if (result == HALCYX_RESULT_OK && !ctx->intermediate.plane0) result = HALCYX_RESULT_NO_MEMORY;
    if (result != HALCYX_RESULT_OK) {
        hlq_jio_Engine_stopDecoderSide(ctx);
        hlq_jio_Engine_stopEncoderSide(ctx);
        return result;
    }
    // State 9 makes the next processReencode call set the run up.
    ctx->state = 9;
    return HALCYX_RESULT_OK;
}

// Estimates the output size at the four trial qualities from a sample of the MCUs inside the
// scaled box, drawn from the source, and sets the quality from the model as chooseEncodeQuality
// does.
int32_t hlq_jio_Engine_chooseReencodeQuality(halcyx_JpegEngineContext* ctx) {
    static const int32_t kTrials[4] = {40, 170, 220, 252};
    int32_t mw, mh;
    hlq_jio_Engine_mcuSize(ctx, &mw, &mh);
    const Placement p = place(ctx);
    const int32_t boxW = p.box[2] - p.box[0], boxH = p.box[3] - p.box[1];
    // c and r count whole MCUs in the box, at least one each; s follows the same rule as
    // sampleCount.
    const int64_t c = maxi(boxW / mw, 1), r = maxi(boxH / mh, 1), n = c * r;
    int64_t s = n < 55 ? 5 : (n < 1419 ? n / 11 : 128);
    if (s > n) s = n;
    const int32_t g = maxi(hlq_jio_isqrt(static_cast<int32_t>(n * 256 / s)), 1);
    // The grid grows until it holds s cells: c = 20 and r = 15 give s = 27, g = 53 and a 6 x 4
    // grid of 24, which grows to 6 x 5.
    int64_t columns = c * 16 / g, rows = r * 16 / g;
    if (columns < 1) columns = 1;
    if (rows < 1) rows = 1;
    if (columns * rows < s) {
        if (columns * (rows + 1) >= s) {
            ++rows;
        } else {
            ++columns;
            if (columns * rows < s) ++rows;
        }
    }
    hlq_jio_Environment* env = &ctx->environment;
    // The sampled MCUs side by side in one strip; each grid row of the sample
    // costs one drawing of that band of the output.
    hlq_jio_Image strip, band;
    hlq_jio_construct_Image(&strip, env);
    hlq_jio_construct_Image(&band, env);
    // strip holds the s sampled MCUs side by side, one MCU tall; band holds one MCU row of the
    // full output width.
    int32_t result = hlq_jio_Image_init(&strip, static_cast<int32_t>(s) * mw, mh, nullptr, HLQ_JIO_FMT_YUV444_YUV);
    result |= hlq_jio_Image_init(&band, ctx->reencodeWidth, mh, nullptr, HLQ_JIO_FMT_YUV444_YUV);
    // On failure both images are released by re-initialising them empty.
    if (result != HALCYX_RESULT_OK || !strip.plane0 || !band.plane0) {
        hlq_jio_Image_init(&strip, 0, 0, nullptr, HLQ_JIO_FMT_NONE);
        hlq_jio_Image_init(&band, 0, 0, nullptr, HLQ_JIO_FMT_NONE);
        return result | HALCYX_RESULT_NO_MEMORY;
    }
    int32_t taken = 0;
    for (int64_t j = 0; j < rows && taken < s; ++j) {
        // Same half-step placement as expectedOutputSize, clamped to the last row.
        const int32_t row =
            static_cast<int32_t>(mini(static_cast<int32_t>((g >> 5) + ((j * g) >> 4)), static_cast<int32_t>(r - 1)));
        const int32_t top = p.box[1] + row * mh;
        // One drawing per grid row, at that row's position inside the box.
        result |= hlq_jio_Engine_drawReencodeBand(ctx, &band, top, 0, ctx->reencodeWidth, mh);
        for (int64_t i = 0; i < columns && taken < s; ++i) {
            const int32_t col = mini(static_cast<int32_t>((g >> 5) + ((i * g) >> 4)), static_cast<int32_t>(c - 1));
            // x is held where a whole MCU still fits in the output; copy shrinks when the output
            // is narrower than an MCU.
            const int32_t x = mini(p.box[0] + col * mw, maxi(ctx->reencodeWidth - mw, 0));
            const int32_t copy = mini(mw, ctx->reencodeWidth - x);
            for (int32_t y = 0; y < mh; ++y) {
                // Row y of sample slot taken in the strip, filled from row y of the band at x.
                hlq_jio_custom_memcpy(strip.plane0 + (static_cast<int64_t>(y) * strip.width + taken * mw) * 3,
                                      band.plane0 + (static_cast<int64_t>(y) * band.width + x) * 3, copy * 3);
            }
            ++taken;
        }
    }
    // The band is freed before the trials; only the strip is encoded.
    hlq_jio_Image_init(&band, 0, 0, nullptr, HLQ_JIO_FMT_NONE);
    int32_t sizes[4] = {0, 0, 0, 0};
    hlq_jio_JpegEnc* enc =
        static_cast<hlq_jio_JpegEnc*>(hlq_jio_Heap_mallocRecord(&env->heap, sizeof(hlq_jio_JpegEnc)));
    if (!enc) {
        hlq_jio_Image_init(&strip, 0, 0, nullptr, HLQ_JIO_FMT_NONE);
        return HALCYX_RESULT_NO_MEMORY;
    }
    result |= hlq_jio_construct_JpegEnc(enc, env);
    result |= hlq_jio_JpegEnc_init(enc);
    for (int32_t q = 0; q < 4 && result == HALCYX_RESULT_OK; ++q) {
        hlq_jio_OStreamCounter counter;
        // Each trial codes the strip as one row of taken MCUs at one trial quality into a byte
        // counter; a failed construct or init skips every trial.
        hlq_jio_JpegEnc_begin(enc, HLQ_JIO_FMT_YUV444_YUV, taken * mw, mh, mw, mh, ctx->encodeSettings[2], kTrials[q]);
        hlq_jio_JpegEnc_header(enc, &counter, nullptr);
        const int64_t header = hlq_jio_JpegEnc_getWriteSize(enc);
        for (int32_t k = 0; k < taken; ++k) hlq_jio_JpegEnc_writeMCU(enc, &strip, k * mw, 0);
        // total is read before end, so bytes that end writes are not counted.
        const int64_t total = hlq_jio_JpegEnc_getWriteSize(enc);
        hlq_jio_JpegEnc_end(enc);
        // The sample's coded bytes, extrapolated to the region's MCUs, plus one header.
        const int64_t estimate = header + (total - header) * n / (taken > 0 ? taken : 1);
        // Estimates above the int32 range are capped.
        sizes[q] = static_cast<int32_t>(estimate > 0x7FFFFFFF ? 0x7FFFFFFF : estimate);
    }
    hlq_jio_destruct_JpegEnc(enc);
    hlq_jio_Heap_freeRecord(&env->heap, enc);
    hlq_jio_Image_init(&strip, 0, 0, nullptr, HLQ_JIO_FMT_NONE);
    if (result != HALCYX_RESULT_OK) return result;
    ctx->encodeSettings[3] =
        hlq_jio_Engine_chooseQuality(ctx->expectedSize, sizes[0], sizes[1], sizes[2], sizes[3], ctx->encodeSettings[4]);
    ctx->targetRatio = 252;
    return HALCYX_RESULT_OK;
}

// Each call does one band of 16 output rows and returns 1 while work remains, else the final code;
// state 9 sets the run up first, and state 11 marks it finished with progress 32768.
int32_t hlq_jio_Engine_processReencode(halcyx_JpegEngineContext* ctx, int32_t* progress) {
    hlq_jio_JpegEnc* enc = &ctx->encoder;
    if (ctx->state == 9) {
        // Moved on before any check, so setup runs only once.
        ctx->state = 10;
        if (ctx->reencodeWidth < 1 || ctx->reencodeHeight < 1) {
            *progress = ctx->progress;
            return HALCYX_RESULT_BAD_PARAMETER;
        }
        int32_t region[4];
        hlq_jio_Engine_sourceRegion(ctx, region);
        for (int32_t i = 0; i < 4; ++i) ctx->clippedRegion[i] = region[i];
        const int32_t w = region[2] - region[0], h = region[3] - region[1];
        const int32_t wo = ctx->reencodeWidth, ho = ctx->reencodeHeight;
        const int32_t rotation = ctx->decodeSettings[1];
        const bool turned = rotation == 1 || rotation == 3;
        // Scales are Q15 and 1:1 when decodeSettings[0] is 0; otherwise each axis fits the region
        // to the frame, and mode 1 takes the smaller for both: region 1000 x 500 into 400 x 400
        // gives 13107 and 26214, both become 13107, a 400 x 200 picture.
        int32_t sx = 32768, sy = 32768;
        if (ctx->decodeSettings[0] != 0 && w > 0 && h > 0) {
            const int64_t horizontal = turned ? ho : wo, vertical = turned ? wo : ho;
            sx = static_cast<int32_t>((horizontal * 32768 + (w >> 1)) / w);
            sy = static_cast<int32_t>((vertical * 32768 + (h >> 1)) / h);
            if (ctx->decodeSettings[0] == 1) sx = sy = mini(sx, sy);
        }
        int32_t* m = ctx->reencodeMapping;
        m[0] = sx;
        m[1] = sy;
        const Placement p = place(ctx);
        m[2] = p.originX;
        m[3] = p.originY;
        // Half the output size and half the scaled region, rounded down to even: w = 1000 at 13107
        // gives rnd 400, stored as 200.
        m[4] = wo >> 1;
        m[5] = ho >> 1;
        m[6] = (rnd(w, sx) >> 1) & ~1;
        m[7] = (rnd(h, sy) >> 1) & ~1;
        hlq_jio_JpegDrawer* d = &ctx->drawer;
        d->rotation = rotation;
        int32_t result = hlq_jio_JpegDrawer_init(d, HLQ_JIO_FMT_YUV444_YUV, ctx->decoder.width);
        result |= hlq_jio_JpegDrawer_setExpAlgo(d, ctx->decodeSettings[2]);
        // The size model is built only when a target size is set.
        if (result == HALCYX_RESULT_OK && ctx->encodeSettings[4] > 0)
            result = hlq_jio_Engine_chooseReencodeQuality(ctx);
        if (result == HALCYX_RESULT_OK) result = beginReencodePass(ctx);
        // A failed setup ends the run at once.
        if (result != HALCYX_RESULT_OK) {
            ctx->progress = 32768;
            ctx->state = 11;
            *progress = ctx->progress;
            return result;
        }
        ctx->progress = 1;
    }
    // One band of 16 output rows.
    const int32_t top = enc->mcuRow * enc->mcuHeight;
    int32_t errors = hlq_jio_Engine_drawReencodeBand(ctx, &ctx->intermediate, top, 0, ctx->reencodeWidth, kBandRows);
    errors |= encodeBand(ctx);
    if (enc->mcuRow < enc->mcuRows) {
        // Progress is the share of MCU rows done in Q15, never below 1; the return is the band's
        // error code, else 1.
        ctx->progress = static_cast<int32_t>((static_cast<int64_t>(enc->mcuRow) * 32768) / enc->mcuRows);
        if (ctx->progress < 1) ctx->progress = 1;
        *progress = ctx->progress;
        return errors ? errors : 1;
    }
    // The map is written once, after the last band.
    if (ctx->mapOutput) errors |= hlq_jio_JpegMap_write(&ctx->outputMap, ctx->mapOutput);
    hlq_jio_JpegEnc_end(enc);
    const int32_t count = hlq_jio_JpegEnc_getWriteSize(enc);
    const int32_t target = ctx->encodeSettings[4];
    const int32_t quality = ctx->encodeSettings[3];
    // The pass stands when there is no target, quality is already below 2, the file fits, or
    // errors came up; an oversize file with a target, or a memory output filled to its capacity,
    // adds FILE_ERROR.
    if (target == 0 || quality < 2 || count <= target || errors != HALCYX_RESULT_OK) {
        int32_t result = errors;
        if (target != 0 && count > target) result |= HALCYX_RESULT_FILE_ERROR;
        if (ctx->sourceKind[HLQ_JIO_JPEG_OUTPUT] == HLQ_JIO_SOURCE_MEMORY && count >= ctx->outputCapacity) {
            result |= HALCYX_RESULT_FILE_ERROR;
        }
        ctx->progress = 32768;
        ctx->state = 11;
        *progress = ctx->progress;
        return result;
    }
    // Too large: a further pass at the quality the model gives for the goal.
    ctx->encodeSettings[3] = hlq_jio_Engine_retryQuality(ctx->expectedSize, count, quality, target, ctx->targetRatio);
    // Outputs are reopened and a new pass begun at the lower quality; any failure ends the run.
    int32_t r = hlq_jio_Engine_reopenOutputs(ctx);
    if (r == HALCYX_RESULT_OK) r = beginReencodePass(ctx);
    if (r != HALCYX_RESULT_OK) {
        ctx->progress = 32768;
        ctx->state = 11;
        *progress = ctx->progress;
        return r;
    }
    // Each retry aims lower, at 252, 239, 226 and so on 256ths of the target; progress is halved
    // for the new pass.
    ctx->targetRatio -= 13;
    ctx->progress >>= 1;
    if (ctx->progress < 1) ctx->progress = 1;
    *progress = ctx->progress;
    return 1;
}

int32_t hlq_jio_Engine_stopReencode(halcyx_JpegEngineContext* ctx) {
    int32_t result = hlq_jio_Engine_stopDecoderSide(ctx);
    result |= hlq_jio_Engine_stopEncoderSide(ctx);
    // Also releases the band image.
    hlq_jio_Image_init(&ctx->intermediate, 0, 0, nullptr, HLQ_JIO_FMT_NONE);
    return result;
}
