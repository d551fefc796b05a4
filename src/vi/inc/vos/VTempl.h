// The engine's container templates: the growable array CVArray, the doubly
// linked list CVList and the chained hash map CVMap, with the CVPlex blocks
// that list nodes and map associations are carved from. They are compiled into
// every library that uses them, so they behave the same everywhere; all
// memory comes from CVMem. None of them locks: each is used by one thread at a
// time or under its owner's mutex.
//
// Arrays move their elements as raw bytes when they grow or shift, so element
// types must be movable by a byte copy (the engine's strings and records are).
#ifndef VI_VOS_VTEMPL_H
#define VI_VOS_VTEMPL_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "vos/VMem.h"

namespace _tamsu_vi {

// An iteration position of a list or map: a node, or (maps) the value -1 for
// "before the first association"; null at the end.
typedef void* VPOSITION;
#define VPOSITION_BEFORE_START (reinterpret_cast<_tamsu_vi::VPOSITION>(static_cast<intptr_t>(-1)))

// Zero-fills n elements and default-constructs each in place.
template <typename T>
inline void VConstructElements(T* p, int n) {
    if (n <= 0) return;
    std::memset(static_cast<void*>(p), 0, static_cast<size_t>(n) * sizeof(T));
    for (int i = 0; i < n; ++i) ::new (static_cast<void*>(p + i)) T;
}

// Runs each element's destructor in ascending order.
template <typename T>
inline void VDestructElements(T* p, int n) {
    for (int i = 0; i < n; ++i) p[i].~T();
}

// One block of list nodes or map associations: the block's total size in
// bytes, the next block of the chain, then the entries. Blocks are freed as a
// chain when the container empties.
struct alignas(sizeof(void*) == 4 ? 4 : alignof(std::max_align_t)) CVPlex {
    uint32_t nSize;  // count * entry size + header
    CVPlex* pNext;

    // The first entry.
    void* data() { return this + 1; }
    // Makes a block of count entries of entrySize bytes and puts it at the
    // head of the chain; null when memory runs out.
    static CVPlex* Create(CVPlex*& head, unsigned count, unsigned entrySize);
    // Frees this block and every older one of its chain.
    void FreeDataChain();
};
static_assert(sizeof(void*) != 4 || sizeof(CVPlex) == 8, "CVPlex header is {size, next}");

inline CVPlex* CVPlex::Create(CVPlex*& head, unsigned count, unsigned entrySize) {
    size_t bytes = sizeof(CVPlex) + static_cast<size_t>(count) * entrySize;
    CVPlex* p = static_cast<CVPlex*>(CVMem::Allocate(static_cast<unsigned long>(bytes), __FILE__, __LINE__));
    if (p == nullptr) return nullptr;
    p->nSize = static_cast<uint32_t>(bytes);
    p->pNext = head;
    head = p;
    return p;
}

inline void CVPlex::FreeDataChain() {
    CVPlex* p = this;
    while (p != nullptr) {
        CVPlex* next = p->pNext;
        CVMem::Deallocate(p);
        p = next;
    }
}

// Growable array {data, size, capacity, grow-by}. Without a grow-by it grows
// by size / 8 elements, at least 4 and at most 1024.
template <class TYPE, class ARG_TYPE = const TYPE&>
class CVArray {
public:
    CVArray() : m_pData(nullptr), m_nSize(0), m_nMaxSize(0), m_nGrowBy(0) {}
    CVArray(const CVArray& src) : m_pData(nullptr), m_nSize(0), m_nMaxSize(0), m_nGrowBy(0) { Copy(src); }
    virtual ~CVArray() {
        if (m_pData != nullptr) {
            VDestructElements(m_pData, m_nSize);
            CVMem::Deallocate(m_pData);
        }
    }
    CVArray& operator=(const CVArray& src) {
        if (this != &src) Copy(src);
        return *this;
    }

    int GetSize() const { return m_nSize; }
    int GetUpperBound() const { return m_nSize - 1; }
    int IsEmpty() const { return m_nSize == 0 ? 1 : 0; }
    TYPE* GetData() { return m_pData; }
    const TYPE* GetData() const { return m_pData; }
    TYPE GetAt(int i) const { return m_pData[i]; }
    void SetAt(int i, ARG_TYPE e) { m_pData[i] = e; }
    TYPE& ElementAt(int i) { return m_pData[i]; }
    TYPE& operator[](int i) { return m_pData[i]; }
    TYPE operator[](int i) const { return m_pData[i]; }

