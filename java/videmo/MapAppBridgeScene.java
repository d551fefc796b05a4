package videmo;

import android.os.Bundle;
import com.tamsu.platform.comapi.map.MapController;
import com.tamsu.platform.comapi.map.MapRenderer;
import com.tamsu.platform.comjni.engine.AppEngine;
import com.tamsu.platform.comjni.engine.JNIEngine;
import com.tamsu.platform.comjni.map.basemap.BaseMapCallback;
import com.tamsu.platform.comjni.map.basemap.JNIBaseMap;
import com.tamsu.platform.comjni.map.search.JNISearch;
import com.tamsu.vi.VMsg;
import java.io.File;
import java.util.ArrayList;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import videmo.app.AppHost;

/**
 * The map bridge scene, run by mapapp_scene_host: Java alone starts the
 * engine, creates, initialises and sizes the map over the synthetic city,
 * draws it on its GL thread (this one), drags, zooms and turns it through
 * MapProc as touches and gestures would, and shows a car route and the
 * results of a place search (through JNISearch, from the host's search
 * stand-in) in extension layers whose data its BaseMapCallback answers. Each
 * view is drawn until the map says it is idle and written as a PNG; key
 * pixels are checked, so the scene fails when nothing is drawn.
 * Arguments: output folder, optionally the frame bound per view.
 */
public final class MapAppBridgeScene {
    private MapAppBridgeScene() {}

    static final int WIDTH = 480;
    static final int HEIGHT = 800;

    /** The application's data source: one answer per extension layer. */
    static final class LayerAnswers extends BaseMapCallback {
        private final List<int[]> layers = new ArrayList<>();
        private final List<String> answers = new ArrayList<>();
        private final List<Bundle> params = new ArrayList<>();
        private final List<Integer> types = new ArrayList<>();

        synchronized void answer(int layer, int dataType, String json, Bundle param) {
            layers.add(new int[] {layer});
            types.add(dataType);
            answers.add(json);
            params.add(param);
        }

        @Override
        public synchronized int ReqLayerData(Bundle data, int layer, int zero) {
            calls++;
            for (int i = layers.size() - 1; i >= 0; --i) {
                if (layers.get(i)[0] != layer) continue;
                data.putString("jsondata", answers.get(i));
                if (params.get(i) != null) data.putBundle("param", params.get(i));
                return types.get(i);
            }
            return 0;
        }
    }

    /** The map of one handle drawn on this thread, its messages delivered between frames. */
    static final class Frames {
        final int map;
        final int bound;
        final File out;

        Frames(int map, int bound, File out) {
            this.map = map;
            this.bound = bound;
            this.out = out;
        }

        /** One frame, then the engine's messages delivered; true when the map said it is idle. */
        boolean frame() throws InterruptedException {
            return frame(39, 0);
        }

        /** One frame, then the engine's messages delivered; true when (id, wParam[, 0]) was among them. */
        boolean frame(int id, int wParam) throws InterruptedException {
            MapRenderer.nativeRender(map);
            while (VMsg.size() > 0) VMsg.pumpOne(0);
            boolean seen = false;
            int[] m;
            while ((m = AppEngine.take(0)) != null) {
                if (m[0] == id && m[1] == wParam && (id != 39 || m[2] == 0)) seen = true;
            }
            return seen;
        }

        /** Draws frames until message (id, wParam) arrives; false after the bound. */
        boolean until(int id, int wParam) throws InterruptedException {
            for (int frames = 0; frames < bound; ++frames) {
                if (frame(id, wParam)) return true;
                Thread.sleep(10);
            }
            return false;
        }

        /**
         * Draws until shown holds (layers whose data comes from the load
         * thread may show a few frames after the map said it is idle) or
         * the bound passes; answers shown's last answer.
         */
        boolean drawUntil(java.util.function.BooleanSupplier shown) throws InterruptedException {
            for (int frames = 0; !shown.getAsBoolean(); ++frames) {
                if (frames >= bound) return false;
                frame();
                Thread.sleep(10);
            }
            return true;
        }

