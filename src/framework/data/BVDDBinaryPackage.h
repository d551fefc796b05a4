// The satellite tile server's answer to one request for up to 500 image
// tiles: a head (payload area offset H, entry count N), a table of N entries
// (payload offset from H, negative for none, and size) and the JPEG
// payloads. Read again on the whole buffer each time more of the answer has
// arrived, so that finished tiles reach the store early. Used by the
// satellite temporary store on the HTTP thread under its package mutex.
#ifndef VI_FRAMEWORK_DATA_BVDDBINARYPACKAGE_H
#define VI_FRAMEWORK_DATA_BVDDBINARYPACKAGE_H

#include <cstdint>

#include "data/BVDBID.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

// Most entries one satellite answer carries.
constexpr int kBVDDPackageMaxEntries = 500;

class CBVDDBinaryPackage {
public:
    CBVDDBinaryPackage() { Release(); }
    CBVDDBinaryPackage(const CBVDDBinaryPackage&) = delete;
    CBVDDBinaryPackage& operator=(const CBVDDBinaryPackage&) = delete;

    // Parses the len bytes received so far from the start of the answer;
    // answers len. Nothing happens without a request outstanding (expected
    // count 0 or less), before the head, H bytes (H below 8 never reads) and
    // the whole entry table have arrived, or for an entry count below 0 or
    // above the expected count. Entries are complete in order: one whose
    // size is 0 or less, or whose payload lies wholly within len (a negative
    // offset has no payload and completes as one without), until the first
    // that is not.
    unsigned long Read(const char* data, unsigned long len);
    // 1 when the latest parse completed entries beyond the read start.
    int IsHaveReadedData() const { return (m_nExpected > 0 && m_nComplete > m_nReadStart) ? 1 : 0; }
    // 1 when a requested id (or that of a complete entry) names the tile.
    int IsHaveSendedData(const CBVDBID* id) const { return HasId(id, m_arrIds.GetSize()); }
    int IsHaveLoadedData(const CBVDBID* id) const { return HasId(id, m_nComplete); }
    // No ids, all counts 0, the tables cleared.
    void Release();

    // Entry i of the latest parse (below the entry count): its size, and its
    // payload inside the received bytes or null (no payload, or a negative
    // offset, or one not received yet).
    int32_t GetEntrySize(int i) const { return m_nSizes[i]; }
    const char* GetEntryData(int i) const { return m_pPayloads[i]; }
    // 0 for an entry whose offset is negative: it has no payload at all.
    int HasEntryOffset(int i) const { return m_nOffsets[i] >= 0 ? 1 : 0; }

    // Filled by the owning store when it sends a request.
    _tamsu_vi::CVArray<CBVDBID> m_arrIds;  // requested ids, in request order
    int32_t m_nExpected;                   // their number; 0: no request outstanding
    int32_t m_nCount;                      // entry count N, 0 until the table was seen
    int32_t m_nComplete;                   // leading entries complete
    int32_t m_nReadStart;                  // complete count before the latest parse

private:
    int HasId(const CBVDBID* id, int limit) const;

    const char* m_pPayloads[kBVDDPackageMaxEntries];  // into the receive buffer
    int32_t m_nSizes[kBVDDPackageMaxEntries];
    int64_t m_nOffsets[kBVDDPackageMaxEntries];  // from the answer's start; -1: none
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVDDBINARYPACKAGE_H
