// Definitions of the small support library; see HlqLib.decl.inl. Included by
// exactly one source file of each build, after its header has defined
// HLQ_FN(name).
//
// Blocks are linked by the offset of their payload from the heap's base
// (0 = no block): a header is four 32-bit words on every target, so block
// sizes and the size of the work buffer an engine asks for do not depend on
// the width of a pointer.

namespace {

constexpr uint32_t kHlqAllocatedMarker = 0x12345678u;
constexpr uint32_t kHlqHeaderSize = 16;

// The four words in front of every payload.
struct HlqBlock {
    uint32_t prevFree;  // previous free block, or the marker when allocated
    uint32_t nextFree;  // next free block, or the marker when allocated
    uint32_t prevPhys;  // previous block of the physical chain
    uint32_t nextPhys;  // next block of the physical chain (0: the block reaches limit)
};
static_assert(sizeof(HlqBlock) == kHlqHeaderSize, "block header size");

using HlqHeapT = struct HLQ_FN(Heap);

inline HlqBlock* hlqBlockAt(const HlqHeapT* heap, uint32_t link) {
    return link ? reinterpret_cast<HlqBlock*>(heap->base + link - kHlqHeaderSize) : nullptr;
}

inline uint32_t hlqLinkOf(const HlqHeapT* heap, const HlqBlock* block) {
    return block ? static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(block) - heap->base) +
                       kHlqHeaderSize
                 : 0u;
}

inline uint8_t* hlqBlockEnd(const HlqHeapT* heap, const HlqBlock* block) {
    return block->nextPhys ? heap->base + block->nextPhys - kHlqHeaderSize : heap->limit;
}

inline bool hlqIsAllocated(const HlqBlock* block) {
    return block->prevFree == kHlqAllocatedMarker && block->nextFree == kHlqAllocatedMarker;
}

// True when link names a possible block start inside the heap's area.
inline bool hlqLinkInside(const HlqHeapT* heap, uint32_t link) {
    const uint64_t area = static_cast<uint64_t>(heap->limit - heap->base);
    return link >= kHlqHeaderSize && (link & 3u) == 0 && link <= area;
}

void hlqUnlinkFree(HlqHeapT* heap, HlqBlock* block) {
    HlqBlock* prev = hlqBlockAt(heap, block->prevFree);
    HlqBlock* next = hlqBlockAt(heap, block->nextFree);
    if (prev) {
        prev->nextFree = block->nextFree;
    } else {
        heap->freeHead = reinterpret_cast<uint8_t*>(next);
    }
    if (next) next->prevFree = block->prevFree;
}

}  // namespace

int32_t HLQ_FN(construct_Heap)(HlqHeapT* heap, void* buffer, uint32_t size) {
    heap->base = nullptr;
    heap->limit = nullptr;
    heap->highWater = nullptr;
    heap->freeHead = nullptr;
    if (!buffer) return 0;
    const uintptr_t start = reinterpret_cast<uintptr_t>(buffer);
    const uintptr_t alignedStart = (start + 3u) & ~static_cast<uintptr_t>(3u);
    const uintptr_t alignedEnd = (start + size) & ~static_cast<uintptr_t>(3u);
    uint8_t* base = static_cast<uint8_t*>(buffer) + (alignedStart - start);
    heap->base = base;
    heap->highWater = base;
    if (alignedEnd < alignedStart || alignedEnd - alignedStart < kHlqHeaderSize) {
        // Too small for one header: an empty heap that never writes.
        heap->limit = base;
        return 0;
    }
    heap->limit = base + (alignedEnd - alignedStart);
    HlqBlock* first = reinterpret_cast<HlqBlock*>(base);
    first->prevFree = 0;
    first->nextFree = 0;
    first->prevPhys = 0;
    first->nextPhys = 0;
    heap->freeHead = base;
    return 0;
}

int32_t HLQ_FN(destruct_Heap)(void) { return 0; }

void* HLQ_FN(Heap_malloc)(HlqHeapT* heap, uint64_t size) {
    if (size == 0 || size > 0xFFFFFFFFull - 19u || !heap->freeHead) return nullptr;
    const uint64_t needed = (size + 19u) & ~static_cast<uint64_t>(3u);
    HlqBlock* block = reinterpret_cast<HlqBlock*>(heap->freeHead);
    uint64_t blockSize = 0;
    while (block) {
        blockSize = static_cast<uint64_t>(hlqBlockEnd(heap, block) - reinterpret_cast<uint8_t*>(block));
        if (blockSize >= needed) break;
        block = hlqBlockAt(heap, block->nextFree);
    }
    if (!block) return nullptr;

    if (blockSize - needed > 19u) {
        // Split: the remainder becomes a free block right behind the one handed out.
        HlqBlock* rest = reinterpret_cast<HlqBlock*>(reinterpret_cast<uint8_t*>(block) + needed);
        const uint32_t blockLink = hlqLinkOf(heap, block);
        const uint32_t restLink = hlqLinkOf(heap, rest);
        rest->prevPhys = blockLink;
        rest->nextPhys = block->nextPhys;
        if (HlqBlock* after = hlqBlockAt(heap, block->nextPhys)) after->prevPhys = restLink;
        block->nextPhys = restLink;
        rest->prevFree = blockLink;
        rest->nextFree = block->nextFree;
        if (HlqBlock* nextFree = hlqBlockAt(heap, block->nextFree)) nextFree->prevFree = restLink;
        block->nextFree = restLink;
    }
    hlqUnlinkFree(heap, block);
    block->prevFree = kHlqAllocatedMarker;
    block->nextFree = kHlqAllocatedMarker;
    uint8_t* end = hlqBlockEnd(heap, block);
    if (end > heap->highWater) heap->highWater = end;
    return reinterpret_cast<uint8_t*>(block) + kHlqHeaderSize;
}

int32_t HLQ_FN(Heap_free)(HlqHeapT* heap, void* pointer) {
    if (!pointer) return HALCYX_RESULT_OK;
    const uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
    const uintptr_t base = reinterpret_cast<uintptr_t>(heap->base);
    const uintptr_t limit = reinterpret_cast<uintptr_t>(heap->limit);
    if (!heap->base || p < base + kHlqHeaderSize || p > limit || ((p - base) & 3u) != 0) {
        return HALCYX_RESULT_GENERAL_FAILURE;
    }
    const uint32_t link = static_cast<uint32_t>(p - base);
    HlqBlock* block = hlqBlockAt(heap, link);
    if (!hlqIsAllocated(block)) return HALCYX_RESULT_GENERAL_FAILURE;
    // The physical neighbours must name this block back; anything else is not
    // a block of this heap and is left alone.
    HlqBlock* prevPhys = nullptr;
    HlqBlock* nextPhys = nullptr;
    if (block->prevPhys) {
        if (!hlqLinkInside(heap, block->prevPhys) || block->prevPhys >= link) {
            return HALCYX_RESULT_GENERAL_FAILURE;
        }
        prevPhys = hlqBlockAt(heap, block->prevPhys);
        if (prevPhys->nextPhys != link) return HALCYX_RESULT_GENERAL_FAILURE;
    } else if (link != kHlqHeaderSize) {
        return HALCYX_RESULT_GENERAL_FAILURE;
    }
    if (block->nextPhys) {
        if (!hlqLinkInside(heap, block->nextPhys) || block->nextPhys <= link) {
            return HALCYX_RESULT_GENERAL_FAILURE;
        }
        nextPhys = hlqBlockAt(heap, block->nextPhys);
        if (nextPhys->prevPhys != link) return HALCYX_RESULT_GENERAL_FAILURE;
    }

    block->prevFree = 0;
    block->nextFree = 0;
    if (prevPhys && !hlqIsAllocated(prevPhys)) {
        hlqUnlinkFree(heap, prevPhys);
        prevPhys->nextPhys = block->nextPhys;
        if (nextPhys) nextPhys->prevPhys = hlqLinkOf(heap, prevPhys);
        block = prevPhys;
    }
    if (nextPhys && !hlqIsAllocated(nextPhys)) {
        hlqUnlinkFree(heap, nextPhys);
        block->nextPhys = nextPhys->nextPhys;
        if (HlqBlock* after = hlqBlockAt(heap, nextPhys->nextPhys)) {
            after->prevPhys = hlqLinkOf(heap, block);
        }
    }

    // Address-ordered insertion into the free list.
    const uint32_t blockLink = hlqLinkOf(heap, block);
    HlqBlock* head = reinterpret_cast<HlqBlock*>(heap->freeHead);
    if (!head || head > block) {
        block->prevFree = 0;
        block->nextFree = hlqLinkOf(heap, head);
        if (head) head->prevFree = blockLink;
        heap->freeHead = reinterpret_cast<uint8_t*>(block);
        return HALCYX_RESULT_OK;
    }
    HlqBlock* below = head;
    while (below->nextFree && hlqBlockAt(heap, below->nextFree) < block) {
        below = hlqBlockAt(heap, below->nextFree);
    }
    block->prevFree = hlqLinkOf(heap, below);
    block->nextFree = below->nextFree;
    if (HlqBlock* above = hlqBlockAt(heap, below->nextFree)) above->prevFree = blockLink;
    below->nextFree = blockLink;
    return HALCYX_RESULT_OK;
}

