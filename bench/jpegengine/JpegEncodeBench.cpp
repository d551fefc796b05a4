// Encoding speed of the jpeg engine against libjpeg-turbo on the same
// photo-like 4000 x 3000 RGB888 pixels: the engine at quality 230 with 4:2:0
// MCUs, libjpeg-turbo 4:2:0 at the quality that gives the nearest file size,
// with its SIMD code and without (JSIMD_FORCENONE=1, read once per process,
// so that case runs in a child process, timed by its thread's CPU clock).
// MP/s figures are per second of CPU time. Also the engine's other runs as
// multiples of one plain encode: a decode into 800 x 600 through the drawer,
// an encode to half the natural size, and re-encoding 4000 x 3000 into
// 800 x 600 with and without an input map. The engine runs with its vector
// kernels, and on its scalar path (HALCYX_JPEG_SCALAR=1) where marked; the
// 800 x 600 decode and re-encode have libjpeg-turbo peers too.
#include <benchmark/benchmark.h>

#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include <jpeglib.h>

#include "BenchPhoto.h"
#include "JpegEngineContext.h"
#include "halcyx_JpegEngine.h"

namespace {

using benchphoto::kHeight;
using benchphoto::kSanitized;
using benchphoto::kWidth;
using benchphoto::pixels;
const int kOutWidth = kWidth / 5, kOutHeight = kHeight / 5;
// Whole fifths of the photo, so 4000 x 3000 becomes 800 x 600; every 800 x 600 buffer, scaling
// step and output size in this file uses these two constants.
constexpr int kQuality = 230;

// One engine run in a work buffer of the size the interface asks for.
struct Run {
    // Last value process returned: 1 means call again, and 0 is what the half-size run checks as a
    // met target; -1 holds only until the first process call.
    int32_t result = -1;
    // Count of process calls; always at least one, since the loop below is a do-while.
    int32_t passes = 0;
    // Output bytes copied out of the static buffer up to the reported size; map gets the same
    // treatment and stays empty unless withMap is set.
    std::vector<uint8_t> jpeg;
    std::vector<uint8_t> map;
};

// Each call builds a new engine in a work buffer sized by getBufferSize for the chosen function,
// encodes the whole photo and copies the results out. Calls share nothing but the static buffers.
// Plain runs pass target 0; BM_EngineEncodeToHalfSize passes a byte count.
Run engineEncode(int32_t target, bool withMap) {
    // The output buffer holds as many bytes as the raw RGB frame (width x height x 3) and the map
    // buffer holds 4 MiB; being static, only the first call allocates them, and buffer keeps the
    // largest capacity it has needed.
    static std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * 3), mapOut(4u << 20), buffer;
    const int32_t fn = withMap ? HALCYX_JPEG_ENCODE_WITH_MAP : HALCYX_JPEG_ENCODE;
    buffer.resize(static_cast<size_t>(halcyx_JpegEngine_getBufferSize("RGB888", kWidth, kHeight, kWidth, kHeight, fn)));
    void* cell = nullptr;
    Run run;
    // initialize fills in the cell handle inside the given work buffer; every later call goes
    // through that handle until finalize.
    halcyx_JpegEngine_initialize(&cell, buffer.data(), static_cast<int32_t>(buffer.size()), nullptr);
    halcyx_ImageDesc desc{kWidth, kHeight, const_cast<uint8_t*>(pixels().data()), nullptr, nullptr};
    halcyx_JpegEncodeSettings es{16, 16, 3, kQuality, target};
    halcyx_JpegEngine_setEncodeParam(&cell, &es);
    halcyx_JpegEngine_setFunction(&cell, fn);
    halcyx_JpegEngine_setInputImage(&cell, &desc);
    halcyx_JpegEngine_setOutputData(&cell, out.data(), static_cast<int32_t>(out.size()));
    if (withMap) halcyx_JpegEngine_setOutputMapData(&cell, mapOut.data(), static_cast<int32_t>(mapOut.size()));
    // start is followed by repeated process calls; any result other than 1 ends the loop, so an
    // error stops it just as completion does.
    halcyx_JpegEngine_start(&cell);
    int32_t progress;
    do {
        run.result = halcyx_JpegEngine_process(&cell, &progress);
        ++run.passes;
    } while (run.result == 1);
    // Both sizes start at 0, so if a getter leaves one unset the copy below is empty rather than
    // reading past the data.
    int32_t size = 0, mapSize = 0;
    // The sizes are read before stop and finalize, while the cell is still live; the handle is not
    // used after finalize.
    halcyx_JpegEngine_getOutputSize(&cell, &size);
    halcyx_JpegEngine_getOutputMapSize(&cell, &mapSize);
    halcyx_JpegEngine_stop(&cell);
    halcyx_JpegEngine_finalize(&cell);
    // Copying out of the static buffers keeps the returned Run valid after the next call
    // overwrites them.
    run.jpeg.assign(out.begin(), out.begin() + size);
    run.map.assign(mapOut.begin(), mapOut.begin() + mapSize);
    return run;
}

