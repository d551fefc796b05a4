/*
 * Holds a map tile's objects in three levels: an entity lists layers, a layer lists sets of one
 * object type, a set lists geo objects, and an entity set gathers entities under a joint bound.
 * Each container's visible list points into one block made by reading or copying, into singly made
 * copies kept on an owned list, or at attached objects it never frees. CBVDBEntiy::Read checks a
 * record's heads and entry table, has each layer make empty sets from its head, then fills each
 * set from its slice. Rare and Sort then thin and order the result, and a table of type numbers
 * dispatches to the concrete classes.
 */
#include "data/BVDBEntiy.h"

#include <cmath>

#include "data/BVDBByteReader.h"
#include "data/BVDBGeoBArc.h"
#include "data/BVDBGeoBArcLable.h"
#include "data/BVDBGeoDescription.h"
#include "data/BVDBGeoImage.h"
#include "data/BVDBGeoMEventLable.h"
#include "data/BVDBMapTools.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

using _tamsu_vi::CVArray;
using _tamsu_vi::CVRect;
using _tamsu_vi::VDelete;
using _tamsu_vi::VNew;

// ---- objects by type ----

// Every kind a set can hold, by its type number.
#define BVDB_FOR_EACH_KIND(X)  \
    X(3, CBVDBGeoMPointLable)  \
    X(4, CBVDBGeoBArc)         \
    X(5, CBVDBGeoBArcLable)    \
    X(6, CBVDBGeoMArcLable)    \
    X(7, CBVDBGeoBRegion2D)    \
    X(8, CBVDBGeoBRegion3D)    \
    X(9, CBVDBGeoImage)        \
    X(10, CBVDBGeoMEventLable) \
    X(11, CBVDBGeoDescription) \
    X(12, CBVDBGeoBArc3D)      \
    X(13, CBVDBGeoBArc3DLable) \
    X(14, CBVDBStreetVector)

namespace {

// Copies every child of `from` into one new block of children that `block`
// owns and `data` lists, in order. False when a child is missing or memory
// runs out; the caller then releases what was made.
template <typename T>
bool CopyChildren(const CVArray<T*>& from, T*& block, CVArray<T*>& data) {
    // Every source pointer is checked before the block is made, so a null child fails the copy
    // without allocating.
    int n = from.GetSize();
    if (n == 0) return true;
    for (int i = 0; i < n; ++i) {
        if (from.GetAt(i) == nullptr) return false;
    }
    // The listed pointers point into this block, which the caller's FreeOwned frees with VDelete
    // only after clearing the list.
    block = VNew<T>(n, __FILE__, __LINE__);
    data.SetSize(n);
    if (block == nullptr || data.GetSize() != n) return false;
    for (int i = 0; i < n; ++i) {
        if (!block[i].CopyFrom(*from.GetAt(i))) return false;
        data[i] = &block[i];
    }
    return true;
}

// The kinds a tile record may hold.
bool IsRecordKind(int type) {
    // Kinds 6, 10 and 14 are absent, so a set or layer of those types fails to read from a record,
    // though such objects can still be added or attached.
    switch (type) {
        case 3:
        case 4:
        case 5:
        case 7:
        case 8:
        case 9:
        case 11:
        case 12:
        case 13:
            return true;
        default:
            return false;
    }
}

// Descriptions keep object type -1 and live in sets of type 11; any other
// object of type -1 is of no kind.
int KindOf(const CBVDBGeoObj* obj) {
    // An object with its own type number is taken as that kind; only type -1 is probed with
    // dynamic_cast.
    if (obj->GetObjType() != BVDB_GEOOBJ_NONE) return obj->GetObjType();
    return dynamic_cast<const CBVDBGeoDescription*>(obj) != nullptr ? 11 : -1;
}

void* NewBlock(int type, int n) {
    switch (type) {
#define X(t, T) \
    case t:     \
        return VNew<T>(n, __FILE__, __LINE__);
        BVDB_FOR_EACH_KIND(X)
#undef X
        default:
            return nullptr;
    }
}

// Steps by the concrete class's size, since the block holds T objects and not CBVDBGeoObj; i must
// lie within the block's count.
CBVDBGeoObj* BlockAt(int type, void* block, int i) {
    switch (type) {
#define X(t, T) \
    case t:     \
        return static_cast<T*>(block) + i;
        BVDB_FOR_EACH_KIND(X)
#undef X
        default:
            return nullptr;
    }
}

// The type must be the one the block was made with, which is why sets keep m_nBlockType apart from
// m_nType.
void FreeBlock(int type, void* block) {
    if (block == nullptr) return;
    switch (type) {
#define X(t, T)                          \
    case t:                              \
        VDelete(static_cast<T*>(block)); \
        break;
        BVDB_FOR_EACH_KIND(X)
#undef X
        default:
            break;
    }
}

// dst := a deep copy of src, both of kind type.
bool CopyObject(int type, CBVDBGeoObj* dst, const CBVDBGeoObj* src) {
    switch (type) {
#define X(t, T) \
    case t:     \
        return static_cast<T*>(dst)->CopyFrom(*static_cast<const T*>(src));
        BVDB_FOR_EACH_KIND(X)
#undef X
        default:
            return false;
    }
}

// Frees a singly made member (a VNew block of one) through its virtual
// destructor.
void FreeSingle(CBVDBBase* p) { VDelete(p); }

}  // namespace

