/*
 * Draws a decoder's picture into an output image of another size, position or quarter-turn
 * rotation, one band of decoded rows at a time. init allocates the band in the output format and
 * picks the routine that shifts it. begin or beginForReencode picks the IDCT reduction, begins the
 * decoder, and derives the output extent and the MCU-aligned source window. Each run call refills
 * the band with MCU rows until it reaches past the last output row written, then hands the band to
 * the reducer when both axes shrink, or to the expander otherwise. Callers repeat run until
 * progress reaches 32768.
 */
#include "JpegDrawer.h"

#include "JpegMap.h"

namespace {

inline int32_t maxi(int32_t a, int32_t b) { return a > b ? a : b; }
inline int32_t mini(int32_t a, int32_t b) { return a < b ? a : b; }
inline int64_t maxl(int64_t a, int64_t b) { return a > b ? a : b; }
inline int64_t minl(int64_t a, int64_t b) { return a < b ? a : b; }

// 4:2:x layouts of the band shift.
enum : int32_t { kShift422Planar = 0, kShift422Semiplanar = 1, kShift420Planar = 2, kShift420Semiplanar = 3 };

// Copies rows from..from+count-1 onto rows 0..count-1, one stride each. Ascending order reads
// every source row before it is overwritten, because each source row lies at or below its
// destination.
void moveRows(uint8_t* plane, int32_t stride, int32_t from, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        hlq_jio_custom_memcpy(plane + static_cast<int64_t>(i) * stride, plane + static_cast<int64_t>(from + i) * stride,
                              stride);
    }
}

// For packed layouts the stride is band width times bytes per pixel, and the last 8 rows move up:
// with rows = 24, rows 16..23 become rows 0..7.
void shiftPacked(hlq_jio_JpegDrawer* d, int32_t rows) {
    moveRows(d->band.plane0, d->band.width * d->shiftArgument, rows - 8, 8);
}

// Luma always moves 8 rows at paddedWidth stride. Chroma follows the layout: 4:2:2 planes are half
// as wide, semiplanar chroma keeps the full width, and 4:2:0 chroma has half the rows, so with
// rows = 24 its rows 8..11 move to 0..3.
void shiftPlanar(hlq_jio_JpegDrawer* d, int32_t rows) {
    hlq_jio_Image& b = d->band;
    const int32_t pw = b.paddedWidth;
    moveRows(b.plane0, pw, rows - 8, 8);
    switch (d->shiftArgument) {
        case kShift422Planar:
            moveRows(b.plane1, pw / 2, rows - 8, 8);
            moveRows(b.plane2, pw / 2, rows - 8, 8);
            break;
        case kShift422Semiplanar:
            moveRows(b.plane1, pw, rows - 8, 8);
            break;
        case kShift420Planar:
            moveRows(b.plane1, pw / 2, rows / 2 - 4, 4);
            moveRows(b.plane2, pw / 2, rows / 2 - 4, 4);
            break;
        default:
            moveRows(b.plane1, pw, rows / 2 - 4, 4);
            break;
    }
}

