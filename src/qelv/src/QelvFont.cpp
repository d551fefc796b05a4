// The bitmap font: string set, temporary strings, numbers and texture quads.
#include "QelvFont.h"

#include <GLES2/gl2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "QelvGLCheck.h"
#include "QelvLog.h"
#include "QelvMath.h"
#include "QelvMemory.h"
#include "QelvShader.h"

namespace {

const char kModule[] = "qelv/src/QelvFont.cpp";

const char kVertexShader[] =
    "#version 100\n"
    "uniform mat4 u_m4Projection;\n"
    "attribute vec4 a_v4Position;\n"
    "attribute vec4 a_v4FontColor;\n"
    "attribute vec2 a_v2TexCoord;\n"
    "varying vec4 v_v4FontColor;\n"
    "varying vec2 v_v2TexCoord;\n"
    "void main()\n"
    "{\n"
    "    v_v4FontColor = a_v4FontColor;\n"
    "    v_v2TexCoord = a_v2TexCoord;\n"
    "    gl_Position = u_m4Projection * a_v4Position;\n"
    "}\n";

// Colour is the vertex colour times the texel, and the alpha is also multiplied by the red channel
// of the texture on unit 3.
const char kFragmentShader[] =
    "#version 100\n"
    "precision mediump float;\n"
    "uniform sampler2D u_s2dTexture;\n"
    "uniform sampler2D u_s2dAlpha;\n"
    "varying vec4 v_v4FontColor;\n"
    "varying vec2 v_v2TexCoord;\n"
    "void main()\n"
    "{\n"
    "    vec4 texel = texture2D(u_s2dTexture, v_v2TexCoord);\n"
    "    float a = texture2D(u_s2dAlpha, v_v2TexCoord).r;\n"
    "    gl_FragColor = v_v4FontColor * vec4(texel.rgb, texel.a * a);\n"
    "}\n";

// Bytes per character of each buffer.
constexpr size_t kPositionBytes = 4 * 3 * sizeof(float);
constexpr size_t kTexCoordBytes = 4 * 2 * sizeof(float);
constexpr size_t kColourBytes = 4 * 4 * sizeof(float);
// Strip indices per string: 4 for the first character and 6 for each further one, 4 of them new
// vertices and 2 repeats joining the quads. For example, 3 characters need 16.
size_t stripBytes(uint32_t chars) { return chars > 0 ? 6u * chars - 2u : 0u; }

// The string set starts with room for this many characters; AddString grows it beyond that when
// needed.
constexpr uint32_t kInitialChars = 80;

// A string's four buffers.
struct TextBuffers {
    // Four vertices per character: 3 position floats, 2 texture-coordinate floats and 4 colour
    // floats per vertex.
    float* positions;
    float* texCoords;
    float* colours;
    uint8_t* strip;
    // Capacity can stay above count; only count characters are built and drawn.
    uint32_t capacity;  // characters the buffers hold
    uint32_t count;     // characters in use
};

// One global font instance: Create fills it, and every drawing call reads its program, locations,
// projection and texture.
struct FontState {
    int created;
    uint32_t width, height;  // the surface given to Create
    QelvTexture texture;
    GLuint program, vertexShader, fragmentShader;
    GLint positionLoc, colourLoc, texCoordLoc;
    GLint projectionLoc, textureLoc, alphaLoc;
    float projection[16];
    // Strings kept across frames by AddString and ReplaceString and drawn by QelvFont_Draw.
    TextBuffers set;
    // A scratch string that DrawTempString overwrites and draws at once; it is reserved at the
    // temporary maximum in Create and never grown.
    TextBuffers temp;
    // The texture quad.
    float quadPositions[12];
    // The texture quad's vertices live here rather than on the stack.
    float quadTexCoords[8];
    float quadColours[16];
};

FontState g_font;
// The quad's vertices run left-top, right-top, left-bottom, right-bottom, so the strip order 0, 2,
// 1, 3 gives the two triangles (0, 2, 1) and (2, 1, 3).
const uint8_t kQuadIndices[4] = {0, 2, 1, 3};

// Zeroing the record resets capacity and the pointers, so the next reserve allocates from scratch.
void freeBuffers(TextBuffers* b) {
    QelvMemory_Free(b->positions);
    QelvMemory_Free(b->texCoords);
    QelvMemory_Free(b->colours);
    QelvMemory_Free(b->strip);
    std::memset(b, 0, sizeof(*b));
}

// Makes room for chars characters; false (buffers as they were, or grown
// where it worked) when memory runs out.
bool reserve(TextBuffers* b, uint32_t chars) {
    // A full capacity with every pointer present needs nothing; a missing pointer forces a
    // reallocation even when capacity suffices.
    if (chars == 0) return true;
    if (chars <= b->capacity && b->positions && b->texCoords && b->colours && b->strip) return true;
    void* p = QelvMemory_ReAlloc(b->positions, chars * kPositionBytes);
    if (p) b->positions = static_cast<float*>(p);
    void* t = QelvMemory_ReAlloc(b->texCoords, chars * kTexCoordBytes);
    if (t) b->texCoords = static_cast<float*>(t);
    void* c = QelvMemory_ReAlloc(b->colours, chars * kColourBytes);
    if (c) b->colours = static_cast<float*>(c);
    // stripBytes returns 0 only for 0 characters, and those were handled above; the 1-byte floor
    // keeps the request from being zero.
    void* s = QelvMemory_ReAlloc(b->strip, stripBytes(chars) > 0 ? stripBytes(chars) : 1);
    if (s) b->strip = static_cast<uint8_t*>(s);
    // Each buffer that did grow is kept, but capacity is raised only when all four succeed, so a
    // later call retries the rest.
    if (!p || !t || !c || !s) return false;
    b->capacity = chars;
    return true;
}

// Indices are rebuilt for the whole string from count. For 2 characters the strip is 0 1 2 3, then
// 3 4 4 5 6 7: the repeated 3 and 4 form zero-area triangles that join the quads. Each index is
// one byte, so the highest vertex, 4 x count - 1, must stay below 256.
void buildStrip(TextBuffers* b) {
    if (b->count == 0) return;
    uint8_t* s = b->strip;
    for (int i = 0; i < 4; ++i) *s++ = static_cast<uint8_t>(i);
    for (uint32_t c = 1; c < b->count; ++c) {
        const uint32_t k = 4 * c;
        *s++ = static_cast<uint8_t>(k - 1);
        *s++ = static_cast<uint8_t>(k);
        *s++ = static_cast<uint8_t>(k);
        *s++ = static_cast<uint8_t>(k + 1);
        *s++ = static_cast<uint8_t>(k + 2);
        *s++ = static_cast<uint8_t>(k + 3);
    }
}

// Without a context, the height given to Create places the text.
uint32_t surfaceHeight(const QelvRuntimeContext* ctx) { return ctx ? ctx->surfaceHeight : g_font.height; }

// Writes n characters of text as quads from character slot first on.
void writeChars(TextBuffers* b, uint32_t first, const char* text, uint32_t n, int32_t x, int32_t y, uint32_t height,
                const float colour[4]) {
    // Each character is an 8 by 16 cell advancing 8 units in x. For example, with height 480 and y
    // 32, the quad runs from 464 to 480.
    const float bottom = static_cast<float>(height) + 16.0f - static_cast<float>(y);
    const float top = bottom + 16.0f;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t slot = first + i;
        const float left = static_cast<float>(x) + 8.0f * static_cast<float>(i);
        const float right = left + 8.0f;
        float* p = b->positions + slot * 12;
        const float pos[12] = {left, bottom, 0.0f, right, bottom, 0.0f, left, top, 0.0f, right, top, 0.0f};
        std::memcpy(p, pos, sizeof(pos));
        // Codes outside the font address cells beyond the image, which the
        // clamped texture shows as its edge.
        const uint8_t cell = static_cast<uint8_t>(static_cast<uint8_t>(text[i]) - 32u);
        // The cell grid has 32 cells per row, 8 by 16 each, on a 256 by 48 layout. For example,
        // 'A' (65) is cell 33, column 1 and row 1, so u runs 8/256 to 16/256 and v runs 32/48 at
        // the bottom to 16/48 at the top.
        const float col = static_cast<float>(cell % 32);
        const float row = static_cast<float>(cell / 32);
        const float u0 = col * 8.0f / 256.0f, u1 = (col * 8.0f + 8.0f) / 256.0f;
        const float vBottom = (row * 16.0f + 16.0f) / 48.0f, vTop = row * 16.0f / 48.0f;
        const float uv[8] = {u0, vBottom, u1, vBottom, u0, vTop, u1, vTop};
        std::memcpy(b->texCoords + slot * 8, uv, sizeof(uv));
        for (int v = 0; v < 4; ++v) std::memcpy(b->colours + slot * 16 + v * 4, colour, 4 * sizeof(float));
    }
}

