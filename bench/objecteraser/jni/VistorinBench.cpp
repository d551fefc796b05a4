// The eraser demo application's flow through its natives in the Java VM, on
// five generated JPEG photos of 12 megapixels: seconds per phase (decoding
// the photos into the eraser, detection, rendering with the photos decoded
// again, the result encoded to a JPEG file) and the process's peak memory.
// The JPEG steps are measured on their own too, through the library's glue,
// against libjpeg-turbo (the peer) decoding the same files and encoding the
// same picture at comparable settings (4:4:4, highest quality).
//
// The photos are made in a child process before the VM starts, so that the
// peak memory is the flow's and the VM's.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <jni.h>
#include <jpeglib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "EraserBurst.h"
#include "JvmEnvironment.h"
#include "halcyx_Common.h"

namespace {

#ifdef VISTORIN_BENCH_SMALL
// Sanitizer builds only make sure the benchmark runs.
constexpr int32_t kWidth = 1280, kHeight = 960;
#else
// 12,000,000 pixels per photo.
constexpr int32_t kWidth = 4000, kHeight = 3000;
#endif
constexpr int32_t kPhotos = 5;
// In this layout each chroma pair stores V before U, which is why the libjpeg peers put Cr first.
const char* const kFormat = "YVU420_SEMIPLANAR";

// Set once in main, before any photo path is built.
std::string gFolder;

// For example, k = 3 gives gFolder + "/photo3.jpg".
std::string photoPath(int32_t k) { return gFolder + "/photo" + std::to_string(k) + ".jpg"; }

// Builds one interleaved YCbCr row per scanline from the photo's per-pixel accessors. Because the
// input color space is YCbCr, libjpeg performs no color conversion. jpeg_set_defaults comes after
// in_color_space is set because the defaults it picks depend on it. Returns false if the file
// cannot be opened or its close fails.
bool writeJpeg(const std::string& path, const eraserburst::Photo& photo) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = static_cast<JDIMENSION>(photo.width);
    cinfo.image_height = static_cast<JDIMENSION>(photo.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_YCbCr;
    jpeg_set_defaults(&cinfo);
    // Quality 92, with TRUE forcing baseline quantisation tables.
    jpeg_set_quality(&cinfo, 92, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(photo.width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        const int32_t y = static_cast<int32_t>(cinfo.next_scanline);
        for (int32_t x = 0; x < photo.width; ++x) {
            row[3 * x] = photo.y(x, y);
            row[3 * x + 1] = photo.u(x, y);
            row[3 * x + 2] = photo.v(x, y);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(f) == 0;
}

// In a child process: the burst as JPEG files (libjpeg's default 4:2:0).
bool makePhotos() {
    // The burst is generated and encoded only in the child, so its memory never enters this
    // process's peak RSS. A failed write ends the child with status 1.
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        eraserburst::BurstPlan plan = eraserburst::standardPlan(kWidth, kHeight, kFormat, kPhotos, kWidth / 16);
        std::vector<eraserburst::Photo> burst = eraserburst::makeBurst(plan);
        for (int32_t k = 0; k < kPhotos; ++k) {
            if (!writeJpeg(photoPath(k), burst[k])) _exit(1);
        }
        _exit(0);
    }
    int status = 0;
    // True only if this child was reaped and exited normally with status 0.
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double peakRssMegabytes() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in kilobytes, so 2,097,152 kB becomes 2,048 MB. It is the highest
    // value over the process's whole life so far.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The natives of VistorinJNI.
struct Natives {
    JNIEnv* env = nullptr;
    // Held as a global reference, so it outlives the local frames each flow iteration pops.
    jclass cls = nullptr;
    jmethodID create, remove, bufferSize, initialize, startJpeg, addJpeg, detect, renderJpeg, writeJpeg, finalize;

    // Loads the native library, then looks up the static natives by JNI signature. For example,
    // "(IILjava/lang/String;I)I" takes two ints, a String and an int and returns an int. Returns
    // false if the class or any method id is missing.
    bool load() {
        if (!vitest::loadLibrary("objecteraser_jni")) return false;
        env = vitest::env();
        jclass local = env->FindClass("com/halcyx/app/vistorindemotrial/VistorinJNI");
        if (!local) return false;
        cls = static_cast<jclass>(env->NewGlobalRef(local));
        create = env->GetStaticMethodID(cls, "createNativeObject", "()I");
        remove = env->GetStaticMethodID(cls, "deleteNativeObject", "(I)V");
        bufferSize = env->GetStaticMethodID(cls, "getBufferSize", "(IILjava/lang/String;I)I");
        initialize = env->GetStaticMethodID(cls, "initialize", "(IIIILjava/lang/String;I)I");
        startJpeg = env->GetStaticMethodID(cls, "startByJpegFile", "(ILjava/lang/String;Ljava/lang/String;)I");
        addJpeg = env->GetStaticMethodID(cls, "addImageByJpegFile", "(ILjava/lang/String;Ljava/lang/String;)I");
        detect = env->GetStaticMethodID(cls, "detect", "(I)I");
        renderJpeg = env->GetStaticMethodID(cls, "renderWithByJpegFile", "(ILjava/lang/String;[Ljava/lang/String;)I");
        writeJpeg =
            env->GetStaticMethodID(cls, "writeOutputImageToJpegFile", "(IIILjava/lang/String;Ljava/lang/String;)I");
        finalize = env->GetStaticMethodID(cls, "finalize", "(I)I");
        return create && remove && bufferSize && initialize && startJpeg && addJpeg && detect && renderJpeg &&
               writeJpeg && finalize;
    }
    jstring str(const std::string& s) { return env->NewStringUTF(s.c_str()); }
};

// Loads only on the first call. On failure env is cleared, so every user tests n.env before going
// further.
Natives& natives() {
    static Natives n;
    static bool loaded = n.load();
    if (!loaded) n.env = nullptr;
    return n;
}

void VistorinJpegFlow(benchmark::State& state) {
    Natives& n = natives();
    if (!n.env) {
        state.SkipWithError("libobjecteraser_jni or VistorinJNI did not load");
        return;
    }
    JNIEnv* env = n.env;
    double intake = 0, detect = 0, render = 0, encode = 0;
    int32_t result = HALCYX_RESULT_OK;
    const std::string out = gFolder + "/photo0_erased.jpg";
    for (auto _ : state) {
        // The frame collects the strings, the class reference and the array made in this
        // iteration. PopLocalFrame frees them all, so local references do not pile up across
        // iterations.
        env->PushLocalFrame(64);
        jstring format = n.str(kFormat);
        // The returned int is the handle every later native takes as its first argument.
        const jint h = env->CallStaticIntMethod(n.cls, n.create);
        const jint size = env->CallStaticIntMethod(n.cls, n.bufferSize, kWidth, kHeight, format, kPhotos);
        result |= env->CallStaticIntMethod(n.cls, n.initialize, h, size, kWidth, kHeight, format, kPhotos);

        auto t = std::chrono::steady_clock::now();
        // The arguments follow each native's own order: the start call takes the format before the
        // path, while the add call takes it after.
        result |= env->CallStaticIntMethod(n.cls, n.startJpeg, h, format, n.str(photoPath(0)));
        for (int32_t k = 1; k < kPhotos; ++k) {
            result |= env->CallStaticIntMethod(n.cls, n.addJpeg, h, n.str(photoPath(k)), format);
        }
        intake += seconds(t);

        t = std::chrono::steady_clock::now();
        result |= env->CallStaticIntMethod(n.cls, n.detect, h);
        detect += seconds(t);

        // The array of the four other paths is built before the render clock starts, so only the
        // native's work is timed.
        jobjectArray rest = env->NewObjectArray(kPhotos - 1, env->FindClass("java/lang/String"), nullptr);
        for (int32_t k = 1; k < kPhotos; ++k) env->SetObjectArrayElement(rest, k - 1, n.str(photoPath(k)));
        t = std::chrono::steady_clock::now();
        result |= env->CallStaticIntMethod(n.cls, n.renderJpeg, h, format, rest);
        render += seconds(t);

        t = std::chrono::steady_clock::now();
        result |= env->CallStaticIntMethod(n.cls, n.writeJpeg, h, kWidth, kHeight, format, n.str(out));
        encode += seconds(t);

        // finalize ends the eraser's work on this handle, and deleteNativeObject then releases the
        // handle itself.
        result |= env->CallStaticIntMethod(n.cls, n.finalize, h);
        env->CallStaticVoidMethod(n.cls, n.remove, h);
        env->PopLocalFrame(nullptr);
    }
    if (result != HALCYX_RESULT_OK) state.SkipWithError("a native failed");
    // Each phase's counter is its mean per run; with Iterations(2), runs is 2.
    const double runs = static_cast<double>(state.iterations());
    state.counters["decode_add_s"] = intake / runs;
    state.counters["detect_s"] = detect / runs;
    state.counters["decode_render_s"] = render / runs;
    state.counters["encode_s"] = encode / runs;
    state.counters["peak_rss_MB"] = peakRssMegabytes();
}

// The glue's calls in the loaded library.
template <typename F>
F glue(const char* name) {
    // Calls natives() first so that the library is loaded. With RTLD_NOLOAD, dlopen returns a
    // handle only for a library already in the process, and a null handle or a missing symbol
    // yields nullptr.
    Natives& n = natives();
    if (!n.env) return nullptr;
    const std::string path = vitest::buildDir() + "/lib/libobjecteraser_jni.so";
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    return library ? reinterpret_cast<F>(dlsym(library, name)) : nullptr;
}

using ReadJpeg = int32_t (*)(halcyx_ImageDesc*, const char*, const char*);
using WriteJpeg = int32_t (*)(const halcyx_ImageDesc*, const char*, const char*);

std::vector<uint8_t>& picture() {
    // One Y plane followed by interleaved chroma at half height: 4000 × 3000 × 3 / 2 = 18,000,000
    // bytes. The decode benchmarks write it and the encode benchmarks read whatever the last
    // decode left there.
    static std::vector<uint8_t> block(static_cast<size_t>(kWidth) * kHeight * 3 / 2);
    return block;
}

void GlueDecode(benchmark::State& state) {
    auto read = glue<ReadJpeg>("halcyx_read_jpeg");
    if (!read) {
        state.SkipWithError("no halcyx_read_jpeg");
        return;
    }
    int32_t result = HALCYX_RESULT_OK;
    for (auto _ : state) {
        for (int32_t k = 0; k < kPhotos; ++k) {
            // All five photos decode into the same buffer, so only the last one remains.
            halcyx_ImageDesc d{0, 0, picture().data(), nullptr, nullptr};
            result |= read(&d, photoPath(k).c_str(), kFormat);
        }
    }
    if (result != HALCYX_RESULT_OK) state.SkipWithError("a decode failed");
}

// libjpeg-turbo decodes the same files into the same layout.
void LibjpegDecode(benchmark::State& state) {
    std::vector<uint8_t> row(static_cast<size_t>(kWidth) * 3);
    for (auto _ : state) {
        for (int32_t k = 0; k < kPhotos; ++k) {
            FILE* f = std::fopen(photoPath(k).c_str(), "rb");
            if (!f) {
                state.SkipWithError("no photo");
                return;
            }
            jpeg_decompress_struct cinfo;
            jpeg_error_mgr err;
            cinfo.err = jpeg_std_error(&err);
            jpeg_create_decompress(&cinfo);
            jpeg_stdio_src(&cinfo, f);
            jpeg_read_header(&cinfo, TRUE);
            // Asking for YCbCr output skips the RGB conversion. libjpeg upsamples the 4:2:0
            // chroma, so each scanline has one Y, Cb, Cr triple per pixel.
            cinfo.out_color_space = JCS_YCbCr;
            jpeg_start_decompress(&cinfo);
            uint8_t* y = picture().data();
            uint8_t* c = y + static_cast<size_t>(kWidth) * kHeight;
            while (cinfo.output_scanline < cinfo.output_height) {
                const size_t line = cinfo.output_scanline;
                JSAMPROW rows[1] = {row.data()};
                jpeg_read_scanlines(&cinfo, rows, 1);
                for (int32_t x = 0; x < kWidth; ++x) y[line * kWidth + x] = row[3 * x];
                if ((line & 1) == 0) {
                    uint8_t* pairs = c + line / 2 * kWidth;
                    for (int32_t x = 0; x < kWidth; x += 2) {
                        pairs[x] = row[3 * x + 2];
                        pairs[x + 1] = row[3 * x + 1];
                    }
                }
            }
            jpeg_finish_decompress(&cinfo);
            jpeg_destroy_decompress(&cinfo);
            std::fclose(f);
        }
    }
}

void GlueEncode(benchmark::State& state) {
    auto write = glue<WriteJpeg>("halcyx_write_jpeg");
    if (!write) {
        state.SkipWithError("no halcyx_write_jpeg");
        return;
    }
    const std::string out = gFolder + "/glue.jpg";
    int32_t result = HALCYX_RESULT_OK;
    for (auto _ : state) {
        // The chroma plane starts right after the w × h luma bytes of the shared picture.
        const halcyx_ImageDesc d{kWidth, kHeight, picture().data(), picture().data() + kWidth * kHeight, nullptr};
        result |= write(&d, out.c_str(), kFormat);
    }
    if (result != HALCYX_RESULT_OK) state.SkipWithError("the encode failed");
}

// libjpeg-turbo encodes the same picture without chroma subsampling at its
// highest quality, as the glue asks of the engine.
void LibjpegEncode(benchmark::State& state) {
    const std::string out = gFolder + "/libjpeg.jpg";
    std::vector<uint8_t> row(static_cast<size_t>(kWidth) * 3);
    for (auto _ : state) {
        FILE* f = std::fopen(out.c_str(), "wb");
        jpeg_compress_struct cinfo;
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_compress(&cinfo);
        jpeg_stdio_dest(&cinfo, f);
        cinfo.image_width = kWidth;
        cinfo.image_height = kHeight;
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_YCbCr;
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, 100, TRUE);
        // jpeg_set_defaults gives component 0 a 2×2 sampling factor and the chroma components 1×1.
        // Setting it to 1×1 makes the file 4:4:4.
        cinfo.comp_info[0].h_samp_factor = 1;
        cinfo.comp_info[0].v_samp_factor = 1;
        jpeg_start_compress(&cinfo, TRUE);
        const uint8_t* y = picture().data();
        const uint8_t* c = y + static_cast<size_t>(kWidth) * kHeight;
        while (cinfo.next_scanline < cinfo.image_height) {
            const size_t line = cinfo.next_scanline;
            const uint8_t* pairs = c + line / 2 * kWidth;
            for (int32_t x = 0; x < kWidth; ++x) {
                row[3 * x] = y[line * kWidth + x];
                // x & ~1 rounds down to the pair's start, so x = 5 takes Cb from pairs[5] and Cr
                // from pairs[4].
                row[3 * x + 1] = pairs[(x & ~1) + 1];
                row[3 * x + 2] = pairs[x & ~1];
            }
            JSAMPROW rows[1] = {row.data()};
            jpeg_write_scanlines(&cinfo, rows, 1);
        }
        jpeg_finish_compress(&cinfo);
        jpeg_destroy_compress(&cinfo);
        std::fclose(f);
    }
}

// The flow first, so that the peak memory it reports is its own.
BENCHMARK(VistorinJpegFlow)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();
// Runs in this order so the decodes fill the shared picture before the encodes read it.
BENCHMARK(GlueDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LibjpegDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GlueEncode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LibjpegEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The folder must exist before the photos are made and before any benchmark builds a path.
    gFolder = vitest::tempDir("vistorin_bench");
    if (!makePhotos()) {
        std::fprintf(stderr, "cannot make the photos in %s\n", gFolder.c_str());
        return 1;
    }
    // The benchmarks start only after both steps succeed; either failure ends the program with
    // status 1.
    if (!vitest::startVm()) {
        std::fprintf(stderr, "cannot start the Java VM\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
