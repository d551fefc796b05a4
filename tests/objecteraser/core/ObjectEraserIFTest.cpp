// The public halcyx_ObjectEraser_* interface: every call in every state
// with its result codes, the argument checks, the context in the caller's
// buffer, and whole runs on generated bursts in buffers of exactly the size
// the interface asks for.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CoreFixtures.h"
#include "ObjectEraserContext.h"
#include "halcyx_ObjectEraser.h"

namespace {

using eraserburst::Photo;

// Short names for the result codes used in the tables below.
const int32_t OK = HALCYX_RESULT_OK;
const int32_t BAD_PARAMETER = HALCYX_RESULT_BAD_PARAMETER;
const int32_t BAD_STATE = HALCYX_RESULT_BAD_STATE;
const int32_t NO_MEMORY = HALCYX_RESULT_NO_MEMORY;
const int32_t UNSUPPORTED = HALCYX_RESULT_UNSUPPORTED;

// One context in a buffer of the size the interface asks for, with guard
// bytes on both sides.
struct EraserRun {
    static constexpr size_t kGuard = 64;

    // size is declared before memory, so it is already set when memory's initialiser reads it.
    // Reordering those fields would size the vector from an unset value.
    EraserRun(int32_t w, int32_t h, const char* format, int32_t count)
        : width(w),
          height(h),
          fmt(format),
          size(halcyx_ObjectEraser_getBufferSize(w, h, format, count)),
          memory(static_cast<size_t>(size) + 2 * kGuard, 0xA5) {
        // The context is placed kGuard bytes into the vector. The result is stored, not asserted,
        // so each test decides what it expects.
        initResult = halcyx_ObjectEraser_initialize(&cell, memory.data() + kGuard, size, w, h, format, count);
    }
    ~EraserRun() {
        // Skips finalising when initialisation left the cell null or the test already finalised.
        if (cell && !finalized) halcyx_ObjectEraser_finalize(&cell);
    }
    // After initialisation the cell holds the context pointer. Casting it lets tests read the
    // internal state, core and heap.
    halcyx_ObjectEraserContext* ctx() const { return static_cast<halcyx_ObjectEraserContext*>(cell); }
    // 1 means initialised, 2 started, 3 detected, as the Staged comment sets out.
    int32_t state() const { return ctx()->state; }
    bool guardsIntact() const {
        for (size_t i = 0; i < kGuard; ++i) {
            if (memory[i] != 0xA5 || memory[memory.size() - 1 - i] != 0xA5) return false;
        }
        return true;
    }
    // The highest heap use inside the caller's buffer. Tests compare it with the asked size.
    uint32_t peak() const { return hlq_objer_Heap_getMaxUsedSize(&ctx()->environment.heap); }
    // An empty photo of the run's size and format, used to receive output pictures.
    Photo blank() const {
        Photo p;
        eraserburst::allocate(&p, width, height, fmt);
        return p;
    }

