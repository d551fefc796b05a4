// A route through the synthetic city, as the route-plan server would answer
// it: from the west end of the first east-west main street, a turn onto a
// north-south main street, a turn onto the next east-west main street, and
// on to the destination. The steps carry the streets' names, a lane guide
// before the first turn, a speed camera on the second street, and the answer
// carries traffic sections. Tests and benchmarks that plan "the city route"
// use this one.
#ifndef VI_TESTS_SUPPORT_NAVI_CITYROUTE_H
#define VI_TESTS_SUPPORT_NAVI_CITYROUTE_H

#include <string>
#include <vector>

#include "RouteAnswerWriter.h"
#include "SyntheticCity.h"

namespace vitest {

class CityRoute {
public:
    explicit CityRoute(const ::mapdata::SyntheticCity& city);

    // The answer's description and its JSON text.
    const RouteAnswerSpec& Spec() const { return m_spec; }
    std::string Answer() const { return RouteAnswerWriter::Write(m_spec); }
    // Start and destination (longitude, latitude) and the start's street.
    ShapePoint Start() const { return m_spec.wps.front(); }
    ShapePoint Destination() const { return m_spec.wps.back(); }
    const std::u16string& StartStreet() const { return m_names.front(); }
    // The street of every step, in order.
    const std::vector<std::u16string>& StepStreets() const { return m_names; }
    // Every point of every link, in order (a link's first point repeats the
    // previous link's last), as the route-shape message carries them.
    std::vector<ShapePoint> Points() const;

private:
    RouteAnswerSpec m_spec;
    std::vector<std::u16string> m_names;
};

}  // namespace vitest

#endif
