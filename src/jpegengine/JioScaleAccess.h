// Pixel access shared by the image size reducer and expander: where a pixel,
// a luma sample or a chroma pair of an engine image lies, and where an
// unrotated output position lands under a quarter-turn rotation. Internal to
// the scalers.
#ifndef JPEGENGINE_JIO_SCALE_ACCESS_H
#define JPEGENGINE_JIO_SCALE_ACCESS_H

#include <stdint.h>

#include "JioImage.h"
#include "JioImageConvert.h"

namespace hlq_jio_scale {

enum Layout : int32_t {
    kNone = 0,
    kPacked565,
    kPacked3,
    kPacked4,
    kYuv422Interleaved,
    kYuv422Planar,
    kYuv422Semiplanar,
    kYuv420Planar,
    kYuv420Semiplanar,
};

// The layout the scalers serve for a format number (kNone: no kernel).
inline Layout layoutOf(int32_t format) {
    switch (format) {
        case 0:
            return kPacked565;
        case 1:
        case 18:
        case 19:
        case 20:
        case 21:
        case 22:
        case 23:
            return kPacked3;
        case 3:
            return kPacked4;
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
        case 11:
            return kYuv422Interleaved;
        case 12:
            return kYuv422Planar;
        case 13:
        case 16:
            return kYuv422Semiplanar;
        case 14:
            return kYuv420Planar;
        case 15:
        case 17:
            return kYuv420Semiplanar;
        default:
            return kNone;
    }
}

inline bool isPacked(Layout l) { return l == kPacked565 || l == kPacked3 || l == kPacked4; }
inline bool is420(Layout l) { return l == kYuv420Planar || l == kYuv420Semiplanar; }

// Channels a packed pixel carries through the scalers (RGB565: its three fields).
inline int32_t packedChannels(Layout l) { return l == kPacked4 ? 4 : 3; }

// Byte positions of the 4:2:2 interleaved group of a format.
struct GroupIndex {
    int32_t y0 = 0, y1 = 0, u = 0, v = 0;
    explicit GroupIndex(int32_t format) { hlq_jio_ImageYuv422Interleaved_getYuvIndex(&y0, &y1, &u, &v, format); }
};

// Reads or writes packed pixels; RGB565 is split into (r5, g6, b5).
inline void readPacked(const hlq_jio_Image* im, Layout l, int32_t x, int32_t y, uint32_t* ch) {
    const int64_t i = static_cast<int64_t>(y) * im->width + x;
    if (l == kPacked565) {
        const uint8_t* p = im->plane0 + i * 2;
        const uint32_t w = p[0] | (static_cast<uint32_t>(p[1]) << 8);
        ch[0] = w >> 11, ch[1] = (w >> 5) & 63, ch[2] = w & 31;
    } else if (l == kPacked3) {
        const uint8_t* p = im->plane0 + i * 3;
        ch[0] = p[0], ch[1] = p[1], ch[2] = p[2];
    } else {
        const uint8_t* p = im->plane0 + i * 4;
        ch[0] = p[0], ch[1] = p[1], ch[2] = p[2], ch[3] = p[3];
    }
}
inline void writePacked(hlq_jio_Image* im, Layout l, int32_t x, int32_t y, const uint32_t* ch) {
    const int64_t i = static_cast<int64_t>(y) * im->width + x;
    if (l == kPacked565) {
        const uint32_t w = (ch[0] << 11) | (ch[1] << 5) | ch[2];
        uint8_t* p = im->plane0 + i * 2;
        p[0] = static_cast<uint8_t>(w), p[1] = static_cast<uint8_t>(w >> 8);
    } else if (l == kPacked3) {
        uint8_t* p = im->plane0 + i * 3;
        p[0] = static_cast<uint8_t>(ch[0]), p[1] = static_cast<uint8_t>(ch[1]), p[2] = static_cast<uint8_t>(ch[2]);
    } else {
        uint8_t* p = im->plane0 + i * 4;
        p[0] = static_cast<uint8_t>(ch[0]), p[1] = static_cast<uint8_t>(ch[1]);
        p[2] = static_cast<uint8_t>(ch[2]), p[3] = static_cast<uint8_t>(ch[3]);
    }
}

// The luma sample of a 4:2:x image.
inline uint8_t* lumaAt(const hlq_jio_Image* im, Layout l, const GroupIndex& g, int32_t x, int32_t y) {
    const int64_t pw = im->paddedWidth;
    if (l == kYuv422Interleaved) return im->plane0 + ((y * pw + x) / 2) * 4 + ((x & 1) ? g.y1 : g.y0);
    return im->plane0 + y * pw + x;
}

// The two bytes of chroma pair p in chroma row r, in the image's own order.
inline void chromaAt(const hlq_jio_Image* im, Layout l, const GroupIndex& g, int32_t p, int32_t r, uint8_t** a,
                     uint8_t** b) {
    const int64_t pw = im->paddedWidth;
    switch (l) {
        case kYuv422Interleaved: {
            uint8_t* grp = im->plane0 + ((r * pw) / 2 + p) * 4;
            *a = grp + g.u, *b = grp + g.v;
            break;
        }
        case kYuv422Planar:
        case kYuv420Planar:
            *a = im->plane1 + r * (pw / 2) + p;
            *b = im->plane2 + r * (pw / 2) + p;
            break;
        default:
            *a = im->plane1 + r * pw + 2 * p;
            *b = *a + 1;
            break;
    }
}

// Chroma rows and pairs of a 4:2:x image.
inline int32_t chromaRows(const hlq_jio_Image* im, Layout l) { return is420(l) ? (im->height + 1) / 2 : im->height; }
inline int32_t chromaPairs(const hlq_jio_Image* im) { return im->paddedWidth / 2; }

// True when the image holds the planes its layout needs.
inline bool planesPresent(const hlq_jio_Image* im, Layout l) {
    if (!im->plane0) return false;
    if (l == kYuv422Planar || l == kYuv420Planar) return im->plane1 && im->plane2;
    if (l == kYuv422Semiplanar || l == kYuv420Semiplanar) return im->plane1 != nullptr;
    return true;
}

// Where unrotated output position (x, y) lands: the mirror is the picture's
// own width and height.
inline void rotate(int32_t rotation, int32_t width, int32_t height, int32_t x, int32_t y, int32_t* col, int32_t* row) {
    switch (rotation) {
        case 1:
            *col = y, *row = height - 1 - x;
            break;
        case 2:
            *col = width - 1 - x, *row = height - 1 - y;
            break;
        case 3:
            *col = width - 1 - y, *row = x;
            break;
        default:
            *col = x, *row = y;
            break;
    }
}

inline int32_t clampTo(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Writes one chroma pair computed for the unrotated pair starting at output
// column x0 of row y (x1: its second column, or -1 when outside the call).
inline void writeChroma(hlq_jio_Image* dst, Layout l, const GroupIndex& g, int32_t rotation, int32_t x0, int32_t x1,
                        int32_t y, uint32_t u, uint32_t v) {
    int32_t col, row;
    rotate(rotation, dst->width, dst->height, x0, y, &col, &row);
    const int32_t pairs = chromaPairs(dst);
    const int32_t rows = chromaRows(dst, l);
    auto put = [&](int32_t c, int32_t r) {
        const int32_t p = c >> 1;
        const int32_t cr = is420(l) ? r >> 1 : r;
        if (p < 0 || p >= pairs || cr < 0 || cr >= rows) return;
        uint8_t *a, *b;
        chromaAt(dst, l, g, p, cr, &a, &b);
        *a = static_cast<uint8_t>(u);
        *b = static_cast<uint8_t>(v);
    };
    put(col, row);
    if ((rotation == 1 || rotation == 3) && !is420(l) && x1 >= 0) {
        // Turned 4:2:2: the pair's two columns became two rows with their own chroma.
        int32_t col1, row1;
        rotate(rotation, dst->width, dst->height, x1, y, &col1, &row1);
        put(col1, row1);
    }
}

}  // namespace hlq_jio_scale

#endif
