// The wallpaper's scene: load, frame, unload, scroll callbacks and the
// camera path.
#include "LoadModel_Pantelgo.h"

#include <GLES2/gl2.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Actor.h"
#include "QelvApp.h"
#include "QelvFont.h"
#include "QelvMath.h"
#include "QelvRandom.h"
#include "QelvSampleLog.h"
#include "QelvTexture.h"
#include "QelvTime.h"
#include "Shaders/QelvSkinningShaders.h"
#include "Shaders/QelvTextureShaders.h"

#ifndef QELV_SAMPLE_DATA_DIR
#define QELV_SAMPLE_DATA_DIR "/data/data/com.kelvadrane.lw.vandrel2/"
#endif

// Filled by LoadModel_Pantelgo_Load in kModels order and unloaded by QelvApp_Unload.
QelvModel g_Model1;
QelvModel g_Model2;
QelvModel g_Model3;
QelvModel g_Model4;
QelvModel g_Model5;
QelvModel g_Model6;
QelvModel g_Model7;
QelvModel g_Model8;
QelvModel g_Model9;

QelvShaderModuleProgram* texnoalphaShader = nullptr;
QelvShaderModuleProgram* skinningTextureNoAlphaShader = nullptr;
QelvShaderModuleProgram* uvDisplacementShader = nullptr;
QelvShaderModuleProgram* uvDisplacementNoAlphaShader = nullptr;
QelvShaderModuleProgram* uvDisplacementNoAlphaRippleShader = nullptr;

QelvCamera g_Camera;
QelvCamera g_CameraRay;
// Positions 0 to 1 along the camera actor's clip. Each frame DrawFunc eases the first toward the
// second.
float g_CameraAnimPos = 0.5f;
float g_CameraAnimTargetPos = 0.5f;
// Blended nodes collected while the opaque pass is drawn, then drawn after it. The count is reset
// at the start of every frame.
TransparentSPODNodeInfo g_TransparentNodes[QELV_SAMPLE_TRANSPARENT_NODES];
uint32_t g_TransparentNodesCount = 0;
QelvTexture* pHorseTexture[3] = {nullptr, nullptr, nullptr};
// -1 when findNode did not find the node. Every use checks for this first.
int32_t g_RiverWaveNodeIdx = -1;
int32_t g_FogNodeIdx = -1;
int32_t g_RippleNodeIdx = -1;
int32_t g_flower1NodeIndex = -1;
int32_t g_butterflyNodeIndex = -1;
// Ripple state shared by controlRipple, RippleUVCallback and DrawFunc.
int32_t g_ShowRipple = 0;
int32_t g_EndRipple = 0;
float g_RippleTime = 0.0f;
float g_FogTime = 0.0f;
float g_WaveTime = 0.0f;
int32_t g_ButterflyIsStaying = 0;
float g_FlowerPos[3] = {0.0f, 0.0f, 0.0f};
// Lets QelvApp_Unload return without work when no load has happened, or when the scene is already
// unloaded.
int32_t g_SceneLoaded = 0;

