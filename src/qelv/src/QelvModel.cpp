// Model loading and unloading: the scene read, the GPU buffers, the
// material textures with their opacity companions, and the programs and
// shadow map that every model shares.
#include "QelvModel.h"

#include <GLES2/gl2.h>

#include <cstring>

#include "QelvDataCache.h"
#include "QelvGLCheck.h"
#include "QelvLog.h"
#include "QelvMemory.h"
#include "QelvResFile.h"
#include "QelvRuntimeContext.h"
#include "QelvShader.h"
#include "QelvTextureLoader.h"
#include "Shaders/QelvSimpleShader.h"
#include "Shaders/QelvSkinningShaders.h"
#include "Shaders/QelvTextureShaders.h"

namespace {

// Passed to every QELV_GL_CHECK below, so a GL error found after a call is reported with this
// file's path.
const char kModule[] = "qelv/src/QelvModel.cpp";

// Paths are joined in buffers of this size; longer ones are refused.
constexpr size_t kPathBuffer = 256;
// The opacity companion of "name.ext" is "name_a.ext".
const char kOpacitySuffix[] = "_a";
// The last four characters of a texture name are taken as its dot and extension, so "dir/tree.pvr"
// gets the companion "dir/tree_a.pvr".
constexpr size_t kExtensionLength = 4;

// ---- module state, shared by all models ----

QelvShaderModuleProgram* g_defaultTextureProgram = nullptr;
// Created together with the other two programs when the first user calls
// QelvModel_CreateDefaultShader, and released together with them.
QelvShaderModuleProgram* g_defaultSkinningProgram = nullptr;
QelvShaderModuleProgram* g_stencilProgram = nullptr;
// Models (and direct callers of CreateDefaultShader) that use them.
uint32_t g_defaultProgramCount = 0;
// The map starts at 512 by 512 with no GL names yet, and both depth programs start with no program
// or shaders and every uniform location at -1, which is the state that deleteDepthProgram returns
// them to.
QelvModelShadowMap g_shadow = {512, 512, 0, 0, 0, {0, 0, 0, {-1, -1, -1}}, {0, 0, 0, {-1, -1, -1}}};

// ---- the shadow pass's depth programs ----

const char kShadowVertex[] =
    "attribute highp vec3 inVertex;\n"
    "attribute mediump vec2 inTexCoord;\n"
    "uniform highp mat4 mvpMatrix;\n"
    "varying mediump vec4 position;\n"
    "varying mediump vec2 fTexCoord;\n"
    "void main()\n"
    "{\n"
    "    position = mvpMatrix * vec4(inVertex, 1.0);\n"
    "    gl_Position = position;\n"
    "    fTexCoord = inTexCoord;\n"
    "}\n";

// Depth goes to the colour texture as a grey level, so no depth-texture
// extension is needed; unwritten texels keep the clear colour 1.0.
const char kShadowFragment[] =
    "uniform sampler2D alphaTexture;\n"
    "varying mediump vec4 position;\n"
    "varying mediump vec2 fTexCoord;\n"
    "void main()\n"
    "{\n"
    "    if (texture2D(alphaTexture, fTexCoord).r <= 0.01) discard;\n"
    "    mediump float normalizedZ = (position.z + 1.0) / 2.0;\n"
    "    gl_FragColor = vec4(normalizedZ, normalizedZ, normalizedZ, 1.0);\n"
    "}\n";

// Three influences per vertex; "boneCount" is set but not read.
const char kSkinnedShadowVertex[] =
    "attribute highp vec3 inVertex;\n"
    "attribute mediump vec2 inTexCoord;\n"
    "attribute mediump vec4 inBoneWeights;\n"
    "attribute mediump vec4 inBoneIndex;\n"
    "uniform highp mat4 viewProjMatrix;\n"
    "uniform mediump int boneCount;\n"
    "uniform highp mat4 boneMatrixArray[16];\n"
    "varying mediump vec4 sPosition;\n"
    "varying mediump vec2 fTexCoord;\n"
    "void main()\n"
    "{\n"
    "    highp vec4 vertex = vec4(inVertex, 1.0);\n"
    "    highp vec4 blended = vec4(0.0);\n"
    "    mediump vec4 index = inBoneIndex;\n"
    "    mediump vec4 weight = inBoneWeights;\n"
    "    for (int i = 0; i < 3; ++i) {\n"
    "        blended += boneMatrixArray[int(min(index.x, 15.0))] * vertex * weight.x;\n"
    "        index = index.yzwx;\n"
    "        weight = weight.yzwx;\n"
    "    }\n"
    "    gl_Position = viewProjMatrix * blended;\n"
    "    sPosition = gl_Position;\n"
    "    fTexCoord = inTexCoord;\n"
    "}\n";

// Reads sPosition, the varying that kSkinnedShadowVertex writes; the varying names must match
// across the two stages or the program does not link.
const char kSkinnedShadowFragment[] =
    "uniform sampler2D alphaTexture;\n"
    "varying mediump vec4 sPosition;\n"
    "varying mediump vec2 fTexCoord;\n"
    "void main()\n"
    "{\n"
    "    if (texture2D(alphaTexture, fTexCoord).r <= 0.01) discard;\n"
    "    mediump float normalizedZ = (sPosition.z + 1.0) / 2.0;\n"
    "    gl_FragColor = vec4(normalizedZ, normalizedZ, normalizedZ, 1.0);\n"
    "}\n";

// The counts passed with these arrays (2 and 4 in QelvModel_CreateDefaultShader) must equal their
// lengths.
const char* const kShadowAttributes[] = {"inVertex", "inTexCoord"};
const char* const kSkinnedShadowAttributes[] = {"inVertex", "inTexCoord", "inBoneWeights", "inBoneIndex"};
// Locations are stored in this order, so locations[0] is mvpMatrix for the plain program, and 0, 1
// and 2 are viewProjMatrix, boneCount and boneMatrixArray for the skinned one.
const char* const kShadowUniforms[] = {"mvpMatrix"};
const char* const kSkinnedShadowUniforms[] = {"viewProjMatrix", "boneCount", "boneMatrixArray"};

// Deletes only the names that were made, then zeroes all three and resets every location; a second
// call on the same record therefore makes no GL calls.
void deleteDepthProgram(QelvShadowDepthProgram* p) {
    if (p->program) {
        glDeleteProgram(p->program);
        QELV_GL_CHECK(kModule);
    }
    if (p->vertexShader) {
        glDeleteShader(p->vertexShader);
        QELV_GL_CHECK(kModule);
    }
    if (p->fragmentShader) {
        glDeleteShader(p->fragmentShader);
        QELV_GL_CHECK(kModule);
    }
    p->program = p->vertexShader = p->fragmentShader = 0;
    for (int32_t& l : p->locations) l = -1;
}

// Both shaders are compiled before either result is checked, so when one fails the other's name is
// still in p and deleteDepthProgram removes it. On success the program is left current with its
// alphaTexture sampler on unit 3.
bool buildDepthProgram(QelvShadowDepthProgram* p, const char* vertex, const char* fragment,
                       const char* const* attributes, int attributeCount, const char* const* uniforms,
                       int uniformCount) {
    const int v = QelvShader_Create(&p->vertexShader, vertex, GL_VERTEX_SHADER);
    const int f = QelvShader_Create(&p->fragmentShader, fragment, GL_FRAGMENT_SHADER);
    // Cleared first because the link step is skipped when a shader fails; the error line then
    // prints an empty log instead of stack garbage.
    char log[QELV_SHADER_ERROR_TEXT];
    log[0] = '\0';
    if (v != 0 || f != 0 ||
        QelvShader_CreateProgram(&p->program, p->vertexShader, p->fragmentShader, attributes, attributeCount, log) !=
            0) {
        QelvError(QELV_LOG_TAG, "<QelvModel_CreateDefaultShader> shadow program not built: %s", log);
        // Nothing of p stays current while its names are deleted.
        QelvRenderState_UseProgram(0);
        deleteDepthProgram(p);
        return false;
    }
    // Only the first uniformCount locations are written; the rest keep the -1 that the empty
    // record holds.
    for (int i = 0; i < uniformCount; ++i) {
        p->locations[i] = glGetUniformLocation(p->program, uniforms[i]);
        QELV_GL_CHECK(kModule);
    }
    // A sampler uniform can only be set on the current program. Unit 3 is where the draw must bind
    // the opacity texture; a location of -1 makes the GL ignore the set.
    QelvRenderState_UseProgram(p->program);
    glUniform1i(glGetUniformLocation(p->program, "alphaTexture"), 3);
    QELV_GL_CHECK(kModule);
    return true;
}

// The shadow map at the set size, held within what the driver can make;
// the framebuffer bound before stays bound.
void createShadowMap() {
    GLint maxTexture = 0, maxRenderbuffer = 0, previousFramebuffer = 0, previousRenderbuffer = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    QELV_GL_CHECK(kModule);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxRenderbuffer);
    QELV_GL_CHECK(kModule);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    QELV_GL_CHECK(kModule);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &previousRenderbuffer);
    QELV_GL_CHECK(kModule);
    // The map must fit both the texture and the renderbuffer limits: with 4096 and 2048 the limit
    // is 2048, so a set size of 4096 by 1024 becomes 2048 by 1024, while the default 512 by 512
    // stays as it is.
    const uint32_t limit = static_cast<uint32_t>(maxTexture < maxRenderbuffer ? maxTexture : maxRenderbuffer);
    const GLsizei width = static_cast<GLsizei>(g_shadow.width < limit ? g_shadow.width : limit);
    const GLsizei height = static_cast<GLsizei>(g_shadow.height < limit ? g_shadow.height : limit);

    // The texture is made on unit 2 and stays bound there through the render state; null data
    // reserves storage with undefined contents.
    glGenTextures(1, &g_shadow.texture);
    QELV_GL_CHECK(kModule);
    QelvRenderState_ActiveTexture(GL_TEXTURE0 + 2);
    QelvRenderState_Bind(GL_TEXTURE_2D, g_shadow.texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    QELV_GL_CHECK(kModule);
    // Nearest filtering keeps neighbouring depth grey levels from being blended. Clamping with no
    // mipmaps is what OpenGL ES 2 requires of a texture whose size is not a power of two, which a
    // driver-limited or caller-set size may be.
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    QELV_GL_CHECK(kModule);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    QELV_GL_CHECK(kModule);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    QELV_GL_CHECK(kModule);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    QELV_GL_CHECK(kModule);

    // Depth testing during the shadow pass needs a real depth buffer of the same size, because the
    // depth values themselves go to the colour texture.
    glGenRenderbuffers(1, &g_shadow.renderbuffer);
    QELV_GL_CHECK(kModule);
    glBindRenderbuffer(GL_RENDERBUFFER, g_shadow.renderbuffer);
    QELV_GL_CHECK(kModule);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width, height);
    QELV_GL_CHECK(kModule);

    glGenFramebuffers(1, &g_shadow.framebuffer);
    QELV_GL_CHECK(kModule);
    glBindFramebuffer(GL_FRAMEBUFFER, g_shadow.framebuffer);
    QELV_GL_CHECK(kModule);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, g_shadow.texture, 0);
    QELV_GL_CHECK(kModule);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, g_shadow.renderbuffer);
    QELV_GL_CHECK(kModule);
    // The host keeps drawing where it drew.
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
    QELV_GL_CHECK(kModule);
    // Restored like the framebuffer, because binding the new renderbuffer replaced the host's
    // binding.
    glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(previousRenderbuffer));
    QELV_GL_CHECK(kModule);
}

