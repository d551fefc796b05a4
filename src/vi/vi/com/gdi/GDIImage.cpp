// JPEG and PNG conversion through libjpeg and libpng.
//
// Both libraries report errors by jumping back to a setjmp in the calling
// function, so the decoders below are written in plain C style: everything
// they must free after such a jump lives in volatile locals, and no object
// with a destructor is created after the setjmp.
#include "com/gdi/GDIImage.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "com/gdi/GDIBitmap.h"
#include "com/gdi/VGDIObject.h"
#include "com/util/PngUtil.h"
#include "vos/VFile.h"
#include "vos/VMem.h"

namespace _tamsu_vi {

namespace {

// Adam7 passes: first column and row, and their steps.
const int kPassXStart[7] = {0, 4, 0, 2, 0, 1, 0};
// Indexed by pass 0 to 6. Pass 1, for example, covers columns 4, 12, 20 and rows 0, 8, 16.
const int kPassXStep[7] = {8, 8, 4, 4, 2, 2, 1};
const int kPassYStart[7] = {0, 0, 4, 0, 2, 0, 1};
const int kPassYStep[7] = {8, 8, 8, 4, 4, 2, 2};

// Widest 32-bit bitmap whose row length fits the bitmap header.
const unsigned kMaxBitmapWidth = 0xFFFF / 4;
// nHeight is 16 bits, so 65535 rows at most. The width limit above comes from the 16-bit row
// length: 16383 pixels x 4 bytes = 65532.
const unsigned kMaxBitmapHeight = 0xFFFF;
// The JPEG decoder's working memory (coefficient buffers of progressive
// images) is kept below this; larger images fail cleanly.
const long kJpegWorkMemory = 256L * 1024 * 1024;
// Largest decoded bitmap. A header costs a few bytes but names the size of
// the buffer made for it, and a JPEG cut short still decodes as a whole
// (grey past its end), so a forged size must be refused before the
// allocation. Map tiles and icons are far below this.
const unsigned long long kMaxBitmapBytes = 256ull * 1024 * 1024;

// Packs an opaque 0xAARRGGBB pixel: (0x12, 0x34, 0x56) gives 0xFF123456.
inline uint32_t Rgb(unsigned r, unsigned g, unsigned b) { return 0xFF000000u | (r << 16) | (g << 8) | b; }

// For palette images v indexes 3-byte RGB entries, and an index past the palette, or no palette,
// gives opaque black. Otherwise v is a grey level scaled from 0..maxValue to 0..255: a 4-bit 7
// becomes 7 * 255 / 15 = 119, and a 1-bit 1 becomes 255.
uint32_t PaletteOrGray(const tagPngRowFormat& f, unsigned v, unsigned maxValue) {
    if (f.colourType == PNG_COLOR_TYPE_PALETTE) {
        if (f.palette == nullptr || static_cast<int>(v) >= f.paletteCount) return Rgb(0, 0, 0);
        const unsigned char* p = f.palette + 3 * v;
        return Rgb(p[0], p[1], p[2]);
    }
    unsigned g = maxValue == 255 ? v : v * 255 / maxValue;
    return Rgb(g, g, g);
}

bool InPass(int pass, unsigned y) {
    // Pass 2 (start 4, step 8) takes rows 4, 12, 20. The start test comes first so the unsigned
    // subtraction cannot wrap.
    return y >= static_cast<unsigned>(kPassYStart[pass]) && (y - kPassYStart[pass]) % kPassYStep[pass] == 0;
}

// Filled by DecodePng. The caller owns buffer, which comes from CVMem, and size counts the colour
// rows plus the alpha plane when hasAlpha is set.
struct PngPixels {
    unsigned char* buffer;  // width x 4 bytes per row, then the alpha plane
    unsigned width;
    unsigned height;
    int hasAlpha;
    size_t size;
};

// Decodes a PNG into 32-bit colour rows and, for RGBA sources, an alpha
// plane after them. 1, or 0 with nothing to free.
int DecodePng(const unsigned char* data, int length, PngPixels* out) {
    out->buffer = nullptr;
    // Fewer than 8 bytes cannot hold the PNG signature.
    if (data == nullptr || length < 8) return 0;
    png_structp png = VPngCreateReadStruct();
    if (png == nullptr) return 0;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return 0;
    }
    tagPngMemSource src = {data, static_cast<size_t>(length)};
    // Volatile so values assigned after setjmp survive the longjmp into the error branch. Both
    // start null, so an early error has nothing of its own to free.
    unsigned char* volatile buffer = nullptr;
    unsigned char* volatile row = nullptr;
    // Every png_error below, and any error libpng raises while reading, lands here; the buffers
    // and read structs are freed and 0 is answered.
    if (setjmp(png_jmpbuf(png))) {
        CVMem::Deallocate(buffer);
        CVMem::Deallocate(row);
        png_destroy_read_struct(&png, &info, nullptr);
        return 0;
    }
    png_set_read_fn(png, &src, VPngReadFromMemory);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, nullptr, 0);
    png_read_infoEx(png, info);
    png_uint_32 w = 0, h = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &bitDepth, &colourType, &interlace, nullptr, nullptr);
    // Makes libpng serve an interlaced image as seven passes of h rows each, which the interlaced
    // loop below relies on.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    tagPngRowFormat format;
    // No transforms are set, so this is the file's own bits per pixel: 8 for 8-bit palette or
    // grey, 16 for 8-bit grey with alpha, 24 for RGB, 32 for RGBA.
    format.pixelDepth = bitDepth * png_get_channels(png, info);
    format.colourType = colourType;
    format.palette = nullptr;
    format.paletteCount = 0;
    png_colorp palette = nullptr;
    int paletteCount = 0;
    if (png_get_PLTE(png, info, &palette, &paletteCount) != 0) {
        format.palette = reinterpret_cast<const unsigned char*>(palette);
        format.paletteCount = paletteCount;
    }
    // The size must fit the 16-bit bitmap header fields. It is refused through png_error so the
    // cleanup above runs.
    if (w == 0 || h == 0 || w > kMaxBitmapWidth || h > kMaxBitmapHeight) png_error(png, "size");
    bool interlaced = interlace != PNG_INTERLACE_NONE;
    // Interlaced images are decoded only with 8-bit single-byte pixels (palette or grey), the one
    // layout Translate2Bits_Interlace handles.
    if (interlaced && format.pixelDepth != 8) png_error(png, "interlaced layout");
    // Only 8-bit RGBA gets an alpha plane. Grey with alpha decodes as grey without one, and 64-bit
    // RGBA fails in Translate2Bits.
    int hasAlpha = colourType == PNG_COLOR_TYPE_RGB_ALPHA && format.pixelDepth == 32;
    size_t pixelBytes = static_cast<size_t>(w) * 4 * h;
    // Example: 100 x 50 RGBA gives 20000 colour bytes and 5000 alpha bytes, 25000 in all. The
    // limit is checked before anything is allocated.
    size_t size = pixelBytes + (hasAlpha ? static_cast<size_t>(w) * h : 0);
    if (size > kMaxBitmapBytes) png_error(png, "too large");
    buffer = static_cast<unsigned char*>(CVMem::Allocate(static_cast<unsigned long>(size), __FILE__, __LINE__));
    // Sized to libpng's row length after the update, which is what png_read_row fills.
    row = static_cast<unsigned char*>(
        CVMem::Allocate(static_cast<unsigned long>(png_get_rowbytes(png, info)), __FILE__, __LINE__));
    if (buffer == nullptr || row == nullptr) png_error(png, "no memory");

    if (!interlaced) {
        for (png_uint_32 y = 0; y < h; ++y) {
            png_read_row(png, row, nullptr);
            // Colour row y sits at y * w * 4 and its alpha row at pixelBytes + y * w, so the alpha
            // plane is w x h bytes, top-down, after all colour rows.
            uint32_t* words = reinterpret_cast<uint32_t*>(buffer + static_cast<size_t>(y) * w * 4);
            int ok = hasAlpha ? Translate2BitsAlpha(format, row, static_cast<int>(w), words,
                                                    buffer + pixelBytes + static_cast<size_t>(y) * w)
                              : Translate2Bits(format, row, static_cast<int>(w), words);
            if (!ok) png_error(png, "pixel layout");
        }
    } else {
        // Each call hands the row of one pass with its pixels at their
        // columns; rows outside the pass are not read.
        std::memset(buffer, 0, size);
        // Every row is read in every pass to keep in step with libpng, but only rows belonging to
        // the pass are translated.
        for (int pass = 0; pass < 7; ++pass) {
            for (png_uint_32 y = 0; y < h; ++y) {
                png_read_row(png, row, nullptr);
                if (!InPass(pass, y)) continue;
                uint32_t* words = reinterpret_cast<uint32_t*>(buffer + static_cast<size_t>(y) * w * 4);
                Translate2Bits_Interlace(format, row, static_cast<int>(w), pass, words);
            }
        }
    }
    // On success only the row scratch buffer is freed; buffer passes to the caller through out.
    CVMem::Deallocate(row);
    png_destroy_read_struct(&png, &info, nullptr);
    out->buffer = buffer;
    out->width = w;
    out->height = h;
    out->hasAlpha = hasAlpha;
    out->size = size;
    return 1;
}

