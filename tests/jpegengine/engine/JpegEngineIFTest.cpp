// The jpeg engine's C interface: every call in every state, the limits, the
// buffer sizes, decoding into another size and orientation (direct and through
// the drawer, with and without a map), sliced runs and their progress,
// encoding, target sizes, and the faults mended at the interface.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "EngineHarness.h"
#include "JpegDecodeHelper.h"
#include "JpegFixture.h"

namespace {

using enginetest::Engine;
using enginetest::Planes;

// Short names for the result codes; EveryCallInEveryState writes 0, 1 and 2 for kOk, kBadParam and
// kBadState.
constexpr int32_t kOk = HALCYX_RESULT_OK;
constexpr int32_t kGeneral = HALCYX_RESULT_GENERAL_FAILURE;
constexpr int32_t kBadParam = HALCYX_RESULT_BAD_PARAMETER;
constexpr int32_t kBadState = HALCYX_RESULT_BAD_STATE;
constexpr int32_t kFileError = HALCYX_RESULT_FILE_ERROR;
constexpr int32_t kUnsupported = HALCYX_RESULT_UNSUPPORTED;

// Built once on the first call and kept for all later tests; it is the shared input of the small
// decode and re-encode cases.
const std::vector<uint8_t>& smallJpeg() {
    static const std::vector<uint8_t> jpeg =
        enginetest::encodeWithLibjpeg(enginetest::photo(96, 128), 90);  // 8 MCU rows of 16
    return jpeg;
}

// For a 4000 x 3000 picture and 800 x 600 output: function 1 costs bytes per pixel x 4000 x 44 +
// 262144 (3, 4 and 2 bytes for the three formats), function 2 alone 262144, 1 | 2 no more than 1,
// 16 adds 262144 + 3 x 800 x 16, and 4 adds (100 x 75) / 16 x 28 + 80 = 468 x 28 + 80 = 13184 in
// integer arithmetic. Unsupported formats and a null name answer -1.
TEST(JpegEngineIF, VersionAndBufferSizes) {
    EXPECT_STREQ("Halcyx Jpeg Engine Ver2.0 2010/05/14", halcyx_JpegEngine_getVersion());
    struct Case {
        const char* format;
        int32_t functions;
        int32_t expected;
    } cases[] = {
        {"RGB888", 1, 3 * 4000 * 44 + 262144},
        {"BGRA8888", 1, 4 * 4000 * 44 + 262144},
        {"YUV420_SEMIPLANAR", 1, 2 * 4000 * 44 + 262144},
        {"YUV444_YUV", 2, 262144},
        {"RGB888", 1 | 2, 3 * 4000 * 44 + 262144},
        {"RGB888", 16, 3 * 4000 * 44 + 262144 + 262144 + 3 * 800 * 16},
        {"RGB888", 4, 3 * 4000 * 44 + 262144 + (100 * 75) / 16 * 28 + 80},
        {"BGR888", 1, -1},
        {"UINT8", 1, -1},
        {"nonsense", 1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, halcyx_JpegEngine_getBufferSize(c.format, 4000, 3000, 800, 600, c.functions))
            << c.format << " " << c.functions;
    }
    EXPECT_EQ(-1, halcyx_JpegEngine_getBufferSize(nullptr, 1, 1, 1, 1, 1));
}

// With a null handle every one of the 31 calls answers kBadParam.
TEST(JpegEngineIF, NullHandleIsRefusedEverywhere) {
    int32_t v = 0;
    char name[8];
    halcyx_JpegDecodeSettings ds{};
    halcyx_JpegEncodeSettings es{};
    halcyx_ImageDesc desc{};
    const int32_t rect[4] = {0, 0, 1, 1};
    const std::vector<int32_t> results = {
        halcyx_JpegEngine_initialize(nullptr, name, 8, nullptr),
        halcyx_JpegEngine_finalize(nullptr),
        halcyx_JpegEngine_setFunction(nullptr, 1),
        halcyx_JpegEngine_setImageFormat(nullptr, "RGB888"),
        halcyx_JpegEngine_getImageFormat(nullptr, name, 8),
        halcyx_JpegEngine_setInputFile(nullptr, "a", 1),
        halcyx_JpegEngine_setInputData(nullptr, name, 1),
        halcyx_JpegEngine_setInputImage(nullptr, &desc),
        halcyx_JpegEngine_setOutputFile(nullptr, "a", 1),
        halcyx_JpegEngine_setOutputData(nullptr, name, 1),
        halcyx_JpegEngine_setOutputImage(nullptr, &desc),
        halcyx_JpegEngine_setInputMapFile(nullptr, "a", 1),
        halcyx_JpegEngine_setInputMapData(nullptr, name, 1),
        halcyx_JpegEngine_setOutputMapFile(nullptr, "a", 1),
        halcyx_JpegEngine_setOutputMapData(nullptr, name, 1),
        halcyx_JpegEngine_setDecodeParam(nullptr, &ds),
        halcyx_JpegEngine_getDecodeParam(nullptr, &ds),
        halcyx_JpegEngine_setEncodeParam(nullptr, &es),
        halcyx_JpegEngine_getEncodeParam(nullptr, &es),
        halcyx_JpegEngine_setDivisionNum(nullptr, 1),
        halcyx_JpegEngine_getDivisionNum(nullptr, &v),
        halcyx_JpegEngine_setTargetRect(nullptr, rect),
        halcyx_JpegEngine_setReencodeOutputSize(nullptr, 1, 1),
        halcyx_JpegEngine_getImageSize(nullptr, &v, &v),
        halcyx_JpegEngine_getFitSize(nullptr, 1, 1, &v, &v, &v, &v),
        halcyx_JpegEngine_getOutputSize(nullptr, &v),
        halcyx_JpegEngine_getOutputMapSize(nullptr, &v),
        halcyx_JpegEngine_getExpectedOutputSize(nullptr, &v),
        halcyx_JpegEngine_start(nullptr),
        halcyx_JpegEngine_process(nullptr, &v),
        halcyx_JpegEngine_stop(nullptr),
    };
    // The vector keeps the order of the list, so the index in the message names the call.
    for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(kBadParam, results[i]) << i;
}

// Drives a fresh context into a state: 1 idle; 2 function 1 with input; 3..5
// decoding; 6..8 encoding; 9..11 re-encoding.
struct StateContext {
    // The buffer is sized for functions 1 | 2 | 16 at 96 x 128 so every state fits; members are
    // built in declaration order, which the initialiser list follows.
    explicit StateContext(int32_t state)
        : engine(halcyx_JpegEngine_getBufferSize("RGB888", 96, 128, 96, 128, 1 | 2 | 16)),
          output(96, 128, "RGB888"),
          input(enginetest::toFormat(enginetest::photo(96, 128), 1)) {
        halcyx_Handle h = engine.handle();
        EXPECT_EQ(kOk, engine.initResult);
        // inputDesc points into input.bytes, so it is valid only while this context lives.
        inputDesc.width = 96;
        inputDesc.height = 128;
        inputDesc.plane0 = input.bytes.data();
        jpegOut.resize(200000);
        int32_t p;
        // States 2..5 set up a decode with division 3, so a run takes several process calls and
        // state 4, one call made with more to come, can be reached.
        if (state >= 2 && state <= 5) {
            halcyx_JpegEngine_setFunction(h, HALCYX_JPEG_DECODE);
            halcyx_JpegEngine_setInputData(h, smallJpeg().data(), static_cast<int32_t>(smallJpeg().size()));
            halcyx_JpegEngine_setOutputImage(h, &output.desc);
            halcyx_JpegEngine_setDivisionNum(h, 3);
        }
        if (state >= 6 && state <= 8) {
            halcyx_JpegEngine_setFunction(h, HALCYX_JPEG_ENCODE);
            halcyx_JpegEngine_setInputImage(h, &inputDesc);
            halcyx_JpegEngine_setOutputData(h, jpegOut.data(), static_cast<int32_t>(jpegOut.size()));
            halcyx_JpegEngine_setDivisionNum(h, 3);
        }
        // Re-encode sets no division, yet one process call still leaves work for state 10.
        if (state >= 9) {
            halcyx_JpegEngine_setFunction(h, HALCYX_JPEG_REENCODE);
            halcyx_JpegEngine_setInputData(h, smallJpeg().data(), static_cast<int32_t>(smallJpeg().size()));
            halcyx_JpegEngine_setOutputData(h, jpegOut.data(), static_cast<int32_t>(jpegOut.size()));
        }
        // States 3, 6 and 9 are started but not yet processed.
        if (state == 3 || state == 6 || state == 9) {
            EXPECT_EQ(kOk, halcyx_JpegEngine_start(h));
        }
        // process answering 1 means the run is not finished.
        if (state == 4 || state == 7 || state == 10) {
            EXPECT_EQ(kOk, halcyx_JpegEngine_start(h));
            EXPECT_EQ(1, halcyx_JpegEngine_process(h, &p));
        }
        // States 5, 8 and 11 are reached only after the whole run.
        if (state == 5 || state == 8 || state == 11) {
            EXPECT_EQ(kOk, halcyx_JpegEngine_start(h));
            EXPECT_EQ(kOk, engine.runToEnd());
        }
        // Each construction checks that the context really is in the state asked for, so a wrong
        // setup fails here rather than as a wrong table entry.
        EXPECT_EQ(state, engine.ctx()->state);
    }
    Engine engine;
    Planes output;
    enginetest::FormatImage input;
    halcyx_ImageDesc inputDesc{};
    std::vector<uint8_t> jpegOut;
};

// Each cell builds a fresh context, so no call in the table affects another. The table shows
// function and format set only in states 1 and 2, input data only in state 2, process only in
// started states, getExpectedOutputSize only in states 6..8, and finalize accepted in every state.
TEST(JpegEngineIF, EveryCallInEveryState) {
    using Call = std::function<int32_t(StateContext&)>;
    struct Row {
        const char* name;
        Call call;
        // expected[s - 1] is the code for state s in 0/1/2 form; 99 accepts 0 or 1, since process
        // may or may not end the run in one call.
        int32_t expected[11];  // states 1 .. 11; 99: 0 or 1 (process)
    };
    int32_t v;
    const int32_t rect[4] = {0, 0, 10, 10};
    // Static, so the capture-less lambdas can use it.
    static uint8_t scratch[64];
    const Row rows[] = {
        {"setFunction",
         [](StateContext& s) { return halcyx_JpegEngine_setFunction(s.engine.handle(), 1); },
         {0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2}},
        {"setImageFormat",
         [](StateContext& s) { return halcyx_JpegEngine_setImageFormat(s.engine.handle(), "RGB888"); },
         {0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2}},
        {"setInputData",
         [](StateContext& s) { return halcyx_JpegEngine_setInputData(s.engine.handle(), scratch, 4); },
         {2, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2}},
        {"setInputFile",
         [](StateContext& s) { return halcyx_JpegEngine_setInputFile(s.engine.handle(), "in.jpg", 6); },
         {2, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2}},
        {"setOutputImage",
         [](StateContext& s) { return halcyx_JpegEngine_setOutputImage(s.engine.handle(), &s.output.desc); },
         {2, 0, 0, 2, 2, 2, 2, 2, 2, 2, 2}},
        {"setOutputData",
         [](StateContext& s) { return halcyx_JpegEngine_setOutputData(s.engine.handle(), scratch, 64); },
         {2, 2, 2, 2, 2, 0, 2, 2, 0, 2, 2}},
        {"setDecodeParam",
         [](StateContext& s) {
             // Scaling mode 1, rotation 0, algorithm 0, in the field order read back in
             // LimitsOfSettersAndGetters.
             halcyx_JpegDecodeSettings d{1, 0, 0};
             return halcyx_JpegEngine_setDecodeParam(s.engine.handle(), &d);
         },
         {0, 0, 0, 2, 2, 0, 2, 2, 0, 2, 2}},
        {"setDivisionNum",
         [](StateContext& s) { return halcyx_JpegEngine_setDivisionNum(s.engine.handle(), 0); },
         {0, 0, 0, 2, 2, 0, 2, 2, 0, 2, 2}},
        {"setTargetRect",
         [&](StateContext& s) { return halcyx_JpegEngine_setTargetRect(s.engine.handle(), rect); },
         {2, 0, 0, 2, 2, 2, 2, 2, 0, 2, 2}},
        {"setReencodeOutputSize",
         [](StateContext& s) { return halcyx_JpegEngine_setReencodeOutputSize(s.engine.handle(), 10, 10); },
         {2, 2, 2, 2, 2, 2, 2, 2, 0, 2, 2}},
        {"start",
         [](StateContext& s) { return halcyx_JpegEngine_start(s.engine.handle()); },
         {2, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2}},
        {"process",
         [&](StateContext& s) { return halcyx_JpegEngine_process(s.engine.handle(), &v); },
         {2, 2, 99, 99, 2, 99, 99, 2, 99, 99, 2}},
        {"getImageSize",
         [&](StateContext& s) { return halcyx_JpegEngine_getImageSize(s.engine.handle(), &v, &v); },
         {2, 2, 0, 0, 0, 2, 2, 2, 0, 0, 0}},
        {"getFitSize",
         [&](StateContext& s) { return halcyx_JpegEngine_getFitSize(s.engine.handle(), 10, 10, &v, &v, &v, &v); },
         {2, 2, 0, 0, 0, 2, 2, 2, 2, 2, 2}},
        {"getOutputSize",
         [&](StateContext& s) { return halcyx_JpegEngine_getOutputSize(s.engine.handle(), &v); },
         {2, 2, 2, 2, 2, 2, 2, 0, 2, 2, 2}},
        {"getOutputMapSize",
         [&](StateContext& s) { return halcyx_JpegEngine_getOutputMapSize(s.engine.handle(), &v); },
         {2, 2, 2, 2, 2, 2, 2, 0, 2, 2, 2}},
        {"getExpectedOutputSize",
         [&](StateContext& s) { return halcyx_JpegEngine_getExpectedOutputSize(s.engine.handle(), &v); },
         {1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 1}},
        {"getters",
         [&](StateContext& s) {
             halcyx_JpegDecodeSettings d;
             halcyx_JpegEncodeSettings e;
             char name[8];
             // The four results are ORed, so the row passes only if each getter answers kOk.
             return halcyx_JpegEngine_getDecodeParam(s.engine.handle(), &d) |
                    halcyx_JpegEngine_getEncodeParam(s.engine.handle(), &e) |
                    halcyx_JpegEngine_getDivisionNum(s.engine.handle(), &v) |
                    halcyx_JpegEngine_getImageFormat(s.engine.handle(), name, 8);
         },
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"stop",
         [](StateContext& s) { return halcyx_JpegEngine_stop(s.engine.handle()); },
         {2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"finalize", [](StateContext& s) { return s.engine.finalize(); }, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    // Maps the table's 0, 1 and 2 to result codes; any other value stands as it is.
    auto code = [](int32_t c) {
        switch (c) {
            case 0:
                return kOk;
            case 1:
                return kBadParam;
            case 2:
                return kBadState;
            default:
                return c;
        }
    };
    for (const Row& row : rows) {
        for (int32_t state = 1; state <= 11; ++state) {
            StateContext s(state);
            const int32_t got = row.call(s);
            const int32_t want = row.expected[state - 1];
            // 99 cells accept both outcomes of process; every other cell needs the exact code.
            if (want == 99) {
                EXPECT_TRUE(got == 0 || got == 1) << row.name << " in state " << state << ": " << got;
            } else {
                EXPECT_EQ(code(want), got) << row.name << " in state " << state;
            }
            if (std::string(row.name) == "finalize") {
                // Every file cell the streams took was given back.
                EXPECT_EQ(s.engine.files.cellsAllocated, s.engine.files.cellsFreed) << state;
            }
        }
    }
}

TEST(JpegEngineIF, LimitsOfSettersAndGetters) {
    Engine e(1 << 20);
    ASSERT_EQ(kOk, e.initResult);
    halcyx_Handle h = e.handle();
    // Formats.
    EXPECT_EQ(kUnsupported, halcyx_JpegEngine_setImageFormat(h, "BGR888"));
    EXPECT_EQ(kUnsupported, halcyx_JpegEngine_setImageFormat(h, "BAYER8_RGGB"));
    EXPECT_EQ(kUnsupported, halcyx_JpegEngine_setImageFormat(h, "rgb888"));
    EXPECT_EQ(kBadParam, halcyx_JpegEngine_setImageFormat(h, nullptr));
    char name[48];
    std::memset(name, 0x7E, sizeof(name));
    // With room for 4 bytes, the default format name RGB888 is cut to "RGB8" with no terminator,
    // and nothing past byte 4 is written.
    EXPECT_EQ(kOk, halcyx_JpegEngine_getImageFormat(h, name, 4));
    EXPECT_EQ(0, std::memcmp(name, "RGB8", 4));
    EXPECT_EQ(0x7E, static_cast<uint8_t>(name[4]));
    EXPECT_EQ(kOk, halcyx_JpegEngine_setImageFormat(h, "YUV444_YUV"));
    std::memset(name, 0x7E, sizeof(name));
    EXPECT_EQ(kOk, halcyx_JpegEngine_getImageFormat(h, name, 48));
    EXPECT_STREQ("YUV444_YUV", name);
    EXPECT_EQ(0x7E, static_cast<uint8_t>(name[32]));  // never beyond the 32-byte slot
    // Function codes.
    EXPECT_EQ(kUnsupported, halcyx_JpegEngine_setFunction(h, 3));
    EXPECT_EQ(kOk, halcyx_JpegEngine_setFunction(h, HALCYX_JPEG_DECODE_WITH_MAP));
    // Paths: the stated length and the real one are both held to 512.
    std::string path512(512, 'p'), path513(513, 'p');
    // A 513-byte path fails whether its stated length is 513 or 5, so the real length is measured
    // too; 512 bytes are stored whole.
    EXPECT_EQ(kGeneral, halcyx_JpegEngine_setInputFile(h, path513.c_str(), 513));
    EXPECT_EQ(kGeneral, halcyx_JpegEngine_setInputFile(h, path513.c_str(), 5));
    EXPECT_EQ(kOk, halcyx_JpegEngine_setInputFile(h, path512.c_str(), 512));
    EXPECT_EQ(path512, std::string(e.ctx()->paths[HLQ_JIO_JPEG_INPUT]));
    EXPECT_EQ(kBadParam, halcyx_JpegEngine_setInputFile(h, nullptr, 1));
    // A zero length is refused for a map file name and zero-size map data, though setInputData
    // accepts size 0; negative sizes and null data are refused.
    EXPECT_EQ(kBadParam, halcyx_JpegEngine_setInputMapFile(h, "m", 0));
    EXPECT_EQ(kOk, halcyx_JpegEngine_setInputMapFile(h, "m", 1));
    // Sizes.
    uint8_t data[4] = {};
    EXPECT_EQ(kBadParam, halcyx_JpegEngine_setInputMapData(h, data, 0));
    EXPECT_EQ(kOk, halcyx_JpegEngine_setInputData(h, data, 0));
    EXPECT_EQ(kBadParam, halcyx_JpegEngine_setInputData(h, data, -1));
    EXPECT_EQ(kBadParam, halcyx_JpegEngine_setInputData(h, nullptr, 4));
    // Division number and step.
    int32_t n;
    // The division number is clamped to 0..32767, and the step checked here is 32768 / (n + 1):
    // 32768 at 0, 1 at 32767, 8192 for division 3 in DividedRunsReportTheirProgress.
    EXPECT_EQ(kOk, halcyx_JpegEngine_setDivisionNum(h, -5));
    halcyx_JpegEngine_getDivisionNum(h, &n);
    EXPECT_EQ(0, n);
    EXPECT_EQ(32768, e.ctx()->progressStep);
    EXPECT_EQ(kOk, halcyx_JpegEngine_setDivisionNum(h, 100000));
    halcyx_JpegEngine_getDivisionNum(h, &n);
    EXPECT_EQ(32767, n);
    EXPECT_EQ(1, e.ctx()->progressStep);
    // Settings words out of range.
    halcyx_JpegEncodeSettings es{12, 16, 2, 0, -4};
    EXPECT_EQ(kOk, halcyx_JpegEngine_setEncodeParam(h, &es));
    halcyx_JpegEncodeSettings got;
    halcyx_JpegEngine_getEncodeParam(h, &got);
    EXPECT_EQ(8, got.mcuWidth);
    EXPECT_EQ(16, got.mcuHeight);
    EXPECT_EQ(3, got.components);
    EXPECT_EQ(1, got.quality);
    EXPECT_EQ(0, got.targetSize);
    // Above the top, quality is cut to 256.
    es.quality = 300;
    halcyx_JpegEngine_setEncodeParam(h, &es);
    halcyx_JpegEngine_getEncodeParam(h, &got);
    EXPECT_EQ(256, got.quality);
    // Out-of-range scaling mode 3 and rotation 4 are reset to 0; algorithm 1 is kept.
    halcyx_JpegDecodeSettings ds{3, 4, 1}, dgot;
    EXPECT_EQ(kOk, halcyx_JpegEngine_setDecodeParam(h, &ds));
    halcyx_JpegEngine_getDecodeParam(h, &dgot);
    EXPECT_EQ(0, dgot.scalingMode);
    EXPECT_EQ(0, dgot.rotation);
    EXPECT_EQ(1, dgot.algorithm);
    // Target rectangles: an empty one is refused; no rectangle is fine.
    const int32_t empty[4] = {10, 10, 10, 20}, none[4] = {5, 5, 0, 0}, good[4] = {0, 0, 4, 4};
    EXPECT_EQ(kBadParam, halcyx_JpegEngine_setTargetRect(h, empty));
    EXPECT_EQ(kOk, halcyx_JpegEngine_setTargetRect(h, none));
    EXPECT_EQ(kOk, halcyx_JpegEngine_setTargetRect(h, good));
    EXPECT_EQ(kOk, halcyx_JpegEngine_setTargetRect(h, nullptr));
    // An output image without pixels.
    halcyx_ImageDesc zero{0, 10, data, nullptr, nullptr};
    halcyx_JpegEngine_setFunction(h, HALCYX_JPEG_DECODE);
    EXPECT_EQ(kBadParam, halcyx_JpegEngine_setOutputImage(h, &zero));
    // Output data with a negative capacity.
    halcyx_JpegEngine_setFunction(h, HALCYX_JPEG_ENCODE);
    EXPECT_EQ(kBadParam, halcyx_JpegEngine_setOutputData(h, data, -1));
    // Initialize into a buffer too small for the context.
    std::vector<uint8_t> tiny(512);
    void* cell = nullptr;
    // The context does not fit in 512 bytes.
    EXPECT_EQ(HALCYX_RESULT_NO_MEMORY, halcyx_JpegEngine_initialize(&cell, tiny.data(), 512, nullptr));
}

// A decode through the interface into a caller image; answers the run's result.
int32_t decodeInto(Engine& e, const std::vector<uint8_t>& jpeg, const char* format, Planes& out,
                   halcyx_JpegDecodeSettings settings, int32_t division = 0, std::vector<int32_t>* progress = nullptr,
                   const std::vector<uint8_t>* map = nullptr) {
    // The setup results are ORed, so any failure makes r non-zero and start is never called; the
    // combined value need not be a single result code.
    halcyx_Handle h = e.handle();
    int32_t r = halcyx_JpegEngine_setImageFormat(h, format);
    r |= halcyx_JpegEngine_setDecodeParam(h, &settings);
    r |= halcyx_JpegEngine_setFunction(h, map ? HALCYX_JPEG_DECODE_WITH_MAP : HALCYX_JPEG_DECODE);
    r |= halcyx_JpegEngine_setInputData(h, jpeg.data(), static_cast<int32_t>(jpeg.size()));
    if (map) r |= halcyx_JpegEngine_setInputMapData(h, map->data(), static_cast<int32_t>(map->size()));
    r |= halcyx_JpegEngine_setDivisionNum(h, division);
    if (r) return r;
    r = halcyx_JpegEngine_start(h);
    if (r) return r;
    // The output image is set after start, when the header is known; the state table allows this
    // in state 3.
    r = halcyx_JpegEngine_setOutputImage(h, &out.desc);
    if (r) return r;
    r = e.runToEnd(progress);
    // stop runs even after a failed run; its result is returned only when the run itself
    // succeeded.
    const int32_t s = halcyx_JpegEngine_stop(h);
    return r ? r : s;
}

// Fit mode 1 into a square 800 x 800: 4000 x 3000 shrinks by 5 to 800 x 600, centred at y = (800 -
// 600) / 2 = 100.
TEST(JpegEngineDecode, LargePictureFitsIntoASquareOutput) {
    const enginetest::Rgb photo = enginetest::photo(4000, 3000, 3);
    const std::vector<uint8_t> jpeg = enginetest::encodeWithLibjpeg(photo, 80);
    // The buffer is sized for full-size output although only 800 x 800 is drawn; the peak must
    // stay inside it.
    Engine e("RGB888", 4000, 3000, 4000, 3000, HALCYX_JPEG_DECODE);
    ASSERT_EQ(kOk, e.initResult);
    halcyx_Handle h = e.handle();
    halcyx_JpegDecodeSettings fit{1, 0, 0};
    ASSERT_EQ(kOk, halcyx_JpegEngine_setDecodeParam(h, &fit));
    ASSERT_EQ(kOk, halcyx_JpegEngine_setFunction(h, HALCYX_JPEG_DECODE));
    ASSERT_EQ(kOk, halcyx_JpegEngine_setInputData(h, jpeg.data(), static_cast<int32_t>(jpeg.size())));
    ASSERT_EQ(kOk, halcyx_JpegEngine_start(h));
    int32_t w, hh, fw, fh, x, y;
    ASSERT_EQ(kOk, halcyx_JpegEngine_getImageSize(h, &w, &hh));
    EXPECT_EQ(4000, w);
    EXPECT_EQ(3000, hh);
    ASSERT_EQ(kOk, halcyx_JpegEngine_getFitSize(h, 800, 800, &fw, &fh, &x, &y));
    EXPECT_EQ(800, fw);
    EXPECT_EQ(600, fh);
    EXPECT_EQ(0, x);
    EXPECT_EQ(100, y);
    // Filled with 0x5A so rows the decode never writes can be told apart.
    Planes out(800, 800, "RGB888", 0x5A);
    ASSERT_EQ(kOk, halcyx_JpegEngine_setOutputImage(h, &out.desc));
    EXPECT_EQ(kOk, e.runToEnd());
    EXPECT_EQ(kOk, halcyx_JpegEngine_stop(h));
    EXPECT_LE(e.peak(), e.bufferSize());
    auto rowUntouched = [&](int row) {
        for (int i = 0; i < 800 * 3; ++i) {
            if (out.bytes[static_cast<size_t>(row) * 2400 + i] != 0x5A) return false;
        }
        return true;
    };
    // The bands above and below the picture keep the fill; each row of the picture itself is
    // written.
    for (int row = 0; row < 100; ++row) ASSERT_TRUE(rowUntouched(row)) << row;
    for (int row = 701; row < 800; ++row) ASSERT_TRUE(rowUntouched(row)) << row;
    for (int row = 100; row < 700; ++row) ASSERT_FALSE(rowUntouched(row)) << row;
    // Close to a plain shrink of the source (a 5 x 5 block average).
    double sum = 0;
    int n = 0;
    // Output pixel (ox, oy) matches the 5 x 5 source block at (5 ox, 5 (oy - 100)); points sampled
    // on a 41 x 37 grid must differ by less than 6 on average.
    for (int oy = 110; oy < 690; oy += 37) {
        for (int ox = 5; ox < 795; ox += 41) {
            for (int c = 0; c < 3; ++c) {
                double ref = 0;
                for (int dy = 0; dy < 5; ++dy) {
                    for (int dx = 0; dx < 5; ++dx) ref += photo.at(ox * 5 + dx, (oy - 100) * 5 + dy, c);
                }
                sum += std::fabs(ref / 25 - out.bytes[(static_cast<size_t>(oy) * 800 + ox) * 3 + c]);
                ++n;
            }
        }
    }
    EXPECT_LT(sum / n, 6.0);
    // The same with a quarter turn: 600 x 800 at (100, 0).
    halcyx_JpegDecodeSettings turned{1, 1, 0};
    halcyx_JpegEngine_setDecodeParam(h, &turned);
    halcyx_JpegEngine_setFunction(h, HALCYX_JPEG_DECODE);
    halcyx_JpegEngine_setInputData(h, jpeg.data(), static_cast<int32_t>(jpeg.size()));
    ASSERT_EQ(kOk, halcyx_JpegEngine_start(h));
    ASSERT_EQ(kOk, halcyx_JpegEngine_getFitSize(h, 800, 800, &fw, &fh, &x, &y));
    EXPECT_EQ(600, fw);
    EXPECT_EQ(800, fh);
    EXPECT_EQ(100, x);
    EXPECT_EQ(0, y);
    halcyx_JpegEngine_stop(h);
}

TEST(JpegEngineDecode, DividedRunsReportTheirProgress) {
    // 96 x 128 in 4:2:0: 8 MCU rows; a half-size output decodes directly.
    Engine e("RGB888", 96, 128, 96, 128, HALCYX_JPEG_DECODE);
    Planes out(48, 64, "RGB888");
    std::vector<int32_t> progress;
    // Division 3 splits the 8 MCU rows into 4 calls, each adding 32768 / 4 = 8192.
    EXPECT_EQ(kOk, decodeInto(e, smallJpeg(), "RGB888", out, {1, 0, 0}, 3, &progress));
    EXPECT_TRUE(e.ctx()->directDecode == 0);  // stopped: bookkeeping cleared
    EXPECT_EQ((std::vector<int32_t>{8192, 16384, 24576, 32768}), progress);
    // Division 0: one call.
    progress.clear();
    EXPECT_EQ(kOk, decodeInto(e, smallJpeg(), "RGB888", out, {1, 0, 0}, 0, &progress));
    // Division 0 finishes in one call that reports the full 32768.
    EXPECT_EQ((std::vector<int32_t>{32768}), progress);
    // Through the drawer (a quarter turn) progress still grows to 32768.
    progress.clear();
    Planes turned(64, 48, "RGB888");
    // Through the drawer the steps are not even, so progress need only never fall and end at
    // 32768.
    EXPECT_EQ(kOk, decodeInto(e, smallJpeg(), "RGB888", turned, {1, 1, 0}, 5, &progress));
    ASSERT_GE(progress.size(), 2u);
    for (size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i], progress[i - 1]);
    EXPECT_EQ(32768, progress.back());
}

// The output pixel of format f at (x, y) in luma terms: packed bytes, or Y.
std::vector<uint8_t> pixelAt(const Planes& p, const char* format, int x, int y) {
    // w2 is the width rounded up to even, 45 giving 46. Formats 0, 1 and 18, and 3 are packed at
    // 2, 3 and 4 bytes per pixel with stride w; format 4 keeps two pixels in 4 bytes with luma at
    // offsets 0 and 2; any other format is compared on its first plane, one byte per pixel at
    // stride w2.
    const int32_t f = hlq_jio_IF_getImageFormat(format);
    const int w = p.desc.width, w2 = (w + 1) & ~1;
    const uint8_t* b = p.bytes.data();
    switch (f) {
        case 0:
            return {b[(y * w + x) * 2], b[(y * w + x) * 2 + 1]};
        case 1:
        case 18:
            return {b[(y * w + x) * 3], b[(y * w + x) * 3 + 1], b[(y * w + x) * 3 + 2]};
        case 3:
            return {b[(y * w + x) * 4], b[(y * w + x) * 4 + 1], b[(y * w + x) * 4 + 2], b[(y * w + x) * 4 + 3]};
        case 4:
            return {b[((y * w2 + x) / 2) * 4 + ((x & 1) ? 2 : 0)]};
        default:
            return {b[y * w2 + x]};
    }
}

// At factor 1 with plain enlargement, the drawer's turned output equals the
// direct decode turned.
TEST(JpegEngineDecode, DrawerAtFactorOneEqualsTheDirectDecodeRotated) {
    struct Case {
        const char* format;
        int width, height;
    } cases[] = {
        {"RGB565", 45, 37},
        {"RGB888", 45, 37},
        {"BGRA8888", 45, 37},
        {"YUV444_YUV", 45, 37},
        {"YUV420_SEMIPLANAR", 48, 32},
        {"YUV422_PLANAR", 48, 32},
        {"YUV420_PLANAR", 48, 32},
        {"YVU420_SEMIPLANAR", 48, 32},
        {"YUV422_SEMIPLANAR", 48, 32},
        {"YUV422_YUYV", 48, 32},
    };
    // Each format is decoded once straight, then at rotations 1..3 with scaling mode 0, and every
    // pixel must land unchanged where the turn sends it.
    for (const Case& c : cases) {
        const std::vector<uint8_t> jpeg = enginetest::encodeWithLibjpeg(enginetest::photo(c.width, c.height, 5), 92);
        Engine e(c.format, c.width, c.height, c.width, c.height, HALCYX_JPEG_DECODE);
        Planes direct(c.width, c.height, c.format);
        ASSERT_EQ(kOk, decodeInto(e, jpeg, c.format, direct, {0, 0, 0})) << c.format;
        for (int rotation = 1; rotation <= 3; ++rotation) {
            // Rotations 1 and 3 swap width and height.
            const bool t = rotation != 2;
            Planes out(t ? c.height : c.width, t ? c.width : c.height, c.format);
            ASSERT_EQ(kOk, decodeInto(e, jpeg, c.format, out, {0, rotation, 0})) << c.format << rotation;
            int mismatches = 0;
            for (int y = 0; y < c.height; ++y) {
                for (int x = 0; x < c.width; ++x) {
                    int ox, oy;
                    // Rotation 1 sends (x, y) to (y, W - 1 - x), so the top-left pixel ends at the
                    // bottom-left; rotation 2 mirrors both axes; rotation 3 sends it to (H - 1 -
                    // y, x), top-left to top-right.
                    switch (rotation) {
                        case 1:
                            ox = y, oy = c.width - 1 - x;
                            break;
                        case 2:
                            ox = c.width - 1 - x, oy = c.height - 1 - y;
                            break;
                        default:
                            ox = c.height - 1 - y, oy = x;
                            break;
                    }
                    if (pixelAt(direct, c.format, x, y) != pixelAt(out, c.format, ox, oy)) ++mismatches;
                }
            }
            EXPECT_EQ(0, mismatches) << c.format << " rotation " << rotation;
        }
    }
}

// A reduction to 1/3 decodes at 1/2 and reduces by 2/3: within 1 of a
// floating-point area average of the engine's own half-size decode.
TEST(JpegEngineDecode, OneThirdIsAnAreaAverageOfTheHalfSizeDecode) {
    // 240 x 180 gives a half-size 120 x 90 with mode 1 and a third, 80 x 60, with mode 2.
    const std::vector<uint8_t> jpeg = enginetest::encodeWithLibjpeg(enginetest::photo(240, 180, 9), 90);
    Engine e("RGB888", 240, 180, 240, 180, HALCYX_JPEG_DECODE);
    Planes half(120, 90, "RGB888");
    ASSERT_EQ(kOk, decodeInto(e, jpeg, "RGB888", half, {1, 0, 0}));
    Planes third(80, 60, "RGB888");
    ASSERT_EQ(kOk, decodeInto(e, jpeg, "RGB888", third, {2, 0, 0}));
    const double s = 2.0 / 3.0;
    int worst = 0;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 80; ++x) {
            for (int c = 0; c < 3; ++c) {
                double acc = 0, area = 0;
                // Output pixel x covers [x / s, (x + 1) / s) of the half-size image, 1.5 pixels
                // wide: x = 0 takes pixel 0 with weight 1 and pixel 1 with weight 0.5.
                const double x0 = x / s, x1 = (x + 1) / s, y0 = y / s, y1 = (y + 1) / s;
                for (int sy = static_cast<int>(y0); sy < std::ceil(y1) && sy < 90; ++sy) {
                    for (int sx = static_cast<int>(x0); sx < std::ceil(x1) && sx < 120; ++sx) {
                        const double wx = std::min<double>(sx + 1, x1) - std::max<double>(sx, x0);
                        const double wy = std::min<double>(sy + 1, y1) - std::max<double>(sy, y0);
                        acc += wx * wy * half.bytes[(static_cast<size_t>(sy) * 120 + sx) * 3 + c];
                        area += wx * wy;
                    }
                }
                // lround(v - 0.5) rounds the positive average down: 10.7 gives lround(10.2) = 10.
                const int d = std::abs(static_cast<int>(std::lround(acc / area - 0.5)) -
                                       third.bytes[(static_cast<size_t>(y) * 80 + x) * 3 + c]);
                worst = std::max(worst, d);
            }
        }
    }
    EXPECT_LE(worst, 1);
}

TEST(JpegEngineDecode, MapDecodesLikeTheSequentialDecode) {
    const enginetest::FormatImage source = enginetest::toFormat(enginetest::photo(333, 251, 4), 1);
    std::vector<uint8_t> map;
    int32_t r;
    // Encodes with settings {16, 16, 3, 230, 0} and keeps the map written alongside; the map must
    // exceed 23 bytes and start with 'J'.
    const std::vector<uint8_t> jpeg = enginetest::engineEncode(source, "RGB888", {16, 16, 3, 230, 0}, &r, &map);
    ASSERT_EQ(kOk, r);
    ASSERT_GT(map.size(), 23u);
    EXPECT_EQ('J', map[0]);
    for (const halcyx_JpegDecodeSettings& s :
         {halcyx_JpegDecodeSettings{0, 1, 0}, halcyx_JpegDecodeSettings{2, 0, 1}, halcyx_JpegDecodeSettings{1, 3, 0}}) {
        // The 160 x 120 output is turned for rotations 1 and 3; each settings triple must give
        // byte-equal results with and without the map, and the map decode must stay inside its
        // buffer.
        const bool t = s.rotation == 1 || s.rotation == 3;
        Engine plainEngine("RGB888", 333, 251, 333, 251, HALCYX_JPEG_DECODE);
        Planes plain(t ? 120 : 160, t ? 160 : 120, "RGB888");
        ASSERT_EQ(kOk, decodeInto(plainEngine, jpeg, "RGB888", plain, s));
        Engine mapEngine("RGB888", 333, 251, 333, 251, HALCYX_JPEG_DECODE_WITH_MAP);
        Planes viaMap(t ? 120 : 160, t ? 160 : 120, "RGB888");
        ASSERT_EQ(kOk, decodeInto(mapEngine, jpeg, "RGB888", viaMap, s, 0, nullptr, &map));
        EXPECT_EQ(plain.bytes, viaMap.bytes) << s.scalingMode << s.rotation;
        EXPECT_LE(mapEngine.peak(), mapEngine.bufferSize());
    }
    // A map of another picture is dropped and the decode goes on without it.
    const std::vector<uint8_t> other = enginetest::encodeWithLibjpeg(enginetest::photo(64, 64), 90);
    // The map belongs to the 333 x 251 picture, not this 64 x 64 one, and the decode still
    // succeeds.
    Engine e("RGB888", 64, 64, 64, 64, HALCYX_JPEG_DECODE_WITH_MAP);
    Planes out(64, 64, "RGB888");
    EXPECT_EQ(kOk, decodeInto(e, other, "RGB888", out, {0, 1, 0}, 0, nullptr, &map));
    // A damaged map: the error is reported by start, the decode still runs.
    std::vector<uint8_t> bad = map;
    // Cut to 30 bytes; decodeInto returns start's file error as soon as it appears.
    bad.resize(30);
    Engine e2("RGB888", 333, 251, 333, 251, HALCYX_JPEG_DECODE_WITH_MAP);
    Planes out2(160, 120, "RGB888");
    EXPECT_EQ(kFileError, decodeInto(e2, jpeg, "RGB888", out2, {1, 0, 0}, 0, nullptr, &bad));
}

TEST(JpegEngineDecode, FailedHeaderEndsTheRunWithItsError) {
    // 500 bytes of 0x42 hold no SOI.
    const std::vector<uint8_t> garbage(500, 0x42);
    Engine e("RGB888", 64, 64, 64, 64, HALCYX_JPEG_DECODE);
    halcyx_Handle h = e.handle();
    halcyx_JpegEngine_setFunction(h, HALCYX_JPEG_DECODE);
    halcyx_JpegEngine_setInputData(h, garbage.data(), static_cast<int32_t>(garbage.size()));
    // start reports the header failure but leaves the context in started state 3; getFitSize
    // repeats the error, the next process returns it and moves to state 5, where process is
    // refused.
    EXPECT_EQ(kFileError, halcyx_JpegEngine_start(h));
    EXPECT_EQ(3, e.ctx()->state);
    int32_t v;
    EXPECT_EQ(kFileError, halcyx_JpegEngine_getFitSize(h, 10, 10, &v, &v, &v, &v));
    Planes out(8, 8, "RGB888");
    halcyx_JpegEngine_setOutputImage(h, &out.desc);
    EXPECT_EQ(kFileError, halcyx_JpegEngine_process(h, &v));
    EXPECT_EQ(5, e.ctx()->state);
    EXPECT_EQ(kBadState, halcyx_JpegEngine_process(h, &v));
    EXPECT_EQ(kOk, halcyx_JpegEngine_stop(h));
    // A missing file: start reports the file error.
    halcyx_JpegEngine_setFunction(h, HALCYX_JPEG_DECODE);
    halcyx_JpegEngine_setInputFile(h, "missing.jpg", 11);
    // A name not in the harness's file table fails at start; after stop every file cell is freed
    // again.
    EXPECT_EQ(kFileError, halcyx_JpegEngine_start(h));
    halcyx_JpegEngine_stop(h);
    EXPECT_EQ(e.files.cellsAllocated, e.files.cellsFreed);
}

TEST(JpegEngineDecode, ImageBuiltWithAnotherFormatIsRefused) {
    Engine e("RGB888", 96, 128, 96, 128, HALCYX_JPEG_DECODE | HALCYX_JPEG_ENCODE);
    halcyx_Handle h = e.handle();
    Planes out(96, 128, "RGB888");
    halcyx_JpegEngine_setFunction(h, HALCYX_JPEG_DECODE);
    // The output image is taken while RGB888 is in force; switching to RGB565 afterwards makes
    // start refuse with kBadState, and the context stays in state 2.
    ASSERT_EQ(kOk, halcyx_JpegEngine_setOutputImage(h, &out.desc));
    ASSERT_EQ(kOk, halcyx_JpegEngine_setImageFormat(h, "RGB565"));
    halcyx_JpegEngine_setInputData(h, smallJpeg().data(), static_cast<int32_t>(smallJpeg().size()));
    EXPECT_EQ(kBadState, halcyx_JpegEngine_start(h));
    EXPECT_EQ(2, e.ctx()->state);
    // Encode: the input image is compared; an output image kept from before is not.
    halcyx_JpegEngine_setImageFormat(h, "RGB888");
    halcyx_JpegEngine_setFunction(h, HALCYX_JPEG_ENCODE);
    // For encode, start compares the input image's format with the current one; the decode output
    // image still set from before is ignored.
    ASSERT_EQ(kOk, halcyx_JpegEngine_setInputImage(h, &out.desc));
    halcyx_JpegEngine_setImageFormat(h, "BGRA8888");
    std::vector<uint8_t> jpeg(100000);
    halcyx_JpegEngine_setOutputData(h, jpeg.data(), static_cast<int32_t>(jpeg.size()));
    EXPECT_EQ(kBadState, halcyx_JpegEngine_start(h));
    halcyx_JpegEngine_setImageFormat(h, "RGB888");
    EXPECT_EQ(kOk, halcyx_JpegEngine_start(h));
    EXPECT_EQ(kOk, e.runToEnd());
}

TEST(JpegEngineEncode, RunsIntoMemoryAndFilesAndReportsSizes) {
    const enginetest::FormatImage source = enginetest::toFormat(enginetest::photo(120, 90, 2), 1);
    Engine e("RGB888", 120, 90, 120, 90, HALCYX_JPEG_ENCODE_WITH_MAP);
    halcyx_Handle h = e.handle();
    enginetest::FormatImage copy = source;
    halcyx_ImageDesc desc{120, 90, copy.bytes.data(), nullptr, nullptr};
    // Encode with map into two files, split by division 4.
    halcyx_JpegEngine_setFunction(h, HALCYX_JPEG_ENCODE_WITH_MAP);
    halcyx_JpegEngine_setInputImage(h, &desc);
    halcyx_JpegEngine_setOutputFile(h, "out.jpg", 7);
    halcyx_JpegEngine_setOutputMapFile(h, "out.jpm", 7);
    halcyx_JpegEngine_setDivisionNum(h, 4);
    ASSERT_EQ(kOk, halcyx_JpegEngine_start(h));
    std::vector<int32_t> progress;
    ASSERT_EQ(kOk, e.runToEnd(&progress));
    // Division 4 gives 5 progress reports, the last 32768.
    EXPECT_EQ(5u, progress.size());
    EXPECT_EQ(32768, progress.back());
    int32_t size = 0, mapSize = 0;
    ASSERT_EQ(kOk, halcyx_JpegEngine_getOutputSize(h, &size));
    ASSERT_EQ(kOk, halcyx_JpegEngine_getOutputMapSize(h, &mapSize));
    ASSERT_EQ(kOk, halcyx_JpegEngine_stop(h));
    // The reported sizes equal the bytes each file received.
    EXPECT_EQ(static_cast<size_t>(size), e.files.files["out.jpg"].size());
    EXPECT_EQ(static_cast<size_t>(mapSize), e.files.files["out.jpm"].size());
    EXPECT_GT(enginetest::psnr(enginetest::fromFormat(source), enginetest::decodeWithLibjpeg(e.files.files["out.jpg"])),
              30.0);
    EXPECT_LE(e.peak(), e.bufferSize());
    // Memory output too small: the run ends with a file error.
    std::vector<uint8_t> small(600);
    halcyx_JpegEngine_setFunction(h, HALCYX_JPEG_ENCODE);
    halcyx_JpegEngine_setInputImage(h, &desc);
    halcyx_JpegEngine_setOutputData(h, small.data(), static_cast<int32_t>(small.size()));
    ASSERT_EQ(kOk, halcyx_JpegEngine_start(h));
    EXPECT_EQ(kFileError, e.runToEnd());
    halcyx_JpegEngine_stop(h);
    // An empty input image is refused by the first call, which keeps the state.
    halcyx_ImageDesc empty{0, 0, copy.bytes.data(), nullptr, nullptr};
    halcyx_JpegEngine_setFunction(h, HALCYX_JPEG_ENCODE);
    halcyx_JpegEngine_setInputImage(h, &empty);
    halcyx_JpegEngine_setOutputData(h, small.data(), static_cast<int32_t>(small.size()));
    ASSERT_EQ(kOk, halcyx_JpegEngine_start(h));
    int32_t p;
    EXPECT_EQ(kBadParam, halcyx_JpegEngine_process(h, &p));
    EXPECT_EQ(6, e.ctx()->state);
    EXPECT_EQ(kBadParam, halcyx_JpegEngine_getExpectedOutputSize(h, &p));
    halcyx_JpegEngine_stop(h);
}

// A file-to-file re-encode is ended by finalize after one process call; every stream cell must
// have been freed.
TEST(JpegEngineIF, FinalizeStopsARunAndClosesItsStreams) {
    Engine e("RGB888", 96, 128, 96, 128, HALCYX_JPEG_REENCODE);
    halcyx_Handle h = e.handle();
    // The input file lives in the harness's file table under that name.
    e.files.files["in.jpg"] = smallJpeg();
    halcyx_JpegEngine_setFunction(h, HALCYX_JPEG_REENCODE);
    halcyx_JpegEngine_setInputFile(h, "in.jpg", 6);
    halcyx_JpegEngine_setOutputFile(h, "out.jpg", 7);
    ASSERT_EQ(kOk, halcyx_JpegEngine_start(h));
    int32_t p;
    EXPECT_EQ(1, halcyx_JpegEngine_process(h, &p));
    EXPECT_GT(e.files.cellsAllocated, 0);
    EXPECT_EQ(kOk, e.finalize());
    EXPECT_EQ(e.files.cellsAllocated, e.files.cellsFreed);
}

}  // namespace