// No program stays current while the programs are deleted. It runs both when building the shared
// programs fails and when their last user lets go, so each step must be harmless on what was never
// made.
void releaseSharedPrograms() {
    QelvRenderState_UseProgram(0);
    QelvModel_ReleaseShadowTexture();
    deleteDepthProgram(&g_shadow.plain);
    deleteDepthProgram(&g_shadow.skinned);
    QelvTextureShader_Release(&g_defaultTextureProgram);
    QelvSkinningTextureShader_Release(&g_defaultSkinningProgram);
    QelvSimpleShader_Release(&g_stencilProgram);
}

// directory + name into out (kPathBuffer bytes); false when it does not fit.
bool joinPath(char* out, const char* directory, const char* name) {
    if (!name) return false;
    if (!directory) directory = "";
    const size_t d = std::strlen(directory), n = std::strlen(name);
    // One byte is kept for the terminator: 200 + 55 characters fit, 200 + 56 are refused. No
    // separator is inserted, so the directory must end with one.
    if (d + n >= kPathBuffer) return false;
    std::memcpy(out, directory, d);
    std::memcpy(out + d, name, n + 1);
    return true;
}

// path with "_a" before its last four characters (the extension with its
// dot) into out; false for a name too short to have one, or no room.
bool opacityPath(char* out, const char* path, const char* name) {
    // The length check on name keeps stem from wrapping below zero, because path always ends with
    // name. Tracing "dir/tree.pvr": length 12, stem 8, and out becomes "dir/tree" + "_a" + ".pvr"
    // with its terminator.
    if (!name || std::strlen(name) < kExtensionLength) return false;
    const size_t length = std::strlen(path);
    // The result is two characters longer than path and still needs its terminator.
    if (length + sizeof(kOpacitySuffix) - 1 >= kPathBuffer) return false;
    const size_t stem = length - kExtensionLength;
    std::memcpy(out, path, stem);
    std::memcpy(out + stem, kOpacitySuffix, sizeof(kOpacitySuffix) - 1);
    std::memcpy(out + stem + sizeof(kOpacitySuffix) - 1, path + stem, kExtensionLength + 1);
    return true;
}

