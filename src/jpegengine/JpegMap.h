// The JPM1 map: a random-access index of a JPEG's entropy-coded data. A JPEG
// can only be decoded from the start of a scan, so cutting a region out of a
// large picture would mean decoding everything above it. While the encoder
// writes a JPEG it records, for every group of 16 MCUs, the bit position of
// the group's first MCU in each scan and the DC predictors there; a later
// decode with the map places the decoder at the group holding the wanted MCU
// and decodes only from there. The decoder can record the same map while it
// reads a JPEG. Saved beside the JPEG as a "JPM1" file or memory block.
#ifndef JPEGENGINE_JPEG_MAP_H
#define JPEGENGINE_JPEG_MAP_H

#include <stdint.h>

#include "JioHeap.h"
#include "JioStream.h"

struct hlq_jio_JpegDec;

// One group of MCUs: where its slices of the two arrays start, and scan 0's
// DC predictors at its first MCU. Indexes rather than pointers keep the record
// five words on every target.
struct hlq_jio_JpegMapGroup {
    int32_t bitPositions;  // index of the group's first entry in the bit-position array
    int32_t scanStates;    // index of the group's first entry in the scan-state array
    int32_t predictors[3];
};
static_assert(sizeof(hlq_jio_JpegMapGroup) == 20, "five words");

struct hlq_jio_JpegMap {
    int32_t baseOffset;     // bytes added to every scan position recorded or read
    int32_t width, height;  // pixels of the JPEG
    int32_t mcuWidth, mcuHeight;
    int32_t components;  // DC predictors kept for scan 0
    int32_t scanCapacity, scanCount;
    int32_t* scanPositions;  // stream position of each scan's SOS marker
    int32_t mcusPerGroup;
    int32_t mcuColumns, mcuRows;
    int32_t groupCount;
    hlq_jio_JpegMapGroup* groups;
    int32_t currentGroup;      // index of the group being saved into or loaded from
    int32_t countdown;         // saving: MCUs left before the next group starts
    int32_t currentMcu;        // loading: the MCU the decoder was last placed at, -1 after begin
    int32_t* bitPositions;     // scanCount x groupCount, group-major: absolute bit positions
    int32_t* scanStates;       // scanCount x groupCount: later scans' end-of-band runs
    hlq_jio_JpegDec* decoder;  // the decoder that saves into or loads from the map, or null
    hlq_jio_Environment* environment;
};

int32_t hlq_jio_construct_JpegMap(hlq_jio_JpegMap* map, hlq_jio_Environment* environment);
int32_t hlq_jio_destruct_JpegMap(hlq_jio_JpegMap* map);
// Frees everything; stores the geometry when width, height and MCU size are all non-zero.
int32_t hlq_jio_JpegMap_init(hlq_jio_JpegMap* map, int32_t width, int32_t height, int32_t mcuWidth, int32_t mcuHeight,
                             int32_t components);
int32_t hlq_jio_JpegMap_allocScanPos(hlq_jio_JpegMap* map, int32_t capacity);
// Appends position + base offset; HALCYX_RESULT_BAD_STATE when full.
int32_t hlq_jio_JpegMap_addScanPos(hlq_jio_JpegMap* map, int32_t position);
// The stored position, or HALCYX_RESULT_BAD_PARAMETER outside 0 .. scan count - 1.
int32_t hlq_jio_JpegMap_scanPos(const hlq_jio_JpegMap* map, int32_t index);
int32_t hlq_jio_JpegMap_setOffsetForEnc(hlq_jio_JpegMap* map, int32_t offset);
// Groups of mcusPerGroup MCUs over the geometry, for every scan recorded so far.
int32_t hlq_jio_JpegMap_allocMCUGroup(hlq_jio_JpegMap* map, int32_t mcusPerGroup);
int32_t hlq_jio_JpegMap_begin(hlq_jio_JpegMap* map, hlq_jio_JpegDec* decoder);
// The encoder's save before every MCU: bit position, three DC predictors and
// the later scans' states (a single scan here).
int32_t hlq_jio_JpegMap_saveState4Enc(hlq_jio_JpegMap* map, int32_t bitPosition, const int16_t* predictors,
                                      const int32_t* states);
// The decoder's save before every MCU in record mode.
int32_t hlq_jio_JpegMap_saveState(hlq_jio_JpegMap* map);
// Positions the decoder at MCU (column, row): from the group's saved state,
// then skipping the MCUs between.
int32_t hlq_jio_JpegMap_loadState(hlq_jio_JpegMap* map, int32_t column, int32_t row);
// Writes the JPM1 form; HALCYX_RESULT_FILE_ERROR as soon as a write comes short.
int32_t hlq_jio_JpegMap_write(const hlq_jio_JpegMap* map, hlq_jio_OStream* stream);
// Reads the JPM1 form. HALCYX_RESULT_BAD_PARAMETER for a wrong magic;
// HALCYX_RESULT_FILE_ERROR for a geometry that cannot be a JPEG's or data that
// ends early (the map is then left empty).
int32_t hlq_jio_JpegMap_read(hlq_jio_JpegMap* map, hlq_jio_IStream* stream);

#endif
