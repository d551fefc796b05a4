// The photo-like RGB888 picture that the jpeg benchmarks encode and decode:
// gradients, texture, edges and noise, so entropy coding has real work.
// The sanitizer build only smoke-tests the code paths, on a smaller picture.
#ifndef VI_BENCH_JPEGENGINE_BENCH_PHOTO_H
#define VI_BENCH_JPEGENGINE_BENCH_PHOTO_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace benchphoto {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr int kWidth = kSanitized ? 400 : 4000;
constexpr int kHeight = kSanitized ? 300 : 3000;

// kWidth × kHeight pixels, three bytes each, the same on every call.
inline const std::vector<uint8_t>& pixels() {
    static std::vector<uint8_t> px;
    if (!px.empty()) return px;
    px.resize(static_cast<size_t>(kWidth) * kHeight * 3);
    unsigned r = 99;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            r = r * 1103515245u + 12345u;
            const int noise = static_cast<int>((r >> 16) % 17) - 8;
            const double fx = static_cast<double>(x) / kWidth, fy = static_cast<double>(y) / kHeight;
            const double texture = 30 * std::sin(x * 0.031 + std::sin(y * 0.017) * 3) * std::cos(y * 0.023);
            const bool edge = ((x / 97) + (y / 61)) % 7 == 0;
            const int c[3] = {static_cast<int>(70 + 140 * fx + texture) + noise + (edge ? 35 : 0),
                              static_cast<int>(180 - 100 * fy + texture * 0.7) + noise,
                              static_cast<int>(60 + 150 * fx * fy - texture * 0.5) + noise - (edge ? 30 : 0)};
            for (int k = 0; k < 3; ++k) {
                px[(static_cast<size_t>(y) * kWidth + x) * 3 + k] = static_cast<uint8_t>(c[k] < 0     ? 0
                                                                                         : c[k] > 255 ? 255
                                                                                                      : c[k]);
            }
        }
    }
    return px;
}

}  // namespace benchphoto

#endif