    int32_t width, height;
    std::string fmt;
    int32_t size;
    std::vector<uint8_t> memory;
    void* cell = nullptr;
    int32_t initResult;
    bool finalized = false;
};

// These wrappers build a descriptor from the photo and pass the run's cell, so tests stay short.
int32_t start(EraserRun& run, Photo& photo) {
    halcyx_ImageDesc d = photo.desc();
    return halcyx_ObjectEraser_start(&run.cell, &d);
}
int32_t add(EraserRun& run, Photo& photo) {
    halcyx_ImageDesc d = photo.desc();
    return halcyx_ObjectEraser_addImage(&run.cell, &d);
}
int32_t render(EraserRun& run, Photo& photo) {
    halcyx_ImageDesc d = photo.desc();
    return halcyx_ObjectEraser_render(&run.cell, &d);
}
int32_t output(EraserRun& run, Photo& photo) {
    halcyx_ImageDesc d = photo.desc();
    return halcyx_ObjectEraser_getOutputImage(&run.cell, &d);
}

TEST(ObjectEraserIFTest, VersionAndBufferSize) {
    // The exact version text the interface returns.
    EXPECT_STREQ(halcyx_ObjectEraser_getVersion(), "Halcyx Object Eraser Ver.1.0.1.NOVALT 2012/12/20");
    const int32_t room = hlq_objer_ObjectEraserIF_getContextRoom();
#if UINTPTR_MAX == 0xFFFFFFFFu
    // On 32-bit builds the context room is exactly 1392 bytes. Elsewhere it must be at least that,
    // and at least the context plus 16 bytes.
    EXPECT_EQ(room, 1392);
#else
    EXPECT_GE(room, 1392);
    EXPECT_GE(static_cast<size_t>(room), 16 + sizeof(halcyx_ObjectEraserContext));
#endif
    // The public size is the core's size plus the context room. 26 and 2 are the format number and
    // mode that InitializeChecks finds in a context set up for YUV420_SEMIPLANAR.
    EXPECT_EQ(halcyx_ObjectEraser_getBufferSize(4000, 3000, "YUV420_SEMIPLANAR", 5),
              hlq_objer_ObjEraser_getBufferSize(4000, 3000, 26, 5, 2) + room);
    // An unsupported format, a lowercase name and a null name all give 0. Names are matched
    // exactly.
    EXPECT_EQ(halcyx_ObjectEraser_getBufferSize(640, 480, "RGB888", 5), 0);
    EXPECT_EQ(halcyx_ObjectEraser_getBufferSize(640, 480, "yuv420_semiplanar", 5), 0);
    EXPECT_EQ(halcyx_ObjectEraser_getBufferSize(640, 480, nullptr, 5), 0);
    // A size whose buffer cannot be counted in 32 bits.
    EXPECT_EQ(halcyx_ObjectEraser_getBufferSize(30000, 30000, "YUV422_PLANAR", 15), 0);
}

TEST(ObjectEraserIFTest, InitializeChecks) {
    // 64 KiB, well above what any of these calls needs, so only the argument checks can fail.
    std::vector<uint8_t> buffer(1 << 16);
    void* cell = nullptr;
    const int32_t size = static_cast<int32_t>(buffer.size());
    struct Case {
        const char* what;
        std::function<int32_t()> call;
        int32_t expected;
    } cases[] = {
        {"null handle",
         [&] { return halcyx_ObjectEraser_initialize(nullptr, buffer.data(), size, 64, 48, "YUV420_SEMIPLANAR", 3); },
         BAD_PARAMETER},
        {"null buffer",
         [&] { return halcyx_ObjectEraser_initialize(&cell, nullptr, size, 64, 48, "YUV420_SEMIPLANAR", 3); },
         BAD_PARAMETER},
        {"null format", [&] { return halcyx_ObjectEraser_initialize(&cell, buffer.data(), size, 64, 48, nullptr, 3); },
         BAD_PARAMETER},
        {"two photos",
         [&] { return halcyx_ObjectEraser_initialize(&cell, buffer.data(), size, 64, 48, "YUV420_SEMIPLANAR", 2); },
         BAD_PARAMETER},
        {"sixteen photos",
         [&] { return halcyx_ObjectEraser_initialize(&cell, buffer.data(), size, 64, 48, "YUV420_SEMIPLANAR", 16); },
         BAD_PARAMETER},
        {"RGB888", [&] { return halcyx_ObjectEraser_initialize(&cell, buffer.data(), size, 64, 48, "RGB888", 3); },
         UNSUPPORTED},
        {"YUV444_PLANAR",
         [&] { return halcyx_ObjectEraser_initialize(&cell, buffer.data(), size, 64, 48, "YUV444_PLANAR", 3); },
         UNSUPPORTED},
        {"unknown name", [&] { return halcyx_ObjectEraser_initialize(&cell, buffer.data(), size, 64, 48, "NV21", 3); },
         UNSUPPORTED},
    };
    // Counts of 2 and 16 are refused as bad parameters. Named but unsupported formats, and unknown
    // names, give UNSUPPORTED instead.
    for (const Case& c : cases) EXPECT_EQ(c.call(), c.expected) << c.what;

    // Too small for the context: the cell is cleared.
    cell = &buffer;
    // 200 bytes is below the context room of at least 1392. A negative size is treated the same
    // way.
    EXPECT_EQ(halcyx_ObjectEraser_initialize(&cell, buffer.data(), 200, 64, 48, "YUV420_SEMIPLANAR", 3), NO_MEMORY);
    EXPECT_EQ(cell, nullptr);
    EXPECT_EQ(halcyx_ObjectEraser_initialize(&cell, buffer.data(), -5, 64, 48, "YUV420_SEMIPLANAR", 3), NO_MEMORY);
    EXPECT_EQ(cell, nullptr);

    // Any buffer start works: the context lands aligned for its fields.
    for (size_t offset : {0, 1, 3, 4, 6}) {
        // size - 8 keeps the region inside the vector for every offset up to 6.
        ASSERT_EQ(
            halcyx_ObjectEraser_initialize(&cell, buffer.data() + offset, size - 8, 64, 48, "YUV420_SEMIPLANAR", 3),
            OK);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(cell) % alignof(halcyx_ObjectEraserContext), 0u) << offset;
        auto* ctx = static_cast<halcyx_ObjectEraserContext*>(cell);
        // Defaults after initialisation: state 1, mode 2, the format's number and a detection
        // threshold of 8.
        EXPECT_EQ(ctx->state, 1);
        EXPECT_EQ(ctx->mode, 2);
        EXPECT_EQ(ctx->format, 26);
        EXPECT_EQ(ctx->detectThreshold, 8);
        EXPECT_EQ(halcyx_ObjectEraser_finalize(&cell), OK);
    }
}

