"""A small terminal emulator for the benchmarks: enough of xterm to follow what curses writes, so
that a script can read the analyzer's screen (characters, bold, blink) from a pseudo-terminal it
drains as fast as it can."""

import codecs

BOLD = 1
BLINK = 2
REVERSE = 4
# The foreground colour (0-255, 256 for the default) is kept above the flags.
FG_SHIFT = 8
DEFAULT_FG = 256


def foreground(attr):
    return attr >> FG_SHIFT


class VtScreen:
    def __init__(self, columns=80, rows=25):
        self.columns = columns
        self.rows = rows
        self.chars = [[" "] * columns for _ in range(rows)]
        self.attrs = [[0] * columns for _ in range(rows)]
        self.x = 0
        self.y = 0
        self.attr = DEFAULT_FG << FG_SHIFT
        self.top = 0
        self.bottom = rows - 1
        self.saved = (0, 0)
        self.last = " "
        self.pending_wrap = False
        self._decoder = codecs.getincrementaldecoder("utf-8")("replace")
        self._state = "text"
        self._seq = ""

    def row(self, y):
        return "".join(self.chars[y])

    def feed(self, data):
        for ch in self._decoder.decode(data):
            self._char(ch)

    def _char(self, ch):
        state = self._state
        if state == "text":
            if ch == "\x1b":
                self._state = "esc"
            elif ch >= " " and ch != "\x7f":
                self._put(ch)
            else:
                self._control(ch)
        elif state == "esc":
            if ch == "[":
                self._state, self._seq = "csi", ""
            elif ch == "]":
                self._state = "osc"
            elif ch in "()*+":
                self._state = "charset"
            else:
                self._state = "text"
                self._escape(ch)
        elif state == "csi":
            if "@" <= ch <= "~":
                self._state = "text"
                self._csi(self._seq, ch)
            else:
                self._seq += ch
        elif state == "osc":
            if ch == "\x07" or ch == "\x1b":
                self._state = "text"
        elif state == "charset":
            self._state = "text"

    def _control(self, ch):
        if ch == "\r":
            self.x, self.pending_wrap = 0, False
        elif ch in "\n\x0b\x0c":
            self._index()
        elif ch == "\b":
            self.x, self.pending_wrap = max(self.x - 1, 0), False
        elif ch == "\t":
            self.x = min((self.x // 8 + 1) * 8, self.columns - 1)

    def _escape(self, ch):
        if ch == "7":
            self.saved = (self.x, self.y)
        elif ch == "8":
            self.x, self.y = self.saved
        elif ch == "D":
            self._index()
        elif ch == "E":
            self.x = 0
            self._index()
        elif ch == "M":
            if self.y == self.top:
                self._scroll_down(1)
            else:
                self.y = max(self.y - 1, 0)
        elif ch == "c":
            self.__init__(self.columns, self.rows)

    def _put(self, ch):
        if self.pending_wrap:
            self.x = 0
            self._index()
            self.pending_wrap = False
        self.chars[self.y][self.x] = ch
        self.attrs[self.y][self.x] = self.attr
        self.last = ch
        if self.x == self.columns - 1:
            self.pending_wrap = True
        else:
            self.x += 1

    def _index(self):
        self.pending_wrap = False
        if self.y == self.bottom:
            self._scroll_up(1)
        elif self.y < self.rows - 1:
            self.y += 1

    def _scroll_up(self, n):
        for _ in range(n):
            del self.chars[self.top]
            del self.attrs[self.top]
            self.chars.insert(self.bottom, [" "] * self.columns)
            self.attrs.insert(self.bottom, [0] * self.columns)

    def _scroll_down(self, n):
        for _ in range(n):
            del self.chars[self.bottom]
            del self.attrs[self.bottom]
            self.chars.insert(self.top, [" "] * self.columns)
            self.attrs.insert(self.top, [0] * self.columns)

    def _erase(self, y, x1, x2):
        for x in range(x1, x2):
            self.chars[y][x] = " "
            self.attrs[y][x] = 0

    def _sgr(self, params):
        if not params:
            params = [0]
        i = 0
        while i < len(params):
            p = params[i]
            if p == 0:
                self.attr = DEFAULT_FG << FG_SHIFT
            elif 30 <= p <= 37:
                self.attr = (self.attr & 0xFF) | ((p - 30) << FG_SHIFT)
            elif 90 <= p <= 97:
                self.attr = (self.attr & 0xFF) | ((p - 90 + 8) << FG_SHIFT)
            elif p == 39:
                self.attr = (self.attr & 0xFF) | (DEFAULT_FG << FG_SHIFT)
            elif p == 38 and i + 2 < len(params) and params[i + 1] == 5:
                self.attr = (self.attr & 0xFF) | (params[i + 2] << FG_SHIFT)
                i += 2
            elif p == 1:
                self.attr |= BOLD
            elif p == 5:
                self.attr |= BLINK
            elif p == 7:
                self.attr |= REVERSE
            elif p == 22:
                self.attr &= ~BOLD
            elif p == 25:
                self.attr &= ~BLINK
            elif p == 27:
                self.attr &= ~REVERSE
            elif p in (38, 48):
                i += 2 if i + 1 < len(params) and params[i + 1] == 5 else 4
            i += 1

    def _csi(self, seq, final):
        private = seq.startswith(("?", ">", "="))
        body = seq.lstrip("?>=").rstrip(" !\"$'")
        try:
            params = [int(p) if p else 0 for p in body.split(";")] if body else []
        except ValueError:
            return
        if private:
            return
        n = params[0] if params and params[0] > 0 else 1
        self.pending_wrap = False
        if final in "Hf":
            row = params[0] if params and params[0] > 0 else 1
            col = params[1] if len(params) > 1 and params[1] > 0 else 1
            self.y = min(row, self.rows) - 1
            self.x = min(col, self.columns) - 1
        elif final == "A":
            self.y = max(self.y - n, 0)
        elif final in "Be":
            self.y = min(self.y + n, self.rows - 1)
        elif final in "Ca":
            self.x = min(self.x + n, self.columns - 1)
        elif final == "D":
            self.x = max(self.x - n, 0)
        elif final in "G`":
            self.x = min(n, self.columns) - 1
        elif final == "d":
            self.y = min(n, self.rows) - 1
        elif final == "K":
            mode = params[0] if params else 0
            if mode == 0:
                self._erase(self.y, self.x, self.columns)
            elif mode == 1:
                self._erase(self.y, 0, self.x + 1)
            else:
                self._erase(self.y, 0, self.columns)
        elif final == "J":
            mode = params[0] if params else 0
            if mode == 0:
                self._erase(self.y, self.x, self.columns)
                for y in range(self.y + 1, self.rows):
                    self._erase(y, 0, self.columns)
            elif mode == 1:
                for y in range(0, self.y):
                    self._erase(y, 0, self.columns)
                self._erase(self.y, 0, self.x + 1)
            else:
                for y in range(self.rows):
                    self._erase(y, 0, self.columns)
        elif final == "X":
            self._erase(self.y, self.x, min(self.x + n, self.columns))
        elif final == "b":
            for _ in range(n):
                self._put(self.last)
        elif final == "m":
            self._sgr(params)
        elif final == "r":
            top = params[0] if params and params[0] > 0 else 1
            bottom = params[1] if len(params) > 1 and params[1] > 0 else self.rows
            self.top, self.bottom = top - 1, min(bottom, self.rows) - 1
            self.x, self.y = 0, 0
        elif final == "S":
            self._scroll_up(n)
        elif final == "T":
            self._scroll_down(n)
        elif final == "L":
            if self.top <= self.y <= self.bottom:
                for _ in range(n):
                    del self.chars[self.bottom]
                    del self.attrs[self.bottom]
                    self.chars.insert(self.y, [" "] * self.columns)
                    self.attrs.insert(self.y, [0] * self.columns)
        elif final == "M":
            if self.top <= self.y <= self.bottom:
                for _ in range(n):
                    del self.chars[self.y]
                    del self.attrs[self.y]
                    self.chars.insert(self.bottom, [" "] * self.columns)
                    self.attrs.insert(self.bottom, [0] * self.columns)
        elif final == "P":
            line, attrs = self.chars[self.y], self.attrs[self.y]
            del line[self.x:self.x + n]
            del attrs[self.x:self.x + n]
            line.extend([" "] * (self.columns - len(line)))
            attrs.extend([0] * (self.columns - len(attrs)))
        elif final == "@":
            line, attrs = self.chars[self.y], self.attrs[self.y]
            for _ in range(n):
                line.insert(self.x, " ")
                attrs.insert(self.x, 0)
            del line[self.columns:]
            del attrs[self.columns:]
        elif final == "s":
            self.saved = (self.x, self.y)
        elif final == "u":
            self.x, self.y = self.saved
