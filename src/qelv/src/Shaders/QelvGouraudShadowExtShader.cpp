// Per-vertex diffuse light with a shadow that lightens with the depth
// behind its caster: shadowIntensity + (depth behind) x shadowFade,
// clamped to 0-1; with fade 0 it is the plain shadow module.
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
const char kModule[] = "qelv/src/Shaders/QelvGouraudShadowExtShader.cpp";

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
    "uniform lowp float shadowFade;\n"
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
    "        if (depth < fPosInShadowSpace.z)\n"
    "            shadow = clamp(shadowIntensity + (fPosInShadowSpace.z - depth) * shadowFade, 0.0, 1.0);\n"
    "    }\n"
    "    lowp float materialAlpha = opacity * texture2D(alphaTexture, fTexCoord).r;\n"
    "    if (materialAlpha <= alphaThreshold) materialAlpha = 0.0;\n"
    "    gl_FragColor = texture2D(sTexture, fTexCoord) *\n"
    "                   vec4(shadow * sceneDiffuse * fDotLColor + sceneAmbient, materialAlpha);\n"
    "}\n";

// The names are in the same order as the record's int32 location fields, from locations through
// shadowFade, 16 in all. Adding a uniform means adding a field at the matching place.
const char* const kUniforms[] = {"transMatrix",       "normalMatrix", "mvpMatrix",       "lightCount",
                                 "lightType",         "lightPosDir",  "lightColor",      "sceneAmbient",
                                 "sceneDiffuse",      "opacity",      "alphaThreshold",  "shadowLightDir",
                                 "shadowSpaceMatrix", "biasValue",    "shadowIntensity", "shadowFade"};

// The texture, shadow and alpha samplers: the three that kFragment reads.
constexpr uint32_t kSamplers = QELV_SAMPLER_TEXTURE | QELV_SAMPLER_SHADOW | QELV_SAMPLER_ALPHA;

// The counts 3 and 16 must equal the lengths of g_QelvGouraudAttributeNames and kUniforms.
const QelvShaderModuleSource kSource = {"QelvGouraudShadowExtShader",
                                        kModule,
                                        g_QelvGouraudShadowVertexSource,
                                        kFragment,
                                        g_QelvGouraudAttributeNames,
                                        3,
                                        kUniforms,
                                        16,
                                        kSamplers};

// The cast is valid because head is the record's first member.
QelvGouraudShadowExtShaderProgram* recordOf(QelvShaderModuleProgram* record) {
    return reinterpret_cast<QelvGouraudShadowExtShaderProgram*>(record);
}

}  // namespace

extern "C" {

// This is written out by hand rather than taken from the entries macro because fade, besides
// threshold, needs its starting value. The offset of locations tells the generic creator where to
// write the 16 uniform locations.
QelvShaderModuleProgram* QelvGouraudShadowExtShader_CreateProgram(void) {
    QelvShaderModuleProgram* record = QelvShaderModule_Create(&kSource, sizeof(QelvGouraudShadowExtShaderProgram),
                                                              offsetof(QelvGouraudShadowExtShaderProgram, locations),
                                                              &QelvGouraudShadowExtShader_Render);
    if (record) {
        recordOf(record)->threshold = 0.5f;
        // A fade of 1.0: with intensity 0.3 and a fragment 0.2 behind the stored depth, the shadow
        // factor is 0.3 + 0.2 x 1.0 = 0.5. With fade 0 it stays 0.3.
        recordOf(record)->fade = 1.0f;
    }
    return record;
}

// It supplies the remaining common entry points, with locations as the first location field.
QELV_SHADER_MODULE_COMMON_ENTRIES(QelvGouraudShadowExtShader, QelvGouraudShadowExtShaderProgram, locations)

void QelvGouraudShadowExtShader_Render(QelvShaderModuleProgram* record, QelvModel* model, int node,
                                       const QelvLightSet* lights, const float* extra, const float* view,
                                       const float* projection, const QelvShadowInfo* shadow) {
    // A node that cannot be drawn returns before any program, uniform or texture is touched.
    QelvPODNode* n = QelvShaderModule_DrawableNode(model, node);
    if (!n) return;
    QelvGouraudShadowExtShaderProgram* r = recordOf(record);
    QelvShaderMaterial material;
    QelvShaderModule_GetMaterial(model, n, &material);
    // Must come before the uploads, which apply to the program in use.
    QelvRenderState_UseProgram(r->head.program);
    QelvGouraudMatrices m;
    QelvGouraud_Matrices(model, n, extra, view, projection, &m);
    QelvGouraud_Upload(kModule, &r->locations, lights, &material, r->threshold, &m);
    const QelvGouraudShadowLocations shadowLocations = {r->shadowLightDir, r->shadowSpaceMatrix, r->biasValue,
                                                        r->shadowIntensity};
    // Unlike the plain shadow module, it passes the fade's location, so the stored fade goes up
    // with each draw.
    QelvGouraud_UploadShadow(kModule, &shadowLocations, &r->shadowFade, r->fade, shadow, m.world);
    QelvGouraud_BindShadowMap(kModule, shadow);
    QelvGouraud_BindTextures(model, n, node, &material);
    QelvGouraudShadowExtShader_DrawMesh(record, model, node);
}

// It only stores the value; the GPU sees it at this record's next _Render.
void QelvGouraudShadowExtShader_SetShadowFade(QelvShaderModuleProgram* record, float fade) {
    recordOf(record)->fade = fade;
}

float QelvGouraudShadowExtShader_GetShadowFade(QelvShaderModuleProgram* record) { return recordOf(record)->fade; }

// The record is unused here; the mesh is drawn with the three shared attributes.
void QelvGouraudShadowExtShader_DrawMesh(QelvShaderModuleProgram*, QelvModel* model, int node) {
    QelvShaderModule_DrawPlainMesh(kModule, model, node, g_QelvGouraudAttributes, 3);
}

}  // extern "C"
