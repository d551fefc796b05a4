// The phone's screen type, one process-wide value: the data engine sets it at
// start-up from the screen density (1 up to 180 dpi, 2 above), and the URL
// builder and the point-label reader read it.
#ifndef VI_FRAMEWORK_DATA_BVDCPHONE_H
#define VI_FRAMEWORK_DATA_BVDCPHONE_H

#include <atomic>
#include <cstdint>

namespace _tamsu_framework {

class CBVDCPhone {
public:
    virtual ~CBVDCPhone() {}
    // Stores the screen type; answers 1.
    static int SetScreenType(int type);
    // The stored screen type, 0 until one is set.
    static int GetScreenType();

private:
    static std::atomic<int32_t> s_nScreenType;
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVDCPHONE_H