// Packed as alpha, red, green, blue from the top byte down. For example, 0xFF336699 gives red 0.2,
// green 0.4, blue 0.6 and alpha 1.
void unpackColour(uint32_t colour, float out[4]) {
    out[0] = static_cast<float>((colour >> 16) & 0xFFu) / 255.0f;
    out[1] = static_cast<float>((colour >> 8) & 0xFFu) / 255.0f;
    out[2] = static_cast<float>(colour & 0xFFu) / 255.0f;
    out[3] = static_cast<float>((colour >> 24) & 0xFFu) / 255.0f;
}

// Client-side arrays need no buffer objects bound.
void unbindBuffers() {
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    QELV_GL_CHECK(kModule);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    QELV_GL_CHECK(kModule);
}

// Attribute data comes straight from memory, so no buffer objects may be bound. The three
// attributes are enabled only around the draw and disabled afterwards, leaving no arrays enabled
// for other programs.
void drawArrays(const float* positions, const float* colours, const float* texCoords, GLsizei indexCount,
                const uint8_t* indices) {
    unbindBuffers();
    const GLuint locations[3] = {static_cast<GLuint>(g_font.positionLoc), static_cast<GLuint>(g_font.colourLoc),
                                 static_cast<GLuint>(g_font.texCoordLoc)};
    for (GLuint loc : locations) {
        glEnableVertexAttribArray(loc);
        QELV_GL_CHECK(kModule);
    }
    glVertexAttribPointer(locations[0], 3, GL_FLOAT, GL_FALSE, 0, positions);
    QELV_GL_CHECK(kModule);
    glVertexAttribPointer(locations[1], 4, GL_FLOAT, GL_FALSE, 0, colours);
    QELV_GL_CHECK(kModule);
    glVertexAttribPointer(locations[2], 2, GL_FLOAT, GL_FALSE, 0, texCoords);
    QELV_GL_CHECK(kModule);
    glDrawElements(GL_TRIANGLE_STRIP, indexCount, GL_UNSIGNED_BYTE, indices);
    QELV_GL_CHECK(kModule);
    for (GLuint loc : locations) {
        glDisableVertexAttribArray(loc);
        QELV_GL_CHECK(kModule);
    }
}

