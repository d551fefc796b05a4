#include "StreetFakes.h"

namespace vitest {

namespace {
constexpr int kFrameId = 10800;
constexpr int kFontId = 10701;
}  // namespace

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

int StreetDataEngine::OnCommand(_tamsu_framework::EBVDBAction action, void* in, void** out) {
    if (static_cast<int>(action) != 704) return FakeDataEngine::OnCommand(action, in, out);
    std::lock_guard<std::mutex> hold(streetLock_);
    ++matchedAsks_;
    if (in == nullptr || out == nullptr || *out == nullptr) return 0;
    *static_cast<_tamsu_vi::CVBundle*>(*out) = matched_;
    return 1;
}

int StreetDataEngine::GetDescription(_tamsu_framework::EBVDBDescriptionQueryType type, _tamsu_vi::CVBundle& in,
                                     _tamsu_vi::CVBundle& /*out*/) {
    if (static_cast<int>(type) != 101) return 0;
    std::lock_guard<std::mutex> hold(streetLock_);
    descriptions_.push_back(in);
    return 3;
}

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
    if (styleId == kFontId && kind == _tamsu_framework::MAPDISSTYLE_TEXT) return &font_;
    if (styleId == kFrameId && kind == _tamsu_framework::MAPDISSTYLE_ICON) return table_.GetPointDrawParam(kFrameId);
    return nullptr;
}

void StreetStyle::FixFrame() { table_.GetPointDrawParam(kFrameId)->flag = 0; }

}  // namespace vitest