// A kind mismatch returns null rather than copying across classes; the copy is a block of one,
// which FreeSingle later frees through the virtual destructor.
CBVDBGeoObj* BVDBCloneGeoObj(const CBVDBGeoObj* obj, int type) {
    if (obj == nullptr || KindOf(obj) != type) return nullptr;
    CBVDBGeoObj* copy = static_cast<CBVDBGeoObj*>(NewBlock(type, 1));
    if (copy == nullptr) return nullptr;
    if (!CopyObject(type, copy, obj)) {
        FreeBlock(type, copy);
        return nullptr;
    }
    return copy;
}

void BVDBFreeGeoObj(CBVDBGeoObj* obj, int) { FreeSingle(obj); }

uint8_t BVDBLevelMask(const CBVDBID& id) {
    // Tier minimum 15 and requested level 17 give shift 5, mask 0x20; equal levels give 0x80. A
    // request more than 7 levels above the tier minimum, or any below it, gives 0, and Rare then
    // unlists every object.
    int shift = static_cast<int>(id.m_tierMinLevel) - static_cast<int>(id.m_reqLevel) + 7;
    if (shift < 0 || shift > 7) return 0;
    return static_cast<uint8_t>(1u << shift);
}

int BVDBLevelTolerance(const CBVDBID& id) {
    // Data level 20 and requested level 17 give scale 8 and answer 64, the square; equal levels
    // give 1, and a requested level above the data level gives 0, so Rare skips thinning.
    float scale = static_cast<float>(1.0 / std::pow(2.0, static_cast<int>(id.m_reqLevel) - id.m_dataLevel));
    // 46340 squared still fits in a 32-bit int and 46341 squared does not, so larger scales are
    // capped at the int maximum; the negated test also catches NaN.
    if (!(scale < 46340.0f)) return 0x7FFFFFFF;
    int t = static_cast<int>(scale);
    return t * t;
}

// ---- CBVDBGeoObjSet ----

CBVDBGeoObjSet::CBVDBGeoObjSet() : m_nType(-1), m_nStyle(0), m_pBlock(nullptr), m_nBlockType(-1) {}

CBVDBGeoObjSet::~CBVDBGeoObjSet() { FreeOwned(); }

// The members start empty so that CopyFrom's Release has nothing to free; a failed copy leaves
// this set empty with type -1, since the result is dropped.
CBVDBGeoObjSet::CBVDBGeoObjSet(const CBVDBGeoObjSet& o)
    : CBVDBBase(o), m_nType(-1), m_nStyle(0), m_pBlock(nullptr), m_nBlockType(-1) {
    (void)CopyFrom(o);
}

CBVDBGeoObjSet& CBVDBGeoObjSet::operator=(const CBVDBGeoObjSet& o) {
    if (this != &o) (void)CopyFrom(o);
    return *this;
}

// The list is cleared before the objects go, so no listed pointer outlives its object; attached
// objects are only unlisted, never freed.
void CBVDBGeoObjSet::FreeOwned() {
    m_arrData.RemoveAll();
    for (int i = 0; i < m_arrOwned.GetSize(); ++i) FreeSingle(m_arrOwned[i]);
    m_arrOwned.RemoveAll();
    FreeBlock(m_nBlockType, m_pBlock);
    m_pBlock = nullptr;
    m_nBlockType = -1;
}

void CBVDBGeoObjSet::Release() {
    FreeOwned();
    m_nType = -1;
    m_nStyle = 0;
}

int CBVDBGeoObjSet::Init(EBVDBGeoObjType type) {
    Release();
    m_nType = type;
    return 1;
}

