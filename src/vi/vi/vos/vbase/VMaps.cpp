// The fixed hash maps. They share one set of operations (VMapOps) over their
// association records; only the key handling differs.
#include "vos/VMaps.h"

#include <cstdint>

namespace _tamsu_vi {

// Each function is a template over the map class and reaches its hash table, count, free list and
// block chain directly. As a result, all the maps share one storage scheme and differ only in how
// a key is hashed and compared.
struct VMapOps {
    template <class M>
    static void Construct(M& m, int blockSize) {
        m.m_pHashTable = nullptr;
        m.m_nHashTableSize = 17;
        m.m_nCount = 0;
        m.m_pFreeList = nullptr;
        // The map has 17 buckets until InitHashTable says otherwise, and a block size of zero or
        // less falls back to 10 records per block. Nothing is allocated here; the table appears at
        // the first Insert.
        m.m_nBlockSize = blockSize > 0 ? blockSize : 10;
        m.m_pBlocks = nullptr;
    }

    template <class M>
    static void InitHashTable(M& m, unsigned size, int allocNow) {
        // Bucket indices depend on m_nHashTableSize, so call this only while the map is empty. A
        // size of 0 means 17; with allocNow 0 only the size is recorded, and Insert allocates the
        // table later.
        VFreeCountedBlock(m.m_pHashTable);
        m.m_pHashTable = nullptr;
        if (size == 0) size = 17;
        if (allocNow) m.m_pHashTable = VAllocHashTable<typename M::CAssoc>(size);
        m.m_nHashTableSize = size;
    }

    template <class M>
    static typename M::CAssoc* NewAssoc(M& m) {
        typedef typename M::CAssoc A;
        // Records come from the free list. When that list is empty, one CVPlex block of
        // m_nBlockSize records is created on m_pBlocks and all of its records are pushed. If no
        // block can be made, the function returns null and the count stays unchanged.
        if (m.m_pFreeList == nullptr) {
            CVPlex* block =
                CVPlex::Create(m.m_pBlocks, static_cast<unsigned>(m.m_nBlockSize), static_cast<unsigned>(sizeof(A)));
            if (block == nullptr) return nullptr;
            // Pushed last to first so the block's first entry comes out first.
            A* a = static_cast<A*>(block->data()) + (m.m_nBlockSize - 1);
            // With a block of 10, entry 9 is pushed first and entry 0 last, so entry 0 becomes the
            // head.
            for (int i = m.m_nBlockSize - 1; i >= 0; --i, --a) {
                a->pNext = m.m_pFreeList;
                m.m_pFreeList = a;
            }
        }
        A* a = m.m_pFreeList;
        m.m_pFreeList = a->pNext;
        // Records on the free list have been through VDestructElements, so each one taken out goes
        // through VConstructElements before use.
        VConstructElements(a, 1);
        m.m_nCount++;
        return a;
    }

    template <class M>
    static void RemoveAll(M& m) {
        if (m.m_pHashTable != nullptr) {
            // Only records still linked in buckets get VDestructElements here; those on the free
            // list already had it in FreeAssoc.
            for (unsigned b = 0; b < m.m_nHashTableSize; ++b) {
                for (typename M::CAssoc* a = m.m_pHashTable[b]; a != nullptr;) {
                    typename M::CAssoc* next = a->pNext;
                    VDestructElements(a, 1);
                    a = next;
                }
            }
            VFreeCountedBlock(m.m_pHashTable);
            m.m_pHashTable = nullptr;
        }
        m.m_nCount = 0;
        // Records come only from blocks created on m_pBlocks, so freeing that chain releases every
        // record at once, and the free list, which points into it, must be cleared too.
        // m_nHashTableSize is kept, so a size chosen by InitHashTable survives.
        m.m_pFreeList = nullptr;
        if (m.m_pBlocks != nullptr) {
            m.m_pBlocks->FreeDataChain();
            m.m_pBlocks = nullptr;
        }
    }

