// Writes JPEG files made with the system libjpeg: the seed corpus of the jpeg
// fuzz targets, or one photo-like picture for a person or a demo to use.
//
//   jpeg_fixture_gen --fuzz-seeds <dir>
//   jpeg_fixture_gen <out.jpg> <width> <height> <quality> [420|422|444|grey|progressive]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

// h0 and v0 set the sampling of component 0; left at 2 x 2 with libjpeg's defaults for the others
// this is 4:2:0. restart 0 writes no restart markers, and separate asks for one scan per
// component.
struct Options {
    int width = 64, height = 48, quality = 90;
    int h0 = 2, v0 = 2;
    bool grey = false, progressive = false, separate = false;
    int restart = 0;
    std::vector<uint8_t> app1;  // an Exif payload to embed
};

// Grey pictures keep only c[0] of each pixel.
std::vector<uint8_t> pixels(const Options& o) {
    const int n = o.grey ? 1 : 3;
    std::vector<uint8_t> px(static_cast<size_t>(o.width) * o.height * n);
    unsigned r = 12345;
    for (int y = 0; y < o.height; ++y) {
        for (int x = 0; x < o.width; ++x) {
            // Fixed seed so every run writes byte-identical files.
            r = r * 1103515245u + 12345u;
            const int noise = static_cast<int>((r >> 16) % 9) - 4;
            const double fx = static_cast<double>(x) / o.width, fy = static_cast<double>(y) / o.height;
            const int c[3] = {static_cast<int>(60 + 150 * fx + 25 * std::sin(y * 0.05)) + noise,
                              static_cast<int>(190 - 110 * fy + 20 * std::cos(x * 0.03)) + noise,
                              static_cast<int>(80 + 120 * fx * fy) + noise};
            for (int k = 0; k < n; ++k) {
                px[(static_cast<size_t>(y) * o.width + x) * n + k] = static_cast<uint8_t>(c[k] < 0     ? 0
                                                                                          : c[k] > 255 ? 255
                                                                                                       : c[k]);
            }
        }
    }
    return px;
}

std::vector<uint8_t> encode(const Options& o) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // With libjpeg's standard error manager a fatal error ends the process, so encode has no
    // failure return.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output buffer itself and fills out and size at finish; it is copied
    // into a vector and released with free below.
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(o.width);
    cinfo.image_height = static_cast<JDIMENSION>(o.height);
    cinfo.input_components = o.grey ? 1 : 3;
    cinfo.in_color_space = o.grey ? JCS_GRAYSCALE : JCS_RGB;
    // Defaults are set after in_color_space, as libjpeg derives the components from it; TRUE
    // limits the quantisation tables to baseline values.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, o.quality, TRUE);
    // Component 0 is the luma component; the chroma components keep their default 1 x 1.
    if (!o.grey) {
        cinfo.comp_info[0].h_samp_factor = o.h0;
        cinfo.comp_info[0].v_samp_factor = o.v0;
    }
    // The array lives to the end of encode because libjpeg keeps the scan_info pointer through
    // compression.
    jpeg_scan_info scans[3];
    if (o.progressive) {
        jpeg_simple_progression(&cinfo);
    } else if (o.separate) {
        for (int c = 0; c < cinfo.num_components; ++c) {
            // Each scan carries one component over the whole spectrum 0 to 63 with no successive
            // approximation.
            scans[c] = jpeg_scan_info{1, {c, 0, 0, 0}, 0, 63, 0, 0};
        }
        cinfo.scan_info = scans;
        cinfo.num_scans = cinfo.num_components;
    }
    // Counted in MCUs; 0 means no restart markers.
    cinfo.restart_interval = static_cast<unsigned>(o.restart);
    jpeg_start_compress(&cinfo, TRUE);
    if (!o.app1.empty()) {
        // Written after start_compress and before the first scanline, the only point at which
        // libjpeg accepts an extra marker.
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, o.app1.data(), static_cast<unsigned>(o.app1.size()));
    }
    const std::vector<uint8_t> px = pixels(o);
    const int stride = o.width * cinfo.input_components;
    // One row per call; next_scanline advances as each row is taken.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(px.data() + static_cast<size_t>(cinfo.next_scanline) * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> data(out, out + size);
    free(out);
    return data;
}