namespace {

const float g_fCameraNear = 1.0f;
const float g_fCameraFar = 5000.0f;

// The file named in GL error lines.
const char kSourceFile[] = "LoadModel_Pantelgo.cpp";

// Per model, the names of nodes that are drawn with alpha blending after the opaque pass.
const char* const g_Model1_ABNodes[] = {"butterfly_05", "butterfly_1_A03", "butterfly_1_B03"};
const char* const g_Model2_ABNodes[] = {"rockglass1", "rockgrass2"};
const char* const g_Model3_ABNodes[] = {"fog_back"};
const char* const g_Model4_ABNodes[] = {"h1_reflection", "h4_shadow", "h6_shadow03", "h2_Shadow", "h5_shadow"};
const char* const g_Model5_ABNodes[] = {"h3_Shadow"};
const char* const g_Model6_ABNodes[] = {"plant2", "plant3", "plant4", "plant5", "plant6", "grass1",  "grass2", "grass3",
                                        "grass4", "grass6", "grass7", "grass8", "grass9", "grass10", "grass11"};
const char* const g_Model7_ABNodes[] = {"ray01", "ray02", "ray03", "ray04", "ray05", "ray06", "ray07"};
const char* const g_Model8_ABNodes[] = {"willow", "leaf1", "leaf2", "leaf3"};
const char* const g_Model9_ABNodes[] = {"Cylinder02"};

// Counts a name list at compile time, so kModels cannot fall out of step with it.
template <size_t N>
constexpr uint32_t countOf(const char* const (&)[N]) {
    return static_cast<uint32_t>(N);
}

// The nine models in table order, with their files, programs and
// alpha-blended names.
struct ModelEntry {
    QelvModel* model;
    const char* file;
    bool skinningProgram;  // skinned meshes get skinningTextureNoAlphaShader
    const char* const* alphaNodes;
    uint32_t alphaCount;
};

// The order here sets the order of creation, loading, program assignment and unloading.
const ModelEntry kModels[9] = {
    {&g_Model1, "butterflypod.POD", false, g_Model1_ABNodes, countOf(g_Model1_ABNodes)},
    {&g_Model2, "close.POD", false, g_Model2_ABNodes, countOf(g_Model2_ABNodes)},
    {&g_Model3, "far.POD", false, g_Model3_ABNodes, countOf(g_Model3_ABNodes)},
    {&g_Model4, "horse.POD", true, g_Model4_ABNodes, countOf(g_Model4_ABNodes)},
    {&g_Model5, "horse2pod.POD", true, g_Model5_ABNodes, countOf(g_Model5_ABNodes)},
    {&g_Model6, "medium.POD", false, g_Model6_ABNodes, countOf(g_Model6_ABNodes)},
    {&g_Model7, "raypod.POD", false, g_Model7_ABNodes, countOf(g_Model7_ABNodes)},
    {&g_Model8, "tree.POD", true, g_Model8_ABNodes, countOf(g_Model8_ABNodes)},
    {&g_Model9, "ripple.POD", false, g_Model9_ABNodes, countOf(g_Model9_ABNodes)},
};

// The folder of the scenes, resolved when first needed: the environment's
// QELV_SAMPLE_DATA_DIR when set, else a "wallpaper-data" folder beside this
// library (so a moved build or an installed copy finds its scenes), else the
// build's setting.
std::string resolveDataDirectory() {
    // An empty variable counts as unset and falls through to the next source.
    if (const char* fromEnvironment = std::getenv("QELV_SAMPLE_DATA_DIR")) {
        std::string directory = fromEnvironment;
        if (!directory.empty()) {
            if (directory.back() != '/') directory += '/';
            return directory;
        }
    }
    Dl_info info;
    // Looks up the file of the library that holds this function, so the search starts where the
    // library actually is.
    if (dladdr(reinterpret_cast<void*>(&resolveDataDirectory), &info) != 0 && info.dli_fname) {
        std::string beside = info.dli_fname;
        const size_t slash = beside.rfind('/');
        // For a library at /x/lib/libscene.so this gives /x/lib/wallpaper-data/; a bare file name
        // with no slash gives ./wallpaper-data/.
        beside = (slash == std::string::npos ? std::string("./") : beside.substr(0, slash + 1)) + "wallpaper-data/";
        struct stat st;
        if (::stat(beside.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return beside;
    }
    return QELV_SAMPLE_DATA_DIR;
}

// Resolved once, on the first call; later calls return the same string until
// QelvSample_SetDataDirectory replaces it.
std::string& dataDirectory() {
    static std::string directory = resolveDataDirectory();
    return directory;
}

// 1 once the coat slots were found at load: slots 2 and 3 of horse.POD and
// slot 1 of horse2pod.POD exist.
int32_t g_CoatSwapReady = 0;

// Any GL error is logged with the line that checked for it, and the process then exits.
void checkGlError(int line) {
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR) return;
    __android_log_print(ANDROID_LOG_ERROR, QELV_SAMPLE_GL_TAG, "glGetError() = %i (0x%.8x) at %s:%i\n",
                        static_cast<int>(error), static_cast<unsigned>(error), kSourceFile, line);
    std::exit(-1);
}

// A zero height gives an aspect of 1, so the projection never divides by zero.
float surfaceAspect(const QelvRuntimeContext* context) {
    const float width = static_cast<float>(context->surfaceWidth);
    const float height = static_cast<float>(context->surfaceHeight);
    return height > 0.0f ? width / height : 1.0f;
}

// Index of a node the scene looks up, logged once here when it is absent.
int32_t findNode(QelvModel* model, const char* name, const char* file) {
    // Any negative result from the engine is normalised to -1, which the rest of the file tests
    // for.
    const int index = QelvPODModel_FindNodeIdxByName(&model->scene, name);
    if (index < 0) QelvSampleLogE("node \"%s\" not found in %s", name, file);
    return index < 0 ? -1 : index;
}

// The slot must be below the material count, and the texture array must exist.
bool hasTextureSlot(const QelvModel* model, uint32_t slot) {
    return model->diffuseTextures != nullptr && slot < model->scene.materialCount;
}

// Camera 0 of close.POD at its current frame. The inputs start from a
// valid look so that a scene without a camera still gives a usable view.
struct CameraPose {
    float position[3] = {0.0f, 0.0f, 0.0f};
    float target[3] = {0.0f, 0.0f, 1.0f};
    float up[3] = {0.0f, 1.0f, 0.0f};
    float fov = 0.785f;
};

// Reads camera 0 of close.POD at the frame its nodes currently show. DrawFunc therefore calls
// SetActorAnimPos first, so that the view follows this frame's position.
void placeCamera(QelvCamera* camera, const QelvRuntimeContext* context) {
    CameraPose pose;
    QelvModel_UpdateCamera(&g_Model2, pose.position, pose.target, pose.up, &pose.fov, 0);
    QelvCamera_LookAt(camera, pose.position, pose.target, pose.up);
    QelvCamera_Project(camera, pose.fov, surfaceAspect(context), g_fCameraNear, g_fCameraFar);
}

// A program that failed to be created is skipped.
void setThreshold(QelvShaderModuleProgram* program, void (*set)(QelvShaderModuleProgram*, float)) {
    if (program) set(program, 0.01f);
}

// Does nothing when the node was not found or the program is missing, and keeps the program set
// for all nodes.
void setNodeProgram(QelvModel* model, int32_t node, QelvShaderModuleProgram* program) {
    if (node >= 0 && program) QelvModel_SetShaderProgram(model, static_cast<uint32_t>(node), program);
}

// Draws the opaque nodes now and appends the blended ones to g_TransparentNodes, up to its
// capacity.
void drawDeferring(QelvModel* model, QelvCamera* camera) {
    QelvModel_RenderWithCameraExCapacity(model, nullptr, camera, nullptr, 0, 1, g_TransparentNodes,
                                         &g_TransparentNodesCount, QELV_SAMPLE_TRANSPARENT_NODES);
}

// Puts one of the three coats, drawn at random, into slot 1 of the second horse model. It does
// nothing when the slots were not found.
void drawHorseCoat() {
    if (!g_CoatSwapReady) return;
    QelvModel_ReplaceTextureByIdx(&g_Model5, pHorseTexture[GetRandomInt(0, 2)], 1);
}

// Horse 1 drinks in its clip 1; the ripple shows while it drinks and stops
// once its phase has wrapped below 0.121 and come back above it.
void controlRipple() {
    // Starting the ripple sets its time to 0.16, where RippleUVCallback's displacement is 0.64.
    if (!g_ShowRipple) {
        if (g_Horse01.currentClip == 1) {
            g_ShowRipple = 1;
            g_RippleTime = 0.16f;
        }
        return;
    }
    // While the horse is drinking, the ripple keeps running.
    if (g_Horse01.currentClip == 1) return;
    // After drinking, the ripple first waits for its time to wrap below 0.121 (the callback resets
    // it to 0 once it passes 0.25), then ends once the time climbs back to 0.121 or more. A ripple
    // already wrapped when drinking ends thus runs one more cycle.
    const float t = g_RippleTime;
    if (t < 0.121f && !g_EndRipple) {
        g_EndRipple = 1;
    } else if (t >= 0.121f && g_EndRipple) {
        g_EndRipple = 0;
        g_ShowRipple = 0;
    }
}

// The butterfly follows the swaying flower while it stays on it.
void followFlower() {
    // The exact equality with the start frame holds on the frame of the hand-over, because
    // UpdateActor sets frame to startFrame there and DrawFunc calls this right after it.
    if (g_Butterfly.currentClip != 2) {
        g_ButterflyIsStaying = 0;
        return;
    }
    if (g_Butterfly.frame == g_Butterfly.clips[2].startFrame && !g_ButterflyIsStaying) {
        if (g_flower1NodeIndex >= 0) {
            QelvModel_GetNodeWorldPos(&g_Model2, static_cast<uint32_t>(g_flower1NodeIndex), g_FlowerPos);
        }
        g_ButterflyIsStaying = 1;
        return;
    }
    if (g_flower1NodeIndex < 0 || g_butterflyNodeIndex < 0) return;
    float now[3];
    float offset[3];
    QelvModel_GetNodeWorldPos(&g_Model2, static_cast<uint32_t>(g_flower1NodeIndex), now);
    // The butterfly node is placed at the flower's movement since the stay began, not at the
    // flower's position.
    QelvVec3_Subtract(offset, now, g_FlowerPos);
    QelvModel_SetNodePosition(&g_Model1, static_cast<uint32_t>(g_butterflyNodeIndex), offset[0], offset[1], offset[2]);
}

}  // namespace

extern "C" {

const char* QelvSample_DataDirectory(void) { return dataDirectory().c_str(); }

// Passing null resolves the directory again. The change is only read at the next load.
void QelvSample_SetDataDirectory(const char* directory) {
    dataDirectory() = directory ? std::string(directory) : resolveDataDirectory();
}

// Order matters here: every model is created before any is loaded, programs are set only after
// loading, and InitActors runs once the models exist, so its node lookups can succeed.
int LoadModel_Pantelgo_Load(QelvRuntimeContext* context) {
    const char* directory = QelvSample_DataDirectory();
    QelvTexture_CreateDefault();

    texnoalphaShader = QelvTextureNoAlphaShader_CreateProgram();
    skinningTextureNoAlphaShader = QelvSkinningTextureNoAlphaShader_CreateProgram();
    uvDisplacementShader = QelvUVDisplacementShader_CreateProgram();
    uvDisplacementNoAlphaShader = QelvUVDisplacementNoAlphaShader_CreateProgram();
    // A program of its own, so that the ripple's displacement does not overwrite the fog's.
    uvDisplacementNoAlphaRippleShader = QelvUVDisplacementNoAlphaShader_CreateProgram();
    setThreshold(texnoalphaShader, QelvTextureNoAlphaShader_SetAlphaThreshold);
    setThreshold(skinningTextureNoAlphaShader, QelvSkinningTextureNoAlphaShader_SetAlphaThreshold);
    setThreshold(uvDisplacementShader, QelvUVDisplacementShader_SetAlphaThreshold);
    setThreshold(uvDisplacementNoAlphaShader, QelvUVDisplacementNoAlphaShader_SetAlphaThreshold);
    setThreshold(uvDisplacementNoAlphaRippleShader, QelvUVDisplacementNoAlphaShader_SetAlphaThreshold);

    for (const ModelEntry& m : kModels) QelvModel_Create(m.model);
    // A file the engine cannot read leaves an empty or partial model, which
    // the rest of the scene copes with; the engine has logged why.
    for (const ModelEntry& m : kModels) QelvModel_LoadContent(m.model, directory, m.file);
    // Set even when files failed to load, so QelvApp_Unload still releases what was created.
    g_SceneLoaded = 1;

    // The ray camera is placed only here, so the rays keep the view the scene had at load.
    QelvCamera_Create(&g_CameraRay, 0);
    placeCamera(&g_CameraRay, context);

    g_CoatSwapReady = hasTextureSlot(&g_Model4, 2) && hasTextureSlot(&g_Model4, 3) && hasTextureSlot(&g_Model5, 1);
    if (g_CoatSwapReady) {
        pHorseTexture[0] = g_Model4.diffuseTextures[2];
        pHorseTexture[1] = g_Model4.diffuseTextures[3];
        pHorseTexture[2] = g_Model5.diffuseTextures[1];
        // Picks the first coat so that the second horse does not start with its loaded one.
        drawHorseCoat();
    } else {
        pHorseTexture[0] = pHorseTexture[1] = pHorseTexture[2] = nullptr;
        QelvSampleLogE("horse coats not found in horse.POD and horse2pod.POD");
    }

    g_Model6.nodeDrawCallback = Model6UVCallback;
    g_Model3.nodeDrawCallback = Model3UVCallback;
    g_Model9.nodeDrawCallback = RippleUVCallback;

    g_RiverWaveNodeIdx = findNode(&g_Model6, "wave1", "medium.POD");
    g_FogNodeIdx = findNode(&g_Model3, "fog_back", "far.POD");
    g_RippleNodeIdx = findNode(&g_Model9, "Cylinder02", "ripple.POD");
    g_flower1NodeIndex = findNode(&g_Model2, "flower1", "close.POD");
    g_butterflyNodeIndex = findNode(&g_Model1, "butterfly_05", "butterflypod.POD");

    // The default programs go on first; the per-node overrides that follow would otherwise be
    // overwritten.
    for (const ModelEntry& m : kModels) {
        QelvModel_SetShaderProgramForAllNode(m.model, texnoalphaShader,
                                             m.skinningProgram ? skinningTextureNoAlphaShader : nullptr);
    }
    setNodeProgram(&g_Model3, g_FogNodeIdx, uvDisplacementNoAlphaShader);
    setNodeProgram(&g_Model6, g_RiverWaveNodeIdx, uvDisplacementShader);
    setNodeProgram(&g_Model9, g_RippleNodeIdx, uvDisplacementNoAlphaRippleShader);

    for (const ModelEntry& m : kModels) QelvModel_SetAlphaBlendingNodes(m.model, m.alphaNodes, m.alphaCount);

    InitActors();
    QelvFont_Create(context->surfaceWidth, context->surfaceHeight);
    QelvRenderer_SetAlphaBlendMode(1);
    return 0;
}

// Steps the models and actors, eases the camera, then draws opaque nodes, blended nodes, and the
// butterfly last.
void DrawFunc(QelvRuntimeContext* context, float dt, uint32_t, QelvAppEvent*, const float* clearColour) {
    QelvModel_Update(context, &g_Model3, dt);
    QelvModel_Update(context, &g_Model6, dt);
    QelvModel_Update(context, &g_Model5, dt);
    QelvModel_Update(context, &g_Model9, dt);
    QelvModel_Update(context, &g_Model8, dt);
    QelvModel_Update(context, &g_Model7, dt);
    QelvModel_Update(context, &g_Model2, dt);

    UpdateActor(&g_Horse01, dt);
    // Runs right after horse 1 steps, so it sees that horse's current clip for this frame.
    controlRipple();
    UpdateActor(&g_Horse02, dt);
    UpdateActor(&g_Horse03, dt);
    UpdateActor(&g_Horse04, dt);
    UpdateActor(&g_Horse05, dt);
    UpdateActor(&g_Butterfly, dt);

    // The second horse model's animation has just wrapped: a new coat.
    if (g_Model5.currentFrame == 0.0f) drawHorseCoat();

    followFlower();

    // Closes a fifth of the gap each frame: from 0.5 toward 1.0 the position goes 0.6, 0.68,
    // 0.744, and so on.
    const float towards = g_CameraAnimTargetPos - g_CameraAnimPos;
    if (towards != 0.0f) g_CameraAnimPos += towards * 0.2f;
    SetActorAnimPos(&g_CameraActor, g_CameraAnimPos);

    placeCamera(&g_Camera, context);

    QelvRenderer_SetZTestFunc(3);
    QelvRenderer_SetBackFaceCulling(1);
    QelvRenderer_SetAlphaBlendMode(1);
    if (clearColour) {
        glClearColor(clearColour[0], clearColour[1], clearColour[2], 1.0f);
        checkGlError(__LINE__);
    } else {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    }
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    checkGlError(__LINE__);

    // Cleared before the opaque pass, which fills the list again through drawDeferring.
    g_TransparentNodesCount = 0;
    QelvModel_RenderWithCamera(&g_Model3, nullptr, &g_Camera, nullptr, 0);
    drawDeferring(&g_Model6, &g_Camera);
    drawDeferring(&g_Model4, &g_Camera);
    drawDeferring(&g_Model5, &g_Camera);
    if (g_ShowRipple) drawDeferring(&g_Model9, &g_Camera);
    drawDeferring(&g_Model8, &g_Camera);
    drawDeferring(&g_Model7, &g_CameraRay);
    drawDeferring(&g_Model2, &g_Camera);

    // Blended nodes are still depth-tested against the opaque scene, but do not write depth, so
    // they do not hide one another.
    glDepthMask(GL_FALSE);
    QelvModel_RenderAlphaBlendingNodes(g_TransparentNodes, g_TransparentNodesCount, 0);
    glDepthMask(GL_TRUE);

    // The butterfly flies in front of everything.
    glDisable(GL_DEPTH_TEST);
    QelvModel_RenderWithCamera(&g_Model1, nullptr, &g_Camera, nullptr, 0);
    glEnable(GL_DEPTH_TEST);
}

void QelvApp_Unload(QelvRuntimeContext*) {
    if (!g_SceneLoaded) return;
    // The second horse model releases only the coat it loaded.
    if (g_CoatSwapReady) QelvModel_ReplaceTextureByIdx(&g_Model5, pHorseTexture[2], 1);
    for (const ModelEntry& m : kModels) QelvModel_Unload(m.model);
    QelvFont_Release();
    QelvUVDisplacementShader_Release(&uvDisplacementShader);
    QelvUVDisplacementNoAlphaShader_Release(&uvDisplacementNoAlphaShader);
    QelvUVDisplacementNoAlphaShader_Release(&uvDisplacementNoAlphaRippleShader);
    QelvTextureNoAlphaShader_Release(&texnoalphaShader);
    QelvSkinningTextureNoAlphaShader_Release(&skinningTextureNoAlphaShader);
    QelvTexture_ReleaseDefault();
    // Cleared so that a later unload without a load does nothing, and a new load looks up the
    // coats again.
    g_CoatSwapReady = 0;
    pHorseTexture[0] = pHorseTexture[1] = pHorseTexture[2] = nullptr;
    g_SceneLoaded = 0;
    QelvSampleLogI("Unloading resources....");
}

// Moves the position itself, not the target, and clamps it to the range 0 to 1 that
// SetActorAnimPos accepts.
void UpdateCameraPosition(float step) {
    g_CameraAnimPos += step;
    if (g_CameraAnimPos < 0.0f) g_CameraAnimPos = 0.0f;
    if (g_CameraAnimPos > 1.0f) g_CameraAnimPos = 1.0f;
}

int RippleUVCallback(QelvModel* model, uint32_t) {
    if (model != &g_Model9) return 0;
    // The displacement uses the time from before this call. Once 4 x time reaches 1 (time 0.25 or
    // more), the time restarts at 0.
    const float d = 4.0f * g_RippleTime;
    g_RippleTime += static_cast<float>(QelvTime_GetElapsed()) / 1000.0f;
    if (uvDisplacementNoAlphaRippleShader) {
        QelvUVDisplacementNoAlphaShader_SetDisplacement(uvDisplacementNoAlphaRippleShader, d, d);
    }
    if (d >= 1.0f) g_RippleTime = 0.0f;
    return 0;
}

int Model3UVCallback(QelvModel* model, uint32_t) {
    if (model != &g_Model3) return 0;
    // The fog moves at 0.02 per second and restarts once 0.02 x time reaches 1, after about 50 s.
    const float d = 0.02f * g_FogTime;
    g_FogTime += static_cast<float>(QelvTime_GetElapsed()) / 1000.0f;
    if (uvDisplacementNoAlphaShader) {
        QelvUVDisplacementNoAlphaShader_SetDisplacement(uvDisplacementNoAlphaShader, 0.0f, -d);
    }
    if (d >= 1.0f) g_FogTime = 0.0f;
    return 0;
}

int Model6UVCallback(QelvModel* model, uint32_t) {
    if (model != &g_Model6) return 0;
    // Unlike fog and ripple, the time is advanced before the displacement is computed. It restarts
    // once it reaches 50 s.
    g_WaveTime += static_cast<float>(QelvTime_GetElapsed()) / 1000.0f;
    const float d = 0.02f * g_WaveTime;
    if (uvDisplacementShader) QelvUVDisplacementShader_SetDisplacement(uvDisplacementShader, 0.0f, d);
    if (d >= 1.0f) g_WaveTime = 0.0f;
    return 0;
}

// Resets only the camera and effect timers; models and actors keep their state.
void LoadModel_Pantelgo_ResetState(void) {
    g_CameraAnimPos = 0.5f;
    g_CameraAnimTargetPos = 0.5f;
    g_RippleTime = g_FogTime = g_WaveTime = 0.0f;
    g_ShowRipple = g_EndRipple = 0;
    g_ButterflyIsStaying = 0;
    g_FlowerPos[0] = g_FlowerPos[1] = g_FlowerPos[2] = 0.0f;
}

}  // extern "C"
