#include "SimDrive.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "GeolocationTestSupport.h"
#include "geolocation/GLGPSTrack.h"
#include "navi_control/NaviEngineControl.h"
#include "util/CoordTransform.h"
#include "util/GeoMath.h"

namespace vitest {

namespace {

using Sync = std::chrono::steady_clock;
const double kPi = 3.14159265358979323846;

// Streets of the city by their place in city map units (see SyntheticCity):
// main streets every 1174 units from 600, side streets half-way between.
constexpr int32_t kMain0 = 600;
constexpr int32_t kMainStep = 1174;
constexpr int32_t Main(int i) { return kMain0 + i * kMainStep; }
constexpr int32_t Side(int i) { return Main(i) + kMainStep / 2; }

// City map units (relative to the city's corner) as GCJ-02 degrees.
ShapePoint Gcj(double x, double y) {
    double lon = 0, lat = 0;
    if (coordtrans("kq09mc", "gcj02ll", ::mapdata::SyntheticCity::kLeft + x, ::mapdata::SyntheticCity::kBottom + y, lon,
                   lat) != 0)
        throw std::runtime_error("city point outside the transform's area");
    return {lon, lat};
}

double Metres(ShapePoint a, ShapePoint b) {
    return navi::CGeoMath::Geo_EarthDistance(navi::_NE_Pos_t{a.x, a.y}, navi::_NE_Pos_t{b.x, b.y});
}

// Degrees clockwise from north from a to b.
double Bearing(ShapePoint a, ShapePoint b) {
    const double east = (b.x - a.x) * std::cos((a.y + b.y) / 2 * kPi / 180);
    double deg = std::atan2(east, b.y - a.y) * 180 / kPi;
    return deg < 0 ? deg + 360 : deg;
}

// The name of the street running north-south (or east-west) at a city
// coordinate.
const std::u16string& StreetAt(const ::mapdata::SyntheticCity& city, bool northSouth, int32_t at) {
    for (const ::mapdata::CityStreet& s : city.Streets()) {
        if (s.mapLine.size() < 2) continue;
        const bool ns = s.mapLine.front().first == s.mapLine.back().first;
        const int32_t pos = ns ? s.mapLine.front().first - ::mapdata::SyntheticCity::kLeft
                               : s.mapLine.front().second - ::mapdata::SyntheticCity::kBottom;
        if (ns == northSouth && pos == at) return s.name;
    }
    throw std::runtime_error("no street there");
}

// A point of a straight street piece in city units.
struct Unit {
    double x, y;
};

// A place along a step where a link must end: metres from the step's start,
// and whether a street crosses there.
struct Cut {
    double metres;
    bool cross;
};

// A step along the straight piece from a to b: links of at most 100 m, ending
// at every cut (a crossing link end says so), the last at b (a crossing when
// endCross). firstLink receives, per cut, the index of the link starting there.
StepAnswerSpec StreetStep(const std::u16string& name, Unit a, Unit b, const std::vector<Cut>& cuts, bool endCross,
                          int turn, std::vector<int>* firstLink = nullptr) {
    StepAnswerSpec step;
    step.roadName = ::mapdata::Utf8(name);
    step.turn = turn;
    const double total = Metres(Gcj(a.x, a.y), Gcj(b.x, b.y));
    auto at = [&](double m) { return Gcj(a.x + (b.x - a.x) * m / total, a.y + (b.y - a.y) * m / total); };
    std::vector<Cut> all = cuts;
    all.push_back({total, endCross});
    double from = 0;
    for (const Cut& cut : all) {
        if (firstLink != nullptr && &cut != &all.back()) firstLink->push_back(0);
        const int pieces = std::max(1, static_cast<int>(std::ceil((cut.metres - from) / 100.0 - 1e-9)));
        for (int k = 0; k < pieces; ++k) {
            const double m0 = from + (cut.metres - from) * k / pieces;
            const double m1 = from + (cut.metres - from) * (k + 1) / pieces;
            LinkAnswerSpec link;
            link.points = {at(m0), at(m1)};
            link.length = Metres(link.points[0], link.points[1]);
            link.out = (k + 1 == pieces && cut.cross) ? 1 : 0;
            step.links.push_back(link);
        }
        if (firstLink != nullptr && &cut != &all.back()) firstLink->back() = static_cast<int>(step.links.size());
        from = cut.metres;
    }
    step.duration = static_cast<int>(total / SimDrive::kSpeed) + 1;
    return step;
}

// The fixed generator of the track's noise (a 31-bit linear congruential
// sequence), uniform in [0, 1).
class Noise {
public:
    explicit Noise(uint32_t seed) : m_state(seed) {}
    double Next() {
        m_state = (m_state * 1103515245u + 12345u) & 0x7FFFFFFFu;
        return (m_state >> 8) / static_cast<double>(1u << 23);
    }

private:
    uint32_t m_state;
};

}  // namespace

SimDrive::SimDrive(const ::mapdata::SyntheticCity& city, uint32_t seed) {
    // Streets: A and C two east-west main streets one apart, B the
    // north-south main street between the turns, J's street the next one east
    // of B; route B goes round the block south-east of J.
    const double yA = Main(4), yC = Main(3), xB = Main(1), xJ = Main(2);
    const double yBack = Side(2), xBack = Side(2);
    m_names = {StreetAt(city, false, Main(4)), StreetAt(city, true, Main(1)),  StreetAt(city, false, Main(3)),
               StreetAt(city, true, Main(2)),  StreetAt(city, false, Side(2)), StreetAt(city, true, Side(2))};

    // Ground metres per city unit here, to place the start 900 m before T1
    // and the destination 750 m past J.
    const double perUnit = Metres(Gcj(xB - 1000, yA), Gcj(xB, yA)) / 1000.0;
    const Unit start{xB - 900.0 / perUnit, yA}, t1{xB, yA}, t2{xB, yC}, j{xJ, yC};
    const Unit dest{xJ + 750.0 / perUnit, yC};
    const double sideOnA = Metres(Gcj(start.x, yA), Gcj(Side(0), yA));
    const double sideOnB = Metres(Gcj(xB, yA), Gcj(xB, Side(3)));
    const double sideOnC = Metres(Gcj(xB, yC), Gcj(Side(1), yC));
    const double t2ToJ = Metres(Gcj(t2.x, t2.y), Gcj(j.x, j.y));

    m_marks.turn1 = Metres(Gcj(start.x, start.y), Gcj(t1.x, t1.y));
    m_marks.camera = m_marks.turn1 + 400;
    m_marks.turn2 = m_marks.turn1 + Metres(Gcj(t1.x, t1.y), Gcj(t2.x, t2.y));
    m_marks.via = m_marks.turn2 + 290;
    m_marks.tunnelBegin = m_marks.turn2 + 480;
    m_marks.tunnelEnd = m_marks.turn2 + 600;
    m_marks.gapBegin = m_marks.turn2 + 700;
    m_marks.junction = m_marks.turn2 + t2ToJ;
    const double viaX = xB + 290.0 / perUnit;
    m_marks.destination = m_marks.via + Metres(Gcj(viaX, yC), Gcj(dest.x, dest.y));

    // The plan: leg one to the via point, leg two to the destination.
    StepAnswerSpec a = StreetStep(m_names[0], start, t1, {{sideOnA, true}}, true, 3);
    std::vector<int> onB;
    StepAnswerSpec b = StreetStep(m_names[1], t1, t2, {{400, false}, {sideOnB, true}}, true, 7, &onB);
    GuideAnswerSpec camera;
    camera.type = 1;
    camera.linkIdx = std::to_string(onB[0]);
    camera.subtype = 1;
    camera.hasSpeed = true;
    camera.speed = 60;
    camera.point = b.links[onB[0]].points[0];
    GuideAnswerSpec lanes;
    lanes.type = 2;
    lanes.linkIdx = std::to_string(b.links.size() - 1);
    lanes.geoIdx = 1;
    lanes.laneNum = 4;
    lanes.laneoLow = 0x8222;
    b.guides = {camera, lanes};
    GraphAnswerSpec graph;
    graph.type = 1;
    graph.patten = "bg_t2";
    graph.arrow = "ar_t2";
    graph.admin = "testcity";
    b.graphs = {graph};
    StepAnswerSpec c0 = StreetStep(m_names[2], t2, {viaX, yC}, {}, false, 0);
    LegAnswerSpec leg0;
    leg0.hasEndDirection = true;
    leg0.endDirection = 2;
    leg0.steps = {a, b, c0};

    std::vector<int> onC;
    const double fromVia = 290;
    StepAnswerSpec c1 = StreetStep(m_names[2], {viaX, yC}, dest,
                                   {{sideOnC - fromVia, true},
                                    {480 - fromVia, false},
                                    {600 - fromVia, false},
                                    {t2ToJ - fromVia, true},
                                    {Metres(Gcj(xB, yC), Gcj(xBack, yC)) - fromVia, true}},
                                   false, 0, &onC);
    GuideAnswerSpec tunnel;
    tunnel.type = 6;
    tunnel.linkIdx = std::to_string(onC[1]) + "," + std::to_string(onC[2] - 1);
    tunnel.specialAttr = 0x8000;
    c1.guides = {tunnel};
    LegAnswerSpec leg1;
    leg1.hasEndDirection = true;
    leg1.endDirection = 2;
    leg1.steps = {c1};
    m_plan.wps = {Gcj(start.x, start.y), Gcj(viaX, yC), Gcj(dest.x, dest.y)};
    m_plan.legs = {leg0, leg1};

    // Route B: on from J down the street turned into, left, left again and
    // right into C to the destination.
    LegAnswerSpec back;
    back.hasEndDirection = true;
    back.endDirection = 2;
    back.steps = {StreetStep(m_names[3], j, {xJ, yBack}, {}, true, 7),
                  StreetStep(m_names[4], {xJ, yBack}, {xBack, yBack}, {}, true, 7),
                  StreetStep(m_names[5], {xBack, yBack}, {xBack, yC}, {}, true, 3),
                  StreetStep(m_names[2], {xBack, yC}, dest, {}, false, 0)};
    m_routeB.wps = {Gcj(j.x, j.y), Gcj(dest.x, dest.y)};
    m_routeB.legs = {back};

    // The driven path: the plan to J, then route B.
    for (Unit u : {start, t1, t2, j, Unit{xJ, yBack}, Unit{xBack, yBack}, Unit{xBack, yC}, dest})
        m_path.push_back(Gcj(u.x, u.y));
    m_pathMetres = {0};
    for (size_t i = 1; i < m_path.size(); ++i)
        m_pathMetres.push_back(m_pathMetres.back() + Metres(m_path[i - 1], m_path[i]));

    // A fix a second along the path, moved up to 5 m and turned up to 5
    // degrees by the seeded noise; none in the tunnel and for kGapSeconds
    // from the gap's start.
    Noise noise(seed);
    m_seconds = static_cast<int>(m_pathMetres.back() / kSpeed) + 1;
    m_gapFirstSecond = static_cast<int>(std::ceil(m_marks.gapBegin / kSpeed));
    for (int s = 0; s < m_seconds; ++s) {
        const double along = std::min(MetresAt(s), m_pathMetres.back());
        size_t seg = 1;
        while (seg + 1 < m_path.size() && m_pathMetres[seg] < along) ++seg;
        const ShapePoint p0 = m_path[seg - 1], p1 = m_path[seg];
        const double t = (along - m_pathMetres[seg - 1]) / (m_pathMetres[seg] - m_pathMetres[seg - 1]);
        const double bearing = Bearing(p0, p1);
        const double r = 5 * noise.Next(), dir = 2 * kPi * noise.Next(), turn = 10 * noise.Next() - 5;
        navi::_NE_GPS_Pos_t fix;
        std::memset(&fix, 0, sizeof fix);
        const ShapePoint on = {p0.x + (p1.x - p0.x) * t, p0.y + (p1.y - p0.y) * t};
        const double perLat = 110574.0, perLon = 111320.0 * std::cos(on.y * kPi / 180);
        const ShapePoint noisy = {on.x + r * std::sin(dir) / perLon, on.y + r * std::cos(dir) / perLat};
        if (coordtrans("gcj02ll", "wgs84ll", noisy.x, noisy.y, fix.stPos.x, fix.stPos.y) != 0)
            throw std::runtime_error("track point outside the transform's area");
        fix.fSpeed = static_cast<float>(kSpeed);
        fix.fAngle = static_cast<float>(std::fmod(bearing + turn + 360, 360));
        fix.fHPrecision = 5;
        fix.fVPrecision = 8;
        fix.unTickCount = kFirstTick + 1000u * static_cast<uint32_t>(s);
        fix.nDRType = 2;
        if (IsSilent(s)) fix.unTickCount = 0;
        m_fixes.push_back(fix);
        // Samples through the silent seconds, from two seconds before (the
        // reckoner restarts on a fix with samples running, and steps by the
        // time since the last sample) to the second after.
        if (s > 0 && (IsSilent(s - 1) || IsSilent(s) || IsSilent(s + 1) || IsSilent(s + 2))) {
            for (int k = 1; k <= 10; ++k)
                m_samples.push_back(GravityOnly(bearing, kFirstTick + 1000u * static_cast<uint32_t>(s - 1) + 100u * k));
        }
    }
}

bool SimDrive::IsSilent(int second) const {
    const double at = MetresAt(second);
    if (at >= m_marks.tunnelBegin && at < m_marks.tunnelEnd) return true;
    return second >= m_gapFirstSecond && second < m_gapFirstSecond + kGapSeconds;
}

void SimDrive::Serve(RoutePlanServer& server) const {
    const std::string plan = PlanAnswer(), routeB = RouteBAnswer();
    server.SetAnswer([plan, routeB](const std::map<std::string, std::string>& keys, const HttpRequestRecord&) {
        return HttpReply::Text(200, keys.count("yawdist") != 0 ? routeB : plan);
    });
}

std::string SimDrive::TrackText() const {
    std::string text;
    char line[256];
    // The date of every line: the day the drive is set on.
    const char* date = "2026:12:11:9:0:0";
    std::snprintf(line, sizeof line, "3,8,%s,%u\r\n", date, kFirstTick);
    text += line;
    for (const navi::_NE_GPS_Pos_t& f : m_fixes) {
        if (f.unTickCount == 0) continue;
        std::snprintf(line, sizeof line, "2,%.6f,%.6f,%.6f,%.6f,%.6f,%s,%.6f,%u,0\r\n", f.stPos.x, f.stPos.y,
                      static_cast<double>(f.fSpeed), static_cast<double>(f.fAngle), static_cast<double>(f.fHPrecision),
                      date, static_cast<double>(f.fVPrecision), f.unTickCount);
        text += line;
    }
    return text;
}

bool SimDrive::WriteTrack(const std::string& path) const {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const std::string text = TrackText();
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

int SimDrive::FeedTrack(navi::CNaviEngineControl& engine, const std::string& path, const Feed& feed) const {
    // The track as the engine's reader gives it: fixes in GCJ-02.
    navi::CGLGPSTrack track(0);
    std::vector<unsigned short> wide(path.begin(), path.end());
    wide.push_back(0);
    if (track.SetPathFileName(wide.data()) != 1) return -1;
    std::vector<navi::_NE_GPS_Pos_t> fixes;
    for (;;) {
        navi::_GL_GPS_Track_Item_t item;
        int end = 0;
        const int got = track.GetRecord(&item, &end, 0);
        if (got == 1 && end != 0) break;
        if (got == 1 && item.nType == navi::GL_TRACK_ITEM_FIX) {
            item.stFix.unTickCount = item.unTickCount;
            fixes.push_back(item.stFix);
        }
    }
    track.StopRecord();
    if (fixes.empty()) return -1;

    navi::CGeoLocationControl& geo = engine.GeoLocation();
    const auto waitFor = [&](const std::function<bool()>& done) {
        const Sync::time_point limit = Sync::now() + std::chrono::milliseconds(feed.stallMs);
        while (!done()) {
            if (Sync::now() > limit) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    };
    size_t next = 0, sample = 0;
    const uint32_t first = fixes.front().unTickCount, last = fixes.back().unTickCount;
    int second = 0;
    for (uint32_t tick = first; tick - first <= last - first; tick += 1000, ++second) {
        for (; sample < m_samples.size() && m_samples[sample].unTickCount <= tick; ++sample) {
            if (m_samples[sample].unTickCount + 1000 <= tick) continue;  // before the track
            feed.setClock(m_samples[sample].unTickCount);
            engine.TriggerSensorInfo(m_samples[sample]);
        }
        feed.setClock(tick);
        // A pass already under way may miss this input; the next one to
        // begin sees it.
        const unsigned int begun = geo.GetPassesBegun();
        if (next < fixes.size() && fixes[next].unTickCount == tick) {
            navi::_NE_GPS_Pos_t fix = fixes[next++];
            fix.nDRType = 2;  // a receiver's fix, as the bridge marks it
            engine.TriggerGPSPosChange(fix);
        } else {
            geo.Wake();
        }
        if (!waitFor([&] { return static_cast<int>(geo.GetPassCount() - begun) > 0; })) return -1;
        if (!waitFor([&] { return !engine.IsBusy() && !engine.IsBusy(); })) return -1;
        if (feed.hold && !waitFor([&] { return !feed.hold() && !engine.IsBusy(); })) return -1;
        if (feed.onSecond) feed.onSecond(second);
    }
    return second;
}

}  // namespace vitest
