// The Java speech front end com/tamsu/vi/MFE: native code pushes 16-bit
// samples in and pulls processed bytes out. Every call answers Java's result,
// or 0 when there is no environment, no Java object or no such method. One
// front end is used at a time: the Java class and its ids are shared.
#ifndef VI_VOS_VMFE_H
#define VI_VOS_VMFE_H

#include <jni.h>

class CVMFE {
public:
    CVMFE() {}
    ~CVMFE() {}
    CVMFE(const CVMFE&) = delete;
    CVMFE& operator=(const CVMFE&) = delete;

    // Binds the class, makes the Java object (once) and calls its mfeInit.
    int mfeInit();
    int mfeInit(int a, int b);
    // Calls mfeExit, then drops the Java object, the class and the ids.
    int mfeExit();
    int mfeOpen();
    int mfeClose();
    int mfeStart();
    int mfeStop();
    int mfeDetect();
    // Sends byteLength / 2 samples.
    int mfeSendData(short* samples, int byteLength);
    // Pulls at most size bytes into out; answers how many were copied (a
    // negative Java answer is passed on and copies nothing).
    int mfeGetCallbackData(unsigned char* out, int size);

    static jclass s_jClass;
    static jmethodID s_midInit;
    static jmethodID s_midMfeInit;
    static jmethodID s_midMfeInit2;
    static jmethodID s_midExit;
    static jmethodID s_midOpen;
    static jmethodID s_midClose;
    static jmethodID s_midStart;
    static jmethodID s_midStop;
    static jmethodID s_midSendData;
    static jmethodID s_midGetCallbackData;
    static jmethodID s_midDetect;

private:
    int Bind(JNIEnv* env);
    int CallInt(jmethodID method);

    jobject m_jObject = nullptr;  // global reference to the Java front end
};

#endif  // VI_VOS_VMFE_H
