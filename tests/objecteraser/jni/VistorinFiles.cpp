// Files of generated photos for the eraser demo natives' tests and benchmark.
#include "VistorinFiles.h"

#include <jpeglib.h>

#include <cmath>
#include <cstdio>

namespace vistorintest {

// The raw file is plane0 followed by plane1, cut or zero-padded to width*height*3/2 bytes. That is
// 115200 for 320x240 and 18 for 4x3, so plane1 bytes past that size are dropped.
std::vector<uint8_t> rawBytes(const eraserburst::Photo& photo) {
    const size_t bytes = static_cast<size_t>(photo.width) * photo.height * 3 / 2;
    std::vector<uint8_t> out(photo.plane0);
    out.insert(out.end(), photo.plane1.begin(), photo.plane1.end());
    out.resize(bytes);
    return out;
}

// The file is closed on every path after it opens. A failing fclose, which flushes buffered bytes,
// also gives false, so a short write never reads as success.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

bool writeJpeg(const std::string& path, const eraserburst::Photo& photo, int quality) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = static_cast<JDIMENSION>(photo.width);
    cinfo.image_height = static_cast<JDIMENSION>(photo.height);
    cinfo.input_components = 3;
    // The samples reach libjpeg already as Y, Cb, Cr, so no colour conversion runs. This must be
    // set before jpeg_set_defaults, which picks the file's colour space and tables from it.
    cinfo.in_color_space = JCS_YCbCr;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // Luma at 2x2 against the default 1x1 chroma makes libjpeg average each 2x2 group's chroma,
    // giving a 4:2:0 file.
    cinfo.comp_info[0].h_samp_factor = 2;
    cinfo.comp_info[0].v_samp_factor = 2;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(photo.width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        const int32_t y = static_cast<int32_t>(cinfo.next_scanline);
        // Each scanline is one interleaved row of per-pixel Y, U, V from the photo's accessors;
        // libjpeg does the chroma downsampling.
        for (int32_t x = 0; x < photo.width; ++x) {
            row[3 * x] = photo.y(x, y);
            row[3 * x + 1] = photo.u(x, y);
            row[3 * x + 2] = photo.v(x, y);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(f) == 0;
}

bool readJpeg(const std::string& path, const std::string& format, eraserburst::Photo* photo) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    // This is set after the header is read and before decompression starts, so the decoder
    // upsamples chroma and returns YCbCr rather than RGB.
    cinfo.out_color_space = JCS_YCbCr;
    jpeg_start_decompress(&cinfo);
    const int32_t w = static_cast<int32_t>(cinfo.output_width), h = static_cast<int32_t>(cinfo.output_height);
    // The photo takes the file's own size, not a requested one, in the layout named by format.
    eraserburst::allocate(photo, w, h, format);
    std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        const int32_t y = static_cast<int32_t>(cinfo.output_scanline);
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&cinfo, rows, 1);
        for (int32_t x = 0; x < w; ++x) {
            // set() stores chroma for the pixel's group; the group's first pixel wins.
            const bool first = (x & 1) == 0 && (y & 1) == 0;
            // Example: pixel (3, 5) is not first. Its group's top-left (2, 4) was written on row
            // 4, so that stored chroma is passed back unchanged.
            const uint8_t u = first ? row[3 * x + 1] : photo->u(x & ~1, y & ~1);
            const uint8_t v = first ? row[3 * x + 2] : photo->v(x & ~1, y & ~1);
            photo->set(x, y, row[3 * x], u, v);
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    return true;
}

double psnrY(const eraserburst::Photo& a, const eraserburst::Photo& b) {
    double sum = 0;
    for (int32_t y = 0; y < a.height; ++y) {
        for (int32_t x = 0; x < a.width; ++x) {
            const double d = static_cast<double>(a.y(x, y)) - b.y(x, y);
            sum += d * d;
        }
    }
    // The mean is taken over a's size, so b must be at least as large. Example: mse 6.5 gives
    // 10*log10(65025/6.5), about 40.0 dB. Identical planes have mse 0, which the log cannot take,
    // so they return 99.
    const double mse = sum / (static_cast<double>(a.width) * a.height);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace vistorintest
