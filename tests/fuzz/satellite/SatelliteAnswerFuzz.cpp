// Any bytes as a satellite answer arriving in pieces (the first byte sets
// the piece size and the requested count): complete counts never fall nor
// pass the entry count, and every complete entry's payload lies inside the
// bytes received (the 64-bit positions and the H and offset checks).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "data/BVDDBinaryPackage.h"

using namespace _tamsu_framework;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t piece = 1 + data[0] * 7u;
    const char* body = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    CBVDDBinaryPackage package;
    const int requested = 1 + (data[0] % 8) * 9;
    for (int i = 0; i < requested; ++i) {
        CBVDBID id;
        id.m_describe = 256;
        id.m_col = i;
        package.m_arrIds.Add(id);
    }
    package.m_nExpected = requested;
    int complete = 0;
    for (size_t received = piece < length ? piece : length;; received += piece) {
        if (received > length) received = length;
        package.Read(body, static_cast<unsigned long>(received));
        if (package.m_nComplete < complete || package.m_nComplete > package.m_nCount ||
            package.m_nCount > package.m_nExpected) {
            abort();
        }
        for (int i = 0; i < package.m_nComplete; ++i) {
            const char* payload = package.GetEntryData(i);
            const int32_t n = package.GetEntrySize(i);
            if (payload == nullptr) continue;
            if (n <= 0 || payload < body || payload + n > body + received) abort();
            // Touch every byte, so that the sanitizer sees any read outside.
            volatile char sum = 0;
            for (int32_t k = 0; k < n; ++k) sum = static_cast<char>(sum + payload[k]);
        }
        complete = package.m_nComplete;
        if (received == length) break;
    }
    package.IsHaveReadedData();
    package.IsHaveLoadedData(&package.m_arrIds[0]);
    return 0;
}
