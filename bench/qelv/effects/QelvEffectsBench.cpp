// Frame costs of the lighting and effects on Mesa's software rasteriser at
// 256 x 256 (a smoke figure: the phone's GPU does this work in hardware),
// and the CPU cost of emitter particles per thousand, against a plain
// integrator that moves the same particles without fades, spins or frames.
#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "EffectsScenes.h"
#include "EglContext.h"
#include "QelvCamera.h"
#include "QelvMath.h"
#include "QelvMemory.h"
#include "QelvModel.h"
#include "QelvModelPicking.h"
#include "QelvModelShadow.h"
#include "QelvParticle.h"
#include "QelvPostProcessing.h"
#include "QelvRuntimeContext.h"
#include "QelvTexture.h"
#include "Shaders/QelvShaders.h"

namespace {

// kSize sets the EGL surface, the context's surface size, the viewport and the 1 / kSize steps
// passed to the depth-of-field pass.
constexpr int kSize = 256;

// A floor under a grid of 16 cubes, lit by one directional light.
struct LitScene {
    // Members are destroyed after the destructor body, in reverse order. The releases in ~LitScene
    // therefore run while gl still exists.
    vitest::EglContext gl;
    QelvRuntimeContext ctx;
    QelvCamera camera;
    qelvtest::SceneModel scene;
    QelvShaderModuleProgram* lit = nullptr;
    QelvLightSet lights;
    // ok becomes true only after every setup step succeeds. Each early return leaves it false, and
    // the benchmarks check it first.
    bool ok = false;