// The diffuse texture index of a material, or -1 when it names no texture
// of the scene.
int32_t diffuseIndexOf(const QelvPODScene* scene, uint32_t material) {
    // The material index is not checked here; every caller passes one below materialCount. A
    // texture entry without a name counts as no texture.
    const int32_t t = scene->materials[material].diffuseTexture;
    if (t < 0 || static_cast<uint32_t>(t) >= scene->textureCount || !scene->textures) return -1;
    return scene->textures[t].name ? t : -1;
}

// A texture record loaded from path, or NULL. A cube map cannot serve as
// a material's 2D texture and is released again.
QelvTexture* loadTexture(const char* path) {
    // The record is zeroed so the release on the failure path below sees no leftover names.
    QelvTexture* texture = static_cast<QelvTexture*>(QelvMemory_Alloc(sizeof(QelvTexture)));
    if (!texture) return nullptr;
    std::memset(texture, 0, sizeof(*texture));
    if (QelvTexture_LoadPVRFromFile(texture, path, nullptr, 1, 0) != 0 ||
        (texture->flags & QELV_TEXTURE_FLAG_CUBE_MAP)) {
        if (texture->flags & QELV_TEXTURE_FLAG_CUBE_MAP) {
            QelvSystem_Printf("WARNING:<QelvModel_LoadTextureFromFile> %s is a cube map, not used.\n", path);
        }
        QelvTexture_Release(texture);
        QelvMemory_Free(texture);
        return nullptr;
    }
    return texture;
}

