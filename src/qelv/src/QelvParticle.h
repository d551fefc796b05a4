/* Two independent particle systems for hosts.
 *
 * The particle set is a GPU point-sprite burst: the caller fills a buffer
 * of particles (lifetime, velocity, start position) once, and one program
 * shared by every set moves, shrinks, colours and fades them all from a
 * single time uniform; a set is one draw call. It runs for a fixed duration
 * after Trigger and then reports that it has finished.
 *
 * The particle emitter spawns particles on the CPU from a parameter block,
 * simulates each one (fade, scale, spin, velocity and acceleration, frame
 * animation) and draws each as a screen-facing billboard. Its record is
 * written to and read from a file of 11 326 little-endian 32-bit words.
 *
 * Nothing else in the engine calls these. GL thread only. */
#ifndef QELV_PARTICLE_H
#define QELV_PARTICLE_H

#include "QelvBillboard.h"
#include "QelvCamera.h"
#include "QelvDefs.h"
#include "QelvTexture.h"

QELV_BEGIN_DECLS

/* ---- particle set ---- */

struct QelvParticleSet;

/* Called with (set, 1, 0) when a set stops at its duration. */
typedef void (*QelvParticleSetFinished)(struct QelvParticleSet* set, int32_t finished, int32_t reserved);

/* One particle of a set: 28 bytes, the vertex attributes of the program. */
typedef struct QelvParticleSetParticle {
    float lifetime;       /* seconds */
    float endPosition[3]; /* a velocity: the particle moves by time x this */
    float startPosition[3];
} QelvParticleSetParticle;

/* Caller-allocated, cleared by Create. The caller sets the colours, the
 * centre and onFinished directly. */
typedef struct QelvParticleSet {
    QelvTexture* texture;               /* unit 0; NULL: the default texture */
    QelvTexture* alphaTexture;          /* unit 3, red channel; NULL: the default texture */
    QelvParticleSetParticle* particles; /* allocated by Create, filled by the caller */
    int32_t particleCount;
    float pointSize;         /* pixels at the start of a particle's life */
    float duration;          /* seconds from Trigger until the set stops */
    float startColor[4];     /* 1, 1, 1, 1 after Create */
    float endColor[4];       /* 1, 1, 1, 1 after Create */
    float centerPosition[3]; /* added to every particle's position */
    float mvpMatrix[16];     /* built by Update */
    float time;              /* seconds since Trigger */
    int32_t active;          /* 1 while running */
    QelvParticleSetFinished onFinished;
} QelvParticleSet;

/* Clears the record, builds the shared program when no set uses it yet,
 * allocates the particle buffer and makes the set inactive. The point size
 * is a uniform of the shared program: every set draws with the size of the
 * set created last. 0; -1 when the shared program does not link or the
 * buffer cannot be allocated (the record stays cleared). */
QELV_API int QelvParticleSet_Create(QelvParticleSet* set, QelvTexture* texture, QelvTexture* alphaTexture,
                                    int32_t particleCount, float pointSize, float duration);
/* The buffer and the particle count through whichever pointer is not
 * NULL; -1 when the set has no buffer, else 0. */
QELV_API int QelvParticleSet_GetBuffer(QelvParticleSet* set, QelvParticleSetParticle** buffer, int32_t* count);
/* Starts the set at time 0. */
QELV_API void QelvParticleSet_Trigger(QelvParticleSet* set);
/* Advances the time of an active set by dt seconds; at the duration the
 * set stops and onFinished is called once; otherwise the set takes
 * projection x view (x modelMatrix when given) of the camera. */
QELV_API void QelvParticleSet_Update(QelvParticleSet* set, float dt, QelvCamera* camera, const float* modelMatrix);
/* Draws an active set as points with depth writes off; an inactive set
 * issues no GL call. Blending is the caller's. */
QELV_API void QelvParticleSet_Draw(QelvParticleSet* set);
/* Frees the buffer; the last set deletes the shared program. */
QELV_API void QelvParticleSet_Release(QelvParticleSet* set);

/* ---- particle emitter ---- */

#define QELV_EMITTER_MAX_COLORS 10
#define QELV_EMITTER_MAX_TEXTURE_SETS 10
#define QELV_EMITTER_MAX_FRAMES 10
#define QELV_EMITTER_PARTICLE_SLOTS 300
/* Live particles never exceed this. */
#define QELV_EMITTER_MAX_PARTICLES 299
/* Bytes of an emitter file: 11 326 32-bit words. */
#define QELV_EMITTER_FILE_WORDS 11326u
#define QELV_EMITTER_FILE_BYTES (QELV_EMITTER_FILE_WORDS * 4u)

/* Animation frames of an emitter's particles: 13 words on the target. */
typedef struct QelvParticleTextureSet {
    QelvTexture* textures[QELV_EMITTER_MAX_FRAMES];
    int32_t frameCount;
    float frameTime; /* seconds per frame */
    int32_t loop;    /* non-zero: loop, and start each particle on a random frame */
} QelvParticleTextureSet;

