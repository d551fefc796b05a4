// The allocation failure hook's state that libvivos exports.
#include "vos/VAllocFault.h"

#if !defined(VI_ALLOCFAULT_LOCAL)

namespace _tamsu_vi {

std::atomic<bool> VAllocFault::s_armed{false};
uint32_t VAllocFault::s_nth = 0;
pthread_t VAllocFault::s_thread{};
bool VAllocFault::s_allThreads = false;
std::atomic<uint32_t> VAllocFault::s_count{0};
std::atomic<bool> VAllocFault::s_fired{false};

}  // namespace _tamsu_vi

#endif
