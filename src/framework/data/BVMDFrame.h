// The storage frame of one data kind of the offline city files: it keeps
// one city's file open (".dat" for kind 1, ".b" for 16, ".p" for 256),
// walks its index down to the parcel of a tile, reads the tile as a new
// entity and writes newer tiles back into the file. The offline package
// manager owns one frame per kind and calls every operation under its frame
// mutex; the frame has no lock of its own. Opening reads only the header
// and the layer heads and tables; block sets, blocks and parcels are read
// on demand and kept in an index cache that is emptied whenever another
// file is opened. The stored bytes served are summed under the system
// configuration key "flaxsave".
#ifndef VI_FRAMEWORK_DATA_BVMDFRAME_H
#define VI_FRAMEWORK_DATA_BVMDFRAME_H

#include <cstdint>

#include "data/BVDBBuffer.h"
#include "data/BVDBID.h"
#include "data/BVMDCache.h"
#include "data/BVMDInfo.h"
#include "vos/VFile.h"
#include "vos/VString.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

class CBVDBEntiy;
class CBVDEDataCfg;
using _tamsu_vi::CVFile;

// Bytes a tile read takes in one go; records that do not fit are read by
// their exact size.
constexpr unsigned long kBVMDChunk = 262144;

class CBVMDFrame {
public:
    CBVMDFrame();
    virtual ~CBVMDFrame();
    CBVMDFrame(const CBVMDFrame&) = delete;
    CBVMDFrame& operator=(const CBVMDFrame&) = delete;

    // Keeps root (ending with a separator), the scratch buffer (not owned,
    // every read goes through it) and the configuration (not owned: its user
    // city records give the data versions written), sizes the index cache
    // and reads the "flaxsave" sum. 0 for an empty root, a null buffer or a
    // negative cache size.
    int Init(const CVString& root, int cacheSize, CBVDBBuffer* buffer, CBVDEDataCfg* cfg);
    // Closes the file, empties the name, the cache, the header and layers.
    void Release();
    // The kind served (1, 16 or 256), set once by the owner.
    void SetKind(int32_t kind) { m_nKind = kind; }
    int32_t GetKind() const { return m_nKind; }
    // The city file open (empty when none) and the flag it was opened with.
    const CVString& GetStorageName() const { return m_strName; }
    int GetFlag() const { return m_nFlag; }
    int IsOpened() const { return m_file.IsOpened(); }

    // Opens root + name + suffix. The same name as the open one answers
    // whether the file is open, nothing else (the flag is only recorded on
    // a new open). A file that does not open keeps the name (a second open
    // answers 0 at once); one whose header or layers do not read empties the
    // frame. 1 when the file is open.
    int LoadStorage(const CVString& name, int flag);
    // The ids of the open file's tiles covering rect at level (emptied
    // first); 1 when at least one.
    int LoadIDTab(uint16_t level, const CVRect* rect, CVArray<CBVDBID>& ids);
    // Loads the lower tier that the upper record's entry for id names, pushes
    // it into the index cache and hands it out (owned by the frame). 1 or 0.
    int LoadIndex(const CBVDBID* id, const CBVMDLayer* layer, CBVMDIdxBlockSet*& out);
    int LoadIndex(const CBVDBID* id, const CBVMDIdxBlockSet* set, CBVMDIdxBlock*& out);
    int LoadIndex(const CBVDBID* id, const CBVMDIdxBlock* block, CBVMDIdxParcel*& out);
    // Reads the tile that parcel names for id: a new entity (owned by the
    // caller; an empty one for a parcel entry of 0). 1 or 0.
    int LoadEntiy(const CBVDBID* id, const CBVMDIdxParcel* parcel, CBVDBEntiy*& out);

    // The tile of the named city's file at level covering exactly one tile
    // of rect; a new entity (the caller frees it with VDelete) or null.
    CBVDBEntiy* Query(const CVString& name, int flag, uint16_t level, const CVRect* rect);
    // 1 when that tile is stored with data (a parcel entry other than -1
    // and 0).
    int IsExisted(const CVString& name, int flag, uint16_t level, const CVRect* rect);
    // Writes a tile into the named city's file: data is a stored entity
    // record of version 2000 of len >= 48 bytes, or len is -1 (the tile
    // became empty) or -2 (confirm the stored version 2000 record as
    // current). The record's version field at 16 becomes the server version
    // of the city's user record for this kind. The caller holds the user
    // records' mutex. 1 or 0.
    int Update(const CVString& name, int flag, const CBVDBID* id, const unsigned char* data, long len);

    // The running sum of stored bytes served.
    uint32_t GetServedBytes() const { return m_nServed; }

private:
    // Opens the city's file and walks down to the parcel of the single tile
    // covering rect at level; tile receives its full id. The parcel stays
    // owned by the frame.
    [[nodiscard]] bool Walk(const CVString& name, int flag, uint16_t level, const CVRect* rect, CBVDBID& tile,
                            CBVMDIdxParcel*& parcel);
    // Reads count bytes at offset into the scratch buffer; null when they do
    // not all arrive.
    const char* ReadAt(long offset, unsigned long count);
    // Writes and flushes; false on a short write or failed flush.
    [[nodiscard]] bool WriteAt(long offset, const void* data, unsigned long count);
    // The upper record's entry for id's cell of tier (1 layer table, 2 block
    // set, 3 block); null when absent or -1.
    const int32_t* UpperEntry(const CBVDBID* id, const void* upper, int tier) const;
    // Sizes lower by the layer's dimensions for tier, reads it at *entry and
    // hands it to the cache; false (lower freed) when anything fails.
    [[nodiscard]] bool FillTier(const CBVDBID* id, const int32_t* entry, int tier, CBVMDIdxArray* lower);
    // Keeps an index record the cache would not take until the next walk.
    void Keep(int tier, CBVDBBase* record);
    void FreeKept();
    // The user city record's server version for this kind; false without one.
    [[nodiscard]] bool ServerVersion(const CVString& name, int32_t& version) const;

    // The open file.
    CVString m_strName;  // city file name, empty when none
    int32_t m_nFlag;     // flag given to the open
    int32_t m_nKind;     // 1, 16 or 256
    CBVDEDataCfg* m_pCfg;
    CVString m_strRoot;
    CVFile m_file;

    // Reading.
    CBVDBBuffer* m_pBuffer;  // shared scratch, not owned
    CBVDBBuffer m_unpack;    // unpacked tile data, kept apart from the record
    CBVMDCache m_cache;      // block sets, blocks and parcels of the open file
    CBVDBBase* m_pKept[3];   // records the cache did not take, freed at the next walk
    uint32_t m_nServed;      // "flaxsave"

    // The index.
    CBVMDInfo m_info;
    CVArray<CBVMDLayer*> m_arrLayers;  // into m_pLayers, one per index layer
    CBVMDLayer* m_pLayers;             // VNew block of the layer records
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVMDFRAME_H