// Shared by both begin entry points; margin widens the source window by that many decoded pixels
// on every side. Flags from the decoder and the allocations are ORed into the result, and the
// state is still set up when the result is not OK.
int32_t beginDrawing(hlq_jio_JpegDrawer* d, int32_t outputWidth, int32_t outputHeight, hlq_jio_JpegDec* decoder,
                     int32_t sx, int32_t sy, int64_t originX, int64_t originY, const int32_t* clip, int32_t margin) {
    d->decoder = decoder;
    d->originX = originX;
    d->originY = originY;
    d->progress = 0;
    if (!decoder || sx <= 0 || sy <= 0) {
        d->x0 = d->x1 = d->y0 = d->y1 = 0;
        return HALCYX_RESULT_BAD_PARAMETER;
    }
    // Let the IDCT do power-of-two reductions: the smaller code of the two axes.
    auto codeOf = [](int32_t f) { return f <= 4096 ? 3 : (f <= 8192 ? 2 : (f <= 16384 ? 1 : 0)); };
    // Factors are Q15, so 4096, 8192 and 16384 mean 1/8, 1/4 and 1/2. For example, sx = 6000 gives
    // code 2 and sy = 3000 gives code 3; the smaller, 2, is used, so the decoder outputs a quarter
    // of each axis.
    const int32_t code = mini(codeOf(sx), codeOf(sy));
    d->idctCode = code;
    // Factors are rescaled to apply per reduced decoded pixel, so sx = 6000 at code 2 becomes
    // 24000. Capping the unshifted value keeps the shift inside int32.
    d->sx = static_cast<int32_t>(mini(static_cast<int32_t>(0x7FFFFFFF >> code), sx) << code);
    d->sy = static_cast<int32_t>(mini(static_cast<int32_t>(0x7FFFFFFF >> code), sy) << code);
    // (Q15 output offset times inverse) >> 30 gives decoded pixels; for sx = 24000 the inverse is
    // 2^30 / 24000 = 44739.
    d->inverseX = static_cast<int32_t>((static_cast<int64_t>(1) << 30) / d->sx);
    d->inverseY = static_cast<int32_t>((static_cast<int64_t>(1) << 30) / d->sy);
    hlq_jio_JpegDec_clearFailsToRead(decoder);
    int32_t result = hlq_jio_JpegDec_begin(decoder, d->format, code, 0);
    // Map positioning starts over with every drawing.
    if (decoder->map && (decoder->mode & HLQ_JIO_JPEGDEC_MODE_FROM_MAP)) decoder->map->currentMcu = -1;

    const int32_t sw = decoder->scaledWidth, sh = decoder->scaledHeight;
    // x0 is the ceiling of the Q15 origin and is never negative, so it is the first whole output
    // pixel. x1 is the rounded output position of the picture's far edge and is at least x0 + 1.
    // With originX = 0, sx = 24000 and 100 scaled columns, x1 = (2400000 + 32768) >> 15 = 74.
    int64_t x0 = maxl((originX + 32767) >> 15, 0);
    int64_t y0 = maxl((originY + 32767) >> 15, 0);
    int64_t x1 = maxl(x0 + 1, (static_cast<int64_t>(d->sx) * sw + 32768 + originX) >> 15);
    int64_t y1 = maxl(y0 + 1, (static_cast<int64_t>(d->sy) * sh + 32768 + originY) >> 15);
    // The extent lies in the unrotated frame, so a quarter turn swaps the output box's width and
    // height.
    const bool turned = d->rotation == 1 || d->rotation == 3;
    const int32_t boxW = turned ? outputHeight : outputWidth;
    const int32_t boxH = turned ? outputWidth : outputHeight;
    if (x1 > boxW) x1 = boxW;
    if (y1 > boxH) y1 = boxH;
    if (clip) {
        if (x1 > clip[2]) x1 = clip[2];
        if (y1 > clip[3]) y1 = clip[3];
        if (x0 < clip[0]) x0 = clip[0];
        if (y0 < clip[1]) y0 = clip[1];
    }
    d->x0 = static_cast<int32_t>(x0);
    d->y0 = static_cast<int32_t>(y0);
    // Holding x1 and y1 at no less than x0 and y0 turns a fully clipped extent into an empty one
    // rather than a negative one.
    d->x1 = static_cast<int32_t>(x1 < x0 ? x0 : x1);
    d->y1 = static_cast<int32_t>(y1 < y0 ? y0 : y1);

    // The decoded pixels the extent needs, rounded out to whole MCUs and kept
    // inside the picture's MCUs.
    const int64_t left = (((x0 * 32768 - originX) * d->inverseX + 16384) >> 30) - margin;
    const int64_t top = (((y0 * 32768 - originY) * d->inverseY + 16384) >> 30) - margin;
    // left and top round the mapped output edge. right and bottom keep a Q15 value and take its
    // ceiling, so a partly covered decoded pixel is still included.
    const int64_t right = ((((x1 * 32768 - originX) * d->inverseX + 16384) >> 15) + 32767) / 32768 + margin;
    const int64_t bottom = ((((y1 * 32768 - originY) * d->inverseY + 16384) >> 15) + 32767) / 32768 + margin;
    const int32_t mw = maxi(decoder->scaledMcuWidth, 1), mh = maxi(decoder->scaledMcuHeight, 1);
    auto clampTo = [](int64_t v, int32_t hi) { return static_cast<int32_t>(v < 0 ? 0 : (v > hi ? hi : v)); };
    // Last MCUs are ceilings and first ones are floors. With mw = 16, left = 20 and right = 100,
    // columns 1..6 are used and the window spans decoded columns 16..112. Both ends stay within
    // the picture's MCUs.
    d->lastMcuColumn = clampTo((right + mw - 1) / mw, decoder->mcusPerRow);
    d->lastMcuRow = clampTo((bottom + mh - 1) / mh, decoder->mcuRows);
    d->firstMcuColumn = mini(clampTo(left, 0x7FFFFFFF) / mw, d->lastMcuColumn);
    d->firstMcuRow = mini(clampTo(top, 0x7FFFFFFF) / mh, d->lastMcuRow);
    d->windowLeft = d->firstMcuColumn * mw;
    d->windowTop = d->firstMcuRow * mh;
    d->windowRight = d->lastMcuColumn * mw;
    d->windowBottom = d->lastMcuRow * mh;
    d->nextMcuRow = d->firstMcuRow;
    d->lastOutputRow = d->y0;
    d->bandTop = d->bandBottom = d->windowTop;

    // The band holds the whole aligned window, which may be wider than the
    // width the drawer was prepared for.
    const int32_t windowWidth = d->windowRight - d->windowLeft;
    if (d->format != HLQ_JIO_FMT_NONE && windowWidth > d->band.width) {
        result |= hlq_jio_Image_init(&d->band, windowWidth, HLQ_JIO_DRAWER_BAND_ROWS, nullptr, d->format);
        if (d->band.width < windowWidth) result |= HALCYX_RESULT_NO_MEMORY;
    }
    if (d->band.width > 0 && d->format != HLQ_JIO_FMT_NONE) {
        result |= hlq_jio_ImageSizeReducer_init(&d->reducer, d->format, maxi(d->band.width, d->x1 - d->x0));
    }
    return result;
}

