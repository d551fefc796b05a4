// Builds the wallpaper's scenes and textures. The landscape is seen from a
// camera near z = -420 looking along +z: near ground, rocks, a flower and
// a river close by, a meadow with grass, plants and horses behind it, a
// tree, hills, mountains and sky far away. Faces are wound counter-
// clockwise as that camera sees them (its screen right is world -x), so
// back-face culling keeps them.
#include "WallpaperScenes.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "PodWriter.h"

namespace wallpaper {

namespace {

constexpr float kPi = 3.14159265f;

// ---- textures ----

struct Rgba {
    uint8_t r, g, b, a;
};

// An RGBA image, row 0 at the bottom (texture coordinate t = 0).
struct Image {
    uint32_t width, height;
    std::vector<uint8_t> texels;
    // Every texel starts as the fill colour. The default is transparent black, so any texel a
    // drawing routine does not touch keeps alpha 0, and the shape is cut out of the quad.
    Image(uint32_t w, uint32_t h, Rgba fill = {0, 0, 0, 0}) : width(w), height(h), texels(w * h * 4) {
        for (uint32_t i = 0; i < w * h; ++i) std::memcpy(&texels[i * 4], &fill, 4);
    }
    // Texel (x, y) sits at byte (y × width + x) × 4. For example, (3, 2) in a 32-wide image starts
    // at byte 268.
    void set(int x, int y, Rgba c) {
        // Out-of-range coordinates are dropped silently. This lets shapes such as ellipses, leaves
        // and glyphs run past the edges without checks.
        if (x < 0 || y < 0 || x >= static_cast<int>(width) || y >= static_cast<int>(height)) return;
        std::memcpy(&texels[(static_cast<uint32_t>(y) * width + static_cast<uint32_t>(x)) * 4], &c, 4);
    }
    // Does no clipping, so x and y must already lie inside the image.
    Rgba get(int x, int y) const {
        Rgba c;
        std::memcpy(&c, &texels[(static_cast<uint32_t>(y) * width + static_cast<uint32_t>(x)) * 4], 4);
        return c;
    }
};

// A legacy PVR file (52-byte header, "PVR!") of RGBA 8888 texels.
std::vector<uint8_t> pvr(const Image& image) {
    // The legacy PVR header is thirteen 32-bit words, which makes 52 bytes, followed directly by
    // the texel data.
    std::vector<uint8_t> out;
    // Writes each word little-endian, low byte first, whatever the host byte order.
    auto put32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put32(52);
    // Height is written before width in this header layout.
    put32(image.height);
    put32(image.width);
    put32(0);     // no further mipmap levels
    put32(0x12);  // RGBA 8888
    // The data size is width × height × 4 bytes; a 32 × 64 sky gives 8192.
    put32(static_cast<uint32_t>(image.texels.size()));
    // 32 bits per texel.
    put32(32);
    // Four channel mask words, left as zero.
    for (int i = 0; i < 4; ++i) put32(0);
    out.insert(out.end(), {'P', 'V', 'R', '!'});
    // One surface follows.
    put32(1);
    // Texels follow at byte 52 with no padding, bottom row first, in Image's own byte order.
    out.insert(out.end(), image.texels.begin(), image.texels.end());
    return out;
}

// Repeatable noise in [0, 1).
float noise(uint32_t x, uint32_t y, uint32_t seed) {
    // The multiplications wrap modulo 2^32, as unsigned arithmetic is defined to do. The same x, y
    // and seed give the same value on every run.
    uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    // Keeps only the low 16 bits, so the largest result is 65535/65536 and 1.0 is never reached.
    return static_cast<float>(h & 0xFFFFu) / 65536.0f;
}

// Truncates after clamping: 254.9 becomes 254, and -3 becomes 0.
uint8_t clampByte(float v) { return static_cast<uint8_t>(v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v)); }

Rgba mix(Rgba a, Rgba b, float t) {
    // The byte fields promote to int, so a falling channel works. With a.r = 236, b.r = 92 and t =
    // 0.5: 236 + (-144) × 0.5 = 164.
    return {clampByte(a.r + (b.r - a.r) * t), clampByte(a.g + (b.g - a.g) * t), clampByte(a.b + (b.b - a.b) * t),
            clampByte(a.a + (b.a - a.a) * t)};
}

// Alpha is left alone, so darkening a texture never changes where it is cut out.
Rgba shade(Rgba c, float f) { return {clampByte(c.r * f), clampByte(c.g * f), clampByte(c.b * f), c.a}; }

Image noisy(uint32_t w, uint32_t h, Rgba base, float amount, uint32_t seed) {
    Image img(w, h);
    for (uint32_t y = 0; y < h; ++y) {
        // The factor lies in [1 - amount, 1 + amount). With amount 0.2 and a base red of 122, red
        // ranges from about 97 up to 146.
        for (uint32_t x = 0; x < w; ++x) img.set(x, y, shade(base, 1.0f - amount + 2.0f * amount * noise(x, y, seed)));
    }
    return img;
}

// Points on the boundary count as inside. rx and ry must be nonzero.
bool inEllipse(float x, float y, float cx, float cy, float rx, float ry) {
    const float dx = (x - cx) / rx, dy = (y - cy) / ry;
    return dx * dx + dy * dy <= 1.0f;
}

Image skyTexture() {
    Image img(32, 64);
    const Rgba horizon = {236, 214, 190, 255}, zenith = {92, 146, 214, 255};
    for (uint32_t y = 0; y < 64; ++y) {
        // The curve pow(y/63, 0.6) moves away from the horizon colour quickly: row 16 is already
        // about 44% of the way to the zenith. Every column of a row gets the same colour.
        for (uint32_t x = 0; x < 32; ++x) img.set(x, y, mix(horizon, zenith, std::pow(y / 63.0f, 0.6f)));
    }
    return img;
}

Image mountainTexture() {
    Image img(64, 32);
    for (uint32_t x = 0; x < 64; ++x) {
        // The ridge height lies between about 3 and 27 rows. Texels above it stay transparent,
        // which gives the jagged skyline.
        const float ridge =
            14.0f + 7.0f * std::sin(x * 0.21f) + 4.0f * std::sin(x * 0.53f + 1.0f) + 2.0f * noise(x, 0, 3);
        for (uint32_t y = 0; y < 32; ++y) {
            // Brightness rises from 0.8 at the bottom to 1.0 at the ridge.
            if (y <= ridge) img.set(x, y, shade({122, 118, 150, 255}, 0.8f + 0.2f * y / ridge));
        }
    }
    return img;
}

Image fogTexture() {
    Image img(32, 32);
    for (uint32_t y = 0; y < 32; ++y) {
        for (uint32_t x = 0; x < 32; ++x) {
            // The bands complete one sine cycle over the 32 rows, so rows 0 and 32 match
            // vertically. Alpha runs from 40 to 130.
            const float band = 0.5f + 0.5f * std::sin((y + 3.0f * std::sin(x * 0.4f)) * 2.0f * kPi / 32.0f);
            img.set(x, y, {245, 245, 250, clampByte(40.0f + 90.0f * band)});
        }
    }
    return img;
}

Image hillsTexture() {
    Image img(64, 32);
    for (uint32_t x = 0; x < 64; ++x) {
        // The first term completes one full period across the 64 columns. top ranges from about 7
        // to 29 rows.
        const float top = 18.0f + 8.0f * std::sin(x * 2.0f * kPi / 64.0f) + 3.0f * std::sin(x * 0.7f);
        for (uint32_t y = 0; y < 32; ++y) {
            // noise × y / top lightens the hill toward its crest, with a factor from 0.75 up to
            // about 1.1.
            if (y <= top) img.set(x, y, shade({78, 132, 60, 255}, 0.75f + 0.35f * noise(x, y, 5) * y / top));
        }
    }
    return img;
}

Image riverTexture() {
    Image img(32, 32);
    for (uint32_t y = 0; y < 32; ++y) {
        for (uint32_t x = 0; x < 32; ++x) {
            // The inner sine spans one period across x, and the outer factor 4π/32 gives two
            // cycles over the 32 rows. Both ends therefore meet, as the river's uv scales of 24
            // and 1 need.
            const float wave =
                0.5f + 0.5f * std::sin((y + 2.0f * std::sin(x * 2.0f * kPi / 32.0f)) * 4.0f * kPi / 32.0f);
            // Squaring the wave keeps most texels near the dark water colour and leaves narrow
            // light crests, at most 80% of the way to the light colour.
            img.set(x, y, mix({40, 92, 150, 255}, {150, 200, 230, 255}, wave * wave * 0.8f));
        }
    }
    return img;
}

// Blades of grass over a transparent background.
Image grassTexture(Rgba colour, uint32_t seed) {
    Image img(32, 16);
    for (uint32_t blade = 0; blade < 12; ++blade) {
        // Twelve blades. The root column lies in [2, 30), the lean shifts the tip by up to ±4
        // texels, and the height lies between 8 and 16, so blades fit the 16 rows.
        const float base = 2.0f + 28.0f * noise(blade, 1, seed);
        const float lean = (noise(blade, 2, seed) - 0.5f) * 8.0f;
        const float height = 8.0f + 8.0f * noise(blade, 3, seed);
        for (uint32_t y = 0; y < static_cast<uint32_t>(height); ++y) {
            const float x = base + lean * y / height;
            // Each row's x is truncated to a column. The blade brightens from 0.7 at the root
            // toward 1.2 at the tip.
            img.set(static_cast<int>(x), y, shade(colour, 0.7f + 0.5f * y / height));
        }
    }
    return img;
}

Image plantTexture() {
    Image img(16, 32);
    // The stem runs up column 8 through rows 0–23.
    for (uint32_t y = 0; y < 24; ++y) img.set(8, y, {60, 110, 40, 255});
    for (uint32_t y = 4; y < 30; y += 3) {
        // Leaves are longest mid-stem. At y = 16, sin(π/2) = 1 gives a reach of 7; at y = 28 the
        // reach is 2 + int(1.9) = 3.
        const int reach = 2 + static_cast<int>(5 * std::sin(y * kPi / 32.0f));
        for (int d = 1; d <= reach; ++d) {
            // y + d/2 uses integer division, so a leaf rises one row for every two columns
            // outward.
            img.set(8 - d, y + d / 2, {70, 140, 50, 255});
            img.set(8 + d, y + d / 2, {70, 140, 50, 255});
        }
    }
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            // The blossom is a disc of radius 2 around (8, 27), drawn last so it covers the stem's
            // top.
            if (dx * dx + dy * dy <= 4) img.set(8 + dx, 27 + dy, {240, 220, 90, 255});
        }
    }
    return img;
}