namespace {

// The file with every DHT segment seen so far repeated before each scan, so
// that every scan decodes with tables of its own.
std::vector<uint8_t> tablesBeforeEveryScan(const std::vector<uint8_t>& jpeg) {
    // Copies SOI, then each segment in turn, collecting every DHT met; before each SOS it writes
    // all tables gathered so far, so each scan gets its own copies, and a later table of the same
    // class and number replaces the earlier one as JPEG defines.
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
    std::vector<uint8_t> tables;
    size_t at = 2;
    // Stops at EOI or at the first byte that is not 0xFF; whatever remains, EOI included, is
    // copied after the loop.
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const int marker = jpeg[at + 1];
        if (marker == 0xD9) break;
        const size_t length = static_cast<size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3];
        size_t end = at + 2 + length;
        if (marker == 0xC4) tables.insert(tables.end(), jpeg.begin() + at, jpeg.begin() + end);
        if (marker == 0xDA) {
            out.insert(out.end(), tables.begin(), tables.end());
            // The entropy-coded data runs to the next marker that is not a stuffed byte or a restart.
            while (end + 1 < jpeg.size() &&
                   !(jpeg[end] == 0xFF && jpeg[end + 1] != 0 && (jpeg[end + 1] & 0xF8) != 0xD0)) {
                // Restart markers and stuffed 0xFF 0x00 pairs are stepped over as part of the scan
                // data.
                ++end;
            }
        }
        // The segment, with its scan data for SOS, follows the inserted tables.
        out.insert(out.end(), jpeg.begin() + at, jpeg.begin() + end);
        at = end;
    }
    out.insert(out.end(), jpeg.begin() + at, jpeg.end());
    return out;
}

}  // namespace

