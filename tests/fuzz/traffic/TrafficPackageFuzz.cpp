// Any bytes as a traffic package arriving in pieces (the first byte sets the
// piece size and the requested count): complete counts never fall nor pass
// the entry count, every complete entry lies inside the received bytes, and
// each is decoded by both decoders (shape, then state) without fault; a
// decoder that fails leaves its entity empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "data/BVIDBinaryPackage.h"

using namespace _tamsu_framework;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t piece = 1 + data[0] * 13u;
    const char* body = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    CBVIDBinaryPackage::s_ulStateTimestamp = 0;
    CBVIDBinaryPackage package;
    const int requested = 1 + (data[0] % 8) * 57;
    for (int i = 0; i < requested; ++i) {
        CBVDBID id;
        id.m_describe = 16;
        id.m_col = i;
        package.m_arrIds.Add(id);
    }
    package.m_nRequested = requested;
    int complete = 0;
    for (size_t received = piece < length ? piece : length;; received += piece) {
        if (received > length) received = length;
        package.Read(body, static_cast<unsigned long>(received));
        if (package.m_nComplete < complete || (package.m_nComplete > 0 && package.m_nComplete > package.m_nCount))
            abort();
        for (int i = package.m_nPrevComplete; i < package.m_nComplete; ++i) {
            const char* entry = package.GetEntry(i);
            const int32_t n = package.GetEntryLength(i);
            if (entry < body || n < 40 || entry + n > body + received) abort();
            CBVIDDataTMPEntity entity;
            int error = 0;
            if (entity.ReadShape(entry, static_cast<unsigned long>(n), error) != 0) {
                if (entity.GetSize() != 0) abort();
                continue;
            }
            CBVIDDataTMPEntity copy(entity);
            if (copy.GetSize() != entity.GetSize()) abort();
            if (entity.ReadState(entry, static_cast<unsigned long>(n), error) != 0 && entity.GetSize() != 0) abort();
        }
        complete = package.m_nComplete;
        if (received == length) break;
    }
    package.IsHaveReadedData();
    package.IsHaveLoadedData(&package.m_arrIds[0]);
    return 0;
}
