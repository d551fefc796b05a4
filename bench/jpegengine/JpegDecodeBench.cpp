// Decoding speed of the jpeg engine against libjpeg-turbo on the same
// photo-like 4000 x 3000 baseline 4:2:0 file (quality 90), to RGB888 and to
// YUV420 semi-planar, at full size and at 1/8, in megapixels per second.
// libjpeg-turbo runs with its SIMD code, and without it (JSIMD_FORCENONE=1,
// read once per process, so that case runs in a child process); the engine
// with its vector kernels, and on its scalar path (HALCYX_JPEG_SCALAR=1).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include <jpeglib.h>

#include "BenchPhoto.h"
#include "JpegDec.h"

namespace {

using benchphoto::kHeight;
using benchphoto::kSanitized;
using benchphoto::kWidth;

// Encodes the shared RGB picture into memory with libjpeg defaults (YCbCr, 2x2 chroma subsampling)
// at quality 90 with baseline tables forced.
std::vector<uint8_t> makePhoto() {
    const std::vector<uint8_t>& px = benchphoto::pixels();
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest allocates the output buffer; it is copied into the vector and released with
    // free below.
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // JSAMPROW is non-const, hence the const_cast on the shared pixels; one row is written per
        // call.
        JSAMPROW row = const_cast<uint8_t*>(px.data()) + static_cast<size_t>(cinfo.next_scanline) * kWidth * 3;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> jpeg(out, out + size);
    free(out);
    return jpeg;
}

const std::vector<uint8_t>& photo() {
    // Encoded once, on first use, and shared by every benchmark and by photoFile.
    static const std::vector<uint8_t> jpeg = makePhoto();
    return jpeg;
}

// The engine: decoder and stream in a work buffer, the picture in caller memory.
struct Engine {
    std::vector<uint8_t> work = std::vector<uint8_t>(1u << 20);
    std::vector<uint8_t> pixels;
    uint32_t peak = 0;

