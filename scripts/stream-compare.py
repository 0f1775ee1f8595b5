#!/usr/bin/env python3
"""Compares two GDI printer streams made from the same raster on different
machines: equal when their records are equal byte for byte, apart from the
PJL job-time line (it carries the clock) and the 00 00 separators (a slow run
gets more keep-alives between its records).

usage: stream-compare.py MARVEK_DECODE A.prn B.prn
Exit status 0 when equal, 1 when not, 2 when a stream does not decode."""
import re
import subprocess
import sys


def records(decoder, path):
    """The stream without its separators and with the job time masked."""
    data = open(path, "rb").read()
    run = subprocess.run([decoder, path], capture_output=True, text=True)
    if run.returncode != 0:
        sys.stderr.write(f"{path} does not decode: {run.stderr}")
        sys.exit(2)
    kept = bytearray()
    for line in run.stdout.splitlines():
        m = re.match(r"\s*(\d+)\s+(\d+)  (.*)$", line)
        if not m:
            continue
        offset, length, name = int(m.group(1)), int(m.group(2)), m.group(3)
        if name.startswith("separator 00 00"):
            continue
        kept += data[offset:offset + length]
    return re.sub(rb"@PJL JOBTIME=[^\r\n]*", b"@PJL JOBTIME=*", bytes(kept)), len(data)


def main():
    if len(sys.argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    decoder, a, b = sys.argv[1:]
    ra, na = records(decoder, a)
    rb, nb = records(decoder, b)
    if ra == rb:
        print(f"same records: {a} ({na} bytes) and {b} ({nb} bytes)")
        return 0
    first = next((i for i in range(min(len(ra), len(rb))) if ra[i] != rb[i]), min(len(ra), len(rb)))
    print(f"DIFFERENT: {a} and {b}: records differ from byte {first} of {len(ra)}/{len(rb)}"
          " (separators removed)")
    return 1


if __name__ == "__main__":
    sys.exit(main())
