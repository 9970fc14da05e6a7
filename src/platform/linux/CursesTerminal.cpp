#include "platform/linux/CursesTerminal.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/Cp437.h"

namespace veq::platform {
namespace {

// Text-mode colour numbers 0-7 (black, blue, green, cyan, red, magenta, brown, grey) as curses
// numbers them.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

constexpr uint8_t kAttrBlink = 0x80;
constexpr uint8_t kAttrBright = 0x08;

// VT100 CAN: aborts an escape sequence the terminal may be in the middle of.
constexpr char kCancel = 0x18;

// A string capability of the current terminal, null when it has none.
const char* Capability(const char* name) {
  const char* s = tigetstr(name);
  return s == reinterpret_cast<char*>(-1) ? nullptr : s;
}

bool IsUtf8Locale() {
  const std::string_view codeset = nl_langinfo(CODESET);
  return codeset == "UTF-8" || codeset == "utf8";
}

}  // namespace

CursesTerminal::CursesTerminal(const Clock& clock, int inFd, int outFd)
    : clock_(clock), inFd_(inFd), outFd_(outFd) {}

Result<std::unique_ptr<CursesTerminal>> CursesTerminal::Open(const Clock& clock, int inFd,
                                                             int outFd, const char* termName) {
  std::unique_ptr<CursesTerminal> t(new CursesTerminal(clock, inFd, outFd));
  std::string error = t->Start(termName);
  if (!error.empty()) return Failure{std::move(error)};
  return t;
}

std::string CursesTerminal::Start(const char* termName) {
  std::setlocale(LC_ALL, "");
  if (!IsUtf8Locale()) std::setlocale(LC_CTYPE, "C.UTF-8");
  const char* envTerm = std::getenv("TERM");
  const std::string term = termName != nullptr ? termName : envTerm != nullptr ? envTerm : "";
  std::string error = CheckDescriptors();
  if (error.empty()) error = CheckTerminalType(term);
  if (error.empty()) error = OpenStreams();
  if (error.empty()) error = StartCurses(term);
  if (!error.empty()) return error;
  PrepareEndings();
  SetUpColours();
  lines_ = LINES;
  columns_ = COLS;
  AskForFullSize();
  fullRedraw_ = true;
  return {};
}

std::string CursesTerminal::CheckDescriptors() {
  // Both ends must be the terminal: a screen written to a file runs blind with the keyboard
  // left cooked and echoing, and a keyboard read from a file or /dev/null gives no way out.
  if (isatty(outFd_) == 0) {
    return "The screen (standard output) is not a terminal: VEQ draws a full screen and "
           "cannot write to a file or a pipe";
  }
  if (isatty(inFd_) == 0) {
    return "The keyboard (standard input) is not a terminal: VEQ reads its keys from the "
           "terminal, not from a file or a pipe";
  }
  if (tcgetattr(inFd_, &savedTermios_) != 0) {
    return std::string("Cannot read the terminal's settings: ") + std::strerror(errno);
  }
  ttyFd_ = inFd_;
  haveTermios_ = true;
  return {};
}

std::string CursesTerminal::CheckTerminalType(const std::string& term) {
  // Told apart before newterm, which fails alike for an unknown type and a lack of memory.
  if (term.empty()) {
    return "TERM is not set: VEQ needs the terminal's type (for example TERM=xterm-256color)";
  }
  int setupError = 0;
  errno = 0;
  const int setup = setupterm(term.c_str(), outFd_, &setupError);
  const int setupErrno = errno;
  if (setup != OK) {
    if (setupError == -1) return "TERM=" + term + ": no terminal descriptions (terminfo) found";
    if (setupError == 0) {
      return "TERM=" + term + ": unknown terminal type (try TERM=xterm-256color)";
    }
    return "TERM=" + term + ": cannot start the terminal: " +
           (setupErrno != 0 ? std::strerror(setupErrno) : "unknown reason");
  }
  const bool addressable = Capability("cup") != nullptr && tigetflag("hc") <= 0;
  del_curterm(cur_term);
  if (!addressable) {
    return "TERM=" + term +
           ": the terminal cannot move the cursor; VEQ needs a full-screen terminal "
           "(for example TERM=xterm-256color)";
  }
  return {};
}

std::string CursesTerminal::OpenStreams() {
  const int inCopy = fcntl(inFd_, F_DUPFD_CLOEXEC, 0);
  const int outCopy = fcntl(outFd_, F_DUPFD_CLOEXEC, 0);
  if (inCopy >= 0) inFile_ = fdopen(inCopy, "r");
  if (outCopy >= 0) outFile_ = fdopen(outCopy, "w");
  if (inFile_ == nullptr || outFile_ == nullptr) {
    const std::string reason = std::strerror(errno);
    if (inFile_ == nullptr && inCopy >= 0) close(inCopy);
    if (outFile_ == nullptr && outCopy >= 0) close(outCopy);
    return "Cannot use the terminal: " + reason;
  }
  return {};
}

std::string CursesTerminal::StartCurses(const std::string& term) {
  errno = 0;
  screen_ = newterm(term.c_str(), outFile_, inFile_);
  if (screen_ == nullptr) {
    const int error = errno != 0 ? errno : ENOMEM;
    return "Cannot start the screen (TERM=" + term + "): " + std::strerror(error);
  }
  set_term(screen_);
  active_ = true;
  // Raw: Ctrl+C, Ctrl+S, Ctrl+Q and Ctrl+Z are characters to send, not signals or flow control.
  raw();
  noecho();
  nonl();
  keypad(stdscr, FALSE);  // escape sequences are decoded here, into BIOS scan codes
  // Which sequence is which function key differs between terminals (F11 on xterm is Shift+F1
  // on the linux console): the description says.
  std::vector<std::string> functionKeys;
  for (size_t n = 1; n <= kFunctionKeyNames; ++n) {
    const char* sequence = Capability(("kf" + std::to_string(n)).c_str());
    functionKeys.emplace_back(sequence != nullptr ? sequence : "");
  }
  decoder_.SetFunctionKeys(functionKeys);
  nodelay(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  // Until its screen has once been ended and taken up again, ncurses writes its output out at
  // every cursor movement: a streaming frame went out in dozens of small writes, each as dear as
  // a big one. Ended and taken up again before anything is drawn, a frame is one write.
  endwin();
  doupdate();
  return {};
}

void CursesTerminal::PrepareEndings() {
  // xterm by default sends Alt+key as the key with the eighth bit set, which in UTF-8 is a
  // national letter (Alt+a arrives as U+00E1). rmm asks for the Esc prefix instead; smm at the
  // end gives back xterm's default.
  if (Capability("rmm") != nullptr && Capability("smm") != nullptr) {
    metaOn_ = Capability("smm");
    metaOff_ = Capability("rmm");
    std::fputs(metaOff_, outFile_);
    std::fflush(outFile_);
  }
  if (metaOn_ != nullptr) AppendEmergencyBytes("smm");
  AppendEmergencyBytes("rmcup");
  AppendEmergencyBytes("sgr0");
  AppendEmergencyBytes("cnorm");
  if (const char* ss = Capability("Ss"); ss != nullptr) cursorShapeCap_ = ss;
  if (!cursorShapeCap_.empty()) AppendEmergencyBytes("Se");
}

void CursesTerminal::AskForFullSize() {
  if (CheckSize()) return;
  // xterm and many others take the window operation "resize the text area to rows;columns"; the
  // rest ignore it, and then the enlarge request is shown. Never shrink what is wider or taller
  // already.
  const std::string ask = "\x1b[8;" + std::to_string(std::max(lines_, kMinScreenRows)) + ";" +
                          std::to_string(std::max(columns_, kScreenColumns)) + "t";
  std::fputs(ask.c_str(), outFile_);
  std::fflush(outFile_);
  for (int waited = 0; waited < kResizeWaitMs && !CheckSize(); waited += 10) {
    poll(nullptr, 0, 10);
  }
}

void CursesTerminal::AppendEmergencyBytes(const char* capability) {
  if (emergencyLength_ == 0) emergencyBytes_[emergencyLength_++] = kCancel;
  const char* s = Capability(capability);
  if (s == nullptr) return;
  const size_t n = std::strlen(s);
  if (emergencyLength_ + n > emergencyBytes_.size()) return;
  std::memcpy(emergencyBytes_.data() + emergencyLength_, s, n);
  emergencyLength_ += n;
}

void CursesTerminal::SetUpColours() {
  colourMode_ = ColourMode::Mono;
  // Fewer than 64 pairs cannot give the 8x8 combinations their own pairs: monochrome then.
  if (has_colors() && start_color() == OK && COLORS >= 8 && COLOR_PAIRS >= 64) {
    colourMode_ = COLORS >= 16 && COLOR_PAIRS > 128 ? ColourMode::Sixteen : ColourMode::Eight;
  }
  // Blinking marks line errors; a terminal that cannot blink underlines them instead.
  const attr_t blink = Capability("blink") != nullptr ? A_BLINK : A_UNDERLINE;
  for (int a = 0; a < 256; ++a) {
    const int fg = a & 0x0F;
    const int bg = (a >> 4) & 0x07;
    CellStyle style;
    if ((a & kAttrBlink) != 0) style.attrs |= blink;
    switch (colourMode_) {
      case ColourMode::Sixteen:
        // Pair 0 is the terminal's own default colours, so the pairs start at 1.
        style.pair = static_cast<short>(1 + bg * 16 + fg);
        init_pair(style.pair, static_cast<short>(kCursesColour[fg & 7] + (fg & 8)),
                  kCursesColour[bg]);
        break;
      case ColourMode::Eight: {
        if ((fg & kAttrBright) != 0) style.attrs |= A_BOLD;
        int index = bg * 8 + (fg & 7);
        if (index + 1 >= COLOR_PAIRS) {
          // Terminals with 64 pairs have one too few: grey on grey shows as blanks on grey.
          index = bg * 8 + (bg == 0 ? 7 : 0);
          style.blank = (fg & kAttrBright) == 0;
        }
        style.pair = static_cast<short>(1 + index);
        if (a < 0x80) {  // the blink half repeats the same pairs
          init_pair(style.pair, kCursesColour[index % 8], kCursesColour[index / 8]);
        }
        break;
      }
      case ColourMode::Mono:
        if ((fg & kAttrBright) != 0) style.attrs |= A_BOLD;
        if (bg != 0) style.attrs |= A_REVERSE;
        style.blank = bg == 0 && fg == 0;
        break;
    }
    styles_[a] = style;
  }
}

CursesTerminal::~CursesTerminal() {
  Restore();
  if (screen_ != nullptr) delscreen(screen_);
  if (inFile_ != nullptr) fclose(inFile_);
  if (outFile_ != nullptr) fclose(outFile_);
}

void CursesTerminal::Restore() {
  Suspend();
  fullRedraw_ = true;
}

void CursesTerminal::Suspend() {
  if (!active_) return;
  set_term(screen_);
  if (cursorShape_ != -1) {
    // Curses does not know the shape was changed, so endwin would leave it.
    if (const char* se = Capability("Se"); se != nullptr) {
      std::fputs(se, outFile_);
      std::fflush(outFile_);
    }
    cursorShape_ = -1;
  }
  if (metaOn_ != nullptr) {
    std::fputs(metaOn_, outFile_);
    std::fflush(outFile_);
  }
  endwin();
  if (haveTermios_) tcsetattr(ttyFd_, TCSADRAIN, &savedTermios_);
  active_ = false;
}

void CursesTerminal::Resume() {
  if (active_ || screen_ == nullptr) return;
  active_ = true;
  TakeTerminal();
}

void CursesTerminal::Continued() {
  if (!active_) return;
  TakeTerminal();
}

void CursesTerminal::TakeTerminal() {
  set_term(screen_);
  reset_prog_mode();
  if (metaOff_ != nullptr) {
    std::fputs(metaOff_, outFile_);
    std::fflush(outFile_);
  }
  cursorVisibility_ = -1;
  cursorShape_ = -1;
  fullRedraw_ = true;
}

void CursesTerminal::ClearSuspended() {
  if (active_ || screen_ == nullptr) return;
  set_term(screen_);
  if (const char* clear = Capability("clear"); clear != nullptr) {
    std::fputs(clear, outFile_);
    std::fflush(outFile_);
  }
}

void CursesTerminal::EmergencyRestore() const noexcept {
  size_t done = 0;
  while (done < emergencyLength_) {
    const ssize_t n = write(outFd_, emergencyBytes_.data() + done, emergencyLength_ - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (haveTermios_) tcsetattr(ttyFd_, TCSANOW, &savedTermios_);
}

bool CursesTerminal::CheckSize() {
  winsize ws{};
  if (ioctl(outFd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0 &&
      (ws.ws_row != lines_ || ws.ws_col != columns_)) {
    lines_ = ws.ws_row;
    columns_ = ws.ws_col;
    resize_term(lines_, columns_);
    fullRedraw_ = true;
  }
  return lines_ >= kMinScreenRows && columns_ >= kScreenColumns;
}

void CursesTerminal::Present(const Frame& frame) {
  if (!active_) return;
  set_term(screen_);
  // A frame taller than the terminal is one drawn before the terminal shrank, in a dialog: the
  // screen takes the new height once the dialog has ended.
  if (!CheckSize() || lines_ < frame.rows) {
    if (!tooSmall_ || fullRedraw_) {
      // The terminal may have reflowed what it showed: clear it for real.
      clearok(curscr, TRUE);
      werase(stdscr);
      // The screen follows any height from 80x24 on, once it is on the main screen.
      const int rows = lines_ < kMinScreenRows ? kMinScreenRows : std::max(lines_, frame.rows);
      const std::string request = "Please enlarge the terminal to 80x" + std::to_string(rows) +
                                  " (now " + std::to_string(columns_) + "x" +
                                  std::to_string(lines_) + ")";
      mvwaddnstr(stdscr, 0, 0, request.c_str(), columns_);
      curs_set(0);
      cursorVisibility_ = 0;
      wnoutrefresh(stdscr);
      doupdate();
    }
    tooSmall_ = true;
    fullRedraw_ = false;
    return;
  }
  if (tooSmall_ || fullRedraw_ || frame.rows != last_.rows) {
    clearok(curscr, TRUE);
    werase(stdscr);
    FullFrameRuns(frame, runs_);
    tooSmall_ = false;
    fullRedraw_ = false;
  } else {
    DiffFrames(last_, frame, runs_);
  }
  DrawRuns(frame, runs_);
  last_ = frame;
  ShowCursor(frame);
  doupdate();
}

void CursesTerminal::DrawRuns(const Frame& frame, const std::vector<CellRun>& runs) {
  std::array<cchar_t, kScreenColumns> line{};
  for (const CellRun& run : runs) {
    for (int i = 0; i < run.length; ++i) {
      const Cell& cell = frame.At(run.column + i, run.row);
      const CellStyle& style = styles_[cell.attr];
      wchar_t text[2] = {static_cast<wchar_t>(style.blank ? U' ' : Cp437ToUnicode(cell.ch)), 0};
      setcchar(&line[static_cast<size_t>(i)], text, static_cast<attr_t>(style.attrs), style.pair,
               nullptr);
    }
    mvwadd_wchnstr(stdscr, run.row - 1, run.column - 1, line.data(), run.length);
  }
}

void CursesTerminal::ShowCursor(const Frame& frame) {
  int visibility = 0;
  int shape = 0;
  switch (frame.cursor) {
    case CursorShape::Hidden:
      break;
    case CursorShape::Underline:
      visibility = 1;
      shape = 3;  // blinking underline, as a PC shows it
      break;
    case CursorShape::Block:
      visibility = 2;
      shape = 1;  // blinking block
      break;
  }
  if (visibility != cursorVisibility_) {
    curs_set(visibility);
    cursorVisibility_ = visibility;
  }
  const int row = std::clamp(frame.cursorRow, 1, frame.rows);
  const int column = std::clamp(frame.cursorColumn, 1, kScreenColumns);
  wmove(stdscr, row - 1, column - 1);
  wnoutrefresh(stdscr);
  if (visibility != 0 && shape != cursorShape_ && !cursorShapeCap_.empty()) {
    // Curses has no call for the shape; its output is flushed first so the order holds.
    doupdate();
    std::fputs(tiparm(cursorShapeCap_.c_str(), shape), outFile_);
    std::fflush(outFile_);
    cursorShape_ = shape;
  }
}

void CursesTerminal::Bell() {
  if (!active_) return;
  set_term(screen_);
  beep();
}

std::optional<KeyStroke> CursesTerminal::ReadKey() {
  const int64_t now = clock_.MonotonicNs();
  if (!decoder_.HasKey() && inputOpen_ && (inputReadable_ || now - lastPollNs_ >= kKeyPollNs)) {
    inputReadable_ = false;
    lastPollNs_ = now;
    pollfd p{inFd_, POLLIN, 0};
    if (poll(&p, 1, 0) > 0) {
      std::array<uint8_t, 512> buffer;
      const ssize_t n = read(inFd_, buffer.data(), buffer.size());
      if (n > 0) {
        decoder_.Feed(std::span(buffer.data(), static_cast<size_t>(n)), now);
        // A full buffer means more is waiting (a paste): read on at the next call.
        inputReadable_ = static_cast<size_t>(n) == buffer.size();
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        // The terminal has gone (hang-up): stop watching it, or every poll would return at once.
        inputOpen_ = false;
        if (onHangUp_) onHangUp_();
      }
    }
  }
  return decoder_.Next(now);
}

int CursesTerminal::MsUntilKeyDue() const {
  if (decoder_.HasKey()) return 0;
  const std::optional<int64_t> due = decoder_.DueNs();
  if (!due) return -1;
  const int64_t left = *due - clock_.MonotonicNs();
  if (left <= 0) return 0;
  return static_cast<int>((left + 999'999) / 1'000'000);
}

}  // namespace veq::platform
