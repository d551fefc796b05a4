// The containers of one tile of map data and of a query's answer. A tile is
// an entity (CBVDBEntiy): its id and layers; a layer (CBVDBGeoLayer) holds
// object sets of its type; an object set (CBVDBGeoObjSet) holds geo objects
// of one kind with one style. Data parts hand their answers to the map
// layers as an entity set (CBVDBEntiySet), valid until the part's next
// query. CBVDBEntiy::Read parses the binary tile record, all or nothing.
//
// Each container lists its members in a visible list (what readers iterate)
// and owns them either as one block (made by Read or by copying) or one by
// one (made by Add); members put in with Attach are listed but not owned.
// Copies are deep and take the visible members only.
#ifndef VI_FRAMEWORK_DATA_BVDBENTIY_H
#define VI_FRAMEWORK_DATA_BVDBENTIY_H

#include <cstdint>

#include "data/BVDBGeoObj.h"
#include "data/BVDBID.h"
#include "vos/VGeometry.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

class CBVDBBuffer;

class CBVDBGeoObjSet : public CBVDBBase {
public:
    CBVDBGeoObjSet();
    ~CBVDBGeoObjSet() override;
    CBVDBGeoObjSet(const CBVDBGeoObjSet& o);
    CBVDBGeoObjSet& operator=(const CBVDBGeoObjSet& o);
    // Deep copy of the visible objects; false (this released) when memory
    // ran out or the visible list holds a null entry before its end.
    [[nodiscard]] bool CopyFrom(const CBVDBGeoObjSet& o);

    // Release, then set the type; answers 1.
    int Init(EBVDBGeoObjType type);
    void Init() { Release(); }
    void Release();

    // Reads a set payload: uint16 object count n, n uint16 record sizes,
    // the records. Answers 2 + 2n + the sizes, 2 for n = 0, 0 on failure
    // (the set released, its type kept); a set without a type answers 0.
    unsigned long Read(const char* data, unsigned long len, unsigned long version);
    // Appends an owned copy of obj (types 3 to 14); 0 for null, an unknown
    // type or no memory.
    int Add(CBVDBGeoObj* obj);
    // Appends obj itself, not owned; 0 for null or no memory.
    int Attach(CBVDBGeoObj* obj);

    EBVDBGeoObjType GetType() const { return static_cast<EBVDBGeoObjType>(m_nType); }
    int SetStyle(uint32_t style) {
        m_nStyle = style;
        return 1;
    }
    uint32_t GetStyle() const { return m_nStyle; }
    _tamsu_vi::CVArray<CBVDBGeoObj*>& GetData() { return m_arrData; }
    const _tamsu_vi::CVArray<CBVDBGeoObj*>& GetData() const { return m_arrData; }

    // Hides every object whose level mask shares no bit with mask (its slot
    // becomes null) and simplifies the others (images excepted) when the
    // tolerance is positive; last first. Answers 1.
    int Rare(uint8_t mask, int levelOffset, int tolerance, CBVDBBuffer* buffer);
    // Point-label sets: drop null slots, then order by descending rank.
    int SortByRank();

private:
    void FreeOwned();

    int32_t m_nType;                             // EBVDBGeoObjType, -1 when not set
    uint32_t m_nStyle;                           // style id
    _tamsu_vi::CVArray<CBVDBGeoObj*> m_arrData;  // visible list
    void* m_pBlock;                              // objects made by Read, of m_nBlockType
    int32_t m_nBlockType;
    _tamsu_vi::CVArray<CBVDBGeoObj*> m_arrOwned;  // objects made by Add
};

class CBVDBGeoLayer : public CBVDBBase {
public:
    CBVDBGeoLayer();
    ~CBVDBGeoLayer() override;
    CBVDBGeoLayer(const CBVDBGeoLayer& o);
    CBVDBGeoLayer& operator=(const CBVDBGeoLayer& o);
    [[nodiscard]] bool CopyFrom(const CBVDBGeoLayer& o);

    void Init() { Release(); }
    void Release();

    // Reads the 3-byte layer head (uint16 set count, uint8 layer type) and
    // makes its sets; a count of 0 or with bit 15 set gives no sets. Types
    // other than 3, 4, 5, 7, 8, 9, 11, 12 and 13 fail. Answers 3 or 0.
    unsigned long Read(const char* data, unsigned long len, unsigned long version);
    unsigned long GetLength() const { return 3; }
    // Sets a head's count and type says it makes; -1 for a head that fails.
    static long HeadSetCount(const char* head);

    int GetSize() const { return m_arrData.GetSize(); }
    _tamsu_vi::CVArray<CBVDBGeoObjSet*>& GetData() { return m_arrData; }
    int GetData(CBVDBGeoObjSet**& out);
    EBVDBGeoLayerType GetType() const { return static_cast<EBVDBGeoLayerType>(m_nType); }
    void SetType(EBVDBGeoLayerType type) { m_nType = type; }

    // Appends an owned copy of set; 0 without memory.
    int Add(CBVDBGeoObjSet& set);
    // Adds a copy of obj (Add) or obj itself (Attach) to the first set of
    // that type and style, made (owned) when there is none; 0 for null.
    int Add(EBVDBGeoObjType type, unsigned long style, CBVDBGeoObj* obj);
    int Attach(EBVDBGeoObjType type, unsigned long style, CBVDBGeoObj* obj);
    // Point-label layers: lists every visible label of set in the layer's
    // first set (made when there is none); 0 for another layer type.
    int AML(CBVDBGeoObjSet& set);

    int Rare(uint8_t mask, int levelOffset, int tolerance, CBVDBBuffer* buffer);
    int SortByRank();

private:
    CBVDBGeoObjSet* FindOrMakeSet(EBVDBGeoObjType type, unsigned long style);
    void FreeOwned();

    int32_t m_nType;                                 // EBVDBGeoLayerType, -1 when released
    int32_t m_nSetCount;                             // from the record
    _tamsu_vi::CVArray<CBVDBGeoObjSet*> m_arrData;   // visible list
    CBVDBGeoObjSet* m_pBlock;                        // sets made by Read or copying
    _tamsu_vi::CVArray<CBVDBGeoObjSet*> m_arrOwned;  // sets made by Add and AML
};

class CBVDBEntiy : public CBVDBBase {
public:
    CBVDBEntiy();
    ~CBVDBEntiy() override;
    CBVDBEntiy(const CBVDBEntiy& o);
    CBVDBEntiy& operator=(const CBVDBEntiy& o);
    [[nodiscard]] bool CopyFrom(const CBVDBEntiy& o);

    void Init() { Release(); }
    // Frees the layers and clears both markers; the id is kept.
    void Release();

    // Reads a tile record written for record version version: layer count,
    // layer heads, set entries (style, payload offset), set payloads. Answers
    // len, or 0 with the entity released.
    unsigned long Read(const char* data, unsigned long len, unsigned long version);

    int SetID(const CBVDBID& id) {
        m_id = id;
        return 1;
    }
    const CBVDBID& GetID() const { return m_id; }
    CBVDBID& GetID() { return m_id; }
    _tamsu_vi::CVArray<CBVDBGeoLayer*>& GetData() { return m_arrData; }
    int GetSize() const { return m_arrData.GetSize(); }

    // Owned copies appended or put first; 0 without memory.
    int Add(CBVDBGeoLayer& layer);
    int AddHead(CBVDBGeoLayer& layer);

