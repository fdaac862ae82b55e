#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Reads what write_documents prints and checks every document with
Python's own json module: each value must be the number (or string) that
the record's bytes hold.  NaN and the infinities are the strings the
library writes for them; a NaN only needs to be a NaN."""
import json
import math
import struct
import subprocess
import sys


def expected(kind, raw):
    if kind == "int":
        return int.from_bytes(raw, "little", signed=True)
    if kind == "float":
        return struct.unpack("<f", raw)[0]
    if kind == "double":
        return struct.unpack("<d", raw)[0]
    return raw.split(b"\0", 1)[0].decode("latin-1")


def same(kind, value, want):
    if kind in ("float", "double"):
        if math.isnan(want):
            return value == "NaN"
        if math.isinf(want):
            return value == ("Infinity" if want > 0 else "-Infinity")
        if not isinstance(value, (int, float)) or isinstance(value, bool):
            return False
        # The text must round to the very same value of the field's type.
        if kind == "float":
            got = struct.unpack("<f", struct.pack("<f", float(value)))[0]
        else:
            got = float(value)
        return got == want and math.copysign(1, got) == math.copysign(1, want)
    if kind == "int":
        return isinstance(value, int) and not isinstance(value, bool) and value == want
    return value == want


def main():
    out = subprocess.run([sys.argv[1]], check=True, capture_output=True).stdout
    lines = out.decode("latin-1").splitlines()
    documents = 0
    checked = 0
    i = 0
    while i < len(lines):
        # Python reads an integer text as an int, which has no negative
        # zero; a reader of IEEE numbers (JavaScript's JSON.parse) gives
        # "-0" its sign, and so does this one.
        doc = json.loads(lines[i], parse_int=lambda t: -0.0 if t == "-0" else int(t))
        i += 1
        seen = {}
        while lines[i] != "end":
            name, kind, digits = lines[i].split(" ")
            i += 1
            value = doc[name]
            if isinstance(value, list):
                value = value[seen.get(name, 0)]
                seen[name] = seen.get(name, 0) + 1
            want = expected(kind, bytes.fromhex(digits))
            if not same(kind, value, want):
                print(f"document {documents}: {name} is {value!r}, the record holds {want!r}")
                return 1
            checked += 1
        for name, n in seen.items():
            if len(doc[name]) != n:
                print(f"document {documents}: {name} has {len(doc[name])} elements, not {n}")
                return 1
        i += 1
        documents += 1
    if documents < 2000 or checked < 20000:
        print(f"only {documents} documents, {checked} values")
        return 1
    print(f"{documents} documents, {checked} values agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
