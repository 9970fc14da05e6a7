"""End-to-end: a string programmed in the editor reaches the line composed, twice."""

import os
import select
import signal
import sys
import time
import unittest

from veqterm import read_exactly, started

BINARY = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/src/veq")


def nothing_more(fd, wait=0.3):
    ready, _, _ = select.select([fd], [], [], wait)
    return not ready


class ProgrammedString(unittest.TestCase):
    def setUp(self):
        self.veq = started(self, BINARY)

    def test_checksum_counter_and_length_go_out_as_composed(self):
        veq = self.veq
        # F12 then F3 stands for Alt+F3.
        veq.keys("F12", "F3")
        veq.wait_for(lambda s: s[4][1:11] == " STRING:1 ", "the string editor")
        # Hex entry: STX, the placeholders N and L, a b c, ETX.
        veq.keys("Tab")
        veq.keys("-l", "024E4C61626303")
        veq.wait_for(lambda s: s[5][21:26] == "8/7  ", "seven bytes typed")
        # Checksum from 2 to L-1, sent last; the counter in 2, the length in 3, no compensation.
        veq.keys("F4")
        veq.wait_for(lambda s: "Checksum calculation starts in pos:" in s[23], "the first prompt")
        for answer in ("2", "1", "0", "2", "3", "0"):
            veq.keys("-l", answer)
            veq.keys("Enter")
        veq.wait_for(lambda s: s[5][45] == "2" and s[5][50] == "0" and s[5][59] == "3",
                     "the parameters in row 3")
        veq.keys("C-F2")
        veq.wait_for(lambda s: "XMITTED AFTER L-0" in s[4], "the checksum switched on")
        veq.keys("Escape")
        veq.wait_for(lambda s: "STRING:" not in s[4], "the main screen")
        veq.keys("S-F1")
        self.assertEqual(read_exactly(veq.master, 8), bytes.fromhex("0200086162630368"))
        veq.keys("S-F1")
        self.assertEqual(read_exactly(veq.master, 8), bytes.fromhex("0201086162630369"))
        self.assertTrue(nothing_more(veq.master))


class DelayedString(unittest.TestCase):
    def test_sigterm_ends_a_string_sent_with_a_character_delay_at_once(self):
        veq = started(self, BINARY)
        # 200 ms before each character: 100 steps of 1 ms, then 10 of 10 ms.
        veq.keys("F3")
        veq.wait_for(lambda s: "SETUP" in s[4], "the setup screen")
        veq.keys(*["+"] * 110)
        veq.wait_for(lambda s: "200 mS" in s[7], "200 mS")
        veq.keys("Escape")
        veq.wait_for(lambda s: "SETUP" not in s[4], "the main screen")
        veq.keys("F12", "F3")
        veq.wait_for(lambda s: s[4][1:11] == " STRING:1 ", "the string editor")
        veq.keys("-l", "x" * 40)
        veq.wait_for(lambda s: s[5][21:27] == "41/40 ", "forty bytes typed")
        veq.keys("Escape")
        veq.wait_for(lambda s: "STRING:" not in s[4], "the main screen")
        # Eight seconds of string: the signal does not wait for them.
        veq.keys("S-F1")
        self.assertEqual(read_exactly(veq.master, 2), b"xx")
        sent = time.time()
        os.kill(veq.pid(), signal.SIGTERM)
        self.assertEqual(veq.exit_status(timeout=5), 0)
        self.assertLess(time.time() - sent, 1.0)


if __name__ == "__main__":
    unittest.main()
