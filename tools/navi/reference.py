#!/usr/bin/env python3
"""Reference model of the navigation engine's distance measures.

Writes a golden table that the C++ tests compare within a relative 1e-9. The
model follows the rules as written, not the C++ code: every step the rules
take in single precision is rounded here through struct ('f'), everything else
stays in Python's double arithmetic.

- earth distance: each coordinate times 0.01745329251994329, rounded to
  single precision; unit vectors (cos y cos x, cos y sin x, sin y); the chord
  between them in double, rounded to single precision and halved in single
  precision; asin of that times 12742001.5798544.
- sphere distance: coordinates times 100000; dx, dy; the mean latitude
  (y1 + y2) * 0.5 * 1.7453292519943294e-7 rounded to single precision;
  dx times its cosine; sqrt(1.1119104 * (dx^2 + dy^2)).

Coordinate transforms (second output): the conversion between "wgs84ll",
"gcj02ll", "kq09ll" and "kq09mc" by name. The elementary steps (projection
bands, kq09 offset, GCJ-02 step) come from the coordinate library's own Python
reference (tools/geoconv/reference.py); the dispatcher and the inverse search
of the GCJ-02 step are modelled here from their rules.

Geodesy (third output): WGS-84 latitude, longitude (radians) and height to
earth-centred coordinates, by the closed forms with a = 6378137 and
e^2 = 0.006694321938072956, at points in all four longitude quadrants.

Usage: reference.py OUTPUT [TRANSFORMS [GEODESY]]
Each output line: "x1 y1 x2 y2 earth sphere" (repr of doubles).
Each transforms line: "from to x y result outx outy".
Each geodesy line: "lat lon h x y z".
"""
import importlib.util
import os
import math
import random
import struct
import sys


def f32(v):
    """v rounded to the nearest single-precision value."""
    return struct.unpack("<f", struct.pack("<f", v))[0]


def unit_vector(x, y):
    lon = f32(x * 0.01745329251994329)
    lat = f32(y * 0.01745329251994329)
    return (math.cos(lat) * math.cos(lon), math.cos(lat) * math.sin(lon), math.sin(lat))


def earth_distance(x1, y1, x2, y2):
    u = unit_vector(x1, y1)
    v = unit_vector(x2, y2)
    chord = math.sqrt((u[0] - v[0]) ** 2 + (u[1] - v[1]) ** 2 + (u[2] - v[2]) ** 2)
    half = f32(f32(chord) * f32(0.5))
    return math.asin(half) * 12742001.5798544


def sphere_distance(x1, y1, x2, y2):
    X1, Y1, X2, Y2 = x1 * 100000.0, y1 * 100000.0, x2 * 100000.0, y2 * 100000.0
    dx = X1 - X2
    dy = Y1 - Y2
    mean = f32((Y1 + Y2) * 0.5 * 1.7453292519943294e-7)
    dx = dx * math.cos(mean)
    return math.sqrt(1.1119104 * (dx * dx + dy * dy))


def pairs():
    rng = random.Random(20130410)
    out = [
        (0.0, 0.0, 0.0, 1.0),
        (0.0, 0.0, 1.0, 0.0),
        (116.39, 39.91, 116.39, 39.91),
        (116.39, 39.91, 121.47, 31.23),
        (-73.98, 40.75, 2.35, 48.86),
        (179.9, 0.0, -179.9, 0.0),
    ]
    # Points 1e-5 degree apart near longitude 116: the single-precision
    # radians move in steps of about 1.5 m there, so the result depends on
    # them.
    for i in range(12):
        x = 116.0 + i * 0.0371
        y = 39.9 + i * 0.0113
        out.append((x, y, x + 1e-5, y))
        out.append((x, y, x, y + 1e-5))
        out.append((x, y, x + 1e-5, y + 1e-5))
    for _ in range(40):
        x = rng.uniform(73.0, 135.0)
        y = rng.uniform(18.0, 53.0)
        d = rng.choice([1e-4, 1e-3, 1e-2, 0.1, 1.0])
        out.append((x, y, x + rng.uniform(-d, d), y + rng.uniform(-d, d)))
    return out