        /** Draws frames for ms milliseconds. */
        void run(long ms) throws InterruptedException {
            long end = System.currentTimeMillis() + ms;
            while (System.currentTimeMillis() < end) {
                frame();
                Thread.sleep(10);
            }
        }

        /** Writes the current frame as name.png. */
        void write(String name) {
            write(name, "");
        }

        private void write(String name, String note) {
            if (!AppHost.writeFrame(new File(out, name + ".png").getPath()))
                throw new IllegalStateException(name + ": the frame was not written");
            System.out.println(name + ": " + note + "written");
        }

        /**
         * Draws until the map is idle or the bound passes; an idle notice
         * within the first frames is the last view's, before the load
         * thread asked for this one's tiles.
         */
        int settle() throws InterruptedException {
            int frames = 0;
            boolean idle = false;
            while (frames < bound && !idle) {
                idle = frame() && frames >= 50;
                ++frames;
                Thread.sleep(10);
            }
            return frames;
        }

        /** Settles, draws once more and writes the frame as name.png. */
        void view(String name) throws InterruptedException {
            int frames = settle();
            frame();
            write(name, frames + " frames" + (frames >= bound ? " (bound)" : "") + ", ");
        }
    }

    private static final Pattern NUMBER = Pattern.compile("\"(\\w+)\"\\s*:\\s*(-?\\d+)");

    /** The screen point of a map point, through the map's own conversion. */
    static int[] screenOf(int map, int x, int y) {
        String json = JNIBaseMap.GeoPtToScrPoint(map, x, y);
        if (json == null) throw new IllegalStateException("no screen point for " + x + ", " + y);
        int[] xy = new int[2];
        Matcher m = NUMBER.matcher(json);
        while (m.find()) {
            if (m.group(1).equals("scrx")) xy[0] = Integer.parseInt(m.group(2));
            if (m.group(1).equals("scry")) xy[1] = Integer.parseInt(m.group(2));
        }
        return xy;
    }

    /** Whether the pixel at a screen point is within tolerance of rgb (0xRRGGBB). */
    static boolean near(int x, int y, int rgb, int tolerance) {
        int p = AppHost.pixel(x, y);
        for (int shift = 0; shift <= 16; shift += 8) {
            if (Math.abs(((p >> shift) & 0xFF) - ((rgb >> shift) & 0xFF)) > tolerance) return false;
        }
        return true;
    }

    static void expect(boolean ok, String what) {
        if (!ok) throw new IllegalStateException(what);
        System.out.println("  checked: " + what);
    }

    /** Pixels of the frame (every other one each way) within tolerance of rgb. */
    static int count(int rgb, int tolerance) {
        int n = 0;
        for (int y = 0; y < HEIGHT; y += 2) {
            for (int x = 0; x < WIDTH; x += 2) {
                if (near(x, y, rgb, tolerance)) ++n;
            }
        }
        return n;
    }

    static String hex(int argb) {
        return String.format("#%06X", argb & 0xFFFFFF);
    }

    /** A street of the city: class and centre-line {x0, y0, x1, y1, ...} in map units. */
    static final class Street {
        String name;
        int roadClass;
        int[] line;
    }

    static List<Street> streets() {
        List<Street> list = new ArrayList<>();
        for (String row : MapAppSceneHost.cityStreets().split("\n")) {
            String[] f = row.split("\t");
            if (f.length < 3) continue;
            Street s = new Street();
            s.name = f[0];
            s.roadClass = Integer.parseInt(f[1]);
            String[] pts = f[2].split(";");
            s.line = new int[pts.length * 2];
            for (int i = 0; i < pts.length; ++i) {
                String[] xy = pts[i].split(",");
                s.line[2 * i] = Integer.parseInt(xy[0]);
                s.line[2 * i + 1] = Integer.parseInt(xy[1]);
            }
            list.add(s);
        }
        return list;
    }

    /** The first main street running east-west (its two ends share y). */
    static Street eastWestMainStreet(List<Street> all) {
        for (Street s : all) {
            if (s.roadClass == 1 && s.line.length >= 4 && s.line[1] == s.line[s.line.length - 1]) return s;
        }
        throw new IllegalStateException("the city has no east-west main street");
    }

