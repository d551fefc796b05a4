// CPU cost of the engine's matrix product and per-frame camera update,
// against a plain 4x4 product written here, and the GL calls that the
// render-state cache saves on a scene-like sequence of state changes
// (reported as counts per frame, not time).
#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "EglContext.h"
#include "GlCallCounter.h"
#include "QelvCamera.h"
#include "QelvMath.h"
#include "QelvRuntimeContext.h"
#include "QelvShader.h"

namespace {

// The peer: the textbook triple loop over the same column-major layout.
void plainMultiply(float* out, const float* a, const float* b) {
    float r[16];
    for (int c = 0; c < 4; ++c) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[c * 4 + k];
            r[c * 4 + row] = sum;
        }
    }
    for (int i = 0; i < 16; ++i) out[i] = r[i];
}

// A chain of node transforms, as a model's node hierarchy produces them.
struct Chain {
    std::vector<float> locals;
    Chain() : locals(64 * 16) {
        for (int n = 0; n < 64; ++n) QelvMatrix_RotateXYZ(&locals[n * 16], n * 1.0f, n * 2.0f, n * 3.0f);
    }
};

void BM_QelvMatrix_Multiply(benchmark::State& state) {
    Chain chain;
    float world[16];
    for (auto _ : state) {
        QelvMatrix_Identity(world);
        for (int n = 0; n < 64; ++n) QelvMatrix_Multiply(world, world, &chain.locals[n * 16]);
        benchmark::DoNotOptimize(world);
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_QelvMatrix_Multiply);

void BM_PlainMultiply(benchmark::State& state) {
    Chain chain;
    float world[16];
    for (auto _ : state) {
        QelvMatrix_Identity(world);
        for (int n = 0; n < 64; ++n) plainMultiply(world, world, &chain.locals[n * 16]);
        benchmark::DoNotOptimize(world);
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_PlainMultiply);

// One frame of a camera: move it, rebuild view and projection, and build
// the model-view-projection matrix of 32 nodes.
void BM_QelvCamera_Frame(benchmark::State& state) {
    QelvCamera camera;
    QelvCamera_Create(&camera, 0);
    Chain chain;
    float mvp[16];
    float t = 0.0f;
    for (auto _ : state) {
        const float position[3] = {10.0f * t, 5.0f, 10.0f}, target[3] = {0, 0, 0};
        QelvCamera_LookAt(&camera, position, target, nullptr);
        QelvCamera_Project(&camera, 0.9f, 0.6f, 1.0f, 500.0f);
        for (int n = 0; n < 32; ++n) QelvCamera_BuildMVPMatrix(&camera, mvp, &chain.locals[n * 16]);
        benchmark::DoNotOptimize(mvp);
        t += 0.001f;
    }
}
BENCHMARK(BM_QelvCamera_Frame);

// The same frame with the plain product in place of the engine's.
void BM_PlainCamera_Frame(benchmark::State& state) {
    QelvCamera camera;
    QelvCamera_Create(&camera, 0);
    Chain chain;
    float mvp[16];
    float t = 0.0f;
    for (auto _ : state) {
        const float position[3] = {10.0f * t, 5.0f, 10.0f}, target[3] = {0, 0, 0};
        QelvCamera_LookAt(&camera, position, target, nullptr);
        QelvCamera_Project(&camera, 0.9f, 0.6f, 1.0f, 500.0f);
        for (int n = 0; n < 32; ++n) {
            plainMultiply(camera.modelView, camera.view, &chain.locals[n * 16]);
            plainMultiply(mvp, camera.projection, camera.modelView);
        }
        benchmark::DoNotOptimize(mvp);
        t += 0.001f;
    }
}
BENCHMARK(BM_PlainCamera_Frame);

GLuint buildProgram(const char* fragmentBody) {
    static const char kVertex[] =
        "attribute highp vec3 inVertex;\nvoid main() { gl_Position = vec4(inVertex, 1.0); }\n";
    GLuint vs = 0, fs = 0, program = 0;
    QelvShader_Create(&vs, kVertex, GL_VERTEX_SHADER);
    QelvShader_Create(&fs, fragmentBody, GL_FRAGMENT_SHADER);
    const char* attributes[] = {"inVertex"};
    QelvShader_CreateProgram(&program, vs, fs, attributes, 1, nullptr);
    return program;
}

// A frame of four models of 25 nodes: each node selects its model's
// program, binds its opacity texture on unit 3 (every other node), its
// normal map on unit 1 (normal-mapped models) and its diffuse texture on
// unit 0, as the shader modules do. Counts requested and issued calls.
void BM_RenderStateCache_SceneFrame(benchmark::State& state) {
    vitest::EglContext gl;
    if (!gl.create(64, 64, 2)) {
        state.SkipWithError(gl.error().c_str());
        return;
    }
    QelvRenderState_Reset(nullptr);
    const char kFlat[] = "precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0); }\n";
    const char kGrey[] = "precision mediump float;\nvoid main() { gl_FragColor = vec4(0.5); }\n";
    const GLuint programs[3] = {buildProgram(kFlat), buildProgram(kGrey), buildProgram(kFlat)};
    const GLuint modelProgram[4] = {programs[0], programs[0], programs[1], programs[2]};
    const bool normalMapped[4] = {false, false, true, true};
    GLuint textures[8];
    glGenTextures(8, textures);

    uint64_t requestedPrograms = 0, requestedUnits = 0;
    vitest::resetGlCallCounts();
    for (auto _ : state) {
        for (int m = 0; m < 4; ++m) {
            for (int n = 0; n < 25; ++n) {
                QelvRenderState_UseProgram(modelProgram[m]);
                ++requestedPrograms;
                if (n % 2 == 0) {
                    QelvRenderState_ActiveTexture(GL_TEXTURE3);
                    QelvRenderState_Bind(GL_TEXTURE_2D, textures[7]);
                    ++requestedUnits;
                }
                if (normalMapped[m]) {
                    QelvRenderState_ActiveTexture(GL_TEXTURE1);
                    QelvRenderState_Bind(GL_TEXTURE_2D, textures[4 + (n % 3)]);
                    ++requestedUnits;
                }
                QelvRenderState_ActiveTexture(GL_TEXTURE0);
                QelvRenderState_Bind(GL_TEXTURE_2D, textures[n % 4]);
                ++requestedUnits;
            }
        }
    }
    vitest::GlCallCounts issued = vitest::glCallCounts();
    using benchmark::Counter;
    state.counters["useProgram_requested"] = Counter(static_cast<double>(requestedPrograms), Counter::kAvgIterations);
    state.counters["useProgram_issued"] = Counter(static_cast<double>(issued.useProgram), Counter::kAvgIterations);
    state.counters["activeTexture_requested"] = Counter(static_cast<double>(requestedUnits), Counter::kAvgIterations);
    state.counters["activeTexture_issued"] =
        Counter(static_cast<double>(issued.activeTexture), Counter::kAvgIterations);

    QelvRenderState_UseProgram(0);
    for (GLuint p : programs) glDeleteProgram(p);
    glDeleteTextures(8, textures);
    gl.destroy();
}
BENCHMARK(BM_RenderStateCache_SceneFrame);

}  // namespace

BENCHMARK_MAIN();
