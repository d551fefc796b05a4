// Expand-map image packs as shipped files. The first byte is the length of a
// picture name taken from the bytes after it; the rest is the pack. Both
// judges and the fetch of every kind must answer without reading outside the
// pack or allocating beyond what it can hold, and a delivered picture must
// be as long as reported.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzFile.h"
#include "NaviGridMapDataIF.h"
#include "vos/VCMMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int kCodePages = _tamsu_vi::CVCMMap::GlobalInit();
    (void)kCodePages;
    if (size < 1) return 0;
    size_t nameLength = data[0] % 80;
    if (size < 1 + nameLength) return 0;
    std::string picture(reinterpret_cast<const char*>(data + 1), nameLength);
    std::string path = navifuzz::WriteInput("fz.dat", data + 1 + nameLength, size - 1 - nameLength);
    if (path.empty()) return 0;

    CNaviGridMapDataIF reader;
    reader.SetResPath(navifuzz::Dir().c_str());
    reader.JudgeNaviResPack(path.c_str(), "20121201");
    for (const std::string& name : {"fz&" + std::string(picture.c_str()), std::string("fz&p0"), std::string("fz&")}) {
        reader.JudgeImageInResPack(name.c_str());
        for (unsigned int kind : {1u, 3u, 1u}) {
            unsigned char* out = nullptr;
            unsigned int got = 0;
            if (reader.GetGridMapData(name.c_str(), kind, &out, got) == 1) {
                if (got > 0) {
                    volatile unsigned char ends = static_cast<unsigned char>(out[0] ^ out[got - 1]);
                    (void)ends;
                }
                reader.Release(out);
            }
        }
    }
    return 0;
}
