// The traffic server's binary package: the answer to one traffic-tile
// request, one entry per requested tile in request order, each with the
// congestion state of the tile's road arcs, the road geometry, or both.
// CBVIDBinaryPackage is run by the traffic temporary store on the HTTP
// client's thread over the whole body received so far, every time more of it
// arrives, and tells which leading entries are complete; CBVIDDataTMPEntity
// and CBVIDDataTMPElement decode one stored entry back into road elements
// whose arcs carry their style plus state, on the map's data-loading thread.
//
// Every count, offset and length taken from an entry is checked against the
// entry before it is used, in 64-bit arithmetic, so a spoiled entry ends in
// -1 and an empty entity, never a read outside the entry.
#ifndef VI_FRAMEWORK_DATA_BVIDBINARYPACKAGE_H
#define VI_FRAMEWORK_DATA_BVIDBINARYPACKAGE_H

#include <atomic>
#include <cstdint>

#include "data/BVDBGeoBArc.h"
#include "data/BVDBID.h"
#include "vos/VGeometry.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

// Most entries one package carries (and tiles one request names).
constexpr int kBVIDPackageMaxEntries = 400;
// Size of the package header before the offset table, and of an entry header.
constexpr int kBVIDPackageHeadSize = 38;
constexpr int kBVIDEntryHeadSize = 40;
// The only package version the client reads.
constexpr uint16_t kBVIDPackageVersion = 11;

class CBVIDBinaryPackage {
public:
    CBVIDBinaryPackage();
    CBVIDBinaryPackage(const CBVIDBinaryPackage&) = delete;
    CBVIDBinaryPackage& operator=(const CBVIDBinaryPackage&) = delete;

    // Parses the length bytes received so far from the start of the body and
    // counts the leading entries wholly inside them; answers length. Nothing
    // happens without a request (requested count 0), for 37 bytes or fewer,
    // another magic or version, an entry count below 0 or above the
    // requested count, or an offset table not yet received whole. Every
    // entry header that has arrived raises s_ulStateTimestamp. Entry
    // addresses point into data and are valid while the caller keeps it.
    unsigned long Read(const char* data, unsigned long length);
    // 1 when the latest Read completed entries beyond those complete before.
    int IsHaveReadedData() const;
    // 1 when a requested id names the same traffic tile as id.
    int IsHaveSendedData(const CBVDBID* id) const;
    // The same among the complete entries only.
    int IsHaveLoadedData(const CBVDBID* id) const;
    // Empties the ids and zeroes every count and table; Init answers 1.
    int Init();
    void Release();

    // Entry i (below m_nComplete) of the latest Read.
    const char* GetEntry(int i) const { return m_pEntries[i]; }
    int32_t GetEntryLength(int i) const { return m_nEntryLength[i]; }
    int32_t GetStateLength(int i) const { return m_nStateLength[i]; }
    int32_t GetShapeLength(int i) const { return m_nShapeLength[i]; }

    // Set by the requester before the first Read.
    _tamsu_vi::CVArray<CBVDBID> m_arrIds;  // requested tiles, in request order
    int32_t m_nRequested;                  // their number
    // From the latest Read.
    int32_t m_nCount;         // entry count N of the header
    int32_t m_nComplete;      // leading entries complete
    int32_t m_nPrevComplete;  // complete count before the latest Read
    uint16_t m_nVersion;      // format version
    int16_t m_nInterval;      // refresh interval in minutes

    // Newest state timestamp of any entry header seen by any reader; read on
    // the data-loading thread, raised on the HTTP thread.
    static std::atomic<uint32_t> s_ulStateTimestamp;

private:
    int HasId(const CBVDBID* id, int limit) const;

    const char* m_pEntries[kBVIDPackageMaxEntries];  // into the caller's buffer
    int32_t m_nEntryLength[kBVIDPackageMaxEntries];  // 40 + A + B
    int32_t m_nStateLength[kBVIDPackageMaxEntries];  // A as stored (-1: absent)
    int32_t m_nShapeLength[kBVIDPackageMaxEntries];  // B as stored
};