uint32_t HLQ_FN(Heap_getMaxUsedSize)(const HlqHeapT* heap) {
    return static_cast<uint32_t>(heap->highWater - heap->base);
}

int32_t HLQ_FN(Heap_checks)(const HlqHeapT* heap) {
    if (!heap->base || heap->limit - heap->base < static_cast<ptrdiff_t>(kHlqHeaderSize)) {
        return heap->freeHead == nullptr ? 1 : 0;
    }
    const uint64_t maxBlocks = static_cast<uint64_t>(heap->limit - heap->base) / kHlqHeaderSize;
    auto inside = [heap](const HlqBlock* b) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(b);
        return p >= heap->base && p + kHlqHeaderSize <= heap->limit;
    };
    uint64_t freeCount = 0;
    const HlqBlock* prev = nullptr;
    for (const HlqBlock* b = reinterpret_cast<const HlqBlock*>(heap->freeHead); b;
         b = hlqBlockAt(heap, b->nextFree)) {
        if (!inside(b) || ++freeCount > maxBlocks) return 0;
        if (b->prevFree != hlqLinkOf(heap, prev)) return 0;
        if (prev && prev >= b) return 0;
        if (b->nextFree && !hlqLinkInside(heap, b->nextFree)) return 0;
        prev = b;
    }
    uint64_t unmarked = 0;
    uint32_t prevLink = 0;
    for (const HlqBlock* b = reinterpret_cast<const HlqBlock*>(heap->base); b;
         b = hlqBlockAt(heap, b->nextPhys)) {
        const uint32_t link = hlqLinkOf(heap, b);
        if (!inside(b) || b->prevPhys != prevLink) return 0;
        if (b->nextPhys && (!hlqLinkInside(heap, b->nextPhys) || b->nextPhys <= link)) return 0;
        if (!hlqIsAllocated(b)) ++unmarked;
        prevLink = link;
    }
    return unmarked == freeCount ? 1 : 0;
}

// The copy and fill move whole 32-bit words when the addresses allow it.
void HLQ_FN(custom_memset)(void* dst, int32_t value, int32_t n) {
    uint8_t* d = static_cast<uint8_t*>(dst);
    const uint8_t v = static_cast<uint8_t>(value);
    int32_t i = 0;
    if ((reinterpret_cast<uintptr_t>(d) & 3) == 0) {
        const uint32_t word = 0x01010101u * v;
        for (; i + 4 <= n; i += 4) __builtin_memcpy(d + i, &word, 4);
    }
    for (; i < n; ++i) d[i] = v;
}

void HLQ_FN(custom_memcpy)(void* dst, const void* src, int32_t n) {
    uint8_t* d = static_cast<uint8_t*>(dst);
    const uint8_t* s = static_cast<const uint8_t*>(src);
    int32_t i = 0;
    if (((reinterpret_cast<uintptr_t>(d) | reinterpret_cast<uintptr_t>(s)) & 3) == 0) {
        for (; i + 4 <= n; i += 4) {
            uint32_t word;
            __builtin_memcpy(&word, s + i, 4);
            __builtin_memcpy(d + i, &word, 4);
        }
    }
    for (; i < n; ++i) d[i] = s[i];
}

