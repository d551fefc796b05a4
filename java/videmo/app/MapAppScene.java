package videmo.app;

import android.os.Bundle;
import com.tamsu.platform.comjni.map.navi.JNINavi;
import java.io.File;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.List;

/**
 * The map application's demo scene, run by the scene host program
 * (mapapp_scene_host) whose servers answer on loopback: the application starts,
 * draws the city centre at level 15, is pinched to 17 and panned by touch,
 * turned and tilted at 18, fetches its remote configuration and fills a
 * usage-log batch, finds the simulated drive's destination by a place search
 * and marks it, keeps it as a favourite, plans the drive's route, is measured
 * frame by frame, drives the route in real time with guidance (a fix a
 * second), is handed bad input, downloads the city's offline package and
 * shuts down; then, the network silent and the caches emptied, it starts
 * again and draws the city from the package. The frames go to the output
 * folder as PNG files, with a transcript of the steps and messages, the
 * measured figures, and one HTML page showing the frames in order.
 */
public final class MapAppScene {
    private static final double CENTRE_X = 12951552 + 4096;
    private static final double CENTRE_Y = 4825088 + 4096;
    private static final int FRAME_BOUND = 600;

    private MapAppScene() {}

    /** One written frame and what it shows. */
    private static final class Shot {
        final String file;
        final String caption;
        /** The prompts spoken since the frame before. */
        final List<String> prompts;

        Shot(String file, String caption, List<String> prompts) {
            this.file = file;
            this.caption = caption;
            this.prompts = prompts;
        }
    }

    /** Arguments: the output folder; the installed folders are made under its "install". */
    public static void main(String[] args) throws Exception {
        new File(args[0]).mkdirs();
        String install = new File(args[0], "install").getPath();
        String why = videmo.MapAppSceneHost.writeMapFiles(install);
        if (why != null) throw new IllegalStateException(why);
        run(install, args[0]);
    }