void PngWriteToFile(png_structp png, png_bytep data, png_size_t length) {
    CVFile* file = static_cast<CVFile*>(png_get_io_ptr(png));
    // A short write raises png_error, which unwinds to WritePng's error branch; that branch closes
    // and removes the file.
    if (file->Write(data, static_cast<unsigned long>(length)) != length) png_error(png, "write");
}

void PngFlushFile(png_structp png) {
    CVFile* file = static_cast<CVFile*>(png_get_io_ptr(png));
    // A failed flush takes the same path.
    if (file->Flush() != 0) png_error(png, "flush");
}

// Writes an RGB PNG from 24- or 32-bit rows; bottomUp rows with R, G, B in
// bytes 0, 1, 2, else top-down rows with R, G, B in bytes 2, 1, 0.
int WritePng(const char* bits, int width, int height, int bitCount, CVString& path, bool bottomUp) {
    // Only 24- and 32-bit rows are accepted. The output is always 8-bit RGB, so a 32-bit source's
    // fourth byte is dropped.
    if (bits == nullptr || width <= 0 || height <= 0 || (bitCount != 24 && bitCount != 32)) return 0;
    // Keeps width * 3 (the scratch row) and width * 4 (the source stride) within 32 bits.
    if (width > 0x7FFFFFF) return 0;
    CVFile file;
    if (!file.Open(path, 0x1004)) return 0;
    png_structp png = VPngCreateWriteStruct();
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        if (png != nullptr) png_destroy_write_struct(&png, nullptr);
        file.Close();
        // Every failure after opening removes the file, so no partial PNG is left at path.
        CVFile::Remove(path);
        return 0;
    }
    // Volatile so the error branch sees the allocated row after the longjmp.
    unsigned char* volatile row = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        CVMem::Deallocate(row);
        png_destroy_write_struct(&png, &info);
        file.Close();
        CVFile::Remove(path);
        return 0;
    }
    png_set_write_fn(png, &file, PngWriteToFile, PngFlushFile);
    // Highest zlib compression level.
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // One output row of 3 bytes per pixel, reused for every row.
    row = static_cast<unsigned char*>(CVMem::Allocate(static_cast<unsigned long>(width) * 3, __FILE__, __LINE__));
    if (row == nullptr) png_error(png, "no memory");
    int bytes = bitCount / 8;
    size_t stride = static_cast<size_t>(width) * bytes;
    for (int y = 0; y < height; ++y) {
        const unsigned char* src =
            reinterpret_cast<const unsigned char*>(bits) + stride * static_cast<size_t>(bottomUp ? height - 1 - y : y);
        unsigned char* dst = row;
        for (int x = 0; x < width; ++x, src += bytes, dst += 3) {
            // Bottom-up rows already hold R, G, B in order. Top-down rows are bitmap pixels with
            // blue in the first byte, so bytes 0 and 2 are swapped.
            if (bottomUp) {
                dst[0] = src[0];
                dst[1] = src[1];
                dst[2] = src[2];
            } else {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
            }
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    CVMem::Deallocate(row);
    png_destroy_write_struct(&png, &info);
    // A failed close also removes the file and answers 0.
    if (file.Close() != 0) {
        CVFile::Remove(path);
        return 0;
    }
    return 1;
}

// mgr must stay the first member. libjpeg keeps only a pointer to it, and JpegErrorExit casts that
// pointer back to the whole struct to reach jump.
struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// Replaces libjpeg's fatal handler with a jump back to the setjmp in TranslateJpeg2BmpData.
void JpegErrorExit(j_common_ptr cinfo) {
    JpegError* err = reinterpret_cast<JpegError*>(cinfo->err);
    longjmp(err->jump, 1);
}

// Discards libjpeg's messages.
void JpegSilent(j_common_ptr /*cinfo*/) {}

}  // namespace

