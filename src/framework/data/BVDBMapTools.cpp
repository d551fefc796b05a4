/*
 * Adapts the object model's signed byte length and 16-bit point count to the unsigned long and
 * unsigned short the Douglas-Peucker routine takes, then writes the updated values back. It also
 * orders point-label pointers by descending rank with the quick sorter, through a comparator that
 * casts each object to a point label.
 */
#include "data/BVDBMapTools.h"

#include "data/BVDBGeoObj.h"
#include "data/BVMTGeometry.h"
#include "data/BVMTTools.h"

namespace _tamsu_framework {

int BVDBSimplifyS16(int16_t* points, int32_t& byteLength, uint16_t& count, int tolerance, CBVDBBuffer* buffer) {
    // A negative length is refused here because converting it to unsigned long would produce a
    // huge byte count.
    if (byteLength < 0) return 0;
    unsigned long length = static_cast<unsigned long>(byteLength);
    unsigned short n = count;
    int removed = CBVMTDouglas::DouglasPeucker(points, length, n, tolerance, buffer);
    byteLength = static_cast<int32_t>(length);
    count = n;
    return removed;
}

// Same adaptation as the 16-bit form, for arrays of int32 coordinates.
int BVDBSimplifyS32(int32_t* points, int32_t& byteLength, uint16_t& count, int tolerance, CBVDBBuffer* buffer) {
    if (byteLength < 0) return 0;
    unsigned long length = static_cast<unsigned long>(byteLength);
    unsigned short n = count;
    int removed = CBVMTDouglas::DouglasPeucker(points, length, n, tolerance, buffer);
    byteLength = static_cast<int32_t>(length);
    count = n;
    return removed;
}

int CBVBTCallBack_Compare_POIRank(void const* a, void const* b) {
    if (a == nullptr || b == nullptr) return 0;
    // The sorter passes the addresses of array elements, so each argument is dereferenced once to
    // reach the object pointer.
    const CBVDBGeoObj* oa = *static_cast<CBVDBGeoObj* const*>(a);
    const CBVDBGeoObj* ob = *static_cast<CBVDBGeoObj* const*>(b);
    if (oa == nullptr || ob == nullptr) return 0;
    const CBVDBGeoMPointLable* la = static_cast<const CBVDBGeoMPointLable*>(oa);
    const CBVDBGeoMPointLable* lb = static_cast<const CBVDBGeoMPointLable*>(ob);
    // A greater rank returns -1 so it sorts first: ranks 7 and 3 put the rank-7 label ahead.
    if (la->m_nRank > lb->m_nRank) return -1;
    if (la->m_nRank < lb->m_nRank) return 1;
    return 0;
}

void BVDBSortByRank(CBVDBGeoObj** labels, int count) {
    if (labels == nullptr || count < 2) return;
    CBVBTQSorter sorter;
    sorter.QSort(labels, static_cast<unsigned>(count), sizeof(CBVDBGeoObj*), CBVBTCallBack_Compare_POIRank);
}

}  // namespace _tamsu_framework
