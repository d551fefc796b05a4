// Writes the wallpaper's scenes, textures and loading picture into the
// folder named on the command line.
#include <cstdio>
#include <string>

#include "WallpaperScenes.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    std::string error;
    if (!wallpaper::writeWallpaperData(argv[1], wallpaper::Options(), &error)) {
        std::fprintf(stderr, "wallpaper_scenegen: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