// One road element of a decoded entry: its arcs in group order, each with
// the group's style number, to which ReadState adds the arc's state.
class CBVIDDataTMPElement {
public:
    CBVIDDataTMPElement();
    ~CBVIDDataTMPElement();
    // Deep copies; a copy that found no memory is empty.
    CBVIDDataTMPElement(const CBVIDDataTMPElement& o);
    CBVIDDataTMPElement& operator=(const CBVIDDataTMPElement& o);
    [[nodiscard]] bool CopyFrom(const CBVIDDataTMPElement& o);

    // Releases the element; answers 1.
    int Init();
    void Release();

    // One element shape record of length bytes: group count, group offsets,
    // groups of (style, arc count, arc lengths, arc records). 0, or -1 with
    // the element empty when a group or arc leaves the record, the arcs
    // exceed 65,535, an arc record is not read whole or memory runs out.
    // error is never written.
    int ReadShape(const char* record, unsigned long length, int& error);
    // One element state record: arc count (must equal the element's), then
    // the packed values of bits bits each (2 or 4), first arc in the top
    // bits; each value is added to its arc's style. 0, or -1 with the element
    // empty. An element without arcs reads no values.
    int ReadState(const char* record, unsigned long length, int& error, int bits);

    uint16_t GetCount() const { return m_nCount; }
    // True when the last ReadShape failed for want of memory, not for its bytes.
    bool NoMemory() const { return m_bNoMemory; }
    _tamsu_vi::CVArray<CBVDBGeoBArc*>& GetData() { return m_arrArcs; }
    const _tamsu_vi::CVArray<CBVDBGeoBArc*>& GetData() const { return m_arrArcs; }

private:
    uint16_t m_nCount;                            // arcs of all groups
    _tamsu_vi::CVArray<CBVDBGeoBArc*> m_arrArcs;  // in arc order, into m_pBlock
    CBVDBGeoBArc* m_pBlock;                       // VNew block of m_nCount arcs
    bool m_bNoMemory = false;                     // the last ReadShape ran out of memory
};

// One decoded entry: header fields and the road elements in shape order.
class CBVIDDataTMPEntity {
public:
    CBVIDDataTMPEntity();
    ~CBVIDDataTMPEntity();
    CBVIDDataTMPEntity(const CBVIDDataTMPEntity& o);
    CBVIDDataTMPEntity& operator=(const CBVIDDataTMPEntity& o);
    [[nodiscard]] bool CopyFrom(const CBVIDDataTMPEntity& o);

    int Init();
    void Release();

    // Builds the elements from the shape section of one stored entry of
    // length bytes (header fields copied too). 0, or -1 with the entity
    // empty: no shape section, record type not 2, the sections beyond
    // length, no elements, or an element record that fails.
    int ReadShape(const char* entry, unsigned long length, int& error);
    // Adds the state section of one stored entry (of the same tile) to the
    // elements ReadShape built. 0, or -1 with the entity empty (but for a
    // null or short entry): no state section, bits odd or above 8, another
    // bound or element count, a timestamp older than s_ulStateTimestamp, or
    // an element record that fails.
    int ReadState(const char* entry, unsigned long length, int& error);

    int GetSize() const { return m_arrElements.GetSize(); }
    _tamsu_vi::CVArray<CBVIDDataTMPElement*>& GetData() { return m_arrElements; }
    // True when the last ReadShape failed for want of memory: the stored
    // entry is sound and must not be thrown away.
    bool NoMemory() const { return m_bNoMemory; }

    uint32_t m_nVersion;    // entry version, echoed in the next request
    uint16_t m_nBits;       // bits per state value
    uint32_t m_nTimestamp;  // state timestamp
    uint32_t m_nRecvTime;   // client clock when stored
    _tamsu_vi::CVRect m_bound;

private:
    _tamsu_vi::CVArray<CBVIDDataTMPElement*> m_arrElements;  // in shape order, into m_pBlock
    CBVIDDataTMPElement* m_pBlock;                           // VNew block of the elements
    bool m_bNoMemory = false;                                // the last ReadShape ran out of memory
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVIDBINARYPACKAGE_H
