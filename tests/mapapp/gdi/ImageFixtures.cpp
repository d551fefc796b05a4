/*
 * Builds small JPEG and PNG byte buffers in memory for tests. MakeJpeg drives libjpeg's compressor
 * into a memory destination, filling one scanline at a time from a caller-supplied colour
 * function. MakePng drives libpng with a write callback that appends each block of output to a
 * vector. The two functions share no state: each creates and destroys its own codec structures
 * within one call and returns the encoded bytes by value.
 */
#include "ImageFixtures.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace gditest {

std::vector<uint8_t> MakeJpeg(int w, int h, JpegKind kind, void (*rgb)(int x, int y, uint8_t out[3])) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // libjpeg failures go to the standard error manager, whose default exit routine ends the
    // process rather than returning here, so this function has no failure path.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;
    // libjpeg allocates and grows mem itself; memSize holds the final length only after
    // jpeg_finish_compress, which is why the copy comes at the end.
    jpeg_mem_dest(&cinfo, &mem, &memSize);
    bool gray = kind == JpegKind::kGray;
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = gray ? 1 : 3;
    cinfo.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    // Defaults must follow in_color_space, because jpeg_set_defaults picks the JPEG colour space
    // and component settings from it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    if (kind == JpegKind::kProgressive) jpeg_simple_progression(&cinfo);
    if (kind == JpegKind::kExifOnly) cinfo.write_JFIF_header = FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    // Markers can only be written after jpeg_start_compress and before the first scanline, so the
    // APP1 block goes here, where the JFIF header would otherwise have been.
    if (kind == JpegKind::kExifOnly) {
        static const unsigned char exif[] = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif, sizeof exif);
    }
    // Sized for three bytes per pixel even for grey, where only the first w bytes are filled and
    // passed.
    std::vector<uint8_t> line(static_cast<size_t>(w) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        int y = static_cast<int>(cinfo.next_scanline);
        for (int x = 0; x < w; ++x) {
            uint8_t c[3];
            rgb(x, y, c);
            if (gray)
                line[x] = c[0];
            else
                std::memcpy(&line[static_cast<size_t>(x) * 3], c, 3);
        }
        JSAMPROW row = line.data();
        // One row per call; libjpeg advances next_scanline, which ends the loop after image_height
        // rows.
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> out(mem, mem + memSize);
    // The jpeg_mem_dest buffer is malloc-allocated and left to the caller, so it is released with
    // free once copied.
    free(mem);
    return out;
}

namespace {
// Write callback: libpng hands over each block of encoded output, which is appended to the vector
// registered through png_set_write_fn.
void Append(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
// Output goes to memory, so flushing has nothing to do.
void Flush(png_structp) {}
}  // namespace

std::vector<uint8_t> MakePng(const PngSpec& spec, const std::vector<std::vector<uint8_t>>& rows) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by longjmp back to this point; the structures are destroyed and an
    // empty vector is returned instead of a partial image.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, Append, Flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(spec.width), static_cast<png_uint_32>(spec.height), spec.bitDepth,
                 spec.colourType, spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> pal;
    if (!spec.palette.empty()) {
        // Palette bytes are read as whole triples and one or two trailing bytes are ignored, e.g.
        // 7 bytes give 2 colours.
        for (size_t i = 0; i + 2 < spec.palette.size(); i += 3) {
            png_color c;
            c.red = spec.palette[i];
            c.green = spec.palette[i + 1];
            c.blue = spec.palette[i + 2];
            pal.push_back(c);
        }
        png_set_PLTE(png, info, pal.data(), static_cast<int>(pal.size()));
    }
    png_write_info(png, info);
    std::vector<png_bytep> ptrs;
    // rows must hold at least spec.height rows, each as long as one packed row; libpng takes
    // non-const row pointers, hence the cast.
    for (const auto& r : rows) ptrs.push_back(const_cast<png_bytep>(r.data()));
    png_write_image(png, ptrs.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace gditest