const Run& encodedWithMap() {
    // Built once, on the first call, by an encode with a map and no size target. Every decode,
    // re-encode and peer-quality search uses this same JPEG and map, and each caller reaches it
    // before its timed loop.
    static const Run run = engineEncode(0, true);
    return run;
}

// Declared ahead because libjpegEncode calls it before its definition below.
std::vector<uint8_t> libjpegEncodePixels(const uint8_t* px, int width, int height, int quality);

std::vector<uint8_t> libjpegEncode(int quality) {
    // The whole photo at the given quality; used both by the quality search and by the timed peer
    // encode.
    return libjpegEncodePixels(pixels().data(), kWidth, kHeight, quality);
}

// The peer's way to 800 x 600: its DCT-scaled decode to 1000 x 750, then a
// nearest-pixel reduction (cheaper than the engine's filtered one).
void libjpegDecodeTo800x600(const std::vector<uint8_t>& jpeg, std::vector<uint8_t>& out) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    // libjpeg's standard error manager, so a corrupt stream goes to its default error exit rather
    // than returning a code.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    // A 1/4 scale makes libjpeg give 1000 x 750 from 4000 x 3000 inside its inverse DCT, so no
    // full-size image is ever formed.
    cinfo.scale_num = 1;
    cinfo.scale_denom = 4;
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const size_t w = cinfo.output_width, h = cinfo.output_height;
    // The 1000 x 750 intermediate is static and only resized, so repeated calls reuse its memory.
    static std::vector<uint8_t> full;
    full.resize(w * h * 3);
    // Scanlines are read one at a time, each straight into its own row of full.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = full.data() + static_cast<size_t>(cinfo.output_scanline) * w * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    out.resize(static_cast<size_t>(kOutWidth) * kOutHeight * 3);
    // Nearest-pixel pick: source row y*h/600 and column x*w/800, truncated; for example y=599
    // gives 599*750/600 = 748 and x=799 gives 799*1000/800 = 998.
    for (int y = 0; y < kOutHeight; ++y) {
        const uint8_t* src = full.data() + (static_cast<size_t>(y) * h / kOutHeight) * w * 3;
        uint8_t* dst = out.data() + static_cast<size_t>(y) * kOutWidth * 3;
        for (int x = 0; x < kOutWidth; ++x)
            std::memcpy(dst + 3 * x, src + (static_cast<size_t>(x) * w / kOutWidth) * 3, 3);
    }
}

std::vector<uint8_t> libjpegEncodePixels(const uint8_t* px, int width, int height, int quality) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest allocates and grows out itself; size holds the final length once compression
    // finishes.
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // The TRUE asks libjpeg for baseline-compatible tables, keeping every quantization value
    // within 8 bits.
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // The const_cast is only there because JSAMPROW is non-const; libjpeg reads input rows and
        // does not write them.
        JSAMPROW row = const_cast<uint8_t*>(px) + static_cast<size_t>(cinfo.next_scanline) * width * 3;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The buffer that jpeg_mem_dest allocated is copied into a vector and then released with free.
    std::vector<uint8_t> bytes(out, out + size);
    free(out);
    return bytes;
}

