package videmo.app;

import android.os.Bundle;
import com.tamsu.platform.comjni.map.navi.JNINavi;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;

/**
 * A drive with guidance as the application makes it: a recorded GPS track
 * (WGS-84 fixes, one a second) and the phone's sensor samples handed to
 * navigation through JNINavi.UpdateLocationGPS and UpdateSensor, as the
 * location and sensor listeners would hand them, while guidance runs.
 * What the user hears and sees is collected per second: prompts spoken
 * through the navigation host object, signs, road names, the car's point and
 * the engine messages.
 *
 * The drive is paced from outside: in real time it sleeps a second per
 * second of track; a test host instead sets the navigation clock to each
 * input's time and waits for the engine between seconds, so the drive runs
 * faster than real time with the engine seeing the track's own times.
 */
public final class Drive {
    /** The prompt of a re-route on its way, and the two that end it. */
    public static final String REROUTING = "偏航规划中.";
    public static final String REROUTED = "偏航规划成功.";
    public static final String REROUTE_FAILED = "偏航规划失败.";
    /** Guidance by the receiver's fixes (not a demo). */
    public static final int LOCATE_GPS = 1;

    /** One fix of the track: WGS-84 degrees, m/s, degrees, metres and its time. */
    public static final class Fix {
        public final double lon, lat;
        public final float speed, angle, accuracy;
        public final long tick;

        Fix(double lon, double lat, float speed, float angle, float accuracy, long tick) {
            this.lon = lon;
            this.lat = lat;
            this.speed = speed;
            this.angle = angle;
            this.accuracy = accuracy;
            this.tick = tick;
        }
    }

    /** One sensor sample: UpdateSensor's six values and its time. */
    public static final class Sample {
        public final double[] values;
        public final long tick;

        Sample(double[] values, long tick) {
            this.values = values;
            this.tick = tick;
        }
    }

    /** What moves time on between the drive's inputs. */
    public interface Pace {
        /** The next input is stamped tick (engine milliseconds): a test sets the navigation clock there. */
        void clock(long tick) throws Exception;

        /**
         * Second number second of the drive has been handed over (fixed:
         * whether it had a fix). A test waits here until the engine has
         * handled it; the real-time pace sleeps out the second.
         */
        void second(int second, boolean fixed) throws Exception;
    }

    /** A pace of the wall clock: a second of track takes a second. */
    public static Pace realTime() {
        final long begin = System.nanoTime();
        return new Pace() {
            @Override
            public void clock(long tick) {}

            @Override
            public void second(int second, boolean fixed) throws InterruptedException {
                long left = begin + (second + 1) * 1000_000_000L - System.nanoTime();
                if (left > 0) Thread.sleep(left / 1000_000L, (int) (left % 1000_000L));
            }
        };
    }

    private final List<Fix> fixes;
    private final List<Sample> samples;
    private final List<String> events = Collections.synchronizedList(new ArrayList<>());
    private final List<String> prompts = new ArrayList<>();
    private final List<String> signs = new ArrayList<>();
    private final List<String> roads = new ArrayList<>();
    private final List<int[]> messages = new ArrayList<>();
    private final List<int[]> carPoints = new ArrayList<>();
    private int spokenSeen;
    private int seconds;

    /**
     * A drive of a track file's text (a fix line "2,lon,lat,speed,angle,
     * hprec,date,vprec,tick,..." a second; other lines are skipped) and of
     * sensor lines "tick,a1,a2,a3,a4,a5,a6" (null or empty for none). Throws
     * on a fix or sample line that does not read.
     */
    public Drive(String track, String sensors) {
        fixes = new ArrayList<>();
        for (String line : track.split("\r?\n")) {
            String[] f = line.trim().split(",");
            if (f.length < 9 || !f[0].equals("2")) continue;
            fixes.add(new Fix(Double.parseDouble(f[1]), Double.parseDouble(f[2]), Float.parseFloat(f[3]),
                    Float.parseFloat(f[4]), Float.parseFloat(f[5]), Long.parseLong(f[8])));
        }
        if (fixes.isEmpty()) throw new IllegalArgumentException("no fix in the track");
        samples = new ArrayList<>();
        if (sensors != null) {
            for (String line : sensors.split("\r?\n")) {
                if (line.trim().isEmpty()) continue;
                String[] f = line.trim().split(",");
                if (f.length != 7) throw new IllegalArgumentException("sensor line: " + line);
                double[] v = new double[6];
                for (int i = 0; i < 6; ++i) v[i] = Double.parseDouble(f[i + 1]);
                samples.add(new Sample(v, Long.parseLong(f[0])));
            }
        }
    }

    public List<Fix> fixes() {
        return fixes;
    }

    /** The drive's seconds from the first fix to the last. */
    public int length() {
        return (int) ((fixes.get(fixes.size() - 1).tick - fixes.get(0).tick) / 1000) + 1;
    }

