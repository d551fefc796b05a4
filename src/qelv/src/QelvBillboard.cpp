// Billboards and their shared program.
#include "QelvBillboard.h"

#include <GLES2/gl2.h>

#include <cmath>
#include <cstring>

#include "QelvMath.h"
#include "QelvMemory.h"
#include "QelvRuntimeContext.h"
#include "QelvShader.h"

namespace {

// Vertex stage: passes the texture coordinate through and places the vertex by the
// model-view-projection matrix that Draw sets for each billboard.
const char kVertexShader[] =
    "attribute highp vec4 inVertex;\n"
    "attribute mediump vec2 inTexCoord;\n"
    "uniform highp mat4 mvpMatrix;\n"
    "varying mediump vec2 fTexCoord;\n"
    "void main()\n"
    "{\n"
    "    fTexCoord = inTexCoord;\n"
    "    gl_Position = mvpMatrix * inVertex;\n"
    "}\n";

// Fragment stage: alpha is opacity times the texel's alpha, forced to 0 at or below
// alphaThreshold, and the colour is the texel's unchanged. Example: opacity 0.5 and texel alpha
// 0.001 give 0.0005, which Draw's threshold of 0.001 turns to 0.
const char kFragmentShader[] =
    "precision mediump float;\n"
    "uniform sampler2D sTexture;\n"
    "uniform lowp float opacity;\n"
    "uniform lowp float alphaThreshold;\n"
    "varying mediump vec2 fTexCoord;\n"
    "void main()\n"
    "{\n"
    "    lowp vec4 texel = texture2D(sTexture, fTexCoord);\n"
    "    lowp float alpha = opacity * texel.a;\n"
    "    if (alpha <= alphaThreshold) alpha = 0.0;\n"
    "    gl_FragColor = vec4(texel.rgb, alpha);\n"
    "}\n";

const char* const kAttributes[] = {"inVertex", "inTexCoord"};

// The quad: a unit square in the XY plane, drawn as one strip.
const float g_BB_Vertices[12] = {-0.5f, 0.5f, 0.0f, 0.5f, 0.5f, 0.0f, -0.5f, -0.5f, 0.0f, 0.5f, -0.5f, 0.0f};
const float g_BB_UVs[8] = {0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f};
// Order in which Draw's strip visits the four vertices above, read as unsigned bytes.
const uint8_t g_BB_indices[4] = {0, 2, 1, 3};

// The shared program, while at least one billboard lives.
GLuint g_BillboardVShader = 0;
GLuint g_BillboardFShader = 0;
GLuint g_BillboardShaderProgramID = 0;
// Attribute and uniform locations, queried at each program build and reused by every Draw.
GLint g_BillboardInPosLoc = 0;
GLint g_BillboardUVLoc = 0;
GLint g_BillboardMvpMatrixLoc = -1;
GLint g_BillboardOpacityLoc = -1;
GLint g_BillboardAlphaThresholdLoc = -1;
GLint g_BillboardTextureLoc = -1;
// Live billboards: Create builds the program when this is 0, and Release deletes it when the count
// returns to 0.
int32_t g_BillboardCount = 0;
// Axes set at each program build; yawTowards measures turning from g_VecNormal, the +Z axis.
float g_VecUp[3] = {0.0f, 0.0f, 0.0f};
float g_VecNormal[3] = {0.0f, 0.0f, 0.0f};

// Each shader and the program are made only while their name is 0, so a call after Release zeroed
// them builds everything again. The locations are queried after linking because GL hands them out
// only for a linked program.
void buildProgram() {
    if (g_BillboardVShader == 0) QelvShader_Create(&g_BillboardVShader, kVertexShader, GL_VERTEX_SHADER);
    if (g_BillboardFShader == 0) QelvShader_Create(&g_BillboardFShader, kFragmentShader, GL_FRAGMENT_SHADER);
    if (g_BillboardShaderProgramID != 0) return;
    char errorText[QELV_SHADER_ERROR_TEXT];
    QelvShader_CreateProgram(&g_BillboardShaderProgramID, g_BillboardVShader, g_BillboardFShader, kAttributes, 2,
                             errorText);
    g_BillboardInPosLoc = glGetAttribLocation(g_BillboardShaderProgramID, "inVertex");
    g_BillboardUVLoc = glGetAttribLocation(g_BillboardShaderProgramID, "inTexCoord");
    g_BillboardMvpMatrixLoc = glGetUniformLocation(g_BillboardShaderProgramID, "mvpMatrix");
    g_BillboardOpacityLoc = glGetUniformLocation(g_BillboardShaderProgramID, "opacity");
    g_BillboardAlphaThresholdLoc = glGetUniformLocation(g_BillboardShaderProgramID, "alphaThreshold");
    g_BillboardTextureLoc = glGetUniformLocation(g_BillboardShaderProgramID, "sTexture");
    QelvVec3_Set(g_VecUp, 0.0f, 1.0f, 0.0f);
    QelvVec3_Set(g_VecNormal, 0.0f, 0.0f, 1.0f);
}

QelvTexture* textureOf(QelvTexture* texture) { return texture ? texture : Qelvtexture_GetDefault(); }

// acos in degrees as the billboards have always turned (with 3.14 for pi);
// 0 when the cosine is outside [-1, 1) or undefined.
float angleOf(float cosine) {
    // The negated test also sends NaN to 0, since every comparison with NaN is false; a cosine of
    // 1 gives 0, as acos would.
    if (!(cosine >= -1.0f && cosine < 1.0f)) return 0.0f;
    // Example: cosine 0 gives acos 1.5708, times 180 and divided by 3.14, about 90.05 degrees.
    return static_cast<float>(std::acos(cosine) * 180.0 / 3.14);
}

// Yaw about Y from +Z to the horizontal direction flat. The Y part of (0,0,1) × flat is flat's x,
// so flat (1,0,0) gives about +90 and (-1,0,0) about -90.
float yawTowards(const float* flat) {
    float yaw = angleOf(QelvVec3_DotProduct(g_VecNormal, flat));
    float cross[3];
    QelvVec3_CrossProduct(cross, g_VecNormal, flat);
    return cross[1] < 0.0f ? -yaw : yaw;
}

}  // namespace

