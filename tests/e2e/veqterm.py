"""Runs the real veq binary in a detached tmux pane of 80x25 with a pseudo-terminal as COM1."""

import os
import re
import shlex
import subprocess
import tempfile
import time


def tmux(*args, check=True):
    return subprocess.run(["tmux", *args], check=check, capture_output=True, text=True)


class Veq:
    def __init__(self, binary, extra_args=(), columns=80, rows=25, com1=None):
        self.workdir = tempfile.mkdtemp(prefix="veq-e2e-")
        self.master, slave = os.openpty()
        # The analyzer opens the slave by its path, as a user would a USB adapter.
        self.slave_path = os.ttyname(slave)
        os.close(slave)
        self.session = "veq%d" % os.getpid()
        self.status_file = os.path.join(self.workdir, "status")
        self.pid_file = os.path.join(self.workdir, "pid")
        command = "echo $$ > %s; exec %s --com1 %s %s" % (
            shlex.quote(self.pid_file), shlex.quote(binary), shlex.quote(com1 or self.slave_path),
            " ".join(shlex.quote(a) for a in extra_args))
        # The pane's shell records the exit status, then waits so the pane can still be read.
        shell = "sh -c %s; echo $? > %s; echo VEQ-ENDED; sleep 60" % (
            shlex.quote(command), shlex.quote(self.status_file))
        tmux("kill-session", "-t", self.session, check=False)
        tmux("new-session", "-d", "-s", self.session, "-x", str(columns), "-y", str(rows),
             "-c", self.workdir, "env TERM=screen-256color " + shell)
        tmux("set-option", "-t", self.session, "status", "off")
        tmux("resize-window", "-t", self.session, "-x", str(columns), "-y", str(rows), check=False)

    def pid(self):
        deadline = time.time() + 5
        while time.time() < deadline:
            try:
                with open(self.pid_file) as f:
                    return int(f.read())
            except (OSError, ValueError):
                time.sleep(0.05)
        raise AssertionError("veq did not start")

    def screen(self):
        return tmux("capture-pane", "-p", "-t", self.session).stdout.split("\n")

    def row(self, number):
        rows = self.screen()
        return rows[number - 1] if number - 1 < len(rows) else ""

    def wait_for(self, predicate, what, timeout=10):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if predicate(self.screen()):
                return
            time.sleep(0.05)
        raise AssertionError("timed out waiting for %s; screen:\n%s" % (what, "\n".join(self.screen())))

    def wait_started(self):
        self.wait_for(lambda s: len(s) > 24 and "F10  Help" in s[23], "the main screen")

    def keys(self, *keys):
        tmux("send-keys", "-t", self.session, *keys)

    def exit_status(self, timeout=10):
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                with open(self.status_file) as f:
                    text = f.read().strip()
                if text:
                    return int(text)
            except OSError:
                pass
            time.sleep(0.05)
        raise AssertionError("veq did not end; screen:\n%s" % "\n".join(self.screen()))

    def close(self):
        tmux("kill-session", "-t", self.session, check=False)
        os.close(self.master)


CLOCK = re.compile(r"\d\d:\d\d:\d\d")
