// A map as IVMapbaseInterface shows it to its callers, for tests of code that
// drives a map (the navigation facade, the bridge's map natives): every call
// is recorded with its arguments, and answers come from a script. The status
// is kept: SetMapStatus stores what it is given, GetMapStatus answers it.
#ifndef VI_TESTS_SUPPORT_MAPVIEW_RECORDINGMAPCONTROL_H
#define VI_TESTS_SUPPORT_MAPVIEW_RECORDINGMAPCONTROL_H

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "view/VMapbaseInterface.h"

namespace vitest {

class RecordingMapControl : public _tamsu_framework::IVMapbaseInterface {
public:
    // One call: its name, its numbers (enums, handles, levels, the status's
    // level, rotation, overlook and centre for SetMapStatus) and its text.
    struct Call {
        std::string op;
        std::vector<double> args;
        std::string text;
    };

    RecordingMapControl() = default;
    virtual ~RecordingMapControl() = default;

    std::vector<Call> Calls() const;
    void ClearCalls();
    // The calls named op.
    std::vector<Call> CallsOf(const std::string& op) const;

    // The answer of an operation that answers a number (0 when unscripted).
    void Script(const std::string& op, long long answer);
    // The status GetMapStatus answers until the next SetMapStatus.
    void SetStatus(const _tamsu_framework::CMapStatus& status);
    // ScrPtToGeoPoint answers (x, y) x unitsPerPixel, or fails when 0.
    void ScriptScreenScale(double unitsPerPixel);

    void SetMapStatus(_tamsu_framework::CMapStatus& status, int animate, unsigned long duration) override;
    _tamsu_framework::CMapStatus GetMapStatus() override;
    float GetZoomToBound(_tamsu_vi::CVRect bound) override;
    int ScrPtToGeoPoint(_tamsu_vi::CVPoint screen, _tamsu_vi::_VDPoint& out) override;
    int SetStyleMode(_tamsu_framework::EMAPSTYLEMODE mode) override;
    _tamsu_framework::EMAPSTYLEMODE GetStyleMode() override;
    void ShowLayers(unsigned int handle, int show) override;
    int LayersIsShow(unsigned int handle) override;
    void SetLayersClickable(unsigned int handle, int clickable) override;
    void UpdataLayers(unsigned int handle) override;
    void UpdataBaseLayers() override;
    unsigned int AddLayer(_tamsu_framework::LayerDataCallback callback, _tamsu_framework::EEXTENSIONUPDATATYPE type,
                          unsigned long intervalMs, _tamsu_vi::CVString tag) override;
    unsigned int AddNavigationLayer(_tamsu_framework::LayerDataCallback callback,
                                    _tamsu_framework::EEXTENSIONUPDATATYPE type, unsigned long intervalMs,
                                    _tamsu_vi::CVString tag) override;
    int RemoveLayer(unsigned int handle) override;
    void ClearLayer(unsigned int handle) override;
    int GetLayerPos(unsigned int handle) override;
    unsigned int InsertLayerAt(int position, _tamsu_framework::LayerDataCallback callback,
                               _tamsu_framework::EEXTENSIONUPDATATYPE type, unsigned long intervalMs,
                               _tamsu_vi::CVString tag) override;
    unsigned int InsertNavigationLayerAt(int position, _tamsu_framework::LayerDataCallback callback,
                                         _tamsu_framework::EEXTENSIONUPDATATYPE type, unsigned long intervalMs,
                                         _tamsu_vi::CVString tag) override;
    void SetFocus(unsigned int handle, unsigned long objId, int focus, _tamsu_vi::CVBundle& params) override;
    void SetDataUpdataType(unsigned int handle, _tamsu_framework::EEXTENSIONUPDATATYPE type,
                           unsigned long intervalMs) override;

private:
    long long Record(const std::string& op, std::vector<double> args, const std::string& text = std::string());

    mutable std::mutex lock_;
    std::vector<Call> calls_;
    std::map<std::string, long long> answers_;
    _tamsu_framework::CMapStatus status_;
    double unitsPerPixel_ = 0;
};

// The 8-bit form of a CVString (one byte per unit), for messages and checks.
std::string Narrow(const _tamsu_vi::CVString& s);

}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_MAPVIEW_RECORDINGMAPCONTROL_H
