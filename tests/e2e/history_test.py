"""End-to-end: the window takes the terminal's height, and the history is reviewed and searched."""

import os
import sys
import time
import unittest

from veqterm import FIRST_ROW, HEX_INDEX, Veq, started

BINARY = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/src/veq")

# Window column c is screen index c.
TEXT_INDEX = 61


def line(n):
    """HEX line n: "L" and n in five digits, then ten "_": 16 bytes and no line end."""
    return "L%05d__________" % n


def hex_of(text):
    return " ".join("%02X" % ord(c) for c in text) + " "


def send(veq, first, last):
    data = "".join(line(n) for n in range(first, last + 1)).encode()
    while data:
        data = data[os.write(veq.master, data):]


def row_showing(screen, n):
    """The screen index of the row whose text column shows line n, or None."""
    for index, text in enumerate(screen):
        if text[TEXT_INDEX:TEXT_INDEX + 16] == line(n):
            return index
    return None


class WindowHeight(unittest.TestCase):
    def check_layout(self, veq, rows):
        s = veq.screen()
        self.assertEqual(s[rows - 1][0], "╚")
        self.assertEqual(s[rows - 3][0], "╠")
        self.assertIn("F10  Help", s[rows - 2])
        self.assertEqual(s[rows - 4][0], "║")

    def test_the_status_rows_are_the_last_three_and_hex_fills_the_window(self):
        for rows in (24, 50):
            with self.subTest(rows=rows):
                veq = Veq(BINARY, rows=rows)
                self.addCleanup(veq.close)
                veq.wait_started()
                self.check_layout(veq, rows)
                height = rows - 6
                # As many lines as the window has rows: the first scrolls away for the cursor's.
                send(veq, 1, height)
                veq.wait_for(lambda s: row_showing(s, height) == rows - 5, "the last line")
                s = veq.screen()
                self.assertEqual(row_showing(s, 2), FIRST_ROW)
                self.assertEqual(s[FIRST_ROW][HEX_INDEX:HEX_INDEX + 48], hex_of(line(2)))

    def test_a_resize_redraws_at_the_new_height_and_keeps_what_was_shown(self):
        veq = started(self, BINARY)
        send(veq, 1, 30)
        veq.wait_for(lambda s: row_showing(s, 30) == 20, "the last line")
        veq.resize(80, 50)
        veq.wait_for(lambda s: len(s) >= 50 and "F10  Help" in s[48], "the taller screen")
        self.check_layout(veq, 50)
        # The rows that had scrolled away come back above.
        veq.wait_for(lambda s: row_showing(s, 1) == FIRST_ROW and row_showing(s, 30) == 32,
                     "every line")
        veq.resize(80, 24)
        veq.wait_for(lambda s: "F10  Help" in s[22], "the shorter screen")
        self.check_layout(veq, 24)
        veq.wait_for(lambda s: row_showing(s, 30) == 19, "the last line at the bottom")


class History(unittest.TestCase):
    def setUp(self):
        self.veq = started(self, BINARY)
        send(self.veq, 1, 5000)
        self.veq.wait_for(lambda s: row_showing(s, 5000) == 20, "the 5000th line", timeout=30)

    def test_pgup_shows_the_rows_above_and_the_view_stays_while_data_arrives(self):
        veq = self.veq
        veq.keys("PPage")
        veq.wait_for(lambda s: "REVIEW 19 rows back" in s[1], "review")
        s = veq.screen()
        self.assertEqual(row_showing(s, 4981), 20)
        self.assertEqual(s[20][HEX_INDEX:HEX_INDEX + 48], hex_of(line(4981)))
        self.assertIn("Keys not sent", s[23])
        send(veq, 5001, 5010)
        veq.wait_for(lambda s: "REVIEW 29 rows back" in s[1], "the new rows counted")
        self.assertEqual(row_showing(veq.screen(), 4981), 20)
        veq.keys("End")
        veq.wait_for(lambda s: row_showing(s, 5010) == 20, "the live window with the new rows")
        self.assertNotIn("REVIEW", veq.row(2))

    def test_slash_with_hex_bytes_finds_them_and_typed_keys_are_not_sent(self):
        veq = self.veq
        veq.keys("Up")
        veq.wait_for(lambda s: "REVIEW" in s[1], "review")
        veq.keys("x")
        veq.keys("/")
        veq.wait_for(lambda s: s[23][1:2] == "/", "the search prompt")
        veq.keys("-l", "4C 30 30 31 32 30")
        veq.keys("Enter")
        veq.wait_for(lambda s: row_showing(s, 120) is not None, "line 120")
        row = row_showing(veq.screen(), 120)
        self.assertEqual(veq.screen()[row][HEX_INDEX:HEX_INDEX + 48], hex_of(line(120)))
        self.assertEqual(os.read(veq.master, 100) if _readable(veq.master) else b"", b"")


def _readable(fd):
    import select
    time.sleep(0.2)
    return bool(select.select([fd], [], [], 0)[0])


if __name__ == "__main__":
    unittest.main(verbosity=2)
