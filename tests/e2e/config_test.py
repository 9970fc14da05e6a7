"""End-to-end: configuration files saved and read by the real binary."""

import os
import shutil
import sys
import tempfile
import unittest

from veqterm import started

BINARY = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/src/veq")
RECORD = 21035


class ConfigFiles(unittest.TestCase):
    def test_saved_with_alt_f2_and_read_back_with_alt_f1(self):
        veq = started(self, BINARY)
        saved = os.path.join(veq.workdir, "CONFIG.VEQ")
        # F12 then a key is Alt with that key.
        veq.keys("F12", "F2")
        veq.wait_for(lambda s: "Save configuration in: CONFIG.VEQ" in s[23], "the prompt")
        veq.keys("Enter")
        veq.wait_for(lambda s: os.path.exists(saved) and os.path.getsize(saved) == RECORD,
                     "the file")
        with open(saved, "rb") as f:
            self.assertEqual(f.read(7), b"\x06V4.05 ")
        veq.keys("F12", "t")
        veq.wait_for(lambda s: s[1][73] == "T", "the time stamps on")
        veq.keys("F12", "F1")
        veq.wait_for(lambda s: "Read config file: CONFIG.VEQ" in s[23], "the prompt")
        veq.keys("Enter")
        veq.wait_for(lambda s: s[1][73] == " ", "the time stamps off as saved")
        # Saving again asks first; anything but Y keeps the file.
        os.utime(saved, (0, 0))
        veq.keys("F12", "F2")
        veq.wait_for(lambda s: "Save configuration in: CONFIG.VEQ" in s[23], "the prompt")
        veq.keys("Enter")
        veq.wait_for(lambda s: "File exists, overwrite (Y/N) ? " in s[23], "the question")
        veq.keys("n")
        veq.wait_for(lambda s: "File exists" not in s[23], "the question to go")
        self.assertEqual(os.path.getmtime(saved), 0)

    def test_a_name_given_is_found_in_any_case(self):
        folder = tempfile.mkdtemp(prefix="veq-e2e-config-")
        self.addCleanup(shutil.rmtree, folder)
        record = bytearray(RECORD)
        record[0:7] = b"\x06V4.05 "
        record[0x09:0x0F] = bytes([20, 11, 14, 16, 0x0A, 3])  # 19200 8N1
        for n in range(76):
            record[0x10 + 276 * n + 260:0x10 + 276 * n + 262] = b"\x01\xff"
        record[0x5201] = 1
        record[0x5203] = 1
        record[0x0126] = 10
        record[0x520E] = 1  # time stamps
        with open(os.path.join(folder, "lab.veq"), "wb") as f:
            f.write(record)
        veq = started(self, BINARY, extra_args=[os.path.join(folder, "LAB.VEQ")])
        veq.wait_for(lambda s: s[23][2:11] == "COM1 19K2", "the line of the file")
        self.assertEqual(veq.row(2)[73], "T")


if __name__ == "__main__":
    unittest.main()
