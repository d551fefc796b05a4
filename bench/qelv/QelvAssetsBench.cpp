// Throughput of the engine's asset readers: POD scene parsing from a memory
// image and from a file (bytes per second), and software decoding of PVRTC
// (4 and 2 bits per pixel) and ETC1 images (texels per second).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "PodScenes.h"
#include "QelvPODScene.h"
#include "QelvTextureDecompress.h"
#include "TextureFixtures.h"

namespace {

using namespace qelvtest;

// A scene as an exported character: a skinned mesh of 20000 interleaved
// vertices and 30000 triangles, and 200 nodes animated over 100 frames.
std::vector<uint8_t> benchScene() {
    // Starts from richScene and edits meshes[0], cameras[0] and nodes[3]. The base scene must
    // therefore have at least one mesh, one camera and four nodes.
    PodSceneDesc d = richScene();
    const uint32_t frames = 100, vertices = 20000, triangles = 30000;
    d.frameCount = frames;
    PodMeshDesc& m = d.meshes[0];
    m.vertexCount = vertices;
    m.faceCount = triangles;
    // 32 bytes per vertex gives 640000 bytes, filled with i * 7 truncated to a byte.
    m.interleaved.resize(static_cast<size_t>(vertices) * 32);
    for (size_t i = 0; i < m.interleaved.size(); ++i) m.interleaved[i] = static_cast<uint8_t>(i * 7);
    // Small floats everywhere the box is taken from.
    for (uint32_t v = 0; v < vertices; ++v) {
        const float p[3] = {static_cast<float>(v % 100), static_cast<float>(v / 100), 1.0f};
        // Overwrites the first 12 bytes of each 32-byte vertex. For example, vertex 250 becomes
        // (50, 2, 1).
        std::memcpy(&m.interleaved[v * 32], p, sizeof(p));
    }
    m.faces.resize(static_cast<size_t>(triangles) * 3);
    // Indices cycle modulo 20000. They fit in uint16_t because the largest is 19999.
    for (size_t i = 0; i < m.faces.size(); ++i) m.faces[i] = static_cast<uint16_t>(i % vertices);
    d.cameras[0].fovKeys.assign(frames, 0.8f);
    d.nodes[3].positionKeys.clear();
    for (uint32_t f = 0; f < frames; ++f) {
        // One three-float position key per frame, (f, 0, 0), for 300 floats in all.
        d.nodes[3].positionKeys.insert(d.nodes[3].positionKeys.end(), {static_cast<float>(f), 0, 0});
    }
    // Appends 195 nodes named Bone3 to Bone197, all parented to node 3. Each gets node 3's
    // position keys and one (0, 0, 0, 1) rotation key per frame.
    for (int i = 0; i < 195; ++i) {
        PodNodeDesc n;
        n.name = "Bone" + std::to_string(i + 3);
        n.parent = 3;
        n.positionKeys = d.nodes[3].positionKeys;
        n.rotationKeys.clear();
        for (uint32_t f = 0; f < frames; ++f) n.rotationKeys.insert(n.rotationKeys.end(), {0, 0, 0, 1});
        n.animationFlags = QELV_POD_ANIM_POSITION | QELV_POD_ANIM_ROTATION;
        d.nodes.push_back(n);
    }
    return writePodScene(d).bytes();
}

void BM_PodParseMemory(benchmark::State& state) {
    QelvPOD_SetProgressLines(0);
    // The image is built once, outside timing. Each iteration times both the read and the release.
    std::vector<uint8_t> image = benchScene();
    for (auto _ : state) {
        QelvPODScene scene;
        int result = QelvPODModel_ReadFromMemory(&scene, image.data(), static_cast<uint32_t>(image.size()), nullptr, 0,
                                                 nullptr, 0);
        benchmark::DoNotOptimize(result);
        QelvPODModel_Release(&scene);
        // The result is checked after release, so a failed read still releases the scene.
        if (result != 0) state.SkipWithError("the scene did not read");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(image.size()));
}
BENCHMARK(BM_PodParseMemory)->Unit(benchmark::kMillisecond);

void BM_PodParseFile(benchmark::State& state) {
    QelvPOD_SetProgressLines(0);
    std::vector<uint8_t> image = benchScene();
    const char* dir = std::getenv("VI_TEST_OUTPUT");
    // Uses VI_TEST_OUTPUT if it is set, otherwise /tmp.
    const std::string path = std::string(dir ? dir : "/tmp") + "/qelv_bench_scene.pod";
    // The file is written once before the loop, so only reading it is timed.
    if (!writeFile(path, image)) {
        state.SkipWithError("cannot write the scene file");
        return;
    }
    for (auto _ : state) {
        QelvPODScene scene;
        int result = QelvPODModel_ReadFromFile(&scene, path.c_str(), nullptr, 0, nullptr, 0);
        benchmark::DoNotOptimize(result);
        QelvPODModel_Release(&scene);
        if (result != 0) state.SkipWithError("the scene did not read");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(image.size()));
    // The file is removed only on the path where writing succeeded.
    std::remove(path.c_str());
}
BENCHMARK(BM_PodParseFile)->Unit(benchmark::kMillisecond);

// A 32-bit xorshift with shifts 13, 17 and 5 and a fixed seed, keeping the low byte of each state.
// The decoders therefore see the same arbitrary bytes on every run.
std::vector<uint8_t> noise(size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t x = 2463534242u;
    for (uint8_t& b : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    return v;
}

void BM_DecodePvrtc(benchmark::State& state) {
    // The argument is 0 or 1, following the registration below. It selects 4 or 2 bits per pixel,
    // as the label shows.
    const int twoBit = static_cast<int>(state.range(0));
    const int side = 512;
    std::vector<uint8_t> source = noise(QelvPVRTC_ImageSize(twoBit, side, side));
    // Four bytes per texel: 512 * 512 * 4 = 1048576.
    std::vector<uint8_t> out(static_cast<size_t>(side) * side * 4);
    for (auto _ : state) {
        QelvDecompressPVRTC(source.data(), twoBit, side, side, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    // 262144 texels per iteration.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * side * side);
    state.SetLabel(twoBit ? "2 bpp, texels" : "4 bpp, texels");
}
BENCHMARK(BM_DecodePvrtc)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DecodeEtc1(benchmark::State& state) {
    const int side = 512;
    // ETC1 holds half a byte per texel, so 512 * 512 / 2 = 131072 bytes.
    std::vector<uint8_t> source = noise(static_cast<size_t>(side) * side / 2);
    std::vector<uint8_t> out(static_cast<size_t>(side) * side * 4);
    for (auto _ : state) {
        // The return value is only kept from the optimiser and is never checked.
        benchmark::DoNotOptimize(QelvDecompressETC(source.data(), side, side, out.data(), 0));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * side * side);
    state.SetLabel("texels");
}
BENCHMARK(BM_DecodeEtc1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