    template <class M>
    static void FreeAssoc(M& m, typename M::CAssoc* a) {
        VDestructElements(a, 1);
        a->pNext = m.m_pFreeList;
        m.m_pFreeList = a;
        // Once the map is emptied it holds no memory, and the next Insert allocates a fresh table
        // of m_nHashTableSize buckets.
        m.m_nCount--;
        // The last key gone: the table and the blocks go too.
        if (m.m_nCount == 0) RemoveAll(m);
    }

    template <class M, class Match>
    static typename M::CAssoc* Find(const M& m, unsigned bucket, Match match) {
        // A null table means nothing has been inserted since construction or the last emptying, so
        // every search misses.
        if (m.m_pHashTable == nullptr) return nullptr;
        for (typename M::CAssoc* a = m.m_pHashTable[bucket]; a != nullptr; a = a->pNext)
            if (match(*a)) return a;
        return nullptr;
    }

    template <class M, class Match>
    static int Remove(M& m, unsigned bucket, Match match) {
        if (m.m_pHashTable == nullptr) return 0;
        // The loop walks the address of each link rather than the record itself, so unlinking the
        // head of a bucket and unlinking a record in the middle are the same assignment.
        for (typename M::CAssoc** link = &m.m_pHashTable[bucket]; *link != nullptr; link = &(*link)->pNext) {
            if (match(**link)) {
                typename M::CAssoc* a = *link;
                *link = a->pNext;
                FreeAssoc(m, a);
                return 1;
            }
        }
        return 0;
    }

    // Gives a new association its string key; false (and the association
    // removed again) when the copy runs out of memory, so that nothing is
    // stored under a key that no one can find.
    template <class M>
    static bool SetStringKey(M& m, unsigned bucket, typename M::CAssoc* a, const unsigned short* key) {
        a->key = key;
        // A null or empty key legitimately leaves the key empty, so only a non-empty source that
        // ends up empty counts as a failed copy.
        if (!a->key.IsEmpty() || key == nullptr || key[0] == 0) return true;
        // The new record is removed by identity, since its key was never stored and could not be
        // matched by comparison.
        Remove(m, bucket, [a](const typename M::CAssoc& x) { return &x == a; });
        return false;
    }

    // A new association linked at the head of its bucket; null when memory
    // runs out.
    template <class M>
    static typename M::CAssoc* Insert(M& m, unsigned bucket) {
        // The first insert after construction, after InitHashTable with allocNow 0, or after the
        // map empties allocates the table here.
        if (m.m_pHashTable == nullptr) InitHashTable(m, m.m_nHashTableSize, 1);
        if (m.m_pHashTable == nullptr) return nullptr;
        typename M::CAssoc* a = NewAssoc(m);
        if (a == nullptr) return nullptr;
        // The record joins the head of its bucket. The caller must still set its key, and
        // nHashValue where the map keeps one.
        a->pNext = m.m_pHashTable[bucket];
        m.m_pHashTable[bucket] = a;
        return a;
    }

    template <class M>
    static VPOSITION Start(const M& m) {
        // An empty map returns null so that loops end at once; otherwise the sentinel tells Next
        // to scan from bucket 0.
        return m.m_nCount == 0 ? nullptr : VPOSITION_BEFORE_START;
    }

    // The association at pos; pos moves to the next one in bucket order.
    template <class M, class BucketOf>
    static typename M::CAssoc* Next(const M& m, VPOSITION& pos, BucketOf bucketOf) {
        typedef typename M::CAssoc A;
        A* a = static_cast<A*>(pos);
        if (a == nullptr || m.m_pHashTable == nullptr) {
            pos = nullptr;
            return nullptr;
        }
        // On the first call the position is the sentinel, not a record, so the first non-empty
        // bucket supplies the record to return.
        if (pos == VPOSITION_BEFORE_START) {
            a = nullptr;
            for (unsigned b = 0; b < m.m_nHashTableSize && a == nullptr; ++b) a = m.m_pHashTable[b];
            if (a == nullptr) {
                pos = nullptr;
                return nullptr;
            }
        }
        A* next = a->pNext;
        // The next position is a's successor in its chain or, at the end of the chain, the head of
        // the first non-empty later bucket; bucketOf says which bucket a is in. Example: if a is
        // the tail of bucket 3 of 17, the scan starts at bucket 4, and pos becomes null when
        // buckets 4 to 16 are all empty.
        for (unsigned b = bucketOf(*a) + 1; next == nullptr && b < m.m_nHashTableSize; ++b) next = m.m_pHashTable[b];
        pos = next;
        return a;
    }

