#include "JpegHuffmanDec.h"

#include "JpegDec.h"

namespace {

// Wrapping 32-bit arithmetic: hostile data may push products and sums past
// the range of int32; they wrap as on the target instead of being undefined.
inline int32_t wmul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t wadd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
// Flags of the AC shortcut entries (see the table's header).
constexpr int32_t kFastEnd = 1 << 15;
constexpr int32_t kFastValue = 1 << 16;

inline int32_t wshl(int32_t a, int32_t n) { return static_cast<int32_t>(static_cast<uint32_t>(a) << n); }

// Refills the buffer when the read pointer has reached its end. Returns false
// when the stream delivered nothing: the reader is then dry.
bool refill(hlq_jio_JpegBitIStream* r) {
    while (r->readPointer >= r->bufferEnd) {
        const int32_t consumed = static_cast<int32_t>(r->bufferEnd - r->buffer);
        r->bufferPosition += consumed;
        r->readPointer -= consumed;
        if (!r->soleReader) r->stream->seek(r->bufferPosition);
        int32_t got = r->stream->read(r->buffer, HLQ_JIO_BIT_BUFFER_SIZE);
        if (got < 0) got = 0;
        if (got > HLQ_JIO_BIT_BUFFER_SIZE) got = HLQ_JIO_BIT_BUFFER_SIZE;
        r->bufferEnd = r->buffer + got;
        if (got == 0) {
            r->readPointer = r->buffer;
            r->dry = 1;
            return false;
        }
    }
    return true;
}

// Loads bytes into the reader's stored state until more than 48 bits are
// held, refilling the buffer as needed; past the data's end it loads zero
// bytes and counts them as padding. Kept out of line, working on the record,
// so that the decoders' hot state never has to live in memory.
__attribute__((noinline)) void fillFromRecord(hlq_jio_JpegBitIStream* r) {
    uint64_t acc = r->accumulator;
    int32_t count = r->bitCount;
    while (count <= 48) {
        if (r->readPointer >= r->bufferEnd && (r->dry || !refill(r))) {
            acc <<= 8;
            count += 8;
            r->paddingBits += 8;
            continue;
        }
        const uint32_t b = *r->readPointer;
        acc = (acc << 8) | b;
        count += 8;
        r->readPointer += 1 + (b == 0xFF);
    }
    r->accumulator = acc;
    r->bitCount = count;
}

// The reader's hot state held in locals while a block is decoded, so that
// stores into the coefficient block do not force it back to memory. Bytes
// are loaded until more than 48 bits are held, so most symbols need no load.
// Besides the accumulator as the record keeps it (bytes entering from the
// right, which is what positions are computed from), the unread bits are
// kept left-aligned in a second word: the next bits are then its top bits,
// found with a constant shift, and taking n bits is one shift of that word.
// A symbol's lookup no longer waits for the bit count, which shortens the
// serial chain from one symbol to the next.
//
// kRoomy: the caller has checked that the buffer holds at least
// kRoomyBytes unread bytes, more than one block can consume, so no load can
// reach the buffer's end. That variant has no refill path, hence no call,
// and the decoder's pointers and counters stay in registers across a block.
template <bool kRoomy>
class Bits {
public:
    Bits(hlq_jio_JpegBitIStream* r, int32_t* failed)
        : r_(r), failed_(failed), acc_(r->accumulator), count_(r->bitCount), ptr_(r->readPointer), end_(r->bufferEnd) {
        align();
    }
    ~Bits() { store(); }

    __attribute__((always_inline)) void fill() {
        if (count_ > 16) return;
        if (kRoomy || __builtin_expect(end_ - ptr_ >= 20, 1)) {
            // Enough bytes buffered for any fill: no refill test per byte, and
            // four bytes at once while none of them is 0xFF.
            do {
                if (count_ <= 24) {
                    const uint32_t w = static_cast<uint32_t>(ptr_[0]) << 24 | static_cast<uint32_t>(ptr_[1]) << 16 |
                                       static_cast<uint32_t>(ptr_[2]) << 8 | ptr_[3];
                    const uint32_t t = ~w;
                    if (((t - 0x01010101u) & ~t & 0x80808080u) == 0) {
                        acc_ = (acc_ << 32) | w;
                        count_ += 32;
                        ptr_ += 4;
                        continue;
                    }
                }
                const uint32_t b = *ptr_;
                acc_ = (acc_ << 8) | b;
                count_ += 8;
                ptr_ += 1 + (b == 0xFF);
            } while (count_ <= 48);
            align();
            return;
        }
        sync();
        fillFromRecord(r_);
        acc_ = r_->accumulator;
        count_ = r_->bitCount;
        ptr_ = r_->readPointer;
        end_ = r_->bufferEnd;
        align();
    }
    int32_t get(int32_t n) {
        if (n <= 0) return 0;
        if (count_ < n) fill();
        const int32_t v = static_cast<int32_t>(window_ >> (64 - n));
        skip(n);
        return v;
    }
    // Drops n bits (0 to 31); the count may go negative, the next load works it off.
    void skip(int32_t n) {
        count_ -= n;
        window_ <<= n;
    }
    // Extension of an n-bit magnitude into a signed value.
    int32_t extend(int32_t n) {
        if (n <= 0) return 0;
        const int32_t v = get(n);
        return (v & (1 << (n - 1))) ? v : v - ((1 << n) - 1);
    }
    // The AC shortcut entry for the next kBits bits (0: take the two-step path).
    template <int kBits>
    int32_t fast(const int32_t* shortcut) {
        fill();
        return shortcut[window_ >> (64 - kBits)];
    }
    // Next symbol, or -1 with the failed flag for a code no table defines.
    int32_t decode(const hlq_jio_JpegHuffmanDec* t) {
        fill();
        const int32_t e = t->lookahead[window_ >> 56];
        if (e & 0xFF) {
            skip(e & 0xFF);
            return e >> 8;
        }
        const uint32_t w = static_cast<uint32_t>(window_ >> 48);
        for (int32_t len = 9; len <= 16; ++len) {
            const int32_t c = static_cast<int32_t>(w >> (16 - len));
            if (c < t->limit[len - 1]) {
                const int32_t index = t->first[len - 9] + c - 2 * t->limit[len - 2];
                skip(len);
                return t->entries[(index - 256) & 0xFF] >> 8;
            }
        }
        *failed_ = 1;
        return -1;
    }

private:
    // The window from the accumulator: its count unread bits at the top.
    void align() { window_ = count_ > 0 ? acc_ << ((64 - count_) & 63) : 0; }
    void sync() {
        r_->accumulator = acc_;
        r_->bitCount = static_cast<int32_t>(count_);
        r_->readPointer = ptr_;
        r_->bufferEnd = end_;
    }
    void store() {
        sync();
        // Bits taken from the zero padding: the data ran out inside this block.
        if (r_->paddingBits > 0 && count_ < r_->paddingBits) *failed_ = 1;
    }

