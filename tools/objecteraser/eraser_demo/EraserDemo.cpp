// Demo of the object eraser through its public C interface: makes a burst of
// five photos of one scene with an object that moves from photo to photo,
// erases the object and writes the base photo, the other photos and the
// result as PNG files that a person can compare. Given two photographs, the
// scene is the first, shifted a few pixels per photo as a hand-held burst
// would be, and the object a cut-out of the second; otherwise both are
// generated.
//
// Usage: eraser_demo <output folder> [<scene.png> <cut-out.png>]
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "EraserBurst.h"
#include "halcyx_ObjectEraser.h"

namespace {

// Saturates to the byte range, since the YUV conversion below can overshoot: 300 becomes 255 and
// -5 becomes 0.
uint8_t clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// BT.601 YUV to RGB for viewing.
bool writePng(const std::string& path, const eraserburst::Photo& photo) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back here, so this branch frees both structs, closes the
    // file and answers false.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, photo.width, photo.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // One packed RGB row, three bytes per pixel, reused for every line of the photo.
    std::vector<uint8_t> row(static_cast<size_t>(photo.width) * 3);
    for (int32_t y = 0; y < photo.height; ++y) {
        for (int32_t x = 0; x < photo.width; ++x) {
            // U and V are centred on 128, so a neutral chroma of 128 adds nothing to any channel.
            const int Y = photo.y(x, y), U = photo.u(x, y) - 128, V = photo.v(x, y) - 128;
            // Coefficients are scaled by 1024: with Y 100 and V 200 (72 after centring), red is
            // 100 + (1436 * 72 >> 10) = 100 + 100 = 200, and green below is 100 - (731 * 72 >> 10)
            // = 100 - 51 = 49.
            row[3 * x] = clamp(Y + (1436 * V >> 10));
            row[3 * x + 1] = clamp(Y - ((352 * U + 731 * V) >> 10));
            row[3 * x + 2] = clamp(Y + (1815 * U >> 10));
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The result of fclose is returned, so a failed final flush counts as a failed write.
    return std::fclose(file) == 0;
}

// Reads a PNG file as 8-bit RGB; false when it cannot.
bool readPng(const std::string& path, eraserburst::Picture* picture) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    // Warnings (such as a photograph's colour profile it does not check) are not failures.
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, [](png_structp, png_const_charp) {});
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    // These transforms must sit between png_read_info and png_read_update_info: palette and
    // low-bit grey become 8 bits, 16-bit samples become 8, alpha is dropped and grey becomes RGB.
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_read_update_info(png, info);
    picture->width = static_cast<int32_t>(png_get_image_width(png, info));
    picture->height = static_cast<int32_t>(png_get_image_height(png, info));
    picture->rgb.assign(3u * picture->width * picture->height, 0);
    // A row span other than three bytes per pixel jumps to the setjmp branch above, which frees
    // everything and answers false, before any row is read into the buffer.
    if (png_get_rowbytes(png, info) != 3u * picture->width) longjmp(png_jmpbuf(png), 1);
    // Each row is read straight into its place in the picture, 3 * width * y bytes from the start.
    for (int32_t y = 0; y < picture->height; ++y) png_read_row(png, &picture->rgb[3u * picture->width * y], nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return true;
}

// Prints the failing step with its result code as eight hex digits and gives 1 as the exit status.
int fail(const char* what, int32_t code) {
    std::fprintf(stderr, "%s failed: 0x%08X\n", what, static_cast<unsigned>(code));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // The output folder comes either alone or with both photographs; a wrong count exits with 2.
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: %s <output folder> [<scene.png> <cut-out.png>]\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    const int32_t width = 640, height = 480, count = 5;
    const char* format = "YVU420_SEMIPLANAR";
    eraserburst::BurstPlan plan = eraserburst::standardPlan(width, height, format, count, 64);
    // Both photographs go into the plan before makeBurst runs, so the burst is built from them.
    if (argc == 4 && (!readPng(argv[2], &plan.scenePhoto) || !readPng(argv[3], &plan.objectPhoto))) {
        std::fprintf(stderr, "cannot read the photographs %s and %s\n", argv[2], argv[3]);
        return 1;
    }
    eraserburst::Photo clean;
    // makeBurst also fills clean, the scene without the object, which the luma comparison further
    // down uses as its reference.
    std::vector<eraserburst::Photo> burst = eraserburst::makeBurst(plan, &clean);
    std::printf("%s\n", halcyx_ObjectEraser_getVersion());
    std::printf("burst: %d photos of %dx%d %s of %s, shifted by up to 8 pixels, with %s of 64x64 moving\n", count,
                width, height, format, argc == 4 ? argv[2] : "a generated scene",
                argc == 4 ? "a cut-out of the second photograph" : "a flat object");

    // The size is asked for with the same width, height, format and count that initialize gets.
    const int32_t size = halcyx_ObjectEraser_getBufferSize(width, height, format, count);
    std::vector<uint8_t> buffer(static_cast<size_t>(size));
    void* cell = nullptr;
    int32_t r = halcyx_ObjectEraser_initialize(&cell, buffer.data(), size, width, height, format, count);
    if (r != HALCYX_RESULT_OK) return fail("initialize", r);
    std::printf("work buffer: %d bytes\n", size);

    // The calls run in this order: start with the base photo, addImage for each other photo,
    // detect, getObjectRects, render for each other photo, getOutputImage, finalize. Any result
    // other than OK exits with 1, without calling finalize.
    halcyx_ImageDesc base = burst[0].desc();
    if ((r = halcyx_ObjectEraser_start(&cell, &base)) != HALCYX_RESULT_OK) return fail("start", r);
    for (int32_t k = 1; k < count; ++k) {
        halcyx_ImageDesc d = burst[k].desc();
        if ((r = halcyx_ObjectEraser_addImage(&cell, &d)) != HALCYX_RESULT_OK) return fail("addImage", r);
    }
    if ((r = halcyx_ObjectEraser_detect(&cell)) != HALCYX_RESULT_OK) return fail("detect", r);
    halcyx_IntRect rects[20];
    int32_t found = 0;
    // Room for 20 rectangles is offered; found receives how many were filled.
    if ((r = halcyx_ObjectEraser_getObjectRects(&cell, rects, 20, &found)) != HALCYX_RESULT_OK) {
        return fail("getObjectRects", r);
    }
    // The printed corners are inclusive: left 100 and width 64 give a right edge of 163.
    const eraserburst::Rect& object = plan.objects[0];
    std::printf("object in the base photo at (%d, %d)-(%d, %d); eraser found %d:\n", object.left, object.top,
                object.left + object.width - 1, object.top + object.height - 1, found);
    for (int32_t i = 0; i < found; ++i) {
        std::printf("  (%d, %d)-(%d, %d)\n", rects[i].left, rects[i].top, rects[i].right, rects[i].bottom);
    }
    // render runs once for each photo except the base, k = 1 to 4 when count is 5.
    for (int32_t k = 1; k < count; ++k) {
        halcyx_ImageDesc d = burst[k].desc();
        if ((r = halcyx_ObjectEraser_render(&cell, &d)) != HALCYX_RESULT_OK) return fail("render", r);
    }
    eraserburst::Photo result;
    // The result is allocated with the burst's size and format before getOutputImage fills it
    // through its descriptor.
    eraserburst::allocate(&result, width, height, format);
    halcyx_ImageDesc d = result.desc();
    if ((r = halcyx_ObjectEraser_getOutputImage(&cell, &d)) != HALCYX_RESULT_OK) return fail("getOutputImage", r);
    if ((r = halcyx_ObjectEraser_finalize(&cell)) != HALCYX_RESULT_OK) return fail("finalize", r);

    // Both figures are measured over the object's rectangle against clean; the lower the figure,
    // the closer that area is to the scene without the object.
    std::printf(
        "mean luma difference (0 to 255) over the object's place to the scene without it: base photo %.1f, "
        "result %.1f\n",
        eraserburst::meanLumaDifference(burst[0], clean, object),
        eraserburst::meanLumaDifference(result, clean, object));

    // && stops at the first failed write, and the loop also ends once ok is false, so files after
    // a failure are never attempted.
    bool ok = writePng(out + "/base.png", burst[0]) && writePng(out + "/result.png", result);
    for (int32_t k = 1; k < count && ok; ++k) ok = writePng(out + "/photo_" + std::to_string(k) + ".png", burst[k]);
    if (!ok) {
        std::fprintf(stderr, "cannot write the PNG files to %s\n", out.c_str());
        return 1;
    }
    std::printf(
        "wrote %s/base.png (the base photo), %s/result.png (the object erased) and photo_1.png to "
        "photo_%d.png (the rest of the burst)\n",
        out.c_str(), out.c_str(), count - 1);
    return 0;
}