// Draws a string's buffers with the font texture.
void drawText(const TextBuffers& b) {
    // Sets blending, the font program and the font texture on unit 0, linearly filtered.
    QelvRenderer_SetAlphaBlendMode(1);
    QelvRenderState_UseProgram(g_font.program);
    QelvTexture_Set(&g_font.texture, 0);
    QelvTexture_SetFilter(&g_font.texture, QELV_TEXTURE_FILTER_LINEAR);
    QelvTexture_Set(nullptr, 3);
    // Text passes the depth test everywhere; GL_LEQUAL is set afterwards whatever the depth
    // function was before.
    glDepthFunc(GL_ALWAYS);
    QELV_GL_CHECK(kModule);
    drawArrays(b.positions, b.colours, b.texCoords, static_cast<GLsizei>(stripBytes(b.count)), b.strip);
    glDepthFunc(GL_LEQUAL);
    QELV_GL_CHECK(kModule);
}

// Hands out the font's own buffers; they stay valid only until the next reserve or free of that
// string.
void describe(const TextBuffers& b, QelvFontBuffers* out) {
    out->positions = b.positions;
    out->texCoords = b.texCoords;
    out->colours = b.colours;
    out->strip = b.strip;
    out->count = b.count;
    out->stripCount = static_cast<uint32_t>(stripBytes(b.count));
}

