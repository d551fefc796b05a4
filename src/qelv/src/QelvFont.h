/* The built-in 8 x 16 pixel bitmap font: text and numbers on screen, and
 * textures (or parts of them) drawn as 2D quads in screen pixels through
 * the same program. One font per process, created by the engine's start
 * with the surface size (or by a host) and released at shutdown. Text is
 * kept as a persistent string set, added to or replaced and drawn every
 * frame, and as a temporary string drawn at once. Positions are pixels
 * from the left and from the top of the surface; colours are packed
 * 0xAARRGGBB. GL thread only. */
#ifndef QELV_FONT_H
#define QELV_FONT_H

#include "QelvDefs.h"
#include "QelvRuntimeContext.h"
#include "QelvTexture.h"

QELV_BEGIN_DECLS

/* The font image: 256 x 48 RGBA pixels, 96 cells of 8 x 16 for the codes
 * 32 to 127, white with the glyph in the alpha channel. */
#define QELV_FONT_IMAGE_WIDTH 256
#define QELV_FONT_IMAGE_HEIGHT 48
#define QELV_FONT_IMAGE_BYTES (QELV_FONT_IMAGE_WIDTH * QELV_FONT_IMAGE_HEIGHT * 4)

/* The string set draws at most this many characters (byte indices reach
 * 256 vertices); the temporary string this many. */
#define QELV_FONT_MAX_SET_CHARS 64
#define QELV_FONT_MAX_TEMP_CHARS 16

/* Once: projection, program, font texture and buffers; 0, or -1 when the
 * program cannot be built. */
QELV_API int QelvFont_Create(uint32_t width, uint32_t height);
QELV_API void QelvFont_Release(void);
/* Appends text to the string set (colour components 0-255); answers the
 * text's length. Characters past QELV_FONT_MAX_SET_CHARS are not kept. */
QELV_API int QelvFont_AddString(QelvRuntimeContext* ctx, int32_t x, int32_t y, const char* text, uint32_t r, uint32_t g,
                                uint32_t b, uint32_t a);
/* Makes text the only string of the set. */
QELV_API void QelvFont_ReplaceString(QelvRuntimeContext* ctx, int32_t x, int32_t y, const char* text, uint32_t r,
                                     uint32_t g, uint32_t b, uint32_t a);
/* Empties the string set and frees its buffers. */
QELV_API void QelvFont_ClearString(void);
/* Draws the string set (alpha blending mode 1 stays set). */
QELV_API void QelvFont_Draw(void);
/* Draws at most QELV_FONT_MAX_TEMP_CHARS characters of text at once. */
QELV_API void QelvFont_DrawTempString(QelvRuntimeContext* ctx, int32_t x, int32_t y, const char* text, uint32_t colour);
/* Draws a signed decimal number the same way. */
QELV_API void QelvFont_DrawNum(QelvRuntimeContext* ctx, int32_t x, int32_t y, int32_t number, uint32_t colour);
/* Builds the program and the font texture; 0 or -1. */
QELV_API int QelvFont_CreateShader(void);
/* Deletes the program and its shaders (the argument is not read). */
QELV_API void QelvFont_ReleaseShader(int force);
/* Draws texture (NULL: the default texture), or the part rect gives (left,
 * top, right, bottom in texture pixels), as a screen quad at (x, y). */
QELV_API void QelvTexture_Draw(QelvRuntimeContext* ctx, QelvTexture* texture, int32_t x, int32_t y, const int32_t* rect,
                               float scaleX, float scaleY, uint32_t colour);
/* The same, with alphaTexture's red channel multiplying the alpha. */
QELV_API void QelvTexture_Draw2(QelvRuntimeContext* ctx, QelvTexture* texture, QelvTexture* alphaTexture, int32_t x,
                                int32_t y, const int32_t* rect, float scaleX, float scaleY, uint32_t colour);

/* ---- internal ---- */

/* The vertex data of a string: 4 vertices per character of 3 position
 * floats, 2 texture-coordinate floats and 4 colour floats, and the strip. */
typedef struct QelvFontBuffers {
    const float* positions;
    const float* texCoords;
    const float* colours;
    const uint8_t* strip;
    uint32_t count;      /* characters */
    uint32_t stripCount; /* indices */
} QelvFontBuffers;

/* 1 while the font exists. */
QELV_INTERNAL int QelvFont_IsCreated(void);
/* The string set and the last temporary string. */
QELV_INTERNAL void QelvFont_GetStringSet(QelvFontBuffers* out);
QELV_INTERNAL void QelvFont_GetTempString(QelvFontBuffers* out);
/* The font image, built on first use. */
QELV_INTERNAL const uint8_t* QelvFont_Image(void);
/* The font texture record. */
QELV_INTERNAL QelvTexture* QelvFont_Texture(void);

QELV_END_DECLS

#endif
