/*
 * Fakes for the street-view tests: a message sink, a data engine that handles one command and one
 * description query itself, a unit engine that serves scripted ID lists and stored entity sets, a
 * style built on TableStyle with a bubble frame and a font, and a helper that draws a layer once
 * through the GL render path. Each engine records what it was asked under its own mutex, so tests
 * can read the requests back afterwards. The posted-message list is process-wide and has no lock.
 */
#include "StreetFakes.h"

#include <GLES/gl.h>

#include <functional>

#include "com/gdi/bgl/VBGL.h"

#include "data/BVDBEntiy.h"
#include "vos/VMem.h"

namespace vitest {

namespace {
// These are the style ids on which StreetStyle keys its frame icon and its text font.
constexpr int kFrameId = 10800;
constexpr int kFontId = 10701;
}  // namespace

// A function-local static that lives for the whole process and only grows, so tests must clear it
// themselves between cases.
std::vector<PostedMessage>& Posted() {
    static std::vector<PostedMessage> posted;
    return posted;
}

// Always answers 1. wParam is converted to int when it is stored.
int Post(unsigned int id, unsigned int wParam, int lParam) {
    Posted().push_back({static_cast<int>(id), static_cast<int>(wParam), lParam});
    return 1;
}

void StreetDataEngine::ScriptMatched(const _tamsu_vi::CVBundle& answer) {
    std::lock_guard<std::mutex> hold(streetLock_);
    matched_ = answer;
}

std::vector<_tamsu_vi::CVBundle> StreetDataEngine::Descriptions() const {
    std::lock_guard<std::mutex> hold(streetLock_);
    return descriptions_;
}

int StreetDataEngine::MatchedAsks() const {
    std::lock_guard<std::mutex> hold(streetLock_);
    return matchedAsks_;
}

// Every action other than 704 is passed to FakeDataEngine. Each 704 is counted before its
// arguments are checked, and *out must point at a caller-owned CVBundle, which receives a copy of
// the scripted answer.
int StreetDataEngine::OnCommand(_tamsu_framework::EBVDBAction action, void* in, void** out) {
    if (static_cast<int>(action) != 704) return FakeDataEngine::OnCommand(action, in, out);
    std::lock_guard<std::mutex> hold(streetLock_);
    ++matchedAsks_;
    if (in == nullptr || out == nullptr || *out == nullptr) return 0;
    *static_cast<_tamsu_vi::CVBundle*>(*out) = matched_;
    return 1;
}

// Only type 101 is handled: a copy of in is recorded, 3 is returned and out is left untouched. Any
// other type answers 0 without taking the lock or recording anything.
int StreetDataEngine::GetDescription(_tamsu_framework::EBVDBDescriptionQueryType type, _tamsu_vi::CVBundle& in,
                                     _tamsu_vi::CVBundle& /*out*/) {
    if (static_cast<int>(type) != 101) return 0;
    std::lock_guard<std::mutex> hold(streetLock_);
    descriptions_.push_back(in);
    return 3;
}

// Scripting the same type again replaces both its answer and its ids.
void UnitEngine::ScriptIDs(int type, const std::vector<_tamsu_framework::CBVDBID>& ids, int answer) {
    std::lock_guard<std::mutex> hold(unitLock_);
    ids_[type] = Listed{answer, ids};
}

void UnitEngine::ScriptThumbs(int type, const std::vector<_tamsu_framework::CBVDBID>& ids, int answer) {
    std::lock_guard<std::mutex> hold(unitLock_);
    thumbs_[type] = Listed{answer, ids};
}

bool UnitEngine::PutUnit(const _tamsu_framework::CBVDBID& id, const std::string& record, bool empty) {
    auto* entity = _tamsu_vi::VNew<_tamsu_framework::CBVDBEntiy>(1, __FILE__, __LINE__);
    entity->SetID(id);
    // An empty record skips Read. Otherwise Read must consume every byte of the record, and a
    // short read deletes the entity and returns false.
    if (!record.empty() && entity->Read(record.data(), record.size(), 1000) != record.size()) {
        _tamsu_vi::VDelete(entity);
        return false;
    }
    entity->m_bEmpty = empty ? 1 : 0;
    auto set = std::make_unique<_tamsu_framework::CBVDBEntiySet>();
    set->SetLevel(id.m_level);
    if (set->Add(entity) == 0) {
        _tamsu_vi::VDelete(entity);
        return false;
    }
    std::lock_guard<std::mutex> hold(unitLock_);
    // Units are kept in insertion order and GetBacks takes the first match, so a second PutUnit
    // for an id that is already stored is never served.
    units_.emplace_back(id, std::move(set));
    return true;
}

// Stores an empty set, so GetBacks returns a non-null set with nothing in it, whereas an unknown
// id gives nullptr.
void UnitEngine::PutNothing(const _tamsu_framework::CBVDBID& id) {
    std::lock_guard<std::mutex> hold(unitLock_);
    units_.emplace_back(id, std::make_unique<_tamsu_framework::CBVDBEntiySet>());
}

std::vector<UnitEngine::Query> UnitEngine::Queries() const {
    std::lock_guard<std::mutex> hold(unitLock_);
    return queries_;
}

int UnitEngine::Count(const std::string& op) const {
    std::lock_guard<std::mutex> hold(unitLock_);
    int n = 0;
    for (const Query& q : queries_) n += q.op == op ? 1 : 0;
    return n;
}

void UnitEngine::ClearQueries() {
    std::lock_guard<std::mutex> hold(unitLock_);
    queries_.clear();
}

// Callers already hold unitLock_. x, y and z stay -1 when there is no extra bundle.
void UnitEngine::Note(const char* op, int type, int level, int request, const _tamsu_vi::CVBundle* extra) {
    Query q{op, type, level, request, -1, -1, -1};
    if (extra != nullptr) {
        q.x = extra->GetInt(_tamsu_vi::CVString("x"));
        q.y = extra->GetInt(_tamsu_vi::CVString("y"));
        q.z = extra->GetInt(_tamsu_vi::CVString("z"));
    }
    queries_.push_back(q);
}

// Every call is noted, even unscripted ones. An unscripted type returns 0 and leaves ids
// untouched; a scripted type replaces the contents of ids.
int UnitEngine::GetIDSet(_tamsu_framework::EBVDEQueryType type, unsigned short level,
                         _tamsu_framework::tagQuadrangle* /*view*/, _tamsu_vi::CVArray<_tamsu_framework::CBVDBID>& ids,
                         int request, _tamsu_vi::CVBundle* extra) {
    std::lock_guard<std::mutex> hold(unitLock_);
    Note("IDSet", static_cast<int>(type), level, request, extra);
    auto it = ids_.find(static_cast<int>(type));
    if (it == ids_.end()) return 0;
    ids.RemoveAll();
    for (const auto& id : it->second.ids) ids.Add(id);
    return it->second.answer;
}

// The wanted list is ignored and the request is noted as 0. Substitutes come from the ScriptThumbs
// table, not the ScriptIDs table.
int UnitEngine::GetIDTab(_tamsu_framework::EBVDEQueryType type, unsigned short level,
                         _tamsu_framework::tagQuadrangle* /*view*/,
                         _tamsu_vi::CVArray<_tamsu_framework::CBVDBID>& /*wanted*/,
                         _tamsu_vi::CVArray<_tamsu_framework::CBVDBID>& substitutes, _tamsu_vi::CVBundle* extra) {
    std::lock_guard<std::mutex> hold(unitLock_);
    Note("IDTab", static_cast<int>(type), level, 0, extra);
    auto it = thumbs_.find(static_cast<int>(type));
    if (it == thumbs_.end()) return 0;
    substitutes.RemoveAll();
    for (const auto& id : it->second.ids) substitutes.Add(id);
    return it->second.answer;
}

_tamsu_framework::CBVDBEntiySet* UnitEngine::GetBacks(_tamsu_framework::EBVDEQueryType type,
                                                      _tamsu_framework::CBVDBID* ids, int count,
                                                      _tamsu_vi::CVBundle* /*extra*/) {
    std::lock_guard<std::mutex> hold(unitLock_);
    // The level noted is the first id's m_dataLevel, or -1 when ids is null, and count is noted as
    // the request. Only ids[0] is looked up.
    Note("Backs", static_cast<int>(type), ids != nullptr ? ids[0].m_dataLevel : -1, count, nullptr);
    if (ids == nullptr || count < 1) return nullptr;
    for (auto& u : units_)
        if (u.first == ids[0]) return u.second.get();
    return nullptr;
}

// Each mark becomes a point style named "Street" followed by its id. The frame's parameters are
// then written through the pointer into the table, each truncated to a byte, so 300 is stored as
// 44. fontSize is truncated the same way.
StreetStyle::StreetStyle(const std::vector<Mark>& marks, uint32_t frameWidth, uint32_t frameHeight, uint32_t frameRgba,
                         int a, int b, int p1, int p2, int fontSize) {
    for (const Mark& m : marks) table_.AddPoint(m.id, "Street" + std::to_string(m.id), m.width, m.height, m.rgba);
    table_.AddPoint(kFrameId, "StreetBubbleFrame", frameWidth, frameHeight, frameRgba);
    _tamsu_framework::tagMapDisIconStyle* frame = table_.GetPointDrawParam(kFrameId);
    frame->flag = 1;
    frame->bytes[0] = static_cast<uint8_t>(a);
    frame->bytes[1] = static_cast<uint8_t>(b);
    frame->bytes[2] = static_cast<uint8_t>(p1);
    frame->bytes[3] = static_cast<uint8_t>(p2);
    font_.kind = _tamsu_framework::MAPDISSTYLE_TEXT;
    font_.fontSize = static_cast<uint8_t>(fontSize);
    font_.colours[0] = 0xFFFFFFFFu;
}

_tamsu_framework::tagMapDisStyle* StreetStyle::GetResParam(unsigned long styleId, unsigned long /*level*/,
                                                           _tamsu_framework::EMAPDISSTYLE kind,
                                                           _tamsu_framework::EMAPSTYLE /*style*/) {
    // The font is returned only for kFontId asked as text. Icons of any id come from the table,
    // lines come from lines_, and everything else returns nullptr.
    if (styleId == kFontId && kind == _tamsu_framework::MAPDISSTYLE_TEXT) return &font_;
    if (kind == _tamsu_framework::MAPDISSTYLE_ICON) return table_.GetPointDrawParam(static_cast<int>(styleId));
    if (kind == _tamsu_framework::MAPDISSTYLE_LINE) {
        auto it = lines_.find(static_cast<int>(styleId));
        if (it != lines_.end()) return &it->second;
    }
    return nullptr;
}

// Clears the flag that the constructor set to 1 on the frame icon.
void StreetStyle::FixFrame() { table_.GetPointDrawParam(kFrameId)->flag = 0; }

// A second AddLine with the same id overwrites the existing entry in place.
void StreetStyle::AddLine(int id, uint8_t width, uint32_t rgba) {
    _tamsu_framework::tagMapDisLineStyle& line = lines_[id];
    line.kind = _tamsu_framework::MAPDISSTYLE_LINE;
    line.width = width;
    line.fillColour = rgba;
    line.flags = 0x10;
}

// Returns what layer.Draw answered, or 0 if the render callback never ran. The static draw pointer
// lets the captureless render lambda reach the local std::function, so only one call may run at a
// time.
int DrawStreetFrame(_tamsu_framework::CBaseLayer& layer, _tamsu_framework::CMapStatus status, int width, int height) {
    static std::function<void()>* draw = nullptr;
    int answer = 0;
    // The GL view as the control sets it up (its winding among the rest).
    _tamsu_vi::CVBGL::VBGLInit(nullptr);
    _tamsu_vi::CVBGL::VBGLResize(width, height, 0, 0, 0);
    // Entering the street-view mode: the projection is made anew for the
    // one-view camera.
    _tamsu_vi::CVBGL::m_bOneView = 0;
    _tamsu_vi::CVPoint offset(0, 0);
    _tamsu_vi::CVBGL::SaveMatrix(offset, width, height, status.overlooking, status.rotation,
                                 static_cast<float>(status.GetZoomUnits()), 1);
    std::function<void()> f = [&] { answer = layer.Draw(status, 0); };
    draw = &f;
    // A lambda without captures converts to a plain function pointer. It reaches the frame's work
    // through draw, which is reset to null once RenderThread and glFinish have returned.
    _tamsu_vi::CVBGL::VBGLSetRender([](void*) { (*draw)(); });
    _tamsu_vi::CVBGL::RenderThread(&layer);
    glFinish();
    _tamsu_vi::CVBGL::VBGLSetRender(nullptr);
    draw = nullptr;
    return answer;
}

}  // namespace vitest