// Any failure releases this set back to type -1 and returns false.
bool CBVDBGeoObjSet::CopyFrom(const CBVDBGeoObjSet& o) {
    if (this == &o) return true;
    Release();
    m_nType = o.m_nType;
    m_nStyle = o.m_nStyle;
    int n = o.m_arrData.GetSize();
    if (n == 0) return true;
    for (int i = 0; i < n; ++i) {
        const CBVDBGeoObj* src = o.m_arrData.GetAt(i);
        // A null entry, or one of another kind than the source's type, fails the whole copy before
        // anything is allocated.
        if (src == nullptr || KindOf(src) != m_nType) {
            Release();
            return false;
        }
    }
    m_pBlock = NewBlock(m_nType, n);
    if (m_pBlock == nullptr) {
        Release();
        return false;
    }
    m_nBlockType = m_nType;
    m_arrData.SetSize(n);
    if (m_arrData.GetSize() != n) {
        Release();
        return false;
    }
    for (int i = 0; i < n; ++i) {
        CBVDBGeoObj* dst = BlockAt(m_nType, m_pBlock, i);
        if (!CopyObject(m_nType, dst, o.m_arrData.GetAt(i))) {
            Release();
            return false;
        }
        m_arrData[i] = dst;
    }
    return true;
}

// Init must come first, since a set of type -1 reads nothing. The record is a 16-bit count n, n
// 16-bit sizes, then the records. For example, n 3 with sizes 10, 12 and 8 puts the records at
// byte 8 and returns 38, which may be less than len.
unsigned long CBVDBGeoObjSet::Read(const char* data, unsigned long len, unsigned long version) {
    if (m_nType == -1) return 0;
    int32_t type = m_nType;
    uint32_t style = m_nStyle;
    FreeOwned();
    if (data == nullptr || len < 2) return 0;
    unsigned long n = BVReadU16(data);
    if (n == 0) return 2;
    // From here pos stays at or below len, so len - pos cannot wrap.
    unsigned long pos = 2 + 2 * n;
    if (pos > len || !IsRecordKind(type)) return 0;
    m_pBlock = NewBlock(type, static_cast<int>(n));
    if (m_pBlock == nullptr) return 0;
    m_nBlockType = type;
    for (unsigned long i = 0; i < n; ++i) {
        unsigned long size = BVReadU16(data + 2 + 2 * i);
        CBVDBGeoObj* obj = BlockAt(type, m_pBlock, static_cast<int>(i));
        // A record must be present and be read whole; no reader takes 0 bytes.
        if (size == 0 || size > len - pos || obj->Read(data + pos, size, version) != size) {
            FreeOwned();
            return 0;
        }
        pos += size;
        if (type == BVDB_GEOOBJ_POINTLABLE) {
            CBVDBGeoMPointLable* label = static_cast<CBVDBGeoMPointLable*>(obj);
            label->m_nStyle = style;
            // A point label with direction 255 stays in the block and is freed with it, but it is
            // not listed.
            if (label->m_cDirection == 255) continue;
        } else if (type == BVDB_GEOOBJ_DESCRIPTION) {
            static_cast<CBVDBGeoDescription*>(obj)->m_nStyle = style;
        }
        if (!BVAppend(m_arrData, obj)) {
            FreeOwned();
            return 0;
        }
    }
    return pos;
}

// The set adds and owns a copy, so the caller keeps obj; when the second append fails, the owned
// entry is dropped too, so FreeOwned cannot free the copy again.
int CBVDBGeoObjSet::Add(CBVDBGeoObj* obj) {
    if (obj == nullptr) return 0;
    int type = KindOf(obj);
    if (type < 3 || type > 14) return 0;
    CBVDBGeoObj* copy = BVDBCloneGeoObj(obj, type);
    if (copy == nullptr) return 0;
    if (!BVAppend(m_arrOwned, copy)) {
        FreeSingle(copy);
        return 0;
    }
    if (!BVAppend(m_arrData, copy)) {
        m_arrOwned.RemoveAt(m_arrOwned.GetSize() - 1);
        FreeSingle(copy);
        return 0;
    }
    return 1;
}

// The set lists obj without owning it, so obj must outlive its listing and is never freed here.
int CBVDBGeoObjSet::Attach(CBVDBGeoObj* obj) {
    if (obj == nullptr) return 0;
    return BVAppend(m_arrData, obj) ? 1 : 0;
}

// Walks back to front. An object sharing no bit with mask has its slot nulled, but the object is
// not freed. Tolerance 0 leaves shapes as they are, and images are never thinned. The level offset
// is unused.
int CBVDBGeoObjSet::Rare(uint8_t mask, int, int tolerance, CBVDBBuffer* buffer) {
    for (int i = m_arrData.GetSize() - 1; i >= 0; --i) {
        CBVDBGeoObj* obj = m_arrData[i];
        if (obj == nullptr) continue;
        if ((obj->m_cLevelMask & mask) == 0) {
            m_arrData[i] = nullptr;
        } else if (tolerance > 0 && obj->GetObjType() != BVDB_GEOOBJ_IMAGE) {
            obj->Rare(tolerance, buffer);
        }
    }
    return 1;
}

