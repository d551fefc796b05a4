// The speakers behind the voice queue: one per speak mode. Only the text to
// speech speaker makes a sound (through the host's callback); the wave and
// MP3 speakers accept prompts and play nothing. Called on the voice thread
// (Speak) and on the bridge's thread (settings).
#ifndef VOICE_COM_VOICESPEAK_H
#define VOICE_COM_VOICESPEAK_H

class CVoiceSpeak {
public:
    CVoiceSpeak();
    virtual ~CVoiceSpeak() = default;
    CVoiceSpeak(const CVoiceSpeak&) = delete;
    CVoiceSpeak& operator=(const CVoiceSpeak&) = delete;

    // Called when the speaker becomes / stops being the current one.
    virtual int Init() { return 1; }
    virtual int Uninit() { return 1; }
    // Stores the speaker's estimate of how long the text takes to speak in
    // *ms; the base leaves it untouched.
    virtual int GetSpeakTime(const unsigned short* text, unsigned int length, unsigned int* ms);
    // Speaks text (zero-terminated, length units); the base does nothing.
    virtual int Speak(const unsigned short* text, unsigned int length);
    // Told after every change of a setting.
    virtual int ChangeSetting() { return 1; }

    // Store the setting, then ChangeSetting.
    void SetResPathFileName(const char* path);
    void SetMute(int mute);
    void SetVolume(int volume);
    void SetSpeakLanguage(int language);
    void SetSpeakSpeed(int speed);
    void SetSpeakRole(int role);

    const char* GetResPathFileName() const { return m_szResPathFileName; }
    int GetMute() const { return m_nMute; }
    int GetVolume() const { return m_nVolume; }
    int GetSpeakLanguage() const { return m_nLanguage; }
    int GetSpeakSpeed() const { return m_nSpeed; }
    int GetSpeakRole() const { return m_nRole; }

private:
    char m_szResPathFileName[256];  // zero-filled, always terminated
    int m_nMute;                    // 0
    int m_nVolume;                  // 9
    int m_nLanguage;                // 0
    int m_nSpeed;                   // 4
    int m_nRole;                    // 0
};

// Speaks through the host's text to speech when the host reports it ready.
class CVoiceTTS : public CVoiceSpeak {
public:
    // 1000 ms for every started group of three characters.
    int GetSpeakTime(const unsigned short* text, unsigned int length, unsigned int* ms) override;
    // 1 when the host's engine is not ready (the prompt is dropped); else the
    // text up to its terminating zero goes to the host and 0 is answered.
    int Speak(const unsigned short* text, unsigned int length) override;
};

class CVoiceWave : public CVoiceSpeak {
public:
    int Speak(const unsigned short*, unsigned int) override { return 0; }
};

class CVoiceMP3 : public CVoiceSpeak {
public:
    int Speak(const unsigned short*, unsigned int) override { return 0; }
};

#endif  // VOICE_COM_VOICESPEAK_H
