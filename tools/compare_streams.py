#!/usr/bin/env python3
"""Runs the same raster jobs through two builds of the raster filters and
compares the device streams and exit statuses byte for byte.

    tools/compare_streams.py BASELINE_DIR NEW_DIR PPD_DIR [WORK_DIR]

BASELINE_DIR and NEW_DIR each hold rastertoMarvek, rastertoMarvekColor and
libVireoLib.so (copies of a build's programs, or a build folder's layout when
the files are found under prnt/gdi_filter, prnt/gdi_color_filter and cms).
PPD_DIR holds the GDI PPD files (build/ppd/gdi/out, or gen_ppd_gdi's output).

Every model gets a two-page job; one model per platform and filter gets the
option cases (copies, collation, duplex, manual duplex, blank pages, 1200 dpi,
the paper and toner options, a cut stream, no pages). Only the job-time line
of the PJL header ("mm:hh:DD:MM:YYYY\\r\\n") is masked. Exit status 0 when
every job matches.
"""
import ctypes
import ctypes.util
import os
import re
import struct
import subprocess
import sys
import tempfile

CUPS = ctypes.CDLL(ctypes.util.find_library("cups") or "libcups.so.2")
CUPS.cupsRasterOpen.restype = ctypes.c_void_p
CUPS.cupsRasterOpen.argtypes = [ctypes.c_int, ctypes.c_int]
CUPS.cupsRasterWriteHeader2.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
CUPS.cupsRasterWritePixels.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_uint]
CUPS.cupsRasterClose.argtypes = [ctypes.c_void_p]
CUPS_RASTER_WRITE = 1

# Byte offsets of the fields of cups_page_header2_t (1796 bytes) used here.
HEADER_SIZE = 1796
OFF = {
    "Collate": 264, "Duplex": 272, "HWResolution": 276, "ManualFeed": 320,
    "NumCopies": 340, "PageSize": 352, "Tumble": 368, "cupsWidth": 372,
    "cupsHeight": 376, "cupsMediaType": 380, "cupsBitsPerColor": 384,
    "cupsBitsPerPixel": 388, "cupsBytesPerLine": 392, "cupsColorOrder": 396,
    "cupsColorSpace": 400, "cupsNumColors": 420,
}
CSPACE_W, CSPACE_RGB, CSPACE_K = 0, 1, 3

PAPER = {"A4": (595, 842), "A5": (420, 595), "Letter": (612, 792), "Legal": (612, 1008),
         "A5LE": (421, 595)}


