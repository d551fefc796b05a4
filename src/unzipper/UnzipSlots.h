// The inflate streams of libunzipper: a process-wide table of ten slots, each
// tying one Java UnzipProcessor object to one raw-deflate zlib stream, and
// the single inflate step that the unzip native runs on a slot's stream.
// The Java class serialises its calls, so the table takes no lock.
#ifndef UNZIPPER_UNZIPSLOTS_H
#define UNZIPPER_UNZIPSLOTS_H

#include <jni.h>
#include <zlib.h>

#include <cstdint>

namespace unzipper {

// Most bytes one unzip call consumes or produces: the two counts share one
// 32-bit result, 16 bits each, and callers loop until the entry ends.
constexpr uint32_t kMaxChunk = 0xFFFF;

// Results of an inflate step besides the packed counts.
constexpr int64_t kUnzipNoStream = -1;
constexpr int64_t kUnzipFailed = -2;
// Set in an inflate step's result when the entry has ended.
constexpr int64_t kUnzipStreamEnd = int64_t{1} << 32;

class UnzipSlots {
public:
    static constexpr int kSlotCount = 10;

    UnzipSlots() = default;
    UnzipSlots(const UnzipSlots&) = delete;
    UnzipSlots& operator=(const UnzipSlots&) = delete;

    // Opens a raw-deflate stream (32 KB window, no header) for receiver in the
    // first free slot. Returns false and changes nothing when all slots are
    // taken or the stream cannot be set up. A receiver that starts twice holds
    // two slots; only the first is found afterwards.
    bool Start(JNIEnv* env, jobject receiver);

    // Returns the stream of the receiver's first slot, or nullptr when the
    // receiver holds none. Any reference to the same object finds it.
    z_stream* Find(JNIEnv* env, jobject receiver) const;

    // Ends and frees the stream of the receiver's first slot and frees the
    // slot; does nothing when the receiver holds none.
    void End(JNIEnv* env, jobject receiver);

private:
    int IndexOf(JNIEnv* env, jobject receiver) const;

    // One slot: a global reference to the receiver (null when free) and its
    // stream on the native heap.
    struct Slot {
        jobject key;
        z_stream* stream;
    };
    static_assert(sizeof(void*) != 4 || sizeof(Slot) == 8, "slot layout of the target");

    Slot slots_[kSlotCount] = {};
};

// The table shared by every UnzipProcessor of the process.
UnzipSlots& TheUnzipSlots();

// Inflates from in into out with Z_SYNC_FLUSH, each count capped at
// kMaxChunk. Returns (consumed << 16) + produced in the low 32 bits with
// kUnzipStreamEnd added at the entry's end, or kUnzipFailed when zlib reports
// an error (corrupt data, a dictionary request); the stream then stays in
// zlib's error state.
int64_t InflateChunk(z_stream* stream, const uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t outLength);

}  // namespace unzipper

#endif  // UNZIPPER_UNZIPSLOTS_H
