// Fuzzes the JPM1 map reader: any byte string is read as a map; a map that is
// accepted is written back and read again, and must come back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "JpegMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The vector is static, so the 8 MiB area is allocated once. Both maps and the streams take
    // their memory from the environment built over it.
    static std::vector<uint8_t> buffer(8u << 20);
    hlq_jio_Environment env;
    hlq_jio_construct_Environment(&env, buffer.data(), static_cast<uint32_t>(buffer.size()));
    hlq_jio_IStreamMemory in(&env);
    hlq_jio_IStreamMemory_setMemory(&in, data, data + size);
    hlq_jio_JpegMap map, back;
    hlq_jio_construct_JpegMap(&map, &env);
    hlq_jio_construct_JpegMap(&back, &env);
    // Only maps the reader accepts are written back and compared.
    if (hlq_jio_JpegMap_read(&map, &in) == 0) {
        // The room is three times the input plus 64 bytes. A write that returns nonzero aborts.
        std::vector<uint8_t> out(size * 3 + 64);
        hlq_jio_OStreamMemory os(&env);
        hlq_jio_OStreamMemory_setMemory(&os, out.data(), out.data() + out.size());
        hlq_jio_OStreamMemory_open(&os, "dummy.tmp");
        if (hlq_jio_JpegMap_write(&map, &os) != 0) abort();
        hlq_jio_IStreamMemory again(&env);
        // The second read sees only the bytes the write produced, up to the stream's `tell()`.
        hlq_jio_IStreamMemory_setMemory(&again, out.data(), out.data() + hlq_jio_OStreamMemory_tell(&os));
        if (hlq_jio_JpegMap_read(&back, &again) != 0) abort();
        if (back.groupCount != map.groupCount || back.scanCount != map.scanCount) abort();
        for (int32_t g = 0; g < map.groupCount; ++g) {
            for (int32_t s = 0; s < map.scanCount; ++s) {
                // Entries are stored group by group. With scanCount 3, group 1 scan 2 is at index
                // 5.
                const int32_t i = g * map.scanCount + s;
                if (back.bitPositions[i] != map.bitPositions[i]) abort();
                // Scan 0's state is not compared; only bit positions are checked for it.
                if (s > 0 && back.scanStates[i] != map.scanStates[i]) abort();
            }
            for (int32_t c = 0; c < map.components; ++c) {
                if (back.groups[g].predictors[c] != map.groups[g].predictors[c]) abort();
            }
        }
        // The output stream exists only inside this branch, so it is destructed here.
        hlq_jio_destruct_OStreamMemory(&os);
    }
    hlq_jio_destruct_JpegMap(&map);
    hlq_jio_destruct_JpegMap(&back);
    // The check runs after both maps are destructed, so it sees what they gave back.
    if (!hlq_jio_Heap_checks(&env.heap)) abort();
    return 0;
}