    // Sets the number of elements (see the class comment for growth); a
    // growBy other than -1 is stored first. n must not be negative.
    void SetSize(int n, int growBy = -1);
    // Appends e; answers its index.
    int Add(ARG_TYPE e) {
        int i = m_nSize;
        if (i < m_nMaxSize) {
            // Room left: no block moves, so e stays valid wherever it lives.
            VConstructElements(m_pData + i, 1);
            m_nSize = i + 1;
            m_pData[i] = e;
            return i;
        }
        SetAtGrow(i, e);
        return i;
    }
    // Stores e at i, growing the array when i is beyond its end.
    void SetAtGrow(int i, ARG_TYPE e);
    // Inserts count copies of e at i (past the end: grows to i + count).
    void InsertAt(int i, ARG_TYPE e, int count = 1);
    // Removes count elements at i; the capacity is kept.
    void RemoveAt(int i, int count = 1);
    void RemoveAll() { SetSize(0); }
    void Copy(const CVArray& src);
    // Appends src's elements; answers the old size.
    int Append(const CVArray& src);

protected:
    // True when e lives inside this array's block (so growing would move it).
    bool Aliases(const void* e) const {
        const char* p = static_cast<const char*>(e);
        const char* begin = reinterpret_cast<const char*>(m_pData);
        return m_pData != nullptr && p >= begin && p < begin + static_cast<size_t>(m_nMaxSize) * sizeof(TYPE);
    }

