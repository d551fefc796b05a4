// Fuzzes the jpeg decoder: headers, scan collection and MCU decoding of any
// byte string, into an output format and scale picked by the first byte.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "JpegDec.h"

namespace {

// Eight entries, so `pick % 8` uses the low three bits of the first byte. Bit 2 is also tested for
// the second read offset below, so indices 4 to 7 are always read with that offset at 5.
const int32_t kFormats[] = {
    HLQ_JIO_FMT_RGB888,        HLQ_JIO_FMT_YUV420_SEMIPLANAR, HLQ_JIO_FMT_YUV444_YUV, HLQ_JIO_FMT_RGB565, 9,
    HLQ_JIO_FMT_YUV422_PLANAR, HLQ_JIO_FMT_YUV420_PLANAR,     HLQ_JIO_FMT_BGRA8888};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t pick = data[0];
    ++data;
    --size;
    // The vector is static, so the 6 MiB work area is allocated once per process. A new
    // environment is constructed over it for each input.
    static std::vector<uint8_t> buffer(6u << 20);
    hlq_jio_Environment env;
    hlq_jio_construct_Environment(&env, buffer.data(), static_cast<uint32_t>(buffer.size()));
    // The decoder's own memory comes from the environment's heap. It is handed back before the
    // heap check, so the check covers it too.
    auto* dec = static_cast<hlq_jio_JpegDec*>(hlq_jio_Heap_malloc(&env.heap, sizeof(hlq_jio_JpegDec)));
    hlq_jio_construct_JpegDec(dec, &env);
    hlq_jio_IStreamMemory in(&env);
    hlq_jio_IStreamMemory_setMemory(&in, data, data + size);
    hlq_jio_Image image;
    hlq_jio_construct_Image(&image, &env);
    const int32_t format = kFormats[pick % (sizeof(kFormats) / sizeof(kFormats[0]))];
    // Bits 4 and 5 of the first byte give a scale from 0 to 3. For example, pick 0x35 gives format
    // index 5 and scale 3.
    const int32_t scale = (pick >> 4) & 3;
    // Each step runs only when the previous one returned 0. The MCU product is taken in 64 bits so
    // it cannot wrap before it is compared with the 4096 limit.
    if (hlq_jio_JpegDec_init(dec, 16, 16) == 0 && hlq_jio_JpegDec_header(dec, &in) == 0 &&
        hlq_jio_JpegDec_moveToScanHead(dec) == 0 && hlq_jio_JpegDec_begin(dec, format, scale, 0) == 0 &&
        static_cast<int64_t>(dec->mcusPerRow) * dec->mcuRows <= 4096) {
        // If the image cannot be initialised, read is still called, with a null image.
        const bool output = hlq_jio_Image_init(&image, dec->scaledWidth, dec->scaledHeight, nullptr, format) == 0;
        // Odd offsets put MCUs across the picture's edges.
        hlq_jio_JpegDec_read(dec, output ? &image : nullptr, (pick & 8) ? -3 : 0, (pick & 4) ? 5 : 0);
    }
    // Cleanup runs on every path, whether or not the header or the scan was accepted.
    hlq_jio_JpegDec_end(dec);
    hlq_jio_Image_init(&image, 0, 0, nullptr, 255);
    hlq_jio_destruct_JpegDec(dec);
    hlq_jio_Heap_free(&env.heap, dec);
    // A false heap check traps, so the fuzzer records the input as a crash.
    if (!hlq_jio_Heap_checks(&env.heap)) __builtin_trap();
    return 0;
}
