// The voice queue's face toward the application bridge: the bridge creates
// one queue at navigation start, configures and starts it, hands it every
// voice out-message of the engine, and stops and releases it at shut-down.
// Prompts are spoken one at a time on the queue's own thread, so neither the
// engine nor the application waits for speech.
#ifndef VOICE_COM_VOICEIF_H
#define VOICE_COM_VOICEIF_H

// Which speaker plays the prompts; the value is the speaker's index.
enum _VC_Mode_Enum {
    VC_MODE_TTS = 0,   // the host's text to speech
    VC_MODE_WAVE = 1,  // accepts prompts and plays nothing
    VC_MODE_MP3 = 2,   // accepts prompts and plays nothing
};

// Speaker settings; plain integers stored by the speakers.
typedef int _VS_Volume_Enum;
typedef int _VS_Language_Enum;
typedef int _VS_Speed_Enum;
typedef int _VS_Role_Enum;

class CVoiceIF {
public:
    // A new queue whose speakers read their resources from resourcePath (may
    // be null); null when memory runs out. The speak mode starts unset.
    static CVoiceIF* Create(const char* resourcePath);
    // Destroys a queue of Create and frees it, dropping the prompts still
    // waiting; null is ignored. The caller stops the queue first.
    static void Release(CVoiceIF* voice);

    // Starts the voice thread. 1, or 0 when it cannot be started.
    virtual int Start() = 0;
    // Asks the voice thread to end and returns once it has finished the
    // prompt it is speaking and every prompt still waiting.
    virtual int Stop() = 0;
    // Switches to speaker m (0, 1 or 2); other values keep the current mode.
    virtual int SetSpeakMode(_VC_Mode_Enum m) = 0;
    // Passed to all three speakers.
    virtual int SetMute(int mute) = 0;
    virtual int SetVolume(_VS_Volume_Enum volume) = 0;
    virtual int SetSpeakLanguage(_VS_Language_Enum language) = 0;
    virtual int SetSpeakSpeed(_VS_Speed_Enum speed) = 0;
    virtual int SetSpeakRole(_VS_Role_Enum role) = 0;
    // Queues length UTF-16 units of text with its priority (larger is more
    // important) and the V_GetTickCount at which it was produced. 0 queued;
    // 1 null text or length 0; 2 no speak mode set yet, or out of memory
    // (queue unchanged). At most one prompt waits after the call.
    virtual int Speak(int priority, unsigned int tick, const unsigned short* text, unsigned int length) = 0;

protected:
    // Objects are destroyed only through Release.
    ~CVoiceIF() = default;
};

#endif  // VOICE_COM_VOICEIF_H
