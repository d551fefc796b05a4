// Vertex component conversions of POD data types, the mesh box and the
// reset of a component stream.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "QelvMemory.h"
#include "QelvPODScene.h"

namespace {

// Reads a T from bytes that may be unaligned. memcpy avoids the alignment and aliasing rules that
// a pointer cast would break, and the value is taken in the host's byte order.
template <typename T>
T load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

// Counterpart of load: writes the bytes of v at p in host byte order, with no alignment
// requirement on p.
template <typename T>
void store(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof(T));
}

// Float to integer toward zero, clamped to [lo, hi] (NaN gives 0), so that
// no value converts out of range.
double truncClamp(float v, double lo, double hi) {
    // NaN is the only value that compares unequal to itself, so it is caught here, before trunc
    // and the range tests below.
    if (!(v == v)) return 0.0;
    // The clamping is done in double so that integer bounds such as 4294967295 stay exact, which
    // float cannot hold. For example, 300.7 truncates to 300 and clamps to 255 for a byte, and
    // -1.9 truncates to -1 and clamps to 0.
    double t = std::trunc(static_cast<double>(v));
    if (t < lo) return lo;
    if (t > hi) return hi;
    return t;
}

// Byte from a float: 127.9 gives 127, -3 gives 0 and 1000 gives 255.
uint32_t byteOf(float v) { return static_cast<uint32_t>(truncClamp(v, 0.0, 255.0)); }

// Sign-extends the low 10 bits, with bit 9 as the sign: 0x3FF gives 1023 - 1024 = -1, 0x200 gives
// -512 and 0x1FF gives 511.
int32_t signed10(uint32_t bits) {
    bits &= 0x3FFu;
    return (bits & 0x200u) ? static_cast<int32_t>(bits) - 1024 : static_cast<int32_t>(bits);
}

// Maps [-1, 1] to a 10-bit two's-complement field: 0.5 gives trunc(255.5) = 255, and -1 gives
// -511, stored as 0x201. Inputs beyond ±1 clamp to ±511, so the field never holds -512.
uint32_t pack10(float v) {
    int32_t i = static_cast<int32_t>(truncClamp(v * 511.0f, -511.0, 511.0));
    return static_cast<uint32_t>(i) & 0x3FFu;
}

}  // namespace

