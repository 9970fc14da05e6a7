#!/usr/bin/env python3
"""A long run of the real binary on two channels at the pace of 115200-baud lines.

    python3 bench/soak.py build-release/src/veq [--minutes 30]

veq runs as in log_throughput.py (a drained pseudo-terminal of 80x25), with pseudo-terminals as
COM1 and COM2, the secondary channel on, VEQ.LOG, VEQ_BIN.LOG and --capture all on. Each channel
is fed 11,520 bytes a second (115200 baud, 8N1), paced in 10 ms steps, for the given minutes.
COM1 carries bytes below 80H, COM2 the others (both pseudo-random, from a fixed seed), so that
VEQ_BIN.LOG can be split back into the two streams. Every minute the RSS of veq is sampled.

At the end veq is quit, and the run fails unless VEQ_BIN.LOG equals both streams, VEQ.LOG holds
the right HEX line for every 16 bytes, and the capture file holds every byte of each channel in
order with non-decreasing seconds. Reported: bytes per channel, lost bytes, RSS first, last and
max, CPU seconds (all threads) per MB received, and the machine's load.
"""

import argparse
import os
import random
import shutil
import signal
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from log_throughput import (Session, check_capture, check_hex_log, cpu_ns, wait_idle,  # noqa: E402
                            wait_until, write_all)

RATE = 11520  # bytes per second of a 115200-baud line with 10 bits per character
STEP = 0.010
CAPTURE = "SOAK.CSV"


def streams(size):
    """Two pseudo-random streams: COM1 below 80H without 0A (which would end a HEX line early),
    COM2 from 80H up."""
    raw = random.Random(20261224).randbytes(size)
    low = bytes((b & 0x7F) if (b & 0x7F) != 0x0A else 0x0B for b in range(256))
    high = bytes(b | 0x80 for b in range(256))
    return raw.translate(low), raw[::-1].translate(high)


def rss_kb(pid, field="VmRSS:"):
    """The resident set now (VmRSS) or at its peak so far (VmHWM)."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field):
                return int(line.split()[1])
    return 0


def feed(masters, data, seconds, stop):
    """Writes each stream at RATE bytes a second; a step that fell behind catches up."""
    sent = [0] * len(masters)
    t0 = time.monotonic()
    step = 0
    while not stop.is_set():
        step += 1
        due = min(int(step * STEP * RATE), len(data[0]))
        for i, master in enumerate(masters):
            write_all(master, data[i][sent[i]:due])
            sent[i] = due
        if due == len(data[0]) or time.monotonic() - t0 >= seconds:
            break
        time.sleep(max(0.0, t0 + step * STEP - time.monotonic()))
    return sent


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--minutes", type=float, default=30.0)
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    seconds = args.minutes * 60
    size = int(seconds * RATE)
    data = streams(size)
    print("load at start:", open("/proc/loadavg").read().strip(), "on", os.cpu_count(), "CPUs",
          flush=True)
    session = Session(binary, com2=True, extra=("--baud", "115200", "--capture", CAPTURE))
    try:
        session.key("secondary")
        session.key("file log")
        session.key("binary log")
        wait_until(lambda: os.path.exists(session.path("VEQ_BIN.LOG")), "VEQ_BIN.LOG", 10)
        time.sleep(0.5)
        pid = session.proc.pid
        masters = [master for master, _ in session.serial]
        stop = threading.Event()
        result = {}
        feeder = threading.Thread(target=lambda: result.update(sent=feed(masters, data, seconds,
                                                                         stop)))
        cpu0, t0 = cpu_ns(pid), time.monotonic()
        feeder.start()
        rss = [rss_kb(pid)]
        print("minute 0: RSS %d kB" % rss[0], flush=True)
        while feeder.is_alive():
            feeder.join(timeout=60 - (time.monotonic() - t0) % 60)
            if feeder.is_alive():
                rss.append(rss_kb(pid))
                print("minute %d: RSS %d kB, peak %d kB, CPU %.1f s"
                      % (len(rss) - 1, rss[-1], rss_kb(pid, "VmHWM:"),
                         (cpu_ns(pid) - cpu0) / 1e9), flush=True)
        wait_idle(pid)
        cpu1, t1 = cpu_ns(pid), time.monotonic()
        rss.append(rss_kb(pid))
        peak = rss_kb(pid, "VmHWM:")
        sent = result["sent"]
        session.quit()
    except BaseException:
        session.proc.kill()
        os.kill(session.drainer, signal.SIGTERM)
        raise
    data = [stream[:n] for stream, n in zip(data, sent)]
    total = sum(sent)
    received = session.read("VEQ_BIN.LOG")
    low = bytes(b for b in received if b < 0x80)
    high = bytes(b for b in received if b >= 0x80)
    lost = sum(max(0, len(s) - len(r)) for s, r in zip(data, (low, high)))
    binlog = "equal" if [low, high] == data else "DIFFERS (%d bytes)" % len(received)
    hexlog = check_hex_log(session.read("VEQ.LOG"), received, True)
    capture = check_capture(session.path(CAPTURE), data)
    print("minutes run:        %.1f" % ((t1 - t0) / 60))
    print("bytes per channel:  %d and %d (%d in all)" % (sent[0], sent[1], total))
    print("lost bytes:         %d" % lost)
    print("VEQ_BIN.LOG:        %s" % binlog)
    print("VEQ.LOG:            %s" % hexlog)
    print("capture:            %s" % ("; ".join(capture) if capture else "every byte, in order"))
    print("RSS kB:             first %d, last %d, max %d; peak (VmHWM) %d"
          % (rss[0], rss[-1], max(rss), peak))
    print("CPU s/MB:           %.4f (%.1f s in all)" % ((cpu1 - cpu0) / 1e9 / (total / 1e6),
                                                       (cpu1 - cpu0) / 1e9))
    print("load at end:       ", open("/proc/loadavg").read().strip())
    ok = lost == 0 and binlog == "equal" and hexlog.startswith("ok") and not capture
    if ok:
        shutil.rmtree(session.workdir)
    else:
        print("files kept in", session.workdir)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
