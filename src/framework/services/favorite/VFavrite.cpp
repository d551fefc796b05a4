/*
 * Keeps favourites as bundles serialized to text under string keys, in an SQLite data storage
 * created by the constructor. Load opens that storage and then, by the type set earlier with
 * SetType, has the adapter move older stores into this same object: places for 1, routes for 2
 * after TransData. Every method answers 0 or false when the storage could not be created.
 */
#include "services/favorite/VFavrite.h"

#include "core/VComServer.h"

namespace _tamsu_framework {

const char kFavriteClsid[] = "tamsu_map_favrite_0";
const char kFavriteIid[] = "tamsu_map_favrite_engine";
const char CVFavrite::kInterfaceId[] = "tamsu_map_favrite_engine";

VHRESULT IVFavriteFactory::CreateInstance(CVString const& iid, void** out) {
    return CVFavrite::CreateInstance(iid, out);
}

CVFavrite::CVFavrite() : m_pStore(nullptr), m_nType(0) {
    void* out = nullptr;
    if (CVComServer::ComCreateInstance(CVString(VI_DATASTORAGE_SQLITE_CLSID), CVString(VI_DATASTORAGE_SQLITE_IID),
                                       &out) == V_S_OK) {
        m_pStore = static_cast<IVDataStorageInterface*>(out);
    }
}

CVFavrite::~CVFavrite() {
    if (m_pStore != nullptr) m_pStore->Release();
}

int CVFavrite::Load(CVString const& path, CVString const& name, CVString const& engine, int count1, int count2,
                    int count3) {
    if (path.IsEmpty() || m_pStore == nullptr) return 0;
    if (!m_pStore->Open(path, name, engine, count1, count2, count3)) return 0;
    // The adapter adds records through this object's Add and finds free keys through its IsExist.
    m_adapter.Init(this);
    // Migration failures keep the old stores for the next Load; the store
    // itself is open either way.
    if (m_nType == 1) {
        m_adapter.FavPOIAdapter(path);
    } else if (m_nType == 2) {
        m_adapter.TransData(path);
        m_adapter.FavPathAdapter(path);
    }
    return 1;
}

bool CVFavrite::Add(CVString& key, CVBundle& value) {
    if (m_pStore == nullptr) return false;
    CVString text;
    // Nothing is stored when the bundle cannot be serialized.
    if (!value.SerializeToString(text)) return false;
    return m_pStore->SetKey(key, text) != 0;
}

int CVFavrite::SetType(FavDataType type) {
    m_nType = type;
    return 1;
}

bool CVFavrite::Update(CVString& key, CVBundle& value) {
    if (m_pStore == nullptr) return false;
    // The old text goes back when the new value cannot be stored, so that a
    // failed update never loses the favourite.
    CVString old;
    // An update needs the key to exist: when it is missing or cannot be removed, the store is left
    // as it was.
    if (!m_pStore->GetKey(key, old) || !m_pStore->Remove(key)) return false;
    if (Add(key, value)) return true;
    m_pStore->SetKey(key, old);
    return false;
}

bool CVFavrite::Clear() { return m_pStore != nullptr && m_pStore->Clear() != 0; }

bool CVFavrite::GetValue(CVString& key, CVBundle& out) {
    if (m_pStore == nullptr) return false;
    CVString text;
    if (!m_pStore->GetKey(key, text)) return false;
    return out.InitWithString(text) != 0;
}

bool CVFavrite::GetAll(CVArray<CVString>& keys) { return m_pStore != nullptr && m_pStore->GetAll(keys) != 0; }

bool CVFavrite::IsExist(CVString& key) { return m_pStore != nullptr && m_pStore->IsExist(key) != 0; }

bool CVFavrite::Remove(CVString& key) { return m_pStore != nullptr && m_pStore->Remove(key) != 0; }

bool CVFavrite::Delete() { return m_pStore != nullptr && m_pStore->Delete() != 0; }

int CVFavrite::GetLength() { return m_pStore != nullptr ? m_pStore->GetLength() : 0; }

namespace {

// Compares unit by unit; an empty text matches every key.
bool StartsWith(const CVString& key, const CVString& text) {
    const int n = text.GetLength();
    if (key.GetLength() < n) return false;
    for (int i = 0; i < n; ++i) {
        if (key.GetAt(i) != text.GetAt(i)) return false;
    }
    return true;
}

}  // namespace

// For example, keys "a1", "b2", "a3" with text "a" and max 1 give ["a3"]. With max 0 or less, out
// is left as it was.
int CVFavrite::GetRelations(CVString& text, CVArray<CVString>& out, int max) {
    if (max <= 0 || m_pStore == nullptr) return 0;
    out.RemoveAll();
    CVArray<CVString> keys;
    if (!m_pStore->GetAll(keys)) return 0;
    // Newest first: keys are listed in the order they were stored.
    for (int i = keys.GetSize() - 1; i >= 0 && out.GetSize() < max; --i) {
        if (StartsWith(keys[i], text)) out.Add(keys[i]);
    }
    return out.GetSize();
}

int CVFavrite::CloseCache() { return m_pStore != nullptr ? m_pStore->Close() : 0; }

int CVFavrite::ResumeCache() { return m_pStore != nullptr ? m_pStore->Open() : 0; }

int CVFavrite::SaveCache() { return m_pStore != nullptr ? m_pStore->Flush() : 0; }

}  // namespace _tamsu_framework