    TYPE* m_pData;       // CVMem block of capacity elements, null when 0
    int32_t m_nSize;     // elements in use
    int32_t m_nMaxSize;  // elements allocated
    int32_t m_nGrowBy;   // growth step, 0 for automatic
};

template <class TYPE, class ARG_TYPE>
void CVArray<TYPE, ARG_TYPE>::SetSize(int n, int growBy) {
    if (growBy != -1) m_nGrowBy = growBy;
    if (n < 0) return;
    if (n == 0) {
        if (m_pData != nullptr) {
            VDestructElements(m_pData, m_nSize);
            CVMem::Deallocate(m_pData);
            m_pData = nullptr;
        }
        m_nSize = m_nMaxSize = 0;
        return;
    }
    if (m_pData == nullptr) {
        TYPE* data = static_cast<TYPE*>(
            CVMem::Allocate(static_cast<unsigned long>(static_cast<size_t>(n) * sizeof(TYPE)), __FILE__, __LINE__));
        if (data == nullptr) return;
        m_pData = data;
        VConstructElements(m_pData, n);
        m_nSize = m_nMaxSize = n;
        return;
    }
    if (n <= m_nMaxSize) {
        if (n > m_nSize) {
            VConstructElements(m_pData + m_nSize, n - m_nSize);
        } else if (n < m_nSize) {
            VDestructElements(m_pData + n, m_nSize - n);
        }
        m_nSize = n;
        return;
    }
    int step = m_nGrowBy;
    if (step == 0) {
        step = m_nSize / 8;
        if (step < 4) step = 4;
        if (step > 1024) step = 1024;
    }
    int newMax = m_nMaxSize + step;
    if (newMax < n) newMax = n;
    // The elements move to the new block as raw bytes, which a reallocation
    // does in place when it can.
    TYPE* data = static_cast<TYPE*>(
        CVMem::Reallocate(m_pData, static_cast<unsigned long>(static_cast<size_t>(newMax) * sizeof(TYPE))));
    if (data == nullptr) return;
    VConstructElements(data + m_nSize, n - m_nSize);
    m_pData = data;
    m_nSize = n;
    m_nMaxSize = newMax;
}

template <class TYPE, class ARG_TYPE>
void CVArray<TYPE, ARG_TYPE>::SetAtGrow(int i, ARG_TYPE e) {
    if (i < 0) return;
    if (i >= m_nSize) {
        if (Aliases(&e)) {
            TYPE copy(e);
            SetSize(i + 1);
            if (i < m_nSize) m_pData[i] = copy;
            return;
        }
        SetSize(i + 1);
        if (i >= m_nSize) return;  // out of memory
    }
    m_pData[i] = e;
}

template <class TYPE, class ARG_TYPE>
void CVArray<TYPE, ARG_TYPE>::InsertAt(int i, ARG_TYPE e, int count) {
    if (i < 0 || count <= 0) return;
    if (Aliases(&e)) {
        TYPE copy(e);
        InsertAt(i, copy, count);
        return;
    }
    if (i < m_nSize) {
        int oldSize = m_nSize;
        SetSize(m_nSize + count);
        if (m_nSize != oldSize + count) return;  // out of memory
        // The elements SetSize made at the end are overwritten by the shift.
        VDestructElements(m_pData + oldSize, count);
        std::memmove(static_cast<void*>(m_pData + i + count), static_cast<const void*>(m_pData + i),
                     static_cast<size_t>(oldSize - i) * sizeof(TYPE));
        VConstructElements(m_pData + i, count);
    } else {
        SetSize(i + count);
        if (m_nSize != i + count) return;
    }
    for (int k = 0; k < count; ++k) m_pData[i + k] = e;
}

template <class TYPE, class ARG_TYPE>
void CVArray<TYPE, ARG_TYPE>::RemoveAt(int i, int count) {
    if (i < 0 || count <= 0 || i >= m_nSize) return;
    if (count > m_nSize - i) count = m_nSize - i;
    VDestructElements(m_pData + i, count);
    int move = m_nSize - (i + count);
    if (move > 0) {
        std::memmove(static_cast<void*>(m_pData + i), static_cast<const void*>(m_pData + i + count),
                     static_cast<size_t>(move) * sizeof(TYPE));
    }
    m_nSize -= count;
}

template <class TYPE, class ARG_TYPE>
void CVArray<TYPE, ARG_TYPE>::Copy(const CVArray& src) {
    if (this == &src) return;
    SetSize(src.m_nSize);
    int n = m_nSize < src.m_nSize ? m_nSize : src.m_nSize;
    for (int i = 0; i < n; ++i) m_pData[i] = src.m_pData[i];
}

template <class TYPE, class ARG_TYPE>
int CVArray<TYPE, ARG_TYPE>::Append(const CVArray& src) {
    int oldSize = m_nSize;
    int n = src.m_nSize;
    SetSize(m_nSize + n);
    if (m_nSize != oldSize + n) return oldSize;
    for (int i = 0; i < n; ++i) m_pData[oldSize + i] = src.m_pData[i];
    return oldSize;
}

// Doubly linked list whose nodes are carved from blocks of block-size nodes.
template <class TYPE, class ARG_TYPE = const TYPE&>
class CVList {
protected:
    struct CNode {
        CNode* pNext;
        CNode* pPrev;
        TYPE data;
    };

public:
    explicit CVList(int blockSize = 10)
        : m_pNodeHead(nullptr),
          m_pNodeTail(nullptr),
          m_nCount(0),
          m_pNodeFree(nullptr),
          m_pBlocks(nullptr),
          m_nBlockSize(blockSize > 0 ? blockSize : 10) {}
    virtual ~CVList() { RemoveAll(); }
    CVList(const CVList&) = delete;
    CVList& operator=(const CVList&) = delete;

    int GetCount() const { return m_nCount; }
    int IsEmpty() const { return m_nCount == 0 ? 1 : 0; }
    TYPE& GetHead() { return m_pNodeHead->data; }
    TYPE& GetTail() { return m_pNodeTail->data; }
    VPOSITION GetHeadPosition() const { return m_pNodeHead; }
    VPOSITION GetTailPosition() const { return m_pNodeTail; }
    // The element at pos; pos moves to the next (previous) node.
    TYPE& GetNext(VPOSITION& pos) {
        CNode* node = static_cast<CNode*>(pos);
        pos = node->pNext;
        return node->data;
    }
    TYPE& GetPrev(VPOSITION& pos) {
        CNode* node = static_cast<CNode*>(pos);
        pos = node->pPrev;
        return node->data;
    }
    TYPE& GetAt(VPOSITION pos) { return static_cast<CNode*>(pos)->data; }
    void SetAt(VPOSITION pos, ARG_TYPE e) { static_cast<CNode*>(pos)->data = e; }

