// The eraser works inside the caller's buffer: a whole burst (start, the
// other photos, detect, render each, the output picture) swept over buffer sizes from 0
// up to the size the interface asks for. Every size either gives the same
// picture as the asked size or answers a failure, and nothing is written
// outside the buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "AllocFaultSweep.h"
#include "EraserBurst.h"
#include "halcyx_ObjectEraser.h"

namespace {

// Bytes on each side of the buffer, filled with 0xA5. Any that change show a write outside the
// size given to the eraser.
constexpr size_t kGuard = 64;

struct Outcome {
    int32_t result = 0;
    std::vector<uint8_t> picture;
    bool guardsIntact = true;
};

// Runs the whole call chain in a buffer of size bytes. Each step runs only while every earlier one
// answered OK, and result holds the first failing code. The burst is taken by value, so each run
// works on its own copy.
Outcome Burst(int32_t size, std::vector<eraserburst::Photo> burst) {
    Outcome out;
    const int32_t w = burst[0].width, h = burst[0].height;
    const char* format = burst[0].format.c_str();
    // The vector is size plus both guards, all 0xA5. The eraser is handed only the middle part.
    std::vector<uint8_t> memory(static_cast<size_t>(size) + 2 * kGuard, 0xA5);
    void* cell = nullptr;
    int32_t r = halcyx_ObjectEraser_initialize(&cell, memory.data() + kGuard, size, w, h, format,
                                               static_cast<int32_t>(burst.size()));
    // If initialisation fails there is nothing to finalise, and only the guards are checked.
    if (r == HALCYX_RESULT_OK) {
        halcyx_ImageDesc d = burst[0].desc();
        r = halcyx_ObjectEraser_start(&cell, &d);
        // Photo 0 is the base given to start. The rest are added in order.
        for (size_t i = 1; r == HALCYX_RESULT_OK && i < burst.size(); ++i) {
            d = burst[i].desc();
            r = halcyx_ObjectEraser_addImage(&cell, &d);
        }
        if (r == HALCYX_RESULT_OK) r = halcyx_ObjectEraser_detect(&cell);
        // Renders every non-base photo in the same order they were added.
        for (size_t i = 1; r == HALCYX_RESULT_OK && i < burst.size(); ++i) {
            d = burst[i].desc();
            r = halcyx_ObjectEraser_render(&cell, &d);
        }
        eraserburst::Photo picture;
        // The output picture has the burst's size and format. It is filled only if every step so
        // far succeeded.
        eraserburst::allocate(&picture, w, h, format);
        if (r == HALCYX_RESULT_OK) {
            d = picture.desc();
            r = halcyx_ObjectEraser_getOutputImage(&cell, &d);
        }
        if (r == HALCYX_RESULT_OK) {
            // Both planes are joined into one vector, so the pictures from two buffer sizes
            // compare with one equality.
            out.picture = picture.plane0;
            out.picture.insert(out.picture.end(), picture.plane1.begin(), picture.plane1.end());
        }
        // Finalise runs after any successful initialisation, whatever the later steps answered.
        halcyx_ObjectEraser_finalize(&cell);
    }
    out.result = r;
    // Checks the first and last kGuard bytes of the vector, the guard on each side.
    for (size_t i = 0; i < kGuard; ++i)
        out.guardsIntact = out.guardsIntact && memory[i] == 0xA5 && memory[memory.size() - 1 - i] == 0xA5;
    return out;
}

}  // namespace

TEST(EraserBufferSweep, WholeBurst) {
    // A 64 x 48 burst of four photos. asked is the size the interface reports for exactly that
    // shape.
    eraserburst::BurstPlan plan = eraserburst::standardPlan(64, 48, "YUV420_SEMIPLANAR", 4, 8);
    const std::vector<eraserburst::Photo> burst = eraserburst::makeBurst(plan);
    const int32_t asked = halcyx_ObjectEraser_getBufferSize(64, 48, "YUV420_SEMIPLANAR", 4);
    // The reference run at the asked size must succeed and give a picture. Every smaller buffer is
    // compared against it.
    const Outcome whole = Burst(asked, burst);
    ASSERT_EQ(whole.result, HALCYX_RESULT_OK);
    ASSERT_FALSE(whole.picture.empty());
    // The sweep helper chooses the sizes to try, up to asked.
    const std::vector<size_t> sizes = vitest::BufferSweepSizes(static_cast<size_t>(asked), 40);
    int refused = 0;
    for (size_t size : sizes) {
        Outcome o = Burst(static_cast<int32_t>(size), burst);
        EXPECT_TRUE(o.guardsIntact) << "written outside a buffer of " << size << " bytes";
        // An accepted size must give exactly the reference picture. A refused one must give a
        // negative code. Both must leave the guards untouched.
        if (o.result == HALCYX_RESULT_OK) {
            EXPECT_EQ(o.picture, whole.picture) << "a buffer of " << size << " bytes";
        } else {
            ++refused;
            EXPECT_LT(o.result, 0) << size;
        }
    }
    // Only reports how many sizes were refused. The test sets no bound on that number.
    std::printf("[ SWEEP    ] eraser burst: %zu buffer sizes up to %d bytes, %d of them refused\n", sizes.size(), asked,
                refused);
}
