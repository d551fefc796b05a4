/*
 * Decodes a JPEG byte vector inside a fresh work heap and returns the pixels and status in a
 * Decoded value. The decoder is allocated on that heap, then init, header, moveToScanHead and
 * begin run in order, the image is sized to the decoder's scaled dimensions, and read fills it.
 * Each step runs only while the previous one returned 0, so result holds the first failing code.
 * After construction, teardown runs on every path: end, image release, destruction, peak heap
 * recording, then freeing the decoder.
 */
#include "JpegDecodeHelper.h"

#include <new>

namespace jpegfix {

Decoded decode(const std::vector<uint8_t>& jpeg, int32_t format, int32_t scale, uint32_t workSize) {
    Decoded out;
    Work work(workSize);
    auto* dec = static_cast<hlq_jio_JpegDec*>(hlq_jio_Heap_malloc(&work.env.heap, sizeof(hlq_jio_JpegDec)));
    if (!dec) {
        out.result = HALCYX_RESULT_NO_MEMORY;
        return out;
    }
    hlq_jio_construct_JpegDec(dec, &work.env);
    hlq_jio_IStreamMemory stream(&work.env);
    hlq_jio_IStreamMemory_setMemory(&stream, jpeg.data(), jpeg.data() + jpeg.size());
    int32_t r = hlq_jio_JpegDec_init(dec, 16, 16);
    if (r == 0) r = hlq_jio_JpegDec_header(dec, &stream);
    if (r == 0) r = hlq_jio_JpegDec_moveToScanHead(dec);
    if (r == 0) r = hlq_jio_JpegDec_begin(dec, format, scale, 0);
    hlq_jio_Image image;
    hlq_jio_construct_Image(&image, &work.env);
    if (r == 0) r = hlq_jio_Image_init(&image, dec->scaledWidth, dec->scaledHeight, nullptr, format);
    if (r == 0) {
        // Untouched bytes show up as 0xCD.
        hlq_jio_custom_memset(image.plane0, 0xCD,
                              static_cast<int32_t>(hlq_jio_Image_getSize(image.width, image.height, format, 0)));
        r = hlq_jio_JpegDec_read(dec, &image, 0, 0);
    }
    out.result = r;
    if (r == 0) {
        out.width = image.width;
        out.height = image.height;
        out.format = format;
        out.paddedWidth = image.paddedWidth;
        const int64_t size = hlq_jio_Image_getSize(image.width, image.height, format, 0);
        // The bytes are copied out, so nothing in the result points into the local heap after
        // return.
        out.bytes.assign(image.plane0, image.plane0 + size);
        if (image.plane1) out.planeOffset[1] = image.plane1 - image.plane0;
        if (image.plane2) out.planeOffset[2] = image.plane2 - image.plane0;
    }
    hlq_jio_JpegDec_end(dec);
    // Size 0 with format 255 releases the image's block.
    hlq_jio_Image_init(&image, 0, 0, nullptr, 255);
    hlq_jio_destruct_JpegDec(dec);
    out.peakHeap = hlq_jio_Heap_getMaxUsedSize(&work.env.heap);
    hlq_jio_Heap_free(&work.env.heap, dec);
    return out;
}

}  // namespace jpegfix
