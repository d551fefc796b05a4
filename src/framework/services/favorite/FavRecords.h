// The binary records of the favourite stores kept by older versions of the
// application, read back when they are migrated into the current store, and
// their bundle forms (the favourite fields as the current store keeps them).
//
// Serialized layouts are little-endian with IEEE doubles; text fields are
// fixed arrays of UTF-16 units that end at the first 0 unit or at the field's
// end. Every reader is given the bytes it may read and never reads past them:
// too few bytes answer 0 and leave the record as it was. The records hold no
// pointers, so their in-memory form is the same on every target.
//
// Used by the migration (CVFavAdapter) on the favourites' calling thread; no
// shared state.
#ifndef FRAMEWORK_SERVICES_FAVORITE_FAVRECORDS_H
#define FRAMEWORK_SERVICES_FAVORITE_FAVRECORDS_H

#include <cstdint>

#include "com/util/VBundle.h"
#include "vos/VString.h"

namespace _tamsu_framework {

using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;

// Whether every key of b, at every depth, holds a value: a value that could
// not be made for want of memory leaves its key empty.
bool FavBundleIsWhole(const CVBundle& b);

// A saved place.
struct tagFavPoiInfo {
    static constexpr int kSize = 264;

    int32_t nid = 0;
    uint16_t name[22] = {};
    double x = 0;
    double y = 0;
    uint16_t content[52] = {};
    int32_t poiStyle = 0;
    int32_t cityId = 0;
    uint16_t uid[32] = {};
    int32_t poiType = 0;
    int32_t version = 0;
    int32_t isSync = 0;
    int32_t actionType = 0;
    int32_t reserved[2] = {};  // copied only

    // Reads kSize bytes; kSize, or 0 (nothing read) when length is smaller.
    int Read(const char* data, int length);
    // Same as Read: the place record has no other generation.
    int ReadGen(const char* data, int length) { return Read(data, length); }
    // Writes kSize bytes; kSize, or 0 when length is smaller.
    int Write(char* data, int length) const;
    int GetSize() const { return kSize; }
    // Its fields under their bundle keys ("nid", "uspoiname", "pt" with "x"
    // and "y", ...). The bundle forms answer false when memory ran out before
    // every key and text was set (out then holds what was set).
    bool GetGenBundle(CVBundle& out) const;
};

// One end of a saved route.
struct tagFavNode {
    static constexpr int kSize = 288;

    uint16_t name[100] = {};
    int32_t cityId = 0;
    double x = 0;
    double y = 0;
    uint16_t uid[32] = {};
    int32_t type = 0;

    int Read(const char* data, int length);
    int Write(char* data, int length) const;
    // x and y become ints, truncated.
    bool GetBundle(CVBundle& out) const;
};

// A via point of a saved route.
struct tagFavPassNode {
    static constexpr int kSize = 56;

    double x = 0;
    double y = 0;
    uint16_t name[20] = {};

    int Read(const char* data, int length);
    int Write(char* data, int length) const;
    // "p": x and y as "%0.1f" joined by ","; "n": the name.
    bool GetBundle(CVBundle& out) const;
};

// The via points of a saved route: a count and ten slots.
struct tagFavPassNodeList {
    static constexpr int kSize = 564;
    static constexpr int kSlots = 10;

    int32_t count = 0;
    tagFavPassNode nodes[kSlots];

    int Read(const char* data, int length);
    int Write(char* data, int length) const;
    // "wp": the first count nodes (at most the ten slots); nothing when count
    // is 0 or less.
    bool GetBundle(CVBundle& out) const;
};

// A saved route, in the current layout (ReadGen, Write) or the oldest one
// without via points (ReadOld); an 8-bit text may follow either.
struct tagFavPathInfo {
    static constexpr int kSize = 1292;
    static constexpr int kOldSize = 728;

    tagFavPathInfo() = default;
    ~tagFavPathInfo();
    tagFavPathInfo(const tagFavPathInfo&) = delete;
    tagFavPathInfo& operator=(const tagFavPathInfo&) = delete;

    // Reads the current layout without the text; kSize, or 0 (nothing read)
    // when length is smaller.
    int ReadGen(const char* data, int length);
    // Reads the old layout and, when its text flag is set, the text that
    // follows, up to a 0 byte or the end of the bytes given; kOldSize, or 0
    // (nothing read) when length is smaller or the text cannot be copied for
    // want of memory.
    int ReadOld(const char* data, int length);
    // Writes the current layout and, when the text flag is set and a text is
    // held, the text and a 0 byte; the bytes written, or 0 when length is
    // smaller than GetSize().
    int Write(char* data, int length) const;
    // Bytes Write needs.
    int GetSize() const { return kSize + TextBytes(); }
    // Bytes the old layout took.
    int GetSizeOld() const { return kOldSize + TextBytes(); }
    // Replaces the text (null or "" drops it); false when memory runs out.
    bool SetText(const char* text);
    const char* GetText() const { return m_pText; }
    bool GetGenBundle(CVBundle& out) const;

    int32_t nid = 0;
    tagFavNode startNode;
    tagFavNode endNode;
    tagFavPassNodeList passNodes;
    uint16_t name[22] = {};
    int32_t pathType = 0;
    int32_t planKind = 0;
    int32_t curCityId = 0;
    int32_t busIndex = 0;
    int32_t dataVersion = 0;
    int32_t isSync = 0;
    int32_t actionType = 0;
    uint8_t reserved[68] = {};  // copied only
    int32_t reservedInt = 0;    // copied only
    int32_t textFlag = 0;

private:
    int TextBytes() const;
    // The fields from nid's end node onwards that both layouts share, read
    // from tail (148 bytes: route name to text flag).
    void ReadTail(const unsigned char* tail);
    void WriteTail(unsigned char* tail) const;

    char* m_pText = nullptr;  // owned, 0-terminated, or null
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_FAVORITE_FAVRECORDS_H