extern "C" {

// Decodes up to four components of one vertex attribute into floats. Components that are not
// written keep the defaults (0, 0, 0, 1), so a two-component position reads as (x, y, 0, 1). An
// unknown type leaves all four defaults. The colour, UBYTE4 and DEC3N cases ignore count and read
// one 32-bit word.
void QelvPODVertex_ReadVec(float* out, const void* data, uint32_t type, uint32_t count) {
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    if (!data) return;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // Counts above 4 are capped to the size of out, so extra source components are ignored.
    const uint32_t n = count < 4 ? count : 4;
    switch (type) {
        case QELV_POD_FLOAT:
            for (uint32_t i = 0; i < n; ++i) out[i] = load<float>(p + 4 * i);
            break;
        case QELV_POD_INT:
            for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<float>(load<int32_t>(p + 4 * i));
            break;
        case QELV_POD_UNSIGNED_SHORT:
            for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<float>(load<uint16_t>(p + 2 * i));
            break;
        // RGBA keeps red in the most significant byte of the host-order word: 0xFF000080 reads as
        // (1, 0, 0, about 0.502).
        case QELV_POD_RGBA: {
            uint32_t v = load<uint32_t>(p);
            out[0] = static_cast<float>((v >> 24) & 0xFFu) / 255.0f;
            out[1] = static_cast<float>((v >> 16) & 0xFFu) / 255.0f;
            out[2] = static_cast<float>((v >> 8) & 0xFFu) / 255.0f;
            out[3] = static_cast<float>(v & 0xFFu) / 255.0f;
            break;
        }
        // ARGB and D3DCOLOR share one layout, with alpha in the top byte: 0x80FF0000 reads as (1,
        // 0, 0, about 0.502).
        case QELV_POD_ARGB:
        case QELV_POD_D3DCOLOR: {
            uint32_t v = load<uint32_t>(p);
            out[0] = static_cast<float>((v >> 16) & 0xFFu) / 255.0f;
            out[1] = static_cast<float>((v >> 8) & 0xFFu) / 255.0f;
            out[2] = static_cast<float>(v & 0xFFu) / 255.0f;
            out[3] = static_cast<float>((v >> 24) & 0xFFu) / 255.0f;
            break;
        }
        // UBYTE4 is not normalised: a byte of 200 reads as 200.0.
        case QELV_POD_UBYTE4:
            for (int i = 0; i < 4; ++i) out[i] = static_cast<float>(p[i]);
            break;
        // Reads three signed 10-bit fields from the low bits upward, each divided by 511. The top
        // two bits are ignored, and out[3] keeps its default of 1.
        case QELV_POD_DEC3N: {
            uint32_t v = load<uint32_t>(p);
            out[0] = static_cast<float>(signed10(v)) / 511.0f;
            out[1] = static_cast<float>(signed10(v >> 10)) / 511.0f;
            out[2] = static_cast<float>(signed10(v >> 20)) / 511.0f;
            break;
        }
        // 16.16 fixed point: 0x00018000 is 98304, and 98304 / 65536 gives 1.5.
        case QELV_POD_FIXED16_16:
            for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<float>(load<int32_t>(p + 4 * i)) / 65536.0f;
            break;
        case QELV_POD_UNSIGNED_BYTE:
            for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<float>(p[i]);
            break;
        case QELV_POD_SHORT:
            for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<float>(load<int16_t>(p + 2 * i));
            break;
        // Divides by 32767, so a stored -32768 reads slightly below -1.
        case QELV_POD_SHORT_NORM:
            for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<float>(load<int16_t>(p + 2 * i)) / 32767.0f;
            break;
        case QELV_POD_BYTE:
            for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<float>(static_cast<int8_t>(p[i]));
            break;
        case QELV_POD_BYTE_NORM:
            for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<float>(static_cast<int8_t>(p[i])) / 127.0f;
            break;
        case QELV_POD_UNSIGNED_BYTE_NORM:
            for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<float>(p[i]) / 255.0f;
            break;
        case QELV_POD_UNSIGNED_SHORT_NORM:
            for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<float>(load<uint16_t>(p + 2 * i)) / 65535.0f;
            break;
        case QELV_POD_UNSIGNED_INT:
            for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<float>(load<uint32_t>(p + 4 * i));
            break;
        default:
            break;
    }
}

// Reads one index. Only unsigned short and unsigned int are handled; for any other type *out keeps
// its previous value.
void QelvPODVertex_ReadInt(uint32_t* out, const void* data, uint32_t type) {
    if (!out || !data) return;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (type == QELV_POD_UNSIGNED_SHORT) {
        *out = load<uint16_t>(p);
    } else if (type == QELV_POD_UNSIGNED_INT) {
        *out = load<uint32_t>(p);
    }
}

// Inverse of ReadVec. Each component is truncated toward zero and clamped to the target range
// before the cast, so NaN or out-of-range input never reaches a float-to-integer conversion.
void QelvVertexWriteVec(void* data, uint32_t type, uint32_t count, const float* in) {
    if (!data || !in) return;
    uint8_t* p = static_cast<uint8_t*>(data);
    const uint32_t n = count < 4 ? count : 4;
    switch (type) {
        case QELV_POD_FLOAT:
            for (uint32_t i = 0; i < n; ++i) store<float>(p + 4 * i, in[i]);
            break;
        case QELV_POD_INT:
            for (uint32_t i = 0; i < n; ++i)
                store<int32_t>(p + 4 * i, static_cast<int32_t>(truncClamp(in[i], INT32_MIN, INT32_MAX)));
            break;
        case QELV_POD_UNSIGNED_SHORT:
            for (uint32_t i = 0; i < n; ++i)
                store<uint16_t>(p + 2 * i, static_cast<uint16_t>(truncClamp(in[i], 0, 65535)));
            break;
        case QELV_POD_RGBA:
        case QELV_POD_ARGB:
        case QELV_POD_D3DCOLOR: {
            uint32_t c[4] = {0, 0, 0, 0};
            // Colour components are expected in [0, 1]. A value of 0.5 becomes trunc(127.5) = 127,
            // so reading it back gives 127/255 rather than exactly 0.5. Components past count stay
            // 0, and this includes alpha.
            for (uint32_t i = 0; i < n; ++i) c[i] = byteOf(in[i] * 255.0f);
            // Uses the same channel order that ReadVec decodes: RGBA puts red in the top byte,
            // while the other two types put alpha there.
            uint32_t v = type == QELV_POD_RGBA ? (c[0] << 24) | (c[1] << 16) | (c[2] << 8) | c[3]
                                               : (c[0] << 16) | (c[1] << 8) | c[2] | (c[3] << 24);
            store<uint32_t>(p, v);
            break;
        }
        case QELV_POD_UBYTE4:
            // UBYTE4 stores the value itself, not the value times 255, which matches how ReadVec
            // reads it.
            for (uint32_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(byteOf(in[i]));
            break;
        case QELV_POD_DEC3N: {
            uint32_t v = 0;
            // Packs at most three fields, each 10 bits wide, at shifts 0, 10 and 20. The top two
            // bits stay zero.
            for (uint32_t i = 0; i < n && i < 3; ++i) v |= pack10(in[i]) << (10 * i);
            store<uint32_t>(p, v);
            break;
        }
        case QELV_POD_FIXED16_16:
            for (uint32_t i = 0; i < n; ++i) {
                // Scaling happens in float before the clamp: 1.5 becomes 98304.
                store<int32_t>(p + 4 * i, static_cast<int32_t>(truncClamp(in[i] * 65536.0f, INT32_MIN, INT32_MAX)));
            }
            break;
        case QELV_POD_UNSIGNED_BYTE:
            for (uint32_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(truncClamp(in[i], 0, 255));
            break;
        case QELV_POD_SHORT:
            for (uint32_t i = 0; i < n; ++i)
                store<int16_t>(p + 2 * i, static_cast<int16_t>(truncClamp(in[i], -32768, 32767)));
            break;
        case QELV_POD_SHORT_NORM:
            for (uint32_t i = 0; i < n; ++i) {
                store<int16_t>(p + 2 * i, static_cast<int16_t>(truncClamp(in[i] * 32767.0f, -32768, 32767)));
            }
            break;
        case QELV_POD_BYTE:
            for (uint32_t i = 0; i < n; ++i)
                p[i] = static_cast<uint8_t>(static_cast<int8_t>(truncClamp(in[i], -128, 127)));
            break;
        case QELV_POD_BYTE_NORM:
            for (uint32_t i = 0; i < n; ++i) {
                p[i] = static_cast<uint8_t>(static_cast<int8_t>(truncClamp(in[i] * 127.0f, -128, 127)));
            }
            break;
        case QELV_POD_UNSIGNED_BYTE_NORM:
            for (uint32_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(truncClamp(in[i] * 255.0f, 0, 255));
            break;
        case QELV_POD_UNSIGNED_SHORT_NORM:
            for (uint32_t i = 0; i < n; ++i) {
                store<uint16_t>(p + 2 * i, static_cast<uint16_t>(truncClamp(in[i] * 65535.0f, 0, 65535)));
            }
            break;
        case QELV_POD_UNSIGNED_INT:
            for (uint32_t i = 0; i < n; ++i)
                store<uint32_t>(p + 4 * i, static_cast<uint32_t>(truncClamp(in[i], 0, UINT32_MAX)));
            break;
        default:
            break;
    }
}

// The result is computed on the first call and cached in a static. The test copies the first byte
// of the 16-bit value 1: a little-endian host stores the 1 first, so the result is 1; otherwise it
// is 0.
int QelvIsLittleEndian(void) {
    static int answer = -1;
    if (answer < 0) {
        const uint16_t probe = 1;
        uint8_t first;
        std::memcpy(&first, &probe, 1);
        answer = first == 1 ? 1 : 0;
    }
    return answer;
}

// Builds an axis-aligned box from the first three floats of each of count vertices spaced stride
// bytes apart. With a null base, offset itself is used as the address. The first vertex seeds both
// lo and hi, so the loop starts at the second vertex.
void QelvBoundingBox_ComputeInterleaved(QelvBoundingBox* box, const void* base, uint32_t count, uintptr_t offset,
                                        uint32_t stride) {
    const uint8_t* p = base ? static_cast<const uint8_t*>(base) + offset : reinterpret_cast<const uint8_t*>(offset);
    float lo[3], hi[3];
    std::memcpy(lo, p, sizeof(lo));
    std::memcpy(hi, p, sizeof(hi));
    for (uint32_t i = 1; i < count; ++i) {
        float v[3];
        std::memcpy(v, p + static_cast<size_t>(i) * stride, sizeof(v));
        for (int a = 0; a < 3; ++a) {
            if (v[a] < lo[a]) lo[a] = v[a];
            if (v[a] > hi[a]) hi[a] = v[a];
        }
    }
    // Bit 2 of k picks x, bit 1 picks y and bit 0 picks z. Corner 0 is (lo, lo, lo), corner 5 is
    // (hi, lo, hi) and corner 7 is (hi, hi, hi).
    for (int k = 0; k < 8; ++k) {
        box->corners[k][0] = (k & 4) ? hi[0] : lo[0];
        box->corners[k][1] = (k & 2) ? hi[1] : lo[1];
        box->corners[k][2] = (k & 1) ? hi[2] : lo[2];
    }
    for (int a = 0; a < 3; ++a) {
        box->centre[a] = (lo[a] + hi[a]) * 0.5f;
        // The half extent is measured from the centre: lo 2 and hi 6 give centre 4 and half extent
        // 2.
        box->halfExtents[a] = hi[a] - box->centre[a];
    }
}

// Frees the stream's buffer and turns the descriptor into an empty float stream. The pointer is
// cleared so the record no longer refers to freed memory.
void CPODData_Reset(CPODData* data) {
    if (!data) return;
    QelvMemory_Free(data->data);
    data->data = nullptr;
    data->type = QELV_POD_FLOAT;
    data->count = 0;
    data->stride = 0;
}

}  // extern "C"
