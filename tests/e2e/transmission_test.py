"""End-to-end: the bit error test from the editor on a looped-back line, and a file sent."""

import os
import re
import select
import sys
import threading
import time
import unittest

from veqterm import started

BINARY = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/src/veq")


class LoopBack(threading.Thread):
    """The far end of the line: sends back every byte it reads, until stopped."""

    def __init__(self, fd):
        super().__init__(daemon=True)
        self.fd = fd
        self.stopping = False

    def run(self):
        while not self.stopping:
            ready, _, _ = select.select([self.fd], [], [], 0.05)
            if not ready:
                continue
            try:
                data = os.read(self.fd, 256)
                os.write(self.fd, data)
            except OSError:
                return


def counters(screen):
    """Transmitted, received and reception errors from the test's screen, or None."""
    match = re.search(r"Transmitted: {2}(\d+) +Received: {2}(\d+) +Reception errors: (\d+)",
                      screen[11])
    return tuple(int(n) for n in match.groups()) if match else None


class Transmission(unittest.TestCase):
    def setUp(self):
        self.veq = started(self, BINARY)

    def test_bit_error_test_from_the_editor_on_a_loop_back(self):
        veq = self.veq
        loop = LoopBack(veq.master)
        loop.start()
        self.addCleanup(lambda: setattr(loop, "stopping", True))
        veq.keys("F12", "F3")
        veq.wait_for(lambda s: s[4][1:11] == " STRING:1 ", "the string editor")
        veq.keys("-l", "AB")
        veq.wait_for(lambda s: s[5][21:26] == "3/2  ", "two bytes typed")
        veq.keys("F2")
        veq.wait_for(lambda s: "BIT ERROR MEASUREMENT" in s[5], "the test's screen")
        # One character a second at the start-up delay: A, B, a pause, A.
        veq.wait_for(lambda s: (counters(s) or (0,))[0] >= 3, "three characters", timeout=20)
        transmitted, received, errors = counters(veq.screen())
        self.assertIn(received, (transmitted, transmitted - 1))  # the last echo may be on its way
        self.assertEqual(errors, 0)
        self.assertIn("Timeout errors:   0", veq.row(13))
        veq.keys("Escape")
        veq.wait_for(lambda s: "BIT ERROR MEASUREMENT" not in s[5], "the editor again")
        veq.keys("Escape")
        veq.wait_for(lambda s: "STRING:" not in s[4], "the main screen")

    def test_a_file_sent_with_alt_f4(self):
        veq = self.veq
        data = bytes(range(256)) * 40
        with open(os.path.join(veq.workdir, "data.bin"), "wb") as f:
            f.write(data)
        veq.keys("F12", "F4")
        veq.wait_for(lambda s: "Transmitt file: VEQ.LOG" in s[23], "the name prompt")
        veq.wait_for(lambda s: "data.bin" in s[3], "the listing")
        veq.keys("BSpace", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace")
        veq.keys("-l", "data.bin")
        veq.keys("Enter")
        got = b""
        deadline = time.time() + 10
        while len(got) < len(data) and time.time() < deadline:
            ready, _, _ = select.select([veq.master], [], [], 0.1)
            if ready:
                got += os.read(veq.master, 65536)
        self.assertEqual(got, data)
        veq.wait_for(lambda s: "Transmission done, hit any key to retransmitt or ESC to abort"
                     in s[11], "the result")
        self.assertIn("Filname:      data.bin    10240 characters", veq.row(8))
        self.assertIn("Transmitted characters: 10240", veq.row(9))
        veq.keys("Escape")
        veq.wait_for(lambda s: "FILE TRANSMISSION" not in s[4], "the main screen")


if __name__ == "__main__":
    unittest.main()
