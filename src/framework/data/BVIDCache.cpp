/*
 * Keeps description texts by key in an array ordered oldest first, capped by the capacity given to
 * Init. A successful Query moves the matched pair to the end. Push checks that each copy and the
 * append kept its text before counting the pair stored, and evicts at most one oldest pair.
 */
#include "data/BVIDCache.h"

namespace _tamsu_framework {

int CBVSDDesCache::Init(int capacity) {
    Release();
    m_nCapacity = capacity;
    return 1;
}

_tamsu_vi::CVString CBVSDDesCache::Query(const _tamsu_vi::CVString& key) {
    // The search starts from the newest pair, so the latest push under a key is found first.
    for (int i = m_arrElements.GetSize() - 1; i >= 0; --i) {
        if (m_arrElements[i].m_strKey.Compare(key) != 0) continue;
        CBVSDDesCacheElement element = m_arrElements[i];
        int last = m_arrElements.GetSize() - 1;
        if (i != last) {
            // Move to the end by copying, so that a failed grow loses nothing.
            m_arrElements.RemoveAt(i);
            m_arrElements.Add(element);
            // The pair is inserted back at i when the append did not grow the array.
            if (m_arrElements.GetSize() != last + 1) m_arrElements.InsertAt(i, element);
        }
        return element.m_strValue;
    }
    return _tamsu_vi::CVString();
}

int CBVSDDesCache::Push(const _tamsu_vi::CVString& key, const _tamsu_vi::CVString& value) {
    if (value.IsEmpty() || m_nCapacity < 1) return 0;
    CBVSDDesCacheElement element;
    element.m_strKey = key;
    element.m_strValue = value;
    // A copy that found no memory is empty: nothing is stored then.
    if (element.m_strValue.Compare(value) != 0 || element.m_strKey.Compare(key) != 0) return 0;
    int before = m_arrElements.GetSize();
    m_arrElements.Add(element);
    // The array did not grow, so nothing was stored.
    if (m_arrElements.GetSize() != before + 1) return 0;
    const CBVSDDesCacheElement& added = m_arrElements[before];
    if (added.m_strKey.Compare(key) != 0 || added.m_strValue.Compare(value) != 0) {
        m_arrElements.RemoveAt(before);
        return 0;
    }
    // One pair is removed at most, so a cache already above its capacity stays above it.
    if (m_arrElements.GetSize() > m_nCapacity) {
        const CBVSDDesCacheElement& oldest = m_arrElements[0];
        if (oldest.m_strKey.Compare(key) != 0 && oldest.m_strValue.Compare(value) != 0) m_arrElements.RemoveAt(0);
    }
    return 1;
}

void CBVSDDesCache::Release() { m_arrElements.RemoveAll(); }

}  // namespace _tamsu_framework
