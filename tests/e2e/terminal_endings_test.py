"""End-to-end: every way out of the analyzer ends it and leaves the user's terminal usable."""

import os
import shlex
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from veqterm import Veq, tmux

BINARY = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/src/veq")


def process_ended(pid):
    """True once pid is gone or a zombie (its parent may be gone too and nobody reaps it)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def wait_ended(pid, timeout=10):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if process_ended(pid):
            return True
        time.sleep(0.05)
    return False


class ClosedWindow(unittest.TestCase):
    """The terminal goes away under the analyzer, as when its window or tmux pane is closed."""

    def start(self, prelude):
        workdir = tempfile.mkdtemp(prefix="veq-e2e-")
        pid_file = os.path.join(workdir, "pid")
        session = "veqend%d" % os.getpid()
        # The pane's own process is a shell that waits for the analyzer, as a login shell does;
        # tmux signals only that process when the pane goes.
        inner = "echo $$ > %s; exec %s --com1 pty" % (shlex.quote(pid_file), shlex.quote(BINARY))
        command = "%s sh -c %s; true" % (prelude, shlex.quote(inner))
        tmux("kill-session", "-t", session, check=False)
        tmux("new-session", "-d", "-s", session, "-x", "80", "-y", "25", "-c", workdir,
             "env TERM=screen-256color sh -c %s" % shlex.quote(command))
        self.addCleanup(tmux, "kill-session", "-t", session, check=False)
        deadline = time.time() + 5
        pid = None
        while pid is None and time.time() < deadline:
            try:
                with open(pid_file) as f:
                    pid = int(f.read())
            except (OSError, ValueError):
                time.sleep(0.05)
        self.assertIsNotNone(pid, "veq did not start")
        # Whatever happens, do not leave an analyzer behind.
        self.addCleanup(lambda: process_ended(pid) or os.kill(pid, signal.SIGKILL))
        deadline = time.time() + 10
        while time.time() < deadline:
            screen = tmux("capture-pane", "-p", "-t", session).stdout
            if "F10  Help" in screen:
                break
            time.sleep(0.05)
        return session, pid

    def test_closing_the_pane_ends_the_analyzer(self):
        session, pid = self.start("")
        tmux("kill-session", "-t", session)
        self.assertTrue(wait_ended(pid), "veq still runs after its terminal has gone")

    def test_closing_the_pane_ends_it_also_when_sighup_is_ignored(self):
        # As under nohup or a shell that ignores SIGHUP: the hang-up of the terminal itself must
        # end the analyzer, or it runs on for ever with its devices locked.
        session, pid = self.start("trap '' HUP;")
        tmux("kill-session", "-t", session)
        self.assertTrue(wait_ended(pid), "veq still runs after its terminal has gone")


class EndingSignals(unittest.TestCase):
    def ends_cleanly_on(self, signo):
        veq = Veq(BINARY)
        self.addCleanup(veq.close)
        veq.wait_started()
        pane_tty = tmux("display-message", "-p", "-t", veq.session, "#{pane_tty}").stdout.strip()
        os.kill(veq.pid(), signo)
        self.assertEqual(veq.exit_status(), 0)
        veq.wait_for(lambda s: "VEQ-ENDED" in "\n".join(s), "the shell's screen")
        self.assertNotIn("F10  Help", "\n".join(veq.screen()))
        modes = subprocess.run(["stty", "-F", pane_tty, "-a"], capture_output=True,
                               text=True).stdout.split()
        for mode in ("icanon", "echo", "isig", "icrnl", "opost"):
            self.assertIn(mode, modes)

    def test_sigint_ends_as_a_confirmed_quit(self):
        self.ends_cleanly_on(signal.SIGINT)

    def test_sigquit_ends_as_a_confirmed_quit(self):
        self.ends_cleanly_on(signal.SIGQUIT)


if __name__ == "__main__":
    unittest.main(verbosity=2)
