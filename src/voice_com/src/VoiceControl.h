// The voice queue: keeps the freshest, most important prompt waiting and
// plays prompts one at a time on a thread of its own. The bridge's thread
// queues (Speak) and configures; the voice thread speaks. The queue is
// guarded by a mutex that is never held while a speaker speaks.
#ifndef VOICE_COM_VOICECONTROL_H
#define VOICE_COM_VOICECONTROL_H

#include <atomic>
#include <cstdint>

#include "VoiceIF.h"
#include "VoiceSpeak.h"
#include "navi_control/NDeque.h"
#include "util/NEvent.h"
#include "util/NMutex.h"
#include "vos/VThread.h"

// One waiting prompt.
struct _VC_VoiceItem_t {
    int32_t priority;      // larger is more important
    uint32_t tick;         // V_GetTickCount when the prompt was produced
    uint32_t speakTime;    // the speaker's estimate, ms
    unsigned short* text;  // owned, NMalloc, zero-terminated
    uint32_t length;       // UTF-16 units copied
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(_VC_VoiceItem_t) == 20, "voice item layout of the 32-bit target");
#endif

class CVoiceControl : public _tamsu_vi::CVThread, public CVoiceIF {
public:
    // Prompts older than this when another arrives are dropped.
    static constexpr uint32_t kFreshMs = 3000;

    CVoiceControl();
    ~CVoiceControl() override;
    CVoiceControl(const CVoiceControl&) = delete;
    CVoiceControl& operator=(const CVoiceControl&) = delete;

    // Gives every speaker the path and creates the queue mutex; false when
    // a speaker or the mutex is missing (out of memory).
    bool Init(const char* resourcePath);

    int Start() override;
    int Stop() override;
    int SetSpeakMode(_VC_Mode_Enum m) override;
    int SetMute(int mute) override;
    int SetVolume(_VS_Volume_Enum volume) override;
    int SetSpeakLanguage(_VS_Language_Enum language) override;
    int SetSpeakSpeed(_VS_Speed_Enum speed) override;
    int SetSpeakRole(_VS_Role_Enum role) override;
    int Speak(int priority, unsigned int tick, const unsigned short* text, unsigned int length) override;

    // The current speak mode, -1 until the first valid SetSpeakMode.
    int GetSpeakMode() const { return m_nMode.load(); }
    // Puts speaker (not owned) in the place of mode's speaker and answers
    // the one it replaces, which the caller swaps back before Release. Only
    // while the voice thread is not running; null for a mode outside 0..2.
    // For measurements that time the hand-off to a speaker.
    CVoiceSpeak* SwapSpeaker(int mode, CVoiceSpeak* speaker);

private:
    static unsigned long ThreadEntry(void* self);
    void Run();
    // Drops stale prompts, then all but one; caller holds the mutex.
    void TrimQueue();

    // Speakers, indexed by speak mode: TTS, wave, MP3.
    CVoiceSpeak* m_pSpeakers[3];
    std::atomic<int32_t> m_nMode;  // read by the voice thread

    // The voice thread sleeps on m_wake; Stop waits on m_stopped.
    CNEvent m_wake;
    CNEvent m_stopped;
    CNMutex m_mutex;
    std::atomic<int32_t> m_bStop;

    // Waiting prompts, oldest first; guarded by m_mutex.
    navi::CNDeque<_VC_VoiceItem_t> m_queue;
};

#endif  // VOICE_COM_VOICECONTROL_H
