"""End-to-end: a trigger programmed on its screen shows only the characters around a match on
COM1 and answers once with a programmed string."""

import os
import select
import sys
import time
import unittest

from veqterm import started

BINARY = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/src/veq")


def read_for(fd, wait):
    """Everything the line carries within wait seconds."""
    got = b""
    deadline = time.time() + wait
    while True:
        left = deadline - time.time()
        if left <= 0:
            return got
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            got += os.read(fd, 256)


class Trigger(unittest.TestCase):
    def setUp(self):
        self.veq = started(self, BINARY)

    def test_match_with_two_before_until_newline_and_an_answer(self):
        veq = self.veq
        # String 1 the pattern, string 2 the answer; F12 F3 is Alt F3.
        veq.keys("F12", "F3")
        veq.wait_for(lambda s: s[4][1:11] == " STRING:1 ", "the string editor")
        veq.keys("-l", "OK")
        veq.keys("PgDn")
        veq.wait_for(lambda s: s[4][1:11] == " STRING:2 ", "string 2")
        veq.keys("-l", "ACK!")
        veq.keys("Escape")
        veq.wait_for(lambda s: "STRING:" not in s[4], "the main screen")

        veq.keys("F12", "F5")
        veq.wait_for(lambda s: "TRIGGER PROGRAMMING" in s[4], "the trigger screen")
        # Down to each field, then "+" or "-" as literal keys.
        for field_keys in (("Down", "++"),          # two characters before the match
                           ("Down", "+"),           # the match shown
                           ("Down", "-", "-"),      # after it: 255 "All", then 254 "Until NL"
                           ("Down", None),
                           ("Down", "++")):         # past the compare mode: answer string 2
            veq.keys(field_keys[0])
            # One literal at a time: tmux reads a lone "--" as the end of its options.
            for literal in field_keys[1:]:
                if literal:
                    veq.keys("-l", literal)
        veq.wait_for(lambda s: s[7][36:39] == "2  " and s[9][36:44] == "Until NL"
                     and s[12][36:40] == "2   ", "the settings")
        self.assertEqual(veq.row(7)[36:37], "1")
        self.assertEqual(veq.row(9)[36:39], "YES")
        veq.keys("Escape")
        veq.wait_for(lambda s: "TRIGGER PROGRAMMING" not in s[4], "the main screen again")
        # F12 a is Alt A, whatever Caps Lock says.
        veq.keys("F12", "a")
        veq.wait_for(lambda s: s[1][15:25] == "TRIG-ARM  ", "the trigger armed")

        os.write(veq.master, b"noise 1 2 3 ")
        os.write(veq.master, b"xyOK123\n")
        os.write(veq.master, b"more noise OK then")
        answer = read_for(veq.master, 1.5)
        self.assertEqual(answer, b"ACK!")
        veq.wait_for(lambda s: s[1][15:25] == "TRIG-HALT ", "the trigger halted")
        rows = veq.screen()
        # The two before, the pattern, what followed up to the newline, which ends the line.
        self.assertEqual(rows[3][2:26], "78 79 4F 4B 31 32 33 0A ")
        self.assertEqual(rows[3][61:69], "xyOK123.")
        self.assertEqual(rows[3][26:61].strip(), "")
        self.assertEqual(rows[3][69:77].strip(), "")
        for row in rows[4:21]:
            self.assertEqual(row[1:78].strip(), "")


if __name__ == "__main__":
    unittest.main()
