// Particle emitters (spawning, the slot limit, emission time, particle
// fades and frame animation, the file image and its reader's checks,
// release of billboards) and particle sets (time and duration, the finish
// hook, drawing, the shared program's life), on a real GL ES 2.0 context.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "EffectsFixture.h"
#include "GlCallCounter.h"
#include "QelvMemory.h"
#include "QelvParticle.h"

namespace {

using qelvtest::EffectsTest;

// Word indices of the emitter file.
constexpr size_t kColorCountWord = 46;
// Texture sets start here at 13 words each; ten sets end exactly at kTextureSetCountWord (92 + 10
// × 13 = 222), which is why the reader test refuses a set count of 11.
constexpr size_t kTextureSetsWord = 92;
constexpr size_t kTextureSetCountWord = 222;
// Particle records start right after the set count at 37 words each: 11323 − 223 = 11100 = 300 ×
// 37, so the file holds 300 particle slots whatever the live count.
constexpr size_t kParticlesWord = 223;
constexpr size_t kParticleCountWord = 11323;

// Reads the whole file as little-endian 32-bit words. Trailing bytes that do not fill a word are
// dropped, and a missing file gives an empty vector, so size checks on the result also catch a
// failed write.
std::vector<uint32_t> fileWords(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> words(bytes.size() / 4);
    for (size_t i = 0; i < words.size(); ++i) {
        // The top byte is widened to uint32_t before the 24-bit shift; a promoted int shifted
        // there could land in the sign bit.
        words[i] = bytes[i * 4] | (bytes[i * 4 + 1] << 8) | (bytes[i * 4 + 2] << 16) |
                   (static_cast<uint32_t>(bytes[i * 4 + 3]) << 24);
    }
    return words;
}

// Writes the words little-endian, then resizes to byteCount. This either cuts the image short or
// pads it with zero bytes; for example, 45303 drops the last byte for the "one byte short" reader
// case.
void writeWords(const std::string& path, const std::vector<uint32_t>& words, size_t byteCount) {
    std::vector<uint8_t> bytes;
    for (uint32_t w : words) {
        for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<uint8_t>(w >> (8 * k)));
    }
    bytes.resize(byteCount);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Gives the exact bit pattern of a float, so file words can be compared with == rather than with a
// float tolerance.
uint32_t floatWord(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Is word i of the file a pointer word (texture of a set, or a particle's
// texture-set or billboard pointer)?
bool isPointerWord(size_t i) {
    // Inside the set region, the first 10 of each set's 13 words are texture pointers; word 10 is
    // the frame count (see the file-image test), and the rest are plain values.
    if (i >= kTextureSetsWord && i < kTextureSetCountWord) return (i - kTextureSetsWord) % 13 < 10;
    if (i >= kParticlesWord && i < kParticleCountWord) {
        // Within a 37-word particle record, offsets 32 and 35 are the two pointer words that the
        // writer must zero.
        const size_t w = (i - kParticlesWord) % 37;
        return w == 32 || w == 35;
    }
    return false;
}

// Every emitter made through create() is released in TearDown, which then checks that the live
// billboard count is back at its SetUp value. This catches particles whose billboards were never
// freed.
class QelvParticleEmitterTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        // Switched to 0 for the test and back to 1 in TearDown, so each test starts and ends in
        // the same global setting.
        QelvParticle_SetTraceLines(0);
        // Taken after the base fixture has set up, so billboards it made are not counted against
        // the test.
        baseline_ = QelvBillboard_LiveCount();
    }
    void TearDown() override {
        for (QelvParticleEmitter* e : emitters_) QelvParticleEmitter_Release(e);
        EXPECT_EQ(QelvBillboard_LiveCount(), baseline_) << "billboards left behind";
        QelvParticle_SetTraceLines(1);
        EffectsTest::TearDown();
    }
    // Only a non-null emitter is recorded, so TearDown never releases a null pointer.
    QelvParticleEmitter* create() {
        QelvParticleEmitter* e = QelvParticleEmitter_Create();
        if (e) emitters_.push_back(e);
        return e;
    }
    std::string path(const char* name) { return ::testing::TempDir() + name; }
    std::vector<QelvParticleEmitter*> emitters_;
    int32_t baseline_ = 0;
};

TEST_F(QelvParticleEmitterTest, ANewEmitterHoldsTheDefaults) {
    QelvParticleEmitter* e = create();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->emitting, 1);
    EXPECT_FLOAT_EQ(e->emitTime, -1.0f);
    EXPECT_FLOAT_EQ(e->rateMin, 0.5f);
    EXPECT_FLOAT_EQ(e->rateMax, 0.8f);
    EXPECT_FLOAT_EQ(e->lifeMin, 5.0f);
    EXPECT_FLOAT_EQ(e->lifeMax, 6.0f);
    EXPECT_EQ(e->colorCount, 1);
    EXPECT_FLOAT_EQ(e->colors[0][3], 1.0f);
    EXPECT_FLOAT_EQ(e->velocityMin[1], 300.0f);
    EXPECT_FLOAT_EQ(e->velocityMax[0], 80.0f);
    EXPECT_FLOAT_EQ(e->accelMin[1], -98.0f);
    EXPECT_EQ(e->textureSetCount, 1);
    EXPECT_EQ(e->textureSets[0].frameCount, 1);
    EXPECT_EQ(e->textureSets[0].textures[0], Qelvtexture_GetDefault());
    EXPECT_EQ(e->particleCount, 0);
    // The working rate is drawn from [rateMin, rateMax] at creation, so only the range can be
    // checked, not an exact value.
    EXPECT_GE(e->rate, 0.5f);
    EXPECT_LE(e->rate, 0.8f);
    EXPECT_FLOAT_EQ(e->rateAccumulator, 0.0f);
}