    static Bundle status(int map, double level, double rotation, double x, double y) {
        Bundle s = JNIBaseMap.GetMapStatus(map);
        s.putDouble("level", level);
        s.putDouble("rotation", rotation);
        s.putDouble("overlooking", 0);
        s.putDouble("centerptx", x);
        s.putDouble("centerpty", y);
        s.putInt("left", 0);
        s.putInt("top", 0);
        s.putInt("right", WIDTH);
        s.putInt("bottom", HEIGHT);
        s.putInt("animation", 0);
        return s;
    }

    /** Starts the engine, the GL surface and the map; answers the map's handle. */
    static int startMap(File out, LayerAnswers answers) {
        System.loadLibrary("mapapp");
        JNIEngine.initClass(new Bundle(), 0);
        Bundle phone = new Bundle();
        phone.putString("net", "1");
        if (JNIEngine.InitEngine(phone) == 0) throw new IllegalStateException("the engine did not start");
        String why = AppHost.createSurface(WIDTH, HEIGHT);
        if (why != null) throw new IllegalStateException("no GL surface: " + why);
        String files = MapAppSceneHost.writeMapFiles(new File(out, "map").getPath());
        if (files != null) throw new IllegalStateException(files);
        int map = JNIBaseMap.Create();
        if (map == 0) throw new IllegalStateException("no map control");
        if (answers != null && JNIBaseMap.SetCallback(0, answers) != 1)
            throw new IllegalStateException("the layer data source was refused");
        String[] p = MapAppSceneHost.mapPaths(new File(out, "map").getPath());
        if (!JNIBaseMap.Init(map, p[0], p[1], p[2], p[3], p[4], p[5], WIDTH, HEIGHT, 160, 20 << 20, 8 << 20, 4 << 20,
                4 << 20))
            throw new IllegalStateException("the map did not start");
        JNIBaseMap.OnResume(map);
        MapRenderer.nativeInit();
        MapRenderer.nativeResize(WIDTH, HEIGHT, 0, 0, 0);
        return map;
    }

    static void stopMap(int map) {
        JNIBaseMap.OnPause(map);
        JNIBaseMap.Release(map);
        MapRenderer.nativeDone();
        JNIEngine.UnInitEngine();
        AppHost.destroySurface();
    }

    /** A place search around (x, y) through JNISearch; its result's JSON. */
    static String search(Frames frames, int x, int y) throws InterruptedException {
        int search = JNISearch.Create();
        if (search == 0) throw new IllegalStateException("no search component");
        try {
            Bundle place = new Bundle();
            place.putString("keyword", "place");
            place.putInt("count", 10);
            place.putString("cityid", "131");
            place.putInt("level", 17);
            place.putInt("ll_x", x - 1000);
            place.putInt("ll_y", y - 1000);
            place.putInt("ru_x", x + 1000);
            place.putInt("ru_y", y + 1000);
            if (!JNISearch.OneSearch(search, place)) throw new IllegalStateException("the search did not start");
            if (!frames.until(2000, 11)) throw new IllegalStateException("no search result");
            return JNISearch.GetSearchResult(search, 11);
        } finally {
            JNISearch.Release(search);
        }
    }

    static int packed(int x, int y) {
        return (y << 16) | (x & 0xFFFF);
    }

    public static void main(String[] args) throws Exception {
        File out = new File(args[0]);
        out.mkdirs();
        int bound = args.length > 1 ? Integer.parseInt(args[1]) : 600;
        LayerAnswers answers = new LayerAnswers();
        int map = startMap(out, answers);
        try {
            run(map, new Frames(map, bound, out), answers);
        } finally {
            stopMap(map);
        }
    }

