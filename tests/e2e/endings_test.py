"""End-to-end: every way out of the analyzer ends it and gives the user's terminal and the serial
device back as they were."""

import os
import signal
import subprocess
import sys
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

from veqterm import BEFORE, COOKED_MODES, Veq, started, stty, stty_saved

BINARY = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/src/veq")

# The real-time signal the modem watcher wakes itself with, and the first free one.
WATCHER_SIGNAL = signal.SIGRTMIN + 4

# How the analyzer is ended: None is the user's own way, Esc and Y.
ENDINGS = [
    ("Esc Y", None),
    ("SIGTERM", signal.SIGTERM),
    ("SIGHUP", signal.SIGHUP),
    ("SIGINT", signal.SIGINT),
    ("SIGQUIT", signal.SIGQUIT),
    ("SIGUSR1", signal.SIGUSR1),
    ("SIGUSR2", signal.SIGUSR2),
    ("SIGALRM", signal.SIGALRM),
    ("SIGVTALRM", signal.SIGVTALRM),
    ("SIGPROF", signal.SIGPROF),
    ("SIGXCPU", signal.SIGXCPU),
    ("SIGPWR", signal.SIGPWR),
    ("SIGRTMIN", signal.SIGRTMIN),
    ("watcher's SIGRTMIN+4", WATCHER_SIGNAL),
]
PLACES = ("main screen", "dialog")


