package videmo;

/**
 * Geometry texts as the map's overlay answers carry them under "geo", for
 * scenes that hand the map their own results: points in map units x 100,
 * each coordinate in six characters of a 64-letter alphabet, a line's
 * further points as differences of four characters each. Also the JSON of a
 * car route that the map's overlay layers read, and a search server's
 * answer of places.
 */
final class SceneGeo {
    private SceneGeo() {}

    private static final String ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    private static final int MAX_DELTA = 0x7FFFFF;

    private static void coordinate(StringBuilder out, int v) {
        for (int k = 0; k < 5; ++k) out.append(ALPHABET.charAt((v >>> (6 * k)) & 0x3F));
        out.append(ALPHABET.charAt((v >>> 30) & 0x3));
    }

    private static void absolute(StringBuilder out, int x, int y) {
        out.append('=');
        coordinate(out, x);
        coordinate(out, y);
    }

    private static void delta(StringBuilder out, int d) {
        int v = d >= 0 ? d : 0x800000 - d;
        for (int k = 0; k < 4; ++k) out.append(ALPHABET.charAt((v >>> (6 * k)) & 0x3F));
    }

    /** The text of one point given in map units. */
    static String point(int x, int y) {
        StringBuilder out = new StringBuilder(".");
        absolute(out, x * 100, y * 100);
        return out.append(';').toString();
    }

    /** The text of a line through points {x0, y0, x1, y1, ...} given in map units. */
    static String line(int[] xy) {
        if (xy.length < 4 || xy.length % 2 != 0) throw new IllegalArgumentException("a line needs two points");
        int minX = Integer.MAX_VALUE, minY = Integer.MAX_VALUE, maxX = Integer.MIN_VALUE, maxY = Integer.MIN_VALUE;
        for (int i = 0; i < xy.length; i += 2) {
            minX = Math.min(minX, xy[i] * 100);
            maxX = Math.max(maxX, xy[i] * 100);
            minY = Math.min(minY, xy[i + 1] * 100);
            maxY = Math.max(maxY, xy[i + 1] * 100);
        }
        StringBuilder out = new StringBuilder(".");
        absolute(out, minX, minY);
        out.append(";|.");
        absolute(out, maxX, maxY);
        out.append(";|-");
        for (int i = 0; i < xy.length; i += 2) {
            int x = xy[i] * 100, y = xy[i + 1] * 100;
            if (i > 0) {
                long dx = (long) x - xy[i - 2] * 100, dy = (long) y - xy[i - 1] * 100;
                if (Math.abs(dx) <= MAX_DELTA && Math.abs(dy) <= MAX_DELTA) {
                    delta(out, (int) dx);
                    delta(out, (int) dy);
                    continue;
                }
            }
            absolute(out, x, y);
        }
        return out.append(';').toString();
    }

    static String quote(String s) {
        StringBuilder out = new StringBuilder("\"");
        for (char c : s.toCharArray()) {
            if (c == '"' || c == '\\') out.append('\\');
            out.append(c);
        }
        return out.append('"').toString();
    }

    /**
     * A car route's answer (result type 20) whose steps follow the given
     * paths, each {x0, y0, x1, y1, ...} in map units; a step's turn is
     * named by its index.
     */
    static String carRoute(String startName, String endName, int[][] paths) {
        StringBuilder steps = new StringBuilder();
        for (int i = 0; i < paths.length; ++i) {
            int[] p = paths[i];
            if (i > 0) steps.append(',');
            steps.append("{\"direction\":").append(i + 1).append(",\"start_desc\":").append(quote("step " + i))
                    .append(",\"start_loc\":").append(quote(point(p[0], p[1]))).append(",\"end_desc\":")
                    .append(quote("turn " + i)).append(",\"end_loc\":")
                    .append(quote(point(p[p.length - 2], p[p.length - 1]))).append(",\"path\":")
                    .append(quote(line(p))).append('}');
        }
        int[] first = paths[0], last = paths[paths.length - 1];
        return "{\"result_type\":20,\"start_point\":{\"name\":" + quote(startName) + ",\"geo\":"
                + quote(point(first[0], first[1])) + "},\"end_point\":{\"uid\":\"end\",\"name\":" + quote(endName)
                + ",\"geo\":" + quote(point(last[last.length - 2], last[last.length - 1]))
                + "},\"routes\":{\"legs\":{\"steps\":[" + steps + "]}}}";
    }

    /**
     * The search server's answer of a place search ("qt=s") finding the
     * given places in city 131, their positions as geometry texts.
     */
    static String searchAnswer(String keyword, String[] names, int[][] positions) {
        StringBuilder content = new StringBuilder();
        for (int i = 0; i < names.length; ++i) {
            if (i > 0) content.append(',');
            content.append("{\"name\":").append(quote(names[i])).append(",\"uid\":\"p").append(i)
                    .append("\",\"addr\":\"\",\"geo\":").append(quote(point(positions[i][0], positions[i][1])))
                    .append(",\"dis\":0,\"poiType\":0}");
        }
        return "{\"result\":{\"type\":11,\"total\":" + names.length + ",\"wd\":" + quote(keyword)
                + "},\"current_city\":{\"code\":131,\"name\":\"city\"},\"content\":[" + content + "]}";
    }
}
