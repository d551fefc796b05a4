// Diffuse light per vertex from up to three lights.
#include <GLES2/gl2.h>

#include <cstddef>

#include "QelvGLCheck.h"
#include "QelvGouraudShaders.h"
#include "QelvModel.h"
#include "QelvRuntimeContext.h"

namespace {

// Module path used by the GL error checks and the shared module calls.
const char kModule[] = "qelv/src/Shaders/QelvGouraudShader.cpp";

// Light type 0 is a point light, lit along the direction from the vertex to its position. Any
// other type is directional, lit along the negated vector. Only slots 0 to 2 are read, so a
// lightCount above 3 still lights with three. lightCount is declared in this stage only, so its
// highp needs no match in the fragment stage.
const char kVertex[] =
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
    "varying mediump vec2 fTexCoord;\n"
    "varying mediump vec3 fDotLColor;\n"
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
    "    fTexCoord = inTexCoord;\n"
    "    gl_Position = mvpMatrix * vec4(inVertex, 1.0);\n"
    "}\n";

// The final colour is the texture times the diffuse scaled by sceneDiffuse plus ambient. Alpha is
// opacity times the alpha texture, set to 0 when it is at or below alphaThreshold.
const char kFragment[] =
    "uniform sampler2D sTexture;\n"
    "uniform sampler2D alphaTexture;\n"
    "uniform lowp vec3 sceneAmbient;\n"
    "uniform lowp vec3 sceneDiffuse;\n"
    "uniform lowp float opacity;\n"
    "uniform lowp float alphaThreshold;\n"
    "varying mediump vec2 fTexCoord;\n"
    "varying mediump vec3 fDotLColor;\n"
    "void main()\n"
    "{\n"
    "    lowp float materialAlpha = opacity * texture2D(alphaTexture, fTexCoord).r;\n"
    "    if (materialAlpha <= alphaThreshold) materialAlpha = 0.0;\n"
    "    gl_FragColor =\n"
    "        texture2D(sTexture, fTexCoord) * vec4(sceneDiffuse * fDotLColor + sceneAmbient, materialAlpha);\n"
    "}\n";

// Same order as the normal-map program; QelvGouraud_Upload fills both through the shared
// locations.
const char* const kUniforms[] = {"transMatrix",  "normalMatrix", "mvpMatrix",     "lightCount",
                                 "lightType",    "lightPosDir",  "lightColor",    "sceneAmbient",
                                 "sceneDiffuse", "opacity",      "alphaThreshold"};

// Texture and alpha samplers only; there is no normal map.
constexpr uint32_t kSamplers = QELV_SAMPLER_TEXTURE | QELV_SAMPLER_ALPHA;

// Takes the shared Gouraud attribute names, three of them. The count must match the three kinds
// DrawMesh passes.
const QelvShaderModuleSource kSource = {
    "QelvGouraudShader", kModule, kVertex, kFragment, g_QelvGouraudAttributeNames, 3, kUniforms, 11, kSamplers};

// Valid only because head is at the start of the Gouraud record.
QelvGouraudShaderProgram* recordOf(QelvShaderModuleProgram* record) {
    return reinterpret_cast<QelvGouraudShaderProgram*>(record);
}

}  // namespace

extern "C" {

QELV_SHADER_MODULE_ENTRIES(QelvGouraudShader, QelvGouraudShaderProgram, locations)

void QelvGouraudShader_Render(QelvShaderModuleProgram* record, QelvModel* model, int node, const QelvLightSet* lights,
                              const float* extra, const float* view, const float* projection, const QelvShadowInfo*) {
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
    // Textures are bound after the uniforms are uploaded and before the draw.
    QelvGouraud_BindTextures(model, n, node, &material);
    QelvGouraudShader_DrawMesh(record, model, node);
}

// Uses the shared attribute kinds, which pair by index with g_QelvGouraudAttributeNames.
void QelvGouraudShader_DrawMesh(QelvShaderModuleProgram*, QelvModel* model, int node) {
    QelvShaderModule_DrawPlainMesh(kModule, model, node, g_QelvGouraudAttributes, 3);
}

}  // extern "C"
