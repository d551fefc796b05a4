// Fuzzes the Exif reader with any APP1 payload.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "JioExif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Larger inputs are skipped. This also keeps size within the int32_t it is passed as below.
    if (size > 70000) return 0;
    static std::vector<uint8_t> buffer(2u << 20);
    hlq_jio_Environment env;
    hlq_jio_construct_Environment(&env, buffer.data(), static_cast<uint32_t>(buffer.size()));
    // Five directories, each initialised with its own index. The read fills them through the
    // pointer array `set`.
    hlq_jio_Exif ifd[5];
    hlq_jio_Exif* set[5];
    for (int i = 0; i < 5; ++i) {
        hlq_jio_construct_Exif(&ifd[i], &env);
        hlq_jio_Exif_init(&ifd[i], i, 24);
        set[i] = &ifd[i];
    }
    hlq_jio_IStreamMemory in(&env);
    hlq_jio_IStreamMemory_setMemory(&in, data, data + size);
    int32_t thumbnail[3];
    hlq_jio_Exif_read(set, thumbnail, &in, static_cast<int32_t>(size));
    for (auto& e : ifd) {
        for (int32_t i = 0; i < e.used; ++i) {
            const hlq_jio_ExifData& d = e.entries[i];
            // Reading the last byte of every entry makes any entry data that points outside its
            // allocation show up under the sanitizer.
            if (d.data && d.size > 0 && d.data[d.size - 1] == 0x5A) thumbnail[0] ^= 1;  // touch the value
        }
        hlq_jio_destruct_Exif(&e);
    }
    // After all five are destructed, nearly the whole 2 MiB (less 64 bytes) must be allocatable in
    // one piece. This fails if a read left memory held.
    if (!hlq_jio_Heap_checks(&env.heap) || hlq_jio_Heap_malloc(&env.heap, (2u << 20) - 64) == nullptr) {
        __builtin_trap();  // everything must have been given back
    }
    return 0;
}
