// The tile response package: the data server's answer to one request for
// many tiles (a count, a table of entry sizes, the entries back to back in
// the order of the requested ids), parsed again each time more of it has
// arrived so that finished entries reach the store early; and the stored
// entity record (header and tile record, packed with zlib or not) that each
// entry with data carries and that the temporary stores and offline files
// keep per tile. Used by the vector map and indoor temporary stores on the
// HTTP thread under their receive mutex.
#ifndef VI_FRAMEWORK_DATA_BVMDBINARYPACKAGE_H
#define VI_FRAMEWORK_DATA_BVMDBINARYPACKAGE_H

#include <cstdint>

#include "data/BVDBID.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

class CBVDBBuffer;
class CBVDBEntiy;

// Most entries one package carries.
constexpr int kBVDBPackageMaxEntries = 500;

// Shared parser of both package kinds; they differ in how ids are compared.
class CBVDBBinaryPackage {
public:
    CBVDBBinaryPackage(const CBVDBBinaryPackage&) = delete;
    CBVDBBinaryPackage& operator=(const CBVDBBinaryPackage&) = delete;

    // Parses the len bytes received so far from the start of the answer;
    // answers len. Nothing happens without a request outstanding (expected
    // count 0), for fewer than 5 bytes, an entry count below 0 or above the
    // expected count or 500, or a table not yet received whole.
    unsigned long Read(const char* data, unsigned long len);
    // 1 when the latest parse completed entries beyond the handled count.
    int IsHaveReadedData() const;
    // 1 when one of the complete entries has a size below 1.
    int IsHaveInvalidIdx() const;
    // 1 when a requested id (or that of a complete entry) names the unit.
    int IsHaveSendedData(const CBVDBID* id) const;
    int IsHaveLoadedData(const CBVDBID* id) const;
    void Init() { Release(); }
    // No ids, all counts 0, the tables cleared.
    void Release();

    // Entry i of the latest parse: its size word and payload (null without).
    int32_t GetEntrySize(int i) const { return m_nSizes[i]; }
    const char* GetEntryData(int i) const { return m_pPayloads[i]; }

    // Filled by the owning store when it sends a request.
    _tamsu_vi::CVArray<CBVDBID> m_arrIds;  // requested ids, in request order
    int32_t m_nExpected;                   // their number; 0: no request outstanding
    int32_t m_nCount;                      // entry count N, 0 until the table was seen
    int32_t m_nComplete;                   // leading entries complete
    int32_t m_nHandled;                    // complete count before the latest parse

protected:
    typedef int (CBVDBID::*SameUnit)(const CBVDBID& o) const;
    explicit CBVDBBinaryPackage(SameUnit same);

private:
    int HasId(const CBVDBID* id, int limit) const;

    SameUnit m_pSame;
    const char* m_pPayloads[kBVDBPackageMaxEntries];  // into the receive buffer
    int32_t m_nSizes[kBVDBPackageMaxEntries];
};

// Vector map packages: ids compared by IsEMapRID.
class CBVMDBinaryPackage : public CBVDBBinaryPackage {
public:
    CBVMDBinaryPackage() : CBVDBBinaryPackage(&CBVDBID::IsEMapRID) {}
};

// Indoor packages: ids compared by IsEIDMRID.
class CBVIDMBinaryPackage : public CBVDBBinaryPackage {
public:
    CBVIDMBinaryPackage() : CBVDBBinaryPackage(&CBVDBID::IsEIDMRID) {}
};

// Turns a stored entity record (or the one-byte empty-tile marker 0) of
// length bytes into a new entity with the given id (default when null),
// unpacking through buffer when the record is packed. The record must hold
// its header (16 bytes for version 1000, 48 for 2000) and the stored size
// (it may carry more bytes); the unpacked size must not be 0, nor above what
// deflate can make of the packed size, and the tile record must be read
// whole. Answers the entity (a VNew block of one, deleted through CBVDBBase
// with VDelete) or null; noMemory, when given, tells whether null came from
// an allocation that failed (the record may be sound) rather than the record.
// The tile record inside a stored entity record, checked as for
// UnpackStoredEntity and unpacked into buffer when packed (valid until the
// buffer's next use): 1 with data, size and the record version; 2 for the
// one-byte empty-tile marker; 0 for a record that is not sound or when
// memory ran out (noMemory tells which).
int UnpackStoredRecord(const char* value, unsigned long length, CBVDBBuffer* buffer, const char*& data, uint32_t& size,
                       int32_t& version, bool* noMemory = nullptr);
CBVDBEntiy* UnpackStoredEntity(const char* value, unsigned long length, const CBVDBID* id, CBVDBBuffer* buffer,
                               bool* noMemory = nullptr);

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVMDBINARYPACKAGE_H
