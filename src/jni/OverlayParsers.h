// The overlay parsers of the extension layers: each turns one JSON answer the
// Java application supplies (search results, routes, favourites, bus lines,
// geocoding, a measured distance, the location, the compass) into the element
// list the map view's overlay layers draw: out's "dataset", one bundle per
// element ("ty", "nst", "fst", "of", "in", "tx", "ud", "geo", "dir", "align").
//
// JNI_ReqLayerData (JNIBaseMap.h) picks the parser by the data type Java
// answers. Every parser answers 1 when it wrote its result into out and 0
// otherwise, leaving out as it was: JSON that cannot be read, a result type
// of another answer, an index outside the answer's arrays. Missing strings
// are left out of an element, missing numbers read as 0; every array is read
// only within its length, so any text is safe input.
//
// Concurrency: the parsers run on the map load thread; ParseITSRouteOverlay
// keeps the last routes it saw (mRouteBundle) and is called from that thread
// alone.
#ifndef JNI_OVERLAYPARSERS_H
#define JNI_OVERLAYPARSERS_H

#include "com/util/VBundle.h"
#include "vos/VString.h"

using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;

// The "routes" of the last traffic-route answer that carried them.
extern CVBundle mRouteBundle;

// Location and compass: out becomes the JSON read as a bundle. The location
// answer counts only with both "type" and "data".
int ParaseLocationOverlay(CVBundle& out, const CVString& json);
int ParseCompassOverlay(CVBundle& out, const CVString& json);

// A route by "result_type": 14 bus (the route at param's "routeIndex"), 20
// car, 31 foot; 0 for other answers and for a bus route index outside
// "routes".
int ParseRouteOverlay(CVBundle& out, const CVString& json, const CVBundle& param);
// Car and foot routes are drawn alike: start, turns, end, one path per step.
int ParseCarRouteData(CVBundle& out, const CVString& json);
int ParseFootRouteData(CVBundle& out, const CVString& json);
// A bus route: start, boarding and alighting stops, the arrival, the end,
// the walks and rides of more than 10 m.
int ParseBusRouteData(CVBundle& out, const CVString& json, int routeIndex);
// A car route coloured by traffic: the car route's points, then each step's
// path cut into pieces of its traffic status. An answer without "routes"
// reuses the routes of the last one that had them.
int ParseITSRouteOverlay(CVBundle& out, const CVString& json);
// Search results: one address, or the POIs (param "accFlag" 1 keeps only
// the accurate ones) and the search centre ("centerX", "centerY").
int ParsePoiOverlay(CVBundle& out, const CVString& json, const CVBundle& param);
// The first "favpoinum" favourites, those not being deleted.
int ParseFavOverlay(CVBundle& out, const CVString& json);
// Background POIs of grouped answers.
int ParsePoiBKGOverlay(CVBundle& out, const CVString& json);
// Bus lines with their stations.
int ParseBusLineOverlay(CVBundle& out, const CVString& json);
// One reverse-geocoding place, by param's "rgcType" and "rgcIndex".
int ParseRGCOverlay(CVBundle& out, const CVString& json, const CVBundle& param);
// The measured points and the line through them; always 1 (an unreadable
// answer gives an empty "dataset").
int ParseCalDisOverlay(CVBundle& out, const CVString& json);

#endif  // JNI_OVERLAYPARSERS_H
