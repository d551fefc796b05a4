// The screen type.
#include "data/BVDCPhone.h"

namespace _tamsu_framework {

// Atomic, so a set at start-up and reads from other threads need no lock.
std::atomic<int32_t> CBVDCPhone::s_nScreenType{0};

int CBVDCPhone::SetScreenType(int type) {
    s_nScreenType = type;
    return 1;
}

int CBVDCPhone::GetScreenType() { return s_nScreenType; }

}  // namespace _tamsu_framework
