// Surfaceless EGL contexts for the GL tests.
#include "EglContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>

namespace vitest {

namespace {

// glReadPixels and glGetError through EGL, so that this support code needs
// neither GL ES library at link time and serves 1.x and 2.0 tests alike.
typedef void (*ReadPixelsFn)(int, int, int, int, unsigned, unsigned, void*);
// glPixelStorei, also fetched through eglGetProcAddress.
typedef void (*PixelStoreiFn)(unsigned, int);
// GL enum values written out because no GL header is included here.
constexpr unsigned kGlRgba = 0x1908;
constexpr unsigned kGlUnsignedByte = 0x1401;
constexpr unsigned kGlPackAlignment = 0x0D05;

// Initialised once and never terminated; every EglContext in the process shares it.
EGLDisplay g_display = EGL_NO_DISPLAY;

// snprintf cuts the text to fit the 96-byte buffer.
std::string eglErrorText(const char* what) {
    char buf[96];
    std::snprintf(buf, sizeof(buf), "%s failed (EGL error 0x%04x)", what, static_cast<unsigned>(eglGetError()));
    return buf;
}

bool initDisplay(std::string* error) {
    // Only a successful initialisation is cached, so a failed one is tried again on the next
    // create.
    if (g_display != EGL_NO_DISPLAY) return true;
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        *error = "eglGetPlatformDisplayEXT is not available";
        return false;
    }
    // The surfaceless platform needs no window system, only pbuffers.
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        *error = eglErrorText("eglGetPlatformDisplayEXT(surfaceless)");
        return false;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
        *error = eglErrorText("eglInitialize");
        return false;
    }
    g_display = display;
    return true;
}

// Creates each prefix that ends before a '/', then the whole path. For "out/a/frames" it makes
// "out", "out/a" and "out/a/frames". A folder that already exists is fine, and the empty prefix of
// a leading '/' is skipped.
bool makeDirs(const std::string& path) {
    std::string partial;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (!partial.empty() && mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
        if (i < path.size()) partial += path[i];
    }
    return true;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const Rgba& c) {
    return os << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}

// The channels are promoted to int, so the subtraction cannot wrap: 250 and 3 differ by 247.
bool closeTo(const Rgba& a, const Rgba& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance &&
           std::abs(a.a - b.a) <= tolerance;
}

EglContext::~EglContext() { destroy(); }

bool EglContext::create(int width, int height, int glesVersion) {
    // Releasing first means a second create frees the earlier context and surface instead of
    // leaking them.
    destroy();
    error_.clear();
    if (glesVersion == 2) {
        // Mesa offers ES 3.2 on an ES 2.0 request; the phone's driver is 2.0.
        setenv("MESA_GLES_VERSION_OVERRIDE", "2.0", 1);
    }
    if (!initDisplay(&error_)) return false;
    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
        error_ = eglErrorText("eglBindAPI");
        return false;
    }
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE,
                                       EGL_PBUFFER_BIT,
                                       EGL_RENDERABLE_TYPE,
                                       glesVersion == 1 ? EGL_OPENGL_ES_BIT : EGL_OPENGL_ES2_BIT,
                                       EGL_RED_SIZE,
                                       8,
                                       EGL_GREEN_SIZE,
                                       8,
                                       EGL_BLUE_SIZE,
                                       8,
                                       EGL_ALPHA_SIZE,
                                       8,
                                       EGL_DEPTH_SIZE,
                                       24,
                                       EGL_STENCIL_SIZE,
                                       8,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // Only the first matching config is asked for and used.
    if (!eglChooseConfig(g_display, configAttributes, &config, 1, &count) || count < 1) {
        error_ = "no RGBA8 pbuffer config with depth and stencil: " + eglErrorText("eglChooseConfig");
        return false;
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, glesVersion, EGL_NONE};
    EGLContext context = eglCreateContext(g_display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) {
        error_ = eglErrorText("eglCreateContext");
        return false;
    }
    const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(g_display, config, surfaceAttributes);
    // Each failure path destroys what earlier steps made. Members are set only once everything
    // succeeds, so valid() stays false after a failed create.
    if (surface == EGL_NO_SURFACE) {
        error_ = eglErrorText("eglCreatePbufferSurface");
        eglDestroyContext(g_display, context);
        return false;
    }
    if (!eglMakeCurrent(g_display, surface, surface, context)) {
        error_ = eglErrorText("eglMakeCurrent");
        eglDestroySurface(g_display, surface);
        eglDestroyContext(g_display, context);
        return false;
    }
    context_ = context;
    surface_ = surface;
    width_ = width;
    height_ = height;
    return true;
}

