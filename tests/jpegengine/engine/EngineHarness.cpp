/*
 * Runs one whole encode through the engine's C interface into memory and returns the output bytes.
 * It sizes the engine for the chosen function, sets format, settings, input image and output
 * buffers, then processes to the end. The answer code and, on request, the written map bytes go
 * back through the pointer arguments.
 */
#include "EngineHarness.h"

namespace enginetest {

std::vector<uint8_t> engineEncode(const FormatImage& image, const char* format, halcyx_JpegEncodeSettings settings,
                                  int32_t* result, std::vector<uint8_t>* mapOut) {
    // The map-writing function is chosen only when the caller asks for the map; the Engine is
    // sized for that same function, so its buffer fits what is set below.
    const int32_t fn = mapOut ? HALCYX_JPEG_ENCODE_WITH_MAP : HALCYX_JPEG_ENCODE;
    Engine e(format, image.width, image.height, image.width, image.height, fn);
    // desc needs writable plane pointers, so it points into this copy, which lives until the run
    // has ended.
    FormatImage copy = image;
    halcyx_ImageDesc desc{};
    desc.width = image.width;
    desc.height = image.height;
    desc.plane0 = copy.bytes.data();
    // A zero offset for plane 1 is taken as a single-plane format with no second plane.
    desc.plane1 = copy.offset[1] ? copy.bytes.data() + copy.offset[1] : nullptr;
    // Equal offsets for planes 1 and 2 mean the format has no third plane.
    desc.plane2 = copy.offset[2] != copy.offset[1] ? copy.bytes.data() + copy.offset[2] : nullptr;
    // Four bytes a pixel plus 4096 bytes of room, e.g. 48 x 32 gives 10240 bytes.
    std::vector<uint8_t> out(static_cast<size_t>(image.width) * image.height * 4 + 4096);
    std::vector<uint8_t> map(1 << 20);
    // OR-ing the answers makes r nonzero when any step fails, and processing is then skipped.
    int32_t r = halcyx_JpegEngine_setImageFormat(e.handle(), format);
    r |= halcyx_JpegEngine_setEncodeParam(e.handle(), &settings);
    r |= halcyx_JpegEngine_setFunction(e.handle(), fn);
    r |= halcyx_JpegEngine_setInputImage(e.handle(), &desc);
    r |= halcyx_JpegEngine_setOutputData(e.handle(), out.data(), static_cast<int32_t>(out.size()));
    if (mapOut) r |= halcyx_JpegEngine_setOutputMapData(e.handle(), map.data(), static_cast<int32_t>(map.size()));
    r |= halcyx_JpegEngine_start(e.handle());
    if (r == 0) r = e.runToEnd();
    int32_t size = 0, mapSize = 0;
    // Both sizes are read even after a failure; they stay 0 unless the engine fills them.
    halcyx_JpegEngine_getOutputSize(e.handle(), &size);
    halcyx_JpegEngine_getOutputMapSize(e.handle(), &mapSize);
    halcyx_JpegEngine_stop(e.handle());
    if (result) *result = r;
    out.resize(static_cast<size_t>(size));
    if (mapOut) mapOut->assign(map.begin(), map.begin() + mapSize);
    return out;
}

}  // namespace enginetest