Image rockTexture() {
    Image img(32, 32);
    for (uint32_t y = 0; y < 32; ++y) {
        for (uint32_t x = 0; x < 32; ++x) {
            // The ellipse is centred at row 8 with a vertical radius of 22, so the rock fills rows
            // 0 up to about 30 and its lower half lies below the image.
            if (inEllipse(x + 0.5f, y + 0.5f, 16.0f, 8.0f, 15.5f, 22.0f)) {
                // Noise is sampled in 2 × 2 blocks, and the 0.01 × y term lightens the upper rows.
                // The factor can exceed 1, for example 0.6 + 0.5 + 0.31, and clampByte caps the
                // result.
                img.set(x, y, shade({128, 124, 118, 255}, 0.6f + 0.5f * noise(x / 2, y / 2, 9) + 0.01f * y));
            }
        }
    }
    return img;
}

Image flowerTexture() {
    Image img(16, 32);
    for (uint32_t y = 0; y < 24; ++y) img.set(8, y, {50, 120, 40, 255});
    for (uint32_t y = 0; y < 32; ++y) {
        for (uint32_t x = 0; x < 16; ++x) {
            // The blossom is centred at row 26 and overlaps the stem's top rows 21–23, which it
            // paints over.
            if (inEllipse(x + 0.5f, y + 0.5f, 8.0f, 26.0f, 6.5f, 5.5f)) {
                // The yellow centre has radius 2 inside the pink petals.
                const bool centre = inEllipse(x + 0.5f, y + 0.5f, 8.0f, 26.0f, 2.0f, 2.0f);
                img.set(x, y, centre ? Rgba{250, 210, 60, 255} : Rgba{235, 110, 170, 255});
            }
        }
    }
    return img;
}

Image canopyTexture(Rgba colour, uint32_t seed) {
    Image img(64, 64);
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            // The canopy ellipse runs from row 8 up past the top edge, where set clips it.
            if (!inEllipse(x + 0.5f, y + 0.5f, 32.0f, 36.0f, 31.0f, 28.0f)) continue;
            // Sampling noise(x/3, y/3) makes leaves 3 × 3 texel blocks.
            const float n = noise(x / 3, y / 3, seed);
            if (n < 0.18f) continue;  // gaps between the leaves
            // Brightness is 0.6 + 0.6n, which ranges from about 0.71 up to 1.2.
            img.set(x, y, shade(colour, 0.6f + 0.6f * n));
        }
    }
    return img;
}

// A horse seen from the side, head to the right (u = 1), hooves at t = 0.
Image horseTexture(Rgba coat) {
    Image img(64, 32);
    // The mane is the coat darkened to 55%; for a bay red of 140 that gives 77.
    const Rgba mane = shade(coat, 0.55f);
    for (uint32_t y = 0; y < 32; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            const float fx = x + 0.5f, fy = y + 0.5f;
            // The body ellipse spans columns 10–46 and rows 10.5–23.5.
            bool body = inEllipse(fx, fy, 28.0f, 17.0f, 18.0f, 6.5f);
            bool head = inEllipse(fx, fy, 54.0f, 25.0f, 6.5f, 3.5f);
            // The neck: a band from the shoulder up to the head.
            const float t = (fx - 40.0f) / 12.0f;
            // The neck's centre line climbs from row 17 to row 25 as t goes from 0 to 1, and the
            // band is 7 rows thick.
            bool neck = t >= 0.0f && t <= 1.0f && std::fabs(fy - (17.0f + 8.0f * t)) <= 3.5f;
            // Four legs, each 3 columns wide, reach from the hooves up to row 14, which overlaps
            // the body bottom at 10.5.
            bool leg = fy <= 14.0f && (std::fabs(fx - 15.0f) <= 1.5f || std::fabs(fx - 20.0f) <= 1.5f ||
                                       std::fabs(fx - 36.0f) <= 1.5f || std::fabs(fx - 41.0f) <= 1.5f);
            // The tail is a 3-row-thick line rising two rows per column from (6, 8) to (11, 18).
            bool tail = fx >= 6.0f && fx <= 11.0f && std::fabs(fy - (8.0f + 2.0f * (fx - 6.0f))) <= 1.5f;
            if (body || head || neck || leg) img.set(x, y, shade(coat, 0.85f + 0.15f * fy / 32.0f));
            // This runs after the coat, so the tail and the neck's top edge, more than 1.5 rows
            // above its centre line, end up in the mane colour.
            if (tail || (neck && fy > 17.0f + 8.0f * t + 1.5f)) img.set(x, y, mane);
        }
    }
    return img;
}

