package videmo.app;

import java.io.File;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.List;

/**
 * The map application's demo scene, run by the scene host program
 * (mapapp_scene_host) whose servers answer on loopback: the application starts,
 * draws the city centre at level 15, is pinched to 17 and panned by touch,
 * turned and tilted at 18, and shuts down. The frames go to the output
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

        Shot(String file, String caption) {
            this.file = file;
            this.caption = caption;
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
        MapApp.Config config = new MapApp.Config();
        config.dataDir = installDir + "/data";
        config.styleDir = installDir + "/style";
        config.naviDir = installDir + "/navi";
        MapApp app = new MapApp(config);
        List<Shot> shots = new ArrayList<>();
        List<String> figures = new ArrayList<>();
        boolean ok = false;
        try {
            long t0 = System.nanoTime();
            app.start();
            app.look(15, 0, 0, CENTRE_X, CENTRE_Y);
            if (app.awaitMessage(MapApp.MSG_REDRAW, -1, 10000) == null) throw new IllegalStateException("no message 39");
            int frames = app.settle(50, FRAME_BOUND);
            long firstFrameMs = (System.nanoTime() - t0) / 1000000;
            figures.add("start-up to the first settled frame at level 15: " + firstFrameMs + " ms (" + frames
                    + " frames)");
            shot(app, out, shots, "01-level15.png", "Level 15 over the city centre: the first frame, "
                    + frames + " frames after start-up");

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

            // Per frame once a view has settled: the process's CPU time (the
            // software rasteriser works on threads of its own) and the wall
            // time, the frames finished by reading a pixel back.
            com.sun.management.OperatingSystemMXBean os = (com.sun.management.OperatingSystemMXBean)
                    java.lang.management.ManagementFactory.getOperatingSystemMXBean();
            double[][] views = {{12, 0}, {15, 0}, {17, 0}, {18, -45}};
            for (double[] v : views) {
                app.look(v[0], v[1], v[1] == 0 ? 0 : 30, CENTRE_X, CENTRE_Y);
                app.settle(50, FRAME_BOUND);
                final int n = 20;
                long cpu0 = os.getProcessCpuTime();
                long wall0 = System.nanoTime();
                long glThread = 0;
                for (int i = 0; i < n; ++i) {
                    glThread += app.timedFrame();
                    app.pixel(0, 0);
                }
                long cpu = os.getProcessCpuTime() - cpu0;
                long wall = System.nanoTime() - wall0;
                figures.add(String.format("frame at level %.0f%s: %.2f ms process CPU, %.2f ms on the GL thread,"
                        + " %.2f ms wall per frame (%d frames)", v[0], v[1] == 0 ? "" : " tilted", cpu / 1e6 / n,
                        glThread / 1e6 / n, wall / 1e6 / n, n));
            }
            app.drainMessages();
            ok = true;
        } finally {
            app.shutDown();
            app.note("GL names left in the map's context: " + app.liveGlNames());
            for (String t : MapApp.liveThreads()) app.note("thread alive after shut-down: " + t);
            figures.add("peak resident memory: " + peakKb() + " kB");
            write(out, app, shots, figures);
        }
        if (!ok) throw new IllegalStateException("the scene did not run to its end");
    }

    private static void shot(MapApp app, File out, List<Shot> shots, String file, String caption) throws Exception {
        if (!app.saveFrame(new File(out, file).getPath())) throw new IllegalStateException(file + " not written");
        shots.add(new Shot(file, caption));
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

    private static void write(File out, MapApp app, List<Shot> shots, List<String> figures) throws Exception {
        StringBuilder text = new StringBuilder();
        for (String line : app.transcript()) text.append(line).append('\n');
        text.append('\n');
        for (String f : figures) text.append(f).append('\n');
        Files.write(new File(out, "transcript.txt").toPath(), text.toString().getBytes(StandardCharsets.UTF_8));

        StringBuilder html = new StringBuilder();
        html.append("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>The map application</title>\n")
                .append("<style>body{font-family:sans-serif;margin:2em}figure{display:inline-block;margin:1em;")
                .append("vertical-align:top;width:240px}img{width:240px;border:1px solid #888}</style></head><body>\n")
                .append("<h1>The map application, start-up to shut-down</h1>\n<p>Steps: ")
                .append(escape(app.stepText())).append("</p>\n");
        for (Shot s : shots)
            html.append("<figure><img src=\"").append(s.file).append("\" alt=\"").append(s.file)
                    .append("\"><figcaption>").append(escape(s.caption)).append("</figcaption></figure>\n");
        html.append("<h2>Figures</h2>\n<ul>\n");
        for (String f : figures) html.append("<li>").append(escape(f)).append("</li>\n");
        html.append("</ul>\n<p>The whole run: <a href=\"transcript.txt\">transcript.txt</a></p>\n</body></html>\n");
        Files.write(new File(out, "index.html").toPath(), html.toString().getBytes(StandardCharsets.UTF_8));
        for (String f : figures) System.out.println(f);
    }

    private static String escape(String s) {
        return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace("\"", "&quot;");
    }
}