// A small little-endian Exif payload with a maker string, an Exif IFD and IFD1.
std::vector<uint8_t> exifPayload() {
    std::vector<uint8_t> p = {0x45, 0x78, 0x69, 0x66, 0, 0, 0x49, 0x49, 0x2A, 0, 8, 0, 0, 0};
    auto u16 = [&](unsigned v) { p.push_back(v & 0xFF), p.push_back((v >> 8) & 0xFF); };
    auto u32 = [&](unsigned v) {
        for (int i = 0; i < 4; ++i) p.push_back((v >> (8 * i)) & 0xFF);
    };
    // u16 and u32 append little-endian; offsets in the entries count from index 6, which is why
    // each resize adds 6, so the offset 50 below lands at p[56].
    u16(2);
    u16(0x010F), u16(2), u32(6), u32(50);
    u16(0x8769), u16(4), u32(1), u32(60);
    // The next-directory offset links to the directory placed at 6 + 80.
    u32(80);
    // Padding with zeros up to the offset the first entry points to.
    p.resize(6 + 50);
    for (char c : std::string("Maker")) p.push_back(static_cast<uint8_t>(c));
    p.push_back(0);
    p.resize(6 + 60);
    u16(1);
    u16(0x9003), u16(2), u32(20), u32(100);
    u32(0);
    p.resize(6 + 80);
    u16(2);
    u16(0x0201), u16(4), u32(1), u32(130);
    u16(0x0202), u16(4), u32(1), u32(10);
    u32(0);
    p.resize(6 + 100);
    for (char c : std::string("2024:01:02 03:04:05")) p.push_back(static_cast<uint8_t>(c));
    p.push_back(0);
    // The 20 bytes after the string, up to offset 140, are 0xAB filler.
    p.resize(6 + 140, 0xAB);
    return p;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    // Seed mode takes exactly the flag and the folder.
    if (argc == 3 && std::strcmp(argv[1], "--fuzz-seeds") == 0) {
        const std::string dir = argv[2];
        struct Seed {
            const char* name;
            Options o;
        };
        // Every seed starts from this 40 x 24 base; each o = base below clears the previous seed's
        // change.
        Options base;
        base.width = 40;
        base.height = 24;
        std::vector<Seed> seeds;
        seeds.push_back({"baseline420.jpg", base});
        Options o = base;
        o.progressive = true;
        seeds.push_back({"progressive420.jpg", o});
        o = base;
        o.grey = true;
        o.width = 17;
        o.height = 13;
        seeds.push_back({"grey.jpg", o});
        o = base;
        // 1 x 1 sampling with a restart marker every 2 MCUs.
        o.h0 = 1, o.v0 = 1, o.restart = 2;
        seeds.push_back({"restart444.jpg", o});
        o = base;
        // 4 x 1 sampling on luma.
        o.h0 = 4, o.v0 = 1;
        seeds.push_back({"sampling411.jpg", o});
        o = base;
        o.separate = true;
        seeds.push_back({"separate420.jpg", o});
        o = base;
        o.app1 = exifPayload();
        seeds.push_back({"exif.jpg", o});
        for (const Seed& s : seeds) {
            if (!writeFile(dir + "/" + s.name, encode(s.o))) return 1;
        }
        // The raw payload is also written on its own.
        return writeFile(dir + "/exif.app1", exifPayload()) ? 0 : 1;
    }
    if (argc >= 5) {
        Options o;
        o.width = std::atoi(argv[2]);
        o.height = std::atoi(argv[3]);
        o.quality = std::atoi(argv[4]);
        // Any other kind keeps the 4:2:0 defaults without an error, though its name is still
        // printed.
        const std::string kind = argc > 5 ? argv[5] : "420";
        if (kind == "444") o.h0 = o.v0 = 1;
        if (kind == "422") o.v0 = 1;
        if (kind == "grey") o.grey = true;
        if (kind == "progressive") o.progressive = true;
        // Checked after parsing; atoi answers 0 for text that isn't a number, which the lower
        // bounds catch.
        if (o.width < 1 || o.height < 1 || o.quality < 1 || o.quality > 100) {
            std::fprintf(stderr, "bad size or quality\n");
            return 2;
        }
        if (!writeFile(argv[1], encode(o))) return 1;
        std::printf("wrote %s (%dx%d, quality %d, %s)\n", argv[1], o.width, o.height, o.quality, kind.c_str());
        return 0;
    }
    std::fprintf(stderr,
                 "usage: %s --fuzz-seeds <dir> | <out.jpg> <width> <height> <quality> [420|422|444|grey|progressive]\n",
                 argv[0]);
    return 2;
}
