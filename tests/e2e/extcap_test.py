"""End-to-end: VEQ as Wireshark's extcap. tshark, run as an unprivileged user with its extcap
folder set to one that holds a link to veq, lists the interfaces and captures from a
pseudo-terminal frames that it decodes as Modbus RTU; a capture ends cleanly when its fifo
closes."""

import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

BINARY = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/src/veq")

QUERY = bytes.fromhex("010300000002C40B")


def as_user(command):
    """tshark ignores its environment overrides when run as root: then it runs as nobody."""
    if os.geteuid() != 0:
        return command
    return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", *command]


@unittest.skipUnless(shutil.which("tshark"), "tshark is not installed")
class Wireshark(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="veq-extcap-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        os.chmod(self.folder, 0o777)
        # The build tree may lie where the other user cannot reach: the program is copied to a
        # place it can, and the extcap folder holds the link to it.
        program = os.path.join(self.folder, "veq-program")
        shutil.copy(BINARY, program)
        os.chmod(program, 0o755)
        self.extcap = os.path.join(self.folder, "extcap")
        os.mkdir(self.extcap)
        os.chmod(self.extcap, 0o755)
        os.symlink(program, os.path.join(self.extcap, "veq"))
        self.env = dict(os.environ, WIRESHARK_EXTCAP_DIR=self.extcap, HOME=self.folder)

    def tshark(self, *args, timeout=60):
        return subprocess.run(as_user(["tshark", *args]), capture_output=True, text=True,
                              env=self.env, cwd=self.folder, timeout=timeout)

    def test_tshark_lists_the_interfaces(self):
        done = self.tshark("-D")
        self.assertEqual(done.returncode, 0, done.stderr)
        for interface in ("veq-device (VEQ: a device)", "veq-demo (VEQ: demo line)",
                          "veq-ycable (VEQ: both directions, Y cable on two devices)",
                          "veq-tap (VEQ: tap between an application and a device)"):
            self.assertIn(interface, done.stdout)

    def test_a_live_capture_from_a_pseudo_terminal_decodes_as_modbus(self):
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        path = os.ttyname(slave)
        os.close(slave)
        os.chmod(path, 0o666)
        stop = threading.Event()

        def equipment():
            while not stop.is_set():
                os.write(master, QUERY)
                time.sleep(0.2)

        feeder = threading.Thread(target=equipment)
        feeder.start()
        self.addCleanup(feeder.join)
        self.addCleanup(stop.set)
        out = os.path.join(self.folder, "out.pcap")
        done = self.tshark("-i", "veq-device", "-o", "extcap.veq_device.device:" + path,
                           "-o", "extcap.veq_device.baud:9600", "-a", "duration:3", "-w", out)
        stop.set()
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertNotIn("Error by extcap pipe", done.stderr)
        decoded = subprocess.run(["tshark", "-r", out, "-d", "rtacser.data,mbrtu"],
                                 capture_output=True, text=True, timeout=60)
        self.assertEqual(decoded.returncode, 0, decoded.stderr)
        queries = [line for line in decoded.stdout.splitlines()
                   if "Query: Unit:   1, Func:   3: Read Holding Registers" in line]
        self.assertGreaterEqual(len(queries), 5, decoded.stdout)


class Fifo(unittest.TestCase):
    def test_the_capture_ends_cleanly_when_the_reader_closes_the_fifo(self):
        folder = tempfile.mkdtemp(prefix="veq-fifo-")
        self.addCleanup(shutil.rmtree, folder, True)
        fifo = os.path.join(folder, "fifo")
        os.mkfifo(fifo)
        veq = subprocess.Popen([BINARY, "--capture", "--extcap-interface", "veq-demo", "--fifo",
                                fifo], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, cwd=folder)
        self.addCleanup(lambda: veq.poll() is not None or veq.kill())
        with open(fifo, "rb") as reader:
            header = reader.read(24)
            # Link type 250 in the file header, then records from the demo line.
            self.assertEqual(header[:4], b"\xd4\xc3\xb2\xa1")
            self.assertEqual(header[20:24], b"\xfa\x00\x00\x00")
            self.assertGreater(len(reader.read(16)), 0)
        started = time.time()
        _, errors = veq.communicate(timeout=10)
        self.assertEqual(veq.returncode, 0)
        self.assertLess(time.time() - started, 2)
        self.assertEqual(errors, b"")


if __name__ == "__main__":
    unittest.main()
