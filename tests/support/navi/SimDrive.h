// A simulated drive through the synthetic city, for the engine's end-to-end
// tests, its benchmark and the demo: a planned route of two legs on the
// city's streets (a right turn, a left turn, a via point, a speed camera, a
// tunnel, then a junction passed straight before the destination), the
// re-route answer for a driver who turns off at that junction, a GPS track
// file of that drive (WGS-84, a fix a second, seeded noise, no fixes in the
// tunnel nor during a short gap on open road) with the sensor samples that
// bridge the silent seconds, and a feeder that hands it all to a running
// engine faster than real time on the engine's clock.
//
// The streets' names are Chinese characters only, so prompts speak them as
// they stand. Not thread-safe; the data is fixed once constructed.
#ifndef VI_TESTS_SUPPORT_NAVI_SIMDRIVE_H
#define VI_TESTS_SUPPORT_NAVI_SIMDRIVE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "RouteAnswerWriter.h"
#include "RoutePlanServer.h"
#include "SyntheticCity.h"
#include "map_match/MapMatchDefine.h"

namespace navi {
class CNaviEngineControl;
}

namespace vitest {

class SimDrive {
public:
    // Ground metres of the plan's landmarks, from the start along the route.
    struct Marks {
        double turn1;        // right turn from A into B
        double camera;       // speed camera on B
        double turn2;        // left turn from B into C
        double via;          // end of the first leg
        double tunnelBegin;  // tunnel on C
        double tunnelEnd;
        double gapBegin;     // first metre of the silent stretch on open road
        double junction;     // J: C crosses a street, passed straight by the plan
        double destination;  // end of the plan
    };
    // Drive speed and the engine clock's tick at the first fix.
    static constexpr double kSpeed = 12.0;
    static constexpr uint32_t kFirstTick = 100000;
    static constexpr int kGapSeconds = 8;

    explicit SimDrive(const ::mapdata::SyntheticCity& city, uint32_t seed = 49);

    // The plan (two legs, end direction 2 on each) and route B (one leg from
    // the street right of J back to the destination), with their texts.
    const RouteAnswerSpec& Plan() const { return m_plan; }
    const RouteAnswerSpec& RouteB() const { return m_routeB; }
    std::string PlanAnswer() const { return RouteAnswerWriter::Write(m_plan); }
    std::string RouteBAnswer() const { return RouteAnswerWriter::Write(m_routeB); }
    const Marks& GetMarks() const { return m_marks; }
    // GCJ-02 start and destination.
    ShapePoint Start() const { return m_plan.wps.front(); }
    ShapePoint Destination() const { return m_plan.wps.back(); }
    // Road names A, B, C of the plan and the street turned into at J.
    const std::u16string& RoadA() const { return m_names[0]; }
    const std::u16string& RoadB() const { return m_names[1]; }
    const std::u16string& RoadC() const { return m_names[2]; }
    const std::u16string& WrongStreet() const { return m_names[3]; }
    // Route B's streets after the wrong one: the first and second turned into.
    std::vector<std::u16string> BackStreets() const { return {m_names[4], m_names[5]}; }
    // The prompts the drive hears, in order: the plan, guidance, the two
    // turns, the camera, the via point, the tunnel, the re-route, route B's
    // three turns and the arrival.
    std::vector<std::u16string> Prompts() const;

    // Answers route requests on server: those whose query holds "yawdist"
    // with route B, every other with the plan.
    void Serve(RoutePlanServer& server) const;

    // The track file's text: a status line, then a fix line a second
    // ("2,lon,lat,speed,angle,hprec,Y:M:D:h:m:s,vprec,tick,extra", CR LF),
    // ticks kFirstTick + 1000 per second.
    std::string TrackText() const;
    // Writes TrackText to path; false when it cannot.
    bool WriteTrack(const std::string& path) const;
    // Gravity-only samples every 100 ms through the silent seconds, azimuth
    // the road's bearing, in tick order.
    const std::vector<navi::_NE_Sensor_Info_t>& Samples() const { return m_samples; }
    // The driven path (GCJ-02): the plan to J, then route B.
    const std::vector<ShapePoint>& Path() const { return m_path; }
    // The drive's seconds (0 at the first fix) without a fix.
    bool IsSilent(int second) const;
    int Seconds() const { return m_seconds; }
    // Ground metres driven at a second.
    double MetresAt(int second) const { return kSpeed * second; }

    // Feeds the track file at path to a started engine whose clock the
    // caller moves through setClock: per second the samples due, then the
    // fix (DR type 2, through TriggerGPSPosChange) or, when silent, a wake-up
    // of the geolocation thread; after each it waits until the geolocation
    // thread has fetched and the engine has handled what was posted, and
    // while hold() answers true (a re-route on its way, say). onSecond, when
    // set, runs after each second. The seconds fed, or -1 when the track
    // cannot be read or the engine stalls.
    struct Feed {
        std::function<void(uint32_t tick)> setClock;
        std::function<bool()> hold;
        std::function<void(int second)> onSecond;
        int stallMs = 10000;  // longest wait for one step
    };
    int FeedTrack(navi::CNaviEngineControl& engine, const std::string& path, const Feed& feed) const;

private:
    RouteAnswerSpec m_plan;
    RouteAnswerSpec m_routeB;
    Marks m_marks{};
    std::vector<std::u16string> m_names;  // A, B, C, J's street, route B's two back streets
    // The driven path in GCJ-02 and the ground metres at each of its points.
    std::vector<ShapePoint> m_path;
    std::vector<double> m_pathMetres;
    std::vector<navi::_NE_GPS_Pos_t> m_fixes;  // one a second, WGS-84; tick 0 when silent
    std::vector<navi::_NE_Sensor_Info_t> m_samples;
    int m_seconds = 0;
    int m_gapFirstSecond = 0;
};

}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_NAVI_SIMDRIVE_H
