"""End-to-end: a remote port through ser2net on loopback, raw (tcp:) and with line control
(rfc2217:), and its loss and reconnection when the server is killed and started again."""

import os
import shutil
import socket
import sys
import time
import unittest

from ser2net import Ser2net, free_port
from veqterm import hex_rows, read_exactly, started

BINARY = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/src/veq")


@unittest.skipIf(shutil.which("ser2net") is None, "ser2net is not installed")
class RemotePort(unittest.TestCase):
    kind = None

    def start(self, kind, connector=None):
        self.server = Ser2net(kind, connector)
        self.addCleanup(self.server.stop)
        self.server.start()
        self.veq = started(self, BINARY, com1=self.server.device())
        # "COM1 connecting ADDRESS" (cut to the frame's half) until the first connection is
        # made, then "COM1 ADDRESS".
        self.veq.wait_for(lambda s: "COM1 connecting %s:127.0.0." % kind in s[0] or
                          ("COM1 " + self.server.device()) in s[0], "the address in the frame")

    def wait_comm_line(self):
        # Keys typed while a message shows would end it instead of reaching the line.
        self.veq.wait_for(lambda s: s[23][2:7] == "COM1 ", "the line settings on row 24",
                          timeout=10)

    def receive_and_send(self, text):
        server, veq = self.server, self.veq
        os.write(server.master, text)
        digits = " ".join("%02X" % b for b in text)
        veq.wait_for(lambda s: digits in hex_rows(s), "the bytes in HEX")
        veq.keys("-l", "k7q")
        self.assertEqual(read_exactly(server.master, 3), b"k7q")

    def lose_and_reconnect(self):
        server, veq = self.server, self.veq
        server.kill()
        veq.wait_for(lambda s: "COM1 lost" in s[0], "COM1 lost in the frame")
        server.start()
        veq.wait_for(lambda s: "COM1 reconnected" in s[23] or
                     ("COM1 " + server.device()) in s[0], "the reconnection", timeout=20)
        self.wait_comm_line()
        # Data flows again both ways.
        os.write(server.master, b"\x5a\x5b")
        veq.wait_for(lambda s: "5A 5B" in hex_rows(s), "data after the reconnection")
        veq.keys("-l", "z")
        self.assertEqual(read_exactly(server.master, 1), b"z")

    def test_tcp_carries_data_without_line_control(self):
        self.start("tcp")
        self.veq.wait_for(lambda s: "raw TCP stream" in s[23], "the no-line-control message")
        self.wait_comm_line()
        self.receive_and_send(b"Hi\xff\x00")
        # F1 changes what is shown; the server's line keeps its rate.
        self.veq.keys("F1", "Right", "Down")
        self.veq.wait_for(lambda s: s[23][7:12] == "4800 ", "4800 on the status line")
        self.veq.keys("Escape")
        time.sleep(0.3)
        self.assertEqual(self.server.speed(), 9600)
        self.lose_and_reconnect()

    def test_rfc2217_carries_data_and_the_line_settings(self):
        self.start("rfc2217")
        self.wait_comm_line()
        # FF travels doubled by Telnet and arrives single at each end.
        self.receive_and_send(b"Hi\xff\x00")
        # Code page 437's FF is the no-break space.
        self.veq.keys("-l", "\u00a0")
        self.assertEqual(read_exactly(self.server.master, 1), b"\xff")
        self.assertEqual(self.server.speed(), 9600)
        self.veq.keys("F1", "Right", "Down")
        self.veq.wait_for(lambda s: s[23][7:12] == "4800 ", "4800 on the status line")
        deadline = time.time() + 5
        while self.server.speed() != 4800 and time.time() < deadline:
            time.sleep(0.02)
        self.assertEqual(self.server.speed(), 4800)
        self.veq.keys("Escape")
        time.sleep(0.3)
        self.lose_and_reconnect()
        # The line came back with the settings of the moment.
        self.assertEqual(self.server.speed(), 4800)

    def test_rfc2217_break_reaches_the_far_end(self):
        # A pseudo-terminal carries no break (Linux's have no break control), so here ser2net
        # serves a line that is itself RFC 2217: the test's own far end, which sees the break
        # as ser2net passes it on.
        far = socket.socket()
        self.addCleanup(far.close)
        far.bind(("127.0.0.1", free_port()))
        far.listen(1)
        far.settimeout(10)
        self.start("rfc2217", "telnet(rfc2217),tcp,127.0.0.1,%d" % far.getsockname()[1])
        peer, _ = far.accept()
        self.addCleanup(peer.close)
        # Will do COM port control and binary both ways.
        peer.sendall(bytes([255, 253, 44, 255, 251, 0, 255, 253, 0]))
        self.wait_comm_line()
        self.veq.keys("M-k")
        seen = b""
        times = {}
        peer.settimeout(0.1)
        deadline = time.time() + 5
        for name, command in (("on", b"\xff\xfa\x2c\x05\x05\xff\xf0"),
                              ("off", b"\xff\xfa\x2c\x05\x06\xff\xf0")):
            while command not in seen and time.time() < deadline:
                try:
                    seen += peer.recv(4096)
                except socket.timeout:
                    pass
            self.assertIn(command, seen, "break " + name)
            times[name] = time.time()
            seen = seen[seen.index(command) + len(command):]
        self.assertGreater(times["off"] - times["on"], 0.15)


if __name__ == "__main__":
    unittest.main(verbosity=2)
