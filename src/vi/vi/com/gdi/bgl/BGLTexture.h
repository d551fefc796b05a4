// OpenGL ES 1.x textures of the map: from pixel buffers the layers decoded
// (icons, road and background images), mipmapped from a pre-built mip atlas,
// and from text that the Java side draws; plus a textured triangle fan with
// an optional global alpha. Everything runs on the GL thread; texture names
// are plain GL names that the caller keeps and releases (nothing is cached
// here, callers cache the names).
//
// Pixel buffers hold rows one after the other in GL's upload order, tightly
// packed. Bits per pixel 24 is GL_RGB / GL_UNSIGNED_BYTE, 32 is GL_RGBA /
// GL_UNSIGNED_BYTE and 16 is GL_RGB / GL_UNSIGNED_SHORT_5_6_5.
#ifndef VI_COM_GDI_BGL_BGLTEXTURE_H
#define VI_COM_GDI_BGL_BGLTEXTURE_H

#include <cstdint>

#include "vos/VGeometry.h"

namespace _tamsu_vi {

// A 2D texture of width x height pixels with the given GL formats. Sets name
// and answers it; 0 (also in name) when pixels is null or GL refuses the
// texture. Linear filtering, edges clamped.
unsigned int CreateTextrue(unsigned int& name, int internalFormat, int width, int height, int format, int type,
                           const void* pixels);
// The same with the format chosen by bits per pixel (24, 32 or 16); any
// other depth makes a name without an image.
unsigned int CreateTextrue(unsigned int& name, int width, int height, int bitsPerPixel, const void* pixels);

// A mipmapped texture from a mip atlas of width x atlasHeight pixels: level i
// is (width >> i) x (atlasHeight >> (i + 1)) pixels, left-aligned, stacked
// below the levels before it. Sets name and answers it, or 0.
unsigned int CreateMipMapTextrue(unsigned int& name, int width, int atlasHeight, int bitsPerPixel, const void* pixels);

// Deletes the texture unless name is 0, and sets name to 0.
void ReleaseTextrue(unsigned int& name);

// Draws one textured triangle fan of count vertices, blended; an alpha other
// than exactly 1.0 fades it and leaves the current colour opaque white. Does
// nothing for name 0, no vertices or null arrays.
void DrawTextrue(unsigned int name, const _VPointF3* vertices, const _VPointF2* texCoords, int count, float alpha);

// A texture of text (UTF-16, zero-terminated) drawn by the Java side. The
// caller's text width and height go to Java and come back as Java measured
// them, with the texture's width and height; the style (font size, style
// byte, three colours, flags) is handed to Java unchanged. The texture's
// pixels are Java's 32-bit values read byte by byte as red, green, blue,
// alpha.
// Answers the name, also stored in name; a null or empty text answers 0 and
// leaves name unchanged.
unsigned int CreateFontTextrue(unsigned int& name, const unsigned short* text, int fontSize, int style,
                               unsigned int& textWidth, unsigned int& textHeight, unsigned int& textureWidth,
                               unsigned int& textureHeight, uint32_t colour1, uint32_t colour2, uint32_t colour3,
                               int flags);

// The right edge of each UTF-16 unit of text in its text texture at
// fontSize, as the Java side measures it.
// Answers 1 with one width per unit in widths, or 0 with widths untouched.
int GetFontTextrueSize(const unsigned short* text, int fontSize, unsigned short* widths);

// The platform's implementations of the two text services above; a port to
// another platform replaces only these.
unsigned int CreateFontTextrueOS(unsigned int& name, const unsigned short* text, int fontSize, int style,
                                 unsigned int& textWidth, unsigned int& textHeight, unsigned int& textureWidth,
                                 unsigned int& textureHeight, uint32_t colour1, uint32_t colour2, uint32_t colour3,
                                 int flags);
int GetFontTextrueSizeOS(const unsigned short* text, int fontSize, unsigned short* widths);

}  // namespace _tamsu_vi

#endif  // VI_COM_GDI_BGL_BGLTEXTURE_H