    // New node at the end (the front); answers its position, null when
    // memory runs out.
    VPOSITION AddTail(ARG_TYPE e);
    VPOSITION AddHead(ARG_TYPE e);
    // A null position inserts at the head.
    VPOSITION InsertBefore(VPOSITION pos, ARG_TYPE e);
    // Unlinks the node; the list is reset when it becomes empty.
    void RemoveAt(VPOSITION pos);
    // Removes the first node and answers its element.
    TYPE RemoveHead();
    // Null when i is outside 0 .. count - 1.
    VPOSITION FindIndex(int i) const;
    // Destroys every element and frees all blocks.
    void RemoveAll();

protected:
    CNode* NewNode(CNode* prev, CNode* next);
    void FreeNode(CNode* node);

    CNode* m_pNodeHead;
    CNode* m_pNodeTail;
    int32_t m_nCount;
    CNode* m_pNodeFree;    // free nodes of the blocks
    CVPlex* m_pBlocks;     // block chain, newest first
    int32_t m_nBlockSize;  // nodes per block
};

template <class TYPE, class ARG_TYPE>
typename CVList<TYPE, ARG_TYPE>::CNode* CVList<TYPE, ARG_TYPE>::NewNode(CNode* prev, CNode* next) {
    if (m_pNodeFree == nullptr) {
        CVPlex* block =
            CVPlex::Create(m_pBlocks, static_cast<unsigned>(m_nBlockSize), static_cast<unsigned>(sizeof(CNode)));
        if (block == nullptr) return nullptr;
        // Pushed last to first so the block's first node is handed out first.
        CNode* node = static_cast<CNode*>(block->data()) + (m_nBlockSize - 1);
        for (int i = m_nBlockSize - 1; i >= 0; --i, --node) {
            node->pNext = m_pNodeFree;
            m_pNodeFree = node;
        }
    }
    CNode* node = m_pNodeFree;
    m_pNodeFree = m_pNodeFree->pNext;
    node->pPrev = prev;
    node->pNext = next;
    m_nCount++;
    VConstructElements(&node->data, 1);
    return node;
}

template <class TYPE, class ARG_TYPE>
void CVList<TYPE, ARG_TYPE>::FreeNode(CNode* node) {
    VDestructElements(&node->data, 1);
    node->pNext = m_pNodeFree;
    m_pNodeFree = node;
    m_nCount--;
    if (m_nCount == 0) RemoveAll();
}

template <class TYPE, class ARG_TYPE>
VPOSITION CVList<TYPE, ARG_TYPE>::AddTail(ARG_TYPE e) {
    CNode* node = NewNode(m_pNodeTail, nullptr);
    if (node == nullptr) return nullptr;
    node->data = e;
    if (m_pNodeTail != nullptr) {
        m_pNodeTail->pNext = node;
    } else {
        m_pNodeHead = node;
    }
    m_pNodeTail = node;
    return node;
}

template <class TYPE, class ARG_TYPE>
VPOSITION CVList<TYPE, ARG_TYPE>::AddHead(ARG_TYPE e) {
    return InsertBefore(nullptr, e);
}

template <class TYPE, class ARG_TYPE>
VPOSITION CVList<TYPE, ARG_TYPE>::InsertBefore(VPOSITION pos, ARG_TYPE e) {
    CNode* before = static_cast<CNode*>(pos);
    if (before == nullptr) before = m_pNodeHead;
    if (before == nullptr) return AddTail(e);
    CNode* node = NewNode(before->pPrev, before);
    if (node == nullptr) return nullptr;
    node->data = e;
    if (before->pPrev != nullptr) {
        before->pPrev->pNext = node;
    } else {
        m_pNodeHead = node;
    }
    before->pPrev = node;
    return node;
}

template <class TYPE, class ARG_TYPE>
void CVList<TYPE, ARG_TYPE>::RemoveAt(VPOSITION pos) {
    CNode* node = static_cast<CNode*>(pos);
    if (node == nullptr) return;
    if (node == m_pNodeHead) {
        m_pNodeHead = node->pNext;
    } else {
        node->pPrev->pNext = node->pNext;
    }
    if (node == m_pNodeTail) {
        m_pNodeTail = node->pPrev;
    } else {
        node->pNext->pPrev = node->pPrev;
    }
    FreeNode(node);
}

template <class TYPE, class ARG_TYPE>
TYPE CVList<TYPE, ARG_TYPE>::RemoveHead() {
    TYPE value(m_pNodeHead->data);
    RemoveAt(m_pNodeHead);
    return value;
}

template <class TYPE, class ARG_TYPE>
VPOSITION CVList<TYPE, ARG_TYPE>::FindIndex(int i) const {
    if (i < 0 || i >= m_nCount) return nullptr;
    CNode* node = m_pNodeHead;
    while (i-- > 0) node = node->pNext;
    return node;
}

template <class TYPE, class ARG_TYPE>
void CVList<TYPE, ARG_TYPE>::RemoveAll() {
    for (CNode* node = m_pNodeHead; node != nullptr; node = node->pNext) VDestructElements(&node->data, 1);
    m_nCount = 0;
    m_pNodeHead = m_pNodeTail = m_pNodeFree = nullptr;
    if (m_pBlocks != nullptr) {
        m_pBlocks->FreeDataChain();
        m_pBlocks = nullptr;
    }
}

// Bucket table of a hash map: a counted block whose count word holds the
// table size, followed by the bucket heads.
template <class ASSOC>
inline ASSOC** VAllocHashTable(unsigned size) {
    size_t bytes = static_cast<size_t>(size) * sizeof(ASSOC*);
    void* data = VAllocCountedBlock(bytes, static_cast<int32_t>(size), __FILE__, __LINE__);
    if (data != nullptr) std::memset(data, 0, bytes);
    return static_cast<ASSOC**>(data);
}

// The bucket of an integer key: (key >> 4) modulo the table size.
inline unsigned VHashIntKey(uint32_t key, unsigned tableSize) { return (key >> 4) % tableSize; }

// Chained hash map over integer keys (the engine's only use), associations
// carved from blocks.
template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
class CVMap {
protected:
    struct CAssoc {
        CAssoc* pNext;
        uint32_t nHashValue;  // bucket index
        KEY key;
        VALUE value;
    };

public:
    explicit CVMap(int blockSize = 10)
        : m_pHashTable(nullptr),
          m_nHashTableSize(17),
          m_nCount(0),
          m_pFreeList(nullptr),
          m_nBlockSize(blockSize > 0 ? blockSize : 10),
          m_pBlocks(nullptr) {}
    virtual ~CVMap() { RemoveAll(); }
    CVMap(const CVMap&) = delete;
    CVMap& operator=(const CVMap&) = delete;

