// Any bytes as a tile response package arriving in pieces (the first byte
// sets the piece size and the requested count): every parse stays within
// the received bytes, complete counts never fall, and every newly complete
// entry with data goes through the stored-record unpacking.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "data/BVDBBuffer.h"
#include "data/BVDBEntiy.h"
#include "data/BVMDBinaryPackage.h"
#include "vos/VMem.h"

using namespace _tamsu_framework;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t piece = 1 + data[0] * 7u;
    const char* answer = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    CBVMDBinaryPackage package;
    const int requested = 1 + (data[0] % 8) * 71;
    for (int i = 0; i < requested; ++i) {
        CBVDBID id;
        id.m_cell[3] = i;
        package.m_arrIds.Add(id);
    }
    package.m_nExpected = requested;
    CBVDBBuffer buffer;
    int complete = 0;
    for (size_t received = piece < length ? piece : length;; received += piece) {
        if (received > length) received = length;
        package.Read(answer, static_cast<unsigned long>(received));
        if (package.m_nComplete < complete || package.m_nComplete > package.m_nCount) abort();
        for (int i = package.m_nHandled; i < package.m_nComplete; ++i) {
            int32_t entrySize = package.GetEntrySize(i);
            const char* payload = package.GetEntryData(i);
            if (entrySize <= 0) continue;
            if (payload < answer || payload + entrySize > answer + received) abort();
            CBVDBEntiy* e =
                UnpackStoredEntity(payload, static_cast<unsigned long>(entrySize), &package.m_arrIds[i], &buffer);
            _tamsu_vi::VDelete(e);
        }
        complete = package.m_nComplete;
        if (received == length) break;
    }
    package.IsHaveInvalidIdx();
    package.IsHaveLoadedData(&package.m_arrIds[0]);
    return 0;
}
