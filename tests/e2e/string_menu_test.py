"""End-to-end: F2 opens the string menu and ENTER sends the highlighted string."""

import os
import sys
import unittest

from veqterm import read_exactly, started

BINARY = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/src/veq")


class StringMenu(unittest.TestCase):
    def setUp(self):
        self.veq = started(self, BINARY)

    def test_enter_sends_the_highlighted_string_and_stays(self):
        veq = self.veq
        # String 2 programmed and named in the editor (F12 then F3 stands for Alt+F3).
        veq.keys("F12", "F3")
        veq.wait_for(lambda s: s[4][1:11] == " STRING:1 ", "the string editor")
        veq.keys("PageDown")
        veq.wait_for(lambda s: s[4][1:11] == " STRING:2 ", "string 2")
        veq.keys("-l", "menu!")
        veq.keys("F3")
        veq.wait_for(lambda s: "String name: <" in s[23], "the name prompt")
        veq.keys("-l", "second")
        veq.keys("Enter")
        veq.keys("Escape")
        veq.wait_for(lambda s: "STRING:" not in s[4], "the main screen")

        veq.keys("F2")
        veq.wait_for(lambda s: s[3][2:5] == " 1 "
                     and s[4][2:20] == " 2 second         ", "the menu")
        veq.keys("Down")
        veq.keys("Enter")
        self.assertEqual(read_exactly(veq.master, 5), b"menu!")
        # Still in the menu, the highlight on string 2.
        veq.keys("Enter")
        self.assertEqual(read_exactly(veq.master, 5), b"menu!")
        veq.wait_for(lambda s: s[4][2:20] == " 2 second         ", "the menu after sending")
        veq.keys("Escape")
        veq.wait_for(lambda s: " 2 second" not in s[4], "the main screen again")


if __name__ == "__main__":
    unittest.main()