// A texture of the cache by name, or NULL (cube maps included).
QelvTexture* findTexture(QelvNameCache* cache, const char* name) {
    // A negative answer from the cache or an entry without data both mean not found. A cube map is
    // only skipped here and stays in the cache, which owns it.
    void* data = nullptr;
    if (!cache || QelvNameCache_Find(cache, name, &data) < 0 || !data) return nullptr;
    QelvTexture* texture = static_cast<QelvTexture*>(data);
    return (texture->flags & QELV_TEXTURE_FLAG_CUBE_MAP) ? nullptr : texture;
}

bool allocTextureArrays(QelvModel* model) {
    // At least one entry, so a scene with no materials still gets non-null arrays;
    // QelvModel_UnloadTextures counts the entries by the same rule.
    const uint32_t entries = model->scene.materialCount > 0 ? model->scene.materialCount : 1;
    const size_t bytes = static_cast<size_t>(entries) * sizeof(QelvTexture*);
    model->diffuseTextures = static_cast<QelvTexture**>(QelvMemory_Alloc(bytes));
    model->opacityTextures = static_cast<QelvTexture**>(QelvMemory_Alloc(bytes));
    // When either allocation fails both are freed, since QelvMemory_Free ignores null.
    if (!model->diffuseTextures || !model->opacityTextures) {
        QelvMemory_Free(model->diffuseTextures);
        QelvMemory_Free(model->opacityTextures);
        model->diffuseTextures = model->opacityTextures = nullptr;
        return false;
    }
    std::memset(model->diffuseTextures, 0, bytes);
    std::memset(model->opacityTextures, 0, bytes);
    return true;
}