    void decode(const std::vector<uint8_t>& jpeg, int32_t format, int32_t scale) {
        hlq_jio_Environment env;
        // A new environment is laid over the same work buffer for each decode.
        hlq_jio_construct_Environment(&env, work.data(), static_cast<uint32_t>(work.size()));
        auto* dec = static_cast<hlq_jio_JpegDec*>(hlq_jio_Heap_malloc(&env.heap, sizeof(hlq_jio_JpegDec)));
        hlq_jio_construct_JpegDec(dec, &env);
        hlq_jio_IStreamMemory in(&env);
        hlq_jio_IStreamMemory_setMemory(&in, jpeg.data(), jpeg.data() + jpeg.size());
        hlq_jio_JpegDec_init(dec, 16, 16);
        hlq_jio_JpegDec_header(dec, &in);
        hlq_jio_JpegDec_moveToScanHead(dec);
        // scaledWidth and scaledHeight are read only after begin, which takes the scale.
        hlq_jio_JpegDec_begin(dec, format, scale, 0);
        // Last argument 0 gives the size of all planes; 1 gives the first plane's size, used as
        // the offset of the interleaved chroma plane.
        const int64_t size = hlq_jio_Image_getSize(dec->scaledWidth, dec->scaledHeight, format, 0);
        // resize reallocates only when growing, so after the untimed first decode no allocation is
        // timed.
        pixels.resize(static_cast<size_t>(size));
        hlq_jio_Image image;
        hlq_jio_construct_Image(&image, &env);
        uint8_t* planes[2] = {pixels.data(),
                              pixels.data() + hlq_jio_Image_getSize(dec->scaledWidth, dec->scaledHeight, format, 1)};
        // RGB888 takes one buffer; the semi-planar format takes the two plane pointers.
        hlq_jio_Image_init(
            &image, dec->scaledWidth, dec->scaledHeight,
            format == HLQ_JIO_FMT_RGB888 ? static_cast<void*>(pixels.data()) : static_cast<void*>(planes), format);
        hlq_jio_JpegDec_read(dec, &image, 0, 0);
        hlq_jio_JpegDec_end(dec);
        hlq_jio_destruct_JpegDec(dec);
        peak = hlq_jio_Heap_getMaxUsedSize(&env.heap);
    }
};

// libjpeg-turbo: RGB output through the colour converter, or planar Y, Cb, Cr
// (raw data) with the chroma interleaved afterwards for semi-planar output.
void libjpegDecode(const std::vector<uint8_t>& jpeg, bool rgb, int scale, std::vector<uint8_t>& out) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.scale_num = 1;
    // scale is a power-of-two shift: 3 gives denominator 8.
    cinfo.scale_denom = 1u << scale;
    if (rgb || scale == 3) {
        // RGB through the colour converter. At 1/8 the semi-planar case reads
        // Y, Cb, Cr pixels (libjpeg's raw output does not take that scale) and
        // subsamples the chroma afterwards.
        cinfo.out_color_space = rgb ? JCS_RGB : JCS_YCbCr;
        // Plain replicated upsampling instead of libjpeg's smoothing.
        cinfo.do_fancy_upsampling = FALSE;
        jpeg_start_decompress(&cinfo);
        // Output is output_width x output_height x 3 bytes in either colour space.
        out.resize(static_cast<size_t>(cinfo.output_width) * cinfo.output_height * 3);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = out.data() + static_cast<size_t>(cinfo.output_scanline) * cinfo.output_width * 3;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        if (!rgb) {
            const size_t w = cinfo.output_width, h = cinfo.output_height;
            // Static, so the buffer is reused across rounds.
            static std::vector<uint8_t> nv;
            nv.resize(w * h + w * ((h + 1) / 2) + 2);
            for (size_t i = 0; i < w * h; ++i) nv[i] = out[3 * i];
            // Chroma of each even pixel on each even row goes to row y/2 of the chroma plane, Cb
            // at column x and Cr at x+1.
            for (size_t y = 0; y < h; y += 2) {
                for (size_t x = 0; x + 1 < w; x += 2) {
                    nv[w * h + (y / 2) * w + x] = out[3 * (y * w + x) + 1];
                    nv[w * h + (y / 2) * w + x + 1] = out[3 * (y * w + x) + 2];
                }
            }
            benchmark::DoNotOptimize(nv.data());
        }
    } else {
        cinfo.raw_data_out = TRUE;
        jpeg_start_decompress(&cinfo);
        // Only scales 0, 1 and 2 reach this branch, so block is 8, 4 or 2 rows.
        const int block = 8 >> scale;
        // Widths are padded to whole blocks, as raw output writes full blocks.
        const size_t w = cinfo.comp_info[0].width_in_blocks * block;
        const size_t cw = cinfo.comp_info[1].width_in_blocks * block;
        // Padded luma height plus 32 spare rows: for 3000 rows, 375 blocks x 8 + 32 = 3032, enough
        // for 188 reads of 16 rows (3008).
        const size_t rows = cinfo.comp_info[0].height_in_blocks * block + 32;
        static std::vector<uint8_t> y, cb, cr;  // kept between calls, as the output is
        y.resize(w * rows);
        cb.resize(cw * rows);
        cr.resize(cw * rows);
        out.resize(w * rows + cw * rows);
        size_t done = 0;
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW yr[32], cbr[16], crr[16];
            // Each read takes 2*block luma rows and block chroma rows, the 4:2:0 halving of chroma
            // height.
            for (int i = 0; i < 2 * block; ++i) yr[i] = y.data() + (done * 2 * block + i) * w;
            for (int i = 0; i < block; ++i) {
                cbr[i] = cb.data() + (done * block + i) * cw;
                crr[i] = cr.data() + (done * block + i) * cw;
            }
            JSAMPARRAY planes[3] = {yr, cbr, crr};
            jpeg_read_raw_data(&cinfo, planes, static_cast<JDIMENSION>(2 * block));
            // Interleave this strip's chroma as the semi-planar layout wants it.
            for (int i = 0; i < block; ++i) {
                // Chroma row done*block+i of the interleaved plane after the luma rows.
                uint8_t* dst = out.data() + w * rows + (done * block + i) * cw * 2 / 2;
                const uint8_t* u = cbr[i];
                const uint8_t* v = crr[i];
                // The first cw/2 samples of Cb and Cr fill the cw bytes of one interleaved row.
                for (size_t k = 0; k < cw / 2; ++k) {
                    dst[2 * k] = u[k];
                    dst[2 * k + 1] = v[k];
                }
            }
            ++done;
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
}

std::string selfPath() {
    char buf[4096];
    // readlink does not null-terminate, so only its n bytes are taken; failure gives an empty
    // path.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string photoFile() {
    static std::string path;
    if (path.empty()) {
        const char* dir = std::getenv("VI_TEST_OUTPUT");
        // The process id in the name keeps concurrent runs from sharing a file; the directory is
        // VI_TEST_OUTPUT or /tmp.
        path = std::string(dir ? dir : "/tmp") + "/jpegengine_bench_photo_" + std::to_string(getpid()) + ".jpg";
        FILE* f = std::fopen(path.c_str(), "wb");
        // The path is returned even if the file could not be written; the child then fails and the
        // benchmark reports an error.
        if (f) {
            std::fwrite(photo().data(), 1, photo().size(), f);
            std::fclose(f);
        }
    }
    return path;
}

void setRate(benchmark::State& state, int scale) {
    // Megapixels of the full-size source, even at 1/8, so all scales are rated per source
    // megapixel (12 MP at 4000 x 3000).
    const double pixels = static_cast<double>(kWidth) * kHeight;
    state.counters["MP/s"] =
        benchmark::Counter(pixels / 1e6 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // The scale counter shows the divisor: 1 or 8.
    state.counters["scale"] = 1 << scale;
}

void BM_Engine(benchmark::State& state, int32_t format, int32_t scale) {
    // Static, so the work buffer and picture storage persist across all engine benchmarks.
    static Engine engine;
    const auto& jpeg = photo();
    engine.decode(jpeg, format, scale);  // sizes the output outside the timing
    for (auto _ : state) {
        engine.decode(jpeg, format, scale);
        benchmark::DoNotOptimize(engine.pixels.data());
    }
    setRate(state, scale);
    // The decoder's own share of the work buffer against the engine's sizing
    // formula for a decode (3 x width x 44 + 262144 for RGB888, 2 x ... for YUV).
    const double g = format == HLQ_JIO_FMT_RGB888 ? 3 : 2;
    state.counters["peakKiB"] = engine.peak / 1024.0;
    state.counters["formulaKiB"] = (g * kWidth * 44 + 262144) / 1024.0;
}

// The engine on its scalar path (HALCYX_JPEG_SCALAR is read when a decode begins).
void BM_EngineScalar(benchmark::State& state, int32_t format, int32_t scale) {
    // Set before and removed after, so later benchmarks in this process run the vector kernels.
    setenv("HALCYX_JPEG_SCALAR", "1", 1);
    BM_Engine(state, format, scale);
    unsetenv("HALCYX_JPEG_SCALAR");
}

void BM_Libjpeg(benchmark::State& state, bool rgb, int scale) {
    std::vector<uint8_t> out;
    const auto& jpeg = photo();
    // An untimed first call sizes out and the static buffers.
    libjpegDecode(jpeg, rgb, scale, out);
    for (auto _ : state) {
        libjpegDecode(jpeg, rgb, scale, out);
        benchmark::DoNotOptimize(out.data());
    }
    setRate(state, scale);
}

// One child decode per iteration with JSIMD_FORCENONE=1; the child times itself.
void BM_LibjpegScalar(benchmark::State& state, bool rgb, int scale) {
    // The variable applies to the child only, so this process's libjpeg keeps its SIMD code; the
    // arguments match the check in main.
    const std::string command = "JSIMD_FORCENONE=1 '" + selfPath() + "' --libjpeg-child '" + photoFile() + "' " +
                                (rgb ? "rgb " : "yuv ") + std::to_string(scale);
    for (auto _ : state) {
        FILE* child = popen(command.c_str(), "r");
        double seconds = -1;
        if (child) {
            // Reads the seconds the child printed; any failure leaves -1.
            if (std::fscanf(child, "%lf", &seconds) != 1) seconds = -1;
            pclose(child);
        }
        if (seconds <= 0) {
            state.SkipWithError("the child decode failed");
            break;
        }
        // Manual time (UseManualTime at registration) counts only the child's decode, not process
        // start-up.
        state.SetIterationTime(seconds);
    }
    setRate(state, scale);
}

int childMain(const char* path, const char* kind, const char* scale) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return 1;
    std::vector<uint8_t> jpeg;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) jpeg.insert(jpeg.end(), buf, buf + n);
    std::fclose(f);
    std::vector<uint8_t> out;
    const bool rgb = std::strcmp(kind, "rgb") == 0;
    // Untimed warm-up decode sizes the buffers, so only the second decode is measured.
    libjpegDecode(jpeg, rgb, std::atoi(scale), out);  // warm-up
    const auto t0 = std::chrono::steady_clock::now();
    libjpegDecode(jpeg, rgb, std::atoi(scale), out);
    const auto t1 = std::chrono::steady_clock::now();
    // Nine decimals, read back by the parent with %lf.
    std::printf("%.9f\n", std::chrono::duration<double>(t1 - t0).count());
    return 0;
}

}  // namespace