void EglContext::destroy() {
    // With no context there is nothing to release; the destructor and create both rely on this to
    // make repeated calls harmless.
    if (!context_) return;
    eglMakeCurrent(g_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroySurface(g_display, static_cast<EGLSurface>(surface_));
    eglDestroyContext(g_display, static_cast<EGLContext>(context_));
    // Frees the calling thread's EGL state, which stays bound until this call.
    eglReleaseThread();
    context_ = nullptr;
    surface_ = nullptr;
    width_ = height_ = 0;
}

std::vector<uint8_t> EglContext::readPixels() const {
    // The size comes from width_ and height_, which are 0 without a context, so a destroyed
    // context gives an empty vector; 64 by 32 gives 8192 bytes.
    std::vector<uint8_t> pixels(static_cast<size_t>(width_) * height_ * 4);
    if (!context_) return pixels;
    auto pixelStorei = reinterpret_cast<PixelStoreiFn>(eglGetProcAddress("glPixelStorei"));
    auto readPixelsFn = reinterpret_cast<ReadPixelsFn>(eglGetProcAddress("glReadPixels"));
    // A pack alignment of 1 keeps rows unpadded, matching the width * 4 stride. The setting stays
    // changed in the current context.
    if (pixelStorei) pixelStorei(kGlPackAlignment, 1);
    // If the lookup fails, the buffer stays all zeros.
    if (readPixelsFn) readPixelsFn(0, 0, width_, height_, kGlRgba, kGlUnsignedByte, pixels.data());
    return pixels;
}

Rgba EglContext::pixel(int x, int y) const {
    Rgba c{0, 0, 0, 0};
    // No context or out-of-range coordinates answer all zeros.
    if (!context_ || x < 0 || y < 0 || x >= width_ || y >= height_) return c;
    auto readPixelsFn = reinterpret_cast<ReadPixelsFn>(eglGetProcAddress("glReadPixels"));
    uint8_t p[4] = {0, 0, 0, 0};
    if (readPixelsFn) readPixelsFn(x, y, 1, 1, kGlRgba, kGlUnsignedByte, p);
    return Rgba{p[0], p[1], p[2], p[3]};
}

std::string EglContext::writePng(const std::string& name) const {
    std::string dir = testOutputDir() + "/frames";
    if (!makeDirs(dir)) return "";
    std::string path = dir + "/" + name + ".png";
    std::vector<uint8_t> pixels = readPixels();
    // true flips the bottom-up rows from readPixels, so the file's first row is the surface's top.
    return writeRgbaPng(path, width_, height_, pixels.data(), true) ? path : "";
}

bool writeRgbaPng(const std::string& path, int width, int height, const uint8_t* rgba, bool bottomUp) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    // On an error, libpng jumps back to this setjmp with a nonzero value, which skips the writing
    // and leaves ok false.
    if (png && info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                     PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int row = 0; row < height; ++row) {
            // With bottomUp, file row 0 takes source row height - 1.
            int source = bottomUp ? height - 1 - row : row;
            png_write_row(png, const_cast<png_bytep>(rgba + static_cast<size_t>(source) * width * 4));
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    // Passing null for a struct that was never made lets this one call clean up every case.
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // The file is closed on every path once opened; a failed write can leave a partial file.
    std::fclose(f);
    return ok;
}

std::string testOutputDir() {
    const char* env = std::getenv("VI_TEST_OUTPUT");
    // An empty VI_TEST_OUTPUT counts as unset; the fallback is a build-time macro.
    return (env && *env) ? env : VI_EGL_DEFAULT_TEST_OUTPUT;
}

}  // namespace vitest
