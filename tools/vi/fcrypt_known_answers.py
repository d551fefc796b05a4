#!/usr/bin/env python3
"""Known answers of the keyed XOR codec and the user-id codec.

A model of the codec written from its rules (context derivation with the
additive feedback generator, the coding order with its moving key index, the
swapped check word, the hexadecimal form and the user-id offset), not from
the C++ code. Only the mixing table, which is data chosen once for this
system, is read from the source file. Prints the expected values that
tests/mapapp/common/CodecTest.cpp holds, so a fault shared by encoding and
decoding cannot hide behind a round trip.

usage: fcrypt_known_answers.py [path/to/fcrypt.cpp]
"""
import os
import re
import struct
import sys

M32 = 0xFFFFFFFF


def mixing_table(source):
    text = open(source, encoding="utf-8").read()
    body = text[text.index("kMixingTable[150] = {"):]
    body = body[:body.index("};")]
    words = [int(w, 16) for w in re.findall(r"0x([0-9a-fA-F]+)u", body)]
    assert len(words) == 150, len(words)
    return words


def checksum_int(data):
    total = 0
    for i in range(0, len(data) - 1, 2):
        total += data[i] | (data[i + 1] << 8)
    if len(data) % 2:
        total += data[-1]
    return total & M32


def derive(key, table):
    seed = checksum_int(key.encode("ascii")) or 1
    state = [seed]
    for _ in range(30):
        w = state[-1]
        v = 16807 * (w % 127773) - 2836 * (w // 127773)
        if v < 0:
            v += 2147483647
        state.append(v)
    front, rear = 3, 0

    def draw():
        nonlocal front, rear
        state[front] = (state[front] + state[rear]) & M32
        out = state[front] >> 1
        front = (front + 1) % 31
        rear = (rear + 1) % 31
        return out

    for _ in range(310):
        draw()
    words = [(table[i] + draw()) & M32 for i in range(150)]
    raw = struct.pack("<150I", *words)
    return [raw[2 * i] | (raw[2 * i + 1] << 8) for i in range(256)]


def encode(keys, data):
    data = bytearray(data)
    n = len(data)
    k = n & 0xFFFF
    body = n
    if n >= 2:
        w = data[n - 2] | (data[n - 1] << 8)
        c = w ^ keys[k % 256]
        data[n - 2], data[n - 1] = c & 0xFF, c >> 8
        k = (n + w) & 0xFFFF
        body = n - 2
    i = 0
    while i + 1 < body:
        c = (data[i] | (data[i + 1] << 8)) ^ keys[k % 256]
        data[i], data[i + 1] = c & 0xFF, c >> 8
        k = (k + 1) & 0xFFFF
        i += 2
    if i < body:
        data[i] ^= keys[k % 256] & 0xFF
    return bytes(data)


def encode_hmac(keys, data):
    c = checksum_int(data)
    swapped = ((c << 16) | (c >> 16)) & M32
    return encode(keys, bytes(data) + struct.pack("<I", swapped))


def uid_encode(table, uid, tag):
    keys = derive("vortu.2010.11.06", table)
    v = (uid + 3917260485) % 4294967295
    return encode_hmac(keys, struct.pack("<II", tag, v)).hex()


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    source = argv[1] if len(argv) > 1 else os.path.join(here, "../../src/vi/vi/com/util/fcrypt.cpp")
    table = mixing_table(source)
    keys = derive("a codec key", table)
    pattern = bytes((i * 37 + 11) & 0xFF for i in range(64))
    for n in (1, 2, 3, 7, 64):
        print('fcrypt_encode  "a codec key" pattern[%d]: %s' % (n, encode(keys, pattern[:n]).hex()))
    print('fcrypt_data_2hstr "a codec key" pattern[10]: %s' % encode_hmac(keys, pattern[:10]).hex())
    for uid, tag in ((12345, 678), (0, 0), (4294967294, 4294967295)):
        print("FcryptUidCodec_encode(%d, %d): %s" % (uid, tag, uid_encode(table, uid, tag)))


if __name__ == "__main__":
    main(sys.argv)
