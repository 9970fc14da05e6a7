#!/usr/bin/env python3
"""Latency and timing of the real binary.

1. Idle line: one byte at a time into the pseudo-terminal on COM1, each after a pause; the time
   until the byte's hex entry is on the terminal veq draws (a second pseudo-terminal read by this
   script). Target: median within 1 ms.
2. CNT mode: bytes written 10 ms apart; the difference shown in the dmS column against the gap
   between the writes. Target: 99 % within 0.1 ms.
3. The same bytes as --capture recorded them: each gap equal to the dmS the screen showed, within
   the screen's rounding to tenths of a millisecond.

    python3 bench/latency.py build-release/src/veq [--count N]
"""

import argparse
import fcntl
import os
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vtscreen import VtScreen  # noqa: E402

COLUMNS, ROWS = 80, 25


class Terminal:
    """veq on a pseudo-terminal of 80x25 with a pseudo-terminal as COM1."""

    def __init__(self, binary, extra_args=()):
        self.serial, slave = os.openpty()
        serial_path = os.ttyname(slave)
        self.master, term_slave = os.openpty()
        fcntl.ioctl(term_slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.workdir = tempfile.mkdtemp(prefix="veq-latency-")
        self.proc = subprocess.Popen([binary, "--com1", serial_path, *extra_args],
                                     stdin=term_slave, stdout=term_slave, stderr=term_slave,
                                     env=env, cwd=self.workdir, start_new_session=True)
        os.close(term_slave)
        os.close(slave)
        self.screen = VtScreen(COLUMNS, ROWS)
        self.wait(lambda s: "F10  Help" in s.row(23), 10)

    def pump(self, timeout):
        """Reads what is there (waiting up to timeout s); returns the time of the last read."""
        ready, _, _ = select.select([self.master], [], [], max(timeout, 0))
        if not ready:
            return None
        data = os.read(self.master, 1 << 16)
        now = time.monotonic_ns()
        self.screen.feed(data)
        return now

    def wait(self, predicate, timeout):
        deadline = time.monotonic() + timeout
        while not predicate(self.screen):
            if time.monotonic() > deadline:
                raise SystemExit("timed out; screen:\n" +
                                 "\n".join(self.screen.row(y) for y in range(ROWS)))
            self.pump(0.05)

    def settle(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.pump(end - time.monotonic())

    def close(self):
        self.proc.send_signal(signal.SIGTERM)
        self.proc.wait(timeout=10)
        os.close(self.serial)
        os.close(self.master)


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * p))]


def idle_latency(term, count):
    latencies = []
    for k in range(count):
        value = 0x30 + k % 200  # never the newline character 0A
        row = 3 + min(k // 16, 18)
        column = 2 + 3 * (k % 16)
        want = "%02X" % value
        term.settle(0.02)
        start = time.monotonic_ns()
        os.write(term.serial, bytes([value]))
        shown = None
        while shown is None:
            at = term.pump(2)
            if at is None:
                raise SystemExit("byte %d not shown" % k)
            if term.screen.row(row)[column:column + 2] == want:
                shown = at
        latencies.append((shown - start) / 1e6)
    return latencies


def cnt_timing(term, count):
    # Alt E twice: HEX, TTY, CNT.
    for _ in range(2):
        os.write(term.master, b"\x1be")
        term.settle(0.3)
    term.wait(lambda s: s.row(1)[2:5] == "CNT", 5)
    writes, shown = [], []
    next_ns = time.monotonic_ns() + 20_000_000
    for i in range(count):
        value = 0x41 + i % 26
        while time.monotonic_ns() < next_ns:
            term.pump((next_ns - time.monotonic_ns()) / 1e9 - 0.0005)
            while time.monotonic_ns() < next_ns:
                pass
        writes.append(time.monotonic_ns())
        os.write(term.serial, bytes([value]))
        next_ns = writes[-1] + 10_000_000
        want = "P:%02XH" % value

        def line_shown(s):
            line = s.row(s.y - 1)
            return line[1:6] == want and line[62:68] == "  dmS="
        term.wait(line_shown, 2)
        line = term.screen.row(term.screen.y - 1)
        shown.append(float(line[68:77]))
    errors = [abs(shown[i] - (writes[i] - writes[i - 1]) / 1e6) for i in range(1, count)]
    return errors, shown


def capture_against_screen(term, shown):
    """The gaps --capture recorded for the CNT bytes next to the dmS the screen showed."""
    path = os.path.join(term.workdir, "run.csv")
    deadline = time.monotonic() + 10
    while True:
        with open(path, newline="") as f:
            rows = [line.split(",") for line in f.read().split("\r\n")[1:-1]]
        if len(rows) >= len(shown) or time.monotonic() > deadline:
            break
        term.settle(0.05)
    seconds = [float(r[1]) for r in rows[-len(shown):]]
    return [abs(shown[i] - (seconds[i] - seconds[i - 1]) * 1e3) for i in range(1, len(shown))]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--count", type=int, default=300)
    args = parser.parse_args()
    term = Terminal(os.path.abspath(args.binary), ["--capture", "run.csv"])
    try:
        term.settle(0.5)
        latencies = idle_latency(term, args.count)
        errors, shown = cnt_timing(term, args.count)
        against = capture_against_screen(term, shown)
    finally:
        term.close()
    print("idle byte to screen:  median %.3f ms, p99 %.3f ms, max %.3f ms (%d bytes)" % (
        percentile(latencies, 0.5), percentile(latencies, 0.99), max(latencies), len(latencies)))
    within = sum(1 for e in errors if e <= 0.1) / len(errors)
    print("CNT dmS against the gap of 10 ms: median error %.3f ms, p99 %.3f ms, max %.3f ms, "
          "%.1f %% within 0.1 ms (%d gaps)" % (percentile(errors, 0.5), percentile(errors, 0.99),
                                                max(errors), 100 * within, len(errors)))
    # The screen shows tenths of a millisecond: a gap matches when it rounds to what is shown.
    matching = sum(1 for d in against if d <= 0.05 + 1e-6) / len(against)
    print("--capture against the CNT screen: %.1f %% of %d gaps equal to the dmS shown "
          "(within its rounding), largest difference %.3f ms" % (
              100 * matching, len(against), max(against)))
    return 0 if percentile(latencies, 0.5) <= 1.0 and within >= 0.99 and matching == 1 else 1


if __name__ == "__main__":
    sys.exit(main())
