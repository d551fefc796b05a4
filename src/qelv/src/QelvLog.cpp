// Engine logging and the GL error convention.
#include "QelvLog.h"

#include <GLES2/gl2.h>
#include <android/log.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "QelvGLCheck.h"

extern "C" {

int QelvLog(const char* tag, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = __android_log_vprint(ANDROID_LOG_INFO, tag, format, ap);
    va_end(ap);
    return n;
}

int QelvError(const char* tag, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = __android_log_vprint(ANDROID_LOG_ERROR, tag, format, ap);
    va_end(ap);
    return n;
}

int QelvSystem_Printf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    va_list again;
    va_copy(again, ap);
    std::vprintf(format, ap);
    std::fflush(stdout);
    __android_log_vprint(ANDROID_LOG_INFO, QELV_LOG_TAG, format, again);
    va_end(again);
    va_end(ap);
    return 1;
}

void QeAssert(void) {}

void QelvGL_CheckError(const char* module, int line) {
    GLenum code = glGetError();
    if (code == GL_NO_ERROR) return;
    __android_log_print(ANDROID_LOG_ERROR, "QelvEngine", "glGetError() = %i (0x%.8x) at %s:%i\n",
                        static_cast<int>(code), static_cast<unsigned>(code), module, line);
    std::exit(-1);
}

}  // extern "C"
