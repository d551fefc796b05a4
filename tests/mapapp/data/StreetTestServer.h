// The street-view and street-grid services for the data engine's tests, on
// a loopback server: descriptions at positions ("?qt=qsdata", action 1 or 0)
// and by id ("?qt=sdata") from a table of panoramas, panorama tiles
// ("?qt=pdata", JFIF JPEGs), street-grid tiles ("?qt=proad", PNGs) and the
// street-in-area answer ("?qt=qmdata"). A test may delay, drop or spoil
// the answers of a route. Every answer is served as a resource, since the
// pooled clients ask for ranges.
#ifndef VI_TESTS_MAPAPP_DATA_STREETTESTSERVER_H
#define VI_TESTS_MAPAPP_DATA_STREETTESTSERVER_H

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "DataTestSupport.h"
#include "LoopbackServer.h"
#include "MapDataWriter.h"
#include "StreetViewWriter.h"

namespace streettest {

namespace md = vitest::mapdata;

class StreetServer {
public:
    // Panoramas answer positions of their own X / 100 and Y / 100.
    void Add(const md::Panorama& p) {
        std::lock_guard<std::mutex> lock(mutex_);
        panoramas_[p.id] = p;
    }
    // Per route ("qsdata", "sdata", "pdata", "proad", "qmdata").
    void SetDelayMs(const std::string& route, int ms) {
        std::lock_guard<std::mutex> lock(mutex_);
        delay_[route] = ms;
    }
    void SetDrop(const std::string& route, bool on) {
        std::lock_guard<std::mutex> lock(mutex_);
        drop_[route] = on;
    }
    // Answers of "?qt=qsdata" with action 1 carry this action instead.
    void SetXYAction(int action) {
        std::lock_guard<std::mutex> lock(mutex_);
        xyAction_ = action;
    }
    // Tiles with this "pos" (pdata) or "id" (proad) get a 404 without body.
    void SetMissing(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        missing_.insert(text);
    }
    // Tiles answered with bytes that are no image.
    void SetSpoiled(bool on) {
        std::lock_guard<std::mutex> lock(mutex_);
        spoiled_ = on;
    }
    void SetAreaCount(int n) {
        std::lock_guard<std::mutex> lock(mutex_);
        areaCount_ = n;
    }
    // Later ranges of the area answer carry another check code.
    void SetAreaBadLaterRanges(bool on) {
        std::lock_guard<std::mutex> lock(mutex_);
        badLaterRanges_ = on;
    }

    vitest::HttpReply Answer(const vitest::HttpRequestRecord& req) {
        const std::string& t = req.target;
        const std::string route = datatest::Param(t, "qt");
        std::string body;
        vitest::ResourceOptions options;
        int delay = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            delay = delay_[route];
            if (drop_[route]) {
                vitest::HttpReply r;
                r.noAnswer = true;
                return r;
            }
            if (route == "qsdata") {
                const md::Panorama* p = At(datatest::Param(t, "x"), datatest::Param(t, "y"));
                if (datatest::Param(t, "action") == "0") {
                    body = md::XYMatchAnswer(0, 0, p != nullptr ? p->id : "");
                } else if (p == nullptr) {
                    body = md::XYDesAnswer(404, xyAction_, {});
                } else {
                    body = md::XYDesAnswer(0, xyAction_, {*p});
                }
            } else if (route == "sdata") {
                std::vector<md::Panorama> found;
                for (const std::string& id : datatest::Split(datatest::Param(t, "sid"), ';')) {
                    auto it = panoramas_.find(id);
                    if (it != panoramas_.end()) found.push_back(it->second);
                }
                body = md::IdDesAnswer(0, found);
            } else if (route == "pdata" || route == "proad") {
                const std::string which = datatest::Param(t, route == "pdata" ? "pos" : "id");
                if (missing_.count(which)) {
                    vitest::HttpReply r = vitest::HttpReply::Text(404, "");
                    r.delayMs = delay;
                    return r;
                }
                md::Bytes image = spoiled_ ? md::Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}
                                  : route == "pdata" ? md::MakeJpeg(16, 8, 40)
                                                     : md::MakePng(8, 8, 4);
                body.assign(image.begin(), image.end());
            } else if (route == "qmdata") {
                body = md::AreaAnswer(0, areaCount_);
                if (badLaterRanges_) {
                    // Large enough for several ranges, whose check codes differ.
                    body.append(100000, ' ');
                    options.checkCodeFor = [](long long start) { return std::string(32, start == 0 ? 'a' : 'b'); };
                }
            } else {
                return vitest::HttpReply::Text(404, "");
            }
        }
        vitest::HttpReply r = vitest::ServeResource(req, std::make_shared<const std::string>(body), options);
        r.delayMs = delay;
        return r;
    }

    // Targets of one route's requests, first ranges only.
    std::vector<std::string> Targets(const vitest::LoopbackHttpServer& server, const std::string& route) const {
        std::vector<std::string> out;
        for (const vitest::HttpRequestRecord& r : server.Requests()) {
            if (datatest::Param(r.target, "qt") != route) continue;
            const std::string range = r.Header("Range");
            if (!range.empty() && range.rfind("bytes=0-", 0) != 0) continue;
            out.push_back(r.target);
        }
        return out;
    }

private:
    const md::Panorama* At(const std::string& x, const std::string& y) const {
        for (const auto& entry : panoramas_) {
            const md::Panorama& p = entry.second;
            if (std::to_string(p.x / 100) == x && std::to_string(p.y / 100) == y) return &p;
        }
        return nullptr;
    }

    std::mutex mutex_;
    std::map<std::string, md::Panorama> panoramas_;
    std::map<std::string, int> delay_;
    std::map<std::string, bool> drop_;
    std::set<std::string> missing_;
    bool badLaterRanges_ = false;
    int xyAction_ = 1;
    bool spoiled_ = false;
    int areaCount_ = 0;
};

}  // namespace streettest

#endif  // VI_TESTS_MAPAPP_DATA_STREETTESTSERVER_H
