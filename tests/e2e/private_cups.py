"""A private CUPS server for end-to-end tests.

The server has its own ServerRoot, spool, state and log folders under one
temporary directory, listens on a free loopback port and a private domain
socket, and runs this build's filters beside the system's filters, backends
and helpers. The filters, the colour library, the scaling script and the
PPDs are copied into the server's own folder: the server runs them as "lp",
which may not be able to read the build tree (a clone in a 0700 home). Printers print to
loopback socket listeners that keep every connection's bytes.

Nothing here sleeps for a fixed time: waits poll a condition with a deadline.
"""

import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

SYSTEM_SERVERBIN = "/usr/lib/cups"
SYSTEM_SERVERROOT = "/etc/cups"
SYSTEM_DATADIR = "/usr/share/cups"


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, timeout, what):
    """Polls predicate until it returns a true value; fails after timeout."""
    deadline = time.monotonic() + timeout
    delay = 0.01
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError("timed out waiting for " + what)
        time.sleep(delay)
        delay = min(delay * 2, 0.2)


def stop(proc):
    """Ends a server the test started: SIGTERM, then SIGKILL after 30 s."""
    if proc and proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def wait_listening(proc, port, what, log):
    """Waits until proc takes connections on 127.0.0.1:port; fails at once
    when it exits first (its log says why)."""
    def up():
        if proc.poll() is not None:
            raise RuntimeError("%s exited with %d; see %s" % (what, proc.returncode, log))
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return True
        except OSError:
            return False
    wait_for(up, 30, what + " to listen")


class Listener:
    """A loopback printer: accepts connections and keeps each one's bytes."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.jobs = []            # bytes of every finished connection
        self.lock = threading.Lock()
        self.first_bytes = threading.Event()
        self.stall = threading.Event()   # set: stop reading (printer busy)
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    @property
    def uri(self):
        return "socket://127.0.0.1:%d" % self.port

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self._read, args=(conn,), daemon=True).start()

    def _read(self, conn):
        data = bytearray()
        with conn:
            while True:
                try:
                    chunk = conn.recv(65536)
                except OSError:
                    break
                if not chunk:
                    break
                data += chunk
                self.first_bytes.set()
                if self.stall.is_set():
                    self.stall_released.wait()
        with self.lock:
            self.jobs.append(bytes(data))

    def hold(self):
        """Stops reading after the first bytes, so the job stays in the
        middle of being sent."""
        self.first_bytes.clear()
        self.stall_released = threading.Event()
        self.stall.set()

    def release(self):
        self.stall.clear()
        self.stall_released.set()

    def wait_jobs(self, count, timeout=60):
        wait_for(lambda: len(self.jobs) >= count, timeout, "%d received job(s)" % count)
        with self.lock:
            return list(self.jobs)

    def close(self):
        self.sock.close()


class PrivateCups:
    def __init__(self, build_dir, source_dir, private_pin=True, model_dir=None):
        self.build_dir = build_dir
        self.source_dir = source_dir
        self.root = tempfile.mkdtemp(prefix="marvek-e2e-")
        os.chmod(self.root, 0o755)
        self.port = free_port()
        self.proc = None
        self.private_pin = private_pin
        self.model_dir = model_dir
        self._make_tree()

    # -- setup ---------------------------------------------------------------
    def _dir(self, *parts, mode=0o755):
        path = os.path.join(self.root, *parts)
        os.makedirs(path, exist_ok=True)
        os.chmod(path, mode)
        return path

    @staticmethod
    def _copy(src, dst, mode):
        shutil.copyfile(src, dst)
        os.chmod(dst, mode)

    def _filter_programs(self):
        found = {}
        for name in ("rastertoMarvek", "rastertoMarvekColor", "marvek-pdftopdf", "pstoMarvek"):
            for dirpath, _, files in os.walk(self.build_dir):
                if name in files and os.access(os.path.join(dirpath, name), os.X_OK):
                    found[name] = os.path.join(dirpath, name)
                    break
        return found

    def _make_tree(self):
        etc = self._dir("etc")
        self._dir("etc", "ppd")
        self._dir("etc", "ssl", mode=0o700)
        spool = self._dir("spool", mode=0o710)
        self._dir("spool", "tmp", mode=0o1777)
        self._dir("cache")
        self._dir("state")
        self._dir("log")
        serverbin = self._dir("serverbin")
        for sub in ("backend", "cgi-bin", "daemon", "driver", "monitor", "notifier"):
            src = os.path.join(SYSTEM_SERVERBIN, sub)
            if os.path.isdir(src):
                os.symlink(src, os.path.join(serverbin, sub))
        filters = self._dir("serverbin", "filter")
        for name in os.listdir(os.path.join(SYSTEM_SERVERBIN, "filter")):
            os.symlink(os.path.join(SYSTEM_SERVERBIN, "filter", name), os.path.join(filters, name))
        for name, path in self._filter_programs().items():
            target = os.path.join(filters, name)
            if os.path.lexists(target):
                os.unlink(target)
            self._copy(path, target, 0o755)
        for name in os.listdir(SYSTEM_SERVERROOT):
            if name.endswith((".types", ".convs")):
                os.symlink(os.path.join(SYSTEM_SERVERROOT, name), os.path.join(etc, name))

        # CUPS's data, with the PPD folder given as its driver folder "marvek",
        # so lpinfo -m and lpadmin -m find the PPDs as they find installed ones.
        datadir = self._dir("data")
        for name in os.listdir(SYSTEM_DATADIR):
            if name != "model":
                os.symlink(os.path.join(SYSTEM_DATADIR, name), os.path.join(datadir, name))
        self._dir("data", "model")
        if self.model_dir:
            models = self._dir("data", "model", "marvek")
            for name in os.listdir(self.model_dir):
                if name.endswith(".ppd"):
                    self._copy(os.path.join(self.model_dir, name), os.path.join(models, name), 0o644)

        # The scaling script and the colour library in the server's folder,
        # not the package's places.
        lib = self._dir("lib")
        pdfscale = os.path.join(lib, "pdfscale.sh")
        self._copy(os.path.join(self.source_dir, "pdftopdf", "scripts", "pdfscale.sh"), pdfscale, 0o755)
        vireolib = os.path.join(lib, "libVireoLib.so")
        built = os.path.join(self.build_dir, "cms", "libVireoLib.so")
        if os.path.exists(built):
            self._copy(built, vireolib, 0o644)
        self.log = os.path.join(self.root, "log", "error_log")
        with open(os.path.join(etc, "cups-files.conf"), "w") as f:
            f.write(f"""ServerRoot {etc}