    public static void run(String installDir, String outDir) throws Exception {
        File out = new File(outDir);
        out.mkdirs();
        // The installation ships the city list offline packages are chosen from.
        int cityId = videmo.MapAppSceneHost.writeCityList(installDir);
        if (cityId == 0) throw new IllegalStateException("no city list written");
        MapApp.Config config = new MapApp.Config();
        config.dataDir = installDir + "/data";
        config.styleDir = installDir + "/style";
        config.naviDir = installDir + "/navi";
        MapApp app = new MapApp(config);
        List<Shot> shots = new ArrayList<>();
        List<String> figures = new ArrayList<>();
        List<String> transcript = new ArrayList<>();
        boolean ok = false;
        try {
            long t0 = System.nanoTime();
            long tiles0 = videmo.MapAppSceneHost.tilesServed();
            app.start();
            app.look(15, 0, 0, CENTRE_X, CENTRE_Y);
            if (app.awaitMessage(MapApp.MSG_REDRAW, -1, 10000) == null) throw new IllegalStateException("no message 39");
            int frames = app.settle(50, FRAME_BOUND);
            long firstFrameMs = (System.nanoTime() - t0) / 1000000;
            figures.add("start-up to the first settled frame at level 15: " + firstFrameMs + " ms (" + frames
                    + " frames)");
            figures.add(String.format("tiles served by the first settled frame: %d",
                    videmo.MapAppSceneHost.tilesServed() - tiles0));
            shot(app, out, shots, "01-level15.png", "Level 15 over the city centre: the first frame, "
                    + frames + " frames after start-up");
            // The main streets' pixels online, for the offline start to match.
            List<int[]> streets = mainStreetPoints(app);
            int[] online = pixels(app, streets);

            app.gesture(MapApp.GESTURE_PINCH, 20000);
            app.settle(50, FRAME_BOUND);
            shot(app, out, shots, "02-pinch17.png", "Pinched to level " + app.status().getDouble("level"));

            double x0 = app.status().getDouble("centerptx");
            double y0 = app.status().getDouble("centerpty");
            app.drag(240, 400, 340, 350, 5);
            app.settle(50, FRAME_BOUND);
            shot(app, out, shots, "03-pan.png", String.format("Panned by touch 100 px right and 50 px up: the"
                    + " centre moved by (%.0f, %.0f) map units", app.status().getDouble("centerptx") - x0,
                    app.status().getDouble("centerpty") - y0));

            app.look(18, -45, 30, CENTRE_X, CENTRE_Y);
            app.settle(50, FRAME_BOUND);
            shot(app, out, shots, "04-tilt18.png", "Turned by 30 and tilted by 45 degrees at level 18: the"
                    + " buildings stand");

            Services services = app.services();
            services(app, services, figures);

            // The drive's destination, found by a place search and marked,
            // then the drive's route, planned as the application plans it;
            // the figures per frame with the application's layers (the
            // route, its markers, the compass) shown and with the base map
            // drawn alone, then the drive.
            if (!videmo.MapAppSceneHost.serveDrive()) throw new IllegalStateException("no drive to plan");
            double[] p = videmo.MapAppSceneHost.drivePoints();
            if (p.length != 6) throw new IllegalStateException("the drive's plan is not of two legs");
            findPlace(app, p[4], p[5], out, shots, figures);
            // Made before the plan: the drive hears the prompts from here on,
            // the plan's own among them.
            Drive drive = new Drive(videmo.MapAppSceneHost.driveTrack(), videmo.MapAppSceneHost.driveSensors());
            app.planRouteVia(p[0], p[1], p[2], p[3], p[4], p[5]);
            if (app.messagesUntil(0x0FF30004, 0, 30000) == null) throw new IllegalStateException("no route planned");
            app.showRoute();
            app.settle(50, FRAME_BOUND);
            shot(app, out, shots, "06-route.png", "The drive's route, " + app.routeDistance() + " m, planned and"
                    + " shown whole");
            measureFrames(app, figures);
            measureTiles(app, figures);
            drive(app, drive, out, shots, figures);
            app.drainMessages();
            // Closed first: the usage log is one component, so a handle the
            // probes release would still be this log's while it runs.
            services.stopUsageLog();
            badInput(app, installDir, figures);

            // The city's package for offline use; then the network goes
            // silent, the caches are emptied, and a new start draws the
            // city from the package alone.
            Offline offline = new Offline(app);
            String record = offline.download(cityId, 60000);
            if (record == null) throw new IllegalStateException("the city's package did not come");
            figures.add("offline: the city's package downloaded, progress " + offline.progress() + ", record "
                    + record.replaceAll("\\s+", ""));
            videmo.MapAppSceneHost.setServersSilent(true);
            offline.cleanCaches();
            app.shutDown();
            app.note("steps: " + app.stepText());
            transcript.addAll(app.transcript());

            app = new MapApp(config);
            app.note("a new start, the servers silent");
            app.start();
            app.look(15, 0, 0, CENTRE_X, CENTRE_Y);
            app.settle(50, FRAME_BOUND);
            int[] again = pixels(app, streets);
            int same = 0;
            for (int i = 0; i < online.length; ++i) same += again[i] == online[i] ? 1 : 0;
            shot(app, out, shots, "99-offline15.png", String.format("A new start with the servers silent and the"
                    + " caches emptied: level 15 drawn from the package, %d of %d main-street points as online",
                    same, online.length));
            figures.add(String.format("offline start: %d of %d main-street pixels the same as online; requests met"
                    + " silence: %d; the favourite after the new start: %s", same, online.length,
                    videmo.MapAppSceneHost.setServersSilent(true), app.favorite("destination")));
            app.drainMessages();
            ok = true;
        } finally {
            app.shutDown();
            app.note("steps: " + app.stepText());
            app.note("GL names left in the map's context: " + app.liveGlNames());
            for (String t : MapApp.liveThreads()) app.note("thread alive after shut-down: " + t);
            figures.add("peak resident memory: " + peakKb() + " kB");
            transcript.addAll(app.transcript());
            write(out, transcript, shots, figures);
        }
        if (!ok) throw new IllegalStateException("the scene did not run to its end");
    }