def header(paper, dpi, rgb, copies=1, duplex=0, tumble=0, collate=0, media=0, space=None):
    pw, ph = PAPER[paper]
    w, h = pw * dpi[0] // 72, ph * dpi[1] // 72
    bpp = 24 if rgb else 8
    hd = bytearray(HEADER_SIZE)
    put = lambda k, *v: struct.pack_into("=%dI" % len(v), hd, OFF[k], *v)
    put("Collate", collate)
    put("Duplex", duplex)
    put("Tumble", tumble)
    put("HWResolution", *dpi)
    put("NumCopies", copies)
    put("PageSize", pw, ph)
    put("cupsWidth", w)
    put("cupsHeight", h)
    put("cupsMediaType", media)
    put("cupsBitsPerColor", 8)
    put("cupsBitsPerPixel", bpp)
    put("cupsBytesPerLine", w * bpp // 8)
    put("cupsColorOrder", 0)
    put("cupsColorSpace", space if space is not None else (CSPACE_RGB if rgb else CSPACE_W))
    put("cupsNumColors", 3 if rgb else 1)
    return bytes(hd), w, h, w * bpp // 8


def page_lines(w, h, bpl, rgb, seed, blank=False):
    """Bands of a few distinct lines: a ramp, text-like stripes, solid blocks."""
    if blank:
        white = b"\xff" * bpl
        return [(white, h)]
    step = 3 if rgb else 1
    ramp = bytearray(bpl)
    for x in range(0, bpl, step):
        v = (x // step * 255 // max(1, w - 1) + seed * 37) & 0xFF
        if rgb:
            ramp[x:x + 3] = bytes(((v + 85 * c + seed * 13) & 0xFF) for c in range(3))
        else:
            ramp[x] = v
    stripes = bytearray(b"\xff" * bpl)
    for x in range(0, bpl, step * 64):
        stripes[x:x + step * 24] = bytes([(seed * 29) & 0x7F]) * min(step * 24, bpl - x)
    block = bytearray(b"\xff" * bpl)
    block[bpl // 4: bpl // 2] = bytes([(seed * 53) & 0xFF]) * (bpl // 2 - bpl // 4)
    white = bytes(b"\xff" * bpl)
    bands = []
    y = 0
    kinds = [bytes(ramp), bytes(stripes), white, bytes(block)]
    i = seed
    while y < h:
        n = min(h - y, 97 + (i * 131) % 400)
        bands.append((kinds[i % 4], n))
        y += n
        i += 1
    return bands


def write_raster(path, pages):
    """pages: list of (header bytes, bands)."""
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    r = CUPS.cupsRasterOpen(fd, CUPS_RASTER_WRITE)
    for hd, bands in pages:
        CUPS.cupsRasterWriteHeader2(r, hd)
        for line, n in bands:
            for _ in range(n):
                CUPS.cupsRasterWritePixels(r, line, len(line))
    CUPS.cupsRasterClose(r)
    os.close(fd)


class Job:
    def __init__(self, name, filt, ppd, options, pages, cut=None, env=None):
        self.name, self.filt, self.ppd, self.options = name, filt, ppd, options
        self.pages, self.cut, self.env = pages, cut, env or {}


def make_pages(n, paper="A4", dpi=(600, 600), rgb=False, blank=(), **kw):
    out = []
    for i in range(n):
        hd, w, h, bpl = header(paper, dpi, rgb, **kw)
        out.append((hd, page_lines(w, h, bpl, rgb, i + 1, blank=i in blank)))
    return out


def ppd_info(path):
    text = open(path, encoding="latin-1").read()
    plat = re.search(r'PlatForm/(PLATFORM_[A-Z])', text)
    filt = "rastertoMarvekColor" if "rastertoMarvekColor" in text else "rastertoMarvek"
    mdup = re.search(r'SupportManualDuplex/TRUE', text) is not None
    return (plat.group(1)[-1] if plat else "?"), filt, mdup


def jobs_for(ppd_dir):
    ppds = sorted(p for p in os.listdir(ppd_dir) if p.endswith(".ppd"))
    jobs, seen = [], {}
    for p in ppds:
        path = os.path.join(ppd_dir, p)
        plat, filt, mdup = ppd_info(path)
        rgb = filt == "rastertoMarvekColor"
        jobs.append(Job("%s/default" % p, filt, path, "", ("pages", 2, {"rgb": rgb})))
        key = (plat, filt, mdup)
        # Models the stream code treats apart get the cases too.
        special = any(m in p for m in ("Rowan", "Sorrel", "Laurel", "Tansy"))
        if key in seen and not special:
            continue
        seen[key] = p
        tag = "%s[%s%s]" % (p, plat, "+md" if mdup else "")
        cases = [
            ("copies3", "", ("pages", 2, {"copies": 3})),
            ("copies3-collate", "Collate=True", ("pages", 2, {"copies": 3, "collate": 1})),
            ("duplex-long-odd", "Duplex=DuplexNoTumble", ("pages", 3, {"duplex": 1})),
            ("duplex-short", "Duplex=DuplexTumble", ("pages", 2, {"duplex": 1, "tumble": 1})),
            ("duplex-collate-copies", "Duplex=DuplexNoTumble Collate=True",
             ("pages", 3, {"duplex": 1, "copies": 2, "collate": 1})),
            ("manual-duplex", "ManualDuplex=True", ("pages", 3, {})),
            ("manual-duplex-reverse", "ManualDuplex=True outputorder=Reverse", ("pages", 3, {})),
            ("manual-duplex-copies-collate", "ManualDuplex=True Collate=True",
             ("pages", 3, {"copies": 2, "collate": 1})),
            ("blank-pages", "", ("pages", 3, {"blank": (1,)})),
            ("dpi1200", "DPI1200=True Resolution=1200dpi", ("pages", 1, {"dpi": (1200, 1200)})),
            ("dpi1200x600", "", ("pages", 1, {"dpi": (1200, 600)})),
            ("toner-density", "TonerMode=True Density=4 FineMode=True", ("pages", 1, {})),
            ("rotate-negative", "ImageRotation=True NegativePrint=True", ("pages", 2, {})),
            ("a5-long-edge", "FeedLongEdge=True PageSize=A5", ("pages", 1, {"paper": "A5LE"})),
            ("legal-manualfeed", "InputSlot=ManualFeed PageSize=Legal", ("pages", 1, {"paper": "Legal"})),
            ("letter-media", "", ("pages", 1, {"paper": "Letter", "media": 5})),
            ("cut-stream", "", ("cut", 2, {})),
            ("no-pages", "", ("pages", 0, {})),
        ]
        if rgb:
            cases += [
                ("grey-page", "", ("pages", 1, {"rgb": False})),
                ("k-space", "", ("pages", 1, {"rgb": False, "space": CSPACE_K})),
                ("colour-levels", "PrintMode=Mode2 Contrast=Level4 Cyan=Level2 PrintBlackByKOnly=True",
                 ("pages", 1, {})),
            ]
        for name, opts, spec in cases:
            kind, n, kw = spec
            kw = dict(kw)
            kw.setdefault("rgb", rgb)
            # The option cases on A5 keep the run short; the model jobs are A4.
            kw.setdefault("paper", "A5")
            jobs.append(Job("%s/%s" % (tag, name), filt, path, opts, (kind, n, kw)))
    return jobs


TIME_LINE = re.compile(rb"\d\d:\d\d:\d\d:\d\d:\d{4}\r\n")


def run(bindir, job, raster):
    prog = find(bindir, job.filt)
    env = {"PATH": "/usr/bin:/bin", "PPD": job.ppd, "MARVEK_MANUAL_DUPLEX_PAUSE": "0",
           "MARVEK_VIREOLIB": find(bindir, "libVireoLib.so"), "TZ": "UTC", "LANG": "C"}
    env.update(job.env)
    p = subprocess.run([prog, "7", "user", "title", "1", job.options, raster], env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                       timeout=300)
    return p.returncode, TIME_LINE.sub(b"<time>\r\n", p.stdout), p.stderr


def find(bindir, name):
    for sub in ("", "prnt/gdi_filter", "prnt/gdi_color_filter", "cms"):
        path = os.path.join(bindir, sub, name)
        if os.path.exists(path):
            return os.path.abspath(path)
    raise SystemExit("no %s under %s" % (name, bindir))


def main():
    if len(sys.argv) < 4:
        raise SystemExit(__doc__)
    base, new, ppd_dir = sys.argv[1:4]
    work = sys.argv[4] if len(sys.argv) > 4 else tempfile.mkdtemp(prefix="compare-streams-")
    os.makedirs(work, exist_ok=True)
    jobs = jobs_for(ppd_dir)
    rasters = {}
    failed = 0
    for i, job in enumerate(jobs):
        kind, n, kw = job.pages
        key = repr((kind, n, sorted(kw.items())))
        if key not in rasters:
            path = os.path.join(work, "in-%d.ras" % len(rasters))
            write_raster(path, make_pages(n, **kw))
            if kind == "cut":
                with open(path, "r+b") as f:
                    f.truncate(os.path.getsize(path) * 3 // 4)
            rasters[key] = path
        a = run(base, job, rasters[key])
        b = run(new, job, rasters[key])
        same = a[0] == b[0] and a[1] == b[1]
        if not same:
            failed += 1
            print("DIFFER %s: exit %d/%d, stream %d/%d bytes" % (job.name, a[0], b[0], len(a[1]), len(b[1])))
            for tag, r in (("base", a), ("new", b)):
                with open(os.path.join(work, "fail-%d-%s.prn" % (i, tag)), "wb") as f:
                    f.write(r[1])
                with open(os.path.join(work, "fail-%d-%s.log" % (i, tag)), "wb") as f:
                    f.write(r[2])
        elif os.environ.get("VERBOSE"):
            print("same   %s: exit %d, %d bytes" % (job.name, a[0], len(a[1])))
    for path in rasters.values():
        os.unlink(path)
    print("%d jobs compared, %d differ" % (len(jobs), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
