#!/usr/bin/env python3
"""Independent reference for the coordinate library's expected values.

Written straight from the library's formulas in plain Python floats (IEEE
doubles, the C library's sin/cos/atan2/sqrt underneath), without sharing any
code with the C++ sources, so the tests' expected figures are not computed by
the code under test. Run it to print the values the table tests use:

    python3 tools/geoconv/reference.py
"""
import hashlib
import math
import struct

FORWARD = [
    (75, [-0.0015702102444, 111320.7020616939, 1704480524535203, -1.033898737604234e+16,
          2.611266785660388e+16, -3.51496691766537e+16, 2.659570071840392e+16,
          -1.072501245418824e+16, 1800819912950474, 82.5]),
    (60, [0.0008277824516172526, 111320.7020463578, 647795574.6671607, -4082003173.641316,
          10774905663.51142, -15171875531.51559, 12053065338.62167, -5124939663.577472,
          913311935.9512032, 67.5]),
    (45, [0.00337398766765, 111320.7020202162, 4481351.045890365, -23393751.19931662,
          79682215.47186455, -115964993.2797253, 97236711.15602145, -43661946.33752821,
          8477230.501135234, 52.5]),
    (30, [0.00220636496208, 111320.7020209128, 51751.86112841131, 3796837.749470245,
          992013.7397791013, -1221952.21711287, 1340652.697009075, -620943.6990984312,
          144416.9293806241, 37.5]),
    (15, [-0.0003441963504368392, 111320.7020576856, 278.2353980772752, 2485758.690035394,
          6070.750963243378, 54821.18345352118, 9540.606633304236, -2710.55326746645,
          1405.483844121726, 22.5]),
    (0, [-0.0003218135878613132, 111320.7020701615, 0.00369383431289, 823725.6402795718,
         0.46104986909093, 2351.343141331292, 1.58060784298199, 8.77738589078284,
         0.37238884252424, 7.45]),
]
INVERSE = [
    (12890594.86, [1.410526172116255e-08, 8.98305509648872e-06, -1.9939833816331,
                   200.9824383106796, -187.2403703815547, 91.6087516669843,
                   -23.38765649603339, 2.57121317296198, -0.03801003308653, 17337981.2]),
    (8362377.87, [-7.435856389565537e-09, 8.983055097726239e-06, -0.78625201886289,
                  96.32687599759846, -1.85204757529826, -59.36935905485877,
                  47.40033549296737, -16.50741931063887, 2.28786674699375, 10260144.86]),
    (5591021, [-3.030883460898826e-08, 8.98305509983578e-06, 0.30071316287616,
               59.74293618442277, 7.357984074871, -25.38371002664745, 13.45380521110908,
               -3.29883767235584, 0.32710905363475, 6856817.37]),
    (3481989.83, [-1.981981304930552e-08, 8.983055099779535e-06, 0.03278182852591,
                  40.31678527705744, 0.65659298677277, -4.44255534477492,
                  0.85341911805263, 0.12923347998204, -0.04625736007561, 4482777.06]),
    (1678043.12, [3.09191371068437e-09, 8.983055096812155e-06, 6.995724062e-05,
                  23.10934304144901, -0.00023663490511, -0.6321817810242,
                  -0.00663494467273, 0.03430082397953, -0.00466043876332, 2555164.4]),
    (0, [2.890871144776878e-09, 8.983055095805407e-06, -3.068298e-08, 7.47137025468032,
         -3.53937994e-06, -0.02145144861037, -1.234426596e-05, 0.00010322952773,
         -3.23890364e-06, 826088.5]),
]


def band_conv(x, y, c):
    xo = c[0] + c[1] * abs(x)
    t = abs(y) / c[9]
    yo = c[2] + c[3] * t + c[4] * t ** 2 + c[5] * t ** 3 + c[6] * t ** 4 + c[7] * t ** 5 + c[8] * t ** 6
    if x < 0:
        xo = -xo
    if y < 0:
        yo = -yo
    return xo, yo


def ll2mc(lon, lat):
    lon = min(max(lon, -180.0), 180.0)
    if 0 <= lat < 1e-7:
        lat = 1e-7
    elif -1e-7 < lat < 0:
        lat = -1e-7
    lat = min(max(lat, -74.0), 74.0)
    for limit, c in FORWARD:
        if limit < abs(lat):
            return band_conv(lon, lat, c)
    raise ValueError("no band")


def mc2ll(x, y):
    x = min(max(x, -20037508.342), 20037508.342)
    if 0 <= y < 1e-6:
        y = 1e-6
    elif -1e-6 < y < 0:
        y = -1e-6
    y = min(max(y, -20037508.342), 20037508.342)
    for limit, c in INVERSE:
        if limit < abs(y):
            return band_conv(x, y, c)
    raise ValueError("no band")


KQ_DEG = 0.0174532925194


