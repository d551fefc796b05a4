/*
 * Test doubles for the map control's components, registered with the COM server under the view
 * component ids, plus global bookkeeping of the instances they make. Each factory builds the
 * double for its clsid, takes one reference, and notes the object in g_last as the latest of that
 * clsid and, for layers, in g_layerIds. A Release that drops a count to zero un-notes the object
 * and deletes it, which keeps MapControlFake, MapControlFakeId and MapControlFakesAlive in step
 * with the live objects. The doubles record calls in a CallLog and answer with values a test sets
 * beforehand. Recording storages have their own factory and are tracked in g_storages.
 * MakeControlOverFakes registers the fakes and then creates a control over them.
 */
#include "MapControlFakes.h"
#include "ViewComponentIds.h"

#include <cstring>
#include <map>
#include <utility>

#include "EngineComponents.h"
#include "core/VComServer.h"
#include "vos/VMem.h"

namespace vitest {

namespace {

// g_lock guards g_last, g_layerIds and g_alive together.
std::mutex g_lock;
// Maps each clsid to the object its factory made most recently, or null once that object is gone.
std::map<std::string, void*> g_last;
std::map<const _tamsu_framework::CBaseLayer*, std::string> g_layerIds;
// Objects made by Counted minus those released to zero.
int g_alive = 0;

void NoteMade(const std::string& clsid, void* object) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_last[clsid] = object;
    ++g_alive;
}

void NoteGone(void* object, const _tamsu_framework::CBaseLayer* layer = nullptr) {
    std::lock_guard<std::mutex> hold(g_lock);
    --g_alive;
    if (layer != nullptr) g_layerIds.erase(layer);
    // Any clsid entry still pointing at the dying object is nulled, so MapControlFake answers null
    // rather than a freed pointer; an older object of that clsid is not restored.
    for (auto& entry : g_last)
        if (entry.second == object) entry.second = nullptr;
}

// Each UTF-16 unit is cut to its low byte, so only ASCII text comes through intact; a null buffer
// gives an empty string.
std::string Narrow(const _tamsu_vi::CVString& text) {
    std::string out;
    const unsigned short* units = text.GetBuffer();
    for (int i = 0; units != nullptr && i < text.GetLength(); ++i) out += static_cast<char>(units[i]);
    return out;
}

}  // namespace

void CallLog::Record(const std::string& op, std::vector<long long> args) {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(FakeCall{op, std::move(args)});
}

// Answers a copy taken under the lock, so a test can read it while the fakes keep recording.
std::vector<FakeCall> CallLog::Calls() const {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
}

int CallLog::Count(const std::string& op) const {
    std::lock_guard<std::mutex> hold(lock_);
    int n = 0;
    for (const FakeCall& c : calls_) n += c.op == op ? 1 : 0;
    return n;
}

void CallLog::ClearCalls() {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.clear();
}

// ---------------------------------------------------------------- layers

template <class Base>
ControlLayer<Base>::~ControlLayer() = default;

template <class Base>
_tamsu_framework::VHRESULT ControlLayer<Base>::QueryInterface(_tamsu_vi::CVString const& /*iid*/, void** out) {
    // The iid is ignored: any interface request hands out the layer itself, after adding a
    // reference the caller must release.
    if (out == nullptr) return _tamsu_framework::V_E_NOTIMPL;
    AddRef();
    *out = static_cast<_tamsu_framework::CBaseLayer*>(this);
    return _tamsu_framework::V_S_OK;
}

template <class Base>
int ControlLayer<Base>::Release() {
    // n is kept before the delete so the return never reads the freed object.
    const int n = --refs;
    if (n == 0) {
        NoteGone(this, this);
        delete this;
    }
    return n;
}

template <class Base>
int ControlLayer<Base>::Draw(_tamsu_framework::CMapStatus& /*status*/, _tamsu_framework::DRAW_TYPE type) {
    Record("Draw", {type});
    // paint, when set, runs inside each Draw after the call is recorded.
    if (paint) paint();
    return drawAnswer;
}

