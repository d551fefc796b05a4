#include "MapViewFakes.h"

#include <cstring>

#include "view/VMapClock.h"
#include "vos/VMem.h"

namespace vitest {

using _tamsu_framework::CBVDBEntiy;
using _tamsu_framework::CBVDBEntiySet;
using _tamsu_framework::CBVDBID;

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

void FakeDataEngine::ScriptIDs(int kind, const std::vector<CBVDBID>& ids, int answer) {
    std::lock_guard<std::mutex> hold(lock_);
    idSets_[kind] = Answer{answer, ids};
}

void FakeDataEngine::ScriptSubstitutes(int kind, const std::vector<CBVDBID>& substitutes, int answer) {
    std::lock_guard<std::mutex> hold(lock_);
    idTabs_[kind] = Answer{answer, substitutes};
}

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
    backs_[kind] = std::move(set);
    return true;
}

bool FakeDataEngine::ScriptLabels(int kind, int labelType, const CBVDBID& id, const std::string& record,
                                  unsigned long version) {
    auto set = ReadSet(id, record, version);
    if (!set) return false;
    std::lock_guard<std::mutex> hold(lock_);
    labels_[{kind, labelType}] = std::move(set);
    return true;
}

void FakeDataEngine::ScriptCommand(int action, int answer, void* out) {
    std::lock_guard<std::mutex> hold(lock_);
    commands_[action] = Command{answer, out};
}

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
    Record("OnCommand", {static_cast<long long>(action), in != nullptr ? 1 : 0});
    std::lock_guard<std::mutex> hold(lock_);
    auto it = commands_.find(static_cast<int>(action));
    if (it == commands_.end()) return 0;
    if (out != nullptr && it->second.out != nullptr) *out = it->second.out;
    return it->second.answer;
}

// ---------------------------------------------------------------- style

void FakeStyle::ScriptIcon(const std::string& name, Icon icon) {
    std::lock_guard<std::mutex> hold(lock_);
    icons_[name] = std::move(icon);
}

std::vector<FakeCall> FakeStyle::Calls() const {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
}

int FakeStyle::LoadIconImage(_tamsu_framework::tagMapDisIconStyle* icon) {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(FakeCall{"LoadIconImage", {}});
    if (icon == nullptr) return 0;
    std::string name;
    for (int i = 0; i < icon->fileName.GetLength(); ++i) name += static_cast<char>(icon->fileName.GetAt(i));
    auto it = icons_.find(name);
    if (it == icons_.end()) return 0;
    const Icon& found = it->second;
    icon->width = found.width;
    icon->height = found.height;
    icon->textureWidth = found.textureWidth;
    icon->textureHeight = found.textureHeight;
    icon->bitsPerPixel = 32;
    if (icon->pixels == nullptr && !found.pixels.empty()) {
        icon->pixels = static_cast<uint8_t*>(_tamsu_vi::CVMem::Allocate(found.pixels.size(), __FILE__, __LINE__));
        if (icon->pixels != nullptr) std::memcpy(icon->pixels, found.pixels.data(), found.pixels.size());
    }
    return 1;
}

// ---------------------------------------------------------------- layer

FakeLayer::FakeLayer(bool threeBuffers) : buffers_{Data(this), Data(this), Data(this)} {
    m_dataControl.InitDataControl(&buffers_[0], &buffers_[1], threeBuffers ? &buffers_[2] : nullptr);
}

FakeLayer::~FakeLayer() = default;

void FakeLayer::Record(const char* op, std::vector<long long> args) {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(FakeCall{op, std::move(args)});
}

std::vector<FakeCall> FakeLayer::Calls() const {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
}

int FakeLayer::Draw(_tamsu_framework::CMapStatus& status, _tamsu_framework::DRAW_TYPE type) {
    Record("Draw", {type});
    int force = 0;
    _tamsu_framework::CBaseLayerData* shown = m_dataControl.GetShowData(status, force);
    lastDrawn_ = shown != nullptr ? static_cast<Data*>(shown)->generation : 0;
    return drawAnswer;
}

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

int FakeLayer::GetNearlyObjID(_tamsu_vi::CVBundle& /*out*/, _tamsu_vi::CVPoint& point, unsigned long flag) {
    Record("GetNearlyObjID", {point.x, point.y, static_cast<long long>(flag)});
    return 0;
}

void FakeLayer::ClearLayer() { Record("ClearLayer", {}); }

void FakeLayer::MouseEvent(int x, int y, int event) { Record("MouseEvent", {x, y, event}); }

}  // namespace vitest
