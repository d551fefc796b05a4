// Model rendering and per-frame control: the render loop with its pass
// filter and opaque/alpha split, the back-to-front pass of collected
// nodes, programs and alpha state per node, the scene's lights and
// cameras, frame advance and the node controls.
#include <GLES2/gl2.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "QelvCamera.h"
#include "QelvGLCheck.h"
#include "QelvMath.h"
#include "QelvMemory.h"
#include "QelvModel.h"
#include "QelvRuntimeContext.h"
#include "Shaders/QelvSkinningShaders.h"
#include "Shaders/QelvTextureShaders.h"

namespace {

// Module name passed to each GL error check below, so a failing call is reported under this file.
const char kModule[] = "qelv/src/QelvModelRender.cpp";

// The camera position of the last render call; the back-to-front pass
// measures its distances from it.
float g_lastCameraPosition[3] = {0.0f, 0.0f, 0.0f};

// The field of view a model answers when its scene has no such camera.
constexpr float kDefaultFov = 0.785f;

// A null position leaves the stored one unchanged, so calls without a camera position keep
// measuring from the previous one.
void storeCameraPosition(const float* position) {
    if (position) std::memcpy(g_lastCameraPosition, position, sizeof(g_lastCameraPosition));
}

// Bounds-checked node lookup. It returns null for a null model, a scene without nodes, or an index
// at or past nodeCount. Public calls that take a node index go through this or meshOf before
// touching the array.
QelvPODNode* nodeOf(QelvModel* model, uint32_t node) {
    if (!model || !model->scene.nodes || node >= model->scene.nodeCount) return nullptr;
    return &model->scene.nodes[node];
}

// The node's mesh when it is a mesh node, else NULL.
QelvPODMesh* meshOf(QelvModel* model, uint32_t node) {
    QelvPODScene* scene = &model->scene;
    // Mesh nodes come first in the node array, so only indices below meshNodeCount can carry a
    // mesh. The node's index field then selects the mesh and is checked against meshCount, so a
    // negative or too-large index gives null.
    if (node >= scene->meshNodeCount || !scene->meshes) return nullptr;
    const int32_t index = scene->nodes[node].index;
    if (index < 0 || static_cast<uint32_t>(index) >= scene->meshCount) return nullptr;
    return &scene->meshes[index];
}

// The loop bound for every mesh-node walk. It is clamped to nodeCount so a larger meshNodeCount
// cannot push indexing past the node array, and it is 0 when the node array is absent.
uint32_t meshNodeCount(const QelvModel* model) {
    const QelvPODScene* scene = &model->scene;
    if (!scene->nodes) return 0;
    return scene->meshNodeCount < scene->nodeCount ? scene->meshNodeCount : scene->nodeCount;
}

// Every draw in this file ends here: the node's program record draws it through its own render
// callback, given the model and node index. A node without a program or callback is skipped
// silently. Only the shadow-receiving calls pass a shadow; the others pass null.
void renderNode(QelvModel* model, uint32_t node, const QelvLightSet* lights, const float* extra, const float* view,
                const float* projection, const QelvShadowInfo* shadow) {
    QelvPODNode* n = nodeOf(model, node);
    if (!n || !n->shaderProgram || !n->shaderProgram->render) return;
    n->shaderProgram->render(n->shaderProgram, model, static_cast<int>(node), lights, extra, view, projection, shadow);
}

// Draws, in node order, each mesh node whose mesh is tagged with the requested pass. There is no
// opacity test and no sorting, so blended nodes are drawn where they fall in the array.
void renderPass(QelvModel* model, const QelvLightSet* lights, const float* extra, const float* view,
                const float* projection, const QelvShadowInfo* shadow, uint32_t pass) {
    if (!model) return;
    const uint32_t count = meshNodeCount(model);
    for (uint32_t i = 0; i < count; ++i) {
        const QelvPODMesh* mesh = meshOf(model, i);
        if (mesh && mesh->passId == pass) renderNode(model, i, lights, extra, view, projection, shadow);
    }
}

// The opacity the opaque/alpha split reads: the material's, or 1 for a
// node without material.
float opacityOf(const QelvModel* model, const QelvPODNode* node) {
    // Example: materialIndex -1, or 7 with five materials, gives 1, which renderSplit counts as
    // opaque.
    const QelvPODScene* scene = &model->scene;
    const int32_t m = node->materialIndex;
    if (m < 0 || static_cast<uint32_t>(m) >= scene->materialCount || !scene->materials) return 1.0f;
    return scene->materials[m].opacity;
}

// Copies everything the deferred draw needs by value, so the entry stays usable after the caller's
// light set and matrices change. A null light set becomes zero lights, a null extra the identity,
// and a null camera position the origin. view and projection are copied without a null test.
void appendEntry(TransparentSPODNodeInfo* entry, QelvModel* model, uint32_t node, const QelvLightSet* lights,
                 const float* extra, const float* cameraPosition, const float* view, const float* projection,
                 uint32_t pass) {
    entry->model = model;
    entry->node = node;
    // The distance is filled in later by QelvModel_RenderAlphaBlendingNodes.
    entry->distance = 0.0f;
    if (lights) {
        entry->lights = *lights;
    } else {
        std::memset(&entry->lights, 0, sizeof(entry->lights));
    }
    if (extra) {
        std::memcpy(entry->extra, extra, sizeof(entry->extra));
    } else {
        QelvMatrix_Identity(entry->extra);
    }
    if (cameraPosition) {
        std::memcpy(entry->cameraPosition, cameraPosition, sizeof(entry->cameraPosition));
    } else {
        std::memset(entry->cameraPosition, 0, sizeof(entry->cameraPosition));
    }
    std::memcpy(entry->view, view, sizeof(entry->view));
    std::memcpy(entry->projection, projection, sizeof(entry->projection));
    entry->pass = pass;
}

// The split of the Ex calls; capacity 0 means the caller did not give one.
void renderSplit(QelvModel* model, const QelvLightSet* lights, const float* extra, const float* cameraPosition,
                 const float* view, const float* projection, uint32_t pass, uint32_t mode,
                 TransparentSPODNodeInfo* entries, uint32_t* count, uint32_t capacity, bool bounded) {
    if (!model) return;
    // Without a counter there is nowhere to append, so nodes that would be deferred are neither
    // collected nor drawn; only the nodes drawn at once appear.
    if (!count) entries = nullptr;
    const uint32_t nodes = meshNodeCount(model);
    for (uint32_t i = 0; i < nodes; ++i) {
        const QelvPODMesh* mesh = meshOf(model, i);
        if (!mesh || mesh->passId != pass) continue;
        const QelvPODNode* node = &model->scene.nodes[i];
        // A node can be drawn at once only if both its material opacity and the global alpha are
        // at least 1. For example, opacity 0.5, or global alpha 0.9 with any material, defers it.
        const bool candidate = opacityOf(model, node) >= 1.0f && g_fQelvGlobalAlpha >= 1.0f;
        const bool opaqueFlag = (node->renderFlag & 0x80u) != 0;
        // mode picks which opaque candidates draw now: 0 draws all, 1 only those with bit 0x80
        // set, 2 only those with it clear. Any other mode draws nothing now and defers every node
        // of the pass. Example: under mode 1, an opaque node named to
        // QelvModel_SetAlphaBlendingNodes has the bit cleared and is deferred.
        const bool now = candidate && (mode == 0 || (mode == 1 && opaqueFlag) || (mode == 2 && !opaqueFlag));
        if (now) {
            renderNode(model, i, lights, extra, view, projection, nullptr);
            continue;
        }
        if (!entries) continue;
        if (bounded && *count >= capacity) {
            // A full array does not lose the node: it is drawn in place.
            renderNode(model, i, lights, extra, view, projection, nullptr);
            continue;
        }
        // Entries are appended at *count, so the caller's starting value is kept and several
        // models can fill one array in turn. In the unbounded Ex calls the array must hold every
        // deferred node of the pass.
        appendEntry(&entries[*count], model, i, lights, extra, cameraPosition, view, projection, pass);
        ++*count;
    }
}

// Calls fn(node) for node and then every descendant, depth first in node
// order, without recursion (chains of nodes can be long).
template <typename Fn>
void forSubtree(QelvModel* model, uint32_t root, bool includeRoot, Fn fn) {
    QelvPODScene* scene = &model->scene;
    if (!scene->nodes || root >= scene->nodeCount) return;
    // The root is visited before the stack is allocated, so if allocation fails the root is still
    // reached but none of its descendants are.
    if (includeRoot) fn(root);
    // Per level: the parent and the position from which its next child is
    // looked for.
    struct Frame {
        uint32_t parent;
        uint32_t next;
    };
    const uint32_t n = scene->nodeCount;
    // One frame per level. A chain is at most nodeCount deep, hence n entries.
    Frame* stack = static_cast<Frame*>(QelvMemory_Alloc(static_cast<size_t>(n) * sizeof(Frame)));
    if (!stack) return;
    uint32_t depth = 0;
    stack[depth++] = {root, 0};
    // Each round resumes the scan for the top frame's parent where it stopped, so each child is
    // found once. A full scan per level makes the walk quadratic in the node count at worst.
    // Example: parents {-, 0, 1, 0} from root 0 visit 1, then 2, then 3.
    while (depth > 0) {
        Frame& top = stack[depth - 1];
        uint32_t child = top.next;
        while (child < n && scene->nodes[child].parentIndex != static_cast<int32_t>(top.parent)) ++child;
        if (child >= n) {
            --depth;
            continue;
        }
        // Saved before descending, so the scan resumes past this child once its subtree is done.
        top.next = child + 1;
        fn(child);
        // The scene reader refuses cycles, so the depth stays below n.
        if (depth < n) stack[depth++] = {child, 0};
    }
    QelvMemory_Free(stack);
}

// Returns -1 for a null model, so every ByName call below needs only the test i >= 0.
int nodeIndexByName(QelvModel* model, const char* name) {
    return model ? QelvPODModel_FindNodeIdxByName(&model->scene, name) : -1;
}

}  // namespace