template <class Base>
int ControlLayer<Base>::Req(_tamsu_framework::CMapStatus& /*status*/) {
    Record("Req");
    return reqAnswer;
}

template <class Base>
void ControlLayer<Base>::SetFocus(unsigned long objId, int focus, _tamsu_vi::CVBundle& /*params*/) {
    Record("SetFocus", {static_cast<long long>(objId), focus});
}

template <class Base>
int ControlLayer<Base>::GetNearlyObjID(_tamsu_vi::CVBundle& out, _tamsu_vi::CVPoint& point, unsigned long flag) {
    Record("GetNearlyObjID", {point.x, point.y, static_cast<long long>(flag)});
    // out is overwritten only when nearlyAnswer is non-zero; a zero answer leaves the caller's
    // bundle as it was.
    if (nearlyAnswer != 0) out = nearly;
    return nearlyAnswer;
}

// The member definitions live only in this file, so each layer interface the fakes use needs an
// explicit instantiation here.
template class ControlLayer<_tamsu_framework::IVTrafficlayerInterface>;
template class ControlLayer<_tamsu_framework::IVIndoorMapPOILayerInterface>;
template class ControlLayer<_tamsu_framework::IVIndoorMapLayerInterface>;
template class ControlLayer<_tamsu_framework::IVIndoorMapMarkerLayerInterface>;
template class ControlLayer<_tamsu_framework::IVStreetPopuplayerInterface>;

int FakeIndoorPoiLayer::GetIndoorDetail(_tamsu_vi::CVBundle& out) {
    _tamsu_vi::CVArray<_tamsu_vi::CVString> keys;
    detail.GetKeys(keys);
    // A detail bundle with no keys answers 0 and leaves out untouched.
    if (keys.GetSize() == 0) return 0;
    out = detail;
    return 1;
}

int FakeIndoorPoiLayer::SetIndoorDetail(short& floor) {
    Record("SetIndoorDetail", {floor});
    // Answers 1 only for a floor within lowestFloor to highestFloor, both inclusive.
    return floor >= lowestFloor && floor <= highestFloor ? 1 : 0;
}

int FakeIndoorPoiLayer::SetCurFocus(_tamsu_vi::_VPoint& point) {
    Record("SetCurFocus", {point.x, point.y});
    return focusAnswer;
}

void FakeStreetPopupLayer::SetCurReqKey(_tamsu_vi::CVString& key) { keys.push_back(Narrow(key)); }

// ---------------------------------------------------------------- engines

int FakeControlDataEngine::Release() {
    const int n = --refs;
    if (n == 0) {
        NoteGone(this);
        delete this;
    }
    return n;
}

int FakeControlDataEngine::Init(_tamsu_vi::CVString cfg, _tamsu_vi::CVString /*vmpRoot*/,
                                _tamsu_vi::CVString /*tmpRoot*/, _tamsu_vi::CVString /*tmpPast*/,
                                _tamsu_vi::CVString const& /*importRoot*/, _tamsu_vi::CVSize const& viewSize,
                                int screenType, int mapTmpMax, int /*domTmpMax*/, int /*itsTmpMax*/, int ssgTmpMax) {
    cfgRoot = Narrow(cfg);
    Record("Init", {viewSize.cx, viewSize.cy, screenType, mapTmpMax, ssgTmpMax});
    return initAnswer;
}

