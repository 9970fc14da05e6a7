"""Runs the real veq binary in a detached tmux pane with a pseudo-terminal as COM1.

Every test program has a tmux server of its own (its own socket, no configuration file), so
that the user's tmux and its settings are never touched, and the server and the work folders
go when the program ends.
"""

import atexit
import os
import re
import select
import shlex
import shutil
import subprocess
import tempfile
import threading
import time
import tty

SOCKET = "veq-e2e-%d" % os.getpid()
# Clients that start the server at the same time race for its socket: sessions are made one at a
# time.
_NEW_SESSION = threading.Lock()


def tmux(*args, check=True):
    return subprocess.run(["tmux", "-L", SOCKET, "-f", "/dev/null", *args], check=check,
                          capture_output=True, text=True)


def _end_server():
    tmux("kill-server", check=False)
    # tmux leaves its socket file behind.
    folder = os.path.join(os.environ.get("TMUX_TMPDIR", "/tmp"), "tmux-%d" % os.getuid())
    try:
        os.unlink(os.path.join(folder, SOCKET))
    except OSError:
        pass


atexit.register(_end_server)

# Shown by the pane's shell before veq starts: once veq has ended, the user's screen, with this
# line on it, must be back.
BEFORE = "BEFORE-VEQ"
ENDED = "VEQ-ENDED"
CLOCK = re.compile(r"\d\d:\d\d:\d\d")
# Data window row 1 is screen row 4 (index 3); in HEX mode the digits start at index 2.
FIRST_ROW = 3
HEX_INDEX = 2
# What stty reports for a terminal in the state a shell expects it (cooked, echoing, signals).
COOKED_MODES = ("icanon", "echo", "isig", "icrnl", "opost")


def stty(path):
    """The terminal's settings as stty reports them, one word each."""
    return subprocess.run(["stty", "-F", path, "-a"], capture_output=True, text=True).stdout.split()


def stty_saved(path):
    """The terminal's settings in stty's own saved form, to compare before and after."""
    return subprocess.run(["stty", "-F", path, "-g"], capture_output=True, text=True).stdout.strip()


def read_exactly(fd, count, timeout=5):
    """What the analyzer sent on the line, up to count bytes, within the time-out."""
    got = b""
    deadline = time.time() + timeout
    while len(got) < count:
        left = deadline - time.time()
        if left <= 0:
            break
        ready, _, _ = select.select([fd], [], [], left)
        if not ready:
            break
        got += os.read(fd, count - len(got))
    return got


def hex_rows(screen):
    """The HEX digits of the whole data window, row after row."""
    return "".join(row[HEX_INDEX:HEX_INDEX + 48] for row in screen[FIRST_ROW:22])


class LinkedDevice:
    """A pseudo-terminal behind a link, as a USB adapter behind its /dev/serial/by-id link. It can
    be closed (the adapter pulled) and made anew behind the same link, the link replaced in one
    step as udev does. All of it goes when the test ends."""

    def __init__(self, test):
        self.folder = tempfile.mkdtemp(prefix="veq-link-")
        test.addCleanup(shutil.rmtree, self.folder, True)
        self.link = os.path.join(self.folder, "usb-adapter")
        self.master = -1
        test.addCleanup(self.close)
        self.renew()

    def renew(self):
        self.close()
        master, slave = os.openpty()
        tty.setraw(master)
        path = os.ttyname(slave)
        os.close(slave)
        fresh = self.link + ".new"
        os.symlink(path, fresh)
        os.rename(fresh, self.link)
        self.master = master

    def close(self):
        if self.master >= 0:
            os.close(self.master)
            self.master = -1


def started(test, binary, **options):
    """A run of veq on its main screen, closed when the test ends."""
    veq = Veq(binary, **options)
    test.addCleanup(veq.close)
    veq.wait_started()
    return veq