    int GetCount() const { return m_nCount; }
    int IsEmpty() const { return m_nCount <= 0 ? 1 : 0; }
    unsigned GetHashTableSize() const { return m_nHashTableSize; }

    // Frees the table and, when allocNow, makes a zeroed one of size buckets.
    // Use it on an empty map only.
    void InitHashTable(unsigned size, int allocNow = 1) {
        if (m_pHashTable != nullptr) VFreeCountedBlock(m_pHashTable);
        m_pHashTable = nullptr;
        if (size == 0) size = 17;
        if (allocNow) m_pHashTable = VAllocHashTable<CAssoc>(size);
        m_nHashTableSize = size;
    }
    // 1 and the value when key is present, else 0.
    int Lookup(ARG_KEY key, VALUE& value) const {
        unsigned bucket;
        CAssoc* assoc = GetAssocAt(key, bucket);
        if (assoc == nullptr) return 0;
        value = assoc->value;
        return 1;
    }
    // The value of key, made (zero) when absent.
    VALUE& operator[](ARG_KEY key);
    void SetAt(ARG_KEY key, ARG_VALUE value) { (*this)[key] = value; }
    // 1 when key was present and is removed.
    int RemoveKey(ARG_KEY key);
    void RemoveAll();
    VPOSITION GetStartPosition() const { return m_nCount == 0 ? nullptr : VPOSITION_BEFORE_START; }
    // Bucket order, newest first within a bucket.
    void GetNextAssoc(VPOSITION& pos, KEY& key, VALUE& value) const;

protected:
    CAssoc* GetAssocAt(ARG_KEY key, unsigned& bucket) const {
        bucket = VHashIntKey(static_cast<uint32_t>(key), m_nHashTableSize);
        if (m_pHashTable == nullptr) return nullptr;
        for (CAssoc* a = m_pHashTable[bucket]; a != nullptr; a = a->pNext)
            if (a->key == key) return a;
        return nullptr;
    }
    CAssoc* NewAssoc();
    void FreeAssoc(CAssoc* assoc);

