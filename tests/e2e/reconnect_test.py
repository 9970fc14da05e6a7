"""End-to-end: a local device that goes and comes back under the same name (a pseudo-terminal
closed and made anew behind a link, as a USB adapter behind its /dev/serial/by-id link) is shown
lost, then reconnected with the line settings of the moment."""

import fcntl
import os
import sys
import time
import unittest

from ser2net import TCGETS2, TERMIOS2
from veqterm import LinkedDevice, hex_rows, read_exactly, started

BINARY = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/src/veq")


class Reconnect(unittest.TestCase):
    def setUp(self):
        self.device = LinkedDevice(self)
        self.link = self.device.link

    def test_a_device_closed_and_made_anew_is_lost_then_reconnected(self):
        veq = started(self, BINARY, com1=self.link)
        os.write(self.device.master, b"\x11\x22")
        veq.wait_for(lambda s: "11 22" in hex_rows(s), "the first bytes")
        veq.keys("F1", "Right", "Up")
        veq.wait_for(lambda s: s[23][7:12] == "10K5 ", "10K5 on the status line")
        veq.keys("Up")
        veq.wait_for(lambda s: s[23][7:12] == "14K4 ", "14K4 on the status line")
        veq.keys("Escape")
        time.sleep(0.3)

        self.device.close()
        veq.wait_for(lambda s: "COM1 lost" in s[0], "COM1 lost in the frame")
        self.device.renew()
        veq.wait_for(lambda s: "COM1 reconnected" in s[23], "the reconnection on row 24")
        veq.wait_for(lambda s: ("COM1 " + self.link)[:33] in s[0], "the device in the frame")
        # The new device runs at the rate set before it came back.
        raw = fcntl.ioctl(self.device.master, TCGETS2, bytes(TERMIOS2.size))
        self.assertEqual(TERMIOS2.unpack(raw)[-1], 14400)
        os.write(self.device.master, b"\x33\x44")
        veq.wait_for(lambda s: "33 44" in hex_rows(s), "bytes from the new device")
        veq.wait_for(lambda s: s[23][2:7] == "COM1 ", "the line settings on row 24")
        veq.keys("-l", "r")
        self.assertEqual(read_exactly(self.device.master, 1), b"r")


if __name__ == "__main__":
    unittest.main(verbosity=2)