    // The first layer of type 3, 5, 6, 10, 11 or 13; 1 when found.
    int GetLabel(EBVDBGeoLayerType type, CBVDBGeoLayer*& out);
    // The sets of the first layer of type 3, 5, 6, 10 or 13; their count.
    int GetLabel(EBVDBGeoLayerType type, CBVDBGeoObjSet**& out);
    // Appends every layer of types 3, 5, 6, 10 and 13; the array's count.
    int GetLabel(_tamsu_vi::CVArray<CBVDBGeoLayer*>& out);
    // Appends every layer of types 4, 7, 8, 9, 12 and 14; the count.
    int GetBacks(_tamsu_vi::CVArray<CBVDBGeoLayer*>& out);
    // Appends every layer of types 4 and 12; the count.
    int GetRoads(_tamsu_vi::CVArray<CBVDBGeoLayer*>& out);
    // Empties out; for type 11 appends the sets of every layer of type 11.
    int GetDescription(EBVDBGeoLayerType type, _tamsu_vi::CVArray<CBVDBGeoObjSet*>& out);

    // Hides the objects not shown at the id's request level and simplifies
    // the rest for it; 0 for a null buffer.
    int Rare(CBVDBBuffer* buffer);
    int Sort();

    int32_t m_bEmpty;   // 1: the tile exists and has no data
    int32_t m_nMarker;  // copied and tested only

private:
    void FreeOwned();

    CBVDBID m_id;
    _tamsu_vi::CVArray<CBVDBGeoLayer*> m_arrData;   // visible list
    CBVDBGeoLayer* m_pBlock;                        // layers made by Read or copying
    _tamsu_vi::CVArray<CBVDBGeoLayer*> m_arrOwned;  // layers made by Add and AddHead
};

class CBVDBEntiySet : public CBVDBBase {
public:
    CBVDBEntiySet();
    ~CBVDBEntiySet() override;
    CBVDBEntiySet(const CBVDBEntiySet& o);
    CBVDBEntiySet& operator=(const CBVDBEntiySet& o);
    [[nodiscard]] bool CopyFrom(const CBVDBEntiySet& o);

    void Init() { Release(); }
    // Level 0, bound empty, everything owned freed.
    void Release();

    int SetLevel(uint16_t level) {
        m_nLevel = level;
        return 1;
    }
    uint16_t GetLevel() const { return m_nLevel; }
    _tamsu_vi::CVRect GetBound() const { return m_bound; }
    _tamsu_vi::CVArray<CBVDBEntiy*>& GetData() { return m_arrData; }
    int IsValid() const { return m_bound.IsRectEmpty() ? 0 : 1; }

    // Widens the bound by rect (left and bottom minimum, right and top
    // maximum); 0 for an empty rectangle.
    int MixBound(const _tamsu_vi::CVRect& rect);
    // Takes an entity (a VNew block of one, owned from then on) whose id
    // bound is not empty; 0 for null, an empty bound or no memory, the caller
    // keeping it.
    int Add(CBVDBEntiy* entity);
    // The same with an owned copy.
    int Add(CBVDBEntiy& entity);
    // Lists an entity without owning it.
    int Attach(CBVDBEntiy* entity);
    // Takes an entity (as Add) at 0 <= index <= count.
    int InsertAt(int index, CBVDBEntiy* entity);

private:
    void FreeOwned();

    uint16_t m_nLevel;
    _tamsu_vi::CVRect m_bound;
    _tamsu_vi::CVArray<CBVDBEntiy*> m_arrData;   // visible list
    CBVDBEntiy* m_pBlock;                        // entities made by copying
    _tamsu_vi::CVArray<CBVDBEntiy*> m_arrOwned;  // entities handed over or copied by Add
};

// Mask of the level bits shown at the id's request level: bit
// (tierMinLevel - reqLevel + 7), 0 when that lies outside 0 to 7.
uint8_t BVDBLevelMask(const CBVDBID& id);
// Squared simplification tolerance at the id's request level: t x t with t
// the integer part of 2 to the power (dataLevel - reqLevel).
int BVDBLevelTolerance(const CBVDBID& id);

// A new geo object of type (3 to 14, and 11 for a description), or a copy of
// obj; null for another type or without memory. Freed by BVDBFreeGeoObj
// with the same type.
CBVDBGeoObj* BVDBCloneGeoObj(const CBVDBGeoObj* obj, int type);
void BVDBFreeGeoObj(CBVDBGeoObj* obj, int type);

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVDBENTIY_H
