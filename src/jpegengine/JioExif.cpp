/*
 * Parses the TIFF data of an Exif APP1 payload into fixed-capacity entry arrays, one hlq_jio_Exif
 * per IFD, with each value in its own heap block. hlq_jio_Exif_read copies the payload into a
 * zeroed scratch block, checks its signature and byte-order mark, and walks IFD0 with readIfd.
 * Pointer tags found there are read with hlq_jio_Exif_getOffset, deleted from their list and
 * followed into the other sets. Each value is created by hlq_jio_ExifData_init, which charges its
 * bytes to the owning set's valueBytes budget. Sets must be sized with hlq_jio_Exif_init before a
 * read, because readIfd never grows them.
 */
#include "JioExif.h"

namespace {

// Frees the value block through the owner's heap and resets the value fields; tag and type are
// left as they are.
void releaseValue(hlq_jio_ExifData* e) {
    if (e->data && e->owner && e->owner->environment) hlq_jio_Heap_free(&e->owner->environment->heap, e->data);
    e->data = nullptr;
    e->offset = -1;
    e->size = 0;
    e->count = 0;
}

// Type 7 with count 0 marks an empty slot. owner must be set because hlq_jio_ExifData_init
// allocates and charges bytes through it.
void makeEmpty(hlq_jio_ExifData* e, hlq_jio_Exif* owner) {
    e->tag = 0;
    e->type = 7;
    e->offset = -1;
    e->count = 0;
    e->size = 0;
    e->data = nullptr;
    e->owner = owner;
}

// Walks every slot up to capacity, not only the used ones, then returns the array through
// freeRecord because it came from mallocRecord.
void releaseAll(hlq_jio_Exif* exif) {
    for (int32_t i = 0; i < exif->capacity; ++i) releaseValue(&exif->entries[i]);
    if (exif->entries) hlq_jio_Heap_freeRecord(&exif->environment->heap, exif->entries);
    exif->entries = nullptr;
}

// The TIFF data of one APP1 payload held in the scratch block.
struct Tiff {
    const uint8_t* block;  // payload start
    int64_t length;        // payload bytes
    bool bigEndian;
    int32_t streamBase;  // stream position of the TIFF header

