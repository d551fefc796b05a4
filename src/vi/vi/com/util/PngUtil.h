// Glue between the image converters and libpng: read and write structures
// that allocate through CVMem and report errors only through the
// structure's jump buffer (nothing printed), a reader over a buffer in
// memory that never reads past its end, and the header reader.
#ifndef VI_COM_UTIL_PNGUTIL_H
#define VI_COM_UTIL_PNGUTIL_H

#include <png.h>

#include <cstddef>

namespace _tamsu_vi {

// Where the memory reader stands: the next byte and how many are left.
struct tagPngMemSource {
    const unsigned char* data;
    size_t remaining;
};

// A read or write structure made with this header's libpng version, CVMem
// allocation and silent errors (a libpng error jumps back to the caller's
// setjmp); null without memory.
png_structp VPngCreateReadStruct();
png_structp VPngCreateWriteStruct();

// Reads through a tagPngMemSource set as the structure's io pointer with
// png_set_read_fn. A request for more bytes than are left raises a libpng
// error (it never copies beyond the buffer).
void VPngReadFromMemory(png_structp png, png_bytep out, png_size_t length);

// Reads the signature and every chunk up to the first image data chunk, as
// png_read_info does; 1, or 0 for a null argument.
int png_read_infoEx(png_structp png, png_infop info);

}  // namespace _tamsu_vi

#endif  // VI_COM_UTIL_PNGUTIL_H
