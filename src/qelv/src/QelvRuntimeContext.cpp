// Engine start and stop, the renderer settings and the render-state cache.
#include "QelvRuntimeContext.h"

#include <GLES2/gl2.h>

#include <cstring>

#include "QelvFont.h"
#include "QelvGLCheck.h"
#include "QelvLog.h"
#include "QelvModel.h"
#include "QelvMemory.h"
#include "QelvTexture.h"
#include "QelvTime.h"

namespace {

// Tag handed to every QELV_GL_CHECK in this file, so a reported GL error names this module.
const char kModule[] = "qelv/src/QelvRuntimeContext.cpp";

// Cached GL state: the bound texture (never compared; -1 once the unit
// changes), the active texture unit and the current program.
int32_t g_QelvCachedRenderStates[3] = {0, -1, -1};
enum { kBoundTexture = 0, kActiveUnit = 1, kProgram = 2 };

// Set only by QelvEngine_Init, so a host that starts with QelvEngine_InitForOwnerDraw alone reads
// 0 from QelvEngine_IsInitialized; both flags are cleared by QelvEngine_ShutdownForOwnerDraw.
int g_initialized = 0;
int g_ownerDrawInitialized = 0;

// Indexed by the func argument of QelvRenderer_SetZTestFunc, in the order of the GL enum values;
// for example func 3 gives GL_LEQUAL, which the sky box sets after its passes.
const GLenum kDepthFuncs[8] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};

// Source and destination factors, passed to glBlendFuncSeparate for colour and, by mode index
// minus one, for alpha.
struct BlendPair {
    GLenum src;
    GLenum dst;
};
// Factor pairs of blend modes 1-3.
const BlendPair kBlendPairs[3] = {
    {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
    {GL_SRC_ALPHA, GL_ONE},
    {GL_ONE, GL_ONE},
};

// Eight words starting at hostWords cover hostWords[4], surfaceWidth, surfaceHeight and
// hostWords2[2], so the surface size travels with the host words; the static_asserts below hold
// that layout on both records.
void copyHostWords(uint32_t* dst, const uint32_t* src) {
    // Words 1-8 are laid out alike in both records.
    std::memcpy(dst, src, 8 * sizeof(uint32_t));
}

// One overload per record, so each copy direction reads the same way at the call site.
uint32_t* hostWordsOf(QelvEngineParams* p) { return p->hostWords; }
uint32_t* hostWordsOf(QelvRuntimeContext* c) { return c->hostWords; }

}  // namespace

// Words 1-8 of both records are copied as one run.
static_assert(offsetof(QelvEngineParams, hostWords2) - offsetof(QelvEngineParams, hostWords) == 6 * sizeof(uint32_t),
              "params words 1-8 are contiguous");
static_assert(offsetof(QelvRuntimeContext, hostWords2) - offsetof(QelvRuntimeContext, hostWords) ==
                  6 * sizeof(uint32_t),
              "context words 1-8 are contiguous");

