// Grid tile ids, tile rasters and the helpers of the map control that draws
// without GL.
#include "view/GMapDataUtil.h"

#include <cstdlib>
#include <cstring>

#include "com/gdi/GDIImage.h"
#include "com/gdi/VDC.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

namespace {

constexpr int32_t kTileSide = 256;
constexpr int32_t kTileBytes = kTileSide * kTileSide * 4;  // 262,144
constexpr int64_t kWorldHalf = 33554432;                   // 2^25 map units
// Passed to StretchBlt as its raster operation.
constexpr unsigned long kSrcCopy = 0xCC0020ul;
// Placeholder tiles take the map's background: lighter when zoomed in.
constexpr uint32_t kPlaceholderFar = 0xFFF2F0EBu;   // below level 10
constexpr uint32_t kPlaceholderNear = 0xFFF5F3F0u;  // level 10 and above

}  // namespace

// ---------------------------------------------------------------- ids

int CGridID::GetReqID(CVString& text) const {
    // The level is left out of this key: for example, x = 3 and y = -2 give "3_-2" at every level.
    text.Format(VTEXT("%d_%d"), x, y);
    return 1;
}

int CGridID::GetCacheID(CVString& text) const {
    // For example, level 12, x = 3 and y = -2 give "12_3_-2", so the same column and row at two
    // levels stay apart in the cache.
    text.Format(VTEXT("%d_%d_%d"), level, x, y);
    return 1;
}

// ---------------------------------------------------------------- rasters

void CGGridDrawLayerMan::SetGridImage(tagGGridImage& image) {
    // Freeing only when the pointer differs keeps the buffer alive when the same one is handed in
    // again.
    if (m_pData != image.pixels) ReleaseData();
    m_id = image.id;
    m_iSrcLevel = image.srcLevel;
    m_pData = image.pixels;
    m_iDataLen = image.length;
}

void CGGridDrawLayerMan::DecreaseRef() {
    // The count is lowered first: going from 1 to 0 frees the pixels, and so does any further call
    // that takes it below 0.
    if (--m_iRef < 1) ReleaseData();
}

void CGGridDrawLayerMan::ReleaseData() {
    if (m_pData != nullptr) _tamsu_vi::CVMem::Deallocate(m_pData);
    // Clearing the pointer means a later ReleaseData, such as the destructor's, does nothing.
    m_pData = nullptr;
}

// ---------------------------------------------------------------- sorting

