// What map matching reads from outside: the configuration file, the
// configuration server's version answer (and the file download it checks),
// and the around-road answer. The first byte chooses which; the rest is the
// bytes as they arrive, handed over in pieces as the HTTP client does. Any
// bytes must give a result without reading outside them; a configuration
// keeps whole tables, and an answer stores only fishbones with a polyline.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "com/http/VServerAddress.h"
#include "map_match/MMConfig.h"
#include "map_match/RoadNetworkHandler.h"
#include "route_plan/Route.h"
#include "util/NMem.h"
#include "vos/VCMMap.h"

namespace {

const std::string& Dir() {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/mmfuzzXXXXXX";
        return std::string(mkdtemp(tmpl) != nullptr ? tmpl : "/tmp") + "/";
    }();
    return dir;
}

// Delivers text to an observer as the client does: pieces, then the end.
template <typename Observer>
int Deliver(Observer& o, const std::string& text, unsigned int userData, size_t piece) {
    _tamsu_vi::tag_MessageExtParam ext = {0, 0, userData};
    for (size_t at = 0; at < text.size(); at += piece) {
        size_t n = text.size() - at < piece ? text.size() - at : piece;
        o.Update(nullptr, 1002, reinterpret_cast<unsigned long>(text.data() + at), n, ext);
    }
    return o.Update(nullptr, 1003, 0, 0, ext);
}

// A route of one step of two links, each ending at a junction.
bool BuildRoute(navi::CRoute& route) {
    navi::CRouteLeg* leg = NNew<navi::CRouteLeg>(1, __FILE__, __LINE__);
    navi::CRouteStep* step = NNew<navi::CRouteStep>(1, __FILE__, __LINE__);
    if (leg == nullptr || step == nullptr || !route.AddLeg(leg)) {
        NDelete(leg);
        NDelete(step);
        return false;
    }
    if (!leg->AddStep(step)) {
        NDelete(step);
        return false;
    }
    for (int i = 0; i < 2; ++i) {
        navi::CRPLink* link = NNew<navi::CRPLink>(1, __FILE__, __LINE__);
        if (link == nullptr) return false;
        link->GetShapePointTable().Add(navi::_NE_Pos_t{116.3 + i * 0.001, 39.9});
        link->GetShapePointTable().Add(navi::_NE_Pos_t{116.301 + i * 0.001, 39.9});
        link->SetLinkID(navi::_Route_LinkID_t{0, 0, i, i});
        link->SetEndNodeCross(1);
        link->SetLength(85);
        if (!step->AddLink(link)) {
            NDelete(link);
            return false;
        }
    }
    route.Build();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int kInit = [] {
        _tamsu_vi::CVCMMap::GlobalInit();
        // A version that differs asks for the file: a port that refuses.
        _tamsu_vi::CVServerAddress::Set(_tamsu_vi::CVString("mmconfig"), _tamsu_vi::CVString("http://127.0.0.1:9"));
        return 0;
    }();
    (void)kInit;
    if (size < 1) return 0;
    int mode = data[0] % 3;
    size_t piece = 1 + (data[0] >> 2) % 64;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    if (mode == 0) {
        std::FILE* f = std::fopen((Dir() + "MMConfig.cfg").c_str(), "wb");
        if (f == nullptr) return 0;
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        navi::CMMConfig cfg;
        cfg.SetPath(_tamsu_vi::CVString(Dir().c_str()));
        int r = cfg.LoadConfig();
        if (r < 0 || r > 2) __builtin_trap();
        if (cfg.m_szVersion[31] != 0) __builtin_trap();
        for (int level = 0; level <= 9; ++level) {
            if (cfg.GetYawThresholds(level) == nullptr) __builtin_trap();
        }
    } else if (mode == 1) {
        static navi::CMMConfig* cfg = [] {
            auto* c = new navi::CMMConfig;
            c->SetPath(_tamsu_vi::CVString(Dir().c_str()));
            c->LoadConfig();
            return c;
        }();
        Deliver(*cfg, text, 0, piece);
        Deliver(*cfg, text, 1, piece);
    } else {
        navi::CRoute route;
        if (!BuildRoute(route)) return 0;
        navi::CRoadNetworkHandler handler;
        if (handler.Init(nullptr) != 1) return 0;
        handler.SetRoute(&route);
        navi::CRNCross crosses[2];
        crosses[1].m_stLinkID = navi::_Route_LinkID_t{0, 0, 1, 0};
        handler.SetRequestedCrosses(crosses, 2);
        int r = Deliver(handler, text, 0, piece);
        if (r != 0 && r != 1) __builtin_trap();
        for (int i = 0; i < 2; ++i) {
            _tamsu_vi::CVArray<navi::CFishbone> fishbones;
            route.GetBirdboneTableByLinkID(navi::_Route_LinkID_t{0, 0, i, 0}, fishbones);
            for (int k = 0; k < fishbones.GetSize(); ++k) {
                if (fishbones[k].GetShapePointTable().GetSize() < 2) __builtin_trap();
            }
        }
    }
    return 0;
}