    hlq_jio_JpegBitIStream* r_;
    int32_t* failed_;
    uint64_t acc_;
    // Not an int32: stores into int32 coefficient blocks then cannot alias it,
    // so it stays in a register across a block.
    int64_t count_;
    uint8_t* ptr_;
    uint8_t* end_;
    uint64_t window_ = 0;
};

// Buffered bytes that no single block can exhaust: a block takes at most 32
// bits of DC, 63 AC symbols of at most 31 bits and an EOB run's 14 bits (1999
// bits, 250 bytes), the accumulator holds up to 7 bytes ahead and a four-byte
// load looks 4 bytes further; every data byte may come with a stuffed byte.
constexpr int32_t kRoomyBytes = 2 * (250 + 7) + 4 + 64;

inline bool roomy(const hlq_jio_JpegBitIStream* r) { return r->bufferEnd - r->readPointer >= kRoomyBytes; }

// Clears n (a multiple of 4) coefficients with plain stores: a library call
// per block costs more than the stores themselves.
inline void clearWords(int32_t* p, int32_t n) {
    for (int32_t i = 0; i < n; i += 4) {
        p[i] = p[i + 1] = p[i + 2] = p[i + 3] = 0;
        __asm__ volatile("" ::: "memory");  // keeps the loop from becoming a memset call
    }
}

// Fills the AC shortcut by the next `bits` bits (9 to 11): every pattern that
// starts with a code of length L <= bits; the value too where all S magnitude
// bits follow (L + S <= bits). The entries are laid out as the table's header
// describes; a value of at most 10 magnitude bits fits their 12 value bits.
void fillShortcut(int32_t* out, int32_t bits, const uint8_t counts[16], const uint8_t* symbols) {
    for (int32_t k = 0; k < (1 << bits); ++k) out[k] = 0;
    int32_t code = 0;
    int32_t s = 0;
    for (int32_t len = 1; len <= bits; ++len) {
        for (int32_t i = 0; i < counts[len - 1]; ++i, ++s, ++code) {
            const int32_t rs = symbols[s];
            const int32_t run = rs >> 4, size = rs & 15;
            const int32_t entry =
                (size == 0 && run < 15 ? kFastEnd : 0) | (size << 10) | ((run + 1) << 5) | (len + size);
            for (int32_t k = code << (bits - len); k < (code + 1) << (bits - len); ++k) out[k] = entry;
            if (size == 0 && run == 15) {
                // Sixteen zeros: a known value 0 sixteen positions on.
                for (int32_t k = code << (bits - len); k < (code + 1) << (bits - len); ++k) out[k] |= kFastValue;
                continue;
            }
            if (size == 0 || len + size > bits) continue;
            const int32_t spare = bits - len - size;
            for (int32_t m = 0; m < (1 << size); ++m) {
                const int32_t value = (m & (1 << (size - 1))) ? m : m - ((1 << size) - 1);
                const int32_t base = ((code << size) | m) << spare;
                for (int32_t k = 0; k < (1 << spare); ++k) {
                    out[base + k] = entry | kFastValue | static_cast<int32_t>(static_cast<uint32_t>(value) << 20);
                }
            }
        }
        code <<= 1;
    }
}

}  // namespace