// Only point-label sets are ordered; the nulls that Rare left are squeezed out first, so the list
// shrinks to the kept count before the sort.
int CBVDBGeoObjSet::SortByRank() {
    if (m_nType != BVDB_GEOOBJ_POINTLABLE) return 1;
    int kept = 0;
    for (int i = 0; i < m_arrData.GetSize(); ++i) {
        if (m_arrData[i] != nullptr) m_arrData[kept++] = m_arrData[i];
    }
    m_arrData.SetSize(kept);
    BVDBSortByRank(m_arrData.GetData(), kept);
    return 1;
}

// ---- CBVDBGeoLayer ----

CBVDBGeoLayer::CBVDBGeoLayer() : m_nType(-1), m_nSetCount(0), m_pBlock(nullptr) {}

CBVDBGeoLayer::~CBVDBGeoLayer() { FreeOwned(); }

CBVDBGeoLayer::CBVDBGeoLayer(const CBVDBGeoLayer& o) : CBVDBBase(o), m_nType(-1), m_nSetCount(0), m_pBlock(nullptr) {
    (void)CopyFrom(o);
}

CBVDBGeoLayer& CBVDBGeoLayer::operator=(const CBVDBGeoLayer& o) {
    if (this != &o) (void)CopyFrom(o);
    return *this;
}

void CBVDBGeoLayer::FreeOwned() {
    m_arrData.RemoveAll();
    for (int i = 0; i < m_arrOwned.GetSize(); ++i) FreeSingle(m_arrOwned[i]);
    m_arrOwned.RemoveAll();
    VDelete(m_pBlock);
    m_pBlock = nullptr;
}

void CBVDBGeoLayer::Release() {
    FreeOwned();
    m_nType = -1;
    m_nSetCount = 0;
}

// Both owned and block sets are copied into one new block, so the copy has no owned list;
// m_nSetCount stays the head's count.
bool CBVDBGeoLayer::CopyFrom(const CBVDBGeoLayer& o) {
    if (this == &o) return true;
    Release();
    m_nType = o.m_nType;
    m_nSetCount = o.m_nSetCount;
    if (!CopyChildren(o.m_arrData, m_pBlock, m_arrData)) {
        Release();
        return false;
    }
    return true;
}

// A head is a 16-bit set count followed by a type byte. Bytes 02 00 04 give 2 sets of type 4. A
// count of 0, or one with the top bit set such as 0x8002, gives no sets, and a type that no record
// holds gives -1.
long CBVDBGeoLayer::HeadSetCount(const char* head) {
    int type = static_cast<unsigned char>(head[2]);
    if (!IsRecordKind(type)) return -1;
    unsigned count = BVReadU16(head);
    return (count == 0 || (count & 0x8000) != 0) ? 0 : static_cast<long>(count);
}

// Reads only the 3-byte head and makes that many empty sets of the layer's type, for
// CBVDBEntiy::Read to fill in order; on failure it answers 0 with the layer released.
unsigned long CBVDBGeoLayer::Read(const char* data, unsigned long len, unsigned long) {
    Release();
    if (data == nullptr || len < 3) return 0;
    long count = HeadSetCount(data);
    if (count < 0) return 0;
    m_nType = static_cast<unsigned char>(data[2]);
    m_nSetCount = static_cast<int32_t>(count);
    if (count == 0) return 3;
    int n = static_cast<int>(count);
    m_pBlock = VNew<CBVDBGeoObjSet>(n, __FILE__, __LINE__);
    m_arrData.SetSize(n);
    if (m_pBlock == nullptr || m_arrData.GetSize() != n) {
        Release();
        return 0;
    }
    for (int i = 0; i < n; ++i) {
        m_pBlock[i].Init(static_cast<EBVDBGeoObjType>(m_nType));
        m_arrData[i] = &m_pBlock[i];
    }
    return 3;
}

// out is set only when the layer lists sets, so callers go by the count.
int CBVDBGeoLayer::GetData(CBVDBGeoObjSet**& out) {
    int n = m_arrData.GetSize();
    if (n != 0) out = m_arrData.GetData();
    return n;
}

int CBVDBGeoLayer::Add(CBVDBGeoObjSet& set) {
    CBVDBGeoObjSet* copy = VNew<CBVDBGeoObjSet>(1, __FILE__, __LINE__);
    if (copy == nullptr) return 0;
    if (!copy->CopyFrom(set) || !BVAppend(m_arrOwned, copy)) {
        FreeSingle(copy);
        return 0;
    }
    if (!BVAppend(m_arrData, copy)) {
        m_arrOwned.RemoveAt(m_arrOwned.GetSize() - 1);
        FreeSingle(copy);
        return 0;
    }
    return 1;
}