    /** Screen points of the main streets' segment midpoints at the current view, away from the edges. */
    private static List<int[]> mainStreetPoints(MapApp app) {
        List<int[]> out = new ArrayList<>();
        for (String line : videmo.MapAppSceneHost.cityStreets().split("\n")) {
            String[] f = line.split("\t");
            if (f.length < 3 || !f[1].equals("1")) continue;
            String[] pts = f[2].split(";");
            for (int i = 1; i < pts.length; ++i) {
                String[] a = pts[i - 1].split(","), b = pts[i].split(",");
                int x = (Integer.parseInt(a[0]) + Integer.parseInt(b[0])) / 2;
                int y = (Integer.parseInt(a[1]) + Integer.parseInt(b[1])) / 2;
                int[] s = app.screenPoint(x, y);
                if (s != null && s[0] > 20 && s[0] < 460 && s[1] > 20 && s[1] < 780) out.add(s);
            }
        }
        return out;
    }

    private static int[] pixels(MapApp app, List<int[]> points) throws Exception {
        int[] out = new int[points.size()];
        for (int i = 0; i < out.length; ++i) out[i] = app.pixel(points.get(i)[0], points.get(i)[1]);
        return out;
    }

    /**
     * The small services as the application uses them at start: the remote
     * configuration, an action sent at once and ordinary ones that fill a
     * batch, which is posted; what reached the servers goes to the figures.
     */
    private static void services(MapApp app, Services services, List<String> figures) throws Exception {
        videmo.MapAppSceneHost.setCloudConfiguration(
                "{\"result\":{\"err_no\":0},\"content\":[{\"type\":\"map\",\"content\":{\"tilecache\":64}}]}");
        String configuration = services.cloudConfiguration(10000);
        app.note("cloud control configuration: " + configuration);
        if (!services.startUsageLog(1024)) throw new IllegalStateException("no usage log");
        services.recordNow("launch", "{\"from\":\"icon\"}");
        StringBuilder pad = new StringBuilder();
        for (int i = 0; i < 120; ++i) pad.append('x');
        for (int n = 1; n <= 8; ++n) services.record("poi_click", "{\"n\":" + n + ",\"pad\":\"" + pad + "\"}");
        int[] got = videmo.MapAppSceneHost.servicesReceived();
        for (long until = System.currentTimeMillis() + 10000;
                (got[0] < 1 || got[1] < 1) && System.currentTimeMillis() < until;
                got = videmo.MapAppSceneHost.servicesReceived()) {
            Thread.sleep(50);
        }
        figures.add(String.format("services: cloud control asked %d time(s), configuration %s; the usage log"
                + " server received %d batch(es) and %d record(s) sent at once", got[2],
                configuration == null ? "none" : configuration.replaceAll("\\s+", ""), got[0], got[1]));
    }