    static void run(int map, Frames frames, LayerAnswers answers) throws Exception {
        List<Street> all = streets();
        Street street = eastWestMainStreet(all);
        int y = street.line[1];
        int x = (street.line[0] + street.line[street.line.length - 2]) / 2;
        // Level 17, the street across the middle of the screen.
        JNIBaseMap.SetMapStatus(map, status(map, 17, 0, x, y));
        frames.view("bridge-1-street");
        int[] at = screenOf(map, x, y);
        int road = AppHost.pixel(at[0], at[1]);
        int background = AppHost.pixel(at[0], at[1] - 150);
        System.out.println("  street at " + at[0] + "," + at[1] + ": " + hex(road) + ", beside it: " + hex(background));
        expect(frames.drawUntil(() -> near(at[0], at[1], 0xFFD870, 24)), "the main street's road colour on the street");

        // A finger drags the map 40 px to the right.
        MapController.MapProc(map, 4, 0, packed(200, 600));
        MapController.MapProc(map, 3, 0, packed(220, 600));
        MapController.MapProc(map, 3, 0, packed(240, 600));
        MapController.MapProc(map, 5, 0, packed(240, 600));
        frames.view("bridge-2-dragged");
        int[] moved = screenOf(map, x, y);
        expect(moved[0] - at[0] == 40 && moved[1] == at[1], "the street's point moved 40 px to the right");
        expect(frames.drawUntil(() -> near(moved[0], moved[1], 0xFFD870, 24)), "the road colour under the moved point");

        // Zoom in by a level (animated), then turn by 15 degrees.
        MapController.MapProc(map, 4096, 0, 0);
        frames.view("bridge-3-zoomed");
        double level = JNIBaseMap.GetMapStatus(map).getDouble("level");
        expect(Math.abs(level - 18) < 0.01, "level 18 after zooming in from 17");
        MapController.MapProc(map, 8193, 1, 15);
        frames.view("bridge-4-turned");
        double rotation = JNIBaseMap.GetMapStatus(map).getDouble("rotation");
        expect(Math.abs(rotation - 15) < 0.01, "turned by 15 degrees");

        // Back to level 17, north up, and the application's layers: a car
        // route along the street to a side street, and search results.
        JNIBaseMap.SetMapStatus(map, status(map, 17, 0, x, y));
        int left = x - 600, right = x + 600;
        int[][] paths = {{left, y, x, y}, {x, y, right, y}};
        int route = JNIBaseMap.AddLayer(map, 2, 0, "route");
        int results = JNIBaseMap.AddLayer(map, 2, 0, "results");
        expect(route != 0 && results != 0, "two extension layers added");
        Bundle routeParam = new Bundle();
        routeParam.putInt("routeIndex", 0);
        answers.answer(route, 12, SceneGeo.carRoute("start", "end", paths), routeParam);
        // The results of a place search through JNISearch, as the search
        // server answers them, handed to the results layer as they came.
        String[] names = {"first", "second", "third"};
        int[][] places = {{x - 300, y + 250}, {x, y + 350}, {x + 300, y + 250}};
        MapAppSceneHost.setSearchAnswer("qt=s", SceneGeo.searchAnswer("place", names, places));
        String found = search(frames, x, y);
        expect(found.contains("\"pois\""), "the place search answered with places");
        Bundle poiParam = new Bundle();
        poiParam.putInt("accFlag", 0);
        answers.answer(results, 14, found, poiParam);
        JNIBaseMap.ShowLayers(map, route, true);
        JNIBaseMap.ShowLayers(map, results, true);
        JNIBaseMap.UpdateLayers(map, route);
        JNIBaseMap.UpdateLayers(map, results);
        frames.view("bridge-5-route-and-results");
        int[] onRoute = screenOf(map, x + 300, y);
        System.out.println("  route at " + onRoute[0] + "," + onRoute[1] + ": "
                + hex(AppHost.pixel(onRoute[0], onRoute[1])));
        expect(frames.drawUntil(() -> near(onRoute[0], onRoute[1], 0x1EA03C, 24)),
                "the car route's line colour on the street");
        expect(answers.calls > 0, "the layers asked Java for their data");
        JNIBaseMap.RemoveLayer(map, results);
        JNIBaseMap.RemoveLayer(map, route);
    }
}
