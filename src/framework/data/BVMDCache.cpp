/*
 * Implements the least recently used list that both tile caches share. Elements sit oldest first
 * in one array: Find moves a hit to the end, and Insert appends and then evicts from the front.
 * Eviction deletes an object once and drops every element that still points at it, so one object
 * may be pushed under several keys.
 */
#include "data/BVMDCache.h"

#include "vos/VMem.h"

namespace _tamsu_framework {

template <class TElement>
void CBVDBLruCache<TElement>::Evict(CBVDBBase* obj) {
    // Walks backwards so that RemoveAt never shifts an element that has not been checked yet.
    for (int i = m_arrElements.GetSize() - 1; i >= 0; --i) {
        if (m_arrElements[i].m_pObj == obj) m_arrElements.RemoveAt(i);
    }
    _tamsu_vi::VDelete(obj);
}

template <class TElement>
void CBVDBLruCache<TElement>::Release() {
    while (m_arrElements.GetSize() > 0) {
        CBVDBBase* obj = m_arrElements[0].m_pObj;
        // Each pass removes at least element 0, so the loop ends.
        if (obj == nullptr) {
            m_arrElements.RemoveAt(0);
        } else {
            Evict(obj);
        }
    }
    m_arrElements.RemoveAll();
}

template <class TElement>
template <class Match>
CBVDBBase* CBVDBLruCache<TElement>::Find(Match match) {
    // Searching from the newest end makes the most recent match win when keys repeat.
    for (int i = m_arrElements.GetSize() - 1; i >= 0; --i) {
        if (!match(m_arrElements[i])) continue;
        CBVDBBase* obj = m_arrElements[i].m_pObj;
        int last = m_arrElements.GetSize() - 1;
        if (i != last) {
            // Move to the end by copying, so that a failed grow loses nothing.
            TElement element = m_arrElements[i];
            m_arrElements.RemoveAt(i);
            m_arrElements.Add(element);
            // If Add failed, the array is one element short, so the copy goes back to its old
            // place.
            if (m_arrElements.GetSize() != last + 1) m_arrElements.InsertAt(i, element);
        }
        return obj;
    }
    return nullptr;
}

template <class TElement>
int CBVDBLruCache<TElement>::Insert(const TElement& element) {
    if (element.m_pObj == nullptr || m_nCapacity <= 0) return 0;
    int before = m_arrElements.GetSize();
    m_arrElements.Add(element);
    // A failed grow shows only in the size.
    if (m_arrElements.GetSize() != before + 1) return 0;
    if (m_arrElements.GetSize() > m_nCapacity) {
        // One object is evicted per insert, and it may free several elements if it was pushed more
        // than once. The new object is never the one evicted.
        for (int i = 0; i < m_arrElements.GetSize(); ++i) {
            CBVDBBase* obj = m_arrElements[i].m_pObj;
            if (obj != nullptr && obj != element.m_pObj) {
                Evict(obj);
                break;
            }
        }
    }
    return 1;
}

// Both element types are instantiated here, where the member bodies are.
template class CBVDBLruCache<CBVMDCacheElement>;
template class CBVDBLruCache<CBVIDMCacheElement>;

CBVDBBase* CBVMDCache::Query(const CBVDBID& id) {
    return Find([&id](const CBVMDCacheElement& e) { return e.m_id == id; });
}

int CBVMDCache::Push(const CBVDBID& id, CBVDBBase* object) {
    CBVMDCacheElement element;
    element.m_id = id;
    element.m_pObj = object;
    return Insert(element);
}

CBVDBBase* CBVIDMCache::Query(const CBVDBID& id, const _tamsu_vi::CVString& text) {
    return Find([&](const CBVIDMCacheElement& e) { return e.m_id == id && e.m_strText.Compare(text) == 0; });
}

int CBVIDMCache::Push(const CBVDBID& id, const _tamsu_vi::CVString& text, CBVDBBase* object) {
    CBVIDMCacheElement element;
    element.m_id = id;
    element.m_strText = text;
    // A nonempty text whose copy comes out empty is refused, so no element is stored under a key
    // other than the one asked for; the caller keeps the object.
    if (object != nullptr && !text.IsEmpty() && element.m_strText.IsEmpty()) return 0;
    element.m_pObj = object;
    return Insert(element);
}

}  // namespace _tamsu_framework
