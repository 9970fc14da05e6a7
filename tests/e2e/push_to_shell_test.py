"""End-to-end: F9 hands the terminal to the user's shell, pager and script, and takes it back."""

import os
import signal
import sys
import time
import unittest

from veqterm import COOKED_MODES, started, stty, tmux

BINARY = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/src/veq")

PROMPT = "SHELL> "


def alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except OSError:
        return False


class PushToShell(unittest.TestCase):
    def start(self, prelude=""):
        # A plain shell with a prompt of its own, whatever the user's settings are.
        self.veq = started(self, BINARY,
                           prelude="export SHELL=/bin/sh PS1='%s' ENV=; %s" % (PROMPT, prelude))
        self.pid = self.veq.pid()

    def open_menu(self):
        self.veq.keys("F9")
        self.veq.wait_for(lambda s: "PUSH TO DOS" in s[4], "the push menu")

    def normal_screen(self):
        """What the programs left on the terminal's normal screen, also while VEQ shows its own."""
        shown = tmux("capture-pane", "-p", "-a", "-t", self.veq.session, check=False)
        return shown.stdout if shown.returncode == 0 else self.veq.text()

    def test_shell_gets_ctrl_c_for_its_own_and_the_data_of_meanwhile_shows_after(self):
        self.start()
        self.open_menu()
        self.assertIn("F1  - Go to the shell /bin/sh, return by typing exit", self.veq.row(7))
        self.veq.keys("F1")
        self.veq.wait_for(lambda s: s[0] == "type exit to return to VEQ" and s[1] == PROMPT.strip(),
                          "the shell's prompt on a cleared screen")
        os.write(self.veq.master, b"MEANWHILE")
        self.veq.keys("echo from-the-shell", "Enter")
        self.veq.wait_for(lambda s: "from-the-shell" in s, "the command's output")
        self.veq.keys("sleep 30", "Enter")
        self.veq.wait_for(lambda s: s[3] == PROMPT + "sleep 30", "the sleep")
        self.veq.keys("C-c")
        self.veq.wait_for(lambda s: s[-1] == PROMPT.strip() or PROMPT.strip() in s[4:6],
                          "the prompt after the interrupted sleep")
        self.assertTrue(alive(self.pid), "Ctrl-C reached VEQ")
        # The shell ends with the status of the interrupted sleep: shown until Enter.
        self.veq.keys("exit", "Enter")
        self.veq.wait_for(lambda s: any("[exit 130] press Enter to return to VEQ" in r for r in s),
                          "the exit status")
        self.veq.keys("Enter")
        self.veq.wait_for(lambda s: "PUSH TO DOS" in s[4], "the menu again")
        self.veq.keys("Escape")
        self.veq.wait_for(lambda s: "MEANWHILE" in "\n".join(s[3:22]),
                          "the data received while away")
        self.veq.keys("Escape")
        self.veq.wait_for(lambda s: "Return to DOS?" in s[11], "the question")
        self.veq.keys("y")
        self.assertEqual(self.veq.wait_ended(), 0)

    def test_a_size_change_while_away_is_followed(self):
        self.start()
        self.open_menu()
        self.veq.keys("F1")
        self.veq.wait_for(lambda s: s[1] == PROMPT.strip(), "the shell")
        self.veq.resize(100, 30)
        self.veq.wait_for(lambda s: len(s) >= 30, "the larger window")
        self.veq.keys("exit", "Enter")
        self.veq.wait_for(lambda s: "PUSH TO DOS" in s[4] and s[24][:79] == "╚" + "═" * 54 + "╩"
                          + "═" * 10 + "╩" + "═" * 11 + "╝", "the whole screen drawn again")
        top = self.veq.row(1)
        self.assertEqual((top[0], top[78]), ("╔", "╗"))
        self.assertIn("╡ COM1 " + self.veq.slave_path + " ╞", top)

    def test_pager_sees_every_line_logged_before_it(self):
        self.start("export PAGER=cat;")
        self.veq.keys("M-l")
        self.veq.wait_for(lambda s: s[1][74] == "L", "the file log on")
        os.write(self.veq.master, b"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345")
        self.veq.wait_for(lambda s: "QRSTUVWXYZ012345" in s[4], "the data on the screen")
        self.open_menu()
        self.assertIn("F2  - Browse VEQ.LOG with cat", self.veq.row(8))
        self.veq.keys("F2")
        self.veq.wait_for(lambda s: "ABCDEFGHIJKLMNOP" in self.normal_screen(), "cat's output")
        shown = self.normal_screen()
        self.assertIn("QRSTUVWXYZ012345", shown)
        self.assertIn("STARTED", shown)
        # cat ended well: straight back to the menu, and logging goes on into the file.
        self.veq.wait_for(lambda s: "PUSH TO DOS" in s[4], "the menu again")
        self.veq.keys("Escape")
        os.write(self.veq.master, b"after the pager, 16")
        self.veq.wait_for(lambda s: "after the pager," in "\n".join(s[3:22]), "the new data")
        self.veq.keys("M-l")
        self.veq.wait_for(lambda s: s[1][74] == " ", "the file log off")
        with open(os.path.join(self.veq.workdir, "VEQ.LOG"), "rb") as f:
            log = f.read()
        self.assertIn(b"ABCDEFGHIJKLMNOP", log)
        self.assertIn(b"after the pager,", log)

    def test_ctrl_z_in_the_pager_does_not_hang_veq(self):
        self.start("export PAGER=./pager.sh;")
        with open(os.path.join(self.veq.workdir, "pager.sh"), "w") as f:
            f.write('#!/bin/sh\necho "PAGER-WAITING on $1"\nread answer\n'
                    'echo "$answer" > answer.txt\n')
        os.chmod(os.path.join(self.veq.workdir, "pager.sh"), 0o755)
        self.open_menu()
        self.veq.keys("F2")
        self.veq.wait_for(lambda s: s[0] == "PAGER-WAITING on VEQ.LOG", "the pager")
        self.veq.keys("C-z")
        # Stopped, given the terminal and continued: it still reads what is typed.
        self.veq.keys("bye", "Enter")
        self.veq.wait_for(lambda s: "PUSH TO DOS" in s[4], "the menu again")
        with open(os.path.join(self.veq.workdir, "answer.txt")) as f:
            self.assertEqual(f.read(), "bye\n")
        self.assertTrue(alive(self.pid))

    def test_own_script_that_fails_leaves_its_status_until_enter(self):
        self.start('export XDG_CONFIG_HOME="$PWD/cfg";')
        script = os.path.join(self.veq.workdir, "cfg", "veq", "veqp2dos.sh")
        os.makedirs(os.path.dirname(script))
        with open(script, "w") as f:
            f.write("echo SCRIPT-RAN\nexit 3\n")
        self.open_menu()
        self.assertIn("F9  - Call " + script, self.veq.text())
        self.veq.keys("F9")
        self.veq.wait_for(lambda s: s[0] == "SCRIPT-RAN" and
                          "[exit 3] press Enter to return to VEQ" in "\n".join(s),
                          "the script's output and status")
        self.veq.keys("Enter")
        self.veq.wait_for(lambda s: "PUSH TO DOS" in s[4], "the menu again")

    def test_a_quit_signal_ends_veq_and_the_program_it_runs_at_once(self):
        # While the shell runs and while its failed status waits for Enter.
        for place in ("the shell", "the status"):
            with self.subTest(place=place):
                self.start()
                self.open_menu()
                self.veq.keys("F1")
                self.veq.wait_for(lambda s: s[1] == PROMPT.strip(), "the shell")
                shell = self.shell_pid()
                if place == "the status":
                    self.veq.keys("exit 4", "Enter")
                    self.veq.wait_for(lambda s: any("[exit 4] press Enter" in r for r in s),
                                      "the exit status")
                sent = time.time()
                os.kill(self.pid, signal.SIGTERM)
                self.assertEqual(self.veq.exit_status(timeout=5), 0)
                self.assertLess(time.time() - sent, 1.0)
                self.assertFalse(alive(shell), "the shell outlived VEQ")
                modes = stty(self.veq.pane_tty)
                for mode in COOKED_MODES:
                    self.assertIn(mode, modes)

    def shell_pid(self):
        """The shell VEQ started: its only child."""
        with open("/proc/%d/task/%d/children" % (self.pid, self.pid)) as f:
            return int(f.read().split()[0])


if __name__ == "__main__":
    unittest.main()