RequestRoot {spool}
ServerBin {serverbin}
CacheDir {self.root}/cache
StateDir {self.root}/state
TempDir {spool}/tmp
DataDir {datadir}
DocumentRoot /usr/share/cups/doc-root
AccessLog {self.root}/log/access_log
ErrorLog {self.log}
PageLog {self.root}/log/page_log
User lp
Group lp
SystemGroup root
FileDevice No
Sandboxing Relaxed
SetEnv MARVEK_PDFSCALE_SH {pdfscale}
SetEnv MARVEK_VIREOLIB {vireolib}
SetEnv MARVEK_MANUAL_DUPLEX_PAUSE 0
""")
        with open(os.path.join(etc, "cupsd.conf"), "w") as f:
            f.write(f"""LogLevel debug
MaxLogSize 0
Listen 127.0.0.1:{self.port}
Listen {self.root}/state/cups.sock
Browsing No
DefaultAuthType Basic
WebInterface No
JobKillDelay 5
PreserveJobHistory Yes
PreserveJobFiles No
ErrorPolicy abort-job
<Location />
  Order allow,deny
  Allow 127.0.0.1
</Location>
<Policy default>
  JobPrivateAccess default
  JobPrivateValues default
  SubscriptionPrivateAccess default
  SubscriptionPrivateValues default
  <Limit Create-Job Print-Job Print-URI Validate-Job>
    Order deny,allow
  </Limit>
  <Limit Send-Document Send-URI Hold-Job Release-Job Restart-Job Purge-Jobs Set-Job-Attributes Create-Job-Subscription Renew-Subscription Cancel-Subscription Get-Notifications Reprocess-Job Cancel-Current-Job Suspend-Current-Job Resume-Job Cancel-My-Jobs Close-Job CUPS-Move-Job CUPS-Get-Document>
    Require user @OWNER @SYSTEM
    Order deny,allow
  </Limit>
  <Limit CUPS-Add-Modify-Printer CUPS-Delete-Printer CUPS-Add-Modify-Class CUPS-Delete-Class CUPS-Set-Default CUPS-Get-Devices>
    Order deny,allow
  </Limit>
  <Limit Pause-Printer Resume-Printer Enable-Printer Disable-Printer Pause-Printer-After-Current-Job Hold-New-Jobs Release-Held-New-Jobs Deactivate-Printer Activate-Printer Restart-Printer Shutdown-Printer Startup-Printer Promote-Job Schedule-Job-After Cancel-Jobs CUPS-Accept-Jobs CUPS-Reject-Jobs>
    Order deny,allow
  </Limit>
  <Limit Cancel-Job CUPS-Authenticate-Job>
    Require user @OWNER @SYSTEM
    Order deny,allow
  </Limit>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