// A context of count 4 brought to a state: 1 initialised, 2 started with
// three photos, 3 detected.
struct Staged {
    // Every Staged uses a 64 x 48 burst of four photos. Reaching state 2 adds only three, leaving
    // room for one more addImage.
    Staged(int32_t state) : run(64, 48, "YUV420_SEMIPLANAR", 4) {
        eraserburst::BurstPlan plan = eraserburst::standardPlan(64, 48, "YUV420_SEMIPLANAR", 4, 8);
        burst = eraserburst::makeBurst(plan);
        if (state >= 2) {
            EXPECT_EQ(start(run, burst[0]), OK);
            EXPECT_EQ(add(run, burst[1]), OK);
            EXPECT_EQ(add(run, burst[2]), OK);
        }
        if (state >= 3) {
            EXPECT_EQ(halcyx_ObjectEraser_detect(&run.cell), OK);
        }
        // An all-zero mask the size of the photos. Its descriptor sets only the first plane
        // pointer after width and height.
        mask.assign(64 * 48, 0);
        maskDesc = {64, 48, mask.data(), nullptr, nullptr};
    }
    EraserRun run;
    std::vector<Photo> burst;
    std::vector<uint8_t> mask;
    halcyx_ImageDesc maskDesc;
};

using Call = std::function<int32_t(Staged&)>;

struct NamedCall {
    const char* name;
    Call call;
};

// Each call, with arguments valid in the state that accepts it. addImage uses the fourth photo,
// the last one a count of 4 allows. finalize marks the run so the destructor does not finalise
// again.
std::vector<NamedCall> everyCall() {
    return {
        {"start", [](Staged& s) { return start(s.run, s.burst[0]); }},
        {"addImage", [](Staged& s) { return add(s.run, s.burst[3]); }},
        {"detect", [](Staged& s) { return halcyx_ObjectEraser_detect(&s.run.cell); }},
        {"getObjectRects",
         [](Staged& s) {
             halcyx_IntRect r[20];
             int32_t n = 0;
             return halcyx_ObjectEraser_getObjectRects(&s.run.cell, r, 20, &n);
         }},
        {"setExclusionRects",
         [](Staged& s) {
             const halcyx_IntRect r = {0, 0, 7, 7};
             return halcyx_ObjectEraser_setExclusionRects(&s.run.cell, &r, 1);
         }},
        {"setExclusionImage",
         [](Staged& s) { return halcyx_ObjectEraser_setExclusionImage(&s.run.cell, &s.maskDesc); }},
        {"render", [](Staged& s) { return render(s.run, s.burst[1]); }},
        {"getRenderedImage",
         [](Staged& s) {
             Photo out = s.run.blank();
             halcyx_ImageDesc d = out.desc();
             return halcyx_ObjectEraser_getRenderedImage(&s.run.cell, &d);
         }},
        {"getOutputImage",
         [](Staged& s) {
             Photo out = s.run.blank();
             return output(s.run, out);
         }},
        {"setDetectThreshold", [](Staged& s) { return halcyx_ObjectEraser_setDetectThreshold(&s.run.cell, 16); }},
        {"getDetectThreshold",
         [](Staged& s) {
             int32_t t = 0;
             return halcyx_ObjectEraser_getDetectThreshold(&s.run.cell, &t);
         }},
        {"finalize",
         [](Staged& s) {
             s.run.finalized = true;
             return halcyx_ObjectEraser_finalize(&s.run.cell);
         }},
    };
}

TEST(ObjectEraserIFTest, EveryCallInEveryState) {
    // Expected code and state after, per state, in the order of everyCall();
    // state 0 after finalize is not looked at.
    struct Expect {
        int32_t code, stateAfter;
    };
    // Rows are states 1 to 3 and columns follow everyCall. detect in state 2 moves to 3.
    // setDetectThreshold in state 3 drops back to 2. getOutputImage in state 3 is refused because
    // nothing has been rendered. A stateAfter of 0 marks finalize, whose context is gone.
    const Expect table[3][12] = {
        // initialised
        {{OK, 2},
         {BAD_STATE, 1},
         {BAD_STATE, 1},
         {BAD_STATE, 1},
         {BAD_STATE, 1},
         {BAD_STATE, 1},
         {BAD_STATE, 1},
         {BAD_STATE, 1},
         {BAD_STATE, 1},
         {OK, 1},
         {OK, 1},
         {OK, 0}},
        // started with three photos of four
        {{BAD_STATE, 2},
         {OK, 2},
         {OK, 3},
         {BAD_STATE, 2},
         {BAD_STATE, 2},
         {BAD_STATE, 2},
         {BAD_STATE, 2},
         {BAD_STATE, 2},
         {BAD_STATE, 2},
         {OK, 2},
         {OK, 2},
         {OK, 0}},
        // detected, nothing rendered yet
        {{BAD_STATE, 3},
         {BAD_STATE, 3},
         {BAD_STATE, 3},
         {OK, 3},
         {OK, 3},
         {OK, 3},
         {OK, 3},
         {OK, 3},
         {BAD_STATE, 3},
         {OK, 2},
         {OK, 3},
         {OK, 0}},
    };
    const std::vector<NamedCall> calls = everyCall();
    for (int32_t state = 1; state <= 3; ++state) {
        for (size_t i = 0; i < calls.size(); ++i) {
            // A fresh context per call, so no call's effect carries into the next.
            Staged staged(state);
            ASSERT_EQ(staged.run.state(), state);
            EXPECT_EQ(calls[i].call(staged), table[state - 1][i].code) << calls[i].name << " in state " << state;
            // Skips the state read after finalize, where the context no longer exists.
            if (table[state - 1][i].stateAfter != 0) {
                EXPECT_EQ(staged.run.state(), table[state - 1][i].stateAfter) << calls[i].name << " in state " << state;
            }
            // No call in any state may write outside the buffer.
            EXPECT_TRUE(staged.run.guardsIntact()) << calls[i].name;
        }
    }
}