Image shadowTexture(Rgba colour) {
    Image img(32, 16);
    for (uint32_t y = 0; y < 16; ++y) {
        for (uint32_t x = 0; x < 32; ++x) {
            // Distances are normalised to the ellipse's half-axes of 16 and 8 texels.
            const float dx = (x + 0.5f - 16.0f) / 16.0f, dy = (y + 0.5f - 8.0f) / 8.0f;
            const float r = dx * dx + dy * dy;
            // Alpha fades with the squared distance r. With colour.a = 150, r = 0.5 gives 75, and
            // the rim reaches 0.
            if (r < 1.0f) img.set(x, y, {colour.r, colour.g, colour.b, clampByte(colour.a * (1.0f - r))});
        }
    }
    return img;
}

Image rayTexture() {
    Image img(16, 64);
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 16; ++x) {
            // across rises from near 0 at the side columns to 1 in the middle.
            const float across = std::sin((x + 0.5f) * kPi / 16.0f);
            // Alpha grows from 0 on the bottom row to at most 70 at the top, so each ray fades out
            // toward its base.
            img.set(x, y, {255, 246, 200, clampByte(70.0f * across * (y / 63.0f))});
        }
    }
    return img;
}

Image rippleTexture() {
    Image img(32, 32);
    for (uint32_t y = 0; y < 32; ++y) {
        for (uint32_t x = 0; x < 32; ++x) {
            const float r =
                std::sqrt((x + 0.5f - 16.0f) * (x + 0.5f - 16.0f) + (y + 0.5f - 16.0f) * (y + 0.5f - 16.0f));
            // Texels outside radius 15.5 stay transparent.
            if (r > 15.5f) continue;
            // There is one ring every 5 texels of radius: r = 0 gives ring 1, and r = 2.5 gives 0.
            const float ring = 0.5f + 0.5f * std::cos(r * 2.0f * kPi / 5.0f);
            // The rings also fade linearly toward the rim, so the centre has alpha 160.
            img.set(x, y, {220, 235, 250, clampByte(160.0f * ring * (1.0f - r / 16.0f))});
        }
    }
    return img;
}

Image wingTexture() {
    Image img(16, 16);
    for (uint32_t y = 0; y < 16; ++y) {
        for (uint32_t x = 0; x < 16; ++x) {
            const float fx = x + 0.5f, fy = y + 0.5f;
            // The upper lobe is larger than the lower one. Together they form the wing outline.
            if (inEllipse(fx, fy, 8.0f, 10.5f, 7.5f, 5.0f) || inEllipse(fx, fy, 7.0f, 4.5f, 5.0f, 4.0f)) {
                // A dark spot of radius 2 near the upper lobe's outer part.
                const bool spot = inEllipse(fx, fy, 10.0f, 11.0f, 2.0f, 2.0f);
                img.set(x, y, spot ? Rgba{40, 30, 30, 255} : Rgba{245, 150, 40, 255});
            }
        }
    }
    return img;
}

Image bodyTexture() {
    Image img(8, 16);
    for (uint32_t y = 0; y < 16; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            // A narrow ellipse 4 wide and 15 tall, with everything else transparent.
            if (inEllipse(x + 0.5f, y + 0.5f, 4.0f, 8.0f, 2.0f, 7.5f)) img.set(x, y, {50, 35, 30, 255});
        }
    }
    return img;
}

// The red channel carries the alpha, as the engine's opacity textures do.
Image opacityOf(const Image& image) {
    Image out(image.width, image.height);
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            const uint8_t a = image.get(x, y).a;
            // Gray equals the source alpha in all three colour channels, and the output's own
            // alpha is 255.
            out.set(x, y, {a, a, a, 255});
        }
    }
    return out;
}

// "LOADING" over a dark gradient with a progress bar below it.
Image loadingPicture() {
    static const char* const kGlyphs[7][7] = {
        {"10000", "10000", "10000", "10000", "10000", "10000", "11111"},  // L
        {"01110", "10001", "10001", "10001", "10001", "10001", "01110"},  // O
        {"01110", "10001", "10001", "11111", "10001", "10001", "10001"},  // A
        {"11110", "10001", "10001", "10001", "10001", "10001", "11110"},  // D
        {"01110", "00100", "00100", "00100", "00100", "00100", "01110"},  // I
        {"10001", "11001", "10101", "10011", "10001", "10001", "10001"},  // N
        {"01110", "10001", "10000", "10111", "10001", "10001", "01111"},  // G
    };
    // Gives, for each position in the word, the row of kGlyphs to draw.
    static const int kWord[7] = {0, 1, 2, 3, 4, 5, 6};
    Image img(kLoadingWidth, kLoadingHeight);
    for (uint32_t y = 0; y < kLoadingHeight; ++y) {
        for (uint32_t x = 0; x < kLoadingWidth; ++x) {
            // Vertical gradient, darker at the bottom row and lighter toward the top.
            img.set(x, y, mix({18, 30, 70, 255}, {40, 80, 130, 255}, static_cast<float>(y) / kLoadingHeight));
        }
    }
    const int scale = 2, advance = 12;
    // Each glyph is 5 columns × scale 2 = 10 texels wide, spaced 12 apart. The word spans 6 × 12 +
    // 10 = 82 texels, and (width − 84 + 2) / 2 centres it.
    const int left = (static_cast<int>(kLoadingWidth) - 7 * advance + 2) / 2;
    const int top = 48;  // the glyphs' first row, counted from the bottom
    for (int letter = 0; letter < 7; ++letter) {
        for (int row = 0; row < 7; ++row) {
            for (int col = 0; col < 5; ++col) {
                // Only '1' cells are lit; each becomes a scale × scale block.
                if (kGlyphs[kWord[letter]][row][col] != '1') continue;
                for (int sy = 0; sy < scale; ++sy) {
                    for (int sx = 0; sx < scale; ++sx) {
                        // Glyph rows count downward from row 48, because image rows count upward.
                        // A glyph therefore covers rows 35–48.
                        img.set(left + letter * advance + col * scale + sx, top - row * scale - sy,
                                {250, 240, 210, 255});
                    }
                }
            }
        }
    }
    // The bar covers columns 24–103 and rows 14–21.
    for (int x = 24; x < 104; ++x) {
        for (int y = 14; y < 22; ++y) {
            const bool border = x == 24 || x == 103 || y == 14 || y == 21;
            // 80 × 6 / 10 = 48 in integer arithmetic, so interior columns 25–71 are filled,
            // showing 60% progress.
            const bool filled = x < 24 + 80 * 6 / 10;
            if (border)
                img.set(x, y, {250, 240, 210, 255});
            else if (filled)
                img.set(x, y, {240, 160, 60, 255});
        }
    }
    return img;
}

// ---- scenes ----

struct Vtx {
    // Position relative to the owning node's position.
    float p[3];
    float uv[2];
    uint8_t bone;  // slot in the mesh's bone batch
};

