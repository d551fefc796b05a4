#!/usr/bin/env python3
"""Checks every deliverable's dynamic exports against the allowed table.

Reads each library's defined global and weak dynamic symbols with
`readelf --dyn-syms --wide --demangle` (which reads any target's ELF, so the
same check serves a cross build) and fails on a symbol that no pattern of its
row allows, and on a listed library that is missing.

usage: check_exports.py TABLE LIBRARY_FOLDER [READELF]
"""
import fnmatch
import os
import subprocess
import sys


def read_table(path):
    rows = {}
    current = None
    with open(path, encoding="utf-8") as table:
        for line in table:
            text = line.split("#", 1)[0].rstrip()
            if not text.strip():
                continue
            words = text.split()
            if not line[0].isspace():
                current = words.pop(0)
                rows[current] = []
            if current is None:
                raise SystemExit("%s: patterns before the first library" % path)
            rows[current].extend(words)
    return rows


def defined_exports(readelf, library):
    out = subprocess.run([readelf, "--dyn-syms", "--wide", "--demangle", library],
                         check=True, capture_output=True, text=True).stdout
    names = []
    for line in out.splitlines():
        # Num: Value Size Type Bind Vis Ndx Name (a demangled name may hold spaces)
        fields = line.split(None, 7)
        if len(fields) < 8 or not fields[0].endswith(":"):
            continue
        bind, ndx, name = fields[4], fields[6], fields[7]
        if ndx == "UND" or bind not in ("GLOBAL", "WEAK", "UNIQUE"):
            continue
        names.append(name.split("@", 1)[0])
    return names


def main(argv):
    if len(argv) not in (3, 4):
        print(__doc__, file=sys.stderr)
        return 2
    table, folder = argv[1], argv[2]
    readelf = argv[3] if len(argv) == 4 else "readelf"
    failures = 0
    for library, patterns in read_table(table).items():
        path = os.path.join(folder, library)
        if not os.path.exists(path):
            print("%s: missing from %s" % (library, folder))
            failures += 1
            continue
        names = defined_exports(readelf, path)
        stray = [n for n in names if not any(fnmatch.fnmatchcase(n, p) for p in patterns)]
        for name in stray:
            print("%s: exports %s" % (library, name))
        failures += len(stray)
        print("%s: %d exports, %d not allowed" % (library, len(names), len(stray)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
