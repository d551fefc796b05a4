// Recording definitions of GL ES 1.x entry points; see Gles1CallRecorder.h.
#include "Gles1CallRecorder.h"

#include <GLES/gl.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

std::mutex g_lock;
vitest::Gles1Calls g_calls;

// The driver's definition behind ours.
template <typename Fn>
Fn next(const char* name) {
    void* symbol = dlsym(RTLD_NEXT, name);
    if (!symbol) {
        std::fprintf(stderr, "Gles1CallRecorder: no driver definition of %s\n", name);
        std::abort();
    }
    return reinterpret_cast<Fn>(symbol);
}

int bytesPerPixel(GLenum format, GLenum type) {
    if (type == GL_UNSIGNED_SHORT_5_6_5 || type == GL_UNSIGNED_SHORT_4_4_4_4 || type == GL_UNSIGNED_SHORT_5_5_5_1)
        return 2;
    if (type != GL_UNSIGNED_BYTE) return 0;
    switch (format) {
        case GL_RGBA:
            return 4;
        case GL_RGB:
            return 3;
        case GL_LUMINANCE_ALPHA:
            return 2;
        case GL_ALPHA:
        case GL_LUMINANCE:
            return 1;
        default:
            return 0;
    }
}

}  // namespace

extern "C" {

GL_API void GL_APIENTRY glGenTextures(GLsizei n, GLuint* textures) {
    static auto real = next<void (*)(GLsizei, GLuint*)>("glGenTextures");
    {
        std::lock_guard<std::mutex> hold(g_lock);
        ++g_calls.genTextures;
    }
    real(n, textures);
}

GL_API void GL_APIENTRY glBindTexture(GLenum target, GLuint texture) {
    static auto real = next<void (*)(GLenum, GLuint)>("glBindTexture");
    {
        std::lock_guard<std::mutex> hold(g_lock);
        ++g_calls.bindTexture;
    }
    real(target, texture);
}

GL_API void GL_APIENTRY glFrustumf(GLfloat l, GLfloat r, GLfloat b, GLfloat t, GLfloat n, GLfloat f) {
    static auto real = next<void (*)(GLfloat, GLfloat, GLfloat, GLfloat, GLfloat, GLfloat)>("glFrustumf");
    {
        std::lock_guard<std::mutex> hold(g_lock);
        ++g_calls.frustum;
    }
    real(l, r, b, t, n, f);
}

GL_API void GL_APIENTRY glColor4f(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
    static auto real = next<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f");
    {
        std::lock_guard<std::mutex> hold(g_lock);
        ++g_calls.color4f;
    }
    real(red, green, blue, alpha);
}

GL_API void GL_APIENTRY glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                                     GLint border, GLenum format, GLenum type, const void* pixels) {
    static auto real =
        next<void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>("glTexImage2D");
    vitest::Gles1TexImage record;
    record.level = level;
    record.internalFormat = internalformat;
    record.width = width;
    record.height = height;
    record.format = format;
    record.type = type;
    record.hasPixels = pixels != nullptr;
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    record.unpackAlignment = alignment;
    const int bpp = bytesPerPixel(format, type);
    if (pixels && bpp > 0 && width > 0 && height > 0 && alignment > 0) {
        // Rows as GL reads them with the current alignment, stored packed.
        const size_t row = static_cast<size_t>(width) * bpp;
        const size_t stride = (row + alignment - 1) / alignment * alignment;
        const uint8_t* src = static_cast<const uint8_t*>(pixels);
        record.bytes.reserve(row * height);
        for (int y = 0; y < height; ++y)
            record.bytes.insert(record.bytes.end(), src + y * stride, src + y * stride + row);
    }
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_calls.texImages.push_back(std::move(record));
    }
    real(target, level, internalformat, width, height, border, format, type, pixels);
}

}  // extern "C"

namespace vitest {

Gles1Calls gles1Calls() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_calls;
}

void resetGles1Calls() {
    std::lock_guard<std::mutex> hold(g_lock);
    g_calls = Gles1Calls();
}

}  // namespace vitest
