// POD file builder for tests.
#include "PodWriter.h"

#include <cstdio>
#include <cstring>

namespace vitest {

// Appends v least significant byte first, so 0x11223344 becomes the bytes 44 33 22 11 whatever the
// host's byte order.
void PodWriter::put32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Only the 8-byte head is written. Nothing checks length against the bytes that follow, so a test
// can claim more or fewer bytes than it appends.
PodWriter& PodWriter::head(uint32_t tag, uint32_t length) {
    put32(tag);
    put32(length);
    return *this;
}

// The head stores length cut to 32 bits, but all length payload bytes are appended.
PodWriter& PodWriter::block(uint32_t tag, const void* payload, size_t length) {
    head(tag, static_cast<uint32_t>(length));
    const uint8_t* p = static_cast<const uint8_t*>(payload);
    bytes_.insert(bytes_.end(), p, p + length);
    return *this;
}

PodWriter& PodWriter::u32(uint32_t tag, uint32_t value) {
    head(tag, 4);
    put32(value);
    return *this;
}

// The length is four bytes per value: three values give a head of length 12 followed by 12 payload
// bytes.
PodWriter& PodWriter::u32s(uint32_t tag, const std::vector<uint32_t>& values) {
    head(tag, static_cast<uint32_t>(values.size() * 4));
    for (uint32_t v : values) put32(v);
    return *this;
}

PodWriter& PodWriter::i32s(uint32_t tag, const std::vector<int32_t>& values) {
    head(tag, static_cast<uint32_t>(values.size() * 4));
    // A negative value keeps its two's-complement bits, so -1 is written as FF FF FF FF.
    for (int32_t v : values) put32(static_cast<uint32_t>(v));
    return *this;
}

PodWriter& PodWriter::f32s(uint32_t tag, const std::vector<float>& values) {
    head(tag, static_cast<uint32_t>(values.size() * 4));
    for (float f : values) {
        uint32_t v;
        // memcpy takes the float's bit pattern without converting it; on an IEEE-754 host 1.0f
        // becomes 0x3F800000 and is written as 00 00 80 3F.
        std::memcpy(&v, &f, 4);
        put32(v);
    }
    return *this;
}

PodWriter& PodWriter::text(uint32_t tag, const std::string& value) {
    // The length is size() + 1 so that the NUL after c_str() is written too: "ab" gives length 3.
    return block(tag, value.c_str(), value.size() + 1);
}

PodWriter& PodWriter::version() { return text(pod::kVersion, "AB.POD.2.0"); }

// The group always holds the type, count and stride blocks (12 bytes each) and then the payload
// block, in that order, between the group head and its end marker.
PodWriter& PodWriter::data(uint32_t tag, uint32_t type, uint32_t count, uint32_t stride, const void* bytes,
                           size_t length) {
    begin(tag);
    u32(pod::kDataType, type);
    u32(pod::kDataCount, count);
    u32(pod::kDataStride, stride);
    block(pod::kData, bytes, length);
    return end(tag);
}

PodWriter& PodWriter::dataOffset(uint32_t tag, uint32_t type, uint32_t count, uint32_t stride, uint32_t offset) {
    begin(tag);
    u32(pod::kDataType, type);
    u32(pod::kDataCount, count);
    u32(pod::kDataStride, stride);
    // Here kData holds a 4-byte offset rather than the vertex bytes themselves.
    u32(pod::kData, offset);
    return end(tag);
}

PodWriter& PodWriter::faces(const std::vector<uint16_t>& indices) {
    std::vector<uint8_t> b;
    for (uint16_t i : indices) {
        b.push_back(static_cast<uint8_t>(i));
        b.push_back(static_cast<uint8_t>(i >> 8));
    }
    // Count 1 and stride 2 are passed whatever the number of indices; each index is split low byte
    // first.
    return data(pod::kMeshFaces, pod::kUnsignedShort, 1, 2, b.data(), b.size());
}

PodWriter& PodWriter::raw(const std::vector<uint8_t>& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

bool PodWriter::writeFile(const std::string& path) const {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes_.data(), 1, bytes_.size(), f) == bytes_.size();
    // fclose runs even after a short write, so the handle is always released; the result is false
    // on a short write or a failed close.
    return std::fclose(f) == 0 && ok;
}

}  // namespace vitest