// A linear search returns the first listed set with this type and style; failing that, it makes a
// new owned and listed set, or answers null when memory runs out.
CBVDBGeoObjSet* CBVDBGeoLayer::FindOrMakeSet(EBVDBGeoObjType type, unsigned long style) {
    for (int i = 0; i < m_arrData.GetSize(); ++i) {
        CBVDBGeoObjSet* s = m_arrData[i];
        if (s != nullptr && s->GetType() == type && s->GetStyle() == static_cast<uint32_t>(style)) return s;
    }
    CBVDBGeoObjSet* s = VNew<CBVDBGeoObjSet>(1, __FILE__, __LINE__);
    if (s == nullptr) return nullptr;
    s->Init(type);
    s->SetStyle(static_cast<uint32_t>(style));
    if (!BVAppend(m_arrOwned, s)) {
        FreeSingle(s);
        return nullptr;
    }
    if (!BVAppend(m_arrData, s)) {
        m_arrOwned.RemoveAt(m_arrOwned.GetSize() - 1);
        FreeSingle(s);
        return nullptr;
    }
    return s;
}

int CBVDBGeoLayer::Add(EBVDBGeoObjType type, unsigned long style, CBVDBGeoObj* obj) {
    if (obj == nullptr) return 0;
    CBVDBGeoObjSet* s = FindOrMakeSet(type, style);
    return s != nullptr ? s->Add(obj) : 0;
}

int CBVDBGeoLayer::Attach(EBVDBGeoObjType type, unsigned long style, CBVDBGeoObj* obj) {
    if (obj == nullptr) return 0;
    CBVDBGeoObjSet* s = FindOrMakeSet(type, style);
    return s != nullptr ? s->Attach(obj) : 0;
}

// Works only for a point-label layer. Every non-null object of set is attached, not copied, to the
// layer's first set, so those objects must outlive this listing. A null first slot fails, and
// objects attached before a failure stay.
int CBVDBGeoLayer::AML(CBVDBGeoObjSet& set) {
    if (m_nType != BVDB_GEOOBJ_POINTLABLE) return 0;
    CBVDBGeoObjSet* first = m_arrData.GetSize() > 0 ? m_arrData[0] : nullptr;
    if (first == nullptr) {
        if (m_arrData.GetSize() > 0) return 0;
        first = FindOrMakeSet(BVDB_GEOOBJ_POINTLABLE, 0);
        if (first == nullptr) return 0;
    }
    CVArray<CBVDBGeoObj*>& objects = set.GetData();
    for (int i = 0; i < objects.GetSize(); ++i) {
        if (objects[i] != nullptr && first->Attach(objects[i]) == 0) return 0;
    }
    return 1;
}

int CBVDBGeoLayer::Rare(uint8_t mask, int levelOffset, int tolerance, CBVDBBuffer* buffer) {
    for (int i = m_arrData.GetSize() - 1; i >= 0; --i) {
        if (m_arrData[i] != nullptr) m_arrData[i]->Rare(mask, levelOffset, tolerance, buffer);
    }
    return 1;
}

int CBVDBGeoLayer::SortByRank() {
    if (m_nType != BVDB_GEOOBJ_POINTLABLE) return 1;
    for (int i = 0; i < m_arrData.GetSize(); ++i) {
        if (m_arrData[i] != nullptr) m_arrData[i]->SortByRank();
    }
    return 1;
}

// ---- CBVDBEntiy ----

CBVDBEntiy::CBVDBEntiy() : m_bEmpty(0), m_nMarker(0), m_pBlock(nullptr) {}

CBVDBEntiy::~CBVDBEntiy() { FreeOwned(); }

CBVDBEntiy::CBVDBEntiy(const CBVDBEntiy& o) : CBVDBBase(o), m_bEmpty(0), m_nMarker(0), m_pBlock(nullptr) {
    (void)CopyFrom(o);
}

CBVDBEntiy& CBVDBEntiy::operator=(const CBVDBEntiy& o) {
    if (this != &o) (void)CopyFrom(o);
    return *this;
}

void CBVDBEntiy::FreeOwned() {
    m_arrData.RemoveAll();
    for (int i = 0; i < m_arrOwned.GetSize(); ++i) FreeSingle(m_arrOwned[i]);
    m_arrOwned.RemoveAll();
    VDelete(m_pBlock);
    m_pBlock = nullptr;
}

void CBVDBEntiy::Release() {
    FreeOwned();
    m_bEmpty = 0;
    m_nMarker = 0;
}

bool CBVDBEntiy::CopyFrom(const CBVDBEntiy& o) {
    if (this == &o) return true;
    Release();
    m_id = o.m_id;
    m_bEmpty = o.m_bEmpty;
    m_nMarker = o.m_nMarker;
    if (!CopyChildren(o.m_arrData, m_pBlock, m_arrData)) {
        Release();
        return false;
    }
    return true;
}

