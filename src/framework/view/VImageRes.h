// One prepared image of an overlay (popup and item images, icons) as the
// layers hand it to their image group: the picture's size, the power-of-two
// texture size its pixels are laid out in, and the pixels themselves.
#ifndef VI_FRAMEWORK_VIEW_VIMAGERES_H
#define VI_FRAMEWORK_VIEW_VIMAGERES_H

#include <cstdint>

#include "com/gdi/VGDIObject.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

// Records are made one at a time with VNew (count in front) and freed with
// VDelete; freeing one frees its pixels and releases its bitmap.
struct tagImageRes {
    uint32_t width = 0;          // picture, pixels
    uint32_t height = 0;         // picture, pixels
    uint32_t textureWidth = 0;   // power of two
    uint32_t textureHeight = 0;  // power of two
    uint32_t bitsPerPixel = 32;
    // RGBA rows, textureWidth x textureHeight x 4 bytes, made with CVMem and
    // owned by the record.
    uint8_t* pixels = nullptr;
    _tamsu_vi::CVBitmap bitmap;

    tagImageRes() = default;
    tagImageRes(const tagImageRes&) = delete;
    tagImageRes& operator=(const tagImageRes&) = delete;
    ~tagImageRes() { _tamsu_vi::CVMem::Deallocate(pixels); }
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_VIMAGERES_H
