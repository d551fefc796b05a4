// The tile pool of the street-view layers: built units most recently used
// first, so that a unit the view shows again is attached instead of rebuilt.
// The pool owns the managers; every buffer listing one holds a reference,
// and only managers nobody holds are freed when the pool grows past its
// limit. Used on the map load thread only (ClearLayer and the destructor
// excepted, which run while nothing loads).
#ifndef VI_FRAMEWORK_VIEW_STREETTILEPOOL_H
#define VI_FRAMEWORK_VIEW_STREETTILEPOOL_H

#include <cstdint>

#include "view/GridData.h"

namespace _tamsu_framework {

class CStreetTilePool {
public:
    // Lists the manager in a buffer, dropping the id at index on success.
    using AttachFunc = bool (*)(void* buffer, GridDrawLayerMan* man, int index);

    CStreetTilePool() = default;
    ~CStreetTilePool() { Free(); }
    CStreetTilePool(const CStreetTilePool&) = delete;
    CStreetTilePool& operator=(const CStreetTilePool&) = delete;

    // Counts the building buffer's reference and puts man in front, then
    // trims; false (man not taken) when memory runs out.
    bool Put(GridDrawLayerMan* man);
    // Attaches every pooled unit of ids to buffer (one more reference each)
    // and moves it to the front; the ids left are the units to load.
    void Take(CVArray<CBVDBID>& ids, void* buffer, AttachFunc attach);
    // Frees the last entries while the pool is over its limit and the last
    // one is held by no buffer.
    void Trim();
    // Frees every entry.
    void Free();
    int GetSize() const { return m_arrPool.GetSize(); }

    int32_t m_iLimit = 0;  // entries kept beyond those still held

private:
    CVArray<GridDrawLayerMan*> m_arrPool;
};

// The texture of a unit's image from layer's image group, uploaded on first
// use (GL thread), after which the image's pixel copy is freed; null while
// the group has no record of it or no texture could be made.
tagImageTextrueRes* StreetImageTexture(CBaseLayer& layer, tagGridImage& image);

// Builds the entries of every unit of set that has geometry layers or is
// flagged empty (draw objects through GridBuildDrawObj for layer, fade 1),
// puts each into pool and hands it to add (which lists it, counting nothing;
// false when it could not). Answers the largest layer count seen.
// build makes one draw object (GridBuildDrawObj by default).
using StreetBuildFunc = GridBuildFunc;
int StreetBuildUnits(CBaseLayer* layer, CBVDBEntiySet* set, EMAPSTYLE style, CStreetTilePool& pool,
                     bool (*add)(void* buffer, GridDrawLayerMan* man), void* buffer,
                     StreetBuildFunc build = GridBuildDrawObj);

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_STREETTILEPOOL_H
