#!/usr/bin/env python3
"""Throughput of the real binary in HEX mode.

Writes 20,000,000 bytes into a pseudo-terminal as fast as it takes them while veq shows them in
HEX mode on its COM1, then reports bytes per second, CPU seconds per MB, peak RSS and the
highest ring usage shown, and checks that nothing was lost: no overflow shown, and the last rows
of the screen hold exactly the last bytes written.

    python3 bench/hex_throughput.py build-release/src/veq [--tmux] [--bytes N]
        [--ser2net rfc2217|tcp]

Without --tmux veq runs on a second pseudo-terminal whose master a child process drains as fast
as veq writes (the screen is rebuilt afterwards from the recording); with --tmux it runs in a
tmux pane of 80x25 on a private tmux server. With --ser2net the pseudo-terminal is served by
ser2net on a loopback port (started here, from the Debian package) and veq reaches it as
rfc2217:127.0.0.1:PORT or tcp:127.0.0.1:PORT.

What a change costs (the history of the data window, for one) is weighed by running this on a
build with it and one without, in turns.
"""

import argparse
import fcntl
import os
import shlex
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from vtscreen import BLINK, VtScreen, foreground  # noqa: E402
from ser2net import Ser2net  # noqa: E402

COLUMNS, ROWS = 80, 25
CHUNK = 65536
# Every byte value but the newline character (0A), so that every HEX line holds 16 bytes.
PATTERN = bytes(b for b in range(256) if b != 0x0A)
# HighlightBlinkColour's foreground, light red, which the terminal knows as bright red (9):
# the ring usage is shown so after an overflow.
OVERFLOW_FG = 9


# The stream ends in three rows of falling bytes, which the rising pattern never shows, so that
# the end is recognised only once it has arrived.
TRAILER = bytes(range(0xFF, 0xFF - 48, -1))


