// Feeds fuzzed bytes to the POD reader as a memory image and, when a scene
// is read, runs the queries that index what the reader checked: frames,
// world and bone matrices, cameras, lights and planes; then releases it.
#include <android/log.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "QelvPODScene.h"

// The engine's log lines would flood the fuzzer's output: drop them here.
extern "C" int __android_log_write(int, const char*, const char*) { return 0; }
extern "C" int __android_log_vprint(int, const char*, const char*, va_list) { return 0; }
extern "C" int __android_log_print(int, const char*, const char*, ...) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 22)) return 0;
    QelvPOD_SetProgressLines(0);
    // The scene may point into its image: keep a copy alive while it lives.
    std::vector<uint8_t> image(data, data + size);
    // A stream that cannot be made leaves the scene untouched: start cleared.
    QelvPODScene scene;
    std::memset(&scene, 0, sizeof(scene));
    if (QelvPODModel_ReadFromMemory(&scene, image.data(), static_cast<uint32_t>(image.size()), nullptr, 0, nullptr,
                                    0) == 0) {
        float m[16], a[3], b[3], c[3], v[4];
        const float frames[] = {0.0f, 1.5f, static_cast<float>(scene.frameCount), 1e9f};
        for (float f : frames) {
            QelvPODModel_SetFrame(&scene, f);
            for (uint32_t i = 0; i < scene.nodeCount; ++i) {
                QelvPODModel_GetWorldMatrix(&scene, m, &scene.nodes[i]);
                QelvPODModel_GetNodePlanePoint(&scene, i, a);
                QelvPODModel_GetNodePlaneNormal(&scene, i, a);
                QelvPODModel_SetMeshNodeBoneAnimationFrame(&scene, i, f);
            }
            for (uint32_t i = 0; i < scene.meshNodeCount && i < scene.nodeCount; ++i) {
                const int32_t mesh = scene.nodes[i].index;
                if (mesh < 0 || static_cast<uint32_t>(mesh) >= scene.meshCount) continue;
                const QelvBoneBatches& bb = scene.meshes[mesh].boneBatches;
                for (int32_t batch = 0; batch < bb.batchCount; ++batch) {
                    for (int32_t k = 0; k < bb.batchBoneCount[batch]; ++k) {
                        const int32_t bone = bb.batches[batch * bb.batchBoneMax + k];
                        QelvPODModel_GetBoneWorldMatrix(&scene, m, &scene.nodes[i], &scene.nodes[bone]);
                    }
                }
            }
            for (uint32_t i = 0; i < scene.cameraCount; ++i) {
                QelvPODModel_GetCameraPos(&scene, a, b, i);
                QelvPODModel_GetCameraPosEx(&scene, a, b, c, i);
            }
            for (uint32_t i = 0; i < scene.lightCount; ++i) QelvPODModel_GetLightDirection(&scene, i, v);
        }
    }
    QelvPODModel_Release(&scene);
    return 0;
}