// Pins the spawn timing of the defaults: the first 0.016 s update adds nothing and the second adds
// one particle, which gets one billboard.
TEST_F(QelvParticleEmitterTest, TheDefaultEmitterSpawnsItsFirstParticleOnTheSecondUpdate) {
    QelvParticleEmitter* e = create();
    QelvParticleEmitter_Update(e, 0.016f, nullptr);
    EXPECT_EQ(e->particleCount, 0);
    QelvParticleEmitter_Update(e, 0.016f, nullptr);
    ASSERT_EQ(e->particleCount, 1);
    const QelvParticleEx& p = e->particles[0];
    EXPECT_EQ(p.active, 1);
    EXPECT_GE(p.lifetime, 5.0f);
    EXPECT_LE(p.lifetime, 6.0f);
    EXPECT_FLOAT_EQ(p.opacity, 1.0f);
    // A spawned particle points into its emitter's own textureSets array, not at a copy.
    EXPECT_EQ(p.textureSet, &e->textureSets[0]);
    EXPECT_NE(p.billboard, nullptr);
    EXPECT_EQ(QelvBillboard_LiveCount(), baseline_ + 1);
}

TEST_F(QelvParticleEmitterTest, SpawningStopsAt299LiveParticles) {
    QelvParticleEmitter* e = create();
    // Setting rate, rateMin and rateMax together keeps the rate fixed at 40 instead of being
    // redrawn from a range.
    e->rateMin = e->rateMax = e->rate = 40.0f;
    // Twelve updates at 40 would pass 299 many times over, so the count can only stop at 299
    // through the cap.
    for (int i = 0; i < 12; ++i) QelvParticleEmitter_Update(e, 0.01f, nullptr);
    EXPECT_EQ(e->particleCount, 299);
    // One more update at the cap still adds nothing, and each live particle holds exactly one
    // billboard.
    QelvParticleEmitter_Update(e, 0.01f, nullptr);
    EXPECT_EQ(e->particleCount, 299);
    EXPECT_EQ(QelvBillboard_LiveCount(), baseline_ + 299);
}

TEST_F(QelvParticleEmitterTest, EmissionTimeEndsEmission) {
    struct Case {
        float emitTime;
        int stopsAtUpdate;
    };
    // With 0.5 s updates, emitTime 2 is reached after four updates (4 × 0.5 = 2.0). Both 0 and
    // 0.25 are already reached by the first update, since 0.5 ≥ 0.25.
    for (const Case& c : {Case{2.0f, 4}, Case{0.0f, 1}, Case{0.25f, 1}}) {
        QelvParticleEmitter* e = create();
        e->emitTime = c.emitTime;
        int stopped = 0;
        for (int u = 1; u <= 6 && !stopped; ++u) {
            QelvParticleEmitter_Update(e, 0.5f, nullptr);
            if (!e->emitting) stopped = u;
        }
        EXPECT_EQ(stopped, c.stopsAtUpdate) << "emitTime " << c.emitTime;
    }
    // The default emitTime of −1 means no limit: ten updates (5 s) leave it emitting.
    QelvParticleEmitter* endless = create();
    for (int u = 0; u < 10; ++u) QelvParticleEmitter_Update(endless, 0.5f, nullptr);
    EXPECT_EQ(endless->emitting, 1);
}

