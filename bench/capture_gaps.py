"""How closely --capture's recorded gaps follow a stream written 10 ms apart.

    python3 bench/capture_gaps.py [--bytes N] TARGET [TARGET ...]

A TARGET is a veq binary (build-release/src/veq), run in tmux (the end-to-end harness) with a
pseudo-terminal as COM1 and --capture on; or bench/gap_floor, a reader that does nothing but
wait, read and stamp, with its options after commas (build-release/bench/gap_floor,poll,fifo;
pipe: a named pipe in place of the pseudo-terminal, which leaves out the pty's hand-over to a
kernel worker). Each target gets N bytes (default 1000) 10 ms apart; several targets are written
in turn within each 10 ms, so that they share the machine's noise and compare fairly. Reports
per target the share of gaps recorded within 0.1 ms of the gap measured at the writer, the
median and 99th percentile of the error, and the worst ones; for gap_floor, whose clock is the
writer's, also the delay from the write to the read. Run the writer at real-time priority
(`chrt -f -R 20`, which the targets do not inherit) to leave its own jitter out. Fails when a
veq target records less than 99 % of the gaps within 0.1 ms.
"""

import os
import subprocess
import sys
import tempfile
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from veqterm import Veq  # noqa: E402

GAP = 0.010


class VeqTarget:
    def __init__(self, binary, count):
        self.count = count
        self.veq = Veq(binary, extra_args=["--capture", "run.csv"])
        self.fd = self.veq.master
        tty.setraw(self.fd)

    def wait_ready(self):
        self.veq.wait_started()

    def stamps(self):
        path = os.path.join(self.veq.workdir, "run.csv")
        deadline = time.time() + 30
        while time.time() < deadline:
            with open(path, newline="") as f:
                rows = [line.split(",") for line in f.read().split("\r\n")[1:-1]]
            if len(rows) >= self.count:
                break
            time.sleep(0.05)
        return [float(r[1]) for r in rows]

    def close(self):
        self.veq.close()


class FloorTarget:
    def __init__(self, binary, options, count):
        self.folder = tempfile.TemporaryDirectory()
        if "pipe" in options:
            path = os.path.join(self.folder.name, "line")
            os.mkfifo(path)
        else:
            self.fd, slave = os.openpty()
            tty.setraw(self.fd)
            path = os.ttyname(slave)
            os.close(slave)
        self.reader = subprocess.Popen(
            [binary, path, str(count)] + [o for o in options if o != "pipe"],
            stdout=subprocess.PIPE, text=True)
        if "pipe" in options:
            self.fd = os.open(path, os.O_WRONLY)

    def wait_ready(self):
        if self.reader.stdout.readline().strip() != "ready":
            raise RuntimeError("gap_floor did not start")

    def stamps(self):
        return [int(line) / 1e9 for line in self.reader.stdout]

    def close(self):
        self.reader.wait(timeout=30)
        os.close(self.fd)
        self.folder.cleanup()


def write_spaced(targets, count):
    """count bytes to each target GAP apart, the targets spread evenly over each gap; for each
    target the monotonic time just before each of its writes."""
    sent = [[] for _ in targets]
    start = time.perf_counter() + GAP
    for n in range(count):
        for i, target in enumerate(targets):
            at = start + n * GAP + i * GAP / len(targets)
            time.sleep(max(0.0, at - time.perf_counter()))
            sent[i].append(time.perf_counter())
            os.write(target.fd, bytes([n % 256]))
    return sent


def report(label, sent, recorded, same_clock):
    count = len(sent)
    if len(recorded) < count:
        print("%s: only %d of %d bytes recorded" % (label, len(recorded), count))
        return 0.0
    errors = sorted(abs((recorded[i] - recorded[i - 1]) - (sent[i] - sent[i - 1]))
                    for i in range(1, count))
    within = sum(1 for e in errors if e <= 0.0001) / len(errors)
    line = "%s: gaps within 0.1 ms: %.1f %% of %d; median error %.3f ms; p99 %.3f ms; worst %s ms" % (
        label, 100 * within, len(errors), errors[len(errors) // 2] * 1e3,
        errors[int(0.99 * (len(errors) - 1))] * 1e3,
        ", ".join("%.3f" % (e * 1e3) for e in errors[-3:]))
    if same_clock:
        delays = sorted(r - s for r, s in zip(recorded, sent))
        line += "; delay write -> read median %.3f ms, p99 %.3f ms" % (
            delays[len(delays) // 2] * 1e3, delays[int(0.99 * (len(delays) - 1))] * 1e3)
    print(line)
    return within


def main():
    args = sys.argv[1:]
    count = 1000
    if args[:1] == ["--bytes"]:
        count = int(args[1])
        args = args[2:]
    targets = []
    try:
        for spec in args:
            binary, *options = spec.split(",")
            binary = os.path.abspath(binary)
            if os.path.basename(binary) == "gap_floor":
                targets.append(FloorTarget(binary, options, count))
            else:
                targets.append(VeqTarget(binary, count))
        for target in targets:
            target.wait_ready()
        sent = write_spaced(targets, count)
        failed = False
        for spec, target, times in zip(args, targets, sent):
            floor = isinstance(target, FloorTarget)
            within = report(spec, times, target.stamps(), floor)
            failed = failed or (not floor and within < 0.99)
        return 1 if failed else 0
    finally:
        for target in targets:
            target.close()


if __name__ == "__main__":
    sys.exit(main())
