/* The wallpaper's scene: a landscape of nine POD models (far, middle and
 * near ground, a tree, rays, two horse models, a butterfly and a ripple on
 * the water) that the engine draws once per frame. The horses and the
 * butterfly play their clips through the actors; fog, river and ripple
 * textures scroll through node draw callbacks; the view follows the camera
 * of close.POD along its path, at the position that page moves set.
 *
 * The frame loop (QelvApp.h) loads the scene when the loading screen ends,
 * draws it every frame and unloads it at shutdown. Files are read from the
 * application's data directory. GL thread only; no locks. */
#ifndef QELV_SAMPLE_LOAD_MODEL_PANTELGO_H
#define QELV_SAMPLE_LOAD_MODEL_PANTELGO_H

#include <stdint.h>

#include "QelvCamera.h"
#include "QelvModel.h"
#include "QelvRuntimeContext.h"
#include "QelvSampleExport.h"
#include "Shaders/QelvShaderModule.h"

/* Entries of the array of nodes deferred to the back-to-front pass. */
#define QELV_SAMPLE_TRANSPARENT_NODES 60

#ifdef __cplusplus
extern "C" {
#endif

struct QelvAppEvent;

extern QelvModel g_Model1; /* butterflypod.POD */
extern QelvModel g_Model2; /* close.POD */
extern QelvModel g_Model3; /* far.POD */
extern QelvModel g_Model4; /* horse.POD */
extern QelvModel g_Model5; /* horse2pod.POD */
extern QelvModel g_Model6; /* medium.POD */
extern QelvModel g_Model7; /* raypod.POD */
extern QelvModel g_Model8; /* tree.POD */
extern QelvModel g_Model9; /* ripple.POD */

extern QelvShaderModuleProgram* texnoalphaShader;
extern QelvShaderModuleProgram* skinningTextureNoAlphaShader;
extern QelvShaderModuleProgram* uvDisplacementShader;
extern QelvShaderModuleProgram* uvDisplacementNoAlphaShader;
extern QelvShaderModuleProgram* uvDisplacementNoAlphaRippleShader;

extern QelvCamera g_Camera;
extern QelvCamera g_CameraRay;
extern float g_CameraAnimPos;
extern float g_CameraAnimTargetPos;
extern TransparentSPODNodeInfo g_TransparentNodes[QELV_SAMPLE_TRANSPARENT_NODES];
extern uint32_t g_TransparentNodesCount;
extern QelvTexture* pHorseTexture[3];
extern int32_t g_RiverWaveNodeIdx;
extern int32_t g_FogNodeIdx;
extern int32_t g_RippleNodeIdx;
extern int32_t g_flower1NodeIndex;
extern int32_t g_butterflyNodeIndex;
extern int32_t g_ShowRipple;
extern int32_t g_EndRipple;
extern float g_RippleTime;
extern float g_FogTime;
extern float g_WaveTime;
extern int32_t g_ButterflyIsStaying;
extern float g_FlowerPos[3];
/* 1 from a completed scene load to its unload. */
extern int32_t g_SceneLoaded;

/* Loads the scene: programs, the nine models, the ray camera, the coat of
 * the second horse model, callbacks, node programs, alpha-blended nodes,
 * actors and the font. Answers 0; files that are missing or broken leave
 * what the engine could load (the engine logs them). */
int LoadModel_Pantelgo_Load(QelvRuntimeContext* context);
/* One scene frame with dt seconds; clearColour is three floats or NULL
 * for black. The event arguments are not read. */
void DrawFunc(QelvRuntimeContext* context, float dt, uint32_t eventCount, struct QelvAppEvent* events,
              const float* clearColour);
/* Scene unload: gives the second horse model its own coat back, unloads
 * the models, releases the font, the programs and the default textures.
 * Does nothing but log when no scene is loaded. */
QELV_SAMPLE_API void QelvApp_Unload(QelvRuntimeContext* context);
/* Adds step to the camera path position, clamped to [0, 1]. */
QELV_SAMPLE_API void UpdateCameraPosition(float step);

/* Node draw callbacks of the ripple, far-ground and middle-ground models. */
int RippleUVCallback(QelvModel* model, uint32_t nodeIndex);
int Model3UVCallback(QelvModel* model, uint32_t nodeIndex);
int Model6UVCallback(QelvModel* model, uint32_t nodeIndex);

/* The folder the scene files and the loading picture are read from, with
 * its trailing separator: QELV_SAMPLE_DATA_DIR from the environment, else
 * "wallpaper-data" beside the library, else the build's setting; a test
 * may set another (NULL resolves it again). */
const char* QelvSample_DataDirectory(void);
void QelvSample_SetDataDirectory(const char* directory);

/* Puts the scene's process-wide values (camera path, phases, ripple and
 * butterfly flags) back to their library-load values; the scene must not
 * be loaded. For tests that run many lifecycles in one process. */
void LoadModel_Pantelgo_ResetState(void);

#ifdef __cplusplus
}
#endif

#endif
