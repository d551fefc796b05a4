// Any bytes as an offline city file: the frame opens it or refuses it, and
// every tile it reads over the file's own grid comes out whole or not at
// all, with no read outside the file's bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "data/BVDBBuffer.h"
#include "data/BVDBEntiy.h"
#include "data/BVMDFrame.h"
#include "data/BVMDInfo.h"
#include "vos/VMem.h"

using namespace _tamsu_framework;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dir = "/tmp/offline-frame-fuzz-" + std::to_string(getpid()) + "/";
    static bool made = (std::system(("mkdir -p " + dir).c_str()), true);
    (void)made;
    FILE* f = std::fopen((dir + "c1.dat").c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    CBVDBBuffer buffer;
    CBVMDFrame frame;
    frame.SetKind(1);
    if (!frame.Init(CVString(dir.c_str()), 8, &buffer, nullptr)) return 0;
    CBVMDInfo info;
    if (size < 256 || info.Read(reinterpret_cast<const char*>(data), 256) != 256) {
        frame.LoadStorage(CVString("c1"), 0);
        return 0;
    }
    const int64_t l = info.m_gridBound[0], b = info.m_gridBound[1];
    const int64_t w = (static_cast<int64_t>(info.m_gridBound[2]) - l) / 4;
    const int64_t h = (static_cast<int64_t>(info.m_gridBound[3]) - b) / 4;
    if (w <= 0 || h <= 0) return 0;
    for (int level = info.m_nMinLevel; level <= info.m_nMaxLevel && level < info.m_nMinLevel + 4; ++level) {
        for (int i = 0; i < 16; ++i) {
            const int64_t x = l + (i % 4) * w, y = b + (i / 4) * h;
            CVRect r(static_cast<long>(x), static_cast<long>(y + h), static_cast<long>(x + w), static_cast<long>(y));
            CBVDBEntiy* e = frame.Query(CVString("c1"), 0, static_cast<uint16_t>(level), &r);
            if (e != nullptr) {
                CBVDBEntiy copy(*e);
                if (copy.GetSize() != e->GetSize()) abort();
                _tamsu_vi::VDelete(e);
            }
            frame.IsExisted(CVString("c1"), 0, static_cast<uint16_t>(level), &r);
        }
    }
    return 0;
}