// Null or empty input answers 0 and keeps the old contents; any other failure leaves the entity
// released. The layout is a layer count byte, a 3-byte head per layer, then an 8-byte entry per
// set (32-bit style, then a 32-bit offset from the record start), then the set records.
unsigned long CBVDBEntiy::Read(const char* data, unsigned long len, unsigned long version) {
    if (data == nullptr || len == 0) return 0;
    Release();
    // 64-bit sums keep 1 + 3 * layers and 8 * sets from wrapping where unsigned long has 32 bits.
    const uint64_t length = len;
    const int layers = static_cast<unsigned char>(data[0]);
    const uint64_t headsEnd = 1 + 3 * static_cast<uint64_t>(layers);
    if (headsEnd > length) return 0;
    // Every head and the whole entry table are checked before anything is
    // made from them.
    uint64_t sets = 0;
    for (int i = 0; i < layers; ++i) {
        long n = CBVDBGeoLayer::HeadSetCount(data + 1 + 3 * i);
        if (n < 0) return 0;
        sets += static_cast<uint64_t>(n);
    }
    const uint64_t tableEnd = headsEnd + 8 * sets;
    if (tableEnd > length) return 0;
    // Offsets may not fall, and each set's slice runs to the next offset, the last to len. One
    // layer with 2 sets ends its table at 20; offsets 20 and 50 in an 80-byte record give each set
    // 30 bytes.
    for (uint64_t j = 0; j < sets; ++j) {
        uint64_t offset = BVReadU32(data + headsEnd + 8 * j + 4);
        uint64_t next = j + 1 < sets ? BVReadU32(data + headsEnd + 8 * (j + 1) + 4) : length;
        if (offset > next || next > length) return 0;
    }
    // A record with no layers is read whole and leaves the entity empty.
    if (layers == 0) return len;

    m_pBlock = VNew<CBVDBGeoLayer>(layers, __FILE__, __LINE__);
    m_arrData.SetSize(layers);
    if (m_pBlock == nullptr || m_arrData.GetSize() != layers) {
        Release();
        return 0;
    }
    for (int i = 0; i < layers; ++i) {
        if (m_pBlock[i].Read(data + 1 + 3 * i, 3, version) != 3) {
            Release();
            return 0;
        }
        m_arrData[i] = &m_pBlock[i];
    }
    uint64_t j = 0;
    for (int i = 0; i < layers; ++i) {
        CVArray<CBVDBGeoObjSet*>& layerSets = m_pBlock[i].GetData();
        // j walks the entry table across layers in the order the heads made the sets, so the
        // entries must follow head order.
        for (int s = 0; s < layerSets.GetSize(); ++s, ++j) {
            const char* entry = data + headsEnd + 8 * j;
            uint64_t offset = BVReadU32(entry + 4);
            uint64_t next = j + 1 < sets ? BVReadU32(entry + 12) : length;
            unsigned long size = static_cast<unsigned long>(next - offset);
            CBVDBGeoObjSet* set = layerSets[s];
            set->SetStyle(BVReadU32(entry));
            // The set must consume its whole slice, so a slice under 2 bytes, or one longer than
            // the set's records, fails the tile.
            unsigned long read = set->Read(data + offset, size, version);
            if (read == 0 || read != size) {
                Release();
                return 0;
            }
            if (set->GetType() != BVDB_GEOOBJ_BARCLABLE && set->GetType() != BVDB_GEOOBJ_BARC3DLABLE) continue;
            // Road labels read their pieces from the whole record; a label
            // whose pieces cannot be read is released and stays listed. Out
            // of memory, the tile is not read: it would lack a road's name.
            CVArray<CBVDBGeoObj*>& labels = set->GetData();
            bool noMemory = false;
            for (int k = labels.GetSize() - 1; k >= 0 && !noMemory; --k) {
                if (set->GetType() == BVDB_GEOOBJ_BARCLABLE) {
                    static_cast<CBVDBGeoBArcLable*>(labels[k])->Attach(data, len, &noMemory);
                } else {
                    static_cast<CBVDBGeoBArc3DLable*>(labels[k])->Attach(data, len, &noMemory);
                }
            }
            if (noMemory) {
                Release();
                return 0;
            }
        }
    }
    return len;
}

int CBVDBEntiy::Add(CBVDBGeoLayer& layer) {
    CBVDBGeoLayer* copy = VNew<CBVDBGeoLayer>(1, __FILE__, __LINE__);
    if (copy == nullptr) return 0;
    if (!copy->CopyFrom(layer) || !BVAppend(m_arrOwned, copy)) {
        FreeSingle(copy);
        return 0;
    }
    if (!BVAppend(m_arrData, copy)) {
        m_arrOwned.RemoveAt(m_arrOwned.GetSize() - 1);
        FreeSingle(copy);
        return 0;
    }
    return 1;
}