struct Mesh {
    // Vertex list; faces index into it.
    std::vector<Vtx> v;
    // Vertex indices, three per triangle. Being 16-bit, they limit a mesh to 65536 vertices.
    std::vector<uint16_t> faces;
    // An empty list means the mesh is written unskinned.
    std::vector<int> bones;  // plain-node ordinals, one batch
};

struct MeshNode {
    std::string name;
    // Index into Scene::meshes.
    int mesh;
    // Index into Scene::materials.
    int material;
    // Written only when keys is empty.
    float pos[3];
    std::vector<float> keys;  // three floats per frame, or none
};

struct PlainNode {
    std::string name;
    // Ordinals of plain nodes get offset by the count of mesh and camera nodes when written.
    int parent;  // plain-node ordinal, or -1
    float pos[3];
    // podOf writes keys as animation only when they hold more than one frame; otherwise it writes
    // pos.
    std::vector<float> keys;  // three floats per frame, or none
};

struct CameraNode {
    std::string name;
    int target;  // plain-node ordinal
    float fov;
    // Camera position keys, three floats per frame. They are written as animation unconditionally.
    std::vector<float> keys;
};

struct Material {
    std::string name;
    // Index into Scene::textures.
    int texture;
    float opacity;
};

struct Scene {
    // Frame count written to the scene header. Keys built with keysOf should hold this many
    // frames.
    uint32_t frames = 1;
    std::vector<Mesh> meshes;
    std::vector<MeshNode> meshNodes;
    std::vector<CameraNode> cameras;
    std::vector<PlainNode> plain;
    std::vector<std::string> textures;
    std::vector<Material> materials;

    // Deduplicates by name with a linear search, so materials naming the same file share one
    // texture entry.
    int texture(const std::string& name) {
        for (size_t i = 0; i < textures.size(); ++i) {
            if (textures[i] == name) return static_cast<int>(i);
        }
        textures.push_back(name);
        return static_cast<int>(textures.size() - 1);
    }
    // Appends a new material on every call, even for a repeated name. Only the texture entry is
    // shared.
    int material(const std::string& name, const std::string& textureName, float opacity = 1.0f) {
        materials.push_back({name, texture(textureName), opacity});
        return static_cast<int>(materials.size() - 1);
    }
    void add(const std::string& name, Mesh mesh, int mat, float x, float y, float z) {
        // The mesh is moved in, and the new node refers to it by its index, which is the last one.
        meshes.push_back(std::move(mesh));
        meshNodes.push_back({name, static_cast<int>(meshes.size() - 1), mat, {x, y, z}, {}});
    }
    // keys must hold at least three floats; the first frame also becomes the node's static
    // position. Returns the plain-node ordinal used by bones, targets and parents.
    int bone(const std::string& name, int parent, const std::vector<float>& keys) {
        plain.push_back({name, parent, {keys[0], keys[1], keys[2]}, keys});
        return static_cast<int>(plain.size() - 1);
    }
};

// A grid of cols x rows vertices around the origin. Facing the camera:
// s runs along the screen's right (world -x), t up (world +y). Lying on
// the ground: s along world -x, t along +z. shear moves the top row
// along world x.
Mesh grid(float w, float h, int cols, int rows, bool ground, float uScale = 1.0f, float vScale = 1.0f,
          float shear = 0.0f) {
    Mesh m;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            // cols and rows must each be at least 2, or the divisions are by zero.
            const float s = static_cast<float>(c) / (cols - 1), t = static_cast<float>(r) / (rows - 1);
            Vtx v{};
            // s = 1 lands at x = −w/2, the screen's right. The shear shifts rows in proportion to
            // t, so a shear of 260 moves the top row 260 along +x.
            v.p[0] = w * (0.5f - s) + shear * t;
            v.p[1] = ground ? 0.0f : h * (t - 0.5f);
            v.p[2] = ground ? h * (t - 0.5f) : 0.0f;
            // uScale or vScale above 1 repeats the texture; kCutTop stops just short of the top
            // row.
            v.uv[0] = s * uScale;
            v.uv[1] = t * vScale;
            m.v.push_back(v);
        }
    }
    for (int r = 0; r + 1 < rows; ++r) {
        for (int c = 0; c + 1 < cols; ++c) {
            // a is a vertex, b the one to its right on screen, d the one above it, and e the one
            // diagonally up-right.
            const uint16_t a = static_cast<uint16_t>(r * cols + c), b = static_cast<uint16_t>(a + 1);
            const uint16_t d = static_cast<uint16_t>(a + cols), e = static_cast<uint16_t>(d + 1);
            // a→b→d and d→b→e each go right and then up on screen, which is counter-clockwise for
            // the camera.
            m.faces.insert(m.faces.end(), {a, b, d, d, b, e});
        }
    }
    return m;
}

// Texture rows above this are not sampled by quads whose texture is cut
// out at the top: a repeating texture would blend its opaque bottom row
// into the top edge.
constexpr float kCutTop = 0.96f;

Mesh quad(float w, float h, float uScale = 1.0f, float vScale = 1.0f) {
    // A single upright quad facing the camera, made of four vertices and two triangles.
    return grid(w, h, 2, 2, false, uScale, vScale);
}
// A single ground quad lying flat at y = 0, with its depth running along z.
Mesh flat(float w, float d, float uScale = 1.0f, float vScale = 1.0f) { return grid(w, d, 2, 2, true, uScale, vScale); }

// Keys of a point moving by delta(frame) from base.
template <typename F>
std::vector<float> keysOf(uint32_t frames, float x, float y, float z, F delta) {
    // Produces frames × 3 floats; frame f's position sits at keys[3f..3f+2].
    std::vector<float> keys;
    for (uint32_t f = 0; f < frames; ++f) {
        float d[3] = {0.0f, 0.0f, 0.0f};
        // delta receives the frame number as a float and a zeroed offset; any axis it does not set
        // stays at the base.
        delta(static_cast<float>(f), d);
        keys.insert(keys.end(), {x + d[0], y + d[1], z + d[2]});
    }
    return keys;
}

float ramp(float f, float from, float to) {
    // This is smoothstep. For example, ramp(7.5, 0, 30) has t = 0.25, which gives 0.0625 × 2.5 ≈
    // 0.156. The midpoint gives 0.5, and the result's slope is zero at both ends.
    if (f <= from) return 0.0f;
    if (f >= to) return 1.0f;
    const float t = (f - from) / (to - from);
    return t * t * (3.0f - 2.0f * t);
}

