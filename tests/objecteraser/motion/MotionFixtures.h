// Fixtures of the motion tests: a work buffer with its environment, 8-bit
// images filled from a function, and a textured scene (value noise of three
// octaves with hard-edged blocks) that can be sampled at any real position,
// so that shifted, rotated and scaled views of it are exact.
#ifndef TESTS_OBJECTERASER_MOTION_FIXTURES_H
#define TESTS_OBJECTERASER_MOTION_FIXTURES_H

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "ObjerImage.h"

namespace motiontest {

// A work buffer and the eraser environment over it.
struct WorkBuffer {
    explicit WorkBuffer(uint32_t size) : memory(size) { hlq_objer_construct_Environment(&env, memory.data(), size); }
    WorkBuffer(const WorkBuffer&) = delete;
    WorkBuffer& operator=(const WorkBuffer&) = delete;
    std::vector<uint8_t> memory;
    hlq_objer_Environment env;
};

// An owned "UINT8" image of the environment, sample (x, y) = f(x, y).
inline void fillUint8(hlq_objer_Image* image, hlq_objer_Environment* env, int32_t w, int32_t h,
                      const std::function<int(int, int)>& f) {
    hlq_objer_construct_Image(image, env);
    hlq_objer_Image_init(image, w, h, nullptr, HLQ_OBJER_FMT_UINT8);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) image->plane0[y * image->pitch0 + x] = static_cast<uint8_t>(f(x, y));
    }
}

inline void release(hlq_objer_Image* image) { hlq_objer_Image_init(image, 0, 0, nullptr, HLQ_OBJER_FMT_NONE); }

inline int sampleAt(const hlq_objer_Image& image, int x, int y) { return image.plane0[y * image.pitch0 + x]; }

// A deterministic scene with structure at several scales. period is the
// size of its finest features in scene units.
class Scene {
public:
    explicit Scene(double period, uint32_t seed = 1) : period_(period), seed_(seed) {}

    // Brightness 0 to 255 at a real position.
    double at(double x, double y) const {
        double v = 128;
        // Octaves from the finest detail to features that survive the
        // coarsest pyramid level.
        const double scales[] = {1, 3, 8, 30, 100};
        const double amplitudes[] = {25, 35, 45, 45, 40};
        for (int i = 0; i < 5; ++i) {
            const double p = period_ * scales[i];
            v += amplitudes[i] * noise(x / p, y / p, 11 + 13 * i);
        }
        // Hard-edged blocks give corners that no smoothing hides.
        for (double size : {5.0, 25.0}) {
            int bx = static_cast<int>(std::floor(x / (period_ * size)));
            int by = static_cast<int>(std::floor(y / (period_ * size)));
            if (hash(bx, by, static_cast<uint32_t>(59 + size)) % 3 == 0) v += 40;
        }
        if (v < 0) v = 0;
        if (v > 255) v = 255;
        return v;
    }

private:
    uint32_t hash(int x, int y, uint32_t salt) const {
        uint32_t h = static_cast<uint32_t>(x) * 0x8da6b343u ^ static_cast<uint32_t>(y) * 0xd8163841u ^
                     (seed_ + salt) * 0xcb1ab31fu;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        return h;
    }
    // Bilinear value noise in -1 to 1 with a lattice of unit spacing.
    double noise(double x, double y, uint32_t salt) const {
        int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
        double fx = x - ix, fy = y - iy;
        auto v = [&](int a, int b) { return (hash(a, b, salt) & 0xFFFF) / 32767.5 - 1.0; };
        double top = v(ix, iy) * (1 - fx) + v(ix + 1, iy) * fx;
        double bottom = v(ix, iy + 1) * (1 - fx) + v(ix + 1, iy + 1) * fx;
        return top * (1 - fy) + bottom * fy;
    }

    double period_;
    uint32_t seed_;
};

}  // namespace motiontest

#endif
