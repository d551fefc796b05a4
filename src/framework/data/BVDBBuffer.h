// The one reusable scratch byte buffer of a data engine, created once and
// handed to every reader and data part for decoding. Its contents are valid
// only until the next reader takes it; it is not thread-safe and is used only
// inside the data engine's one-query-at-a-time call sequence.
#ifndef VI_FRAMEWORK_DATA_BVDBBUFFER_H
#define VI_FRAMEWORK_DATA_BVDBBUFFER_H

#include <cstdint>

namespace _tamsu_framework {

class CBVDBBuffer {
public:
    CBVDBBuffer();
    ~CBVDBBuffer();
    CBVDBBuffer(const CBVDBBuffer&) = delete;
    CBVDBBuffer& operator=(const CBVDBBuffer&) = delete;

    // A block of at least len bytes with used set to 0; the contents are not
    // kept. A smaller block is freed and exactly len bytes allocated. Null
    // when that fails (the buffer is then empty) or when there is no block
    // (len 0 on an empty buffer).
    void* Allocate(unsigned long len);
    // Allocate; 1 when a block is present afterwards.
    int Init(unsigned long len);
    // Room for n bytes after the used ones: when fewer are free the block
    // grows to used + n + extra bytes, the used bytes copied. Null for n 0
    // or when memory runs out (the old block stays). The used count is not
    // changed; the caller adds to it (AddUsed) after writing.
    void* GetBytes(unsigned long n, unsigned long extra);
    // Counts n more bytes as used (kept within the capacity).
    void AddUsed(unsigned long n);

    void* GetData() const { return m_pData; }
    uint32_t GetSize() const { return m_nSize; }
    uint32_t GetUsed() const { return m_nUsed; }
    // Frees the block; all counts 0.
    void Release();

private:
    unsigned char* m_pData;  // owned block, null when none
    uint32_t m_nSize;        // capacity in bytes
    uint32_t m_nUsed;        // bytes in use from the front
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVDBBUFFER_H
