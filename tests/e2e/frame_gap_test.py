"""End-to-end: --gap auto puts each frame of a Modbus-like stream on a HEX line of its own."""

import os
import sys
import time
import tty
import unittest

from veqterm import Veq

BINARY = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/src/veq")

FIRST_ROW = 3  # data window row 1
CHARACTER_S = 10 / 9600  # 8N1 at the starting 9600 baud


class FrameGap(unittest.TestCase):
    def test_eight_byte_frames_with_pauses_at_9600_baud_one_a_line(self):
        # A pseudo-terminal hands a frame over at once and its bytes are stamped back from the
        # moment they are read, so a reader woken late shortens the pause it sees: 20 ms pauses
        # leave room for a loaded machine. The 5 ms pauses of the Modbus case are checked on the
        # fake clock (FrameGap.AutoPutsEachFrameOfAModbusStreamOnALineOfItsOwn).
        veq = Veq(BINARY, extra_args=["--gap", "auto"])
        self.addCleanup(veq.close)
        tty.setraw(veq.master)
        veq.wait_started()
        frames = [bytes(range(0x20 + 8 * n, 0x28 + 8 * n)) for n in range(6)]
        for frame in frames:
            os.write(veq.master, frame)
            # The frame as long as it takes on the line, then the pause.
            time.sleep(8 * CHARACTER_S + 0.020)
        expected = [" ".join("%02X" % b for b in frame) + " " for frame in frames]
        veq.wait_for(lambda s: s[FIRST_ROW + 5][2:26] == expected[5], "the sixth frame")
        rows = veq.screen()
        for n, line in enumerate(expected):
            self.assertEqual(rows[FIRST_ROW + n][2:50], line.ljust(48), "frame %d" % (n + 1))


if __name__ == "__main__":
    unittest.main()
