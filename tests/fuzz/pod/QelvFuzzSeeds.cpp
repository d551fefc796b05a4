// Writes the seed files of the 3D engine's fuzz targets: POD scenes, PVR
// and KTX textures and TGA images, built as the engine's tests build them.
// Usage: qelv_fuzz_seeds <pod|pvr|ktx|tga> <folder>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "PodScenes.h"
#include "TextureFixtures.h"

using namespace qelvtest;

namespace {

// Joins folder and name with '/' and returns writeFile's result.
bool put(const std::string& folder, const char* name, const std::vector<uint8_t>& bytes) {
    return writeFile(folder + "/" + name, bytes);
}

// Each variant is copied from richScene, so richScene must have at least one mesh, one camera and
// four nodes, because [0] and [3] are indexed.
bool podSeeds(const std::string& folder) {
    PodSceneDesc rich = richScene();
    PodSceneDesc ownStreams = rich;
    ownStreams.meshes[0].interleavedFirst = false;
    PodSceneDesc animated = rich;
    animated.cameras[0].fovKeys = {0.1f, 0.2f, 0.3f, 0.4f};
    // Sixteen floats as four identity quaternions of four values each; positionIndex steps by 3,
    // one offset per three-float position.
    animated.nodes[3].rotationKeys = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    animated.nodes[3].positionIndex = {0, 3, 6, 9};
    animated.nodes[3].animationFlags = 3;
    // Only a version record and an empty scene block.
    vitest::PodWriter empty;
    empty.version().begin(vitest::pod::kScene).end(vitest::pod::kScene);
    // && stops at the first failed write and returns false.
    return put(folder, "rich.pod", writePodScene(rich).bytes()) &&
           put(folder, "own_streams.pod", writePodScene(ownStreams).bytes()) &&
           put(folder, "animated.pod", writePodScene(animated).bytes()) && put(folder, "empty.pod", empty.bytes());
}

bool pvrSeeds(const std::string& folder) {
    PvrSpec etc;
    etc.width = etc.height = 16;
    etc.mipCount = 4;
    etc.flags = kPvrEtc1 | kPvrMipMaps;
    etc.bitCount = 4;
    // One 8-byte ETC1 block per 8 bytes of the four-level chain.
    etc.pixels = etcBlocks(kEtcWhite, chainBytes(16, 16, 5, 4, 4, 4) / 8);
    PvrSpec pvrtc;
    pvrtc.width = pvrtc.height = 16;
    pvrtc.mipCount = 4;
    pvrtc.flags = kPvrtc4 | kPvrMipMaps;
    pvrtc.bitCount = 4;
    // Each block gets its own word from the constant times i + 1, and the last argument alternates
    // with i & 1.
    for (size_t i = 0; i < chainBytes(16, 16, 5, 8, 8, 4) / 8; ++i) {
        pvrtcBlock(&pvrtc.pixels, 0x1B2C3D4Eu * static_cast<uint32_t>(i + 1), pvrtcOpaque(3, 9, 5, 30, 20, 10, i & 1));
    }
    // The 2-bit variant reuses the 4-bit pixel bytes unchanged.
    PvrSpec pvrtc2 = pvrtc;
    pvrtc2.flags = kPvrtc2 | kPvrMipMaps;
    pvrtc2.bitCount = 2;
    // 6 * 16 bytes are six faces of 2 x 2 RGBA8888 pixels, since 2 * 2 * 4 = 16.
    PvrSpec cube;
    cube.width = cube.height = 2;
    cube.flags = kPvrRgba8888 | kPvrCubeMap;
    cube.surfaces = 0;
    cube.pixels.assign(6 * 16, 0x44);
    // The 44-byte header layout; 3 x 2 pixels of RGB565 at 2 bytes each give 12 bytes.
    PvrSpec old;
    old.headerSize = 44;
    old.width = 3;
    old.height = 2;
    old.flags = kPvrRgb565;
    old.bitCount = 16;
    old.pixels.assign(12, 0x21);
    return put(folder, "etc1.pvr", makePvr(etc)) && put(folder, "pvrtc4.pvr", makePvr(pvrtc)) &&
           put(folder, "pvrtc2.pvr", makePvr(pvrtc2)) && put(folder, "cube.pvr", makePvr(cube)) &&
           put(folder, "old.pvr", makePvr(old));
}

bool ktxSeeds(const std::string& folder) {
    KtxSpec rgba;
    rgba.width = 8;
    rgba.height = 2;
    rgba.keyValue.assign(8, 1);
    for (uint32_t l = 0; l < 4; ++l) {
        KtxLevel level;
        // Halves per level and clamps to 1: 8x2, 4x1, 2x1, 1x1, at 64, 16, 8 and 4 bytes, each
        // level filled with its own number.
        uint32_t w = 8 >> l ? 8 >> l : 1, h = 2 >> l ? 2 >> l : 1;
        level.faces.push_back(std::vector<uint8_t>(w * h * 4, static_cast<uint8_t>(l)));
        rgba.levels.push_back(level);
    }
    KtxSpec cube;
    cube.glFormat = cube.glInternalFormat = cube.glBaseInternalFormat = 0x1907;
    cube.width = cube.height = 1;
    cube.faces = 6;
    KtxLevel level;
    // A 1x1 cube whose six faces are 3 bytes each, filled with the face number.
    for (uint8_t f = 0; f < 6; ++f) level.faces.push_back({f, f, f});
    cube.levels = {level};
    KtxSpec etc;
    etc.glType = etc.glFormat = etc.glBaseInternalFormat = 0;
    etc.glInternalFormat = 0x8D64;
    etc.width = etc.height = 4;
    KtxLevel etcLevel;
    // A 4 x 4 texture holding a single ETC1 block.
    etcLevel.faces.push_back(etcBlocks(kEtcWhite, 1));
    etc.levels = {etcLevel};
    return put(folder, "rgba.ktx", makeKtx(rgba)) && put(folder, "cube.ktx", makeKtx(cube)) &&
           put(folder, "etc1.ktx", makeKtx(etc));
}

bool tgaSeeds(const std::string& folder) {
    // 3 x 2 pixels at 24 bits give 18 bytes; 2 x 2 at 32 bits give 16.
    return put(folder, "rgb.tga", makeTga(3, 2, 24, std::vector<uint8_t>(18, 0x30))) &&
           put(folder, "rgba.tga", makeTga(2, 2, 32, std::vector<uint8_t>(16, 0x40)));
}

}  // namespace

// Exactly two arguments: returns 2 on misuse, 1 when the kind is unknown or a write fails (both
// print the same message), and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <pod|pvr|ktx|tga> <folder>\n", argv[0]);
        return 2;
    }
    const std::string kind = argv[1], folder = argv[2];
    bool ok = kind == "pod"   ? podSeeds(folder)
              : kind == "pvr" ? pvrSeeds(folder)
              : kind == "ktx" ? ktxSeeds(folder)
              : kind == "tga" ? tgaSeeds(folder)
                              : false;
    if (!ok) std::fprintf(stderr, "%s: cannot write %s seeds to %s\n", argv[0], kind.c_str(), folder.c_str());
    return ok ? 0 : 1;
}
