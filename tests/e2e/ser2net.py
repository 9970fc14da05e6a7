"""ser2net as a test peer: serves one end of a pseudo-terminal pair on a loopback port.

The configuration is generated in a folder of its own; the server runs in the foreground of a
child process and is ended (and the folder removed) by stop(). Network traffic stays on
127.0.0.1.
"""

import fcntl
import os
import shutil
import socket
import struct
import subprocess
import tempfile
import time
import tty

# The kernel's termios2 (any rate in bits per second): four flag words, the line discipline, 19
# control characters, then the input and output rates.
TERMIOS2 = struct.Struct("=4IB19sII")
TCGETS2 = (2 << 30) | (TERMIOS2.size << 16) | (ord("T") << 8) | 0x2A


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Ser2net:
    """kind: "rfc2217" (telnet with COM port control) or "tcp" (raw). connector: what ser2net
    serves in place of the pseudo-terminal (a gensio string)."""

    def __init__(self, kind, connector=None):
        self.kind = kind
        self.folder = tempfile.mkdtemp(prefix="veq-ser2net-")
        # The test's end is the master; ser2net serves the slave as its serial device.
        self.master, slave = os.openpty()
        tty.setraw(self.master)
        tty.setraw(slave)
        self.slave_path = os.ttyname(slave)
        # Held open here too, so that the master never reads as hung up between ser2net's opens.
        self.slave = slave
        self.port = free_port()
        self.process = None
        accepter = ("telnet(rfc2217),tcp,127.0.0.1,%d" if kind == "rfc2217"
                    else "tcp,127.0.0.1,%d") % self.port
        self.config = os.path.join(self.folder, "ser2net.yaml")
        connector = connector or "serialdev,%s,9600n81,local" % self.slave_path
        with open(self.config, "w") as f:
            f.write("connection: &veq\n"
                    "  accepter: %s\n"
                    "  connector: %s\n"
                    "  options:\n"
                    "    kickolduser: true\n" % (accepter, connector))

    def device(self):
        return "%s:127.0.0.1:%d" % (self.kind, self.port)

    def start(self):
        self.process = subprocess.Popen(
            ["ser2net", "-n", "-c", self.config, "-P", os.path.join(self.folder, "pid")],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Ready once the port is bound (a probe would make a connection of its own).
        deadline = time.time() + 10
        while time.time() < deadline:
            if self._listening():
                return
            if self.process.poll() is not None:
                raise AssertionError("ser2net ended at start")
            time.sleep(0.02)
        raise AssertionError("ser2net did not listen")

    def _listening(self):
        hex_port = ":%04X " % self.port
        try:
            with open("/proc/net/tcp") as f:
                return any(hex_port in line and line.split()[3] == "0A" for line in f)
        except OSError:
            return False

    def kill(self):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait(10)
        self.process = None

    def speed(self):
        raw = fcntl.ioctl(self.master, TCGETS2, bytes(TERMIOS2.size))
        return TERMIOS2.unpack(raw)[-1]

    def stop(self):
        self.kill()
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass
        shutil.rmtree(self.folder, ignore_errors=True)
