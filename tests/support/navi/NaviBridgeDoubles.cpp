/*
 * Each recorder keeps its calls under its own mutex, so a test can read them while other threads
 * call in.
 */
#include "NaviBridgeDoubles.h"

namespace vitest {

void RecordingVoice::SetSpeakResult(int result) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_speakResult = result;
}

std::vector<std::string> RecordingVoice::TakeCalls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> out;
    // Swapping empties the record, so each call returns only the calls made since the previous
    // take.
    out.swap(m_calls);
    return out;
}

std::vector<SpokenPrompt> RecordingVoice::Prompts() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy; the prompts are never cleared.
    return m_prompts;
}

int RecordingVoice::Speak(int priority, unsigned int tick, const unsigned short* text, unsigned int length) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back("Speak(" + std::to_string(priority) + ")");
    SpokenPrompt prompt{priority, tick, std::u16string(), length};
    // text is copied as length 16-bit units. A null text keeps an empty string but still records
    // length.
    if (text != nullptr) prompt.text.assign(reinterpret_cast<const char16_t*>(text), length);
    m_prompts.push_back(prompt);
    return m_speakResult;
}

int RecordingVoice::Record(const std::string& call) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(call);
    return 1;
}

std::vector<std::string> RecordingNaviStatistics::TakeCalls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> out;
    out.swap(m_calls);
    return out;
}

navi::CNaviEngineIF* RecordingNaviStatistics::Engine() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pEngine;
}

int RecordingNaviStatistics::NaviStart(navi::CNaviEngineIF* engine) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pEngine = engine;
    }
    return Record("NaviStart()");
}

int RecordingNaviStatistics::Record(const std::string& call) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(call);
    return 1;
}

}  // namespace vitest
