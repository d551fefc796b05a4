// The object eraser on bursts of five generated photos: seconds from the
// first addImage to the output picture, and the work buffer the run really
// used against the size the interface asked for. The peer is the textbook
// way to take moving objects out of a burst, a per-pixel temporal median of
// the photos aligned by their known shifts (no motion estimation, no
// blocks), run on the same bursts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "EraserBurst.h"
#include "ObjectEraserContext.h"
#include "halcyx_ObjectEraser.h"

namespace {

// One pixel layout for the generator, the eraser and the output picture.
const char* const kFormat = "YUV420_SEMIPLANAR";
const int32_t kPhotos = 5;

struct Burst {
    eraserburst::BurstPlan plan;
    std::vector<eraserburst::Photo> photos;
    eraserburst::Photo clean;  // the base without its object
};

// Bursts are made once per (w, h) and shared, so the eraser and the median peer run on identical
// photos. An empty photo list marks a slot the map just created. The last plan argument is max(32,
// w / 16): 40 at 640 wide, 120 at 1920 and 250 at 4000.
Burst& burstOf(int32_t w, int32_t h) {
    static std::map<std::pair<int32_t, int32_t>, Burst> cache;
    Burst& b = cache[{w, h}];
    if (b.photos.empty()) {
        b.plan = eraserburst::standardPlan(w, h, kFormat, kPhotos, std::max(32, w / 16));
        b.photos = eraserburst::makeBurst(b.plan, &b.clean);
    }
    return b;
}

void EraserBurstToOutput(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    Burst& burst = burstOf(w, h);
    const int32_t size = halcyx_ObjectEraser_getBufferSize(w, h, kFormat, kPhotos);
    // The buffer has exactly the size the interface asked for and is reused by every iteration's
    // initialize.
    std::vector<uint8_t> buffer(static_cast<size_t>(size));
    eraserburst::Photo out;
    eraserburst::allocate(&out, w, h, kFormat);
    halcyx_ImageDesc outDesc = out.desc();
    uint32_t peak = 0;
    // Every call's code is ORed in and checked once after the loop, so a failure in any iteration
    // skips the whole figure.
    int32_t result = HALCYX_RESULT_OK;
    for (auto _ : state) {
        // initialize and start run outside the timer, so timing begins at the first addImage.
        state.PauseTiming();
        void* cell = nullptr;
        result |= halcyx_ObjectEraser_initialize(&cell, buffer.data(), size, w, h, kFormat, kPhotos);
        halcyx_ImageDesc base = burst.photos[0].desc();
        result |= halcyx_ObjectEraser_start(&cell, &base);
        state.ResumeTiming();

        for (int32_t k = 1; k < kPhotos; ++k) {
            halcyx_ImageDesc d = burst.photos[k].desc();
            result |= halcyx_ObjectEraser_addImage(&cell, &d);
        }
        result |= halcyx_ObjectEraser_detect(&cell);
        halcyx_IntRect rects[20];
        int32_t found = 0;
        result |= halcyx_ObjectEraser_getObjectRects(&cell, rects, 20, &found);
        for (int32_t k = 1; k < kPhotos; ++k) {
            halcyx_ImageDesc d = burst.photos[k].desc();
            result |= halcyx_ObjectEraser_render(&cell, &d);
        }
        result |= halcyx_ObjectEraser_getOutputImage(&cell, &outDesc);

        state.PauseTiming();
        // The heap peak is read before finalize, which ends the context that cell points to. peak
        // keeps the last iteration's value.
        peak = hlq_objer_Heap_getMaxUsedSize(&static_cast<halcyx_ObjectEraserContext*>(cell)->environment.heap);
        result |= halcyx_ObjectEraser_finalize(&cell);
        state.ResumeTiming();
    }
    if (result != HALCYX_RESULT_OK) state.SkipWithError("an eraser call failed");
    state.counters["asked_bytes"] = size;
    state.counters["peak_bytes"] = peak;
    // For example, a 30 MB peak against 40 MB asked for gives 0.75.
    state.counters["peak_share"] = static_cast<double>(peak) / size;
    // Mean luma difference between the output and the object-free base, measured over the first
    // object's region.
    state.counters["object_dY"] = eraserburst::meanLumaDifference(out, burst.clean, burst.plan.objects[0]);
}

// Per-pixel median of the photos that see the base pixel, luma and chroma.
void MedianPeerToOutput(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    Burst& burst = burstOf(w, h);
    eraserburst::Photo out;
    eraserburst::allocate(&out, w, h, kFormat);
    const std::vector<eraserburst::Shift>& shifts = burst.plan.shifts;
    for (auto _ : state) {
        uint8_t values[kPhotos];
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* row = &out.plane0[static_cast<size_t>(y) * w];
            for (int32_t x = 0; x < w; ++x) {
                // n counts the photos whose shifted position lies inside the frame, so it can be
                // below five near the edges. The value at index n / 2 is the median: index 2 for
                // both n = 5 and n = 4.
                int n = 0;
                for (int32_t k = 0; k < kPhotos; ++k) {
                    const int32_t sx = x + shifts[k].dx, sy = y + shifts[k].dy;
                    if (sx >= 0 && sx < w && sy >= 0 && sy < h) {
                        values[n++] = burst.photos[k].plane0[static_cast<size_t>(sy) * w + sx];
                    }
                }
                std::nth_element(values, values + n / 2, values + n);
                row[x] = values[n / 2];
            }
        }
        // The second plane holds interleaved chroma pairs at half height, each of its rows w bytes
        // long. Each even (x, y) is one pair, and c picks the pair's first or second byte. sy / 2
        // maps a luma row to its chroma row.
        for (int32_t y = 0; y < h; y += 2) {
            uint8_t* row = &out.plane1[static_cast<size_t>(y / 2) * w];
            for (int32_t x = 0; x < w; x += 2) {
                for (int c = 0; c < 2; ++c) {
                    int n = 0;
                    for (int32_t k = 0; k < kPhotos; ++k) {
                        const int32_t sx = x + shifts[k].dx, sy = y + shifts[k].dy;
                        if (sx >= 0 && sx < w && sy >= 0 && sy < h) {
                            values[n++] = burst.photos[k].plane1[static_cast<size_t>(sy / 2) * w + sx + c];
                        }
                    }
                    std::nth_element(values, values + n / 2, values + n);
                    row[x + c] = values[n / 2];
                }
            }
        }
        benchmark::DoNotOptimize(out.plane0.data());
    }
    state.counters["object_dY"] = eraserburst::meanLumaDifference(out, burst.clean, burst.plan.objects[0]);
}

void sizes(benchmark::internal::Benchmark* b) {
    // 4000 by 3000 is the 12-megapixel size the application uses.
    b->Args({640, 480})->Args({1920, 1080})->Args({4000, 3000})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(EraserBurstToOutput)->Apply(sizes);
BENCHMARK(MedianPeerToOutput)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