// The calls run on a detected context, where every one would otherwise be accepted.
TEST(ObjectEraserIFTest, NullHandlesAndEmptyCells) {
    Staged staged(3);
    halcyx_IntRect rects[20];
    int32_t n = 0;
    halcyx_ImageDesc d = staged.burst[1].desc();
    // Every call refuses a null handle, and answers a cell without context
    // with a state error.
    void* empty = nullptr;
    struct Case {
        const char* name;
        std::function<int32_t(halcyx_Handle)> call;
    } cases[] = {
        {"start", [&](halcyx_Handle h) { return halcyx_ObjectEraser_start(h, &d); }},
        {"addImage", [&](halcyx_Handle h) { return halcyx_ObjectEraser_addImage(h, &d); }},
        {"detect", [&](halcyx_Handle h) { return halcyx_ObjectEraser_detect(h); }},
        {"getObjectRects", [&](halcyx_Handle h) { return halcyx_ObjectEraser_getObjectRects(h, rects, 20, &n); }},
        {"setExclusionRects", [&](halcyx_Handle h) { return halcyx_ObjectEraser_setExclusionRects(h, rects, 0); }},
        {"setExclusionImage",
         [&](halcyx_Handle h) { return halcyx_ObjectEraser_setExclusionImage(h, &staged.maskDesc); }},
        {"render", [&](halcyx_Handle h) { return halcyx_ObjectEraser_render(h, &d); }},
        {"getRenderedImage", [&](halcyx_Handle h) { return halcyx_ObjectEraser_getRenderedImage(h, &d); }},
        {"getOutputImage", [&](halcyx_Handle h) { return halcyx_ObjectEraser_getOutputImage(h, &d); }},
        {"setDetectThreshold", [&](halcyx_Handle h) { return halcyx_ObjectEraser_setDetectThreshold(h, 8); }},
        {"getDetectThreshold", [&](halcyx_Handle h) { return halcyx_ObjectEraser_getDetectThreshold(h, &n); }},
        {"finalize", [&](halcyx_Handle h) { return halcyx_ObjectEraser_finalize(h); }},
    };
    for (const Case& c : cases) {
        // A null handle is a bad parameter. A handle whose cell is null is a state error.
        EXPECT_EQ(c.call(nullptr), BAD_PARAMETER) << c.name;
        EXPECT_EQ(c.call(&empty), BAD_STATE) << c.name;
    }
    // Null records and outputs in the state that would take them.
    void** cell = &staged.run.cell;
    EXPECT_EQ(halcyx_ObjectEraser_getObjectRects(cell, nullptr, 20, &n), BAD_PARAMETER);
    EXPECT_EQ(halcyx_ObjectEraser_getObjectRects(cell, rects, 20, nullptr), BAD_PARAMETER);
    EXPECT_EQ(halcyx_ObjectEraser_setExclusionRects(cell, nullptr, 1), BAD_PARAMETER);
    EXPECT_EQ(halcyx_ObjectEraser_setExclusionImage(cell, nullptr), BAD_PARAMETER);
    EXPECT_EQ(halcyx_ObjectEraser_render(cell, nullptr), BAD_PARAMETER);
    EXPECT_EQ(halcyx_ObjectEraser_getRenderedImage(cell, nullptr), BAD_PARAMETER);
    EXPECT_EQ(halcyx_ObjectEraser_getOutputImage(cell, nullptr), BAD_PARAMETER);
    EXPECT_EQ(halcyx_ObjectEraser_getDetectThreshold(cell, nullptr), BAD_PARAMETER);
    halcyx_ImageDesc noMask = {64, 48, nullptr, nullptr, nullptr};
    // A mask descriptor without its plane is refused.
    EXPECT_EQ(halcyx_ObjectEraser_setExclusionImage(cell, &noMask), BAD_PARAMETER);
    halcyx_ImageDesc noChroma = d;
    noChroma.plane1 = nullptr;
    // A photo without chroma is refused before anything is counted, so renderCounter stays 0.
    EXPECT_EQ(halcyx_ObjectEraser_render(cell, &noChroma), BAD_PARAMETER);
    EXPECT_EQ(staged.run.ctx()->core.renderCounter, 0);

    Staged fresh(1);
    // A refused start leaves the context initialised.
    EXPECT_EQ(halcyx_ObjectEraser_start(&fresh.run.cell, nullptr), BAD_PARAMETER);
    EXPECT_EQ(fresh.run.state(), 1);
}

