// Per-vertex diffuse light with a shadow map: a fragment that lies behind
// the depth the shadow map holds keeps only shadowIntensity of its diffuse
// light (its ambient light stays).
#include <GLES2/gl2.h>

#include <cstddef>

#include "QelvGLCheck.h"
#include "QelvGouraudShaders.h"
#include "QelvMath.h"
#include "QelvModel.h"
#include "QelvRuntimeContext.h"
#include "QelvTexture.h"

namespace {

// This tag goes with every GL check and the mesh draw, so errors name this module.
const char kModule[] = "qelv/src/Shaders/QelvGouraudShadowShader.cpp";

// Outside the map in s or t, where the map holds nothing (1.0), or on a
// surface turned away from the shadow light, nothing is shadowed.
const char kFragment[] =
    "uniform sampler2D sTexture;\n"
    "uniform sampler2D alphaTexture;\n"
    "uniform sampler2D shadowTexture;\n"
    "uniform lowp vec3 sceneAmbient;\n"
    "uniform lowp vec3 sceneDiffuse;\n"
    "uniform lowp float opacity;\n"
    "uniform lowp float alphaThreshold;\n"
    "uniform lowp float shadowIntensity;\n"
    "varying mediump vec2 fTexCoord;\n"
    "varying mediump vec3 fDotLColor;\n"
    "varying mediump float shadowLightNormalCos;\n"
    "varying mediump vec4 fPosInShadowSpace;\n"
    "void main()\n"
    "{\n"
    "    mediump float depth = texture2D(shadowTexture, fPosInShadowSpace.xy).r;\n"
    "    lowp float shadow = 1.0;\n"
    "    if (depth < 1.0 && fPosInShadowSpace.x >= 0.0 && fPosInShadowSpace.x <= 1.0 &&\n"
    "        fPosInShadowSpace.y >= 0.0 && fPosInShadowSpace.y <= 1.0 && shadowLightNormalCos > 0.0)\n"
    "    {\n"
    "        shadow = depth < fPosInShadowSpace.z ? shadowIntensity : 1.0;\n"
    "    }\n"
    "    lowp float materialAlpha = opacity * texture2D(alphaTexture, fTexCoord).r;\n"
    "    if (materialAlpha <= alphaThreshold) materialAlpha = 0.0;\n"
    "    gl_FragColor = texture2D(sTexture, fTexCoord) *\n"
    "                   vec4(shadow * sceneDiffuse * fDotLColor + sceneAmbient, materialAlpha);\n"
    "}\n";

// The names are in the same order as the record's location fields, from locations through
// shadowIntensity, 15 in all; the list has no "shadowFade".
const char* const kUniforms[] = {"transMatrix",       "normalMatrix", "mvpMatrix",      "lightCount",
                                 "lightType",         "lightPosDir",  "lightColor",     "sceneAmbient",
                                 "sceneDiffuse",      "opacity",      "alphaThreshold", "shadowLightDir",
                                 "shadowSpaceMatrix", "biasValue",    "shadowIntensity"};

// The texture, shadow and alpha samplers, matching the three that kFragment declares.
constexpr uint32_t kSamplers = QELV_SAMPLER_TEXTURE | QELV_SAMPLER_SHADOW | QELV_SAMPLER_ALPHA;

// The counts 3 and 15 must equal the lengths of the attribute-name and uniform lists. The vertex
// program is the one shared with the fade module.
const QelvShaderModuleSource kSource = {"QelvGouraudShadowShader",
                                        kModule,
                                        g_QelvGouraudShadowVertexSource,
                                        kFragment,
                                        g_QelvGouraudAttributeNames,
                                        3,
                                        kUniforms,
                                        15,
                                        kSamplers};

// The cast is valid because head is the record's first member.
QelvGouraudShadowShaderProgram* recordOf(QelvShaderModuleProgram* record) {
    return reinterpret_cast<QelvGouraudShadowShaderProgram*>(record);
}

}  // namespace

extern "C" {

// Gives every entry point except _Render and _DrawMesh, with locations marking where the 15
// uniform locations are stored. The header gives the creation threshold as 0.5.
QELV_SHADER_MODULE_ENTRIES(QelvGouraudShadowShader, QelvGouraudShadowShaderProgram, locations)

void QelvGouraudShadowShader_Render(QelvShaderModuleProgram* record, QelvModel* model, int node,
                                    const QelvLightSet* lights, const float* extra, const float* view,
                                    const float* projection, const QelvShadowInfo* shadow) {
    // A node that cannot be drawn returns before any GL state changes.
    QelvPODNode* n = QelvShaderModule_DrawableNode(model, node);
    if (!n) return;
    QelvGouraudShadowShaderProgram* r = recordOf(record);
    QelvShaderMaterial material;
    QelvShaderModule_GetMaterial(model, n, &material);
    // The program must be in use before any of the uploads below.
    QelvRenderState_UseProgram(r->head.program);
    QELV_GL_CHECK(kModule);
    QelvGouraudMatrices m;
    QelvGouraud_Matrices(model, n, extra, view, projection, &m);
    QelvGouraud_Upload(kModule, &r->locations, lights, &material, r->threshold, &m);
    const QelvGouraudShadowLocations shadowLocations = {r->shadowLightDir, r->shadowSpaceMatrix, r->biasValue,
                                                        r->shadowIntensity};
    // A NULL fade location and an ignored 0.0 fade, since this program has no fade uniform.
    QelvGouraud_UploadShadow(kModule, &shadowLocations, nullptr, 0.0f, shadow, m.world);
    QelvGouraud_BindShadowMap(kModule, shadow);
    QelvGouraud_BindTextures(model, n, node, &material);
    // The mesh is drawn only after the matrices, lights, shadow map and textures are all bound.
    QelvGouraudShadowShader_DrawMesh(record, model, node);
}

void QelvGouraudShadowShader_DrawMesh(QelvShaderModuleProgram*, QelvModel* model, int node) {
    QelvShaderModule_DrawPlainMesh(kModule, model, node, g_QelvGouraudAttributes, 3);
}

}  // extern "C"
