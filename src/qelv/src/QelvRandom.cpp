// Random numbers from the platform's 48-bit generator.
#include "QelvRandom.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace {

bool g_seeded = false;
constexpr double kScale = 1.0 / 2147483648.0;  // 2^-31

}  // namespace

extern "C" {

int32_t GetRandomNumber(void) {
    if (!g_seeded) {
        srand48(static_cast<long>(std::time(nullptr)));
        g_seeded = true;
    }
    return static_cast<int32_t>(lrand48());
}

float GetRandomFloat(void) {
    // The largest numbers round to 1.0 as floats; keep the result below 1.
    float r = static_cast<float>(GetRandomNumber() * kScale);
    return r < 1.0f ? r : std::nextafter(1.0f, 0.0f);
}

float GetRandomFloatByRange(float min, float max) { return min + (max - min) * GetRandomFloat(); }

int GetRandomInt(int min, int max) {
    float r = static_cast<float>(GetRandomNumber() * kScale);
    if (r >= 1.0f) return max;
    // Flooring (not truncating toward zero) keeps negative ranges inside
    // [min, max]; float rounding near the top is clamped back into range.
    float v = std::floor(static_cast<float>(max - min + 1) * r + static_cast<float>(min));
    if (v < static_cast<float>(min)) return min;
    if (v > static_cast<float>(max)) return max;
    return static_cast<int>(v);
}

}  // extern "C"
