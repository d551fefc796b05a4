// GPS track files as found on a device. Reading to the end must finish, each
// call consuming a line or reporting the end, and the time-window copy must
// stay within the loaded contents.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../navifiles/FuzzFile.h"
#include "geolocation/GLGPSTrack.h"
#include "vos/VString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An empty file loads nothing, and a track without contents gives 0.
    if (size == 0 || size > 1 << 20) return 0;
    const std::string path = navifuzz::WriteInput("track.txt", data, size);
    if (path.empty()) return 0;
    const std::string out = navifuzz::Dir() + "segment.txt";
    _tamsu_vi::CVString widePath(path.c_str());
    _tamsu_vi::CVString wideOut(out.c_str());

    navi::CGLGPSTrack track(0);
    if (track.SetPathFileName(widePath.GetBuffer()) != 1) return 0;
    navi::_GL_GPS_Track_Item_t item;
    int end = 0;
    // Every call but the last consumes at least one byte.
    for (size_t calls = 0;; ++calls) {
        if (calls > size + 1) abort();
        if (track.GetRecord(&item, &end, 0) == 1 && end) break;
    }
    unsigned int first = 0;
    unsigned int last = 0;
    for (unsigned int window : {0u, 2u, 60u}) {
        track.SaveSegment(window, window + 10, wideOut.GetBuffer(), &first, &last);
    }
    return 0;
}