def stream(total):
    whole = PATTERN * (CHUNK // len(PATTERN) + 2)
    body = total - len(TRAILER)
    sent = 0
    while sent < body:
        offset = sent % len(PATTERN)
        n = min(CHUNK, body - sent)
        yield whole[offset:offset + n]
        sent += n
    yield TRAILER


def expected_rows():
    """The hex entries of the last three rows, oldest first."""
    return [" ".join("%02X" % b for b in TRAILER[r:r + 16]) + " " for r in (0, 16, 32)]


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def peak_rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def writer(fd, total, times_path):
    """Child: writes the stream, then records when it began and ended."""
    start = time.monotonic_ns()
    for chunk in stream(total):
        view = memoryview(chunk)
        while view:
            view = view[os.write(fd, view):]
    end = time.monotonic_ns()
    with open(times_path, "w") as f:
        f.write("%d %d\n" % (start, end))


def drainer(fd, record_path):
    """Child: reads the terminal as fast as veq writes it, recording each read with its time."""
    out = os.open(record_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    while True:
        try:
            data = os.read(fd, 1 << 16)
        except OSError:
            break
        if not data:
            break
        os.write(out, struct.pack("<qI", time.monotonic_ns(), len(data)) + data)


def fork(function, *args):
    pid = os.fork()
    if pid == 0:
        try:
            signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
            function(*args)
        finally:
            os._exit(0)
    return pid


class Screenshots:
    """The screen states of a recording, one per read."""

    def __init__(self, record_path):
        self.path = record_path

    def __iter__(self):
        screen = VtScreen(COLUMNS, ROWS)
        with open(self.path, "rb") as f:
            while True:
                head = f.read(12)
                if len(head) < 12:
                    return
                ns, n = struct.unpack("<qI", head)
                screen.feed(f.read(n))
                yield ns, screen


def usage_of(rows, attrs):
    text = rows[23][50:53].strip()
    usage = int(text) if text.isdigit() else None
    overflow = any(a & BLINK and foreground(a) == OVERFLOW_FG for a in attrs[50:54])
    return usage, overflow


def shows_end(rows, total):
    want = expected_rows()
    got = [rows[y][2:50] for y in (18, 19, 20)]
    return got == want and rows[21][1:78].strip() == ""


def wait_for(predicate, what, timeout=10):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if predicate():
            return
        time.sleep(0.01)
    raise SystemExit("timed out waiting for " + what)


def run_pty(binary, total, workdir, remote=None):
    if remote:
        server = Ser2net(remote)
        server.start()
        serial_master, serial_slave = os.dup(server.master), os.dup(server.slave)
        serial_path = server.device()
    else:
        server = None
        serial_master, serial_slave = os.openpty()
        serial_path = os.ttyname(serial_slave)
    term_master, term_slave = os.openpty()
    fcntl.ioctl(term_slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
    record = os.path.join(workdir, "terminal.rec")
    drain = fork(drainer, term_master, record)
    env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8")
    veq = subprocess.Popen([binary, "--com1", serial_path], stdin=term_slave, stdout=term_slave,
                           stderr=term_slave, env=env, cwd=workdir, start_new_session=True)
    os.close(term_slave)
    os.close(serial_slave)
    # Started once the status row has been drawn.
    wait_for(lambda: os.path.exists(record) and b"Help" in open(record, "rb").read(),
             "the main screen")
    time.sleep(0.5)
    cpu_before = cpu_seconds(veq.pid)
    times = os.path.join(workdir, "times")
    write = fork(writer, serial_master, total, times)
    os.waitpid(write, 0)
    start, end_write = map(int, open(times).read().split())
    # The last bytes in the kernel and the ring, then a status refresh.
    time.sleep(1.5)
    cpu = cpu_seconds(veq.pid) - cpu_before
    rss = peak_rss_kb(veq.pid)
    veq.send_signal(signal.SIGTERM)
    veq.wait(timeout=10)
    time.sleep(0.2)
    os.kill(drain, signal.SIGTERM)
    os.waitpid(drain, 0)

    highest, overflow, end = 0, False, None
    for ns, screen in Screenshots(record):
        if ns < start:
            continue
        rows = [screen.row(y) for y in range(ROWS)]
        usage, over = usage_of(rows, screen.attrs[23])
        if usage is not None:
            highest = max(highest, usage)
        overflow = overflow or over
        if end is None and shows_end(rows, total):
            end = ns
    os.close(serial_master)
    os.close(term_master)
    if server:
        server.stop()
    return start, end_write, end, cpu, rss, highest, overflow


def tmux(socket, *args, check=True):
    return subprocess.run(["tmux", "-L", socket, *args], check=check, capture_output=True,
                          text=True)


def run_tmux(binary, total, workdir):
    serial_master, serial_slave = os.openpty()
    serial_path = os.ttyname(serial_slave)
    os.close(serial_slave)
    socket = "veqbench%d" % os.getpid()
    pid_file = os.path.join(workdir, "pid")
    command = "echo $$ > %s; exec %s --com1 %s" % (shlex.quote(pid_file), shlex.quote(binary),
                                                   shlex.quote(serial_path))
    tmux(socket, "-f", "/dev/null", "new-session", "-d", "-s", "bench", "-x", str(COLUMNS),
         "-y", str(ROWS), "-c", workdir, "env TERM=screen-256color sh -c %s; sleep 60"
         % shlex.quote(command))
    tmux(socket, "set-option", "-t", "bench", "status", "off")
    tmux(socket, "resize-window", "-t", "bench", "-x", str(COLUMNS), "-y", str(ROWS), check=False)

    def capture():
        return tmux(socket, "capture-pane", "-p", "-e", "-t", "bench").stdout.split("\n")

    def plain():
        return tmux(socket, "capture-pane", "-p", "-t", "bench").stdout.split("\n")

    try:
        wait_for(lambda: len(plain()) > 24 and "F10  Help" in plain()[23], "the main screen")
        pid = int(open(pid_file).read())
        time.sleep(0.5)
        cpu_before = cpu_seconds(pid)
        times = os.path.join(workdir, "times")
        write = fork(writer, serial_master, total, times)
        highest, overflow = 0, False
        while os.waitpid(write, os.WNOHANG) == (0, 0):
            highest, overflow = sample_tmux(capture(), highest, overflow)
            time.sleep(0.05)
        start, end_write = map(int, open(times).read().split())
        end = None
        deadline = time.time() + 10
        while end is None and time.time() < deadline:
            if shows_end(plain(), total):
                end = time.monotonic_ns()
            else:
                time.sleep(0.002)
        time.sleep(1.5)
        highest, overflow = sample_tmux(capture(), highest, overflow)
        cpu = cpu_seconds(pid) - cpu_before
        rss = peak_rss_kb(pid)
    finally:
        tmux(socket, "kill-server", check=False)
        os.close(serial_master)
    return start, end_write, end, cpu, rss, highest, overflow


def sample_tmux(escaped_rows, highest, overflow):
    """Usage and overflow from a capture with escapes: row 24 replayed through the emulator."""
    if len(escaped_rows) < 24:
        return highest, overflow
    screen = VtScreen(COLUMNS, 1)
    screen.feed(escaped_rows[23].encode())
    usage, over = usage_of([""] * 23 + [screen.row(0)], screen.attrs[0])
    return max(highest, usage or 0), overflow or over


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--tmux", action="store_true")
    parser.add_argument("--bytes", type=int, default=20_000_000)
    parser.add_argument("--ser2net", choices=("rfc2217", "tcp"))
    args = parser.parse_args()
    total = args.bytes - args.bytes % 16
    workdir = tempfile.mkdtemp(prefix="veq-bench-")
    if args.tmux:
        run = run_tmux
    else:
        def run(binary, total, workdir):
            return run_pty(binary, total, workdir, args.ser2net)
    start, end_write, end, cpu, rss, highest, overflow = run(os.path.abspath(args.binary), total,
                                                             workdir)
    where = "tmux pane" if args.tmux else "pseudo-terminal drained by the script"
    if args.ser2net:
        where += ", line through ser2net as " + args.ser2net
    print("terminal:            %s" % where)
    print("bytes written:       %d in %.3f s" % (total, (end_write - start) / 1e9))
    if end is None:
        print("LOST: the last rows never showed the last bytes written")
    else:
        seconds = (end - start) / 1e9
        print("shown after:         %.3f s" % seconds)
        print("throughput:          %.0f bytes/s" % (total / seconds))
    print("CPU per MB:          %.4f s (%.2f s in all)" % (cpu / (total / 1e6), cpu))
    print("peak RSS:            %d kB" % rss)
    print("highest ring usage:  %d %%" % highest)
    print("overflow shown:      %s" % ("YES" if overflow else "no"))
    return 0 if end is not None and not overflow else 1


if __name__ == "__main__":
    sys.exit(main())
