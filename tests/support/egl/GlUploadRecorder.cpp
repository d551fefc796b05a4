// Recording definitions of the texture upload entry points; see
// GlUploadRecorder.h.
#include "GlUploadRecorder.h"

#include <GLES2/gl2.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// Guards the three lists below, since these entry points may be called on any thread. The readers
// in vitest copy a list while holding it.
std::mutex g_mutex;
// Each glTexImage2D and glCompressedTexImage2D call, appended in call order until resetGlUploads
// clears it.
std::vector<vitest::GlUpload> g_uploads;
std::vector<uint32_t> g_made;
std::vector<uint32_t> g_deleted;

// 1 << 20 bytes is 1 MiB. An upload bigger than this is still recorded, but with empty bytes.
constexpr size_t kMaxKept = 1u << 20;

template <typename Fn>
Fn next(const char* name) {
    // RTLD_NEXT finds the next definition of the name after this object in lookup order, which is
    // the driver's. With none, the call could not be forwarded, so the test aborts with a message
    // rather than going on.
    void* symbol = dlsym(RTLD_NEXT, name);
    if (!symbol) {
        std::fprintf(stderr, "GlUploadRecorder: no driver definition of %s\n", name);
        std::abort();
    }
    return reinterpret_cast<Fn>(symbol);
}

// Bytes per pixel for working out the size of an unpacked upload. The packed 16-bit types give 2
// whatever the format. Otherwise each component counts one byte, and any other format counts 1.
// For example, GL_RGB with GL_UNSIGNED_BYTE gives 3, so a 16 x 8 image is 384 bytes.
size_t pixelBytes(GLenum format, GLenum type) {
    if (type == GL_UNSIGNED_SHORT_4_4_4_4 || type == GL_UNSIGNED_SHORT_5_5_5_1 || type == GL_UNSIGNED_SHORT_5_6_5) {
        return 2;
    }
    switch (format) {
        case GL_RGBA:
            return 4;
        case GL_RGB:
            return 3;
        case GL_LUMINANCE_ALPHA:
            return 2;
        default:
            return 1;
    }
}

// A null data pointer (an allocation without contents) and an oversized image both leave bytes
// empty.
void keep(vitest::GlUpload* u, const void* data, size_t size) {
    if (data && size <= kMaxKept) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        u->bytes.assign(p, p + size);
    }
}

}  // namespace

extern "C" {

GL_APICALL void GL_APIENTRY glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width,
                                         GLsizei height, GLint border, GLenum format, GLenum type, const void* pixels) {
    // Function-local static: the driver's definition is looked up once, on the first call, and the
    // C++ runtime makes that first initialisation thread-safe.
    static auto real =
        next<void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>("glTexImage2D");
    vitest::GlUpload u;
    u.target = target;
    u.level = level;
    u.internalFormat = static_cast<uint32_t>(internalformat);
    u.width = width;
    u.height = height;
    u.format = format;
    u.type = type;
    // The size is computed in size_t. Example: 512 x 512 RGBA is 1,048,576 bytes, exactly 1 MiB,
    // so it is kept; 1024 x 1024 RGBA is 4 MiB, so it is not.
    if (width > 0 && height > 0) {
        keep(&u, pixels, static_cast<size_t>(width) * static_cast<size_t>(height) * pixelBytes(format, type));
    }
    {
        // The call is recorded before it is forwarded, so it appears in the list whatever the
        // driver then does with it.
        std::lock_guard<std::mutex> lock(g_mutex);
        g_uploads.push_back(std::move(u));
    }
    real(target, level, internalformat, width, height, border, format, type, pixels);
}

GL_APICALL void GL_APIENTRY glCompressedTexImage2D(GLenum target, GLint level, GLenum internalformat, GLsizei width,
                                                   GLsizei height, GLint border, GLsizei imageSize, const void* data) {
    static auto real =
        next<void (*)(GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void*)>("glCompressedTexImage2D");
    vitest::GlUpload u;
    u.compressed = true;
    u.target = target;
    u.level = level;
    u.internalFormat = internalformat;
    u.width = width;
    u.height = height;
    u.imageSize = imageSize;
    // For compressed data, imageSize is the byte count, so it sizes the copy directly.
    if (imageSize > 0) keep(&u, data, static_cast<size_t>(imageSize));
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_uploads.push_back(std::move(u));
    }
    real(target, level, internalformat, width, height, border, imageSize, data);
}

GL_APICALL void GL_APIENTRY glGenTextures(GLsizei n, GLuint* textures) {
    static auto real = next<void (*)(GLsizei, GLuint*)>("glGenTextures");
    // The driver runs first, because the names exist only once it has filled textures.
    real(n, textures);
    std::lock_guard<std::mutex> lock(g_mutex);
    for (GLsizei i = 0; i < n; ++i) g_made.push_back(textures[i]);
}

GL_APICALL void GL_APIENTRY glDeleteTextures(GLsizei n, const GLuint* textures) {
    static auto real = next<void (*)(GLsizei, const GLuint*)>("glDeleteTextures");
    {
        // Deleted names are recorded before the driver frees them.
        std::lock_guard<std::mutex> lock(g_mutex);
        for (GLsizei i = 0; i < n; ++i) g_deleted.push_back(textures[i]);
    }
    real(n, textures);
}

}  // extern "C"

namespace vitest {

// Returns a copy taken under the lock, so a test can read it while other threads go on recording.
std::vector<GlUpload> glUploads() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_uploads;
}

std::vector<uint32_t> glTexturesMade() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_made;
}

std::vector<uint32_t> glTexturesDeleted() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_deleted;
}

// All three lists are cleared together, so uploads, made names and deleted names always cover the
// same span of calls.
void resetGlUploads() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_uploads.clear();
    g_made.clear();
    g_deleted.clear();
}

}  // namespace vitest