void putFloat(std::vector<uint8_t>* out, float f) {
    uint32_t v;
    // Copies the IEEE bit pattern rather than converting it, then writes it low byte first.
    std::memcpy(&v, &f, 4);
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::vector<uint8_t> podOf(const Scene& s) {
    using namespace vitest::pod;
    // Nodes are written as mesh nodes first, then cameras, then plain nodes. A plain-node ordinal
    // n becomes node n + plainBase. For the tree scene, five mesh nodes and no camera place
    // willow_sway at node 5.
    const int32_t plainBase = static_cast<int32_t>(s.meshNodes.size() + s.cameras.size());
    vitest::PodWriter w;
    w.version().begin(kScene);
    w.u32(kCameraCount, static_cast<uint32_t>(s.cameras.size()));
    // No lights are written.
    w.u32(kLightCount, 0);
    w.u32(kMeshCount, static_cast<uint32_t>(s.meshes.size()));
    // The total counts all three node kinds, matching the order in which they are written below.
    w.u32(kNodeCount, static_cast<uint32_t>(s.meshNodes.size() + s.cameras.size() + s.plain.size()));
    w.u32(kMeshNodeCount, static_cast<uint32_t>(s.meshNodes.size()));
    w.u32(kTextureCount, static_cast<uint32_t>(s.textures.size()));
    w.u32(kMaterialCount, static_cast<uint32_t>(s.materials.size()));
    w.u32(kFrameCount, s.frames);
    w.u32(kFps, kSceneFps);
    for (const CameraNode& c : s.cameras) {
        w.begin(kCamera).i32(kCameraTarget, plainBase + c.target).f32s(kCameraFov, {c.fov});
        // Far and near clip distances are fixed at 5000 and 1.
        w.f32s(kCameraFar, {5000.0f}).f32s(kCameraNear, {1.0f}).end(kCamera);
    }
    for (const Mesh& m : s.meshes) {
        const bool skinned = !m.bones.empty();
        // Each vertex has 12 bytes of position and 8 of uv; skinned meshes add 4 bytes for bone
        // indices and weights.
        const uint32_t stride = skinned ? 24 : 20;
        std::vector<uint8_t> bytes;
        for (const Vtx& v : m.v) {
            for (float f : v.p) putFloat(&bytes, f);
            putFloat(&bytes, v.uv[0]);
            putFloat(&bytes, v.uv[1]);
            // Bone slot, an unused second index of 0, weight 255 for the first bone and 0 for the
            // second. Each vertex therefore follows exactly one bone fully.
            if (skinned) bytes.insert(bytes.end(), {v.bone, 0, 255, 0});
        }
        w.begin(kMesh).u32(kMeshVertexCount, static_cast<uint32_t>(m.v.size()));
        // The face count is the index count divided by 3.
        w.u32(kMeshFaceCount, static_cast<uint32_t>(m.faces.size() / 3)).u32(kMeshUvwCount, 1);
        w.faces(m.faces);
        w.block(kMeshInterleaved, bytes.data(), bytes.size());
        // The offsets point into the interleaved block: positions at 0, uv at 12, indices at 20
        // and weights at 22.
        w.dataOffset(kMeshPositions, kFloat, 3, stride, 0);
        w.dataOffset(kMeshUvw, kFloat, 2, stride, 12);
        if (skinned) {
            w.dataOffset(kMeshBoneIndices, kUnsignedByte, 2, stride, 20);
            w.dataOffset(kMeshBoneWeights, kUnsignedByte, 2, stride, 22);
            std::vector<int32_t> table;
            // Translates the mesh's bone slots to node indices. For the willow, slots {0, 1}
            // become nodes {5, 6}.
            for (int b : m.bones) table.push_back(plainBase + b);
            w.i32s(kMeshBatchTable, table).i32s(kMeshBatchBoneCounts, {static_cast<int32_t>(m.bones.size())});
            // One batch starting at offset 0 and holding all of the mesh's bones.
            w.i32s(kMeshBatchOffsets, {0}).i32(kMeshBatchBoneMax, static_cast<int32_t>(m.bones.size()));
            w.i32(kMeshBatchCount, 1);
        }
        w.end(kMesh);
    }
    for (const MeshNode& n : s.meshNodes) {
        // kNodeIndex is the mesh ordinal. Mesh nodes are written without parents.
        w.begin(kNode).i32(kNodeIndex, n.mesh).text(kNodeName, n.name).i32(kNodeMaterial, n.material);
        w.i32(kNodeParent, -1);
        if (!n.keys.empty()) {
            // Flag 0x01 marks the position keys as animated.
            w.u32(kNodeAnimationFlags, 0x01).f32s(kNodePositionKeys, n.keys);
        } else {
            w.f32s(kNodeStaticPosition, {n.pos[0], n.pos[1], n.pos[2]});
        }
        w.end(kNode);
    }
    for (size_t i = 0; i < s.cameras.size(); ++i) {
        const CameraNode& c = s.cameras[i];
        // A camera node's index is its camera ordinal, and it has no material.
        w.begin(kNode).i32(kNodeIndex, static_cast<int32_t>(i)).text(kNodeName, c.name).i32(kNodeMaterial, -1);
        w.i32(kNodeParent, -1).u32(kNodeAnimationFlags, 0x01).f32s(kNodePositionKeys, c.keys).end(kNode);
    }
    for (const PlainNode& n : s.plain) {
        // Plain nodes refer to no mesh, camera or material, so their index is -1.
        w.begin(kNode).i32(kNodeIndex, -1).text(kNodeName, n.name).i32(kNodeMaterial, -1);
        // Parents are stored as plain ordinals and converted here; -1 stays as no parent.
        w.i32(kNodeParent, n.parent < 0 ? -1 : plainBase + n.parent);
        // A single frame of three floats is written as a static position.
        if (n.keys.size() > 3) {
            w.u32(kNodeAnimationFlags, 0x01).f32s(kNodePositionKeys, n.keys);
        } else {
            w.f32s(kNodeStaticPosition, {n.pos[0], n.pos[1], n.pos[2]});
        }
        w.end(kNode);
    }
    // Textures are written in the order Scene::texture first met them, matching the materials'
    // indices.
    for (const std::string& t : s.textures) w.begin(kTexture).text(kTextureName, t).end(kTexture);
    for (const Material& m : s.materials) {
        w.begin(kMaterial).text(kMaterialName, m.name).i32(kMaterialDiffuseTexture, m.texture);
        w.f32s(kMaterialOpacity, {m.opacity}).end(kMaterial);
    }
    w.end(kScene);
    return w.bytes();
}

// ---- the nine scenes ----

// Where the horses stand; horse 1 drinks at the river, its head (the
// texture's right) toward world -x.
struct Spot {
    const char* name;
    float x, z;
};
// Horse 1's spot is shared by horseScene and rippleScene, so the ripple lands at this horse's
// head.
const Spot kHorse1 = {"horse_01", -30.0f, 75.0f};
// World width and height of a horse quad; bones stand at kHorseH / 2 so the hooves touch y = 0.
constexpr float kHorseW = 88.0f, kHorseH = 44.0f;
// Sets the middle column of the horse grid at x = 88 × (0.5 − 0.62) = −10.56.
constexpr float kShoulder = 0.62f;  // texture u where the neck begins
// The flower the butterfly lands on, and the point above its blossom.
constexpr float kFlowerX = 30.0f, kFlowerY = 20.0f, kFlowerZ = -250.0f;

Scene farScene() {
    Scene s;
    s.frames = 100;
    // The sky quad is centred 1300 up and 2600 away, farthest back of the landscape layers.
    s.add("sky", quad(5000, 3200), s.material("sky", "sky.pvr"), 0, 1300, 2600);
    // The mountain texture repeats three times across; kCutTop keeps its transparent top from
    // picking up the bottom row.
    s.add("mountains", quad(5000, 700, 3.0f, kCutTop), s.material("mountains", "mountains.pvr"), 0, 300, 2200);
    // The far ground spans z 400–2200 with the field texture repeated 12 × 4.
    s.add("far_ground", flat(5000, 1800, 12.0f, 4.0f), s.material("field", "far_field.pvr"), 0, 0, 1300);
    s.add("fog_back", quad(5000, 420, 4.0f, kCutTop), s.material("fog", "fog.pvr"), 0, 160, 1900);
    return s;
}

Scene mediumScene(const Options& o) {
    Scene s;
    s.frames = 100;
    s.add("hills", quad(3200, 320, 2.0f, kCutTop), s.material("hills", "hills.pvr"), 0, 140, 1000);
    // The meadow covers z 60–960, with 20 × 6 texture repeats, raised 0.5 above y = 0.
    s.add("meadow", flat(3000, 900, 20.0f, 6.0f), s.material("meadow", "meadow.pvr"), 0, 0.5f, 510);
    // The river strip covers z −50 to 60, where the meadow begins, 1.0 above ground.
    s.add("wave1", flat(3000, 110, 24.0f, 1.0f), s.material("river", "river.pvr"), 0, 1.0f, 5);
    const int plant = s.material("plant", "plant.pvr");
    const float plants[5][2] = {{-120, 90}, {-60, 110}, {110, 85}, {180, 130}, {-210, 150}};
    for (int i = 0; i < 5; ++i) {
        // The quads are 44 tall with their centre at y = 22, so each plant's base sits on the
        // ground.
        s.add("plant" + std::to_string(i + 2), quad(22, 44, 1.0f, kCutTop), plant, plants[i][0], 22, plants[i][1]);
    }
    const int grass = s.material("grass", "grass.pvr");
    const char* grassNames[10] = {"grass1", "grass2", "grass3", "grass4",  "grass6",
                                  "grass7", "grass8", "grass9", "grass10", "grass11"};
    for (int i = 0; i < 10; ++i) {
        // The grass is spread 58 apart in x and cycles through four depths. Tuft 5 (i = 5) lands
        // at x = 30, z = 165.
        const float x = -260.0f + 58.0f * i, z = 120.0f + 45.0f * (i % 4);
        s.add(grassNames[i], quad(64, 32, 1.0f, kCutTop), grass, x, 15, z);
    }
    if (o.extraTranslucentNodes > 0) {
        // The haze texture is opaque, so any see-through look comes from the material opacity of
        // 0.5.
        const int haze = s.material("haze", "haze.pvr", 0.5f);
        for (uint32_t i = 0; i < o.extraTranslucentNodes; ++i) {
            // Patches are laid out 64 per row, 9 apart, with rows 10 higher. Patch 130 sits at x =
            // −282, y = 80.
            s.add("haze" + std::to_string(i), quad(12, 12), haze, -300.0f + 9.0f * (i % 64), 60.0f + 10.0f * (i / 64),
                  300.0f);
        }
    }
    return s;
}

Scene closeScene() {
    Scene s;
    s.frames = kCloseFrames;
    // The ground covers z −460 to −40 around the camera's z of −420.
    s.add("close_ground", flat(1600, 420, 16.0f, 4.0f), s.material("ground", "ground.pvr"), 0, 0, -250);
    s.add("rock1", quad(80, 60, 1.0f, kCutTop), s.material("rock", "rock.pvr"), -75, 26, -190);
    const int grass = s.material("grass", "grass_dark.pvr");
    s.add("rockglass1", quad(80, 36, 1.0f, kCutTop), grass, -75, 16, -205);
    s.add("rockgrass2", quad(64, 30, 1.0f, kCutTop), grass, 75, 14, -235);
    // The flower sways with the scene's frame; the butterfly on it follows.
    s.add("flower1", quad(14, 40, 1.0f, kCutTop), s.material("flower", "flower.pvr"), kFlowerX, kFlowerY, kFlowerZ);
    // A 2.5-unit sideways sway with a 60-frame period, keyed for every frame of the scene.
    s.meshNodes.back().keys = keysOf(kCloseFrames, kFlowerX, kFlowerY, kFlowerZ,
                                     [](float f, float* d) { d[0] = 2.5f * std::sin(f * 2.0f * kPi / 60.0f); });
    // The target is a plain node with one frame, so it is written as a static point.
    const int target = s.bone("Camera01Target", -1, {0.0f, 20.0f, 300.0f});
    s.cameras.push_back({"Camera01", target, 1.1f, keysOf(kCloseFrames, -120.0f, 70.0f, -420.0f, [](float f, float* d) {
                             // The camera pans from x = −120 to x = 120 over frames 0–270, then
                             // holds.
                             d[0] = 240.0f * (f > 270.0f ? 1.0f : f / 270.0f);
                             // A gentle rise of up to 6 units, peaking at frame 135 and back at
                             // zero by frame 270.
                             d[1] = 6.0f * std::sin(f * kPi / 270.0f);
                         })});
    return s;
}

Scene treeScene() {
    Scene s;
    s.frames = 120;
    const float tx = -250.0f, tz = 360.0f;
    // The trunk is 230 tall with its centre at 115, so its foot is on the ground.
    s.add("trunk", quad(36, 230), s.material("bark", "bark.pvr"), tx, 115, tz);
    const int sway =
        s.bone("willow_sway", -1,
               keysOf(120, tx, 200, tz, [](float f, float* d) { d[0] = 10.0f * std::sin(f * 2.0f * kPi / 120.0f); }));
    const int root = s.bone("willow_root", -1, {tx, 120.0f, tz});
    // The canopy's upper vertices follow the sway, the lower ones stay.
    Mesh canopy = grid(280, 220, 2, 3, false);
    // The grid rows sit at y = −110, 0 and 110. Only the top row is above 0 and follows the sway
    // (slot 0); the middle and bottom rows stay with the root (slot 1).
    for (Vtx& v : canopy.v) v.bone = v.p[1] > 0.0f ? 0 : 1;
    // Slot order must match the bone values set just above: sway first, root second.
    canopy.bones = {sway, root};
    s.add("willow", canopy, s.material("willow", "willow.pvr"), tx, 210, tz - 8);
    const int leaf = s.material("leaf", "leaf.pvr");
    s.add("leaf1", quad(90, 70), leaf, tx + 110, 170, tz - 14);
    s.add("leaf2", quad(90, 70), leaf, tx - 110, 190, tz - 14);
    s.add("leaf3", quad(110, 80), leaf, tx, 300, tz - 12);
    return s;
}

// Offsets of a horse's body and head bones at frame f, per horse.
void horseMotion(int horse, float f, float* body, float* head) {
    // Zeroes both offsets first, so any component a case leaves alone stays at rest.
    body[0] = body[1] = body[2] = head[0] = head[1] = head[2] = 0.0f;
    switch (horse) {
        case 1: {  // head down 0-30, drink 30-100, head up 200-235, wonder 235-280, breath 280-310
            // down eases from 0 to 1 over frames 0–30 and back to 0 over 200–235. At f = 15, down
            // is 0.5, giving a head offset of (2, −5.5, 0).
            float down = ramp(f, 0, 30) * (1.0f - ramp(f, 200, 235));
            head[1] = -11.0f * down;
            head[0] = 4.0f * down;
            // Small sips, with a 14-frame period, while the head is down.
            if (f >= 30 && f < 100) head[1] += 1.2f * std::sin((f - 30) * 2.0f * kPi / 14.0f);
            if (f >= 235 && f < 280) head[1] += 2.5f * std::sin((f - 235) * kPi / 45.0f);
            if (f >= 280 && f < 310) body[1] = 0.8f * std::sin((f - 280) * 2.0f * kPi / 30.0f);
            break;
        }
        default: {  // grazing and looking up on a cycle of its own
            // Each horse gets its own period: horse 2 gets 200 frames, and horse 6 gets 320.
            const float period = 140.0f + 30.0f * horse;
            // graze is 0 at frame 0 and 1 at half the period.
            const float graze = 0.5f - 0.5f * std::cos(f * 2.0f * kPi / period);
            head[1] = -9.0f * graze;
            head[0] = 3.0f * graze;
            // A 0.5-unit breathing bob with a 40-frame period.
            body[1] = 0.5f * std::sin(f * 2.0f * kPi / 40.0f);
            break;
        }
    }
}

// A skinned horse: a 3 x 2 grid whose right column (the head) follows the
// head bone and the rest the body bone.
void addHorse(Scene* s, const char* name, int horse, int material, float x, float z, uint32_t frames) {
    const std::string n = name;
    // Both bones start from the same point. Each lambda runs horseMotion and keeps only its own
    // half of the offsets.
    const int body = s->bone(n + "_body", -1, keysOf(frames, x, kHorseH / 2, z, [horse](float f, float* d) {
                                 float head[3];
                                 horseMotion(horse, f, d, head);
                             }));
    const int head = s->bone(n + "_head", -1, keysOf(frames, x, kHorseH / 2, z, [horse](float f, float* d) {
                                 float b[3];
                                 horseMotion(horse, f, b, d);
                             }));
    // Columns start at u = 0, 0.5 and 1, and rows at t = 0 and 1.
    Mesh m = grid(kHorseW, kHorseH, 3, 2, false);
    for (Vtx& v : m.v) {
        // Only the u = 1 column, the head, binds to slot 1; the other two stay with the body.
        v.bone = v.uv[0] > 0.75f ? 1 : 0;
        // The middle column moves to the shoulder, where the neck begins.
        if (v.uv[0] > 0.25f && v.uv[0] < 0.75f) {
            v.uv[0] = kShoulder;
            // The position moves along with u, so the texture is not stretched. The neck bends
            // between this column and the head column.
            v.p[0] = kHorseW * (0.5f - kShoulder);
        }
    }
    // Slot order must match the bone values set above.
    m.bones = {body, head};
    s->add(name, m, material, x, kHorseH / 2, z);
}

Scene horseScene(const Options& o) {
    Scene s;
    // A horseFrames of 0 still gives one frame, so keysOf and bone() get at least one key.
    s.frames = o.horseFrames > 0 ? o.horseFrames : 1;
    const int shadow = s.material("shadow", "shadow.pvr");
    const int reflection = s.material("reflection", "reflection.pvr");
    const int bay = s.material("coat_bay", "horse_bay.pvr");
    const int grey = s.material("coat_grey", "horse_grey.pvr");
    struct Horse {
        const char* name;
        const char* shadowName;
        int index;
        int coat;
        float x, z;
    };
    const Horse horses[5] = {
        {kHorse1.name, "h1_reflection", 1, bay, kHorse1.x, kHorse1.z},
        {"horse_02", "h2_Shadow", 2, grey, 150.0f, 230.0f},
        {"horse_04", "h4_shadow", 4, bay, -170.0f, 270.0f},
        {"horse_05", "h5_shadow", 5, grey, 60.0f, 410.0f},
        {"horse_06", "h6_shadow03", 6, bay, 250.0f, 500.0f},
    };
    // All horses are added first, then the shadows, so mesh nodes come in that order.
    for (const Horse& h : horses) addHorse(&s, h.name, h.index, h.coat, h.x, h.z, s.frames);
    for (const Horse& h : horses) {
        // Horse 1 stands by the river and gets the bluish reflection. It sits 0.6 higher and 24
        // units nearer the camera, at z = 51.
        const bool inWater = h.index == 1;
        s.add(h.shadowName, flat(100, 30), inWater ? reflection : shadow, h.x, 0.8f + (inWater ? 0.6f : 0.0f),
              h.z - (inWater ? 24.0f : 0.0f));
    }
    return s;
}

Scene horse2Scene() {
    Scene s;
    s.frames = kHorse2Frames;
    const int shadow = s.material("shadow", "shadow.pvr");
    const int coat = s.material("coat_black", "horse_black.pvr");
    addHorse(&s, "horse_03", 3, coat, -110.0f, 170.0f, kHorse2Frames);
    s.add("h3_Shadow", flat(100, 30), shadow, -110.0f, 0.8f, 170.0f);
    return s;
}

Scene rayScene() {
    Scene s;
    s.frames = 60;
    const int ray = s.material("ray", "ray.pvr");
    for (int i = 0; i < 7; ++i) {
        // The ray widths cycle through 60, 70 and 80; the top row is sheared 260 along +x, so the
        // beams slant.
        Mesh m = grid(60.0f + 10.0f * (i % 3), 1100, 2, 2, false, 1.0f, 1.0f, 260.0f);
        // Rays run from x = −420 to x = 420, 140 apart. Their depths alternate between 900 and
        // 940.
        s.add("ray0" + std::to_string(i + 1), m, ray, -420.0f + 140.0f * i, 520, 900.0f + 40.0f * (i % 2));
    }
    return s;
}

Scene rippleScene() {
    Scene s;
    s.frames = 50;
    // u = 0.95 on the horse lies toward −x: −30 − 88 × 0.45 = −69.6, near the drinking head.
    const float headX = kHorse1.x - kHorseW * 0.45f;
    s.add("Cylinder02", flat(46, 26), s.material("ripple", "ripple.pvr"), headX, 1.8f, kHorse1.z - 22.0f);
    return s;
}

// Where the butterfly's root is at frame f: far away while it waits
// (frame 0), flying in over 1-240 to the flower's blossom, staying until
// 270 and flying away until 295.
void butterflyPath(float f, float* p) {
    // The flight runs between three points: start, bloom and away.
    const float start[3] = {260.0f, 150.0f, 120.0f};
    const float bloom[3] = {kFlowerX, kFlowerY + 16.0f, kFlowerZ - 2.0f};
    const float away[3] = {-260.0f, 170.0f, 60.0f};
    if (f < 1.0f) {
        // Frame 0 raises the start point by 400, to (260, 550, 120).
        for (int i = 0; i < 3; ++i) p[i] = start[i] + 400.0f * (i == 1);
        return;
    }
    if (f <= 240.0f) {
        // From frame 1 the butterfly eases toward bloom, point (30, 36, −252), arriving at frame
        // 240.
        const float t = ramp(f, 1, 240);
        for (int i = 0; i < 3; ++i) p[i] = start[i] + (bloom[i] - start[i]) * t;
        // A vertical wobble of 14 × sin(3πt) × (1 − t), zero at both ends. At t = 0.5 it is −7.
        p[1] += 14.0f * std::sin(t * 3.0f * kPi) * (1.0f - t);
        return;
    }
    // Between 240 and 270 the ramp is 0, so it rests at bloom; after 295 it stays at the away
    // point.
    const float t = ramp(f, 270, 295);
    for (int i = 0; i < 3; ++i) p[i] = bloom[i] + (away[i] - bloom[i]) * t;
}

Scene butterflyScene() {
    Scene s;
    s.frames = kButterflyFrames;
    float p0[3];
    // p0, the frame-0 position, is used as the static position of the mesh nodes.
    butterflyPath(0.0f, p0);
    const int root =
        s.bone("bf_root", -1, keysOf(kButterflyFrames, 0, 0, 0, [](float f, float* d) { butterflyPath(f, d); }));
    // Wing tips flap faster while flying than while resting.
    auto flap = [](float f, float* d) {
        // rate is the flap period in frames: 6 in flight and 30 while resting on the flower.
        const float rate = (f >= 240.0f && f < 270.0f) ? 30.0f : 6.0f;
        d[1] = 4.0f * std::sin(f * 2.0f * kPi / rate);
        // The z offset is never positive, so the tips swing toward the camera on both strokes.
        d[2] = -2.0f * std::fabs(std::sin(f * 2.0f * kPi / rate));
    };
    // The tips are children of the root, 8 units to either side at rest.
    const int tipA = s.bone("bf_wingA", root, keysOf(kButterflyFrames, 8.0f, 0, 0, flap));
    const int tipB = s.bone("bf_wingB", root, keysOf(kButterflyFrames, -8.0f, 0, 0, flap));
    const int body = s.material("bf_body", "bf_body.pvr");
    const int wing = s.material("bf_wing", "bf_wing.pvr");
    Mesh bodyMesh = quad(3, 10);
    // Vtx{} zeroes bone, so every body vertex uses slot 0, the root.
    bodyMesh.bones = {root};
    s.add("butterfly_05", bodyMesh, body, p0[0], p0[1], p0[2]);
    // Wing A on world +x (the screen's left), wing B on -x; the inner edge
    // stays with the body, the outer edge follows the wing tip.
    Mesh wingA = quad(11, 11);
    for (Vtx& v : wingA.v) {
        // The wing spans x from 0.5 to 11.5. The outer vertices, past 6, follow the tip; the inner
        // ones follow the root.
        v.p[0] += 6.0f;
        v.bone = v.p[0] > 6.0f ? 1 : 0;
    }
    wingA.bones = {root, tipA};
    Mesh wingB = quad(11, 11);
    for (Vtx& v : wingB.v) {
        // Mirrored: x from −0.5 to −11.5, with the outer vertices on the tip bone.
        v.p[0] -= 6.0f;
        v.uv[0] = 1.0f - v.uv[0];
        v.bone = v.p[0] < -6.0f ? 1 : 0;
    }
    // Mirroring the texture keeps the winding: only uv changed.
    wingB.bones = {root, tipB};
    s.add("butterfly_1_A03", wingA, wing, p0[0], p0[1], p0[2]);
    s.add("butterfly_1_B03", wingB, wing, p0[0], p0[1], p0[2]);
    return s;
}

}  // namespace