TEST_F(QelvParticleEmitterTest, AParticleFadesAndIsRemovedAtTheUpdateAfterItEnds) {
    QelvParticleEmitter* e = create();
    e->emitting = 0;
    e->lifeMin = e->lifeMax = 1.0f;
    e->startOpacity = 0.8f;
    e->endOpacity = 0.2f;
    e->particleCount = 0;
    // One spawned particle, then no emission.
    e->emitting = 1;
    e->rate = e->rateMin = e->rateMax = 1.0f;
    QelvParticleEmitter_Update(e, 0.0f, nullptr);
    e->emitting = 0;
    ASSERT_EQ(e->particleCount, 1);
    QelvParticleEx* p = &e->particles[0];
    // Setting age directly puts the particle halfway through its 1 s life. After a 0.5 s step the
    // age equals the lifetime, but the particle is still active.
    p->age = 0.5f;
    QelvParticleEx_Update(p, 0.5f);
    EXPECT_FLOAT_EQ(p->opacity, 0.5f);  // the mean of 0.8 and 0.2
    EXPECT_FLOAT_EQ(p->age, 1.0f);
    EXPECT_EQ(p->active, 1);
    // At its lifetime it ends, but stays in its slot for this pass.
    QelvParticleEmitter_Update(e, 0.1f, nullptr);
    EXPECT_EQ(e->particleCount, 1);
    EXPECT_EQ(e->particles[0].active, 0);
    EXPECT_EQ(QelvBillboard_LiveCount(), baseline_ + 1);
    // The second pass drops the inactive slot and frees its billboard, so the live count is back
    // at baseline.
    QelvParticleEmitter_Update(e, 0.1f, nullptr);
    EXPECT_EQ(e->particleCount, 0);
    EXPECT_EQ(QelvBillboard_LiveCount(), baseline_);
}

TEST_F(QelvParticleEmitterTest, RemovalKeepsTheOrderOfTheRest) {
    QelvParticleEmitter* e = create();
    // A zero-time update at rate 4 spawns exactly four particles.
    e->rate = e->rateMin = e->rateMax = 4.0f;
    QelvParticleEmitter_Update(e, 0.0f, nullptr);
    e->emitting = 0;
    ASSERT_EQ(e->particleCount, 4);
    for (int i = 0; i < 4; ++i) e->particles[i].position[0] = static_cast<float>(i);
    // Velocity and acceleration in x are zeroed so the update leaves each tagged x position as
    // set, and the tags identify the particles after removal.
    for (int i = 0; i < 4; ++i) e->particles[i].velocity[0] = 0.0f;
    for (int i = 0; i < 4; ++i) e->particles[i].accel[0] = 0.0f;
    e->particles[1].active = 0;
    QelvParticleEmitter_Update(e, 0.1f, nullptr);
    ASSERT_EQ(e->particleCount, 3);
    EXPECT_FLOAT_EQ(e->particles[0].position[0], 0.0f);
    // The particles after the removed one shift down in order (0, 2, 3). Moving the last particle
    // into the gap would give 0, 3, 2.
    EXPECT_FLOAT_EQ(e->particles[1].position[0], 2.0f);
    EXPECT_FLOAT_EQ(e->particles[2].position[0], 3.0f);
}