extern "C" {

// ---- render calls ----

void QelvModel_RenderNodeWithViewProjection(QelvModel* model, uint32_t node, const QelvLightSet* lights,
                                            const float* extra, const float* view, const float* projection) {
    renderNode(model, node, lights, extra, view, projection, nullptr);
}

void QelvModel_RenderNodeWithCamera(QelvModel* model, uint32_t node, const QelvLightSet* lights,
                                    const QelvCamera* camera, const float* extra) {
    if (!camera) return;
    // The camera forms store the camera position for QelvModel_RenderAlphaBlendingNodes; the
    // view/projection forms leave the stored one as it was.
    storeCameraPosition(camera->position);
    renderNode(model, node, lights, extra, camera->view, camera->projection, nullptr);
}

void QelvModel_RenderWithViewProjection(QelvModel* model, const QelvLightSet* lights, const float* extra,
                                        const float* view, const float* projection, uint32_t pass) {
    renderPass(model, lights, extra, view, projection, nullptr, pass);
}

void QelvModel_RenderWithCamera(QelvModel* model, const QelvLightSet* lights, const QelvCamera* camera,
                                const float* extra, uint32_t pass) {
    if (!camera) return;
    storeCameraPosition(camera->position);
    renderPass(model, lights, extra, camera->view, camera->projection, nullptr, pass);
}

void QelvModel_RenderWithViewProjectionEx(QelvModel* model, const QelvLightSet* lights, const float* extra,
                                          const float* cameraPosition, const float* view, const float* projection,
                                          uint32_t pass, uint32_t mode, TransparentSPODNodeInfo* entries,
                                          uint32_t* count) {
    // Capacity 0 and unbounded: the caller must size the entries array for every deferred node.
    renderSplit(model, lights, extra, cameraPosition, view, projection, pass, mode, entries, count, 0, false);
}

void QelvModel_RenderWithCameraEx(QelvModel* model, const QelvLightSet* lights, const QelvCamera* camera,
                                  const float* extra, uint32_t pass, uint32_t mode, TransparentSPODNodeInfo* entries,
                                  uint32_t* count) {
    if (!camera) return;
    storeCameraPosition(camera->position);
    renderSplit(model, lights, extra, camera->position, camera->view, camera->projection, pass, mode, entries, count, 0,
                false);
}

void QelvModel_RenderWithViewProjectionExCapacity(QelvModel* model, const QelvLightSet* lights, const float* extra,
                                                  const float* cameraPosition, const float* view,
                                                  const float* projection, uint32_t pass, uint32_t mode,
                                                  TransparentSPODNodeInfo* entries, uint32_t* count,
                                                  uint32_t capacity) {
    // Bounded: once *count reaches capacity, further deferred nodes are drawn in place, outside
    // the back-to-front order.
    renderSplit(model, lights, extra, cameraPosition, view, projection, pass, mode, entries, count, capacity, true);
}

void QelvModel_RenderWithCameraExCapacity(QelvModel* model, const QelvLightSet* lights, const QelvCamera* camera,
                                          const float* extra, uint32_t pass, uint32_t mode,
                                          TransparentSPODNodeInfo* entries, uint32_t* count, uint32_t capacity) {
    if (!camera) return;
    storeCameraPosition(camera->position);
    renderSplit(model, lights, extra, camera->position, camera->view, camera->projection, pass, mode, entries, count,
                capacity, true);
}

// qsort comparator, ascending by distance. A NaN distance compares equal to everything.
int TransparentSPODNodeInfo_Compare(const void* a, const void* b) {
    const float da = static_cast<const TransparentSPODNodeInfo*>(a)->distance;
    const float db = static_cast<const TransparentSPODNodeInfo*>(b)->distance;
    if (da < db) return -1;
    if (da > db) return 1;
    return 0;
}

// Call this after the opaque pass that filled the entries. Distances are squared, which sorts the
// same as true distances without a square root.
void QelvModel_RenderAlphaBlendingNodes(TransparentSPODNodeInfo* entries, uint32_t count, uint32_t pass) {
    if (!entries || count == 0) return;
    for (uint32_t i = 0; i < count; ++i) {
        TransparentSPODNodeInfo& e = entries[i];
        // Each entry's own camera position becomes the stored one before its distance is measured,
        // so entries gathered from different cameras are each measured from their own. Afterwards
        // the stored position is the last entry's.
        storeCameraPosition(e.cameraPosition);
        e.distance = 0.0f;
        // An entry whose node no longer exists keeps distance 0, sorts to the front and is reached
        // last, where renderNode ignores it.
        if (!nodeOf(e.model, e.node)) continue;
        float position[3];
        QelvModel_GetNodeWorldPos(e.model, e.node, position);
        const float dx = position[0] - g_lastCameraPosition[0];
        const float dy = position[1] - g_lastCameraPosition[1];
        const float dz = position[2] - g_lastCameraPosition[2];
        e.distance = dx * dx + dy * dy + dz * dz;
    }
    // qsort is not stable, so entries at equal distance may be drawn in any order.
    std::qsort(entries, count, sizeof(TransparentSPODNodeInfo), &TransparentSPODNodeInfo_Compare);
    // Walks the ascending array from its end, so the farthest node is drawn first and nearer
    // blended nodes cover it. For example, squared distances 9, 1, 4 draw in the order 9, 4, 1.
    // Entries of another pass are sorted too but skipped.
    for (uint32_t i = count; i-- > 0;) {
        const TransparentSPODNodeInfo& e = entries[i];
        if (!e.model || e.pass != pass) continue;
        renderNode(e.model, e.node, &e.lights, e.extra, e.view, e.projection, nullptr);
    }
}

void QelvModel_RenderNodeFromViewPerspectiveWithShadow(QelvModel* model, uint32_t node, const QelvLightSet* lights,
                                                       const float* extra, const float* view, const float* projection,
                                                       const QelvShadowInfo* shadow) {
    renderNode(model, node, lights, extra, view, projection, shadow);
}

void QelvModel_RenderFromViewPerspectiveWithShadow(QelvModel* model, const QelvLightSet* lights, const float* extra,
                                                   const float* view, const float* projection,
                                                   const QelvShadowInfo* shadow, uint32_t pass) {
    renderPass(model, lights, extra, view, projection, shadow, pass);
}

void QelvModel_RenderFromCameraWithShadow(QelvModel* model, const QelvLightSet* lights, const QelvCamera* camera,
                                          const float* extra, const QelvShadowInfo* shadow, uint32_t pass) {
    if (!camera) return;
    storeCameraPosition(camera->position);
    renderPass(model, lights, extra, camera->view, camera->projection, shadow, pass);
}

void QelvModel_RenderReflectionPlaneStencil(QelvModel* model, uint32_t node, const QelvLightSet* lights,
                                            const float* extra, const float* view, const float* projection) {
    QelvPODNode* n = nodeOf(model, node);
    if (!n) return;
    // Marks the node's screen area in the stencil. Colour writes and the depth test are off, so
    // the plane only writes stencil value 1 wherever it covers, whatever lies in front of it.
    glEnable(GL_STENCIL_TEST);
    QELV_GL_CHECK(kModule);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    QELV_GL_CHECK(kModule);
    glDisable(GL_DEPTH_TEST);
    QELV_GL_CHECK(kModule);
    glStencilFunc(GL_ALWAYS, 1, 1);
    QELV_GL_CHECK(kModule);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    QELV_GL_CHECK(kModule);
    // The node is drawn once with the stencil program, then its own program is put back.
    QelvShaderModuleProgram* own = n->shaderProgram;
    n->shaderProgram = QelvModel_StencilProgram();
    renderNode(model, node, lights, extra, view, projection, nullptr);
    n->shaderProgram = own;
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    QELV_GL_CHECK(kModule);
    glEnable(GL_DEPTH_TEST);
    QELV_GL_CHECK(kModule);
    // Leaves stencil testing on with EQUAL 1, so later draws only reach the marked area. The
    // stencil buffer is not cleared here, and turning the test off is left to the caller.
    glStencilFunc(GL_EQUAL, 1, 1);
    QELV_GL_CHECK(kModule);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    QELV_GL_CHECK(kModule);
}

// ---- programs and alpha ----

void QelvModel_SetShaderProgram(QelvModel* model, uint32_t node, QelvShaderModuleProgram* record) {
    // A null record unbinds the program, after which renderNode skips the node.
    QelvPODNode* n = nodeOf(model, node);
    if (n) n->shaderProgram = record;
}

void QelvModel_SetShaderProgramForAllNode(QelvModel* model, QelvShaderModuleProgram* record,
                                          QelvShaderModuleProgram* skinnedRecord) {
    if (!model) return;
    const uint32_t count = meshNodeCount(model);
    for (uint32_t i = 0; i < count; ++i) {
        const QelvPODMesh* mesh = meshOf(model, i);
        if (!mesh) continue;
        // Skinned meshes take skinnedRecord and others take record. A null choice leaves that
        // node's current program in place.
        QelvShaderModuleProgram* chosen = mesh->skinned ? skinnedRecord : record;
        if (chosen) model->scene.nodes[i].shaderProgram = chosen;
    }
}

void QelvModel_SetAlphaBlendingNodes(QelvModel* model, const char* const* names, uint32_t n) {
    if (!model) return;
    const uint32_t count = meshNodeCount(model);
    // Every mesh node's whole renderFlag is first overwritten to just bit 0x80, so names from an
    // earlier call do not carry over; the named nodes then have the bit cleared. With an empty
    // list every mesh node keeps the bit.
    for (uint32_t i = 0; i < count; ++i) model->scene.nodes[i].renderFlag = 0x80;
    if (n == 0 || !names) return;
    for (uint32_t i = 0; i < count; ++i) {
        QelvPODNode& node = model->scene.nodes[i];
        if (!node.name) continue;
        for (uint32_t k = 0; k < n; ++k) {
            if (names[k] && std::strcmp(node.name, names[k]) == 0) {
                node.renderFlag = static_cast<uint8_t>(node.renderFlag & ~0x80u);
                break;
            }
        }
    }
}

void QelvModel_SetAlphaBlendingNodesWithOrder(QelvModel* model, const char* const* names, uint32_t n,
                                              const uint32_t* orders) {
    // Unlike QelvModel_SetAlphaBlendingNodes, this scans every node, not only mesh nodes, and
    // leaves the flags of unnamed nodes as they are.
    if (!model || n == 0 || !names || !model->scene.nodes) return;
    for (uint32_t i = 0; i < model->scene.nodeCount; ++i) {
        QelvPODNode& node = model->scene.nodes[i];
        if (!node.name) continue;
        for (uint32_t k = 0; k < n; ++k) {
            if (names[k] && std::strcmp(node.name, names[k]) == 0) {
                node.renderFlag = static_cast<uint8_t>(node.renderFlag & ~0x80u);
                // The order array is indexed by the node's own index.
                if (orders) node.alphaOrder = orders[i];
                break;
            }
        }
    }
}

void QelvModel_SetAlphaTestCmpValue(float threshold) {
    // The threshold goes to whichever of the two default programs, texture and skinning, exist.
    if (QelvModel_DefaultTextureProgram())
        QelvTextureShader_SetAlphaThreshold(QelvModel_DefaultTextureProgram(), threshold);
    if (QelvModel_DefaultSkinningProgram()) {
        QelvSkinningTextureShader_SetAlphaThreshold(QelvModel_DefaultSkinningProgram(), threshold);
    }
}

// Returns the opacity it replaced.
float QelvModel_SetOpacity(QelvModel* model, uint32_t node, float opacity) {
    QelvPODNode* n = nodeOf(model, node);
    if (!n) return 0.0f;
    // A negative materialIndex becomes a huge unsigned value and fails the bound check, so a node
    // without material returns 0 and nothing changes.
    const uint32_t m = static_cast<uint32_t>(n->materialIndex);
    if (m >= model->scene.materialCount || !model->scene.materials) return 0.0f;
    const float previous = model->scene.materials[m].opacity;
    model->scene.materials[m].opacity = opacity;
    return previous;
}

void QelvModel_SetOpacityR(QelvModel* model, uint32_t node, float opacity) {
    if (!model) return;
    // The root is excluded; only its descendants change.
    forSubtree(model, node, false, [&](uint32_t i) { QelvModel_SetOpacity(model, i, opacity); });
}

// The index is a material index. The replaced texture is returned and nothing is released here, so
// what happens to it is up to the caller.
QelvTexture* QelvModel_ReplaceTextureByIdx(QelvModel* model, QelvTexture* texture, uint32_t index) {
    if (!model || !model->diffuseTextures || index >= model->scene.materialCount) return nullptr;
    QelvTexture* previous = model->diffuseTextures[index];
    model->diffuseTextures[index] = texture;
    return previous;
}

QelvTexture* QelvModel_ReplaceAlphaTextureByIdx(QelvModel* model, QelvTexture* texture, uint32_t index) {
    if (!model || !model->opacityTextures || index >= model->scene.materialCount) return nullptr;
    QelvTexture* previous = model->opacityTextures[index];
    model->opacityTextures[index] = texture;
    return previous;
}

void QelvModel_SetAnimatedUVUniform(void) {}

// ---- lights and camera of the scene ----

void QelvModel_GetLight(QelvModel* model, QelvLightSet* lights) {
    if (!model || !lights) return;
    QelvPODScene* scene = &model->scene;
    // A scene without a light array gives count 0, and lights past QELV_MAX_LIGHTS are dropped.
    uint32_t count = scene->lights ? scene->lightCount : 0;
    if (count > QELV_MAX_LIGHTS) count = QELV_MAX_LIGHTS;
    lights->count = count;
    for (uint32_t i = 0; i < count; ++i) {
        QelvLight& entry = lights->lights[i];
        float position[3] = {0.0f, 0.0f, 0.0f}, direction[3] = {0.0f, 0.0f, 0.0f};
        QelvPODModel_GetLight(scene, position, direction, i);
        // A directional light shines along its direction; every other kind is
        // placed where it stands, as a point light.
        if (scene->lights[i].type == 1) {
            entry.type = QELV_LIGHT_DIRECTIONAL;
            std::memcpy(entry.position, direction, sizeof(direction));
        } else {
            entry.type = QELV_LIGHT_POINT;
            std::memcpy(entry.position, position, sizeof(position));
        }
        std::memcpy(entry.colour, scene->lights[i].colour, 3 * sizeof(float));
        // The colour's alpha is always 1.
        entry.colour[3] = 1.0f;
    }
}

int QelvModel_UpdateCamera(QelvModel* model, float* position, float* target, float* up, float* fov, uint32_t camera) {
    // up is reset to +Y even when the call fails; only the Ex getter below may overwrite it.
    if (up) QelvVec3_Set(up, 0.0f, 1.0f, 0.0f);
    if (!model || !model->scene.cameras || camera >= model->scene.cameraCount) {
        // With no such camera, fov gets kDefaultFov, about pi/4 radians, and the call returns 0.
        if (fov) *fov = kDefaultFov;
        return 0;
    }
    QelvPODScene* scene = &model->scene;
    // A camera without a target (targetIndex -1) goes through the Ex getter, which also fills up;
    // a targeted camera leaves up at +Y. Whichever getter runs, its return value is taken as the
    // field of view.
    const float value = scene->cameras[camera].targetIndex == -1
                            ? QelvPODModel_GetCameraPosEx(scene, position, target, up, camera)
                            : QelvPODModel_GetCameraPos(scene, position, target, camera);
    if (fov) *fov = value;
    return 1;
}

int QelvModel_GetCameraNearFar(QelvModel* model, float* nearPlane, float* farPlane, uint32_t camera) {
    if (!model || !model->scene.cameras || camera >= model->scene.cameraCount) return 0;
    QelvPODModel_GetCameraNearFar(&model->scene, nearPlane, farPlane, camera);
    return 1;
}

// ---- frames and nodes ----

void QelvModel_Update(QelvRuntimeContext*, QelvModel* model, float seconds) {
    if (!model) return;
    // Example with frameCount 100 and fps 30: from frame 98.5, a 0.1 s step gives 101.5, past 99,
    // so play restarts at 0. A step taking the frame below 0 jumps to 99. The overshoot is not
    // carried, and with frameCount 0 every frame becomes 0.
    const float last = static_cast<float>(model->scene.frameCount) - 1.0f;
    float frame = model->currentFrame + static_cast<float>(model->scene.fps) * seconds;
    if (frame > last) {
        frame = 0.0f;
    } else if (frame < 0.0f) {
        frame = last;
    }
    model->currentFrame = frame;
    // The scene is posed at the new frame on every call, even when the frame wrapped.
    QelvPODModel_SetFrame(&model->scene, frame);
}

int QelvModel_FindNodeIdxByName(QelvModel* model, const char* name) { return nodeIndexByName(model, name); }

void QelvModel_SetNodePosition(QelvModel* model, uint32_t node, float x, float y, float z) {
    if (model) QelvPODModel_SetNodePosition(&model->scene, node, x, y, z);
}

void QelvModel_SetNodeRotation(QelvModel* model, uint32_t node, float x, float y, float z) {
    if (model) QelvPODModel_SetNodeRotation(&model->scene, node, x, y, z);
}

void QelvModel_SetNodeScale(QelvModel* model, uint32_t node, float x, float y, float z) {
    if (model) QelvPODModel_SetNodeScale(&model->scene, node, x, y, z);
}

void QelvModel_SetNodeMatrix(QelvModel* model, uint32_t node, const float* matrix) {
    if (model) QelvPODModel_SetNodeMatrix(&model->scene, node, matrix);
}

void QelvModel_ResetNodeTransform(QelvModel* model, uint32_t node) {
    QelvPODNode* n = nodeOf(model, node);
    if (n) QelvPODModel_ResetNodeTransform(n);
}

void QelvModel_SetNodePositionByName(QelvModel* model, const char* name, float x, float y, float z) {
    const int i = nodeIndexByName(model, name);
    if (i >= 0) QelvModel_SetNodePosition(model, static_cast<uint32_t>(i), x, y, z);
}

void QelvModel_SetNodeRotationByName(QelvModel* model, const char* name, float x, float y, float z) {
    const int i = nodeIndexByName(model, name);
    if (i >= 0) QelvModel_SetNodeRotation(model, static_cast<uint32_t>(i), x, y, z);
}

void QelvModel_SetNodeScaleByName(QelvModel* model, const char* name, float x, float y, float z) {
    const int i = nodeIndexByName(model, name);
    if (i >= 0) QelvModel_SetNodeScale(model, static_cast<uint32_t>(i), x, y, z);
}

void QelvModel_SetNodeMatrixByName(QelvModel* model, const char* name, const float* matrix) {
    const int i = nodeIndexByName(model, name);
    if (i >= 0) QelvModel_SetNodeMatrix(model, static_cast<uint32_t>(i), matrix);
}

void QelvModel_GetNodeWorldMatrixByName(QelvModel* model, const char* name, float* out) {
    const int i = nodeIndexByName(model, name);
    if (i >= 0) QelvModel_GetNodeWorldMatrix(model, static_cast<uint32_t>(i), out);
}

void QelvModel_GetNodeWorldPosByName(QelvModel* model, const char* name, float* out) {
    // An absent name leaves the output as the caller preset it.
    const int i = nodeIndexByName(model, name);
    if (i >= 0) QelvModel_GetNodeWorldPos(model, static_cast<uint32_t>(i), out);
}

void QelvModel_GetNodeWorldPos(QelvModel* model, uint32_t node, float* out) {
    QelvPODNode* n = nodeOf(model, node);
    if (!n || !out) return;
    float world[16];
    // Seeded with the identity before the scene fills it in.
    QelvMatrix_Identity(world);
    QelvPODModel_GetWorldMatrix(&model->scene, world, n);
    // The world translation sits in elements 12 to 14 of the column-major matrix.
    QelvVec3_Set(out, world[12], world[13], world[14]);
}

void QelvModel_GetNodeWorldMatrix(QelvModel* model, uint32_t node, float* out) {
    QelvPODNode* n = nodeOf(model, node);
    if (!n || !out) return;
    QelvPODModel_GetWorldMatrix(&model->scene, out, n);
}

void QelvModel_SetNodeFaceTo(QelvModel* model, uint32_t node, const float* target) {
    if (!nodeOf(model, node) || !target) return;
    float position[3], d[3];
    QelvModel_GetNodeWorldPos(model, node, position);
    // d runs from the node's world position to the target.
    QelvVec3_Subtract(d, target, position);
    if (QelvVec3_DotProduct(d, d) <= 0.0f) return;  // standing on the target: no direction
    QelvVec3_Normalize(d, d);
    const float z[3] = {0.0f, 0.0f, 1.0f};
    float axis[3];
    // The axis is perpendicular to both d and +Z, and the angle is the angle between them,
    // negated, in degrees. Example: d (1,0,0) gives axis (0,-1,0) and angle -90.
    QelvVec3_CrossProduct(axis, d, z);
    const float cosine = QelvMath_ClampFloat(QelvVec3_DotProduct(d, z), -1.0f, 1.0f);
    const float angle = static_cast<float>(-std::acos(cosine) * 180.0 / QELV_PI);
    // Facing along +Z or -Z leaves the axis undefined; any axis across Z
    // serves.
    if (QelvVec3_DotProduct(axis, axis) < 1e-12f) QelvVec3_Set(axis, 0.0f, 1.0f, 0.0f);
    float rotation[16], euler[3];
    QeLvMatrix_RotateAngelAxis(rotation, angle, axis[0], axis[1], axis[2]);
    // The rotation is turned into XYZ Euler angles, which come back in radians and are converted
    // to degrees for QelvModel_SetNodeRotation. This replaces the node's rotation outright.
    QelvMatrix_ToEulerAnglesXYZ(rotation, euler);
    const float toDegrees = static_cast<float>(180.0 / QELV_PI);
    QelvModel_SetNodeRotation(model, node, euler[0] * toDegrees, euler[1] * toDegrees, euler[2] * toDegrees);
}

void QelvModel_SetNodeFaceToByName(QelvModel* model, const char* name, const float* target) {
    const int i = nodeIndexByName(model, name);
    if (i >= 0) QelvModel_SetNodeFaceTo(model, static_cast<uint32_t>(i), target);
}

// Returns -1 for a null model, otherwise whatever the scene call returns; the Enable calls below
// return 0 instead.
int QelvModel_SetNodeAnimationFrame(QelvModel* model, uint32_t node, float frame) {
    return model ? QelvPODModel_SetNodeAnimationFrame(&model->scene, node, frame) : -1;
}

int QelvModel_SetNodeAnimationFrameByName(QelvModel* model, const char* name, float frame) {
    return model ? QelvPODModel_SetNodeAnimationFrameByName(&model->scene, name, frame) : -1;
}

int QelvModel_SetMeshNodeBoneAnimationFrame(QelvModel* model, uint32_t node, float frame) {
    return model ? QelvPODModel_SetMeshNodeBoneAnimationFrame(&model->scene, node, frame) : -1;
}

int QelvModel_SetMeshNodeBoneAnimationFrameByName(QelvModel* model, const char* name, float frame) {
    return model ? QelvPODModel_SetMeshNodeBoneAnimationFrameByName(&model->scene, name, frame) : -1;
}

int QelvModel_EnableNodeRendering(QelvModel* model, uint32_t node, int enable) {
    return model ? QelvPODModel_EnableNodeRendering(&model->scene, node, enable) : 0;
}

int QelvModel_EnableNodeRenderingByName(QelvModel* model, const char* name, int enable) {
    return model ? QelvPODModel_EnableNodeRenderingByName(&model->scene, name, enable) : 0;
}

int QelvModel_EnableNodeAnimation(QelvModel* model, uint32_t node, int enable) {
    return model ? QelvPODModel_EnableNodeAnimation(&model->scene, node, enable) : 0;
}

int QelvModel_EnableNodeAnimationByName(QelvModel* model, const char* name, int enable) {
    return model ? QelvPODModel_EnableNodeAnimationByName(&model->scene, name, enable) : 0;
}

void QelvModel_SetNodeAnimationFrameR(QelvModel* model, uint32_t node, float frame) {
    if (!model) return;
    // These subtree forms include the root, unlike QelvModel_SetOpacityR.
    forSubtree(model, node, true, [&](uint32_t i) { QelvModel_SetNodeAnimationFrame(model, i, frame); });
}

void QelvModel_SetMeshNodeBoneAnimationFrameR(QelvModel* model, uint32_t node, float frame) {
    if (!model) return;
    forSubtree(model, node, true, [&](uint32_t i) { QelvModel_SetMeshNodeBoneAnimationFrame(model, i, frame); });
}

void QelvModel_EnableNodeRenderingR(QelvModel* model, uint32_t node, int enable) {
    if (!model) return;
    forSubtree(model, node, true, [&](uint32_t i) { QelvModel_EnableNodeRendering(model, i, enable); });
}

void QelvModel_EnableNodeAnimationR(QelvModel* model, uint32_t node, int enable) {
    if (!model) return;
    forSubtree(model, node, true, [&](uint32_t i) { QelvModel_EnableNodeAnimation(model, i, enable); });
}

void QelvModel_SetNodeAnimationSpeed(QelvModel* model, const char* name, float speed) {
    const int i = nodeIndexByName(model, name);
    // nodeIndexByName already rejects a null model. The speed is set only on the named node, not
    // its subtree.
    if (i >= 0) model->scene.nodes[i].animationSpeed = speed;
}

}  // extern "C"
