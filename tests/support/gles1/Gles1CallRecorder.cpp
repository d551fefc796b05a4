// Recording definitions of GL ES 1.x entry points; see Gles1CallRecorder.h.
#include "Gles1CallRecorder.h"

#include <GLES/gl.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// Guards g_calls and g_genBuffersFail. std::mutex is not recursive, so no code that holds it may
// call logCall.
std::mutex g_lock;
// Counters, images and the ordered log. gles1Calls copies it out and resetGles1Calls replaces it.
vitest::Gles1Calls g_calls;
// Set by setGles1GenBuffersFail and read by glGenBuffers. resetGles1Calls leaves it as it is.
bool g_genBuffersFail = false;

// Takes the lock itself and moves args into the log. Every caller therefore releases g_lock before
// calling it.
void logCall(const char* name, std::vector<double> args) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_calls.log.push_back(vitest::Gles1Call{name, std::move(args)});
}

// The driver's definition behind ours.
template <typename Fn>
Fn next(const char* name) {
    // Finds the driver's definition that comes after this object in symbol lookup. The test aborts
    // when there is none, because the call could not be forwarded.
    void* symbol = dlsym(RTLD_NEXT, name);
    if (!symbol) {
        std::fprintf(stderr, "Gles1CallRecorder: no driver definition of %s\n", name);
        std::abort();
    }
    return reinterpret_cast<Fn>(symbol);
}

// Bytes per pixel for GL_UNSIGNED_BYTE and the packed 16-bit types. It returns 0 for any other
// combination, such as GL_RGBA with GL_FLOAT, and 0 turns off copying the bytes in glTexImage2D.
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
        // The counter's lock is released before the driver call and before logCall, which takes
        // the same lock again.
        ++g_calls.genTextures;
    }
    real(n, textures);
    // One log entry per name the driver wrote. A null array is counted but logs nothing.
    for (GLsizei i = 0; textures != nullptr && i < n; ++i) logCall("GenTextures", {double(textures[i])});
}

GL_API void GL_APIENTRY glBindTexture(GLenum target, GLuint texture) {
    static auto real = next<void (*)(GLenum, GLuint)>("glBindTexture");
    {
        std::lock_guard<std::mutex> hold(g_lock);
        ++g_calls.bindTexture;
    }
    // Logged before forwarding, so the log keeps call order even if the driver fails the call.
    logCall("BindTexture", {double(target), double(texture)});
    real(target, texture);
}

GL_API void GL_APIENTRY glFrustumf(GLfloat l, GLfloat r, GLfloat b, GLfloat t, GLfloat n, GLfloat f) {
    static auto real = next<void (*)(GLfloat, GLfloat, GLfloat, GLfloat, GLfloat, GLfloat)>("glFrustumf");
    {
        std::lock_guard<std::mutex> hold(g_lock);
        ++g_calls.frustum;
    }
    logCall("Frustumf", {l, r, b, t, n, f});
    real(l, r, b, t, n, f);
}

GL_API void GL_APIENTRY glColor4f(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
    static auto real = next<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f");
    {
        std::lock_guard<std::mutex> hold(g_lock);
        ++g_calls.color4f;
    }
    logCall("Color4f", {red, green, blue, alpha});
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
    // 4 is the starting value of GL_UNPACK_ALIGNMENT in GL ES. It stays when the query writes
    // nothing.
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    record.unpackAlignment = alignment;
    const int bpp = bytesPerPixel(format, type);
    // The bytes are copied only for a known pixel size, positive dimensions, pixel data and a
    // positive alignment. Otherwise bytes stays empty, and hasPixels still tells a null upload
    // apart.
    if (pixels && bpp > 0 && width > 0 && height > 0 && alignment > 0) {
        // Rows as GL reads them with the current alignment, stored packed.
        const size_t row = static_cast<size_t>(width) * bpp;
        // The stride rounds each row up to the alignment. Example: width 3 RGB gives row 9; with
        // alignment 4 the stride is 12, so rows are read at offsets 0, 12, 24 and 9 bytes of each
        // are kept.
        const size_t stride = (row + alignment - 1) / alignment * alignment;
        const uint8_t* src = static_cast<const uint8_t*>(pixels);
        record.bytes.reserve(row * height);
        for (int y = 0; y < height; ++y)
            record.bytes.insert(record.bytes.end(), src + y * stride, src + y * stride + row);
    }
    {
        // Recorded before forwarding, in the same order as the calls.
        std::lock_guard<std::mutex> hold(g_lock);
        g_calls.texImages.push_back(std::move(record));
    }
    real(target, level, internalformat, width, height, border, format, type, pixels);
}

// Entry points that are only logged, then forwarded.
#define VI_LOGGED_GL(ret, name, params, args, logged)       \
    GL_API ret GL_APIENTRY gl##name params {                \
        static auto real = next<ret(*) params>("gl" #name); \
        logCall(#name, std::vector<double> logged);         \
        return real args;                                   \
    }

// Each use defines gl<name>, which looks up the driver's definition once, logs the listed
// arguments as doubles, then forwards. The matrix pointers of LoadMatrixf and MultMatrixf are not
// logged, so those entries have no arguments.
VI_LOGGED_GL(void, DrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count),
             ({double(mode), double(first), double(count)}))
