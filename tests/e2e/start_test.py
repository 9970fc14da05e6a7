"""End-to-end: starts that cannot go on are refused with their reason; the command line; a
terminal one row short is asked to grow."""

import fcntl
import os
import select
import signal
import struct
import subprocess
import sys
import termios
import time
import unittest

from veqterm import COOKED_MODES, Veq, stty

BINARY = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/src/veq")

SCREEN_NOT_A_TERMINAL = "The screen (standard output) is not a terminal"
KEYBOARD_NOT_A_TERMINAL = "The keyboard (standard input) is not a terminal"


class Refusals(unittest.TestCase):
    def test_each_start_that_cannot_work_ends_with_its_reason_and_exit_status_2(self):
        cases = [
            # (what, redirections of veq's descriptors, TERM, prelude, the words on stderr)
            ("screen to a file", "> out.txt", None, "", SCREEN_NOT_A_TERMINAL),
            # A pipe whose reader lives on, so that the exit status is veq's own.
            ("screen to a pipe", "> fifo", None, "mkfifo fifo && (cat fifo > /dev/null &) &&",
             SCREEN_NOT_A_TERMINAL),
            ("screen closed", ">&-", None, "", SCREEN_NOT_A_TERMINAL),
            ("keyboard from /dev/null", "< /dev/null", None, "", KEYBOARD_NOT_A_TERMINAL),
            # The closed descriptor 0 is given /dev/null before anything else can take it.
            ("keyboard closed", "<&-", None, "", KEYBOARD_NOT_A_TERMINAL),
            ("TERM=dumb", "", "dumb", "",
             "veq: TERM=dumb: the terminal cannot move the cursor"),
            ("unknown TERM", "", "veq-no-such-terminal", "",
             "veq: TERM=veq-no-such-terminal: unknown terminal type"),
        ]
        for what, redirect, term, prelude, words in cases:
            with self.subTest(what):
                veq = Veq(BINARY, extra_args=["--demo"], com1="", redirect=redirect,
                          term=term or "screen-256color", prelude=prelude)
                self.addCleanup(veq.close)
                self.assertEqual(veq.wait_ended(), 2)
                self.assertIn(words, veq.stderr())
                # The terminal was not touched.
                modes = stty(veq.pane_tty)
                for mode in COOKED_MODES:
                    self.assertIn(mode, modes)
                self.assertNotIn("F10  Help", veq.text())


class OpenFailure(unittest.TestCase):
    def test_a_device_that_cannot_be_opened_is_shown_with_its_reason_and_told_at_the_end(self):
        veq = Veq(BINARY, com1="/dev/veq-no-such-tty")
        self.addCleanup(veq.close)
        veq.wait_for(lambda s: "COM1 no such file or directory: /dev/veq-no-such-tty" in s[23],
                     "the message with the reason first")
        veq.keys("Space")  # ends the message
        veq.wait_for(lambda s: "no such file" not in s[23], "the message to go")
        # The port's state stays in the frame once the message has gone.
        self.assertIn("╡ COM1 not open ╞", veq.row(1))
        veq.keys("Escape")
        veq.wait_for(lambda s: "Return to DOS? (Y/N)" in s[11], "the question")
        veq.keys("Y")
        self.assertEqual(veq.wait_ended(), 0)
        self.assertEqual(veq.stderr(),
                         "veq: COM1 no such file or directory: /dev/veq-no-such-tty\n")


class CommandLine(unittest.TestCase):
    def run_veq(self, *args):
        return subprocess.run([BINARY, *args], capture_output=True, text=True, timeout=10)

    def test_an_option_without_its_value_is_an_error_with_the_usage(self):
        cases = [(["--com1", "--demo"], "--com1"), (["--com2"], "--com2"),
                 (["--printer", "--com1", "pty"], "--printer")]
        for args, option in cases:
            with self.subTest(args=args):
                done = self.run_veq(*args)
                self.assertEqual(done.returncode, 2)
                self.assertTrue(done.stderr.startswith("veq: %s needs a value\n" % option),
                                done.stderr)
                self.assertIn("Usage: veq [DEVICE [DEVICE]] [CONFIGFILE]", done.stderr)
                self.assertEqual(done.stdout, "")

    def test_the_device_as_first_argument_is_com1(self):
        veq = Veq(BINARY, device_first=True)
        self.addCleanup(veq.close)
        veq.wait_started()
        os.write(veq.master, b"AB")
        veq.wait_for(lambda s: "41 42" in s[3], "the bytes in HEX")
        self.assertNotIn("Cannot find", veq.text())

    def test_a_device_argument_beside_com1_is_refused(self):
        done = self.run_veq("--com1", "demo", "pty")
        self.assertEqual(done.returncode, 2)
        self.assertTrue(done.stderr.startswith(
            "veq: pty: COM1 already has its device from --com1\n"), done.stderr)

    def test_version_is_one_line_without_a_trailing_space(self):
        done = self.run_veq("--version")
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stdout, "VEQ V4.05\n")


def set_size(fd, rows, columns):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))


class GrowingTerminal(unittest.TestCase):
    """A terminal emulator that takes the window-size request, as xterm does."""

    def test_an_80x23_terminal_is_asked_to_grow_and_no_request_is_shown(self):
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        set_size(slave, 23, 80)

        def own_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        env = dict(os.environ, TERM="xterm-256color")
        veq = subprocess.Popen([BINARY, "--demo"], stdin=slave, stdout=slave, stderr=slave,
                               env=env, preexec_fn=own_terminal, cwd="/tmp")
        os.close(slave)
        self.addCleanup(lambda: veq.poll() is not None or veq.kill())
        shown = b""
        grown = False
        deadline = time.time() + 10
        while time.time() < deadline and b"F10  Help" not in shown:
            ready, _, _ = select.select([master], [], [], 0.1)
            if not ready:
                continue
            try:
                shown += os.read(master, 65536)
            except OSError:
                break
            if not grown and b"\x1b[8;24;80t" in shown:
                set_size(master, 24, 80)
                grown = True
        self.assertTrue(grown, "veq did not ask the terminal to grow")
        self.assertIn(b"F10  Help", shown)
        self.assertNotIn(b"Please enlarge", shown)
        veq.send_signal(signal.SIGTERM)
        # Keep draining, so that the analyzer's last output never blocks on a full pty.
        deadline = time.time() + 10
        while veq.poll() is None and time.time() < deadline:
            ready, _, _ = select.select([master], [], [], 0.1)
            if ready:
                try:
                    os.read(master, 65536)
                except OSError:
                    break
        self.assertEqual(veq.wait(timeout=10), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
