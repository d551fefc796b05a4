// libpng glue of the image converters.
#include "com/util/PngUtil.h"

#include <cstring>

#include "vos/VMem.h"

namespace _tamsu_vi {

namespace {

// libpng's size is narrowed to unsigned long, and this file and line are passed along to CVMem.
png_voidp PngAllocate(png_structp /*png*/, png_alloc_size_t size) {
    return CVMem::Allocate(static_cast<unsigned long>(size), __FILE__, __LINE__);
}

void PngFree(png_structp /*png*/, png_voidp p) { CVMem::Deallocate(p); }

// libpng must not return from its error handler: jump back to the caller.
void PngError(png_structp png, png_const_charp /*message*/) { png_longjmp(png, 1); }

// Warnings are dropped; only errors change the flow.
void PngWarning(png_structp /*png*/, png_const_charp /*message*/) {}

}  // namespace

// Neither the error pointer nor the allocation pointer is needed, since the handlers use only the
// structure.
png_structp VPngCreateReadStruct() {
    return png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning, nullptr, PngAllocate,
                                    PngFree);
}

png_structp VPngCreateWriteStruct() {
    return png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning, nullptr, PngAllocate,
                                     PngFree);
}

void VPngReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
    tagPngMemSource* src = static_cast<tagPngMemSource*>(png_get_io_ptr(png));
    // png_error reaches PngError, which jumps away, so the copy below never runs on a short
    // buffer.
    if (src == nullptr || out == nullptr || length > src->remaining) {
        png_error(png, "read beyond the end of the data");
    }
    std::memcpy(out, src->data, length);
    // The source advances so the next read continues where this one ended.
    src->data += length;
    src->remaining -= length;
}

int png_read_infoEx(png_structp png, png_infop info) {
    if (png == nullptr || info == nullptr) return 0;
    // A libpng error here jumps to the caller's setjmp instead of reaching the return.
    png_read_info(png, info);
    return 1;
}

}  // namespace _tamsu_vi