// Steps 2 to 7 of a load, after the scene was read.
int finishLoad(QelvModel* model, const char* directory, QelvNameCache* cache, const char* function) {
    // Nothing is undone on a failure here: whatever was made stays in the model, and
    // QelvModel_Unload releases it.
    int result = QelvModel_CreateDefaultShader();
    if (result != 0) {
        QelvError(QELV_LOG_TAG, "<%s> create default shader error!", function);
        return result;
    }
    // Set only after the programs' count was raised, so QelvModel_Unload lowers the count exactly
    // once for this model, and never for a load that failed before this point.
    model->flags |= QELV_MODEL_HOLDS_PROGRAMS;
    result = QelvModel_DownloadGeometry(model);
    if (result != 0) {
        QelvError(QELV_LOG_TAG, "<%s> download geometry failed!", function);
        return result;
    }
    // A name cache means the textures come from the cache by name, and no directory is used.
    result = cache ? QelvModel_LoadTextureFromCache(model, cache) : QelvModel_LoadTextureFromFile(model, directory);
    if (result != 0) {
        QelvError(QELV_LOG_TAG, "<%s> model texture load failed!", function);
        return result;
    }

    // Boxes are filled by the box and picking calls; until then they are
    // empty rather than undefined.
    const uint32_t meshNodes = model->scene.meshNodeCount;
    if (meshNodes > 0) {
        const size_t bytes = static_cast<size_t>(meshNodes) * sizeof(QelvBoundingBox);
        model->nodeBoxes = static_cast<QelvBoundingBox*>(QelvMemory_Alloc(bytes));
        model->screenBoxes = static_cast<QelvBoundingBox*>(QelvMemory_Alloc(bytes));
        // If only one of the two allocations succeeded it stays in the model, and QelvModel_Unload
        // frees it.
        if (!model->nodeBoxes || !model->screenBoxes) {
            QelvError(QELV_LOG_TAG, "<%s> out of memory.", function);
            return -1;
        }
        std::memset(model->nodeBoxes, 0, bytes);
        std::memset(model->screenBoxes, 0, bytes);
    }

    // The first meshNodeCount nodes are the mesh nodes; each node's index picks its mesh, and the
    // callback gets the mesh-node number i.
    if (model->nodeSetupCallback) {
        QelvPODScene* scene = &model->scene;
        for (uint32_t i = 0; i < meshNodes; ++i) {
            model->nodeSetupCallback(model, &scene->meshes[scene->nodes[i].index], i);
        }
    }
    // Done last, after the callbacks, so every node is given the shared default programs.
    QelvModel_SetShaderProgramForAllNode(model, g_defaultTextureProgram, g_defaultSkinningProgram);
    return 0;
}

}  // namespace

