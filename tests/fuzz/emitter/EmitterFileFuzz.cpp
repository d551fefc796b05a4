// Any bytes as a particle emitter file: the reader never crashes or reads
// past the file, refuses counts its tables cannot hold, and an emitter it
// accepts can be updated, drawn and released without a fault (billboards
// need a GL context: a small surfaceless one is made once).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "EglContext.h"
#include "QelvCamera.h"
#include "QelvParticle.h"
#include "QelvRuntimeContext.h"
#include "QelvTexture.h"

namespace {

vitest::EglContext* g_gl = nullptr;
std::string g_path;
QelvBillboard* g_keepProgram = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_gl = new vitest::EglContext;
    if (!g_gl->create(16, 16, 2)) std::abort();
    QelvRenderState_Reset(nullptr);
    QelvTexture_CreateDefault();
    QelvParticle_SetTraceLines(0);
    // One billboard lives throughout, so that the billboards' shared program
    // is compiled once rather than for every input.
    g_keepProgram = QelvBillboard_Create(nullptr);
    g_path = "/tmp/qelv-emitter-fuzz-" + std::to_string(getpid()) + ".bin";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(g_path.c_str(), "wb");
    if (!f) return 0;
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
    QelvParticleEmitter* e = QelvParticleEmitter_CreateFromBinFile(g_path.c_str());
    if (size < QELV_EMITTER_FILE_BYTES && e) std::abort();
    if (!e) return 0;
    if (e->particleCount != 0 || e->colorCount < 0 || e->colorCount > 10 || e->textureSetCount < 0 ||
        e->textureSetCount > 10) {
        std::abort();
    }
    QelvCamera camera;
    QelvCamera_Create(&camera, 0);
    const float eye[3] = {0, 0, 500}, target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
    QelvCamera_LookAt(&camera, eye, target, up);
    QelvCamera_Project(&camera, 1.0f, 1.0f, 1.0f, 1000.0f);
    for (int u = 0; u < 3; ++u) QelvParticleEmitter_Update(e, 0.5f, nullptr);
    if (e->particleCount < 0 || e->particleCount > QELV_EMITTER_MAX_PARTICLES) std::abort();
    QelvParticleEmitter_Draw(e, &camera);
    QelvParticleEmitter_Release(e);
    return 0;
}
