"""How closely --capture's recorded gaps follow a stream written 10 ms apart.

    python3 bench/capture_gaps.py build-release/src/veq [BYTES]

Runs veq in tmux (the end-to-end harness) with a pseudo-terminal as COM1, writes BYTES bytes
(default 1000) 10 ms apart, and reports the share of gaps recorded within 0.1 ms of the gap
measured at the writer, the median and 99th percentile of the error, and the worst ones. Run the
writer at real-time priority (`chrt -f -R 20`, which veq does not inherit) to leave its own
jitter out.
"""

import os
import sys
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from veqterm import Veq  # noqa: E402


def main():
    binary = os.path.abspath(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    veq = Veq(binary, extra_args=["--capture", "run.csv"])
    try:
        tty.setraw(veq.master)
        veq.wait_started()
        sent = []
        next_at = time.perf_counter()
        for n in range(count):
            next_at += 0.010
            time.sleep(max(0.0, next_at - time.perf_counter()))
            sent.append(time.perf_counter())
            os.write(veq.master, bytes([n % 256]))
        path = os.path.join(veq.workdir, "run.csv")
        deadline = time.time() + 30
        while time.time() < deadline:
            with open(path, newline="") as f:
                rows = [line.split(",") for line in f.read().split("\r\n")[1:-1]]
            if len(rows) >= count:
                break
            time.sleep(0.05)
        recorded = [float(r[1]) for r in rows]
        errors = sorted(abs((recorded[i] - recorded[i - 1]) - (sent[i] - sent[i - 1]))
                        for i in range(1, count))
        within = sum(1 for e in errors if e <= 0.0001) / len(errors)
        print("gaps within 0.1 ms: %.1f %% of %d; median error %.3f ms; p99 %.3f ms; worst %s ms" % (
            100 * within, len(errors), errors[len(errors) // 2] * 1e3,
            errors[int(0.99 * (len(errors) - 1))] * 1e3,
            ", ".join("%.3f" % (e * 1e3) for e in errors[-3:])))
        return 0 if within >= 0.99 else 1
    finally:
        veq.close()


if __name__ == "__main__":
    sys.exit(main())
