// Any bytes as a stored entity record: the unpacking answers an entity or
// null, allocating no more than the record's sizes justify, and an entity it
// answers is whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "data/BVDBBuffer.h"
#include "data/BVDBEntiy.h"
#include "data/BVMDBinaryPackage.h"
#include "vos/VMem.h"

using namespace _tamsu_framework;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CBVDBBuffer buffer;
    CBVDBID id;
    CBVDBEntiy* e =
        UnpackStoredEntity(reinterpret_cast<const char*>(data), static_cast<unsigned long>(size), &id, &buffer);
    if (e != nullptr) {
        CBVDBEntiy copy(*e);
        if (copy.GetSize() != e->GetSize()) abort();
        _tamsu_vi::VDelete(e);
    }
    return 0;
}