extern "C" {

uint32_t QelvBillboard_Program(void) { return g_BillboardShaderProgramID; }

int32_t QelvBillboard_LiveCount(void) { return g_BillboardCount; }

// memset leaves position and rotation at zero. The texture is set after it so that width and
// height come from the texture, or from the default one.
QelvBillboard* QelvBillboard_Create(QelvTexture* texture) {
    QelvBillboard* b = static_cast<QelvBillboard*>(QelvMemory_Alloc(sizeof(QelvBillboard)));
    if (!b) return nullptr;
    std::memset(b, 0, sizeof(*b));
    QelvBillboard_SetTexture(b, texture);
    b->scaleX = 1.0f;
    b->scaleY = 1.0f;
    b->reserved2 = 1.0f;
    b->mode = QELV_BILLBOARD_SCREEN;
    b->opacity = 1.0f;
    // The program is built before the count rises, so only a billboard created while none lives
    // builds it.
    if (g_BillboardCount == 0) buildProgram();
    ++g_BillboardCount;
    return b;
}

// The texture is stored as given, NULL included, so Draw keeps resolving it to the default; the
// size is taken from the resolved texture.
void QelvBillboard_SetTexture(QelvBillboard* billboard, QelvTexture* texture) {
    if (!billboard) return;
    const QelvTexture* t = textureOf(texture);
    billboard->texture = texture;
    billboard->width = static_cast<float>(t->width);
    billboard->height = static_cast<float>(t->height);
    billboard->reserved1 = 1.0f;
}

void QelvBillboard_Draw(QelvBillboard* billboard, QelvCamera* camera) {
    if (!billboard || !camera) return;
    QelvTexture* texture = textureOf(billboard->texture);
    // Quad sides in world units are texture pixels times scale; a 64-pixel texture at scale 0.5
    // gives 32.
    const float sx = billboard->width * billboard->scaleX;
    const float sy = billboard->height * billboard->scaleY;
    float scale[16], rotation[16], m[16];
    QelvMatrix_Scale(scale, sx, sy, 1.0f);

    if (billboard->mode == QELV_BILLBOARD_CAMERA || billboard->mode == QELV_BILLBOARD_CAMERA_Y) {
        float d[3], dir[3], flat[3];
        // d points from the billboard to the camera: dir keeps its height for the pitch, and flat
        // drops it for the yaw.
        QelvVec3_Subtract(d, camera->position, billboard->position);
        QelvVec3_Normalize(dir, d);
        d[1] = 0.0f;
        QelvVec3_Normalize(flat, d);
        const float yaw = yawTowards(flat);
        float ry[16], rz[16];
        QelvMatrix_RotateY(ry, yaw);
        QelvMatrixRotateZ(rz, billboard->rotation[2]);
        // The billboard's own Z rotation is applied first, then the yaw toward the camera.
        QelvMatrix_Multiply(rotation, ry, rz);
        if (billboard->mode == QELV_BILLBOARD_CAMERA) {
            // Pitch is the angle between the horizontal and the full direction, negative when the
            // camera is below; rx is applied after the yaw.
            float pitch = angleOf(QelvVec3_DotProduct(flat, dir));
            if (dir[1] < 0.0f) pitch = -pitch;
            float rx[16];
            QelvMatrixRotateX(rx, pitch);
            QelvMatrix_Multiply(rotation, rx, rotation);
        }
    } else {
        // Used by OWN_ROTATION, and by the two screen modes before their overwrite below.
        QelvMatrix_RotateXYZ(rotation, billboard->rotation[0], billboard->rotation[1], billboard->rotation[2]);
    }

    float world[16], mv[16], mvp[16];
    QelvMatrix_Multiply(m, rotation, scale);
    QelvMatrix_Translate(world, billboard->position[0], billboard->position[1], billboard->position[2]);
    QelvMatrix_Multiply(world, world, m);
    // mv is view times translation times rotation times scale.
    QelvMatrix_Multiply(mv, camera->view, world);
    // Column-major, as glUniformMatrix4fv with GL_FALSE reads it. SCREEN replaces the first three
    // columns by the scale alone, so the quad lies parallel to the screen at its view-space
    // position in column four. SCREEN_UP keeps column two, the view-rotated up axis, and resets
    // the X and Z columns.
    if (billboard->mode == QELV_BILLBOARD_SCREEN) {
        mv[0] = sx;
        mv[1] = mv[2] = mv[4] = mv[6] = mv[8] = mv[9] = 0.0f;
        mv[5] = sy;
        mv[10] = 1.0f;
    } else if (billboard->mode == QELV_BILLBOARD_SCREEN_UP) {
        mv[0] = sx;
        mv[1] = mv[2] = 0.0f;
        mv[8] = mv[9] = 0.0f;
        mv[10] = 1.0f;
    }
    QelvMatrix_Multiply(mvp, camera->projection, mv);

    QelvRenderState_UseProgram(g_BillboardShaderProgramID);
    glUniform1f(g_BillboardOpacityLoc, billboard->opacity);
    // Fragments whose alpha is at or below 0.001 are written with alpha 0.
    glUniform1f(g_BillboardAlphaThresholdLoc, 0.001f);
    glUniformMatrix4fv(g_BillboardMvpMatrixLoc, 1, GL_FALSE, mvp);
    glUniform1i(g_BillboardTextureLoc, 0);
    QelvRenderState_ActiveTexture(GL_TEXTURE0);
    QelvRenderState_Bind(GL_TEXTURE_2D, texture->glTexture);
    QelvTexture_Set(texture, 0);

    // Client-side arrays need no buffer objects bound.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    const GLuint pos = static_cast<GLuint>(g_BillboardInPosLoc);
    const GLuint uv = static_cast<GLuint>(g_BillboardUVLoc);
    glEnableVertexAttribArray(pos);
    glEnableVertexAttribArray(uv);
    // Strides of 12 and 8 bytes are three and two floats: the arrays are tightly packed.
    glVertexAttribPointer(pos, 3, GL_FLOAT, GL_FALSE, 12, g_BB_Vertices);
    glVertexAttribPointer(uv, 2, GL_FLOAT, GL_FALSE, 8, g_BB_UVs);
    // Culling is off for the quad so it shows from either side, and it is switched on afterwards
    // whatever its state was before.
    glDisable(GL_CULL_FACE);
    glDrawElements(GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_BYTE, g_BB_indices);
    glEnable(GL_CULL_FACE);
    // The arrays are disabled again so they don't stay enabled for draws with other programs.
    glDisableVertexAttribArray(pos);
    glDisableVertexAttribArray(uv);
}

// Only the struct is freed; its texture is not. When the count reaches 0, the names are zeroed so
// that the next Create rebuilds the program through buildProgram.
void QelvBillboard_Release(QelvBillboard* billboard) {
    if (!billboard) return;
    QelvMemory_Free(billboard);
    if (g_BillboardCount > 0) --g_BillboardCount;
    if (g_BillboardCount == 0) {
        if (g_BillboardShaderProgramID) glDeleteProgram(g_BillboardShaderProgramID);
        if (g_BillboardVShader) glDeleteShader(g_BillboardVShader);
        if (g_BillboardFShader) glDeleteShader(g_BillboardFShader);
        g_BillboardShaderProgramID = 0;
        g_BillboardVShader = 0;
        g_BillboardFShader = 0;
    }
}

}  // extern "C"
