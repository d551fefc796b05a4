// Registration of the map engine's components for tests, as engine start-up
// and the map's creation do it: the registry is initialised (emptying it) and
// every factory built so far is registered under its class ids.
#ifndef VI_TESTS_SUPPORT_MAPENGINE_ENGINECOMPONENTS_H
#define VI_TESTS_SUPPORT_MAPENGINE_ENGINECOMPONENTS_H

#include <vector>

#include "core/VInterface.h"

namespace vitest {

// A test's own factory for a class id of the engine.
struct ComponentOverride {
    const char* clsid;
    _tamsu_framework::VComFactoryFunc factory;
};

// Runs CVComServer::InitComServer, then registers the overrides (which so
// take their class ids) and the engine's factories. viewComponents false
// leaves out the map view's components that the view test doubles stand in
// for (the data engine and the style engine). Answers false when a registration other than one
// an override took failed.
bool RegisterEngineComponents(const std::vector<ComponentOverride>& overrides = {}, bool viewComponents = true);

}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_MAPENGINE_ENGINECOMPONENTS_H
