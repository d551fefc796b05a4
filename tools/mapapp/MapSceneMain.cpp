// The map scenes' process: the real map control over the real data engine,
// the synthetic city served by the map data servers' stand-in on loopback
// (VI_SERVER_ADDRESS), the city's styles, on a 480 x 800 GL ES 1.1 pbuffer.
// Its own VM carries the engine's messages, which are delivered on this
// (the GL) thread between frames. Each view is drawn until the map says it
// is idle (39, 0, 0) or a frame bound passes, and its last frame is written
// with SaveScreenToLocal into the output folder.
// The scenes register themselves (MapScene.h) in source files of their own.
// Arguments: output folder, then optionally a scene's name (default all)
// and the frame bound per view (default 600).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "JvmEnvironment.h"
#include "MapDataServer.h"
#include "MapScene.h"
#include "PostedMessages.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s output-folder [scene] [frame-bound]\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    const std::string which = argc > 2 ? argv[2] : "";
    const int bound = argc > 3 ? std::atoi(argv[3]) : 600;
    vitest::MapDataServer server;
    if (!server.Start()) {
        std::fprintf(stderr, "cannot start the map data server\n");
        return 1;
    }
    // Read by the engine at its first use of the address table.
    setenv("VI_SERVER_ADDRESS", server.Server().Url("").c_str(), 1);
    setenv("VI_LONGLINK_ADDRESS", "127.0.0.1:1", 1);
    if (!vitest::startVm()) return 1;
    int status = 0;
    {
        vitest::PostedMessages messages;
        if (!messages.Started()) {
            std::fprintf(stderr, "the engine's messages did not start\n");
            return 1;
        }
        mapapp::Scene scene(out, bound > 0 ? bound : 600);
        if (!scene.Start()) return 1;
        status = mapapp::RunScenes(scene, which) ? 0 : 1;
    }
    std::printf("tile requests the map data server answered: %d, indoor: %d, traffic: %d, events: %d\n",
                server.RequestsFor("vUnit"), server.RequestsFor("idm"), server.RequestsFor("vtra"),
                server.RequestsFor("etra"));
    server.Stop();
    return status;
}
