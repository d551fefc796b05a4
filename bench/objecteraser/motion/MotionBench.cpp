// Global motion detection of a 4000 x 3000 frame against its base, as the
// eraser core runs it per frame (luminance shrink, then detection), and the
// eraser's software doubles against the processor's native doubles.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "MotionFixtures.h"
#include "ObjerDouble.h"
#include "ObjerImageShrink.h"
#include "ObjerMvecDetect.h"

namespace {

struct Burst {
    // Burst owns one detector, the work buffer it draws memory from, and two frames sampled from
    // the same scene. The constructor configures the detector, starts it and runs one untimed
    // detection on base, so the timed calls on moved begin from that state. 16u << 20 is 16777216.
    Burst(int32_t w, int32_t h) : width(w), height(h), work(16u << 20) {
        hlq_objer_construct_MvecDetect(&detector, &work.env);
        // The returned factor is used twice: it scales the scene below and is the shrink factor in
        // every detect call. That is why this call has to come before the scene is built.
        factor = hlq_objer_MvecDetect_setInputImageParam(&detector, 1024, w, h);
        hlq_objer_MvecDetect_setResoParam(&detector, 48, 128, 32, 2, 10);
        detector.blockSize = 5;
        detector.model = 4;
        detector.normalize = 0;
        detector.splitCells = 1;
        motiontest::Scene scene(2.0 * factor, 3);
        base.resize(static_cast<size_t>(w) * h);
        moved.resize(base.size());
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                // Base samples each pixel centre, x + 0.5 and y + 0.5.
                base[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(scene.at(x + 0.5, y + 0.5));
                // Moved samples the scene 8 pixels left and 6 down from base. So moved(8, 0) is
                // scene.at(0.5, 6.5), the value of base(0, 6), and the content is displaced by +8
                // in x and -6 in y.
                moved[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(scene.at(x - 7.5, y + 6.5));
            }
        }
        // begin here is paired with end in the destructor, and every detect call falls between the
        // two.
        hlq_objer_MvecDetect_begin(&detector);
        detect(base);
    }
    ~Burst() { hlq_objer_MvecDetect_end(&detector); }

    // Wraps frame as an 8-bit image, shrinks its luminance into the first pyramid level using the
    // detector's crop and factor, then runs detection on that level. Only the pyramid level
    // reaches the detector, so frame must stay alive only for the shrink.
    int32_t detect(std::vector<uint8_t>& frame) {
        hlq_objer_Image image;
        hlq_objer_construct_Image(&image, &work.env);
        hlq_objer_Image_init(&image, width, height, frame.data(), HLQ_OBJER_FMT_UINT8);
        // The crop is read from the detector on every call, in left, top, right, bottom order.
        const int32_t crop[4] = {detector.cropLeft, detector.cropTop, detector.cropRight, detector.cropBottom};
        int32_t r = hlq_objer_Image_toYUint8Shrink(&detector.inputPyramid[0], &image, crop, factor);
        // Re-initialising to 0 x 0 with no data leaves the local image without a pointer into
        // frame once the shrink is done.
        hlq_objer_Image_init(&image, 0, 0, nullptr, HLQ_OBJER_FMT_NONE);
        // The bitwise | does not short-circuit, so detection runs even when the shrink returns
        // nonzero. The result is nonzero if either step returned nonzero.
        return r | hlq_objer_MvecDetect_detectMvec(&detector, nullptr, nullptr);
    }

