// Photo bursts for the object eraser's tests, benchmarks and demo: one scene
// seen several times, each photo shifted by a whole number of pixels, with an
// object that stands somewhere else in every photo. The scene is generated
// texture and the object flat (exact answers for the tests), or, for the
// demo, a real photograph and a real cut-out. Photos come in any of the eraser's six YUV layouts, each plane in a
// vector of exactly the size the eraser's image layer gives it, so that a
// read past a plane is caught by the sanitizers.
#ifndef TOOLS_OBJECTERASER_ERASER_BURST_H
#define TOOLS_OBJECTERASER_ERASER_BURST_H

#include <cstdint>
#include <string>
#include <vector>

#include "halcyx_Common.h"

namespace eraserburst {

// One photo in a YUV layout named as the eraser names it.
struct Photo {
    int32_t width = 0;
    int32_t height = 0;
    std::string format;
    std::vector<uint8_t> plane0;  // Y
    std::vector<uint8_t> plane1;  // interleaved chroma, or the first planar chroma plane
    std::vector<uint8_t> plane2;  // the second planar chroma plane
    // Pitch of each plane: the width, half of it for planar chroma.
    int32_t pitch(int plane) const;
    halcyx_ImageDesc desc();
    // Samples of pixel (x, y); u and v by name, whatever the byte order.
    uint8_t y(int32_t x, int32_t yy) const;
    uint8_t u(int32_t x, int32_t yy) const;
    uint8_t v(int32_t x, int32_t yy) const;
    void set(int32_t x, int32_t yy, uint8_t Y, uint8_t U, uint8_t V);
};

// An empty photo with planes sized for the format; false for a format
// outside the six.
bool allocate(Photo* photo, int32_t width, int32_t height, const std::string& format);

struct Shift {
    int32_t dx;
    int32_t dy;
};

struct Rect {
    int32_t left, top, width, height;  // pixels
};

// An RGB picture, rows top first, 3 bytes a pixel.
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;
    bool empty() const { return width <= 0 || height <= 0 || rgb.size() < 3u * width * height; }
};

struct BurstPlan {
    int32_t width = 640;
    int32_t height = 480;
    std::string format = "YUV420_SEMIPLANAR";
    // Per photo: where photo k shows the scene point (x, y) of the base,
    // (x + dx, y + dy). The first entry is the base's and should be (0, 0).
    std::vector<Shift> shifts;
    // Per photo: the object's rectangle in scene (base) coordinates; an
    // empty list leaves the photos without object.
    std::vector<Rect> objects;
    uint8_t objectY = 40;
    uint8_t objectU = 110;
    uint8_t objectV = 190;
    uint32_t seed = 1;
    // When set: the scene is this photograph, scaled to cover the picture
    // and the shifts around it, and the object is this cut-out, scaled to
    // its rectangle, in the place of the generated texture and flat colour.
    Picture scenePhoto;
    Picture objectPhoto;
};

// The planned burst, one photo per shift; with clean, also the base
// photo without its object (the scene is drawn once for both).
std::vector<Photo> makeBurst(const BurstPlan& plan, Photo* clean = nullptr);
// Photo index of the plan without its object: what a perfect eraser gives
// for the base.
Photo makeClean(const BurstPlan& plan, int32_t index = 0);

// A burst of count photos shifted by multiples of 2 pixels, with a square
// object of side objectSize at a different place in each photo, spread over
// the picture so that no two positions overlap.
BurstPlan standardPlan(int32_t width, int32_t height, const std::string& format, int32_t count, int32_t objectSize);

// Mean absolute luma difference of two photos over a rectangle (left, top,
// right exclusive, bottom exclusive), optionally outside a second one.
double meanLumaDifference(const Photo& a, const Photo& b, const Rect& area);
double meanLumaDifferenceOutside(const Photo& a, const Photo& b, const Rect& excluded);

}  // namespace eraserburst

#endif