TEST(ObjectEraserIFTest, StartChecksTheBaseAndCanBeRetried) {
    Staged staged(1);
    Photo larger = coretest::uniform(64, 50, "YUV420_SEMIPLANAR", 100, 128, 128);
    Photo smaller = coretest::uniform(62, 48, "YUV420_SEMIPLANAR", 100, 128, 128);
    // The base must match the initialised 64 x 48: one dimension off is refused, and the state
    // stays 1.
    EXPECT_EQ(start(staged.run, larger), BAD_PARAMETER);
    EXPECT_EQ(start(staged.run, smaller), BAD_PARAMETER);
    EXPECT_EQ(staged.run.state(), 1);
    halcyx_ImageDesc noChroma = staged.burst[0].desc();
    noChroma.plane1 = nullptr;
    EXPECT_EQ(halcyx_ObjectEraser_start(&staged.run.cell, &noChroma), BAD_PARAMETER);
    EXPECT_EQ(staged.run.state(), 1);
    EXPECT_EQ(start(staged.run, staged.burst[0]), OK);
    EXPECT_EQ(staged.run.state(), 2);
    // start hands the core the public threshold times 512, so 8 becomes 4096.
    EXPECT_EQ(staged.run.ctx()->core.detectThreshold, 8 * 512);

    // A start that runs out of memory inside the core leaves state 1 and
    // gives back everything the core had taken.
    const int32_t size = hlq_objer_ObjectEraserIF_getContextRoom() + 4096;
    std::vector<uint8_t> buffer(size);
    void* cell = nullptr;
    ASSERT_EQ(halcyx_ObjectEraser_initialize(&cell, buffer.data(), size, 64, 48, "YUV420_SEMIPLANAR", 4), OK);
    halcyx_ImageDesc base = staged.burst[0].desc();
    // The result is tested for the NO_MEMORY bits rather than equality. The context stays in state
    // 1 and the core in state 0.
    EXPECT_NE(halcyx_ObjectEraser_start(&cell, &base) & NO_MEMORY, 0);
    auto* ctx = static_cast<halcyx_ObjectEraserContext*>(cell);
    EXPECT_EQ(ctx->state, 1);
    EXPECT_EQ(ctx->core.state, 0);
    // A second attempt fails the same way, so the first left nothing behind that changes the
    // outcome.
    EXPECT_NE(halcyx_ObjectEraser_start(&cell, &base) & NO_MEMORY, 0);
    EXPECT_EQ(ctx->state, 1);
    // Nearly the whole 4096 bytes can still be taken, showing that the failed starts gave back
    // what they used.
    void* rest = hlq_objer_Heap_malloc(&ctx->environment.heap, 4096 - 32);
    EXPECT_NE(rest, nullptr);
    hlq_objer_Heap_free(&ctx->environment.heap, rest);
    EXPECT_EQ(halcyx_ObjectEraser_finalize(&cell), OK);
}

TEST(ObjectEraserIFTest, PhotoCountsAndSizes) {
    Staged staged(1);
    ASSERT_EQ(start(staged.run, staged.burst[0]), OK);
    ASSERT_EQ(add(staged.run, staged.burst[1]), OK);
    // Two photos are too few to detect, matching initialize's refusal of a count of 2.
    EXPECT_EQ(halcyx_ObjectEraser_detect(&staged.run.cell), BAD_STATE);  // two photos
    Photo other = coretest::uniform(66, 48, "YUV420_SEMIPLANAR", 1, 2, 3);
    // A photo of another width is refused as a parameter error.
    EXPECT_EQ(add(staged.run, other), BAD_PARAMETER);
    ASSERT_EQ(add(staged.run, staged.burst[2]), OK);
    ASSERT_EQ(add(staged.run, staged.burst[3]), OK);
    // A fifth photo for a count of 4 is a parameter error, not a state error.
    EXPECT_EQ(add(staged.run, staged.burst[3]), BAD_PARAMETER);  // a fifth of four
    ASSERT_EQ(halcyx_ObjectEraser_detect(&staged.run.cell), OK);
    EXPECT_EQ(staged.run.state(), 3);
    Photo out = staged.run.blank();
    EXPECT_EQ(output(staged.run, out), BAD_STATE);
    EXPECT_EQ(render(staged.run, other), BAD_PARAMETER);
    // Output is refused until every non-base photo has been rendered, here three of them.
    for (int k = 1; k < 4; ++k) {
        EXPECT_EQ(output(staged.run, out), BAD_STATE);
        ASSERT_EQ(render(staged.run, staged.burst[k]), OK);
    }
    // A fourth render after all three is a state error.
    EXPECT_EQ(render(staged.run, staged.burst[1]), BAD_STATE);
    EXPECT_EQ(output(staged.run, out), OK);
    // Output and rendered images must have the run's size.
    EXPECT_EQ(output(staged.run, other), BAD_PARAMETER);
    halcyx_ImageDesc d = other.desc();
    EXPECT_EQ(halcyx_ObjectEraser_getRenderedImage(&staged.run.cell, &d), BAD_PARAMETER);
}

