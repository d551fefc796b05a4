// What the lit plain modules share: node matrices, the common uploads, the
// texture rule, the shadow modules' vertex program, and the table through
// which the generic calls reach the family by kind.
#include "QelvGouraudShaders.h"

#include <GLES2/gl2.h>

#include <cstring>

#include "QelvGLCheck.h"
#include "QelvMath.h"
#include "QelvModel.h"
#include "QelvRuntimeContext.h"
#include "QelvTexture.h"

namespace {

// Builds one module's generic call table from its four entry points, in the order create, release,
// set threshold, get threshold; each table sits in this anonymous namespace, so other files reach
// it only through QelvGouraudShaders_ModuleOf.
#define QELV_GOURAUD_OPS(Name)                                                                              \
    const QelvShaderModuleOps k##Name = {&Name##_CreateProgram, &Name##_Release, &Name##_SetAlphaThreshold, \
                                         &Name##_GetAlphaThreshold};

// One table per module of the family, five in all; _SetupProgram, _Render and _DrawMesh are not in
// the tables, and _Render is reached through the record instead.
QELV_GOURAUD_OPS(QelvGouraudShader)
QELV_GOURAUD_OPS(QelvGouraudShadowShader)
QELV_GOURAUD_OPS(QelvGouraudNormalMapShader)
QELV_GOURAUD_OPS(QelvGouraudSpecularShader)
QELV_GOURAUD_OPS(QelvGouraudShadowExtShader)

#undef QELV_GOURAUD_OPS

}  // namespace

