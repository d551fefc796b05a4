// Reference-counted start and stop of the base layer.
#include "vos/VVos.h"

#include "vos/VCMMap.h"
#include "vos/VException.h"
#include "vos/VFile.h"
#include "vos/VMsg.h"
#include "vos/VString.h"

namespace _tamsu_vi {

unsigned int CVVos::m_ulRefCnt = 0;
CVMutex CVVos::m_cRefMutex;

int CVVos::GlobalInit(const _VosEnv_t&) {
    // The mutex is made recursive once; the start work runs under it, so a
    // concurrent start waits until the layer is up instead of answering 1
    // while it is still starting.
    if (m_cRefMutex.GetHandle() == nullptr) m_cRefMutex.Create(VTEXT("vos_lock"));
    CVMutexLock count(m_cRefMutex);
    ++m_ulRefCnt;
    if (m_ulRefCnt != 1) return 1;
    CVException::Init();
    int started = 0;
    if (CVCMMap::GlobalInit()) {
        CVFile::InitFileSystem();
        if (CVMsg::GlobalInit()) {
            started = 1;
        } else {
            CVFile::UnInitFileSystem();
            CVCMMap::GlobalUnInit();
        }
    }
    if (!started) {
        // Undo the steps done so far and the count, so the next start retries.
        CVException::Cleanup();
        m_ulRefCnt = 0;
    }
    return started;
}

void CVVos::GlobalUnInit() {
    CVMutexLock count(m_cRefMutex);
    if (m_ulRefCnt == 0) return;
    --m_ulRefCnt;
    if (m_ulRefCnt == 0) {
        CVMsg::GlobalUnInit();
        CVCMMap::GlobalUnInit();
        CVFile::UnInitFileSystem();
        CVException::Cleanup();
    }
}

}  // namespace _tamsu_vi