TEST(ObjectEraserIFTest, ObjectRectangleCapacity) {
    Staged staged(3);
    // Seven one-block objects in the base photo's map (64 x 48: 16 x 12 blocks).
    hlq_objer_Image* map = staged.run.ctx()->core.calcDiff.countMaps[0];
    hlq_objer_custom_memset(map->plane0, 0, map->width * map->height);
    // Marks the cell at row 1 + i, column 2i for seven separate objects. Rows are stepped by
    // pitch0, which may exceed the width.
    for (int i = 0; i < 7; ++i) map->plane0[(1 + i) * map->pitch0 + 2 * i] = 3;
    halcyx_IntRect rects[20];
    const halcyx_IntRect sentinel = {-7, -7, -7, -7};
    struct Case {
        int32_t capacity, count;
    } cases[] = {{5, 5}, {7, 7}, {20, 7}, {0, 0}, {-3, 0}};
    for (const Case& c : cases) {
        for (halcyx_IntRect& r : rects) r = sentinel;
        int32_t n = -99;
        ASSERT_EQ(halcyx_ObjectEraser_getObjectRects(&staged.run.cell, rects, c.capacity, &n), OK);
        EXPECT_EQ(n, c.count) << c.capacity;
        // Entries past the count must keep the sentinel, so the call writes only the rectangles it
        // reports.
        for (int32_t i = 0; i < 20; ++i) EXPECT_EQ(rects[i].left == -7, i >= c.count) << c.capacity << " " << i;
    }
    int32_t n = 0;
    halcyx_ObjectEraser_getObjectRects(&staged.run.cell, rects, 20, &n);
    // The seventh object is at cell column 12, row 7. That makes its left 12 x 4 = 48 and its top
    // 7 x 4 = 28.
    EXPECT_EQ(rects[6].left, 48);
    EXPECT_EQ(rects[6].top, 28);
}

TEST(ObjectEraserIFTest, ExclusionRectanglesAreCappedAtTwenty) {
    // Three photos of 130 x 96, so the map has 24 rows of 4-pixel blocks.
    EraserRun run(130, 96, "YUV420_SEMIPLANAR", 3);
    eraserburst::BurstPlan plan = eraserburst::standardPlan(130, 96, "YUV420_SEMIPLANAR", 3, 8);
    std::vector<Photo> burst = eraserburst::makeBurst(plan);
    ASSERT_EQ(start(run, burst[0]), OK);
    ASSERT_EQ(add(run, burst[1]), OK);
    ASSERT_EQ(add(run, burst[2]), OK);
    ASSERT_EQ(halcyx_ObjectEraser_detect(&run.cell), OK);
    std::vector<halcyx_IntRect> rects;
    // Rectangle i covers pixel rows 4i to 4i + 3, which is exactly map row i.
    for (int i = 0; i < 25; ++i) rects.push_back({0, 4 * i, 3, 4 * i + 3});
    ASSERT_EQ(halcyx_ObjectEraser_setExclusionRects(&run.cell, rects.data(), 25), OK);
    const hlq_objer_Image& map = run.ctx()->core.exclusionMap;
    // Map rows 0 to 19 are excluded (255). Rows 20 to 23 stay 0, showing rectangles past the
    // twentieth are dropped.
    for (int32_t r = 0; r < 24; ++r) EXPECT_EQ(map.plane0[r * map.pitch0], r < 20 ? 255 : 0) << r;
    for (int32_t count : {0, -4}) {
        // Sets all rectangles first, so the next call has an exclusion to clear.
        halcyx_ObjectEraser_setExclusionRects(&run.cell, rects.data(), 25);
        ASSERT_EQ(halcyx_ObjectEraser_setExclusionRects(&run.cell, rects.data(), count), OK);
        // A count of 0 or below clears the exclusion map.
        EXPECT_EQ(map.plane0[0], 0) << count;
    }
}