int FakeControlDataEngine::OnCommand(_tamsu_framework::EBVDBAction action, void* in, void** out) {
    const int code = static_cast<int>(action);
    // Action 111 keeps the image param's data and records its length.
    if (code == 111 && in != nullptr) {
        const auto* param = static_cast<const _tamsu_framework::BVDEImageParam*>(in);
        image = param->data;
        Record("OnCommand", {code, param->length});
        return 1;
    }
    if (code == 210) {
        // Action 210 records the int it was given, -1 when in is null, and whether an out slot was
        // passed.
        Record("OnCommand", {code, in != nullptr ? *static_cast<int32_t*>(in) : -1, out != nullptr ? 1 : 0});
        return 1;
    }
    Record("OnCommand", {code});
    // 704 copies the request bundle and writes streetAnswer into the bundle *out points to; unless
    // in, out and *out are all non-null, it falls through to script.
    if (code == 704 && in != nullptr && out != nullptr && *out != nullptr) {
        streetRequest = *static_cast<_tamsu_vi::CVBundle*>(in);
        *static_cast<_tamsu_vi::CVBundle*>(*out) = streetAnswer;
        return 1;
    }
    // Remaining actions go to the test's script when set; otherwise they answer 0.
    return script ? script(code, in, out) : 0;
}

namespace {

std::mutex g_storageLock;
std::vector<RecordingStorage*> g_storages;

// Each storage made here stays in g_storages until its last Release; the one reference taken is
// handed to the caller.
_tamsu_framework::VHRESULT MakeRecordingStorage(_tamsu_vi::CVString const& /*iid*/, void** out) {
    if (out == nullptr) return _tamsu_framework::V_E_NOTIMPL;
    auto* store = new RecordingStorage;
    store->AddRef();
    std::lock_guard<std::mutex> hold(g_storageLock);
    g_storages.push_back(store);
    *out = static_cast<_tamsu_framework::IVDataStorageInterface*>(store);
    return _tamsu_framework::V_S_OK;
}

}  // namespace

// Removal from g_storages happens under g_storageLock before the delete, so RecordingStorages does
// not hand out a deleted storage.
int RecordingStorage::Release() {
    const int n = --refs;
    if (n == 0) {
        {
            std::lock_guard<std::mutex> hold(g_storageLock);
            for (auto it = g_storages.begin(); it != g_storages.end(); ++it) {
                if (*it == this) {
                    g_storages.erase(it);
                    break;
                }
            }
        }
        delete this;
    }
    return n;
}

int RecordingStorage::Open(_tamsu_vi::CVString const& /*path*/, _tamsu_vi::CVString const& storeName,
                           _tamsu_vi::CVString const& /*policy*/, int /*memCount*/, int /*fileCount*/,
                           int /*fileBytes*/) {
    name = Narrow(storeName);
    Record("Open:" + name);
    return 1;
}

int RecordingStorage::Close() {
    Record("Close");
    return 1;
}

int RecordingStorage::Open() {
    Record("Open");
    return reopenAnswer;
}

bool RegisterRecordingStorage() {
    // A failed server init stops registration and answers false.
    if (_tamsu_framework::CVComServer::InitComServer() != _tamsu_framework::V_S_OK) return false;
    return _tamsu_framework::CVComServer::ComRegist(_tamsu_vi::CVString(VI_DATASTORAGE_FILE_CLSID),
                                                    MakeRecordingStorage) == _tamsu_framework::V_S_OK;
}

std::vector<RecordingStorage*> RecordingStorages() {
    std::lock_guard<std::mutex> hold(g_storageLock);
    return g_storages;
}

int FakeControlStyle::Release() {
    const int n = --refs;
    if (n == 0) {
        NoteGone(this);
        delete this;
    }
    return n;
}

int FakeControlStyle::InitResPackFile(_tamsu_vi::CVString& /*dir*/) {
    Record("InitResPackFile");
    // fail names the one step that answers 0; all other steps answer 1.
    return fail == "InitResPackFile" ? 0 : 1;
}

int FakeControlStyle::LoadExtensionRes() {
    Record("LoadExtensionRes");
    return fail == "LoadExtensionRes" ? 0 : 1;
}

int FakeControlStyle::LoadMapRes(_tamsu_vi::CVString& /*dir*/, int dpi, unsigned /*set*/, float s) {
    scale = s;
    Record("LoadMapRes", {dpi});
    return fail == "LoadMapRes" ? 0 : 1;
}

