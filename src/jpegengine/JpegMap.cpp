/*
 * Records, stores and replays where each group of MCUs begins in a JPEG's entropy-coded data, so
 * decoding can start at any MCU without first decoding every MCU before it. A map is filled in a
 * fixed order: init sets the geometry, allocScanPos and addScanPos hold each scan's byte position,
 * allocMCUGroup sizes one slice per group and scan in two flat arrays, and begin binds a decoder
 * and restarts group counting. After that, one save call per MCU in raster order records a group's
 * bit positions, per-scan state and DC predictors each time a group starts; saveState4Enc takes
 * the encoder's values and saveState reads the decoder's scan readers. loadState seeks the bound
 * decoder's scans to a group start and skips forward to the wanted MCU, while write and read carry
 * the map in the JPM1 layout, with positions and predictors delta-coded from group to group.
 */
#include "JpegMap.h"

#include "JpegDec.h"

namespace {

// A map names at most this many scans; more could not be positioned anyway
// (the decoder's scan pool is smaller).
constexpr uint32_t kMaxScans = 256;

// The pointers are nulled after freeing, so a second call frees nothing twice.
void freeArrays(hlq_jio_JpegMap* m) {
    hlq_jio_Heap* heap = &m->environment->heap;
    if (m->scanPositions) hlq_jio_Heap_free(heap, m->scanPositions);
    if (m->groups) hlq_jio_Heap_free(heap, m->groups);
    if (m->bitPositions) hlq_jio_Heap_free(heap, m->bitPositions);
    if (m->scanStates) hlq_jio_Heap_free(heap, m->scanStates);
    m->scanPositions = nullptr;
    m->groups = nullptr;
    m->bitPositions = nullptr;
    m->scanStates = nullptr;
}

// Every field is zeroed, array pointers and baseOffset included, so callers free the arrays first.
// Only the environment survives.
void clearFields(hlq_jio_JpegMap* m) {
    hlq_jio_Environment* env = m->environment;
    hlq_jio_custom_memset(m, 0, sizeof(*m));
    m->environment = env;
    // -1 means no MCU is positioned yet; loadState tests for it before choosing to skip forward.
    m->currentMcu = -1;
}

// Reads exactly n bytes; a short read leaves zeros and answers false.
bool readExact(hlq_jio_IStream* s, void* buffer, int32_t n) {
    // A negative answer from read counts as zero bytes got, so the whole buffer is zeroed.
    const int32_t got = s->read(buffer, n);
    if (got == n) return true;
    uint8_t* b = static_cast<uint8_t*>(buffer);
    for (int32_t i = got < 0 ? 0 : got; i < n; ++i) b[i] = 0;
    return false;
}

bool readU8(hlq_jio_IStream* s, uint32_t* v) {
    uint8_t b = 0;
    const bool ok = readExact(s, &b, 1);
    *v = b;
    return ok;
}
// Big-endian: the bytes 0x01 0x02 give 258. After a short read, the value is built from the zeroed
// bytes.
bool readU16(hlq_jio_IStream* s, uint32_t* v) {
    uint8_t b[2];
    const bool ok = readExact(s, b, 2);
    *v = (static_cast<uint32_t>(b[0]) << 8) | b[1];
    return ok;
}
bool readU32(hlq_jio_IStream* s, uint32_t* v) {
    uint8_t b[4];
    const bool ok = readExact(s, b, 4);
    *v = (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
         (static_cast<uint32_t>(b[2]) << 8) | b[3];
    return ok;
}

// Big-endian output gathered in a small buffer, so that a group costs one
// write call rather than one per field.
class Writer {
public:
    explicit Writer(hlq_jio_OStream* s) : s_(s) {}
    // The buffer is flushed when all 256 bytes are taken, so any number of fields can be written
    // between explicit flushes.
    void u8(uint32_t v) {
        if (n_ >= sizeof(buf_)) flush();
        buf_[n_++] = static_cast<uint8_t>(v);
    }
    void u16(uint32_t v) {
        u8(v >> 8);
        u8(v);
    }
    void u32(uint32_t v) {
        u16(v >> 16);
        u16(v);
    }
    // After one failed write, ok_ stays false and later bytes are dropped unwritten, but the count
    // is still reset. A caller therefore sees the failure at its next ok or flush.
    bool flush() {
        if (n_ > 0 && ok_) {
            if (s_->write(buf_, static_cast<int32_t>(n_)) != static_cast<int32_t>(n_)) ok_ = false;
        }
        n_ = 0;
        return ok_;
    }
    bool ok() const { return ok_; }

private:
    hlq_jio_OStream* s_;
    uint8_t buf_[256];
    uint32_t n_ = 0;
    bool ok_ = true;
};

// Wraps modulo 2^32 through unsigned arithmetic, so the sum or difference of two positions never
// overflows a signed int. For example, wadd(0x7FFFFFFF, 1) gives INT32_MIN.
inline int32_t wsub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t wadd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The restart countdown of a scan at the first block of MCU index i.
int32_t restartCountdown(const hlq_jio_JpegDec* dec, const hlq_jio_JpegScanDec* scan, int32_t i) {
    const int32_t interval = scan->restartInterval;
    // An interval of 0 means the scan has no restart markers, and the countdown stays 0.
    if (interval <= 0) return 0;
    int64_t unit = i;
    // Otherwise the unit is the MCU index: an interleaved scan, or a single-component image,
    // counts one unit per MCU.
    if (scan->Ns == 1 && dec->componentCount > 1) {
        // A one-component scan counts its component's blocks.
        const hlq_jio_JpegComponent& c = dec->components[scan->Cs[0]];
        const int32_t hmax = dec->mcuWidth / 8;
        // The component's width is rounded up from the image width scaled by H/hmax, and its block
        // count per line is rounded up again.
        const int64_t compWidth = (static_cast<int64_t>(dec->width) * c.H + hmax - 1) / hmax;
        const int64_t blocksPerLine = (compWidth + 7) / 8;
        const int32_t column = dec->mcusPerRow > 0 ? i % dec->mcusPerRow : 0;
        const int32_t row = dec->mcusPerRow > 0 ? i / dec->mcusPerRow : 0;
        // Each MCU of the interleaved grid covers H block columns and V block rows of the
        // component. For example, width 100, mcuWidth 16 and H = V = 2 give 13 blocks per line.
        // MCU 9, with 7 MCUs per row, sits at row 1, column 2, so unit = 1·2·13 + 2·2 = 30.
        unit = static_cast<int64_t>(row) * c.V * blocksPerLine + static_cast<int64_t>(column) * c.H;
    }
    // This gives a countdown from interval down to 1. With interval 8 and unit 30: 8 − 30 % 8 = 2.
    return interval - static_cast<int32_t>(unit % interval);
}

}  // namespace

int32_t hlq_jio_construct_JpegMap(hlq_jio_JpegMap* map, hlq_jio_Environment* environment) {
    map->environment = environment;
    map->scanPositions = nullptr;
    map->groups = nullptr;
    map->bitPositions = nullptr;
    map->scanStates = nullptr;
    clearFields(map);
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_destruct_JpegMap(hlq_jio_JpegMap* map) {
    freeArrays(map);
    clearFields(map);
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_JpegMap_init(hlq_jio_JpegMap* map, int32_t width, int32_t height, int32_t mcuWidth, int32_t mcuHeight,
                             int32_t components) {
    // Frees any previous arrays and resets baseOffset to 0. If any dimension is 0, the map keeps
    // an all-zero geometry; read uses this to empty a map.
    hlq_jio_destruct_JpegMap(map);
    if (width != 0 && height != 0 && mcuWidth != 0 && mcuHeight != 0) {
        map->width = width;
        map->height = height;
        map->mcuWidth = mcuWidth;
        map->mcuHeight = mcuHeight;
        map->components = components;
    }
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_JpegMap_allocScanPos(hlq_jio_JpegMap* map, int32_t capacity) {
    hlq_jio_Heap* heap = &map->environment->heap;
    // Replaces the old positions and count. With a capacity of 0 or less, no array is left, and
    // addScanPos then answers HALCYX_RESULT_BAD_STATE.
    if (map->scanPositions) hlq_jio_Heap_free(heap, map->scanPositions);
    map->scanPositions = nullptr;
    map->scanCapacity = 0;
    map->scanCount = 0;
    if (capacity <= 0) return HALCYX_RESULT_OK;
    // The byte size is computed in 64 bits, so a large capacity cannot wrap the multiplication.
    map->scanPositions = static_cast<int32_t*>(hlq_jio_Heap_malloc(heap, 4ull * static_cast<uint32_t>(capacity)));
    if (!map->scanPositions) return HALCYX_RESULT_NO_MEMORY;
    hlq_jio_custom_memset(map->scanPositions, 0, 4 * capacity);
    map->scanCapacity = capacity;
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_JpegMap_addScanPos(hlq_jio_JpegMap* map, int32_t position) {
    if (!map->scanPositions || map->scanCount >= map->scanCapacity) return HALCYX_RESULT_BAD_STATE;
    // The stored position is the given one plus baseOffset, wrapping.
    map->scanPositions[map->scanCount++] = wadd(position, map->baseOffset);
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_JpegMap_scanPos(const hlq_jio_JpegMap* map, int32_t index) {
    if (index < 0 || index >= map->scanCount || !map->scanPositions) return HALCYX_RESULT_BAD_PARAMETER;
    return map->scanPositions[index];
}

int32_t hlq_jio_JpegMap_setOffsetForEnc(hlq_jio_JpegMap* map, int32_t offset) {
    // The offset is added to each position given to addScanPos and, multiplied by 8, to each bit
    // position saveState records. read keeps the offset across its reinitialisation.
    map->baseOffset = offset;
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_JpegMap_allocMCUGroup(hlq_jio_JpegMap* map, int32_t mcusPerGroup) {
    // Scan positions must be added first, since every group holds one slice per scan.
    if (map->scanCount < 1) return HALCYX_RESULT_BAD_STATE;
    if (mcusPerGroup < 1 || map->mcuWidth < 1 || map->mcuHeight < 1 || map->width < 1 || map->height < 1) {
        return HALCYX_RESULT_BAD_PARAMETER;
    }
    hlq_jio_Heap* heap = &map->environment->heap;
    if (map->groups) hlq_jio_Heap_free(heap, map->groups);
    if (map->bitPositions) hlq_jio_Heap_free(heap, map->bitPositions);
    if (map->scanStates) hlq_jio_Heap_free(heap, map->scanStates);
    map->groups = nullptr;
    map->bitPositions = nullptr;
    map->scanStates = nullptr;
    map->groupCount = 0;
    map->mcusPerGroup = mcusPerGroup;
    // The MCU grid is rounded up: width 100 with mcuWidth 16 gives 99/16 + 1 = 7 columns.
    map->mcuColumns = (map->width - 1) / map->mcuWidth + 1;
    map->mcuRows = (map->height - 1) / map->mcuHeight + 1;
    const int64_t mcus = static_cast<int64_t>(map->mcuColumns) * map->mcuRows;
    // Groups are rounded up too: 7 × 5 = 35 MCUs with 8 per group gives 34/8 + 1 = 5 groups, the
    // last one holding 3 MCUs.
    const int64_t groups = (mcus - 1) / mcusPerGroup + 1;
    const uint64_t slices = static_cast<uint64_t>(groups) * static_cast<uint64_t>(map->scanCount);
    // Group and slice counts must fit an int32_t; a larger count is answered as
    // HALCYX_RESULT_NO_MEMORY.
    if (groups > 0x7FFFFFFF || slices > 0x7FFFFFFF) return HALCYX_RESULT_NO_MEMORY;
    map->groups = static_cast<hlq_jio_JpegMapGroup*>(
        hlq_jio_Heap_malloc(heap, sizeof(hlq_jio_JpegMapGroup) * static_cast<uint64_t>(groups)));
    map->bitPositions = static_cast<int32_t*>(hlq_jio_Heap_malloc(heap, 4 * slices));
    map->scanStates = static_cast<int32_t*>(hlq_jio_Heap_malloc(heap, 4 * slices));
    // Allocation is all or nothing: if any of the three blocks fails, all three are freed and
    // groupCount stays 0.
    if (!map->groups || !map->bitPositions || !map->scanStates) {
        if (map->groups) hlq_jio_Heap_free(heap, map->groups);
        if (map->bitPositions) hlq_jio_Heap_free(heap, map->bitPositions);
        if (map->scanStates) hlq_jio_Heap_free(heap, map->scanStates);
        map->groups = nullptr;
        map->bitPositions = nullptr;
        map->scanStates = nullptr;
        return HALCYX_RESULT_NO_MEMORY;
    }
    map->groupCount = static_cast<int32_t>(groups);
    for (int32_t g = 0; g < map->groupCount; ++g) {
        hlq_jio_JpegMapGroup& group = map->groups[g];
        // Group g's slices are entries g·scanCount to g·scanCount + scanCount − 1 of both flat
        // arrays.
        group.bitPositions = g * map->scanCount;
        group.scanStates = g * map->scanCount;
        group.predictors[0] = group.predictors[1] = group.predictors[2] = 0;
    }
    for (uint64_t i = 0; i < slices; ++i) map->bitPositions[i] = map->scanStates[i] = 0;
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_JpegMap_begin(hlq_jio_JpegMap* map, hlq_jio_JpegDec* decoder) {
    map->decoder = decoder;
    map->currentGroup = 0;
    // A countdown of -1 makes the first save call record group 0.
    map->countdown = -1;
    map->currentMcu = -1;
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_JpegMap_saveState4Enc(hlq_jio_JpegMap* map, int32_t bitPosition, const int16_t* predictors,
                                      const int32_t* states) {
    if (!map->groups) return HALCYX_RESULT_BAD_STATE;
    // This is called once per MCU in order. With 8 MCUs per group, MCU 0 records group 0, MCUs 1
    // to 7 only count down, and MCU 8 records group 1. Group starts past groupCount record nothing
    // but still reset the countdown.
    if (map->countdown <= 0) {
        if (map->currentGroup < map->groupCount) {
            hlq_jio_JpegMapGroup& g = map->groups[map->currentGroup];
            for (int32_t s = 0; s < map->scanCount; ++s) {
                // Each scan slice of the group gets the same bit position, stored as given,
                // without baseOffset.
                map->bitPositions[g.bitPositions + s] = bitPosition;
                // Scan 0 keeps the state 0. Other scans take states[s], or 0 when states is null.
                // The predictors array is read for three entries.
                map->scanStates[g.scanStates + s] = s == 0 ? 0 : (states ? states[s] : 0);
            }
            for (int32_t c = 0; c < 3; ++c) g.predictors[c] = predictors[c];
            ++map->currentGroup;
        }
        map->countdown = map->mcusPerGroup;
    }
    --map->countdown;
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_JpegMap_saveState(hlq_jio_JpegMap* map) {
    hlq_jio_JpegDec* dec = map->decoder;
    if (!map->groups || !dec) return HALCYX_RESULT_BAD_STATE;
    if (map->countdown <= 0) {
        if (map->currentGroup < map->groupCount) {
            hlq_jio_JpegMapGroup& g = map->groups[map->currentGroup];
            // Only scans that both the decoder and the map know are recorded.
            const int32_t scans = dec->scanCount < map->scanCount ? dec->scanCount : map->scanCount;
            for (int32_t s = 0; s < scans; ++s) {
                hlq_jio_JpegScanDec* scan = &dec->scanPool[s];
                // The reader's bit position plus baseOffset in bits (the offset times 8),
                // wrapping.
                map->bitPositions[g.bitPositions + s] =
                    wadd(hlq_jio_JpegBitIStream_pos(&scan->firstReader),
                         static_cast<int32_t>(static_cast<uint32_t>(map->baseOffset) * 8u));
                // For scans after the first, the state is the scan's first EOB run count. The DC
                // predictors below come from scan 0 alone.
                map->scanStates[g.scanStates + s] = s == 0 ? 0 : scan->eobRuns[0];
            }
            if (scans > 0) {
                for (int32_t c = 0; c < 3; ++c) g.predictors[c] = dec->scanPool[0].predictors[0][c];
            }
            ++map->currentGroup;
        }
        map->countdown = map->mcusPerGroup;
    }
    --map->countdown;
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_JpegMap_loadState(hlq_jio_JpegMap* map, int32_t column, int32_t row) {
    hlq_jio_JpegDec* dec = map->decoder;
    if (!dec || !map->groups || map->mcuColumns < 1 || column < 0 || row < 0 || column >= map->mcuColumns ||
        row >= map->mcuRows) {
        return HALCYX_RESULT_BAD_PARAMETER;
    }
    // t is the raster index of the wanted MCU and g its group. at is the decoder's own raster
    // index, so the map's grid and the decoder's MCUs per row must match.
    const int32_t t = row * map->mcuColumns + column;
    const int32_t g = t / map->mcusPerGroup;
    const int32_t c = map->currentMcu;
    const int32_t at = dec->mcuRow * dec->mcusPerRow + dec->mcuColumn;
    int32_t i;
    bool lineReady = false;  // the line of the decoder's current MCU is prepared
    // The decoder can skip forward without seeking only when t lies after the last positioned MCU
    // in the same group, and the decoder has not passed t.
    if (c != -1 && c < t && g == map->currentGroup && at <= t) {
        // Same group, further on: no seek, skip forward from where the decoder stands.
        i = at;
    } else if (c != -1 && g == map->currentGroup + 1 && t == c + 1 && at == t) {
        // The next MCU opens the next group: the decoder is already there.
        map->currentGroup = g;
        map->currentMcu = t;
        // Starting a new MCU row (other than row 0) needs its line prepared before decoding.
        if (dec->mcuColumn == 0 && dec->mcuRow != 0) hlq_jio_JpegDec_nextMCULine(dec, 0);
        return HALCYX_RESULT_OK;
    } else {
        // Seek every scan to the group's first MCU.
        map->currentGroup = g;
        // This branch handles any other request, including a first call or a backward jump. It
        // restarts at the group's first MCU.
        i = g * map->mcusPerGroup;
        const hlq_jio_JpegMapGroup& group = map->groups[g];
        const int32_t scans = dec->scanCount < map->scanCount ? dec->scanCount : map->scanCount;
        for (int32_t s = 0; s < scans; ++s) {
            hlq_jio_JpegScanDec* scan = &dec->scanPool[s];
            int32_t position = map->bitPositions[group.bitPositions + s];
            // A negative stored position is clamped to 0.
            if (position < 0) position = 0;
            hlq_jio_JpegBitIStream_setPos(&scan->firstReader, position);
            if (s == 0) {
                for (int32_t k = 0; k < 3; ++k) scan->predictors[0][k] = group.predictors[k];
            } else {
                scan->eobRuns[0] = scan->eobRuns[1] = map->scanStates[group.scanStates + s];
            }
            // Restart countdowns are recomputed for the group's first MCU, because restart markers
            // do not follow group boundaries.
            const int32_t countdown = restartCountdown(dec, scan, i);
            scan->restartsToGo[0] = scan->restartsToGo[1] = countdown;
        }
        // The decoder is placed at the group's first MCU, and its line is prepared with argument
        // 1. lineReady keeps the skip loop from preparing that line a second time.
        dec->mcuRow = i / dec->mcusPerRow;
        dec->mcuColumn = i % dec->mcusPerRow;
        hlq_jio_JpegDec_nextMCULine(dec, 1);
        lineReady = true;
    }
    // Skip the MCUs before the wanted one, preparing each new line.
    while (i < t) {
        // The line test reads the decoder's column and row as skipMCU leaves them. For example,
        // with 7 MCUs per row, skipping from 0 to t = 9 prepares row 1 before MCU 7.
        if (!lineReady && dec->mcuColumn == 0 && dec->mcuRow != 0) hlq_jio_JpegDec_nextMCULine(dec, 0);
        hlq_jio_JpegDec_skipMCU(dec);
        lineReady = false;
        ++i;
    }
    // If t itself opens a row, that row is prepared here before the caller decodes it.
    if (!lineReady && dec->mcuColumn == 0 && dec->mcuRow != 0) hlq_jio_JpegDec_nextMCULine(dec, 0);
    map->currentMcu = t;
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_JpegMap_write(const hlq_jio_JpegMap* map, hlq_jio_OStream* stream) {
    if (!stream) return HALCYX_RESULT_BAD_PARAMETER;
    Writer w(stream);
    // The header is 'JPM1', width and height as u32, the MCU size and the component count as u8,
    // the scan count, one u32 per scan position, and the MCUs per group, all big-endian.
    w.u8('J'), w.u8('P'), w.u8('M'), w.u8('1');
    w.u32(static_cast<uint32_t>(map->width));
    w.u32(static_cast<uint32_t>(map->height));
    w.u8(static_cast<uint32_t>(map->mcuWidth));
    w.u8(static_cast<uint32_t>(map->mcuHeight));
    w.u8(static_cast<uint32_t>(map->components));
    w.u32(static_cast<uint32_t>(map->scanCount));
    for (int32_t s = 0; s < map->scanCount; ++s) w.u32(static_cast<uint32_t>(map->scanPositions[s]));
    w.u32(static_cast<uint32_t>(map->mcusPerGroup));
    // The header is flushed and checked first, so a failed write stops before any group is
    // written.
    if (!w.flush()) return HALCYX_RESULT_FILE_ERROR;
    int32_t previous[256];
    const int32_t scans = map->scanCount < 256 ? map->scanCount : 256;
    for (int32_t s = 0; s < scans; ++s) previous[s] = 0;
    int32_t predictors[3] = {0, 0, 0};
    // Up to three components' predictors are written, whatever the map's count.
    const int32_t components = map->components < 0 ? 0 : (map->components > 3 ? 3 : map->components);
    for (int32_t g = 0; g < map->groupCount && map->groups; ++g) {
        const hlq_jio_JpegMapGroup& group = map->groups[g];
        for (int32_t s = 0; s < scans; ++s) {
            const int32_t position = map->bitPositions[group.bitPositions + s];
            // Each position is coded as the change from the same scan's previous group, starting
            // from 0. A decrease wraps to a large unsigned value; for example, 1000 then 900 gives
            // 0xFFFFFF9C, which takes the escape.
            const uint32_t delta = static_cast<uint32_t>(wsub(position, previous[s]));
            previous[s] = position;
            // Deltas below 65535 take a u16. Larger ones are written as 65535 followed by the full
            // u32.
            if (delta < 65535) {
                w.u16(delta);
            } else {
                w.u16(65535);
                w.u32(delta);
            }
            if (s == 0) {
                for (int32_t c = 0; c < components; ++c) {
                    const int32_t d = wsub(group.predictors[c], predictors[c]);
                    predictors[c] = group.predictors[c];
                    // -128 is left out so that the byte 0x80 can serve as the escape. For example,
                    // d = -5 is written as 0xFB, and d = 200 as 0x80 0x00 0xC8. A value that does
                    // not fit 16 bits is written as 0x80, 0x8000, then the u32; 0x8000 is kept for
                    // this escape because -32768 is left out.
                    if (d >= -127 && d <= 127) {
                        w.u8(static_cast<uint32_t>(d) & 0xFF);
                    } else if (d >= -32767 && d <= 32767) {
                        w.u8(0x80);
                        w.u16(static_cast<uint32_t>(d) & 0xFFFF);
                    } else {
                        w.u8(0x80);
                        w.u16(0x8000);
                        w.u32(static_cast<uint32_t>(d));
                    }
                }
            } else {
                // Scan states are sent plain, not as deltas: one byte below 255, else 0xFF and a
                // u16 below 65535, else 0xFF, 65535 and the u32.
                const uint32_t state = static_cast<uint32_t>(map->scanStates[group.scanStates + s]);
                if (state < 255) {
                    w.u8(state);
                } else if (state < 65535) {
                    w.u8(0xFF);
                    w.u16(state);
                } else {
                    w.u8(0xFF);
                    w.u16(65535);
                    w.u32(state);
                }
            }
        }
        // Write errors are checked once per group, since Writer drops bytes after a failure.
        if (!w.ok()) return HALCYX_RESULT_FILE_ERROR;
    }
    return w.flush() ? HALCYX_RESULT_OK : HALCYX_RESULT_FILE_ERROR;
}

int32_t hlq_jio_JpegMap_read(hlq_jio_JpegMap* map, hlq_jio_IStream* stream) {
    if (!stream) return HALCYX_RESULT_BAD_PARAMETER;
    uint8_t magic[4];
    if (!readExact(stream, magic, 4) || magic[0] != 'J' || magic[1] != 'P' || magic[2] != 'M' || magic[3] != '1') {
        return HALCYX_RESULT_BAD_PARAMETER;
    }
    uint32_t width, height, mcuWidth, mcuHeight, components, scans;
    bool ok = readU32(stream, &width) && readU32(stream, &height) && readU8(stream, &mcuWidth) &&
              readU8(stream, &mcuHeight) && readU8(stream, &components) && readU32(stream, &scans);
    const int32_t base = map->baseOffset;
    // Empties the map while keeping baseOffset, which init would otherwise zero.
    hlq_jio_JpegMap_init(map, 0, 0, 0, 0, 0);
    map->baseOffset = base;
    // Only a geometry a JPEG can have is taken.
    if (!ok || width < 1 || width > 65535 || height < 1 || height > 65535 || mcuWidth < 1 || mcuHeight < 1 ||
        components > 3 || scans < 1 || scans > kMaxScans) {
        return HALCYX_RESULT_FILE_ERROR;
    }
    // The checks above bound the geometry: width and height 1 to 65535, at most three components,
    // and 1 to kMaxScans scans.
    hlq_jio_JpegMap_init(map, static_cast<int32_t>(width), static_cast<int32_t>(height), static_cast<int32_t>(mcuWidth),
                         static_cast<int32_t>(mcuHeight), static_cast<int32_t>(components));
    map->baseOffset = base;
    int32_t r = hlq_jio_JpegMap_allocScanPos(map, static_cast<int32_t>(scans));
    if (r != HALCYX_RESULT_OK) return r;
    for (uint32_t s = 0; s < scans; ++s) {
        uint32_t position;
        if (!readU32(stream, &position)) ok = false;
        // Each scan position read gets the current baseOffset added by addScanPos. A short read
        // here stores a zero position, and the cleared ok makes the read fail below.
        hlq_jio_JpegMap_addScanPos(map, static_cast<int32_t>(position));
    }
    uint32_t perGroup;
    // MCUs per group must be 1 to 0x7FFFFFFF. On failure, the map is emptied but baseOffset is
    // kept.
    if (!ok || !readU32(stream, &perGroup) || perGroup < 1 || perGroup > 0x7FFFFFFF) {
        hlq_jio_destruct_JpegMap(map);
        map->baseOffset = base;
        return HALCYX_RESULT_FILE_ERROR;
    }
    r = hlq_jio_JpegMap_allocMCUGroup(map, static_cast<int32_t>(perGroup));
    if (r != HALCYX_RESULT_OK) {
        hlq_jio_destruct_JpegMap(map);
        map->baseOffset = base;
        return r;
    }
    int32_t previous[kMaxScans];
    for (uint32_t s = 0; s < scans; ++s) previous[s] = 0;
    int32_t predictors[3] = {0, 0, 0};
    // Decoding mirrors write's layout and stops at the first short read.
    for (int32_t g = 0; g < map->groupCount && ok; ++g) {
        hlq_jio_JpegMapGroup& group = map->groups[g];
        for (int32_t s = 0; s < map->scanCount && ok; ++s) {
            uint32_t delta;
            ok = readU16(stream, &delta);
            if (ok && delta == 65535) ok = readU32(stream, &delta);
            previous[s] = wadd(previous[s], static_cast<int32_t>(delta));
            map->bitPositions[group.bitPositions + s] = previous[s];
            if (s == 0) {
                for (int32_t c = 0; c < map->components && ok; ++c) {
                    uint32_t b;
                    ok = readU8(stream, &b);
                    // The byte is sign-extended, so 0xFB gives -5. 0x80 is the escape to a 16-bit
                    // delta, and 0x8000 the escape to a 32-bit delta.
                    int32_t d = static_cast<int8_t>(static_cast<uint8_t>(b));
                    if (ok && b == 0x80) {
                        uint32_t v;
                        ok = readU16(stream, &v);
                        d = static_cast<int16_t>(static_cast<uint16_t>(v));
                        if (ok && v == 0x8000) {
                            ok = readU32(stream, &v);
                            d = static_cast<int32_t>(v);
                        }
                    }
                    // Each predictor delta is added to the previous group's value, wrapping, as
                    // write subtracted it.
                    predictors[c] = wadd(predictors[c], d);
                    group.predictors[c] = predictors[c];
                }
            } else {
                uint32_t state;
                ok = readU8(stream, &state);
                // A state byte of 255 is followed by a u16, and a u16 of 65535 by a full u32.
                if (ok && state == 255) {
                    ok = readU16(stream, &state);
                    if (ok && state == 65535) ok = readU32(stream, &state);
                }
                map->scanStates[group.scanStates + s] = static_cast<int32_t>(state);
            }
        }
    }
    if (!ok) {
        // A map that ends early is not used at all.
        hlq_jio_destruct_JpegMap(map);
        map->baseOffset = base;
        return HALCYX_RESULT_FILE_ERROR;
    }
    return HALCYX_RESULT_OK;
}
