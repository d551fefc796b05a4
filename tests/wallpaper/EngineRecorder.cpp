// Recording definitions of the engine and GL calls the wallpaper makes,
// forwarding to the next definition (libQelvEngine's, the driver's).
#include "EngineRecorder.h"

#include <GLES2/gl2.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "QelvBillboard.h"
#include "QelvCamera.h"
#include "QelvFont.h"
#include "QelvModel.h"
#include "QelvTexture.h"
#include "QelvTextureLoader.h"
#include "Shaders/QelvSkinningShaders.h"
#include "Shaders/QelvTextureShaders.h"

namespace wptest {

namespace {

// Every wrapper and every query below shares this list. Entries are appended when an outer call
// starts, before the real definition runs, so they keep the order in which the wrapper calls were
// entered. As a function-local static it is built on first use, even if a wrapper is reached
// before other globals are initialised.
std::vector<EngineCall>& calls() {
    static std::vector<EngineCall> list;
    return list;
}

// Holds a copy of the params from the latest outer QelvEngine_Init, and g_paramsSize holds that
// call's size argument. resetEngineCalls leaves both alone, so they keep their values until the
// next outer Init.
QelvEngineParams g_params;
uint32_t g_paramsSize = 0;
// While this is set, each outer glClearColor also passes 0xFFFF to the next glEnable definition.
// That extra call is not recorded. It stays on until setGlErrorAfterClearColor(false) is called.
bool g_errorAfterClearColor = false;

// Depth of recorded calls on this thread: calls made inside one are the
// engine's own and are not kept.
thread_local int g_depth = 0;

// Each wrapper creates a Scope before it records anything. outer is true only when no other
// recorded call is running on this thread, so engine calls made from inside a recorded call are
// not kept. The destructor restores the depth even during unwinding. Copying is deleted so each
// increment is matched by exactly one decrement.
struct Scope {
    bool outer;
    Scope() : outer(g_depth == 0) { ++g_depth; }
    ~Scope() { --g_depth; }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

// RTLD_NEXT finds the first definition after this object in the lookup order, such as the engine
// library's or the driver's. If none exists, the process aborts with the name printed, so a
// wrapper never calls through a null pointer.
template <typename F>
F next(const char* name) {
    void* symbol = dlsym(RTLD_NEXT, name);
    if (!symbol) {
        std::fprintf(stderr, "EngineRecorder: no next definition of %s\n", name);
        std::abort();
    }
    return reinterpret_cast<F>(symbol);
}

// The next definition of the calling wrapper's function.
#define NEXT(fn) static const auto real = next<decltype(&fn)>(#fn)

// For an outer call, this appends an entry named name and returns it. For an inner call, it
// returns a freshly reset scratch entry that no query sees. This lets wrappers fill fields without
// checking outer first. The returned reference stays valid while nested calls run, because nested
// calls never append.
EngineCall& add(bool outer, const char* name) {
    static EngineCall discarded;
    if (!outer) {
        discarded = EngineCall();
        return discarded;
    }
    calls().push_back(EngineCall());
    calls().back().name = name;
    return calls().back();
}

}  // namespace

// Returns the live list itself, not a copy, so a later recorded call changes what the caller sees.
const std::vector<EngineCall>& engineCalls() { return calls(); }
void resetEngineCalls() { calls().clear(); }

std::vector<std::string> engineCallNames() {
    std::vector<std::string> names;
    for (const EngineCall& c : calls()) names.push_back(c.name);
    return names;
}

std::vector<EngineCall> engineCallsNamed(const std::string& name) {
    std::vector<EngineCall> out;
    for (const EngineCall& c : calls()) {
        if (c.name == name) out.push_back(c);
    }
    return out;
}

// Returns the index of the first entry at or after from whose name matches, or -1 if there is
// none. For example, with [glClear, glEnable, glClear], findEngineCall("glClear", 1) returns 2. A
// from at or past the end returns -1.
int findEngineCall(const std::string& name, size_t from) {
    for (size_t i = from; i < calls().size(); ++i) {
        if (calls()[i].name == name) return static_cast<int>(i);
    }
    return -1;
}

// This flag is not cleared by resetEngineCalls. A test that turns it on must turn it off itself.
void setGlErrorAfterClearColor(bool on) { g_errorAfterClearColor = on; }

QelvEngineParams lastEngineParams() { return g_params; }
uint32_t lastEngineParamsSize() { return g_paramsSize; }

}  // namespace wptest

using wptest::add;
using wptest::next;
using wptest::Scope;

extern "C" {

// ---- engine start and stop, renderer state ----

int QelvEngine_Init(QelvRuntimeContext* ctx, uint32_t size, QelvEngineParams* params) {
    NEXT(QelvEngine_Init);
    Scope s;
    // The params are copied before the real Init runs, so the recorded values are the ones the
    // caller passed. A null params pointer keeps the previous copy but still updates the size.
    if (s.outer) {
        wptest::g_paramsSize = size;
        if (params) std::memcpy(&wptest::g_params, params, sizeof(QelvEngineParams));
    }
    auto& c = add(s.outer, "QelvEngine_Init");
    c.value = size;
    c.result = real(ctx, size, params);
    return c.result;
}

void QelvEngine_Shutdown(QelvRuntimeContext* ctx) {
    NEXT(QelvEngine_Shutdown);
    Scope s;
    add(s.outer, "QelvEngine_Shutdown");
    real(ctx);
}

void QelvRenderer_SetZTestFunc(int func) {
    NEXT(QelvRenderer_SetZTestFunc);
    Scope s;
    // Negative values wrap in the cast, so -1 is recorded as 4294967295.
    add(s.outer, "QelvRenderer_SetZTestFunc").value = static_cast<uint32_t>(func);
    real(func);
}

void QelvRenderer_SetBackFaceCulling(int mode) {
    NEXT(QelvRenderer_SetBackFaceCulling);
    Scope s;
    add(s.outer, "QelvRenderer_SetBackFaceCulling").value = static_cast<uint32_t>(mode);
    real(mode);
}

int QelvRenderer_SetAlphaBlendMode(int mode) {
    NEXT(QelvRenderer_SetAlphaBlendMode);
    Scope s;
    add(s.outer, "QelvRenderer_SetAlphaBlendMode").value = static_cast<uint32_t>(mode);
    return real(mode);
}

// ---- textures, billboards, cameras, font ----

int QelvTexture_LoadPVRFromFile(QelvTexture* texture, const char* path, void* header, int allow, int skip) {
    NEXT(QelvTexture_LoadPVRFromFile);
    Scope s;
    auto& c = add(s.outer, "QelvTexture_LoadPVRFromFile");
    c.object = texture;
    // A null path is recorded as an empty string, the same as an empty path.
    c.text = path ? path : "";
    c.result = real(texture, path, header, allow, skip);
    return c.result;
}

void QelvTexture_Release(QelvTexture* texture) {
    NEXT(QelvTexture_Release);
    Scope s;
    add(s.outer, "QelvTexture_Release").object = texture;
    real(texture);
}

int QelvTexture_CreateDefault(void) {
    NEXT(QelvTexture_CreateDefault);
    Scope s;
    add(s.outer, "QelvTexture_CreateDefault");
    return real();
}

void QelvTexture_ReleaseDefault(void) {
    NEXT(QelvTexture_ReleaseDefault);
    Scope s;
    add(s.outer, "QelvTexture_ReleaseDefault");
    real();
}

QelvBillboard* QelvBillboard_Create(QelvTexture* texture) {
    NEXT(QelvBillboard_Create);
    Scope s;
    // The texture goes in object2 before the call, and the returned billboard goes in object
    // afterwards. A null return is recorded as a null object.
    auto& c = add(s.outer, "QelvBillboard_Create");
    c.object2 = texture;
    QelvBillboard* billboard = real(texture);
    c.object = billboard;
    return billboard;
}

void QelvBillboard_Draw(QelvBillboard* billboard, QelvCamera* camera) {
    NEXT(QelvBillboard_Draw);
    Scope s;
    auto& c = add(s.outer, "QelvBillboard_Draw");
    c.object = billboard;
    c.object2 = camera;
    real(billboard, camera);
}

void QelvBillboard_Release(QelvBillboard* billboard) {
    NEXT(QelvBillboard_Release);
    Scope s;
    add(s.outer, "QelvBillboard_Release").object = billboard;
    real(billboard);
}

int QelvCamera_Create(QelvCamera* camera, uint32_t tag) {
    NEXT(QelvCamera_Create);
    Scope s;
    add(s.outer, "QelvCamera_Create").object = camera;
    return real(camera, tag);
}

void QelvCamera_Release(QelvCamera* camera) {
    NEXT(QelvCamera_Release);
    Scope s;
    add(s.outer, "QelvCamera_Release").object = camera;
    real(camera);
}

int QelvFont_Create(uint32_t width, uint32_t height) {
    NEXT(QelvFont_Create);
    Scope s;
    add(s.outer, "QelvFont_Create").value = width;
    return real(width, height);
}

void QelvFont_Release(void) {
    NEXT(QelvFont_Release);
    Scope s;
    add(s.outer, "QelvFont_Release");
    real();
}

// ---- programs ----

#define RECORD_CREATE(fn)                    \
    QelvShaderModuleProgram* fn(void) {      \
        NEXT(fn);                            \
        Scope s;                             \
        auto& c = add(s.outer, #fn);         \
        QelvShaderModuleProgram* p = real(); \
        c.object = p;                        \
        return p;                            \
    }

// Each release wrapper records the program in the slot before the real release runs, in case that
// call changes the slot. The slot's own address goes in object2. A null slot is recorded as a null
// object.
#define RECORD_RELEASE(fn)                      \
    void fn(QelvShaderModuleProgram** record) { \
        NEXT(fn);                               \
        Scope s;                                \
        auto& c = add(s.outer, #fn);            \
        c.object = record ? *record : nullptr;  \
        c.object2 = record;                     \
        real(record);                           \
    }

// Each line defines one extern "C" wrapper with the name given.
RECORD_CREATE(QelvTextureNoAlphaShader_CreateProgram)
RECORD_CREATE(QelvSkinningTextureNoAlphaShader_CreateProgram)
RECORD_CREATE(QelvUVDisplacementShader_CreateProgram)
RECORD_CREATE(QelvUVDisplacementNoAlphaShader_CreateProgram)
RECORD_RELEASE(QelvTextureNoAlphaShader_Release)
RECORD_RELEASE(QelvSkinningTextureNoAlphaShader_Release)
RECORD_RELEASE(QelvUVDisplacementShader_Release)
RECORD_RELEASE(QelvUVDisplacementNoAlphaShader_Release)

// ---- models ----

int QelvModel_Create(QelvModel* model) {
    NEXT(QelvModel_Create);
    Scope s;
    add(s.outer, "QelvModel_Create").object = model;
    return real(model);
}

int QelvModel_LoadContent(QelvModel* model, const char* directory, const char* file) {
    NEXT(QelvModel_LoadContent);
    Scope s;
    auto& c = add(s.outer, "QelvModel_LoadContent");
    c.object = model;
    c.text = file ? file : "";
    c.result = real(model, directory, file);
    return c.result;
}

void QelvModel_Unload(QelvModel* model) {
    NEXT(QelvModel_Unload);
    Scope s;
    add(s.outer, "QelvModel_Unload").object = model;
    real(model);
}

void QelvModel_SetShaderProgram(QelvModel* model, uint32_t node, QelvShaderModuleProgram* program) {
    NEXT(QelvModel_SetShaderProgram);
    Scope s;
    auto& c = add(s.outer, "QelvModel_SetShaderProgram");
    c.object = model;
    c.object2 = program;
    c.value = node;
    real(model, node, program);
}

QelvTexture* QelvModel_ReplaceTextureByIdx(QelvModel* model, QelvTexture* texture, uint32_t index) {
    NEXT(QelvModel_ReplaceTextureByIdx);
    Scope s;
    auto& c = add(s.outer, "QelvModel_ReplaceTextureByIdx");
    c.object = model;
    c.object2 = texture;
    c.value = index;
    // Only the model, the new texture and the index are kept; the texture that the call returns is
    // not.
    return real(model, texture, index);
}

void QelvModel_SetNodePosition(QelvModel* model, uint32_t node, float x, float y, float z) {
    NEXT(QelvModel_SetNodePosition);
    Scope s;
    // Only the model and the node index are kept; the coordinates are not recorded.
    auto& c = add(s.outer, "QelvModel_SetNodePosition");
    c.object = model;
    c.value = node;
    real(model, node, x, y, z);
}

void QelvModel_RenderWithCamera(QelvModel* model, const QelvLightSet* lights, const QelvCamera* camera,
                                const float* extra, uint32_t pass) {
    NEXT(QelvModel_RenderWithCamera);
    Scope s;
    auto& c = add(s.outer, "QelvModel_RenderWithCamera");
    c.object = model;
    c.object2 = camera;
    c.value = pass;
    real(model, lights, camera, extra, pass);
}

void QelvModel_RenderWithCameraEx(QelvModel* model, const QelvLightSet* lights, const QelvCamera* camera,
                                  const float* extra, uint32_t pass, uint32_t mode, TransparentSPODNodeInfo* entries,
                                  uint32_t* count) {
    NEXT(QelvModel_RenderWithCameraEx);
    Scope s;
    // Only the mode is kept as the value; pass, entries and count are not recorded.
    auto& c = add(s.outer, "QelvModel_RenderWithCameraEx");
    c.object = model;
    c.object2 = camera;
    c.value = mode;
    real(model, lights, camera, extra, pass, mode, entries, count);
}

void QelvModel_RenderWithCameraExCapacity(QelvModel* model, const QelvLightSet* lights, const QelvCamera* camera,
                                          const float* extra, uint32_t pass, uint32_t mode,
                                          TransparentSPODNodeInfo* entries, uint32_t* count, uint32_t capacity) {
    NEXT(QelvModel_RenderWithCameraExCapacity);
    Scope s;
    // The entry's index is taken before add appends it. For example, with 5 entries already
    // recorded, this call's entry will be at index 5. The entry is looked up again by that index
    // after the real call and then filled. countAfter therefore shows what the engine wrote
    // through count, or 0 if count is null.
    const size_t at = wptest::engineCalls().size();
    add(s.outer, "QelvModel_RenderWithCameraExCapacity");
    real(model, lights, camera, extra, pass, mode, entries, count, capacity);
    // An inner call appended nothing, so the index would not name its entry and nothing is filled.
    if (!s.outer) return;
    // The list may have grown meanwhile only by this entry.
    wptest::EngineCall& c = const_cast<wptest::EngineCall&>(wptest::engineCalls()[at]);
    c.object = model;
    c.object2 = camera;
    c.value = mode;
    c.value2 = capacity;
    c.countAfter = count ? *count : 0;
}

void QelvModel_RenderAlphaBlendingNodes(TransparentSPODNodeInfo* entries, uint32_t count, uint32_t pass) {
    NEXT(QelvModel_RenderAlphaBlendingNodes);
    Scope s;
    auto& c = add(s.outer, "QelvModel_RenderAlphaBlendingNodes");
    // object holds the entries array pointer, value the count and value2 the pass.
    c.object = entries;
    c.value = count;
    c.value2 = pass;
    real(entries, count, pass);
}

// ---- GL ----

GL_APICALL void GL_APIENTRY glClear(GLbitfield mask) {
    NEXT(glClear);
    Scope s;
    // The mask is recorded as given.
    add(s.outer, "glClear").value = mask;
    real(mask);
}

GL_APICALL void GL_APIENTRY glClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    NEXT(glClearColor);
    Scope s;
    // The colour components are not recorded, only that the call happened.
    add(s.outer, "glClearColor");
    real(r, g, b, a);
    if (s.outer && wptest::g_errorAfterClearColor) {
        // This looks up the glEnable after this object, which skips the recording wrapper, so the
        // extra call never appears in the list. The lookup runs once, on the first such call.
        static const auto enable = next<decltype(&glEnable)>("glEnable");
        enable(0xFFFF);
    }
}

GL_APICALL void GL_APIENTRY glDepthMask(GLboolean flag) {
    NEXT(glDepthMask);
    Scope s;
    // The flag is recorded as a number, 0 or 1 for the usual GL values.
    add(s.outer, "glDepthMask").value = flag;
    real(flag);
}

GL_APICALL void GL_APIENTRY glEnable(GLenum cap) {
    NEXT(glEnable);
    Scope s;
    // The capability is kept as the value, so tests can tell which state was turned on.
    add(s.outer, "glEnable").value = cap;
    real(cap);
}

GL_APICALL void GL_APIENTRY glDisable(GLenum cap) {
    NEXT(glDisable);
    Scope s;
    // Recorded the same way as glEnable, so tests can pair each enable with its disable.
    add(s.outer, "glDisable").value = cap;
    real(cap);
}

}  // extern "C"
