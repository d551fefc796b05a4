// Records the texture uploads that the code under test makes. Linking this
// object into a test executable puts recording definitions of
// glTexImage2D, glCompressedTexImage2D, glGenTextures and glDeleteTextures
// in front of the driver's: each records the call, then forwards it to the
// driver. Tests read which levels, sizes and formats reached the GL (which
// GL ES 2.0 cannot be asked afterwards), the bytes of small uploads, and
// which texture names were made and deleted.
#ifndef VI_TESTS_SUPPORT_GL_UPLOAD_RECORDER_H
#define VI_TESTS_SUPPORT_GL_UPLOAD_RECORDER_H

#include <cstdint>
#include <vector>

namespace vitest {

struct GlUpload {
    bool compressed = false;
    uint32_t target = 0;
    int32_t level = 0;
    uint32_t internalFormat = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t format = 0;    // uncompressed uploads
    uint32_t type = 0;      // uncompressed uploads
    int32_t imageSize = 0;  // compressed uploads
    // The bytes given, tightly packed: the whole image when it is at most
    // 1 MiB, else none.
    std::vector<uint8_t> bytes;
};

// The uploads since the last reset, in call order.
std::vector<GlUpload> glUploads();
// Texture names made and deleted since the last reset.
std::vector<uint32_t> glTexturesMade();
std::vector<uint32_t> glTexturesDeleted();
void resetGlUploads();

}  // namespace vitest

#endif