    /**
     * A keyword search for the city's place nearest the drive's destination
     * (GCJ-02), whose answer the search server gives; the result is shown
     * in an extension layer, its marker framed, the place kept as a
     * favourite, and the layer removed again.
     */
    private static void findPlace(MapApp app, double lon, double lat, File out, List<Shot> shots,
            List<String> figures) throws Exception {
        Bundle mc = app.navi().CoordtransGC2MC(lon, lat);
        int dx = mc.getInt("ptX"), dy = mc.getInt("ptY");
        String name = null;
        double best = Double.MAX_VALUE;
        for (String line : videmo.MapAppSceneHost.cityPlaces().split("\n")) {
            String[] f = line.split("\t");
            if (f.length < 5) continue;
            double d = Math.hypot(Double.parseDouble(f[3]) - dx, Double.parseDouble(f[4]) - dy);
            if (d < best) {
                best = d;
                name = f[0];
            }
        }
        if (name == null) throw new IllegalStateException("the city has no places");
        videmo.MapAppSceneHost.setSearchAnswer("qt=s", "{\"result\":{\"type\":11,\"total\":1,\"wd\":\"" + name
                + "\"},\"current_city\":{\"code\":131,\"name\":\"city\"},\"content\":[{\"name\":\"" + name
                + "\",\"uid\":\"p1\",\"addr\":\"\",\"geo\":\"" + pointText(dx * 100, dy * 100)
                + "\",\"dis\":0,\"poiType\":0}]}");
        app.look(16, 0, 0, dx, dy);
        app.settle(30, FRAME_BOUND);
        String found = app.searchPlaces(name, "131", 10000);
        if (found == null || !found.contains(name)) throw new IllegalStateException("the search found " + found);
        com.tamsu.platform.comjni.map.basemap.BaseMapCallback callback =
                new com.tamsu.platform.comjni.map.basemap.BaseMapCallback();
        int layer = app.showPlaces(callback, found);
        if (layer == 0) throw new IllegalStateException("no layer for the search's places");
        app.settle(30, FRAME_BOUND);
        int[] at = app.screenPoint(dx, dy);
        shot(app, out, shots, "05-place.png", String.format("The search for \"%s\" (message 2000): its marker at"
                + " (%d, %d) on the screen, the drive's destination", name, at[0], at[1]));
        figures.add(String.format("search: \"%s\" found, its marker's layer asked %d time(s) for its data", name,
                callback.calls));
        if (!app.addFavorite("destination", "{\"name\":\"" + name + "\",\"x\":" + dx + ",\"y\":" + dy + "}"))
            throw new IllegalStateException("the place was not kept as a favourite");
        com.tamsu.platform.comjni.map.basemap.JNIBaseMap.RemoveLayer(app.mapHandle(), layer);
    }

    // A point in the map's geometry text: "." then "=" and x, y in six
    // characters each (six bits a character, lowest first, then the top
    // two bits), then ";".
    static String pointText(int x, int y) {
        final String alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        StringBuilder b = new StringBuilder(".=");
        for (int v : new int[] {x, y}) {
            for (int k = 0; k < 5; ++k) b.append(alphabet.charAt((v >>> (6 * k)) & 0x3F));
            b.append(alphabet.charAt((v >>> 30) & 0x3));
        }
        return b.append(';').toString();
    }

    /**
     * Bad input through the front door: null strings, empty bundles,
     * handles of 0 and released ones, for the map, search, favourites,
     * navigation, the usage log and cloud control. Each answer goes to the
     * transcript; afterwards the map still draws and a good search succeeds.
     */
    private static void badInput(MapApp app, String installDir, List<String> figures) throws Exception {
        List<String[]> probes = new ArrayList<>();
        for (String[] a : vitest.AppFrontDoor.probe(app.mapHandle(), app.navi())) probes.add(a);
        for (String[] a : ServicesFrontDoor.probe(installDir + "/data/udc-probe/")) probes.add(a);
        List<String> other = new ArrayList<>();
        for (String[] a : probes) {
            app.note("bad input " + a[0] + " -> " + a[1]);
            if (!a[1].equals("false") && !a[1].equals("null") && !a[1].equals("0")) other.add(a[0] + " " + a[1]);
        }
        app.look(15, 0, 0, CENTRE_X, CENTRE_Y);
        int frames = app.settle(10, FRAME_BOUND);
        String again = app.searchPlaces("x", "131", 10000);
        figures.add(String.format("bad input: %d probes (each in the transcript), %d answered false, null or 0,"
                + " the others %s; the map drew %d frames after them and the next search %s", probes.size(),
                probes.size() - other.size(), other, frames, again != null ? "succeeded" : "failed"));
    }

    /** The views of the figures: level, overlook. */
    private static final double[][] VIEWS = {{12, 0}, {15, 0}, {17, 0}, {18, -45}};