int FakeControlStyle::UpdateMapStyle() {
    Record("UpdateMapStyle");
    return 1;
}

int FakeControlStyle::GetDomDataDefaultImage(unsigned char*& data, int& size) {
    // An empty defaultImage answers 0 and leaves data and size untouched; otherwise they point
    // into the fake's own buffer.
    if (defaultImage.empty()) return 0;
    data = defaultImage.data();
    size = static_cast<int>(defaultImage.size());
    return 1;
}

// 2 * 4 * 4 bytes: a 2 x 4 texture at 32 bits per pixel is 8 pixels of 4 bytes each, all filled
// with 0x80.
int FakeControlStyle::LoadIconImage(_tamsu_framework::tagMapDisIconStyle* icon) {
    icons.push_back(Narrow(icon->fileName));
    // A 2 x 4 atlas: a 2 x 2 level and a 1 x 1 level.
    icon->width = icon->height = 2;
    icon->textureWidth = 2;
    icon->textureHeight = 4;
    icon->bitsPerPixel = 32;
    icon->pixels = static_cast<uint8_t*>(_tamsu_vi::CVMem::Allocate(2 * 4 * 4, __FILE__, __LINE__));
    if (icon->pixels == nullptr) return 0;
    std::memset(icon->pixels, 0x80, 2 * 4 * 4);
    return 1;
}

// ---------------------------------------------------------------- registry

namespace {

// Index N in kIds names the clsid Factory<N> serves, so factory i and id i correspond.
constexpr const char* const* kIds = kViewComponentIds;
constexpr int kIdCount = kViewComponentIdCount;

template <class T>
T* Counted(const std::string& clsid) {
    // clsid is set and the first reference taken before noting, so the object is counted alive
    // once.
    T* object = new T;
    object->clsid = clsid;
    object->AddRef();
    NoteMade(clsid, object);
    return object;
}

template <class T>
_tamsu_framework::CBaseLayer* CountedLayer(const std::string& clsid) {
    _tamsu_framework::CBaseLayer* layer = Counted<T>(clsid);
    std::lock_guard<std::mutex> hold(g_lock);
    // g_lock is taken only after Counted has released it, since both lock the same mutex.
    g_layerIds[layer] = clsid;
    return layer;
}

// The factory signature carries no clsid, so there is one factory per id index; N picks the id
// from kIds.
template <int N>
_tamsu_framework::VHRESULT Factory(_tamsu_vi::CVString const& /*iid*/, void** out) {
    if (out == nullptr) return _tamsu_framework::V_E_NOTIMPL;
    // Known clsids get their own double; any other id gets a PlainControlLayer.
    const std::string clsid = kIds[N];
    if (clsid == VI_MAPDATA_CLSID) {
        *out = static_cast<_tamsu_framework::IVMapDataengineInterface*>(Counted<FakeControlDataEngine>(clsid));
    } else if (clsid == VI_STYLE_CLSID) {
        *out = static_cast<_tamsu_framework::IVStyleInterface*>(Counted<FakeControlStyle>(clsid));
    } else if (clsid == "tamsu_map_vindoormappoilayer_0") {
        *out = CountedLayer<FakeIndoorPoiLayer>(clsid);
    } else if (clsid == "tamsu_map_vindoormaplayer_0") {
        *out = CountedLayer<FakeIndoorMapLayer>(clsid);
    } else if (clsid == "tamsu_map_vindoormapmarkerlayer_0") {
        *out = CountedLayer<FakeIndoorMarkerLayer>(clsid);
    } else if (clsid == "tamsu_map_vtrafficlayer_0") {
        *out = CountedLayer<FakeTrafficLayer>(clsid);
    } else if (clsid == "tamsu_map_vstreetpopuplayer_0") {
        *out = CountedLayer<FakeStreetPopupLayer>(clsid);
    } else {
        *out = CountedLayer<PlainControlLayer>(clsid);
    }
    return _tamsu_framework::V_S_OK;
}

template <int... N>
bool RegisterAll(const char* skip, std::integer_sequence<int, N...>) {
    // The pack expansion builds the table in index order, so factories[i] is &Factory<i>.
    const _tamsu_framework::VComFactoryFunc factories[] = {&Factory<N>...};
    bool ok = true;
    for (int i = 0; i < kIdCount; ++i) {
        // An id equal to skip is left out of registration.
        if (skip != nullptr && std::string(skip) == kIds[i]) continue;
        // Every id is tried even after a failure; ok ends false if any registration failed.
        ok = _tamsu_framework::CVComServer::ComRegist(_tamsu_vi::CVString(kIds[i]), factories[i]) ==
                 _tamsu_framework::V_S_OK &&
             ok;
    }
    return ok;
}

// The doubles for every id that no factory holds yet.
template <int... N>
bool RegisterFree(std::integer_sequence<int, N...>) {
    const _tamsu_framework::VComFactoryFunc factories[] = {&Factory<N>...};
    bool ok = true;
    for (int i = 0; i < kIdCount; ++i) {
        const _tamsu_framework::VHRESULT rc =
            _tamsu_framework::CVComServer::ComRegist(_tamsu_vi::CVString(kIds[i]), factories[i]);
        // Besides V_S_OK, V_E_UNEXPECTED counts as success; only other results make the call
        // answer false.
        ok = (rc == _tamsu_framework::V_S_OK || rc == _tamsu_framework::V_E_UNEXPECTED) && ok;
    }
    return ok;
}

}  // namespace