    /** The engine time of the first fix. */
    public long firstTick() {
        return fixes.get(0).tick;
    }

    /** Starts guidance on the selected route, as the application's "start" button; the native's answer. */
    public int startGuidance(MapApp app) {
        synchronized (JNINavi.class) {
            spokenSeen = JNINavi.spoken.size();
        }
        int answer = app.navi().StartNavi(LOCATE_GPS, null);
        event(0, "guidance started -> " + answer);
        return answer;
    }

    /** Ends guidance, as the application's "stop" button; the native's answer. */
    public int stopGuidance(MapApp app) {
        return app.navi().StopNavi();
    }

    /**
     * Feeds the whole track: each second the samples due (each after its
     * clock), then the fix of that second if it has one; then the pace's
     * second, then what the second brought is collected. Answers the
     * seconds fed.
     */
    public int run(MapApp app, Pace pace) throws Exception {
        JNINavi navi = app.navi();
        long first = firstTick();
        int next = 0, sample = 0;
        int length = length();
        for (int s = 0; s < length; ++s) {
            long tick = first + 1000L * s;
            for (; sample < samples.size() && samples.get(sample).tick <= tick; ++sample) {
                Sample one = samples.get(sample);
                if (one.tick + 1000 <= tick) continue;  // before the track
                pace.clock(one.tick);
                double[] v = one.values;
                navi.UpdateSensor(v[0], v[1], v[2], v[3], v[4], v[5]);
            }
            pace.clock(tick);
            boolean fixed = next < fixes.size() && fixes.get(next).tick == tick;
            if (fixed) {
                Fix f = fixes.get(next++);
                app.gps(f.lon, f.lat, f.speed, f.angle, f.accuracy);
            }
            pace.second(s, fixed);
            collect(app, s);
            seconds = s + 1;
        }
        return seconds;
    }

    /** Reads what has come since the last look: prompts, sign, road, car point and messages. */
    public void collect(MapApp app, int second) throws InterruptedException {
        synchronized (JNINavi.class) {
            for (; spokenSeen < JNINavi.spoken.size(); ++spokenSeen) {
                String text = JNINavi.spoken.get(spokenSeen);
                prompts.add(text);
                event(second, "prompt " + text);
            }
        }
        JNINavi navi = app.navi();
        Bundle sign = new Bundle();
        navi.GetSimpleMapInfo(sign);
        String icon = sign.getString("uIconFileName");
        if (icon != null && !icon.isEmpty() && (signs.isEmpty() || !signs.get(signs.size() - 1).equals(icon))) {
            signs.add(icon);
            event(second, "sign " + icon);
        }
        Bundle road = new Bundle();
        navi.GetCurRoadName(road);
        String name = road.getString("uRoadName");
        if (name != null && !name.isEmpty() && (roads.isEmpty() || !roads.get(roads.size() - 1).equals(name))) {
            roads.add(name);
            event(second, "road " + name);
        }
        Bundle car = new Bundle();
        navi.GetCarPoint(car);
        carPoints.add(new int[] {car.getInt("ptx"), car.getInt("pty")});
        for (int[] m : app.takeMessages()) {
            messages.add(m);
            event(second, "message " + m[0] + " " + m[1] + " " + m[2]);
        }
    }

    /** Whether a re-route was announced and has not been answered yet. */
    public static boolean reRouting() {
        synchronized (JNINavi.class) {
            for (int i = JNINavi.spoken.size() - 1; i >= 0; --i) {
                String text = JNINavi.spoken.get(i);
                if (text.equals(REROUTED) || text.equals(REROUTE_FAILED)) return false;
                if (text.equals(REROUTING)) return true;
            }
        }
        return false;
    }

    /** Prompts spoken since guidance started, in order. */
    public List<String> prompts() {
        return new ArrayList<>(prompts);
    }

    /** Sign pictures in the order they first showed. */
    public List<String> signs() {
        return new ArrayList<>(signs);
    }

    /** Road names in the order the car was on them. */
    public List<String> roads() {
        return new ArrayList<>(roads);
    }

    /** Engine messages read during the drive, {id, wParam, lParam}. */
    public List<int[]> messages() {
        return new ArrayList<>(messages);
    }

    /** The car's point (map units, {x, y}) after each second fed. */
    public int[] carPoint(int second) {
        return carPoints.get(second);
    }

    /** Seconds fed so far. */
    public int secondsFed() {
        return seconds;
    }

    /** What happened, "second what" per line, in order: prompts, signs, roads, messages. */
    public List<String> events() {
        synchronized (events) {
            return new ArrayList<>(events);
        }
    }

    /** The prompts one per line, for a host to compare. */
    public String promptText() {
        return String.join("\n", prompts);
    }

    private void event(int second, String what) {
        events.add(second + " " + what);
    }
}
