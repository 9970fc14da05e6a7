"""End-to-end: --headless records without a terminal until a signal, tells each change of state
in one line on stderr, and ends with 0 after a signal, 1 on a full disk, 2 when it cannot
start."""

import os
import resource
import select
import signal
import subprocess
import sys
import time
import unittest

from veqterm import LinkedDevice

BINARY = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/src/veq")


def read_line(stream, timeout=10):
    """One line of veq's stderr, or "" when none comes in time."""
    ready, _, _ = select.select([stream], [], [], timeout)
    return stream.readline() if ready else ""


class Headless(unittest.TestCase):
    def setUp(self):
        self.device = LinkedDevice(self)
        self.folder = self.device.folder
        self.link = self.device.link

    def start(self, *args, preexec=None):
        veq = subprocess.Popen([BINARY, "--headless", *args], cwd=self.folder,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, preexec_fn=preexec)
        self.addCleanup(lambda: veq.poll() is not None or veq.kill())
        return veq

    def test_records_until_a_signal_and_tells_every_change_of_state(self):
        veq = self.start("--com1", self.link, "--log", "ascii,binary", "--pcap", "out.pcap",
                         "--capture", "cap.csv")
        self.assertEqual(read_line(veq.stderr),
                         "veq: recording COM1 %s; writing VEQ.LOG VEQ_BIN.LOG cap.csv out.pcap\n"
                         % self.link)
        os.write(self.device.master, b"first\r\n")
        time.sleep(0.3)
        self.device.close()
        lost = read_line(veq.stderr)
        self.assertTrue(lost.startswith("veq: COM1 lost: %s: " % self.link), lost)
        self.device.renew()
        self.assertEqual(read_line(veq.stderr), "veq: COM1 reconnected: %s\n" % self.link)
        os.write(self.device.master, b"second\r\n")
        time.sleep(0.3)
        veq.send_signal(signal.SIGTERM)
        self.assertEqual(veq.wait(timeout=10), 0)
        self.assertEqual(veq.stderr.read(), "veq: stopped by SIGTERM\n")
        self.assertEqual(veq.stdout.read(), "")
        with open(os.path.join(self.folder, "VEQ_BIN.LOG"), "rb") as f:
            self.assertEqual(f.read(), b"first\r\nsecond\r\n")
        with open(os.path.join(self.folder, "VEQ.LOG"), "rb") as f:
            log = f.read()
        for words in (b"COM1 LOST", b"COM1 RECONNECTED", b"second"):
            self.assertIn(words, log)
        with open(os.path.join(self.folder, "cap.csv")) as f:
            self.assertEqual(sum(1 for row in f if row.endswith(",char\n")), 15)
        with open(os.path.join(self.folder, "out.pcap"), "rb") as f:
            self.assertIn(b"second", f.read())

    def test_sigint_ends_with_0_too(self):
        veq = self.start(self.link)
        read_line(veq.stderr)
        veq.send_signal(signal.SIGINT)
        self.assertEqual(veq.wait(timeout=10), 0)
        self.assertEqual(veq.stderr.read(), "veq: stopped by SIGINT\n")

    def test_a_full_disk_ends_with_1(self):
        # A file size limit of 2 blocks: the binary log fails as on a full disk.
        veq = self.start(self.link, "--log", "binary",
                         preexec=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (2048, 2048)))
        read_line(veq.stderr)
        os.write(self.device.master, b"x" * 8192)
        self.assertEqual(veq.wait(timeout=10), 1)
        self.assertEqual(veq.stderr.read(), "veq: stopped: the disk is full\n")

    def test_a_start_that_cannot_record_ends_with_2(self):
        cases = [
            ((), "veq: --headless: nothing to record: give a DEVICE (or --com1, --com2)\n"),
            (("--com1", "/dev/veq-no-such-tty"),
             "veq: COM1 /dev/veq-no-such-tty: No such file or directory\n"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                veq = self.start(*args)
                self.assertEqual(veq.wait(timeout=10), 2)
                self.assertEqual(veq.stderr.read(), message)


if __name__ == "__main__":
    unittest.main()