// Expands one PNG row into opaque 32-bit pixels according to its bits per pixel. Answers 0 for
// null pointers, a non-positive width or any other depth, such as 48 or 64.
int Translate2Bits(const tagPngRowFormat& format, const unsigned char* row, int width, uint32_t* out) {
    if (row == nullptr || out == nullptr || width <= 0) return 0;
    int depth = format.pixelDepth;
    switch (depth) {
        case 1:
        case 2:
        case 4: {
            unsigned mask = (1u << depth) - 1;
            for (int x = 0; x < width; ++x) {
                // Sub-byte pixels are packed from the high bit. At depth 2, pixel 5 starts at bit
                // 10: byte 1, shift 8 - 2 - 2 = 4, mask 3.
                unsigned bit = static_cast<unsigned>(x) * depth;
                unsigned shift = 8 - depth - (bit & 7);
                out[x] = PaletteOrGray(format, (row[bit >> 3] >> shift) & mask, mask);
            }
            return 1;
        }
        case 8:
            for (int x = 0; x < width; ++x) out[x] = PaletteOrGray(format, row[x], 255);
            return 1;
        case 16:
            // Grey with alpha, or 16-bit grey: the first byte is the grey.
            for (int x = 0; x < width; ++x) out[x] = Rgb(row[2 * x], row[2 * x], row[2 * x]);
            return 1;
        case 24:
            for (int x = 0; x < width; ++x) out[x] = Rgb(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
            return 1;
        case 32:
            // The fourth byte is alpha and is ignored here; Translate2BitsAlpha writes it.
            for (int x = 0; x < width; ++x) out[x] = Rgb(row[4 * x], row[4 * x + 1], row[4 * x + 2]);
            return 1;
        default:
            return 0;
    }
}

int Translate2BitsAlpha(const tagPngRowFormat& format, const unsigned char* row, int width, uint32_t* out,
                        unsigned char* alpha) {
    // Fills the colour row first, then the alpha row: the fourth byte of each 32-bit pixel, or
    // 0xFF for any other depth.
    if (alpha == nullptr || !Translate2Bits(format, row, width, out)) return 0;
    if (format.pixelDepth == 32) {
        for (int x = 0; x < width; ++x) alpha[x] = row[4 * x + 3];
    } else {
        std::memset(alpha, 0xFF, static_cast<size_t>(width));
    }
    return 1;
}

int Translate2Bits_Interlace(const tagPngRowFormat& format, const unsigned char* row, int width, int pass,
                             uint32_t* out) {
    // Writes only the pass's columns and leaves the rest of out untouched, so the passes that
    // include a row fill it between them. Pass 1 (start 4, step 8) writes columns 4, 12, 20.
    if (row == nullptr || out == nullptr || pass < 0 || pass > 6 || format.pixelDepth != 8) return 0;
    for (int x = kPassXStart[pass]; x < width; x += kPassXStep[pass]) {
        out[x] = PaletteOrGray(format, row[x], 255);
    }
    return 1;
}

// Produces tightly packed top-down rows of output_components bytes per pixel in a caller-owned
// CVMem buffer. On success, length becomes the pixel byte count; on failure null is answered and
// the outputs are left unset.
char* TranslateJpeg2BmpData(char* data, int* length, unsigned int* width, unsigned int* height, int* bitCount) {
    if (data == nullptr || length == nullptr || *length < 10) return nullptr;
    const unsigned char* d = reinterpret_cast<const unsigned char*>(data);
    // Requires the start-of-image marker and the JFIF identifier at offset 6, where a JFIF APP0
    // segment places it; other JPEG streams are refused.
    if (d[0] != 0xFF || d[1] != 0xD8 || std::memcmp(d + 6, "JFIF", 4) != 0) return nullptr;

    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegErrorExit;
    err.mgr.output_message = JpegSilent;
    unsigned char* volatile buffer = nullptr;
    // libjpeg errors jump here through JpegErrorExit, and buffer is freed if it was allocated.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        CVMem::Deallocate(buffer);
        return nullptr;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, const_cast<unsigned char*>(d), static_cast<unsigned long>(*length));
    // Sources whose colour space is RGB are refused outright.
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || cinfo.jpeg_color_space == JCS_RGB) {
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    // Grey is widened to three channels, so grey and YCbCr both come out as 24-bit RGB; other
    // colour spaces keep libjpeg's default output.
    if (cinfo.jpeg_color_space == JCS_GRAYSCALE || cinfo.jpeg_color_space == JCS_YCbCr) {
        cinfo.out_color_space = JCS_RGB;
    }
    // Caps libjpeg's working memory; an image needing more fails through the error jump.
    cinfo.mem->max_memory_to_use = kJpegWorkMemory;
    jpeg_start_decompress(&cinfo);
    unsigned long rowBytes = static_cast<unsigned long>(cinfo.output_width) * cinfo.output_components;
    // The output size is known only after start_decompress. For example, 640 x 480 RGB gives
    // 1920-byte rows and 921600 bytes, checked against the limit before allocating.
    unsigned long long size = static_cast<unsigned long long>(rowBytes) * cinfo.output_height;
    if (size == 0 || size > kMaxBitmapBytes) {
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    buffer = static_cast<unsigned char*>(CVMem::Allocate(static_cast<unsigned long>(size), __FILE__, __LINE__));
    if (buffer == nullptr) {
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    // Each scanline is written straight into its row. A call that returns no line stops the loop,
    // and the partial image is discarded below.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW line = buffer + static_cast<size_t>(cinfo.output_scanline) * rowBytes;
        if (jpeg_read_scanlines(&cinfo, &line, 1) != 1) break;
    }
    if (cinfo.output_scanline < cinfo.output_height) {
        jpeg_destroy_decompress(&cinfo);
        CVMem::Deallocate(buffer);
        return nullptr;
    }
    jpeg_finish_decompress(&cinfo);
    *width = cinfo.output_width;
    *height = cinfo.output_height;
    *bitCount = cinfo.output_components * 8;
    *length = static_cast<int>(size);
    jpeg_destroy_decompress(&cinfo);
    return reinterpret_cast<char*>(buffer);
}

void* TranslatePng2Bmp(unsigned char* data, int* length) {
    // Requires a 32-bit display depth. Pixels and alpha plane are copied into a new bitmap, and
    // the decode buffer is freed whether or not the bitmap was made.
    if (data == nullptr || length == nullptr || CVBitmap::m_iColorDepth != 32) return nullptr;
    PngPixels px;
    if (!DecodePng(data, *length, &px)) return nullptr;
    void* bmp = GDICreateBmpAlpha(static_cast<int>(px.width), static_cast<int>(px.height), 32, px.buffer,
                                  px.hasAlpha ? px.buffer + static_cast<size_t>(px.width) * 4 * px.height : nullptr);
    CVMem::Deallocate(px.buffer);
    return bmp;
}

char* TranslatePng2BmpData(char* data, int* length) {
    if (data == nullptr || length == nullptr) return nullptr;
    PngPixels px;
    if (!DecodePng(reinterpret_cast<unsigned char*>(data), *length, &px)) return nullptr;
    *length = static_cast<int>(px.size);
    return reinterpret_cast<char*>(px.buffer);
}

// Decodes any PNG into top-down rows of 8-bit R, G, B or R, G, B, A using libpng's own transforms.
// Example: a 10 x 10 palette image with transparency reads as 4 channels, 40-byte rows and 400
// bytes.
char* TranslatePng2PngData(char* data, int* length, unsigned int* width, unsigned int* height, int* pixelDepth) {
    if (data == nullptr || length == nullptr || width == nullptr || height == nullptr || pixelDepth == nullptr ||
        *length < 8) {
        return nullptr;
    }
    png_structp png = VPngCreateReadStruct();
    if (png == nullptr) return nullptr;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return nullptr;
    }
    tagPngMemSource src = {reinterpret_cast<const unsigned char*>(data), static_cast<size_t>(*length)};
    unsigned char* volatile buffer = nullptr;
    png_bytep* volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        CVMem::Deallocate(buffer);
        CVMem::Deallocate(rows);
        png_destroy_read_struct(&png, &info, nullptr);
        return nullptr;
    }
    png_set_read_fn(png, &src, VPngReadFromMemory);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, nullptr, 0);
    png_read_infoEx(png, info);
    png_uint_32 w = png_get_image_width(png, info);
    png_uint_32 h = png_get_image_height(png, info);
    // Taken before the transforms are set, so it reports the file's depth, for example 8 for a
    // palette image, although the buffer holds 3 or 4 bytes per pixel.
    int sourceDepth = png_get_bit_depth(png, info) * png_get_channels(png, info);
    // Strip 16-bit samples, unpack small ones, expand palettes, grey and
    // transparency, and turn grey into RGB: R, G, B with optional A.
    png_set_strip_16(png);
    png_set_packing(png);
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    size_t channels = png_get_channels(png, info);
    size_t rowBytes = png_get_rowbytes(png, info);
    // Anything but 3 or 4 packed 8-bit channels is refused, as is a total over the limit, before
    // allocating.
    if (w == 0 || h == 0 || (channels != 3 && channels != 4) || rowBytes != w * channels ||
        static_cast<unsigned long long>(rowBytes) * h > kMaxBitmapBytes) {
        png_error(png, "layout");
    }
    size_t size = rowBytes * h;
    buffer = static_cast<unsigned char*>(CVMem::Allocate(static_cast<unsigned long>(size), __FILE__, __LINE__));
    rows =
        static_cast<png_bytep*>(CVMem::Allocate(static_cast<unsigned long>(h * sizeof(png_bytep)), __FILE__, __LINE__));
    if (buffer == nullptr || rows == nullptr) png_error(png, "no memory");
    // png_read_image fills the rows through this pointer table and runs any interlace passes
    // itself.
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = buffer + static_cast<size_t>(y) * rowBytes;
    png_read_image(png, rows);
    // Only the pointer table is freed; buffer goes to the caller.
    CVMem::Deallocate(rows);
    png_destroy_read_struct(&png, &info, nullptr);
    *length = static_cast<int>(size);
    *width = w;
    *height = h;
    *pixelDepth = sourceDepth;
    return reinterpret_cast<char*>(buffer);
}

int SaveBmp2Png(char* bits, int width, int height, int bitCount, CVString& path) {
    // For top-down rows with the bytes of each pixel in B, G, R order.
    return WritePng(bits, width, height, bitCount, path, false);
}

int SaveBufferBmp2Png(char* bits, int width, int height, int bitCount, CVString& path) {
    // For bottom-up rows with R, G, B in order.
    return WritePng(bits, width, height, bitCount, path, true);
}

}  // namespace _tamsu_vi
