#include "navi_control/NaviEngineControl.h"

#include <cstring>

namespace navi {

namespace {

const unsigned short kMessageDequeName[] = {'N', 'a', 'v', 'i', 'E', 'n', 'g', 'i', 'n', 'e', 'M', 'e',
                                            's', 's', 'a', 'g', 'e', 'D', 'e', 'q', 'u', 'e', 0};

uint32_t FlagWord(const _Navi_Message_t& m) {
    uint32_t word = 0;
    std::memcpy(&word, m.aucPayload, sizeof(word));
    return word;
}

}  // namespace

CNaviEngineControl::CNaviEngineControl() = default;

int CNaviEngineControl::InitMessageQueue() {
    if (m_mtxMessageDeque.GetHandle() != nullptr) return 1;
    return m_mtxMessageDeque.Create(kMessageDequeName);
}

int CNaviEngineControl::PostMessage(const _Navi_Message_t& message) {
    // A type of 0 is never queued: the thread reads it as nothing popped.
    if (message.unType == 0 || m_mtxMessageDeque.GetHandle() == nullptr) return 2;
    {
        CNMutexGuard lock(m_mtxMessageDeque);
        if (message.unType == 7) {
            // Only the newest unflagged location result is worth handling.
            _Navi_Message_t dropped;
            while (!m_dqMessage.IsEmpty() && m_dqMessage.Front().unType == 7 &&
                   (FlagWord(m_dqMessage.Front()) & 1u) == 0)
                m_dqMessage.PopFront(dropped);
        }
        if (!m_dqMessage.PushBack(message)) return 2;
    }
    m_evWake.SetEvent();
    return 1;
}

bool CNaviEngineControl::PopMessage(_Navi_Message_t& message) {
    if (m_mtxMessageDeque.GetHandle() == nullptr) return false;
    CNMutexGuard lock(m_mtxMessageDeque);
    return m_dqMessage.PopFront(message);
}

}  // namespace navi
