// Any bytes as a grid tile image: byte 0 picks the type (0 to 3), byte 1 the
// level (0 to 20), the rest is the image. A buffer comes with a length that
// fits what was decoded, nothing else with length 0; the same bytes read as
// UTF-16 make a tile key whose parse never reads past the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "view/GMapDataUtil.h"
#include "vos/VMem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    const int type = data[0] % 4;
    const int level = data[1] % 21;
    int length = -1;
    unsigned char* pixels =
        _tamsu_framework::CGMapDataUtil::NewPic(length, data + 2, static_cast<int>(size - 2), level, type);
    if (pixels == nullptr) {
        if (length != 0) abort();
    } else {
        if (length <= 0) abort();
        // Every byte handed out is readable.
        volatile unsigned char sink = 0;
        for (int i = 0; i < length; i += 97) sink = sink ^ pixels[i];
        sink = sink ^ pixels[length - 1];
        _tamsu_vi::CVMem::Deallocate(pixels);
    }
    std::vector<unsigned short> text((size - 2) / 2 + 1, 0);
    if (size > 2) std::memcpy(text.data(), data + 2, (size - 2) / 2 * 2);
    int x = 0;
    int y = 0;
    const int answer = _tamsu_framework::CGMapDataUtil::UnFormatXYKey(_tamsu_framework::CVString(text.data()), x, y);
    if (answer != 0 && answer != 1) abort();
    return 0;
}
