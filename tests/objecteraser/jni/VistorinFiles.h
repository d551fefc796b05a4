// Files of generated photos for the eraser demo natives' tests and
// benchmark: raw YVU 4:2:0 frames and JPEG files made and read by the
// system libjpeg.
#ifndef TESTS_OBJECTERASER_JNI_VISTORIN_FILES_H
#define TESTS_OBJECTERASER_JNI_VISTORIN_FILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "EraserBurst.h"

namespace vistorintest {

// Bytes of a raw frame file (Y, then V and U interleaved) of a photo in the
// "YVU420_SEMIPLANAR" layout.
std::vector<uint8_t> rawBytes(const eraserburst::Photo& photo);
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
// A JPEG file of the photo made by the system libjpeg with 2 x 2 luma
// sampling (4:2:0).
bool writeJpeg(const std::string& path, const eraserburst::Photo& photo, int quality = 95);
// A photo read back from a JPEG file by the system libjpeg as YCbCr, in the
// given layout (chroma taken at each pair's top-left pixel).
bool readJpeg(const std::string& path, const std::string& format, eraserburst::Photo* photo);

// PSNR in dB of the Y planes of two photos of one size.
double psnrY(const eraserburst::Photo& a, const eraserburst::Photo& b);

}  // namespace vistorintest

#endif