TEST(QelvParticleExTest, MotionFollowsSpinVelocityAndAcceleration) {
    QelvParticleEx p;
    std::memset(&p, 0, sizeof(p));
    p.active = 1;
    p.lifetime = -1.0f;  // endless: opacity is the mean
    p.startOpacity = 1.0f;
    p.endOpacity = 0.0f;
    for (int a = 0; a < 3; ++a) p.scale[a] = 2.0f;
    p.scaleFactor = 0.5f;
    p.spinAccel[2] = 10.0f;
    p.velocity[1] = 4.0f;
    p.accel[1] = -2.0f;
    QelvParticleEx_Update(&p, 0.5f);
    EXPECT_FLOAT_EQ(p.opacity, 0.5f);
    // Scale 2 by a factor of 0.5 gives 1.
    EXPECT_FLOAT_EQ(p.scale[0], 1.0f);
    // 0 + spinAccel 10 × 0.5 s = 5.
    EXPECT_FLOAT_EQ(p.spin[2], 5.0f);      // spin first
    // 5 × 0.5 = 2.5 uses the spin already updated in this step; the old spin of 0 would leave
    // rotation at 0.
    EXPECT_FLOAT_EQ(p.rotation[2], 2.5f);  // then rotation with the new spin
    EXPECT_FLOAT_EQ(p.velocity[1], 3.0f);
    // 0 + new velocity 3 × 0.5 = 1.5. The old velocity of 4 would give 2, so position is moved
    // after velocity.
    EXPECT_FLOAT_EQ(p.position[1], 1.5f);
    EXPECT_FLOAT_EQ(p.age, 0.5f);
    // An inactive particle is left untouched, as its unchanged age shows.
    p.active = 0;
    QelvParticleEx_Update(&p, 0.5f);
    EXPECT_FLOAT_EQ(p.age, 0.5f);
    // A null particle is accepted without effect.
    QelvParticleEx_Update(nullptr, 1.0f);
}

TEST(QelvParticleExTest, FramesHoldOrLoop) {
    for (int loop = 0; loop <= 1; ++loop) {
        QelvParticleTextureSet set;
        std::memset(&set, 0, sizeof(set));
        set.frameCount = 3;
        // 0.1 s per frame matched with 0.1 s updates; 12 updates (1.2 s) cover four passes through
        // three frames.
        set.frameTime = 0.1f;
        set.loop = loop;
        QelvParticleEx p;
        std::memset(&p, 0, sizeof(p));
        p.active = 1;
        p.lifetime = -1.0f;
        p.textureSet = &set;
        // The frames visited, one entry per change: a frame steps at the update
        // whose age has run a whole frame time.
        std::vector<int> frames{p.frame};
        for (int u = 0; u < 12; ++u) {
            QelvParticleEx_Update(&p, 0.1f);
            if (p.frame != frames.back()) frames.push_back(p.frame);
        }
        // A looping set wraps from the last frame back to 0. A holding set stops on frame 2 and
        // never changes again.
        if (loop) {
            ASSERT_GE(frames.size(), 4u);
            EXPECT_EQ(std::vector<int>(frames.begin(), frames.begin() + 4), (std::vector<int>{0, 1, 2, 0}));
        } else {
            EXPECT_EQ(frames, (std::vector<int>{0, 1, 2}));
        }
    }
}

