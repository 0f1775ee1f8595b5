#!/usr/bin/env python3
"""marvek-printer-app found and set up as the README says.

The app is started as the README starts it by hand (server-port and
state-directory only) and printers are added with its command line:

- a printer added while the app runs is announced by DNS-SD, and ippfind
  lists it by name (through the Avahi daemon of the machine, or a private
  system bus and Avahi daemon started here when none runs);
- `drivers -o device-id=...` names the driver of a 1284 device ID;
- `add -m auto` on a socket URI takes the model from the device ID the
  printer gives over SNMP (a stand-in agent on 127.0.0.1 port 161).

    test_discovery.py BUILD_DIR SOURCE_DIR

Nothing here sleeps for a fixed time: waits poll a condition with a deadline.
"""

import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import unittest

BUILD, SOURCE = (os.path.abspath(a) for a in sys.argv[1:3])
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
from private_cups import Listener, free_port, stop, wait_for, wait_listening  # noqa: E402
APP = os.path.join(BUILD, "printer-app", "marvek-printer-app")
PPDS = os.path.join(BUILD, "ppd")


def ppd_device_id(ppd):
    with open(os.path.join(PPDS, ppd)) as f:
        return re.search(r'^\*1284DeviceID: "([^"]*)"', f.read(), re.M).group(1)


class Mdns:
    """The Avahi daemon the app and ippfind reach over the system bus: the
    machine's own when one runs, else a private bus and daemon of this test
    (needs root: Avahi keeps its pid file under /run). `why_not` says why
    neither can be had."""

    BUS_CONF = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>system</type><listen>unix:path=%s</listen><auth>EXTERNAL</auth>
<policy context="default"><allow user="*"/><allow own="*"/><allow send_destination="*"/>
<allow receive_sender="*"/></policy></busconfig>
"""
    # Loopback only: nothing is announced on the machine's network.
    AVAHI_CONF = """[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
[publish]
publish-hinfo=no
publish-workstation=no
"""

    def __init__(self, folder):
        self.env = dict(os.environ)
        self.bus = self.avahi = None
        self.why_not = None
        if shutil.which("avahi-daemon") and subprocess.run(["avahi-daemon", "-c"]).returncode == 0:
            return  # the machine's daemon, on the machine's bus
        missing = [p for p in ("dbus-daemon", "avahi-daemon", "ippfind") if not shutil.which(p)]
        if missing:
            self.why_not = "no Avahi daemon runs and %s cannot be started here (not installed)" % ", ".join(missing)
            return
        if os.geteuid() != 0:
            self.why_not = "no Avahi daemon runs and only root can start one (its pid file is under /run)"
            return
        socket_path = os.path.join(folder, "system_bus_socket")
        with open(os.path.join(folder, "bus.conf"), "w") as f:
            f.write(self.BUS_CONF % socket_path)
        with open(os.path.join(folder, "avahi.conf"), "w") as f:
            f.write(self.AVAHI_CONF)
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + socket_path
        self.bus = subprocess.Popen(["dbus-daemon", "--nofork", "--config-file=" + os.path.join(folder, "bus.conf")],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: os.path.exists(socket_path) or self.bus.poll() is not None, 30, "the private bus")
        if self.bus.poll() is not None:
            self.why_not = "the private system bus did not start"
            return
        log = os.path.join(folder, "avahi.log")
        with open(log, "w") as out:
            self.avahi = subprocess.Popen(["avahi-daemon", "-f", os.path.join(folder, "avahi.conf"), "--no-drop-root",
                                           "--no-chroot", "--no-rlimits"], env=self.env, stdout=out, stderr=out)

        def started():
            with open(log) as f:
                return "Server startup complete" in f.read() or self.avahi.poll() is not None
        wait_for(started, 30, "avahi-daemon")
        if self.avahi.poll() is not None:
            with open(log) as f:
                self.why_not = "avahi-daemon did not start: " + f.read()[-500:]

    def close(self):
        stop(self.avahi)
        stop(self.bus)


class SnmpAgent:
    """Answers every SNMPv1 GET on 127.0.0.1:161 with one 1284 device ID,
    as a network printer does for the Printer MIB's device-ID object."""

    def __init__(self, device_id):
        self.device_id = device_id.encode()
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 161))
        self.sock.settimeout(None)
        self.asked = 0
        threading.Thread(target=self._serve, daemon=True).start()

    @staticmethod
    def tlv(tag, body):
        n = len(body)
        length = bytes([n]) if n < 128 else bytes([0x81, n]) if n < 256 else bytes([0x82]) + n.to_bytes(2, "big")
        return bytes([tag]) + length + body

    @staticmethod
    def parse(buf, i):
        """One BER element at i: (tag, whole element, body, next index)."""
        tag, n, j = buf[i], buf[i + 1], i + 2
        if n & 0x80:
            k = n & 0x7f
            n, j = int.from_bytes(buf[j:j + k], "big"), j + k
        return tag, buf[i:j + n], buf[j:j + n], j + n

    def reply(self, msg):
        _, _, body, _ = self.parse(msg, 0)
        _, version, _, i = self.parse(body, 0)
        _, community, _, i = self.parse(body, i)
        tag, _, pdu, _ = self.parse(body, i)
        if tag != 0xA0:  # GetRequest
            return None
        _, request_id, _, i = self.parse(pdu, 0)
        i = self.parse(pdu, i)[3]  # error-status
        i = self.parse(pdu, i)[3]  # error-index
        _, _, bindings, _ = self.parse(pdu, i)
        _, _, binding, _ = self.parse(bindings, 0)
        _, oid, _, _ = self.parse(binding, 0)
        varbind = self.tlv(0x30, self.tlv(0x30, oid + self.tlv(0x04, self.device_id)))
        zero = self.tlv(0x02, b"\x00")
        return self.tlv(0x30, version + community + self.tlv(0xA2, request_id + zero + zero + varbind))

    def _serve(self):
        while True:
            try:
                msg, peer = self.sock.recvfrom(4096)
            except OSError:
                return
            self.asked += 1
            answer = self.reply(msg)
            if answer:
                self.sock.sendto(answer, peer)

    def close(self):
        self.sock.close()


class DiscoveryTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="marvek-app-discovery-")
        cls.mdns = Mdns(cls.tmp)
        cls.port = free_port()
        cls.printer = Listener()
        cls.log = os.path.join(cls.tmp, "app.log")
        # As the README starts it by hand, but for the log.
        cls.app = subprocess.Popen(
            [APP, "server", "-o", "server-port=%d" % cls.port, "-o", "state-directory=" + os.path.join(cls.tmp, "state"),
             "-o", "log-file=" + cls.log],
            env=cls.mdns.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_listening(cls.app, cls.port, "the app", cls.log)
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        stop(cls.app)
        cls.printer.close()
        cls.mdns.close()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def cli(self, *args):
        return subprocess.run([APP] + list(args), env=self.mdns.env, capture_output=True, text=True, timeout=120)

    def make_and_model(self, name):
        out = subprocess.run(["ipptool", "-tv", "ipp://localhost:%d/ipp/print/%s" % (self.port, name),
                              "get-printer-attributes.test"], capture_output=True, text=True, timeout=60).stdout
        m = re.search(r"printer-make-and-model \([^)]*\) = (.*)", out)
        return m.group(1) if m else None

    def test_ippfind_lists_a_printer_added_while_the_app_runs(self):
        if self.mdns.why_not:
            self.skipTest(self.mdns.why_not)
        r = self.cli("add", "-d", "discovered", "-v", self.printer.uri, "-m", "marvek_rowan")
        self.assertEqual(r.returncode, 0, r.stderr)

        def found():
            # Phones look for the _print subtype of _ipp._tcp.
            out = subprocess.run(["ippfind", "-T", "2", "_ipp._tcp,_print", "--name", "^discovered$"],
                                 env=self.mdns.env, capture_output=True, text=True, timeout=60).stdout
            return out if ":%d/ipp/print/discovered" % self.port in out else None
        print("ippfind:", wait_for(found, 60, "ippfind to list the printer").strip(), file=sys.stderr)

    def test_drivers_names_the_driver_of_a_device_id(self):
        cases = [
            ("Marvek-Rowan-Series.ppd", "marvek_rowan"),
            ("Marvek-Tansy-Series.ppd", "marvek_tansy"),
            ("marvek-fennel-p5040-ps.ppd", "marvek_fennel_p5040_ps"),
        ]
        state = os.path.join(self.tmp, "drivers-state")
        for ppd, driver in cases:
            with self.subTest(ppd=ppd):
                # A listing needs no port of its own: a free one, so that a
                # busy default port cannot get in the way.
                r = self.cli("drivers", "-o", "state-directory=" + state, "-o", "server-port=%d" % free_port(),
                             "-o", "device-id='%s'" % ppd_device_id(ppd))
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual([line.split()[0] for line in r.stdout.splitlines()], [driver], r.stdout)
        r = self.cli("drivers", "-o", "state-directory=" + state, "-o", "server-port=%d" % free_port(),
                     "-o", "device-id='MFG:Other;MDL:Laser 1;'")
        self.assertEqual(r.stdout, "")

    def test_add_with_driver_auto_takes_the_model_from_the_printers_device_id(self):
        try:
            agent = SnmpAgent(ppd_device_id("Marvek-Tansy-Series.ppd"))
        except OSError as e:
            self.skipTest("no stand-in SNMP agent on 127.0.0.1:161: %s" % e)
        self.addCleanup(agent.close)
        r = self.cli("add", "-d", "found-by-id", "-v", self.printer.uri, "-m", "auto")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertGreater(agent.asked, 0)
        self.assertEqual(self.make_and_model("found-by-id"), "Marvek Tansy Series")


if __name__ == "__main__":
    if not os.path.exists(APP):
        print("no marvek-printer-app in this build")
        sys.exit(77)
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
