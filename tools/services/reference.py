#!/usr/bin/env python3
"""Known answers for the online services' request signing, computed apart
from the engine with the standard library only (hashlib, base64). Tests
compare the engine's results with what this prints.

    tools/services/reference.py msgcenter-key KEY TICK
        the message centre's scrambled access key for KEY at tick TICK
"""
import base64
import hashlib
import sys

# ------------------------------------------------------------ message centre

MSGCENTER_ALPHABET = "ZyXwVuTsRqPoNmLkJiHgFeDcBa9876543210zYxWvUtSrQpOnMlKjIhGfEdCbA"
MSGCENTER_PASSWORD = "PqRnWbTsLkMvGh"


def msgcenter_key(data: bytes, tick: int) -> str:
    """45 characters: the scramble of data's digest, then the offset letter."""
    i0 = tick % 62
    d = hashlib.md5(data).hexdigest()
    k = hashlib.md5((MSGCENTER_PASSWORD + MSGCENTER_ALPHABET[i0]).encode()).hexdigest()
    b = base64.b64encode(d.encode()).decode()
    out = []
    for j, c in enumerate(b):
        n = MSGCENTER_ALPHABET.find(c)
        n = 62 if n < 0 else n
        out.append(MSGCENTER_ALPHABET[(n + i0 + ord(k[j % 32])) % 62])
    return "".join(out) + MSGCENTER_ALPHABET[i0]


def main(argv):
    if len(argv) == 4 and argv[1] == "msgcenter-key":
        print(msgcenter_key(argv[2].encode(), int(argv[3])))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