TEST_F(QelvParticleEmitterTest, TheFileImageIsTheRecordsWordsWithoutPointers) {
    QelvParticleEmitter* e = create();
    // Rate 3 over two updates gives six particles, and the rate word written at the end will read
    // 3.0.
    e->rate = e->rateMin = e->rateMax = 3.0f;
    e->colorCount = 2;
    e->colors[1][0] = 0.25f;
    e->textureSets[0].frameCount = 2;
    // A second frame with its own texture puts a non-default pointer in the set, so the
    // zero-pointer check below means something.
    e->textureSets[0].textures[1] = texture(1, 1, std::vector<uint8_t>{255, 0, 0, 255}.data());
    e->textureSets[0].frameTime = 0.5f;
    QelvParticleEmitter_Update(e, 0.1f, nullptr);
    QelvParticleEmitter_Update(e, 0.1f, nullptr);
    ASSERT_EQ(e->particleCount, 6);
    const std::string file = path("emitter.bin");
    ASSERT_EQ(QelvParticleEmitter_WriteToBinFile(e, file.c_str()), 0);

    const std::vector<uint32_t> words = fileWords(file);
    // 45304 bytes is 11326 words: the particle count at word 11323 plus the trailing fields after
    // it.
    ASSERT_EQ(words.size() * 4, 45304u);
    EXPECT_EQ(words[0], 1u);               // emitting
    EXPECT_EQ(words[2], floatWord(3.0f));  // rateMin
    EXPECT_EQ(words[kColorCountWord], 2u);
    // Colours start at word 6 with four floats each, so colour 1's red channel is word 10. Ten
    // colours fill words 6 to 45, just before the colour count.
    EXPECT_EQ(words[6 + 4], floatWord(0.25f));    // colour 1, red
    EXPECT_EQ(words[kTextureSetsWord + 10], 2u);  // set 0 frame count
    EXPECT_EQ(words[kTextureSetCountWord], 1u);
    EXPECT_EQ(words[kParticleCountWord], 6u);
    EXPECT_EQ(words[kParticlesWord], 1u);       // particle 0 active
    EXPECT_EQ(words[kParticlesWord + 37], 1u);  // particle 1 active
    // The emitter's current rate comes right after the particle count.
    EXPECT_EQ(words[11324], floatWord(e->rate));
    // Every texture and particle pointer is written as zero, so the image never stores addresses.
    for (size_t i = 0; i < words.size(); ++i) {
        if (isPointerWord(i)) {
            ASSERT_EQ(words[i], 0u) << "pointer word " << i;
        }
    }

    // The read emitter starts with no live particles. Every texture slot, even the unused ones,
    // points at the default texture, and each particle's pointers are null.
    QelvParticleEmitter* back = QelvParticleEmitter_CreateFromBinFile(file.c_str());
    ASSERT_NE(back, nullptr);
    emitters_.push_back(back);
    EXPECT_EQ(back->particleCount, 0);
    for (const QelvParticleTextureSet& s : back->textureSets) {
        for (QelvTexture* t : s.textures) EXPECT_EQ(t, Qelvtexture_GetDefault());
    }
    for (const QelvParticleEx& p : back->particles) {
        EXPECT_EQ(p.billboard, nullptr);
        EXPECT_EQ(p.textureSet, nullptr);
    }
    // Written again, only the particle count differs.
    const std::string again = path("emitter-again.bin");
    ASSERT_EQ(QelvParticleEmitter_WriteToBinFile(back, again.c_str()), 0);
    const std::vector<uint32_t> words2 = fileWords(again);
    ASSERT_EQ(words2.size(), words.size());
    for (size_t i = 0; i < words.size(); ++i) {
        if (i == kParticleCountWord) continue;
        ASSERT_EQ(words2[i], words[i]) << "word " << i;
    }
    EXPECT_EQ(words2[kParticleCountWord], 0u);
    // A read emitter works on: it spawns with the default texture.
    QelvParticleEmitter_Update(back, 0.1f, nullptr);
    ASSERT_GE(back->particleCount, 1);
    EXPECT_EQ(back->particles[0].billboard->texture, Qelvtexture_GetDefault());
}

TEST_F(QelvParticleEmitterTest, TheReaderRefusesBadFiles) {
    QelvParticleEmitter* e = create();
    const std::string good = path("good.bin");
    ASSERT_EQ(QelvParticleEmitter_WriteToBinFile(e, good.c_str()), 0);
    const std::vector<uint32_t> words = fileWords(good);

    struct Case {
        const char* name;
        size_t word;
        uint32_t value;
        size_t bytes;
        bool accepted;
    };
    // Each case changes one word of a valid image or cuts its length. The limits match the file
    // layout: 10 colour slots, 10 texture sets, and 10 texture pointers per set. Counts written as
    // negative 32-bit values are refused.
    const Case cases[] = {
        {"as written", 0, 1u, 45304, true},
        {"one byte short", 0, 1u, 45303, false},
        {"colour count 10", kColorCountWord, 10u, 45304, true},
        {"colour count 11", kColorCountWord, 11u, 45304, false},
        {"colour count -1", kColorCountWord, 0xFFFFFFFFu, 45304, false},
        {"texture sets 11", kTextureSetCountWord, 11u, 45304, false},
        {"texture sets -5", kTextureSetCountWord, 0xFFFFFFFBu, 45304, false},
        {"frames 10", kTextureSetsWord + 10, 10u, 45304, true},
        {"frames 11", kTextureSetsWord + 10, 11u, 45304, false},
        {"frames -1", kTextureSetsWord + 10, 0xFFFFFFFFu, 45304, false},
        {"particle count huge", kParticleCountWord, 100000u, 45304, true},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> w = words;
        w[c.word] = c.value;
        const std::string file = path("case.bin");
        writeWords(file, w, c.bytes);
        QelvParticleEmitter* back = QelvParticleEmitter_CreateFromBinFile(file.c_str());
        EXPECT_EQ(back != nullptr, c.accepted) << c.name;
        if (back) {
            EXPECT_EQ(back->particleCount, 0) << c.name;
            emitters_.push_back(back);
        }
    }
    // Failure codes: a null path or an unopenable file gives null from the reader. The writer
    // returns −2 for a null emitter or path and −1 when the file cannot be opened.
    EXPECT_EQ(QelvParticleEmitter_CreateFromBinFile(nullptr), nullptr);
    EXPECT_EQ(QelvParticleEmitter_CreateFromBinFile(path("missing.bin").c_str()), nullptr);
    EXPECT_EQ(QelvParticleEmitter_WriteToBinFile(nullptr, good.c_str()), -2);
    EXPECT_EQ(QelvParticleEmitter_WriteToBinFile(e, nullptr), -2);
    EXPECT_EQ(QelvParticleEmitter_WriteToBinFile(e, "/nonexistent-folder/emitter.bin"), -1);
}

