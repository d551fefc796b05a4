// Helpers of the base layer's tests: UTF-16 literals as the engine's units,
// strings back as std::u16string, and the code-page tables loaded for the
// whole test program.
#ifndef VI_TESTS_VTESTTEXT_H
#define VI_TESTS_VTESTTEXT_H

#include <gtest/gtest.h>

#include <string>

#include "vos/VCMMap.h"
#include "vos/VString.h"

namespace vitest_vos {

inline const unsigned short* W(const char16_t* s) { return reinterpret_cast<const unsigned short*>(s); }

inline std::u16string U(const _tamsu_vi::CVString& s) {
    if (s.GetBuffer(0) == nullptr) return std::u16string();
    return std::u16string(reinterpret_cast<const char16_t*>(s.GetBuffer(0)), static_cast<size_t>(s.GetLength()));
}

inline std::u16string U(const unsigned short* s, int n) {
    return std::u16string(reinterpret_cast<const char16_t*>(s), static_cast<size_t>(n));
}

// Loads the code-page tables once for the test program, as the layer's
// start-up does.
class CodePageEnvironment : public ::testing::Environment {
public:
    void SetUp() override { _tamsu_vi::CVCMMap::GlobalInit(); }
    void TearDown() override { _tamsu_vi::CVCMMap::GlobalUnInit(); }
};

}  // namespace vitest_vos

#endif  // VI_TESTS_VTESTTEXT_H
