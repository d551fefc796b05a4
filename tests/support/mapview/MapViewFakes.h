// Test doubles of the map view: the manual clock installed as the view's
// tick source, a scripted data engine, a layer and a style engine that
// record their calls. Every later view test builds on these.
#ifndef VI_TESTS_SUPPORT_MAPVIEW_MAPVIEWFAKES_H
#define VI_TESTS_SUPPORT_MAPVIEW_MAPVIEWFAKES_H

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ManualClock.h"
#include "data/BVDBEntiy.h"
#include "data/VMapDataengineInterface.h"
#include "view/BaseLayer.h"
#include "view/VStyleInterface.h"

namespace vitest {

// Makes ManualClock the view's clock at start ms (keep it above 0: a tick of
// 0 means "none" to the layers); the destructor restores the real clock.
class ViewClock {
public:
    explicit ViewClock(uint64_t start = 10000);
    ~ViewClock();
    ViewClock(const ViewClock&) = delete;
    ViewClock& operator=(const ViewClock&) = delete;
    static void Advance(uint64_t ms) { ManualClock::Advance(ms); }
};

// One recorded call of a fake: its name and up to four integer arguments.
struct FakeCall {
    std::string op;
    std::vector<long long> args;
};

// The data engine, answering from a table. Entity sets are real: read from
// tile records (vitest::mapdata::TileWriter) by CBVDBEntiy::Read.
class FakeDataEngine : public _tamsu_framework::IVMapDataengineInterface {
public:
    FakeDataEngine() = default;
    ~FakeDataEngine() override = default;

    // GetIDSet of kind answers answer with ids.
    void ScriptIDs(int kind, const std::vector<_tamsu_framework::CBVDBID>& ids, int answer = 1);
    // GetIDTab of kind answers answer with substitutes.
    void ScriptSubstitutes(int kind, const std::vector<_tamsu_framework::CBVDBID>& substitutes, int answer = 1);
    // GetBacks of kind answers a set holding one entity of id read from
    // record (record version version); false when the record does not read.
    bool ScriptBacks(int kind, const _tamsu_framework::CBVDBID& id, const std::string& record,
                     unsigned long version = 1000);
    // GetLable of kind and label type answers such a set.
    bool ScriptLabels(int kind, int labelType, const _tamsu_framework::CBVDBID& id, const std::string& record,
                      unsigned long version = 1000);
    // OnCommand of action answers answer, storing out into *out when given.
    void ScriptCommand(int action, int answer, void* out = nullptr);

    std::vector<FakeCall> Calls() const;
    void ClearCalls();

    int Release() override;
    int AddRef() override { return ++refs_; }
    // Made by the registry's factory: destroyed by the last Release.
    bool counted = false;
    int GetIDSet(_tamsu_framework::EBVDEQueryType type, unsigned short level, _tamsu_framework::tagQuadrangle* view,
                 _tamsu_vi::CVArray<_tamsu_framework::CBVDBID>& ids, int request, _tamsu_vi::CVBundle* extra) override;
    int GetIDTab(_tamsu_framework::EBVDEQueryType type, unsigned short level, _tamsu_framework::tagQuadrangle* view,
                 _tamsu_vi::CVArray<_tamsu_framework::CBVDBID>& wanted,
                 _tamsu_vi::CVArray<_tamsu_framework::CBVDBID>& substitutes, _tamsu_vi::CVBundle* extra) override;
    _tamsu_framework::CBVDBEntiySet* GetBacks(_tamsu_framework::EBVDEQueryType type, _tamsu_framework::CBVDBID* ids,
                                              int count, _tamsu_vi::CVBundle* extra) override;
    _tamsu_framework::CBVDBEntiySet* GetLable(_tamsu_framework::EBVDEQueryType type, unsigned short level,
                                              _tamsu_framework::tagQuadrangle* view,
                                              _tamsu_framework::EBVDELabelType kind,
                                              _tamsu_vi::CVBundle* extra) override;
    int OnCommand(_tamsu_framework::EBVDBAction action, void* in, void** out) override;

private:
    struct Answer {
        int answer = 0;
        std::vector<_tamsu_framework::CBVDBID> ids;
    };
    struct Command {
        int answer = 0;
        void* out = nullptr;
    };
    void Record(const char* op, std::vector<long long> args);
    static std::unique_ptr<_tamsu_framework::CBVDBEntiySet> ReadSet(const _tamsu_framework::CBVDBID& id,
                                                                    const std::string& record, unsigned long version);

