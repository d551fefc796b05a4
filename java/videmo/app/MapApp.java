package videmo.app;

import android.os.Bundle;
import com.tamsu.platform.comapi.map.MapController;
import com.tamsu.platform.comapi.map.MapRenderer;
import com.tamsu.platform.comjni.engine.AppEngine;
import com.tamsu.platform.comjni.engine.JNIEngine;
import com.tamsu.platform.comjni.map.basemap.JNIBaseMap;
import com.tamsu.platform.comjni.map.favorite.JNIFavorite;
import com.tamsu.platform.comjni.map.navi.JNINavi;
import com.tamsu.platform.comjni.map.search.JNISearch;
import com.tamsu.vi.VMsg;
import java.io.File;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;

/**
 * The map application as the engine sees it: it loads libmapapp (libvivos
 * comes with it), starts the engine, the map and navigation in their order,
 * draws the map on a GL thread of its own, hands touch input, GPS fixes and
 * sensor samples to the natives, and shuts down in the reverse order. Every
 * step's answer and every engine message it reads go to a transcript, so a
 * run can be checked and read afterwards.
 *
 * One instance at a time: the engine behind the natives is process-wide.
 */
public final class MapApp {
    /** The map's redraw request; wParam 0 says the map has drawn all it has. */
    public static final int MSG_REDRAW = 39;
    /** The map's answer to a screen shot request; lParam 1 when the file was written. */
    public static final int MSG_SCREEN_SHOT = 4000;

    // Touch message ids of MapController.MapProc.
    public static final int TOUCH_MOVE = 3;
    public static final int TOUCH_DOWN = 4;
    public static final int TOUCH_UP = 5;
    public static final int GESTURE = 8193;
    public static final int GESTURE_ROTATE = 1;
    public static final int GESTURE_PINCH = 2;

    /** Where the application keeps its data and what its screen is. */
    public static final class Config {
        /** The application's data folder: cfg, vmp, tmp, past and import are made beneath it. */
        public String dataDir;
        /** The style resources shipped with the application. */
        public String styleDir;
        /** The navigation engine's configuration folder. */
        public String naviDir;
        public int width = 480;
        public int height = 800;
        public int dpi = 160;
        // Sizes of the temporary stores, in bytes.
        public int mapTmpMax = 20 << 20;
        public int domTmpMax = 8 << 20;
        public int itsTmpMax = 4 << 20;
        public int ssgTmpMax = 4 << 20;
        /** The device id the long link and the servers see. */
        public String deviceId = "vi-app-0001";
        /** The library System.loadLibrary loads: the deliverable, or a test build of it. */
        public String library = "mapapp";
    }

    /** One start-up or shut-down step and what its native answered. */
    public static final class Step {
        public final String name;
        public final int answer;

        Step(String name, int answer) {
            this.name = name;
            this.answer = answer;
        }

        @Override
        public String toString() {
            return name + "=" + answer;
        }
    }

    private final Config config;
    private final List<Step> steps = Collections.synchronizedList(new ArrayList<>());
    private final List<String> transcript = Collections.synchronizedList(new ArrayList<>());
    private GlThread gl;
    private JNINavi navi;
    private int map;
    private boolean engineUp;
    private int liveGlNames = -1;

    public MapApp(Config config) {
        this.config = config;
    }

    // ---- start-up and shut-down

    /**
     * Starts everything in the application's order: the library, the
     * message bridge's classes, the engine (twice: the second call must
     * answer at once), the GL thread with its surface, the map and the
     * navigation engine. Throws, naming the step, when one fails; what was
     * started stays for shutDown.
     */
    public void start() throws Exception {
        System.loadLibrary(config.library);
        step("loadLibrary", 1);
        step("initClass", JNIEngine.initClass(new Bundle(), 0));
        engineUp = step("InitEngine", JNIEngine.InitEngine(phoneInfo())) == 1;
        step("InitEngine again", JNIEngine.InitEngine(phoneInfo()));
        VMsg.startPump();

        gl = new GlThread();
        String why = gl.call(() -> AppHost.createSurface(config.width, config.height));
        if (why != null) throw new IllegalStateException("no GL surface: " + why);
        step("nativeInit", gl.call(MapRenderer::nativeInit));
        step("nativeResize", gl.call(() -> MapRenderer.nativeResize(config.width, config.height, 0, 0, 0)));

        map = JNIBaseMap.Create();
        step("Create", map != 0 ? 1 : 0);
        String data = dir(config.dataDir);
        for (String sub : new String[] {"cfg", "vmp", "tmp", "past", "import"}) new File(data, sub).mkdirs();
        boolean init = JNIBaseMap.Init(map, data + "cfg/", data + "vmp/", data + "tmp/", data + "past/",
                data + "import/", dir(config.styleDir), config.width, config.height, config.dpi, config.mapTmpMax,
                config.domTmpMax, config.itsTmpMax, config.ssgTmpMax);
        step("Init", init ? 1 : 0);
        JNIBaseMap.OnResume(map);

        navi = new JNINavi();
        step("InitNaviEngine", navi.InitNaviEngine(config.naviDir));
    }

