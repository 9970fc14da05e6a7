#!/usr/bin/env python3
"""Throughput of the real binary with the logs on, and the timing that CNT mode logs.

veq runs on a pseudo-terminal of 80x25 that a thread of this script drains as fast as veq
writes (no terminal emulator in the way), with a pseudo-terminal as COM1 (and one as COM2 for
the two-channel run). A stream is written into the serial side as fast as it is taken; the run
ends when veq has gone idle again. Reported: bytes per second from the first write until veq
went idle, and CPU seconds (all threads) per MB, without a log and with VEQ.LOG and VEQ_BIN.LOG
both on. Afterwards VEQ_BIN.LOG must equal the bytes sent, byte for byte, and VEQ.LOG must hold
one correct line per 16 bytes in HEX mode (one event line per byte in CNT mode).

    python3 bench/log_throughput.py build-release/src/veq [--mb 20] [--both] [--cnt MB]
                                    [--timing N]

--both   COM1 and COM2 written at once, the secondary channel on (Alt S); COM1 carries bytes
         below 80H, COM2 the others, so that VEQ_BIN.LOG can be split back into the two streams.
--cnt    the same in CNT mode with MB megabytes, whose log line per byte is the heaviest case.
--all    the CNT run with both logs once more with --capture and --pcap on as well; the capture
         must hold every byte in order, the pcap's received records every byte.
--timing N bytes written 10 ms apart in CNT mode with the file log on; the dmS of each logged
         line against the true gap between the writes. Target: 99 % within 0.1 ms.
"""

import argparse
import fcntl
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import threading
import time

COLUMNS, ROWS = 80, 25
CHUNK = 65536
HEADER = re.compile(rb"^ {17}VEQ V4\.05  TRANSACTION LOG IN VEQ\.LOG STARTED: \d{6} \d\d:\d\d:\d\d$")
FOOTER = re.compile(rb"^ {17}VEQ V4\.05  TRANSACTION LOG IN VEQ\.LOG STOPPED: \d{6} \d\d:\d\d:\d\d$")
# Every byte but the newline character (0A), which would end a HEX line early; for two channels
# the primary takes the low half and the secondary the high half.
ALL = bytes(b for b in range(256) if b != 0x0A)
LOW = bytes(b for b in range(0x80) if b != 0x0A)
HIGH = bytes(range(0x80, 0x100))
CAPTURE, PCAP = "BENCH.CSV", "BENCH.PCAP"
ALT = {"binary log": b"\x1bb", "file log": b"\x1bl", "mode": b"\x1be", "secondary": b"\x1bs"}


def cpu_ns(pid):
    # schedstat counts nanoseconds on the CPU, where /proc/PID/stat counts 10 ms ticks.
    total = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total


def stream(pattern, size):
    return (pattern * (size // len(pattern) + 1))[:size]


def write_all(fd, data):
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view[:CHUNK]):]


def wait_until(predicate, what, timeout):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            raise SystemExit("timed out waiting for " + what)
        time.sleep(0.01)


