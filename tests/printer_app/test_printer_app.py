#!/usr/bin/env python3
"""marvek-printer-app end to end on one machine.

The app runs on a loopback port with a private state folder; a mono, a
colour and a PostScript model print to scripts/fake-printer listeners. Jobs
go in with ipptool as a phone sends them; what a printer receives must be the
bytes the CUPS chain (cupsfilter with the model's PPD and the built filters,
tests/support/cupsfilter-chain.sh) makes of the same document or raster with
the same options and job id, but for the clock: the PJL job-time line and
pdftops's creation date.

    test_printer_app.py BUILD_DIR SOURCE_DIR

Nothing here sleeps for a fixed time: waits poll a condition with a deadline.
"""

import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

BUILD, SOURCE = (os.path.abspath(a) for a in sys.argv[1:3])
# The polling helpers of the CUPS end-to-end test.
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
from private_cups import free_port, stop, wait_for, wait_listening  # noqa: E402
APP = os.path.join(BUILD, "printer-app", "marvek-printer-app")
DECODE = os.path.join(BUILD, "tools", "marvek-decode", "marvek-decode")
CHAIN = os.path.join(SOURCE, "tests", "support", "cupsfilter-chain.sh")
PPDS = os.path.join(BUILD, "ppd")
VIREOLIB = os.path.join(BUILD, "cms", "libVireoLib.so")
FILTERS = {
    "rastertoMarvek": "prnt/gdi_filter/rastertoMarvek",
    "rastertoMarvekColor": "prnt/gdi_color_filter/rastertoMarvekColor",
    "pstoMarvek": "psfilter/pstoMarvek",
    "marvek-pdftopdf": "pdftopdf/marvek-pdftopdf",
}
# name: (driver, PPD)
PRINTERS = {
    "mono": ("marvek_rowan", "Marvek-Rowan-Series.ppd"),
    "color": ("marvek_tansy", "Marvek-Tansy-Series.ppd"),
    "ps": ("marvek_fennel_p5040_ps", "marvek-fennel-p5040-ps.ppd"),
}
USER = "alice"
CHROMIUM = shutil.which("chromium")
ARTEFACTS = os.path.join(BUILD, "artefacts", "printer-app")


class FakePrinter:
    """scripts/fake-printer on a loopback port; one file per connection."""

    def __init__(self, folder):
        self.folder = folder
        self.port = free_port()
        self.done = []
        self.proc = subprocess.Popen(
            [sys.executable, os.path.join(SOURCE, "scripts", "fake-printer"), "--port", str(self.port), folder],
            stdout=subprocess.PIPE, text=True)
        self.proc.stdout.readline()  # "listening on ..."
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            m = re.match(r"(\S+): \d+ bytes", line)
            if m:
                self.done.append(m.group(1))

    @property
    def uri(self):
        return "socket://127.0.0.1:%d" % self.port

    def next_job(self, seen, timeout=300):
        path = wait_for(lambda: len(self.done) > seen and self.done[seen], timeout, "a job at " + self.uri)
        with open(path, "rb") as f:
            return f.read()

    def close(self):
        self.proc.send_signal(signal.SIGINT)
        self.proc.wait(timeout=30)


def masked(stream):
    """The stream without the clock: the PJL job-time line and the creation
    time pdftops writes into the PostScript it makes."""
    stream = re.sub(rb"@PJL JOBTIME=[^\n]*\n", b"@PJL JOBTIME=\n", stream)
    return re.sub(rb"%%CreationDate: [^\n]*\n", b"%%CreationDate:\n", stream)


def ipp_test(path, body):
    with open(path, "w") as f:
        f.write("{\n%s\n}\n" % body)
    return path


OPERATION_HEAD = """
    GROUP operation-attributes-tag
    ATTR charset attributes-charset utf-8
    ATTR naturalLanguage attributes-natural-language en
    ATTR uri printer-uri $uri
    ATTR name requesting-user-name $jobuser
"""


class PrinterAppTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="marvek-app-e2e-")
        cls.filters = os.path.join(cls.tmp, "filters")
        os.mkdir(cls.filters)
        for name, rel in FILTERS.items():
            os.symlink(os.path.join(BUILD, rel), os.path.join(cls.filters, name))
        cls.rasters = os.path.join(cls.tmp, "rasters")
        os.mkdir(cls.rasters, 0o700)
        cls.port = free_port()
        env = dict(os.environ)
        env.update({
            "MARVEK_APP_FILTER_DIR": cls.filters,
            "MARVEK_APP_PPD_DIR": PPDS,
            "MARVEK_APP_RASTER_DIR": cls.rasters,
            "MARVEK_APP_POLL_MS": "20",
            "MARVEK_APP_KILL_DELAY_MS": "200",
            "MARVEK_PDFSCALE_SH": os.path.join(SOURCE, "pdftopdf", "scripts", "pdfscale.sh"),
            "MARVEK_VIREOLIB": VIREOLIB,
            "MARVEK_MANUAL_DUPLEX_PAUSE": "0",
        })
        cls.log = os.path.join(cls.tmp, "app.log")
        cls.app = subprocess.Popen(
            [APP, "server", "-o", "state-directory=" + os.path.join(cls.tmp, "state"),
             "-o", "server-port=%d" % cls.port, "-o", "listen-hostname=localhost",
             "-o", "log-file=" + cls.log, "-o", "log-level=debug"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cls.printers = {}
        try:
            wait_listening(cls.app, cls.port, "the app", cls.log)
            for name, (driver, _) in PRINTERS.items():
                fake = FakePrinter(os.path.join(cls.tmp, "printer-" + name))
                cls.printers[name] = fake
                cls.create_printer(name, driver, fake.uri)
        except Exception:
            cls.tearDownClass()
            raise
        cls.received = {name: 0 for name in PRINTERS}

    @classmethod
    def tearDownClass(cls):
        stop(cls.app)
        for fake in cls.printers.values():
            fake.close()
        if os.environ.get("MARVEK_E2E_KEEP") == "1":
            print("kept:", cls.tmp, file=sys.stderr)
        else:
            shutil.rmtree(cls.tmp, ignore_errors=True)

    # -- IPP -----------------------------------------------------------------
    @classmethod
    def ipptool(cls, uri, test, *defines, check=True):
        argv = ["ipptool", "-tv", "-T", "60", "-d", "jobuser=" + USER]
        for d in defines:
            argv += ["-d", d]
        r = subprocess.run(argv + [uri, test], capture_output=True, text=True, timeout=600, cwd=cls.tmp)
        if check and r.returncode != 0:
            raise AssertionError("ipptool %s failed:\n%s%s" % (test, r.stdout, r.stderr))
        return r.stdout

    @classmethod
    def create_printer(cls, name, driver, device_uri):
        test = ipp_test(os.path.join(cls.tmp, "create-printer.test"), """
    NAME "Create-Printer"
    OPERATION Create-Printer
    GROUP operation-attributes-tag
    ATTR charset attributes-charset utf-8
    ATTR naturalLanguage attributes-natural-language en
    ATTR uri system-uri $uri
    ATTR name requesting-user-name $jobuser
    ATTR keyword printer-service-type print
    ATTR keyword smi55357-driver $driver
    ATTR uri smi55357-device-uri $device
    GROUP printer-attributes-tag
    ATTR name printer-name $name
    STATUS successful-ok
""")
        cls.ipptool("ipp://localhost:%d/ipp/system" % cls.port, test,
                    "name=" + name, "device=" + device_uri, "driver=" + driver)

    def uri(self, printer):
        return "ipp://localhost:%d/ipp/print/%s" % (self.port, printer)

    def submit(self, printer, document, fmt, copies=1, sides="one-sided", color=None, quality="normal",
               source="auto", vendor=(), user=USER, extra=""):
        lines = ["NAME \"Print-Job\"", "OPERATION Print-Job", OPERATION_HEAD,
                 "ATTR mimeMediaType document-format %s" % fmt, "ATTR name job-name e2e",
                 "GROUP job-attributes-tag", "ATTR integer copies %d" % copies, "ATTR keyword sides %s" % sides,
                 "ATTR enum print-quality %d" % {"draft": 3, "normal": 4, "high": 5}[quality],
                 "ATTR collection media-col { MEMBER keyword media-source %s "
                 "MEMBER collection media-size { MEMBER integer x-dimension 21000 "
                 "MEMBER integer y-dimension 29700 } }" % source]
        if color:
            lines.append("ATTR keyword print-color-mode %s" % color)
        for name, value in vendor:
            lines.append("ATTR keyword %s %s" % (name, value))
        lines += [extra, "FILE $filename", "STATUS successful-ok", "EXPECT job-id OF-TYPE integer"]
        test = ipp_test(os.path.join(self.tmp, "print-job.test"), "\n".join(lines))
        out = subprocess.run(["ipptool", "-tv", "-T", "60", "-d", "jobuser=" + user, "-f", document,
                              self.uri(printer), test], capture_output=True, text=True, timeout=600)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        return int(re.search(r"job-id \(integer\) = (\d+)", out.stdout).group(1))

    def job(self, printer, job_id, user=USER, attrs=("job-state", "job-state-message")):
        lines = ["OPERATION Get-Job-Attributes", OPERATION_HEAD, "ATTR integer job-id %d" % job_id,
                 "ATTR keyword requested-attributes %s" % ",".join(attrs), "STATUS successful-ok"]
        test = ipp_test(os.path.join(self.tmp, "get-job-%s.test" % user), "\n".join(lines))
        out = subprocess.run(["ipptool", "-tv", "-d", "jobuser=" + user, self.uri(printer), test],
                             capture_output=True, text=True, timeout=60).stdout
        found = {}
        for line in out.splitlines():
            m = re.match(r"\s+([a-z0-9-]+) \([^)]*\) = (.*)$", line)
            if m and m.group(1) in attrs:
                found[m.group(1)] = m.group(2)
        return found

    def printer_attr(self, printer, attr):
        test = ipp_test(os.path.join(self.tmp, "get-printer.test"), "\n".join(
            ["OPERATION Get-Printer-Attributes", OPERATION_HEAD, "ATTR keyword requested-attributes %s" % attr,
             "STATUS successful-ok"]))
        out = subprocess.run(["ipptool", "-tv", "-d", "jobuser=" + USER, self.uri(printer), test],
                             capture_output=True, text=True, timeout=60).stdout
        m = re.search(r"\n\s+%s \([^)]*\) = (.*)" % re.escape(attr), out)
        return m.group(1) if m else None

    def wait_done(self, printer, job_id, timeout=300):
        def done():
            a = self.job(printer, job_id)
            return a if a.get("job-state") in ("completed", "canceled", "aborted") else None
        return wait_for(done, timeout, "job %d on %s" % (job_id, printer))

    def print_and_receive(self, printer, document, fmt, **kw):
        job_id = self.submit(printer, document, fmt, **kw)
        state = self.wait_done(printer, job_id)
        self.assertEqual(state.get("job-state"), "completed", "job %d: %s" % (job_id, state))
        data = self.printers[printer].next_job(type(self).received[printer])
        type(self).received[printer] += 1
        return job_id, data

    # -- the CUPS chain ------------------------------------------------------
    def chain(self, printer, document, options, job_id=1, copies=1, itype=None, mtype=None):
        out = os.path.join(self.tmp, "chain.out")
        argv = [CHAIN, "-B", BUILD, "-p", os.path.join(PPDS, PRINTERS[printer][1]), "-n", str(copies),
                "-J", str(job_id),
                # CUPS's own filters between ours see the job id too (pdftops
                # writes it into the PJL job name).
                "-F", "/usr/lib/cups/filter/pdftopdf", "-F", "/usr/lib/cups/filter/gstoraster",
                "-F", "/usr/lib/cups/filter/pdftops",
                "-t", "e2e", "-U", USER, "-E", "MARVEK_VIREOLIB=" + VIREOLIB, "-E", "MARVEK_MANUAL_DUPLEX_PAUSE=0"]
        for o in options.split():
            argv += ["-o", o]
        if itype:
            argv += ["-i", itype]
        if mtype:
            argv += ["-m", mtype]
        r = subprocess.run(argv + [document, out], capture_output=True, text=True, timeout=600)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        with open(out, "rb") as f:
            return f.read()

    def doc(self, name):
        return os.path.join(SOURCE, "samples", name)

    def assertSameStream(self, got, want, what):
        self.assertGreater(len(want), 0, what)
        self.assertEqual(masked(got), masked(want), "%s: %d bytes from the app, %d from the CUPS chain"
                         % (what, len(got), len(want)))

    def pages(self, data):
        path = os.path.join(self.tmp, "decode.prn")
        with open(path, "wb") as f:
            f.write(data)
        out = subprocess.run([DECODE, "--out", os.path.join(self.tmp, "decoded"), path], capture_output=True,
                             text=True, timeout=300)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        return int(re.search(r"(\d+) page\(s\)", out.stdout).group(1))

    # -- tests ---------------------------------------------------------------
    def test_pdf_jobs_print_the_cups_chains_bytes(self):
        cases = [
            # printer, IPP settings, the PPD options a CUPS queue gets for them
            ("mono", dict(copies=2, sides="two-sided-long-edge", quality="draft", source="tray-1"),
             "PageSize=A4 Duplex=DuplexNoTumble InputSlot=AutoFeed TonerMode=True"),
            ("color", dict(color="monochrome", quality="high", source="manual", vendor=[("marvek-contrast", "plus-1")]),
             "PageSize=A4 Duplex=None ColorModel=Gray InputSlot=ManualFeed DPI1200=True FineMode=True "
             "Contrast=Level4"),
            ("ps", dict(copies=2, sides="two-sided-short-edge", color="monochrome"),
             "PageSize=A4 Duplex=DuplexTumble ColorModel=Gray"),
        ]
        for printer, ipp, options in cases:
            with self.subTest(printer=printer):
                doc = self.doc("sample.pdf" if printer != "color" else "colour-sample.pdf")
                job_id, got = self.print_and_receive(printer, doc, "application/pdf", **ipp)
                want = self.chain(printer, doc, options, job_id, copies=ipp.get("copies", 1))
                self.assertSameStream(got, want, printer)
                if printer != "ps":
                    self.assertGreater(self.pages(got), 0)

    def test_raster_and_jpeg_jobs_print_what_the_chain_makes_of_the_same_raster(self):
        # PWG raster as a phone sends it: the CUPS chain's own raster of the
        # sample, in PWG form. JPEG: PAPPL renders it; the app keeps a copy of
        # the raster it hands to the filter, which the chain is then fed.
        ras = os.path.join(self.tmp, "sample.ras")
        with open(ras, "wb") as f:
            # Made for three copies, as the job asks: the raster header says so.
            f.write(self.chain("mono", self.doc("sample.pdf"), "PageSize=A4", copies=3,
                               mtype="application/vnd.cups-raster"))
        pwg = os.path.join(self.tmp, "sample.pwg")
        with open(ras, "rb") as src, open(pwg, "wb") as dst:
            subprocess.run(["/usr/lib/cups/filter/rastertopwg", "1", USER, "e2e", "1", ""], stdin=src, stdout=dst,
                           check=True, stderr=subprocess.DEVNULL)
        jpeg = os.path.join(self.tmp, "sample.jpg")
        subprocess.run(["gs", "-q", "-dSAFER", "-sDEVICE=jpeg", "-r60", "-dFirstPage=1", "-dLastPage=1",
                        "-o", jpeg, self.doc("colour-sample.pdf")], check=True)
        cases = [
            ("mono", pwg, "image/pwg-raster", dict(copies=3, sides="two-sided-long-edge", quality="draft"),
             "PageSize=A4 Duplex=DuplexNoTumble InputSlot=Auto TonerMode=True", 3),
            ("mono", jpeg, "image/jpeg", dict(source="tray-1", vendor=[("marvek-density", "dark")]),
             "PageSize=A4 Duplex=None InputSlot=AutoFeed Density=4", 1),
            ("color", jpeg, "image/jpeg", dict(quality="high"),
             "PageSize=A4 Duplex=None ColorModel=RGB InputSlot=Auto DPI1200=True FineMode=True", 1),
        ]
        for printer, document, fmt, ipp, options, copies in cases:
            with self.subTest(printer=printer, format=fmt):
                job_id, got = self.print_and_receive(printer, document, fmt, **ipp)
                copy = os.path.join(self.rasters, "%s-%d.ras" % (printer, job_id))
                self.assertTrue(os.path.exists(copy), "no raster copy of job %d" % job_id)
                # The PWG job is the chain's own raster: the chain gets that.
                source = ras if fmt == "image/pwg-raster" else copy
                want = self.chain(printer, source, options, job_id, copies=copies, itype="application/vnd.cups-raster")
                self.assertSameStream(got, want, "%s %s" % (printer, fmt))
                self.assertGreater(self.pages(got), 0)

    def pwg_samples(self, folder):
        """ipp-everywhere.test beside the PWG raster samples it prints at
        600 dpi in 8-bit grey and sRGB (what these printers take), made from
        the package's samples. Every other sample it names is left empty: its
        test is skipped, as the printers offer no such resolution or type,
        but ipptool wants the file to exist."""
        os.makedirs(folder, exist_ok=True)
        for name in os.listdir("/usr/share/cups/ipptool"):
            if name.endswith(".test"):
                shutil.copy(os.path.join("/usr/share/cups/ipptool", name), folder)
        sizes = {"a4": ["-sPAPERSIZE=a4"], "letter": ["-sPAPERSIZE=letter"],
                 "4x6": ["-dDEVICEWIDTHPOINTS=288", "-dDEVICEHEIGHTPOINTS=432"]}
        made = set()
        for kind, space in (("sgray-8", 18), ("srgb-8", 19)):
            for name, size, doc, pages in (("color.jpg-4x6", "4x6", "colour-sample.pdf", 1),
                                           ("gray.jpg-4x6", "4x6", "sample.pdf", 1),
                                           ("document-a4", "a4", "sample.pdf", 2),
                                           ("document-letter", "letter", "sample.pdf", 2),
                                           ("onepage-a4", "a4", "sample.pdf", 1),
                                           ("onepage-letter", "letter", "sample.pdf", 1)):
                rel = "pwg-raster-samples-600dpi/%s/%s-%s-600dpi.pwg" % (kind, name, kind)
                os.makedirs(os.path.join(folder, os.path.dirname(rel)), exist_ok=True)
                subprocess.run(["gs", "-q", "-dSAFER", "-sDEVICE=pwgraster", "-r600", "-dcupsColorSpace=%d" % space,
                                "-dcupsBitsPerColor=8"] + sizes[size] +
                               ["-dFIXEDMEDIA", "-dPDFFitPage", "-dLastPage=%d" % pages,
                                "-o", os.path.join(folder, rel), self.doc(doc)],
                               check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                made.add(rel)
        with open(os.path.join(folder, "ipp-everywhere.test")) as f:
            for rel in set(re.findall(r"FILE (pwg-raster-samples\S+)", f.read())) - made:
                os.makedirs(os.path.join(folder, os.path.dirname(rel)), exist_ok=True)
                open(os.path.join(folder, rel), "w").close()

    def test_ipp_everywhere_passes_but_for_the_listed_failures(self):
        folder = os.path.join(self.tmp, "ipp-everywhere")
        self.pwg_samples(folder)
        known = {}
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "ipp-everywhere-failures.txt")) as f:
            for line in f:
                if line.strip() and not line.startswith("#"):
                    name, expected, reason = (part.strip() for part in line.split(" | ", 2))
                    self.assertTrue(reason, line)
                    known[(name, expected)] = reason
        for printer in ("mono", "color", "ps"):
            with self.subTest(printer=printer):
                # A printer of its own, so that the suite's jobs keep out of
                # the other tests' way.
                name = "eve-" + printer
                fake = FakePrinter(os.path.join(self.tmp, "printer-" + name))
                self.addCleanup(fake.close)
                self.create_printer(name, PRINTERS[printer][0], fake.uri)
                # PAPPL counts printer-up-time in whole seconds from 0.
                wait_for(lambda: int(self.printer_attr(name, "printer-up-time") or 0) > 0, 30, "printer-up-time")
                out = subprocess.run(["ipptool", "-t", "-I", "-T", "60", "-f", self.doc("sample.pdf"),
                                      self.uri(name), os.path.join(folder, "ipp-everywhere.test")],
                                     capture_output=True, text=True, timeout=900).stdout
                failed, test = set(), None
                for line in out.splitlines():
                    m = re.match(r"    (\S.*?)\s+\[(PASS|FAIL|SKIP)\]$", line)
                    if m:
                        test = m.group(1) if m.group(2) == "FAIL" else None
                    elif test and line.startswith("        EXPECTED: "):
                        failed.add((test, line[len("        EXPECTED: "):].strip()))
                self.assertIn("[PASS]", out)
                self.assertEqual(sorted(failed - set(known)), [], "failures not in the list:\n" + out)
                self.assertEqual(sorted(set(known) - failed), [], "listed failures that no longer fail")

    def chromium(self, *args):
        """Headless Chromium with a profile of its own, nothing fetched
        behind the page's back."""
        profile = tempfile.mkdtemp(dir=self.tmp, prefix="chromium-")
        argv = [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--no-first-run", "--disable-quic",
                "--user-data-dir=" + profile, "--window-size=1280,1600"] + list(args)
        r = subprocess.run(argv, capture_output=True, text=True, timeout=180)
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])
        return r.stdout

    @unittest.skipUnless(CHROMIUM, "no chromium")
    def test_web_pages_in_a_real_browser(self):
        os.makedirs(ARTEFACTS, exist_ok=True)
        base = "http://localhost:%d" % self.port
        for printer in PRINTERS:
            with self.subTest(printer=printer):
                for page, suffix in (("status", ""), ("options", "/printing")):
                    shot = os.path.join(ARTEFACTS, "%s-%s.png" % (printer, page))
                    if os.path.exists(shot):
                        os.unlink(shot)
                    self.chromium("--screenshot=" + shot, base + "/" + printer + suffix)
                    with open(shot, "rb") as f:
                        self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n", shot)
                status = self.chromium("--dump-dom", base + "/" + printer)
                self.assertIn(self.printer_attr(printer, "printer-make-and-model"), status)
                options = self.chromium("--dump-dom", base + "/" + printer + "/printing")
                for quality in ("Draft", "Normal", "High"):
                    self.assertRegex(options, r'name="print-quality" value="%s"[^>]*>\s*%s<' % (quality.lower(), quality))
                # Trays: PAPPL's pages show the trays that hold paper; the
                # manual feeder is offered over IPP alone.
                trays = self.printer_attr(printer, "media-source-supported").split(",")
                if printer == "ps":
                    self.assertEqual(sorted(trays), ["auto", "main"])
                else:
                    self.assertEqual(sorted(trays), ["auto", "manual", "tray-1"])
                    self.assertIn("Tray 1", options)
                    self.assertIn("Tray 1", self.chromium("--dump-dom", base + "/" + printer + "/media"))
                    self.assertIn("Print Density", options)
        print("screenshots in", ARTEFACTS, file=sys.stderr)

    @unittest.expectedFailure
    def test_a_pin_job_read_back_by_another_user_shows_no_digits(self):
        # PAPPL 1.3.1 keeps a job-password sent among the job attributes and
        # returns it to every user; its IPP operation callback sees only
        # operations PAPPL does not handle itself, so the app cannot take the
        # PIN out first. Locked jobs are not offered; this stays an expected
        # failure until PAPPL gives such a hook.
        job_id = self.submit("ps", self.doc("sample.pdf"), "application/pdf",
                             extra="ATTR octetString job-password \"0427\"")
        self.wait_done("ps", job_id)
        self.printers["ps"].next_job(type(self).received["ps"])
        type(self).received["ps"] += 1
        seen = self.job("ps", job_id, user="bob", attrs=("job-password", "job-state"))
        self.assertNotRegex(seen.get("job-password", ""), r"\d")

    def test_a_job_sent_with_a_pin_is_not_printed_unlocked(self):
        job_id = self.submit("ps", self.doc("sample.pdf"), "application/pdf",
                             extra="ATTR octetString job-password \"0427\"")
        state = self.wait_done("ps", job_id)
        self.assertEqual(state.get("job-state"), "aborted", state)
        self.assertIn("Locked (PIN) jobs are not supported", state.get("job-state-message", ""))
        # PAPPL opens the device before the job's filter runs: the printer
        # sees a connection, but no page.
        self.assertNotIn(b"%!PS", self.printers["ps"].next_job(type(self).received["ps"]))
        type(self).received["ps"] += 1
        self.print_and_receive("ps", self.doc("sample.pdf"), "application/pdf")

    def test_a_damaged_document_ends_its_job_with_a_message_and_the_printer_goes_on(self):
        bad = os.path.join(self.tmp, "damaged.pdf")
        with open(bad, "wb") as f:
            f.write(b"%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\ngarbage")
        job_id = self.submit("mono", bad, "application/pdf")
        state = self.wait_done("mono", job_id)
        self.assertEqual(state.get("job-state"), "aborted", state)
        self.assertTrue(state.get("job-state-message"), state)
        self.printers["mono"].next_job(type(self).received["mono"])  # the connection it opened
        type(self).received["mono"] += 1
        self.print_and_receive("mono", self.doc("sample.pdf"), "application/pdf")

    def test_cancel_in_the_middle_of_a_job(self):
        pages = os.path.join(self.tmp, "many.pdf")
        subprocess.run(["gs", "-q", "-dSAFER", "-sDEVICE=pdfwrite", "-o", pages, "-c",
                        "1 1 40 { /Helvetica findfont 40 scalefont setfont 100 400 moveto "
                        "3 string cvs show 0 0 moveto 595 842 lineto stroke showpage } for"], check=True)
        job_id = self.submit("color", pages, "application/pdf")
        wait_for(lambda: self.job("color", job_id).get("job-state") == "processing", 120, "processing")
        canceled_at = time.monotonic()
        test = ipp_test(os.path.join(self.tmp, "cancel.test"), "\n".join(
            ["OPERATION Cancel-Job", OPERATION_HEAD, "ATTR integer job-id %d" % job_id, "STATUS successful-ok"]))
        self.ipptool(self.uri("color"), test)
        state = self.wait_done("color", job_id, timeout=30)
        print("job canceled %.2f s after Cancel-Job" % (time.monotonic() - canceled_at), file=sys.stderr)
        self.assertEqual(state.get("job-state"), "canceled", state)
        # No filter of the job is left running.
        children = subprocess.run(["pgrep", "-P", str(self.app.pid)], capture_output=True, text=True).stdout.split()
        self.assertEqual(children, [])
        self.printers["color"].next_job(type(self).received["color"])
        type(self).received["color"] += 1


if __name__ == "__main__":
    if not os.path.exists(APP):
        print("no marvek-printer-app in this build")
        sys.exit(77)
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