extern "C" {

// ---- module state ----

QelvShaderModuleProgram* QelvModel_DefaultTextureProgram(void) { return g_defaultTextureProgram; }
// These getters answer null or zero until the first successful QelvModel_CreateDefaultShader, and
// again after the programs are released.
QelvShaderModuleProgram* QelvModel_DefaultSkinningProgram(void) { return g_defaultSkinningProgram; }
QelvShaderModuleProgram* QelvModel_StencilProgram(void) { return g_stencilProgram; }
uint32_t QelvModel_DefaultProgramCount(void) { return g_defaultProgramCount; }
QelvModelShadowMap* QelvModel_ShadowMap(void) { return &g_shadow; }

// ---- loading ----

int QelvModel_Create(QelvModel* model) {
    // A zeroed model has null arrays and no flags, so QelvModel_Unload on a model that never
    // loaded releases nothing.
    if (model) std::memset(model, 0, sizeof(*model));
    return 0;
}

// Reads only the scene: no programs, buffers or textures are made, and QelvModel_LoadContent goes
// on from here.
int QelvModel_LoadFromFile(QelvModel* model, const char* directory, const char* fileName) {
    if (!model) return -1;
    char path[kPathBuffer];
    if (!joinPath(path, directory, fileName)) {
        QelvError(QELV_LOG_TAG, "<QelvModel_LoadFromFile> path too long.");
        return -1;
    }
    return QelvPODModel_ReadFromFile(&model->scene, path, nullptr, 0, nullptr, 0);
}

int QelvModel_LoadFromMemory(QelvModel* model, void* data, uint32_t size) {
    if (!model) return -1;
    return QelvPODModel_ReadFromMemory(&model->scene, data, size, nullptr, 0, nullptr, 0);
}

int QelvModel_LoadContent(QelvModel* model, const char* directory, const char* fileName) {
    const int result = QelvModel_LoadFromFile(model, directory, fileName);
    if (result != 0) {
        QelvError(QELV_LOG_TAG, "<QelvModel_LoadContent> QelvModel_LoadFromFile error.");
        return result;
    }
    // The directory given here is also the one that the textures are loaded from.
    return finishLoad(model, directory, nullptr, "QelvModel_LoadContent");
}

int QelvModel_LoadContentFromCache(QelvModel* model, void* data, uint32_t size, QelvNameCache* nameCache) {
    const int result = QelvModel_LoadFromMemory(model, data, size);
    if (result != 0) {
        QelvError(QELV_LOG_TAG, "<QelvModel_LoadContentFromCache> QelvModel_LoadFromMemory failed!");
        return result;
    }
    // No directory is passed, so the textures are looked up in nameCache.
    return finishLoad(model, nullptr, nameCache, "QelvModel_LoadContentFromCache");
}

// The programs are counted by their users: the first call builds all of them and the shadow map,
// and each successful call raises the count. On failure the count is unchanged and whatever was
// built, including programs that succeeded, is released.
int QelvModel_CreateDefaultShader(void) {
    if (g_defaultProgramCount == 0) {
        g_defaultTextureProgram = QelvTextureShader_CreateProgram();
        g_defaultSkinningProgram = QelvSkinningTextureShader_CreateProgram();
        g_stencilProgram = QelvSimpleShader_CreateProgram();
        bool ok = g_defaultTextureProgram && g_defaultSkinningProgram && g_stencilProgram;
        // Short-circuiting skips the depth programs once any program is missing.
        ok = ok && buildDepthProgram(&g_shadow.plain, kShadowVertex, kShadowFragment, kShadowAttributes, 2,
                                     kShadowUniforms, 1);
        ok = ok && buildDepthProgram(&g_shadow.skinned, kSkinnedShadowVertex, kSkinnedShadowFragment,
                                     kSkinnedShadowAttributes, 4, kSkinnedShadowUniforms, 3);
        if (!ok) {
            releaseSharedPrograms();
            return -1;
        }
        // The map is made only when every program is built; its GL calls are checked but never
        // make this call fail.
        createShadowMap();
    }
    ++g_defaultProgramCount;
    return 0;
}

void QelvModel_ReleaseShader(int force) {
    // Three cases release everything: a count already at zero, a count that drops to zero, and
    // force equal to 1. With 3 users, a call with 0 leaves 2 and keeps the programs; a call with 1
    // then releases them although others still count, and the count is set to zero.
    if (g_defaultProgramCount == 0 || --g_defaultProgramCount == 0 || force == 1) {
        releaseSharedPrograms();
        g_defaultProgramCount = 0;
    }
}

// Each name is deleted only when it is nonzero and is zeroed afterwards, so repeated calls are
// harmless.
void QelvModel_ReleaseShadowTexture(void) {
    if (g_shadow.renderbuffer) {
        glDeleteRenderbuffers(1, &g_shadow.renderbuffer);
        QELV_GL_CHECK(kModule);
        g_shadow.renderbuffer = 0;
    }
    if (g_shadow.framebuffer) {
        glDeleteFramebuffers(1, &g_shadow.framebuffer);
        QELV_GL_CHECK(kModule);
        g_shadow.framebuffer = 0;
    }
    if (g_shadow.texture) {
        glDeleteTextures(1, &g_shadow.texture);
        QELV_GL_CHECK(kModule);
        g_shadow.texture = 0;
    }
}

// Only stored: the size takes effect the next time createShadowMap runs, which is when the first
// user builds the programs, and a map that already exists keeps its size.
void QelvModel_SetShadowMapSize(uint32_t width, uint32_t height) {
    g_shadow.width = width;
    g_shadow.height = height;
}

// A strip of L triangles needs L + 2 indices, so strips of 4 and 2 give 6 + 4 = 10; without strips
// every face takes 3, so 5 faces give 15.
uint32_t QelvPODModel_CountIndices(const QelvPODMesh* mesh) {
    if (!mesh) return 0;
    if (mesh->stripCount == 0) return mesh->faceCount * 3;
    uint32_t total = 0;
    for (uint32_t i = 0; i < mesh->stripCount; ++i) total += mesh->stripLengths[i] + 2;
    return total;
}

int QelvModel_DownloadGeometry(QelvModel* model) {
    if (!model) return -1;
    QelvPODScene* scene = &model->scene;
    const uint32_t meshes = scene->meshCount;
    // Every mesh is checked before anything is allocated or made, so a refused mesh leaves no GL
    // buffers behind.
    if (meshes > 0 && !scene->meshes) return -1;
    // Every draw stays inside the buffers: what could not is refused before
    // anything is made.
    for (uint32_t i = 0; i < meshes; ++i) {
        const char* reason = "";
        if (QelvShaderModule_CheckMesh(&scene->meshes[i], &reason) != 0) {
            QelvError(QELV_LOG_TAG, "<QelvModel_DownloadGeometry> mesh %u refused: %s.", i, reason);
            return -1;
        }
    }
    // At least one entry, matching the other arrays that are sized by a count which may be zero.
    const size_t bytes = static_cast<size_t>(meshes > 0 ? meshes : 1) * sizeof(uint32_t);
    model->vertexBuffers = static_cast<uint32_t*>(QelvMemory_Alloc(bytes));
    model->indexBuffers = static_cast<uint32_t*>(QelvMemory_Alloc(bytes));
    if (!model->vertexBuffers || !model->indexBuffers) {
        QelvMemory_Free(model->vertexBuffers);
        QelvMemory_Free(model->indexBuffers);
        model->vertexBuffers = model->indexBuffers = nullptr;
        return -1;
    }
    std::memset(model->vertexBuffers, 0, bytes);
    std::memset(model->indexBuffers, 0, bytes);
    if (meshes == 0) return 0;

    // Names are made for every mesh at once, including meshes with no vertices, whose names are
    // never filled; QelvModel_UnloadGeometry deletes them all the same.
    glGenBuffers(static_cast<GLsizei>(meshes), model->vertexBuffers);
    QELV_GL_CHECK(kModule);
    for (uint32_t i = 0; i < meshes; ++i) {
        const QelvPODMesh& mesh = scene->meshes[i];
        if (mesh.vertexCount == 0) continue;
        glBindBuffer(GL_ARRAY_BUFFER, model->vertexBuffers[i]);
        QELV_GL_CHECK(kModule);
        // The interleaved block is the vertex buffer: the streams' offsets in
        // it are the attribute offsets. A mesh without one gets an empty
        // buffer, which the draws refuse.
        if (mesh.interleaved) {
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.interleavedLength), mesh.interleaved,
                         GL_STATIC_DRAW);
            QELV_GL_CHECK(kModule);
        }
        const uint32_t indices = QelvPODModel_CountIndices(&mesh);
        if (mesh.faces.data && indices > 0) {
            glGenBuffers(1, &model->indexBuffers[i]);
            QELV_GL_CHECK(kModule);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, model->indexBuffers[i]);
            QELV_GL_CHECK(kModule);
            // Two bytes for each index, so the face data is taken as 16-bit indices.
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices) * 2, mesh.faces.data,
                         GL_STATIC_DRAW);
            QELV_GL_CHECK(kModule);
        }
    }
    // The bindings made here are cleared, so later code that relies on buffer 0 is not drawing
    // from this model.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    QELV_GL_CHECK(kModule);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    QELV_GL_CHECK(kModule);
    return 0;
}

