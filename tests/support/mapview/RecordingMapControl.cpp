/*
 * Implements the recording map. Each interface method passes its name, its numeric arguments and
 * any text to Record, which appends a Call under the mutex and returns the number scripted for
 * that name; the method casts that number to its own return type. Two pieces of state are kept
 * apart from the script: status_, which SetMapStatus and SetStatus write and GetMapStatus reads,
 * and the screen scale used by ScrPtToGeoPoint. Layer callbacks are never stored, and tags are
 * recorded as narrowed text.
 */
#include "RecordingMapControl.h"

namespace vitest {

using _tamsu_framework::CMapStatus;
using _tamsu_framework::EEXTENSIONUPDATATYPE;
using _tamsu_framework::EMAPSTYLEMODE;
using _tamsu_framework::LayerDataCallback;
using _tamsu_vi::CVString;

// Each unit is cast to char, which keeps only its low 8 bits, so a unit such as 0x4E2D becomes
// 0x2D.
std::string Narrow(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s.GetAt(i));
    return out;
}

// Returns a copy taken under the lock, so tests can read it while another thread keeps driving the
// map.
std::vector<RecordingMapControl::Call> RecordingMapControl::Calls() const {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
}

void RecordingMapControl::ClearCalls() {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.clear();
}

// Filters the copy made by Calls, so the lock is not held during the loop. Names must match
// exactly, so "AddLayer" does not match "AddNavigationLayer".
std::vector<RecordingMapControl::Call> RecordingMapControl::CallsOf(const std::string& op) const {
    std::vector<Call> out;
    for (const Call& c : Calls())
        if (c.op == op) out.push_back(c);
    return out;
}

// Sets the answer for every later call of op until it is scripted again. ClearCalls leaves
// scripted answers in place.
void RecordingMapControl::Script(const std::string& op, long long answer) {
    std::lock_guard<std::mutex> hold(lock_);
    answers_[op] = answer;
}

void RecordingMapControl::SetStatus(const CMapStatus& status) {
    std::lock_guard<std::mutex> hold(lock_);
    status_ = status;
}

void RecordingMapControl::ScriptScreenScale(double unitsPerPixel) {
    std::lock_guard<std::mutex> hold(lock_);
    unitsPerPixel_ = unitsPerPixel;
}

// Takes lock_ itself, and std::mutex is not recursive, so no caller may hold lock_ while calling
// Record. Unscripted names answer 0.
long long RecordingMapControl::Record(const std::string& op, std::vector<double> args, const std::string& text) {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(Call{op, std::move(args), text});
    auto it = answers_.find(op);
    return it != answers_.end() ? it->second : 0;
}

void RecordingMapControl::SetMapStatus(CMapStatus& status, int animate, unsigned long duration) {
    // The args are recorded in this order: animate, duration, level, rotation, overlooking, centre
    // x, centre y. The call is logged before the status is stored under a second lock.
    Record("SetMapStatus", {static_cast<double>(animate), static_cast<double>(duration), status.level, status.rotation,
                            status.overlooking, status.centerptx, status.centerpty});
    std::lock_guard<std::mutex> hold(lock_);
    status_ = status;
}

// Answers whichever of SetMapStatus or SetStatus ran last, or a default-constructed status if
// neither has run.
CMapStatus RecordingMapControl::GetMapStatus() {
    Record("GetMapStatus", {});
    std::lock_guard<std::mutex> hold(lock_);
    return status_;
}

// The scripted integer becomes a float, so Script("GetZoomToBound", 17) answers 17.0f; fractional
// zoom levels cannot be scripted.
float RecordingMapControl::GetZoomToBound(_tamsu_vi::CVRect bound) {
    return static_cast<float>(
        Record("GetZoomToBound", {static_cast<double>(bound.left), static_cast<double>(bound.top),
                                  static_cast<double>(bound.right), static_cast<double>(bound.bottom)}));
}

// The call is recorded even when it fails. With a scale of 2.5, screen (4,10) maps to (10,25) with
// no offset. With a scale of 0, out is left untouched and 0 is returned.
int RecordingMapControl::ScrPtToGeoPoint(_tamsu_vi::CVPoint screen, _tamsu_vi::_VDPoint& out) {
    Record("ScrPtToGeoPoint", {static_cast<double>(screen.x), static_cast<double>(screen.y)});
    std::lock_guard<std::mutex> hold(lock_);
    if (unitsPerPixel_ == 0) return 0;
    out.x = static_cast<double>(screen.x) * unitsPerPixel_;
    out.y = static_cast<double>(screen.y) * unitsPerPixel_;
    return 1;
}

