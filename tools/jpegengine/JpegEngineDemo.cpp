// The jpeg engine's demo program: makes a photo-like picture, encodes it with
// the engine into a JPEG file and its JPM1 map (through file callbacks over
// the C standard I/O library, as the object eraser's glue does), decodes it
// into a smaller output, fitted and turned, written as PNG files to look at,
// and re-encodes it at a smaller size under a target file size.
//   jpeg_engine_demo <output folder>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>

#include "halcyx_JpegEngine.h"

namespace {

// File callbacks over stdio: the cell keeps the FILE pointer.
void* cellNew(void*) { return new FILE*(nullptr); }
// The cell only boxes the FILE pointer; freeing it does not close the file, which is left to
// close.
void cellFree(void*, void* cell) { delete static_cast<FILE**>(cell); }
// The FILE pointer, null on failure, is stored in the cell before answering 0 or -1; the last
// argument is not used.
int32_t fileOpen(void*, const char* path, const char* mode, void* cell, int32_t) {
    FILE* f = std::fopen(path, mode);
    *static_cast<FILE**>(cell) = f;
    return f ? 0 : -1;
}
// Works on a cell that was never opened or is already closed, and clears the pointer so a second
// close does nothing.
int32_t fileClose(void*, void* cell) {
    FILE** f = static_cast<FILE**>(cell);
    if (*f) std::fclose(*f);
    *f = nullptr;
    return 0;
}
// Read and write answer the count of bytes moved, which may be short at end of file, and 0 when no
// file is open or the length is not positive.
int32_t fileRead(void*, void* buffer, int32_t length, void* cell) {
    FILE* f = *static_cast<FILE**>(cell);
    return f && length > 0 ? static_cast<int32_t>(std::fread(buffer, 1, static_cast<size_t>(length), f)) : 0;
}
int32_t fileWrite(void*, const void* data, int32_t length, void* cell) {
    FILE* f = *static_cast<FILE**>(cell);
    return f && length > 0 ? static_cast<int32_t>(std::fwrite(data, 1, static_cast<size_t>(length), f)) : 0;
}
// Seeks are only from the start of the file; -1 when no file is open, otherwise fseek's result.
int32_t fileSeek(void*, void* cell, int32_t offset) {
    FILE* f = *static_cast<FILE**>(cell);
    return f ? std::fseek(f, offset, SEEK_SET) : -1;
}
int32_t fileTell(void*, void* cell) {
    FILE* f = *static_cast<FILE**>(cell);
    return f ? static_cast<int32_t>(std::ftell(f)) : -1;
}

halcyx_JpegIoCallbacks stdioCallbacks() {
    halcyx_JpegIoCallbacks t;
    // Zeroed first so any callback member not set below is null.
    std::memset(&t, 0, sizeof(t));
    t.allocFileCell = cellNew;
    t.freeFileCell = cellFree;
    t.open = fileOpen;
    t.close = fileClose;
    t.read = fileRead;
    t.write = fileWrite;
    t.seek = fileSeek;
    t.tell = fileTell;
    return t;
}

// A landscape: sky gradient, a sun, hills and some texture.
std::vector<uint8_t> makePhoto(int w, int h) {
    // Three bytes per pixel, rows top to bottom, the RGB888 layout named to the engine.
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 3);
    unsigned r = 7;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Fixed seed 7, advanced once per pixel, so every run makes the same picture.
            r = r * 1103515245u + 12345u;
            const double fx = static_cast<double>(x) / w, fy = static_cast<double>(y) / h;
            // Rows with fy below this line are sky; at fx = 0 the line is 0.62 + 0.05 * sin(1),
            // about 0.66, so the top two thirds of that column is sky.
            const double hill = 0.62 + 0.08 * std::sin(fx * 9) + 0.05 * std::sin(fx * 23 + 1);
            // The vertical distance is scaled by h / w so the sun is round: the 0.06 radius is
            // 0.06 of the width, 96 pixels across 1600.
            const double sun = std::hypot(fx - 0.75, (fy - 0.22) * h / w);
            double c[3];
            if (fy < hill) {
                c[0] = 90 + 120 * fy, c[1] = 140 + 90 * fy, c[2] = 230 - 30 * fy;
                if (sun < 0.06) c[0] = 255, c[1] = 230, c[2] = 120;
            } else {
                const double t = 20 * std::sin(x * 0.05) * std::cos(y * 0.07);
                c[0] = 60 + t, c[1] = 120 + 60 * (1 - fy) + t, c[2] = 40 + t / 2;
            }
            // Bits 16 and up of r taken mod 9, minus 4, give a noise of -4 to 4, the same for all
            // three channels.
            const int noise = static_cast<int>((r >> 16) % 9) - 4;
            for (int k = 0; k < 3; ++k) {
                const int v = static_cast<int>(c[k]) + noise;
                // Clamped so the hill texture and noise can't wrap a byte.
                px[(static_cast<size_t>(y) * w + x) * 3 + k] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    }
    return px;
}