class Session:
    """veq on a drained pseudo-terminal, COM1 (and COM2) on pseudo-terminals of this script."""

    def __init__(self, binary, com2=False, extra=()):
        self.workdir = tempfile.mkdtemp(prefix="veq-logbench-")
        self.serial = []
        args = [binary, *extra]
        for name in ("--com1", "--com2") if com2 else ("--com1",):
            master, slave = os.openpty()
            args += [name, os.ttyname(slave)]
            self.serial.append((master, slave))
        self.term, term_slave = os.openpty()
        fcntl.ioctl(term_slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.proc = subprocess.Popen(args, stdin=term_slave, stdout=term_slave,
                                     stderr=term_slave, env=env, cwd=self.workdir,
                                     start_new_session=True)
        os.close(term_slave)
        for _, slave in self.serial:
            os.close(slave)
        seen = b""
        deadline = time.monotonic() + 10
        while b"Help" not in seen:
            if time.monotonic() > deadline:
                raise SystemExit("timed out waiting for the main screen")
            ready, _, _ = select.select([self.term], [], [], 0.1)
            if ready:
                seen = (seen + os.read(self.term, 1 << 16))[-4096:]
        # A process of its own drains the terminal from here on, so that no thread of this
        # script competes with the writers and the timing loop for the interpreter.
        self.drainer = os.fork()
        if self.drainer == 0:
            try:
                while os.read(self.term, 1 << 16):
                    pass
            finally:
                os._exit(0)
        time.sleep(0.3)

    def key(self, name):
        os.write(self.term, ALT[name])
        time.sleep(0.15)

    def path(self, name):
        return os.path.join(self.workdir, name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def quit(self):
        """SIGTERM ends veq as a confirmed quit: the logs are stopped with their footers."""
        self.proc.send_signal(signal.SIGTERM)
        if self.proc.wait(timeout=120) != 0:
            raise SystemExit("veq ended with %d" % self.proc.returncode)
        os.close(self.term)
        os.kill(self.drainer, signal.SIGTERM)
        os.waitpid(self.drainer, 0)
        for master, _ in self.serial:
            os.close(master)


def wait_idle(pid, quiet_s=0.3, timeout_s=300):
    """When veq last did work: the time of the last 5 ms in which it used over 1 ms of CPU."""
    last_busy, cpu = time.monotonic(), cpu_ns(pid)
    deadline = last_busy + timeout_s
    while time.monotonic() - last_busy < quiet_s:
        if time.monotonic() > deadline:
            raise SystemExit("veq never went idle")
        time.sleep(0.005)
        now, after = time.monotonic(), cpu_ns(pid)
        if after - cpu > 1_000_000:
            last_busy = now
        cpu = after
    return last_busy


def hex_line(chunk, both):
    """The HEX log line of 16 received bytes; with both, those of 80H up came on the secondary."""
    hexpart = b"".join((b"<" if both and b >= 0x80 else b" ") + b"%02X" % b for b in chunk)
    mark = b"S" if both and any(b >= 0x80 for b in chunk) else b" "
    text = bytes(b if b >= 0x20 else 0x2E for b in chunk)
    return hexpart + b" " * (50 - len(hexpart)) + mark + b"  " + text


def body_lines(log):
    lines = log.split(b"\r\n")
    # header ... footer, the empty line, and what follows the last CR LF
    if not HEADER.match(lines[0]) or not FOOTER.match(lines[-3]) or lines[-2:] != [b"", b""]:
        return None
    return lines[1:-3]


def check_hex_log(log, received, both):
    body = body_lines(log)
    if body is None:
        return "header or footer missing"
    if len(body) != (len(received) + 15) // 16:
        return "%d lines for %d bytes" % (len(body), len(received))
    cache = {}
    for i, line in enumerate(body):
        chunk = received[16 * i:16 * i + 16]
        expected = cache.get(chunk)
        if expected is None:
            expected = cache[chunk] = hex_line(chunk, both)
        if line != expected:
            return "line %d: %r, expected %r" % (i + 1, line[:70], expected[:70])
    return "ok, %d lines" % len(body)


def check_cnt_log(log, received, both):
    body = body_lines(log)
    if body is None:
        return "header or footer missing"
    chars = [line for line in body if line[2:4] != b"  "]
    if len(chars) != len(received):
        return "%d character lines for %d bytes" % (len(chars), len(received))
    for i, line in enumerate(chars):
        if line[:6] != b"P:%02XH " % received[i] or b"dmS=" not in line:
            return "line %d: %r" % (i + 1, line[:40])
    return "ok, %d lines" % len(chars)


def check_capture(path, data):
    """The bytes of each channel in the capture, against the streams, and the order in time."""
    got = {b"P": bytearray(), b"S": bytearray()}
    last_seconds = 0.0
    problems = []
    with open(path, "rb") as f:
        header = f.readline()
        if not header.startswith(b"wall_time,seconds,channel,byte,"):
            problems.append("header %r" % header[:60])
        for line in f:
            fields = line.split(b",", 4)
            seconds = float(fields[1])
            if seconds < last_seconds and len(problems) < 5:
                problems.append("seconds go back at %s" % fields[1].decode())
            last_seconds = seconds
            if fields[3]:
                got[fields[2]].append(int(fields[3], 16))
    for name, stream in zip((b"P", b"S"), data):
        if bytes(got[name]) != stream:
            same = next((i for i, (a, b) in enumerate(zip(got[name], stream)) if a != b),
                        min(len(got[name]), len(stream)))
            problems.append("%s: %d bytes for %d, first difference at %d"
                            % (name.decode(), len(got[name]), len(stream), same))
    return problems


def pcap_received(path):
    """The payload of the pcap's received-data records (the primary channel), in order."""
    with open(path, "rb") as f:
        data = f.read()
    received = bytearray()
    at = 24
    while at + 16 <= len(data):
        length = struct.unpack_from("<I", data, at + 8)[0]
        record = data[at + 16:at + 16 + length]
        if record[8] == 2:
            received += record[12:]
        at += 16 + length
    return bytes(received)


def run(binary, size, logs, cnt=False, both=False, files=False):
    extra = ("--capture", CAPTURE, "--pcap", PCAP) if files else ()
    session = Session(binary, com2=both, extra=extra)
    try:
        if cnt:
            session.key("mode")
            session.key("mode")
        if both:
            session.key("secondary")
        if logs:
            session.key("file log")
            session.key("binary log")
            wait_until(lambda: os.path.exists(session.path("VEQ_BIN.LOG")), "VEQ_BIN.LOG", 10)
        time.sleep(0.5)
        pid = session.proc.pid
        idle0 = cpu_ns(pid)
        time.sleep(0.5)
        # A binary that is busy with nothing to do would be measured wrongly.
        idle = (cpu_ns(pid) - idle0) / 0.5e9
        if idle > 0.05:
            raise SystemExit("veq uses %.0f %% of a CPU while idle" % (100 * idle))
        streams = [stream(LOW, size), stream(HIGH, size)] if both else [stream(ALL, size)]
        writers = [threading.Thread(target=write_all, args=(master, data))
                   for (master, _), data in zip(session.serial, streams)]
        cpu0, t0 = cpu_ns(pid), time.monotonic()
        for w in writers:
            w.start()
        for w in writers:
            w.join()
        t1 = wait_idle(pid)
        cpu1 = cpu_ns(pid)
        total = size * len(streams)
        result = {"bytes": total, "rate B/s": int(total / (t1 - t0)),
                  "CPU s/MB": round((cpu1 - cpu0) / 1e9 / (total / 1e6), 4)}
        session.quit()
        if logs:
            received = session.read("VEQ_BIN.LOG")
            if both:
                low = bytes(b for b in received if b < 0x80)
                high = bytes(b for b in received if b >= 0x80)
                same = low == streams[0] and high == streams[1]
            else:
                same = received == streams[0]
            result["VEQ_BIN.LOG"] = "equal" if same else "DIFFERS (%d bytes)" % len(received)
            check = check_cnt_log if cnt else check_hex_log
            result["VEQ.LOG"] = check(session.read("VEQ.LOG"), received, both)
        if files:
            problems = check_capture(session.path(CAPTURE), streams + [b""] * (2 - len(streams)))
            result[CAPTURE] = "; ".join(problems) if problems else "every byte, in order"
            result[PCAP] = ("every byte" if pcap_received(session.path(PCAP)) == streams[0]
                            else "DIFFERS")
        shutil.rmtree(session.workdir)
        return result
    except BaseException:
        session.proc.kill()
        os.kill(session.drainer, signal.SIGTERM)
        raise


def timing(binary, count):
    session = Session(binary)
    try:
        session.key("mode")
        session.key("mode")
        session.key("file log")
        time.sleep(0.5)
        master = session.serial[0][0]
        sent, stalled = [], []
        next_at = time.monotonic()
        for _ in range(count):
            next_at += 0.010
            while time.monotonic() < next_at:
                pass
            before = time.monotonic()
            os.write(master, b"A")
            after = time.monotonic()
            sent.append((before + after) / 2)
            # The writer itself held up (preempted): its time says little about when it wrote.
            stalled.append(after - before > 0.00005)
        time.sleep(0.3)
        session.quit()
        lines = [line for line in session.read("VEQ.LOG").split(b"\r\n")
                 if line.startswith(b"P:41H")]
        shutil.rmtree(session.workdir)
        dms = [float(line.split(b"dmS=")[1]) for line in lines]
        # The first line's dmS counts from the last event before it, which is not ours.
        gaps = [(b - a) * 1000 for a, b in zip(sent, sent[1:])]
        errors = [abs(d - g) for d, g in zip(dms[1:], gaps)]
        clean = sorted(e for i, e in enumerate(errors) if not (stalled[i] or stalled[i + 1]))
        errors.sort()
        within = sum(1 for e in errors if e <= 0.1) / len(errors)
        within_clean = sum(1 for e in clean if e <= 0.1) / len(clean)
        return {"lines": len(lines), "within 0.1 ms": "%.2f %%" % (100 * within),
                "without the writer's own stalls": "%.2f %% of %d" % (100 * within_clean,
                                                                      len(clean)),
                "median error ms": "%.4f" % errors[len(errors) // 2],
                "p99 error ms": "%.4f" % errors[int(0.99 * (len(errors) - 1))],
                "max error ms": "%.4f" % errors[-1]}
    except BaseException:
        session.proc.kill()
        os.kill(session.drainer, signal.SIGTERM)
        raise


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--mb", type=float, default=20.0)
    parser.add_argument("--both", action="store_true")
    parser.add_argument("--cnt", type=float, default=0.0)
    parser.add_argument("--all", action="store_true")
    parser.add_argument("--timing", type=int, default=0)
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    size = int(args.mb * 1e6)
    print("load:", open("/proc/loadavg").read().strip(), "on", os.cpu_count(), "CPUs")
    print("HEX, no log:                  ", run(binary, size, False), flush=True)
    print("HEX, both logs:               ", run(binary, size, True), flush=True)
    if args.both:
        print("HEX, two channels, no log:    ", run(binary, size, False, both=True), flush=True)
        print("HEX, two channels, both logs: ", run(binary, size, True, both=True), flush=True)
    if args.cnt:
        cnt = int(args.cnt * 1e6)
        print("CNT, no log:                  ", run(binary, cnt, False, cnt=True), flush=True)
        print("CNT, both logs:               ", run(binary, cnt, True, cnt=True), flush=True)
        if args.all:
            print("CNT, logs, capture and pcap:  ", run(binary, cnt, True, cnt=True, files=True),
                  flush=True)
    if args.timing:
        print("CNT timing, 10 ms gaps:       ", timing(binary, args.timing), flush=True)


if __name__ == "__main__":
    main()
