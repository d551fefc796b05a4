// JPEG files for the eraser's demo natives: three calls that drive the jpeg
// engine's C interface from start to finish, each with a work buffer of its
// own from the C allocator and file callbacks over the C standard I/O
// library. Nothing survives a call.
//
// Images travel as halcyx_ImageDesc in a format of the jpeg engine's table,
// named alongside; a 4:2:0 picture's planes are those of the jpeg engine,
// which pads width and height to even.
#ifndef OBJECTERASER_JNI_JPEG_GLUE_H
#define OBJECTERASER_JNI_JPEG_GLUE_H

#include <stdint.h>

#include "halcyx_Common.h"

#ifdef __cplusplus
extern "C" {
#endif

// The picture size of a JPEG file, from its header alone. On 0 stores width
// and height; on failure leaves them as they were.
halcyx_Result halcyx_getJpegSize(const char* path, int32_t* width, int32_t* height);

// Decodes a JPEG file into image, whose width and height become the
// picture's. Plane 0 must point to a block of the format's whole size for
// that picture; planes left null are placed behind it.
halcyx_Result halcyx_read_jpeg(halcyx_ImageDesc* image, const char* path, const char* format);

// Encodes image (its size and planes, in the named format) into a JPEG file
// of 8 x 8 MCUs, three components, the highest quality.
halcyx_Result halcyx_write_jpeg(const halcyx_ImageDesc* image, const char* path, const char* format);

#ifdef __cplusplus
}

namespace jpegglue {

// Work-buffer bytes of the glue's runs: decodes are sized for pictures of up
// to 4000 x 3000 whatever the file holds; encodes for the image itself.
// Answer 0 or less for a format the engine cannot handle.
int32_t decodeBufferSize(const char* format);
int32_t encodeBufferSize(const char* format, int32_t width, int32_t height);

// halcyx_read_jpeg, refusing (0x80000001, before decoding) a file whose
// picture is not expectedWidth x expectedHeight: a caller that sized the
// planes from an earlier look at the file is safe from a file that changed.
halcyx_Result readJpegOfSize(halcyx_ImageDesc* image, const char* path, const char* format, int32_t expectedWidth,
                             int32_t expectedHeight);

}  // namespace jpegglue

#endif

#endif
