// Image-to-MCU readers of the baseline encoder: each fills the encoder's
// sample blocks (up to four 8 x 8 luma blocks in MCU raster order and one Cb
// and one Cr block, chroma offset by 128) from one MCU of a source image in its
// own format. RGB sources are converted to YCbCr in Q15 fixed point, YUV
// sources are copied; chroma is brought to the MCU's sampling (4:4:4, 4:2:2,
// 4:2:0 or 4:4:0) by averaging, picking or repeating samples. Samples outside
// the limits are left as they were; the encoder pads the picture's edges.
#ifndef JPEGENGINE_JPEG_ENC_IMAGE_FUNC_H
#define JPEGENGINE_JPEG_ENC_IMAGE_FUNC_H

#include <stdint.h>

#include "JioImage.h"

// (luma blocks: 4 x 64 bytes; Cb block; Cr block; source image; exclusive
// right and bottom limits of what may be read; the MCU's top-left pixel;
// luma blocks across and down, 1 or 2).
using hlq_jio_JpegEncImageFunc = int32_t (*)(uint8_t* yBlocks, uint8_t* cbBlock, uint8_t* crBlock,
                                             const hlq_jio_Image* image, int32_t rightLimit, int32_t bottomLimit,
                                             int32_t x, int32_t y, int32_t hBlocks, int32_t vBlocks);

#define HLQ_JIO_DECLARE_ENC_READER(Name)                                                                             \
    int32_t hlq_jio_JpegEncFunc_fromImage##Name(uint8_t* yBlocks, uint8_t* cbBlock, uint8_t* crBlock,                \
                                                const hlq_jio_Image* image, int32_t rightLimit, int32_t bottomLimit, \
                                                int32_t x, int32_t y, int32_t hBlocks, int32_t vBlocks);

HLQ_JIO_DECLARE_ENC_READER(Rgb565)
HLQ_JIO_DECLARE_ENC_READER(Rgb888)
HLQ_JIO_DECLARE_ENC_READER(Bgra8888)
HLQ_JIO_DECLARE_ENC_READER(Yuv444Yuv)
HLQ_JIO_DECLARE_ENC_READER(Yuv422Interleaved)
HLQ_JIO_DECLARE_ENC_READER(Yuv422Planar)
HLQ_JIO_DECLARE_ENC_READER(Yuv422Semiplanar)
HLQ_JIO_DECLARE_ENC_READER(Yuv420Planar)
HLQ_JIO_DECLARE_ENC_READER(Yuv420Semiplanar)
// The packed readers with whole 4:2:0 MCUs and rows of eight through the
// vector kernels: the same blocks as the readers above.
HLQ_JIO_DECLARE_ENC_READER(Rgb565Vector)
HLQ_JIO_DECLARE_ENC_READER(Rgb888Vector)
HLQ_JIO_DECLARE_ENC_READER(Bgra8888Vector)
HLQ_JIO_DECLARE_ENC_READER(Yuv444YuvVector)

#undef HLQ_JIO_DECLARE_ENC_READER

// The reader for a format number, or null (BGR888 and everything above 18).
hlq_jio_JpegEncImageFunc hlq_jio_JpegEncFunc_readerFor(int32_t format);
// The same with the vector readers where there are some.
hlq_jio_JpegEncImageFunc hlq_jio_JpegEncFunc_vectorReaderFor(int32_t format);

#endif
