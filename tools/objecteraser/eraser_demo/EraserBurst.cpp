/*
 * Renders test bursts of one scene in YUV. A Scene is drawn once over the picture plus a margin
 * that covers the largest shift, using either layered value noise with bright squares or a scaled
 * photograph. renderPhoto samples that scene at each pixel minus the photo's shift, lays the
 * object over its rectangle, and stores each pixel through Photo::set. set relies on chromaAt to
 * find the U and V bytes in the chosen layout, so allocate must size the planes first; renderPhoto
 * does that itself. The mean-difference helpers compare luma against a clean render.
 */
#include "EraserBurst.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace eraserburst {

namespace {

bool isPlanar(const std::string& f) { return f == "YUV420_PLANAR" || f == "YUV422_PLANAR"; }
bool is420(const std::string& f) {
    return f == "YUV420_PLANAR" || f == "YUV420_SEMIPLANAR" || f == "YVU420_SEMIPLANAR";
}
// In YVU layouts V comes before U in each interleaved pair.
bool isYvu(const std::string& f) { return f == "YVU420_SEMIPLANAR" || f == "YVU422_SEMIPLANAR"; }
bool known(const std::string& f) {
    return f == "YUV422_PLANAR" || f == "YUV422_SEMIPLANAR" || f == "YUV420_PLANAR" || f == "YUV420_SEMIPLANAR" ||
           f == "YVU422_SEMIPLANAR" || f == "YVU420_SEMIPLANAR";
}

// Deterministic: the same lattice point and salt always give the same value, so a seed reproduces
// its scene.
uint32_t hash(int32_t x, int32_t y, uint32_t salt) {
    uint32_t h = static_cast<uint32_t>(x) * 0x8da6b343u ^ static_cast<uint32_t>(y) * 0xd8163841u ^ salt * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

// Bilinear value noise in -1 to 1 on a lattice of the given period.
double noise(double x, double y, double period, uint32_t salt) {
    const double fx0 = x / period, fy0 = y / period;
    const int32_t ix = static_cast<int32_t>(std::floor(fx0)), iy = static_cast<int32_t>(std::floor(fy0));
    // floor keeps cells right for negative margin coordinates: x = -0.5 with period 5 gives cell
    // -1 and fraction 0.9.
    const double fx = fx0 - ix, fy = fy0 - iy;
    // Maps the low 16 bits from 0..65535 onto -1..1.
    auto v = [&](int32_t a, int32_t b) { return (hash(a, b, salt) & 0xFFFF) / 32767.5 - 1.0; };
    const double top = v(ix, iy) * (1 - fx) + v(ix + 1, iy) * fx;
    const double bottom = v(ix, iy + 1) * (1 - fx) + v(ix + 1, iy + 1) * fx;
    return top * (1 - fy) + bottom * fy;
}

// Clamps, then rounds half up: 235.4 gives 235.
uint8_t clampByte(double v, double lo, double hi) {
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return static_cast<uint8_t>(v + 0.5);
}

// The scene's background over a margin around the picture, in scene
// coordinates from (-margin, -margin).
struct Scene {
    // width and height include the margin on both sides; scene point (0, 0) is stored at (margin,
    // margin).
    int32_t margin = 0, width = 0, height = 0;
    std::vector<uint8_t> y, u, v;

    // Features grow with the picture, as the same scene would in a photo of
    // more pixels.
    Scene(int32_t w, int32_t h, int32_t m, uint32_t seed) : margin(m), width(w + 2 * m), height(h + 2 * m) {
        // Texture sizes stay fixed up to 1280 pixels and grow beyond that: a 2560-wide picture
        // doubles every period and square.
        const double scale = std::max(1.0, std::max(w, h) / 1280.0);
        const size_t n = static_cast<size_t>(width) * height;
        y.resize(n);
        u.resize(n);
        v.resize(n);
        const double periods[] = {5, 13, 37, 110};
        const double amplitudes[] = {22, 30, 35, 30};
        for (int32_t r = 0; r < height; ++r) {
            for (int32_t c = 0; c < width; ++c) {
                // Samples at pixel centres.
                const double sx = c - m + 0.5, sy = r - m + 0.5;
                double luma = 128;
                for (int i = 0; i < 4; ++i) luma += amplitudes[i] * noise(sx, sy, scale * periods[i], seed * 31 + i);
                // Hard-edged squares give corners that no smoothing hides.
                const double square = 24 * scale;
                const int32_t bx = static_cast<int32_t>(std::floor(sx / square)),
                              by = static_cast<int32_t>(std::floor(sy / square));
                // About one square in three, chosen by hash, is brightened by 35.
                if (hash(bx, by, seed * 7 + 100) % 3 == 0) luma += 35;
                const size_t at = static_cast<size_t>(r) * width + c;
                // Luma stays within 16 to 235 and chroma within 16 to 240, the studio ranges.
                y[at] = clampByte(luma, 16, 235);
                u[at] = clampByte(
                    128 + 24 * noise(sx, sy, 60 * scale, seed * 13 + 200) + 8 * noise(sx, sy, 15 * scale, seed + 300),
                    16, 240);
                v[at] = clampByte(
                    128 + 24 * noise(sx, sy, 70 * scale, seed * 17 + 400) + 8 * noise(sx, sy, 17 * scale, seed + 500),
                    16, 240);
            }
        }
    }
    // The photograph scaled (nearest pixel) to cover the scene, centred.
    Scene(int32_t w, int32_t h, int32_t m, const Picture& photo) : margin(m), width(w + 2 * m), height(h + 2 * m) {
        const size_t n = static_cast<size_t>(width) * height;
        y.resize(n);
        u.resize(n);
        v.resize(n);
        // The larger ratio makes the photo cover both sides, cropped evenly. A 644×484 scene from
        // a 1000×500 photo uses 0.968, and 162 photo columns are cut on each side.
        const double scale =
            std::max(static_cast<double>(width) / photo.width, static_cast<double>(height) / photo.height);
        const double left = (photo.width * scale - width) / 2, top = (photo.height * scale - height) / 2;
        for (int32_t r = 0; r < height; ++r) {
            for (int32_t c = 0; c < width; ++c) {
                const int32_t px = std::min(photo.width - 1, static_cast<int32_t>((c + left) / scale));
                const int32_t py = std::min(photo.height - 1, static_cast<int32_t>((r + top) / scale));
                toYuv(photo, px, py, &y[static_cast<size_t>(r) * width + c], &u[static_cast<size_t>(r) * width + c],
                      &v[static_cast<size_t>(r) * width + c]);
            }
        }
    }
    // Valid for sx and sy from -margin to the picture size plus margin minus 1.
    size_t at(int32_t sx, int32_t sy) const { return static_cast<size_t>(sy + margin) * width + (sx + margin); }

    // BT.601 (studio range) of one pixel of a picture.
    static void toYuv(const Picture& p, int32_t x, int32_t yy, uint8_t* Y, uint8_t* U, uint8_t* V) {
        const uint8_t* px = &p.rgb[3 * (static_cast<size_t>(yy) * p.width + x)];
        const double r = px[0], g = px[1], b = px[2];
        *Y = clampByte(16 + 0.257 * r + 0.504 * g + 0.098 * b, 16, 235);
        *U = clampByte(128 - 0.148 * r - 0.291 * g + 0.439 * b, 16, 240);
        *V = clampByte(128 + 0.439 * r - 0.368 * g - 0.071 * b, 16, 240);
    }
};

// The object's samples at scene point (sx, sy) inside its rectangle: the
// cut-out scaled to the rectangle, or the plan's flat colour.
void objectAt(const BurstPlan& plan, const Rect& rect, int32_t sx, int32_t sy, uint8_t* Y, uint8_t* U, uint8_t* V) {
    if (plan.objectPhoto.empty()) {
        *Y = plan.objectY;
        *U = plan.objectU;
        *V = plan.objectV;
        return;
    }
    const Picture& cut = plan.objectPhoto;
    // Maps the offset inside the rectangle proportionally onto the cut-out: with a 100-wide
    // rectangle and a 50-wide cut-out, offset 99 reads column 49. max(1, …) avoids dividing by a
    // zero size.
    const int32_t px = std::min(cut.width - 1, (sx - rect.left) * cut.width / std::max(1, rect.width));
    const int32_t py = std::min(cut.height - 1, (sy - rect.top) * cut.height / std::max(1, rect.height));
    Scene::toYuv(cut, px, py, Y, U, V);
}

bool inside(const Rect& r, int32_t x, int32_t y) {
    return x >= r.left && x < r.left + r.width && y >= r.top && y < r.top + r.height;
}

// The margin is 2 beyond the largest |dx| or |dy|, so every shifted read in renderPhoto stays
// inside the scene.
int32_t marginOf(const BurstPlan& plan) {
    int32_t m = 2;
    for (const Shift& s : plan.shifts) {
        m = std::max(m, std::abs(s.dx) + 2);
        m = std::max(m, std::abs(s.dy) + 2);
    }
    return m;
}

void renderPhoto(Photo* photo, const BurstPlan& plan, const Scene& scene, int32_t index, bool withObject) {
    allocate(photo, plan.width, plan.height, plan.format);
    // Indices past the lists get no shift and no object.
    const Shift shift = index < static_cast<int32_t>(plan.shifts.size()) ? plan.shifts[index] : Shift{0, 0};
    const bool object = withObject && index < static_cast<int32_t>(plan.objects.size());
    for (int32_t y = 0; y < plan.height; ++y) {
        for (int32_t x = 0; x < plan.width; ++x) {
            const int32_t sx = x - shift.dx, sy = y - shift.dy;
            // Chroma is taken where the pixel's chroma group starts.
            const int32_t gx = (x & ~1) - shift.dx;
            const int32_t gy = (is420(plan.format) ? (y & ~1) : y) - shift.dy;
            const bool lumaObject = object && inside(plan.objects[index], sx, sy);
            // A group takes object chroma only if its first pixel lies in the rectangle; aligning
            // rectangles to even coordinates keeps this matched to luma.
            const bool chromaObject = object && inside(plan.objects[index], gx, gy);
            const size_t p = scene.at(sx, sy), g = scene.at(gx, gy);
            // unused takes the samples that each objectAt call does not need.
            uint8_t Y = scene.y[p], U = scene.u[g], V = scene.v[g], unused = 0;
            if (lumaObject) objectAt(plan, plan.objects[index], sx, sy, &Y, &unused, &unused);
            if (chromaObject) objectAt(plan, plan.objects[index], gx, gy, &unused, &U, &V);
            photo->set(x, y, Y, U, V);
        }
    }
}

}  // namespace

int32_t Photo::pitch(int plane) const {
    if (plane == 0) return width;
    // Interleaved pairs make a semiplanar chroma row as wide as the luma row.
    return isPlanar(format) ? width / 2 : width;
}

halcyx_ImageDesc Photo::desc() {
    halcyx_ImageDesc d;
    d.width = width;
    d.height = height;
    d.plane0 = plane0.data();
    // The pointers point into the vectors and stay valid only until the planes are reassigned or
    // the Photo is gone; semiplanar layouts have no third plane.
    d.plane1 = plane1.empty() ? nullptr : plane1.data();
    d.plane2 = plane2.empty() ? nullptr : plane2.data();
    return d;
}

uint8_t Photo::y(int32_t x, int32_t yy) const { return plane0[static_cast<size_t>(yy) * width + x]; }

namespace {
// Offsets of pixel (x, y)'s U and V bytes in their planes (1 or 2).
void chromaAt(const Photo& p, int32_t x, int32_t y, size_t* u, int* uPlane, size_t* v, int* vPlane) {
    const int32_t row = is420(p.format) ? y / 2 : y;
    if (isPlanar(p.format)) {
        *u = *v = static_cast<size_t>(row) * (p.width / 2) + x / 2;
        *uPlane = 1;
        *vPlane = 2;
        return;
    }
    const size_t pair = static_cast<size_t>(row) * p.width + (x & ~1);
    *uPlane = *vPlane = 1;
    *u = isYvu(p.format) ? pair + 1 : pair;
    *v = isYvu(p.format) ? pair : pair + 1;
}
}  // namespace

uint8_t Photo::u(int32_t x, int32_t yy) const {
    size_t u, v;
    int up, vp;
    chromaAt(*this, x, yy, &u, &up, &v, &vp);
    return (up == 1 ? plane1 : plane2)[u];
}

uint8_t Photo::v(int32_t x, int32_t yy) const {
    size_t u, v;
    int up, vp;
    chromaAt(*this, x, yy, &u, &up, &v, &vp);
    return (vp == 1 ? plane1 : plane2)[v];
}

// Overwrites the chroma bytes that the pixel's group shares.
void Photo::set(int32_t x, int32_t yy, uint8_t Y, uint8_t U, uint8_t V) {
    plane0[static_cast<size_t>(yy) * width + x] = Y;
    size_t u, v;
    int up, vp;
    chromaAt(*this, x, yy, &u, &up, &v, &vp);
    (up == 1 ? plane1 : plane2)[u] = U;
    (vp == 1 ? plane1 : plane2)[v] = V;
}

bool allocate(Photo* photo, int32_t width, int32_t height, const std::string& format) {
    // On failure the photo is left untouched.
    if (!known(format) || width <= 0 || height <= 0) return false;
    photo->width = width;
    photo->height = height;
    photo->format = format;
    const size_t w = static_cast<size_t>(width);
    // 4:2:0 chroma has a row for every two luma rows, the last one alone
    // included.
    const size_t chromaRows = is420(format) ? (static_cast<size_t>(height) + 1) / 2 : static_cast<size_t>(height);
    // Planes are replaced with luma 0 and neutral chroma 128.
    photo->plane0.assign(w * height, 0);
    if (isPlanar(format)) {
        photo->plane1.assign((w / 2) * chromaRows, 128);
        photo->plane2.assign((w / 2) * chromaRows, 128);
    } else {
        // Interleaved rows round the width up to even: width 5 gives 6 bytes per row.
        photo->plane1.assign(((w + 1) & ~static_cast<size_t>(1)) * chromaRows, 128);
        photo->plane2.clear();
    }
    return true;
}

namespace {

Scene sceneOf(const BurstPlan& plan) {
    // A photograph scene is used only if it has pixels; otherwise texture is generated from the
    // seed.
    if (!plan.scenePhoto.empty()) return Scene(plan.width, plan.height, marginOf(plan), plan.scenePhoto);
    return Scene(plan.width, plan.height, marginOf(plan), plan.seed);
}

}  // namespace

std::vector<Photo> makeBurst(const BurstPlan& plan, Photo* clean) {
    const Scene scene = sceneOf(plan);
    std::vector<Photo> photos(plan.shifts.size());
    for (size_t k = 0; k < plan.shifts.size(); ++k) {
        renderPhoto(&photos[k], plan, scene, static_cast<int32_t>(k), true);
    }
    // The clean photo is photo 0's view, using shift 0 from the list, without the object.
    if (clean) renderPhoto(clean, plan, scene, 0, false);
    return photos;
}

// Draws the scene again on every call; makeBurst with clean avoids that for index 0.
Photo makeClean(const BurstPlan& plan, int32_t index) {
    const Scene scene = sceneOf(plan);
    Photo photo;
    renderPhoto(&photo, plan, scene, index, false);
    return photo;
}

BurstPlan standardPlan(int32_t width, int32_t height, const std::string& format, int32_t count, int32_t objectSize) {
    // Every shift is even, so chroma groups stay aligned between photos; bursts of more than 15
    // reuse them in order.
    static const Shift kShifts[15] = {{0, 0},   {4, -2}, {-2, 4}, {6, 2},  {-4, -4}, {2, 6}, {-6, 2}, {8, -4},
                                      {-2, -8}, {4, 4},  {-8, 6}, {6, -6}, {-4, 8},  {8, 8}, {-6, -2}};
    BurstPlan plan;
    plan.width = width;
    plan.height = height;
    plan.format = format;
    // Objects in separate cells of a grid over the picture, away from its edges.
    int32_t columns = 1;
    while (columns * columns < count) ++columns;
    const int32_t rows = (count + columns - 1) / columns;
    const int32_t cellW = width / columns, cellH = height / rows;
    for (int32_t k = 0; k < count; ++k) {
        plan.shifts.push_back(kShifts[k % 15]);
        const int32_t cx = (k % columns) * cellW + cellW / 2;
        const int32_t cy = (k / columns) * cellH + cellH / 2;
        // Even corners keep the object aligned to chroma groups. In the grid above, k = 4 centres
        // at (319, 360), which gives corner (286, 328) for a 64-pixel square.
        plan.objects.push_back(Rect{(cx - objectSize / 2) & ~1, (cy - objectSize / 2) & ~1, objectSize, objectSize});
    }
    return plan;
}

double meanLumaDifference(const Photo& a, const Photo& b, const Rect& area) {
    double sum = 0;
    int64_t n = 0;
    // The area is clipped to a's size, and b must be at least as large; an empty result gives 0.
    for (int32_t y = std::max(0, area.top); y < std::min(a.height, area.top + area.height); ++y) {
        for (int32_t x = std::max(0, area.left); x < std::min(a.width, area.left + area.width); ++x) {
            sum += std::abs(static_cast<int>(a.y(x, y)) - static_cast<int>(b.y(x, y)));
            ++n;
        }
    }
    return n ? sum / n : 0;
}

double meanLumaDifferenceOutside(const Photo& a, const Photo& b, const Rect& excluded) {
    double sum = 0;
    int64_t n = 0;
    for (int32_t y = 0; y < a.height; ++y) {
        for (int32_t x = 0; x < a.width; ++x) {
            // Every pixel of a outside excluded counts; if none is left, the result is 0.
            if (inside(excluded, x, y)) continue;
            sum += std::abs(static_cast<int>(a.y(x, y)) - static_cast<int>(b.y(x, y)));
            ++n;
        }
    }
    return n ? sum / n : 0;
}

}  // namespace eraserburst
