// Small in-memory caches of recently loaded tiles (and of offline index
// blocks), keyed by tile id (and, for indoor data, a text), so that the next
// frame does not read, unpack and parse the same data again. Elements are
// kept from least to most recently used; a hit becomes the newest and a push
// beyond the capacity evicts the oldest. The cache owns its objects (VNew
// blocks of one, deleted through CBVDBBase). No locking: each cache belongs
// to the one thread that runs its owner's queries.
#ifndef VI_FRAMEWORK_DATA_BVMDCACHE_H
#define VI_FRAMEWORK_DATA_BVMDCACHE_H

#include <cstdint>

#include "data/BVDBGeoObj.h"
#include "data/BVDBID.h"
#include "vos/VString.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

class CBVMDCacheElement {
public:
    virtual ~CBVMDCacheElement() = default;
    CBVDBID m_id;
    CBVDBBase* m_pObj = nullptr;
};

class CBVIDMCacheElement {
public:
    virtual ~CBVIDMCacheElement() = default;
    CBVDBID m_id;
    _tamsu_vi::CVString m_strText;
    CBVDBBase* m_pObj = nullptr;
};

// The shared body of both caches over their element type.
template <class TElement>
class CBVDBLruCache {
public:
    CBVDBLruCache() = default;
    virtual ~CBVDBLruCache() { Release(); }
    // A copy starts empty; assignment changes nothing.
    CBVDBLruCache(const CBVDBLruCache&) {}
    CBVDBLruCache& operator=(const CBVDBLruCache&) { return *this; }

    // Release, then keep the capacity; answers 1.
    int Init(int capacity) {
        Release();
        m_nCapacity = capacity;
        return 1;
    }
    // Deletes every object (each once, however many elements hold it) and
    // empties the cache.
    void Release();

    int GetCacheSize() const { return m_arrElements.GetSize(); }
    // Oldest first; i must be below GetCacheSize.
    TElement& ElementAt(int i) { return m_arrElements.ElementAt(i); }

protected:
    // The object of the newest element that match accepts, which becomes the
    // newest; null when none.
    template <class Match>
    CBVDBBase* Find(Match match);
    // Appends element as the newest, then evicts the oldest element holding
    // another object when the capacity is exceeded; 0 for a null object, a
    // capacity of 0 or less, or no memory (nothing changed).
    int Insert(const TElement& element);

private:
    // Deletes obj once and drops every element holding it.
    void Evict(CBVDBBase* obj);

    int32_t m_nCapacity = 0;
    _tamsu_vi::CVArray<TElement> m_arrElements;  // oldest first
};

class CBVMDCache : public CBVDBLruCache<CBVMDCacheElement> {
public:
    // The object cached under an equal id (every field but the display
    // level), or null. It stays owned by the cache.
    CBVDBBase* Query(const CBVDBID& id);
    // Takes object under id; answers 1, or 0 (the caller keeps it).
    int Push(const CBVDBID& id, CBVDBBase* object);
};

class CBVIDMCache : public CBVDBLruCache<CBVIDMCacheElement> {
public:
    CBVDBBase* Query(const CBVDBID& id, const _tamsu_vi::CVString& text);
    int Push(const CBVDBID& id, const _tamsu_vi::CVString& text, CBVDBBase* object);
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVMDCACHE_H
