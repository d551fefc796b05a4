// Audio capture through the Java class com/tamsu/vi/AudioRecorder, which the
// application supplies. The recorder makes the Java object, starts and stops
// it, and receives each captured block on Java's capture thread through the
// natives onReadData and onReadError, which call the recorder's callback.
// One recorder is used at a time: the Java class and its ids are shared.
#ifndef VI_VOS_VAUDIORECORDER_H
#define VI_VOS_VAUDIORECORDER_H

#include <jni.h>

#include <cstdint>

namespace _tamsu_vi {

// The capture format: four values handed to Java unchanged, in order.
struct _AudioFormat {
    int32_t nParam1;
    int32_t nParam2;
    int32_t nParam3;
    int32_t nParam4;
};

// How Java hands the blocks over; passed to Java unchanged.
enum ECallBackWay : int32_t {};

// Called with each captured block, or with (null, 0, user) on a capture error.
typedef void (*VAudioDataCallback)(const unsigned char* data, int length, void* user);

class CVAudioRecorder {
public:
    CVAudioRecorder();
    ~CVAudioRecorder();
    CVAudioRecorder(const CVAudioRecorder&) = delete;
    CVAudioRecorder& operator=(const CVAudioRecorder&) = delete;

    // Java's minimum buffer size for f; 0 when Java cannot be asked.
    static int GetMinBufferSize(const _AudioFormat& f);
    // 0 initialised; 1 bad argument (bufferSize below Java's minimum or below
    // readSize, readSize below 1, no callback); 2 already initialised; 3 when
    // the Java object cannot be made.
    int Init(const _AudioFormat& f, int bufferSize, int readSize, VAudioDataCallback callback, void* user,
             ECallBackWay way);
    // 0 stored (and Java told the way); 1 when no callback was set before;
    // 3 when not initialised or Java cannot be told.
    int SetCallBackFun(VAudioDataCallback callback, void* user, ECallBackWay way);
    // 0 started; 1 when Java's start() answered 1; 3 when not possible.
    int Start();
    // Stops a started recorder; answers 0.
    int Stop();
    // Releases the Java object and resets the recorder to its first state.
    void Release();

    int IsStarted() const { return m_bStarted; }
    // A captured block or a capture error from Java (called by the natives on
    // Java's capture thread); nothing unless started with a callback.
    void OnData(const unsigned char* data, int length);
    void OnError();

    // Shared by every recorder.
    static jclass s_jClass;
    static jmethodID s_midInit;
    static jmethodID s_midStart;
    static jmethodID s_midStop;
    static jmethodID s_midRelease;
    static jmethodID s_midSetWay;
    static jfieldID s_fidJniData;

private:
    void Reset();

    _AudioFormat m_format;
    int m_bStarted;
    VAudioDataCallback m_pfnCallback;
    void* m_pUser;
    ECallBackWay m_eWay;
    int32_t m_nBufferSize;
    int32_t m_nReadSize;    // non-zero once initialised
    jobject m_jObject;      // global reference to the Java recorder
    int32_t m_nJavaHandle;  // this recorder's handle in the Java object
};

}  // namespace _tamsu_vi

#endif  // VI_VOS_VAUDIORECORDER_H