// Answers 0 even when textures fail to load; such entries stay null. The model owns every record
// it gets here.
int QelvModel_LoadTextureFromFile(QelvModel* model, const char* directory) {
    if (!model) return -1;
    if (!allocTextureArrays(model)) return -1;
    model->flags |= QELV_MODEL_OWNS_TEXTURES;
    QelvPODScene* scene = &model->scene;
    for (uint32_t m = 0; m < scene->materialCount; ++m) {
        const int32_t t = diffuseIndexOf(scene, m);
        if (t < 0) continue;
        const char* name = scene->textures[t].name;
        char path[kPathBuffer];
        // A path that does not fit is a file that is not there.
        if (!joinPath(path, directory, name)) continue;
        if (model->textureLoadCallback) {
            // The host loads this material's textures itself: the engine keeps
            // an empty record as its diffuse entry.
            if (model->textureLoadCallback(model, path, 255) != 0) {
                QelvTexture* empty = static_cast<QelvTexture*>(QelvMemory_Alloc(sizeof(QelvTexture)));
                if (empty) std::memset(empty, 0, sizeof(*empty));
                model->diffuseTextures[m] = empty;
                continue;
            }
        }
        model->diffuseTextures[m] = loadTexture(path);
        // Most materials have no opacity companion; that is no failure.
        char alphaPath[kPathBuffer];
        // The existence check keeps a missing companion from reaching the loader, where it would
        // count as a failed load.
        if (opacityPath(alphaPath, path, name) && QelvResFile_Exists(alphaPath)) {
            model->opacityTextures[m] = loadTexture(alphaPath);
        }
    }
    return 0;
}

int QelvModel_LoadTextureFromCache(QelvModel* model, QelvNameCache* nameCache) {
    if (!model) return -1;
    if (!allocTextureArrays(model)) return -1;
    // The textures are the cache's: the engine never releases them.
    model->flags &= ~QELV_MODEL_OWNS_TEXTURES;
    QelvPODScene* scene = &model->scene;
    for (uint32_t m = 0; m < scene->materialCount; ++m) {
        const int32_t t = diffuseIndexOf(scene, m);
        if (t < 0) continue;
        const char* name = scene->textures[t].name;
        // Unlike the file path, a material that the host handles keeps a null diffuse entry here,
        // not an empty record.
        if (model->textureLoadCallback && model->textureLoadCallback(model, name, 255) != 0) continue;
        model->diffuseTextures[m] = findTexture(nameCache, name);
        char alphaName[kPathBuffer];
        // The companion name is built from the name alone: "tree.pvr" is looked up as
        // "tree_a.pvr".
        if (std::strlen(name) < kPathBuffer && opacityPath(alphaName, name, name)) {
            model->opacityTextures[m] = findTexture(nameCache, alphaName);
        }
    }
    return 0;
}