TEST_F(QelvParticleEmitterTest, ReleaseFreesTheBillboardsOfLiveParticles) {
    // Made without create() so TearDown does not release it a second time. This test does the
    // release and checks the billboard count itself.
    QelvParticleEmitter* e = QelvParticleEmitter_Create();
    e->rate = e->rateMin = e->rateMax = 5.0f;
    QelvParticleEmitter_Update(e, 0.1f, nullptr);
    EXPECT_EQ(QelvBillboard_LiveCount(), baseline_ + 5);
    QelvParticleEmitter_Release(e);
    EXPECT_EQ(QelvBillboard_LiveCount(), baseline_);
    // Release, Update and Draw each accept a null emitter without effect.
    QelvParticleEmitter_Release(nullptr);
    QelvParticleEmitter_Update(nullptr, 0.1f, nullptr);
    QelvParticleEmitter_Draw(nullptr, &camera_);
}

TEST_F(QelvParticleEmitterTest, DrawShowsEachParticleAsABillboard) {
    const uint8_t red[4] = {255, 0, 0, 255};
    QelvParticleEmitter* e = create();
    e->textureSets[0].textures[0] = texture(4, 4, red);
    // Zero velocity and acceleration keep the particle where it spawned, at the view centre, and
    // scale 3 makes it big enough to cover the centre pixel.
    e->velocityMin[0] = e->velocityMin[1] = e->velocityMin[2] = 0.0f;
    e->velocityMax[0] = e->velocityMax[1] = e->velocityMax[2] = 0.0f;
    e->accelMin[1] = e->accelMax[1] = 0.0f;
    e->scaleMin[0] = e->scaleMin[1] = e->scaleMax[0] = e->scaleMax[1] = 3.0f;
    e->rate = e->rateMin = e->rateMax = 1.0f;
    QelvParticleEmitter_Update(e, 0.0f, nullptr);
    ASSERT_EQ(e->particleCount, 1);
    clear(0, 0, 1);
    // Depth writes are turned on before drawing, and the check after Draw shows they are still on.
    glDepthMask(GL_TRUE);
    QelvParticleEmitter_Draw(e, &camera_);
    EXPECT_EQ(gl_.pixel(kWidth / 2, kHeight / 2), (vitest::Rgba{255, 0, 0, 255}));
    // A corner pixel keeps the blue clear colour, so the billboard covers only part of the view.
    EXPECT_EQ(gl_.pixel(2, 2), (vitest::Rgba{0, 0, 255, 255}));
    GLboolean mask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_EQ(mask, GL_TRUE);
    // Neither emitting nor alive: nothing is drawn.
    e->emitting = 0;
    e->particles[0].active = 0;
    QelvParticleEmitter_Update(e, 0.0f, nullptr);
    clear(0, 0, 1);
    QelvParticleEmitter_Draw(e, &camera_);
    EXPECT_EQ(gl_.pixel(kWidth / 2, kHeight / 2), (vitest::Rgba{0, 0, 255, 255}));
}

// ---- particle sets ----

