#include "JpegHuffmanEnc.h"

#include "JpegSimd.h"
#include "JpegTables.h"

namespace {

// The typical Huffman tables of the JPEG standard (Annex K): code counts by
// length 1 to 16 and the symbols in code order.
const uint8_t kLumDcCounts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const uint8_t kChromDcCounts[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
const uint8_t kDcSymbols[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

const uint8_t kLumAcCounts[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 125};
const uint8_t kLumAcSymbols[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa,
};

const uint8_t kChromAcCounts[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 119};
const uint8_t kChromAcSymbols[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
    0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
    0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa,
};

void freeBlock(hlq_jio_Environment* env, void* p) {
    if (p) hlq_jio_Heap_free(&env->heap, p);
}

// Gives every symbol its code length from a counts/symbols definition, then
// assigns canonical codes: by length, and within a length by ascending symbol.
int32_t startTable(hlq_jio_JpegHuffmanEnc* t, const uint8_t* counts, const uint8_t* symbols, int32_t symbolCount) {
    if (!t->codes || !t->list) return HALCYX_RESULT_NO_MEMORY;
    hlq_jio_JpegHuffmanEnc_begin(t);
    int32_t k = 0;
    for (int32_t len = 1; len <= 16; ++len) {
        for (int32_t i = 0; i < counts[len - 1] && k < symbolCount; ++i, ++k) t->codes[symbols[k]].length = len;
    }
    // Canonical assignment over the lengths.
    t->count = 0;
    uint32_t code = 0;
    for (int32_t len = 1; len <= 16; ++len) {
        int32_t n = 0;
        for (int32_t s = 0; s < 256; ++s) {
            if (t->codes[s].length != len) continue;
            t->codes[s].code = code++;
            t->list[t->count++] = static_cast<uint8_t>(s);
            ++n;
        }
        t->counts[len - 1] = static_cast<uint8_t>(n);
        code <<= 1;
    }
    for (int32_t s = 0; s < 256; ++s) {
        const hlq_jio_JpegHuffmanEncEntry& e = t->codes[s];
        const int32_t size = s & 15;
        t->packed[s] = e.length ? (e.code << size << 5) | static_cast<uint32_t>(e.length + size) : 0;
    }
    return HALCYX_RESULT_OK;
}

// Number of bits of a magnitude (0 for 0).
inline int32_t bitSize(uint32_t magnitude) { return magnitude ? 32 - __builtin_clz(magnitude) : 0; }

// The bit output's hot state held in locals while a block is coded.
class BitWriter {
public:
    explicit BitWriter(hlq_jio_JpegBitOStream* s)
        : s_(s), acc_(s->accumulator), free_(s->freeBits), wp_(s->writePointer) {}
    ~BitWriter() {
        s_->accumulator = acc_;
        s_->freeBits = free_;
        s_->writePointer = wp_;
    }
    __attribute__((always_inline)) void put(uint32_t value, int32_t n) {
        if (n <= 0) return;
        if (free_ < n) makeRoom();
        acc_ |= (value & ((1u << n) - 1u)) << (free_ - n);
        free_ -= n;
    }
    void makeRoom() {
        if (s_->bufferEnd - wp_ < 8 && wp_ > s_->bufferStart) flushBuffer();
        while (free_ <= 24) {
            const uint8_t b = static_cast<uint8_t>(acc_ >> 24);
            *wp_++ = b;
            if (b == 0xFF) *wp_++ = 0;
            acc_ <<= 8;
            free_ += 8;
        }
    }
    void flushBuffer() {
        const int32_t n = static_cast<int32_t>(wp_ - s_->bufferStart);
        if (n > 0 && s_->output) s_->output->write(s_->bufferStart, n);
        s_->byteBase += n;
        wp_ = s_->bufferStart;
    }
    void pad() {
        const int32_t k = free_ & 7;
        if (k) {
            acc_ |= ((1u << k) - 1u) << (free_ - k);
            free_ -= k;
        }
    }
    int32_t freeBits() const { return free_; }
    const uint8_t* writePointer() const { return wp_; }

private:
    hlq_jio_JpegBitOStream* s_;
    uint32_t acc_;
    int32_t free_;
    uint8_t* wp_;
};

// The wide accumulator's state held in locals while blocks are coded. Each
// put stands for one put of the 32-bit writer: lazy() follows that writer's
// fill (it moves out every whole byte when the next put does not fit), raw()
// appends the bits to the 64-bit accumulator, which moves out eight bytes
// whenever it is full.
class WideWriter {
public:
    explicit WideWriter(hlq_jio_JpegBitOStream* s)
        : s_(s), acc_(s->wideAccumulator), free_(s->wideFree), held_(s->lazyHeld) {}
    ~WideWriter() {
        s_->wideAccumulator = acc_;
        s_->wideFree = free_;
        s_->lazyHeld = held_;
    }
    __attribute__((always_inline)) void lazy(int32_t n) {
        const int32_t h = held_ + n;
        held_ = h > 32 ? (held_ & 7) + n : h;
    }
    // bits: exactly n significant bits (n from 1 to 27).
    __attribute__((always_inline)) void raw(uint32_t bits, int32_t n) {
        free_ -= n;
        if (free_ >= 0) {
            acc_ = (acc_ << n) | bits;
            return;
        }
        const int32_t over = -free_;
        emit8((acc_ << (n - over)) | (bits >> over));
        acc_ = bits;  // the bits above the low "over" ones leave the word before it is moved out again
        free_ += 64;
    }
    // One put of the 32-bit writer.
    __attribute__((always_inline)) void put(uint32_t bits, int32_t n) {
        lazy(n);
        raw(bits, n);
    }
    // Writes the buffer out unless it has room for bytes more (stuffing included).
    void makeRoom(int32_t bytes) {
        if (s_->bufferEnd - s_->writePointer < bytes) flushBuffer(s_);
    }
    // All whole bytes out, byte by byte with stuffing (for close).
    void emitWholeBytes() {
        const int32_t held = 64 - free_;
        if (s_->bufferEnd - s_->writePointer < 16) flushBuffer(s_);
        for (int32_t at = held - 8; at >= 0; at -= 8) emitByte(s_, static_cast<uint8_t>(acc_ >> at));
        free_ = 64 - (held & 7);
    }
    int32_t held() const { return 64 - free_; }

    static void flushBuffer(hlq_jio_JpegBitOStream* s) {
        const int32_t n = static_cast<int32_t>(s->writePointer - s->bufferStart);
        if (n > 0 && s->output) s->output->write(s->bufferStart, n);
        s->byteBase += n;
        s->writePointer = s->bufferStart;
    }

private:
    static void emitByte(hlq_jio_JpegBitOStream* s, uint8_t b) {
        *s->writePointer++ = b;
        if (b == 0xFF) *s->writePointer++ = 0;
        s->recent = (s->recent << 8) | b;
    }
    // The buffer state lives in the stream record, not in registers: this
    // runs once per 64 bits. The callers make room beforehand (16 bytes per
    // emission), so that no call interrupts the coding loop.
    void emit8(uint64_t v) {
        hlq_jio_JpegBitOStream* s = s_;
        const uint64_t inverted = ~v;
        const uint64_t ones = 0x0101010101010101ull;
        if (((inverted - ones) & ~inverted & (ones << 7)) == 0) {
            // No 0xFF among the eight: stored at once, most significant first.
            const uint64_t be = __builtin_bswap64(v);
            __builtin_memcpy(s->writePointer, &be, 8);
            s->writePointer += 8;
            s->recent = v;
            return;
        }
        for (int32_t at = 56; at >= 0; at -= 8) emitByte(s, static_cast<uint8_t>(v >> at));
    }

    hlq_jio_JpegBitOStream* s_;
    uint64_t acc_;
    int32_t free_;
    int32_t held_;
};

// Bytes (stuffing included) the 32-bit writer would have moved out beyond
// those the wide writer has, negative when the wide writer is ahead. Both
// hold the tail of the same bits and move out whole bytes, so the bits they
// hold differ by whole bytes: the oldest of the wide accumulator's, or the
// newest it moved out.
int32_t lazyByteDifference(const hlq_jio_JpegBitOStream* s, int32_t lazyHeld) {
    const int32_t held = 64 - s->wideFree;
    const int32_t bytes = (held - lazyHeld) / 8;
    int32_t n = 0;
    for (int32_t j = 0; j < bytes; ++j) {
        const uint8_t b = static_cast<uint8_t>(s->wideAccumulator >> (held - 8 * (j + 1)));
        n += b == 0xFF ? 2 : 1;
    }
    for (int32_t j = 0; j < -bytes; ++j) {
        const uint8_t b = static_cast<uint8_t>(s->recent >> (8 * j));
        n -= b == 0xFF ? 2 : 1;
    }
    return n;
}

// Turns a narrow stream wide: the 32-bit accumulator's bits move over.
void makeWide(hlq_jio_JpegBitOStream* s) {
    const int32_t held = 32 - s->freeBits;
    s->wideAccumulator = held > 0 ? s->accumulator >> (32 - held) : 0;
    s->wideFree = 64 - held;
    s->lazyHeld = held;
    s->recent = 0;
    s->accumulator = 0;
    s->freeBits = 32;
    s->wide = 1;
}

void resetWide(hlq_jio_JpegBitOStream* s) {
    s->wide = 0;
    s->wideFree = 64;
    s->wideAccumulator = 0;
    s->recent = 0;
    s->lazyHeld = 0;
}

// Wrapping 32-bit product and sum, as the target computes them.
inline int32_t wmul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t wadd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

int32_t hlq_jio_construct_JpegHuffmanEnc(hlq_jio_JpegHuffmanEnc* t, hlq_jio_Environment* environment) {
    t->codes = nullptr;
    t->list = nullptr;
    t->count = 0;
    for (uint8_t& c : t->counts) c = 0;
    for (uint32_t& p : t->packed) p = 0;
    t->environment = environment;
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_destruct_JpegHuffmanEnc(hlq_jio_JpegHuffmanEnc* t) {
    freeBlock(t->environment, t->codes);
    freeBlock(t->environment, t->list);
    t->codes = nullptr;
    t->list = nullptr;
    t->count = 0;
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_JpegHuffmanEnc_init(hlq_jio_JpegHuffmanEnc* t) {
    hlq_jio_destruct_JpegHuffmanEnc(t);
    t->codes = static_cast<hlq_jio_JpegHuffmanEncEntry*>(
        hlq_jio_Heap_malloc(&t->environment->heap, 256 * sizeof(hlq_jio_JpegHuffmanEncEntry)));
    if (!t->codes) return HALCYX_RESULT_NO_MEMORY;
    t->list = static_cast<uint8_t*>(hlq_jio_Heap_malloc(&t->environment->heap, 256));
    if (!t->list) return HALCYX_RESULT_NO_MEMORY;
    hlq_jio_JpegHuffmanEnc_begin(t);
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_JpegHuffmanEnc_begin(hlq_jio_JpegHuffmanEnc* t) {
    if (t->codes) {
        for (int32_t s = 0; s < 256; ++s) t->codes[s] = hlq_jio_JpegHuffmanEncEntry{0, 0};
    }
    if (t->list) hlq_jio_custom_memset(t->list, 0, 256);
    for (uint8_t& c : t->counts) c = 0;
    for (uint32_t& p : t->packed) p = 0;
    t->count = 0;
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_JpegHuffmanEnc_startLuminanceDC(hlq_jio_JpegHuffmanEnc* t) {
    return startTable(t, kLumDcCounts, kDcSymbols, 12);
}
int32_t hlq_jio_JpegHuffmanEnc_startChrominanceDC(hlq_jio_JpegHuffmanEnc* t) {
    return startTable(t, kChromDcCounts, kDcSymbols, 12);
}
int32_t hlq_jio_JpegHuffmanEnc_startLuminanceAC(hlq_jio_JpegHuffmanEnc* t) {
    return startTable(t, kLumAcCounts, kLumAcSymbols, 162);
}
int32_t hlq_jio_JpegHuffmanEnc_startChrominanceAC(hlq_jio_JpegHuffmanEnc* t) {
    return startTable(t, kChromAcCounts, kChromAcSymbols, 162);
}

int32_t hlq_jio_JpegHuffmanEnc_getHuffmanTable(const hlq_jio_JpegHuffmanEnc* t, uint8_t* counts, uint8_t* symbols) {
    for (int32_t i = 0; i < 16; ++i) counts[i] = t->counts[i];
    for (int32_t i = 0; i < t->count; ++i) symbols[i] = t->list[i];
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_construct_JpegBitOStream(hlq_jio_JpegBitOStream* b, hlq_jio_Environment* environment) {
    b->output = nullptr;
    b->byteBase = 0;
    b->freeBits = 32;
    b->accumulator = 0;
    b->environment = environment;
    b->bufferStart = static_cast<uint8_t*>(hlq_jio_Heap_malloc(&environment->heap, HLQ_JIO_BIT_OUT_BUFFER_SIZE));
    b->writePointer = b->bufferStart;
    b->bufferEnd = b->bufferStart ? b->bufferStart + HLQ_JIO_BIT_OUT_BUFFER_SIZE : nullptr;
    resetWide(b);
    return b->bufferStart ? HALCYX_RESULT_OK : HALCYX_RESULT_NO_MEMORY;
}

int32_t hlq_jio_destruct_JpegBitOStream(hlq_jio_JpegBitOStream* b) {
    freeBlock(b->environment, b->bufferStart);
    b->bufferStart = b->writePointer = b->bufferEnd = nullptr;
    b->output = nullptr;
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_JpegBitOStream_open(hlq_jio_JpegBitOStream* b, hlq_jio_OStream* output) {
    b->output = output;
    b->byteBase = output ? output->tell() : 0;
    b->writePointer = b->bufferStart;
    b->freeBits = 32;
    b->accumulator = 0;
    resetWide(b);
    return HALCYX_RESULT_OK;
}

void hlq_jio_JpegBitOStream_put(hlq_jio_JpegBitOStream* b, uint32_t value, int32_t n) {
    if (!b->bufferStart) return;
    if (b->wide) {
        if (n <= 0) return;
        WideWriter w(b);
        w.makeRoom(16);
        w.put(value & ((1u << n) - 1u), n);
        return;
    }
    BitWriter w(b);
    w.put(value, n);
}

int32_t hlq_jio_JpegBitOStream_pos(hlq_jio_JpegBitOStream* b) {
    if (!b->bufferStart) return 0;
    if (b->wide) {
        // The 32-bit writer would move out every whole byte now.
        b->lazyHeld &= 7;
        const int32_t bytes = b->byteBase + hlq_jio_JpegBitOStream_buffered(b);
        return 8 * bytes + b->lazyHeld;
    }
    BitWriter w(b);
    w.makeRoom();
    return 8 * (b->byteBase + static_cast<int32_t>(w.writePointer() - b->bufferStart)) + (32 - w.freeBits());
}

int32_t hlq_jio_JpegBitOStream_close(hlq_jio_JpegBitOStream* b) {
    if (!b->bufferStart) return HALCYX_RESULT_OK;
    if (b->wide) {
        {
            WideWriter w(b);
            const int32_t k = (64 - w.held()) & 7;
            if (k) w.raw((1u << k) - 1u, k);
            w.emitWholeBytes();
            WideWriter::flushBuffer(b);
        }
        resetWide(b);
        return HALCYX_RESULT_OK;
    }
    {
        BitWriter w(b);
        w.pad();
        w.makeRoom();
        w.flushBuffer();
    }
    b->accumulator = 0;
    b->freeBits = 32;
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_JpegBitOStream_buffered(const hlq_jio_JpegBitOStream* b) {
    const int32_t n = static_cast<int32_t>(b->writePointer - b->bufferStart);
    return b->wide ? n + lazyByteDifference(b, b->lazyHeld) : n;
}

int32_t hlq_jio_JpegEncFunc_forwardDCT(int32_t* out, int32_t* ws, const uint8_t* samples) {
    // Rows, with the level shift folded into the even sums.
    for (int32_t r = 0; r < 8; ++r) {
        const uint8_t* d = samples + 8 * r;
        int32_t* o = ws + 8 * r;
        const int32_t t0 = d[0] + d[7] - 256, t7 = d[0] - d[7];
        const int32_t t1 = d[1] + d[6] - 256, t6 = d[1] - d[6];
        const int32_t t2 = d[2] + d[5] - 256, t5 = d[2] - d[5];
        const int32_t t3 = d[3] + d[4] - 256, t4 = d[3] - d[4];
        const int32_t e10 = t0 + t3, e13 = t0 - t3, e11 = t1 + t2, e12 = t1 - t2;
        o[0] = e10 + e11;
        o[4] = e10 - e11;
        const int32_t z1 = ((e12 + e13) * 181) >> 8;
        o[2] = e13 + z1;
        o[6] = e13 - z1;
        const int32_t o10 = t4 + t5, o11 = t5 + t6, o12 = t6 + t7;
        const int32_t m = (o10 - o12) * 98;
        const int32_t z2 = (m + o10 * 139) >> 8;
        const int32_t z4 = (m + o12 * 334) >> 8;
        const int32_t z3 = (o11 * 181) >> 8;
        const int32_t z11 = t7 + z3, z13 = t7 - z3;
        o[5] = z13 + z2;
        o[3] = z13 - z2;
        o[1] = z11 + z4;
        o[7] = z11 - z4;
    }
    // Columns; only the first product is rounded.
    for (int32_t c = 0; c < 8; ++c) {
        const int32_t* w = ws + c;
        int32_t* o = out + c;
        const int32_t t0 = w[0] + w[56], t7 = w[0] - w[56];
        const int32_t t1 = w[8] + w[48], t6 = w[8] - w[48];
        const int32_t t2 = w[16] + w[40], t5 = w[16] - w[40];
        const int32_t t3 = w[24] + w[32], t4 = w[24] - w[32];
        const int32_t e10 = t0 + t3, e13 = t0 - t3, e11 = t1 + t2, e12 = t1 - t2;
        o[0] = (e10 + e11) >> 3;
        o[32] = (e10 - e11) >> 3;
        const int32_t z1 = ((e12 + e13) * 181 + 128) >> 8;
        o[16] = (e13 + z1) >> 3;
        o[48] = (e13 - z1) >> 3;
        const int32_t o10 = t4 + t5, o11 = t5 + t6, o12 = t6 + t7;
        const int32_t m = (o10 - o12) * 98;
        const int32_t z2 = (m + o10 * 139) >> 8;
        const int32_t z4 = (m + o12 * 334) >> 8;
        const int32_t z3 = (o11 * 181) >> 8;
        const int32_t z11 = t7 + z3, z13 = t7 - z3;
        o[40] = (z13 + z2) >> 3;
        o[24] = (z13 - z2) >> 3;
        o[8] = (z11 + z4) >> 3;
        o[56] = (z11 - z4) >> 3;
    }
    return HALCYX_RESULT_OK;
}

namespace {

// A code followed by the low size bits of value: one put where both fit the
// room a put is sure of (more than 24 bits), two otherwise.
inline void putCodeAndBits(BitWriter& w, const hlq_jio_JpegHuffmanEncEntry& e, uint32_t value, int32_t size) {
    const int32_t length = e.length + size;
    if (length <= 24 && size > 0) {
        w.put((static_cast<uint32_t>(e.code) << size) | (value & ((1u << size) - 1u)), length);
    } else {
        w.put(e.code, e.length);
        w.put(value, size);
    }
}

// DC: the difference to the predictor, limited to what the DC symbols
// (sizes 0 to 11) can carry.
inline void putDc(BitWriter& w, int16_t* dcPredictor, const hlq_jio_JpegHuffmanEncEntry* dcCodes, const int32_t* c,
                  const int32_t* divisors) {
    const int32_t q0 = wadd(wmul(c[0], divisors[0]), 16384) >> 15;
    int32_t diff = q0 - *dcPredictor;
    *dcPredictor = static_cast<int16_t>(q0);
    if (diff > 2047) diff = 2047;
    if (diff < -2047) diff = -2047;
    const uint32_t magnitude = static_cast<uint32_t>(diff < 0 ? -diff : diff);
    const int32_t size = bitSize(magnitude);
    putCodeAndBits(w, dcCodes[size], static_cast<uint32_t>(diff < 0 ? diff - 1 : diff), size);
}

// One AC value (not zero, limited to +-1023) after run zeros.
inline void putAc(BitWriter& w, const hlq_jio_JpegHuffmanEncEntry* acCodes, int32_t run, int32_t v) {
    while (run >= 16) {
        w.put(acCodes[0xF0].code, acCodes[0xF0].length);
        run -= 16;
    }
    const uint32_t magnitude = static_cast<uint32_t>(v < 0 ? -v : v);
    const int32_t size = bitSize(magnitude);
    putCodeAndBits(w, acCodes[(run << 4) + size], static_cast<uint32_t>(v < 0 ? v - 1 : v), size);
}

}  // namespace

int32_t hlq_jio_JpegEncFunc_huffmanEncBaseline(hlq_jio_JpegBitOStream* bits, int16_t* dcPredictor,
                                               const hlq_jio_JpegHuffmanEnc* dcTable,
                                               const hlq_jio_JpegHuffmanEnc* acTable, const int32_t* c,
                                               const uint8_t* zigzag, const int32_t* divisors) {
    if (!bits->bufferStart || !dcTable->codes || !acTable->codes) return HALCYX_RESULT_OK;
    if (bits->wide) {
        // A stream the vector coder has written keeps its wide accumulator.
        return hlq_jio_JpegEncFunc_huffmanEncBaselineVector(bits, dcPredictor, dcTable, acTable, c, zigzag, divisors);
    }
    const hlq_jio_JpegHuffmanEncEntry* acCodes = acTable->codes;
    BitWriter w(bits);
    putDc(w, dcPredictor, dcTable->codes, c, divisors);

    // AC in zigzag order: runs of zeros, sixteen at a time as ZRL, the value
    // sizes limited to the 10 bits the AC symbols carry.
    int32_t run = 0;
    for (int32_t k = 1; k < 64; ++k) {
        const int32_t i = zigzag[k];
        int32_t v = wadd(wmul(c[i], divisors[i]), 16384) >> 15;
        if (v == 0) {
            ++run;
            continue;
        }
        if (v > 1023) v = 1023;
        if (v < -1023) v = -1023;
        putAc(w, acCodes, run, v);
        run = 0;
    }
    if (run > 0) w.put(acCodes[0].code, acCodes[0].length);
    return HALCYX_RESULT_OK;
}

namespace {

// putCodeAndBits through the wide writer, from a symbol's packed form and
// value bits already limited to size bits: the same puts for the 32-bit fill
// (one when code and value take at most 24 bits, else two), one append of
// code and value bits.
__attribute__((always_inline)) inline void putPackedWide(WideWriter& w, uint32_t packed, uint32_t bits, int32_t size) {
    const int32_t length = static_cast<int32_t>(packed & 31);
    if (length <= 24) {
        w.lazy(length);
    } else {
        w.lazy(length - size);
        w.lazy(size);
    }
    w.raw((packed >> 5) | bits, length);
}

// The block coder's bits from quantised values in zigzag order, in the form
// hlq_jio_JpegSimd_quantiseBlock gives them (nonzero:
// the mask of those not zero, count: its bits set) and the unquantised
// coefficient 0.
__attribute__((always_inline)) inline void codeQuantised(WideWriter& w, int16_t* dcPredictor, const uint32_t* dcPacked,
                                                         const uint32_t* acPacked, int32_t c0, int32_t divisor0,
                                                         const int16_t* zigzagOrder, uint64_t nonzero, int32_t count) {
    // Room for every byte the block can move out: the bits held, the DC code
    // and value (at most 22 bits), per non-zero value a code and its value
    // bits (27), up to three ZRL codes and the EOB code (16 each), each byte
    // possibly stuffed.
    const int32_t mostBits = 64 + 22 + 27 * count + 4 * 16;
    w.makeRoom(2 * (mostBits / 8 + 1));

    // DC as putDc codes it.
    const int32_t q0 = wadd(wmul(c0, divisor0), 16384) >> 15;
    int32_t diff = q0 - *dcPredictor;
    *dcPredictor = static_cast<int16_t>(q0);
    if (diff > 2047) diff = 2047;
    if (diff < -2047) diff = -2047;
    const int32_t dcSize = bitSize(static_cast<uint32_t>(diff < 0 ? -diff : diff));
    putPackedWide(w, dcPacked[dcSize], static_cast<uint32_t>(diff + (diff >> 31)) & ((1u << dcSize) - 1u), dcSize);

    // AC: the non-zero values in zigzag order. rest holds the mask's bits
    // above position k, shifted down so that its trailing zeros are the run
    // before the next value (few live values: the loop keeps all in registers).
    uint64_t rest = nonzero >> 1;
    int32_t k = 0;
    while (rest) {
        int32_t run = __builtin_ctzll(rest);
        k += run + 1;
        rest = (rest >> run) >> 1;
        while (run >= 16) {
            const uint32_t zrl = acPacked[0xF0];
            w.put(zrl >> 5, static_cast<int32_t>(zrl & 31));
            run -= 16;
        }
        const uint32_t coded = static_cast<uint16_t>(zigzagOrder[k]);
        const int32_t size = static_cast<int32_t>(coded >> 10);
        putPackedWide(w, acPacked[(run << 4) + size], coded & 0x3FF, size);
    }
    if (k < 63) {
        const uint32_t eob = acPacked[0];
        w.put(eob >> 5, static_cast<int32_t>(eob & 31));
    }
}

}  // namespace

int32_t hlq_jio_JpegEncFunc_huffmanEncBaselineVector(hlq_jio_JpegBitOStream* bits, int16_t* dcPredictor,
                                                     const hlq_jio_JpegHuffmanEnc* dcTable,
                                                     const hlq_jio_JpegHuffmanEnc* acTable, const int32_t* c,
                                                     const uint8_t*, const int32_t* divisors) {
    if (!bits->bufferStart || !dcTable->codes || !acTable->codes) return HALCYX_RESULT_OK;
    int16_t zigzagOrder[64];
    int32_t count;
    const uint64_t mask = hlq_jio_JpegSimd_quantiseBlock(c, divisors, zigzagOrder, &count);
    if (!bits->wide) makeWide(bits);
    WideWriter w(bits);
    codeQuantised(w, dcPredictor, dcTable->packed, acTable->packed, c[0], divisors[0], zigzagOrder, mask, count);
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_JpegEncFunc_huffmanEncSamplesVector(hlq_jio_JpegBitOStream* bits, int16_t* dcPredictor,
                                                    const hlq_jio_JpegHuffmanEnc* dcTable,
                                                    const hlq_jio_JpegHuffmanEnc* acTable, const uint8_t* samples,
                                                    const int32_t* divisors) {
    if (!bits->bufferStart || !dcTable->codes || !acTable->codes) return HALCYX_RESULT_OK;
    int16_t zigzagOrder[64];
    int32_t c0, count;
    const uint64_t mask = hlq_jio_JpegSimd_forwardDctQuantise(samples, divisors, zigzagOrder, &c0, &count);
    if (!bits->wide) makeWide(bits);
    WideWriter w(bits);
    codeQuantised(w, dcPredictor, dcTable->packed, acTable->packed, c0, divisors[0], zigzagOrder, mask, count);
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_JpegEncFunc_huffmanEncSamplePairVector(hlq_jio_JpegBitOStream* bits, int16_t* dcPredictorA,
                                                       int16_t* dcPredictorB, const hlq_jio_JpegHuffmanEnc* dcTable,
                                                       const hlq_jio_JpegHuffmanEnc* acTable, const uint8_t* samplesA,
                                                       const uint8_t* samplesB, const int32_t* divisors) {
    if (!bits->bufferStart || !dcTable->codes || !acTable->codes) return HALCYX_RESULT_OK;
    int16_t zigzagOrder[128];
    int32_t c0[2], count[2];
    uint64_t mask[2];
    hlq_jio_JpegSimd_forwardDctQuantisePair(samplesA, samplesB, divisors, zigzagOrder, c0, count, mask);
    if (!bits->wide) makeWide(bits);
    WideWriter w(bits);
    codeQuantised(w, dcPredictorA, dcTable->packed, acTable->packed, c0[0], divisors[0], zigzagOrder, mask[0],
                  count[0]);
    codeQuantised(w, dcPredictorB, dcTable->packed, acTable->packed, c0[1], divisors[0], zigzagOrder + 64, mask[1],
                  count[1]);
    return HALCYX_RESULT_OK;
}