TEST(ObjectEraserIFTest, ThresholdChangesDemandDetectionAgain) {
    Staged staged(3);
    void** cell = &staged.run.cell;
    // Accepted thresholds run from 1 to 64. Refusals leave the state unchanged.
    EXPECT_EQ(halcyx_ObjectEraser_setDetectThreshold(cell, 0), BAD_PARAMETER);
    EXPECT_EQ(halcyx_ObjectEraser_setDetectThreshold(cell, 65), BAD_PARAMETER);
    EXPECT_EQ(staged.run.state(), 3);
    ASSERT_EQ(halcyx_ObjectEraser_setDetectThreshold(cell, 16), OK);
    // A new threshold sends a detected context back to state 2, so render is refused until detect
    // runs again.
    EXPECT_EQ(staged.run.state(), 2);
    int32_t t = 0;
    ASSERT_EQ(halcyx_ObjectEraser_getDetectThreshold(cell, &t), OK);
    EXPECT_EQ(t, 16);
    EXPECT_EQ(staged.run.ctx()->core.detectThreshold, 16 * 512);
    EXPECT_EQ(render(staged.run, staged.burst[1]), BAD_STATE);
    ASSERT_EQ(halcyx_ObjectEraser_detect(cell), OK);
    EXPECT_EQ(staged.run.state(), 3);
    ASSERT_EQ(halcyx_ObjectEraser_setDetectThreshold(cell, 64), OK);
    // 64 times 512 gives 32768.
    EXPECT_EQ(staged.run.ctx()->core.detectThreshold, 32768);

    // Before start only the public value changes; start hands it to the core.
    Staged early(1);
    // Before start, only the public value changes and the state stays 1. start then passes it on
    // times 512.
    ASSERT_EQ(halcyx_ObjectEraser_setDetectThreshold(&early.run.cell, 3), OK);
    EXPECT_EQ(early.run.state(), 1);
    ASSERT_EQ(start(early.run, early.burst[0]), OK);
    EXPECT_EQ(early.run.ctx()->core.detectThreshold, 3 * 512);
}

// A whole run: every call answers 0 in a buffer of exactly the asked size.
struct Erased {
    Photo output;
    std::vector<halcyx_IntRect> rects;
    uint32_t peak = 0;
    int32_t size = 0;
};

// Runs one burst end to end in a buffer of exactly the asked size, recording the found rectangles,
// the output, the peak and the size. A failed ASSERT leaves only this helper, so the caller sees
// what out held at that point.
void eraseBurst(std::vector<Photo>& burst, const char* format, const halcyx_IntRect* exclusion, Erased* out) {
    const int32_t w = burst[0].width, h = burst[0].height, n = static_cast<int32_t>(burst.size());
    EraserRun run(w, h, format, n);
    ASSERT_EQ(run.initResult, OK);
    ASSERT_EQ(start(run, burst[0]), OK);
    for (int32_t k = 1; k < n; ++k) ASSERT_EQ(add(run, burst[k]), OK) << k;
    ASSERT_EQ(halcyx_ObjectEraser_detect(&run.cell), OK);
    halcyx_IntRect rects[20];
    int32_t found = 0;
    ASSERT_EQ(halcyx_ObjectEraser_getObjectRects(&run.cell, rects, 20, &found), OK);
    // Keeps at most 20 rectangles, the capacity passed.
    out->rects.assign(rects, rects + found);
    if (exclusion) {
        // An exclusion goes in after detect and before render, the only state that accepts it.
        ASSERT_EQ(halcyx_ObjectEraser_setExclusionRects(&run.cell, exclusion, 1), OK);
    }
    for (int32_t k = 1; k < n; ++k) ASSERT_EQ(render(run, burst[k]), OK) << k;
    out->output = run.blank();
    ASSERT_EQ(output(run, out->output), OK);
    out->peak = run.peak();
    out->size = run.size;
    // Marks the run finalised so its destructor does not finalise twice. The guards are checked
    // afterwards.
    run.finalized = true;
    ASSERT_EQ(halcyx_ObjectEraser_finalize(&run.cell), OK);
    EXPECT_TRUE(run.guardsIntact());
}

bool contains(const halcyx_IntRect& r, const eraserburst::Rect& o) {
    // Object rectangles carry a width and height, while found rectangles have inclusive right and
    // bottom edges. An object at left 10 with width 20 needs right at least 29.
    return r.left <= o.left && r.top <= o.top && r.right >= o.left + o.width - 1 && r.bottom >= o.top + o.height - 1;
}

