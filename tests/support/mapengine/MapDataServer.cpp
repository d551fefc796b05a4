/*
 * Routes each request by its target to an answer builder, then applies the configured range,
 * delay, piece and drop behaviour to the body. Answer classifies the request with RouteOf and
 * records the target under its route and per URL. It then builds the body from the synthetic city,
 * street view, version checks, offline packages or traffic writers, and hands it to ServeResource.
 * The setters' atomics are read per request without the mutex; the mutex guards the missing
 * satellite tiles and the request records that test queries read.
 */
#include "MapDataServer.h"

#include <cstdlib>
#include <sstream>

#include "MapDataOffline.h"
#include "MapDataTraffic.h"
#include "MapDataVersions.h"
#include "MapDataWriter.h"
#include "RelayedUrl.h"
#include "StreetViewCity.h"
#include "SyntheticCity.h"

namespace vitest {

namespace md = vitest::mapdata;

namespace {

// Empty input gives no items, and "a,,b" keeps the empty middle item. A trailing comma adds no
// item, because getline stops at the end.
std::vector<std::string> SplitList(const std::string& s) {
    std::vector<std::string> out;
    if (s.empty()) return out;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, ',')) out.push_back(item);
    return out;
}

std::string Str(const md::Bytes& b) { return std::string(b.begin(), b.end()); }

const StreetViewCity& StreetView() {
    static const StreetViewCity city;
    return city;
}

}  // namespace

MapDataServer::MapDataServer() : city_(new ::mapdata::SyntheticCity) {}

MapDataServer::~MapDataServer() { Stop(); }

bool MapDataServer::Start() {
    return server_.Start([this](const HttpRequestRecord& req) { return Answer(req); });
}

void MapDataServer::Stop() { server_.Stop(); }

void MapDataServer::SetSatelliteMissing(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    missing_.insert(text);
}

// A match counts only right after '?' or '&', so "c=" inside "qc=" is skipped and a match at
// position 0 never counts. The value runs to the next '&': "/?qt=vUnit&c=1_2,3_4&v=1" with "c"
// gives "1_2,3_4".
std::string MapDataServer::Param(const std::string& target, const std::string& name) {
    const std::string key = name + "=";
    size_t at = 0;
    while ((at = target.find(key, at)) != std::string::npos) {
        if (at > 0 && (target[at - 1] == '?' || target[at - 1] == '&')) {
            const size_t start = at + key.size();
            const size_t end = target.find('&', start);
            return target.substr(start, end == std::string::npos ? std::string::npos : end - start);
        }
        at += key.size();
    }
    return std::string();
}

std::string MapDataServer::Relayed(const std::string& target) {
    if (target.compare(0, 12, "/?qt=rg&url=") != 0) return std::string();
    return PercentDecode(Param(target, "url"));
}

// The checks run in this order, so a target that matches an earlier one never reaches a later one.
// A relayed target is "sat" only when its inner URL asks for "type=rawsate".
std::string MapDataServer::RouteOf(const HttpRequestRecord& req) {
    if (IsVersionCheck(req.target)) return "ver";
    if (IsOfflinePackageRequest(req.target)) return "city";
    if (StreetViewCity::Handles(req.target)) return "street";
    const std::string inner = Relayed(req.target);
    if (!inner.empty()) return inner.find("type=rawsate") != std::string::npos ? "sat" : "other";
    const std::string qt = Param(req.target, "qt");
    if (qt == "vUnit") return req.target.find("/idmap/") != std::string::npos ? "idm" : "vUnit";
    if (qt == "vBak" || qt == "vLab") return qt;
    if (qt == "vtra" || qt == "etra") return qt;
    return "other";
}

bool MapDataServer::Handles(const HttpRequestRecord& req) { return RouteOf(req) != "other"; }

