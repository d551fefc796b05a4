// Test doubles for the map control as a whole: every component it makes,
// each of the interface type the control calls it through (the indoor
// layers, the street-view popup layer), recording its calls; a data engine
// and a style engine whose start-up answers are scripted. Registered under
// every component id the control makes, so a test builds a real control
// over them and finds each made double by its id.
#ifndef VI_TESTS_SUPPORT_MAPVIEW_MAPCONTROLFAKES_H
#define VI_TESTS_SUPPORT_MAPVIEW_MAPCONTROLFAKES_H

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "EngineComponents.h"
#include "MapViewFakes.h"
#include "core/VDataStorageInterface.h"
#include "data/VMapDataengineInterface.h"
#include "view/VIndoorMapLayerInterface.h"
#include "view/VIndoorMapMarkerLayerInterface.h"
#include "view/VTrafficLayer.h"
#include "view/VIndoorMapPOILayerInterface.h"
#include "view/VMapControl.h"
#include "view/VStreetPopuplayerInterface.h"
#include "view/VStyleInterface.h"

namespace vitest {

// What every control double shares: a log of calls (thread-safe: the load
// thread calls Req) and its component id.
class CallLog {
public:
    void Record(const std::string& op, std::vector<long long> args = {});
    std::vector<FakeCall> Calls() const;
    // How many calls of op were recorded.
    int Count(const std::string& op) const;
    void ClearCalls();
    std::string clsid;

private:
    mutable std::mutex lock_;
    std::vector<FakeCall> calls_;
};

// A layer of interface Base (CBaseLayer or one derived from it): Draw,
// Req, ClearLayer, MouseEvent, SetFocus and GetNearlyObjID are recorded;
// answers and a paint step are scripted.
template <class Base>
class ControlLayer : public Base, public CallLog {
public:
    ~ControlLayer() override;
    _tamsu_framework::VHRESULT QueryInterface(_tamsu_vi::CVString const& iid, void** out) override;
    int AddRef() override { return ++refs; }
    int Release() override;
    int Draw(_tamsu_framework::CMapStatus& status, _tamsu_framework::DRAW_TYPE type) override;
    int Req(_tamsu_framework::CMapStatus& status) override;
    void SetFocus(unsigned long objId, int focus, _tamsu_vi::CVBundle& params) override;
    int GetNearlyObjID(_tamsu_vi::CVBundle& out, _tamsu_vi::CVPoint& point, unsigned long flag) override;
    void ClearLayer() override { Record("ClearLayer"); }
    void MouseEvent(int x, int y, int event) override { Record("MouseEvent", {x, y, event}); }
    void SetStyleMode(_tamsu_framework::EMAPSTYLEMODE mode) override {
        Record("SetStyleMode", {mode});
        Base::SetStyleMode(mode);
    }

    int refs = 0;
    int drawAnswer = 0;
    int reqAnswer = 0;
    // GetNearlyObjID answers nearlyAnswer and, when non-zero, copies nearly
    // into out.
    int nearlyAnswer = 0;
    _tamsu_vi::CVBundle nearly;
    // Run by Draw on the GL thread (paints the frame in render tests).
    std::function<void()> paint;
};

// The plain layer double also stands behind the traffic layer's interface
// (whose one operation answers 0 by default), so the traffic double below
// is a plain one too and tests reach every layer double alike.
using PlainControlLayer = ControlLayer<_tamsu_framework::IVTrafficlayerInterface>;

// The indoor POI layer: a scripted focus bundle; floors chosen recorded.
class FakeIndoorPoiLayer : public ControlLayer<_tamsu_framework::IVIndoorMapPOILayerInterface> {
public:
    int GetIndoorDetail(_tamsu_vi::CVBundle& out) override;
    int SetIndoorDetail(short& floor) override;
    int SetCurFocus(_tamsu_vi::_VPoint& point) override;
    // Empty: no building in focus.
    _tamsu_vi::CVBundle detail;
    // The floors SetIndoorDetail takes, the answer of SetCurFocus.
    short lowestFloor = -32768;
    short highestFloor = 32767;
    int focusAnswer = 0;
};

// The two floor-plan layers: floor updates recorded.
class FakeIndoorMapLayer : public ControlLayer<_tamsu_framework::IVIndoorMapLayerInterface> {
public:
    void UpdataFloor() override { Record("UpdataFloor"); }
};
class FakeIndoorMarkerLayer : public ControlLayer<_tamsu_framework::IVIndoorMapMarkerLayerInterface> {
public:
    void UpdataFloor() override { Record("UpdataFloor"); }
};

// The traffic layer: the times ahead it is given.
class FakeTrafficLayer : public PlainControlLayer {
public:
    int SetItsPreTime(int a, int b) override {
        Record("SetItsPreTime " + std::to_string(a) + " " + std::to_string(b));
        return 1;
    }
};

// The street-view popup layer: the keys it is given.
class FakeStreetPopupLayer : public ControlLayer<_tamsu_framework::IVStreetPopuplayerInterface> {
public:
    void SetCurReqKey(_tamsu_vi::CVString& key) override;
    std::vector<std::string> keys;
};

// The data engine: Init's arguments recorded and its answer scripted;
// OnCommand recorded (111 with the image's length), 704 answers a copy of
// streetAnswer.
class FakeControlDataEngine final : public _tamsu_framework::IVMapDataengineInterface, public CallLog {
public:
    int AddRef() override { return ++refs; }
    int Release() override;
    int Init(_tamsu_vi::CVString cfgRoot, _tamsu_vi::CVString vmpRoot, _tamsu_vi::CVString tmpRoot,
             _tamsu_vi::CVString tmpPast, _tamsu_vi::CVString const& importRoot, _tamsu_vi::CVSize const& viewSize,
             int screenType, int mapTmpMax, int domTmpMax, int itsTmpMax, int ssgTmpMax) override;
    int OnCommand(_tamsu_framework::EBVDBAction action, void* in, void** out) override;
    _tamsu_framework::CBVDEDataITS* GetIts() override { return its; }
    _tamsu_framework::CBVDEDataDOM* GetDom() override { return dom; }
    _tamsu_framework::CBVDEDataMap* GetMap() override { return map; }
    _tamsu_framework::CBVDEDataIDM* GetIdm() override { return idm; }

