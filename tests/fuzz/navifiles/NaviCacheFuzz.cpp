// "navi_cache.dat" as a crash leaves it: the records after the header are
// read as the next start reads them, until one fails. Any bytes must give
// whole records or a clean failure, and a start or re-route record's point
// array must hold as many points as its count says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzFile.h"
#include "NaviStatistics.h"
#include "vos/VCMMap.h"
#include "vos/VFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int kCodePages = _tamsu_vi::CVCMMap::GlobalInit();
    (void)kCodePages;
    std::string path = navifuzz::WriteInput("navi_cache.dat", data, size);
    if (path.empty()) return 0;
    _tamsu_vi::CVFile file;
    if (!file.Open(_tamsu_vi::CVString(path.c_str()), 1)) return 0;
    file.Seek(size >= 460 ? 460 : 0, _tamsu_vi::VFileSeekBegin);
    navi::_Navi_Stat_Msg_t msg;
    while (navi::CNaviStatistics::ReadMsgFromCacheFile_V1(file, msg) == 1) {
        if (msg.enType == 1 || msg.enType == 2) {
            volatile double last = msg.u3.pPoints[msg.unWord2 - 1].y;
            (void)last;
            std::free(msg.u3.pPoints);
        }
    }
    return 0;
}
