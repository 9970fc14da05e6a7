"""End-to-end: cmake --install puts the program and its manual page in place."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

BINARY = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/src/veq")
# The binary is build/src/veq: the build tree is two levels up.
BUILD = os.path.dirname(os.path.dirname(BINARY))


class Install(unittest.TestCase):
    def test_program_and_manual_page_are_installed(self):
        prefix = tempfile.mkdtemp(prefix="veq-install-")
        self.addCleanup(shutil.rmtree, prefix, True)
        subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True,
                       capture_output=True)
        self.assertTrue(os.access(os.path.join(prefix, "bin", "veq"), os.X_OK))
        # Wireshark's extcap folder under the prefix holds a relative link to the program.
        extcap = [os.path.join(root, "veq") for root, _, names in os.walk(prefix)
                  if root.endswith(os.path.join("wireshark", "extcap")) and "veq" in names]
        self.assertEqual(len(extcap), 1, extcap)
        self.assertFalse(os.path.isabs(os.readlink(extcap[0])))
        version = subprocess.run([extcap[0], "--version"], capture_output=True, text=True)
        self.assertEqual(version.stdout, "VEQ V4.05\n")
        page = os.path.join(prefix, "share", "man", "man1", "veq.1")
        with open(page) as f:
            text = f.read()
        for section in ("SYNOPSIS", "OPTIONS", "DEVICES", "KEYS", "FILES", "EXIT STATUS",
                        "EXAMPLES"):
            self.assertIn(".SH " + section, text)
        if shutil.which("groff"):
            formatted = subprocess.run(["groff", "-man", "-ww", "-z", "-Tutf8", page],
                                       capture_output=True, text=True,
                                       env=dict(os.environ, LC_ALL="C.UTF-8"))
            self.assertEqual(formatted.returncode, 0)
            self.assertEqual(formatted.stderr, "")
            # The examples stand as typed: not filled, no path broken by a hyphen.
            shown = subprocess.run(["groff", "-man", "-Tascii", "-P-cbou", page],
                                   capture_output=True, text=True, check=True).stdout
            for command in ("veq /dev/ttyUSB0 --baud 115200",
                            "veq /dev/serial/by-id/usb-A /dev/serial/by-id/usb-B --line 7E1",
                            "veq rfc2217:plc-gw:2000 --baud 19200 --line 8E1 --gap auto"):
                self.assertRegex(shown, r"\n +" + re.escape(command) + r"\n")


if __name__ == "__main__":
    unittest.main()
