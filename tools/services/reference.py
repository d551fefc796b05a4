#!/usr/bin/env python3
"""Known answers of the usage log's batch-file signature, computed apart from
the engine with hashlib and base64, for the tests to hold.

The signature of a batch file's bytes with a tick:
  D  = MD5 of the bytes, 32 lower-case hex characters
  i0 = tick mod 66
  K  = MD5 of "PqRnWbTsLkMvGh" + ALPHABET[i0], 32 lower-case hex characters
  B  = standard Base64 of the 32 characters of D (44 characters)
  out[j] = ALPHABET[(position of B[j] in ALPHABET, 66 when absent) + i0 + code of K[j mod 32]) mod 66]
  then ALPHABET[i0] is appended: 45 characters.

Run: tools/services/reference.py  (prints one line per case: bytes, tick, name)

The message centre's access-key scramble is the same walk over its own
62-letter alphabet (MSGCENTER_ALPHABET, positions 62 when absent):
  tools/services/reference.py msgcenter-key KEY TICK
"""
import base64
import hashlib
import sys

ALPHABET = "Qw=ErTyUiOpAsD_fGhJkLzXcV-bNm0123456789q+WeRtYuIoPaSdFgHjKlZxCvBnM"
PASSWORD = "PqRnWbTsLkMvGh"
assert len(ALPHABET) == 66


def signature(data: bytes, tick: int) -> str:
    d = hashlib.md5(data).hexdigest()
    i0 = tick % 66
    k = hashlib.md5((PASSWORD + ALPHABET[i0]).encode("ascii")).hexdigest()
    b = base64.b64encode(d.encode("ascii")).decode("ascii")
    out = []
    for j, c in enumerate(b):
        n = ALPHABET.find(c)
        if n < 0:
            n = 66
        out.append(ALPHABET[(n + i0 + ord(k[j % 32])) % 66])
    return "".join(out) + ALPHABET[i0]


CASES = [
    (b"usage log", 0),
    (b"usage log", 65),
    (b"usage log", 1234567),
    (bytes(range(256)), 4294967295),
]

# ------------------------------------------------------------ message centre

MSGCENTER_ALPHABET = "ZyXwVuTsRqPoNmLkJiHgFeDcBa9876543210zYxWvUtSrQpOnMlKjIhGfEdCbA"
assert len(MSGCENTER_ALPHABET) == 62


def msgcenter_key(data: bytes, tick: int) -> str:
    """45 characters: the scramble of data's digest, then the offset letter."""
    i0 = tick % 62
    d = hashlib.md5(data).hexdigest()
    k = hashlib.md5((PASSWORD + MSGCENTER_ALPHABET[i0]).encode("ascii")).hexdigest()
    b = base64.b64encode(d.encode("ascii")).decode("ascii")
    out = []
    for j, c in enumerate(b):
        n = MSGCENTER_ALPHABET.find(c)
        if n < 0:
            n = 62
        out.append(MSGCENTER_ALPHABET[(n + i0 + ord(k[j % 32])) % 62])
    return "".join(out) + MSGCENTER_ALPHABET[i0]


if __name__ == "__main__" and len(sys.argv) == 4 and sys.argv[1] == "msgcenter-key":
    print(msgcenter_key(sys.argv[2].encode(), int(sys.argv[3])))
elif __name__ == "__main__":
    for data, tick in CASES:
        shown = data.decode("latin-1") if data.isascii() and data.isalnum() or data == b"usage log" else "bytes 0..255"
        print(f"{shown!r} {tick} {signature(data, tick)}")
