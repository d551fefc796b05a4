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
"""
import base64
import hashlib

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

if __name__ == "__main__":
    for data, tick in CASES:
        shown = data.decode("latin-1") if data.isascii() and data.isalnum() or data == b"usage log" else "bytes 0..255"
        print(f"{shown!r} {tick} {signature(data, tick)}")