TEST(ObjectEraserIFTest, ErasesTheObjectOfA640x480Burst) {
    eraserburst::BurstPlan plan = eraserburst::standardPlan(640, 480, "YUV420_SEMIPLANAR", 5, 48);
    Photo clean;
    std::vector<Photo> burst = eraserburst::makeBurst(plan, &clean);
    const eraserburst::Rect& object = plan.objects[0];
    // The object really shows in the base photo, so a low difference after erasing means
    // something.
    ASSERT_GT(eraserburst::meanLumaDifference(burst[0], clean, object), 23.0);

    Erased erased;
    eraseBurst(burst, "YUV420_SEMIPLANAR", nullptr, &erased);
    ASSERT_EQ(erased.rects.size(), 1u);
    EXPECT_TRUE(contains(erased.rects[0], object));
    // Inside the object the output must be close to the clean scene. Outside it must stay close to
    // the base photo, and the heap peak must fit the buffer.
    EXPECT_LT(eraserburst::meanLumaDifference(erased.output, clean, object), 8.0);
    EXPECT_LT(eraserburst::meanLumaDifferenceOutside(erased.output, burst[0], object), 3.0);
    EXPECT_LE(erased.peak, static_cast<uint32_t>(erased.size));

    // Excluded, the object stays.
    const halcyx_IntRect keep = erased.rects[0];
    Erased kept;
    eraseBurst(burst, "YUV420_SEMIPLANAR", &keep, &kept);
    // With the detected rectangle excluded, the object area keeps the base photo's content.
    EXPECT_LT(eraserburst::meanLumaDifference(kept.output, burst[0], object), 3.0);
}

TEST(ObjectEraserIFTest, ErasesInEveryFormatAndOddHeights) {
    for (const char* format : coretest::kFormats) {
        // An even and an odd height for each of the six formats.
        for (int32_t height : {240, 241}) {
            eraserburst::BurstPlan plan = eraserburst::standardPlan(320, height, format, 5, 32);
            Photo clean;
            std::vector<Photo> burst = eraserburst::makeBurst(plan, &clean);
            const eraserburst::Rect& object = plan.objects[0];
            Erased erased;
            eraseBurst(burst, format, nullptr, &erased);
            ASSERT_FALSE(erased.rects.empty()) << format << " " << height;
            EXPECT_TRUE(contains(erased.rects[0], object)) << format << " " << height;
            EXPECT_LT(eraserburst::meanLumaDifference(erased.output, clean, object), 8.0) << format << " " << height;
            EXPECT_LT(eraserburst::meanLumaDifferenceOutside(erased.output, burst[0], object), 3.0)
                << format << " " << height;
            // The last row, single in an odd height, is the base's where nothing moved.
            const eraserburst::Rect lastRow = {0, height - 1, 320, 1};
            EXPECT_LT(eraserburst::meanLumaDifference(erased.output, burst[0], lastRow), 3.0)
                << format << " " << height;
        }
    }
}

TEST(ObjectEraserIFTest, FullHdBurstsNeverRunOutOfMemory) {
    // 3 and 15 are the smallest and largest counts initialize accepts.
    for (int32_t count : {3, 15}) {
        eraserburst::BurstPlan plan = eraserburst::standardPlan(1920, 1080, "YVU420_SEMIPLANAR", count, 64);
        Photo clean;
        std::vector<Photo> burst = eraserburst::makeBurst(plan, &clean);
        Erased erased;
        eraseBurst(burst, "YVU420_SEMIPLANAR", nullptr, &erased);
        EXPECT_LE(erased.peak, static_cast<uint32_t>(erased.size)) << count;
        ASSERT_FALSE(erased.rects.empty()) << count;
        EXPECT_TRUE(contains(erased.rects[0], plan.objects[0])) << count;
        EXPECT_LT(eraserburst::meanLumaDifference(erased.output, clean, plan.objects[0]), 8.0) << count;
    }
}

TEST(ObjectEraserIFTest, LibraryExportsOnlyThePublicInterface) {
    // RTLD_LOCAL keeps the library's symbols out of the global namespace, so dlsym on this handle
    // finds only what the library itself exports.
    void* library = dlopen(OBJECTERASER_JNI_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const char* name : {"halcyx_ObjectEraser_getVersion", "halcyx_ObjectEraser_initialize",
                             "halcyx_ObjectEraser_getOutputImage", "halcyx_ObjectEraser_finalize"}) {
        EXPECT_NE(dlsym(library, name), nullptr) << name;
    }
    // Internal functions used elsewhere in these tests must not be visible from the library.
    for (const char* name : {"hlq_objer_Heap_malloc", "hlq_objer_ObjEraser_init", "hlq_objer_MvecDetect_begin",
                             "hlq_objer_ObjectEraserIF_getContextRoom"}) {
        EXPECT_EQ(dlsym(library, name), nullptr) << name;
    }
    // Calls the exported version function through the looked-up pointer, to check it is the real
    // entry point.
    auto version = reinterpret_cast<const char* (*)()>(dlsym(library, "halcyx_ObjectEraser_getVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_STREQ(version(), "Halcyx Object Eraser Ver.1.0.1.NOVALT 2012/12/20");
    dlclose(library);
}

}  // namespace