    int32_t width, height, factor;
    motiontest::WorkBuffer work;
    hlq_objer_MvecDetect detector;
    std::vector<uint8_t> base, moved;
};

void BM_DetectFrame4000x3000(benchmark::State& state) {
    // Building the burst (frame synthesis, setup and the first detection) happens outside the
    // timed loop.
    Burst burst(4000, 3000);
    for (auto _ : state) {
        int32_t r = burst.detect(burst.moved);
        if (r != 0) state.SkipWithError("detection failed");
        benchmark::DoNotOptimize(burst.detector.output);
    }
    // Raw outputs are divided by 32768, so a raw 262144 reports as 8.0. The values come from the
    // last timed iteration.
    state.counters["tx"] = burst.detector.output.m2 / 32768.0;
    state.counters["ty"] = burst.detector.output.m5 / 32768.0;
    // One item is one frame detected.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DetectFrame4000x3000)->Unit(benchmark::kMillisecond);

// Operand pairs of the normal range, as the solvers see them.
struct Operands {
    // The fixed seed gives the same operands on every run and for both soft and native benchmarks.
    Operands() {
        std::mt19937_64 rng(42);
        std::uniform_real_distribution<double> value(-1e6, 1e6);
        for (int i = 0; i < kCount; ++i) {
            native[i] = value(rng);
            // Replacing an exact zero with 1 keeps every divisor nonzero, since each element is
            // used as the right operand of the pair before it.
            if (native[i] == 0) native[i] = 1;
            uint64_t bits;
            // memcpy copies the bit pattern without aliasing the double. Each soft value is built
            // from exactly the bits of its native twin.
            std::memcpy(&bits, &native[i], sizeof(bits));
            soft[i] = hlq_objer_Double_fromBits(bits);
        }
    }
    // 1024 operands make 1023 overlapping pairs per pass.
    static const int kCount = 1024;
    double native[kCount];
    hlq_objer_Double soft[kCount];
};

const Operands& operands() {
    // The function-local static is built once, on first use, and shared by all eight benchmarks.
    // The first caller pays for it, before its timed loop.
    static const Operands o;
    return o;
}

enum Op { kAdd, kSub, kMul, kDiv };

template <Op op>
void BM_SoftDouble(benchmark::State& state) {
    const Operands& o = operands();
    for (auto _ : state) {
        for (int i = 0; i + 1 < Operands::kCount; ++i) {
            hlq_objer_Double r;
            // op is a template argument, so each instantiation takes one fixed branch. default
            // covers kDiv.
            switch (op) {
                case kAdd:
                    r = hlq_objer_Double_add(o.soft[i], o.soft[i + 1]);
                    break;
                case kSub:
                    r = hlq_objer_Double_sub(o.soft[i], o.soft[i + 1]);
                    break;
                case kMul:
                    r = hlq_objer_Double_mul(o.soft[i], o.soft[i + 1]);
                    break;
                default:
                    r = hlq_objer_Double_div(o.soft[i], o.soft[i + 1]);
                    break;
            }
            benchmark::DoNotOptimize(r);
        }
    }
    // Each iteration counts 1023 operations, one per adjacent pair.
    state.SetItemsProcessed(state.iterations() * (Operands::kCount - 1));
}

template <Op op>
void BM_NativeDouble(benchmark::State& state) {
    const Operands& o = operands();
    for (auto _ : state) {
        for (int i = 0; i + 1 < Operands::kCount; ++i) {
            double a = o.native[i], b = o.native[i + 1];
            // Hiding a and b from the optimiser stops it folding or hoisting the native operation
            // out of the loop. That keeps it comparable with the soft calls.
            benchmark::DoNotOptimize(a);
            benchmark::DoNotOptimize(b);
            double r;
            switch (op) {
                case kAdd:
                    r = a + b;
                    break;
                case kSub:
                    r = a - b;
                    break;
                case kMul:
                    r = a * b;
                    break;
                default:
                    r = a / b;
                    break;
            }
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(state.iterations() * (Operands::kCount - 1));
}

BENCHMARK_TEMPLATE(BM_SoftDouble, kAdd);
BENCHMARK_TEMPLATE(BM_NativeDouble, kAdd);
BENCHMARK_TEMPLATE(BM_SoftDouble, kSub);
BENCHMARK_TEMPLATE(BM_NativeDouble, kSub);
BENCHMARK_TEMPLATE(BM_SoftDouble, kMul);
BENCHMARK_TEMPLATE(BM_NativeDouble, kMul);
BENCHMARK_TEMPLATE(BM_SoftDouble, kDiv);
BENCHMARK_TEMPLATE(BM_NativeDouble, kDiv);

}  // namespace

BENCHMARK_MAIN();