// The libjpeg quality whose file size is nearest the engine's.
int peerQuality() {
    // 0 means not searched yet; after the first call the stored quality is returned with no
    // encoding.
    static int quality = 0;
    if (quality) return quality;
    const size_t engineSize = encodedWithMap().jpeg.size();
    size_t best = static_cast<size_t>(-1);
    // Tries qualities 60 to 100 with full encodes of the photo, 41 encodes once per process; the
    // strict < keeps the lower quality when two differences tie.
    for (int q = 60; q <= 100; ++q) {
        const size_t s = libjpegEncode(q).size();
        // Absolute difference worked out by hand, because subtracting the larger size_t from the
        // smaller would wrap.
        const size_t d = s > engineSize ? s - engineSize : engineSize - s;
        if (d < best) best = d, quality = q;
    }
    return quality;
}

// The run's share of the work buffer against the buffer the interface asked for.
void setPeak(benchmark::State& state, void* cell, size_t buffer) {
    // The opaque cell is the engine context, so its heap's high-water mark can be read; the
    // counters are set each iteration and keep the last run's values.
    const auto* ctx = static_cast<const halcyx_JpegEngineContext*>(cell);
    state.counters["peakKiB"] = hlq_jio_Heap_getMaxUsedSize(&ctx->environment.heap) / 1024.0;
    state.counters["bufferKiB"] = static_cast<double>(buffer) / 1024.0;
}

