// The square raster-tile grid of the map control that draws without GL: the
// tile id CGridID with its two text keys, the reference-counted tile raster
// CGGridDrawLayerMan, and the stateless helpers of CGMapDataUtil (the tiles
// covering a rectangle, tile images decoded into 32-bit pixels, substitute
// images cut from an ancestor tile, key parsing and point conversion) with the
// quick sort CGMapQSorter that orders tiles nearest first.
//
// The tile layers and the data engine of that control call these on its load
// thread; nothing here keeps state between calls, so any thread may use them.
#ifndef VI_FRAMEWORK_VIEW_GMAPDATAUTIL_H
#define VI_FRAMEWORK_VIEW_GMAPDATAUTIL_H

#include <cstdint>

#include "data/MapStatus.h"
#include "vos/VGeometry.h"
#include "vos/VString.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

using _tamsu_vi::CVArray;
using _tamsu_vi::CVString;

// One 256-pixel tile of the grid. Two ids are equal when level, x and y are;
// the bound is carried along but not compared.
class CGridID {
public:
    CGridID() = default;
    CGridID(const CGridID& o) = default;
    CGridID& operator=(const CGridID& o) = default;

    bool operator==(const CGridID& o) const { return this == &o || (level == o.level && x == o.x && y == o.y); }
    bool operator!=(const CGridID& o) const { return !(*this == o); }

    // "x_y", the key the tile is requested under; answers 1.
    int GetReqID(CVString& text) const;
    // "level_x_y", the key the tile is cached under; answers 1.
    int GetCacheID(CVString& text) const;

    int32_t level = 0;         // 18 at most
    int32_t x = 0;             // column
    int32_t y = 0;             // row
    CVRect bound{0, 0, 0, 0};  // map units; top is the larger y
};
static_assert(sizeof(CGridID) == 28, "three words and a four-word rectangle");

// A decoded tile image handed over by its producer.
struct tagGGridImage {
    CGridID id;
    int32_t srcLevel = 0;             // the level the pixels were made at
    unsigned char* pixels = nullptr;  // 32-bit pixels
    int32_t length = 0;               // bytes
};

// One tile's raster: 256 x 256 32-bit pixels, owned, freed when the last
// reference goes.
class CGGridDrawLayerMan {
public:
    CGGridDrawLayerMan() = default;
    ~CGGridDrawLayerMan() { ReleaseData(); }
    CGGridDrawLayerMan(const CGGridDrawLayerMan&) = delete;
    CGGridDrawLayerMan& operator=(const CGGridDrawLayerMan&) = delete;

    // Takes the id, the source level, the buffer (ownership passes here; a
    // buffer held before is freed) and its length.
    void SetGridImage(tagGGridImage& image);
    // The holder is its own image record.
    CGGridDrawLayerMan* GetGridImage() { return this; }
    void IncreaseRef() { ++m_iRef; }
    // Frees the pixels once the count falls below 1.
    void DecreaseRef();
    // Frees the pixels (CVMem) and clears the pointer.
    void ReleaseData();

    CGridID m_id;
    int32_t m_iSrcLevel = 0;
    unsigned char* m_pData = nullptr;  // CVMem block
    int32_t m_iDataLen = 0;            // bytes
    int32_t m_iRef = 0;
};

// The comparison QSort calls: negative, zero or positive.
using GMapCompareFunc = int (*)(const void* a, const void* b, void* context);

// Quick sort of fixed-size records on an explicit stack, so its depth never
// depends on the data.
class CGMapQSorter {
public:
    virtual ~CGMapQSorter() = default;
    // Sorts count records of size bytes at base in the order of compare.
    void QSort(void* base, unsigned int count, unsigned int size, void* context, GMapCompareFunc compare);

private:
    // Moves the greatest record (the last of equal ones) to the end, range by
    // shrinking range.
    static void ShortSort(char* lo, char* hi, unsigned int size, void* context, GMapCompareFunc compare);
    static void Swap(char* a, char* b, unsigned int size);
};

// -1 when a's bound centre is nearer to point (a CVPoint) than b's, 1 when
// b's is, 0 when equally near or either is null; distances are |dx| + |dy|.
int GMAPCallBack_Compare_ID(const void* a, const void* b, void* point);

class CGMapDataUtil {
public:
    // x = the integer at the start of key; with an underscore, y = the integer
    // after the first one and the answer is 1; otherwise 0 (x still set).
    static int UnFormatXYKey(const CVString& key, int& x, int& y);
    // A new 32-bit pixel buffer (CVMem, the caller's) decoded from data, its
    // length in bytes in length; null for data it cannot read. Type 1 is PNG,
    // type 2 JPEG; the 6-byte placeholder "tamsu\0" gives a plain tile of the
    // background colour of level.
    static unsigned char* NewPic(int& length, const unsigned char* data, int dataLen, int level, int type);
    // Cuts target's area out of the ancestor tile source and stretches it
    // over target's 256 x 256 pixels; 1 when target has pixels then, 0 when
    // nothing was made (no source pixels, a source that is not a whole
    // 256 x 256 tile, or a target outside the source).
    static int GetThumbilPic(CGGridDrawLayerMan* target, CGGridDrawLayerMan* source);
    // The tiles of level (above 18 taken as 18) covering rect, nearest to
    // the centre of the grid first; 0 when there are none.
    static int QueryIDSet(int level, const CVRect* rect, CVArray<CGridID>& ids);

    // Screen pixel to map point and back, ignoring rotation and tilt; both
    // answer 1.
    static int ScrPtToGeoPoint(const CMapStatus& status, const CVPoint& screen, _tamsu_vi::_VDPoint& map);
    static int GeoPointToScrpt(const CMapStatus& status, const _tamsu_vi::_VDPoint& map, CVPoint& screen);
    // The screen point of a map point given in hundredths of map units.
    static CVPoint Geo100PointToScrpt(const CMapStatus& status, const CVPoint& point);
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_GMAPDATAUTIL_H