    // True when [offset, offset + size) of the TIFF data lies inside the payload.
    bool inside(int64_t offset, int64_t size) const { return offset >= 0 && size >= 0 && 6 + offset + size <= length; }
    // Offsets count from the TIFF header, which sits 6 bytes into the payload after the signature;
    // bounds are left to inside(). Example: the bytes 01 02 read as 0x0102 big-endian and as
    // 0x0201 little-endian.
    uint32_t u16(int64_t offset) const {
        const uint8_t* p = block + 6 + offset;
        return bigEndian ? (p[0] << 8) | p[1] : (p[1] << 8) | p[0];
    }
    // The top byte is widened to unsigned first so that a set high bit is not shifted as a signed
    // int.
    uint32_t u32(int64_t offset) const {
        const uint8_t* p = block + 6 + offset;
        return bigEndian ? (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]
                         : (static_cast<uint32_t>(p[3]) << 24) | (p[2] << 16) | (p[1] << 8) | p[0];
    }
};

// Reads one IFD at TIFF offset o; with next set, also its next-IFD offset.
int32_t readIfd(hlq_jio_Exif* exif, const Tiff& t, int64_t o, uint32_t* next) {
    // A directory is a 2-byte entry count followed by 12-byte entries, each holding tag, type,
    // count and a 4-byte value-or-offset field.
    if (!t.inside(o, 2)) return HALCYX_RESULT_FILE_ERROR;
    const uint32_t n = t.u16(o);
    for (uint32_t i = 0; i < n; ++i) {
        // used is advanced before the entry is filled, so an entry that fails later still counts.
        // A directory with more entries than capacity stops with BAD_STATE and keeps the entries
        // read so far.
        if (exif->used >= exif->capacity) return HALCYX_RESULT_BAD_STATE;
        hlq_jio_ExifData* e = &exif->entries[exif->used++];
        // Example: o = 8 and i = 2 give at = 8 + 2 + 24 = 34.
        const int64_t at = o + 2 + 12 * static_cast<int64_t>(i);
        if (!t.inside(at, 8)) return HALCYX_RESULT_FILE_ERROR;
        const int32_t tag = static_cast<int32_t>(t.u16(at));
        const int32_t type = static_cast<int32_t>(t.u16(at + 2));
        const uint32_t count = t.u32(at + 4);
        if (count > 0x7FFFFFFFu) return HALCYX_RESULT_FILE_ERROR;
        int32_t r = hlq_jio_ExifData_init(e, tag, type, static_cast<int32_t>(count));
        if (r != HALCYX_RESULT_OK) return r;
        if (count == 0) continue;
        const int32_t unit = hlq_jio_ExifDataType_componentSize(type);
        const int64_t size = static_cast<int64_t>(unit) * count;
        int64_t start;
        // Values of at most 4 bytes sit in the entry's own value field; larger ones lie elsewhere,
        // and that field holds their offset. Example: a 2-byte type with count 2 is inline, while
        // count 3 (6 bytes) is referenced.
        if (size <= 4) {
            start = at + 8;
            if (!t.inside(start, size)) return HALCYX_RESULT_FILE_ERROR;
        } else {
            if (!t.inside(at + 8, 4)) return HALCYX_RESULT_FILE_ERROR;
            start = t.u32(at + 8);
        }
        if (!t.inside(start, size)) return HALCYX_RESULT_FILE_ERROR;
        // streamBase is the TIFF header's stream position, so offset becomes the value's position
        // in the input stream.
        e->offset = static_cast<int32_t>(t.streamBase + start);
        hlq_jio_custom_memcpy(e->data, t.block + 6 + start, static_cast<int32_t>(size));
        // Text gets a terminating zero in the extra byte that hlq_jio_ExifData_init reserved for
        // type 2.
        if (type == 2) e->data[size] = 0;
        // Converts to machine order in place: each 2-byte unit is swapped, and 4- and 8-byte units
        // are swapped as 4-byte words.
        if (t.bigEndian && (unit == 2 || unit == 4 || unit == 8)) {
            for (int64_t k = 0; k < size; k += (unit == 2 ? 2 : 4)) {
                if (unit == 2) {
                    hlq_jio_swapbo2(e->data + k);
                } else {
                    hlq_jio_swapbo4(e->data + k);
                }
            }
        }
    }
    // The next-IFD offset follows the last entry. The caller treats 0 as having no IFD1.
    if (next) {
        const int64_t at = o + 2 + 12 * static_cast<int64_t>(n);
        if (!t.inside(at, 4)) return HALCYX_RESULT_FILE_ERROR;
        *next = t.u32(at);
    }
    return HALCYX_RESULT_OK;
}

}  // namespace

