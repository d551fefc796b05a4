// "navi.dat" as the upload reads it: length-prefixed records until one is
// damaged. Every record handed out must lie within the file and be
// terminated, and the reading must end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzFile.h"
#include "NaviStatistics.h"
#include "util/NMem.h"
#include "vos/VCMMap.h"
#include "vos/VFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int kCodePages = _tamsu_vi::CVCMMap::GlobalInit();
    (void)kCodePages;
    std::string path = navifuzz::WriteInput("navi.dat", data, size);
    if (path.empty()) return 0;
    _tamsu_vi::CVFile file;
    if (!file.Open(_tamsu_vi::CVString(path.c_str()), 1)) return 0;
    char* buffer = nullptr;
    uint32_t capacity = 0;
    uint32_t length = 0;
    size_t total = 0;
    while (navi::CNaviStatistics::ReadPendingRecord(file, &buffer, capacity, length) == 1) {
        total += 4 + length;
        if (total > size || length >= capacity || buffer[length] != '\0') __builtin_trap();
    }
    NFree(buffer);
    return 0;
}