""")

        # The PIN digits become private the way the package makes them so.
        if self.private_pin:
            subprocess.run([os.path.join(self.source_dir, "scripts", "cupsd-private-pin"), "add",
                            os.path.join(etc, "cupsd.conf")], check=True, stdout=subprocess.DEVNULL)

    # -- server --------------------------------------------------------------
    @property
    def server(self):
        return "127.0.0.1:%d" % self.port

    def env(self, user=None):
        e = dict(os.environ)
        e["CUPS_SERVER"] = self.server
        e["CUPS_SERVERROOT"] = os.path.join(self.root, "etc")
        if user:
            e["CUPS_USER"] = user
        e.pop("PRINTER", None)
        e.pop("LPDEST", None)
        return e

    def start(self):
        etc = os.path.join(self.root, "etc")
        self.proc = subprocess.Popen(
            ["/usr/sbin/cupsd", "-f", "-c", os.path.join(etc, "cupsd.conf"),
             "-s", os.path.join(etc, "cups-files.conf")],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_listening(self.proc, self.port, "cupsd", self.log)

    def stop(self):
        stop(self.proc)
        self.proc = None

    def cleanup(self, keep=False):
        self.stop()
        if not keep:
            shutil.rmtree(self.root, ignore_errors=True)

    def run(self, *argv, user=None, check=True, input=None):
        r = subprocess.run(list(argv), env=self.env(user), input=input, capture_output=True, timeout=120)
        if check and r.returncode != 0:
            raise RuntimeError("%s failed (%d): %s%s" % (" ".join(argv), r.returncode,
                               r.stdout.decode(errors="replace"), r.stderr.decode(errors="replace")))
        return r.stdout.decode(errors="replace")

    # -- printers and jobs ---------------------------------------------------
    def add_printer(self, name, model, uri):
        """A queue as a user makes one: lpadmin -m with a name lpinfo -m lists."""
        self.run("lpadmin", "-h", self.server, "-p", name, "-E", "-v", uri, "-m", model)

    def models(self, device_id=None):
        """lpinfo -m: (name, description) of every driver, best first for a device ID."""
        argv = ["lpinfo", "-h", self.server]
        if device_id:
            argv += ["--device-id", device_id]
        out = self.run(*(argv + ["-m"]))
        return [tuple(l.split(" ", 1)) for l in out.splitlines() if l.strip()]

    def submit(self, printer, document, *options, user=None, copies=1):
        argv = ["lp", "-h", self.server, "-d", printer, "-n", str(copies)]
        for o in options:
            argv += ["-o", o]
        argv.append(document)
        out = self.run(*argv, user=user)
        # "request id is P-12 (1 file(s))"
        return int(out.split("request id is ")[1].split()[0].rsplit("-", 1)[1])

    def cancel(self, job, user=None):
        self.run("cancel", "-h", self.server, str(job), user=user)

    def job_attributes(self, job, user=None, attrs=("job-state", "job-state-message", "job-state-reasons")):
        """Get-Job-Attributes through ipptool, as the given requesting user."""
        test = os.path.join(self.root, "get-job.test")
        with open(test, "w") as f:
            f.write("{\n OPERATION Get-Job-Attributes\n GROUP operation-attributes-tag\n"
                    " ATTR charset attributes-charset utf-8\n ATTR language attributes-natural-language en\n"
                    " ATTR uri printer-uri $uri\n ATTR integer job-id $job_id\n"
                    " ATTR name requesting-user-name $requester\n"
                    " ATTR keyword requested-attributes all\n}\n")
        argv = ["ipptool", "-v", "-t", "-d", "job_id=%d" % job, "-d", "requester=%s" % (user or "root"),
                "ipp://%s/jobs" % self.server, test]
        out = subprocess.run(argv, capture_output=True, timeout=60).stdout.decode(errors="replace")
        return out

    def job_state(self, job):
        """(state, message) of a job, read over IPP; the message is the
        job's own state message and the printer's status it ended with, as
        lpstat shows them, joined by " | "."""
        out = self.job_attributes(job)
        state, messages = None, []
        for line in out.splitlines():
            line = line.strip()
            if line.startswith("job-state (enum) = "):
                state = line.split("= ", 1)[1]
            elif line.startswith(("job-state-message (textWithoutLanguage) = ",
                                  "job-printer-state-message (textWithoutLanguage) = ")):
                messages.append(line.split("= ", 1)[1])
        return state, " | ".join(messages)

    def wait_job_done(self, job, timeout=120):
        final = ("completed", "canceled", "aborted")
        return wait_for(lambda: (lambda s: s if s[0] in final else None)(self.job_state(job)),
                        timeout, "job %d to finish" % job)

    def job_log(self, job):
        """The error_log lines of one job."""
        tag = "[Job %d]" % job
        with open(self.log, errors="replace") as f:
            return [l.rstrip("\n") for l in f if tag in l]