// Works as Add does, but puts the copy at the front of the visible list; the owned list is only
// used for freeing.
int CBVDBEntiy::AddHead(CBVDBGeoLayer& layer) {
    CBVDBGeoLayer* copy = VNew<CBVDBGeoLayer>(1, __FILE__, __LINE__);
    if (copy == nullptr) return 0;
    if (!copy->CopyFrom(layer) || !BVAppend(m_arrOwned, copy)) {
        FreeSingle(copy);
        return 0;
    }
    int before = m_arrData.GetSize();
    m_arrData.InsertAt(0, copy);
    if (m_arrData.GetSize() != before + 1) {
        m_arrOwned.RemoveAt(m_arrOwned.GetSize() - 1);
        FreeSingle(copy);
        return 0;
    }
    return 1;
}

// Types 3, 5, 6, 10 and 13, the label classes of the kind table, count as labels, and 11 counts
// only when asked.
static bool IsLabelType(int type, bool withDescription) {
    return type == 3 || type == 5 || type == 6 || type == 10 || type == 13 || (withDescription && type == 11);
}

// Answers the first layer of a label type, descriptions included; out is untouched when none is
// found.
int CBVDBEntiy::GetLabel(EBVDBGeoLayerType type, CBVDBGeoLayer*& out) {
    if (!IsLabelType(type, true)) return 0;
    for (int i = 0; i < m_arrData.GetSize(); ++i) {
        if (m_arrData[i] != nullptr && m_arrData[i]->GetType() == type) {
            out = m_arrData[i];
            return 1;
        }
    }
    return 0;
}

// Descriptions are excluded. The first matching layer answers with its set count, so a matching
// layer with no sets answers 0 and leaves out as it was.
int CBVDBEntiy::GetLabel(EBVDBGeoLayerType type, CBVDBGeoObjSet**& out) {
    if (!IsLabelType(type, false)) return 0;
    for (int i = 0; i < m_arrData.GetSize(); ++i) {
        if (m_arrData[i] != nullptr && m_arrData[i]->GetType() == type) return m_arrData[i]->GetData(out);
    }
    return 0;
}

// Appends the layers whose type pick accepts.
template <class Pick>
static int CollectLayers(CVArray<CBVDBGeoLayer*>& layers, CVArray<CBVDBGeoLayer*>& out, Pick pick) {
    // out is not cleared, so the answer also counts entries it held before; the first failed
    // append stops the collection.
    for (int i = 0; i < layers.GetSize(); ++i) {
        if (layers[i] != nullptr && pick(layers[i]->GetType()) && !BVAppend(out, layers[i])) break;
    }
    return out.GetSize();
}

int CBVDBEntiy::GetLabel(CVArray<CBVDBGeoLayer*>& out) {
    return CollectLayers(m_arrData, out, [](int t) { return IsLabelType(t, false); });
}

// Types 4, 7, 8, 9, 12 and 14, every kind that is neither a label nor a description.
int CBVDBEntiy::GetBacks(CVArray<CBVDBGeoLayer*>& out) {
    return CollectLayers(m_arrData, out,
                         [](int t) { return t == 4 || t == 7 || t == 8 || t == 9 || t == 12 || t == 14; });
}

int CBVDBEntiy::GetRoads(CVArray<CBVDBGeoLayer*>& out) {
    return CollectLayers(m_arrData, out, [](int t) { return t == 4 || t == 12; });
}

// Unlike the other collectors, this clears out first; a failed append answers the sets gathered so
// far.
int CBVDBEntiy::GetDescription(EBVDBGeoLayerType type, CVArray<CBVDBGeoObjSet*>& out) {
    out.RemoveAll();
    if (type != BVDB_GEOOBJ_DESCRIPTION) return 0;
    for (int i = 0; i < m_arrData.GetSize(); ++i) {
        CBVDBGeoLayer* layer = m_arrData[i];
        if (layer == nullptr || layer->GetType() != BVDB_GEOOBJ_DESCRIPTION) continue;
        for (int s = 0; s < layer->GetSize(); ++s) {
            if (!BVAppend(out, layer->GetData()[s])) return out.GetSize();
        }
    }
    return out.GetSize();
}

// A null buffer does nothing; the level offset is passed down, but the sets do not use it.
int CBVDBEntiy::Rare(CBVDBBuffer* buffer) {
    if (buffer == nullptr) return 0;
    uint8_t mask = BVDBLevelMask(m_id);
    int tolerance = BVDBLevelTolerance(m_id);
    int levelOffset = static_cast<int>(m_id.m_reqLevel) - m_id.m_tierMinLevel;
    for (int i = m_arrData.GetSize() - 1; i >= 0; --i) {
        if (m_arrData[i] != nullptr) m_arrData[i]->Rare(mask, levelOffset, tolerance, buffer);
    }
    return 1;
}