    /**
     * Shuts down in the reverse order: navigation, the map (released on the
     * GL thread, where its GL names live), the renderer, the surface, the
     * message pump and the engine. Each answer goes to the steps; the GL
     * names left in the map's context are counted before the surface goes.
     */
    public void shutDown() throws Exception {
        if (navi != null) {
            step("UnInitNaviEngine", navi.UnInitNaviEngine());
            navi = null;
        }
        if (gl != null) {
            final int handle = map;
            if (handle != 0) {
                JNIBaseMap.OnPause(handle);
                // Answers the references left: 0 once the map is gone.
                step("Release", gl.call(() -> JNIBaseMap.Release(handle)));
                map = 0;
            }
            step("nativeDone", gl.call(MapRenderer::nativeDone));
            liveGlNames = gl.call(() -> AppHost.liveGlNames(4096));
            gl.call(() -> {
                AppHost.destroySurface();
                return null;
            });
            gl.quit();
            gl = null;
        }
        VMsg.stopPump();
        if (engineUp) {
            step("UnInitEngine", JNIEngine.UnInitEngine());
            engineUp = false;
        }
    }

    // ---- drawing

    /** Draws one frame on the GL thread. */
    public void frame() throws Exception {
        final int handle = map;
        gl.call(() -> {
            MapRenderer.nativeRender(handle);
            return null;
        });
    }

    /** Draws one frame and answers the GL thread's CPU time for it, in nanoseconds. */
    public long timedFrame() throws Exception {
        final int handle = map;
        return gl.call(() -> {
            java.lang.management.ThreadMXBean bean = java.lang.management.ManagementFactory.getThreadMXBean();
            long before = bean.getCurrentThreadCpuTime();
            MapRenderer.nativeRender(handle);
            return bean.getCurrentThreadCpuTime() - before;
        });
    }

    /**
     * Draws frames, 10 ms apart as a screen refreshes, until the map says it
     * has drawn all it has (message 39 with wParam 0) after at least
     * minFrames frames, or maxFrames have been drawn; answers the frames
     * drawn. A notice within the first frames may still be the last view's:
     * the map's load thread looks at the new view only every 100 ms.
     */
    public int settle(int minFrames, int maxFrames) throws Exception {
        int frames = 0;
        boolean idle = false;
        while (frames < maxFrames && !idle) {
            frame();
            ++frames;
            int[] m;
            while ((m = AppEngine.take(0)) != null) {
                note(m);
                if (m[0] == MSG_REDRAW && m[1] == 0 && frames >= minFrames) idle = true;
            }
            if (!idle) Thread.sleep(10);
        }
        return frames;
    }

    /** Writes the next frame to path through the map's screen shot; true when written. */
    public boolean saveFrame(String path) throws Exception {
        JNIBaseMap.SaveScreenToLocal(map, path);
        frame();
        int[] m = awaitMessage(MSG_SCREEN_SHOT, -1, 5000);
        return m != null && m[2] == 1;
    }

    /** The pixel at a screen point of the last frame, as 0xAARRGGBB. */
    public int pixel(int x, int y) throws Exception {
        return gl.call(() -> AppHost.pixel(x, y));
    }

    /** Pixels of the last frame within tolerance of a colour (0xAARRGGBB). */
    public int countNear(int argb, int tolerance) throws Exception {
        return gl.call(() -> AppHost.countNear(argb, tolerance));
    }

    /** The screen point of a map point, {x, y}; null when it has none. */
    public int[] screenPoint(int x, int y) {
        String json = JNIBaseMap.GeoPtToScrPoint(map, x, y);
        if (json == null) return null;
        return new int[] {jsonInt(json, "scrx"), jsonInt(json, "scry")};
    }

    // ---- messages

    /**
     * Reads engine messages until one of id (and wParam, unless it is -1)
     * arrives; every message read goes to the transcript. Null when none
     * came within timeoutMs.
     */
    public int[] awaitMessage(int id, int wParam, long timeoutMs) throws InterruptedException {
        int[][] seen = messagesUntil(id, wParam, timeoutMs);
        return seen == null ? null : seen[seen.length - 1];
    }

