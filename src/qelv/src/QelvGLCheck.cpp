// The engine's GL error convention: a GL error after a checked call ends the
// process (see QelvGLCheck.h for why there is no recovery).
#include "QelvGLCheck.h"

#include <GLES2/gl2.h>
#include <android/log.h>

#include <cstdlib>

extern "C" {

void QelvGL_CheckError(const char* module, int line) {
    GLenum code = glGetError();
    if (code == GL_NO_ERROR) return;
    __android_log_print(ANDROID_LOG_ERROR, "QelvEngine", "glGetError() = %i (0x%.8x) at %s:%i\n",
                        static_cast<int>(code), static_cast<unsigned>(code), module, line);
    std::exit(-1);
}

}  // extern "C"
