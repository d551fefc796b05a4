// The jpeg engine works inside the caller's buffer: decode and encode swept
// over buffer sizes from 0 up to the size the interface asks for. Every size
// either runs to the same result as the asked size or answers a failure with
// the memory bit; nothing is written outside the buffer (the sanitizer build
// watches the buffer's edges).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "AllocFaultSweep.h"
#include "EngineHarness.h"
#include "EngineSupport.h"
#include "halcyx_JpegEngine.h"

namespace {

using enginetest::Engine;

// One run of a function in a context of bufferSize bytes; the answer of
// initialize or of the run, and the output bytes.
struct Run {
    int32_t result = -1;
    std::vector<uint8_t> output;
};

Run Decode(int32_t bufferSize, const std::vector<uint8_t>& jpeg) {
    Run run;
    Engine e(bufferSize);
    if (e.initResult != HALCYX_RESULT_OK) {
        run.result = e.initResult;
        return run;
    }
    enginetest::Planes out(48, 32, "RGB888", 0x11);
    halcyx_Handle h = e.handle();
    int32_t r = halcyx_JpegEngine_setFunction(h, HALCYX_JPEG_DECODE);
    r |= halcyx_JpegEngine_setImageFormat(h, "RGB888");
    r |= halcyx_JpegEngine_setInputData(h, jpeg.data(), static_cast<int32_t>(jpeg.size()));
    r |= halcyx_JpegEngine_setOutputImage(h, &out.desc);
    if (r == 0) r = halcyx_JpegEngine_start(h);
    if (r == 0) r = e.runToEnd();
    halcyx_JpegEngine_stop(h);
    run.result = r;
    run.output = out.bytes;
    return run;
}

Run Encode(int32_t bufferSize, const enginetest::FormatImage& image) {
    Run run;
    Engine e(bufferSize);
    if (e.initResult != HALCYX_RESULT_OK) {
        run.result = e.initResult;
        return run;
    }
    enginetest::FormatImage copy = image;
    halcyx_ImageDesc desc{};
    desc.width = image.width;
    desc.height = image.height;
    desc.plane0 = copy.bytes.data();
    std::vector<uint8_t> out(static_cast<size_t>(image.width) * image.height * 4 + 4096);
    halcyx_Handle h = e.handle();
    halcyx_JpegEncodeSettings settings{};
    int32_t r = halcyx_JpegEngine_getEncodeParam(h, &settings);
    r |= halcyx_JpegEngine_setFunction(h, HALCYX_JPEG_ENCODE);
    r |= halcyx_JpegEngine_setImageFormat(h, "RGB888");
    r |= halcyx_JpegEngine_setInputImage(h, &desc);
    r |= halcyx_JpegEngine_setOutputData(h, out.data(), static_cast<int32_t>(out.size()));
    if (r == 0) r = halcyx_JpegEngine_start(h);
    if (r == 0) r = e.runToEnd();
    int32_t size = 0;
    halcyx_JpegEngine_getOutputSize(h, &size);
    halcyx_JpegEngine_stop(h);
    run.result = r;
    if (r == 0) run.output.assign(out.begin(), out.begin() + size);
    return run;
}

// Every size gives the whole result or a failure; the asked size succeeds.
void SweepSizes(const char* name, int32_t asked, const std::function<Run(int32_t)>& run) {
    const Run whole = run(asked);
    ASSERT_EQ(whole.result, HALCYX_RESULT_OK) << name;
    const std::vector<size_t> sizes = vitest::BufferSweepSizes(static_cast<size_t>(asked), 48);
    int failed = 0;
    for (size_t size : sizes) {
        Run r = run(static_cast<int32_t>(size));
        if (r.result == HALCYX_RESULT_OK) {
            EXPECT_EQ(r.output, whole.output) << name << ": a smaller buffer of " << size << " bytes";
        } else {
            ++failed;
            EXPECT_LT(r.result, 0) << name << " " << size;
        }
    }
    std::printf("[ SWEEP    ] %s: %zu buffer sizes up to %d bytes, %d of them refused\n", name, sizes.size(), asked,
                failed);
}

}  // namespace

TEST(JpegBufferSweep, DecodeAndEncode) {
    const enginetest::Rgb picture = enginetest::photo(48, 32, 7);
    const std::vector<uint8_t> jpeg = enginetest::encodeWithLibjpeg(picture, 85);
    SweepSizes("jpeg engine decode", halcyx_JpegEngine_getBufferSize("RGB888", 48, 32, 48, 32, HALCYX_JPEG_DECODE),
               [&](int32_t size) { return Decode(size, jpeg); });
    const enginetest::FormatImage image = enginetest::toFormat(picture, 1);
    SweepSizes("jpeg engine encode", halcyx_JpegEngine_getBufferSize("RGB888", 48, 32, 48, 32, HALCYX_JPEG_ENCODE),
               [&](int32_t size) { return Encode(size, image); });
}
