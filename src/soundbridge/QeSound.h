/* Sound bridge: lets native code of the host application play WAV and MIDI
 * files through the Java class com/kelvadrane/qelv/SoundPlayer. The bridge
 * keeps only the Java VM; every sound lives on the Java side, named by the id
 * that the open call answers. Each call uses the JNIEnv of the calling
 * thread, which must be attached to the VM. */
#ifndef QELV_SOUNDBRIDGE_QESOUND_H
#define QELV_SOUNDBRIDGE_QESOUND_H

#include <jni.h>

#define QESOUND_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the WAV file at path (option is handed to Java as a boolean, any
 * non-zero value being true). Answers the sound id from Java, or -1 when
 * there is no path, no environment, no SoundPlayer class or method, or the
 * Java method threw (its exception is left pending for the caller). */
QESOUND_API int QeSound_OpenWav(const char* path, int option);

/* As QeSound_OpenWav, for a MIDI file. */
QESOUND_API int QeSound_OpenMIDI(const char* path, int option);

/* Play, stop and close the sound with that id. Without an environment or the
 * Java class or method they log why and return without effect. */
QESOUND_API void QeSound_PlayWav(int id);
QESOUND_API void QeSound_PlayMIDI(int id);
QESOUND_API void QeSound_StopWav(int id);
QESOUND_API void QeSound_StopMIDI(int id);
QESOUND_API void QeSound_CloseWav(int id);
QESOUND_API void QeSound_CloseMIDI(int id);

/* Makes vm the process-wide Java VM (replacing an earlier one) and answers it. */
QESOUND_API JavaVM* QeSound_BindJavaVM(JavaVM* vm);

/* Kept for callers of the interface; the bridge holds no sound resources. */
QESOUND_API void QeSound_ReleaseAllSoundResource(void);

/* Called by the VM when Java loads the library: binds vm and answers
 * JNI 1.4, or -1 when the VM gives no 1.4 environment on this thread. */
JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* reserved);

#ifdef __cplusplus
}
#endif

#endif