    // Value handed out by operator[] when no association can be made.
    template <class V>
    static V& Scratch() {
        // There is one static per value type, reset to a default value on each call. Whatever the
        // caller writes into it is stored in no map and is lost at the next failure.
        static V s_scratch;
        s_scratch = V();
        return s_scratch;
    }
};

namespace {

// Only the low 32 bits of the address feed the hash. Lookups still compare the whole pointer, so
// the truncation affects only which bucket is chosen.
uint32_t PtrKey(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

// CVMapWordToPtr

CVMapWordToPtr::CVMapWordToPtr(int blockSize) { VMapOps::Construct(*this, blockSize); }
CVMapWordToPtr::~CVMapWordToPtr() { VMapOps::RemoveAll(*this); }
void CVMapWordToPtr::InitHashTable(unsigned size, int allocNow) { VMapOps::InitHashTable(*this, size, allocNow); }
void CVMapWordToPtr::RemoveAll() { VMapOps::RemoveAll(*this); }

int CVMapWordToPtr::Lookup(unsigned short key, void*& value) const {
    const CAssoc* a =
        VMapOps::Find(*this, VHashIntKey(key, m_nHashTableSize), [key](const CAssoc& x) { return x.key == key; });
    if (a == nullptr) return 0;
    value = a->value;
    return 1;
}

// Finds or creates the entry and returns its value for reading or assignment; when no record can
// be made, the reference is to Scratch and an assignment through it is lost.
void*& CVMapWordToPtr::operator[](unsigned short key) {
    unsigned bucket = VHashIntKey(key, m_nHashTableSize);
    CAssoc* a = VMapOps::Find(*this, bucket, [key](const CAssoc& x) { return x.key == key; });
    if (a == nullptr) a = VMapOps::Insert(*this, bucket);
    if (a == nullptr) return VMapOps::Scratch<void*>();
    // The key is written on every call, which changes nothing for a found record and sets the key
    // for a new one.
    a->key = key;
    return a->value;
}

int CVMapWordToPtr::RemoveKey(unsigned short key) {
    return VMapOps::Remove(*this, VHashIntKey(key, m_nHashTableSize), [key](const CAssoc& x) { return x.key == key; });
}

VPOSITION CVMapWordToPtr::GetStartPosition() const { return VMapOps::Start(*this); }

void CVMapWordToPtr::GetNextAssoc(VPOSITION& pos, unsigned short& key, void*& value) const {
    unsigned size = m_nHashTableSize;
    // This map stores no bucket index, so the bucket is recomputed from the key with the current
    // table size.
    const CAssoc* a = VMapOps::Next(*this, pos, [size](const CAssoc& x) { return VHashIntKey(x.key, size); });
    if (a == nullptr) return;
    key = static_cast<unsigned short>(a->key);
    value = a->value;
}

// CVMapPtrToPtr

CVMapPtrToPtr::CVMapPtrToPtr(int blockSize) { VMapOps::Construct(*this, blockSize); }
CVMapPtrToPtr::~CVMapPtrToPtr() { VMapOps::RemoveAll(*this); }
void CVMapPtrToPtr::InitHashTable(unsigned size, int allocNow) { VMapOps::InitHashTable(*this, size, allocNow); }
void CVMapPtrToPtr::RemoveAll() { VMapOps::RemoveAll(*this); }

int CVMapPtrToPtr::Lookup(void* key, void*& value) const {
    const CAssoc* a = VMapOps::Find(*this, VHashIntKey(PtrKey(key), m_nHashTableSize),
                                    [key](const CAssoc& x) { return x.key == key; });
    if (a == nullptr) return 0;
    value = a->value;
    return 1;
}

// A missing key and a key stored with a null value both give null; use Lookup to tell them apart.
void* CVMapPtrToPtr::GetValueAt(void* key) const {
    void* value = nullptr;
    return Lookup(key, value) ? value : nullptr;
}

void*& CVMapPtrToPtr::operator[](void* key) {
    unsigned bucket = VHashIntKey(PtrKey(key), m_nHashTableSize);
    CAssoc* a = VMapOps::Find(*this, bucket, [key](const CAssoc& x) { return x.key == key; });
    if (a == nullptr) a = VMapOps::Insert(*this, bucket);
    if (a == nullptr) return VMapOps::Scratch<void*>();
    a->key = key;
    return a->value;
}

int CVMapPtrToPtr::RemoveKey(void* key) {
    return VMapOps::Remove(*this, VHashIntKey(PtrKey(key), m_nHashTableSize),
                           [key](const CAssoc& x) { return x.key == key; });
}

VPOSITION CVMapPtrToPtr::GetStartPosition() const { return VMapOps::Start(*this); }

void CVMapPtrToPtr::GetNextAssoc(VPOSITION& pos, void*& key, void*& value) const {
    unsigned size = m_nHashTableSize;
    const CAssoc* a = VMapOps::Next(*this, pos, [size](const CAssoc& x) { return VHashIntKey(PtrKey(x.key), size); });
    if (a == nullptr) return;
    key = a->key;
    value = a->value;
}

// CVMapStringToPtr

uint32_t CVMapStringToPtr::HashKey(const unsigned short* key) {
    // Each 16-bit character is added after multiplying by 33, wrapping mod 2^32, and null and
    // empty keys hash to 0. Example: characters 65 then 66 give 65*33+66 = 2211, which with 17
    // buckets lands in bucket 1.
    uint32_t h = 0;
    if (key != nullptr)
        for (; *key != 0; ++key) h = h * 33u + *key;
    return h;
}

CVMapStringToPtr::CVMapStringToPtr(int blockSize) { VMapOps::Construct(*this, blockSize); }

CVMapStringToPtr::CVMapStringToPtr(const CVMapStringToPtr& src) {
    // Starts as an empty map with 10-record blocks and 17 buckets, then copies through operator=.
    VMapOps::Construct(*this, 10);
    *this = src;
}

CVMapStringToPtr& CVMapStringToPtr::operator=(const CVMapStringToPtr& src) {
    if (this == &src) return *this;
    // RemoveAll keeps this map's own bucket count, so SetAt rehashes each copied key into this
    // map's buckets instead of reusing the source's indices.
    RemoveAll();
    VPOSITION pos = src.GetStartPosition();
    while (pos != nullptr) {
        // nHashValue holds each record's bucket index, which is what Next needs to continue the
        // scan.
        const CAssoc* a = VMapOps::Next(src, pos, [](const CAssoc& x) { return x.nHashValue; });
        if (a != nullptr) SetAt(a->key.GetBuffer(0), a->value);
    }
    return *this;
}

CVMapStringToPtr::~CVMapStringToPtr() { VMapOps::RemoveAll(*this); }
void CVMapStringToPtr::InitHashTable(unsigned size, int allocNow) { VMapOps::InitHashTable(*this, size, allocNow); }
void CVMapStringToPtr::RemoveAll() { VMapOps::RemoveAll(*this); }

int CVMapStringToPtr::Lookup(const unsigned short* key, void*& value) const {
    if (key == nullptr) return 0;
    const CAssoc* a = VMapOps::Find(*this, HashKey(key) % m_nHashTableSize,
                                    [key](const CAssoc& x) { return x.key.Compare(key) == 0; });
    if (a == nullptr) return 0;
    value = a->value;
    return 1;
}

int CVMapStringToPtr::LookupKey(const unsigned short* key, const unsigned short*& stored) const {
    if (key == nullptr) return 0;
    const CAssoc* a = VMapOps::Find(*this, HashKey(key) % m_nHashTableSize,
                                    [key](const CAssoc& x) { return x.key.Compare(key) == 0; });
    if (a == nullptr) return 0;
    // stored points into the key held by the association, not at the argument.
    stored = a->key.GetBuffer(0);
    return 1;
}

void*& CVMapStringToPtr::operator[](const unsigned short* key) {
    // HashKey maps a null key to bucket 0; SetAt, Lookup, LookupKey and RemoveKey return before
    // hashing a null key.
    unsigned bucket = HashKey(key) % m_nHashTableSize;
    CAssoc* a = VMapOps::Find(*this, bucket, [key](const CAssoc& x) { return x.key.Compare(key) == 0; });
    // An existing key keeps its record; only a new key takes a record and a key copy.
    if (a != nullptr) return a->value;
    a = VMapOps::Insert(*this, bucket);
    if (a == nullptr) return VMapOps::Scratch<void*>();
    // nHashValue is the bucket index, not the full hash, so it matches only the current table
    // size.
    a->nHashValue = bucket;
    // After a failed key copy the record has already been removed, so the caller gets Scratch and
    // nothing is stored.
    if (!VMapOps::SetStringKey(*this, bucket, a, key)) return VMapOps::Scratch<void*>();
    return a->value;
}

void CVMapStringToPtr::SetAt(const unsigned short* key, void* value) {
    if (key == nullptr) return;
    (*this)[key] = value;
}

int CVMapStringToPtr::RemoveKey(const unsigned short* key) {
    if (key == nullptr) return 0;
    return VMapOps::Remove(*this, HashKey(key) % m_nHashTableSize,
                           [key](const CAssoc& x) { return x.key.Compare(key) == 0; });
}

VPOSITION CVMapStringToPtr::GetStartPosition() const { return VMapOps::Start(*this); }

void CVMapStringToPtr::GetNextAssoc(VPOSITION& pos, CVString& key, void*& value) const {
    const CAssoc* a = VMapOps::Next(*this, pos, [](const CAssoc& x) { return x.nHashValue; });
    if (a == nullptr) return;
    key = a->key;
    value = a->value;
}

// CVMapDWordToString

CVMapDWordToString::CVMapDWordToString(int blockSize) { VMapOps::Construct(*this, blockSize); }
CVMapDWordToString::~CVMapDWordToString() { VMapOps::RemoveAll(*this); }
void CVMapDWordToString::InitHashTable(unsigned size, int allocNow) { VMapOps::InitHashTable(*this, size, allocNow); }
void CVMapDWordToString::RemoveAll() { VMapOps::RemoveAll(*this); }

int CVMapDWordToString::Lookup(unsigned long key, CVString& value) const {
    // Keys are hashed and compared by their low 32 bits, so where unsigned long is wider, two keys
    // equal in those bits name one entry.
    uint32_t k = static_cast<uint32_t>(key);
    const CAssoc* a =
        VMapOps::Find(*this, VHashIntKey(k, m_nHashTableSize), [k](const CAssoc& x) { return x.key == k; });
    if (a == nullptr) return 0;
    value = a->value;
    return 1;
}

int CVMapDWordToString::LookupKey(unsigned long key, unsigned long& stored) const {
    uint32_t k = static_cast<uint32_t>(key);
    const CAssoc* a =
        VMapOps::Find(*this, VHashIntKey(k, m_nHashTableSize), [k](const CAssoc& x) { return x.key == k; });
    if (a == nullptr) return 0;
    // stored receives the 32-bit key as held, widened back to unsigned long.
    stored = a->key;
    return 1;
}

CVString& CVMapDWordToString::operator[](unsigned long key) {
    uint32_t k = static_cast<uint32_t>(key);
    unsigned bucket = VHashIntKey(k, m_nHashTableSize);
    CAssoc* a = VMapOps::Find(*this, bucket, [k](const CAssoc& x) { return x.key == k; });
    if (a != nullptr) return a->value;
    a = VMapOps::Insert(*this, bucket);
    if (a == nullptr) return VMapOps::Scratch<CVString>();
    a->nHashValue = bucket;
    a->key = k;
    return a->value;
}

int CVMapDWordToString::RemoveKey(unsigned long key) {
    uint32_t k = static_cast<uint32_t>(key);
    return VMapOps::Remove(*this, VHashIntKey(k, m_nHashTableSize), [k](const CAssoc& x) { return x.key == k; });
}

VPOSITION CVMapDWordToString::GetStartPosition() const { return VMapOps::Start(*this); }

void CVMapDWordToString::GetNextAssoc(VPOSITION& pos, unsigned long& key, CVString& value) const {
    const CAssoc* a = VMapOps::Next(*this, pos, [](const CAssoc& x) { return x.nHashValue; });
    if (a == nullptr) return;
    key = a->key;
    value = a->value;
}

// CVMapStringToString

CVMapStringToString::CVMapStringToString(int blockSize) { VMapOps::Construct(*this, blockSize); }
CVMapStringToString::~CVMapStringToString() { VMapOps::RemoveAll(*this); }
void CVMapStringToString::InitHashTable(unsigned size, int allocNow) { VMapOps::InitHashTable(*this, size, allocNow); }
void CVMapStringToString::RemoveAll() { VMapOps::RemoveAll(*this); }

int CVMapStringToString::Lookup(const unsigned short* key, CVString& value) const {
    if (key == nullptr) return 0;
    const CAssoc* a = VMapOps::Find(*this, HashKey(key) % m_nHashTableSize,
                                    [key](const CAssoc& x) { return x.key.Compare(key) == 0; });
    if (a == nullptr) return 0;
    value = a->value;
    return 1;
}

int CVMapStringToString::LookupKey(const unsigned short* key, const unsigned short*& stored) const {
    if (key == nullptr) return 0;
    const CAssoc* a = VMapOps::Find(*this, HashKey(key) % m_nHashTableSize,
                                    [key](const CAssoc& x) { return x.key.Compare(key) == 0; });
    if (a == nullptr) return 0;
    stored = a->key.GetBuffer(0);
    return 1;
}

CVString& CVMapStringToString::operator[](const unsigned short* key) {
    unsigned bucket = HashKey(key) % m_nHashTableSize;
    CAssoc* a = VMapOps::Find(*this, bucket, [key](const CAssoc& x) { return x.key.Compare(key) == 0; });
    if (a != nullptr) return a->value;
    a = VMapOps::Insert(*this, bucket);
    if (a == nullptr) return VMapOps::Scratch<CVString>();
    a->nHashValue = bucket;
    if (!VMapOps::SetStringKey(*this, bucket, a, key)) return VMapOps::Scratch<CVString>();
    return a->value;
}

// A null key is ignored; otherwise the value is assigned to the found or new entry, or to Scratch
// when memory runs out.
void CVMapStringToString::SetAt(const unsigned short* key, const CVString& value) {
    if (key == nullptr) return;
    (*this)[key] = value;
}

int CVMapStringToString::RemoveKey(const unsigned short* key) {
    if (key == nullptr) return 0;
    return VMapOps::Remove(*this, HashKey(key) % m_nHashTableSize,
                           [key](const CAssoc& x) { return x.key.Compare(key) == 0; });
}

VPOSITION CVMapStringToString::GetStartPosition() const { return VMapOps::Start(*this); }

// When pos has already run out, key and value are left untouched.
void CVMapStringToString::GetNextAssoc(VPOSITION& pos, CVString& key, CVString& value) const {
    const CAssoc* a = VMapOps::Next(*this, pos, [](const CAssoc& x) { return x.nHashValue; });
    if (a == nullptr) return;
    key = a->key;
    value = a->value;
}

}  // namespace _tamsu_vi
