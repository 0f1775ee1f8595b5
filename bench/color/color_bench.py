#!/usr/bin/env python3
"""Times the colour filter on a full-bleed photo page and a mostly-white office
page (A4, 600 dpi) against Ghostscript rendering the same page to 600-dpi RGB
and against the CUPS raster chain that feeds the filter. Runs interleaved,
prints medians, ratios, peak memory and where the filter's time goes.

usage: color_bench.py BUILD_DIR [ROUNDS]
"""
import os, random, re, resource, statistics, subprocess, sys, tempfile, time

build = os.path.abspath(sys.argv[1])
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
filt = os.path.join(build, "prnt/gdi_color_filter/rastertoMarvekColor")
lib = os.path.join(build, "cms/libVireoLib.so")
ppd_dir = os.path.join(build, "ppd")
work = tempfile.mkdtemp(prefix="marvek-colour-bench-")


def find_ppd():
    if os.environ.get("MARVEK_BENCH_PPD"):
        return os.environ["MARVEK_BENCH_PPD"]
    for root, _, files in os.walk(ppd_dir):
        for f in sorted(files):
            if f.endswith(".ppd") and "rastertoMarvekColor" in open(os.path.join(root, f), errors="replace").read():
                return os.path.join(root, f)
    sys.exit("no colour PPD under " + ppd_dir)


def photo_ps():
    rnd = random.Random(7)
    w, h = 240, 340
    noise = "".join("%02x" % rnd.randrange(256) for _ in range(w * h * 3))
    rings = []
    for i in range(60, 0, -1):
        r = i * 6
        rings.append("%.3f %.3f %.3f setrgbcolor 300 420 %d 0 360 arc fill" %
                     ((i * 37 % 100) / 100, (i * 53 % 100) / 100, (i * 71 % 100) / 100, r))
    return """%%!PS
<< /PageSize [595 842] >> setpagedevice
<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 595 842]
   /Function << /FunctionType 2 /Domain [0 1] /C0 [0.95 0.2 0.1] /C1 [0.1 0.3 0.9] /N 1 >> /Extend [true true] >> shfill
%s
gsave 0 0 translate 595 280 scale
%d %d 8 [%d 0 0 %d 0 0] currentfile /ASCIIHexDecode filter false 3 colorimage
%s>
grestore
showpage
""" % ("\n".join(rings), w, h, w, h, noise)


def office_ps():
    lines = []
    y = 780
    for i in range(48):
        lines.append("72 %d moveto (Quarterly report, line %d: the figures of the office stay within plan.) show" % (y, i))
        y -= 14
    return """%%!PS
<< /PageSize [595 842] >> setpagedevice
/Helvetica findfont 10 scalefont setfont
0 0 0 setrgbcolor
%s
0.8 0.1 0.1 setrgbcolor 450 790 60 30 rectfill
0.1 0.4 0.8 setrgbcolor 72 60 200 8 rectfill
showpage
""" % "\n".join(lines)


def to_pdf(name, ps):
    src = os.path.join(work, name + ".ps")
    open(src, "w").write(ps)
    pdf = os.path.join(work, name + ".pdf")
    subprocess.run(["gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite", "-o", pdf, src], check=True)
    return pdf


def run(cmd, env=None, stdin=None, stdout=subprocess.DEVNULL):
    """Wall seconds and peak RSS (MB) of one command."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    t = time.perf_counter()
    p = subprocess.run(cmd, env=env, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE)
    dt = time.perf_counter() - t
    if p.returncode != 0:
        sys.exit("%s failed: %s" % (cmd[0], p.stderr.decode(errors="replace")[-2000:]))
    rss = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    return dt, rss / 1024.0, p.stderr.decode(errors="replace")


ppd = find_ppd()
env = dict(os.environ, PPD=ppd, MARVEK_VIREOLIB=lib)
print("colour PPD:", os.path.basename(ppd))
results = {}
for name, ps in (("photo", photo_ps()), ("office", office_ps())):
    pdf = to_pdf(name, ps)
    ras = os.path.join(work, name + ".ras")
    with open(ras, "wb") as out:
        subprocess.run(["cupsfilter", "-p", ppd, "-m", "application/vnd.cups-raster", pdf],
                       stdout=out, stderr=subprocess.DEVNULL, check=True)
    render, chain, filt_t, rss, parts = [], [], [], [], []
    for _ in range(rounds):
        render.append(run(["gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=ppmraw", "-r600",
                           "-sOutputFile=/dev/null", pdf])[0])
        chain.append(run(["cupsfilter", "-p", ppd, "-m", "application/vnd.cups-raster", pdf])[0])
        with open(ras, "rb") as r:
            dt, mb, err = run([filt, "1", "bench", name, "1", ""], env=env, stdin=r)
        filt_t.append(dt)
        parts.append(err)
    # The peak of the filter alone.
    with open(ras, "rb") as r:
        p = subprocess.Popen(["/bin/sh", "-c", 'exec "$0" 1 bench x 1 "" ; ', filt], env=env, stdin=r,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(p.pid, 0)
    peak = usage.ru_maxrss / 1024.0
    m = re.findall(r"reading ([\d.]+), converting and screening ([\d.]+), coding ([\d.]+), sending ([\d.]+)", parts[-1])
    results[name] = (statistics.median(filt_t), statistics.median(render), statistics.median(chain), peak, m)

print("%-8s %10s %12s %12s %9s %9s %10s" % ("page", "filter s", "gs render s", "CUPS chain s", "÷render", "÷chain", "peak MB"))
for name, (f, r, c, peak, m) in results.items():
    print("%-8s %10.3f %12.3f %12.3f %9.2f %9.2f %10.1f" % (name, f, r, c, f / r, f / c, peak))
    if m:
        rd, cv, cd, sd = (float(x) for x in m[0])
        print("         the filter's CPU on the page: reading %.3f s, converting and screening %.3f s, "
              "coding %.3f s, sending %.3f s" % (rd, cv, cd, sd))
print("targets: photo page ≤ 3 × the render; office page ≤ 1.2 × the raster chain; peak ≤ 160 MB")

# Four photo jobs at once on this machine's cores.
ras = os.path.join(work, "photo.ras")
t = time.perf_counter()
procs = []
for i in range(4):
    procs.append(subprocess.Popen([filt, str(i), "bench", "four", "1", "", ras], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
peaks = []
for p in procs:
    _, status, usage = os.wait4(p.pid, 0)
    peaks.append(usage.ru_maxrss / 1024.0)
wall = time.perf_counter() - t
swap = open("/proc/meminfo").read()
swap_used = [l for l in swap.splitlines() if l.startswith(("SwapTotal", "SwapFree"))]
print("four photo jobs at once: %.2f s wall, peaks %s MB (sum %.0f MB); %s" %
      (wall, ", ".join("%.0f" % x for x in peaks), sum(peaks), "; ".join(swap_used)))
subprocess.run(["rm", "-rf", work])
