// Fixtures of the eraser core tests: a work buffer with its environment,
// image records over generated photos, and uniform photos.
#ifndef TESTS_OBJECTERASER_CORE_FIXTURES_H
#define TESTS_OBJECTERASER_CORE_FIXTURES_H

#include <cstdint>
#include <string>
#include <vector>

#include "EraserBurst.h"
#include "ObjerMvec.h"
#include "ObjerImage.h"

namespace coretest {

// The six format names the eraser tests run through. Each one is turned into the library's number
// by formatNumber.
const char* const kFormats[6] = {"YUV422_PLANAR",     "YUV422_SEMIPLANAR", "YUV420_PLANAR",
                                 "YUV420_SEMIPLANAR", "YVU422_SEMIPLANAR", "YVU420_SEMIPLANAR"};

// memory is filled before the body hands its storage to the environment. Copying is deleted
// because a copy's env would still address the original vector's bytes.
struct WorkBuffer {
    explicit WorkBuffer(uint32_t size) : memory(size) { hlq_objer_construct_Environment(&env, memory.data(), size); }
    WorkBuffer(const WorkBuffer&) = delete;
    WorkBuffer& operator=(const WorkBuffer&) = delete;
    std::vector<uint8_t> memory;
    hlq_objer_Environment env;
};

inline int32_t formatNumber(const std::string& name) { return hlq_objer_IF_getImageFormat(name.c_str()); }

// A record that borrows the photo's planes.
inline hlq_objer_Image wrap(eraserburst::Photo& photo, hlq_objer_Environment* env) {
    // The record is first bound to env, then initialised from the photo's descriptor. It keeps
    // pointers to the photo's planes, so the photo must outlive it.
    hlq_objer_Image image;
    hlq_objer_construct_Image(&image, env);
    halcyx_ImageDesc desc = photo.desc();
    // The format number comes from the photo's own format name, so the record and the photo cannot
    // disagree on layout.
    hlq_objer_IF_initImage(&image, &desc, formatNumber(photo.format));
    return image;
}

inline eraserburst::Photo uniform(int32_t w, int32_t h, const std::string& format, uint8_t y, uint8_t u, uint8_t v) {
    eraserburst::Photo photo;
    eraserburst::allocate(&photo, w, h, format);
    for (int32_t r = 0; r < h; ++r)
        for (int32_t c = 0; c < w; ++c) photo.set(c, r, y, u, v);
    return photo;
}

// A photo whose samples all differ: Y from position, chroma from position.
inline eraserburst::Photo gradient(int32_t w, int32_t h, const std::string& format, int salt = 0) {
    eraserburst::Photo photo;
    eraserburst::allocate(&photo, w, h, format);
    for (int32_t r = 0; r < h; ++r)
        for (int32_t c = 0; c < w; ++c)
            photo.set(c, r, static_cast<uint8_t>(3 * c + 7 * r + salt), static_cast<uint8_t>(5 * c + r + salt),
                      static_cast<uint8_t>(c + 11 * r + salt));
    return photo;
}

inline hlq_objer_Mvec6F32 translation(int32_t dx, int32_t dy) {
    hlq_objer_Mvec6F32 m;
    // Starts from identity so that only the two translation terms below differ.
    hlq_objer_Mvec6F32_setIdentity(&m);
    // Each whole pixel of shift is stored times 0x8000; for example, dx 3 gives 98304.
    m.m2 = dx * 0x8000;
    m.m5 = dy * 0x8000;
    return m;
}

}  // namespace coretest

#endif
