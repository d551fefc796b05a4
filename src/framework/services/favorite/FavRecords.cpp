/*
 * Converts favourite records between their stored little-endian byte layouts and in-memory
 * structures, and turns them into bundles. Numbers are read and written byte by byte and text
 * fields as fixed arrays of 16-bit units, so the layout does not depend on the host. A path record
 * nests a start node and an end node of 288 bytes each, a list of ten pass nodes and a trailing
 * block. It exists in a current layout and in an older one without pass nodes, which may be
 * followed by a text. Each bundle builder answers false when any value could not be made, judged
 * by key counts and FavBundleIsWhole.
 */
#include "services/favorite/FavRecords.h"

#include <cstdio>
#include <cstring>

#include "services/LittleEndian.h"
#include "vos/VMem.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

using _tamsu_vi::CVArray;
using _tamsu_vi::CVMem;

namespace {

using Bytes = const unsigned char*;

int32_t GetI32(Bytes p) { return ReadI32LE(p); }

void PutI32(unsigned char* p, int32_t value) { WriteI32LE(p, value); }

double GetF64(Bytes p) {
    uint64_t v = 0;
    // Assembles from the last byte down, so p[7] ends up most significant: the bytes 00 00 00 00
    // 00 00 F0 3F read as 1.0.
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    double d;
    std::memcpy(&d, &v, sizeof d);
    return d;
}

void PutF64(unsigned char* p, double d) {
    uint64_t v;
    std::memcpy(&v, &d, sizeof v);
    // The inverse of GetF64: byte i takes bits 8i to 8i+7, least significant first.
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

template <size_t N>
void GetUnits(Bytes p, uint16_t (&units)[N]) {
    // Each unit is two bytes, low byte first: the bytes 41 00 give unit 0x41.
    for (size_t i = 0; i < N; ++i) units[i] = static_cast<uint16_t>(p[2 * i] | p[2 * i + 1] << 8);
}

template <size_t N>
void PutUnits(unsigned char* p, const uint16_t (&units)[N]) {
    for (size_t i = 0; i < N; ++i) {
        p[2 * i] = static_cast<unsigned char>(units[i]);
        p[2 * i + 1] = static_cast<unsigned char>(units[i] >> 8);
    }
}

// The field's text: up to its first 0 unit, or all of it when it has none
// (damaged data), never beyond. whole turns false when the copy could not be
// made.
template <size_t N>
CVString TextOf(const uint16_t (&units)[N], bool& whole) {
    // The copy is one unit longer than the field, so it always ends in 0 even when the field has
    // none.
    unsigned short copy[N + 1];
    int n = -1;
    for (size_t i = 0; i < N; ++i) {
        copy[i] = units[i];
        if (n < 0 && units[i] == 0) n = static_cast<int>(i);
    }
    copy[N] = 0;
    if (n < 0) n = static_cast<int>(N);
    CVString text(copy);
    // CVString stops at the first 0, so a length other than n means the string was not made whole.
    // For units 'A','B',0, n is 2, and an empty text then clears whole.
    if (text.GetLength() != n) whole = false;
    return text;
}

}  // namespace

// Whether every key of b and of the bundles inside it holds a value: a value
// that could not be made for want of memory leaves its key empty, and such a
// record must not replace the one in the old store.
bool FavBundleIsWhole(const CVBundle& b) {
    CVArray<CVString> keys;
    b.GetKeys(keys);
    // The key list is checked against the count first, so a list that could not be built fails
    // too.
    if (keys.GetSize() != b.GetCount()) return false;
    for (int i = 0; i < keys.GetSize(); ++i) {
        switch (b.GetType(keys[i])) {
            // Type 0 is a key without a value.
            case 0:
                return false;
            case _tamsu_vi::CVBundleValue::kBundle:
                if (!FavBundleIsWhole(*b.GetBundle(keys[i]))) return false;
                break;
            case _tamsu_vi::CVBundleValue::kBundleArray: {
                CVArray<CVBundle>* items = b.GetBundleArray(keys[i]);
                for (int j = 0; j < items->GetSize(); ++j) {
                    if (!FavBundleIsWhole((*items)[j])) return false;
                }
                break;
            }
            default:
                break;
        }
    }
    return true;
}

// ---- tagFavPoiInfo ----

int tagFavPoiInfo::Read(const char* data, int length) {
    // The fields end at byte 264. Shorter input reads nothing, answers 0 and leaves the fields as
    // they were.
    if (data == nullptr || length < kSize) return 0;
    Bytes p = reinterpret_cast<Bytes>(data);
    nid = GetI32(p);
    GetUnits(p + 4, name);
    x = GetF64(p + 48);
    y = GetF64(p + 56);
    GetUnits(p + 64, content);
    poiStyle = GetI32(p + 168);
    cityId = GetI32(p + 172);
    GetUnits(p + 176, uid);
    poiType = GetI32(p + 240);
    version = GetI32(p + 244);
    isSync = GetI32(p + 248);
    actionType = GetI32(p + 252);
    reserved[0] = GetI32(p + 256);
    reserved[1] = GetI32(p + 260);
    return kSize;
}

int tagFavPoiInfo::Write(char* data, int length) const {
    if (data == nullptr || length < kSize) return 0;
    unsigned char* p = reinterpret_cast<unsigned char*>(data);
    PutI32(p, nid);
    PutUnits(p + 4, name);
    PutF64(p + 48, x);
    PutF64(p + 56, y);
    PutUnits(p + 64, content);
    PutI32(p + 168, poiStyle);
    PutI32(p + 172, cityId);
    PutUnits(p + 176, uid);
    PutI32(p + 240, poiType);
    PutI32(p + 244, version);
    PutI32(p + 248, isSync);
    PutI32(p + 252, actionType);
    PutI32(p + 256, reserved[0]);
    PutI32(p + 260, reserved[1]);
    return kSize;
}

bool tagFavPoiInfo::GetGenBundle(CVBundle& out) const {
    bool whole = true;
    // out is expected not to hold these keys yet: replacing a key would not raise the count, and
    // the final check would fail.
    const int before = out.GetCount();
    out.SetInt(CVString("nid"), nid);
    out.SetString(CVString("uspoiname"), TextOf(name, whole));
    CVBundle pt;
    pt.SetDouble(CVString("x"), x);
    pt.SetDouble(CVString("y"), y);
    // pt is checked both before and after it is copied into out, since either bundle could drop a
    // value for want of memory.
    whole = whole && pt.GetCount() == 2;
    out.SetBundle(CVString("pt"), pt);
    CVBundle* copied = out.GetBundle(CVString("pt"));
    whole = whole && copied != nullptr && copied->GetCount() == 2;
    out.SetString(CVString("uscontent"), TextOf(content, whole));
    out.SetInt(CVString("npoistyle"), poiStyle);
    out.SetInt(CVString("ncityid"), cityId);
    out.SetString(CVString("uspoiuid"), TextOf(uid, whole));
    out.SetInt(CVString("npoitype"), poiType);
    out.SetInt(CVString("nversion"), version);
    // isSync is stored as any int but exported as a bool, 1 for any non-zero value.
    out.SetBool(CVString("bissync"), isSync != 0 ? 1 : 0);
    out.SetInt(CVString("nactiontype"), actionType);
    // Eleven keys are added here; reserved is not exported.
    return whole && out.GetCount() == before + 11 && FavBundleIsWhole(out);
}

// ---- tagFavNode ----

int tagFavNode::Read(const char* data, int length) {
    if (data == nullptr || length < kSize) return 0;
    Bytes p = reinterpret_cast<Bytes>(data);
    GetUnits(p, name);
    // name fills the first 200 bytes, so the node's numbers start at 200 and the node spans 288
    // bytes. That is why the end node of a path starts at 4 + 288 = 292.
    cityId = GetI32(p + 200);
    x = GetF64(p + 204);
    y = GetF64(p + 212);
    GetUnits(p + 220, uid);
    type = GetI32(p + 284);
    return kSize;
}

int tagFavNode::Write(char* data, int length) const {
    if (data == nullptr || length < kSize) return 0;
    unsigned char* p = reinterpret_cast<unsigned char*>(data);
    PutUnits(p, name);
    PutI32(p + 200, cityId);
    PutF64(p + 204, x);
    PutF64(p + 212, y);
    PutUnits(p + 220, uid);
    PutI32(p + 284, type);
    return kSize;
}

namespace {

// A stored coordinate as an int: truncated, held inside the int range (NaN
// reads as 0), since the records come from files.
int TruncatedInt(double v) {
    // v == v is false only for NaN. Examples: 3.9 gives 3, -3.9 gives -3, and 1e12 gives
    // 2147483647.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(v);
}

}  // namespace

bool tagFavNode::GetBundle(CVBundle& out) const {
    bool whole = true;
    const int before = out.GetCount();
    out.SetString(CVString("usname"), TextOf(name, whole));
    out.SetInt(CVString("ncityid"), cityId);
    // Node coordinates are exported as ints without their fraction, whereas pass nodes keep one
    // decimal.
    out.SetInt(CVString("x"), TruncatedInt(x));
    out.SetInt(CVString("y"), TruncatedInt(y));
    out.SetString(CVString("uid"), TextOf(uid, whole));
    out.SetInt(CVString("type"), type);
    return whole && out.GetCount() == before + 6 && FavBundleIsWhole(out);
}

// ---- tagFavPassNode ----

int tagFavPassNode::Read(const char* data, int length) {
    if (data == nullptr || length < kSize) return 0;
    Bytes p = reinterpret_cast<Bytes>(data);
    x = GetF64(p);
    y = GetF64(p + 8);
    GetUnits(p + 16, name);
    return kSize;
}

int tagFavPassNode::Write(char* data, int length) const {
    if (data == nullptr || length < kSize) return 0;
    unsigned char* p = reinterpret_cast<unsigned char*>(data);
    PutF64(p, x);
    PutF64(p + 8, y);
    PutUnits(p + 16, name);
    return kSize;
}

bool tagFavPassNode::GetBundle(CVBundle& out) const {
    bool whole = true;
    const int before = out.GetCount();
    // Huge values from damaged files need the room: 309 digits each.
    char text[2 * 320 + 2];
    // Example: x 116.3 and y 39.9 give "116.3,39.9", so n is 10. A CVString of any other length
    // was not made whole.
    const int n = std::snprintf(text, sizeof text, "%0.1f,%0.1f", x, y);
    CVString p(text);
    if (p.GetLength() != n) whole = false;
    out.SetString(CVString("p"), p);
    out.SetString(CVString("n"), TextOf(name, whole));
    return whole && out.GetCount() == before + 2 && FavBundleIsWhole(out);
}

// ---- tagFavPassNodeList ----

int tagFavPassNodeList::Read(const char* data, int length) {
    if (data == nullptr || length < kSize) return 0;
    // count is taken as stored, and every slot is read whatever count says.
    count = GetI32(reinterpret_cast<Bytes>(data));
    for (int i = 0; i < kSlots; ++i) nodes[i].Read(data + 4 + tagFavPassNode::kSize * i, tagFavPassNode::kSize);
    return kSize;
}

int tagFavPassNodeList::Write(char* data, int length) const {
    if (data == nullptr || length < kSize) return 0;
    PutI32(reinterpret_cast<unsigned char*>(data), count);
    for (int i = 0; i < kSlots; ++i) nodes[i].Write(data + 4 + tagFavPassNode::kSize * i, tagFavPassNode::kSize);
    return kSize;
}

bool tagFavPassNodeList::GetBundle(CVBundle& out) const {
    // A list with no nodes adds no "wp" key. This is why the path's key count adds one only for a
    // positive count.
    if (count <= 0) return true;
    // A count beyond the ten slots (damaged data) names only what is there.
    const int n = count < kSlots ? count : kSlots;
    CVArray<CVBundle> wp;
    bool whole = true;
    for (int i = 0; i < n; ++i) {
        CVBundle node;
        // Every node is built even after a failure, so wp still holds n entries for the size
        // check.
        whole = nodes[i].GetBundle(node) && whole;
        wp.Add(node);
    }
    const int before = out.GetCount();
    out.SetBundleArray(CVString("wp"), wp);
    CVArray<CVBundle>* copied = out.GetBundleArray(CVString("wp"));
    whole = whole && wp.GetSize() == n && out.GetCount() == before + 1 && copied != nullptr && copied->GetSize() == n;
    // A copy drops the keys whose values it could not make.
    for (int i = 0; whole && i < n; ++i) whole = (*copied)[i].GetCount() == 2;
    return whole && FavBundleIsWhole(out);
}

// ---- tagFavPathInfo ----

tagFavPathInfo::~tagFavPathInfo() { CVMem::Deallocate(m_pText); }

int tagFavPathInfo::TextBytes() const {
    // The size includes the terminator: the text "ab" gives 3. No flag or no text gives 0.
    if (textFlag == 0 || m_pText == nullptr) return 0;
    return static_cast<int>(std::strlen(m_pText)) + 1;
}

bool tagFavPathInfo::SetText(const char* text) {
    char* copy = nullptr;
    // A null or empty text clears the field. When allocation fails, the old text stays and false
    // is returned.
    if (text != nullptr && text[0] != '\0') {
        size_t n = std::strlen(text);
        copy = static_cast<char*>(CVMem::Allocate(n + 1, __FILE__, __LINE__));
        if (copy == nullptr) return false;
        std::memcpy(copy, text, n + 1);
    }
    CVMem::Deallocate(m_pText);
    m_pText = copy;
    return true;
}

void tagFavPathInfo::ReadTail(const unsigned char* tail) {
    // The tail is the same block in both layouts: name in the first 44 bytes, then integers, 68
    // reserved bytes copied raw, and textFlag at 144.
    GetUnits(tail, name);
    pathType = GetI32(tail + 44);
    planKind = GetI32(tail + 48);
    curCityId = GetI32(tail + 52);
    busIndex = GetI32(tail + 56);
    dataVersion = GetI32(tail + 60);
    isSync = GetI32(tail + 64);
    actionType = GetI32(tail + 68);
    std::memcpy(reserved, tail + 72, sizeof reserved);
    reservedInt = GetI32(tail + 140);
    textFlag = GetI32(tail + 144);
}

void tagFavPathInfo::WriteTail(unsigned char* tail) const {
    PutUnits(tail, name);
    PutI32(tail + 44, pathType);
    PutI32(tail + 48, planKind);
    PutI32(tail + 52, curCityId);
    PutI32(tail + 56, busIndex);
    PutI32(tail + 60, dataVersion);
    PutI32(tail + 64, isSync);
    PutI32(tail + 68, actionType);
    std::memcpy(tail + 72, reserved, sizeof reserved);
    PutI32(tail + 140, reservedInt);
    PutI32(tail + 144, textFlag);
}

int tagFavPathInfo::ReadGen(const char* data, int length) {
    if (data == nullptr || length < kSize) return 0;
    Bytes p = reinterpret_cast<Bytes>(data);
    nid = GetI32(p);
    // In the current layout the start node is at 4, the end node at 292, the pass-node list at 580
    // and the tail at 1144, just after the list's 564 bytes.
    startNode.Read(data + 4, tagFavNode::kSize);
    endNode.Read(data + 292, tagFavNode::kSize);
    passNodes.Read(data + 580, tagFavPassNodeList::kSize);
    // The text block is not read here, so m_pText keeps whatever it held.
    ReadTail(p + 1144);
    return kSize;
}

int tagFavPathInfo::ReadOld(const char* data, int length) {
    if (data == nullptr || length < kOldSize) return 0;
    Bytes p = reinterpret_cast<Bytes>(data);
    // The text is copied first, so that a failure leaves the record as it was.
    char* text = nullptr;
    // The old layout has no pass-node list, so its tail starts at 580 and its text flag lies at
    // 580 + 144 = 724.
    if (GetI32(p + 724) != 0) {
        const char* start = data + kOldSize;
        const size_t room = static_cast<size_t>(length - kOldSize);
        const void* end = std::memchr(start, 0, room);
        // The text runs to its first 0 within the bytes after the record, or to their end when
        // there is none. An empty text stays null.
        const size_t n = end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - start) : room;
        if (n > 0) {
            text = static_cast<char*>(CVMem::Allocate(n + 1, __FILE__, __LINE__));
            if (text == nullptr) return 0;
            std::memcpy(text, start, n);
            text[n] = '\0';
        }
    }
    nid = GetI32(p);
    startNode.Read(data + 4, tagFavNode::kSize);
    endNode.Read(data + 292, tagFavNode::kSize);
    passNodes = tagFavPassNodeList();
    ReadTail(p + 580);
    CVMem::Deallocate(m_pText);
    m_pText = text;
    // Only the fixed part is counted; the bytes of the text are not included in the answer.
    return kOldSize;
}

