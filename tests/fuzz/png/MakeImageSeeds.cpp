// Writes the PNG and JPEG fuzz seeds: small images of every layout the
// converters handle, made with the system libpng and libjpeg.
#include <cstdio>
#include <string>
#include <vector>

#include "ImageFixtures.h"

namespace {

// Opens the file in binary mode; when it cannot be opened that seed is skipped and main still
// returns 0.
void Write(const std::string& path, const std::vector<uint8_t>& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

// Colour source handed to MakeJpeg for the three JPEG seeds; each channel wraps through the
// uint8_t cast, so pixel (3, 2) gives 90, 60, 75 and x = 11 gives 330, stored as 74.
void Colour(int x, int y, uint8_t out[3]) {
    out[0] = static_cast<uint8_t>(x * 30);
    out[1] = static_cast<uint8_t>(y * 30);
    out[2] = static_cast<uint8_t>((x + y) * 15);
}

}  // namespace

int main(int argc, char** argv) {
    // Needs two folders, the PNG folder first and the JPEG folder second; returns 2 otherwise.
    if (argc < 3) return 2;
    std::string png = argv[1], jpeg = argv[2];
    // colourType holds PNG colour type codes: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGBA.
    struct Layout {
        const char* name;
        int colourType, bitDepth, channels;
        bool interlaced;
    } layouts[] = {{"gray1", 0, 1, 1, false}, {"gray8", 0, 8, 1, false}, {"gray16", 0, 16, 1, false},
                   {"pal4", 3, 4, 1, false},  {"pal8", 3, 8, 1, false},  {"rgb", 2, 8, 3, false},
                   {"rgba", 6, 8, 4, false},  {"graya", 4, 8, 2, false}, {"gray8i", 0, 8, 1, true},
                   {"rgbai", 6, 8, 4, true}};
    for (const Layout& l : layouts) {
        gditest::PngSpec spec;
        spec.width = 5;
        spec.height = 3;
        spec.colourType = l.colourType;
        spec.bitDepth = l.bitDepth;
        spec.interlaced = l.interlaced;
        // Palette layouts get four RGB entries: black, red, green, blue.
        if (l.colourType == 3) spec.palette = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
        // Bits per row rounded up to whole bytes: gray1 gives 5 bits and 1 byte, pal4 gives 20
        // bits and 3 bytes, gray16 gives 80 bits and 10 bytes, rgba gives 160 bits and 20 bytes.
        size_t rowBytes = (static_cast<size_t>(spec.width) * l.bitDepth * l.channels + 7) / 8;
        std::vector<std::vector<uint8_t>> rows;
        for (int y = 0; y < spec.height; ++y) {
            std::vector<uint8_t> r(rowBytes);
            // Palette rows hold only the bytes 0 and 1, so every index stays inside the four-entry
            // palette; the other layouts get i * 37 + y, wrapped to a byte.
            for (size_t i = 0; i < rowBytes; ++i)
                r[i] = static_cast<uint8_t>(l.colourType == 3 ? (i + y) % 2 : i * 37 + y);
            rows.push_back(r);
        }
        Write(png + "/" + l.name + ".png", gditest::MakePng(spec, rows));
    }
    // All three JPEG seeds are 12 x 10 and share the Colour pattern, differing only in kind.
    Write(jpeg + "/baseline.jpg", gditest::MakeJpeg(12, 10, gditest::JpegKind::kBaseline, Colour));
    Write(jpeg + "/progressive.jpg", gditest::MakeJpeg(12, 10, gditest::JpegKind::kProgressive, Colour));
    Write(jpeg + "/gray.jpg", gditest::MakeJpeg(12, 10, gditest::JpegKind::kGray, Colour));
    return 0;
}