    /**
     * Per frame once a view has settled, with the application's own layers
     * and with the base map alone, in the same run: the process's CPU time
     * (the software rasteriser works on threads of its own), the GL
     * thread's, the wall time (frames finished by reading a pixel back) and
     * the draw calls. Also the tiles each new view loaded until drawn.
     */
    private static void measureFrames(MapApp app, List<String> figures) throws Exception {
        for (double[] v : VIEWS) {
            app.look(v[0], v[1], v[1] == 0 ? 0 : 30, CENTRE_X, CENTRE_Y);
            app.settle(50, FRAME_BOUND);
            String view = String.format("level %.0f%s", v[0], v[1] == 0 ? "" : " tilted");
            double[] all = timeFrames(app, 20);
            app.showOwnLayers(false);
            app.settle(10, FRAME_BOUND);
            double[] base = timeFrames(app, 20);
            app.showOwnLayers(true);
            app.settle(10, FRAME_BOUND);
            figures.add(String.format("frame at %s: %.2f ms process CPU, %.2f ms GL thread, %.2f ms wall, %.0f draw"
                    + " calls; the base map alone: %.2f / %.2f / %.2f ms, %.0f draw calls (CPU ratio %.2f)", view,
                    all[0], all[1], all[2], all[3], base[0], base[1], base[2], base[3], all[0] / base[0]));
        }
    }

    /**
     * Tile loading: views at levels and places not yet seen, each from the
     * view change until the map, having been served its tiles, says it
     * has drawn all it has; the tiles served over that time.
     */
    private static void measureTiles(MapApp app, List<String> figures) throws Exception {
        long tiles = 0, loadNs = 0;
        double[][] views = {{11, 0, 0}, {13, 0, 0}, {14, 0, 0}, {16, 0, 0}, {16, -3000, -3000}, {16, 3000, 3000},
            {19, 0, 0}};
        for (double[] v : views) {
            long tiles0 = videmo.MapAppSceneHost.tilesServed();
            long t0 = System.nanoTime();
            app.look(v[0], 0, 0, CENTRE_X + v[1], CENTRE_Y + v[2]);
            while (videmo.MapAppSceneHost.tilesServed() == tiles0 && System.nanoTime() - t0 < 3_000_000_000L) {
                app.frame();
                Thread.sleep(5);
            }
            long served = videmo.MapAppSceneHost.tilesServed() - tiles0;
            app.settle(12, FRAME_BOUND);
            if (served > 0) {
                tiles += served;
                loadNs += System.nanoTime() - t0;
            }
            app.settle(20, FRAME_BOUND);
        }
        figures.add(String.format("tile loading: %d tiles from the loopback server to drawn in %.0f ms over %d new"
                + " views, %.1f tiles/s", tiles, loadNs / 1e6, views.length, tiles * 1e9 / Math.max(1, loadNs)));
    }

    /** n frames: process CPU, GL thread CPU, wall (ms) and draw calls, each per frame. */
    private static double[] timeFrames(MapApp app, int n) throws Exception {
        com.sun.management.OperatingSystemMXBean os = (com.sun.management.OperatingSystemMXBean)
                java.lang.management.ManagementFactory.getOperatingSystemMXBean();
        long cpu0 = os.getProcessCpuTime();
        long wall0 = System.nanoTime();
        long draws0 = videmo.MapAppSceneHost.drawCalls();
        long glThread = 0;
        for (int i = 0; i < n; ++i) {
            glThread += app.timedFrame();
            app.pixel(0, 0);
        }
        long draws = videmo.MapAppSceneHost.drawCalls() - draws0;
        long cpu = os.getProcessCpuTime() - cpu0;
        long wall = System.nanoTime() - wall0;
        return new double[] {cpu / 1e6 / n, glThread / 1e6 / n, wall / 1e6 / n, (double) draws / n};
    }

    /** A frame of the drive at least this often (seconds), and at every prompt. */
    private static final int DRIVE_SHOT_SECONDS = 20;