// The decoder's larger Huffman lookup blocks stay inside the buffer the
// interface asks for, at the smallest sizes (where the formula leaves the
// least room) and with the most tables in use: progressive files (a table
// set per scan), sequential files whose every scan brings tables of its own;
// straight into an image of the picture's size and through the drawer into a
// smaller one.
TEST(JpegEngineDecode, MostTablesInUseStayInsideTheAskedBuffer) {
    struct Case {
        int width, height;
        bool progressive, separateScans, ownTables;
    };
    // Each decode gets an engine sized for this picture and output alone, the tightest buffer the
    // interface asks for; the peak is printed and must stay inside it.
    auto decode = [](const std::vector<uint8_t>& jpeg, int width, int height, const std::string& name, int outWidth = 0,
                     int outHeight = 0) {
        if (outWidth == 0) {
            outWidth = width;
            outHeight = height;
        }
        Engine e("RGB888", width, height, outWidth, outHeight, HALCYX_JPEG_DECODE);
        halcyx_Handle h = e.handle();
        Planes out(outWidth, outHeight, "RGB888");
        EXPECT_EQ(kOk, halcyx_JpegEngine_setFunction(h, HALCYX_JPEG_DECODE));
        EXPECT_EQ(kOk, halcyx_JpegEngine_setImageFormat(h, "RGB888"));
        EXPECT_EQ(kOk, halcyx_JpegEngine_setInputData(h, jpeg.data(), static_cast<int32_t>(jpeg.size())));
        EXPECT_EQ(kOk, halcyx_JpegEngine_setOutputImage(h, &out.desc));
        EXPECT_EQ(kOk, halcyx_JpegEngine_start(h)) << name;
        EXPECT_EQ(kOk, e.runToEnd()) << name;
        EXPECT_EQ(kOk, halcyx_JpegEngine_stop(h));
        EXPECT_LE(e.peak(), e.bufferSize()) << name;
        std::printf("[ PEAK     ] %s: %u of %zu bytes\n", name.c_str(), e.peak(), e.bufferSize());
        // Only outWidth x outHeight x 3 bytes of the plane are copied into the result.
        enginetest::Rgb decoded{outWidth, outHeight, {}};
        decoded.px.assign(out.bytes.begin(), out.bytes.begin() + outWidth * outHeight * 3);
        return decoded;
    };
    // Sequential files, files scanned component by component, and progressive files; ownTables
    // chooses the rerun through tablesBeforeEveryScan.
    for (const Case c :
         {Case{8, 8, false, false, false}, Case{16, 8, false, false, true}, Case{16, 8, false, true, true},
          Case{64, 48, false, true, true}, Case{8, 8, true, false, false}, Case{40, 24, true, false, false}}) {
        jpegfix::Spec spec;
        spec.width = c.width;
        spec.height = c.height;
        spec.progressive = c.progressive;
        spec.separateScans = c.separateScans;
        const std::vector<uint8_t> jpeg = jpegfix::makeJpeg(spec);
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) +
                                 (c.progressive ? " progressive" : " sequential") +
                                 (c.separateScans ? ", scan by scan" : "") + (c.ownTables ? ", own tables" : "");
        const enginetest::Rgb decoded = decode(jpeg, c.width, c.height, name);
        // Must come within 28 dB PSNR of libjpeg's decode of the same file.
        EXPECT_GT(enginetest::psnr(enginetest::decodeWithLibjpeg(jpeg), decoded), 28.0) << name;
        if (c.ownTables) {
            // Repeating the tables before each scan must change no pixel.
            const enginetest::Rgb again = decode(tablesBeforeEveryScan(jpeg), c.width, c.height, name);
            EXPECT_EQ(again.px, decoded.px) << name;
        }
        // The drawer path at 3/5 in integer arithmetic, e.g. 8 x 8 gives 4 x 4 and 40 x 24 gives
        // 24 x 14; only the buffer bound is checked.
        decode(jpeg, c.width, c.height, name + ", drawn at 3/5", c.width * 3 / 5, c.height * 3 / 5);
    }
}
