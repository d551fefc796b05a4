// The small caches of the real-time data parts. The traffic dataset keeps
// the entities it hands out (event labels, road tiles) in CBVIDCache so they
// live until a later push; the street-view and street-grid datasets look
// their last tile up first in CBVSDCache and CBVSGCache. They are the vector
// map's query cache under their own names: least recently used first, the
// cache owns its objects (VNew blocks of one), an object pushed twice is
// freed once and every element holding it goes with it. CBVSDDesCache keeps
// street-view description texts under text keys. No locking: the owners
// serialise access.
#ifndef VI_FRAMEWORK_DATA_BVIDCACHE_H
#define VI_FRAMEWORK_DATA_BVIDCACHE_H

#include <cstdint>

#include "data/BVMDCache.h"
#include "vos/VString.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

using CBVIDCacheElement = CBVMDCacheElement;
using CBVSDCacheElement = CBVMDCacheElement;
using CBVSGCacheElement = CBVMDCacheElement;

// Traffic labels and tiles; pushed, never looked up.
class CBVIDCache : public CBVMDCache {};
// The street-view dataset's last tile.
class CBVSDCache : public CBVMDCache {};
// The street-grid dataset's last tile.
class CBVSGCache : public CBVMDCache {};

class CBVSDDesCacheElement {
public:
    _tamsu_vi::CVString m_strKey;
    _tamsu_vi::CVString m_strValue;
};

class CBVSDDesCache {
public:
    CBVSDDesCache() = default;
    virtual ~CBVSDDesCache() = default;
    CBVSDDesCache(const CBVSDDesCache&) = delete;
    CBVSDDesCache& operator=(const CBVSDDesCache&) = delete;

    // Release, then keep the capacity; answers 1.
    int Init(int capacity);
    // A copy of the newest text under key, which becomes the newest; an empty
    // text when the key was never pushed.
    _tamsu_vi::CVString Query(const _tamsu_vi::CVString& key);
    // Appends (key, value) as the newest; beyond the capacity the oldest pair
    // goes unless it shares the key or the value with the pushed one. 0 for
    // an empty value, a capacity below 1 or no memory; else 1.
    int Push(const _tamsu_vi::CVString& key, const _tamsu_vi::CVString& value);
    void Release();

    int GetCacheSize() const { return m_arrElements.GetSize(); }
    // Oldest first; i must be below GetCacheSize.
    const CBVSDDesCacheElement& ElementAt(int i) const { return m_arrElements.GetData()[i]; }

private:
    int32_t m_nCapacity = 0;
    _tamsu_vi::CVArray<CBVSDDesCacheElement> m_arrElements;  // oldest first
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVIDCACHE_H