const std::vector<std::string>& sceneFileNames() {
    // The nine scene names, matching the POD keys that wallpaperFiles fills.
    static const std::vector<std::string> names = {"butterflypod.POD", "close.POD",     "far.POD",
                                                   "horse.POD",        "horse2pod.POD", "medium.POD",
                                                   "raypod.POD",       "tree.POD",      "ripple.POD"};
    return names;
}

std::map<std::string, std::vector<uint8_t>> wallpaperFiles(const Options& options) {
    // A sorted map, so files are written in name order. The texture names must match the names
    // that the scenes' materials use.
    std::map<std::string, std::vector<uint8_t>> files;
    files["butterflypod.POD"] = podOf(butterflyScene());
    files["close.POD"] = podOf(closeScene());
    files["far.POD"] = podOf(farScene());
    files["horse.POD"] = podOf(horseScene(options));
    files["horse2pod.POD"] = podOf(horse2Scene());
    files["medium.POD"] = podOf(mediumScene(options));
    files["raypod.POD"] = podOf(rayScene());
    files["tree.POD"] = podOf(treeScene());
    files["ripple.POD"] = podOf(rippleScene());

    files["sky.pvr"] = pvr(skyTexture());
    files["mountains.pvr"] = pvr(mountainTexture());
    files["far_field.pvr"] = pvr(noisy(32, 32, {150, 160, 90, 255}, 0.12f, 1));
    files["fog.pvr"] = pvr(fogTexture());
    files["hills.pvr"] = pvr(hillsTexture());
    files["meadow.pvr"] = pvr(noisy(32, 32, {104, 156, 70, 255}, 0.15f, 2));
    files["river.pvr"] = pvr(riverTexture());
    files["plant.pvr"] = pvr(plantTexture());
    files["grass.pvr"] = pvr(grassTexture({90, 160, 60, 255}, 4));
    files["grass_dark.pvr"] = pvr(grassTexture({60, 120, 45, 255}, 6));
    // A flat 8 × 8 opaque texture; the haze material's 0.5 opacity supplies its transparency.
    files["haze.pvr"] = pvr(Image(8, 8, {230, 230, 240, 255}));
    files["ground.pvr"] = pvr(noisy(32, 32, {122, 132, 70, 255}, 0.2f, 7));
    files["rock.pvr"] = pvr(rockTexture());
    files["flower.pvr"] = pvr(flowerTexture());
    files["bark.pvr"] = pvr(noisy(16, 64, {110, 80, 55, 255}, 0.2f, 8));
    files["willow.pvr"] = pvr(canopyTexture({80, 140, 60, 255}, 10));
    files["leaf.pvr"] = pvr(canopyTexture({100, 160, 70, 255}, 11));
    files["shadow.pvr"] = pvr(shadowTexture({20, 30, 15, 150}));
    files["reflection.pvr"] = pvr(shadowTexture({30, 40, 70, 110}));
    files["horse_bay.pvr"] = pvr(horseTexture({140, 80, 40, 255}));
    files["horse_grey.pvr"] = pvr(horseTexture({200, 196, 190, 255}));
    files["horse_black.pvr"] = pvr(horseTexture({50, 42, 40, 255}));
    files["ray.pvr"] = pvr(rayTexture());
    files["ripple.pvr"] = pvr(rippleTexture());
    const Image wing = wingTexture(), body = bodyTexture();
    files["bf_wing.pvr"] = pvr(wing);
    // Pairs each butterfly texture with a gray copy of its alpha.
    files["bf_wing_a.pvr"] = pvr(opacityOf(wing));
    files["bf_body.pvr"] = pvr(body);
    files["bf_body_a.pvr"] = pvr(opacityOf(body));
    files["loading.pvr"] = pvr(loadingPicture());
    return files;
}

bool writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    // "wb" truncates an existing file and writes its bytes unchanged.
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closes the file even after a short write. Fails on a short write or if the close fails.
    return std::fclose(f) == 0 && ok;
}

bool writeWallpaperData(const std::string& directory, const Options& options, std::string* error) {
    std::string dir = directory;
    // An empty directory means the current one.
    if (dir.empty()) dir = ".";
    // A trailing slash makes the loop below create the last component too.
    if (dir.back() != '/') dir += '/';
    std::string partial;
    for (size_t i = 0; i < dir.size(); ++i) {
        partial += dir[i];
        // Creates each prefix that ends in '/', so "out/tex" makes "out/" and then "out/tex/". An
        // existing directory is accepted, and a lone "/" is skipped.
        if (dir[i] == '/' && partial.size() > 1 && ::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
            // error may be null, in which case only false is returned.
            if (error) *error = "cannot create " + partial + ": " + std::strerror(errno);
            return false;
        }
    }
    for (const auto& file : wallpaperFiles(options)) {
        // Stops at the first file that fails; files already written stay on disk.
        if (!writeFileBytes(dir + file.first, file.second)) {
            if (error) *error = "cannot write " + dir + file.first;
            return false;
        }
    }
    return true;
}

}  // namespace wallpaper
