package videmo;

import android.os.Bundle;
import com.tamsu.platform.comjni.map.basemap.JNIBaseMap;
import com.tamsu.platform.comjni.map.navi.JNINavi;
import java.io.File;

/**
 * The navigation scene, run by mapapp_scene_host, whose route-plan server
 * answers with the city route: Java starts the map as the bridge scene does,
 * then navigation through JNINavi: the engine, its layers beneath the
 * compass, start and destination, a car plan, the route chosen, the route
 * demo's guidance along it. Frames of the moving car in the plain style, of
 * the road-condition style and of the full view are written as PNG; key
 * colours are checked, so the scene fails when the route is not drawn.
 * Arguments: output folder, optionally the frame bound per view.
 */
public final class MapAppNaviScene {
    private MapAppNaviScene() {}

    // The route's plain line and the road conditions' lines (none, smooth,
    // slow, congested), as the city's styles colour them.
    static final int ROUTE = 0x3C46F0;
    static final int[] CONDITIONS = {0x4696E6, 0x28BE46, 0xF0C81E, 0xE62828};

    /** Pixels of the frame in the road conditions' colours. */
    static int conditionPixels() {
        int n = 0;
        for (int c : CONDITIONS) n += MapAppBridgeScene.count(c, 24);
        return n;
    }

    /** Pixels of the frame in the route's colours, plain or by road conditions. */
    static int routePixels() {
        return MapAppBridgeScene.count(ROUTE, 24) + conditionPixels();
    }

    static Bundle point(JNINavi navi, double lon, double lat) {
        Bundle mc = navi.CoordtransGC2MC(lon, lat);
        Bundle p = new Bundle();
        p.putInt("ptx", mc.getInt("ptX"));
        p.putInt("pty", mc.getInt("ptY"));
        return p;
    }

    public static void main(String[] args) throws Exception {
        File out = new File(args[0]);
        out.mkdirs();
        int bound = args.length > 1 ? Integer.parseInt(args[1]) : 600;
        int map = MapAppBridgeScene.startMap(out, null);
        MapAppBridgeScene.Frames frames = new MapAppBridgeScene.Frames(map, bound, out);
        JNINavi navi = new JNINavi();
        try {
            run(navi, map, frames, out);
        } finally {
            navi.StopNavi();
            navi.UnInitNaviEngine();
            MapAppBridgeScene.stopMap(map);
        }
    }

    static void run(JNINavi navi, int map, MapAppBridgeScene.Frames frames, File out) throws Exception {
        File res = new File(out, "navi");
        res.mkdirs();
        MapAppBridgeScene.expect(navi.InitNaviEngine(res.getPath()) == 1, "the navigation engine started");
        int compass = JNIBaseMap.AddLayer(map, 0, 0, "compass");
        MapAppBridgeScene.expect(navi.AddNaviLayers(compass) == 1, "the navigation layers added beneath the compass");

        double[] ends = MapAppSceneHost.cityRoute();
        Bundle start = point(navi, ends[0], ends[1]);
        Bundle end = point(navi, ends[2], ends[3]);
        MapAppBridgeScene.expect(navi.SetNaviStartPoint(start) == 1 && navi.SetNaviEndPoint(end) == 1,
                "start and destination set");
        Bundle plan = new Bundle();
        plan.putInt("routeplanmode", 2);
        MapAppBridgeScene.expect(navi.CalcNaviRoute(plan) == 1, "a car plan asked for");
        MapAppBridgeScene.expect(frames.until(0x0FF30021, 2), "the plan reported done");
        MapAppBridgeScene.expect(navi.SelectNaviRoute(2) == 1, "the car route chosen");

        // The whole route first, as the application shows a plan, from the
        // view at the start that the map view has set.
        JNIBaseMap.SetMapStatus(map, MapAppBridgeScene.status(map, 16, 0, start.getInt("ptx"), start.getInt("pty")));
        navi.SwitchNaviDisplayStyle(3, 2);
        frames.view("navi-1-planned-full-view");
        MapAppBridgeScene.expect(frames.drawUntil(() -> routePixels() > 100), "the route's line in the full view");

        // Route-demo guidance in the plain style, the map following the car.
        navi.SwitchNaviDisplayStyle(1, 0);
        MapAppBridgeScene.expect(navi.StartNavi(2, null) == 1, "route-demo guidance started");
        navi.SetNaviGuideSpeed(200, 0, (byte) 0);
        int[] last = null;
        for (int i = 0; i < 3; ++i) {
            frames.run(1500);
            Bundle car = new Bundle();
            navi.GetCarPoint(car);
            int[] now = {car.getInt("ptx"), car.getInt("pty")};
            System.out.println("  car at " + now[0] + "," + now[1]);
            frames.write("navi-" + (2 + i) + "-car");
            MapAppBridgeScene.expect(frames.drawUntil(() -> routePixels() > 100), "the route's line around the car");
            if (last != null)
                MapAppBridgeScene.expect(now[0] != last[0] || now[1] != last[1], "the car moved on the route");
            last = now;
        }

        // The road-condition style.
        navi.SwitchNaviDisplayStyle(1, 1);
        frames.run(1000);
        frames.write("navi-5-road-conditions");
        MapAppBridgeScene.expect(frames.drawUntil(() -> conditionPixels() > 100),
                "the route coloured by road conditions");

        // The full view of the route while guiding.
        // The map keeps drawing while the car moves: no idle notice to wait for.
        navi.SwitchNaviDisplayStyle(3, 2);
        frames.run(1500);
        frames.write("navi-6-full-view");
        MapAppBridgeScene.expect(routePixels() > 100, "the route in the full view");
        JNIBaseMap.RemoveLayer(map, compass);
    }
}