int tagFavPathInfo::Write(char* data, int length) const {
    // length must cover GetSize(). The text and its terminator follow the fixed part at kSize.
    if (data == nullptr || length < GetSize()) return 0;
    unsigned char* p = reinterpret_cast<unsigned char*>(data);
    PutI32(p, nid);
    startNode.Write(data + 4, tagFavNode::kSize);
    endNode.Write(data + 292, tagFavNode::kSize);
    passNodes.Write(data + 580, tagFavPassNodeList::kSize);
    WriteTail(p + 1144);
    const int text = TextBytes();
    if (text > 0) std::memcpy(data + kSize, m_pText, static_cast<size_t>(text));
    return kSize + text;
}

bool tagFavPathInfo::GetGenBundle(CVBundle& out) const {
    bool whole = true;
    const int before = out.GetCount();
    out.SetInt(CVString("nid"), nid);
    CVBundle node;
    whole = startNode.GetBundle(node) && whole;
    out.SetBundle(CVString("startnode"), node);
    CVBundle* copied = out.GetBundle(CVString("startnode"));
    // Each node bundle is compared with its copy in out by key count, since the copy may drop
    // values it could not make.
    whole = whole && copied != nullptr && copied->GetCount() == node.GetCount();
    node.Clear();
    whole = endNode.GetBundle(node) && whole;
    out.SetBundle(CVString("endnode"), node);
    copied = out.GetBundle(CVString("endnode"));
    whole = whole && copied != nullptr && copied->GetCount() == node.GetCount();
    whole = passNodes.GetBundle(out) && whole;
    out.SetString(CVString("uspathname"), TextOf(name, whole));
    out.SetInt(CVString("epathtype"), pathType);
    out.SetInt(CVString("eplankind"), planKind);
    out.SetInt(CVString("ncurcityid"), curCityId);
    out.SetInt(CVString("nbusidx"), busIndex);
    out.SetInt(CVString("ndataversion"), dataVersion);
    out.SetBool(CVString("bissync"), isSync != 0 ? 1 : 0);
    out.SetInt(CVString("nactiontype"), actionType);
    // Eleven keys, plus "wp" when the list has nodes; out is expected not to hold any of them
    // beforehand.
    return whole && out.GetCount() == before + 11 + (passNodes.count > 0 ? 1 : 0) && FavBundleIsWhole(out);
}

}  // namespace _tamsu_framework
