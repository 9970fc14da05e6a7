"""End-to-end: COM2 as a tap between an application and COM1's device."""

import fcntl
import os
import re
import select
import struct
import sys
import termios
import threading
import time
import tty
import unittest

from veqterm import Veq

BINARY = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/src/veq")

TOTAL = 10_000_000
# The kernel's termios2 (any rate in bits per second): four flag words, the line discipline, 19
# control characters, then the input and output rates.
TERMIOS2 = struct.Struct("=4IB19sII")
TCGETS2 = (2 << 30) | (TERMIOS2.size << 16) | (ord("T") << 8) | 0x2A


def stream(high, total):
    """The bytes one side sends: a pattern that never repeats within a megabyte, in one half of
    the byte values, so that the binary log can be split back into the two directions."""
    block = bytes(((i * 37 + i // 128) % 128) | high for i in range(1 << 20))
    full, rest = divmod(total, len(block))
    return block * full + block[:rest]


def write_all(fd, data):
    view = memoryview(data)
    while view:
        n = os.write(fd, view[:65536])
        view = view[n:]


def read_exactly(fd, count, timeout=120):
    got = bytearray()
    deadline = time.time() + timeout
    while len(got) < count and time.time() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.2)
        if ready:
            got += os.read(fd, 65536)
    return bytes(got)


class Tap(unittest.TestCase):
    def setUp(self):
        self.veq = Veq(BINARY, extra_args=["--com2", "tap"])
        self.addCleanup(self.veq.close)
        tty.setraw(self.veq.master)
        self.veq.wait_started()
        # The tap's path stands in the top frame line.
        self.veq.wait_for(lambda s: re.search(r"COM2 tap (/dev/pts/\d+)", s[0]), "the tap's path")
        self.path = re.search(r"COM2 tap (/dev/pts/\d+)", self.veq.row(1)).group(1)
        self.app = os.open(self.path, os.O_RDWR | os.O_NOCTTY)
        self.addCleanup(os.close, self.app)
        tty.setraw(self.app)
        # The start-up message about the tap goes first, so that no key is taken to end it.
        self.veq.wait_for(lambda s: "open it in the application" not in s[23], "the message gone")

    def test_ten_megabytes_each_way_at_once_reach_both_ends_and_the_binary_log(self):
        log = os.path.join(self.veq.workdir, "VEQ_BIN.LOG")
        # Muted, the screen does not pace the stream; the logs take every byte all the same.
        self.veq.keys("M-b", "M-m")
        deadline = time.time() + 10
        while not os.path.exists(log) and time.time() < deadline:
            time.sleep(0.05)
        from_device = stream(0x00, TOTAL)
        from_app = stream(0x80, TOTAL)
        results = {}
        threads = [
            threading.Thread(target=write_all, args=(self.veq.master, from_device)),
            threading.Thread(target=write_all, args=(self.app, from_app)),
            threading.Thread(target=lambda: results.update(app=read_exactly(self.app, TOTAL))),
            threading.Thread(target=lambda: results.update(
                device=read_exactly(self.veq.master, TOTAL))),
        ]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(180)
        self.assertTrue(results.get("app") == from_device, "the application's end")
        self.assertTrue(results.get("device") == from_app, "the device's end")

        deadline = time.time() + 60
        while os.path.getsize(log) < 2 * TOTAL and time.time() < deadline:
            time.sleep(0.1)
        with open(log, "rb") as f:
            logged = f.read()
        self.assertEqual(len(logged), 2 * TOTAL)
        self.assertTrue(bytes(b for b in logged if b < 0x80) == from_device, "COM1 in the log")
        self.assertTrue(bytes(b for b in logged if b >= 0x80) == from_app, "COM2 in the log")

    def test_the_applications_rate_reaches_the_device_and_the_status_line(self):
        attributes = termios.tcgetattr(self.app)
        attributes[4] = attributes[5] = termios.B19200
        termios.tcsetattr(self.app, termios.TCSANOW, attributes)
        os.write(self.app, b"R")
        self.assertEqual(read_exactly(self.veq.master, 1, timeout=10), b"R")
        # Asked on the master end, the settings are those of the device's side.
        raw = fcntl.ioctl(self.veq.master, TCGETS2, bytes(TERMIOS2.size))
        self.assertEqual(TERMIOS2.unpack(raw)[-1], 19200)
        self.veq.wait_for(lambda s: "19K2" in s[23], "the rate on the status line")


if __name__ == "__main__":
    unittest.main()
