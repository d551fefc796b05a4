package videmo;

import com.kelvadrane.qelv.QelvJNI;
import com.kelvadrane.qelv.SoundPlayer;
import com.kelvadrane.qelv.SystemEvents;
import java.awt.image.BufferedImage;
import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import java.util.HashSet;
import java.util.Set;
import javax.imageio.ImageIO;

/**
 * The live wallpaper of libQelvSample, driven as its host application drives
 * it: on this Java thread, with a GL ES 2.0 surface made current on it, the
 * wallpaper is started through com.kelvadrane.qelv.QelvJNI, draws the
 * loading screen and then the scene at 30 frames a second while the pages
 * move (SystemEvents), and some frames are written as PNG images. The host
 * plays a page-turn sound through libsoundbridge at each swipe; the
 * SoundPlayer stand-in writes what it was asked to do to sound-requests.log.
 */
public final class WallpaperDemo {
    private static final int WIDTH = 320;
    private static final int HEIGHT = 480;
    private static final int FRAME_MS = 33;
    private static final int FRAMES = 450;
    // The scene's random draws (coats, clip times) start from this seed, so
    // every run shows the same frames: the first horse starts drinking after
    // about four seconds and the butterfly flies in at once.
    private static final long SEED = 765;
    // Frames written: one of the loading screen, then the scene.
    private static final int[] SHOTS = {10, 80, 160, 240, 310, 350, 400, 449};
    // A drawn scene (sky, hills, river, horses) has hundreds of colours; a
    // frame with fewer than this is blank or a flat fill.
    private static final int MIN_SCENE_COLOURS = 32;

    private WallpaperDemo() {}

    public static void run(File outDir) throws Exception {
        System.loadLibrary("QelvSample");
        // The bridge is a needed library of the wallpaper; loading it from Java
        // runs its JNI_OnLoad, which gives it the VM.
        System.loadLibrary("soundbridge");
        System.loadLibrary("videmo_wallpaper");
        System.out.println("libQelvSample loaded (with libQelvEngine); libsoundbridge bound to this VM");

        File soundLog = new File(outDir, "sound-requests.log");
        SoundPlayer.logTo(soundLog);
        String why = WallpaperHost.createSurface(WIDTH, HEIGHT, SEED);
        if (why != null) {
            throw new IllegalStateException("no GL ES 2.0 surface: " + why);
        }
        int written = 0;
        try {
            if (QelvJNI.Init(4 << 20, WIDTH, HEIGHT) != 0) {
                throw new IllegalStateException("QelvJNI.Init failed");
            }
            System.out.printf("QelvJNI.Init: a %d x %d surface, %d frames of %d ms%n", WIDTH, HEIGHT, FRAMES, FRAME_MS);
            int sound = -1;
            for (int frame = 0; frame < FRAMES; ++frame) {
                int offset = pageOffsetAt(frame);
                if (offset >= 0) {
                    if (sound < 0) {
                        sound = WallpaperHost.playSound("page-turn.wav");
                    }
                    SystemEvents.PostEventToEngine(1, SystemEvents.PAGE_OFFSET, offset, 0);
                } else if (sound >= 0) {
                    WallpaperHost.stopSound(sound);
                    sound = -1;
                }
                WallpaperHost.advanceClock(FRAME_MS);
                QelvJNI.UpdateAndRender();
                if (isShot(frame)) {
                    String name = String.format("frame_%03d_%s.png", frame, frame == SHOTS[0] ? "loading" : "scene");
                    File png = new File(outDir, name);
                    if (!WallpaperHost.writeFrame(png.getPath())) {
                        throw new IllegalStateException("cannot write " + png);
                    }
                    written++;
                }
            }
            if (sound >= 0) {
                WallpaperHost.stopSound(sound);
            }
            QelvJNI.Shutdown();
        } finally {
            WallpaperHost.destroySurface();
            SoundPlayer.logTo(null);
        }
        System.out.println("QelvJNI.Shutdown; " + written + " frames written (loading screen, then the scene as"
                + " the pages move): " + outDir);
        // A scene that did not load leaves the frames blank while every call
        // still succeeds (the library only logs it), so the last frame is checked.
        File last = new File(outDir, String.format("frame_%03d_scene.png", SHOTS[SHOTS.length - 1]));
        int colours = distinctColours(last, MIN_SCENE_COLOURS);
        if (colours < MIN_SCENE_COLOURS) {
            throw new IllegalStateException("the scene was not drawn: " + last.getName() + " has " + colours
                    + " colour(s); the scene files are read from wallpaper-data beside libQelvSample"
                    + " or from $QELV_SAMPLE_DATA_DIR");
        }
        System.out.println("sound requests the SoundPlayer received (" + soundLog.getName() + "):");
        for (String line : Files.readAllLines(soundLog.toPath())) {
            System.out.println("  " + line);
        }
    }

    // Distinct colours of a PNG image, counted up to limit.
    private static int distinctColours(File png, int limit) throws IOException {
        BufferedImage image = ImageIO.read(png);
        if (image == null) {
            throw new IllegalStateException("cannot read " + png);
        }
        Set<Integer> seen = new HashSet<>();
        for (int y = 0; y < image.getHeight() && seen.size() < limit; ++y) {
            for (int x = 0; x < image.getWidth() && seen.size() < limit; ++x) {
                seen.add(image.getRGB(x, y));
            }
        }
        return seen.size();
    }

    private static boolean isShot(int frame) {
        for (int s : SHOTS) {
            if (s == frame) {
                return true;
            }
        }
        return false;
    }

    // The page offset (thousandths) the launcher reports at a frame, or -1:
    // the user swipes across the home screens and back.
    private static int pageOffsetAt(int frame) {
        if (frame >= 140 && frame < 240) {
            return 1000 - (frame - 140) * 10; // from the first page to the last
        }
        if (frame >= 320 && frame < 360) {
            return (frame - 320) * 12; // back toward the middle
        }
        return -1;
    }
}
