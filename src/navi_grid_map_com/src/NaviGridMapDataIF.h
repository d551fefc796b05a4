// Junction pictures of the expand maps, read from image packs shipped as
// files: one "<pack>.dat" per pack, holding a sorted directory of picture
// names and zlib-compressed pictures. A picture is named "pack&picture".
//
// The navigation controller of the application bridge owns one instance and
// calls it from one thread at a time: the object takes no lock, and its two
// one-picture caches (kinds 1 and 2) make concurrent fetches unsafe. The last
// picture of each cached kind stays in memory because an expand map asks for
// the same picture on every redraw.
//
// A pack is outside data: every offset, name length and size read from it is
// checked against the file before it is used, so a damaged pack answers
// "not found" instead of reading outside it or allocating without bound.
#ifndef NAVI_GRID_MAP_COM_NAVIGRIDMAPDATAIF_H
#define NAVI_GRID_MAP_COM_NAVIGRIDMAPDATAIF_H

#include <cstdint>

#include "vos/VString.h"

namespace _tamsu_vi {
class CVFile;
}

class CNaviGridMapDataIF {
public:
    CNaviGridMapDataIF();
    ~CNaviGridMapDataIF();
    CNaviGridMapDataIF(const CNaviGridMapDataIF&) = delete;
    CNaviGridMapDataIF& operator=(const CNaviGridMapDataIF&) = delete;

    // The directory the packs live in; the pack name and ".dat" are appended
    // to it as they stand, so it ends with a path separator.
    void SetResPath(const char* directory);

    // Checks the pack file at path: 4 when it cannot be opened, 3 when it is
    // shorter than the magic or carries another one, 1 when the magic matches
    // and its 8-byte version text equals version, 2 when only the magic
    // matches.
    int JudgeNaviResPack(const char* path, const char* version);

    // Whether the picture "pack&picture" exists: 3 found; 0 when the name has
    // no "&" or memory runs out; 1 when the pack file cannot be opened; 2
    // when the pack is damaged or does not list the picture. Never touches
    // the caches.
    int JudgeImageInResPack(const char* name);

    // Fetches the picture "pack&picture": 1 with a new buffer in *data
    // holding its decompressed bytes and their count in size (free it with
    // Release); 0 on any failure, with *data untouched, except a picture whose
    // stream does not inflate, which also sets size to 0. Kinds 1 and 2 keep
    // the last picture of their kind, keyed by the whole name, and serve it
    // again without opening the file; other kinds are not cached. When the
    // cache copy cannot be made the picture is still delivered (answer 1) and
    // the kind's cache is left empty.
    int GetGridMapData(const char* name, unsigned int kind, unsigned char** data, unsigned int& size);

    // Frees a buffer of GetGridMapData; null is ignored.
    void Release(unsigned char* data);

private:
    // The last picture of one kind: its whole "pack&picture" name, its size
    // and its bytes (all NMalloc blocks, or all null).
    struct PictureCache {
        char* pszName;
        uint32_t unSize;
        unsigned char* pData;
    };

    // The checked start of a pack: magic, version, count, directory and names.
    struct PackHead;

    // Cuts name at its first "&" into the pack name (at most 31 bytes) and
    // the picture name (at most 63); false when there is no "&".
    static bool SplitName(const char* name, char (&pack)[32], char (&picture)[64]);
    // Opens the pack file of pack name for reading.
    bool OpenPack(const char* pack, _tamsu_vi::CVFile& file) const;
    static void ClearCache(PictureCache& cache);

    _tamsu_vi::CVString m_strResPath;  // pack directory, with its final separator
    PictureCache m_astCache[2];        // kinds 1 and 2
};

#endif  // NAVI_GRID_MAP_COM_NAVIGRIDMAPDATAIF_H
