#!/usr/bin/env python3
"""Idle cost of the real binary: CPU time and wake-ups over an idle period.

Runs veq in a detached tmux pane with a pseudo-terminal as COM1 (and optionally the demo line),
lets it settle, then reads /proc for the process's CPU time and each thread's context switches.

    python3 bench/idle_cost.py build/src/veq [seconds] [--demo]
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from veqterm import Veq  # noqa: E402


def cpu_ns(pid):
    # schedstat counts nanoseconds on the CPU, where /proc/PID/stat counts 10 ms ticks.
    total = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
            total += int(f.read().split()[0])
    return total


def switches(pid):
    total = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
            for line in f:
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    total[tid] = total.get(tid, 0) + int(line.split()[1])
    return total


def main():
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/src/veq")
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2] != "--demo" else 30.0
    extra = ["--com2", "demo"] if "--demo" in sys.argv else []
    veq = Veq(binary, extra)
    try:
        veq.wait_started()
        pid = veq.pid()
        time.sleep(2)
        cpu0, sw0, t0 = cpu_ns(pid), switches(pid), time.time()
        time.sleep(seconds)
        cpu1, sw1, t1 = cpu_ns(pid), switches(pid), time.time()
        elapsed = t1 - t0
        cpu = (cpu1 - cpu0) / 1e9
        main_tid = str(pid)
        print("idle %.1f s: CPU %.3f s = %.3f %% of one core" % (elapsed, cpu, 100 * cpu / elapsed))
        print("main thread wake-ups: %.1f per second" %
              ((sw1.get(main_tid, 0) - sw0.get(main_tid, 0)) / elapsed))
        print("all threads wake-ups: %.1f per second" %
              (sum(sw1.get(t, 0) - sw0.get(t, 0) for t in sw1) / elapsed))
    finally:
        veq.close()


if __name__ == "__main__":
    main()