    /**
     * The messages read up to and including the first of id (and wParam,
     * unless it is -1), in order; null when it did not come within
     * timeoutMs.
     */
    public int[][] messagesUntil(int id, int wParam, long timeoutMs) throws InterruptedException {
        List<int[]> seen = new ArrayList<>();
        long until = System.currentTimeMillis() + timeoutMs;
        long left;
        while ((left = until - System.currentTimeMillis()) > 0) {
            int[] m = AppEngine.take(left);
            if (m == null) break;
            note(m);
            seen.add(m);
            if (m[0] == id && (wParam == -1 || m[1] == wParam)) return seen.toArray(new int[0][]);
        }
        return null;
    }

    /** Drops the messages recorded so far (they still go to the transcript). */
    public void drainMessages() throws InterruptedException {
        int[] m;
        while ((m = AppEngine.take(0)) != null) note(m);
    }

    // ---- input

    /** One touch message at a screen point (x low, y high 16 bits of lParam). */
    public int touch(int id, int x, int y) {
        return MapController.MapProc(map, id, 0, (x & 0xFFFF) | (y << 16));
    }

    /** A finger put down at (x1, y1), moved in steps to (x2, y2) and lifted. */
    public void drag(int x1, int y1, int x2, int y2, int steps) {
        touch(TOUCH_DOWN, x1, y1);
        for (int i = 1; i <= steps; ++i)
            touch(TOUCH_MOVE, x1 + (x2 - x1) * i / steps, y1 + (y2 - y1) * i / steps);
        touch(TOUCH_UP, x2, y2);
    }

    /** A two-finger gesture: kind GESTURE_PINCH (value: level change x 10000) or GESTURE_ROTATE (degrees). */
    public int gesture(int kind, int value) {
        return MapController.MapProc(map, GESTURE, kind, value);
    }

    /** A GPS fix as the location service hands it on. */
    public void gps(double longitude, double latitude, float speed, float direction, float accuracy) {
        navi.UpdateLocationGPS(longitude, latitude, speed, direction, accuracy, 0, 0);
    }

    /** A sensor sample as the sensor listener hands it on. */
    public void sensor(double a1, double a2, double a3, double a4, double a5, double a6) {
        navi.UpdateSensor(a1, a2, a3, a4, a5, a6);
    }

    // ---- routes

    /** The route summary's request id of getNaviBundle. */
    public static final int NAVI_ROUTE_RESULT = 0x0FE30000;
    /** The car plan's mode. */
    public static final int ROUTE_CAR = 2;

    private int compass;

    /**
     * Asks a car plan from start to end (GCJ-02 longitude, latitude) as the
     * application does: the navigation layers beneath the compass (once),
     * both ends in map units, then CalcNaviRoute. Its answer; the plan's
     * messages follow through awaitMessage.
     */
    public int planRoute(double startLon, double startLat, double endLon, double endLat) {
        if (compass == 0) {
            compass = JNIBaseMap.AddLayer(map, 0, 0, "compass");
            step("AddNaviLayers", navi.AddNaviLayers(compass));
        }
        int ends = navi.SetNaviStartPoint(routePoint(startLon, startLat))
                & navi.SetNaviEndPoint(routePoint(endLon, endLat));
        Bundle plan = new Bundle();
        plan.putInt("routeplanmode", ROUTE_CAR);
        return ends == 1 ? navi.CalcNaviRoute(plan) : 0;
    }

    /** Chooses the car route and shows it whole in its plain line, as a plan is shown. */
    public int showRoute() {
        int chosen = navi.SelectNaviRoute(ROUTE_CAR);
        navi.SwitchNaviDisplayStyle(3, 2);
        navi.SwitchNaviDisplayStyle(1, 0);
        return chosen;
    }

    /**
     * Shows or hides the layers the application added (the compass and the
     * navigation layers: route, nodes, markers), leaving the base map's
     * own; for comparing a frame with the base map drawn alone.
     */
    public void showOwnLayers(boolean show) {
        if (compass != 0) JNIBaseMap.ShowLayers(map, compass, show);
        navi.SwitchNaviDisplayStyle(show ? 1 : 5, 0);
    }

    /** The planned route's total distance (m) from its summary; -1 without one. */
    public int routeDistance() {
        Bundle summary = navi.getNaviBundle(NAVI_ROUTE_RESULT, ROUTE_CAR, 0);
        return summary == null ? -1 : summary.getInt("totaldistance");
    }

