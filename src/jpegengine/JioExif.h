// Exif reader of the jpeg engine: parses the TIFF data of a JPEG's APP1
// segment into tag lists, one per image file directory (IFD0, Exif,
// Interoperability, GPS, IFD1), with values copied into heap blocks in the
// machine's byte order, each keeping its byte offset in the file, and reports
// where the embedded thumbnail lies. The decoder hands APP1 segments to it only
// when an Exif set is attached.
#ifndef JPEGENGINE_JIO_EXIF_H
#define JPEGENGINE_JIO_EXIF_H

#include <stdint.h>

#include "JioHeap.h"
#include "JioStream.h"

struct hlq_jio_Exif;

// One tag.
struct hlq_jio_ExifData {
    int32_t tag;
    int32_t type;    // TIFF field type 1 to 12; 7 also marks an empty entry
    int32_t offset;  // byte offset of the value in the input stream, -1 when none
    int32_t count;   // components
    int32_t size;    // bytes of the value
    uint8_t* data;   // heap block: size bytes (plus a 0 for ASCII), or null
    hlq_jio_Exif* owner;
};

// One IFD.
struct hlq_jio_Exif {
    int32_t identifier;
    int32_t used;
    int32_t capacity;
    hlq_jio_ExifData* entries;
    int32_t valueBytes;  // value bytes allocated since the last read started; below 65536
    hlq_jio_Environment* environment;
};

enum : int32_t { HLQ_JIO_EXIF_MAX_PAYLOAD = 65536 };

int32_t hlq_jio_construct_Exif(hlq_jio_Exif* exif, hlq_jio_Environment* environment);
int32_t hlq_jio_destruct_Exif(hlq_jio_Exif* exif);
int32_t hlq_jio_Exif_init(hlq_jio_Exif* exif, int32_t identifier, int32_t capacity);
int32_t hlq_jio_Exif_clear(hlq_jio_Exif* exif);
int32_t hlq_jio_Exif_add(hlq_jio_Exif* exif);
int32_t hlq_jio_Exif_find(const hlq_jio_Exif* exif, int32_t tag);
// The 32-bit value of a LONG or SLONG tag of count 1, else -1.
int32_t hlq_jio_Exif_getOffset(const hlq_jio_Exif* exif, int32_t tag);
int32_t hlq_jio_Exif_del(hlq_jio_Exif* exif, int32_t from, int32_t to);
int32_t hlq_jio_Exif_getOffsetAndDelPointerExif(hlq_jio_Exif* exif, int32_t tag);
int32_t hlq_jio_ExifData_init(hlq_jio_ExifData* entry, int32_t tag, int32_t type, int32_t count);
int32_t hlq_jio_ExifDataType_componentSize(int32_t type);
// set: IFD0, Exif, Interoperability, GPS, IFD1 (null: not wanted; IFD0
// required). thumbnail: kind (0 none, 1 strips, 2 JPEG), offset, length.
// The stream stands at the payload's start (after the segment's length).
int32_t hlq_jio_Exif_read(hlq_jio_Exif* const* set, int32_t* thumbnail, hlq_jio_IStream* stream, int32_t length);

#endif