extern "C" {

// The shadow modules' vertex program: per-vertex diffuse light as in the
// plain module, plus the position in the shadow map's space (its depth
// lowered by the bias) and how much the surface faces the shadow light.
const char g_QelvGouraudShadowVertexSource[] =
    "attribute highp vec3 inVertex;\n"
    "attribute highp vec3 inNormal;\n"
    "attribute mediump vec2 inTexCoord;\n"
    "uniform highp mat4 transMatrix;\n"
    "uniform highp mat4 mvpMatrix;\n"
    "uniform highp mat3 normalMatrix;\n"
    "uniform highp int lightCount;\n"
    "uniform highp int lightType[4];\n"
    "uniform highp vec3 lightPosDir[4];\n"
    "uniform highp vec4 lightColor[4];\n"
    "uniform highp mat4 shadowSpaceMatrix;\n"
    "uniform lowp float biasValue;\n"
    "uniform lowp vec3 shadowLightDir;\n"
    "varying mediump vec2 fTexCoord;\n"
    "varying mediump vec3 fDotLColor;\n"
    "varying mediump float shadowLightNormalCos;\n"
    "varying mediump vec4 fPosInShadowSpace;\n"
    "highp vec3 toLight(highp int type, highp vec3 posDir, highp vec3 position)\n"
    "{\n"
    "    return type == 0 ? normalize(posDir - position) : normalize(-posDir);\n"
    "}\n"
    "mediump vec3 lightDiffuse(highp int type, highp vec3 posDir, highp vec4 colour, highp vec3 position,\n"
    "                          highp vec3 normal)\n"
    "{\n"
    "    return clamp(dot(normal, toLight(type, posDir, position)), 0.0, 1.0) * colour.rgb;\n"
    "}\n"
    "void main()\n"
    "{\n"
    "    highp vec3 position = (transMatrix * vec4(inVertex, 1.0)).xyz;\n"
    "    highp vec3 normal = normalize(normalMatrix * inNormal);\n"
    "    fDotLColor = vec3(0.0);\n"
    "    if (lightCount > 0)\n"
    "        fDotLColor += lightDiffuse(lightType[0], lightPosDir[0], lightColor[0], position, normal);\n"
    "    if (lightCount > 1)\n"
    "        fDotLColor += lightDiffuse(lightType[1], lightPosDir[1], lightColor[1], position, normal);\n"
    "    if (lightCount > 2)\n"
    "        fDotLColor += lightDiffuse(lightType[2], lightPosDir[2], lightColor[2], position, normal);\n"
    "    shadowLightNormalCos = dot(normal, normalize(-shadowLightDir));\n"
    "    fPosInShadowSpace = shadowSpaceMatrix * vec4(inVertex, 1.0);\n"
    "    fPosInShadowSpace.z -= biasValue;\n"
    "    fTexCoord = inTexCoord;\n"
    "    gl_Position = mvpMatrix * vec4(inVertex, 1.0);\n"
    "}\n";

// Parallel to the name list below: entry i of one pairs with entry i of the other, and both
// modules' sources and their DrawMesh calls pass the count 3 alongside.
const uint8_t g_QelvGouraudAttributes[3] = {QELV_ATTRIB_POSITION, QELV_ATTRIB_NORMAL, QELV_ATTRIB_TEXCOORD};
const char* const g_QelvGouraudAttributeNames[3] = {"inVertex", "inNormal", "inTexCoord"};

// Callers must check for NULL: any kind outside 7, 8, 9, 10 and 17 answers nullptr rather than
// some default module.
const QelvShaderModuleOps* QelvGouraudShaders_ModuleOf(uint32_t kind) {
    switch (kind) {
        case 7:
            return &kQelvGouraudShader;
        case 8:
            return &kQelvGouraudShadowShader;
        case 9:
            return &kQelvGouraudNormalMapShader;
        case 10:
            return &kQelvGouraudSpecularShader;
        case 17:
            return &kQelvGouraudShadowExtShader;
        default:
            return nullptr;
    }
}

// Fills all three matrices of out; the world matrix it computes is also what the shadow uploads
// multiply into shadow space.
void QelvGouraud_Matrices(QelvModel* model, QelvPODNode* node, const float* extra, const float* view,
                          const float* projection, QelvGouraudMatrices* out) {
    // Writes out->mvp and out->world first, because the normal matrix below is derived from
    // out->world.
    QelvShaderModule_NodeMatrices(model, node, extra, view, projection, out->mvp, out->world);
    // Normals follow the inverse transpose, so non-uniform scales keep them
    // perpendicular to their surfaces.
    float upper[9], inverse[9];
    // Keeps only the world matrix's 3x3 part, dropping the translation that normals must not take.
    // For a world that scales x by 2, the normal matrix scales x by 0.5.
    QelvMatrix3_ConstructorFromMatrix(upper, out->world);
    QelvMatrix3_Inverse(inverse, upper);
    QelvMatrix3_Transpose(out->normal, inverse);
}

// The uniforms apply to whichever program is in use, so each caller runs
// QelvRenderState_UseProgram before this. The uploads go in the order of the first eleven location
// fields, each checked under the caller's module name.
void QelvGouraud_Upload(const char* module, const QelvGouraudLocations* l, const QelvLightSet* lights,
                        const QelvShaderMaterial* material, float threshold, const QelvGouraudMatrices* m) {
    // A NULL set or a count of 0 leaves the diffuse sum at zero in the vertex program, so only
    // texture x ambient remains.
    QelvShaderModule_UploadLights(module, lights, l->lightCount, l->lightType, l->lightPosDir, l->lightColor);
    glUniform3fv(l->sceneAmbient, 1, material->ambient);
    QELV_GL_CHECK(module);
    glUniform3fv(l->sceneDiffuse, 1, material->diffuse);
    QELV_GL_CHECK(module);
    // The material opacity is scaled by the global alpha: 0.8 x 0.5 gives 0.4. Against the default
    // threshold of 0.5, that fragment gets alpha 0 in the fragment program.
    glUniform1f(l->opacity, material->opacity * g_fQelvGlobalAlpha);
    QELV_GL_CHECK(module);
    glUniform1f(l->alphaThreshold, threshold);
    QELV_GL_CHECK(module);
    glUniformMatrix4fv(l->transMatrix, 1, GL_FALSE, m->world);
    QELV_GL_CHECK(module);
    glUniformMatrix3fv(l->normalMatrix, 1, GL_FALSE, m->normal);
    QELV_GL_CHECK(module);
    glUniformMatrix4fv(l->mvpMatrix, 1, GL_FALSE, m->mvp);
    QELV_GL_CHECK(module);
}

// Only the plain shadow module passes a NULL fadeLocation, since its program declares no
// "shadowFade".
void QelvGouraud_UploadShadow(const char* module, const QelvGouraudShadowLocations* l, const int32_t* fadeLocation,
                              float fade, const QelvShadowInfo* shadow, const float* world) {
    // Without a shadow record the node is drawn unshadowed: full intensity
    // and a white map.
    float shadowSpace[16];
    if (shadow) {
        // The vertex program multiplies the raw model-space vertex by shadowSpaceMatrix, so the
        // node's world matrix has to be folded in here.
        QelvMatrix_Multiply(shadowSpace, shadow->shadowMatrix, world);
    } else {
        QelvMatrix_Identity(shadowSpace);
    }
    // With this direction, shadowLightNormalCos becomes the normal's dot with (0, 1, 0), so only
    // upward-facing surfaces pass that test.
    static const float kNoDirection[3] = {0.0f, -1.0f, 0.0f};
    glUniform3fv(l->shadowLightDir, 1, shadow ? shadow->lightDirection : kNoDirection);
    QELV_GL_CHECK(module);
    glUniformMatrix4fv(l->shadowSpaceMatrix, 1, GL_FALSE, shadowSpace);
    QELV_GL_CHECK(module);
    glUniform1f(l->biasValue, shadow ? shadow->bias : 0.0f);
    QELV_GL_CHECK(module);
    // Intensity 1 makes the plain module's shadow factor 1 whatever the map holds. The fade
    // module's factor also clamps to 1 for any non-negative fade.
    glUniform1f(l->shadowIntensity, shadow ? shadow->intensity : 1.0f);
    QELV_GL_CHECK(module);
    if (fadeLocation) {
        glUniform1f(*fadeLocation, fade);
        QELV_GL_CHECK(module);
    }
}

// Called after the uniform uploads and before the textures of QelvGouraud_BindTextures.
void QelvGouraud_BindShadowMap(const char* module, const QelvShadowInfo* shadow) {
    if (shadow) {
        QelvRenderState_ActiveTexture(GL_TEXTURE2);
        QelvRenderState_Bind(GL_TEXTURE_2D, shadow->shadowTexture);
        QELV_GL_CHECK(module);
    } else {
        QelvTexture_Set(nullptr, 2);
    }
}

// Binds the opacity texture before the diffuse one; both take the material read by the render
// function.
void QelvGouraud_BindTextures(QelvModel* model, QelvPODNode* node, int nodeIndex, const QelvShaderMaterial* material) {
    QelvShaderModule_BindOpacity(model, node, material, 1);
    QelvShaderModule_BindDiffuse(model, nodeIndex, material, 1, 1);
}

}  // extern "C"