    /** The screen point of a GCJ-02 place, or null. */
    public int[] screenPointOfPlace(double lon, double lat) {
        Bundle mc = navi.CoordtransGC2MC(lon, lat);
        return screenPoint(mc.getInt("ptX"), mc.getInt("ptY"));
    }

    private Bundle routePoint(double lon, double lat) {
        Bundle mc = navi.CoordtransGC2MC(lon, lat);
        Bundle p = new Bundle();
        p.putInt("ptx", mc.getInt("ptX"));
        p.putInt("pty", mc.getInt("ptY"));
        return p;
    }

    // ---- places

    /** The search's answer message. */
    public static final int MSG_SEARCH = 2000;

    /**
     * A keyword search in a city over the map's view; the result JSON once
     * message 2000 came with a result, null when it did not within timeoutMs.
     */
    public String searchPlaces(String keyword, String cityId, long timeoutMs) throws InterruptedException {
        int search = JNISearch.Create();
        if (search == 0) return null;
        try {
            Bundle s = status();
            Bundle b = new Bundle();
            b.putString("keyword", keyword);
            b.putInt("count", 10);
            b.putString("cityid", cityId);
            b.putInt("level", (int) s.getDouble("level"));
            b.putInt("ll_x", s.getInt("lbx"));
            b.putInt("ll_y", s.getInt("lby"));
            b.putInt("ru_x", s.getInt("rtx"));
            b.putInt("ru_y", s.getInt("rty"));
            if (!JNISearch.OneSearch(search, b)) return null;
            int[] m = awaitMessage(MSG_SEARCH, -1, timeoutMs);
            return m == null ? null : JNISearch.GetSearchResult(search, m[1]);
        } finally {
            JNISearch.Release(search);
        }
    }

    // The favourites kept in the data folder, opened for one use.
    private int openFavorites() {
        int h = JNIFavorite.Create();
        if (h == 0) return 0;
        String dir = dir(config.dataDir) + "favorite/";
        new File(dir).mkdirs();
        if (!JNIFavorite.Load(h, dir, "favorite", "fifo", 0, 100, 0x7fffffff)) {
            JNIFavorite.Release(h);
            return 0;
        }
        return h;
    }

    /** Saves a place (JSON) as a favourite under key; false when it could not. */
    public boolean addFavorite(String key, String json) {
        int h = openFavorites();
        if (h == 0) return false;
        boolean ok = JNIFavorite.Add(h, key, json) && JNIFavorite.SaveCache(h);
        JNIFavorite.Release(h);
        return ok;
    }

    /** The favourite saved under key, or null. */
    public String favorite(String key) {
        int h = openFavorites();
        if (h == 0) return null;
        String value = JNIFavorite.GetValue(h, key);
        JNIFavorite.Release(h);
        return value;
    }

    // ---- the small services

    /** The usage log and cloud control of this application. */
    public Services services() {
        return new Services(this, config);
    }

    // ---- the drive

    /**
     * The engine messages waiting now, in order, without waiting; each goes
     * to the transcript.
     */
    public List<int[]> takeMessages() throws InterruptedException {
        List<int[]> out = new ArrayList<>();
        int[] m;
        while ((m = AppEngine.take(0)) != null) {
            note(m);
            out.add(m);
        }
        return out;
    }

    /**
     * A car plan from start through a via point to end (GCJ-02 longitude,
     * latitude pairs), as planRoute; the via point goes with the end point.
     */
    public int planRouteVia(double startLon, double startLat, double viaLon, double viaLat, double endLon,
            double endLat) {
        if (compass == 0) {
            compass = JNIBaseMap.AddLayer(map, 0, 0, "compass");
            step("AddNaviLayers", navi.AddNaviLayers(compass));
        }
        Bundle end = routePoint(endLon, endLat);
        Bundle via = routePoint(viaLon, viaLat);
        end.putInt("Viax", via.getInt("ptx"));
        end.putInt("Viay", via.getInt("pty"));
        int ends = navi.SetNaviStartPoint(routePoint(startLon, startLat)) & navi.SetNaviEndPoint(end);
        Bundle plan = new Bundle();
        plan.putInt("routeplanmode", ROUTE_CAR);
        return ends == 1 ? navi.CalcNaviRoute(plan) : 0;
    }

    /**
     * Shows the results of a place search (the JSON GetSearchResult gave)
     * in an extension layer of their own, whose data the map asks of
     * callback; the layer, 0 when it could not be added.
     */
    public int showPlaces(com.tamsu.platform.comjni.map.basemap.BaseMapCallback callback, String json) {
        JNIBaseMap.SetCallback(0, callback);
        Bundle param = new Bundle();
        param.putInt("accFlag", 0);
        callback.set(14, json, param);
        int layer = JNIBaseMap.AddLayer(map, 2, 0, "results");
        if (layer == 0) return 0;
        JNIBaseMap.ShowLayers(map, layer, true);
        JNIBaseMap.UpdateLayers(map, layer);
        return layer;
    }