int CBVDBEntiy::Sort() {
    for (int i = 0; i < m_arrData.GetSize(); ++i) {
        if (m_arrData[i] != nullptr) m_arrData[i]->SortByRank();
    }
    return 1;
}

// ---- CBVDBEntiySet ----

CBVDBEntiySet::CBVDBEntiySet() : m_nLevel(0), m_pBlock(nullptr) {}

CBVDBEntiySet::~CBVDBEntiySet() { FreeOwned(); }

CBVDBEntiySet::CBVDBEntiySet(const CBVDBEntiySet& o) : CBVDBBase(o), m_nLevel(0), m_pBlock(nullptr) {
    (void)CopyFrom(o);
}

CBVDBEntiySet& CBVDBEntiySet::operator=(const CBVDBEntiySet& o) {
    if (this != &o) (void)CopyFrom(o);
    return *this;
}

void CBVDBEntiySet::FreeOwned() {
    m_arrData.RemoveAll();
    for (int i = 0; i < m_arrOwned.GetSize(); ++i) FreeSingle(m_arrOwned[i]);
    m_arrOwned.RemoveAll();
    VDelete(m_pBlock);
    m_pBlock = nullptr;
}

void CBVDBEntiySet::Release() {
    FreeOwned();
    m_nLevel = 0;
    m_bound.SetRectEmpty();
}

bool CBVDBEntiySet::CopyFrom(const CBVDBEntiySet& o) {
    if (this == &o) return true;
    Release();
    m_nLevel = o.m_nLevel;
    m_bound = o.m_bound;
    if (!CopyChildren(o.m_arrData, m_pBlock, m_arrData)) {
        Release();
        return false;
    }
    return true;
}

// An empty rect is refused and the bound stays. The first rect is taken whole, and after that the
// bound keeps the smallest left and bottom and the largest right and top. Left 0, top 10, right
// 10, bottom 0 mixed with left 5, top 20, right 15, bottom 5 give left 0, top 20, right 15, bottom
// 0.
int CBVDBEntiySet::MixBound(const CVRect& rect) {
    if (rect.IsRectEmpty()) return 0;
    if (m_bound.IsRectEmpty()) {
        m_bound = rect;
        return 1;
    }
    if (rect.left < m_bound.left) m_bound.left = rect.left;
    if (rect.bottom < m_bound.bottom) m_bound.bottom = rect.bottom;
    if (rect.right > m_bound.right) m_bound.right = rect.right;
    if (rect.top > m_bound.top) m_bound.top = rect.top;
    return 1;
}

// The set takes entity itself as owned, so it must come from a VNew of one, which FreeSingle
// frees. An empty bound is refused, and on any failure the bound is restored and the caller keeps
// entity.
int CBVDBEntiySet::InsertAt(int index, CBVDBEntiy* entity) {
    if (entity == nullptr || index < 0 || index > m_arrData.GetSize()) return 0;
    CVRect before = m_bound;
    if (MixBound(entity->GetID().m_bound) == 0) return 0;
    if (!BVAppend(m_arrOwned, entity)) {
        m_bound = before;
        return 0;
    }
    int count = m_arrData.GetSize();
    m_arrData.InsertAt(index, entity);
    if (m_arrData.GetSize() != count + 1) {
        m_arrOwned.RemoveAt(m_arrOwned.GetSize() - 1);
        m_bound = before;
        return 0;
    }
    return 1;
}

int CBVDBEntiySet::Add(CBVDBEntiy* entity) { return InsertAt(m_arrData.GetSize(), entity); }

int CBVDBEntiySet::Add(CBVDBEntiy& entity) {
    // This is checked before allocating; on failure the copy is freed and entity is untouched.
    if (entity.GetID().m_bound.IsRectEmpty()) return 0;
    CBVDBEntiy* copy = VNew<CBVDBEntiy>(1, __FILE__, __LINE__);
    if (copy == nullptr) return 0;
    if (!copy->CopyFrom(entity) || Add(copy) == 0) {
        FreeSingle(copy);
        return 0;
    }
    return 1;
}

// The set lists entity without owning it and grows the bound; the caller keeps it alive while it
// is listed.
int CBVDBEntiySet::Attach(CBVDBEntiy* entity) {
    if (entity == nullptr) return 0;
    CVRect before = m_bound;
    if (MixBound(entity->GetID().m_bound) == 0) return 0;
    if (!BVAppend(m_arrData, entity)) {
        m_bound = before;
        return 0;
    }
    return 1;
}

}  // namespace _tamsu_framework
