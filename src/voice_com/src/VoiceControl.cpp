/*
 * Queues prompts to be spoken and plays them on a worker thread through one of three speakers
 * (CVoiceTTS, CVoiceWave, CVoiceMP3), chosen by m_nMode. Create builds the control with NMalloc
 * and placement new, and fails unless Init sets every speaker's resource path and makes the mutex
 * and both events; Release undoes this. Speak copies a prompt into m_queue under m_mutex, trims
 * the queue and signals m_wake. Run, started by Start, pops one item at a time and speaks it
 * outside the lock. Stop raises m_bStop, wakes Run and waits until Run signals m_stopped.
 */
#include "VoiceControl.h"

#include <climits>
#include <cstring>
#include <new>

#include "util/NMem.h"
#include "vos/VLog.h"
#include "vos/VTime.h"

using _tamsu_vi::CVLog;

namespace {

// Speakers live in NMalloc memory, so they must be freed with DeleteSpeaker and never with delete.
template <typename T>
CVoiceSpeak* NewSpeaker() {
    void* p = NMalloc(sizeof(T), __FILE__, __LINE__);
    return p != nullptr ? new (p) T : nullptr;
}

void DeleteSpeaker(CVoiceSpeak* s) {
    if (s == nullptr) return;
    s->~CVoiceSpeak();
    NFree(s);
}

}  // namespace

// If Init fails, the half-built control is released, so the caller gets a usable control or null.
CVoiceIF* CVoiceIF::Create(const char* resourcePath) {
    void* p = NMalloc(sizeof(CVoiceControl), __FILE__, __LINE__);
    if (p == nullptr) return nullptr;
    auto* control = new (p) CVoiceControl;
    if (!control->Init(resourcePath)) {
        Release(control);
        return nullptr;
    }
    return control;
}

// Only for objects from Create: it casts to CVoiceControl, runs the destructor and frees with
// NFree.
void CVoiceIF::Release(CVoiceIF* voice) {
    if (voice == nullptr) {
        CVLog::Log(CVLog::VLOG_ERROR, "Voice --- Invalid Param!");
        return;
    }
    auto* control = static_cast<CVoiceControl*>(voice);
    control->~CVoiceControl();
    NFree(control);
}

// Mode -1 means no speaker is chosen yet; Speak answers 2 until SetSpeakMode picks 0 to 2.
CVoiceControl::CVoiceControl() : m_nMode(-1), m_bStop(0) {
    m_pSpeakers[0] = NewSpeaker<CVoiceTTS>();
    m_pSpeakers[1] = NewSpeaker<CVoiceWave>();
    m_pSpeakers[2] = NewSpeaker<CVoiceMP3>();
    if (m_pSpeakers[0] == nullptr || m_pSpeakers[1] == nullptr)
        CVLog::Log(CVLog::VLOG_ERROR, "CVoiceControl No Enough Memory!");
}

// Frees the text of any prompts still queued, then the speakers.
CVoiceControl::~CVoiceControl() {
    _VC_VoiceItem_t item;
    while (m_queue.PopFront(item)) NFree(item.text);
    for (CVoiceSpeak*& s : m_pSpeakers) {
        DeleteSpeaker(s);
        s = nullptr;
    }
    CVLog::Log(CVLog::VLOG_ERROR, "CVoiceControl::~CVoiceControl\n");
}

bool CVoiceControl::Init(const char* resourcePath) {
    for (CVoiceSpeak* s : m_pSpeakers)
        if (s != nullptr) s->SetResPathFileName(resourcePath);
    static const unsigned short kName[] = {'V', 'o', 'i', 'c', 'e', 'C', 'o', 'n', 't',
                                           'r', 'o', 'l', 'M', 'u', 't', 'e', 'x', 0};
    // Init succeeds only when the mutex, both events and all three speakers exist.
    bool ok = m_mutex.Create(kName) == 1 && m_wake.IsValid() && m_stopped.IsValid();
    for (CVoiceSpeak* s : m_pSpeakers) ok = ok && s != nullptr;
    return ok;
}

// The caller gets back the old speaker and hands over the new one. A mode outside 0 to 2 changes
// nothing and returns null.
CVoiceSpeak* CVoiceControl::SwapSpeaker(int mode, CVoiceSpeak* speaker) {
    if (mode < 0 || mode > 2) return nullptr;
    CVoiceSpeak* old = m_pSpeakers[mode];
    m_pSpeakers[mode] = speaker;
    return old;
}

int CVoiceControl::Start() { return CreateThread(&CVoiceControl::ThreadEntry, this) != 0 ? 1 : 0; }

int CVoiceControl::Stop() {
    m_bStop.store(1);
    m_wake.SetEvent();
    CVLog::Log(CVLog::VLOG_ERROR, "CVoiceControl::Stop() 1\n");
    m_stopped.Wait(-1);
    CVLog::Log(CVLog::VLOG_ERROR, "CVoiceControl::Stop() 2\n");
    return 1;
}

int CVoiceControl::SetSpeakMode(_VC_Mode_Enum m) {
    // A mode outside the speaker array would index past it: keep the current.
    if (m < 0 || m > 2) return 0;
    if (m == m_nMode) return 1;
    // Every speaker is uninitialised and only the chosen one initialised again. Switching from 0
    // to 2 calls Uninit on all three and Init on the MP3 speaker.
    for (CVoiceSpeak* s : m_pSpeakers) s->Uninit();
    m_nMode = m;
    m_pSpeakers[m]->Init();
    return 1;
}

