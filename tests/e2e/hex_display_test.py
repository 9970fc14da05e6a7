"""End-to-end: received bytes on the screen in HEX mode, and Alt E through the display modes."""

import os
import sys
import unittest

from veqterm import FIRST_ROW, HEX_INDEX, started

BINARY = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/src/veq")

# Window column c is screen index c.
TEXT_INDEX = 61


class HexDisplay(unittest.TestCase):
    def setUp(self):
        self.veq = started(self, BINARY)

    def send(self, data):
        os.write(self.veq.master, data)

    def test_bytes_appear_at_their_columns_with_their_digits(self):
        self.assertEqual(self.veq.row(2)[2:5], "HEX")
        self.send(b"\x00\x41\x1b\x7f\xe1\xb3" + bytes(range(0x30, 0x3A)) + b"XY\n")
        self.veq.wait_for(lambda s: s[FIRST_ROW + 1][TEXT_INDEX:TEXT_INDEX + 3] == "XY.",
                          "the second row")
        s = self.veq.screen()
        self.assertEqual(s[FIRST_ROW][HEX_INDEX:HEX_INDEX + 48],
                         "00 41 1B 7F E1 B3 30 31 32 33 34 35 36 37 38 39 ")
        # Control codes as full stops, every other byte as its code page 437 glyph.
        self.assertEqual(s[FIRST_ROW][TEXT_INDEX:TEXT_INDEX + 16], ".A.⌂ß│0123456789")
        self.assertEqual(s[FIRST_ROW][50:61].strip(), "")
        # The newline character (0A) ends its line after it.
        self.assertEqual(s[FIRST_ROW + 1][HEX_INDEX:HEX_INDEX + 9], "58 59 0A ")
        self.send(b"Z")
        self.veq.wait_for(lambda s: s[FIRST_ROW + 2][TEXT_INDEX] == "Z", "the third row")
        self.assertEqual(self.veq.screen()[FIRST_ROW + 2][HEX_INDEX:HEX_INDEX + 3], "5A ")

    def test_alt_e_steps_through_all_five_modes(self):
        steps = [
            ("TTY", b"hello\r\n", lambda row: row[1:6] == "hello"),
            ("CNT", b"A", lambda row: row[1:15] == "P:41H 'A' CTS="),
            ("cnt", b"B", lambda row: row[1:15] == "P:42H 'B' CTS="),
            ("tty", b"hi\r\n", lambda row: row[1:3] == "hi"),
            ("HEX", b"C", lambda row: row[HEX_INDEX:HEX_INDEX + 3] == "43 "
             and row[TEXT_INDEX] == "C"),
        ]
        # Each step leaves data on the screen for the next one to clear.
        self.send(b"x")
        self.veq.wait_for(lambda s: s[FIRST_ROW][TEXT_INDEX] == "x", "data in HEX")
        for label, data, shown in steps:
            self.veq.keys("M-e")
            self.veq.wait_for(lambda s: s[1][2:5] == label, "mode " + label)
            # Every step starts with an empty data window.
            self.veq.wait_for(lambda s: all(r[1:78].strip() == "" for r in s[3:22]),
                              "an empty window in " + label)
            self.send(data)
            self.veq.wait_for(lambda s: shown(s[FIRST_ROW]), "data in " + label)


if __name__ == "__main__":
    unittest.main()
