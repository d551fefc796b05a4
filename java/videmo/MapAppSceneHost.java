package videmo;

/**
 * What the map application's phone and servers give a Java-driven map scene
 * and a plain JVM lacks, from the scene's host program (mapapp_scene_host):
 * a GL ES 1.1 surface current on the calling thread, which then is the
 * map's GL thread, its pixels and its frames as PNG files, the map's folders
 * with the city's styles, the facts of the synthetic city that the host's
 * loopback servers serve, so a scene can aim the map, and the answers of
 * the search servers' stand-in.
 */
public final class MapAppSceneHost {
    private MapAppSceneHost() {}

    /** Makes a width x height GL ES 1.1 surface current on this thread; null, or why not. */
    public static native String createSurface(int width, int height);

    /** The ARGB colour at (x, y) counted from the top-left corner, as screen points are; 0 outside. */
    public static native int pixel(int x, int y);

    /** Writes the surface as a PNG file; false when it cannot. */
    public static native boolean writeFrame(String path);

    public static native void destroySurface();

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

    /** The paths under root that JNIBaseMap.Init takes, in its order. */
    public static String[] mapPaths(String root) {
        String data = root + "/data/";
        return new String[] {data + "cfg/", data + "vmp/", data + "tmp/", data + "past/", data + "import/",
            root + "/style/"};
    }
}
