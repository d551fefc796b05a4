// The 3D engine's readers driven through every failing allocation: the PVR,
// KTX and TGA texture loaders, the POD reader and the emitter file. Each
// answers its failure, keeps no half-made texture or scene and leaks
// nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "AllocFaultSweep.h"
#include "GlesTest.h"
#include "PodScenes.h"
#include "QelvPODScene.h"
#include "QelvParticle.h"
#include "QelvTexture.h"
#include "QelvTextureLoader.h"
#include "TextureFixtures.h"

using namespace qelvtest;

namespace {

// Every texture sweep shares this one record: SetUp zeroes it and TearDown releases whatever the
// last run left in it.
class QelvAllocFaultTest : public vitest::GlesTest {
protected:
    void SetUp() override {
        vitest::GlesTest::SetUp();
        std::memset(&texture_, 0, sizeof texture_);
    }
    void TearDown() override {
        QelvTexture_Release(&texture_);
        vitest::GlesTest::TearDown();
    }

    // Sweeps one texture load: a failure leaves no pixels or GL texture.
    void SweepTexture(const char* name, const std::function<int()>& load, uint32_t minInjected = 1) {
        vitest::AllocFaultSweep sweep;
        sweep.name = name;
        // The loaders return 0 on success, and the sweep counts a true result as a successful run.
        sweep.run = [&] { return load() == 0; };
        // The flag tells whether an allocation was failed in this run. A clean run must leave a GL
        // texture, and a failed one may leave neither pixels nor a GL handle.
        sweep.verify = [&](bool injected) {
            if (!injected) {
                EXPECT_NE(texture_.glTexture, 0u);
                return;
            }
            EXPECT_EQ(texture_.pixels, nullptr);
            EXPECT_EQ(texture_.glTexture, 0u) << "a GL texture kept after a failed load";
        };
        // Releasing and then re-zeroing between runs starts each attempt from an empty record, so
        // a texture from the previous run cannot satisfy the next verify.
        sweep.teardown = [&] {
            QelvTexture_Release(&texture_);
            std::memset(&texture_, 0, sizeof texture_);
        };
        // The sweep must have failed at least minInjected allocations. The PVR case passes 0
        // because its compressed levels come straight from the file's memory.
        EXPECT_GE(vitest::SweepAllocationFailures(sweep).injected, minInjected) << name;
    }

    QelvTexture texture_;
};

}  // namespace

TEST_F(QelvAllocFaultTest, TextureLoaders) {
    PvrSpec pvr;
    pvr.width = pvr.height = 8;
    pvr.mipCount = 3;
    pvr.flags = kPvrEtc1 | kPvrMipMaps;
    pvr.bitCount = 4;
    // The mip chain's byte size divided by the 8 bytes of an ETC1 block gives the number of blocks
    // that fill it.
    pvr.pixels = etcBlocks(kEtcWhite, chainBytes(8, 8, 4, 4, 4, 4) / 8);
    std::vector<uint8_t> pvrFile = makePvr(pvr);
    // Compressed levels go to the driver straight from the file's memory.
    SweepTexture(
        "PVR", [&] { return QelvTexture_LoadPVRFromMem(&texture_, pvrFile.data(), nullptr, 1, 0, nullptr); }, 0);

    // PVRTC the driver cannot take is decoded level by level into blocks of
    // the engine's allocator: a failure at any level drops the texture.
    std::vector<uint8_t> pvrtcFile = makePvr(pvrtc4MipChain(0x9C3A5E71u, pvrtcOpaque(3, 9, 5, 30, 20, 10)));
    // Each decoded level is allocated, so the sweep must fail at least 4 allocations.
    SweepTexture(
        "PVRTC decoded",
        [&] { return QelvTexture_LoadPVRFromMem(&texture_, pvrtcFile.data(), nullptr, 1, 0, nullptr); }, 4);

    KtxSpec ktx;
    ktx.width = ktx.height = 2;
    // This makes two levels, 2x2 and 1x1, each with one face of RGBA bytes set to 0x7F: 16 and 4
    // bytes.
    for (uint32_t side : {2u, 1u}) {
        KtxLevel l;
        l.faces.push_back(std::vector<uint8_t>(side * side * 4, 0x7F));
        ktx.levels.push_back(l);
    }
    std::vector<uint8_t> ktxFile = makeKtx(ktx);
    SweepTexture("KTX", [&] { return QelvTexture_LoadKTXFromMem(&texture_, ktxFile.data(), nullptr, 0, 0, nullptr); });

    std::vector<uint8_t> pixels(4 * 4 * 4);
    // Multiplying by 7 wraps in uint8_t. Since 7 and 256 share no factor, all 64 bytes differ.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> tga = makeTga(4, 4, 32, pixels);
    SweepTexture("TGA", [&] { return QelvTexture_CreateTGAFromMem(&texture_, 0, 1, 16, 1, tga.data()); });
}

TEST_F(QelvAllocFaultTest, PodReader) {
    QelvPOD_SetProgressLines(0);
    // The scene is written once and read once without faults, and the resulting counts become the
    // reference.
    std::vector<uint8_t> bytes = writePodScene(richScene()).bytes();
    QelvPODScene whole;
    std::memset(&whole, 0, sizeof whole);
    ASSERT_EQ(
        QelvPODModel_ReadFromMemory(&whole, bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr, 0, nullptr, 0),
        0);
    QelvPODScene scene;
    vitest::AllocFaultSweep sweep;
    // Setup zeroes the scene before every run because teardown releases it after every run.
    sweep.setup = [&] { std::memset(&scene, 0, sizeof scene); };
    sweep.run = [&] {
        return QelvPODModel_ReadFromMemory(&scene, bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr, 0,
                                           nullptr, 0) == 0;
    };
    sweep.verify = [&](bool injected) {
        // A failed read is judged only by its return value. The counts are compared only after a
        // clean read.
        if (injected) return;
        EXPECT_EQ(scene.nodeCount, whole.nodeCount);
        EXPECT_EQ(scene.meshCount, whole.meshCount);
        EXPECT_EQ(scene.materialCount, whole.materialCount);
    };
    sweep.teardown = [&] { QelvPODModel_Release(&scene); };
    // The rich scene must offer more than 20 allocations to fail.
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 20u);
    QelvPODModel_Release(&whole);
}

TEST_F(QelvAllocFaultTest, EmitterFile) {
    const char* dir = std::getenv("VI_TEST_OUTPUT");
    // Without VI_TEST_OUTPUT the file goes to /tmp.
    const std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/allocfault_emitter.bin";
    QelvParticleEmitter* source = QelvParticleEmitter_Create();
    ASSERT_NE(source, nullptr);
    // All three rate fields get 3, so the value read back can be checked against one number.
    source->rate = source->rateMin = source->rateMax = 3.0f;
    ASSERT_EQ(QelvParticleEmitter_WriteToBinFile(source, path.c_str()), 0);
    QelvParticleEmitter* back = nullptr;
    vitest::AllocFaultSweep sweep;
    // The result is stored in back even when it is null. Teardown then releases it and clears it
    // before the next run.
    sweep.run = [&] { return (back = QelvParticleEmitter_CreateFromBinFile(path.c_str())) != nullptr; };
    sweep.verify = [&](bool injected) {
        if (!injected) {
            // This runs only after a clean read, where back is not null.
            EXPECT_EQ(back->rate, 3.0f);
        }
    };
    sweep.teardown = [&] {
        QelvParticleEmitter_Release(back);
        back = nullptr;
    };
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
    QelvParticleEmitter_Release(source);
    // This deletes the emitter file written at the start.
    std::remove(path.c_str());
}
