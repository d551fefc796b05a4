// Particle sets (GPU point sprites) and particle emitters (CPU particles
// drawn as billboards), with the emitter's file image.
#include "QelvParticle.h"

#include <GLES2/gl2.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "QelvGLCheck.h"
#include "QelvLog.h"
#include "QelvMath.h"
#include "QelvMemory.h"
#include "QelvRandom.h"
#include "QelvRuntimeContext.h"
#include "QelvShader.h"

namespace {

// Module name passed to every QELV_GL_CHECK in this file.
const char kModule[] = "qelv/src/QelvParticle.cpp";

// ---- the particle sets' shared program ----

// A particle moves with time until its lifetime is over, then leaves the
// view; it shrinks with the square of its remaining life.
const char kSetVertexSource[] =
    "attribute highp float a_lifetime;\n"
    "attribute highp vec3 a_startPosition;\n"
    "attribute highp vec3 a_endPosition;\n"
    "uniform highp float u_time;\n"
    "uniform highp vec3 u_centerPosition;\n"
    "uniform highp float fPSize;\n"
    "uniform highp mat4 MVPMatrix;\n"
    "varying lowp float v_lifetime;\n"
    "void main()\n"
    "{\n"
    "    if (u_time <= a_lifetime)\n"
    "    {\n"
    "        gl_Position = MVPMatrix * vec4(a_startPosition + u_time * a_endPosition + u_centerPosition, 1.0);\n"
    "    }\n"
    "    else\n"
    "    {\n"
    "        gl_Position = vec4(-10000.0, -10000.0, 0.0, 0.0);\n"
    "    }\n"
    "    v_lifetime = clamp(1.0 - u_time / a_lifetime, 0.0, 1.0);\n"
    "    gl_PointSize = v_lifetime * v_lifetime * fPSize;\n"
    "}\n";

const char kSetFragmentSource[] =
    "precision mediump float;\n"
    "uniform vec4 u_StartColor;\n"
    "uniform vec4 u_EndColor;\n"
    "uniform sampler2D s_texture;\n"
    "uniform sampler2D alphaTexture;\n"
    "varying lowp float v_lifetime;\n"
    "void main()\n"
    "{\n"
    "    float a = texture2D(alphaTexture, gl_PointCoord).r;\n"
    "    if (a <= 0.004) discard;\n"
    "    vec4 colour = (u_EndColor * (1.0 - v_lifetime) + u_StartColor * v_lifetime) *\n"
    "                  texture2D(s_texture, gl_PointCoord);\n"
    "    colour.a *= v_lifetime * a;\n"
    "    gl_FragColor = colour;\n"
    "}\n";

// Attribute names bound when the shared program is linked; buildSetProgram passes the count of 3
// alongside them.
const char* const kSetAttributes[] = {"a_lifetime", "a_startPosition", "a_endPosition"};

// Holds the one shader program shared by every particle set, together with its cached attribute
// and uniform locations. users counts the sets that currently hold the program, and the program is
// deleted when that count returns to zero.
struct SetProgram {
    GLuint vertexShader;
    GLuint fragmentShader;
    GLuint program;
    GLint lifetime, startPosition, endPosition;
    GLint time, centerPosition, pointSize, startColor, endColor, texture, alphaTexture, mvpMatrix;
    int32_t users;
};
// Zero-initialised: program 0 and users 0 mean the program has not been built yet.
SetProgram g_set = {};

// Deletes the program and shaders whose handles are non-zero, then resets every field to zero,
// including users and the cached locations, so the next Create builds the program afresh.
void deleteSetProgram() {
    // A program deleted while current stays alive on a conforming driver.
    QelvRenderState_UseProgram(0);
    if (g_set.program) glDeleteProgram(g_set.program);
    QELV_GL_CHECK(kModule);
    if (g_set.vertexShader) glDeleteShader(g_set.vertexShader);
    QELV_GL_CHECK(kModule);
    if (g_set.fragmentShader) glDeleteShader(g_set.fragmentShader);
    QELV_GL_CHECK(kModule);
    g_set = SetProgram{};
}

// Compiles both shaders, links them and caches every location. On a link failure it logs the
// error, deletes everything and returns -1. A location of -1 is skipped by the attribute helpers
// below, and GL ignores uniform calls made with location -1.
int buildSetProgram() {
    QelvShader_Create(&g_set.vertexShader, kSetVertexSource, GL_VERTEX_SHADER);
    QelvShader_Create(&g_set.fragmentShader, kSetFragmentSource, GL_FRAGMENT_SHADER);
    char log[QELV_SHADER_ERROR_TEXT];
    if (QelvShader_CreateProgram(&g_set.program, g_set.vertexShader, g_set.fragmentShader, kSetAttributes, 3, log) !=
        0) {
        QelvError(QELV_LOG_TAG, "<QelvParticleSet_Create> link failed: %s", log);
        deleteSetProgram();
        return -1;
    }
    const GLuint p = g_set.program;
    g_set.lifetime = glGetAttribLocation(p, "a_lifetime");
    g_set.startPosition = glGetAttribLocation(p, "a_startPosition");
    g_set.endPosition = glGetAttribLocation(p, "a_endPosition");
    g_set.time = glGetUniformLocation(p, "u_time");
    g_set.centerPosition = glGetUniformLocation(p, "u_centerPosition");
    g_set.pointSize = glGetUniformLocation(p, "fPSize");
    g_set.startColor = glGetUniformLocation(p, "u_StartColor");
    g_set.endColor = glGetUniformLocation(p, "u_EndColor");
    g_set.texture = glGetUniformLocation(p, "s_texture");
    g_set.alphaTexture = glGetUniformLocation(p, "alphaTexture");
    g_set.mvpMatrix = glGetUniformLocation(p, "MVPMatrix");
    QELV_GL_CHECK(kModule);
    return 0;
}

// Points one attribute into the interleaved particle records. The stride is one whole record, so
// each vertex reads the same field of the next particle. A location of -1 means the attribute is
// inactive, and it is skipped.
void enableSetAttribute(GLint location, GLint components, const float* data) {
    if (location < 0) return;
    glVertexAttribPointer(static_cast<GLuint>(location), components, GL_FLOAT, GL_FALSE,
                          sizeof(QelvParticleSetParticle), data);
    QELV_GL_CHECK(kModule);
    glEnableVertexAttribArray(static_cast<GLuint>(location));
    QELV_GL_CHECK(kModule);
}

void disableSetAttribute(GLint location) {
    if (location < 0) return;
    glDisableVertexAttribArray(static_cast<GLuint>(location));
    QELV_GL_CHECK(kModule);
}

// ---- emitter ----

// Whether Update writes its per-particle trace line.
int g_traceLines = 1;

// A random value in [a, b], or a when the range is empty.
float randomIn(float a, float b) { return a < b ? GetRandomFloatByRange(a, b) : a; }

// An index in 0 .. n - 1, random only when there is a choice.
int randomIndex(int n) { return n >= 2 ? GetRandomInt(0, n - 1) : 0; }

// A count read from outside, held to the table it indexes.
int clampCount(int32_t n, int32_t max) { return n < 0 ? 0 : (n > max ? max : n); }

// Fills the next free slot, particles[particleCount], from the emitter's ranges and then
// increments the count. The caller must check the slot limit first, as Update does. Each value is
// drawn independently within its [min, max] range.
void spawn(QelvParticleEmitter* e) {
    QelvParticleEx* p = &e->particles[e->particleCount];
    // Zeroing first leaves every field that is not assigned below, such as reserved, at zero.
    std::memset(p, 0, sizeof(*p));
    p->active = 1;
    p->age = 0.0f;
    // A negative lifeMin or lifeMax gives a lifetime of -1, which QelvParticleEx_Update treats as
    // a particle that never expires. Otherwise, lifeMin 5 and lifeMax 6 give a lifetime between 5
    // and 6.
    p->lifetime = (e->lifeMin < 0.0f || e->lifeMax < 0.0f) ? -1.0f : randomIn(e->lifeMin, e->lifeMax);
    // An emitter with colorCount 0 still reads colors[0], because the index is then 0.
    const int colour = randomIndex(clampCount(e->colorCount, QELV_EMITTER_MAX_COLORS));
    std::memcpy(p->color, e->colors[colour], sizeof(p->color));
    p->opacity = e->startOpacity;
    p->startOpacity = e->startOpacity;
    p->endOpacity = e->endOpacity;
    for (int a = 0; a < 3; ++a) p->scale[a] = randomIn(e->scaleMin[a], e->scaleMax[a]);
    p->scaleFactor = e->scaleFactor;
    p->rotation[0] = randomIn(e->rotationMin[0], e->rotationMax[0]);
    p->rotation[1] = randomIn(e->rotationMin[1], e->rotationMax[1]);
    p->rotation[2] =
        e->rotationMax[2] != 0.0f ? GetRandomFloatByRange(e->rotationMin[2], e->rotationMax[2]) : e->rotationMin[2];
    for (int a = 0; a < 3; ++a) {
        p->spin[a] = randomIn(e->spinMin[a], e->spinMax[a]);
        p->spinAccel[a] = randomIn(e->spinAccelMin[a], e->spinAccelMax[a]);
        p->velocity[a] = randomIn(e->velocityMin[a], e->velocityMax[a]);
        p->accel[a] = randomIn(e->accelMin[a], e->accelMax[a]);
        p->position[a] = e->position[a];
        // The offset is (2r - 1) * jitter, where r is the value from GetRandomFloat; for example,
        // r = 0.75 and a jitter of 4 move the start by +2 on that axis.
        if (e->positionJitter[a] > 0.0f) p->position[a] += (2.0f * GetRandomFloat() - 1.0f) * e->positionJitter[a];
    }
    QelvParticleTextureSet* set =
        &e->textureSets[randomIndex(clampCount(e->textureSetCount, QELV_EMITTER_MAX_TEXTURE_SETS))];
    p->textureSet = set;
    const int frames = clampCount(set->frameCount, QELV_EMITTER_MAX_FRAMES);
    // Only looping sets with two or more frames start on a random frame; every other set starts on
    // frame 0.
    p->frame = (set->loop != 0 && frames >= 2) ? GetRandomInt(0, frames - 1) : 0;
    p->frameStart = 0.0f;
    // A failed allocation leaves the particle without a billboard: it lives
    // and moves, but is not drawn.
    p->billboard = QelvBillboard_Create(set->textures[0]);
    ++e->particleCount;
}

// ---- the file image: 11 326 little-endian words ----

class WordWriter {
public:
    // Appends 32-bit words in order, with no bound check, so the buffer must be large enough for
    // everything ToWords writes.
    explicit WordWriter(uint32_t* words) : words_(words) {}
    void i(int32_t v) { words_[n_++] = static_cast<uint32_t>(v); }
    void u(uint32_t v) { words_[n_++] = v; }
    // Floats are stored by their bit pattern, so reading one back gives the identical value, NaN
    // included.
    void f(float v) {
        uint32_t w;
        std::memcpy(&w, &v, 4);
        words_[n_++] = w;
    }
    void f(const float* v, int count) {
        for (int k = 0; k < count; ++k) f(v[k]);
    }
    // Pointers mean nothing outside the process that wrote them.
    void pointer() { words_[n_++] = 0; }
    uint32_t count() const { return n_; }

private:
    uint32_t* words_;
    uint32_t n_ = 0;
};

// Reads words in the order WordWriter wrote them. FromWords must mirror ToWords field by field,
// because the image carries no tags and one missed word shifts every later field.
class WordReader {
public:
    explicit WordReader(const uint32_t* words) : words_(words) {}
    int32_t i() { return static_cast<int32_t>(words_[n_++]); }
    uint32_t u() { return words_[n_++]; }
    float f() {
        float v;
        std::memcpy(&v, &words_[n_++], 4);
        return v;
    }
    void f(float* v, int count) {
        for (int k = 0; k < count; ++k) v[k] = f();
    }
    // Steps over a word without using it, for the pointer slots of the image.
    void skip() { ++n_; }
    uint32_t count() const { return n_; }

private:
    const uint32_t* words_;
    uint32_t n_ = 0;
};

}  // namespace