class QelvParticleSetTest : public EffectsTest {
protected:
    // Releases each set whose Create succeeded, then checks that the shared program's user count
    // fell to zero.
    void TearDown() override {
        for (QelvParticleSet* s : sets_) QelvParticleSet_Release(s);
        EXPECT_EQ(QelvParticleSet_ProgramUsers(), 0);
        EffectsTest::TearDown();
    }
    // The struct is owned here by unique_ptr, since Create fills memory the caller gives it. Only
    // a set whose Create returned 0 is recorded for release.
    QelvParticleSet* create(int32_t count, float duration) {
        owned_.emplace_back(new QelvParticleSet);
        QelvParticleSet* s = owned_.back().get();
        if (QelvParticleSet_Create(s, nullptr, nullptr, count, 32.0f, duration) == 0) sets_.push_back(s);
        return s;
    }
    std::vector<std::unique_ptr<QelvParticleSet>> owned_;
    std::vector<QelvParticleSet*> sets_;
};

// The hook's call count and last set are globals because the hook is a plain function pointer with
// no user data.
int g_finishedCalls = 0;
QelvParticleSet* g_finishedSet = nullptr;
// The hook is expected to pass finished = 1 and reserved = 0.
void onFinished(QelvParticleSet* set, int32_t finished, int32_t reserved) {
    ++g_finishedCalls;
    g_finishedSet = set;
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(reserved, 0);
}

TEST_F(QelvParticleSetTest, ASetRunsUntilItsDurationAndCallsItsHookOnce) {
    QelvParticleSet* s = create(4, 1.0f);
    ASSERT_EQ(sets_.size(), 1u);
    EXPECT_EQ(s->active, 0);
    EXPECT_FLOAT_EQ(s->startColor[0], 1.0f);
    EXPECT_FLOAT_EQ(s->endColor[3], 1.0f);
    QelvParticleSetParticle* buffer = nullptr;
    int32_t count = 0;
    EXPECT_EQ(QelvParticleSet_GetBuffer(s, &buffer, &count), 0);
    EXPECT_EQ(buffer, s->particles);
    EXPECT_EQ(count, 4);
    // Null out-pointers are allowed and still return 0.
    EXPECT_EQ(QelvParticleSet_GetBuffer(s, nullptr, nullptr), 0);

    g_finishedCalls = 0;
    s->onFinished = onFinished;
    QelvParticleSet_Trigger(s);
    // 3 × 0.3 = 0.9 is short of the 1.0 s duration, so the set is still active.
    for (int i = 0; i < 3; ++i) QelvParticleSet_Update(s, 0.3f, &camera_, nullptr);
    EXPECT_EQ(s->active, 1);
    EXPECT_NEAR(s->time, 0.9f, 1e-6);
    float expected[16];
    QelvMatrix_Multiply(expected, camera_.projection, camera_.view);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(s->mvpMatrix[i], expected[i]);
    // 0.9 + 0.1 reaches the duration: the set goes inactive and the hook runs once, with this set.
    QelvParticleSet_Update(s, 0.1f, &camera_, nullptr);
    EXPECT_EQ(s->active, 0);
    EXPECT_EQ(g_finishedCalls, 1);
    EXPECT_EQ(g_finishedSet, s);
    // Updating a finished set does not call the hook again.
    QelvParticleSet_Update(s, 0.1f, &camera_, nullptr);
    EXPECT_EQ(g_finishedCalls, 1);
    // A model matrix is applied last.
    float model[16];
    QelvMatrix_Translate(model, 1, 2, 3);
    QelvParticleSet_Trigger(s);
    QelvParticleSet_Update(s, 0.1f, &camera_, model);
    // With a model matrix the product is projection × view × model.
    QelvMatrix_Multiply(expected, expected, model);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(s->mvpMatrix[i], expected[i]);
}

TEST_F(QelvParticleSetTest, AnInactiveSetIssuesNoGlCall) {
    QelvParticleSet* s = create(1, 1.0f);
    clear(0, 0, 1);
    // Counters are cleared after clear(), so only calls made by Draw are counted.
    vitest::resetGlCallCounts();
    QelvParticleSet_Draw(s);
    const vitest::GlCallCounts counts = vitest::glCallCounts();
    EXPECT_EQ(counts.useProgram + counts.activeTexture + counts.bindTexture, 0u);
    EXPECT_EQ(gl_.pixel(kWidth / 2, kHeight / 2), (vitest::Rgba{0, 0, 255, 255}));
}