def kq_encrypt(x, y):
    z = math.sqrt(x * x + y * y) + 0.00002 * math.sin(y * 3000 * KQ_DEG)
    th = math.atan2(y, x) + 0.000003 * math.cos(x * 3000 * KQ_DEG)
    return z * math.cos(th) + 0.0065, z * math.sin(th) + 0.006


def kq_decrypt(X, Y):
    x, y = X - 0.0065, Y - 0.006
    z = math.sqrt(x * x + y * y) - 0.00002 * math.sin(y * 3000 * KQ_DEG)
    th = math.atan2(y, x) - 0.000003 * math.cos(x * 3000 * KQ_DEG)
    return z * math.cos(th), z * math.sin(th)


TWO_PI = 6.28318530717959
PI = 3.141592653589793


def series_sin(a):
    neg = False
    if a < 0:
        a, neg = -a, True
    a = a - int(a / TWO_PI) * TWO_PI
    if a > PI:
        a -= PI
        neg = not neg
    s = (a - 0.166666666666667 * a ** 3 + 0.00833333333333333 * a ** 5
         - 0.000198412698412698 * a ** 7 + 2.75573192239859e-6 * a ** 9
         - 2.50521083854417e-8 * a ** 11)
    return -s if neg else s


def offset_lon(x, y):
    S = series_sin
    return (300 + x + 2 * y + 0.1 * x * x + 0.1 * x * y + 0.1 * math.sqrt(math.sqrt(x * x))
            + 0.6667 * (20 * S(18.849555921538762 * x) + 20 * S(6.283185307179588 * x))
            + 0.6667 * (20 * S(3.141592653589794 * x) + 40 * S(1.047197551196598 * x))
            + 0.6667 * (150 * S(0.2617993877991495 * x) + 300 * S(0.1047197551196598 * x)))


def offset_lat(x, y):
    S = series_sin
    return (-100 + 2 * x + 3 * y + 0.2 * y * y + 0.1 * x * y + 0.2 * math.sqrt(math.sqrt(x * x))
            + 0.6667 * (20 * S(18.849555921538762 * x) + 20 * S(6.283185307179588 * x))
            + 0.6667 * (20 * S(3.141592653589794 * y) + 40 * S(1.047197551196598 * y))
            + 0.6667 * (160 * S(0.2617993877991495 * y) + 320 * S(0.1047197551196598 * y)))


def scale_lon(B, d):
    r = B * 0.0174532925199433
    s = series_sin(r)
    return d * 180 / (6378245 / math.sqrt(1 - s * 0.00669342 * s) * math.cos(r) * 3.1415926)


def scale_lat(B, d):
    r = B * 0.0174532925199433
    s = series_sin(r)
    w = 1 - s * 0.00669342 * s
    return d * 180 / (6335552.7273521 / (math.sqrt(w) * w) * 3.1415926)


UNIT = 3686400


def wgs_to_gcj(lon, lat):
    """Returns None outside the accepted area, as the library's -2."""
    ilon = max(0, int(lon * UNIT))
    ilat = max(0, int(lat * UNIT))
    L, B = ilon / UNIT, ilat / UNIT
    if L < 72.004 or L > 137.8347 or B < 0.8293 or B > 55.8271:
        return None
    state = 0.3  # time 0

    def draw():
        nonlocal state
        state = state * 314159269 + 453806245
        state = (state - 2 * int(state * 0.5)) * 0.5
        return state

    dx = offset_lon(L - 105, B - 35)
    dy = offset_lat(L - 105, B - 35)
    h = 1 * 0.001
    e = series_sin(0 * 0.0174532925199433)
    X = ((dx + h) + e) + draw()
    Y = ((dy + h) + e) + draw()
    olon = int((scale_lon(B, X) + L) * UNIT)
    olat = int((scale_lat(B, Y) + B) * UNIT)
    return olon / UNIT, olat / UNIT


def f32(v):
    """v rounded to single precision."""
    return struct.unpack("f", struct.pack("f", v))[0]


class LocationOffset:
    """The location engine's offset with its state kept between calls: the
    time is always 0, so only the pseudo-random state r matters; seeding sets
    it to 0.3 and every transform draws twice."""

    def __init__(self):
        self.r = None

    def draw(self):
        self.r = self.r * 314159269 + 453806245
        self.r = (self.r - 2 * math.trunc(self.r / 2)) / 2
        return self.r

    def transform(self, x, y, h):
        """Units of 1/3686400 degree in and out; None outside the region."""
        lon, lat = x / UNIT, y / UNIT
        if h >= 5001 or lon < 72.004 or lon > 137.8347 or lat < 0.8293 or lat > 55.8271:
            return None
        if self.r is None:
            self.r = 0.3
            return x, y
        a = offset_lon(lon - 105, lat - 35)
        b = offset_lat(lon - 105, lat - 35)
        k = h * 0.001
        a = a + k + 0.0 + self.draw()
        b = b + k + 0.0 + self.draw()
        return int((lon + scale_lon(lat, a)) * UNIT), int((lat + scale_lat(lat, b)) * UNIT)

    def fix_to_map(self, lon, lat, h=0):
        """A WGS-84 fix (single-precision degrees) to kq09 Mercator; seeds on
        first use as the engine does. None outside the region."""
        x = int(f32(f32(lon) * UNIT))
        y = int(f32(f32(lat) * UNIT))
        if self.r is None and self.transform(x, y, h) is None:
            return None
        out = self.transform(x, y, h)
        if out is None:
            return None
        return ll2mc(*kq_encrypt(f32(out[0] / UNIT), f32(out[1] / UNIT)))


ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_."


