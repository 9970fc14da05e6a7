"""End-to-end: typed keys reach the line as bytes, and the line setup reaches the device."""

import fcntl
import os
import struct
import sys
import time
import unittest

from veqterm import read_exactly, started

BINARY = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/src/veq")


# The kernel's termios2, which holds any rate in bits per second (the analyzer sets rates that
# way, so the old speed field reads as "other"): four flag words, the line discipline, 19
# control characters, then the input and output rates.
TERMIOS2 = struct.Struct("=4IB19sII")
TCGETS2 = (2 << 30) | (TERMIOS2.size << 16) | (ord("T") << 8) | 0x2A


class KeyboardAndLine(unittest.TestCase):
    def setUp(self):
        self.veq = started(self, BINARY)

    def line_speed(self):
        # Terminal settings asked on the master end are the slave's, which the analyzer set.
        raw = fcntl.ioctl(self.veq.master, TCGETS2, bytes(TERMIOS2.size))
        return TERMIOS2.unpack(raw)[-1]

    def test_typed_keys_arrive_as_bytes_with_swedish_letters_converted(self):
        veq = self.veq
        veq.keys("-l", "Hi[")
        self.assertEqual(read_exactly(veq.master, 3), b"Hi[")
        veq.keys("M-n")
        veq.wait_for(lambda s: s[1][25:27] == "SV", "the SV indicator")
        # ö ä Å as typed: their 7-bit codes on the line.
        veq.keys("-l", "öäÅ")
        self.assertEqual(read_exactly(veq.master, 3), b"|{]")
        veq.keys("M-n")
        veq.wait_for(lambda s: s[1][25:27] == "  ", "the SV indicator to go")
        veq.keys("-l", "ö")
        self.assertEqual(read_exactly(veq.master, 1), "ö".encode("cp437"))
        # No local echo: the data window stays empty.
        for row in veq.screen()[3:22]:
            self.assertEqual(row[1:78].strip(), "")

    def test_the_line_setup_changes_the_device_rate(self):
        veq = self.veq
        self.assertEqual(self.line_speed(), 9600)
        # Keys are taken in order, so the setup's keys need no pauses between them.
        veq.keys("F1", "Right", "Down")
        veq.wait_for(lambda s: s[23][7:12] == "4800 ", "4800 on the status line")
        self.assertEqual(self.line_speed(), 4800)
        for shown in ("9600 ", "10K5 ", "14K4 ", "19K2 "):
            veq.keys("Up")
            veq.wait_for(lambda s, shown=shown: s[23][7:12] == shown, shown + "on the status line")
        self.assertEqual(self.line_speed(), 19200)
        # A letter typed during the setup is sent, and the setup goes on.
        veq.keys("-l", "s")
        self.assertEqual(read_exactly(veq.master, 1), b"s")
        veq.keys("Escape")
        # Apart from the next key, or the two would read as Alt with that key.
        time.sleep(0.3)
        veq.keys("-l", "m")
        self.assertEqual(read_exactly(veq.master, 1), b"m")
        self.assertEqual(veq.row(24)[2:35], "COM1 19K2 8 N 1  NL>0AH  RTS DTR ")


if __name__ == "__main__":
    unittest.main(verbosity=2)
