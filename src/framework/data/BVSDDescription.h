// Street-view panoramas as the data engine knows them: the angle-space tile
// grid of a panorama image and its tile ids, the description record of a
// panorama (position, headings, road name and links to its neighbours) read
// from the description service's answer, the key texts of the description
// cache, and the link arrows drawn in the panorama view.
//
// The street-view data part (BVDEDataSSD.h) and the description requests
// (BVSDDataDES.h) use these on the map's data-loading thread; everything here
// is a plain value or a pure function and keeps no state between calls.
#ifndef VI_FRAMEWORK_DATA_BVSDDESCRIPTION_H
#define VI_FRAMEWORK_DATA_BVSDDESCRIPTION_H

#include <cstdint>

#include "data/BVDBGeoDescription.h"
#include "data/BVDBGeoObj.h"
#include "data/BVDBID.h"
#include "vos/VGeometry.h"
#include "vos/VString.h"
#include "vos/VTempl.h"

namespace _tamsu_vi {
class CVBundle;
}

namespace _tamsu_framework {

using _tamsu_vi::CVBundle;

// Data kind of every panorama tile id.
constexpr int32_t kBVSDDescribe = 65537;
// Most ids one enumeration lists.
constexpr int kBVSDMaxIds = 500;
// Most links that get an arrow.
constexpr int kBVSDMaxLinks = 32;
// Longest panorama id text a tile id can carry (its 64-byte name field).
constexpr int kBVSDMaxNameBytes = 63;

// The panorama tile grid: per row {lowest level, highest level, two image
// size values, columns, rows}; row 0 is level 3 (4 x 2 cells of 90 degrees)
// down to row 3, level 0.
extern const int32_t gBVSDLayer[4][6];

// One link of a panorama to a neighbouring one.
struct tagTopo {
    CVString rname;     // road name of the link
    CVString TopoID;    // the linked panorama's id
    CVString TopoType;  // link type
    float TopoDir;      // heading of the link, -1.0 when not given
    int32_t X;          // position of the linked panorama, map units
    int32_t Y;
    int32_t Z;
};

class CBVSDescription : public CBVDBBase {
public:
    CBVSDescription() { Init(); }
    ~CBVSDescription() override = default;
    CBVSDescription(const CBVSDescription&) = default;
    CBVSDescription& operator=(const CBVSDescription&) = default;

    // Empty every field (error 0).
    void Init();
    void Release() { Init(); }

    // Reads a description answer converted to a bundle. 0 with m_nError set
    // when it carries a non-zero "error"; otherwise every key present is
    // read ("X", "Y", "Z" divided by 100, links without "TopoDir" get -1.0)
    // and the answer is 1.
    int ParseBundle(const CVBundle& bundle);

    float m_fNorthDir;  // "NorthDir"
    float m_fMoveDir;   // "MoveDir"
    CVString m_strID;   // "ID"
    CVArray<tagTopo> m_arrTopo;
    CVString m_strType;     // "Type"
    CVString m_strVersion;  // "Version"
    int32_t m_nX;           // map units
    int32_t m_nY;
    int32_t m_nZ;
    CVString m_strRName;  // "rname"
    int32_t m_nError;     // the answer's non-zero "error"
};

// The panorama tiles covering rect (degrees: heading left to right, pitch
// bottom to top) for the grid row of level (levels above 3 use level 3),
// offset rows coarser. ids is emptied first and gets at most 500 distinct
// tiles. 1 when any was listed; 0 for a null name or rect, an empty rect, an
// edge above 360000, no such row, or a name longer than 63 bytes.
int CBVSDID_Query(const char* name, uint16_t level, const CVRect* rect, CVArray<CBVDBID>& ids, int offset,
                  int32_t heading);
// The enumeration on one grid row of columns x rows cells; the two size
// values are carried but not used. heading is the north heading x 100.
int CBVSDID_GetID(const char* name, uint16_t level, const CVRect* rect, int32_t size1, int32_t size2, int32_t columns,
                  int32_t rows, CVArray<CBVDBID>& ids, int32_t heading);
// The one-tile level-1 image of the panorama described: 1 with id filled,
// 0 when its id is empty, does not convert or is longer than 63 bytes.
int CBVSDID_GetThumbID(const CBVSDescription& description, CBVDBID& id);
// The id standing for the panorama's link arrows (column and row -1, the
// whole sphere); 0 for an empty or too long name.
int CBVSDID_GetWholeID(const CVString& name, uint16_t level, int32_t heading, CBVDBID& id);
// Copies an 8-bit (code page 0) panorama id into a 64-byte field; false,
// the field zeroed, when the text is empty, does not convert or takes more
// than 63 bytes.
bool BVSDCopyName(const CVString& text, char (&field)[64]);

// "%d_%d_%d" of the bundle's "x", "y" and 0 when it holds all of "x", "y"
// and "z"; otherwise key is emptied. 1 when a key was made.
int GetDesKey(const CVBundle& bundle, CVString& key);
// "street_" and three "_"-separated numbers, each divided by 100. 1 when
// all three are present, else 0.
int ParseStreetId(const CVString& text, int32_t& x, int32_t& y, int32_t& z);

// Orders ids by the distance of their bound's centre from centre.
int CBVSTCallBack_Compare_ID(void const* a, void const* b, void const* centre);

// The arrows of one panorama: one street vector per link, at most 32.
class CBVSDDataVectorElement : public CBVDBBase {
public:
    CBVSDDataVectorElement() = default;
    ~CBVSDDataVectorElement() override;
    CBVSDDataVectorElement(const CBVSDDataVectorElement& o);
    CBVSDDataVectorElement& operator=(const CBVSDDataVectorElement& o);

    // One arrow per link (the first 32): 0, or -1 with the element empty
    // when there is no link, memory runs out or an arc does not decode.
    // error is not written.
    int Read(const CBVSDescription& description, int& error);
    void Release();
    _tamsu_vi::CVArray<CBVDBStreetVector*>& GetData() { return m_arrVectors; }

private:
    _tamsu_vi::CVArray<CBVDBStreetVector*> m_arrVectors;  // owned, VNew blocks of one
};

class CBVSDDataVectorEntity : public CBVDBBase {
public:
    CBVSDDataVectorEntity() = default;
    ~CBVSDDataVectorEntity() override { Release(); }
    CBVSDDataVectorEntity(const CBVSDDataVectorEntity& o);
    CBVSDDataVectorEntity& operator=(const CBVSDDataVectorEntity& o);

    // Makes the one element and reads it: 0, or -1 with the entity empty.
    int Read(const CBVSDescription& description, int& error);
    void Release();
    CBVSDDataVectorElement* GetElement() const { return m_pElement; }

private:
    CBVSDDataVectorElement* m_pElement = nullptr;  // owned
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVSDDESCRIPTION_H