    /**
     * The simulated drive in real time, a fix a second with its sensor
     * samples, fed as the application feeds them while guidance runs; the
     * map follows the car at level 17 and is drawn ten times a second. A
     * frame is written at each prompt and every DRIVE_SHOT_SECONDS, with the
     * prompts spoken since the last. The CPU a fix costs (matching,
     * guidance, prompts) is the process's in the 150 ms after it is handed
     * over, before the second's frames are drawn.
     */
    private static void drive(MapApp app, Drive drive, File out, List<Shot> shots, List<String> figures)
            throws Exception {
        if (drive.startGuidance(app) != 1) throw new IllegalStateException("guidance did not start");
        final com.sun.management.OperatingSystemMXBean os = (com.sun.management.OperatingSystemMXBean)
                java.lang.management.ManagementFactory.getOperatingSystemMXBean();
        final long begin = System.nanoTime();
        final long first = drive.firstTick();
        final long[] fixCpu = {0, 0, 0};  // CPU at the last clock, the sum over fixes, fixes
        final int[] spokenShown = {JNINavi.spoken.size()};
        final int[] lastShot = {-DRIVE_SHOT_SECONDS};
        Drive.Pace pace = new Drive.Pace() {
            // Each input is handed over at its own time of the track, the
            // sensor samples between two fixes spread as the sensors sent
            // them: the engine stamps what it gets on arrival, and a second's
            // samples handed over at once would look simultaneous to its
            // reckoning between fixes. Frames are drawn while waiting.
            @Override
            public void clock(long tick) throws Exception {
                long due = begin + (tick - first) * 1000_000L;
                for (long left = due - System.nanoTime(); left > 0; left = due - System.nanoTime()) {
                    if (left > 50_000_000L) app.frame();
                    long wait = Math.min(due - System.nanoTime(), 80_000_000L);
                    if (wait > 0) Thread.sleep(wait / 1000_000L, (int) (wait % 1000_000L));
                }
                fixCpu[0] = os.getProcessCpuTime();
            }

            @Override
            public void second(int second, boolean fixed) throws Exception {
                if (fixed) {
                    Thread.sleep(150);
                    fixCpu[1] += os.getProcessCpuTime() - fixCpu[0];
                    fixCpu[2] += 1;
                }
                Bundle car = new Bundle();
                app.navi().GetCarPoint(car);
                int x = car.getInt("ptx"), y = car.getInt("pty");
                if (x != 0 || y != 0) app.look(17, 0, 0, x, y);
                app.frame();
                List<String> said = new ArrayList<>();
                synchronized (JNINavi.class) {
                    for (; spokenShown[0] < JNINavi.spoken.size(); ++spokenShown[0])
                        said.add(JNINavi.spoken.get(spokenShown[0]));
                }
                if (!said.isEmpty() || second - lastShot[0] >= DRIVE_SHOT_SECONDS) {
                    lastShot[0] = second;
                    String file = String.format("drive-%03d.png", second);
                    shot(app, out, shots, file, String.format("Second %d of the drive, the car at (%d, %d)", second,
                            x, y), said);
                }
            }
        };
        int seconds = drive.run(app, pace);
        // Arrival ends guidance; what came after the last fix is collected.
        for (int i = 0; i < 3; ++i) {
            Thread.sleep(1000);
            app.frame();
        }
        drive.collect(app, seconds);
        drive.stopGuidance(app);
        for (String e : drive.events()) app.note("drive second " + e);
        figures.add(String.format("the drive: %d seconds in real time, %d prompts, %d signs", seconds,
                drive.prompts().size(), drive.signs().size()));
        figures.add("the drive's prompts against the simulated drive's: "
                + promptsCompared(drive.prompts(), videmo.MapAppSceneHost.drivePrompts()));
        figures.add(String.format("CPU per GPS fix through matching, guidance and prompts: %.2f ms (process, %d"
                + " fixes)", fixCpu[2] == 0 ? 0 : fixCpu[1] / 1e6 / fixCpu[2], fixCpu[2]));
    }