// Draws one textured quad with the font program at pixel position x, y. With second false, the
// texture is bound directly; with second true, it goes through QelvTexture_Set with linear
// filtering and alphaTexture goes on unit 3.
void drawQuad(const char* caller, QelvRuntimeContext* ctx, QelvTexture* texture, QelvTexture* alphaTexture, bool second,
              int32_t x, int32_t y, const int32_t* rect, float scaleX, float scaleY, uint32_t colour) {
    if (!g_font.created) {
        QelvLog(QELV_LOG_TAG, "<%s> Call texture draw before font created!", caller);
        // Creating the font on first use needs a context for the surface size; without one,
        // nothing is drawn.
        if (!ctx || QelvFont_Create(ctx->surfaceWidth, ctx->surfaceHeight) != 0) {
            QelvLog(QELV_LOG_TAG, "<%s> Try to initialize font failed", caller);
            return;
        }
    }
    // With no texture, a 64 by 64 size stands in for the texture-coordinate and quad arithmetic.
    float w = 64.0f, h = 64.0f;
    if (texture) {
        w = static_cast<float>(texture->width);
        h = static_cast<float>(texture->height);
    }
    float u0, u1, vTop, vBottom, quadW, quadH;
    // The rect is x0, y0, x1, y1 in texture pixels, inclusive. v is flipped by subtracting from
    // the height, and the quad covers x1 + 1 - x0 by y1 + 1 - y0 pixels before scaling.
    if (rect) {
        u0 = static_cast<float>(rect[0]);
        u1 = static_cast<float>(rect[2]);
        vTop = h - static_cast<float>(rect[1]);
        vBottom = h - static_cast<float>(rect[3]);
        quadW = static_cast<float>(rect[2] + 1 - rect[0]);
        quadH = static_cast<float>(rect[3] + 1 - rect[1]);
    } else {
        u0 = 0.0f;
        u1 = w;
        vTop = h;
        vBottom = 0.0f;
        quadW = w + 1.0f;
        quadH = h + 1.0f;
        if (!texture) {
            // For example, a scale of 64 gives a quad 65 units wide, since the untextured quad is
            // 65 wide before scaling.
            scaleX /= 64.0f;
            scaleY /= 64.0f;
        }
    }
    const float left = static_cast<float>(x);
    // y counts down from the top of the surface, while the projection's y runs upward.
    const float top = static_cast<float>(surfaceHeight(ctx)) - static_cast<float>(y);
    const float right = left + quadW * scaleX;
    const float bottom = top - quadH * scaleY;
    const float positions[12] = {left, top, 0.0f, right, top, 0.0f, left, bottom, 0.0f, right, bottom, 0.0f};
    const float texCoords[8] = {u0 / w, vTop / h, u1 / w, vTop / h, u0 / w, vBottom / h, u1 / w, vBottom / h};
    std::memcpy(g_font.quadPositions, positions, sizeof(positions));
    std::memcpy(g_font.quadTexCoords, texCoords, sizeof(texCoords));
    float c[4];
    unpackColour(colour, c);
    for (int v = 0; v < 4; ++v) std::memcpy(g_font.quadColours + v * 4, c, sizeof(c));

    QelvRenderState_UseProgram(g_font.program);
    if (!second) {
        if (texture) {
            QelvRenderState_ActiveTexture(GL_TEXTURE0);
            QelvRenderState_Bind(GL_TEXTURE_2D, texture->glTexture);
        } else {
            QelvTexture_Set(nullptr, 0);
        }
        QelvTexture_Set(nullptr, 3);
    } else {
        QelvTexture_Set(texture, 0);
        QelvTexture_SetFilter(texture ? texture : Qelvtexture_GetDefault(), QELV_TEXTURE_FILTER_LINEAR);
        QelvTexture_Set(alphaTexture, 3);
    }
    drawArrays(g_font.quadPositions, g_font.quadColours, g_font.quadTexCoords, 4, kQuadIndices);
}

}  // namespace