bool writePng(const std::string& path, const std::vector<uint8_t>& rgb, int w, int h) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // One cleanup path serves failed creation and any later libpng error, which longjmps back to
    // this setjmp.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) {
        png_write_row(png, const_cast<uint8_t*>(rgb.data()) + static_cast<size_t>(y) * w * 3);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Success rests on fclose, so a failed final flush is reported.
    return std::fclose(file) == 0;
}

// Answers -1 when the file can't be opened; used only in the printouts.
long fileSize(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return -1;
    std::fseek(f, 0, SEEK_END);
    const long n = std::ftell(f);
    std::fclose(f);
    return n;
}

// One engine context over a work buffer of the size the interface asks for.
struct Context {
    // The work buffer is sized by the engine for the pixel format, input and output sizes and
    // function; buffer and callbacks are members declared before cell, so they exist before
    // initialize and outlive the engine until the destructor.
    Context(int32_t w, int32_t h, int32_t ow, int32_t oh, int32_t functions)
        : buffer(static_cast<size_t>(halcyx_JpegEngine_getBufferSize("RGB888", w, h, ow, oh, functions))),
          callbacks(stdioCallbacks()) {
        // The result is kept rather than checked; callers OR it into their status so a failed
        // initialize keeps run from being called.
        result = halcyx_JpegEngine_initialize(&cell, buffer.data(), static_cast<int32_t>(buffer.size()), &callbacks);
    }
    // Finalize runs on scope exit, after the callers' stop.
    ~Context() { halcyx_JpegEngine_finalize(&cell); }
    // Process answers 1 while it has more to do; the loop stops on any other value, 0 for done,
    // and lastCalls counts every call including the last, while progress is read and ignored.
    int32_t run() {
        int32_t r, progress, calls = 0;
        do {
            r = halcyx_JpegEngine_process(&cell, &progress);
            ++calls;
        } while (r == 1);
        lastCalls = calls;
        return r;
    }
    std::vector<uint8_t> buffer;
    halcyx_JpegIoCallbacks callbacks;
    void* cell = nullptr;
    int32_t result = -1;
    int32_t lastCalls = 0;
};

