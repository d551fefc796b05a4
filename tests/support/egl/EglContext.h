// GL ES contexts for tests, as the host application's GL thread would have
// them: Mesa's surfaceless EGL platform, an RGBA8 pbuffer with 24-bit depth
// and 8-bit stencil, current on the thread that created it. An ES 2.0
// context is held to ES 2.0 (MESA_GLES_VERSION_OVERRIDE=2.0), so shaders
// and calls that only a newer driver accepts fail here as on the phone.
// Frames are read back with glReadPixels and may be written as PNG files
// under the build's test-output folder for a person to look at.
#ifndef VI_TESTS_SUPPORT_EGL_CONTEXT_H
#define VI_TESTS_SUPPORT_EGL_CONTEXT_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace vitest {

struct Rgba {
    uint8_t r, g, b, a;
    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};
std::ostream& operator<<(std::ostream& os, const Rgba& c);

// True when every channel of a and b differs by at most tolerance.
bool closeTo(const Rgba& a, const Rgba& b, int tolerance);

class EglContext {
public:
    EglContext() = default;
    ~EglContext();
    EglContext(const EglContext&) = delete;
    EglContext& operator=(const EglContext&) = delete;

    // Creates the context and its pbuffer and makes them current on this
    // thread. glesVersion is 1 or 2. False, with the reason in error(), when
    // the driver cannot give one.
    bool create(int width, int height, int glesVersion = 2);
    // Releases the context and the surface (the display stays initialised
    // for the rest of the process).
    void destroy();

    bool valid() const { return context_ != nullptr; }
    int width() const { return width_; }
    int height() const { return height_; }
    const std::string& error() const { return error_; }

    // The whole surface as RGBA bytes, rows bottom-up as GL gives them.
    std::vector<uint8_t> readPixels() const;
    // One pixel; (0, 0) is the bottom-left corner, as in GL.
    Rgba pixel(int x, int y) const;
    // Writes the surface, top row first, to <test output>/frames/<name>.png;
    // answers the path, or "" when it cannot be written.
    std::string writePng(const std::string& name) const;

private:
    void* surface_ = nullptr;
    void* context_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    std::string error_;
};

// Writes RGBA rows (given bottom row first when bottomUp) as a PNG file.
bool writeRgbaPng(const std::string& path, int width, int height, const uint8_t* rgba, bool bottomUp);

// The folder for test output: $VI_TEST_OUTPUT, or the build's test-output.
std::string testOutputDir();

}  // namespace vitest

#endif