extern "C" {

// Read by the material code as a multiplier on opacity; QelvRenderer_SetGlobalAlpha hands back the
// old value so a caller can restore it.
float g_fQelvGlobalAlpha = 1.0f;
float g_fAlphaTestCmpValue = 0.95f;
int g_bSpecularOn = 0;

// ---- hooks ----

int createWindow(void) { return 0; }
int destroyWindow(void) { return 0; }
int QelvInitEGL(QelvRuntimeContext*) { return 0; }
int QelvShutdownEGL(QelvRuntimeContext*) { return 0; }

// ---- start and stop ----

int QelvEngine_Init(QelvRuntimeContext* ctx, uint32_t size, QelvEngineParams* params) {
    // The size check ties the host's record layout to this build's: a host compiled against
    // another QelvEngineParams is refused before any word is read.
    if (size != sizeof(QelvEngineParams) || !ctx || !params) return -1;
    copyHostWords(hostWordsOf(ctx), hostWordsOf(params));
    // The EGL hook runs between the two copies. The copy back into params matters because
    // QelvEngine_InitForOwnerDraw clears ctx and refills it from params, so anything the hook
    // wrote into ctx words 1-8 would otherwise be lost.
    QelvInitEGL(ctx);
    copyHostWords(hostWordsOf(params), hostWordsOf(ctx));
    // Its result is not read, because the same size and NULL checks have already passed above.
    QelvEngine_InitForOwnerDraw(ctx, sizeof(QelvEngineParams), params);
    g_initialized = 1;
    QelvLog(QELV_LOG_TAG, "<QelvEngine_Init> Engine initialization success.");
    return 0;
}

int QelvEngine_InitForOwnerDraw(QelvRuntimeContext* ctx, uint32_t size, QelvEngineParams* params) {
    if (size != sizeof(QelvEngineParams) || !ctx || !params) return -1;
    // Clearing the whole record leaves stereoMode 0 (off), stereoSeparation 0 and the reserved
    // words 0 until the fields below are filled.
    std::memset(ctx, 0, sizeof(*ctx));

    // The pool starts at the block rounded up to a multiple of 4; a block
    // smaller than that skip has no usable bytes at all.
    uint8_t* block = static_cast<uint8_t*>(params->memoryBlock);
    // Bytes needed to reach the next multiple of 4: an address ending in binary 01 gives (4 - 1) &
    // 3 = 3, and an aligned address gives (4 - 0) & 3 = 0, not 4.
    uint32_t skip = static_cast<uint32_t>((4u - (reinterpret_cast<uintptr_t>(block) & 3u)) & 3u);
    ctx->memoryBlock = block;
    ctx->poolStart = block ? block + skip : nullptr;
    // For example, a 2-byte block at an address that needs a skip of 3 yields a pool of 0 bytes
    // instead of an unsigned wrap.
    ctx->poolSize = params->memoryBlockSize >= skip ? params->memoryBlockSize - skip : 0;

    copyHostWords(hostWordsOf(ctx), hostWordsOf(params));
    QelvMemory_Init(ctx->poolStart, ctx->poolSize);
    ctx->timeInit = QelvTime_Init();
    // The cache may still hold values from an earlier start, which would make UseProgram or
    // ActiveTexture skip a GL call the new context needs.
    QelvRenderState_Reset(ctx);
    QelvTexture_CreateDefault();
    // The font is sized from the surface width and height copied in above.
    QelvFont_Create(ctx->surfaceWidth, ctx->surfaceHeight);
    g_ownerDrawInitialized = 1;
    QelvLog(QELV_LOG_TAG, "<QelvEngine_InitForOwnerDraw> Owner draw initialized ok");
    return 0;
}

// Releases in roughly the reverse order of QelvEngine_InitForOwnerDraw, and shuts the memory pool
// down last, after the font, textures and shader are gone. A NULL ctx hands NULL to
// QelvMemory_Shutdown.
void QelvEngine_ShutdownForOwnerDraw(QelvRuntimeContext* ctx) {
    QelvFont_Release();
    QelvTexture_ReleaseDefault();
    QelvModel_ReleaseShader(1);
    destroyWindow();
    QelvMemory_Shutdown(ctx ? ctx->poolStart : nullptr);
    g_initialized = 0;
    QelvLog(QELV_LOG_TAG, "<QelvEngine_ShutdownForOwnerDraw> Shutdown ok.");
    g_ownerDrawInitialized = 0;
}

void QelvEngine_Shutdown(QelvRuntimeContext* ctx) {
    QelvEngine_ShutdownForOwnerDraw(ctx);
    QelvShutdownEGL(ctx);
    // QelvEngine_ShutdownForOwnerDraw has already cleared this flag; it is cleared again after the
    // EGL hook.
    g_initialized = 0;
    QelvLog(QELV_LOG_TAG, "<QelvEngine_Shutdown> Engine shutdown.");
}

int QelvEngine_IsInitialized(void) { return g_initialized; }
int QelvEngine_IsOwnerDrawInitialized(void) { return g_ownerDrawInitialized; }

// ---- render-state cache ----

void QelvRenderState_Reset(QelvRuntimeContext*) {
    g_QelvCachedRenderStates[kBoundTexture] = 0;
    g_QelvCachedRenderStates[kActiveUnit] = -1;
    g_QelvCachedRenderStates[kProgram] = -1;
}

void QelvRenderState_UseProgram(uint32_t program) {
    // Comparison is made on the int32 form of the name. The reset value -1 makes the first call
    // issue glUseProgram even for program 0.
    if (static_cast<int32_t>(program) == g_QelvCachedRenderStates[kProgram]) return;
    glUseProgram(program);
    QELV_GL_CHECK(kModule);
    g_QelvCachedRenderStates[kProgram] = static_cast<int32_t>(program);
}

void QelvRenderState_ActiveTexture(uint32_t unit) {
    if (static_cast<int32_t>(unit) == g_QelvCachedRenderStates[kActiveUnit]) return;
    glActiveTexture(unit);
    QELV_GL_CHECK(kModule);
    g_QelvCachedRenderStates[kActiveUnit] = static_cast<int32_t>(unit);
    // The cached texture is marked unknown because each unit has its own binding; nothing reads
    // this entry yet.
    g_QelvCachedRenderStates[kBoundTexture] = -1;
}

void QelvRenderState_Bind(uint32_t target, uint32_t texture) {
    // Never skipped: the cache holds one texture for all units, so it could not tell whether this
    // unit already has this texture.
    glBindTexture(target, texture);
    QELV_GL_CHECK(kModule);
}

// ---- renderer settings ----

// The depth, depth-mask and blend-factor setters read no GL error: a bad
// enum there is left for the next checked call to find.
void QelvRenderer_SetZTestFunc(int func) {
    // The depth test is enabled even when func is out of range, so an invalid func turns depth
    // testing on with the previous function.
    glEnable(GL_DEPTH_TEST);
    if (func >= 0 && func < 8) glDepthFunc(kDepthFuncs[func]);
}

// Any nonzero flag enables depth writes, not just 1.
void QelvRenderer_SetZWrite(int flag) { glDepthMask(flag != 0 ? GL_TRUE : GL_FALSE); }

void QelvRenderer_SetBackFaceCulling(int mode) {
    static const GLenum kFaces[3] = {GL_BACK, GL_FRONT, GL_FRONT_AND_BACK};
    if (mode == 0) {
        glDisable(GL_CULL_FACE);
        QELV_GL_CHECK(kModule);
    } else if (mode >= 1 && mode <= 3) {
        glEnable(GL_CULL_FACE);
        QELV_GL_CHECK(kModule);
        // Mode 2 selects GL_FRONT, which the sky box's reflection pass uses because its mirror
        // reverses triangle winding.
        glCullFace(kFaces[mode - 1]);
        QELV_GL_CHECK(kModule);
    }
}

// The arguments are GL enums passed through without translation or range check.
void QelvRenderer_SetBlendFactor(uint32_t src, uint32_t dst) { glBlendFunc(src, dst); }

int QelvRenderer_SetAlphaBlendMode(int mode) {
    if (mode == 0) {
        glDisable(GL_BLEND);
        QELV_GL_CHECK(kModule);
    } else if (mode >= 1 && mode <= 3) {
        const BlendPair& p = kBlendPairs[mode - 1];
        glEnable(GL_BLEND);
        QELV_GL_CHECK(kModule);
        // The same pair is used for colour and alpha; mode 1, for example, gives (GL_SRC_ALPHA,
        // GL_ONE_MINUS_SRC_ALPHA) for both.
        glBlendFuncSeparate(p.src, p.dst, p.src, p.dst);
        QELV_GL_CHECK(kModule);
    }
    // Answers mode even when it is out of range and nothing changed, so the result does not
    // confirm that a mode was applied.
    return mode;
}

void QelvRenderer_SetAlphaBlendModeSeparate(int colourMode, int alphaMode) {
    BlendPair alpha = {GL_ONE, GL_ZERO};
    if (alphaMode >= 1 && alphaMode <= 3) alpha = kBlendPairs[alphaMode - 1];
    // When colourMode is 0, blending is disabled and alphaMode has no effect; when colourMode is
    // outside 0-3, nothing changes.
    if (colourMode == 0) {
        glDisable(GL_BLEND);
        QELV_GL_CHECK(kModule);
    } else if (colourMode >= 1 && colourMode <= 3) {
        const BlendPair& colour = kBlendPairs[colourMode - 1];
        glEnable(GL_BLEND);
        QELV_GL_CHECK(kModule);
        glBlendFuncSeparate(colour.src, colour.dst, alpha.src, alpha.dst);
        QELV_GL_CHECK(kModule);
    }
}

float QelvRenderer_SetGlobalAlpha(float alpha) {
    float previous = g_fQelvGlobalAlpha;
    g_fQelvGlobalAlpha = alpha;
    return previous;
}

void QelvRenderer_EnableSpecular(int flag) { g_bSpecularOn = flag; }

void QelvRenderer_SetAlphaTestCmpValue(float value) { g_fAlphaTestCmpValue = value; }

// ---- stereo 3D ----

int QelvRenderer_EnableStereo3D(QelvRuntimeContext* ctx, int mode, float separation) {
    if (!ctx) return -1;
    // Mode is stored without a range check; PrepareLeft and PrepareRight treat any value other
    // than 1-3 as no stereo.
    ctx->stereoMode = mode;
    ctx->stereoSeparation = separation;
    return 0;
}

void QelvRenderer_SetDepthSeperation(QelvRuntimeContext* ctx, float separation) {
    if (ctx) ctx->stereoSeparation = separation;
}

void QelvRenderer_DisableStereo3D(QelvRuntimeContext* ctx) {
    if (ctx) ctx->stereoMode = 0;
}

// Must come before the left-eye draw; it clears both colour and depth, so it also starts the
// frame.
void QelvRenderer_PrepareLeft(QelvRuntimeContext* ctx) {
    if (!ctx) return;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    QELV_GL_CHECK(kModule);
    GLsizei w = static_cast<GLsizei>(ctx->surfaceWidth);
    GLsizei h = static_cast<GLsizei>(ctx->surfaceHeight);
    // The separation is truncated to whole pixels: for example, 2.7 shifts the viewport by 2.
    GLint s = static_cast<GLint>(ctx->stereoSeparation);
    switch (ctx->stereoMode) {
        case 1:
        case 2:
            glColorMask(GL_TRUE, GL_FALSE, GL_FALSE, GL_TRUE);
            QELV_GL_CHECK(kModule);
            glViewport(-s, 0, w, h);
            QELV_GL_CHECK(kModule);
            break;
        case 3:
            // The left half is surfaceWidth / 2 rounded down: 1023 pixels gives 511.
            glViewport(0, 0, static_cast<GLsizei>(ctx->surfaceWidth >> 1), h);
            QELV_GL_CHECK(kModule);
            break;
        default:
            break;
    }
}

void QelvRenderer_PrepareRight(QelvRuntimeContext* ctx) {
    if (!ctx) return;
    GLsizei w = static_cast<GLsizei>(ctx->surfaceWidth);
    GLsizei h = static_cast<GLsizei>(ctx->surfaceHeight);
    GLint s = static_cast<GLint>(ctx->stereoSeparation);
    switch (ctx->stereoMode) {
        case 1:
        case 2:
            // Only depth is cleared, because the left image must stay in the colour buffer for the
            // right eye to add its channels.
            glClear(GL_DEPTH_BUFFER_BIT);
            QELV_GL_CHECK(kModule);
            if (ctx->stereoMode == 1) {
                // Mode 1 writes blue and mode 2 writes green and blue (cyan), against the red
                // written for the left eye.
                glColorMask(GL_FALSE, GL_FALSE, GL_TRUE, GL_TRUE);
            } else {
                glColorMask(GL_FALSE, GL_TRUE, GL_TRUE, GL_TRUE);
            }
            QELV_GL_CHECK(kModule);
            glViewport(s, 0, w, h);
            QELV_GL_CHECK(kModule);
            break;
        case 3: {
            GLsizei half = static_cast<GLsizei>(ctx->surfaceWidth >> 1);
            glClear(GL_DEPTH_BUFFER_BIT);
            QELV_GL_CHECK(kModule);
            // The right half starts at the rounded-down half width, so with an odd width of 1023
            // the viewport spans columns 511 through 1021 and column 1022 is left out.
            glViewport(half, 0, half, h);
            QELV_GL_CHECK(kModule);
            break;
        }
        default:
            break;
    }
}

void QelvRenderer_FinishStereo3D(QelvRuntimeContext* ctx) {
    if (!ctx) return;
    // Restores the full colour mask and viewport whatever the stereo mode is, so it is safe to
    // call after a frame without stereo.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    QELV_GL_CHECK(kModule);
    glViewport(0, 0, static_cast<GLsizei>(ctx->surfaceWidth), static_cast<GLsizei>(ctx->surfaceHeight));
    QELV_GL_CHECK(kModule);
}

// ---- drawing ----

void QelvRenderer_Draw(void*, int indexCount) {
    // The indices are 16-bit and read from offset 0 of the element array buffer that the caller
    // has bound.
    glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, nullptr);
    QELV_GL_CHECK(kModule);
}

void QelvRenderer_Present(void) {}

}  // extern "C"