bool decodeToPng(const std::string& jpeg, const std::string& png, int ow, int oh, int rotation,
                 const std::string& map = "") {
    // Sized for a 4000 x 3000 input and output, not for the actual file.
    Context c(4000, 3000, 4000, 3000, map.empty() ? HALCYX_JPEG_DECODE : HALCYX_JPEG_DECODE_WITH_MAP);
    // Prefilled with 255 so whatever lies outside the fitted picture stays white.
    std::vector<uint8_t> out(static_cast<size_t>(ow) * oh * 3, 255);  // white around the fitted picture
    halcyx_ImageDesc desc{ow, oh, out.data(), nullptr, nullptr};
    halcyx_JpegDecodeSettings ds{1, rotation, 1};
    // Every setter is called even after one fails; the OR keeps r nonzero so run is skipped, and
    // the printed code is the OR of all failures.
    int32_t r = c.result;
    r |= halcyx_JpegEngine_setDecodeParam(&c.cell, &ds);
    r |= halcyx_JpegEngine_setFunction(&c.cell, map.empty() ? HALCYX_JPEG_DECODE : HALCYX_JPEG_DECODE_WITH_MAP);
    r |= halcyx_JpegEngine_setInputFile(&c.cell, jpeg.c_str(), static_cast<int32_t>(jpeg.size()));
    if (!map.empty()) r |= halcyx_JpegEngine_setInputMapFile(&c.cell, map.c_str(), static_cast<int32_t>(map.size()));
    r |= halcyx_JpegEngine_start(&c.cell);
    int32_t fw = 0, fh = 0, fx = 0, fy = 0;
    // The fitted size and offset are only printed.
    r |= halcyx_JpegEngine_getFitSize(&c.cell, ow, oh, &fw, &fh, &fx, &fy);
    r |= halcyx_JpegEngine_setOutputImage(&c.cell, &desc);
    if (r == 0) r = c.run();
    // Stop is called whether or not run took place.
    halcyx_JpegEngine_stop(&c.cell);
    if (r != 0) {
        std::printf("decode of %s failed: 0x%08x\n", jpeg.c_str(), static_cast<unsigned>(r));
        return false;
    }
    std::printf("decoded %s into %d x %d (picture %d x %d at %d, %d, turn %d) -> %s\n", jpeg.c_str(), ow, oh, fw, fh,
                fx, fy, rotation, png.c_str());
    return writePng(png, out, ow, oh);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const int w = 1600, h = 1200;
    std::printf("%s\n", halcyx_JpegEngine_getVersion());
    std::vector<uint8_t> photo = makePhoto(w, h);
    if (!writePng(dir + "/photo.png", photo, w, h)) return 1;

    // Encode at quality 230 with 4:2:0 MCUs, writing the map beside the JPEG.
    const std::string jpeg = dir + "/photo.jpg", map = dir + "/photo.jpm";
    {
        // The context is sized for exactly the photo, input and output both 1600 x 1200.
        Context c(w, h, w, h, HALCYX_JPEG_ENCODE_WITH_MAP);
        halcyx_ImageDesc desc{w, h, photo.data(), nullptr, nullptr};
        // The last field is the size target, 40000 in the re-encode below and 0 here.
        halcyx_JpegEncodeSettings es{16, 16, 3, 230, 0};
        int32_t r = c.result | halcyx_JpegEngine_setEncodeParam(&c.cell, &es);
        r |= halcyx_JpegEngine_setFunction(&c.cell, HALCYX_JPEG_ENCODE_WITH_MAP);
        r |= halcyx_JpegEngine_setInputImage(&c.cell, &desc);
        r |= halcyx_JpegEngine_setOutputFile(&c.cell, jpeg.c_str(), static_cast<int32_t>(jpeg.size()));
        r |= halcyx_JpegEngine_setOutputMapFile(&c.cell, map.c_str(), static_cast<int32_t>(map.size()));
        r |= halcyx_JpegEngine_start(&c.cell);
        if (r == 0) r = c.run();
        halcyx_JpegEngine_stop(&c.cell);
        if (r != 0) {
            std::printf("encode failed: 0x%08x\n", static_cast<unsigned>(r));
            return 1;
        }
        std::printf(
            "encoded a %d x %d photo at quality 230 of the engine's 1 to 256 (128 keeps the standard quantisation "
            "steps, 256 makes every step 1) -> %s (%ld bytes), map %s (%ld bytes, where each band of MCUs starts, "
            "so that a decode can begin anywhere)\n",
            w, h, jpeg.c_str(), fileSize(jpeg), map.c_str(), fileSize(map));
    }

    // Decode into smaller outputs: fitted into 480 x 480, and turned a quarter
    // clockwise through the map.
    if (!decodeToPng(jpeg, dir + "/decoded_480.png", 480, 480, 0)) return 1;
    // With a map given, decodeToPng picks the with-map function; 360 x 480 with turn 3 is the
    // turned output.
    if (!decodeToPng(jpeg, dir + "/decoded_turned.png", 360, 480, 3, map)) return 1;

    // Re-encode at 800 x 600 under a target of 40000 bytes.
    const std::string small = dir + "/small.jpg";
    {
        // Input 1600 x 1200, output 800 x 600, matching setReencodeOutputSize below.
        Context c(w, h, 800, 600, HALCYX_JPEG_REENCODE_WITH_MAP);
        halcyx_JpegDecodeSettings ds{1, 0, 1};
        // Quality starts at 256, the top of the range the encode message prints; what the engine
        // settled on is read back after the run.
        halcyx_JpegEncodeSettings es{16, 16, 3, 256, 40000};
        int32_t r = c.result | halcyx_JpegEngine_setDecodeParam(&c.cell, &ds);
        r |= halcyx_JpegEngine_setEncodeParam(&c.cell, &es);
        r |= halcyx_JpegEngine_setFunction(&c.cell, HALCYX_JPEG_REENCODE_WITH_MAP);
        r |= halcyx_JpegEngine_setInputFile(&c.cell, jpeg.c_str(), static_cast<int32_t>(jpeg.size()));
        r |= halcyx_JpegEngine_setInputMapFile(&c.cell, map.c_str(), static_cast<int32_t>(map.size()));
        r |= halcyx_JpegEngine_setOutputFile(&c.cell, small.c_str(), static_cast<int32_t>(small.size()));
        r |= halcyx_JpegEngine_setReencodeOutputSize(&c.cell, 800, 600);
        r |= halcyx_JpegEngine_start(&c.cell);
        if (r == 0) r = c.run();
        // Read back before stop, and even on failure, though it is only printed when the re-encode
        // worked.
        halcyx_JpegEncodeSettings used;
        halcyx_JpegEngine_getEncodeParam(&c.cell, &used);
        halcyx_JpegEngine_stop(&c.cell);
        if (r != 0) {
            std::printf("re-encode failed: 0x%08x\n", static_cast<unsigned>(r));
            return 1;
        }
        std::printf(
            "re-encoded to 800 x 600 under 40000 bytes -> %s (%ld bytes; the engine lowered the quality from 256 to "
            "%d to meet the size, in %d process calls)\n",
            small.c_str(), fileSize(small), used.quality, c.lastCalls);
    }
    // The small JPEG is decoded at its own size without a map as a visible check.
    if (!decodeToPng(small, dir + "/small.png", 800, 600, 0)) return 1;
    return 0;
}