    CAssoc** m_pHashTable;      // counted block of bucket heads, or null
    uint32_t m_nHashTableSize;  // buckets
    int32_t m_nCount;           // associations
    CAssoc* m_pFreeList;        // free associations of the blocks
    int32_t m_nBlockSize;       // associations per block
    CVPlex* m_pBlocks;          // block chain
};

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
typename CVMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::CAssoc* CVMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::NewAssoc() {
    if (m_pFreeList == nullptr) {
        CVPlex* block =
            CVPlex::Create(m_pBlocks, static_cast<unsigned>(m_nBlockSize), static_cast<unsigned>(sizeof(CAssoc)));
        if (block == nullptr) return nullptr;
        CAssoc* assoc = static_cast<CAssoc*>(block->data()) + (m_nBlockSize - 1);
        for (int i = m_nBlockSize - 1; i >= 0; --i, --assoc) {
            assoc->pNext = m_pFreeList;
            m_pFreeList = assoc;
        }
    }
    CAssoc* assoc = m_pFreeList;
    m_pFreeList = m_pFreeList->pNext;
    m_nCount++;
    VConstructElements(&assoc->key, 1);
    VConstructElements(&assoc->value, 1);
    return assoc;
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
void CVMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::FreeAssoc(CAssoc* assoc) {
    VDestructElements(&assoc->key, 1);
    VDestructElements(&assoc->value, 1);
    assoc->pNext = m_pFreeList;
    m_pFreeList = assoc;
    m_nCount--;
    if (m_nCount == 0) RemoveAll();
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
VALUE& CVMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::operator[](ARG_KEY key) {
    unsigned bucket;
    CAssoc* assoc = GetAssocAt(key, bucket);
    if (assoc != nullptr) return assoc->value;
    if (m_pHashTable == nullptr) InitHashTable(m_nHashTableSize, 1);
    if (m_pHashTable != nullptr) assoc = NewAssoc();
    if (assoc == nullptr) {
        // Out of memory: hand out a scratch value that is not stored.
        static VALUE s_scratch;
        s_scratch = VALUE();
        return s_scratch;
    }
    assoc->nHashValue = bucket;
    assoc->key = key;
    assoc->pNext = m_pHashTable[bucket];
    m_pHashTable[bucket] = assoc;
    return assoc->value;
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
int CVMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::RemoveKey(ARG_KEY key) {
    if (m_pHashTable == nullptr) return 0;
    unsigned bucket = VHashIntKey(static_cast<uint32_t>(key), m_nHashTableSize);
    for (CAssoc** link = &m_pHashTable[bucket]; *link != nullptr; link = &(*link)->pNext) {
        if ((*link)->key == key) {
            CAssoc* assoc = *link;
            *link = assoc->pNext;
            FreeAssoc(assoc);
            return 1;
        }
    }
    return 0;
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
void CVMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::RemoveAll() {
    if (m_pHashTable != nullptr) {
        for (unsigned b = 0; b < m_nHashTableSize; ++b) {
            for (CAssoc* a = m_pHashTable[b]; a != nullptr; a = a->pNext) {
                VDestructElements(&a->key, 1);
                VDestructElements(&a->value, 1);
            }
        }
        VFreeCountedBlock(m_pHashTable);
        m_pHashTable = nullptr;
    }
    m_nCount = 0;
    m_pFreeList = nullptr;
    if (m_pBlocks != nullptr) {
        m_pBlocks->FreeDataChain();
        m_pBlocks = nullptr;
    }
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
void CVMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::GetNextAssoc(VPOSITION& pos, KEY& key, VALUE& value) const {
    CAssoc* assoc = static_cast<CAssoc*>(pos);
    if (m_pHashTable == nullptr || assoc == nullptr) {
        pos = nullptr;
        return;
    }
    if (pos == VPOSITION_BEFORE_START) {
        assoc = nullptr;
        for (unsigned b = 0; b < m_nHashTableSize && assoc == nullptr; ++b) assoc = m_pHashTable[b];
        if (assoc == nullptr) {
            pos = nullptr;
            return;
        }
    }
    CAssoc* next = assoc->pNext;
    for (unsigned b = assoc->nHashValue + 1; next == nullptr && b < m_nHashTableSize; ++b) next = m_pHashTable[b];
    pos = next;
    key = assoc->key;
    value = assoc->value;
}

}  // namespace _tamsu_vi

#endif  // VI_VOS_VTEMPL_H