    LitScene() {
        if (!gl.create(kSize, kSize, 2)) return;
        QelvRenderState_Reset(nullptr);
        QelvTexture_CreateDefault();
        // The context is zeroed, and only its surface size is set.
        std::memset(&ctx, 0, sizeof(ctx));
        ctx.surfaceWidth = ctx.surfaceHeight = kSize;
        QelvCamera_Create(&camera, 0);
        const float eye[3] = {0, 12, 16}, target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
        QelvCamera_LookAt(&camera, eye, target, up);
        QelvCamera_Project(&camera, 0.8f, 1.0f, 1.0f, 60.0f);
        qelvtest::PodSceneDesc d;
        d.meshes = {qelvtest::floorMesh(10.0f), qelvtest::cubeMesh(0.8f)};
        d.nodes.push_back(qelvtest::meshNode(0, "floor", 0, 0, 0, 0));
        for (int i = 0; i < 16; ++i) {
            // Cubes sit on a 4 x 4 grid at -6, -2, 2 and 6 in x and z. For example, i = 5 gives
            // (-2, 1, -2).
            d.nodes.push_back(qelvtest::meshNode(1, "cube", -6.0f + 4.0f * (i % 4), 1.0f, -6.0f + 4.0f * (i / 4), 0));
        }
        d.meshNodeCount = static_cast<uint32_t>(d.nodes.size());
        qelvtest::TestMaterial material;
        QelvVec3_Set(material.ambient, 0.2f, 0.2f, 0.2f);
        if (!scene.read(d, {material})) return;
        scene.upload();
        if (QelvModel_CreateDefaultShader() != 0) return;
        // Created with 8 and released with the same 8 in the destructor.
        lit = QelvShaders_CreateShaderProgram(8);
        if (!lit) return;
        QelvModel_SetShaderProgramForAllNode(&scene.model, lit, nullptr);
        std::memset(&lights, 0, sizeof(lights));
        lights.count = 1;
        lights.lights[0].type = 1;
        QelvVec3_Set(lights.lights[0].position, -0.3f, -1.0f, -0.2f);
        QelvVec4_Set(lights.lights[0].colour, 1, 1, 1, 1);
        ok = true;
    }
    // The destructor runs even when setup failed, so these releases also run for a partial scene.
    ~LitScene() {
        if (lit) QelvShaders_ReleaseShaderProgram(lit, 8);
        QelvModel_ReleaseShader(1);
        QelvTexture_ReleaseDefault();
    }
    void draw(const QelvShadowInfo* shadow) {
        // Rebinds the default framebuffer and the full viewport before clearing, because the
        // shadow pass runs just before this in the same iteration.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, kSize, kSize);
        glClearColor(0.1f, 0.1f, 0.2f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        QelvModel_RenderFromCameraWithShadow(&scene.model, &lights, &camera, nullptr, shadow, 0);
    }
};

LitScene* g_scene = nullptr;

void BM_LitFrameWithShadow(benchmark::State& state) {
    LitScene& s = *g_scene;
    if (!s.ok) {
        state.SkipWithError("no GL ES 2.0 context");
        return;
    }
    // The shadow direction below equals the light vector set in the constructor.
    const QelvShadowCaster casters[1] = {{&s.scene.model, 1, nullptr, 0}};
    const float direction[3] = {-0.3f, -1.0f, -0.2f};
    for (auto _ : state) {
        QelvModel_UpdateModelBoundingBox(&s.scene.model, nullptr);
        // Bounding boxes are recomputed, and the shadow info is created and released, on every
        // iteration, so all of it counts in the frame time.
        QelvShadowInfo* shadow = QelvModel_InitShadowInfo(&s.camera, direction, casters, 1, 0.005f, 0.4f);
        QelvModel_RenderShadow(&s.ctx, nullptr, shadow);
        // glClear obeys the scissor box, so disabling the scissor test lets the clear in draw
        // cover the whole surface.
        glDisable(GL_SCISSOR_TEST);
        s.draw(shadow);
        // glFinish makes the timing include the rasteriser finishing the frame, not only the
        // submission of commands.
        glFinish();
        QelvModel_ReleaseShadowInfo(shadow);
    }
}

// The scene with the nodes' own programs, or with the depth programs.
void dofScene(QelvRuntimeContext*, void*, void*, void*, QelvShaderModuleProgram* staticProgram,
              QelvShaderModuleProgram*, const float*) {
    // Reads everything from the global scene and ignores all parameters except staticProgram.
    LitScene& s = *g_scene;
    glClearColor(0.1f, 0.1f, 0.2f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    QelvRenderer_SetZTestFunc(3);
    for (uint32_t n = 0; n < s.scene.model.scene.meshNodeCount; ++n) {
        // A non-null staticProgram draws every mesh node. Otherwise the lit program is used.
        QelvShaderModuleProgram* p = staticProgram ? staticProgram : s.lit;
        p->render(p, &s.scene.model, static_cast<int>(n), &s.lights, nullptr, s.camera.view, s.camera.projection,
                  nullptr);
    }
}

void BM_DepthOfFieldFrame(benchmark::State& state) {
    LitScene& s = *g_scene;
    if (!s.ok) {
        state.SkipWithError("no GL ES 2.0 context");
        return;
    }
    // Initialize and Finalize sit outside the loop and are not timed.
    QelvPostProcessing_Initialize(&s.ctx);
    const int quality = static_cast<int>(state.range(0));
    for (auto _ : state) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        QelvPostProcessing_DrawDOF(&s.ctx, nullptr, nullptr, nullptr, dofScene, 0.1f, 8.0f, 1.0f / kSize, 1.0f / kSize,
                                   3.0f, 9.0f, quality, 0.0f, 0.2f);
        glFinish();
    }
    QelvPostProcessing_Finalize();
}

// ---- particles ----

std::vector<QelvParticleEx> makeParticles(size_t n, QelvParticleTextureSet* set) {
    std::vector<QelvParticleEx> particles(n);
    for (size_t i = 0; i < n; ++i) {
        QelvParticleEx& p = particles[i];
        // Each particle is zeroed before the fields that matter are set.
        std::memset(&p, 0, sizeof(p));
        p.active = 1;
        p.lifetime = -1.0f;  // endless: every update does the whole work
        p.startOpacity = 1.0f;
        p.scale[0] = p.scale[1] = p.scale[2] = 1.0f;
        p.scaleFactor = 1.0f;
        p.spinAccel[2] = 1.0f;
        // Vertical speeds cycle from 300 to 399. Particle 150 starts at 350.
        p.velocity[1] = 300.0f + static_cast<float>(i % 100);
        p.accel[1] = -98.0f;
        // Every particle points at set, so set must outlive the vector.
        p.textureSet = set;
    }
    return particles;
}

void BM_ParticleEx_Update(benchmark::State& state) {
    QelvParticleTextureSet set;
    std::memset(&set, 0, sizeof(set));
    set.frameCount = 4;
    set.frameTime = 0.05f;
    set.loop = 1;
    std::vector<QelvParticleEx> particles = makeParticles(1000, &set);
    for (auto _ : state) {
        // Each update advances by a 0.016 step. ClobberMemory keeps the particle writes from being
        // discarded.
        for (QelvParticleEx& p : particles) QelvParticleEx_Update(&p, 0.016f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}

// The peer: velocity and position of the same thousand particles.
void BM_PlainIntegrator(benchmark::State& state) {
    struct Plain {
        float position[3], velocity[3], accel[3];
    };
    std::vector<Plain> particles(1000);
    for (size_t i = 0; i < particles.size(); ++i) {
        std::memset(&particles[i], 0, sizeof(Plain));
        particles[i].velocity[1] = 300.0f + static_cast<float>(i % 100);
        particles[i].accel[1] = -98.0f;
    }
    for (auto _ : state) {
        for (Plain& p : particles) {
            for (int a = 0; a < 3; ++a) {
                // Velocity is updated before position, so position moves with the new velocity.
                // The first step takes velocity y from 300 to 298.432 and position y to 4.774912.
                p.velocity[a] += 0.016f * p.accel[a];
                p.position[a] += 0.016f * p.velocity[a];
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}

// A whole emitter update with its 299 live particles (no spawning).
void BM_Emitter_Update(benchmark::State& state) {
    QelvParticle_SetTraceLines(0);
    QelvParticleEmitter* e = QelvParticleEmitter_Create();
    if (!e) {
        state.SkipWithError("no memory");
        return;
    }
    // With emitting off, each update only advances the particles copied in below.
    e->emitting = 0;
    QelvParticleTextureSet* set = &e->textureSets[0];
    // The particles use the emitter's own first texture set, so their pointers stay valid while e
    // exists.
    std::vector<QelvParticleEx> particles = makeParticles(QELV_EMITTER_MAX_PARTICLES, set);
    for (int i = 0; i < QELV_EMITTER_MAX_PARTICLES; ++i) e->particles[i] = particles[i];
    e->particleCount = QELV_EMITTER_MAX_PARTICLES;
    for (auto _ : state) {
        QelvParticleEmitter_Update(e, 0.016f, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * QELV_EMITTER_MAX_PARTICLES);
    QelvMemory_Free(e);  // no billboards were made
    // Restored only on this path: the early return above leaves trace lines off.
    QelvParticle_SetTraceLines(1);
}

BENCHMARK(BM_LitFrameWithShadow)->Unit(benchmark::kMillisecond);
// The quality arguments are 0 and 2.
BENCHMARK(BM_DepthOfFieldFrame)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParticleEx_Update);
BENCHMARK(BM_PlainIntegrator);
BENCHMARK(BM_Emitter_Update);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The scene, and with it the GL context, is created once after Initialize and lives through
    // every benchmark. g_scene is cleared before the scene goes out of scope.
    LitScene scene;
    g_scene = &scene;
    benchmark::RunSpecifiedBenchmarks();
    g_scene = nullptr;
    benchmark::Shutdown();
    return 0;
}