def load_geoconv():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "geoconv", "reference.py")
    spec = importlib.util.spec_from_file_location("geoconv_reference", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


GEO = load_geoconv()


def dis(x1, y1, x2, y2):
    return math.sqrt((x1 - x2) ** 2 + (y1 - y2) ** 2)


def encrypt_or_same(x, y):
    """The GCJ-02 image of a point; a point outside the area is not moved."""
    r = GEO.wgs_to_gcj(x, y)
    return (x, y) if r is None else r


def gcj_decrypt(gx, gy):
    """The WGS-84 point whose GCJ-02 image is (gx, gy), or None."""
    ex, ey = encrypt_or_same(gx, gy)
    if dis(ex, ey, gx, gy) <= 1e-6:
        return gx, gy
    cx, cy, s = gx, gy, 1.0
    for _ in range(28):
        corners = [(cx - s, cy + s), (cx - s, cy - s), (cx + s, cy - s), (cx + s, cy + s)]
        wx = wy = wsum = 0.0
        for px, py in corners:
            ix, iy = encrypt_or_same(px, py)
            d = dis(ix, iy, gx, gy)
            if d < 1e-6:
                return px, py
            wx += px / d
            wy += py / d
            wsum += 1 / d
        cx, cy = wx / wsum, wy / wsum
        ix, iy = encrypt_or_same(cx, cy)
        if dis(ix, iy, gx, gy) <= 1e-6:
            return cx, cy
        s *= 0.6
    return None


def coordtrans(src, dst, x, y):
    """(0, x', y') or (-1, None, None), by the dispatcher's rules."""
    def parse(name):
        for prefix in ("wgs84", "gcj02", "kq09"):
            if name.startswith(prefix) and name[len(prefix):] in ("ll", "mc"):
                return prefix, name[len(prefix):] == "mc"
        return None
    a, b = parse(src), parse(dst)
    if a is None or b is None:
        return -1, None, None
    if a == b:
        return 0, x, y
    if a[1]:
        x, y = GEO.mc2ll(x, y)
    if a[0] != b[0]:
        if a[0] == "wgs84":
            r = GEO.wgs_to_gcj(x, y)
            if r is None:
                return -1, None, None
            x, y = r
        elif a[0] == "kq09":
            x, y = GEO.kq_decrypt(x, y)
        if b[0] == "wgs84":
            r = gcj_decrypt(x, y)
            if r is None:
                return -1, None, None
            x, y = r
        elif b[0] == "kq09":
            x, y = GEO.kq_encrypt(x, y)
    if b[1]:
        x, y = GEO.ll2mc(x, y)
    return 0, x, y


def transform_cases():
    """Conversions between all four systems at city points, plus band edges."""
    names = ["wgs84ll", "gcj02ll", "kq09ll", "kq09mc"]
    out = []
    # City points in degrees of each system; Mercator points are the kq09
    # projection of the same degrees.
    for lon, lat in [(116.404, 39.915), (121.4737, 31.2304), (113.2644, 23.1291),
                     (87.6168, 43.8256), (126.6424, 45.7567)]:
        for src in names:
            x, y = (lon, lat) if not src.endswith("mc") else GEO.ll2mc(lon, lat)
            for dst in names:
                out.append((src, dst, x, y))
    # Band edges of the projection and its inverse, and clamped values.
    for lat in [75.0, 75.0000001, 60.0, 60.0000001, 45.0, 45.0000001, 30.0, 30.0000001,
                15.0, 15.0000001, 80.0, -80.0, 0.0, -0.00000005, -45.5]:
        out.append(("kq09ll", "kq09mc", 100.0, lat))
    for y in [12890594.86, 12890594.87, 8362377.87, 8362377.88, 5591021.0, 5591021.01,
              3481989.83, 3481989.84, 1678043.12, 1678043.13, 0.0, 3e7, -4827037.5]:
        out.append(("kq09mc", "kq09ll", 12959581.724092, y))
    # Outside the GCJ-02 step's area.
    out.append(("wgs84ll", "gcj02ll", 150.0, 40.0))
    out.append(("gcj02ll", "wgs84ll", 150.0, 40.0))
    return out


def llh2xyz(lat, lon, h):
    a, e2 = 6378137.0, 0.006694321938072956
    n = a / math.sqrt(1 - e2 * math.sin(lat) ** 2)
    return ((n + h) * math.cos(lat) * math.cos(lon),
            (n + h) * math.cos(lat) * math.sin(lon),
            (n * (1 - e2) + h) * math.sin(lat))


def geodesy_cases():
    out = []
    for lat_deg, lon_deg, h in [(39.9, 116.4, 50.0), (31.2, -120.5, 0.0), (-33.9, -70.6, 500.0),
                                (-12.0, 45.0, 10.0), (60.0, 170.0, 1000.0), (0.5, -179.0, 50.0)]:
        lat, lon = math.radians(lat_deg), math.radians(lon_deg)
        out.append((lat, lon, h) + llh2xyz(lat, lon, h))
    return out


def main():
    if len(sys.argv) not in (2, 3, 4):
        sys.exit(__doc__)
    if len(sys.argv) == 4:
        with open(sys.argv[3], "w") as f:
            for row in geodesy_cases():
                f.write("%r %r %r %r %r %r\n" % row)
    if len(sys.argv) >= 3:
        with open(sys.argv[2], "w") as f:
            for src, dst, x, y in transform_cases():
                rc, ox, oy = coordtrans(src, dst, x, y)
                f.write("%s %s %r %r %d %r %r\n" % (src, dst, x, y, rc,
                                                    0.0 if ox is None else ox,
                                                    0.0 if oy is None else oy))
    with open(sys.argv[1], "w") as f:
        for x1, y1, x2, y2 in pairs():
            f.write("%r %r %r %r %r %r\n" % (x1, y1, x2, y2,
                                             earth_distance(x1, y1, x2, y2),
                                             sphere_distance(x1, y1, x2, y2)))


if __name__ == "__main__":
    main()
