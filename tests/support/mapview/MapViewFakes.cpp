/*
 * Implements the view test doubles: a clock hook, a scripted data engine, an icon-table style
 * engine and a buffered layer, plus factories that register them under every view component id. A
 * factory-made double is flagged counted and given one reference, and it is noted in a shared made
 * list and live count. Its last Release deletes it and lowers that count. Each double keeps its
 * call log and scripted answers behind its own mutex, so the view's load thread and the test
 * thread can both reach them. The layer's Req follows the real loading pattern: IsNeedLoad, then a
 * stamped generation handed over by a buffer swap.
 */
#include "MapViewFakes.h"
#include "ViewComponentIds.h"

#include <cstring>
#include <utility>

#include "EngineComponents.h"
#include "core/VComServer.h"

#include "view/VMapClock.h"
#include "vos/VMem.h"

namespace vitest {

namespace {

// Shared by every factory and every counted Release. g_made only grows until
// ClearFakeComponentsMade; g_alive rises in NoteMade and falls in NoteGone, so clearing the list
// leaves the live count as it was.
std::mutex g_madeLock;
std::vector<FakeMade> g_made;
int g_alive = 0;

void NoteMade(const std::string& clsid, void* object) {
    std::lock_guard<std::mutex> hold(g_madeLock);
    g_made.push_back(FakeMade{clsid, object});
    ++g_alive;
}

void NoteGone() {
    std::lock_guard<std::mutex> hold(g_madeLock);
    --g_alive;
}

}  // namespace

using _tamsu_framework::CBVDBEntiy;
using _tamsu_framework::CBVDBEntiySet;
using _tamsu_framework::CBVDBID;

// The manual time is set before the hook is installed, so the first tick a layer can read through
// it is start.
ViewClock::ViewClock(uint64_t start) {
    ManualClock::Set(start);
    _tamsu_framework::VMapSetClockSource(&ManualClock::Now);
}

ViewClock::~ViewClock() { _tamsu_framework::VMapSetClockSource(nullptr); }

// ---------------------------------------------------------------- data engine

void FakeDataEngine::Record(const char* op, std::vector<long long> args) {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(FakeCall{op, std::move(args)});
}

std::vector<FakeCall> FakeDataEngine::Calls() const {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
}

void FakeDataEngine::ClearCalls() {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.clear();
}

// Only a counted engine (one made by a factory) deletes itself at zero. One a test builds and owns
// lives on at zero references, so its calls can still be read.
int FakeDataEngine::Release() {
    const int n = --refs_;
    if (n == 0 && counted) {
        NoteGone();
        delete this;
    }
    return n;
}

void FakeDataEngine::ScriptIDs(int kind, const std::vector<CBVDBID>& ids, int answer) {
    std::lock_guard<std::mutex> hold(lock_);
    idSets_[kind] = Answer{answer, ids};
}

void FakeDataEngine::ScriptSubstitutes(int kind, const std::vector<CBVDBID>& substitutes, int answer) {
    std::lock_guard<std::mutex> hold(lock_);
    idTabs_[kind] = Answer{answer, substitutes};
}

// Builds a one-entity set from a tile record. The entity must consume exactly record.size() bytes;
// otherwise it is freed and null returned, so a short or padded record makes ScriptBacks or
// ScriptLabels answer false. The set takes the id's level and has the id's bound mixed in.
std::unique_ptr<CBVDBEntiySet> FakeDataEngine::ReadSet(const CBVDBID& id, const std::string& record,
                                                       unsigned long version) {
    CBVDBEntiy* entity = _tamsu_vi::VNew<CBVDBEntiy>(1, __FILE__, __LINE__);
    if (entity == nullptr) return nullptr;
    entity->SetID(id);
    if (entity->Read(record.data(), record.size(), version) != record.size()) {
        _tamsu_vi::VDelete(entity);
        return nullptr;
    }
    auto set = std::make_unique<CBVDBEntiySet>();
    set->SetLevel(id.m_level);
    // Add answering 0 means the set refused the entity; it is freed here then. After a successful
    // Add it is not freed here.
    if (set->Add(entity) == 0) {
        _tamsu_vi::VDelete(entity);
        return nullptr;
    }
    set->MixBound(id.m_bound);
    return set;
}

bool FakeDataEngine::ScriptBacks(int kind, const CBVDBID& id, const std::string& record, unsigned long version) {
    auto set = ReadSet(id, record, version);
    if (!set) return false;
    std::lock_guard<std::mutex> hold(lock_);
    // Scripting the same kind again replaces and destroys the earlier set, so a pointer GetBacks
    // handed out stays valid only until then or until the engine goes.
    backs_[kind] = std::move(set);
    return true;
}

bool FakeDataEngine::ScriptLabels(int kind, int labelType, const CBVDBID& id, const std::string& record,
                                  unsigned long version) {
    auto set = ReadSet(id, record, version);
    if (!set) return false;
    std::lock_guard<std::mutex> hold(lock_);
    // Labels are keyed by the pair (query kind, label type), so one kind can answer a different
    // set for each label type.
    labels_[{kind, labelType}] = std::move(set);
    return true;
}

void FakeDataEngine::ScriptCommand(int action, int answer, void* out) {
    std::lock_guard<std::mutex> hold(lock_);
    commands_[action] = Command{answer, out};
}

// Record is called before the guard because it takes the same non-recursive lock_. An unscripted
// kind answers 0 and leaves ids untouched. A scripted kind replaces ids' contents with its list,
// whatever the view, so the answer never depends on the screen.
int FakeDataEngine::GetIDSet(_tamsu_framework::EBVDEQueryType type, unsigned short level,
                             _tamsu_framework::tagQuadrangle* /*view*/, _tamsu_vi::CVArray<CBVDBID>& ids, int request,
                             _tamsu_vi::CVBundle* /*extra*/) {
    Record("GetIDSet", {static_cast<long long>(type), level, request});
    std::lock_guard<std::mutex> hold(lock_);
    auto it = idSets_.find(static_cast<int>(type));
    if (it == idSets_.end()) return 0;
    ids.RemoveAll();
    for (const CBVDBID& id : it->second.ids) ids.Add(id);
    return it->second.answer;
}

int FakeDataEngine::GetIDTab(_tamsu_framework::EBVDEQueryType type, unsigned short level,
                             _tamsu_framework::tagQuadrangle* /*view*/, _tamsu_vi::CVArray<CBVDBID>& wanted,
                             _tamsu_vi::CVArray<CBVDBID>& substitutes, _tamsu_vi::CVBundle* /*extra*/) {
    // The third recorded argument is how many ids were wanted. wanted itself is never changed;
    // only substitutes is refilled.
    Record("GetIDTab", {static_cast<long long>(type), level, wanted.GetSize()});
    std::lock_guard<std::mutex> hold(lock_);
    auto it = idTabs_.find(static_cast<int>(type));
    if (it == idTabs_.end()) return 0;
    substitutes.RemoveAll();
    for (const CBVDBID& id : it->second.ids) substitutes.Add(id);
    return it->second.answer;
}

CBVDBEntiySet* FakeDataEngine::GetBacks(_tamsu_framework::EBVDEQueryType type, CBVDBID* /*ids*/, int count,
                                        _tamsu_vi::CVBundle* /*extra*/) {
    // The ids passed are ignored. The returned set stays owned by the engine, so the caller gets
    // the same object on every call for that kind.
    Record("GetBacks", {static_cast<long long>(type), count});
    std::lock_guard<std::mutex> hold(lock_);
    auto it = backs_.find(static_cast<int>(type));
    return it == backs_.end() ? nullptr : it->second.get();
}

CBVDBEntiySet* FakeDataEngine::GetLable(_tamsu_framework::EBVDEQueryType type, unsigned short level,
                                        _tamsu_framework::tagQuadrangle* /*view*/,
                                        _tamsu_framework::EBVDELabelType kind, _tamsu_vi::CVBundle* /*extra*/) {
    Record("GetLable", {static_cast<long long>(type), level, static_cast<long long>(kind)});
    std::lock_guard<std::mutex> hold(lock_);
    auto it = labels_.find({static_cast<int>(type), static_cast<int>(kind)});
    return it == labels_.end() ? nullptr : it->second.get();
}

int FakeDataEngine::OnCommand(_tamsu_framework::EBVDBAction action, void* in, void** out) {
    // in is recorded only as 1 or 0 (given or null); its contents are never read.
    Record("OnCommand", {static_cast<long long>(action), in != nullptr ? 1 : 0});
    std::lock_guard<std::mutex> hold(lock_);
    auto it = commands_.find(static_cast<int>(action));
    if (it == commands_.end()) return 0;
    // *out is written only when both the caller's out and the scripted out are non-null. For
    // example, ScriptCommand(5, 1) answers 1 and leaves *out unchanged.
    if (out != nullptr && it->second.out != nullptr) *out = it->second.out;
    return it->second.answer;
}

// ---------------------------------------------------------------- style

int FakeStyle::Release() {
    const int n = --refs_;
    if (n == 0 && counted) {
        NoteGone();
        delete this;
    }
    return n;
}

void FakeStyle::ScriptIcon(const std::string& name, Icon icon) {
    std::lock_guard<std::mutex> hold(lock_);
    icons_[name] = std::move(icon);
}

std::vector<FakeCall> FakeStyle::Calls() const {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
}

// FakeStyle has no Record helper, so the call is logged directly under the same lock that guards
// icons_. A null icon is logged and answers 0.
int FakeStyle::LoadIconImage(_tamsu_framework::tagMapDisIconStyle* icon) {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(FakeCall{"LoadIconImage", {}});
    if (icon == nullptr) return 0;
    std::string name;
    // The lookup key is built by narrowing each character of fileName to char, so fileName
    // "poi.png" looks up "poi.png". Only single-byte names can match a scripted key.
    for (int i = 0; i < icon->fileName.GetLength(); ++i) name += static_cast<char>(icon->fileName.GetAt(i));
    auto it = icons_.find(name);
    if (it == icons_.end()) return 0;
    const Icon& found = it->second;
    icon->width = found.width;
    icon->height = found.height;
    icon->textureWidth = found.textureWidth;
    icon->textureHeight = found.textureHeight;
    // bitsPerPixel is always set to 32 on a match, matching the RGBA pixels of a scripted Icon.
    icon->bitsPerPixel = 32;
    // An icon that already carries pixels keeps them, and only its sizes are overwritten. Pixels
    // are allocated only when the icon has none and the script has some.
    if (icon->pixels == nullptr && !found.pixels.empty()) {
        icon->pixels = static_cast<uint8_t*>(_tamsu_vi::CVMem::Allocate(found.pixels.size(), __FILE__, __LINE__));
        if (icon->pixels != nullptr) std::memcpy(icon->pixels, found.pixels.data(), found.pixels.size());
    }
    return 1;
}

// ---------------------------------------------------------------- layer

FakeLayer::FakeLayer(bool threeBuffers) : buffers_{Data(this), Data(this), Data(this)} {
    // Each buffer points back at this layer. With threeBuffers false the third buffer is never
    // handed to the data control, which then works with two.
    m_dataControl.InitDataControl(&buffers_[0], &buffers_[1], threeBuffers ? &buffers_[2] : nullptr);
}

FakeLayer::~FakeLayer() = default;

// The iid is ignored: any interface asked for yields the layer itself with one more reference.
// Only a null out fails.
_tamsu_framework::VHRESULT FakeLayer::QueryInterface(_tamsu_vi::CVString const& /*iid*/, void** out) {
    if (out == nullptr) return _tamsu_framework::V_E_NOTIMPL;
    AddRef();
    *out = static_cast<CBaseLayer*>(this);
    return _tamsu_framework::V_S_OK;
}

int FakeLayer::Release() {
    const int n = --refs;
    if (n == 0 && counted) {
        NoteGone();
        delete this;
    }
    return n;
}

void FakeLayer::Record(const char* op, std::vector<long long> args) {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(FakeCall{op, std::move(args)});
}

std::vector<FakeCall> FakeLayer::Calls() const {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
}

// GetShowData chooses what is on show for this status. Its generation is kept for LastDrawn, or 0
// when nothing is on show; force is not read afterwards.
int FakeLayer::Draw(_tamsu_framework::CMapStatus& status, _tamsu_framework::DRAW_TYPE type) {
    Record("Draw", {type});
    int force = 0;
    _tamsu_framework::CBaseLayerData* shown = m_dataControl.GetShowData(status, force);
    lastDrawn_ = shown != nullptr ? static_cast<Data*>(shown)->generation : 0;
    return drawAnswer;
}

// No reason, or an extension update still pending, answers 0 without touching the buffers, not
// reqAnswer. Otherwise, under the data control's mutex, the building buffer is used, or the ready
// buffer when there is none (the two-buffer case). Its Release resets it to generation 0, it is
// stamped with the next generation and swapped in. For example, two handing-over Reqs stamp 1 and
// then 2, and a Draw after the second reports LastDrawn 2.
int FakeLayer::Req(_tamsu_framework::CMapStatus& status) {
    const int reason = IsNeedLoad(status);
    Record("Req", {reason});
    if (reason == 0 || reason == _tamsu_framework::EXTENSION_UPDATA_PENDING) return 0;
    _tamsu_vi::CVMutexLock hold(m_dataControl.m_mutex);
    _tamsu_framework::CBaseLayerData* target =
        m_dataControl.m_pBuildData != nullptr ? m_dataControl.m_pBuildData : m_dataControl.m_pReadyData;
    target->Release();
    static_cast<Data*>(target)->generation = ++generation_;
    m_dataControl.SwapBuffers();
    m_iReloadReason.store(0);
    return reqAnswer;
}

void FakeLayer::SetFocus(unsigned long objId, int focus, _tamsu_vi::CVBundle& /*params*/) {
    Record("SetFocus", {static_cast<long long>(objId), focus});
}

// Always answers 0 and never fills out, so the control finds no nearby object on a fake layer.
int FakeLayer::GetNearlyObjID(_tamsu_vi::CVBundle& /*out*/, _tamsu_vi::CVPoint& point, unsigned long flag) {
    Record("GetNearlyObjID", {point.x, point.y, static_cast<long long>(flag)});
    return 0;
}

void FakeLayer::ClearLayer() { Record("ClearLayer", {}); }

void FakeLayer::MouseEvent(int x, int y, int event) { Record("MouseEvent", {x, y, event}); }

// ---------------------------------------------------------------- registry

namespace {

// A factory's template index N is its id's position in kViewComponentIds, and the same index
// orders the factories array in RegisterAll.
constexpr const char* const* kViewClsids = kViewComponentIds;
constexpr int kViewClsidCount = kViewComponentIdCount;

// One function per index, because the factory signature carries no component id. The data engine
// id gets a FakeDataEngine, the style id a FakeStyle, and every other id a FakeLayer tagged with
// that id. Each starts counted, with one reference, and is noted as made.
template <int N>
_tamsu_framework::VHRESULT FakeFactory(_tamsu_vi::CVString const& /*iid*/, void** out) {
    if (out == nullptr) return _tamsu_framework::V_E_NOTIMPL;
    const std::string clsid = kViewClsids[N];
    if (clsid == VI_MAPDATA_CLSID) {
        auto* engine = new FakeDataEngine;
        engine->counted = true;
        engine->AddRef();
        NoteMade(clsid, engine);
        *out = static_cast<_tamsu_framework::IVMapDataengineInterface*>(engine);
    } else if (clsid == VI_STYLE_CLSID) {
        auto* style = new FakeStyle;
        style->counted = true;
        style->AddRef();
        NoteMade(clsid, style);
        *out = static_cast<_tamsu_framework::IVStyleInterface*>(style);
    } else {
        auto* layer = new FakeLayer;
        layer->counted = true;
        layer->clsid = clsid;
        layer->AddRef();
        NoteMade(clsid, layer);
        *out = static_cast<_tamsu_framework::CBaseLayer*>(layer);
    }
    return _tamsu_framework::V_S_OK;
}

template <int... N>
bool RegisterAll(const char* skip, std::integer_sequence<int, N...>) {
    const _tamsu_framework::VComFactoryFunc factories[] = {&FakeFactory<N>...};
    bool ok = true;
    for (int i = 0; i < kViewClsidCount; ++i) {
        if (skip != nullptr && std::string(skip) == kViewClsids[i]) continue;
        // ComRegist comes before ok in the conjunction, so every remaining id is still registered
        // after a failure, while ok stays false.
        ok = _tamsu_framework::CVComServer::ComRegist(_tamsu_vi::CVString(kViewClsids[i]), factories[i]) ==
                 _tamsu_framework::V_S_OK &&
             ok;
    }
    return ok;
}

}  // namespace

// When the engine registry cannot be rebuilt, false is answered and no fake is registered.
bool RegisterFakeViewComponents(const char* skip) {
    // The registry again without the real view components, so every view id
    // is free for a fake (or left out by skip).
    if (!RegisterEngineComponents({}, false)) return false;
    return RegisterAll(skip, std::make_integer_sequence<int, kViewClsidCount>());
}

// A copy of the list. Entries stay after their double is released, so object may point at a
// deleted double; FakeComponentsAlive tells how many still live.
std::vector<FakeMade> FakeComponentsMade() {
    std::lock_guard<std::mutex> hold(g_madeLock);
    return g_made;
}

int FakeComponentsAlive() {
    std::lock_guard<std::mutex> hold(g_madeLock);
    return g_alive;
}

// Only the list is cleared; the live count keeps counting doubles made earlier.
void ClearFakeComponentsMade() {
    std::lock_guard<std::mutex> hold(g_madeLock);
    g_made.clear();
}

}  // namespace vitest
