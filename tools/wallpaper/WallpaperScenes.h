// Generator of the wallpaper's data folder: the nine POD scenes, their
// textures and the loading picture, small and made from code, carrying
// the node names, cameras, skinned nodes, frame counts, clips and
// materials that the wallpaper's scene and actors look up. Shared by the
// wallpaper's tests, its benchmark, its demo program and the build step
// that fills the folder the library reads.
#ifndef QELV_TOOLS_WALLPAPER_SCENES_H
#define QELV_TOOLS_WALLPAPER_SCENES_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace wallpaper {

// Frame counts of the scenes; the actors' clips lie within them.
constexpr uint32_t kCloseFrames = 300;      // camera path 0-270
constexpr uint32_t kButterflyFrames = 300;  // clips up to 295
constexpr uint32_t kHorseFrames = 350;      // clips up to 342
constexpr uint32_t kHorse2Frames = 200;
constexpr uint32_t kSceneFps = 30;

// Size of the loading picture, in texels.
constexpr uint32_t kLoadingWidth = 128;
constexpr uint32_t kLoadingHeight = 64;

struct Options {
    // Further mesh nodes of medium.POD with a half-transparent material,
    // which the engine defers whatever their flag: a scene that would
    // overfill the wallpaper's deferred-node array.
    uint32_t extraTranslucentNodes = 0;
    // Frames of horse.POD; fewer than the horses' clips reach shows how
    // the actors keep to a shorter file.
    uint32_t horseFrames = kHorseFrames;
};

// Every file of the folder by name ("close.POD", "grass.pvr",
// "loading.pvr" ...).
std::map<std::string, std::vector<uint8_t>> wallpaperFiles(const Options& options = Options());

// The nine scene files in the order the wallpaper loads them.
const std::vector<std::string>& sceneFileNames();

// Writes every file into directory (created with its parents when
// missing; a trailing '/' is optional). False, with the reason in error,
// when a file cannot be written.
bool writeWallpaperData(const std::string& directory, const Options& options = Options(), std::string* error = nullptr);

// Writes bytes to path; false when it cannot.
bool writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace wallpaper

#endif
