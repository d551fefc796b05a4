// Text textures on Android: the Java class vi/com/gdi/bgl/android/java/
// EnvDrawText draws a string into an int array of pixels and measures its
// characters; these functions call it on the GL thread (attaching the thread
// to the VM when needed) and turn its answer into a GL texture or a width
// table. They are the Android implementations behind CreateFontTextrueOS and
// GetFontTextrueSizeOS; see BGLTexture.h for the contract.
#ifndef VI_COM_GDI_BGL_ANDROID_BGLTEXTTEXTUREJNI_H
#define VI_COM_GDI_BGL_ANDROID_BGLTEXTTEXTUREJNI_H

#include <cstdint>

namespace _tamsu_vi {

// Calls EnvDrawText.drawText and makes an RGBA texture of its pixels.
// Answers the texture name, or 0 (no VM or class, a null or too short answer).
// The four sizes are copied back from Java's array whenever Java was called.
unsigned int JNI_GenTextTextrue(const unsigned short* text, int fontSize, int style, unsigned int& textWidth,
                                unsigned int& textHeight, unsigned int& textureWidth, unsigned int& textureHeight,
                                uint32_t colour1, uint32_t colour2, uint32_t colour3, int flags);

// Calls EnvDrawText.getTextSize; answers 1 and fills widths when Java gave
// one value per UTF-16 unit, else 0 with widths untouched.
int JNI_GenTextTextrueSize(const unsigned short* text, int fontSize, unsigned short* widths);

}  // namespace _tamsu_vi

#endif  // VI_COM_GDI_BGL_ANDROID_BGLTEXTTEXTUREJNI_H
