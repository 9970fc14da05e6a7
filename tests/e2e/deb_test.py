"""End-to-end: cpack makes a Debian package of the program, its manual page and the extcap link,
with its library dependencies, and the program runs from the package's files."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

BINARY = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/src/veq")
# The binary is build/src/veq: the build tree is two levels up.
BUILD = os.path.dirname(os.path.dirname(BINARY))


@unittest.skipUnless(shutil.which("dpkg-deb") and shutil.which("dpkg-shlibdeps"),
                     "the Debian package tools are not installed")
class DebianPackage(unittest.TestCase):
    def test_the_package_installs_into_a_scratch_root_and_runs(self):
        out = tempfile.mkdtemp(prefix="veq-deb-")
        self.addCleanup(shutil.rmtree, out, True)
        done = subprocess.run(["cpack", "-G", "DEB", "-B", out], cwd=BUILD, capture_output=True,
                              text=True, timeout=240)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        packages = [name for name in os.listdir(out) if name.endswith(".deb")]
        arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                              check=True).stdout.strip()
        self.assertEqual(packages, ["veq_4.05_%s.deb" % arch])
        package = os.path.join(out, packages[0])

        depends = subprocess.run(["dpkg-deb", "-f", package, "Depends"], capture_output=True,
                                 text=True, check=True).stdout
        for library in ("libc6", "libncursesw6", "libudev1", "libstdc++6"):
            self.assertIn(library, depends)

        root = os.path.join(out, "root")
        subprocess.run(["dpkg", "-x", package, root], check=True)
        version = subprocess.run([os.path.join(root, "usr", "bin", "veq"), "--version"],
                                 capture_output=True, text=True, timeout=10)
        self.assertEqual(version.stdout, "VEQ V4.05\n")
        self.assertTrue(os.path.isfile(os.path.join(root, "usr", "share", "man", "man1",
                                                    "veq.1")))
        links = [os.path.join(folder, "veq") for folder, _, names in os.walk(root)
                 if folder.endswith(os.path.join("wireshark", "extcap")) and "veq" in names]
        self.assertEqual(len(links), 1, links)
        self.assertTrue(links[0].startswith(os.path.join(root, "usr", "lib")))
        self.assertEqual(os.path.realpath(links[0]),
                         os.path.realpath(os.path.join(root, "usr", "bin", "veq")))


if __name__ == "__main__":
    unittest.main()
