/* Log lines of the wallpaper library: everything goes to the Android log
 * under the tag "Qelv" at info or error priority; the scene's GL error
 * lines use the engine's tag "QelvEngine". */
#ifndef QELV_SAMPLE_LOG_H
#define QELV_SAMPLE_LOG_H

#include <android/log.h>

#define QELV_SAMPLE_TAG "Qelv"
#define QELV_SAMPLE_GL_TAG "QelvEngine"

#define QelvSampleLogI(...) __android_log_print(ANDROID_LOG_INFO, QELV_SAMPLE_TAG, __VA_ARGS__)
#define QelvSampleLogE(...) __android_log_print(ANDROID_LOG_ERROR, QELV_SAMPLE_TAG, __VA_ARGS__)

#endif
