"""End-to-end: jobs through a real private cupsd into loopback printers.

Queues are made as the README tells a user (lpadmin with a shipped PPD and a
socket:// URI); jobs go in with lp; what reaches the printer is decoded with
marvek-decode (GDI) or read as PJL (PostScript); the job's final state and
message, and its lines in the server's log, are checked.

Usage: test_e2e.py BUILD_DIR SOURCE_DIR [unittest arguments]
Set MARVEK_E2E_KEEP=1 to keep the server's folder for a look afterwards.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from private_cups import Listener, PrivateCups, wait_for  # noqa: E402

BUILD = SOURCE = None

# The queues of the suite: name -> PPD file of the build. Another queue is
# one more line here, and its tests a class like those below.
QUEUES = {
    "mono": "Marvek-Rowan-Series.ppd",        # platform Z, manual duplex
    "monoM": "Marvek-Acacia-Series.ppd",      # platform M
    "ps": "marvek-ivy-p6060-ps.ppd",          # colour PostScript model
    "color": "Marvek-Tansy-Series.ppd",       # colour GDI, platform Z (once its filter is built)
}


def have_filter(name):
    return any(name in files for _, _, files in os.walk(BUILD))


def make_pdf(path, pages, ink=1):
    """A PDF whose page k carries k * ink black squares, so a page can be
    told from the dots the printer stream reports for it."""
    ps = path + ".ps"
    with open(ps, "w") as f:
        f.write("%!PS\n/sq { newpath moveto 30 0 rlineto 0 30 rlineto -30 0 rlineto closepath fill } def\n")
        for k in range(1, pages + 1):
            for i in range(k * ink):
                f.write("%d %d sq\n" % (60 + (i % 12) * 40, 700 - (i // 12) * 40))
            f.write("showpage\n")
    subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                    "-sPAPERSIZE=a4", "-o", path, ps], check=True, timeout=120)


def decode(stream, workdir):
    """marvek-decode's record list of a GDI stream (fails the test on a bad stream)."""
    prn = os.path.join(workdir, "job.prn")
    with open(prn, "wb") as f:
        f.write(stream)
    tool = os.path.join(BUILD, "tools", "marvek-decode", "marvek-decode")
    r = subprocess.run([tool, prn], capture_output=True, timeout=120)
    if r.returncode != 0:
        raise AssertionError("marvek-decode: %s%s" % (r.stdout.decode(errors="replace")[-2000:],
                                                     r.stderr.decode(errors="replace")))
    return r.stdout.decode()


def page_sequence(records):
    """Pages in stream order as their ink rank ('B' for a blank page) and
    '|' where the manual-duplex pause stands; plus every page's copies field."""
    points, copies, order = [], [], []
    for line in records.splitlines():
        m = re.search(r"GDI_PAGE_SPEC page \d+: .* copies=(\d+)", line)
        if m:
            copies.append(int(m.group(1)))
            order.append(None)
        m = re.search(r"GDI_COVERAGE_[CZ] printedPoints=(\d+)", line)
        if m and order and order[-1] is None:
            order[-1] = int(m.group(1))
        if "manualDuplexCmd" in line:
            order.append("|")
    ranks = sorted({p for p in order if isinstance(p, int) and p > 0})
    text = []
    for p in order:
        if p == "|":
            text.append("|")
        elif not p:
            text.append("B")
        else:
            text.append(str(ranks.index(p) + 1))
    return " ".join(text), copies


class CupsTestCase(unittest.TestCase):
    """One private cupsd for the class, every queue on its own listener."""

    @classmethod
    def setUpClass(cls):
        cls.cups = PrivateCups(BUILD, SOURCE, model_dir=os.path.join(BUILD, "ppd"))
        cls.docs = tempfile.mkdtemp(prefix="marvek-e2e-docs-")
        cls.listeners = {}
        try:
            cls.cups.start()
            for name, ppd in QUEUES.items():
                if name == "color" and not have_filter("rastertoMarvekColor"):
                    continue
                listener = Listener()
                cls.listeners[name] = listener
                cls.cups.add_printer(name, "marvek/" + ppd, listener.uri)
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        keep = os.environ.get("MARVEK_E2E_KEEP") == "1"
        cls.cups.cleanup(keep=keep)
        if keep:
            print("server folder kept:", cls.cups.root, "documents:", cls.docs, file=sys.stderr)
        else:
            shutil.rmtree(cls.docs, ignore_errors=True)
        for listener in cls.listeners.values():
            listener.close()

    def doc(self, pages, ink=1):
        path = os.path.join(self.docs, "doc-%d-%d.pdf" % (pages, ink))
        if not os.path.exists(path):
            make_pdf(path, pages, ink)
        return path

    def fresh_printer(self, queue):
        """Points the queue at a printer of its own, so that what arrives
        there belongs to the next job alone."""
        listener = Listener()
        self.addCleanup(listener.close)
        self.cups.run("lpadmin", "-h", self.cups.server, "-p", queue, "-v", listener.uri)
        return listener

    def print_and_receive(self, queue, document, *options, copies=1, user=None):
        """Prints, waits for the job's end; returns (job id, received bytes)."""
        listener = self.fresh_printer(queue)
        job = self.cups.submit(queue, document, *options, copies=copies, user=user)
        state, message = self.cups.wait_job_done(job)
        self.assertEqual(state, "completed", "job %d: %s\n%s" % (job, message, self.errors(job)))
        with self.subTest("clean final status", job=job):
            self.assertClean(job, message)
        received = listener.wait_jobs(1)
        self.assertEqual(len(received), 1, "the job came in %d connections" % len(received))
        return job, received[0]

    def errors(self, job):
        return "\n".join(l for l in self.cups.job_log(job) if l.startswith("E "))

    def assertClean(self, job, message):
        """A job that printed leaves no error behind: not in its final
        message, not as an error line in the log."""
        self.assertNotRegex(message, r"(?i)error", "job %d final message" % job)
        # A message line of its own, not pieces of several filters' lines.
        self.assertNotRegex(message, r"(DEBUG|INFO|WARNING|ERROR|PAGE|STATE|ATTR):",
                            "job %d final message" % job)
        self.assertEqual(self.errors(job), "", "error lines of job %d" % job)

    def filter_argv5(self, job, program):
        """The options string the given filter received."""
        started = False
        for line in self.cups.job_log(job):
            if "Started filter" in line and line.rstrip().split("/")[-1].split(" ")[0] == program:
                started = True
        self.assertTrue(started, "%s did not run for job %d" % (program, job))
        for line in self.cups.job_log(job):
            m = re.search(r'argv\[5\]="(.*)"$', line)
            if m:
                return m.group(1)
        return ""


