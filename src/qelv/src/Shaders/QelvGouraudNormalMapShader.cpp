// Diffuse light per pixel from up to three lights, with the normal taken
// from a tangent-space normal map on unit 1 (the blank map, which keeps
// the interpolated normal, unless the node draw callback binds another).
#include <GLES2/gl2.h>

#include <cstddef>

#include "QelvGLCheck.h"
#include "QelvGouraudShaders.h"
#include "QelvModel.h"
#include "QelvRuntimeContext.h"
#include "QelvTexture.h"

namespace {

// Module path used by the GL error checks and the shared module calls.
const char kModule[] = "qelv/src/Shaders/QelvGouraudNormalMapShader.cpp";

// "lightCount" is declared by both stages, so both give it one precision
// (medium): conforming drivers refuse to link a uniform whose precisions
// differ between the stages.
const char kVertex[] =
    "attribute highp vec3 inVertex;\n"
    "attribute mediump vec3 inTangent;\n"
    "attribute mediump vec3 inBiNormal;\n"
    "attribute mediump vec3 inNormal;\n"
    "attribute mediump vec2 inTexCoord;\n"
    "uniform highp mat4 transMatrix;\n"
    "uniform highp mat4 mvpMatrix;\n"
    "uniform highp mat3 normalMatrix;\n"
    "uniform mediump int lightCount;\n"
    "uniform highp int lightType[4];\n"
    "uniform highp vec3 lightPosDir[4];\n"
    "varying mediump vec2 fTexCoord;\n"
    "varying mediump vec3 fLightDir[4];\n"
    "varying mediump vec3 worldTangent;\n"
    "varying mediump vec3 worldBiNormal;\n"
    "varying mediump vec3 worldNormal;\n"
    "highp vec3 toLight(highp int type, highp vec3 posDir, highp vec3 position)\n"
    "{\n"
    "    return type == 0 ? normalize(posDir - position) : normalize(-posDir);\n"
    "}\n"
    "void main()\n"
    "{\n"
    "    highp vec3 position = (transMatrix * vec4(inVertex, 1.0)).xyz;\n"
    "    fLightDir[0] = vec3(0.0);\n"
    "    fLightDir[1] = vec3(0.0);\n"
    "    fLightDir[2] = vec3(0.0);\n"
    "    fLightDir[3] = vec3(0.0);\n"
    "    if (lightCount > 0) fLightDir[0] = toLight(lightType[0], lightPosDir[0], position);\n"
    "    if (lightCount > 1) fLightDir[1] = toLight(lightType[1], lightPosDir[1], position);\n"
    "    if (lightCount > 2) fLightDir[2] = toLight(lightType[2], lightPosDir[2], position);\n"
    "    worldTangent = normalize(normalMatrix * inTangent);\n"
    "    worldBiNormal = normalize(normalMatrix * inBiNormal);\n"
    "    worldNormal = normalize(normalMatrix * inNormal);\n"
    "    fTexCoord = inTexCoord;\n"
    "    gl_Position = mvpMatrix * vec4(inVertex, 1.0);\n"
    "}\n";

const char kFragment[] =
    "uniform sampler2D sTexture;\n"
    "uniform sampler2D sNormalMap;\n"
    "uniform sampler2D alphaTexture;\n"
    "uniform lowp vec3 sceneAmbient;\n"
    "uniform lowp vec3 sceneDiffuse;\n"
    "uniform lowp float opacity;\n"
    "uniform lowp float alphaThreshold;\n"
    "uniform mediump int lightCount;\n"
    "uniform mediump vec4 lightColor[4];\n"
    "varying mediump vec2 fTexCoord;\n"
    "varying mediump vec3 fLightDir[4];\n"
    "varying mediump vec3 worldTangent;\n"
    "varying mediump vec3 worldBiNormal;\n"
    "varying mediump vec3 worldNormal;\n"
    "void main()\n"
    "{\n"
    "    mediump vec3 texel = texture2D(sNormalMap, fTexCoord).grb;\n"
    "    mediump vec3 normal = mat3(worldTangent, worldBiNormal, worldNormal) * normalize((texel - 0.5) * 2.0);\n"
    "    mediump vec3 diffuse = vec3(0.0);\n"
    "    if (lightCount > 0) diffuse += clamp(dot(normal, fLightDir[0]), 0.0, 1.0) * lightColor[0].rgb;\n"
    "    if (lightCount > 1) diffuse += clamp(dot(normal, fLightDir[1]), 0.0, 1.0) * lightColor[1].rgb;\n"
    "    if (lightCount > 2) diffuse += clamp(dot(normal, fLightDir[2]), 0.0, 1.0) * lightColor[2].rgb;\n"
    "    lowp float materialAlpha = opacity * texture2D(alphaTexture, fTexCoord).r;\n"
    "    if (materialAlpha <= alphaThreshold) materialAlpha = 0.0;\n"
    "    gl_FragColor = texture2D(sTexture, fTexCoord) * vec4(sceneDiffuse * diffuse + sceneAmbient, materialAlpha);\n"
    "}\n";

// Paired by index with kAttributeKinds: position, tangent, binormal, normal, texture coordinate.
const char* const kAttributes[] = {"inVertex", "inTangent", "inBiNormal", "inNormal", "inTexCoord"};
const uint8_t kAttributeKinds[5] = {QELV_ATTRIB_POSITION, QELV_ATTRIB_TANGENT, QELV_ATTRIB_BINORMAL, QELV_ATTRIB_NORMAL,
                                    QELV_ATTRIB_TEXCOORD};
// Same names and order as the plain Gouraud program, so both fill their locations through the one
// QelvGouraud_Upload.
const char* const kUniforms[] = {"transMatrix",  "normalMatrix", "mvpMatrix",     "lightCount",
                                 "lightType",    "lightPosDir",  "lightColor",    "sceneAmbient",
                                 "sceneDiffuse", "opacity",      "alphaThreshold"};

// Adds the normal map to the texture and alpha samplers that the plain Gouraud program uses.
constexpr uint32_t kSamplers = QELV_SAMPLER_TEXTURE | QELV_SAMPLER_NORMAL_MAP | QELV_SAMPLER_ALPHA;

// The counts 5 and 11 must equal the lengths of kAttributes and kUniforms.
const QelvShaderModuleSource kSource = {
    "QelvGouraudNormalMapShader", kModule, kVertex, kFragment, kAttributes, 5, kUniforms, 11, kSamplers};

// Valid only because head is at the start of the Gouraud record.
QelvGouraudShaderProgram* recordOf(QelvShaderModuleProgram* record) {
    return reinterpret_cast<QelvGouraudShaderProgram*>(record);
}

}  // namespace

