// Recording stand-ins for the navigation controller's voice queue and
// statistics collector: each records its calls as "Name(arg, ...)" in order
// and answers 1 (Speak answers what the test set, 0 by default). Speak also
// keeps its prompt whole. Any thread may call; a mutex guards the records.
#ifndef VI_TESTS_SUPPORT_NAVI_NAVIBRIDGEDOUBLES_H
#define VI_TESTS_SUPPORT_NAVI_NAVIBRIDGEDOUBLES_H

#include <mutex>
#include <string>
#include <vector>

#include "NaviStatisticsIF.h"
#include "VoiceIF.h"

namespace vitest {

// One queued prompt.
struct SpokenPrompt {
    int priority;
    unsigned int tick;
    std::u16string text;  // the length units given, terminator included
    unsigned int length;
};

class RecordingVoice : public CVoiceIF {
public:
    RecordingVoice() = default;
    ~RecordingVoice() = default;
    RecordingVoice(const RecordingVoice&) = delete;
    RecordingVoice& operator=(const RecordingVoice&) = delete;

    void SetSpeakResult(int result);
    std::vector<std::string> TakeCalls();
    std::vector<SpokenPrompt> Prompts();

    int Start() override { return Record("Start()"); }
    int Stop() override { return Record("Stop()"); }
    int SetSpeakMode(_VC_Mode_Enum m) override { return Record("SetSpeakMode(" + std::to_string(m) + ")"); }
    int SetMute(int mute) override { return Record("SetMute(" + std::to_string(mute) + ")"); }
    int SetVolume(_VS_Volume_Enum v) override { return Record("SetVolume(" + std::to_string(v) + ")"); }
    int SetSpeakLanguage(_VS_Language_Enum l) override { return Record("SetSpeakLanguage(" + std::to_string(l) + ")"); }
    int SetSpeakSpeed(_VS_Speed_Enum s) override { return Record("SetSpeakSpeed(" + std::to_string(s) + ")"); }
    int SetSpeakRole(_VS_Role_Enum r) override { return Record("SetSpeakRole(" + std::to_string(r) + ")"); }
    int Speak(int priority, unsigned int tick, const unsigned short* text, unsigned int length) override;

private:
    int Record(const std::string& call);

    std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::vector<SpokenPrompt> m_prompts;
    int m_speakResult = 0;
};

class RecordingNaviStatistics : public CNaviStatisticsIF {
public:
    RecordingNaviStatistics() = default;
    ~RecordingNaviStatistics() override = default;
    RecordingNaviStatistics(const RecordingNaviStatistics&) = delete;
    RecordingNaviStatistics& operator=(const RecordingNaviStatistics&) = delete;

    std::vector<std::string> TakeCalls();
    // The engine NaviStart was given last.
    navi::CNaviEngineIF* Engine();

    int Init() override { return Record("Init()"); }
    int UnInit() override { return Record("UnInit()"); }
    int NaviStart(navi::CNaviEngineIF* engine) override;
    int NaviStop() override { return Record("NaviStop()"); }
    int PostNaviEvent(navi::_NE_OutMessage_Type_Enum type, const navi::_NE_OutMessage_t&) override {
        return Record("PostNaviEvent(" + std::to_string(type) + ")");
    }
    int PostNetStatusChangeEvent(navi::_NE_NetStatus_Enum status) override {
        return Record("PostNetStatusChangeEvent(" + std::to_string(status) + ")");
    }

private:
    int Record(const std::string& call);

    std::mutex m_mutex;
    std::vector<std::string> m_calls;
    navi::CNaviEngineIF* m_pEngine = nullptr;
};

}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_NAVI_NAVIBRIDGEDOUBLES_H
