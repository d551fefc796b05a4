// The look-up from and to UTF-8 text, as the provider answers Java: the
// number goes to GB2312 and the area's name comes back to UTF-8 through ICU.
#include <cstdlib>
#include <cstring>

#include "AreaLookup.h"
#include "IcuLoader.h"
#include "vos/VAllocFault.h"

namespace noarea {

char* lookUpAreaUtf8(const char* number) {
    // The GB2312 form of the number is never longer than its UTF-8 form.
    size_t length = std::strlen(number);
    if (length > 0x7FFFFF00u) length = 0x7FFFFF00u;
    char* gbNumber = static_cast<char*>(_tamsu_vi::VFaultCalloc(length + 8, 1));
    if (!gbNumber) return nullptr;
    void* icu = openDLL();
    utf82gb2312(gbNumber, static_cast<int>(length + 1), number);
    closeDLL(icu);

    constexpr int kResultCapacity = 64;
    char area[kResultCapacity];
    getAreaByNum(area, kResultCapacity, gbNumber);
    std::free(gbNumber);

    // A GB2312 character of two bytes becomes at most three bytes of UTF-8.
    size_t areaLength = std::strlen(area);
    char* utf8 = static_cast<char*>(_tamsu_vi::VFaultCalloc(2 * areaLength + 8, 1));
    if (!utf8) return nullptr;
    icu = openDLL();
    gb23122utf8(utf8, static_cast<int>(2 * areaLength + 1), area);
    closeDLL(icu);
    return utf8;
}

}  // namespace noarea