// Decodes further MCU rows into the band; false when none could be added.
bool refill(hlq_jio_JpegDrawer* d) {
    hlq_jio_JpegDec* dec = d->decoder;
    const int32_t mh = maxi(dec->scaledMcuHeight, 1);
    int32_t rows = d->bandBottom - d->bandTop;
    if (d->nextMcuRow >= d->lastMcuRow || !d->band.plane0) return false;
    // When more than 8 rows are held, only the last 8 are kept and moved to the top. This opens
    // room below while the rows just above the next MCU row stay available. bandTop never rises
    // above the window.
    if (rows > 8) {
        if (d->shift) d->shift(d, rows);
        d->bandTop = maxi(d->bandBottom - 8, d->windowTop);
        rows = d->bandBottom - d->bandTop;
    }
    // Map decoding is chosen only when the mode is exactly write plus from-map; it reads single
    // MCUs by column and row instead of whole scanlines.
    const bool fromMap = dec->mode == (HLQ_JIO_JPEGDEC_MODE_WRITE | HLQ_JIO_JPEGDEC_MODE_FROM_MAP);
    if (!fromMap) {
        // Rows above the window are decoded without output.
        while (dec->mcuRow < d->nextMcuRow && dec->mcuRow < dec->mcuRows) {
            if (hlq_jio_JpegDec_readMCUScanline(dec, nullptr, 0, 0) != HALCYX_RESULT_OK) break;
        }
    }
    bool added = false;
    // MCU rows are added while they fit in 40 rows. With mh = 16 and 8 rows kept, two rows fit
    // (24, then 40) and a third would need 56.
    while (rows + mh <= HLQ_JIO_DRAWER_BAND_ROWS && d->nextMcuRow < d->lastMcuRow) {
        const int32_t row = d->nextMcuRow;
        if (fromMap) {
            for (int32_t c = d->firstMcuColumn; c < d->lastMcuColumn; ++c) {
                hlq_jio_JpegDec_readMCU(dec, &d->band, -d->windowLeft, -d->bandTop, c, row);
            }
        } else {
            // Sequential decoding must stand exactly at the wanted row. On a mismatch or a failed
            // read, nextMcuRow jumps to the end, so no later refill happens and run finishes with
            // what the band holds.
            if (dec->mcuRow != row ||
                hlq_jio_JpegDec_readMCUScanline(dec, &d->band, -d->windowLeft, -d->bandTop) != HALCYX_RESULT_OK) {
                d->nextMcuRow = d->lastMcuRow;
                break;
            }
        }
        ++d->nextMcuRow;
        d->bandBottom += mh;
        rows += mh;
        added = true;
    }
    return added;
}