// ---- unloading ----

void QelvModel_UnloadTextures(QelvModel* model) {
    // Records are released only when the model owns them; records from the cache are only
    // unlinked. Clearing the flag keeps a second call from releasing anything again.
    if (!model) return;
    const uint32_t entries = model->scene.materialCount > 0 ? model->scene.materialCount : 1;
    if (model->flags & QELV_MODEL_OWNS_TEXTURES) {
        QelvTexture** arrays[2] = {model->diffuseTextures, model->opacityTextures};
        for (QelvTexture** array : arrays) {
            if (!array) continue;
            for (uint32_t i = 0; i < entries; ++i) {
                if (!array[i]) continue;
                QelvTexture_Release(array[i]);
                QelvMemory_Free(array[i]);
                array[i] = nullptr;
            }
        }
        model->flags &= ~QELV_MODEL_OWNS_TEXTURES;
    }
    QelvMemory_Free(model->diffuseTextures);
    QelvMemory_Free(model->opacityTextures);
    model->diffuseTextures = model->opacityTextures = nullptr;
}

void QelvModel_UnloadGeometry(QelvModel* model) {
    // The loop bounds come from scene.meshCount, so this must run before the scene is released, as
    // QelvModel_Unload does.
    if (!model || (!model->vertexBuffers && !model->indexBuffers)) return;
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    QELV_GL_CHECK(kModule);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    QELV_GL_CHECK(kModule);
    // Every name that was made goes, empty meshes' included.
    uint32_t* arrays[2] = {model->indexBuffers, model->vertexBuffers};
    for (uint32_t* array : arrays) {
        if (!array) continue;
        for (uint32_t i = 0; i < model->scene.meshCount; ++i) {
            if (!array[i]) continue;
            glDeleteBuffers(1, &array[i]);
            QELV_GL_CHECK(kModule);
            array[i] = 0;
        }
    }
    QelvMemory_Free(model->vertexBuffers);
    QelvMemory_Free(model->indexBuffers);
    model->vertexBuffers = model->indexBuffers = nullptr;
}

void QelvModel_Unload(QelvModel* model) {
    if (!model) return;
    // Textures and geometry are released before the scene because both read its counts to walk
    // their arrays.
    QelvMemory_Free(model->screenBoxes);
    QelvMemory_Free(model->nodeBoxes);
    model->screenBoxes = model->nodeBoxes = nullptr;
    QelvModel_UnloadTextures(model);
    QelvModel_UnloadGeometry(model);
    QelvPODModel_Release(&model->scene);
    // Only a model that counted itself among the programs' users gives its
    // hold back, so a failed load cannot take the programs from others.
    if (model->flags & QELV_MODEL_HOLDS_PROGRAMS) {
        model->flags &= ~QELV_MODEL_HOLDS_PROGRAMS;
        QelvModel_ReleaseShader(0);
    }
}

// ---- getters ----

uint32_t QelvModel_GetFPS(QelvModel* model) { return model ? model->scene.fps : 0; }
uint32_t QelvModel_GetNumFrames(QelvModel* model) { return model ? model->scene.frameCount : 0; }
uint32_t QelvModel_GetNumNodes(QelvModel* model) { return model ? model->scene.nodeCount : 0; }
uint32_t QelvModel_GetNumMeshNodes(QelvModel* model) { return model ? model->scene.meshNodeCount : 0; }

const char* QelvModel_GetNodeName(QelvModel* model, uint32_t node) {
    // A node number outside the scene, or a scene without nodes, answers null.
    if (!model || !model->scene.nodes || node >= model->scene.nodeCount) return nullptr;
    return model->scene.nodes[node].name;
}

const char* QelvModel_GetNodeTextureName(QelvModel* model, uint32_t node) {
    if (!model || !model->scene.nodes || node >= model->scene.nodeCount) return nullptr;
    const QelvPODScene* scene = &model->scene;
    const int32_t m = scene->nodes[node].materialIndex;
    // A node whose material index is negative or past the material count has no texture name.
    if (m < 0 || static_cast<uint32_t>(m) >= scene->materialCount || !scene->materials) return nullptr;
    const int32_t t = diffuseIndexOf(scene, static_cast<uint32_t>(m));
    return t < 0 ? nullptr : scene->textures[t].name;
}

}  // extern "C"
