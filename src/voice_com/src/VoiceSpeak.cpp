/*
 * Holds the settings shared by every speaker and the timing and hand-off of the text to speech
 * speaker. Each setter stores its value and then calls the virtual ChangeSetting, so a subclass
 * can react after the value is in place. The base Speak and GetSpeakTime do nothing, which leaves
 * the wave and MP3 speakers silent.
 */
#include "VoiceSpeak.h"

#include <cstring>

#include "util/android/NaviJNI.h"
#include "vos/VString.h"

// The starting values match the defaults listed beside the fields; the path starts empty.
CVoiceSpeak::CVoiceSpeak() : m_nMute(0), m_nVolume(9), m_nLanguage(0), m_nSpeed(4), m_nRole(0) {
    std::memset(m_szResPathFileName, 0, sizeof(m_szResPathFileName));
}

int CVoiceSpeak::GetSpeakTime(const unsigned short*, unsigned int, unsigned int*) { return 1; }

int CVoiceSpeak::Speak(const unsigned short*, unsigned int) { return 0; }

void CVoiceSpeak::SetResPathFileName(const char* path) {
    std::memset(m_szResPathFileName, 0, sizeof(m_szResPathFileName));
    // Cut one byte short of the field, so that the stored path always ends.
    if (path != nullptr) std::memcpy(m_szResPathFileName, path, strnlen(path, sizeof(m_szResPathFileName) - 1));
    ChangeSetting();
}

void CVoiceSpeak::SetMute(int mute) {
    m_nMute = mute;
    ChangeSetting();
}

void CVoiceSpeak::SetVolume(int volume) {
    m_nVolume = volume;
    ChangeSetting();
}

void CVoiceSpeak::SetSpeakLanguage(int language) {
    m_nLanguage = language;
    ChangeSetting();
}

void CVoiceSpeak::SetSpeakSpeed(int speed) {
    m_nSpeed = speed;
    ChangeSetting();
}

void CVoiceSpeak::SetSpeakRole(int role) {
    m_nRole = role;
    ChangeSetting();
}

int CVoiceTTS::GetSpeakTime(const unsigned short*, unsigned int length, unsigned int* ms) {
    // The estimate rounds up to whole groups of three units: a length of 7 gives 3 groups, so 3000
    // ms; a length of 0 gives 0 ms.
    if (ms != nullptr) *ms = (length / 3 + (length % 3 != 0 ? 1u : 0u)) * 1000u;
    return 1;
}

int CVoiceTTS::Speak(const unsigned short* text, unsigned int) {
    // Any host state other than 1 drops the prompt, and 1 tells the caller nothing was spoken.
    if (JNI_GetTTSState() != 1) return 1;
    PlayTTSText(_tamsu_vi::CVString(text));
    return 0;
}
