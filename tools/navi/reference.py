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

Usage: reference.py OUTPUT
Each output line: "x1 y1 x2 y2 earth sphere" (repr of doubles).
"""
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


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1], "w") as f:
        for x1, y1, x2, y2 in pairs():
            f.write("%r %r %r %r %r %r\n" % (x1, y1, x2, y2,
                                             earth_distance(x1, y1, x2, y2),
                                             sphere_distance(x1, y1, x2, y2)))


if __name__ == "__main__":
    main()