extern "C" {

// ---- particle set ----

uint32_t QelvParticleSet_Program(void) { return g_set.program; }

// Number of sets that were created and not yet released.
int32_t QelvParticleSet_ProgramUsers(void) { return g_set.users; }

// Only the first user builds the shared program. A new set starts inactive with white start and
// end colours. The point-size uniform lives in the shared program and Draw does not set it, so it
// holds the value from whichever set was created last.
int QelvParticleSet_Create(QelvParticleSet* set, QelvTexture* texture, QelvTexture* alphaTexture, int32_t particleCount,
                           float pointSize, float duration) {
    if (!set) return -1;
    // Zeroing first means a failed Create leaves particles null, so a later Release on that set
    // does nothing.
    std::memset(set, 0, sizeof(*set));
    if (particleCount < 0) return -1;
    if (g_set.users == 0 && g_set.program == 0 && buildSetProgram() != 0) return -1;
    // A set that counts as a user always holds a buffer (an empty set one
    // record), so that Release can tell a created set from a cleared one.
    const size_t records = particleCount > 0 ? static_cast<size_t>(particleCount) : 1u;
    set->particles = static_cast<QelvParticleSetParticle*>(QelvMemory_Alloc(records * sizeof(QelvParticleSetParticle)));
    if (!set->particles) {
        // If this set would have been the first user, the program just built is deleted again,
        // which keeps users 0 meaning no program.
        if (g_set.users == 0) deleteSetProgram();
        return -1;
    }
    std::memset(set->particles, 0, records * sizeof(QelvParticleSetParticle));
    ++g_set.users;
    set->texture = texture;
    set->alphaTexture = alphaTexture;
    set->particleCount = particleCount;
    set->pointSize = pointSize;
    set->duration = duration;
    set->time = 0.0f;
    set->active = 0;
    for (int c = 0; c < 4; ++c) {
        set->startColor[c] = 1.0f;
        set->endColor[c] = 1.0f;
    }
    QelvRenderState_UseProgram(g_set.program);
    glUniform1f(g_set.pointSize, pointSize);
    QELV_GL_CHECK(kModule);
    return 0;
}

// Gives the caller the record array to fill in. A released set returns -1.
int QelvParticleSet_GetBuffer(QelvParticleSet* set, QelvParticleSetParticle** buffer, int32_t* count) {
    if (!set || !set->particles) return -1;
    if (buffer) *buffer = set->particles;
    if (count) *count = set->particleCount;
    return 0;
}

// Restarts the set from time 0; Update and Draw do nothing until this has been called.
void QelvParticleSet_Trigger(QelvParticleSet* set) {
    if (!set) return;
    set->time = 0.0f;
    set->active = 1;
}

// Advances time by dt. Once time reaches the duration, the set deactivates, calls onFinished with
// (set, 1, 0) and returns without recomputing the matrix. Otherwise the MVP becomes projection
// times view, times the model matrix when one is given. Without a camera, the previous MVP is
// kept.
void QelvParticleSet_Update(QelvParticleSet* set, float dt, QelvCamera* camera, const float* modelMatrix) {
    if (!set || !set->active) return;
    QelvRenderState_UseProgram(g_set.program);
    set->time += dt;
    if (set->time >= set->duration) {
        set->active = 0;
        if (set->onFinished) set->onFinished(set, 1, 0);
        return;
    }
    if (!camera) return;
    QelvMatrix_Multiply(set->mvpMatrix, camera->projection, camera->view);
    if (modelMatrix) QelvMatrix_Multiply(set->mvpMatrix, set->mvpMatrix, modelMatrix);
}

// Sets every uniform on the shared program for this set. The sampler uniforms 0 and 3 match the
// texture units bound below. Depth writes are turned off while the points are drawn and turned
// back on afterwards.
void QelvParticleSet_Draw(QelvParticleSet* set) {
    if (!set || !set->active || !set->particles || g_set.program == 0) return;
    QelvRenderState_UseProgram(g_set.program);
    glUniformMatrix4fv(g_set.mvpMatrix, 1, GL_FALSE, set->mvpMatrix);
    QELV_GL_CHECK(kModule);
    glUniform3fv(g_set.centerPosition, 1, set->centerPosition);
    QELV_GL_CHECK(kModule);
    glUniform1f(g_set.time, set->time);
    QELV_GL_CHECK(kModule);
    glUniform1i(g_set.texture, 0);
    QELV_GL_CHECK(kModule);
    glUniform1i(g_set.alphaTexture, 3);
    QELV_GL_CHECK(kModule);
    glUniform4fv(g_set.startColor, 1, set->startColor);
    QELV_GL_CHECK(kModule);
    glUniform4fv(g_set.endColor, 1, set->endColor);
    QELV_GL_CHECK(kModule);
    QelvTexture_Set(set->texture, 0);
    QelvTexture_Set(set->alphaTexture, 3);
    QELV_GL_CHECK(kModule);
    QelvRenderer_SetZWrite(0);
    QELV_GL_CHECK(kModule);
    // The record is read as floats: lifetime at offset 0, the next three floats as a_endPosition
    // and the three after them as a_startPosition. The shader adds u_time times a_endPosition to
    // the start, so start (0, 0, 0), end (1, 2, 0) and time 0.5 put the point at (0.5, 1, 0) plus
    // the centre.
    const float* base = &set->particles[0].lifetime;
    enableSetAttribute(g_set.lifetime, 1, base);
    enableSetAttribute(g_set.endPosition, 3, base + 1);
    enableSetAttribute(g_set.startPosition, 3, base + 4);
    glDrawArrays(GL_POINTS, 0, set->particleCount);
    QELV_GL_CHECK(kModule);
    disableSetAttribute(g_set.lifetime);
    disableSetAttribute(g_set.endPosition);
    disableSetAttribute(g_set.startPosition);
    QelvRenderer_SetZWrite(1);
    QelvRenderer_SetZTestFunc(3);
    QELV_GL_CHECK(kModule);
}

// A null particles pointer marks a set that is released or was never created, so a second Release
// cannot decrement users twice.
void QelvParticleSet_Release(QelvParticleSet* set) {
    if (!set || !set->particles) return;
    QelvMemory_Free(set->particles);
    set->particles = nullptr;
    set->active = 0;
    if (g_set.users > 0 && --g_set.users == 0) deleteSetProgram();
}

// ---- emitter ----

void QelvParticle_SetTraceLines(int enabled) { g_traceLines = enabled ? 1 : 0; }

// The defaults are: emitting with no time limit, one white colour, one single-frame set with the
// default texture, and an upward spread of velocities with a constant downward acceleration of 98
// on y.
QelvParticleEmitter* QelvParticleEmitter_Create(void) {
    QelvParticleEmitter* e = static_cast<QelvParticleEmitter*>(QelvMemory_Alloc(sizeof(QelvParticleEmitter)));
    if (!e) return nullptr;
    std::memset(e, 0, sizeof(*e));
    e->emitting = 1;
    // Update treats a negative emitTime as endless emission, 0 as stop at once and a positive
    // value as a countdown in dt units.
    e->emitTime = -1.0f;
    e->rateMin = 0.5f;
    e->rateMax = 0.8f;
    e->lifeMin = 5.0f;
    e->lifeMax = 6.0f;
    for (int c = 0; c < 4; ++c) e->colors[0][c] = 1.0f;
    e->colorCount = 1;
    e->startOpacity = 1.0f;
    e->endOpacity = 0.0f;
    for (int a = 0; a < 3; ++a) {
        e->scaleMin[a] = 1.0f;
        e->scaleMax[a] = 1.0f;
    }
    e->scaleFactor = 1.0f;
    QelvVec3_Set(e->velocityMin, -80.0f, 300.0f, -80.0f);
    QelvVec3_Set(e->velocityMax, 80.0f, 400.0f, 80.0f);
    QelvVec3_Set(e->accelMin, 0.0f, -98.0f, 0.0f);
    QelvVec3_Set(e->accelMax, 0.0f, -98.0f, 0.0f);
    e->textureSets[0].textures[0] = Qelvtexture_GetDefault();
    e->textureSets[0].frameCount = 1;
    e->textureSetCount = 1;
    e->particleCount = 0;
    // The rate is drawn once here and drawn again each time the accumulator reaches 1.
    e->rate = randomIn(e->rateMin, e->rateMax);
    e->rateAccumulator = 0.0f;
    return e;
}

// Releases the billboards of the live particles, then frees the emitter block itself.
void QelvParticleEmitter_Release(QelvParticleEmitter* emitter) {
    if (!emitter) return;
    const int live = clampCount(emitter->particleCount, QELV_EMITTER_PARTICLE_SLOTS);
    for (int i = 0; i < live; ++i) {
        if (emitter->particles[i].billboard) QelvBillboard_Release(emitter->particles[i].billboard);
        emitter->particles[i].billboard = nullptr;
    }
    QelvMemory_Free(emitter);
}

// Age advances last, so opacity and frame use the age from the start of the step. With start
// opacity 1, end opacity 0, lifetime 4 and age 1, the opacity is 0.75. A negative lifetime keeps
// the opacity at the midpoint, and the particle never expires.
void QelvParticleEx_Update(QelvParticleEx* p, float dt) {
    if (!p || !p->active) return;
    if (p->lifetime < 0.0f) {
        p->opacity = (p->startOpacity + p->endOpacity) * 0.5f;
    } else if (p->lifetime <= p->age) {
        p->active = 0;
        return;
    } else {
        p->opacity = p->startOpacity + (p->endOpacity - p->startOpacity) * p->age / p->lifetime;
    }
    // The scale factor is applied once per call regardless of dt, so 0.9 over ten calls gives
    // about 0.35 times the scale.
    for (int a = 0; a < 3; ++a) p->scale[a] *= p->scaleFactor;
    for (int a = 0; a < 3; ++a) {
        p->spin[a] += dt * p->spinAccel[a];
        p->rotation[a] += dt * p->spin[a];
    }
    // Velocity is updated before position: with acceleration -98, dt 0.1 and velocity 300, the
    // velocity becomes 290.2 and the position moves by 29.02.
    for (int a = 0; a < 3; ++a) {
        p->velocity[a] += dt * p->accel[a];
        p->position[a] += dt * p->velocity[a];
    }
    const QelvParticleTextureSet* set = p->textureSet;
    // The frame advances by at most one per call. frameStart moves by frameTime rather than to the
    // current age, so leftover time carries into the next frame. A non-looping set stays on its
    // last frame.
    if (set && set->frameCount >= 1 && p->age - p->frameStart >= set->frameTime) {
        if (p->frame < set->frameCount - 1) {
            ++p->frame;
        } else if (set->loop != 0) {
            p->frame = 0;
        }
        p->frameStart += set->frameTime;
    }
    p->age += dt;
}

// Updates the live particles while compacting them to the front, and releases the billboards of
// particles that were already inactive. A particle that expires during this step is kept until the
// next call. Emission then follows, and the third argument is not used.
void QelvParticleEmitter_Update(QelvParticleEmitter* e, float dt, void*) {
    if (!e) return;
    const int live = clampCount(e->particleCount, QELV_EMITTER_MAX_PARTICLES);
    int kept = 0;
    for (int i = 0; i < live; ++i) {
        QelvParticleEx* p = &e->particles[i];
        if (g_traceLines) QelvLog("Emitter", "particles=%d, Active=%d", live, p->active);
        if (p->active) {
            QelvParticleEx_Update(p, dt);
            // The struct copy moves the billboard pointer as well. The slot left behind lies
            // beyond the new count, so Release, which frees billboards only up to the count, does
            // not free it twice.
            if (kept != i) e->particles[kept] = *p;
            ++kept;
        } else {
            if (p->billboard) QelvBillboard_Release(p->billboard);
            p->billboard = nullptr;
        }
    }
    e->particleCount = kept;
    if (!e->emitting) return;

    // The rate is counted per call, not per second: at 0.6, the accumulator goes 0.6, then 1.2,
    // which spawns one particle and leaves 0.2.
    e->rateAccumulator += e->rate;
    if (e->rateAccumulator >= 1.0f) {
        // Counted in floats: a damaged rate must not turn into an undefined
        // integer conversion; the slot limit ends the loop.
        const float whole = std::floor(e->rateAccumulator);
        e->rateAccumulator -= whole;
        e->rate = randomIn(e->rateMin, e->rateMax);
        for (float n = 0.0f; n < whole && e->particleCount < QELV_EMITTER_MAX_PARTICLES; n += 1.0f) spawn(e);
    }

    // A positive emitTime counts down by dt, and emission stops once it reaches zero or below.
    if (e->emitTime > 0.0f) {
        e->emitTime -= dt;
        if (e->emitTime <= 0.0f) e->emitting = 0;
    } else if (e->emitTime == 0.0f) {
        e->emitting = 0;
    }
}

// Copies each particle's scale, rotation, position and opacity into its billboard and draws it.
// The frame texture is set only for sets with more than one frame. Depth writes stay off for the
// whole loop and are turned back on afterwards.
void QelvParticleEmitter_Draw(QelvParticleEmitter* e, QelvCamera* camera) {
    if (!e) return;
    const int live = clampCount(e->particleCount, QELV_EMITTER_MAX_PARTICLES);
    if (!e->emitting && live == 0) return;
    QelvLog("Particle emitter", "Particle Count = %d", live);
    glDepthMask(GL_FALSE);
    for (int i = 0; i < live; ++i) {
        QelvParticleEx* p = &e->particles[i];
        QelvBillboard* b = p->billboard;
        if (!b) continue;
        b->scaleX = p->scale[0];
        b->scaleY = p->scale[1];
        b->reserved2 = p->scale[2];
        std::memcpy(b->rotation, p->rotation, sizeof(b->rotation));
        std::memcpy(b->position, p->position, sizeof(b->position));
        b->opacity = p->opacity;
        const QelvParticleTextureSet* set = p->textureSet;
        if (set && set->frameCount > 1 && p->frame >= 0 && p->frame < QELV_EMITTER_MAX_FRAMES) {
            QelvBillboard_SetTexture(b, set->textures[p->frame]);
        }
        QelvBillboard_Draw(b, camera);
    }
    glDepthMask(GL_TRUE);
}

// Writes the whole emitter in a fixed order, including every slot of the colour, texture-set and
// particle arrays whatever the counts are, so the image always has the same length. Pointers are
// written as 0.
void QelvParticleEmitter_ToWords(const QelvParticleEmitter* e, uint32_t* words) {
    WordWriter w(words);
    w.i(e->emitting);
    w.f(e->emitTime);
    w.f(e->rateMin);
    w.f(e->rateMax);
    w.f(e->lifeMin);
    w.f(e->lifeMax);
    for (int c = 0; c < QELV_EMITTER_MAX_COLORS; ++c) w.f(e->colors[c], 4);
    w.i(e->colorCount);
    w.f(e->startOpacity);
    w.f(e->endOpacity);
    w.f(e->scaleMin, 3);
    w.f(e->scaleMax, 3);
    w.f(e->scaleFactor);
    w.f(e->rotationMin, 3);
    w.f(e->rotationMax, 3);
    w.f(e->spinMin, 3);
    w.f(e->spinMax, 3);
    w.f(e->spinAccelMin, 3);
    w.f(e->spinAccelMax, 3);
    w.f(e->position, 3);
    w.f(e->positionJitter, 3);
    w.f(e->velocityMin, 3);
    w.f(e->velocityMax, 3);
    w.f(e->accelMin, 3);
    w.f(e->accelMax, 3);
    for (const QelvParticleTextureSet& s : e->textureSets) {
        for (int k = 0; k < QELV_EMITTER_MAX_FRAMES; ++k) w.pointer();
        w.i(s.frameCount);
        w.f(s.frameTime);
        w.i(s.loop);
    }
    w.i(e->textureSetCount);
    for (const QelvParticleEx& p : e->particles) {
        w.i(p.active);
        w.f(p.age);
        w.f(p.lifetime);
        w.f(p.color, 4);
        w.f(p.opacity);
        w.f(p.startOpacity);
        w.f(p.endOpacity);
        w.f(p.scale, 3);
        w.f(p.scaleFactor);
        w.f(p.rotation, 3);
        w.f(p.spin, 3);
        w.f(p.spinAccel, 3);
        w.f(p.position, 3);
        w.f(p.velocity, 3);
        w.f(p.accel, 3);
        w.pointer();
        w.i(p.frame);
        w.f(p.frameStart);
        w.pointer();
        w.u(p.reserved);
    }
    w.i(e->particleCount);
    w.f(e->rate);
    w.f(e->rateAccumulator);
}

// Fills e from an image laid out exactly as ToWords writes it. The counts are checked only after
// the whole image is read, because every fixed array is read in full anyway. On failure it returns
// -1, with e filled. Particle textureSet and billboard pointers come back null.
int QelvParticleEmitter_FromWords(const uint32_t* words, QelvParticleEmitter* e) {
    std::memset(e, 0, sizeof(*e));
    WordReader r(words);
    e->emitting = r.i();
    e->emitTime = r.f();
    e->rateMin = r.f();
    e->rateMax = r.f();
    e->lifeMin = r.f();
    e->lifeMax = r.f();
    for (int c = 0; c < QELV_EMITTER_MAX_COLORS; ++c) r.f(e->colors[c], 4);
    e->colorCount = r.i();
    e->startOpacity = r.f();
    e->endOpacity = r.f();
    r.f(e->scaleMin, 3);
    r.f(e->scaleMax, 3);
    e->scaleFactor = r.f();
    r.f(e->rotationMin, 3);
    r.f(e->rotationMax, 3);
    r.f(e->spinMin, 3);
    r.f(e->spinMax, 3);
    r.f(e->spinAccelMin, 3);
    r.f(e->spinAccelMax, 3);
    r.f(e->position, 3);
    r.f(e->positionJitter, 3);
    r.f(e->velocityMin, 3);
    r.f(e->velocityMax, 3);
    r.f(e->accelMin, 3);
    r.f(e->accelMax, 3);
    // Texture pointers of the file belong to the process that wrote it: every
    // frame of every set becomes the default texture.
    QelvTexture* fallback = Qelvtexture_GetDefault();
    for (QelvParticleTextureSet& s : e->textureSets) {
        for (int k = 0; k < QELV_EMITTER_MAX_FRAMES; ++k) {
            r.skip();
            s.textures[k] = fallback;
        }
        s.frameCount = r.i();
        s.frameTime = r.f();
        s.loop = r.i();
    }
    e->textureSetCount = r.i();
    for (QelvParticleEx& p : e->particles) {
        p.active = r.i();
        p.age = r.f();
        p.lifetime = r.f();
        r.f(p.color, 4);
        p.opacity = r.f();
        p.startOpacity = r.f();
        p.endOpacity = r.f();
        r.f(p.scale, 3);
        p.scaleFactor = r.f();
        r.f(p.rotation, 3);
        r.f(p.spin, 3);
        r.f(p.spinAccel, 3);
        r.f(p.position, 3);
        r.f(p.velocity, 3);
        r.f(p.accel, 3);
        r.skip();
        p.textureSet = nullptr;
        p.frame = r.i();
        p.frameStart = r.f();
        r.skip();
        p.billboard = nullptr;
        p.reserved = r.u();
    }
    r.skip();  // the particle count: a read emitter starts without live particles
    e->particleCount = 0;
    e->rate = r.f();
    e->rateAccumulator = r.f();

    if (e->colorCount < 0 || e->colorCount > QELV_EMITTER_MAX_COLORS) return -1;
    if (e->textureSetCount < 0 || e->textureSetCount > QELV_EMITTER_MAX_TEXTURE_SETS) return -1;
    for (int s = 0; s < e->textureSetCount; ++s) {
        const int32_t frames = e->textureSets[s].frameCount;
        if (frames < 0 || frames > QELV_EMITTER_MAX_FRAMES) return -1;
    }
    return 0;
}

// Returns -2 for a null argument, and -1 for a failed allocation, open, short write or close. The
// words are turned into little-endian bytes in place; this works because word i is read before its
// own four bytes, i * 4 to i * 4 + 3, are overwritten. For example, 0x11223344 becomes 44 33 22
// 11.
int QelvParticleEmitter_WriteToBinFile(QelvParticleEmitter* emitter, const char* path) {
    if (!emitter || !path) return -2;
    uint32_t* words = static_cast<uint32_t*>(QelvMemory_Alloc(QELV_EMITTER_FILE_BYTES));
    if (!words) return -1;
    QelvParticleEmitter_ToWords(emitter, words);
    uint8_t* bytes = reinterpret_cast<uint8_t*>(words);
    for (uint32_t i = 0; i < QELV_EMITTER_FILE_WORDS; ++i) {
        const uint32_t v = words[i];
        bytes[i * 4] = static_cast<uint8_t>(v);
        bytes[i * 4 + 1] = static_cast<uint8_t>(v >> 8);
        bytes[i * 4 + 2] = static_cast<uint8_t>(v >> 16);
        bytes[i * 4 + 3] = static_cast<uint8_t>(v >> 24);
    }
    FILE* file = std::fopen(path, "wb");
    if (!file) {
        QelvMemory_Free(words);
        return -1;
    }
    const size_t written = std::fwrite(bytes, 1, QELV_EMITTER_FILE_BYTES, file);
    const int closed = std::fclose(file);
    QelvMemory_Free(words);
    return (written == QELV_EMITTER_FILE_BYTES && closed == 0) ? 0 : -1;
}

// A missing, unreadable or short file returns null. The bytes are decoded into host-order words in
// place, in the same way WriteToBinFile encoded them.
QelvParticleEmitter* QelvParticleEmitter_CreateFromBinFile(const char* path) {
    if (!path) return nullptr;
    FILE* file = std::fopen(path, "rb");
    if (!file) return nullptr;
    uint8_t* bytes = static_cast<uint8_t*>(QelvMemory_Alloc(QELV_EMITTER_FILE_BYTES));
    if (!bytes) {
        std::fclose(file);
        return nullptr;
    }
    const size_t got = std::fread(bytes, 1, QELV_EMITTER_FILE_BYTES, file);
    std::fclose(file);
    QelvParticleEmitter* e = nullptr;
    if (got == QELV_EMITTER_FILE_BYTES) {
        uint32_t* words = reinterpret_cast<uint32_t*>(bytes);
        for (uint32_t i = 0; i < QELV_EMITTER_FILE_WORDS; ++i) {
            const uint8_t* b = bytes + i * 4;
            const uint32_t v = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                               (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
            words[i] = v;
        }
        e = static_cast<QelvParticleEmitter*>(QelvMemory_Alloc(sizeof(QelvParticleEmitter)));
        // A failed allocation of e also returns null, since e stays null. On a count check failure
        // the error is logged and the half-filled emitter is freed.
        if (e && QelvParticleEmitter_FromWords(words, e) != 0) {
            QelvError("Particle emitter", "<QelvParticleEmitter_CreateFromBinFile> %s: counts out of range", path);
            QelvMemory_Free(e);
            e = nullptr;
        }
    }
    QelvMemory_Free(bytes);
    return e;
}

}  // extern "C"
