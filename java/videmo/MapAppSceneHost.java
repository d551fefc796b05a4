package videmo;

/**
 * What the map application's installer and servers give a Java-driven map
 * scene, from the scene's host program (mapapp_scene_host): the map's
 * folders with the city's styles, the facts of the synthetic city that the
 * host's loopback servers serve, so a scene can aim the map, and the
 * answers of the search servers' stand-in. The GL surface comes from
 * videmo.app.AppHost, whose natives the same program registers.
 */
public final class MapAppSceneHost {
    private MapAppSceneHost() {}

    /**
     * Makes root/data/{cfg,vmp,tmp,past,import}/ (with the data version of
     * the city's tiles) and root/style/ (the city's styles); null, or why not.
     */
    public static native String writeMapFiles(String root);

    /** One line a street: name, class (1 main, 2 side), "x,y;x,y;..." in map units, tab-separated. */
    public static native String cityStreets();

    /** One line a place: name, kind, rank, x, y (map units), tab-separated. */
    public static native String cityPlaces();

    /** The city's square: left, bottom, size in map units. */
    public static native int[] cityBound();

    /** The route the route-plan server answers: start longitude, latitude, destination's (GCJ-02). */
    public static native double[] cityRoute();

    /**
     * The answer of a route of the search servers' stand-in ("qt=s", "qt=car",
     * "/su", ...) from now on, UTF-8 JSON sent plain; false when it cannot.
     */
    public static native boolean setSearchAnswer(String route, String json);

    /** The simulated drive's track file text: a fix line a second (WGS-84), "2,lon,lat,speed,angle,...". */
    public static native String driveTrack();

    /** The drive's sensor samples, "tick,a1,a2,a3,a4,a5,a6" a line. */
    public static native String driveSensors();

    /** The drive plan's way points, longitude and latitude each (GCJ-02): start, via points, destination. */
    public static native double[] drivePoints();

    /** The prompts the drive must hear from its plan to its arrival, in order, one a line. */
    public static native String drivePrompts();

    /** From now on route plans answer with the drive's plan, re-routes with its route B; false when not. */
    public static native boolean serveDrive();

    /** Map tiles (base, background, label) the map data stand-in served so far. */
    public static native long tilesServed();

    /** Draw calls the process made so far (every thread's). */
    public static native long drawCalls();

    /**
     * Writes the city list an installation ships (root/data/cfg/), from which
     * offline records are made; the city's id, 0 when it cannot.
     */
    public static native int writeCityList(String root);

    /**
     * Every server closes its connections unanswered while silent (a phone
     * without network); the requests met so since the start, -1 without servers.
     */
    public static native int setServersSilent(boolean silent);

    /** The configuration cloud control answers from now on (JSON); false when it cannot. */
    public static native boolean setCloudConfiguration(String json);

    /** What the services' servers received: usage-log batches, usage-log records, cloud-control requests. */
    public static native int[] servicesReceived();

    /** The paths under root that JNIBaseMap.Init takes, in its order. */
    public static String[] mapPaths(String root) {
        String data = root + "/data/";
        return new String[] {data + "cfg/", data + "vmp/", data + "tmp/", data + "past/", data + "import/",
            root + "/style/"};
    }
}