def process_ended(pid):
    """True once pid is gone or a zombie (its parent may be gone too and nobody reaps it)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def wait_process_ended(pid, timeout=10):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if process_ended(pid):
            return True
        time.sleep(0.02)
    return False


def run_ending(ending, place):
    """Ends one analyzer in one way; returns what the user finds afterwards."""
    name, signo = ending
    veq = Veq(BINARY)
    try:
        veq.wait_started()
        if place == "dialog":
            veq.keys("Escape")
            veq.wait_for(lambda s: "Return to DOS? (Y/N)" in s[11], "the question")
        if signo is None:
            if place == "main screen":
                veq.keys("Escape")
                veq.wait_for(lambda s: "Return to DOS? (Y/N)" in s[11], "the question")
            veq.keys("Y")
        else:
            os.kill(veq.pid(), signo)
        status = veq.wait_ended()
    except AssertionError as error:
        # An analyzer that did not end, or ended without its screen: the case fails on its own.
        return {"error": str(error)}
    else:
        return {
            "status": status,
            "screen": veq.text(),
            "modes": stty(veq.pane_tty),
            "device": stty_saved(veq.slave_path) == veq.device_before,
        }
    finally:
        veq.close()


class Endings(unittest.TestCase):
    def test_every_ending_from_the_main_screen_and_from_a_dialog(self):
        # Esc Y ends from the question's own dialog; every signal from both places.
        cases = [(e, p) for e in ENDINGS for p in PLACES if e[1] is not None or p == PLACES[0]]
        with ThreadPoolExecutor(max_workers=8) as pool:
            results = list(pool.map(lambda c: run_ending(*c), cases))
        for (ending, place), found in zip(cases, results):
            with self.subTest(ending=ending[0], place=place):
                self.assertNotIn("error", found, found.get("error"))
                self.assertEqual(found["status"], 0)
                # The user's own screen is back, the analyzer's is gone.
                self.assertIn(BEFORE, found["screen"])
                self.assertNotIn("F10  Help", found["screen"])
                for mode in COOKED_MODES:
                    self.assertIn(mode, found["modes"])
                self.assertTrue(found["device"], "the device's settings were not put back")


class HeldBreakKey(unittest.TestCase):
    def test_sigterm_does_not_wait_behind_the_repeats_of_a_held_alt_k(self):
        veq = started(self, BINARY)
        # Alt K held down for two seconds: 60 repeats, each asking for half a second of break
        # and idle line. Only the break under way may delay the end.
        veq.keys(*["M-k"] * 60)
        os.kill(veq.pid(), signal.SIGTERM)
        self.assertEqual(veq.exit_status(timeout=5), 0)


class BrokenPipe(unittest.TestCase):
    def test_sigpipe_does_not_end_the_analyzer(self):
        # A printer command that ended makes a write fail; it must not kill the analyzer.
        veq = started(self, BINARY)
        os.kill(veq.pid(), signal.SIGPIPE)
        # The clock goes on twice: the signal has long been delivered, and the analyzer runs.
        for _ in range(2):
            shown = veq.row(24)[57:65]
            veq.wait_for(lambda s: s[23][57:65] != shown, "the clock to go on")
        self.assertFalse(process_ended(veq.pid()))
        veq.keys("Escape")
        veq.wait_for(lambda s: "Return to DOS? (Y/N)" in s[11], "the question")
        veq.keys("Y")
        self.assertEqual(veq.wait_ended(), 0)


class FatalSignals(unittest.TestCase):
    def test_fatal_signals_show_the_error_screen_and_put_terminal_and_device_back(self):
        for signo, code in ((signal.SIGSEGV, 216), (signal.SIGABRT, 217)):
            with self.subTest(signal=signo):
                veq = started(self, BINARY)
                os.kill(veq.pid(), signo)
                self.assertEqual(veq.wait_ended(), code)
                text = veq.text()
                self.assertIn("A problem has been discovered which VEQ cannot handle", text)
                self.assertIn("VEQ version: V4.05", text)
                self.assertIn("Error code:  %d" % code, text)
                self.assertIn(" Reboot the computer before attempting to use it again", text)
                modes = stty(veq.pane_tty)
                for mode in COOKED_MODES:
                    self.assertIn(mode, modes)
                self.assertEqual(stty_saved(veq.slave_path), veq.device_before)


class RunTimeError(unittest.TestCase):
    def test_a_reader_thread_that_cannot_start_ends_in_error_203_with_the_reason(self):
        # Each thread's stack is as large as the stack limit: 4 GB cannot be had under an address
        # space of 2 GB, so the port's reader thread fails to start, and nothing else does.
        veq = Veq(BINARY, prelude="ulimit -s 4000000 && ulimit -v 2000000 &&")
        self.addCleanup(veq.close)
        self.assertEqual(veq.wait_ended(), 203)
        text = veq.text()
        self.assertIn("Error code:  203 --- Heap overflow error - Not enough memory installed",
                      text)
        self.assertIn(" Reboot the computer before attempting to use it again", text)
        self.assertIn("veq: run-time error 203: ", veq.stderr())
        modes = stty(veq.pane_tty)
        for mode in COOKED_MODES:
            self.assertIn(mode, modes)


class StoppedAndContinued(unittest.TestCase):
    def test_after_a_stop_from_outside_and_fg_the_keys_work_again(self):
        # The pane's process group has no job control, so the kernel drops SIGTTIN and SIGTTOU
        # there; SIGSTOP stops it the same way, and the continuing is what is tried.
        veq = started(self, BINARY)
        pid = veq.pid()
        # Twice: each continuing takes the terminal back again.
        for _ in range(2):
            os.kill(pid, signal.SIGSTOP)
            deadline = time.time() + 5
            while not self.stopped(pid) and time.time() < deadline:
                time.sleep(0.02)
            self.assertTrue(self.stopped(pid), "the signal did not stop the analyzer")
            # The shell takes the terminal back in its own modes while the job is stopped.
            subprocess.run(["stty", "-F", veq.pane_tty, "sane"], check=True)
            os.kill(pid, signal.SIGCONT)
            deadline = time.time() + 5
            while "-icanon" not in stty(veq.pane_tty) and time.time() < deadline:
                time.sleep(0.02)
            veq.keys("Escape")
            veq.wait_for(lambda s: "Return to DOS? (Y/N)" in s[11], "the question")
            veq.keys("n")
            veq.wait_for(lambda s: "Return to DOS? (Y/N)" not in s[11], "the question gone")
        veq.keys("Escape")
        veq.wait_for(lambda s: "Return to DOS? (Y/N)" in s[11], "the question")
        veq.keys("Y")
        self.assertEqual(veq.wait_ended(), 0)

    @staticmethod
    def stopped(pid):
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "T"


class ClosedWindow(unittest.TestCase):
    """The terminal goes away under the analyzer, as when its window or tmux pane is closed."""

    def closes(self, prelude):
        veq = Veq(BINARY, prelude=prelude)
        self.addCleanup(veq.close)
        pid = veq.pid()
        # Whatever happens, do not leave an analyzer behind.
        self.addCleanup(lambda: process_ended(pid) or os.kill(pid, signal.SIGKILL))
        veq.wait_started()
        veq.close()
        self.assertTrue(wait_process_ended(pid), "veq still runs after its terminal has gone")

    def test_closing_the_pane_ends_the_analyzer(self):
        self.closes("")

    def test_closing_the_pane_ends_it_also_when_sighup_is_ignored(self):
        # As under nohup or a shell that ignores SIGHUP: the hang-up of the terminal itself must
        # end the analyzer, or it runs on for ever with its devices locked.
        self.closes("trap '' HUP;")


if __name__ == "__main__":
    unittest.main(verbosity=2)