void CGMapQSorter::Swap(char* a, char* b, unsigned int size) {
    // Swapping a record with itself would leave it unchanged, so the loop is skipped.
    if (a == b) return;
    for (unsigned int i = 0; i < size; ++i) {
        const char t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

// This is a selection sort: each pass moves the greatest record of lo..hi to hi and shrinks the
// range by one record.
void CGMapQSorter::ShortSort(char* lo, char* hi, unsigned int size, void* context, GMapCompareFunc compare) {
    while (hi > lo) {
        char* max = lo;
        for (char* p = lo + size; p <= hi; p += size)
            if (compare(p, max, context) >= 0) max = p;
        Swap(max, hi, size);
        hi -= size;
    }
}

void CGMapQSorter::QSort(void* base, unsigned int count, unsigned int size, void* context, GMapCompareFunc compare) {
    // Fewer than two records, a zero size or a missing base or compare leaves the data untouched.
    if (base == nullptr || compare == nullptr || size == 0 || count < 2) return;
    // The smaller side is sorted first and the larger one waits, so at most
    // log2(count) ranges ever wait: 30 is enough for any 32-bit count.
    char* loStack[30];
    char* hiStack[30];
    int pending = 0;
    char* lo = static_cast<char*>(base);
    // hi points at the first byte of the last record, not one past it.
    char* hi = lo + static_cast<size_t>(size) * (count - 1);
    for (;;) {
        // n counts records inclusively; for example, lo == hi gives 1.
        const size_t n = static_cast<size_t>(hi - lo) / size + 1;
        // Ranges of up to 8 records skip partitioning.
        if (n <= 8) {
            ShortSort(lo, hi, size, context, compare);
        } else {
            // The middle record becomes the pivot and is parked at lo; for n = 9 that is record 4.
            Swap(lo + (n / 2) * size, lo, size);
            char* left = lo;
            // right starts one record past hi because the do-while steps back before its first
            // compare.
            char* right = hi + size;
            for (;;) {
                // left stops at the first record greater than the pivot, or after passing hi.
                do left += size;
                while (left <= hi && compare(left, lo, context) <= 0);
                // right stops at the first record smaller than the pivot, or when it reaches lo.
                do right -= size;
                while (right > lo && compare(right, lo, context) >= 0);
                // Crossed scans mean every record is on its side of the split.
                if (right < left) break;
                Swap(left, right, size);
            }
            // The pivot moves to right, its final position, which neither side includes.
            Swap(lo, right, size);
            // lo .. right - 1 are not greater than the pivot, left .. hi not
            // smaller.
            const bool leftLarger = right - size - lo >= hi - left;
            char* bigLo = leftLarger ? lo : left;
            char* bigHi = leftLarger ? right - size : hi;
            char* smallLo = leftLarger ? left : lo;
            char* smallHi = leftLarger ? hi : right - size;
            // Only ranges of two or more records are saved for later.
            if (bigLo < bigHi && pending < 30) {
                loStack[pending] = bigLo;
                hiStack[pending] = bigHi;
                ++pending;
            }
            // The smaller range is sorted next without being saved.
            if (smallLo < smallHi) {
                lo = smallLo;
                hi = smallHi;
                continue;
            }
        }
        // Once no range is left to sort and none is saved, the sort is done.
        if (pending == 0) return;
        --pending;
        lo = loStack[pending];
        hi = hiStack[pending];
    }
}

int GMAPCallBack_Compare_ID(const void* a, const void* b, void* point) {
    if (a == nullptr || b == nullptr || point == nullptr) return 0;
    const CVPoint& p = *static_cast<const CVPoint*>(point);
    auto distance = [&p](const CGridID& id) {
        // The 64-bit subtraction keeps right - left from overflowing; for example, left 0 and
        // right 256 give cx = 128.
        const int64_t cx = id.bound.left + ((static_cast<int64_t>(id.bound.right) - id.bound.left) >> 1);
        const int64_t cy = id.bound.bottom + ((static_cast<int64_t>(id.bound.top) - id.bound.bottom) >> 1);
        // For example, point (0, 0) and centre (128, -384) give 512.
        return std::llabs(p.x - cx) + std::llabs(p.y - cy);
    };
    const int64_t da = distance(*static_cast<const CGridID*>(a));
    const int64_t db = distance(*static_cast<const CGridID*>(b));
    return da < db ? -1 : (da > db ? 1 : 0);
}

// ---------------------------------------------------------------- helpers

int CGMapDataUtil::UnFormatXYKey(const CVString& key, int& x, int& y) {
    const unsigned short* text = key;
    // With no text, x becomes 0 and y keeps whatever value it had.
    if (text == nullptr) {
        x = 0;
        return 0;
    }
    // _wtoi reads the leading integer; for example, "12_34" gives x = 12.
    x = _wtoi(text);
    const int underscore = key.Find('_');
    // Without an underscore, y keeps whatever value it had.
    if (underscore < 0) return 0;
    // The text after the first underscore is read, giving y = 34 for "12_34".
    y = _wtoi(text + underscore + 1);
    return 1;
}

unsigned char* CGMapDataUtil::NewPic(int& length, const unsigned char* data, int dataLen, int level, int type) {
    // Clearing length first makes every null result come with length 0.
    length = 0;
    if (data == nullptr || dataLen <= 0) return nullptr;
    // The 6-byte compare includes the literal's terminating null character.
    if (dataLen >= 6 && std::memcmp(data, "tamsu", 6) == 0) {
        auto* pixels = static_cast<uint32_t*>(_tamsu_vi::CVMem::Allocate(kTileBytes, __FILE__, __LINE__));
        if (pixels == nullptr) return nullptr;
        const uint32_t colour = level < 10 ? kPlaceholderFar : kPlaceholderNear;
        // All 65,536 pixels get the one colour.
        for (int i = 0; i < kTileSide * kTileSide; ++i) pixels[i] = colour;
        length = kTileBytes;
        return reinterpret_cast<unsigned char*>(pixels);
    }
    // The decoders take a non-const char pointer.
    char* bytes = const_cast<char*>(reinterpret_cast<const char*>(data));
    if (type == 1) {
        // Only bytes 1 to 3 are checked for "PNG"; byte 0 is not looked at.
        if (dataLen < 4 || std::memcmp(data + 1, "PNG", 3) != 0) return nullptr;
        int len = dataLen;
        // len carries the input length in and the output length back.
        char* out = _tamsu_vi::TranslatePng2BmpData(bytes, &len);
        if (out != nullptr) length = len;
        return reinterpret_cast<unsigned char*>(out);
    }
    // Any type other than 1 or 2 gives null.
    if (type != 2) return nullptr;
    int len = dataLen;
    unsigned int w = 0;
    unsigned int h = 0;
    int bits = 0;
    char* decoded = _tamsu_vi::TranslateJpeg2BmpData(bytes, &len, &w, &h, &bits);
    if (decoded == nullptr) return nullptr;
    const uint64_t pixelCount = static_cast<uint64_t>(w) * h;
    if (bits != 24) {
        // For example, a 256 x 256 image at 32 bits gives 262,144 bytes.
        length = static_cast<int>(pixelCount * static_cast<uint64_t>(bits / 8));
        return reinterpret_cast<unsigned char*>(decoded);
    }
    // For example, 256 x 256 pixels at 24 bits widen to 262,144 bytes; any size above the largest
    // int gives null.
    const uint64_t wide = pixelCount * 4;
    auto* out = wide <= 0x7FFFFFFFu ? static_cast<unsigned char*>(_tamsu_vi::CVMem::Allocate(
                                          static_cast<unsigned long>(wide), __FILE__, __LINE__))
                                    : nullptr;
    if (out != nullptr) {
        const auto* src = reinterpret_cast<const unsigned char*>(decoded);
        for (uint64_t i = 0; i < pixelCount; ++i) {
            // The three bytes keep their order, and the fourth byte of each pixel is set to 255.
            out[i * 4] = src[i * 3];
            out[i * 4 + 1] = src[i * 3 + 1];
            out[i * 4 + 2] = src[i * 3 + 2];
            out[i * 4 + 3] = 255;
        }
        length = static_cast<int>(wide);
    }
    // The decoder's buffer is freed whether or not the widened copy was made.
    _tamsu_vi::CVMem::Deallocate(decoded);
    return out;
}

int CGMapDataUtil::GetThumbilPic(CGGridDrawLayerMan* target, CGGridDrawLayerMan* source) {
    if (target == nullptr || source == nullptr || source->m_pData == nullptr || source->m_iDataLen <= 0) return 0;
    // Only a whole tile can be cut: anything else would be read past its end.
    if (source->m_iDataLen != kTileBytes) return 0;
    const CVRect& t = target->m_id.bound;
    const CVRect& s = source->m_id.bound;
    // Since top is the larger y, target must lie inside source on all four sides.
    if (t.left < s.left || t.right > s.right || t.top > s.top || t.bottom < s.bottom) return 0;
    const int levelGap = target->m_id.level - source->m_id.level;
    const int sourceLevel = source->m_id.level;
    if (levelGap < 0 || levelGap > 8 || sourceLevel < 0 || sourceLevel > 18) return 0;
    // The target's part of the source is side pixels across; for example, a gap of 2 gives 64
    // pixels, and a gap of 8 gives a single pixel.
    const int side = kTileSide >> levelGap;
    // A tile of level L is 256 << (18 - L) units wide, so a pixel covers 1 << (18 - L) units; at
    // level 16 that is 4.
    const int64_t units = int64_t{1} << (18 - sourceLevel);
    // For example, a source at level 16 and a target whose left lies 512 units further right give
    // sx = 128.
    const int sx = static_cast<int>((static_cast<int64_t>(t.left) - s.left) / units);
    // Pixel rows run downward from the top, so sy is measured from the source's top edge.
    const int sy = static_cast<int>((static_cast<int64_t>(s.top) - t.top) / units);

    _tamsu_vi::CVBitmap from;
    _tamsu_vi::CVBitmap to;
    _tamsu_vi::CVSize size(kTileSide, kTileSide);
    if (from.CreateBitmap(kTileSide, kTileSide, 1, 32, source->m_pData) == 0 || to.CreateCompatibleBitmap(size) == 0)
        return 0;
    _tamsu_vi::CVDC dc;
    if (dc.CreateDC() == 0) return 0;
    // The object SelectObject returns, the one selected before, is deleted.
    _tamsu_vi::GDIDeleteBitmap(dc.SelectObject(&to));
    dc.StretchBlt(0, 0, kTileSide, kTileSide, &from, sx, sy, side, side, kSrcCopy);
    dc.DeleteDC();
    if (target->m_pData == nullptr)
        target->m_pData = static_cast<unsigned char*>(_tamsu_vi::CVMem::Allocate(kTileBytes, __FILE__, __LINE__));
    // Without bitmap bits nothing is copied, and the answer depends only on whether target has a
    // buffer.
    if (target->m_pData == nullptr || to.GetBits() == nullptr) return target->m_pData != nullptr ? 1 : 0;
    std::memcpy(target->m_pData, to.GetBits(), kTileBytes);
    // By the check above, this length is always a whole tile.
    target->m_iDataLen = source->m_iDataLen;
    // A cut keeps the level its pixels were first made at, even across repeated cuts.
    target->m_iSrcLevel = source->m_iSrcLevel;
    return 1;
}

int CGMapDataUtil::QueryIDSet(int level, const CVRect* rect, CVArray<CGridID>& ids) {
    if (rect == nullptr || rect->right <= rect->left || rect->top <= rect->bottom) return 0;
    // Below 0 the tile would be wider than the grid: no such level.
    if (level < 0) return 0;
    // Levels above 18 are clamped to 18.
    const int L = level > 18 ? 18 : level;
    // T is the tile width in map units: 256 at level 18, 65,536 at level 10, and 2^26, the whole
    // grid, at level 0.
    const int64_t T = int64_t{256} << (18 - L);
    // A rectangle wholly outside the grid gives 0 and leaves ids as they were.
    if (rect->right < -kWorldHalf || rect->left > kWorldHalf || rect->top < -kWorldHalf || rect->bottom > kWorldHalf)
        return 0;
    ids.RemoveAll();
    ids.SetSize(0, 16);
    const int64_t left = rect->left < -kWorldHalf ? -kWorldHalf : rect->left;
    const int64_t right = rect->right > kWorldHalf ? kWorldHalf : rect->right;
    const int64_t bottom = rect->bottom < -kWorldHalf ? -kWorldHalf : rect->bottom;
    const int64_t top = rect->top > kWorldHalf ? kWorldHalf : rect->top;
    // After clamping, left + kWorldHalf is not negative, so the remainder snaps down to a grid
    // line; for example, at level 18, left 300 gives 256.
    const int64_t firstColumn = left - (left + kWorldHalf) % T;
    const int64_t firstRow = bottom - (bottom + kWorldHalf) % T;
    // A tile is taken only while it starts below top, so a top lying exactly on a grid line adds
    // no row above it.
    for (int64_t row = firstRow; row < top; row += T) {
        for (int64_t column = firstColumn; column < right; column += T) {
            CGridID id;
            id.level = L;
            id.x = static_cast<int32_t>(column / T);
            id.y = static_cast<int32_t>(row / T);
            // The rectangle is built as left, top, right, bottom, with top the larger y (row + T).
            id.bound = CVRect(static_cast<long>(column), static_cast<long>(row + T), static_cast<long>(column + T),
                              static_cast<long>(row));
            // A failed Add empties the list and gives 0.
            if (ids.Add(id) < 0) {
                ids.RemoveAll();
                return 0;
            }
        }
    }
    if (ids.GetSize() == 0) return 0;
    // The tiles are ordered by distance from the grid centre (0, 0).
    CVPoint centre(0, 0);
    CGMapQSorter sorter;
    sorter.QSort(ids.GetData(), static_cast<unsigned int>(ids.GetSize()), sizeof(CGridID), &centre,
                 GMAPCallBack_Compare_ID);
    return 1;
}

int CGMapDataUtil::ScrPtToGeoPoint(const CMapStatus& status, const CVPoint& screen, _tamsu_vi::_VDPoint& map) {
    const double u = status.GetZoomUnits();
    const int w = status.winRound.Width();
    const int h = status.winRound.Height();
    // For example, w = 800, left 0, screen.x 500 and u = 2 give centerptx + 200.
    map.x = status.centerptx + static_cast<double>(screen.x - w / 2 - status.winRound.left) * u;
    // Screen y grows downward and map y upward, hence the minus sign.
    map.y = status.centerpty - static_cast<double>(screen.y - h / 2 - status.winRound.top) * u;
    return 1;
}

int CGMapDataUtil::GeoPointToScrpt(const CMapStatus& status, const _tamsu_vi::_VDPoint& map, CVPoint& screen) {
    const double u = status.GetZoomUnits();
    const int w = status.winRound.Width();
    const int h = status.winRound.Height();
    // The map offsets are truncated to whole units before being scaled to pixels.
    const double dx = static_cast<double>(static_cast<int64_t>(map.x - status.centerptx)) / u;
    const double dy = static_cast<double>(static_cast<int64_t>(status.centerpty - map.y)) / u;
    screen.x = w / 2 + static_cast<int32_t>(dx);
    screen.y = h / 2 + static_cast<int32_t>(dy);
    return 1;
}

CVPoint CGMapDataUtil::Geo100PointToScrpt(const CMapStatus& status, const CVPoint& point) {
    _tamsu_vi::_VDPoint map;
    // Integer division truncates toward zero; for example, 12,345 gives 123.
    map.x = static_cast<double>(point.x / 100);
    map.y = static_cast<double>(point.y / 100);
    CVPoint screen(0, 0);
    GeoPointToScrpt(status, map, screen);
    return screen;
}

}  // namespace _tamsu_framework
