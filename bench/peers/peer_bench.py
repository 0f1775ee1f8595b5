#!/usr/bin/env python3
"""Our colour filter against the colour drivers of other host-based laser
families in Debian, filter step alone, on A4 600-dpi photo, office and text
pages: foo2zjs's foo2lava, foo2hp (1- and 2-bit) and foo2qpdl, and splix's
rastertoqpdl (CLP-500, CLP-300). Each peer's input is prepared once with
Ghostscript (already converted and halftoned for foo2zjs, the CUPS raster of
its own PPD for splix); ours takes the 8-bit RGB CUPS raster. Rounds are
interleaved, each starting one program later than the one before (give a
multiple of the program count, 7 with every peer, so each takes every place
equally often); prints medians of CPU seconds (user + sys), ours ÷ peer, peak
memory and stream bytes per page. Installs nothing: a peer that is not
installed is skipped with a message.

usage: peer_bench.py BUILD_DIR [ROUNDS] [PAGES]
  PAGES pages per job (1 for the one-page jobs, 10 for the steady state).
"""
import os, shutil, statistics, subprocess, sys, tempfile

build = os.path.abspath(sys.argv[1])
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
pages = int(sys.argv[3]) if len(sys.argv) > 3 else 1
ours = os.path.join(build, "prnt/gdi_color_filter/rastertoMarvekColor")
lib = os.path.join(build, "cms/libVireoLib.so")
ppd = os.path.join(build, "ppd/Marvek-Tansy-Series.ppd")
work = tempfile.mkdtemp(prefix="marvek-peer-bench-")
W, H = 4958, 7017  # A4 (595 x 842 points) as Ghostscript renders it at 600 dpi

PAGES = {
    "photo": """
<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 595 842]
   /Function << /FunctionType 2 /Domain [0 1] /C0 [0.95 0.2 0.1] /C1 [0.1 0.3 0.9] /N 1 >> /Extend [true true] >> shfill
1 1 60 { /i exch def i 37 mul 100 mod 100 div i 53 mul 100 mod 100 div i 71 mul 100 mod 100 div setrgbcolor
  300 420 i 6 mul 0 360 arc fill } for
7 srand gsave 0 0 translate 595 280 scale
240 340 8 [240 0 0 340 0 0] { 720 string 0 1 719 { 1 index exch rand 256 mod put } for } bind false 3 colorimage
grestore""",
    "office": """
/Helvetica findfont 10 scalefont setfont 0 0 0 setrgbcolor
0 1 47 { /i exch def 72 780 i 14 mul sub moveto (Quarterly report: the figures of the office stay within plan.) show } for
0.8 0.1 0.1 setrgbcolor 450 790 60 30 rectfill 0.1 0.4 0.8 setrgbcolor 72 60 200 8 rectfill""",
    "text": """
/Times-Roman findfont 9 scalefont setfont 0 setgray
0 1 84 { /i exch def 40 810 i 9.4 mul sub moveto
  (The quick brown fox jumps over the lazy dog; a dense page of plain text, line after line, edge to edge.) show } for""",
}


def ps(name):
    path = os.path.join(work, name + ".ps")
    with open(path, "w") as f:
        f.write("%!PS\n<< /PageSize [595 842] >> setpagedevice\n")
        for _ in range(pages):
            f.write(PAGES[name] + "\nshowpage\n")
    return path


