// Runs the live wallpaper as its Java host would, on a GL ES 2.0 pbuffer of
// its own: writes the scenes into the folder the library reads, starts the
// wallpaper through its natives, draws frames at a steady 30 frames a
// second (the engine's clock is stepped, so the run does not depend on how
// fast this machine draws), posts page moves between frames as the
// launcher would, and writes some frames as PNG images into the folder
// named on the command line.
#include <jni.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/time.h>

#include "EglContext.h"
#include "QelvRandom.h"
#include "QelvTime.h"
#include "WallpaperScenes.h"

extern "C" {
JNIEXPORT jint JNICALL Java_com_kelvadrane_qelv_QelvJNI_Init(JNIEnv*, jclass, jint, jint, jint);
JNIEXPORT void JNICALL Java_com_kelvadrane_qelv_QelvJNI_UpdateAndRender(JNIEnv*, jclass);
JNIEXPORT jint JNICALL Java_com_kelvadrane_qelv_QelvJNI_Shutdown(JNIEnv*, jclass);
JNIEXPORT void JNICALL Java_com_kelvadrane_qelv_SystemEvents_PostEventToEngine(JNIEnv*, jclass, jint, jint, jint, jint);
}

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 480;
constexpr int kFrameMs = 33;
constexpr int kFrames = 450;
constexpr int kPageOffsetEvent = 0x4001;
// The random draws of the scene (coats, clip times) start from this seed,
// so every run shows the same frames: with it the first horse starts
// drinking after about four seconds and the butterfly flies in at once.
constexpr long kSeed = 765;
// Frames written: one of the loading screen, then the scene.
constexpr int kShots[] = {10, 80, 160, 240, 310, 350, 400, 449};

// The stepped wall clock behind the engine's clock.
uint64_t g_nowMicros = 1700000000ull * 1000000ull;

int steppedClock(struct timeval* tv) {
    tv->tv_sec = static_cast<time_t>(g_nowMicros / 1000000u);
    tv->tv_usec = static_cast<suseconds_t>(g_nowMicros % 1000000u);
    return 0;
}

bool writeFrame(const vitest::EglContext& gl, const std::string& path) {
    const std::vector<uint8_t> rgba = gl.readPixels();
    if (!vitest::writeRgbaPng(path, gl.width(), gl.height(), rgba.data(), true)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("wrote %s\n", path.c_str());
    return true;
}

// The page offset (thousandths) the launcher reports at a frame: the
// user swipes across the home screens and back.
int pageOffsetAt(int frame) {
    if (frame < 140) return -1;
    if (frame < 240) return 1000 - (frame - 140) * 10;  // from the first page to the last
    if (frame < 320) return -1;
    if (frame < 360) return (frame - 320) * 12;  // back toward the middle
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::string out = std::string(argv[1]) + "/";
    if (::mkdir(argv[1], 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }

    std::string error;
    if (!wallpaper::writeWallpaperData(QELV_SAMPLE_DATA_DIR, wallpaper::Options(), &error)) {
        std::fprintf(stderr, "cannot write the scenes: %s\n", error.c_str());
        return 1;
    }
    std::printf("scenes and loading picture in %s\n", QELV_SAMPLE_DATA_DIR);

    vitest::EglContext gl;
    if (!gl.create(kWidth, kHeight, 2)) {
        std::fprintf(stderr, "no GL ES 2.0 pbuffer: %s\n", gl.error().c_str());
        return 1;
    }
    QelvTime_SetSource(steppedClock);
    GetRandomFloat();  // the engine seeds its generator at its first draw; the demo's seed replaces it
    srand48(kSeed);

    if (Java_com_kelvadrane_qelv_QelvJNI_Init(nullptr, nullptr, 4 << 20, kWidth, kHeight) != 0) {
        std::fprintf(stderr, "QelvJNI.Init failed\n");
        return 1;
    }
    std::printf("wallpaper started on a %d x %d surface; %d frames of %d ms\n", kWidth, kHeight, kFrames, kFrameMs);

    bool ok = true;
    int written = 0;
    for (int frame = 0; frame < kFrames && ok; ++frame) {
        const int offset = pageOffsetAt(frame);
        if (offset >= 0) {
            Java_com_kelvadrane_qelv_SystemEvents_PostEventToEngine(nullptr, nullptr, 1, kPageOffsetEvent, offset, 0);
        }
        g_nowMicros += kFrameMs * 1000u;
        Java_com_kelvadrane_qelv_QelvJNI_UpdateAndRender(nullptr, nullptr);
        bool shot = false;
        for (int s : kShots) shot = shot || s == frame;
        if (shot) {
            char name[64];
            std::snprintf(name, sizeof(name), "frame_%03d_%s.png", frame, frame == kShots[0] ? "loading" : "scene");
            ok = writeFrame(gl, out + name);
            written += ok ? 1 : 0;
        }
    }

    Java_com_kelvadrane_qelv_QelvJNI_Shutdown(nullptr, nullptr);
    QelvTime_SetSource(nullptr);
    gl.destroy();
    std::printf("wallpaper shut down; %d frames written\n", written);
    return ok ? 0 : 1;
}