int RecordingMapControl::SetStyleMode(EMAPSTYLEMODE mode) {
    return static_cast<int>(Record("SetStyleMode", {static_cast<double>(mode)}));
}

EMAPSTYLEMODE RecordingMapControl::GetStyleMode() { return static_cast<EMAPSTYLEMODE>(Record("GetStyleMode", {})); }

void RecordingMapControl::ShowLayers(unsigned int handle, int show) {
    Record("ShowLayers", {static_cast<double>(handle), static_cast<double>(show)});
}

// Unscripted, this answers 0, so every layer reads as hidden until "LayersIsShow" is scripted.
int RecordingMapControl::LayersIsShow(unsigned int handle) {
    return static_cast<int>(Record("LayersIsShow", {static_cast<double>(handle)}));
}

void RecordingMapControl::SetLayersClickable(unsigned int handle, int clickable) {
    Record("SetLayersClickable", {static_cast<double>(handle), static_cast<double>(clickable)});
}

void RecordingMapControl::UpdataLayers(unsigned int handle) { Record("UpdataLayers", {static_cast<double>(handle)}); }

void RecordingMapControl::UpdataBaseLayers() { Record("UpdataBaseLayers", {}); }

// The handle comes from the per-name script, so every AddLayer call returns the same handle, or 0
// when unscripted. The callback is dropped, so no layer ever fetches data through this map.
unsigned int RecordingMapControl::AddLayer(LayerDataCallback /*callback*/, EEXTENSIONUPDATATYPE type,
                                           unsigned long intervalMs, CVString tag) {
    return static_cast<unsigned int>(
        Record("AddLayer", {static_cast<double>(type), static_cast<double>(intervalMs)}, Narrow(tag)));
}

unsigned int RecordingMapControl::AddNavigationLayer(LayerDataCallback /*callback*/, EEXTENSIONUPDATATYPE type,
                                                     unsigned long intervalMs, CVString tag) {
    return static_cast<unsigned int>(
        Record("AddNavigationLayer", {static_cast<double>(type), static_cast<double>(intervalMs)}, Narrow(tag)));
}

int RecordingMapControl::RemoveLayer(unsigned int handle) {
    return static_cast<int>(Record("RemoveLayer", {static_cast<double>(handle)}));
}

void RecordingMapControl::ClearLayer(unsigned int handle) { Record("ClearLayer", {static_cast<double>(handle)}); }

int RecordingMapControl::GetLayerPos(unsigned int handle) {
    return static_cast<int>(Record("GetLayerPos", {static_cast<double>(handle)}));
}

// The args are position, type and interval, in that order; the tag goes to the call's text.
unsigned int RecordingMapControl::InsertLayerAt(int position, LayerDataCallback /*callback*/, EEXTENSIONUPDATATYPE type,
                                                unsigned long intervalMs, CVString tag) {
    return static_cast<unsigned int>(Record(
        "InsertLayerAt", {static_cast<double>(position), static_cast<double>(type), static_cast<double>(intervalMs)},
        Narrow(tag)));
}

unsigned int RecordingMapControl::InsertNavigationLayerAt(int position, LayerDataCallback /*callback*/,
                                                          EEXTENSIONUPDATATYPE type, unsigned long intervalMs,
                                                          CVString tag) {
    return static_cast<unsigned int>(Record(
        "InsertNavigationLayerAt",
        {static_cast<double>(position), static_cast<double>(type), static_cast<double>(intervalMs)}, Narrow(tag)));
}

// The params bundle is not recorded; only the handle, the object id and the focus flag are.
void RecordingMapControl::SetFocus(unsigned int handle, unsigned long objId, int focus, _tamsu_vi::CVBundle&) {
    Record("SetFocus", {static_cast<double>(handle), static_cast<double>(objId), static_cast<double>(focus)});
}

void RecordingMapControl::SetDataUpdataType(unsigned int handle, EEXTENSIONUPDATATYPE type, unsigned long intervalMs) {
    Record("SetDataUpdataType",
           {static_cast<double>(handle), static_cast<double>(type), static_cast<double>(intervalMs)});
}

}  // namespace vitest