def gs(src, out, *args):
    subprocess.run(["gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-r600", "-dDEVICEWIDTHPOINTS=595",
                    "-dDEVICEHEIGHTPOINTS=842", "-dFIXEDMEDIA", "-sOutputFile=" + out, *args, src], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return out


def run(cmd, stdin_path, env=None):
    """CPU seconds (user + sys), peak RSS in MB and stream bytes of one run."""
    out = os.path.join(work, "out.prn")
    with open(stdin_path, "rb") as i, open(out, "wb") as o:
        p = subprocess.Popen(cmd, stdin=i, stdout=o, stderr=subprocess.DEVNULL, env=env)
        _, status, usage = os.wait4(p.pid, 0)
    if status != 0:
        return None
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0, os.path.getsize(out)


def main():
    drivers = []  # (name, command, input path or a function of the page)
    if shutil.which("foo2lava"):
        drivers += [("foo2lava", lambda n: (["foo2lava", "-c", "-r600x600", "-g%dx%d" % (W, H), "-p9"], inputs[n]["bitcmyk"])),
                    ("foo2hp 1-bit", lambda n: (["foo2hp", "-c", "-r600x600", "-g%dx%d" % (W, H), "-p9"], inputs[n]["bitcmyk"])),
                    ("foo2hp 2-bit", lambda n: (["foo2hp", "-c", "-b2", "-r600x600", "-g%dx%d" % (W, H), "-p9"],
                                                inputs[n]["cups2"])),
                    ("foo2qpdl", lambda n: (["foo2qpdl", "-c", "-r600x600", "-g%dx%d" % (W, H), "-p9"], inputs[n]["bitcmyk"]))]
    else:
        print("foo2zjs is not installed (Debian printer-driver-foo2zjs): its drivers are skipped")
    splix = "/usr/lib/cups/filter/rastertoqpdl"
    splix_ppds = {}
    if os.path.exists(splix) and shutil.which("ppdc"):
        d = os.path.join(work, "splix")
        os.mkdir(d)
        subprocess.run(["ppdc", "-d", d, "/usr/share/cups/drv/splix-samsung.drv"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        for model in ("clp500", "clp300"):
            if os.path.exists(os.path.join(d, model + ".ppd")):
                splix_ppds[model] = os.path.join(d, model + ".ppd")
                drivers.append(("splix " + model[3:], lambda n, m=model: (
                    [splix, "1", "bench", "peer", "1", ""], inputs[n][m])))
    else:
        print("splix is not installed (Debian printer-driver-splix): its drivers are skipped")

    inputs = {}
    for name in PAGES:
        src = ps(name)
        i = {"ours": gs(src, os.path.join(work, name + ".ras"), "-sDEVICE=cups", "-dcupsColorSpace=1",
                        "-dcupsBitsPerColor=8")}
        if shutil.which("foo2lava"):
            i["bitcmyk"] = gs(src, os.path.join(work, name + ".cmyk"), "-sDEVICE=bitcmyk", "-dBITSPERPIXEL=4")
            # foo2hp's 2-bit mode takes planar CMYK raster.
            i["cups2"] = gs(src, os.path.join(work, name + ".cups2"), "-sDEVICE=cups", "-dcupsColorSpace=6",
                            "-dcupsBitsPerColor=2", "-dcupsColorOrder=2")
        for model, p in splix_ppds.items():
            out = os.path.join(work, "%s.%s.ras" % (name, model))
            with open(out, "wb") as o:
                subprocess.run(["cupsfilter", "-p", p, "-m", "application/vnd.cups-raster", src], stdout=o,
                               stderr=subprocess.DEVNULL, check=True)
            i[model] = out
        inputs[name] = i

    env_ours = dict(os.environ, PPD=ppd, MARVEK_VIREOLIB=lib)
    print("A4 600 dpi, %d page(s) per job, %d interleaved rounds; CPU s = user + sys of the filter alone" %
          (pages, rounds))
    print("%-8s %-14s %9s %9s %8s %12s" % ("page", "driver", "CPU s", "÷ peer", "peak MB", "bytes/page"))
    for name in PAGES:
        times = {"ours": []}
        last = {}
        entries = [("ours", lambda n: ([ours, "1", "bench", "peer", "1", ""], inputs[n]["ours"]))] + drivers
        for k in range(rounds):
            # Each round starts one entry later: a program that runs just
            # after another gets the memory that one freed, which the kernel
            # hands out faster than memory untouched for a while.
            for drv, make in entries[k % len(entries):] + entries[:k % len(entries)]:
                cmd, path = make(name)
                env = (env_ours if drv == "ours" else
                       dict(os.environ, PPD=splix_ppds["clp" + drv[-3:]]) if drv.startswith("splix") else None)
                r = run(cmd, path, env)
                if r is None:
                    if drv == "ours":
                        sys.exit("ours failed on the %s page" % name)
                    continue
                times.setdefault(drv, []).append(r[0])
                last[drv] = r
        o = statistics.median(times["ours"])
        print("%-8s %-14s %9.3f %9s %8.1f %12d" % (name, "ours", o, "", last["ours"][1], last["ours"][2] // pages))
        for drv, t in times.items():
            if drv == "ours":
                continue
            m = statistics.median(t)
            print("%-8s %-14s %9.3f %9.2f %8.1f %12d" % (name, drv, m, o / m, last[drv][1], last[drv][2] // pages))
        for drv, _ in drivers:
            if drv not in times:
                print("%-8s %-14s failed on this page" % (name, drv))
    print("targets: ours ≤ 1.0 × the best peer on every page; peak ≤ 40 MB")


try:
    main()
finally:
    shutil.rmtree(work, ignore_errors=True)