// Each case is registered four ways: engine, engine scalar, libjpeg with SIMD, and libjpeg scalar
// in a child with manual time.
BENCHMARK_CAPTURE(BM_Engine, rgb888_full, HLQ_JIO_FMT_RGB888, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EngineScalar, rgb888_full_scalar, HLQ_JIO_FMT_RGB888, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Libjpeg, rgb888_full_simd, true, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LibjpegScalar, rgb888_full_scalar, true, 0)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Engine, yuv420sp_full, HLQ_JIO_FMT_YUV420_SEMIPLANAR, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EngineScalar, yuv420sp_full_scalar, HLQ_JIO_FMT_YUV420_SEMIPLANAR, 0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Libjpeg, yuv420sp_full_simd, false, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LibjpegScalar, yuv420sp_full_scalar, false, 0)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Engine, rgb888_eighth, HLQ_JIO_FMT_RGB888, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EngineScalar, rgb888_eighth_scalar, HLQ_JIO_FMT_RGB888, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Libjpeg, rgb888_eighth_simd, true, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LibjpegScalar, rgb888_eighth_scalar, true, 3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Engine, yuv420sp_eighth, HLQ_JIO_FMT_YUV420_SEMIPLANAR, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EngineScalar, yuv420sp_eighth_scalar, HLQ_JIO_FMT_YUV420_SEMIPLANAR, 3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Libjpeg, yuv420sp_eighth_simd, false, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LibjpegScalar, yuv420sp_eighth_scalar, false, 3)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Child mode is checked before benchmark::Initialize so its arguments are not parsed as
    // benchmark flags.
    if (argc == 5 && std::strcmp(argv[1], "--libjpeg-child") == 0) return childMain(argv[2], argv[3], argv[4]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // photoFile() writes the file on its first call, so if no child run needed it, it is written
    // here and then removed.
    if (!photoFile().empty()) std::remove(photoFile().c_str());
    return 0;
}
