package videmo;

import android.os.Bundle;
import com.tamsu.platform.comjni.engine.AppEngine;
import com.tamsu.platform.comjni.engine.JNIEngine;
import com.tamsu.platform.comjni.map.search.JNISearch;
import com.tamsu.vi.VMsg;
import java.io.File;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;

/**
 * The search scene, run by its own process (mapapp_search_demo) whose search
 * servers answer on loopback: the map application's place search, input
 * suggestions and a car route through JNISearch, each waiting for message
 * 2000 and reading the result as JSON. The messages and the result texts go
 * to the output folder.
 */
public final class MapAppSearchScene {
    private MapAppSearchScene() {}

    public static void run(String outDir) throws Exception {
        File out = new File(outDir);
        out.mkdirs();
        System.loadLibrary("mapapp");
        JNIEngine.initClass(new Bundle(), 0);
        Bundle phone = new Bundle();
        phone.putString("net", "1");
        JNIEngine.InitEngine(phone);
        VMsg.startPump();
        StringBuilder log = new StringBuilder();
        int search = JNISearch.Create();
        if (search == 0) throw new IllegalStateException("no search component");
        try {
            Bundle place = new Bundle();
            place.putString("keyword", "tower");
            place.putInt("count", 10);
            place.putString("cityid", "131");
            place.putInt("level", 12);
            place.putInt("ll_x", 12950000);
            place.putInt("ll_y", 4820000);
            place.putInt("ru_x", 12960000);
            place.putInt("ru_y", 4830000);
            step(log, out, search, "one-box search", JNISearch.OneSearch(search, place), 11, "places.json");

            Bundle suggest = new Bundle();
            suggest.putString("keyword", "\u5854");
            suggest.putInt("cityid", 131);
            step(log, out, search, "suggestion", JNISearch.SuggestionSearch(search, suggest), 506, "suggestions.json");

            Bundle car = new Bundle();
            car.putInt("starttype", 1);
            car.putInt("startptx", 12958175);
            car.putInt("startpty", 4825923);
            car.putInt("endtype", 0);
            car.putString("endkeyword", "tower");
            car.putString("cityid", "131");
            car.putInt("strategy", 0);
            step(log, out, search, "car route", JNISearch.RoutePlanByCar(search, car), 20, "carroute.json");
        } finally {
            JNISearch.Release(search);
            VMsg.stopPump();
            JNIEngine.UnInitEngine();
            Files.write(new File(out, "messages.txt").toPath(), log.toString().getBytes(StandardCharsets.UTF_8));
        }
        System.out.print(log);
    }

    // Waits for message 2000 of the request and writes the result JSON.
    private static void step(StringBuilder log, File out, int search, String name, boolean started, int type,
            String file) throws Exception {
        if (!started) throw new IllegalStateException(name + " was not started");
        int[] m;
        do {
            m = AppEngine.take(10000);
            if (m == null) throw new IllegalStateException(name + ": no message 2000");
        } while (m[0] != 2000);
        log.append(name).append(": message (").append(m[0]).append(", ").append(m[1]).append(", ").append(m[2])
                .append(")\n");
        if (m[1] != type) throw new IllegalStateException(name + ": result type " + m[1] + ", code " + m[2]);
        String json = JNISearch.GetSearchResult(search, type);
        Files.write(new File(out, file).toPath(), json.getBytes(StandardCharsets.UTF_8));
        log.append(name).append(": ").append(json.length()).append(" characters of JSON in ").append(file)
                .append("\n");
    }
}