extern "C" {

QELV_SHADER_MODULE_ENTRIES(QelvGouraudNormalMapShader, QelvGouraudShaderProgram, locations)

void QelvGouraudNormalMapShader_Render(QelvShaderModuleProgram* record, QelvModel* model, int node,
                                       const QelvLightSet* lights, const float* extra, const float* view,
                                       const float* projection, const QelvShadowInfo*) {
    // Returns without drawing when the node is not drawable.
    QelvPODNode* n = QelvShaderModule_DrawableNode(model, node);
    if (!n) return;
    QelvGouraudShaderProgram* r = recordOf(record);
    QelvShaderMaterial material;
    QelvShaderModule_GetMaterial(model, n, &material);
    // Made current before the upload, since glUniform writes to the current program.
    QelvRenderState_UseProgram(r->head.program);
    QelvGouraudMatrices m;
    QelvGouraud_Matrices(model, n, extra, view, projection, &m);
    QelvGouraud_Upload(kModule, &r->locations, lights, &material, r->threshold, &m);
    // The blank map is bound to unit 1 before the node's textures. The later bind can then replace
    // it, and a node without its own map keeps the interpolated normal.
    QelvTexture_SetBlankNormalMap(1);
    QelvGouraud_BindTextures(model, n, node, &material);
    QelvGouraudNormalMapShader_DrawMesh(record, model, node);
}

// Feeds all five attribute kinds, in the order of kAttributeKinds.
void QelvGouraudNormalMapShader_DrawMesh(QelvShaderModuleProgram*, QelvModel* model, int node) {
    QelvShaderModule_DrawPlainMesh(kModule, model, node, kAttributeKinds, 5);
}

}  // extern "C"