int32_t HLQ_FN(8bit_memcpy)(void* dst, const void* src, int32_t n) {
    HLQ_FN(custom_memcpy)(dst, src, n);
    return 0;
}

int32_t HLQ_FN(8bit_memset)(void* dst, int32_t value, int32_t n) {
    HLQ_FN(custom_memset)(dst, value, n);
    return 0;
}

int32_t HLQ_FN(custom_memcmp)(const void* a, const void* b, int32_t n) {
    const uint8_t* x = static_cast<const uint8_t*>(a);
    const uint8_t* y = static_cast<const uint8_t*>(b);
    for (int32_t i = 0; i < n; ++i) {
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    }
    return 0;
}

int32_t HLQ_FN(custom_strlen)(const char* s) {
    if (!s) return 0;
    int32_t n = 0;
    while (s[n]) ++n;
    return n;
}

int32_t HLQ_FN(custom_strcmp)(const char* a, const char* b) {
    const uint8_t* x = reinterpret_cast<const uint8_t*>(a);
    const uint8_t* y = reinterpret_cast<const uint8_t*>(b);
    for (;; ++x, ++y) {
        if (*x != *y) return *x < *y ? -1 : 1;
        if (*x == 0) return 0;
    }
}

int32_t HLQ_FN(custom_stricmp)(const char* a, const char* b) {
    auto fold = [](uint8_t c) -> uint8_t { return (c >= 0x41 && c <= 0x5A) ? c + 0x20 : c; };
    const uint8_t* x = reinterpret_cast<const uint8_t*>(a);
    const uint8_t* y = reinterpret_cast<const uint8_t*>(b);
    for (;; ++x, ++y) {
        const uint8_t cx = fold(*x);
        const uint8_t cy = fold(*y);
        if (cx != cy) return cx < cy ? -1 : 1;
        if (cx == 0) return 0;
    }
}

char* HLQ_FN(custom_strcpy)(char* dst, const char* src) {
    int32_t i = 0;
    do {
        dst[i] = src[i];
    } while (src[i++]);
    return dst;
}

const char* HLQ_FN(custom_strchr)(const char* s, int32_t c) {
    if (!s) return nullptr;
    const char ch = static_cast<char>(c);
    if (ch == 0) return nullptr;
    for (; *s; ++s) {
        if (*s == ch) return s;
    }
    return nullptr;
}

const char* HLQ_FN(custom_strrchr)(const char* s, int32_t c) {
    if (!s) return nullptr;
    const char ch = static_cast<char>(c);
    if (ch == 0) return nullptr;
    const char* found = nullptr;
    for (; *s; ++s) {
        if (*s == ch) found = s;
    }
    return found;
}

int32_t HLQ_FN(isqrt)(int32_t a) {
    if (a <= 0) return 0;
    int64_t x = 1;
    int64_t t = a;
    while (x < t) {
        x <<= 1;
        t >>= 1;
    }
    int64_t y = (a / x + x) >> 1;
    while (y < x) {
        x = y;
        y = (a / x + x) >> 1;
    }
    return static_cast<int32_t>(x);
}

namespace {
inline int32_t hlqSwapBytes(void* p, int n) {
    if (!p) return HALCYX_RESULT_BAD_PARAMETER;
    uint8_t* b = static_cast<uint8_t*>(p);
    for (int i = 0, j = n - 1; i < j; ++i, --j) {
        const uint8_t t = b[i];
        b[i] = b[j];
        b[j] = t;
    }
    return HALCYX_RESULT_OK;
}
}  // namespace

int32_t HLQ_FN(swapbo2)(void* p) { return hlqSwapBytes(p, 2); }
int32_t HLQ_FN(swapbo4)(void* p) { return hlqSwapBytes(p, 4); }
int32_t HLQ_FN(swapbo8)(void* p) { return hlqSwapBytes(p, 8); }