int32_t hlq_jio_construct_Exif(hlq_jio_Exif* exif, hlq_jio_Environment* environment) {
    exif->identifier = 0;
    exif->used = 0;
    exif->capacity = 0;
    exif->entries = nullptr;
    exif->valueBytes = 0;
    exif->environment = environment;
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_destruct_Exif(hlq_jio_Exif* exif) {
    releaseAll(exif);
    exif->capacity = 0;
    exif->identifier = 0;
    exif->used = 0;
    return HALCYX_RESULT_OK;
}

// Replaces any previous array. On allocation failure capacity stays 0, so later releases touch
// nothing.
int32_t hlq_jio_Exif_init(hlq_jio_Exif* exif, int32_t identifier, int32_t capacity) {
    if (capacity < 0) return HALCYX_RESULT_BAD_PARAMETER;
    releaseAll(exif);
    exif->identifier = identifier;
    exif->used = 0;
    exif->capacity = 0;
    if (capacity > 0) {
        exif->entries = static_cast<hlq_jio_ExifData*>(hlq_jio_Heap_mallocRecord(
            &exif->environment->heap, sizeof(hlq_jio_ExifData) * static_cast<uint64_t>(capacity)));
        if (!exif->entries) return HALCYX_RESULT_NO_MEMORY;
        for (int32_t i = 0; i < capacity; ++i) makeEmpty(&exif->entries[i], exif);
        exif->capacity = capacity;
    }
    return HALCYX_RESULT_OK;
}

// Keeps the array and capacity. valueBytes is not reset here; only hlq_jio_Exif_read resets it.
int32_t hlq_jio_Exif_clear(hlq_jio_Exif* exif) {
    for (int32_t i = 0; i < exif->capacity; ++i) {
        releaseValue(&exif->entries[i]);
        makeEmpty(&exif->entries[i], exif);
    }
    exif->used = 0;
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_Exif_add(hlq_jio_Exif* exif) {
    if (exif->used >= exif->capacity) return HALCYX_RESULT_BAD_STATE;
    ++exif->used;
    return HALCYX_RESULT_OK;
}

// Linear search over the used entries. Returns the first match for a repeated tag, and returns
// used rather than -1 when the tag is absent.
int32_t hlq_jio_Exif_find(const hlq_jio_Exif* exif, int32_t tag) {
    for (int32_t i = 0; i < exif->used; ++i) {
        if (exif->entries[i].tag == tag) return i;
    }
    return exif->used;
}

int32_t hlq_jio_Exif_getOffset(const hlq_jio_Exif* exif, int32_t tag) {
    const int32_t i = hlq_jio_Exif_find(exif, tag);
    if (i >= exif->used) return -1;
    const hlq_jio_ExifData& e = exif->entries[i];
    // readIfd has already converted the value to machine order, so a plain copy reads it.
    if ((e.type != 4 && e.type != 9) || e.count != 1 || !e.data) return -1;
    int32_t v;
    hlq_jio_custom_memcpy(&v, e.data, 4);
    return v;
}

// Clamps [from, to) to the used range, frees the removed values, shifts the tail down by struct
// copy, then empties the vacated slots so that no block is referenced twice. Example: used 5,
// del(1, 3) frees entries 1 and 2, moves 3 and 4 down to 1 and 2, empties 3 and 4, and leaves used
// at 3.
int32_t hlq_jio_Exif_del(hlq_jio_Exif* exif, int32_t from, int32_t to) {
    if (from < 0) from = 0;
    if (to > exif->used) to = exif->used;
    if (from >= to) return HALCYX_RESULT_OK;
    const int32_t removed = to - from;
    for (int32_t i = from; i < to; ++i) releaseValue(&exif->entries[i]);
    for (int32_t i = from; i + removed < exif->used; ++i) exif->entries[i] = exif->entries[i + removed];
    for (int32_t i = exif->used - removed; i < exif->used; ++i) makeEmpty(&exif->entries[i], exif);
    exif->used -= removed;
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_Exif_getOffsetAndDelPointerExif(hlq_jio_Exif* exif, int32_t tag) {
    // The value is read before the delete, because deleting frees it.
    const int32_t value = hlq_jio_Exif_getOffset(exif, tag);
    const int32_t i = hlq_jio_Exif_find(exif, tag);
    if (i < exif->used) hlq_jio_Exif_del(exif, i, i + 1);
    return value;
}

int32_t hlq_jio_ExifDataType_componentSize(int32_t type) {
    static const int8_t kSizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return (type >= 1 && type <= 12) ? kSizes[type] : 0;
}

// The entry stays at type 7 and count 0 until allocation succeeds, so every failure leaves it
// without a value.
int32_t hlq_jio_ExifData_init(hlq_jio_ExifData* e, int32_t tag, int32_t type, int32_t count) {
    if (e->count != 0 || e->data) releaseValue(e);
    e->type = 7;
    e->count = 0;
    if (type < 1 || type > 12 || count < 0) return HALCYX_RESULT_BAD_PARAMETER;
    const int64_t size = static_cast<int64_t>(hlq_jio_ExifDataType_componentSize(type)) * count;
    // Example: type 2 with count 5 gives size 5 and block 6.
    const int64_t block = size + (type == 2 ? 1 : 0);
    e->tag = tag;
    hlq_jio_Exif* owner = e->owner;
    // All values of one set must stay under 65536 bytes in total; a value that would reach that
    // limit is refused as a file error.
    if (block >= 65536 || (owner && owner->valueBytes + block >= 65536)) return HALCYX_RESULT_FILE_ERROR;
    if (owner) owner->valueBytes += static_cast<int32_t>(block);
    if (block == 0) return HALCYX_RESULT_OK;
    if (!owner || !owner->environment) return HALCYX_RESULT_NO_MEMORY;
    e->data = static_cast<uint8_t*>(hlq_jio_Heap_malloc(&owner->environment->heap, static_cast<uint64_t>(block)));
    if (!e->data) return HALCYX_RESULT_NO_MEMORY;
    e->size = static_cast<int32_t>(size);
    e->type = type;
    e->count = count;
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_Exif_read(hlq_jio_Exif* const* set, int32_t* thumbnail, hlq_jio_IStream* stream, int32_t length) {
    hlq_jio_Exif* ifd0 = set ? set[0] : nullptr;
    // Lengths below the smallest payload are refused before anything is read.
    if (!ifd0 || !stream || length > HLQ_JIO_EXIF_MAX_PAYLOAD || length < 0) return HALCYX_RESULT_BAD_PARAMETER;
    // The scratch block always has the maximum size and is zeroed, so payload bytes that were not
    // delivered read as zero.
    uint8_t* block = static_cast<uint8_t*>(hlq_jio_Heap_malloc(&ifd0->environment->heap, HLQ_JIO_EXIF_MAX_PAYLOAD));
    if (!block) return HALCYX_RESULT_NO_MEMORY;
    hlq_jio_custom_memset(block, 0, HLQ_JIO_EXIF_MAX_PAYLOAD);
    // p is the payload's stream position; TIFF offsets plus p + 6 give stream offsets.
    const int32_t p = stream->tell();
    if (length > 0) stream->read(block, length);
    // Resets the value budgets for this payload; set must have five elements.
    for (int32_t i = 0; i < 5; ++i) {
        if (set[i]) set[i]->valueBytes = 0;
    }
    int32_t result = HALCYX_RESULT_OK;
    static const uint8_t kExif[6] = {0x45, 0x78, 0x69, 0x66, 0, 0};
    Tiff t{block, length, false, p + 6};
    // Requires the six-byte signature, then one of the two TIFF byte-order marks.
    if (length < 10 || hlq_jio_custom_memcmp(block, kExif, 6) != 0) {
        result = HALCYX_RESULT_FILE_ERROR;
    } else if (block[6] == 0x49 && block[7] == 0x49 && block[8] == 0x2A && block[9] == 0x00) {
        t.bigEndian = false;
    } else if (block[6] == 0x4D && block[7] == 0x4D && block[8] == 0x00 && block[9] == 0x2A) {
        t.bigEndian = true;
    } else {
        result = HALCYX_RESULT_FILE_ERROR;
    }
    // Four more bytes are needed for the IFD0 offset, which is read next.
    if (result == HALCYX_RESULT_OK && length < 14) result = HALCYX_RESULT_FILE_ERROR;
    if (result != HALCYX_RESULT_OK) {
        hlq_jio_Heap_free(&ifd0->environment->heap, block);
        return result;
    }
    uint32_t next = 0;
    // Errors are ORed together, so the result is nonzero if any directory fails, while later
    // directories are still tried.
    result |= readIfd(ifd0, t, t.u32(4), &next);
    const int32_t exifOffset = hlq_jio_Exif_getOffsetAndDelPointerExif(ifd0, 0x8769);
    if (exifOffset > 0 && set[1]) {
        result |= readIfd(set[1], t, exifOffset, nullptr);
        const int32_t interop = hlq_jio_Exif_getOffsetAndDelPointerExif(set[1], 0xA005);
        if (interop > 0 && set[2]) result |= readIfd(set[2], t, interop, nullptr);
    }
    const int32_t gps = hlq_jio_Exif_getOffsetAndDelPointerExif(ifd0, 0x8825);
    if (gps > 0 && set[3]) result |= readIfd(set[3], t, gps, nullptr);
    if (thumbnail) thumbnail[0] = thumbnail[1] = thumbnail[2] = 0;
    if (next != 0 && set[4]) {
        result |= readIfd(set[4], t, next, nullptr);
        // A thumbnail is reported only when both tags are present and the data lies inside the
        // payload. Example: a = 100, b = 2000, length 3000 give 106 < 3000 and 2106 <= 3000, so p
        // + 106 is reported.
        auto place = [&](int32_t offsetTag, int32_t lengthTag, int32_t kind) {
            const int64_t a = hlq_jio_Exif_getOffset(set[4], offsetTag);
            const int64_t b = hlq_jio_Exif_getOffset(set[4], lengthTag);
            if (a > 0 && b > 0 && 6 + a < length && 6 + a + b <= length && thumbnail) {
                thumbnail[0] = kind;
                thumbnail[1] = static_cast<int32_t>(p + 6 + a);
                thumbnail[2] = static_cast<int32_t>(b);
            }
        };
        // When both forms are present, the strip tags, placed last, win.
        place(0x0201, 0x0202, 2);
        place(0x0111, 0x0117, 1);
    }
    hlq_jio_Heap_free(&ifd0->environment->heap, block);
    return result;
}
