"""End-to-end: a log write that fails stops the analyzer with the disk-full messages."""

import os
import shutil
import stat
import sys
import tempfile
import time
import unittest

from veqterm import Veq

BINARY = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/src/veq")

MESSAGE = "Disken är full"
FAREWELL = "DISKEN FULL --- VEQ NEDSTÄNGD"


class DiskFull(unittest.TestCase):
    def start(self, binary=BINARY):
        veq = Veq(binary)
        self.addCleanup(veq.close)
        veq.wait_started()
        return veq

    def wait_for_the_stop(self, veq):
        # The message stands on the status line until it times out (about 3.9 s).
        veq.wait_for(lambda s: len(s) > 23 and MESSAGE in s[23], "the message")
        self.assertEqual(veq.exit_status(timeout=15), 1)
        veq.wait_for(lambda s: "VEQ-ENDED" in "\n".join(s), "the shell's screen")
        text = "\n".join(veq.screen())
        self.assertIn(FAREWELL, text)
        self.assertNotIn("F10  Help", text)

    def test_veq_log_linked_to_dev_full(self):
        veq = self.start()
        os.symlink("/dev/full", os.path.join(veq.workdir, "VEQ.LOG"))
        veq.keys("M-l")
        self.wait_for_the_stop(veq)

    def test_binary_log_keeps_every_byte_before_the_failure(self):
        # A file size limit of 2 KiB stands for a disk that is full after 2048 bytes: the write
        # that passes it fails with EFBIG (and raises SIGXFSZ, which must neither kill nor quit).
        wrapper_dir = tempfile.mkdtemp(prefix="veq-e2e-limit-")
        self.addCleanup(shutil.rmtree, wrapper_dir, ignore_errors=True)
        wrapper = os.path.join(wrapper_dir, "veq-limited")
        with open(wrapper, "w") as f:
            f.write("#!/bin/bash\nulimit -f 2\nexec %s \"$@\"\n" % BINARY)
        os.chmod(wrapper, stat.S_IRWXU)
        veq = self.start(wrapper)
        veq.keys("M-b")
        path = os.path.join(veq.workdir, "VEQ_BIN.LOG")
        deadline = time.time() + 10
        while not os.path.exists(path) and time.time() < deadline:
            time.sleep(0.05)
        data = bytes((i * 7 + 3) % 256 for i in range(6000))
        for start in range(0, len(data), 500):
            os.write(veq.master, data[start:start + 500])
            time.sleep(0.02)
        self.wait_for_the_stop(veq)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), data[:2048])


if __name__ == "__main__":
    unittest.main(verbosity=2)