    int refs = 0;
    int initAnswer = 1;
    std::string cfgRoot;
    _tamsu_vi::CVBundle streetAnswer;
    _tamsu_vi::CVBundle streetRequest;     // the last 704 request
    const unsigned char* image = nullptr;  // the last 111 image
    // Asked after other commands are recorded, for their answer (0 when
    // unset).
    std::function<int(int code, void* in, void** out)> script;
    // The data parts handed out (not owned; null unless a test sets them).
    _tamsu_framework::CBVDEDataITS* its = nullptr;
    _tamsu_framework::CBVDEDataDOM* dom = nullptr;
    _tamsu_framework::CBVDEDataMap* map = nullptr;
    _tamsu_framework::CBVDEDataIDM* idm = nullptr;
};

// A key/value store that records Open (with its name, or "" for the
// reopening without arguments) and Close; the reopening answers
// reopenAnswer. Serves as the file store of data parts made while
// RegisterRecordingStorage holds the store's component id.
class RecordingStorage final : public _tamsu_framework::IVDataStorageInterface, public CallLog {
public:
    int AddRef() override { return ++refs; }
    int Release() override;
    int Open(_tamsu_vi::CVString const& path, _tamsu_vi::CVString const& name, _tamsu_vi::CVString const& policy,
             int memCount, int fileCount, int fileBytes) override;
    int Close() override;
    int Open() override;

    int refs = 0;
    int reopenAnswer = 1;
    std::string name;
};
// Empties the component registry and registers the recording store alone
// under the file store's component id (components made before live on);
// every store made is listed, in the order made, until it is released.
bool RegisterRecordingStorage();
std::vector<RecordingStorage*> RecordingStorages();

// The style engine: each start-up step answers 1 unless named in fail;
// LoadMapRes records dpi and scale (scale x 1000); the shared icons load
// as a 2 x 4 mip atlas of one colour; UpdateMapStyle is recorded.
class FakeControlStyle final : public _tamsu_framework::IVStyleInterface, public CallLog {
public:
    int AddRef() override { return ++refs; }
    int Release() override;
    int InitResPackFile(_tamsu_vi::CVString& dir) override;
    int LoadMapRes(_tamsu_vi::CVString& dir, int dpi, unsigned set, float scale) override;
    int UpdateMapStyle() override;
    void ReleaseMapRes() override { Record("ReleaseMapRes"); }
    int GetDomDataDefaultImage(unsigned char*& data, int& size) override;
    int LoadIconImage(_tamsu_framework::tagMapDisIconStyle* icon) override;
    int LoadExtensionRes() override;
    void ReleaseExtensionRes() override { Record("ReleaseExtensionRes"); }

    int refs = 0;
    std::string fail;                         // "InitResPackFile", "LoadExtensionRes" or "LoadMapRes"
    std::vector<unsigned char> defaultImage;  // handed out when not empty
    float scale = 0;
    std::vector<std::string> icons;  // names LoadIconImage was asked for
};

// Registers the doubles above under every component id the control makes
// (skip left unregistered), after emptying the registry.
bool RegisterMapControlFakes(const char* skip = nullptr);
// The real components given and the engine's own (its data and style
// engines included) registered, and the doubles under every id still free:
// a real map over the layers that exist, with inert stand-ins for the rest.
bool RegisterMapControlFakesAround(const std::vector<ComponentOverride>& real);
// The double made last under clsid, null when none; how many are alive.
void* MapControlFake(const std::string& clsid);
int MapControlFakesAlive();
// A control over the doubles (registered afresh) that starts no load
// thread, in mode 1, its target status centred on (x, y) at level on a w x
// h screen; null when the doubles or the control could not be made.
std::unique_ptr<_tamsu_framework::CVMapControl> MakeControlOverFakes(int w, int h, double x, double y, float level);
// The component id a layer double was made under, "" for other layers.
std::string MapControlFakeId(const _tamsu_framework::CBaseLayer* layer);

}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_MAPVIEW_MAPCONTROLFAKES_H
