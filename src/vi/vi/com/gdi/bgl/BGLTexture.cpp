// Textures from pixel buffers and mip atlases, the textured fan, and the
// platform-neutral text texture entries.
#include "com/gdi/bgl/BGLTexture.h"

#include <GLES/gl.h>

#include <cmath>
#include <cstddef>
#include <cstring>

#include "vos/VMem.h"

namespace _tamsu_vi {

namespace {

// GL format and type of a pixel depth; false for depths GL ES 1.x cannot
// take from our buffers.
bool FormatOfDepth(int bitsPerPixel, GLenum* format, GLenum* type) {
    switch (bitsPerPixel) {
        case 24:
            *format = GL_RGB;
            *type = GL_UNSIGNED_BYTE;
            return true;
        case 32:
            *format = GL_RGBA;
            *type = GL_UNSIGNED_BYTE;
            return true;
        case 16:
            *format = GL_RGB;
            *type = GL_UNSIGNED_SHORT_5_6_5;
            return true;
        default:
            return false;
    }
}

// Our buffers are tightly packed, but GL reads rows padded to its unpack
// alignment (4 by default): an RGB or 5-6-5 row whose length is not a
// multiple of 4 would be skewed and GL would read past the buffer's end. The
// alignment is 1 for our uploads and put back afterwards.
class TightUnpack {
public:
    TightUnpack() {
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &m_nSaved);
        if (m_nSaved != 1) glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
    ~TightUnpack() {
        if (m_nSaved != 1 && m_nSaved > 0) glPixelStorei(GL_UNPACK_ALIGNMENT, m_nSaved);
    }
    TightUnpack(const TightUnpack&) = delete;
    TightUnpack& operator=(const TightUnpack&) = delete;

private:
    GLint m_nSaved = 4;  // the caller's alignment
};

// Generates and binds a texture name; 0 when GL gives none or refuses the
// binding (the name is then deleted again).
GLuint GenAndBind() {
    GLuint n = 0;
    glGenTextures(1, &n);
    if (n == 0) return 0;
    glBindTexture(GL_TEXTURE_2D, n);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &n);
        return 0;
    }
    return n;
}

// A new bound texture, linear and clamped at the edges; 0 when none can be
// made.
GLuint GenLinearClamped() {
    GLuint n = GenAndBind();
    if (n == 0) return 0;
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return n;
}

}  // namespace

unsigned int CreateTextrue(unsigned int& name, int internalFormat, int width, int height, int format, int type,
                           const void* pixels) {
    name = 0;
    if (pixels == nullptr) return 0;
    GLuint n = GenLinearClamped();
    if (n == 0) return 0;
    {
        TightUnpack unpack;
        glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, static_cast<GLenum>(format),
                     static_cast<GLenum>(type), pixels);
    }
    name = n;
    return n;
}

unsigned int CreateTextrue(unsigned int& name, int width, int height, int bitsPerPixel, const void* pixels) {
    name = 0;
    if (pixels == nullptr) return 0;
    GLuint n = GenLinearClamped();
    if (n == 0) return 0;
    GLenum format = 0, type = 0;
    if (FormatOfDepth(bitsPerPixel, &format, &type)) {
        TightUnpack unpack;
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), width, height, 0, format, type, pixels);
    }
    name = n;
    return n;
}

unsigned int CreateMipMapTextrue(unsigned int& name, int width, int atlasHeight, int bitsPerPixel, const void* pixels) {
    name = 0;
    if (pixels == nullptr) return 0;
    // Sizes that describe no atlas at all make no texture (the level count
    // below would be undefined).
    if (width <= 0 || atlasHeight <= 0 || bitsPerPixel < 0) return 0;

    const int levels =
        static_cast<int>(std::log(static_cast<double>(static_cast<float>(width))) / 0.6931471805599453 + 1.0);
    const size_t bytesPerPixel = static_cast<size_t>(bitsPerPixel / 8);
    const size_t atlasRow = static_cast<size_t>(width) * bytesPerPixel;
    size_t scratchBytes = 0;
    if (__builtin_mul_overflow(atlasRow, static_cast<size_t>(atlasHeight), &scratchBytes)) return 0;

    GLuint n = 0;
    glGenTextures(1, &n);
    if (n == 0) return 0;
    unsigned char* scratch = static_cast<unsigned char*>(
        CVMem::Allocate(static_cast<unsigned long>(scratchBytes > 0 ? scratchBytes : 1), __FILE__, __LINE__));
    if (scratch == nullptr) {
        glDeleteTextures(1, &n);
        return 0;
    }
    glBindTexture(GL_TEXTURE_2D, n);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &n);
        CVMem::Deallocate(scratch);
        return 0;
    }
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    GLenum format = 0, type = 0;
    const bool known = FormatOfDepth(bitsPerPixel, &format, &type);
    const unsigned char* atlas = static_cast<const unsigned char*>(pixels);
    size_t firstRow = 0;
    {
        TightUnpack unpack;
        for (int i = 0; i < levels; ++i) {
            const int levelWidth = (i < 32) ? (width >> i) : 0;
            const int levelHeight = (i + 1 < 32) ? (atlasHeight >> (i + 1)) : 0;
            const size_t levelRow = static_cast<size_t>(levelWidth) * bytesPerPixel;
            for (int r = 0; r < levelHeight; ++r) {
                std::memcpy(scratch + static_cast<size_t>(r) * levelRow, atlas + (firstRow + r) * atlasRow, levelRow);
            }
            if (known) {
                glTexImage2D(GL_TEXTURE_2D, i, static_cast<GLint>(format), levelWidth, levelHeight, 0, format, type,
                             scratch);
            }
            firstRow += static_cast<size_t>(levelHeight);
        }
    }
    CVMem::Deallocate(scratch);
    name = n;
    return n;
}

void ReleaseTextrue(unsigned int& name) {
    if (name != 0) {
        GLuint n = name;
        glDeleteTextures(1, &n);
    }
    name = 0;
}

void DrawTextrue(unsigned int name, const _VPointF3* vertices, const _VPointF2* texCoords, int count, float alpha) {
    if (name == 0 || count <= 0 || vertices == nullptr || texCoords == nullptr) return;
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const bool faded = (alpha != 1.0f);
    if (faded) glColor4f(1.0f, 1.0f, 1.0f, alpha);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glBindTexture(GL_TEXTURE_2D, name);
    glVertexPointer(3, GL_FLOAT, 0, vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, texCoords);
    glDrawArrays(GL_TRIANGLE_FAN, 0, count);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_BLEND);
    if (faded) glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glDisable(GL_TEXTURE_2D);
}

unsigned int CreateFontTextrue(unsigned int& name, const unsigned short* text, int fontSize, int style,
                               unsigned int& textWidth, unsigned int& textHeight, unsigned int& textureWidth,
                               unsigned int& textureHeight, uint32_t colour1, uint32_t colour2, uint32_t colour3,
                               int flags) {
    return CreateFontTextrueOS(name, text, fontSize, style, textWidth, textHeight, textureWidth, textureHeight, colour1,
                               colour2, colour3, flags);
}

int GetFontTextrueSize(const unsigned short* text, int fontSize, unsigned short* widths) {
    return GetFontTextrueSizeOS(text, fontSize, widths);
}

}  // namespace _tamsu_vi