class DriverList(CupsTestCase):
    def test_every_shipped_ppd_is_listed(self):
        shipped = sorted(f for f in os.listdir(os.path.join(BUILD, "ppd")) if f.endswith(".ppd"))
        listed = sorted(n.split("/", 1)[1] for n, _ in self.cups.models() if n.startswith("marvek/"))
        self.assertEqual(listed, shipped)

    def test_a_printers_device_id_finds_its_ppd(self):
        # IDs as the printers report them (with fields the PPDs do not carry).
        cases = [
            ("MFG:Marvek;CMD:GDI;MDL:Rowan Series;CLS:PRINTER;DES:Marvek Rowan Series;",
             "marvek/Marvek-Rowan-Series.ppd"),
            ("MFG:Marvek;CMD:GDI;MDL:Mimosa Series;CLS:PRINTER;DES:Marvek Mimosa Series;",
             "marvek/Marvek-Mimosa-Series.ppd"),
            ("MFG:Marvek;CMD:GDI;MDL:Tansy Series;CLS:PRINTER;DES:Marvek Tansy Series;",
             "marvek/Marvek-Tansy-Series.ppd"),
            ("MFG:Marvek;MDL:Marvek Ivy P6060 series;CMD:PJL,POSTSCRIPT;CLS:PRINTER;",
             "marvek/marvek-ivy-p6060-ps.ppd"),
        ]
        for device_id, ppd in cases:
            with self.subTest(ppd=ppd):
                self.assertEqual(self.cups.models(device_id)[0][0], ppd)


class MonoGdiQueue(CupsTestCase):
    def test_pages_arrive_in_order_as_one_valid_stream(self):
        job, data = self.print_and_receive("mono", self.doc(3))
        records = decode(data, self.docs)
        self.assertIn("platform Z, mono profile, 3 page(s)", records)
        order, copies = page_sequence(records)
        self.assertEqual(order, "1 2 3")
        self.assertEqual(copies, [1, 1, 1])

    def test_copies(self):
        # Plain copies are made by the printer from the page description;
        # collated ones are replayed by the filter.
        cases = [
            ((), 3, "1 2", [3, 3]),
            (("Collate=True",), 2, "1 2 1 2", [1, 1, 1, 1]),
        ]
        for options, n, order, copies in cases:
            with self.subTest(options=options, copies=n):
                _, data = self.print_and_receive("mono", self.doc(2), *options, copies=n)
                self.assertEqual(page_sequence(decode(data, self.docs)), (order, copies))

    def test_duplex_becomes_manual_duplex_with_the_backs_after_the_pause(self):
        # The Rowan has no duplex unit: odd pages, the pause, then the backs
        # in reverse order, the blank back of an odd count first or, with the
        # reverse-order option, last.
        for options, order in [
            (("sides=two-sided-long-edge",), "1 3 | B 2"),
            (("sides=two-sided-long-edge", "outputorder=True"), "1 3 | 2 B"),
            (("ManualDuplex=True",), "1 3 | B 2"),
        ]:
            with self.subTest(options=options):
                job, data = self.print_and_receive("mono", self.doc(3), *options)
                self.assertEqual(page_sequence(decode(data, self.docs))[0], order)

    def test_reverse_order_reaches_the_filter_and_cups_leaves_it_alone(self):
        job, _ = self.print_and_receive("mono", self.doc(2), "ManualDuplex=True", "outputorder=True")
        # CUPS hands a true value on as the bare name, which reads as true.
        self.assertRegex(self.filter_argv5(job, "rastertoMarvek"), r"(^| )outputorder(=True)?( |$)")
        log = "\n".join(self.cups.job_log(job))
        self.assertNotIn("output-order", log)

    def test_platform_m_in_two_bit_mode(self):
        job, data = self.print_and_receive("monoM", self.doc(1), "DPI1200=True")
        records = decode(data, self.docs)
        self.assertIn("platform M, mono profile, 1 page(s)", records)
        self.assertRegex(records, r"VIDEO_DEPTH_PARAM \(16\) = 2\n")
        self.assertRegex(records, r"IMG_WIDTH_PARAM \(12\) = 9472\n")  # A4, two bits a dot

    def test_cancel_in_the_middle_of_a_job(self):
        listener = self.fresh_printer("mono")
        listener.hold()
        try:
            job = self.cups.submit("mono", self.doc(20, 4))
            wait_for(listener.first_bytes.is_set, 120, "the first bytes of job %d" % job)
            self.assertEqual(self.cups.job_state(job)[0], "processing")
            self.cups.cancel(job)
            state, _ = self.cups.wait_job_done(job)
        finally:
            listener.release()
        self.assertEqual(state, "canceled")
        listener.wait_jobs(1)
        # The queue goes on printing.
        self.print_and_receive("mono", self.doc(1))