VI_LOGGED_GL(void, DrawElements, (GLenum mode, GLsizei count, GLenum type, const void* indices),
             (mode, count, type, indices), ({double(mode), double(count), double(type)}))
VI_LOGGED_GL(void, BindBuffer, (GLenum target, GLuint buffer), (target, buffer), ({double(target), double(buffer)}))
VI_LOGGED_GL(void, BufferData, (GLenum target, GLsizeiptr size, const void* data, GLenum usage),
             (target, size, data, usage), ({double(target), double(size), double(usage)}))
VI_LOGGED_GL(void, LineWidth, (GLfloat width), (width), ({width}))
VI_LOGGED_GL(void, Enable, (GLenum cap), (cap), ({double(cap)}))
VI_LOGGED_GL(void, Disable, (GLenum cap), (cap), ({double(cap)}))
VI_LOGGED_GL(void, ColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), (r, g, b, a),
             ({double(r), double(g), double(b), double(a)}))
VI_LOGGED_GL(void, CullFace, (GLenum mode), (mode), ({double(mode)}))
VI_LOGGED_GL(void, PolygonOffset, (GLfloat factor, GLfloat units), (factor, units), ({factor, units}))
VI_LOGGED_GL(void, DepthFunc, (GLenum func), (func), ({double(func)}))
VI_LOGGED_GL(void, TexParameteri, (GLenum target, GLenum pname, GLint param), (target, pname, param),
             ({double(target), double(pname), double(param)}))
VI_LOGGED_GL(void, TexParameterf, (GLenum target, GLenum pname, GLfloat param), (target, pname, param),
             ({double(target), double(pname), param}))
VI_LOGGED_GL(void, MatrixMode, (GLenum mode), (mode), ({double(mode)}))
VI_LOGGED_GL(void, LoadIdentity, (), (), ({}))
VI_LOGGED_GL(void, PushMatrix, (), (), ({}))
VI_LOGGED_GL(void, PopMatrix, (), (), ({}))
VI_LOGGED_GL(void, Translatef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z), ({x, y, z}))
VI_LOGGED_GL(void, Rotatef, (GLfloat angle, GLfloat x, GLfloat y, GLfloat z), (angle, x, y, z), ({angle, x, y, z}))
VI_LOGGED_GL(void, Scalef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z), ({x, y, z}))
VI_LOGGED_GL(void, LoadMatrixf, (const GLfloat* m), (m), ({}))
VI_LOGGED_GL(void, MultMatrixf, (const GLfloat* m), (m), ({}))
VI_LOGGED_GL(void, Orthof, (GLfloat l, GLfloat r, GLfloat b, GLfloat t, GLfloat n, GLfloat f), (l, r, b, t, n, f),
             ({l, r, b, t, n, f}))

#undef VI_LOGGED_GL

GL_API void GL_APIENTRY glGenBuffers(GLsizei n, GLuint* buffers) {
    static auto real = next<void (*)(GLsizei, GLuint*)>("glGenBuffers");
    bool fail = false;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        // The flag is copied under the lock and the lock released before the driver is called or
        // logCall runs.
        fail = g_genBuffersFail;
    }
    // When failing, every requested name is set to 0 and the driver is never asked, so no buffer
    // is made.
    if (fail) {
        for (GLsizei i = 0; buffers != nullptr && i < n; ++i) buffers[i] = 0;
    } else {
        real(n, buffers);
    }
    // Logged in both cases, so a forced failure shows up as GenBuffers entries with name 0.
    for (GLsizei i = 0; buffers != nullptr && i < n; ++i) logCall("GenBuffers", {double(buffers[i])});
}

GL_API void GL_APIENTRY glDeleteBuffers(GLsizei n, const GLuint* buffers) {
    static auto real = next<void (*)(GLsizei, const GLuint*)>("glDeleteBuffers");
    // Logged before the driver frees the names, one entry per name, in the same form as
    // GenBuffers.
    for (GLsizei i = 0; buffers != nullptr && i < n; ++i) logCall("DeleteBuffers", {double(buffers[i])});
    real(n, buffers);
}

GL_API void GL_APIENTRY glDeleteTextures(GLsizei n, const GLuint* textures) {
    static auto real = next<void (*)(GLsizei, const GLuint*)>("glDeleteTextures");
    // One entry per name, logged before forwarding. A null array logs nothing but is still
    // forwarded.
    for (GLsizei i = 0; textures != nullptr && i < n; ++i) logCall("DeleteTextures", {double(textures[i])});
    real(n, textures);
}

}  // extern "C"

namespace vitest {

// A snapshot copy, so a test can inspect it while other threads keep recording.
Gles1Calls gles1Calls() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_calls;
}

void resetGles1Calls() {
    std::lock_guard<std::mutex> hold(g_lock);
    // Replaces the whole struct, so the counters, images and log restart together.
    g_calls = Gles1Calls();
}

void setGles1GenBuffersFail(bool fail) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_genBuffersFail = fail;
}

}  // namespace vitest
