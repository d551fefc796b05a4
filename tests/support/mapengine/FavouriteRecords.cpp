/*
 * Fills zero-initialised buffers of fixed size field by field at their offsets, and writes or
 * reads older file stores through the engine's storage component. The writers below store
 * little-endian and rely on the zeroed start, so anything they skip stays 0. Route records join
 * the node, pass-list and shared tail writers, with optional text after the fixed part. Each store
 * helper closes and releases its store before returning.
 */
#include "FavouriteRecords.h"

#include <cstring>

#include "core/VComServer.h"
#include "core/VDataStorageInterface.h"
#include "vos/VMem.h"
#include "vos/VString.h"

namespace vitest {

namespace {

using Bytes = FavouriteRecords::Bytes;
using _tamsu_framework::IVDataStorageInterface;
using _tamsu_vi::CVString;

// Writes v's two's-complement bits least significant byte first: -2 becomes FE FF FF FF.
void I32(Bytes& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// Copies the double's bits into an integer so its bytes go out low first on any host: 1.0 gives 00
// 00 00 00 00 00 F0 3F.
void F64(Bytes& b, size_t at, double d) {
    uint64_t v;
    std::memcpy(&v, &d, 8);
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Writes at most units code units, low byte first; a text that fills the field gets no 0 unit, and
// a shorter one ends at the zeros already there.
void Text(Bytes& b, size_t at, size_t units, const std::u16string& s) {
    for (size_t i = 0; i < units && i < s.size(); ++i) {
        b[at + 2 * i] = static_cast<uint8_t>(s[i]);
        b[at + 2 * i + 1] = static_cast<uint8_t>(s[i] >> 8);
    }
}

void Put(Bytes& b, size_t at, const Bytes& part) { std::memcpy(b.data() + at, part.data(), part.size()); }

// Route name to text flag: the tail both route layouts share (148 bytes).
void Tail(Bytes& b, size_t at, const FavouriteRecords::Route& r) {
    // The name takes bytes 0 to 43 and the seven ints 44 to 71. Bytes 72 to 143 are left as they
    // were, and textFlag sits at 144.
    Text(b, at, 22, r.name);
    const int32_t ints[] = {r.pathType, r.planKind, r.curCityId, r.busIndex, r.dataVersion, r.isSync, r.actionType};
    for (size_t i = 0; i < 7; ++i) I32(b, at + 44 + 4 * i, ints[i]);
    I32(b, at + 144, r.textFlag);
}

void AppendText(Bytes& b, const FavouriteRecords::Route& r) {
    // Nothing is appended unless textFlag is set and text is not empty; the text's bytes go as
    // they are, followed by one 0 byte.
    if (r.textFlag == 0 || r.text.empty()) return;
    b.insert(b.end(), r.text.begin(), r.text.end());
    b.push_back(0);
}

IVDataStorageInterface* OpenFileStore(const std::string& dir, const std::string& name) {
    void* out = nullptr;
    // Null when creation fails (nonzero result or null pointer) or Open fails; in the latter case
    // the store is released first.
    if (_tamsu_framework::CVComServer::ComCreateInstance(CVString(VI_DATASTORAGE_FILE_CLSID),
                                                         CVString(VI_DATASTORAGE_FILE_IID), &out) != 0 ||
        out == nullptr) {
        return nullptr;
    }
    auto* store = static_cast<IVDataStorageInterface*>(out);
    if (!store->Open(CVString(dir.c_str()), CVString(name.c_str()), CVString("fifo"), 7, 100, 0x7fffffff)) {
        store->Release();
        return nullptr;
    }
    return store;
}

}  // namespace

Bytes FavouriteRecords::PoiInfo(const Place& p) {
    Bytes b(264, 0);
    I32(b, 0, p.nid);
    Text(b, 4, 22, p.name);
    F64(b, 48, p.x);
    F64(b, 56, p.y);
    Text(b, 64, 52, p.content);
    I32(b, 168, p.poiStyle);
    I32(b, 172, p.cityId);
    Text(b, 176, 32, p.uid);
    I32(b, 240, p.poiType);
    I32(b, 244, p.version);
    I32(b, 248, p.isSync);
    I32(b, 252, p.actionType);
    I32(b, 256, p.extra[0]);
    I32(b, 260, p.extra[1]);
    return b;
}

Bytes FavouriteRecords::FavNode(const Node& n) {
    // The name fills bytes 0 to 199 and the uid 220 to 283; the doubles at 204 and 212 are
    // unaligned, which the byte writers do not mind.
    Bytes b(288, 0);
    Text(b, 0, 100, n.name);
    I32(b, 200, n.cityId);
    F64(b, 204, n.x);
    F64(b, 212, n.y);
    Text(b, 220, 32, n.uid);
    I32(b, 284, n.type);
    return b;
}

Bytes FavouriteRecords::FavPassNode(const PassNode& n) {
    Bytes b(56, 0);
    F64(b, 0, n.x);
    F64(b, 8, n.y);
    Text(b, 16, 20, n.name);
    return b;
}

Bytes FavouriteRecords::FavPassNodeList(int32_t count, const std::vector<PassNode>& nodes) {
    // count is written as given, whatever nodes holds, and at most ten nodes are placed, the tenth
    // ending at 4 + 56 * 10 = 564.
    Bytes b(564, 0);
    I32(b, 0, count);
    for (size_t i = 0; i < nodes.size() && i < 10; ++i) Put(b, 4 + 56 * i, FavPassNode(nodes[i]));
    return b;
}

Bytes FavouriteRecords::PathInfo(const Route& r) {
    // Start takes bytes 4 to 291, end 292 to 579, the pass list 580 to 1143 and the 148-byte tail
    // 1144 to 1291.
    Bytes b(1292, 0);
    I32(b, 0, r.nid);
    Put(b, 4, FavNode(r.start));
    Put(b, 292, FavNode(r.end));
    Put(b, 580, FavPassNodeList(r.passCount, r.pass));
    Tail(b, 1144, r);
    AppendText(b, r);
    return b;
}

Bytes FavouriteRecords::OldPathInfo(const Route& r) {
    Bytes b(728, 0);
    I32(b, 0, r.nid);
    Put(b, 4, FavNode(r.start));
    Put(b, 292, FavNode(r.end));
    Tail(b, 580, r);
    AppendText(b, r);
    return b;
}

bool FavouriteRecords::MakeBinaryStore(const std::string& dir, const std::string& name,
                                       const std::vector<std::pair<std::string, Bytes>>& values, int formatVersion,
                                       bool dataVersion) {
    IVDataStorageInterface* store = OpenFileStore(dir, name);
    if (store == nullptr) return false;
    bool ok = true;
    for (const auto& v : values) {
        CVString key(v.first.c_str());
        Bytes copy = v.second;
        // SetKey takes a non-const pointer, hence the copy; && ok comes last so later keys are
        // still written after a failure.
        ok = store->SetKey(key, reinterpret_cast<char*>(copy.data()), static_cast<int>(copy.size())) && ok;
    }
    if (dataVersion) {
        CVString key("data_version");
        ok = store->SetKey(key, 1) && ok;
    }
    if (formatVersion >= 0) {
        CVString key("dataformat_version");
        ok = store->SetKey(key, formatVersion) && ok;
    }
    store->Close();
    store->Release();
    return ok;
}

bool FavouriteRecords::MakeJsonStore(const std::string& dir, const std::string& name,
                                     const std::vector<std::pair<std::string, std::string>>& texts) {
    IVDataStorageInterface* store = OpenFileStore(dir, name);
    if (store == nullptr) return false;
    bool ok = true;
    for (const auto& t : texts) {
        CVString key(t.first.c_str());
        CVString value(t.second.c_str());
        ok = store->SetKey(key, value) && ok;
    }
    store->Close();
    store->Release();
    return ok;
}

std::vector<std::pair<std::string, Bytes>> FavouriteRecords::ReadBinaryStore(const std::string& dir,
                                                                             const std::string& name) {
    std::vector<std::pair<std::string, Bytes>> out;
    IVDataStorageInterface* store = OpenFileStore(dir, name);
    if (store == nullptr) return out;
    _tamsu_vi::CVArray<CVString> keys;
    store->GetAll(keys);
    for (int i = 0; i < keys.GetSize(); ++i) {
        char* data = nullptr;
        int length = 0;
        if (!store->GetKey(keys[i], data, length)) continue;
        std::string key;
        // Keys are narrowed unit by unit to char, so only keys of single-byte characters come back
        // unchanged.
        for (int u = 0; u < keys[i].GetLength(); ++u) key.push_back(static_cast<char>(keys[i].GetAt(u)));
        out.emplace_back(key, Bytes(data, data + length));
        _tamsu_vi::CVMem::Deallocate(data);
    }
    store->Close();
    store->Release();
    return out;
}

}  // namespace vitest
