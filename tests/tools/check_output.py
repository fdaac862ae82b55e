#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks brstk's dump and json of a stored container against each other and
against the file's bytes, with no help from the library:

 - every value dump shows is the little-endian value at the offset it names
   (offsets count from the data, after the 32-byte header), and every string
   is the zero-terminated text its reference points at;
 - json and json --pretty parse (Python's json module) to the same document,
   and every value dump shows is the member at the same path of it, pointer
   targets being the objects written in place where a pointer first meets
   them;
 - the data wrapped as an encoded container ("bwkC", which holds no grammar)
   and read with --grammar gives the same dump and json; standard input
   ("-") gives the same dump as the file.

usage: check_output.py BRSTK FILE
       check_output.py BRSTK --corpus DIR

With --corpus, every stored container of the container fuzzer's corpus DIR
(each file less its first byte, the fuzzer's control byte) that loads is
checked.
"""
import json
import os
import re
import struct
import subprocess
import sys
import tempfile


def check(tool, path):
    data = open(path, "rb").read()
    data_size = struct.unpack_from("<I", data, 8)[0]
    stream = data[32:32 + data_size]
    failures = []

    def run(*args, stdin=None):
        r = subprocess.run([tool, *args], input=stdin, capture_output=True)
        if r.returncode != 0:
            sys.exit("brstk %s exited with %d: %s" % (" ".join(args), r.returncode, r.stderr.decode()))
        return r.stdout.decode()

    def le(offset, size):
        return int.from_bytes(stream[offset:offset + size], "little")

    dump = run("dump", path)
    lines = [l.split(None, 3) for l in dump.splitlines()]
    values = {}      # path -> (kind, value text)
    pointers = {}    # target record name -> paths of the pointers to it
    for fields in lines:
        p, kind, at = fields[0], fields[1], fields[2]
        value = fields[3] if len(fields) > 3 else ""
        values[p] = (kind, value)
        if at == "-":
            continue
        offset = int(at[1:])
        m = re.match(r"u(8|16|32|64)$", kind)
        if m:
            size = int(m.group(1)) // 8
            shown = int(value.split()[0])
            if le(offset, size) != shown or value.split()[1] != "(0x%x)" % shown:
                failures.append("%s: shows %s, the data holds %d" % (p, value, le(offset, size)))
        m = re.match(r"bits(\d+):(\d+)$", kind)
        if m:
            bit, width = int(m.group(1)), int(m.group(2))
            want = (le(offset, 4) >> bit) & ((1 << width) - 1)
            if int(value.split()[0]) != want:
                failures.append("%s: shows %s, the unit holds %d" % (p, value, want))
        if kind == "string" and value != "null":
            m = re.match(r'-> @(\d+) "(.*)"$', value)
            start = int(m.group(1))
            if le(offset, 4) != start + 1:
                failures.append("%s: reference %d, dump says @%d" % (p, le(offset, 4), start))
            text = stream[start:stream.index(b"\0", start)].decode("latin-1")
            if m.group(2) != text:
                failures.append("%s: shows %r, the data holds %r" % (p, m.group(2), text))
        if kind == "pointer" and value != "null":
            m = re.match(r"-> (r\d+@(\d+))(?: \+ (\d+))?$", value)
            if le(offset, 4) != int(m.group(2)) + int(m.group(3) or 0) + 1:
                failures.append("%s: reference %d, dump says %s" % (p, le(offset, 4), value))
            pointers.setdefault(m.group(1), []).append(p)

    compact = json.loads(run("json", path))
    pretty = json.loads(run("json", "--pretty", path))
    if compact != pretty:
        failures.append("json and json --pretty differ")

    placed = {}      # target record name -> its object in the document
    resolving = set()

    def node(p):
        """The JSON value at dump path p."""
        parts = re.findall(r"(r\d+(?:@\d+)?)|\.f(\d+)|\[(\d+)\]|\.v\d+", p)
        record = parts[0][0]
        if "@" in record:
            # The writer writes a target in place where it first meets it,
            # depth first; every other pointer to it holds its number.
            if record not in placed:
                if record in resolving:
                    raise KeyError("%s is reached through itself" % record)
                resolving.add(record)
                objects = []
                for q in pointers[record]:
                    try:
                        o = node(q)
                    except KeyError:
                        continue
                    if isinstance(o, dict):
                        objects.append(o)
                resolving.discard(record)
                if len(objects) != 1:
                    raise KeyError("%s is written in place %d times" % (record, len(objects)))
                placed[record] = objects[0]
            v = placed[record]
        else:
            v = compact
        for _, field, index in parts[1:]:
            if field:
                v = v["f" + field]
            elif index:
                v = v[int(index)]
        return v

    for p, (kind, value) in values.items():
        try:
            if re.match(r"(u\d+|bits)", kind) and not value.startswith("("):
                if node(p) != int(value.split()[0]):
                    failures.append("%s: dump shows %s, json %r" % (p, value, node(p)))
            elif kind == "string" and not value.startswith("("):
                want = None if value == "null" else re.match(r'-> @\d+ "(.*)"$', value).group(1)
                if node(p) != want:
                    failures.append("%s: dump shows %s, json %r" % (p, value, node(p)))
        except (KeyError, IndexError, TypeError) as e:
            failures.append("%s: not in the json document (%s)" % (p, e))

    with tempfile.TemporaryDirectory() as work:
        encoded = os.path.join(work, "data.bwkc")
        version = struct.unpack_from("<I", data, 4)[0]
        with open(encoded, "wb") as f:
            f.write(b"bwkC" + struct.pack("<III", version, 0, 0) + stream)
        if run("dump", "--grammar", path, encoded) != dump:
            failures.append("the encoded container's dump differs")
        if json.loads(run("json", encoded, "--grammar", path)) != compact:
            failures.append("the encoded container's json differs")
        run("verify", "--grammar", path, encoded)
        if "loads            yes" not in run("info", "--grammar", path, encoded):
            failures.append("info does not say the encoded container loads")
    if run("dump", "-", stdin=data) != dump:
        failures.append("dump of standard input differs")

    return failures, len(values)


tool = sys.argv[1]
if sys.argv[2] == "--corpus":
    paths = []
    work = tempfile.mkdtemp()
    for name in sorted(os.listdir(sys.argv[3])):
        seed = open(os.path.join(sys.argv[3], name), "rb").read()[1:]
        if seed[:4] != b"bwkS":
            continue
        path = os.path.join(work, name)
        open(path, "wb").write(seed)
        if subprocess.run([tool, "verify", path], capture_output=True).returncode == 0:
            paths.append(path)
    if not paths:
        sys.exit("no stored container of the corpus loads")
else:
    paths = [sys.argv[2]]
total = 0
for path in paths:
    failures, n = check(tool, path)
    if failures:
        sys.exit("%s:\n%s" % (path, "\n".join(failures)))
    total += n
print("%d dump lines of %d files checked" % (total, len(paths)))
