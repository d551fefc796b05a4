/*
 * Keeps the ten inflate slots. Start claims the first free slot with a zeroed raw-inflate z_stream
 * and a global reference to the Java object; Find and End look the object up by identity, and End
 * frees the stream and the reference. InflateChunk runs one inflate step on a found stream and
 * packs both counts and the end flag into one result.
 */
#include "UnzipSlots.h"

#include <algorithm>
#include <cstdlib>

#include "vos/VAllocFault.h"

namespace unzipper {

bool UnzipSlots::Start(JNIEnv* env, jobject receiver) {
    int free = -1;
    for (int i = 0; i < kSlotCount; ++i) {
        if (slots_[i].key == nullptr) {
            free = i;
            break;
        }
    }
    if (free < 0 || receiver == nullptr) return false;

    // Zeroed memory leaves zalloc, zfree and opaque null, so zlib uses its default allocators.
    z_stream* stream = static_cast<z_stream*>(_tamsu_vi::VFaultCalloc(1, sizeof(z_stream)));
    if (stream == nullptr) return false;
    // Negative window bits select raw deflate with no zlib header or trailer and a 2^15-byte
    // window.
    if (inflateInit2(stream, -15) != Z_OK) {
        std::free(stream);
        return false;
    }
    // The reference a native receives is only valid for that call and the
    // same object may arrive under another value next time, so the slot keeps
    // a global reference and is found by object identity.
    jobject key = env->NewGlobalRef(receiver);
    if (key == nullptr) {
        inflateEnd(stream);
        std::free(stream);
        return false;
    }
    slots_[free].key = key;
    slots_[free].stream = stream;
    return true;
}

int UnzipSlots::IndexOf(JNIEnv* env, jobject receiver) const {
    if (receiver == nullptr) return -1;
    for (int i = 0; i < kSlotCount; ++i) {
        if (slots_[i].key != nullptr && env->IsSameObject(slots_[i].key, receiver)) return i;
    }
    return -1;
}

z_stream* UnzipSlots::Find(JNIEnv* env, jobject receiver) const {
    const int i = IndexOf(env, receiver);
    return i < 0 ? nullptr : slots_[i].stream;
}

void UnzipSlots::End(JNIEnv* env, jobject receiver) {
    const int i = IndexOf(env, receiver);
    if (i < 0) return;
    Slot& slot = slots_[i];
    if (slot.stream != nullptr) {
        inflateEnd(slot.stream);
        std::free(slot.stream);
    }
    env->DeleteGlobalRef(slot.key);
    slot.key = nullptr;
    slot.stream = nullptr;
}

UnzipSlots& TheUnzipSlots() {
    static UnzipSlots slots;
    return slots;
}

int64_t InflateChunk(z_stream* stream, const uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t outLength) {
    // Capping both counts at 0xFFFF keeps each within 16 bits of the packed result.
    const uInt inAvail = std::min(inLength, kMaxChunk);
    const uInt outAvail = std::min(outLength, kMaxChunk);
    stream->next_in = const_cast<Bytef*>(in);
    stream->avail_in = inAvail;
    stream->next_out = out;
    stream->avail_out = outAvail;
    const int rc = inflate(stream, Z_SYNC_FLUSH);
    // The stream must not keep pointers into arrays that are released next.
    stream->next_in = nullptr;
    stream->next_out = nullptr;
    if (rc != Z_OK && rc != Z_STREAM_END) return kUnzipFailed;

    const uint32_t consumed = inAvail - stream->avail_in;
    const uint32_t produced = outAvail - stream->avail_out;
    // 300 bytes consumed and 1000 produced give 300 * 65536 + 1000 = 19661800. At the entry's end
    // 2^32 is added, giving 4314629096. Packed results are never negative, so they cannot be
    // mistaken for kUnzipNoStream or kUnzipFailed.
    const uint32_t counts = (consumed << 16) + produced;
    return static_cast<int64_t>(counts) + (rc == Z_STREAM_END ? kUnzipStreamEnd : 0);
}

}  // namespace unzipper
