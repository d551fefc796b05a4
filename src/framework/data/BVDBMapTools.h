// The one place where the object model calls the map tools: Douglas-Peucker
// simplification of its point arrays (16-bit triples of lines and areas,
// int32 triples of merged road labels) and the rank sort of point labels.
#ifndef VI_FRAMEWORK_DATA_BVDBMAPTOOLS_H
#define VI_FRAMEWORK_DATA_BVDBMAPTOOLS_H

#include <cstdint>

namespace _tamsu_framework {

class CBVDBBuffer;
class CBVDBGeoObj;

// Both answer 1 when points were removed (count and byte length updated in
// place), else 0.
int BVDBSimplifyS16(int16_t* points, int32_t& byteLength, uint16_t& count, int tolerance, CBVDBBuffer* buffer);
int BVDBSimplifyS32(int32_t* points, int32_t& byteLength, uint16_t& count, int tolerance, CBVDBBuffer* buffer);

// Sorts count point labels by descending rank (no null entries).
void BVDBSortByRank(CBVDBGeoObj** labels, int count);

// a and b point to pointers to point labels: -1 when a's rank is greater, 1
// when it is smaller, 0 when equal or a pointer or label is null.
int CBVBTCallBack_Compare_POIRank(void const* a, void const* b);

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVDBMAPTOOLS_H