    /** "the same N" or where the heard prompts first leave the expected ones ("\n" separated). */
    static String promptsCompared(List<String> heard, String expectedText) {
        List<String> expected = new ArrayList<>();
        for (String line : expectedText.split("\n")) {
            if (!line.isEmpty()) expected.add(line);
        }
        int n = Math.min(heard.size(), expected.size());
        for (int i = 0; i < n; ++i) {
            if (!heard.get(i).equals(expected.get(i))) {
                return String.format("prompt %d is \"%s\", expected \"%s\"", i + 1, heard.get(i), expected.get(i));
            }
        }
        if (heard.size() != expected.size()) {
            return String.format("%d heard, %d expected", heard.size(), expected.size());
        }
        return "the same " + n;
    }

    private static void shot(MapApp app, File out, List<Shot> shots, String file, String caption) throws Exception {
        shot(app, out, shots, file, caption, new ArrayList<>());
    }

    private static void shot(MapApp app, File out, List<Shot> shots, String file, String caption,
            List<String> prompts) throws Exception {
        if (!app.saveFrame(new File(out, file).getPath())) throw new IllegalStateException(file + " not written");
        shots.add(new Shot(file, caption, prompts));
        for (String p : prompts) app.note("spoken before " + file + ": " + p);
        app.note("frame " + file + ": " + caption);
        System.out.println(file + ": " + caption);
    }

    // The process's peak resident set (VmHWM), or -1 when unknown.
    private static long peakKb() {
        try {
            for (String line : Files.readAllLines(new File("/proc/self/status").toPath())) {
                if (line.startsWith("VmHWM:")) return Long.parseLong(line.replaceAll("[^0-9]", ""));
            }
        } catch (Exception e) {
            return -1;
        }
        return -1;
    }

    private static void write(File out, List<String> transcript, List<Shot> shots, List<String> figures)
            throws Exception {
        StringBuilder text = new StringBuilder();
        for (String line : transcript) text.append(line).append('\n');
        text.append('\n');
        for (String f : figures) text.append(f).append('\n');
        Files.write(new File(out, "transcript.txt").toPath(), text.toString().getBytes(StandardCharsets.UTF_8));

        StringBuilder html = new StringBuilder();
        html.append("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>The map application</title>\n")
                .append("<style>body{font-family:sans-serif;margin:2em}figure{display:inline-block;margin:1em;")
                .append("vertical-align:top;width:240px}img{width:240px;border:1px solid #888}</style></head><body>\n")
                .append("<h1>The map application, start-up to shut-down</h1>\n<p>Steps: ");
        for (String line : transcript)
            if (line.startsWith("steps: ")) html.append(escape(line.substring(7))).append("<br>\n");
        html.append("</p>\n");
        for (Shot s : shots)
            html.append("<figure><img src=\"").append(s.file).append("\" alt=\"").append(s.file)
                    .append("\"><figcaption>").append(escape(s.caption)).append(prompts(s))
                    .append("</figcaption></figure>\n");
        html.append("<h2>Figures</h2>\n<ul>\n");
        for (String f : figures) html.append("<li>").append(escape(f)).append("</li>\n");
        html.append("</ul>\n<p>The whole run: <a href=\"transcript.txt\">transcript.txt</a></p>\n</body></html>\n");
        Files.write(new File(out, "index.html").toPath(), html.toString().getBytes(StandardCharsets.UTF_8));
        for (String f : figures) System.out.println(f);
    }

    // The prompts of a frame as a list for its caption, "" without any.
    private static String prompts(Shot s) {
        if (s.prompts.isEmpty()) return "";
        StringBuilder out = new StringBuilder("<br>Spoken:<ul>");
        for (String p : s.prompts) out.append("<li>").append(escape(p)).append("</li>");
        return out.append("</ul>").toString();
    }

    private static String escape(String s) {
        return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace("\"", "&quot;");
    }
}
