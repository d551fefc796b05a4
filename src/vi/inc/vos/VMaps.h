// The five fixed hash maps exported by the base layer: word, pointer and
// string keys to pointers, and keys to strings. All are chained maps of 17
// buckets by default whose table is made on the first insertion and freed
// with the last key; associations are carved from blocks (10 per block unless
// given). Iteration is in bucket order, newest first within a bucket.
//
// Integer and pointer keys fall in bucket (key >> 4) modulo the table size;
// string keys hash as h = h * 33 + unit over the UTF-16 units (32-bit
// unsigned). String keys are matched with CVString::Compare. None of the maps
// locks.
#ifndef VI_VOS_VMAPS_H
#define VI_VOS_VMAPS_H

#include <cstdint>

#include "vos/VString.h"
#include "vos/VTempl.h"

namespace _tamsu_vi {

struct VMapOps;

class CVMapWordToPtr {
public:
    explicit CVMapWordToPtr(int blockSize = 10);
    virtual ~CVMapWordToPtr();
    CVMapWordToPtr(const CVMapWordToPtr&) = delete;
    CVMapWordToPtr& operator=(const CVMapWordToPtr&) = delete;

    int GetCount() const { return m_nCount; }
    int IsEmpty() const { return m_nCount <= 0 ? 1 : 0; }
    unsigned GetHashTableSize() const { return m_nHashTableSize; }
    // Frees the table and, when allocNow, makes a zeroed one of size buckets.
    // Use it on an empty map only.
    void InitHashTable(unsigned size, int allocNow = 1);
    int Lookup(unsigned short key, void*& value) const;
    // The value of key, made (null) when absent.
    void*& operator[](unsigned short key);
    void SetAt(unsigned short key, void* value) { (*this)[key] = value; }
    int RemoveKey(unsigned short key);
    void RemoveAll();
    VPOSITION GetStartPosition() const;
    void GetNextAssoc(VPOSITION& pos, unsigned short& key, void*& value) const;

protected:
    friend struct VMapOps;
    struct CAssoc {
        CAssoc* pNext;
        uint32_t key;  // the 16-bit key in a 32-bit word
        void* value;
    };
    CAssoc** m_pHashTable;
    uint32_t m_nHashTableSize;
    int32_t m_nCount;
    CAssoc* m_pFreeList;
    int32_t m_nBlockSize;
    CVPlex* m_pBlocks;
};

class CVMapPtrToPtr {
public:
    explicit CVMapPtrToPtr(int blockSize = 10);
    virtual ~CVMapPtrToPtr();
    CVMapPtrToPtr(const CVMapPtrToPtr&) = delete;
    CVMapPtrToPtr& operator=(const CVMapPtrToPtr&) = delete;

    int GetCount() const { return m_nCount; }
    int IsEmpty() const { return m_nCount <= 0 ? 1 : 0; }
    unsigned GetHashTableSize() const { return m_nHashTableSize; }
    void InitHashTable(unsigned size, int allocNow = 1);
    int Lookup(void* key, void*& value) const;
    // The value, null when absent.
    void* GetValueAt(void* key) const;
    void*& operator[](void* key);
    void SetAt(void* key, void* value) { (*this)[key] = value; }
    int RemoveKey(void* key);
    void RemoveAll();
    VPOSITION GetStartPosition() const;
    void GetNextAssoc(VPOSITION& pos, void*& key, void*& value) const;

protected:
    friend struct VMapOps;
    struct CAssoc {
        CAssoc* pNext;
        void* key;
        void* value;
    };
    CAssoc** m_pHashTable;
    uint32_t m_nHashTableSize;
    int32_t m_nCount;
    CAssoc* m_pFreeList;
    int32_t m_nBlockSize;
    CVPlex* m_pBlocks;
};

class CVMapStringToPtr {
public:
    explicit CVMapStringToPtr(int blockSize = 10);
    // A map of 17 buckets and block size 10 holding src's associations (an
    // empty-string key is not copied).
    CVMapStringToPtr(const CVMapStringToPtr& src);
    // Empties this map (keeping its table size and block size), then inserts
    // src's associations.
    CVMapStringToPtr& operator=(const CVMapStringToPtr& src);
    virtual ~CVMapStringToPtr();

