"""End-to-end: the main screen in a real terminal (the endings are in endings_test.py)."""

import os
import re
import sys
import unittest

from veqterm import CLOCK, Veq, started

BINARY = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/src/veq")


class MainScreen(unittest.TestCase):
    def setUp(self):
        self.veq = started(self, BINARY)

    def test_frame_is_laid_out_as_designed(self):
        s = self.veq.screen()
        # The top line names the device behind COM1.
        label = "╡ COM1 %s ╞" % self.veq.slave_path
        self.assertEqual(s[0][:79], "╔═" + label + "═" * (76 - len(label)) + "╗")
        self.assertEqual(s[0][79:].strip(), "")
        self.assertEqual(s[1][0], "║")
        self.assertEqual(s[1][78], "║")
        self.assertEqual(s[1][34:43], "VEQ V4.05")
        self.assertEqual(s[2][0], "╠")
        self.assertEqual(s[2][78], "╣")
        self.assertEqual(s[2][32:46], "╡ CONFIG.VEQ ╞")
        self.assertEqual(s[2][1:32], "═" * 31)
        self.assertEqual(s[2][46:78], "═" * 32)
        self.assertEqual(s[22][0] + s[22][55] + s[22][66] + s[22][78], "╠╦╦╣")
        self.assertEqual(s[23][55], "║")
        self.assertEqual(s[23][66], "║")
        self.assertEqual(s[23][67:77], " F10  Help")
        self.assertEqual(s[23][50:54], "  0%")
        self.assertRegex(s[23][57:65], CLOCK)
        self.assertEqual(s[23][2:35], "COM1 9600 8 N 1  NL>0AH  RTS DTR ")
        self.assertEqual(s[24][0] + s[24][55] + s[24][66] + s[24][78], "╚╩╩╝")
        for row in s[3:22]:
            self.assertEqual(row[0] + row[78], "║║")
            self.assertEqual(row[1:78].strip(), "")

    def test_clock_ticks(self):
        first = self.veq.row(24)[57:65]
        self.veq.wait_for(lambda s: s[23][57:65] != first, "the clock to move", timeout=3)
        self.assertRegex(self.veq.row(24)[57:65], CLOCK)

    def test_escape_then_no_keeps_running(self):
        self.veq.keys("Escape")
        self.veq.wait_for(lambda s: "Return to DOS? (Y/N)" in s[11], "the question")
        self.assertEqual(self.veq.row(10)[24:51], "╔" + "═" * 25 + "╗")
        self.veq.keys("n")
        self.veq.wait_for(lambda s: "Return to DOS?" not in "".join(s), "the question to go")
        before = self.veq.row(24)[57:65]
        self.veq.wait_for(lambda s: s[23][57:65] != before, "the clock to go on")


class CreatedPseudoTerminal(unittest.TestCase):
    def test_path_is_shown_and_opens_as_a_serial_device(self):
        veq = Veq(BINARY, com1="pty")
        self.addCleanup(veq.close)
        veq.wait_for(lambda s: "open it as a serial device" in s[23], "the message")
        match = re.search(r"╡ COM1 (/dev/pts/\d+) ╞", veq.row(1))
        self.assertIsNotNone(match, veq.row(1))
        self.assertIn("COM1 is %s" % match.group(1), veq.row(24))
        fd = os.open(match.group(1), os.O_RDWR | os.O_NOCTTY)
        os.write(fd, b"hello")
        os.close(fd)
        veq.keys("Escape")  # ends the message
        veq.wait_for(lambda s: "open it as a serial device" not in s[23], "the message to go")
        self.assertEqual(veq.row(1)[0], "╔")


class SmallTerminal(unittest.TestCase):
    def test_asks_to_enlarge_then_comes_back(self):
        veq = Veq(BINARY, columns=60, rows=20)
        self.addCleanup(veq.close)
        veq.wait_for(lambda s: "80x24" in "".join(s), "the request to enlarge")
        veq.resize(80, 25)
        veq.wait_started()

    def test_an_80x23_terminal_that_does_not_grow_when_asked_shows_the_request(self):
        # tmux does not take the window-size request: after the short wait the request shows.
        veq = Veq(BINARY, columns=80, rows=23)
        self.addCleanup(veq.close)
        veq.wait_for(lambda s: "Please enlarge the terminal to 80x24 (now 80x23)" in s[0],
                     "the request to enlarge")
        veq.resize(80, 24)
        veq.wait_started()


if __name__ == "__main__":
    unittest.main(verbosity=2)