void setRate(benchmark::State& state) {
    // Every run counts as the photo's 12 source megapixels, the 800 x 600 runs included, so all
    // MP/s figures share one base; kIsRate has the library divide by the measured time.
    const double mp = static_cast<double>(kWidth) * kHeight / 1e6;
    state.counters["MP/s"] =
        benchmark::Counter(mp * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_EngineEncode(benchmark::State& state) {
    Run run;
    // Only the last iteration's Run is kept, for the bytes and passes counters.
    for (auto _ : state) run = engineEncode(0, false);
    setRate(state);
    state.counters["bytes"] = static_cast<double>(run.jpeg.size());
    state.counters["passes"] = run.passes;
}

void BM_LibjpegEncode(benchmark::State& state) {
    // Found before the loop so that the 41-encode search is never timed.
    const int q = peerQuality();
    std::vector<uint8_t> out;
    for (auto _ : state) out = libjpegEncode(q);
    setRate(state);
    state.counters["bytes"] = static_cast<double>(out.size());
    state.counters["quality"] = q;
}

std::string selfPath() {
    char buf[4096];
    // readlink adds no terminator, so the returned length builds the string; on failure the path
    // is empty, the child command fails, and the benchmark stops with an error.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// One child encode per iteration with JSIMD_FORCENONE=1; the child times itself.
void BM_LibjpegEncodeScalar(benchmark::State& state) {
    // The path is quoted for the shell and the quality is found in the parent and passed on, so
    // the child runs only libjpeg and never the engine.
    const std::string command =
        "JSIMD_FORCENONE=1 '" + selfPath() + "' --libjpeg-child " + std::to_string(peerQuality());
    for (auto _ : state) {
        // popen reads the child's stdout, where the child prints one number of seconds.
        FILE* child = popen(command.c_str(), "r");
        double seconds = -1;
        if (child) {
            if (std::fscanf(child, "%lf", &seconds) != 1) seconds = -1;
            pclose(child);
        }
        // A failed popen, unreadable output or a non-positive time all mark the run as failed.
        if (seconds <= 0) {
            state.SkipWithError("the child encode failed");
            break;
        }
        // With UseManualTime the child's thread CPU time becomes the iteration time, leaving out
        // process start-up and the warm-up encode.
        state.SetIterationTime(seconds);
    }
    setRate(state);
}

// CPU time of the calling thread, so that a busy machine does not stretch the figure.
double threadSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // Seconds and nanoseconds combined into one double.
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

int childMain(int quality) {
    // An untimed encode first, so one-time costs of the first encode stay out of the figure.
    libjpegEncode(quality);  // warm-up
    const double t0 = threadSeconds();
    benchmark::DoNotOptimize(libjpegEncode(quality).data());
    // Nine decimals pass the clock's nanosecond resolution on to the parent's fscanf.
    std::printf("%.9f\n", threadSeconds() - t0);
    return 0;
}

// The decode of the engine's JPEG into 800 x 600 (a fifth): through the drawer.
void BM_EngineDecodeTo800x600(benchmark::State& state) {
    const std::vector<uint8_t>& jpeg = encodedWithMap().jpeg;
    // Work buffer sized once, outside the timed loop, for a decode of the full-size image.
    std::vector<uint8_t> buffer(static_cast<size_t>(
        halcyx_JpegEngine_getBufferSize("RGB888", kWidth, kHeight, kWidth, kHeight, HALCYX_JPEG_DECODE)));
    std::vector<uint8_t> out(static_cast<size_t>(kOutWidth) * kOutHeight * 3);
    for (auto _ : state) {
        void* cell = nullptr;
        // Each iteration builds and tears down the engine, so setup is inside the figure, as in
        // engineEncode.
        halcyx_JpegEngine_initialize(&cell, buffer.data(), static_cast<int32_t>(buffer.size()), nullptr);
        halcyx_JpegDecodeSettings ds{1, 0, 0};
        halcyx_JpegEngine_setDecodeParam(&cell, &ds);
        halcyx_JpegEngine_setFunction(&cell, HALCYX_JPEG_DECODE);
        halcyx_JpegEngine_setInputData(&cell, jpeg.data(), static_cast<int32_t>(jpeg.size()));
        halcyx_JpegEngine_start(&cell);
        // The output image is given only after start, and it names the 800 x 600 size that the
        // decode draws into.
        halcyx_ImageDesc desc{kOutWidth, kOutHeight, out.data(), nullptr, nullptr};
        halcyx_JpegEngine_setOutputImage(&cell, &desc);
        int32_t progress;
        // A decode takes a single process call here; any result other than 0 counts as failure,
        // unlike the encode loops that repeat on 1.
        if (halcyx_JpegEngine_process(&cell, &progress) != 0) state.SkipWithError("decode failed");
        halcyx_JpegEngine_stop(&cell);
        setPeak(state, cell, buffer.size());
        halcyx_JpegEngine_finalize(&cell);
    }
    setRate(state);
}

void BM_LibjpegDecodeTo800x600(benchmark::State& state) {
    const std::vector<uint8_t>& jpeg = encodedWithMap().jpeg;
    std::vector<uint8_t> out;
    // out is reused across iterations, so only the first one resizes it.
    for (auto _ : state) libjpegDecodeTo800x600(jpeg, out);
    setRate(state);
}

// The peer's re-encode: the 800 x 600 decode above, encoded at the quality
// that matches the engine's file size.
void BM_LibjpegReencodeTo800x600(benchmark::State& state) {
    const std::vector<uint8_t>& jpeg = encodedWithMap().jpeg;
    const int q = peerQuality();
    std::vector<uint8_t> out;
    // Both the scaled decode and the encode of the 800 x 600 pixels are inside the timed loop.
    for (auto _ : state) {
        libjpegDecodeTo800x600(jpeg, out);
        benchmark::DoNotOptimize(libjpegEncodePixels(out.data(), kOutWidth, kOutHeight, q).data());
    }
    setRate(state);
}

// Any of the engine's runs on its scalar path (HALCYX_JPEG_SCALAR is read
// when a decode or encode begins).
template <class Run, class... Args>
void scalarPath(benchmark::State& state, Run run, Args... args) {
    // Set for the whole call and removed afterward, so only runs that start inside it take the
    // scalar path; runs registered without scalarPath find the variable unset.
    setenv("HALCYX_JPEG_SCALAR", "1", 1);
    run(state, args...);
    unsetenv("HALCYX_JPEG_SCALAR");
}

void BM_EngineEncodeToHalfSize(benchmark::State& state) {
    // Half the byte size of the reference encode; a 3,000,000-byte reference gives a
    // 1,500,000-byte target.
    const int32_t target = static_cast<int32_t>(encodedWithMap().jpeg.size() / 2);
    Run run;
    for (auto _ : state) run = engineEncode(target, false);
    // Only the last iteration's result is checked, and only 0 counts as the target met.
    if (run.result != 0) state.SkipWithError("target not met");
    setRate(state);
    state.counters["bytes"] = static_cast<double>(run.jpeg.size());
    state.counters["target"] = target;
    // Process calls the last run needed to reach the target.
    state.counters["calls"] = run.passes;
}

void BM_EngineReencodeTo800x600(benchmark::State& state, bool withMap) {
    const Run& source = encodedWithMap();
    const int32_t fn = withMap ? HALCYX_JPEG_REENCODE_WITH_MAP : HALCYX_JPEG_REENCODE;
    std::vector<uint8_t> buffer(
        static_cast<size_t>(halcyx_JpegEngine_getBufferSize("RGB888", kWidth, kHeight, kOutWidth, kOutHeight, fn)));
    // JPEG output room equal to raw 800 x 600 RGB, 1,440,000 bytes.
    std::vector<uint8_t> out(static_cast<size_t>(kOutWidth) * kOutHeight * 3);
    int32_t size = 0;
    for (auto _ : state) {
        void* cell = nullptr;
        halcyx_JpegEngine_initialize(&cell, buffer.data(), static_cast<int32_t>(buffer.size()), nullptr);
        halcyx_JpegDecodeSettings ds{1, 0, 0};
        halcyx_JpegEncodeSettings es{16, 16, 3, kQuality, 0};
        halcyx_JpegEngine_setDecodeParam(&cell, &ds);
        halcyx_JpegEngine_setEncodeParam(&cell, &es);
        halcyx_JpegEngine_setFunction(&cell, fn);
        halcyx_JpegEngine_setInputData(&cell, source.jpeg.data(), static_cast<int32_t>(source.jpeg.size()));
        // Only the map variant passes in the map that the reference encode produced.
        if (withMap) {
            halcyx_JpegEngine_setInputMapData(&cell, source.map.data(), static_cast<int32_t>(source.map.size()));
        }
        halcyx_JpegEngine_setOutputData(&cell, out.data(), static_cast<int32_t>(out.size()));
        halcyx_JpegEngine_setReencodeOutputSize(&cell, kOutWidth, kOutHeight);
        halcyx_JpegEngine_start(&cell);
        int32_t progress, r;
        do {
            r = halcyx_JpegEngine_process(&cell, &progress);
        } while (r == 1);
        if (r != 0) state.SkipWithError("re-encode failed");
        // Keeps the output size only when the getter returns 0, otherwise 0.
        size = halcyx_JpegEngine_getOutputSize(&cell, &size) == 0 ? size : 0;
        halcyx_JpegEngine_stop(&cell);
        setPeak(state, cell, buffer.size());
        halcyx_JpegEngine_finalize(&cell);
    }
    setRate(state);
}

}  // namespace

BENCHMARK(BM_EngineEncode)->Unit(benchmark::kMillisecond);
// BENCHMARK_CAPTURE passes BM_EngineEncode to scalarPath as run, so the same body runs under its
// own name with HALCYX_JPEG_SCALAR=1.
BENCHMARK_CAPTURE(scalarPath, BM_EngineEncode_scalar, BM_EngineEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegEncode)->Unit(benchmark::kMillisecond);
// UseManualTime makes the figure come from the child's reported times, not from the parent's wait
// on popen.
BENCHMARK(BM_LibjpegEncodeScalar)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineDecodeTo800x600)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scalarPath, BM_EngineDecodeTo800x600_scalar, BM_EngineDecodeTo800x600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegDecodeTo800x600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineEncodeToHalfSize)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EngineReencodeTo800x600, without_map, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EngineReencodeTo800x600, with_map, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scalarPath, BM_EngineReencodeTo800x600_with_map_scalar, BM_EngineReencodeTo800x600, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegReencodeTo800x600)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // The child switch is checked before benchmark::Initialize, so the library's argument parser
    // never sees it; argv[2] carries the quality from peerQuality.
    if (argc == 3 && std::strcmp(argv[1], "--libjpeg-child") == 0) return childMain(std::atoi(argv[2]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