    // ---- the map's status

    public Bundle status() {
        return JNIBaseMap.GetMapStatus(map);
    }

    /** Moves the map at once to a level, overlook, rotation and centre (map units), the centre on the screen's. */
    public void look(double level, double overlook, double rotation, double x, double y) {
        Bundle s = JNIBaseMap.GetMapStatus(map);
        s.putDouble("level", level);
        s.putDouble("overlooking", overlook);
        s.putDouble("rotation", rotation);
        s.putDouble("centerptx", x);
        s.putDouble("centerpty", y);
        // The centre at the screen's centre: a route's full view leaves an
        // offset in the map's status, which outlives even a shut-down.
        s.putLong("xoffset", 0);
        s.putLong("yoffset", 0);
        s.putInt("left", 0);
        s.putInt("top", 0);
        s.putInt("right", config.width);
        s.putInt("bottom", config.height);
        s.putInt("animation", 0);
        s.putInt("animatime", 0);
        JNIBaseMap.SetMapStatus(map, s);
    }

    // ---- what a run leaves to read

    public int mapHandle() {
        return map;
    }

    public JNINavi navi() {
        return navi;
    }

    /** The start-up and shut-down steps in the order they ran. */
    public List<Step> steps() {
        synchronized (steps) {
            return new ArrayList<>(steps);
        }
    }

    /** The step names and answers, "name=answer" separated by ", ". */
    public String stepText() {
        StringBuilder b = new StringBuilder();
        for (Step s : steps()) b.append(b.length() == 0 ? "" : ", ").append(s);
        return b.toString();
    }

    /** The transcript: steps, messages and notes in the order they happened. */
    public List<String> transcript() {
        synchronized (transcript) {
            return new ArrayList<>(transcript);
        }
    }

    public void note(String line) {
        transcript.add(line);
    }

    /** GL names the map left in its context at shut-down; -1 before shut-down. */
    public int liveGlNames() {
        return liveGlNames;
    }

    /**
     * The threads alive in the VM, name and daemon flag, sorted by name:
     * after shut-down, what is left to explain.
     */
    public static List<String> liveThreads() {
        Map<String, Integer> count = new TreeMap<>();
        for (Thread t : Thread.getAllStackTraces().keySet()) {
            if (!t.isAlive()) continue;
            count.merge(t.getName() + (t.isDaemon() ? " (daemon)" : ""), 1, Integer::sum);
        }
        List<String> out = new ArrayList<>();
        for (Map.Entry<String, Integer> e : count.entrySet())
            out.add(e.getValue() == 1 ? e.getKey() : e.getKey() + " x" + e.getValue());
        return out;
    }

    // ---- helpers

    private int step(String name, int answer) {
        steps.add(new Step(name, answer));
        transcript.add("step " + name + " -> " + answer);
        return answer;
    }

    private void note(int[] m) {
        transcript.add("message " + m[0] + " " + m[1] + " " + m[2]);
    }

    // The phone-information bundle the application hands InitEngine.
    private Bundle phoneInfo() {
        Bundle b = new Bundle();
        b.putString("cpu", "armv7");
        b.putString("resid", "01");
        b.putString("channel", "vi");
        b.putString("glr", "software");
        b.putString("glv", "OpenGL ES-CM 1.1");
        b.putString("mb", "phone");
        b.putString("sv", "6.0.0");
        b.putString("os", "Android16");
        b.putString("imrand", "0");
        b.putInt("dpi_x", config.dpi);
        b.putInt("dpi_y", config.dpi);
        b.putString("net", "1");
        b.putString("deviceid", config.deviceId);
        return b;
    }

    // An integer field of a flat JSON object; 0 when absent.
    private static int jsonInt(String json, String key) {
        int at = json.indexOf("\"" + key + "\"");
        if (at < 0) return 0;
        int colon = json.indexOf(':', at);
        int end = colon + 1;
        while (end < json.length() && Character.isWhitespace(json.charAt(end))) ++end;
        int first = end;
        while (end < json.length() && (json.charAt(end) == '-' || Character.isDigit(json.charAt(end)))) ++end;
        return end > first ? Integer.parseInt(json.substring(first, end)) : 0;
    }

    private static String dir(String path) {
        return path.endsWith("/") ? path : path + "/";
    }
}