class Veq:
    """One run of veq in a pane of its own.

    prelude: shell commands run first in the pane (traps, ulimit); redirect: redirections of
    veq's own descriptors; com1: the device (default: the slave of a pseudo-terminal made here,
    opened by its path as a user opens a USB adapter); device_first: com1 given as the first
    argument rather than with --com1; term: TERM.
    """

    _count = 0

    def __init__(self, binary, extra_args=(), columns=80, rows=25, com1=None, prelude="",
                 redirect="", term="screen-256color", device_first=False):
        with _NEW_SESSION:
            Veq._count += 1
            self.session = "veq%d" % Veq._count
        self.workdir = tempfile.mkdtemp(prefix="veq-e2e-")
        self.rows = rows
        self.master, slave = os.openpty()
        self.slave_path = os.ttyname(slave)
        os.close(slave)
        # The device as the analyzer finds it, before it can have changed it.
        self.device_before = stty_saved(self.slave_path)
        self.status_file = os.path.join(self.workdir, "status")
        self.pid_file = os.path.join(self.workdir, "pid")
        self.stderr_file = os.path.join(self.workdir, "stderr")
        device = [] if com1 == "" else [com1 or self.slave_path]
        if device and not device_first:
            device.insert(0, "--com1")
        command = "%s echo $$ > %s; exec %s %s 2>%s %s" % (
            prelude, shlex.quote(self.pid_file), shlex.quote(binary),
            " ".join(shlex.quote(a) for a in [*device, *extra_args]),
            shlex.quote(self.stderr_file), redirect)
        # The pane's shell records the exit status, then waits so the pane can still be read.
        shell = "echo %s; sh -c %s; echo $? > %s; echo %s; sleep 60" % (
            BEFORE, shlex.quote(command), shlex.quote(self.status_file), ENDED)
        with _NEW_SESSION:
            tmux("new-session", "-d", "-s", self.session, "-x", str(columns), "-y", str(rows),
                 "-c", self.workdir,
                 "env TERM=%s sh -c %s" % (shlex.quote(term), shlex.quote(shell)))
        tmux("set-option", "-t", self.session, "status", "off")
        tmux("resize-window", "-t", self.session, "-x", str(columns), "-y", str(rows), check=False)
        self.pane_tty = tmux("display-message", "-p", "-t", self.session,
                             "#{pane_tty}").stdout.strip()

    def pid(self):
        deadline = time.time() + 10
        while time.time() < deadline:
            try:
                with open(self.pid_file) as f:
                    return int(f.read())
            except (OSError, ValueError):
                time.sleep(0.02)
        raise AssertionError("veq did not start")

    def screen(self):
        return tmux("capture-pane", "-p", "-t", self.session).stdout.split("\n")

    def text(self):
        return "\n".join(self.screen())

    def row(self, number):
        rows = self.screen()
        return rows[number - 1] if number - 1 < len(rows) else ""

    def wait_for(self, predicate, what, timeout=10):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if predicate(self.screen()):
                return
            time.sleep(0.02)
        raise AssertionError("timed out waiting for %s; screen:\n%s" % (what, self.text()))

    def wait_started(self):
        """The main screen, its status row the last but one of the pane."""
        self.wait_for(lambda s: len(s) >= self.rows and "F10  Help" in s[self.rows - 2],
                      "the main screen")

    def wait_ended(self):
        """The exit status, once the pane's shell has its screen back."""
        status = self.exit_status()
        self.wait_for(lambda s: ENDED in "\n".join(s), "the shell's screen")
        return status

    def keys(self, *keys):
        tmux("send-keys", "-t", self.session, *keys)

    def resize(self, columns, rows):
        self.rows = rows
        tmux("resize-window", "-t", self.session, "-x", str(columns), "-y", str(rows))

    def stderr(self):
        try:
            with open(self.stderr_file) as f:
                return f.read()
        except OSError:
            return ""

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
            time.sleep(0.02)
        raise AssertionError("veq did not end; screen:\n%s" % self.text())

    def close(self):
        """Ends the pane and removes the work folder; may be called again."""
        tmux("kill-session", "-t", self.session, check=False)
        if self.master >= 0:
            os.close(self.master)
            self.master = -1
        shutil.rmtree(self.workdir, ignore_errors=True)