void draw(hlq_jio_JpegDrawer* d, hlq_jio_Image* output, int32_t limit) {
    hlq_jio_JpegDec* dec = d->decoder;
    const int32_t rect[4] = {d->x0, d->lastOutputRow, d->x1, limit};
    // Window columns beyond the scaled picture, and band rows beyond its bottom, are kept out of
    // what the scalers may read.
    const int32_t validWidth = mini(dec->scaledWidth - d->windowLeft, d->band.width);
    const int32_t validHeight = mini(mini(d->bandBottom, dec->scaledHeight) - d->bandTop, d->band.height);
    if (validWidth < 1 || validHeight < 1 || limit <= d->lastOutputRow) return;
    // ox and oy are the Q15 output position of the band's top-left decoded pixel.
    const int64_t ox = d->originX + static_cast<int64_t>(d->windowLeft) * d->sx;
    const int64_t oy = d->originY + static_cast<int64_t>(d->bandTop) * d->sy;
    // Both factors below 32768 means both axes shrink, so the reducer is used. Any axis that grows
    // or stays the same goes to the expander, which receives the factors swapped on a quarter
    // turn.
    if (d->sx < 32768 && d->sy < 32768) {
        d->reducer.rotation = d->rotation;
        d->reducer.validWidth = validWidth;
        d->reducer.validHeight = validHeight;
        hlq_jio_ImageSizeReducer_reduce2(&d->reducer, output, &d->band, rect, d->sx, d->sy, static_cast<int32_t>(ox),
                                         static_cast<int32_t>(oy));
    } else {
        d->expander.rotation = d->rotation;
        d->expander.validWidth = validWidth;
        d->expander.validHeight = validHeight;
        const bool turned = d->rotation == 1 || d->rotation == 3;
        hlq_jio_ImageSizeExpander_expand2(&d->expander, output, &d->band, rect, turned ? d->sy : d->sx,
                                          turned ? d->sx : d->sy, ox, oy);
    }
}

}  // namespace

