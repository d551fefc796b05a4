/*
 * Test helpers for the jpeg engine. libjpeg is run in memory with setjmp recovery as the reference
 * decoder and encoder. Synthetic RGB pictures are converted with fixed-point YUV formulas into
 * each engine format layout by toFormat and read back by fromFormat. bind wraps a FormatImage's
 * bytes as an engine image, which encodeImage feeds MCU by MCU to the engine's encoder.
 * MemoryFiles exposes a map of named byte vectors through a callback table, with one heap Cell
 * holding the state of each open file.
 */
#include "EngineSupport.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <jpeglib.h>

#include "JioImageConvert.h"
#include "JioStream.h"
#include "JpegEnc.h"
#include "JpegMap.h"

namespace enginetest {

namespace {

// mgr must stay the first member, so the jpeg_error_mgr pointer libjpeg holds can be cast back to
// the whole ErrorJump.
struct ErrorJump {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// Replaces libjpeg's error_exit, which would end the process, with a jump back to the caller's
// setjmp, which then returns 1.
void onError(j_common_ptr cinfo) { longjmp(reinterpret_cast<ErrorJump*>(cinfo->err)->jump, 1); }

uint8_t clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace

Rgb decodeWithLibjpeg(const std::vector<uint8_t>& jpeg) {
    jpeg_decompress_struct cinfo;
    ErrorJump err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = onError;
    // Reached a second time only through onError; the half-built object is destroyed before the
    // exception leaves.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        throw std::runtime_error("libjpeg could not decode");
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Forcing RGB output makes grey files come out as three equal channels.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    Rgb out;
    out.width = static_cast<int>(cinfo.output_width);
    out.height = static_cast<int>(cinfo.output_height);
    out.px.resize(static_cast<size_t>(out.width) * out.height * 3);
    // Rows are read one at a time, each placed at the current output scanline's offset in px.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.px.data() + static_cast<size_t>(cinfo.output_scanline) * out.width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

std::vector<uint8_t> encodeWithLibjpeg(const Rgb& rgb, int quality, bool progressive) {
    jpeg_compress_struct cinfo;
    ErrorJump err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = onError;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        // jpeg_mem_dest may have allocated out before the failure, so it is freed here as well.
        free(out);
        throw std::runtime_error("libjpeg could not encode");
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(rgb.width);
    cinfo.image_height = static_cast<JDIMENSION>(rgb.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // Defaults must be set before the quality, and TRUE forces baseline quantisation tables.
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // JSAMPROW is a non-const pointer type, hence the const_cast over the caller's pixels.
        JSAMPROW row = const_cast<uint8_t*>(rgb.px.data()) + static_cast<size_t>(cinfo.next_scanline) * rgb.width * 3;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&cinfo);
    free(out);
    return bytes;
}

// Mean squared error over every channel byte; different sizes give 0 and identical pictures give
// 99 in place of infinity. Every byte off by 1 gives mse 1 and 10 * log10(65025), about 48.1 dB.
double psnr(const Rgb& a, const Rgb& b) {
    if (a.width != b.width || a.height != b.height) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.px.size(); ++i) {
        const double d = static_cast<double>(a.px[i]) - b.px[i];
        sum += d * d;
    }
    if (sum == 0) return 99;
    const double mse = sum / static_cast<double>(a.px.size());
    return 10 * std::log10(255.0 * 255.0 / mse);
}

// fx and fy run from 0 to 1 across the picture; a width or height of 1 divides by 1 so there is no
// division by zero. Red rises left to right, green falls top to bottom, and blue follows fx * fy
// with a small sine ripple along x.
Rgb gradient(int width, int height) {
    Rgb g;
    g.width = width;
    g.height = height;
    g.px.resize(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double fx = static_cast<double>(x) / (width > 1 ? width - 1 : 1);
            const double fy = static_cast<double>(y) / (height > 1 ? height - 1 : 1);
            uint8_t* p = &g.px[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = clamp255(static_cast<int>(30 + 190 * fx));
            p[1] = clamp255(static_cast<int>(220 - 170 * fy));
            p[2] = clamp255(static_cast<int>(60 + 120 * fx * fy + 20 * std::sin(x * 0.05)));
        }
    }
    return g;
}

// The same seed always gives the same picture: a linear congruential state advances once per
// pixel, in row order.
Rgb photo(int width, int height, unsigned seed) {
    Rgb g;
    g.width = width;
    g.height = height;
    g.px.resize(static_cast<size_t>(width) * height * 3);
    unsigned r = seed * 2654435761u + 7;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            r = r * 1103515245u + 12345u;
            // Bits from 16 up of the state give noise in the range -4 to 4.
            const int noise = static_cast<int>((r >> 16) % 9) - 4;
            const double fx = static_cast<double>(x) / (width > 1 ? width - 1 : 1);
            const double fy = static_cast<double>(y) / (height > 1 ? height - 1 : 1);
            // Tiles 37 wide and 23 high whose index sum is a multiple of 7 get brighter red and
            // darker blue, giving hard edges.
            const bool edge = ((x / 37) + (y / 23)) % 7 == 0;
            uint8_t* p = &g.px[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = clamp255(static_cast<int>(50 + 160 * fx + 25 * std::sin(y * 0.02)) + noise + (edge ? 40 : 0));
            p[1] = clamp255(static_cast<int>(190 - 110 * fy + 20 * std::cos(x * 0.015)) + noise);
            p[2] = clamp255(static_cast<int>(80 + 100 * fx * fy) + noise - (edge ? 45 : 0));
        }
    }
    return g;
}

// Fixed point with 15 fractional bits; the constant terms fold in the 128 chroma offset. With u =
// v = 128, 45941 * 128 = 5880448 and 58065 * 128 = 7432320, so every channel equals y and neutral
// chroma gives grey.
void yuvToRgb(int y, int u, int v, uint8_t* rgb) {
    rgb[0] = clamp255(y + ((45941 * v - 5880448) >> 15));
    rgb[1] = clamp255(y - ((11272 * u + 23396 * v - 4437504) >> 15));
    rgb[2] = clamp255(y + ((58065 * u - 7432320) >> 15));
}

// The luma weights add up to 32768 and each chroma row's weights add up to 0, so r = g = b = 100
// gives Y 100 and U = V = 128, which yuvToRgb turns back into 100, 100, 100.
void rgbToYuv(int r, int g, int b, uint8_t* yuv) {
    yuv[0] = clamp255((9798 * r + 19235 * g + 3735 * b) >> 15);
    yuv[1] = clamp255(((-5538 * r - 10846 * g + 16384 * b) >> 15) + 128);
    yuv[2] = clamp255(((16384 * r - 13730 * g - 2654 * b) >> 15) + 128);
}

// The image points into bytes, so bytes must not be resized or freed while the image is in use.
void FormatImage::bind(hlq_jio_Image* image, hlq_jio_Environment* env) {
    hlq_jio_construct_Image(image, env);
    uint8_t* base = bytes.data();
    if (hlq_jio_Image_isYuvPlanar(format)) {
        void* planes[3] = {base, base + offset[1], base + offset[2]};
        hlq_jio_Image_init(image, width, height, planes, format);
    } else if (hlq_jio_Image_isYuvSemiplanar(format) || hlq_jio_Image_isYvuSemiplanar(format)) {
        void* planes[2] = {base, base + offset[1]};
        hlq_jio_Image_init(image, width, height, planes, format);
    } else {
        hlq_jio_Image_init(image, width, height, base, format);
    }
}

FormatImage toFormat(const Rgb& rgb, int32_t f) {
    FormatImage out;
    out.format = f;
    out.width = rgb.width;
    out.height = rgb.height;
    const int w = rgb.width, h = rgb.height;
    // Widths and heights rounded up to even, e.g. 5 becomes 6, for formats whose chroma covers
    // pixel pairs or 2 x 2 blocks.
    const int w2 = (w + 1) & ~1, h2 = (h + 1) & ~1;
    // The sizes reported for indices 0, 1 and 2 give the total length and the plane offsets, with
    // the planes laid back to back.
    out.bytes.assign(static_cast<size_t>(hlq_jio_Image_getSize(w, h, f, 0)), 0);
    out.offset[1] = hlq_jio_Image_getSize(w, h, f, 1);
    out.offset[2] = out.offset[1] + hlq_jio_Image_getSize(w, h, f, 2);
    // Coordinates past the picture clamp to the last column or row, so padding pixels repeat the
    // edge.
    auto yuvAt = [&](int x, int y, uint8_t* yuv) {
        x = x < w ? x : w - 1;
        y = y < h ? y : h - 1;
        rgbToYuv(rgb.at(x, y, 0), rgb.at(x, y, 1), rgb.at(x, y, 2), yuv);
    };
    uint8_t* b = out.bytes.data();
    // Formats 14, 15 and 17 halve chroma vertically and need an even row count; 4 to 17 all pad
    // columns to even.
    for (int y = 0; y < (f == 14 || f == 15 || f == 17 ? h2 : h); ++y) {
        for (int x = 0; x < (f >= 4 && f <= 17 ? w2 : w); ++x) {
            const int sx = x < w ? x : w - 1, sy = y < h ? y : h - 1;
            const int r = rgb.at(sx, sy, 0), g = rgb.at(sx, sy, 1), bl = rgb.at(sx, sy, 2);
            uint8_t yuv[3];
            yuvAt(x, y, yuv);
            uint8_t cyuv[3];  // chroma of the pair (or 2 x 2) this pixel belongs to
            // Chroma is taken from the top-left pixel of its pair or 2 x 2 block, not averaged.
            yuvAt(x & ~1, (f == 14 || f == 15 || f == 17) ? (y & ~1) : y, cyuv);
            const size_t i = static_cast<size_t>(y) * w + x;
            switch (f) {
                case 0: {
                    // Five bits of red, six of green and five of blue, stored low byte first.
                    const uint32_t word = ((r >> 3) << 11) | ((g >> 2) << 5) | (bl >> 3);
                    b[i * 2] = static_cast<uint8_t>(word), b[i * 2 + 1] = static_cast<uint8_t>(word >> 8);
                    break;
                }
                case 1:
                    b[i * 3] = r, b[i * 3 + 1] = g, b[i * 3 + 2] = bl;
                    break;
                case 3:
                    b[i * 4] = bl, b[i * 4 + 1] = g, b[i * 4 + 2] = r, b[i * 4 + 3] = 255;
                    break;
                case 18:
                    b[i * 3] = yuv[0], b[i * 3 + 1] = yuv[1], b[i * 3 + 2] = yuv[2];
                    break;
                case 4:
                case 5:
                case 6:
                case 7:
                case 8:
                case 9:
                case 10:
                case 11: {
                    int32_t y0, y1, u, v;
                    hlq_jio_ImageYuv422Interleaved_getYuvIndex(&y0, &y1, &u, &v, f);
                    // Each pixel pair shares one 4-byte group, with byte positions from
                    // getYuvIndex. For w = 5 (w2 = 6), pixel (3, 1) falls in group (6 + 3) / 2 =
                    // 4, bytes 16 to 19, and its odd x fills the second luma slot.
                    uint8_t* grp = b + ((static_cast<size_t>(y) * w2 + x) / 2) * 4;
                    grp[(x & 1) ? y1 : y0] = yuv[0];
                    grp[u] = cyuv[1], grp[v] = cyuv[2];
                    break;
                }
                case 12:
                case 14: {
                    const int cy = f == 14 ? y / 2 : y;
                    // Luma rows are w2 bytes; each chroma plane has w2 / 2 bytes a row, and format
                    // 14 shares one chroma row between two luma rows.
                    b[static_cast<size_t>(y) * w2 + x] = yuv[0];
                    b[out.offset[1] + static_cast<size_t>(cy) * (w2 / 2) + x / 2] = cyuv[1];
                    b[out.offset[2] + static_cast<size_t>(cy) * (w2 / 2) + x / 2] = cyuv[2];
                    break;
                }
                case 13:
                case 15:
                case 16:
                case 17: {
                    const int cy = (f == 15 || f == 17) ? y / 2 : y;
                    const bool vu = f == 16 || f == 17;
                    b[static_cast<size_t>(y) * w2 + x] = yuv[0];
                    // One interleaved chroma plane with w2 bytes a row (two bytes a pair); formats
                    // 16 and 17 store V before U.
                    uint8_t* pair = b + out.offset[1] + static_cast<size_t>(cy) * w2 + (x & ~1);
                    pair[0] = vu ? cyuv[2] : cyuv[1];
                    pair[1] = vu ? cyuv[1] : cyuv[2];
                    break;
                }
                default:
                    break;
            }
        }
    }
    return out;
}

// Only the visible width x height is read; padding columns and rows are ignored.
Rgb fromFormat(const FormatImage& im) {
    Rgb out;
    out.width = im.width;
    out.height = im.height;
    out.px.resize(static_cast<size_t>(im.width) * im.height * 3);
    const int w = im.width, w2 = (w + 1) & ~1;
    const int f = im.format;
    const uint8_t* b = im.bytes.data();
    for (int y = 0; y < im.height; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &out.px[(static_cast<size_t>(y) * w + x) * 3];
            const size_t i = static_cast<size_t>(y) * w + x;
            // Formats not handled below keep Y 0 and neutral chroma, which yuvToRgb turns into
            // black.
            int Y = 0, U = 128, V = 128;
            bool yuv = true;
            switch (f) {
                case 0: {
                    const uint32_t word = b[i * 2] | (b[i * 2 + 1] << 8);
                    // Each field is widened to 8 bits plus half a step, e.g. a red field of 31
                    // becomes 31 * 8 + 4 = 252.
                    p[0] = static_cast<uint8_t>((word >> 11) * 8 + 4);
                    p[1] = static_cast<uint8_t>(((word >> 5) & 63) * 4 + 2);
                    p[2] = static_cast<uint8_t>((word & 31) * 8 + 4);
                    yuv = false;
                    break;
                }
                case 1:
                    p[0] = b[i * 3], p[1] = b[i * 3 + 1], p[2] = b[i * 3 + 2], yuv = false;
                    break;
                case 3:
                    // Bytes are in B, G, R order; the fourth byte is not read.
                    p[0] = b[i * 4 + 2], p[1] = b[i * 4 + 1], p[2] = b[i * 4], yuv = false;
                    break;
                case 18:
                    Y = b[i * 3], U = b[i * 3 + 1], V = b[i * 3 + 2];
                    break;
                case 4:
                case 5:
                case 6:
                case 7:
                case 8:
                case 9:
                case 10:
                case 11: {
                    int32_t y0, y1, u, v;
                    hlq_jio_ImageYuv422Interleaved_getYuvIndex(&y0, &y1, &u, &v, f);
                    const uint8_t* grp = b + ((static_cast<size_t>(y) * w2 + x) / 2) * 4;
                    Y = grp[(x & 1) ? y1 : y0], U = grp[u], V = grp[v];
                    break;
                }
                case 12:
                case 14: {
                    const int cy = f == 14 ? y / 2 : y;
                    Y = b[static_cast<size_t>(y) * w2 + x];
                    U = b[im.offset[1] + static_cast<size_t>(cy) * (w2 / 2) + x / 2];
                    V = b[im.offset[2] + static_cast<size_t>(cy) * (w2 / 2) + x / 2];
                    break;
                }
                case 13:
                case 15:
                case 16:
                case 17: {
                    const int cy = (f == 15 || f == 17) ? y / 2 : y;
                    const bool vu = f == 16 || f == 17;
                    Y = b[static_cast<size_t>(y) * w2 + x];
                    const uint8_t* pair = b + im.offset[1] + static_cast<size_t>(cy) * w2 + (x & ~1);
                    U = vu ? pair[1] : pair[0];
                    V = vu ? pair[0] : pair[1];
                    break;
                }
                default:
                    break;
            }
            if (yuv) yuvToRgb(Y, U, V, p);
        }
    }
    return out;
}

namespace {

// The state of one file handle: its owner, the name of the file it opened, the read/write position
// and whether it is open.
struct Cell {
    MemoryFiles* fs = nullptr;
    std::string name;
    size_t pos = 0;
    bool open = false;
};

// The alloc and free counters let tests check that every cell handed out is given back.
void* cbAlloc(void* user) {
    static_cast<MemoryFiles*>(user)->cellsAllocated++;
    return new Cell{static_cast<MemoryFiles*>(user), "", 0, false};
}
void cbFree(void* user, void* cell) {
    static_cast<MemoryFiles*>(user)->cellsFreed++;
    delete static_cast<Cell*>(cell);
}
// Reading needs an existing file, while writing creates or truncates it; other modes neither check
// nor truncate. The position starts at 0 in all cases, and the last argument is ignored.
int32_t cbOpen(void* user, const char* path, const char* mode, void* cell, int32_t) {
    MemoryFiles* fs = static_cast<MemoryFiles*>(user);
    Cell* c = static_cast<Cell*>(cell);
    if (mode[0] == 'r' && !fs->files.count(path)) return -1;
    if (mode[0] == 'w') fs->files[path].clear();
    c->name = path;
    c->pos = 0;
    c->open = true;
    fs->opens++;
    return 0;
}
// Only marks the cell closed; the Cell itself is released by cbFree.
int32_t cbClose(void*, void* cell) {
    static_cast<Cell*>(cell)->open = false;
    return 0;
}
int32_t cbRead(void* user, void* buffer, int32_t length, void* cell) {
    Cell* c = static_cast<Cell*>(cell);
    std::vector<uint8_t>& f = static_cast<MemoryFiles*>(user)->files[c->name];
    // 0 means nothing was read: a closed cell, a non-positive length, or a position at or past the
    // end.
    if (!c->open || length <= 0 || c->pos >= f.size()) return 0;
    // Reads stop at the end of the file, e.g. a 10-byte file at position 8 asked for 4 bytes gives
    // 2.
    const size_t n = std::min(static_cast<size_t>(length), f.size() - c->pos);
    std::memcpy(buffer, f.data() + c->pos, n);
    c->pos += n;
    return static_cast<int32_t>(n);
}
int32_t cbWrite(void* user, const void* data, int32_t length, void* cell) {
    Cell* c = static_cast<Cell*>(cell);
    std::vector<uint8_t>& f = static_cast<MemoryFiles*>(user)->files[c->name];
    if (!c->open || length <= 0) return 0;
    // Writing past the end grows the file; after a seek beyond the end, resize fills the gap with
    // zeros.
    if (f.size() < c->pos + length) f.resize(c->pos + length);
    std::memcpy(f.data() + c->pos, data, static_cast<size_t>(length));
    c->pos += static_cast<size_t>(length);
    return length;
}
int32_t cbSeek(void*, void* cell, int32_t offset) {
    // Offsets are absolute; negative ones clamp to 0, and seeking beyond the end is allowed.
    static_cast<Cell*>(cell)->pos = offset < 0 ? 0 : static_cast<size_t>(offset);
    return 0;
}
int32_t cbTell(void*, void* cell) { return static_cast<int32_t>(static_cast<Cell*>(cell)->pos); }

}  // namespace

// Members not set here stay zero from the memset. userData is this object, so the table is valid
// only while this MemoryFiles lives.
halcyx_JpegIoCallbacks MemoryFiles::callbacks() {
    halcyx_JpegIoCallbacks t;
    std::memset(&t, 0, sizeof(t));
    t.userData = this;
    t.allocFileCell = cbAlloc;
    t.freeFileCell = cbFree;
    t.open = cbOpen;
    t.close = cbClose;
    t.read = cbRead;
    t.write = cbWrite;
    t.seek = cbSeek;
    t.tell = cbTell;
    return t;
}

std::vector<uint8_t> encodeImage(const FormatImage& source, int mcuWidth, int mcuHeight, int components, int quality,
                                 std::vector<uint8_t>* mapOut) {
    // A 4 MiB work area from which the environment serves the encoder's and streams' memory.
    std::vector<uint8_t> work(4u << 20);
    hlq_jio_Environment env;
    hlq_jio_construct_Environment(&env, work.data(), static_cast<uint32_t>(work.size()));
    FormatImage copy = source;
    hlq_jio_Image image;
    // The encoder reads the copy's bytes through image, which therefore stays bound to the copy
    // for the whole function.
    copy.bind(&image, &env);
    auto* enc = new hlq_jio_JpegEnc;
    hlq_jio_construct_JpegEnc(enc, &env);
    std::vector<uint8_t> out(static_cast<size_t>(source.width) * source.height * 4 + 4096);
    hlq_jio_OStreamMemory stream(&env);
    hlq_jio_OStreamMemory_setMemory(&stream, out.data(), out.data() + out.size());
    hlq_jio_OStreamMemory_open(&stream, "dummy.tmp");
    hlq_jio_JpegMap map;
    hlq_jio_construct_JpegMap(&map, &env);
    hlq_jio_JpegEnc_init(enc);
    hlq_jio_JpegEnc_begin(enc, source.format, source.width, source.height, mcuWidth, mcuHeight, components, quality);
    // The map is collected only when the caller wants its bytes.
    hlq_jio_JpegEnc_header(enc, &stream, mapOut ? &map : nullptr);
    // begin set the MCU grid; each MCU is written at its pixel origin, row by row, left to right.
    for (int32_t row = 0; row < enc->mcuRows; ++row) {
        for (int32_t col = 0; col < enc->mcuColumns; ++col) {
            hlq_jio_JpegEnc_writeMCU(enc, &image, col * enc->mcuWidth, row * enc->mcuHeight);
        }
    }
    hlq_jio_JpegEnc_end(enc);
    // The output is cut to the number of bytes the encoder reports as written.
    out.resize(static_cast<size_t>(hlq_jio_JpegEnc_getWriteSize(enc)));
    if (mapOut) {
        // The map is serialised into a 1 MiB zeroed buffer, then cut to the stream's final
        // position.
        mapOut->assign(1u << 20, 0);
        hlq_jio_OStreamMemory ms(&env);
        hlq_jio_OStreamMemory_setMemory(&ms, mapOut->data(), mapOut->data() + mapOut->size());
        hlq_jio_OStreamMemory_open(&ms, "dummy.tmp");
        hlq_jio_JpegMap_write(&map, &ms);
        mapOut->resize(static_cast<size_t>(hlq_jio_OStreamMemory_tell(&ms)));
        hlq_jio_destruct_OStreamMemory(&ms);
    }
    hlq_jio_destruct_JpegMap(&map);
    hlq_jio_destruct_JpegEnc(enc);
    delete enc;
    hlq_jio_destruct_OStreamMemory(&stream);
    // Resets image to zero size with format 255 and no planes, so it no longer points at the
    // copy's bytes.
    hlq_jio_Image_init(&image, 0, 0, nullptr, 255);
    return out;
}

}  // namespace enginetest
