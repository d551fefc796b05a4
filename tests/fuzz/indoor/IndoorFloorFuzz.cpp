// Any bytes as an indoor tile record (after two bytes choosing the floor
// and whether the building key is taken from the record): the floor look-up
// answers a plan lying inside the record or nothing, and a plan it answers
// reads as a tile record without fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "data/BVDBByteReader.h"
#include "data/BVDBEntiy.h"
#include "data/BVIDMDataTMP.h"

using namespace _tamsu_framework;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int floor = static_cast<int8_t>(data[0]);
    const char* record = reinterpret_cast<const char*>(data + 2);
    const unsigned long length = static_cast<unsigned long>(size - 2);
    // The key of the seeds' building, or one read from near the record's end.
    int32_t x = 40;
    int32_t y = 50;
    if ((data[1] & 1) != 0 && length >= 8) {
        x = BVReadI32(record + length - 8);
        y = BVReadI32(record + length - 4);
    }
    const char* plan = nullptr;
    unsigned long planLength = 0;
    if (!BVIDMFindFloorPlan(record, length, x, y, floor, plan, planLength)) {
        if (plan != nullptr || planLength != 0) abort();
        return 0;
    }
    if (plan < record || planLength == 0 || plan + planLength > record + length) abort();
    CBVDBEntiy entity;
    entity.Read(plan, planLength, 1000);
    return 0;
}