extern "C" {

// Nonzero only between a successful Create and Release.
int QelvFont_IsCreated(void) { return g_font.created; }

void QelvFont_GetStringSet(QelvFontBuffers* out) {
    if (out) describe(g_font.set, out);
}

void QelvFont_GetTempString(QelvFontBuffers* out) {
    if (out) describe(g_font.temp, out);
}

QelvTexture* QelvFont_Texture(void) { return &g_font.texture; }

// The projection uniform is loaded from g_font.projection here, so Create computes the matrix
// before calling this. It also creates the font texture from the built-in image with clamped
// wrapping.
int QelvFont_CreateShader(void) {
    GLuint vertex = 0, fragment = 0;
    if (QelvShader_Create(&vertex, kVertexShader, GL_VERTEX_SHADER) != 0 ||
        QelvShader_Create(&fragment, kFragmentShader, GL_FRAGMENT_SHADER) != 0) {
        // When either compile fails, whichever shader was created is deleted and no program is
        // made.
        if (vertex) glDeleteShader(vertex);
        if (fragment) glDeleteShader(fragment);
        return -1;
    }
    g_font.vertexShader = vertex;
    g_font.fragmentShader = fragment;
    g_font.program = glCreateProgram();
    QELV_GL_CHECK(kModule);
    glAttachShader(g_font.program, vertex);
    QELV_GL_CHECK(kModule);
    glAttachShader(g_font.program, fragment);
    QELV_GL_CHECK(kModule);
    glLinkProgram(g_font.program);
    QELV_GL_CHECK(kModule);
    QelvRenderState_UseProgram(g_font.program);
    g_font.positionLoc = glGetAttribLocation(g_font.program, "a_v4Position");
    g_font.colourLoc = glGetAttribLocation(g_font.program, "a_v4FontColor");
    g_font.texCoordLoc = glGetAttribLocation(g_font.program, "a_v2TexCoord");
    g_font.projectionLoc = glGetUniformLocation(g_font.program, "u_m4Projection");
    g_font.textureLoc = glGetUniformLocation(g_font.program, "u_s2dTexture");
    g_font.alphaLoc = glGetUniformLocation(g_font.program, "u_s2dAlpha");
    QELV_GL_CHECK(kModule);
    glUniformMatrix4fv(g_font.projectionLoc, 1, GL_FALSE, g_font.projection);
    QELV_GL_CHECK(kModule);
    glUniform1i(g_font.textureLoc, 0);
    QELV_GL_CHECK(kModule);
    glUniform1i(g_font.alphaLoc, 3);
    QELV_GL_CHECK(kModule);
    QelvTexture_CreateFromPixels(&g_font.texture, QELV_FONT_IMAGE_WIDTH, QELV_FONT_IMAGE_HEIGHT,
                                 QELV_TEXTURE_FORMAT_RGBA8888, 0, 0, QELV_TEXTURE_FILTER_LINEAR,
                                 QELV_TEXTURE_WRAP_CLAMP, const_cast<uint8_t*>(QelvFont_Image()));
    QelvTexture_SetWrapping(&g_font.texture, QELV_TEXTURE_WRAP_CLAMP);
    return 0;
}

// The int argument is ignored. Handles are zeroed, so a second call deletes nothing.
void QelvFont_ReleaseShader(int) {
    QelvRenderState_UseProgram(0);
    if (g_font.program) glDeleteProgram(g_font.program);
    if (g_font.vertexShader) glDeleteShader(g_font.vertexShader);
    if (g_font.fragmentShader) glDeleteShader(g_font.fragmentShader);
    QELV_GL_CHECK(kModule);
    g_font.program = 0;
    g_font.vertexShader = 0;
    g_font.fragmentShader = 0;
}

// A second Create returns 0 without changing anything, so the surface size and projection stay as
// first given until Release.
int QelvFont_Create(uint32_t width, uint32_t height) {
    if (g_font.created) {
        QelvLog(QELV_LOG_TAG, "<QelvFont_Create> already created.");
        return 0;
    }
    g_font.width = width;
    g_font.height = height;
    QelvMatrix_Orthographic(g_font.projection, 0.0f, static_cast<float>(width), 0.0f, static_cast<float>(height), 0.0f,
                            1.0f);
    if (QelvFont_CreateShader() != 0) return -1;
    // Without memory for either string, everything created so far is undone and the font stays
    // uncreated.
    if (!reserve(&g_font.set, kInitialChars) || !reserve(&g_font.temp, QELV_FONT_MAX_TEMP_CHARS)) {
        freeBuffers(&g_font.set);
        freeBuffers(&g_font.temp);
        QelvTexture_Release(&g_font.texture);
        QelvFont_ReleaseShader(1);
        return -1;
    }
    g_font.set.count = 0;
    g_font.temp.count = 0;
    g_font.created = 1;
    QelvLog(QELV_LOG_TAG, "<QelvFont_Create> Font initialize ok");
    return 0;
}

void QelvFont_Release(void) {
    if (!g_font.created) {
        QelvLog(QELV_LOG_TAG, "<QelvFont_Release> Already released!");
        return;
    }
    freeBuffers(&g_font.set);
    freeBuffers(&g_font.temp);
    QelvTexture_Release(&g_font.texture);
    QelvFont_ReleaseShader(1);
    g_font.created = 0;
    QelvLog(QELV_LOG_TAG, "<QelvFont_Release> Font released!");
}

// Appends text after the strings already in the set and answers the full length, even when fewer
// characters were kept. When memory runs out, the process exits.
int QelvFont_AddString(QelvRuntimeContext* ctx, int32_t x, int32_t y, const char* text, uint32_t r, uint32_t g,
                       uint32_t b, uint32_t a) {
    if (!g_font.created) {
        QelvLog(QELV_LOG_TAG, "<QelvFont_AddString> Font not initialized yet!");
        return 0;
    }
    if (!text) return 0;
    const uint32_t length = static_cast<uint32_t>(std::strlen(text));
    // The strip's byte indices reach QELV_FONT_MAX_SET_CHARS characters;
    // the rest is not kept.
    TextBuffers* set = &g_font.set;
    // Once the set holds the maximum, room is 0 and nothing more is added.
    const uint32_t room = QELV_FONT_MAX_SET_CHARS - set->count;
    const uint32_t n = length < room ? length : room;
    if (!reserve(set, set->count + n)) {
        QelvSystem_Printf("Error: Out of memory at %s:%i\n", kModule, __LINE__);
        std::exit(1);
    }
    const uint32_t first = set->count;
    set->count += n;
    // The strip is rebuilt for every character, old and new.
    buildStrip(set);
    const float colour[4] = {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
                             static_cast<float>(b) / 255.0f, static_cast<float>(a) / 255.0f};
    writeChars(set, first, text, n, x, y, surfaceHeight(ctx), colour);
    return static_cast<int>(length);
}

// Replaces the whole set with this one string. When memory runs out, the set is left with its old
// count.
void QelvFont_ReplaceString(QelvRuntimeContext* ctx, int32_t x, int32_t y, const char* text, uint32_t r, uint32_t g,
                            uint32_t b, uint32_t a) {
    if (!g_font.created) {
        QelvLog(QELV_LOG_TAG, "<QelvFont_ReplaceString> Font not initialized yet!");
        return;
    }
    if (!text) return;
    const uint32_t length = static_cast<uint32_t>(std::strlen(text));
    // For example, a string longer than the maximum keeps only its first QELV_FONT_MAX_SET_CHARS
    // characters.
    const uint32_t n = length < QELV_FONT_MAX_SET_CHARS ? length : QELV_FONT_MAX_SET_CHARS;
    TextBuffers* set = &g_font.set;
    if (!reserve(set, n)) {
        // The set keeps what it held.
        QelvSystem_Printf("Error: Out of memory at %s:%i\n", kModule, __LINE__);
        return;
    }
    set->count = n;
    buildStrip(set);
    const float colour[4] = {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
                             static_cast<float>(b) / 255.0f, static_cast<float>(a) / 255.0f};
    writeChars(set, 0, text, n, x, y, surfaceHeight(ctx), colour);
}

// The count is reset even before Create. Freeing the buffers means the next AddString allocates
// them again.
void QelvFont_ClearString(void) {
    g_font.set.count = 0;
    if (!g_font.created) {
        QelvLog(QELV_LOG_TAG, "<QelvFont_ClearString> Font not initialized yet!");
        return;
    }
    freeBuffers(&g_font.set);
}

void QelvFont_Draw(void) {
    if (!g_font.created) {
        QelvLog(QELV_LOG_TAG, "<QelvFont_Draw> Font not initialized yet!");
        return;
    }
    if (g_font.set.count == 0) return;
    drawText(g_font.set);
}

// The projection is uploaded on each call before drawing, and the text is clipped to the temporary
// maximum; an empty string draws nothing.
void QelvFont_DrawTempString(QelvRuntimeContext* ctx, int32_t x, int32_t y, const char* text, uint32_t colour) {
    if (!g_font.created) {
        QelvLog(QELV_LOG_TAG, "<QelvFont_DrawTempString> Font not initialized yet!");
        return;
    }
    if (!text) return;
    const size_t length = std::strlen(text);
    TextBuffers* temp = &g_font.temp;
    temp->count = static_cast<uint32_t>(length < QELV_FONT_MAX_TEMP_CHARS ? length : QELV_FONT_MAX_TEMP_CHARS);
    if (temp->count == 0) return;
    buildStrip(temp);
    float c[4];
    unpackColour(colour, c);
    writeChars(temp, 0, text, temp->count, x, y, surfaceHeight(ctx), c);
    QelvRenderState_UseProgram(g_font.program);
    glUniformMatrix4fv(g_font.projectionLoc, 1, GL_FALSE, g_font.projection);
    QELV_GL_CHECK(kModule);
    drawText(*temp);
}

void QelvFont_DrawNum(QelvRuntimeContext* ctx, int32_t x, int32_t y, int32_t number, uint32_t colour) {
    char digits[16];
    // Any int32_t, at most 11 characters with its sign, fits in the 16 bytes.
    std::snprintf(digits, sizeof(digits), "%d", static_cast<int>(number));
    if (!g_font.created) {
        QelvLog(QELV_LOG_TAG, "<QelvFont_DrawNum> Font not initialized yet!");
        return;
    }
    QelvFont_DrawTempString(ctx, x, y, digits, colour);
}

// Single-texture form: binds the texture on unit 0 as it is and leaves unit 3 cleared.
void QelvTexture_Draw(QelvRuntimeContext* ctx, QelvTexture* texture, int32_t x, int32_t y, const int32_t* rect,
                      float scaleX, float scaleY, uint32_t colour) {
    drawQuad("QelvTexture_Draw", ctx, texture, nullptr, false, x, y, rect, scaleX, scaleY, colour);
}

// Two-texture form: alphaTexture's red channel scales the quad's alpha.
void QelvTexture_Draw2(QelvRuntimeContext* ctx, QelvTexture* texture, QelvTexture* alphaTexture, int32_t x, int32_t y,
                       const int32_t* rect, float scaleX, float scaleY, uint32_t colour) {
    drawQuad("QelvTexture_Draw2", ctx, texture, alphaTexture, true, x, y, rect, scaleX, scaleY, colour);
}

}  // extern "C"
