// Any bytes as a JPEG held in memory: decoding never crashes or reads past
// the data, and a decoded buffer holds width x height x components bytes.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "com/gdi/GDIImage.h"
#include "vos/VMem.h"

using namespace _tamsu_vi;

namespace {

struct Err {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

void Exit(j_common_ptr c) { longjmp(reinterpret_cast<Err*>(c->err)->jump, 1); }
void Quiet(j_common_ptr) {}

// Pixels the header announces, 0 when it does not read; keeps the run quick.
uint64_t AnnouncedPixels(const uint8_t* data, size_t size) {
    jpeg_decompress_struct cinfo;
    Err err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = Exit;
    err.mgr.output_message = Quiet;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return 0;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    uint64_t n = static_cast<uint64_t>(cinfo.image_width) * cinfo.image_height;
    jpeg_destroy_decompress(&cinfo);
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0 && AnnouncedPixels(data, size) > (1u << 20)) return 0;
    char* copy = static_cast<char*>(std::malloc(size + 1));
    if (size > 0) std::memcpy(copy, data, size);
    int length = static_cast<int>(size);
    unsigned w = 0, h = 0;
    int bits = 0;
    char* out = TranslateJpeg2BmpData(copy, &length, &w, &h, &bits);
    if (out != nullptr) {
        if (bits % 8 != 0 || static_cast<uint64_t>(length) != static_cast<uint64_t>(w) * h * (bits / 8)) std::abort();
        CVMem::Deallocate(out);
    }
    std::free(copy);
    return 0;
}
