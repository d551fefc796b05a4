package videmo.app;

import com.tamsu.platform.comjni.map.basemap.JNIBaseMap;
import java.util.ArrayList;
import java.util.List;

/**
 * The application's offline city packages: a city is added to the user's
 * records (the data engine queues and downloads its package), the package
 * is taken in once the engine says the download ended, and the record is
 * read back as the city list shows it. The map's caches can be emptied so
 * that what the map draws afterwards comes from the packages alone.
 *
 * Uses the running MapApp's map handle and reads the engine's messages
 * through it, so they go to its transcript.
 */
public final class Offline {
    /** The data engine's messages; wParam says what happened. */
    public static final int MSG_DATA = 65289;
    /** A record changed; lParam the city id. */
    public static final int DATA_RECORD = 0;
    /** Progress; lParam city id x 65536 + percent. */
    public static final int DATA_PROGRESS = 8;
    /** A download failed; lParam the city id. */
    public static final int DATA_FAILED = 10;
    /** Downloaded files wait to be taken in. */
    public static final int DATA_IMPORT_READY = 12;
    /** A record's state once its package is in place. */
    public static final int STATE_DONE = 4;

    // The layer types CleanCache knows: base map, satellite, traffic,
    // indoor and street view.
    private static final int[] CACHE_TYPES = {1, 2, 3, 4, 5};

    private final MapApp app;
    private final List<Integer> progress = new ArrayList<>();

    public Offline(MapApp app) {
        this.app = app;
    }

    /**
     * Adds the city's record, which starts its download, waits until the
     * engine says the downloaded file is ready and takes it in. Answers the
     * record (OnRecordGetAt's JSON); null when the record could not be
     * added, the download failed or did not end within timeoutMs.
     */
    public String download(int city, long timeoutMs) throws InterruptedException {
        int map = app.mapHandle();
        progress.clear();
        if (!JNIBaseMap.OnRecordAdd(map, city)) {
            app.note("offline add " + city + " refused");
            return null;
        }
        long until = System.currentTimeMillis() + timeoutMs;
        boolean ready = false;
        long left;
        while (!ready && (left = until - System.currentTimeMillis()) > 0) {
            int[][] seen = app.messagesUntil(MSG_DATA, -1, left);
            if (seen == null) break;
            int[] m = seen[seen.length - 1];
            if (m[1] == DATA_PROGRESS && m[2] / 65536 == city) progress.add(m[2] % 65536);
            if (m[1] == DATA_FAILED && m[2] == city) {
                app.note("offline download " + city + " failed");
                return null;
            }
            ready = m[1] == DATA_IMPORT_READY;
        }
        if (!ready) {
            app.note("offline download " + city + " did not end");
            return null;
        }
        // Rejected files are kept (0) for a look afterwards.
        JNIBaseMap.OnRecordImport(map, 0);
        String record = record(city);
        app.note("offline record " + city + " " + record);
        return record;
    }

    /** The city's record as JSON ("status", "ratio", "size" ...); null without one. */
    public String record(int city) {
        return JNIBaseMap.OnRecordGetAt(app.mapHandle(), city);
    }

    /** The percentages the last download reported, in order. */
    public List<Integer> progress() {
        return new ArrayList<>(progress);
    }

    /** Empties the map's caches of every layer type; true when each answered success. */
    public boolean cleanCaches() {
        boolean all = true;
        for (int type : CACHE_TYPES) all &= JNIBaseMap.CleanCache(app.mapHandle(), type);
        app.note("offline caches cleaned -> " + all);
        return all;
    }
}