std::string MapDataServer::TileAnswer(const std::string& route, const std::string& target) const {
    const std::vector<std::string> texts = SplitList(Param(target, "c"));
    const std::vector<std::string> held = SplitList(Param(target, "v"));
    // vUnit and indoor tiles are looked up at version 1000, vBak and vLab at 2000.
    const int version = route == "vUnit" || route == "idm" ? 1000 : 2000;
    std::vector<md::PackageEntry> entries;
    for (size_t i = 0; i < texts.size(); ++i) {
        md::Bytes record;
        const bool found = route == "idm" ? city_->StoredIndoorTile(texts[i], kDataVersion, record)
                                          : city_->StoredTile(texts[i], version, record);
        // A missing tile is empty whatever the client holds, because the stored-tile test comes
        // before the held-version comparison. With c "1_2,9_9" and v "1", a stored 1_2 held at
        // kDataVersion 1 gives the unchanged entry, and an unstored 9_9 gives the empty entry.
        if (!found) {
            entries.push_back(md::EmptyEntry());
        } else if (i < held.size() && std::atoi(held[i].c_str()) == kDataVersion) {
            entries.push_back(md::UnchangedEntry());
        } else {
            entries.push_back(md::Entry(record));
        }
    }
    return Str(md::ResponsePackage(entries));
}

std::string MapDataServer::SatelliteAnswer(const std::string& inner) const {
    std::vector<md::SatelliteEntry> entries;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& text : SplitList(Param(inner, "c"))) {
        if (missing_.count(text) != 0) {
            entries.push_back(md::SatelliteNone());
            continue;
        }
        // The shade follows column and row so that neighbouring tiles differ: "3_5" gives (21 +
        // 65) & 0x3F = 22. A text without '_' has row 0.
        const int col = std::atoi(text.c_str());
        const size_t bar = text.find('_');
        const int row = bar == std::string::npos ? 0 : std::atoi(text.c_str() + bar + 1);
        entries.push_back(md::SatelliteImage(md::MakeJpeg(8, 8, static_cast<uint8_t>((col * 7 + row * 13) & 0x3F))));
    }
    return Str(md::SatelliteAnswer(entries));
}

HttpReply MapDataServer::Answer(const HttpRequestRecord& req) {
    const std::string route = RouteOf(req);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The target is recorded before the 404 and the drop, so unknown and dropped requests are
        // counted too.
        targets_[route].push_back(req.target);
        perUrl_[req.target] += 1;
    }
    if (route == "other") return HttpReply::Text(404, "unknown");
    if (dropLeft_.load() > 0) {
        dropLeft_ -= 1;
        HttpReply dropped;
        dropped.noAnswer = true;
        return dropped;
    }
    std::string body;
    if (route == "ver") {
        body = VersionAnswer(req.target);
    } else if (route == "city") {
        const std::shared_ptr<const std::string> package = OfflinePackageFor(req.target);
        if (package == nullptr) return HttpReply::Text(404, "");
        body = *package;
    } else if (route == "street") {
        if (!StreetView().Answer(req.target, body)) return HttpReply::Text(404, "");
    } else if (route == "vtra") {
        body = CityTrafficPackage(*city_, req.target);
    } else if (route == "etra") {
        body = CityTrafficEventAnswer(*city_, req.target);
    } else {
        body = route == "sat" ? SatelliteAnswer(Relayed(req.target)) : TileAnswer(route, req.target);
    }
    ResourceOptions options;
    options.honourRange = !ignoreRange_.load();
    HttpReply reply = ServeResource(req, std::make_shared<const std::string>(body), options);
    reply.delayMs = delayMs_.load();
    const int pieces = pieces_.load();
    if (pieces > 0) {
        // The +1 keeps each piece non-empty and the piece count at most n: a 1000-byte body with n
        // 3 gives 334-byte pieces.
        reply.trickleBytes = reply.BodySize() / static_cast<size_t>(pieces) + 1;
        reply.trickleDelayMs = 50;
    }
    return reply;
}

// find is used rather than operator[], so asking about an unseen route adds no entry and gives 0.
int MapDataServer::RequestsFor(const std::string& route) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = targets_.find(route);
    return it == targets_.end() ? 0 : static_cast<int>(it->second.size());
}

int MapDataServer::RequestsForUrl(const std::string& target) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = perUrl_.find(target);
    return it == perUrl_.end() ? 0 : it->second;
}

std::vector<std::string> MapDataServer::Targets(const std::string& route) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = targets_.find(route);
    return it == targets_.end() ? std::vector<std::string>() : it->second;
}

}  // namespace vitest