int CVoiceControl::SetMute(int mute) {
    // Settings go to all three speakers, so a later mode switch keeps them.
    for (CVoiceSpeak* s : m_pSpeakers) s->SetMute(mute);
    return 1;
}

int CVoiceControl::SetVolume(_VS_Volume_Enum volume) {
    for (CVoiceSpeak* s : m_pSpeakers) s->SetVolume(volume);
    return 1;
}

int CVoiceControl::SetSpeakLanguage(_VS_Language_Enum language) {
    for (CVoiceSpeak* s : m_pSpeakers) s->SetSpeakLanguage(language);
    return 1;
}

int CVoiceControl::SetSpeakSpeed(_VS_Speed_Enum speed) {
    for (CVoiceSpeak* s : m_pSpeakers) s->SetSpeakSpeed(speed);
    return 1;
}

int CVoiceControl::SetSpeakRole(_VS_Role_Enum role) {
    for (CVoiceSpeak* s : m_pSpeakers) s->SetSpeakRole(role);
    return 1;
}

int CVoiceControl::Speak(int priority, unsigned int tick, const unsigned short* text, unsigned int length) {
    // Empty text answers 1 without queuing. Otherwise 2 means no mode or no memory, and 0 means
    // queued.
    if (text == nullptr || length == 0) return 1;
    CNMutexGuard guard(m_mutex);
    // Without a speak mode there is no speaker to estimate or play.
    const int mode = m_nMode.load();
    if (mode < 0 || mode > 2) return 2;
    _VC_VoiceItem_t item{};
    item.priority = priority;
    item.tick = tick;
    // Each prompt's playing time is estimated by the speaker current when it is queued.
    m_pSpeakers[mode]->GetSpeakTime(text, length, &item.speakTime);
    // One unit more than asked, zero-terminated: the text-to-speech speaker
    // reads up to the terminator, which a caller's length may leave out.
    if (length > (UINT_MAX / sizeof(unsigned short)) - 1) {
        CVLog::Log(CVLog::VLOG_ERROR, "Voice -- No Enough Memory!");
        return 2;
    }
    item.text = static_cast<unsigned short*>(NMalloc((length + 1) * sizeof(unsigned short), __FILE__, __LINE__));
    if (item.text == nullptr) {
        CVLog::Log(CVLog::VLOG_ERROR, "Voice -- No Enough Memory!");
        return 2;
    }
    std::memcpy(item.text, text, length * sizeof(unsigned short));
    item.text[length] = 0;
    item.length = length;
    if (!m_queue.PushBack(item)) {
        NFree(item.text);
        CVLog::Log(CVLog::VLOG_ERROR, "Voice -- No Enough Memory!");
        return 2;
    }
    // Trimming may drop the prompt just added.
    TrimQueue();
    if (!m_queue.IsEmpty()) m_wake.SetEvent();
    return 0;
}

// First drops every prompt older than kFreshMs, restarting the scan after each removal; the
// unsigned difference stays right across a tick wrap. If more than one remains, it drops the
// prompt with the smallest priority value, the earliest on ties. So after each Speak at most one
// prompt waits: with priorities 3 and 1 queued, the 1 goes.
void CVoiceControl::TrimQueue() {
    if (m_queue.GetSize() <= 1) return;
    const uint32_t now = V_GetTickCount();
    for (int i = 0; i < m_queue.GetSize();) {
        if (now - m_queue[i].tick > kFreshMs) {
            NFree(m_queue[i].text);
            m_queue.RemoveAt(i);
            i = 0;
        } else {
            ++i;
        }
    }
    if (m_queue.GetSize() <= 1) return;
    int lowest = -1;
    int32_t lowestPriority = INT32_MAX;
    for (int i = 0; i < m_queue.GetSize(); ++i) {
        if (m_queue[i].priority < lowestPriority) {
            lowestPriority = m_queue[i].priority;
            lowest = i;
        }
    }
    if (lowest < 0) {
        // Every prompt at the top priority: the oldest stamp goes.
        lowest = 0;
        for (int i = 1; i < m_queue.GetSize(); ++i)
            if (m_queue[i].tick < m_queue[lowest].tick) lowest = i;
    }
    NFree(m_queue[lowest].text);
    m_queue.RemoveAt(lowest);
}

unsigned long CVoiceControl::ThreadEntry(void* self) {
    static_cast<CVoiceControl*>(self)->Run();
    return 0;
}

// Wakes on the event, or after 1000 ms at most, to check the stop flag. It drains the queue and
// speaks outside the lock, so Speak can queue meanwhile.
void CVoiceControl::Run() {
    while (m_bStop.load() == 0) {
        m_wake.Wait(1000);
        bool more = true;
        while (more) {
            _VC_VoiceItem_t item{};
            bool got;
            {
                CNMutexGuard guard(m_mutex);
                got = m_queue.PopFront(item);
            }
            if (got) {
                const int mode = m_nMode.load();
                // The mode is read for each item, so a prompt plays on whichever speaker is
                // current when it is popped.
                if (mode >= 0 && mode <= 2) m_pSpeakers[mode]->Speak(item.text, item.length);
                NFree(item.text);
            }
            CNMutexGuard guard(m_mutex);
            more = !m_queue.IsEmpty();
        }
    }
    // This unblocks Stop, which waits on this event.
    m_stopped.SetEvent();
    CVLog::Log(CVLog::VLOG_ERROR, "CVoiceControl::Run()\n");
}