bool RegisterMapControlFakesAround(const std::vector<ComponentOverride>& real) {
    // Engine components are registered first; g_last is then cleared so MapControlFake only sees
    // objects made after this point.
    if (!RegisterEngineComponents(real, true)) return false;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_last.clear();
    }
    return RegisterFree(std::make_integer_sequence<int, kIdCount>());
}

bool RegisterMapControlFakes(const char* skip) {
    // Same order with no overrides: engine components first, then every view id except skip.
    if (!RegisterEngineComponents({}, false)) return false;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_last.clear();
    }
    return RegisterAll(skip, std::make_integer_sequence<int, kIdCount>());
}

void* MapControlFake(const std::string& clsid) {
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = g_last.find(clsid);
    return it != g_last.end() ? it->second : nullptr;
}

std::unique_ptr<_tamsu_framework::CVMapControl> MakeControlOverFakes(int w, int h, double x, double y, float level) {
    if (!RegisterMapControlFakes()) return nullptr;
    auto control = std::make_unique<_tamsu_framework::CVMapControl>();
    // Turned off before OnCreate so the setting is in effect when the control is created.
    control->m_bStartLoadThread = false;
    // On a failed create the partly built control is destroyed by its unique_ptr and null is
    // answered.
    if (control->OnCreate() != _tamsu_framework::V_S_OK) return nullptr;
    control->m_eControlMode.store(_tamsu_framework::MAPCONTROL_MODE_NORMAL);
    control->UpdateMapControlLimited();
    // The status centres the map at (x, y) at level with a window from the origin; e.g. 800 x 600
    // gives winRound (0, 0, 800, 600).
    _tamsu_framework::CMapStatus s;
    s.level = level;
    s.centerptx = x;
    s.centerpty = y;
    s.winRound = _tamsu_vi::CVRect(0, 0, w, h);
    control->SetMapStatus(s, 0, 0);
    return control;
}

std::string MapControlFakeId(const _tamsu_framework::CBaseLayer* layer) {
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = g_layerIds.find(layer);
    // A layer not made by these factories, or already released, answers an empty string.
    return it != g_layerIds.end() ? it->second : std::string();
}

int MapControlFakesAlive() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_alive;
}

}  // namespace vitest
