"""End-to-end: --capture records every event with its time."""

import os
import sys
import time
import tty
import unittest

from veqterm import Veq

BINARY = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/src/veq")

HEADER = "wall_time,seconds,channel,byte,line_errors,cts,dsr,ri,dcd,kind"


class Capture(unittest.TestCase):
    def start(self):
        veq = Veq(BINARY, extra_args=["--capture", "run.csv", "--baud", "115200"])
        self.addCleanup(veq.close)
        tty.setraw(veq.master)
        veq.wait_started()
        return veq, os.path.join(veq.workdir, "run.csv")

    def rows(self, path, count, timeout=60):
        """The data lines, once count of them are there (the file is flushed every 20 ms)."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            with open(path, newline="") as f:
                lines = f.read().split("\r\n")
            if len(lines) >= count + 2:
                break
            time.sleep(0.05)
        self.assertEqual(lines[0], HEADER)
        return [line.split(",") for line in lines[1:-1]]

    def test_gaps_of_a_10_ms_stream_as_they_were_sent(self):
        # How closely the gaps follow the writes depends on how soon the reader is woken, which
        # a loaded machine delays now and then: the typical gap is held to a tenth of a
        # millisecond here, the share within it is measured by bench/capture_gaps.py.
        veq, path = self.start()
        sent = []
        next_at = time.perf_counter()
        for n in range(300):
            next_at += 0.010
            # Asleep, not spinning: the analyzer's reader must not wait for the processor.
            time.sleep(max(0.0, next_at - time.perf_counter()))
            sent.append(time.perf_counter())
            os.write(veq.master, bytes([n % 256]))
        rows = self.rows(path, 300)
        self.assertEqual([int(r[3], 16) for r in rows], [n % 256 for n in range(300)])
        recorded = [float(r[1]) for r in rows]
        errors = sorted(abs((recorded[i] - recorded[i - 1]) - (sent[i] - sent[i - 1]))
                        for i in range(1, len(sent)))
        self.assertLessEqual(errors[len(errors) // 2], 0.0001, "median error")
        self.assertTrue(all(b > a for a, b in zip(recorded, recorded[1:])), "times increase")

    def test_every_byte_of_a_fast_stream_in_order(self):
        veq, path = self.start()
        total = 1_000_000
        data = bytes((i * 7 + i // 256) % 256 for i in range(total))
        view = memoryview(data)
        while view:
            n = os.write(veq.master, view[:65536])
            view = view[n:]
        rows = self.rows(path, total, timeout=120)
        self.assertEqual(len(rows), total)
        self.assertTrue(bytes(int(r[3], 16) for r in rows) == data, "the bytes in order")
        self.assertTrue(all(r[2] == "P" and r[9] == "char" for r in rows))


if __name__ == "__main__":
    unittest.main()
