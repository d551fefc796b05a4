// Registration of the map engine's components for tests, as engine start-up
// and the map's creation do it: the registry is initialised (emptying it) and
// every factory built so far is registered under its class ids.
#ifndef VI_TESTS_SUPPORT_MAPENGINE_ENGINECOMPONENTS_H
#define VI_TESTS_SUPPORT_MAPENGINE_ENGINECOMPONENTS_H

namespace vitest {

// Runs CVComServer::InitComServer, then registers the engine's factories.
// Answers false when a registration failed.
bool RegisterEngineComponents();

}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_MAPENGINE_ENGINECOMPONENTS_H
