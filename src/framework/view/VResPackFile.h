// The map's resource archive ("ResPack.rs"): icons, line textures, the empty
// satellite image and the extension style tables, one file with a JSON table
// of contents. The style data owns one pack and reads single entries by
// name; the style engine merges downloaded update packs into it.
//
// Layout (little-endian): "RS", version (int32), pack identifier (int32),
// head length H (int32), 32 bytes of MD5 hex (zero when not stamped), the
// head {"ua":n,"files":[{"n":name,"p":pos,"l":len},...]} at 46, then the
// entry data, positions counted from 46 + H.
//
// Concurrency: none inside; every entry read opens its own file handle, so
// reads from several threads are safe once the table is loaded.
#ifndef VI_FRAMEWORK_VIEW_VRESPACKFILE_H
#define VI_FRAMEWORK_VIEW_VRESPACKFILE_H

#include <cstdint>

#include "vos/VMaps.h"
#include "vos/VString.h"

namespace _tamsu_vi {
struct cJSON;
}

namespace _tamsu_framework {

using _tamsu_vi::CVString;

class CResPackFile {
public:
    // Offset of the head text; bytes before it are the fixed header.
    static const int32_t kHeadOffset = 46;
    // The copy buffer of merges.
    static const int32_t kMergeBuffer = 102400;

    CResPackFile();
    ~CResPackFile();
    CResPackFile(const CResPackFile&) = delete;
    CResPackFile& operator=(const CResPackFile&) = delete;

    // Reads the table of contents of path (dropping any loaded before).
    // 0 loaded; 1 the file cannot be opened; 2 the magic is not "RS", H runs
    // past the file, or the head is not JSON with a numeric "ua" and an
    // array "files"; 3 memory ran out. Items lacking "n", "p" or "l", with a
    // key of the wrong type, or whose bytes lie outside the entry data are
    // left out of the table.
    int LoadResPackFile(const CVString& path);
    // The entry's length, -1 when the name is not in the table.
    int GetFileLength(CVString& name);
    // Reads the entry's first min(size, length) bytes into buf. 1 only when
    // every one of them was read; 0 for an unknown name, a negative size or
    // a pack that cannot be opened or read. The stored length never changes.
    int ReadFileContent(CVString& name, unsigned char* buf, int size);
    // Forgets the table.
    void Release();

    int32_t GetVersion() const { return m_nVersion; }
    int32_t GetPackId() const { return m_nPackId; }
    int32_t GetUpdateFlag() const { return m_nUpdate; }
    int32_t GetHeadLength() const { return m_nHeadLength; }
    // Entries in the table.
    int GetEntryCount() const { return m_mapFiles.GetCount(); }

    // Applies the update pack to pack, writing merged. 1 when merged holds
    // the result (or the update had nothing to add); 0 otherwise. An update
    // that does not load stays on disk; an older one, one of another
    // identifier or one meeting a broken current pack is deleted.
    static int Merger2RsFiles(const CVString& pack, const CVString& update, const CVString& merged);
    // Writes the MD5 hex of the pack at offset 14: over bytes 46 to the end
    // up to 1,048,622 bytes of file, else over three 204,800-byte samples at
    // 46, length / 2 and length - 204,800. 1, or 0 for a file of 45 bytes or
    // less or one that cannot be read or written.
    static int AddMd5ToDestFile(const CVString& path);

private:
    // The item's (position, length), null when the name is unknown.
    const int32_t* Find(const unsigned short* name) const;

    // The pack's path, for the reads.
    CVString m_strPath;
    // Entry name -> its (position, length) pair inside m_pPairs.
    _tamsu_vi::CVMapStringToPtr m_mapFiles;
    // The parsed head, owned while the pack is loaded.
    _tamsu_vi::cJSON* m_pHead;
    // (position, length) pairs, one per item of "files" (count in front).
    int32_t* m_pPairs;
    // Header fields.
    int32_t m_nHeadLength;
    int32_t m_nUpdate;
    int32_t m_nVersion;
    int32_t m_nPackId;
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_VRESPACKFILE_H