int32_t hlq_jio_construct_JpegBitIStream(hlq_jio_JpegBitIStream* r, hlq_jio_Environment* heap) {
    r->stream = nullptr;
    r->bufferPosition = 0;
    r->bitCount = 0;
    r->accumulator = 0;
    r->soleReader = 1;
    r->heap = heap;
    r->dry = 0;
    r->paddingBits = 0;
    // One spare byte: a pointer that stepped over a final 0xFF may stand there.
    r->buffer = static_cast<uint8_t*>(hlq_jio_Heap_malloc(&heap->heap, HLQ_JIO_BIT_BUFFER_SIZE + 4));
    r->readPointer = r->buffer;
    r->bufferEnd = r->buffer;
    if (!r->buffer) return HALCYX_RESULT_NO_MEMORY;
    hlq_jio_custom_memset(r->buffer, 0, HLQ_JIO_BIT_BUFFER_SIZE + 4);
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_destruct_JpegBitIStream(hlq_jio_JpegBitIStream* r) {
    if (r->buffer) hlq_jio_Heap_free(&r->heap->heap, r->buffer);
    r->buffer = r->readPointer = r->bufferEnd = nullptr;
    r->stream = nullptr;
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_JpegBitIStream_open(hlq_jio_JpegBitIStream* r, hlq_jio_IStream* stream, int32_t soleReader) {
    if (!stream) return HALCYX_RESULT_BAD_PARAMETER;
    if (!r->buffer) return HALCYX_RESULT_NO_MEMORY;
    if (r->stream) hlq_jio_JpegBitIStream_close(r);
    r->stream = stream;
    r->bufferPosition = stream->tell();
    r->soleReader = soleReader;
    r->readPointer = r->bufferEnd = r->buffer;
    r->accumulator = 0;
    r->bitCount = 0;
    r->dry = 0;
    r->paddingBits = 0;
    int32_t failed = 0;
    {
        Bits<false> bits(r, &failed);
        bits.fill();
    }
    return r->dry ? HALCYX_RESULT_FILE_ERROR : HALCYX_RESULT_OK;
}

int32_t hlq_jio_JpegBitIStream_close(hlq_jio_JpegBitIStream* r) {
    if (r->stream) {
        r->readPointer = r->bufferEnd = r->buffer;
        r->accumulator = 0;
        r->bufferPosition = 0;
        r->bitCount = 0;
        r->dry = 0;
        r->paddingBits = 0;
        r->stream = nullptr;
    }
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_JpegBitIStream_pos(hlq_jio_JpegBitIStream* r) {
    if (!r->stream) return 0;
    if (r->bitCount < 8) {
        int32_t failed = 0;
        Bits<false> bits(r, &failed);
        bits.fill();
    }
    int32_t p = r->bufferPosition + static_cast<int32_t>(r->readPointer - r->buffer);
    const int32_t held = (r->bitCount + 7) / 8;
    for (int32_t i = 0; i < held; ++i) {
        const uint32_t byte = static_cast<uint32_t>(r->accumulator >> (8 * i)) & 0xFF;
        p -= (byte == 0xFF) ? 2 : 1;
    }
    return 8 * p + (8 * held - r->bitCount);
}

int32_t hlq_jio_JpegBitIStream_setPos(hlq_jio_JpegBitIStream* r, int32_t bitPosition) {
    if (!r->stream || !r->buffer) return HALCYX_RESULT_OK;
    const int32_t b = bitPosition >> 3;
    const int32_t length = static_cast<int32_t>(r->bufferEnd - r->buffer);
    auto readBlock = [r]() {
        int32_t got = r->stream->read(r->buffer, HLQ_JIO_BIT_BUFFER_SIZE);
        if (got < 0) got = 0;
        if (got > HLQ_JIO_BIT_BUFFER_SIZE) got = HLQ_JIO_BIT_BUFFER_SIZE;
        r->bufferEnd = r->buffer + got;
    };
    if (b >= r->bufferPosition && b < r->bufferPosition + length) {
        r->readPointer = r->buffer + (b - r->bufferPosition);
    } else if (b >= r->bufferPosition + length && b < r->bufferPosition + length + HLQ_JIO_BIT_BUFFER_SIZE) {
        if (!r->soleReader) r->stream->seek(r->bufferPosition + length);
        r->bufferPosition += length;
        readBlock();
        r->readPointer = r->buffer + (b - r->bufferPosition);
    } else {
        r->stream->seek(b);
        if (!r->soleReader) r->stream->seek(b);
        readBlock();
        r->bufferPosition = b;
        r->readPointer = r->buffer;
    }
    if (r->readPointer > r->bufferEnd) r->readPointer = r->bufferEnd;
    r->accumulator = 0;
    r->bitCount = 0;
    r->dry = 0;
    r->paddingBits = 0;
    int32_t failed = 0;
    {
        Bits<false> bits(r, &failed);
        bits.fill();
    }
    r->bitCount -= bitPosition & 7;
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_JpegBitIStream_copy(hlq_jio_JpegBitIStream* d, const hlq_jio_JpegBitIStream* s) {
    if (!d || !s) return HALCYX_RESULT_BAD_PARAMETER;
    if (d == s) return HALCYX_RESULT_OK;
    if (!d->buffer || !s->buffer) return HALCYX_RESULT_NO_MEMORY;
    d->bufferPosition = s->bufferPosition;
    d->bitCount = s->bitCount;
    d->accumulator = s->accumulator;
    const int32_t length = static_cast<int32_t>(s->bufferEnd - s->buffer);
    hlq_jio_custom_memcpy(d->buffer, s->buffer, length);
    d->bufferEnd = d->buffer + length;
    d->readPointer = d->buffer + (s->readPointer - s->buffer);
    d->soleReader = s->soleReader;
    d->dry = s->dry;
    d->paddingBits = s->paddingBits;
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_JpegBitIStream_getBits(hlq_jio_JpegBitIStream* r, int32_t n, int32_t* failed) {
    Bits<false> bits(r, failed);
    return bits.get(n);
}

void hlq_jio_JpegBitIStream_alignToByte(hlq_jio_JpegBitIStream* r) {
    if (r->bitCount > 0) r->bitCount -= r->bitCount & 7;
}

int32_t hlq_jio_construct_JpegHuffmanDec(hlq_jio_JpegHuffmanDec* t, hlq_jio_Environment* heap) {
    t->heap = heap;
    t->nextFree = 256;
    for (int32_t i = 0; i < 8; ++i) t->unused[i] = t->first[i] = 0;
    for (int32_t i = 0; i < 16; ++i) t->limit[i] = 0;
    for (int32_t i = 0; i < 256; ++i) t->lookahead[i] = t->entries[i] = 0;
    for (int32_t& f : t->fast) f = 0;
    t->wide = nullptr;
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_destruct_JpegHuffmanDec(hlq_jio_JpegHuffmanDec*) { return HALCYX_RESULT_OK; }

int32_t hlq_jio_JpegHuffmanDec_init(hlq_jio_JpegHuffmanDec* t, const uint8_t counts[16], const uint8_t* symbols) {
    hlq_jio_construct_JpegHuffmanDec(t, t->heap);
    // The canonical codes of every length must fit its code space; otherwise
    // the table would be written past its ends.
    int32_t code = 0;
    int32_t total = 0;
    for (int32_t len = 1; len <= 16; ++len) {
        code += counts[len - 1];
        total += counts[len - 1];
        if (code > (1 << len) || total > 256) return HALCYX_RESULT_FILE_ERROR;
        code <<= 1;
    }
    code = 0;
    int32_t s = 0;
    for (int32_t len = 1; len <= 8; ++len) {
        for (int32_t i = 0; i < counts[len - 1]; ++i, ++s, ++code) {
            const int32_t entry = (symbols[s] << 8) | len;
            for (int32_t k = code << (8 - len); k < (code + 1) << (8 - len); ++k) t->lookahead[k] = entry;
        }
        t->limit[len - 1] = code;
        code <<= 1;
    }
    int32_t next = 256;
    for (int32_t len = 9; len <= 16; ++len) {
        t->first[len - 9] = next;
        for (int32_t i = 0; i < counts[len - 1]; ++i, ++s, ++code, ++next) {
            t->entries[next - 256] = (symbols[s] << 8) | len;
        }
        t->limit[len - 1] = code;
        code <<= 1;
    }
    t->nextFree = next;
    fillShortcut(t->fast, 9, counts, symbols);
    return HALCYX_RESULT_OK;
}

void hlq_jio_JpegHuffmanDec_buildWide(hlq_jio_JpegHuffmanDec* t, int32_t* wide) {
    // The definition back from the table: counts from the limits, symbols in
    // code order from the lookahead (lengths 1 to 8) and the long-code entries.
    uint8_t counts[16];
    uint8_t symbols[256];
    int32_t s = 0;
    for (int32_t len = 1; len <= 16; ++len) {
        const int32_t firstCode = len > 1 ? 2 * t->limit[len - 2] : 0;
        const int32_t n = t->limit[len - 1] - firstCode;
        counts[len - 1] = static_cast<uint8_t>(n);
        for (int32_t i = 0; i < n && s < 256; ++i, ++s) {
            const int32_t entry = len <= 8 ? t->lookahead[(firstCode + i) << (8 - len)]
                                           : t->entries[(t->first[len - 9] - 256 + i) & 0xFF];
            symbols[s] = static_cast<uint8_t>(entry >> 8);
        }
    }
    fillShortcut(wide, HLQ_JIO_HUFFMAN_WIDE_BITS, counts, symbols);
    t->wide = wide;
}

int32_t hlq_jio_JpegHuffmanDec_decode(const hlq_jio_JpegHuffmanDec* t, hlq_jio_JpegBitIStream* r, int32_t* failed) {
    Bits<false> bits(r, failed);
    return bits.decode(t);
}

namespace {

// The baseline block after its clears, on a reader with or without room.
// Each variant is its own function so that the registers of the one without
// a refill path are allocated for it alone.
template <int kBits, class B>
__attribute__((always_inline)) inline void baselineBody(B& bits, int32_t* block, int32_t* dcPredictor,
                                                        const hlq_jio_JpegHuffmanDec* dcTable,
                                                        const hlq_jio_JpegHuffmanDec* acTable, const uint8_t* zigzag,
                                                        const int32_t* quant, int32_t needed) {
    const int32_t* shortcut = kBits == 9 ? acTable->fast : acTable->wide;
    int32_t s = bits.decode(dcTable);
    if (s < 0) s = 0;
    if (s > 16) s = 16;
    *dcPredictor = wadd(*dcPredictor, bits.extend(s));
    block[0] = wmul(*dcPredictor, quant[0]);
    int32_t k = 1;
    while (k < needed) {
        const int32_t fast = bits.template fast<kBits>(shortcut);
        if (fast & kFastValue) {
            // Code and magnitude inside the window; sixteen zeros store a 0.
            bits.skip(fast & 31);
            k += (fast >> 5) & 31;
            block[zigzag[k - 1]] = wmul(fast >> 20, quant[k - 1]);
            continue;
        }
        if (fast & kFastEnd) {
            bits.skip(fast & 31);
            return;
        }
        if (fast) {
            // A code of at most 9 bits whose magnitude runs past the window.
            const int32_t size = (fast >> 10) & 15;
            bits.skip((fast & 31) - size);
            k += ((fast >> 5) & 31) - 1;
            block[zigzag[k]] = wmul(bits.extend(size), quant[k]);
            ++k;
            continue;
        }
        const int32_t rs = bits.decode(acTable);
        if (rs < 0) return;
        const int32_t run = rs >> 4;
        const int32_t size = rs & 15;
        if (size) {
            k += run;
            block[zigzag[k]] = wmul(bits.extend(size), quant[k]);
            ++k;
        } else if (run == 15) {
            k += 16;
        } else {
            return;
        }
    }
    while (k < 64) {
        const int32_t fast = bits.template fast<kBits>(shortcut);
        if (fast) {
            bits.skip(fast & 31);
            if (fast & kFastEnd) return;
            k += (fast >> 5) & 31;
            continue;
        }
        const int32_t rs = bits.decode(acTable);
        if (rs < 0) return;
        const int32_t run = rs >> 4;
        const int32_t size = rs & 15;
        if (size) {
            bits.skip(size);
            k += run + 1;
        } else if (run == 15) {
            k += 16;
        } else {
            return;
        }
    }
}

template <bool kRoomy, int kBits>
__attribute__((noinline)) void baselineBlock(int32_t* block, int32_t* failed, int32_t* dcPredictor,
                                             hlq_jio_JpegBitIStream* reader, const hlq_jio_JpegHuffmanDec* dcTable,
                                             const hlq_jio_JpegHuffmanDec* acTable, const uint8_t* zigzag,
                                             const int32_t* quant, int32_t needed) {
    Bits<kRoomy> bits(reader, failed);
    baselineBody<kBits>(bits, block, dcPredictor, dcTable, acTable, zigzag, quant, needed);
}

// Clears the coefficients a baseline block may leave unwritten.
inline void clearBaseline(int32_t* block, int32_t needed) {
    if (needed > 1) {
        block[1] = block[2] = block[3] = 0;
        if (needed > 4) {
            clearWords(block + 4, 12);
            if (needed > 16) clearWords(block + 16, 48);
        }
    }
}

}  // namespace

void hlq_jio_JpegDecHuffman_baselineBlocks(const hlq_jio_JpegDecBlockJob* jobs, int32_t count, int32_t* failed,
                                           hlq_jio_JpegBitIStream* reader, const uint8_t* zigzag, int32_t needed) {
    Bits<false> bits(reader, failed);
    for (int32_t i = 0; i < count; ++i) {
        const hlq_jio_JpegDecBlockJob& job = jobs[i];
        clearBaseline(job.block, needed);
        if (job.acTable->wide) {
            baselineBody<HLQ_JIO_HUFFMAN_WIDE_BITS>(bits, job.block, job.dcPredictor, job.dcTable, job.acTable, zigzag,
                                                    job.quant, needed);
        } else {
            baselineBody<9>(bits, job.block, job.dcPredictor, job.dcTable, job.acTable, zigzag, job.quant, needed);
        }
    }
}

void hlq_jio_JpegDecHuffmanFuncBaseline_decodeHuffman(int32_t* block, int32_t* failed, int32_t* dcPredictor, int32_t*,
                                                      hlq_jio_JpegBitIStream* reader, const hlq_jio_JpegScanDec*,
                                                      const hlq_jio_JpegHuffmanDec* dcTable,
                                                      const hlq_jio_JpegHuffmanDec* acTable, const uint8_t* zigzag,
                                                      const int32_t* quant, int32_t needed) {
    clearBaseline(block, needed);
    if (acTable->wide) {
        if (roomy(reader)) {
            baselineBlock<true, HLQ_JIO_HUFFMAN_WIDE_BITS>(block, failed, dcPredictor, reader, dcTable, acTable, zigzag,
                                                           quant, needed);
        } else {
            baselineBlock<false, HLQ_JIO_HUFFMAN_WIDE_BITS>(block, failed, dcPredictor, reader, dcTable, acTable,
                                                            zigzag, quant, needed);
        }
    } else if (roomy(reader)) {
        baselineBlock<true, 9>(block, failed, dcPredictor, reader, dcTable, acTable, zigzag, quant, needed);
    } else {
        baselineBlock<false, 9>(block, failed, dcPredictor, reader, dcTable, acTable, zigzag, quant, needed);
    }
}

namespace {

template <bool kRoomy>
__attribute__((noinline)) void progressiveFirstBlock(int32_t* block, int32_t* failed, int32_t* dcPredictor,
                                                     int32_t* eobRun, hlq_jio_JpegBitIStream* reader,
                                                     const hlq_jio_JpegScanDec* scan,
                                                     const hlq_jio_JpegHuffmanDec* dcTable,
                                                     const hlq_jio_JpegHuffmanDec* acTable, const uint8_t* zigzag,
                                                     const int32_t* quant, int32_t needed) {
    Bits<kRoomy> bits(reader, failed);
    const int32_t al = scan->Al & 31;
    int32_t k = scan->Ss;
    if (scan->Ss == 0) {
        for (int32_t i = 0; i < 64; ++i) block[i] = 0;
        int32_t s = bits.decode(dcTable);
        if (s < 0) s = 0;
        if (s > 16) s = 16;
        *dcPredictor = wadd(*dcPredictor, wshl(bits.extend(s), al));
        block[0] = wmul(*dcPredictor, quant[0]);
        k = 1;
    }
    if (scan->Se == 0) return;
    if (*eobRun > 0) {
        --*eobRun;
        return;
    }
    const int32_t bandEnd = scan->Se + 1 < 64 ? scan->Se + 1 : 64;
    const int32_t end = bandEnd < needed ? bandEnd : needed;
    while (k < end) {
        const int32_t rs = bits.decode(acTable);
        if (rs < 0) return;
        const int32_t run = rs >> 4;
        const int32_t size = rs & 15;
        if (size) {
            k += run;
            block[zigzag[k]] = wadd(block[zigzag[k]], wmul(wshl(bits.extend(size), al), quant[k]));
            ++k;
        } else if (run == 15) {
            k += 16;
        } else {
            *eobRun = (1 << run) - 1 + bits.get(run);
            return;
        }
    }
    while (k < bandEnd) {
        const int32_t rs = bits.decode(acTable);
        if (rs < 0) return;
        const int32_t run = rs >> 4;
        const int32_t size = rs & 15;
        if (size) {
            bits.skip(size);
            k += run + 1;
        } else if (run == 15) {
            k += 16;
        } else {
            *eobRun = (1 << run) - 1 + bits.get(run);
            return;
        }
    }
}

}  // namespace

void hlq_jio_JpegDecHuffmanFuncProgressiveFirst_decodeHuffman(
    int32_t* block, int32_t* failed, int32_t* dcPredictor, int32_t* eobRun, hlq_jio_JpegBitIStream* reader,
    const hlq_jio_JpegScanDec* scan, const hlq_jio_JpegHuffmanDec* dcTable, const hlq_jio_JpegHuffmanDec* acTable,
    const uint8_t* zigzag, const int32_t* quant, int32_t needed) {
    if (roomy(reader)) {
        progressiveFirstBlock<true>(block, failed, dcPredictor, eobRun, reader, scan, dcTable, acTable, zigzag, quant,
                                    needed);
    } else {
        progressiveFirstBlock<false>(block, failed, dcPredictor, eobRun, reader, scan, dcTable, acTable, zigzag, quant,
                                     needed);
    }
}

namespace {

template <bool kRoomy>
void refineBlock(int32_t* block, int32_t* failed, int32_t*, int32_t* eobRun, hlq_jio_JpegBitIStream* reader,
                 const hlq_jio_JpegScanDec* scan, const hlq_jio_JpegHuffmanDec*, const hlq_jio_JpegHuffmanDec* acTable,
                 const uint8_t* zigzag, const int32_t* quant, int32_t) {
    Bits<kRoomy> bits(reader, failed);
    const int32_t p1 = static_cast<int32_t>(1u << (scan->Al & 31));
    const int32_t end = scan->Se + 1 < 64 ? scan->Se + 1 : 64;
    int32_t k = scan->Ss;
    if (scan->Ss == 0) {
        block[0] = wadd(block[0], wmul(wmul(bits.get(1), p1), quant[0]));
        k = 1;
        if (scan->Se == 0) return;
    }
    // Moves a non-zero coefficient away from zero when its correction bit is set.
    auto correct = [&](int32_t at) {
        int32_t& c = block[zigzag[at]];
        if (bits.get(1)) c = wadd(c, wmul(c < 0 ? -p1 : p1, quant[at]));
    };
    if (*eobRun == 0) {
        while (k < end) {
            const int32_t rs = bits.decode(acTable);
            if (rs < 0) return;
            int32_t run = rs >> 4;
            const int32_t size = rs & 15;
            int32_t sign = 0;
            if (size) {
                sign = bits.get(1) ? 1 : -1;
            } else if (run < 15) {
                *eobRun = (1 << run) + bits.get(run);
                break;
            }
            while (k < end) {
                if (block[zigzag[k]] != 0) {
                    correct(k);
                } else if (--run < 0) {
                    break;
                }
                ++k;
            }
            if (sign) block[zigzag[k]] = wmul(sign * p1, quant[k]);
            ++k;
        }
        if (*eobRun == 0) return;
    }
    for (; k < end; ++k) {
        if (block[zigzag[k]] != 0) correct(k);
    }
    --*eobRun;
}

}  // namespace

void hlq_jio_JpegDecHuffmanFuncProgressiveRefine_decodeHuffman(int32_t* block, int32_t* failed, int32_t*,
                                                               int32_t* eobRun, hlq_jio_JpegBitIStream* reader,
                                                               const hlq_jio_JpegScanDec* scan,
                                                               const hlq_jio_JpegHuffmanDec*,
                                                               const hlq_jio_JpegHuffmanDec* acTable,
                                                               const uint8_t* zigzag, const int32_t* quant, int32_t) {
    if (roomy(reader)) {
        refineBlock<true>(block, failed, nullptr, eobRun, reader, scan, nullptr, acTable, zigzag, quant, 0);
    } else {
        refineBlock<false>(block, failed, nullptr, eobRun, reader, scan, nullptr, acTable, zigzag, quant, 0);
    }
}
