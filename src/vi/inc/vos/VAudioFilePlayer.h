// Audio file playback through the Java class com/tamsu/vi/AudioFilePlayer,
// which the application supplies. The native player keeps a small state
// machine and refuses calls that do not fit it; Java reports the end of
// playback and errors through the natives onPlayCompleted and
// onErrorOccured, which reach the player through the handle it registered.
//
// idle (0) -> SetDataSource -> prepared (1) -> Start -> playing (2) <-> paused
// (4); Stop, the end of playback or an error -> stopped (3); Reset -> idle;
// Release -> released (5).
#ifndef VI_VOS_VAUDIOFILEPLAYER_H
#define VI_VOS_VAUDIOFILEPLAYER_H

#include <jni.h>

#include <cstdint>

#include "vos/VString.h"

namespace _tamsu_vi {

class CVAudioFilePlayer {
public:
    enum {
        STATE_IDLE = 0,
        STATE_PREPARED = 1,
        STATE_PLAYING = 2,
        STATE_STOPPED = 3,
        STATE_PAUSED = 4,
        STATE_RELEASED = 5,
    };
    // Results: 0 success, 1 no Java class (or Java failed to start), 2 the file
    // does not open, 4 Java refused the data source, 7 wrong state.
    enum {
        RESULT_OK = 0,
        RESULT_NO_CLASS = 1,
        RESULT_NO_FILE = 2,
        RESULT_BAD_SOURCE = 4,
        RESULT_WRONG_STATE = 7,
    };

    typedef void (*CompletedCallback)(CVAudioFilePlayer* player);
    typedef int (*ErrorCallback)(CVAudioFilePlayer* player, int what);

    CVAudioFilePlayer();
    virtual ~CVAudioFilePlayer();
    CVAudioFilePlayer(const CVAudioFilePlayer&) = delete;
    CVAudioFilePlayer& operator=(const CVAudioFilePlayer&) = delete;

    int SetDataSource(const CVString& path);
    int Start();
    void Pause();
    void Stop();
    void Release();
    void Reset();
    int IsPlaying();
    int GetCurrentPosition();
    int GetDuration();
    void SeekTo(int ms);
    float GetVolume();
    void SetVolume(float volume);
    void SetOnCompletedCallback(CompletedCallback callback);
    void SetOnErrorCallback(ErrorCallback callback);

    int GetState() const { return m_nState; }
    // Java reported the end of playback or an error (the natives call these).
    void OnCompleted();
    int OnError(int what);

    static jclass s_jClass;  // shared; made on first use, dropped by any destructor

private:
    // Calls a ()V method of the Java object; false without class or method.
    bool CallVoid(const char* name);

    jobject m_jObject;  // global reference to the Java player
    CompletedCallback m_pfnCompleted;
    ErrorCallback m_pfnError;
    int32_t m_nState;
    int32_t m_nJavaHandle;  // this player's handle, given to Java's listeners
};

}  // namespace _tamsu_vi

#endif  // VI_VOS_VAUDIOFILEPLAYER_H