// initWidth = -1 makes the first init with a positive width reach its allocation instead of
// returning early.
int32_t hlq_jio_construct_JpegDrawer(hlq_jio_JpegDrawer* d, hlq_jio_Environment* environment) {
    hlq_jio_custom_memset(d, 0, sizeof(*d));
    d->format = HLQ_JIO_FMT_NONE;
    d->initWidth = -1;
    hlq_jio_construct_Image(&d->band, environment);
    hlq_jio_construct_ImageSizeReducer(&d->reducer, &environment->heap);
    hlq_jio_construct_ImageSizeExpander(&d->expander, &environment->heap);
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_destruct_JpegDrawer(hlq_jio_JpegDrawer* d) {
    hlq_jio_Image_init(&d->band, 0, 0, nullptr, HLQ_JIO_FMT_NONE);
    hlq_jio_destruct_ImageSizeReducer(&d->reducer);
    hlq_jio_destruct_ImageSizeExpander(&d->expander);
    d->format = HLQ_JIO_FMT_NONE;
    d->initWidth = -1;
    return HALCYX_RESULT_OK;
}

// Format codes choose the shift: packed formats by bytes per pixel, 4:2:x formats by layout. An
// unknown format releases the band but is still recorded, so a repeated call with a positive width
// reaches the switch again and fails the same way.
int32_t hlq_jio_JpegDrawer_init(hlq_jio_JpegDrawer* d, int32_t format, int32_t width) {
    // Return early only when the band for this format and width exists.
    if (format == d->format && width == d->initWidth && (d->band.plane0 || format == HLQ_JIO_FMT_NONE || width <= 0)) {
        return HALCYX_RESULT_OK;
    }
    d->shift = nullptr;
    switch (format) {
        case 0:
        case 4:
            d->shift = shiftPacked, d->shiftArgument = 2;
            break;
        case 1:
        case 18:
        case 19:
        case 20:
        case 21:
        case 22:
        case 23:
            d->shift = shiftPacked, d->shiftArgument = 3;
            break;
        case 3:
            d->shift = shiftPacked, d->shiftArgument = 4;
            break;
        case 12:
            d->shift = shiftPlanar, d->shiftArgument = kShift422Planar;
            break;
        case 13:
        case 16:
            d->shift = shiftPlanar, d->shiftArgument = kShift422Semiplanar;
            break;
        case 14:
            d->shift = shiftPlanar, d->shiftArgument = kShift420Planar;
            break;
        case 15:
        case 17:
            d->shift = shiftPlanar, d->shiftArgument = kShift420Semiplanar;
            break;
        case HLQ_JIO_FMT_NONE:
            break;
        default:
            hlq_jio_Image_init(&d->band, 0, 0, nullptr, HLQ_JIO_FMT_NONE);
            d->format = format;
            d->initWidth = width;
            return HALCYX_RESULT_UNSUPPORTED;
    }
    d->format = format;
    d->initWidth = width;
    int32_t result = HALCYX_RESULT_OK;
    if (format == HLQ_JIO_FMT_NONE || width <= 0) {
        hlq_jio_Image_init(&d->band, 0, 0, nullptr, HLQ_JIO_FMT_NONE);
    } else {
        // Release first, so that a larger band can take the old one's place.
        hlq_jio_Image_init(&d->band, 0, 0, nullptr, HLQ_JIO_FMT_NONE);
        result |= hlq_jio_Image_init(&d->band, width, HLQ_JIO_DRAWER_BAND_ROWS, nullptr, format);
        if (!d->band.plane0) result |= HALCYX_RESULT_NO_MEMORY;
    }
    result |= hlq_jio_ImageSizeReducer_init(&d->reducer, format, width);
    // The expander is reset to algorithm 0, so setExpAlgo has to follow init to select another.
    result |= hlq_jio_ImageSizeExpander_init(&d->expander, format, 0);
    return result;
}

int32_t hlq_jio_JpegDrawer_setExpAlgo(hlq_jio_JpegDrawer* d, int32_t algorithm) {
    return hlq_jio_ImageSizeExpander_init(&d->expander, d->format, algorithm);
}

// The width and height arguments are ignored; both values come from rect.
int32_t hlq_jio_JpegDrawer_setOutputSize(hlq_jio_JpegDrawer* d, int32_t, int32_t, const int32_t* rect) {
    if (!rect) return HALCYX_RESULT_BAD_PARAMETER;
    d->outputWidth = rect[2] - rect[0];
    d->outputHeight = rect[3] - rect[1];
    d->outputLeft = rect[0];
    d->outputTop = rect[1];
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_JpegDrawer_begin(hlq_jio_JpegDrawer* d, int32_t outputWidth, int32_t outputHeight,
                                 hlq_jio_JpegDec* decoder, int32_t sx, int32_t sy, int64_t originX, int64_t originY,
                                 const int32_t* clip) {
    return beginDrawing(d, outputWidth, outputHeight, decoder, sx, sy, originX, originY, clip, 0);
}

int32_t hlq_jio_JpegDrawer_beginForReencode(hlq_jio_JpegDrawer* d, int32_t outputWidth, int32_t outputHeight,
                                            hlq_jio_JpegDec* decoder, int32_t sx, int32_t sy, int64_t originX,
                                            int64_t originY, const int32_t* clip) {
    return beginDrawing(d, outputWidth, outputHeight, decoder, sx, sy, originX, originY, clip, 1);
}

// Progress at or above 32768 means the drawing is finished, and further calls do nothing.
int32_t hlq_jio_JpegDrawer_run(hlq_jio_JpegDrawer* d, hlq_jio_Image* output) {
    if (d->progress >= 32768) return HALCYX_RESULT_OK;
    if (!d->decoder || !output || d->y0 >= d->y1 || d->x0 >= d->x1 || !d->band.plane0) {
        d->progress = 32768;
        return HALCYX_RESULT_OK;
    }
    int32_t limit;
    bool exhausted = false;
    for (;;) {
        // limit is the output row of the band's last decoded row, capped at y1; firstServed is the
        // output row of its first. The band is drawn once it is non-empty, starts at or above
        // lastOutputRow and reaches past it. With originY = 0, sy = 16384 and band rows 0..15,
        // limit = 15 * 16384 >> 15 = 7.
        limit = static_cast<int32_t>(
            minl(static_cast<int64_t>(d->y1), (d->originY + static_cast<int64_t>(d->sy) * (d->bandBottom - 1)) >> 15));
        const int64_t firstServed = (d->originY + static_cast<int64_t>(d->sy) * d->bandTop) >> 15;
        if (d->bandBottom > d->bandTop && firstServed <= d->lastOutputRow && d->lastOutputRow < limit) break;
        if (!refill(d)) {
            // Nothing more to decode: what the band holds serves the rest.
            limit = d->y1;
            exhausted = true;
            break;
        }
    }
    draw(d, output, limit);
    d->lastOutputRow = limit;
    // Progress is the covered share of the extent in Q15: y0 = 0, y1 = 100 and limit = 7 give 7 *
    // 32768 / 100 = 2293.
    d->progress =
        exhausted ? 32768 : static_cast<int32_t>((static_cast<int64_t>(limit - d->y0) * 32768) / (d->y1 - d->y0));
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_JpegDrawer_end(hlq_jio_JpegDrawer*) { return HALCYX_RESULT_OK; }