def lrand48_values(seed):
    """The POSIX drand48 family's sequence after srand48(seed)."""
    x = ((seed & 0xFFFFFFFF) << 16) | 0x330E
    while True:
        x = (0x5DEECE66D * x + 0xB) & ((1 << 48) - 1)
        yield x >> 17


def text_encode(data):
    out = []
    for i in range(0, len(data), 3):
        g = data[i:i + 3]
        b0 = g[0]
        b1 = g[1] if len(g) > 1 else 0
        b2 = g[2] if len(g) > 2 else 0
        d = [b0 >> 2, ((b0 & 3) << 4) | (b1 >> 4), ((b1 & 15) << 2) | (b2 >> 6), b2 & 63]
        chars = [ALPHABET[63 - v] for v in d]
        if len(g) == 2:
            chars[3] = "."
        elif len(g) == 1:
            chars[2] = chars[3] = "."
        out.extend(chars)
    return "".join(out)


def scramble(text, salt):
    key = b"rulfon"
    h1 = hashlib.md5(text + key).hexdigest()
    check = bytes([int(h1[10:12], 16), int(h1[20:22], 16)])
    h2 = hashlib.md5(bytes(salt) + key * 6).hexdigest().encode()
    body = bytearray(text + check)
    for i in range(len(body)):
        body[i] ^= h2[i % 32] ^ ((i % 7717) % 255)
    return text_encode(bytes(body) + bytes(salt))


def main():
    print("ll2mc cases")
    for lon, lat in [(116.0, 0.0), (116.0, -0.0), (116.0, -0.00000005), (116.0, 80.0),
                     (200.0, 39.0), (100.0, 60.0), (100.0, 60.0000001), (-120.0, -30.5),
                     (120.0, 30.5)]:
        print("  ll2mc(%r, %r) = (%.6f, %.6f)" % ((lon, lat) + ll2mc(lon, lat)))
    print("mc2ll cases")
    for x, y in [(12959581.724092, 0.0), (12959581.724092, 3e7), (12959581.724092, 4827037.570208)]:
        print("  mc2ll(%r, %r) = (%.9f, %.9f)" % ((x, y) + mc2ll(x, y)))
    wgs = (116.404, 39.915)
    gcj = wgs_to_gcj(*wgs)
    kq = kq_encrypt(*gcj)
    mc = ll2mc(*kq)
    back_ll = mc2ll(*mc)
    back = kq_decrypt(*back_ll)
    print("chain from WGS-84 %r" % (wgs,))
    print("  gcj02 (%.9f, %.9f)" % gcj)
    print("  kq09  (%.9f, %.9f)" % kq)
    print("  mc    (%.6f, %.6f)" % mc)
    print("  mc2ll (%.9f, %.9f)" % back_ll)
    print("  gcj02 back (%.9f, %.9f)" % back)
    print("  kq_decrypt(kq) (%.9f, %.9f)" % kq_decrypt(*kq))
    for p in [(121.4737, 31.2304), (113.2644, 23.1291), (72.0, 30.0), (100.0, 56.0), (-1.0, 30.0)]:
        r = wgs_to_gcj(*p)
        print("  wgs_to_gcj%r = %s" % (p, "outside" if r is None else "(%.9f, %.9f)" % r))
    print("location engine offset, seeded with t 0")
    engine = LocationOffset()
    x, y = 429096960, 147087360  # (116.4, 39.9) in units
    print("  seed %r" % (engine.transform(x, y, 0),))
    for _ in range(2):
        print("  wgtochina_lb(1, %d, %d) = (%d, %d)" % ((x, y) + engine.transform(x, y, 0)))
    engine = LocationOffset()
    for _ in range(2):
        print("  wgs84 (116.4, 39.9) -> (%.9f, %.9f)" % engine.fix_to_map(116.4, 39.9))
    print("scramble after srand48(20240601)")
    draws = lrand48_values(20240601)
    for text in [b"116.410254,39.916409", b"A"]:
        salt = [next(draws) % 255 + 1 for _ in range(3)]
        print("  %r salt %r -> %s" % (text, salt, scramble(text, salt)))
    print("  EA(b'\\x00\\x01\\xfe\\xff') = %s" % text_encode(b"\x00\x01\xfe\xff"))


if __name__ == "__main__":
    main()
