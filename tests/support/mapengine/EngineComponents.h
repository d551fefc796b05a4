// Registration of the map engine's components for tests, as engine start-up
// and the map's creation do it: the registry is initialised (emptying it) and
// every factory built so far is registered under its class ids.
#ifndef VI_TESTS_SUPPORT_MAPENGINE_ENGINECOMPONENTS_H
#define VI_TESTS_SUPPORT_MAPENGINE_ENGINECOMPONENTS_H

namespace vitest {

// Runs CVComServer::InitComServer, then registers the engine's factories.
// viewComponents false leaves out the map view's components that the view
// test doubles stand in for (the style engine). Answers false when a
// registration failed.
bool RegisterEngineComponents(bool viewComponents = true);

}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_MAPENGINE_ENGINECOMPONENTS_H