    int GetCount() const { return m_nCount; }
    int IsEmpty() const { return m_nCount <= 0 ? 1 : 0; }
    unsigned GetHashTableSize() const { return m_nHashTableSize; }
    void InitHashTable(unsigned size, int allocNow = 1);
    // 0 for a null key.
    int Lookup(const unsigned short* key, void*& value) const;
    // 1 and the stored key's characters when present.
    int LookupKey(const unsigned short* key, const unsigned short*& stored) const;
    void*& operator[](const unsigned short* key);
    // Ignores a null key.
    void SetAt(const unsigned short* key, void* value);
    int RemoveKey(const unsigned short* key);
    void RemoveAll();
    VPOSITION GetStartPosition() const;
    void GetNextAssoc(VPOSITION& pos, CVString& key, void*& value) const;
    // h * 33 + unit over the units up to the NUL.
    static uint32_t HashKey(const unsigned short* key);

protected:
    friend struct VMapOps;
    struct CAssoc {
        CAssoc* pNext;
        uint32_t nHashValue;  // bucket index
        CVString key;
        void* value;
    };
    CAssoc** m_pHashTable;
    uint32_t m_nHashTableSize;
    int32_t m_nCount;
    CAssoc* m_pFreeList;
    int32_t m_nBlockSize;
    CVPlex* m_pBlocks;
};

class CVMapDWordToString {
public:
    explicit CVMapDWordToString(int blockSize = 10);
    virtual ~CVMapDWordToString();
    CVMapDWordToString(const CVMapDWordToString&) = delete;
    CVMapDWordToString& operator=(const CVMapDWordToString&) = delete;

    int GetCount() const { return m_nCount; }
    int IsEmpty() const { return m_nCount <= 0 ? 1 : 0; }
    unsigned GetHashTableSize() const { return m_nHashTableSize; }
    void InitHashTable(unsigned size, int allocNow = 1);
    int Lookup(unsigned long key, CVString& value) const;
    int LookupKey(unsigned long key, unsigned long& stored) const;
    CVString& operator[](unsigned long key);
    void SetAt(unsigned long key, const CVString& value) { (*this)[key] = value; }
    int RemoveKey(unsigned long key);
    void RemoveAll();
    VPOSITION GetStartPosition() const;
    void GetNextAssoc(VPOSITION& pos, unsigned long& key, CVString& value) const;

protected:
    friend struct VMapOps;
    struct CAssoc {
        CAssoc* pNext;
        uint32_t nHashValue;
        uint32_t key;
        CVString value;
    };
    CAssoc** m_pHashTable;
    uint32_t m_nHashTableSize;
    int32_t m_nCount;
    CAssoc* m_pFreeList;
    int32_t m_nBlockSize;
    CVPlex* m_pBlocks;
};

class CVMapStringToString {
public:
    explicit CVMapStringToString(int blockSize = 10);
    virtual ~CVMapStringToString();
    CVMapStringToString(const CVMapStringToString&) = delete;
    CVMapStringToString& operator=(const CVMapStringToString&) = delete;

    int GetCount() const { return m_nCount; }
    int IsEmpty() const { return m_nCount <= 0 ? 1 : 0; }
    unsigned GetHashTableSize() const { return m_nHashTableSize; }
    void InitHashTable(unsigned size, int allocNow = 1);
    // 0 for a null key.
    int Lookup(const unsigned short* key, CVString& value) const;
    int LookupKey(const unsigned short* key, const unsigned short*& stored) const;
    CVString& operator[](const unsigned short* key);
    // Ignores a null key.
    void SetAt(const unsigned short* key, const CVString& value);
    int RemoveKey(const unsigned short* key);
    void RemoveAll();
    VPOSITION GetStartPosition() const;
    void GetNextAssoc(VPOSITION& pos, CVString& key, CVString& value) const;
    static uint32_t HashKey(const unsigned short* key) { return CVMapStringToPtr::HashKey(key); }

protected:
    friend struct VMapOps;
    struct CAssoc {
        CAssoc* pNext;
        uint32_t nHashValue;
        CVString key;
        CVString value;
    };
    CAssoc** m_pHashTable;
    uint32_t m_nHashTableSize;
    int32_t m_nCount;
    CAssoc* m_pFreeList;
    int32_t m_nBlockSize;
    CVPlex* m_pBlocks;
};

}  // namespace _tamsu_vi

#endif  // VI_VOS_VMAPS_H