class ColourGdiQueue(CupsTestCase):
    def setUp(self):
        if "color" not in self.listeners:
            self.skipTest("rastertoMarvekColor is not built")

    def test_colour_pages_and_grey_pages(self):
        # RGB pages go out as four planes, grey ones (print-color-mode
        # monochrome selects the PPD's Gray model) as one.
        for options, plane in [((), 3), (("print-color-mode=monochrome",), 0)]:
            with self.subTest(options=options):
                _, data = self.print_and_receive("color", self.doc(2), *options)
                records = decode(data, self.docs)
                self.assertIn("platform Z, colour profile, 2 page(s)", records)
                planes = re.findall(r"GDI_RASTER_IMAGE colorPlane=(\d+)", records)
                self.assertEqual(planes, [str(plane)] * 2)


class PostScriptQueue(CupsTestCase):
    @staticmethod
    def header(data):
        """The PJL lines in front of the PostScript."""
        text = data.decode("latin-1")
        end = text.find("@PJL ENTER LANGUAGE")
        return [l.replace("\x1b%-12345X", "").strip("\r") for l in text[:end].split("\n")]

    def test_copies_duplex_and_colour_mode_land_in_the_job_header(self):
        cases = [
            ((), 1, ["@PJL SET RENDERMODE=COLOR"], ["RENDERMODE=GRAYSCALE"]),
            (("print-color-mode=monochrome",), 1, ["@PJL SET RENDERMODE=GRAYSCALE"], []),
            (("ColorModel=Gray",), 1, ["@PJL SET RENDERMODE=GRAYSCALE"], []),
            (("sides=two-sided-long-edge",), 2,
             ["@PJL SET DUPLEX=ENABLE", "@PJL SET BINDING=LONGEDGE", "@PJL SET COPIES=2"], []),
            (("Duplex=DuplexTumble",), 1, ["@PJL SET DUPLEX=ENABLE", "@PJL SET BINDING=SHORTEDGE"], []),
        ]
        for options, copies, present, absent in cases:
            with self.subTest(options=options, copies=copies):
                _, data = self.print_and_receive("ps", self.doc(2), *options, copies=copies)
                head = self.header(data)
                for line in present:
                    self.assertIn(line, head)
                for text in absent:
                    self.assertFalse(any(text in l for l in head), head)
                # The last RENDERMODE line is the one the printer keeps.
                modes = [l for l in head if l.startswith("@PJL SET RENDERMODE=")]
                wanted = [l for l in present if l.startswith("@PJL SET RENDERMODE=")]
                if wanted:
                    self.assertEqual(modes[-1], wanted[0])
                self.assertIn(b"%!PS", data)

    def test_pin_reaches_the_printer_and_no_other_user(self):
        options = ("LockedPinPrint=True", "PinNum1=4", "PinNum2=7", "PinNum3=0", "PinNum4=9")
        job, data = self.print_and_receive("ps", self.doc(1), *options, user="alice")
        self.assertIn('@PJL SET JOBPASSWORD="4709"', data.decode("latin-1"))
        # The owner sees the digits, another user does not, over IPP.
        mine = self.cups.job_attributes(job, user="alice")
        theirs = self.cups.job_attributes(job, user="mallory")
        self.assertIn("PinNum1 (", mine)
        self.assertIn("job-state (enum)", theirs)
        for i in range(1, 5):
            self.assertNotIn("PinNum%d" % i, theirs)


def main():
    global BUILD, SOURCE
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    BUILD, SOURCE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if os.geteuid() != 0:
        print("skipped: a private cupsd that runs filters as lp needs root", file=sys.stderr)
        return 77
    prog = [sys.argv[0]] + sys.argv[3:]
    result = unittest.main(argv=prog, exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