/* One emitter particle: 37 words on the target. */
typedef struct QelvParticleEx {
    int32_t active;
    float age;      /* seconds */
    float lifetime; /* seconds; -1 for endless */
    float color[4]; /* stored, not used by the drawing */
    float opacity;
    float startOpacity;
    float endOpacity;
    float scale[3];
    float scaleFactor; /* scale is multiplied by it at every update */
    float rotation[3];
    float spin[3];
    float spinAccel[3];
    float position[3];
    float velocity[3];
    float accel[3];
    QelvParticleTextureSet* textureSet;
    int32_t frame;
    float frameStart; /* the age at which the current frame began */
    QelvBillboard* billboard;
    uint32_t reserved;
} QelvParticleEx;

/* The emitter: 45 304 bytes on the target, in the word order of its file. */
typedef struct QelvParticleEmitter {
    int32_t emitting;       /* 1 while new particles are spawned */
    float emitTime;         /* seconds of emission left; negative: endless */
    float rateMin, rateMax; /* particles added per update (fractional) */
    float lifeMin, lifeMax; /* seconds; a negative value makes particles endless */
    float colors[QELV_EMITTER_MAX_COLORS][4];
    int32_t colorCount;
    float startOpacity;
    float endOpacity;
    float scaleMin[3], scaleMax[3];
    float scaleFactor;
    float rotationMin[3], rotationMax[3];
    float spinMin[3], spinMax[3];
    float spinAccelMin[3], spinAccelMax[3];
    float position[3];       /* spawn position */
    float positionJitter[3]; /* random spread per axis */
    float velocityMin[3], velocityMax[3];
    float accelMin[3], accelMax[3];
    QelvParticleTextureSet textureSets[QELV_EMITTER_MAX_TEXTURE_SETS];
    int32_t textureSetCount;
    QelvParticleEx particles[QELV_EMITTER_PARTICLE_SLOTS];
    int32_t particleCount; /* live particles, at most 299 */
    float rate;            /* the current emission rate */
    float rateAccumulator; /* fractional particles carried over */
} QelvParticleEmitter;

/* A new emitter with the default parameters (one white colour, the default
 * texture as a one-frame set, upward velocities under gravity), or NULL
 * when memory runs out. */
QELV_API QelvParticleEmitter* QelvParticleEmitter_Create(void);
/* Releases the billboards of the live particles and frees the record;
 * NULL is ignored. */
QELV_API void QelvParticleEmitter_Release(QelvParticleEmitter* emitter);
/* Advances and compacts the live particles, spawns new ones while emitting
 * and counts down the emission time. NULL does nothing; the third argument
 * is not read. */
QELV_API void QelvParticleEmitter_Update(QelvParticleEmitter* emitter, float dt, void* reserved);
/* Draws each live particle as a billboard with depth writes off. NULL, or
 * an emitter that neither emits nor has live particles, draws nothing. */
QELV_API void QelvParticleEmitter_Draw(QelvParticleEmitter* emitter, QelvCamera* camera);
/* Writes the emitter's 11 326 words (pointer words as 0: they mean nothing
 * outside this process). 0; -2 when either argument is NULL; -1 when the
 * file cannot be opened or written. */
QELV_API int QelvParticleEmitter_WriteToBinFile(QelvParticleEmitter* emitter, const char* path);
/* A new emitter read from a file written by WriteToBinFile. It starts with
 * no live particles and with every texture of its sets the default
 * texture. NULL when the path is NULL, the file cannot be opened or is
 * shorter than 45 304 bytes, memory runs out, or a colour, texture-set or
 * frame count is negative or above 10. */
QELV_API QelvParticleEmitter* QelvParticleEmitter_CreateFromBinFile(const char* path);
/* Advances one emitter particle by dt seconds; NULL or an inactive
 * particle is ignored. */
QELV_API void QelvParticleEx_Update(QelvParticleEx* particle, float dt);

/* ---- internal ---- */

/* The emitter file's words from a record, and a record from them; the
 * reader applies the checks and resets of CreateFromBinFile and answers
 * 0, or -1 when the words are refused (out is then unspecified). */
QELV_INTERNAL void QelvParticleEmitter_ToWords(const QelvParticleEmitter* emitter, uint32_t* words);
QELV_INTERNAL int QelvParticleEmitter_FromWords(const uint32_t* words, QelvParticleEmitter* out);
/* The shared program of the particle sets (0 when none) and its users. */
QELV_INTERNAL uint32_t QelvParticleSet_Program(void);
QELV_INTERNAL int32_t QelvParticleSet_ProgramUsers(void);
/* Whether the emitter's Update writes its per-particle trace line ("particles=%d,
 * Active=%d" under "Emitter"); on by default. */
QELV_INTERNAL void QelvParticle_SetTraceLines(int enabled);

QELV_END_DECLS

QELV_TARGET_SIZE(QelvParticleSetParticle, 28);
QELV_TARGET_SIZE(QelvParticleSet, 144);
QELV_TARGET_SIZE(QelvParticleTextureSet, 52);
QELV_TARGET_SIZE(QelvParticleEx, 148);
QELV_TARGET_SIZE(QelvParticleEmitter, 45304);

#endif