TEST_F(QelvParticleSetTest, AnActiveSetDrawsItsPointsWhereTimeHasMovedThem) {
    QelvParticleSet* s = create(1, 10.0f);
    QelvParticleSetParticle* p = s->particles;
    p->lifetime = 8.0f;
    p->startPosition[0] = -5.0f;
    // endPosition acts as a per-second change here. At time 5, x = −5 + 1 × 5 = 0, and
    // centrePosition adds 5 in y.
    p->endPosition[0] = 1.0f;  // moves one unit to the right per second
    s->centerPosition[1] = 5.0f;
    s->endColor[1] = 0.0f;  // the colour goes from white towards magenta
    QelvParticleSet_Trigger(s);
    // One 5 s update puts the set at time 5, inside both the 8 s particle life and the 10 s set
    // duration.
    QelvParticleSet_Update(s, 5.0f, &camera_, nullptr);
    clear(0, 0, 0);
    QelvParticleSet_Draw(s);
    // At time 5 the particle is at (0, 5, 0): the centre of the upper half.
    const vitest::Rgba c = gl_.pixel(kWidth / 2, kHeight * 3 / 4);
    EXPECT_GT(c.r, 200);
    EXPECT_GT(c.b, 200);
    EXPECT_LT(c.g, c.r);  // (1 - 5/8) of the way from white to the end colour
    // A pixel away from the point keeps the black clear colour, so only the point itself is drawn.
    EXPECT_EQ(gl_.pixel(kWidth / 4, kHeight / 4), (vitest::Rgba{0, 0, 0, 255}));
    GLboolean mask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    // After Draw, depth writes are on and the depth test is LEQUAL.
    EXPECT_EQ(mask, GL_TRUE);
    EXPECT_EQ(qelvtest::glInt(GL_DEPTH_FUNC), GL_LEQUAL);
}

TEST_F(QelvParticleSetTest, SetsShareTheirProgramUntilTheLastRelease) {
    QelvParticleSet* a = create(2, 1.0f);
    // The program is created with the first set and shared by the next one, with a count of users.
    const uint32_t program = QelvParticleSet_Program();
    ASSERT_NE(program, 0u);
    QelvParticleSet* b = create(3, 1.0f);
    EXPECT_EQ(QelvParticleSet_Program(), program);
    EXPECT_EQ(QelvParticleSet_ProgramUsers(), 2);
    QelvParticleSet_Release(a);
    EXPECT_EQ(glIsProgram(program), GL_TRUE);
    // Releasing a set a second time does not lower the count.
    QelvParticleSet_Release(a);  // a second release changes nothing
    EXPECT_EQ(QelvParticleSet_ProgramUsers(), 1);
    QelvParticleSet_Release(b);
    EXPECT_EQ(QelvParticleSet_ProgramUsers(), 0);
    // The program was not current when it was deleted, so it is gone.
    EXPECT_EQ(glIsProgram(program), GL_FALSE);
    EXPECT_EQ(qelvtest::glInt(GL_CURRENT_PROGRAM), 0);
    // Both sets are already released, so the list is emptied to keep TearDown from releasing them
    // again.
    sets_.clear();
}

TEST_F(QelvParticleSetTest, AnEmptyOrNegativeSet) {
    // A count of 0 is a valid set; Trigger, Update and Draw on it do nothing harmful.
    QelvParticleSet* empty = create(0, 1.0f);
    ASSERT_EQ(sets_.size(), 1u);
    int32_t count = -1;
    EXPECT_EQ(QelvParticleSet_GetBuffer(empty, nullptr, &count), 0);
    EXPECT_EQ(count, 0);
    QelvParticleSet_Trigger(empty);
    QelvParticleSet_Update(empty, 0.1f, &camera_, nullptr);
    QelvParticleSet_Draw(empty);
    // A negative count makes Create fail, so the set is not recorded, and GetBuffer on it returns
    // −1.
    QelvParticleSet* negative = create(-1, 1.0f);
    EXPECT_EQ(sets_.size(), 1u);
    EXPECT_EQ(QelvParticleSet_GetBuffer(negative, nullptr, nullptr), -1);
}

}  // namespace