    mutable std::mutex lock_;
    std::vector<FakeCall> calls_;
    std::map<int, Answer> idSets_;
    std::map<int, Answer> idTabs_;
    std::map<int, std::unique_ptr<_tamsu_framework::CBVDBEntiySet>> backs_;
    std::map<std::pair<int, int>, std::unique_ptr<_tamsu_framework::CBVDBEntiySet>> labels_;
    std::map<int, Command> commands_;
    int refs_ = 0;
};

// The style engine: icons load from a table of names; everything is
// recorded.
class FakeStyle final : public _tamsu_framework::IVStyleInterface {
public:
    FakeStyle() = default;
    ~FakeStyle() = default;

    // LoadIconImage of an icon whose file name is name fills these sizes
    // and answers 1; other icons answer 0.
    struct Icon {
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t textureWidth = 0;
        uint32_t textureHeight = 0;
        std::vector<uint8_t> pixels;  // RGBA, textureWidth x textureHeight
    };
    void ScriptIcon(const std::string& name, Icon icon);

    std::vector<FakeCall> Calls() const;

    int Release() override;
    int AddRef() override { return ++refs_; }
    bool counted = false;
    int LoadIconImage(_tamsu_framework::tagMapDisIconStyle* icon) override;

private:
    mutable std::mutex lock_;
    std::vector<FakeCall> calls_;
    std::map<std::string, Icon> icons_;
    int refs_ = 0;
};

// A layer that records Draw, Req and the other pure operations. Its Req
// follows the loading pattern of the layers: IsNeedLoad, then a hand-over
// of its building buffer when a reason is found.
class FakeLayer : public _tamsu_framework::CBaseLayer {
public:
    // The draw data: a generation number.
    class Data : public _tamsu_framework::CBaseLayerData {
    public:
        explicit Data(CBaseLayer* layer) : CBaseLayerData(layer) {}
        void Release() override { generation = 0; }
        int generation = 0;
    };

    // threeBuffers false: the loader fills the ready buffer itself.
    explicit FakeLayer(bool threeBuffers = true);
    ~FakeLayer() override;

    std::vector<FakeCall> Calls() const;
    // Made by the registry's factory: counts references, destroyed by the
    // last Release.
    bool counted = false;
    int refs = 0;
    _tamsu_framework::VHRESULT QueryInterface(_tamsu_vi::CVString const& iid, void** out) override;
    int AddRef() override { return ++refs; }
    int Release() override;
    // The component id it was made under ("" when made by a test).
    std::string clsid;
    // The generation the last Draw found on show (0 for none).
    int LastDrawn() const { return lastDrawn_; }
    // Req answers this when it hands data over (1 by default).
    int reqAnswer = 1;
    // Draw answers this.
    int drawAnswer = 0;

    int Draw(_tamsu_framework::CMapStatus& status, _tamsu_framework::DRAW_TYPE type) override;
    int Req(_tamsu_framework::CMapStatus& status) override;
    void SetFocus(unsigned long objId, int focus, _tamsu_vi::CVBundle& params) override;
    int GetNearlyObjID(_tamsu_vi::CVBundle& out, _tamsu_vi::CVPoint& point, unsigned long flag) override;
    void ClearLayer() override;
    void MouseEvent(int x, int y, int event) override;

private:
    void Record(const char* op, std::vector<long long> args);

    mutable std::mutex lock_;
    std::vector<FakeCall> calls_;
    Data buffers_[3];
    int generation_ = 0;
    int lastDrawn_ = 0;
};

// Registers fakes under every component id the map control makes: FakeLayer
// for the layers (built-in and added), FakeDataEngine and FakeStyle for the
// engines. Call after RegisterEngineComponents (which empties the
// registry); skip leaves one id unregistered. False when a registration
// failed.
bool RegisterFakeViewComponents(const char* skip = nullptr);
// The fakes the factories made since the last clear, in order, and how many
// of them are still alive.
struct FakeMade {
    std::string clsid;
    void* object;  // FakeLayer*, FakeDataEngine* or FakeStyle*
};
std::vector<FakeMade> FakeComponentsMade();
int FakeComponentsAlive();
void ClearFakeComponentsMade();

}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_MAPVIEW_MAPVIEWFAKES_H
