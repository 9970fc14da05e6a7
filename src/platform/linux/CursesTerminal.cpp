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
#include <chrono>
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

// Video attributes of a cell style.
constexpr uint8_t kBold = 1;
constexpr uint8_t kBlink = 2;
constexpr uint8_t kUnderline = 4;
constexpr uint8_t kReverse = 8;

// VT100 CAN: aborts an escape sequence the terminal may be in the middle of.
constexpr char kCancel = 0x18;

// A string capability of the current terminal, null when it has none.
const char* Capability(const char* name) {
  const char* s = tigetstr(name);
  return s == reinterpret_cast<char*>(-1) ? nullptr : s;
}

// A capability as the strings here send it: without the padding ($<5>) only slow hardware
// terminals used, which curses itself does not send to a terminal with flow control either.
std::string Unpadded(const char* capability) {
  std::string s = capability != nullptr ? capability : "";
  for (size_t at = s.find("$<"); at != std::string::npos; at = s.find("$<", at)) {
    const size_t end = s.find('>', at);
    if (end == std::string::npos) break;
    s.erase(at, end + 1 - at);
  }
  return s;
}

std::string CapabilityText(const char* name) {
  return Unpadded(Capability(name));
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
  PrepareStrings();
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
  // The frames go out through a description of the terminal of its own, which alone does not
  // block: a terminal that reads slowly then delays the screen, never the analyzer. Where the
  // terminal cannot be opened again (another user's), its descriptor blocks, as curses' does.
  const std::string self = "/proc/self/fd/" + std::to_string(outFd_);
  writeFd_ = open(self.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (writeFd_ < 0) writeFd_ = fcntl(outFd_, F_DUPFD_CLOEXEC, 0);
  if (writeFd_ < 0) return std::string("Cannot use the terminal: ") + std::strerror(errno);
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
  return {};
}

void CursesTerminal::PrepareEndings() {
  // xterm by default sends Alt+key as the key with the eighth bit set, which in UTF-8 is a
  // national letter (Alt+a arrives as U+00E1). rmm asks for the Esc prefix instead; smm at the
  // end gives back xterm's default.
  if (Capability("rmm") != nullptr && Capability("smm") != nullptr) {
    strings_.metaOn = CapabilityText("smm");
    strings_.metaOff = CapabilityText("rmm");
    AppendEmergencyBytes("smm");
    out_ += strings_.metaOff;
    SendOutput();
  }
  AppendEmergencyBytes("rmcup");
  AppendEmergencyBytes("sgr0");
  AppendEmergencyBytes("cnorm");
  if (Capability("Ss") != nullptr) AppendEmergencyBytes("Se");
}

void CursesTerminal::AskForFullSize() {
  if (CheckSize()) return;
  // xterm and many others take the window operation "resize the text area to rows;columns"; the
  // rest ignore it, and then the enlarge request is shown. Never shrink what is wider or taller
  // already.
  out_ += "\x1b[8;" + std::to_string(std::max(lines_, kMinScreenRows)) + ";" +
          std::to_string(std::max(columns_, kScreenColumns)) + "t";
  SendOutput();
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
  // Fewer than 64 pairs cannot give the 8x8 combinations their own pairs: monochrome then, and
  // also where the colours are not set the ANSI way.
  if (has_colors() && Capability("setaf") != nullptr && Capability("setab") != nullptr &&
      start_color() == OK && COLORS >= 8 && COLOR_PAIRS >= 64) {
    colourMode_ = COLORS >= 16 && COLOR_PAIRS > 128 ? ColourMode::Sixteen : ColourMode::Eight;
  }
  // Blinking marks line errors; a terminal that cannot blink underlines them instead.
  const uint8_t blink = Capability("blink") != nullptr ? kBlink : kUnderline;
  for (int a = 0; a < 256; ++a) {
    const int fg = a & 0x0F;
    const int bg = (a >> 4) & 0x07;
    CellStyle style;
    if ((a & kAttrBlink) != 0) style.video |= blink;
    switch (colourMode_) {
      case ColourMode::Sixteen:
        style.fg = static_cast<int8_t>(kCursesColour[fg & 7] + (fg & 8));
        style.bg = static_cast<int8_t>(kCursesColour[bg]);
        break;
      case ColourMode::Eight: {
        if ((fg & kAttrBright) != 0) style.video |= kBold;
        int index = bg * 8 + (fg & 7);
        if (index + 1 >= COLOR_PAIRS) {
          // Terminals with 64 pairs have one too few (pair 0 is the terminal's own colours):
          // grey on grey shows as blanks on grey, as curses' pairs gave it.
          index = bg * 8 + (bg == 0 ? 7 : 0);
          style.blank = (fg & kAttrBright) == 0;
        }
        style.fg = static_cast<int8_t>(kCursesColour[index % 8]);
        style.bg = static_cast<int8_t>(kCursesColour[index / 8]);
        break;
      }
      case ColourMode::Mono:
        if ((fg & kAttrBright) != 0) style.video |= kBold;
        if (bg != 0) style.video |= kReverse;
        style.blank = bg == 0 && fg == 0;
        break;
    }
    styles_[a] = style;
  }
}

void CursesTerminal::PrepareStrings() {
  Strings& s = strings_;
  s.cup = CapabilityText("cup");
  const std::string sgr0 = CapabilityText("sgr0");
  const bool colours = colourMode_ != ColourMode::Mono;
  s.reset = sgr0 + (colours ? CapabilityText("op") : "");
  const std::string setaf = CapabilityText("setaf");
  const std::string setab = CapabilityText("setab");
  for (int n = 0; n < 16 && colours; ++n) s.fg[n] = tiparm(setaf.c_str(), n);
  for (int n = 0; n < 8 && colours; ++n) s.bg[n] = tiparm(setab.c_str(), n);
  // Without sgr0 nothing turns the video attributes off again: the colours stay.
  const std::pair<uint8_t, const char*> videos[] = {
      {kBold, "bold"}, {kBlink, "blink"}, {kUnderline, "smul"}, {kReverse, "rev"}};
  for (size_t a = 0; a < styles_.size(); ++a) {
    const CellStyle& style = styles_[a];
    std::string& pen = s.pen[a];
    pen = sgr0;  // the colours are set after it in any case
    for (const auto& [bit, name] : videos) {
      if ((style.video & bit) != 0 && !sgr0.empty()) pen += CapabilityText(name);
    }
    if (style.fg >= 0) {
      pen += s.fg[static_cast<size_t>(style.fg)] + s.bg[static_cast<size_t>(style.bg)];
    }
  }
  s.visibility = {CapabilityText("civis"), CapabilityText("cnorm"), CapabilityText("cvvis")};
  if (s.visibility[2].empty()) s.visibility[2] = s.visibility[1];
  if (const char* ss = Capability("Ss"); ss != nullptr) {
    for (const int shape : {1, 3}) s.shape[shape] = Unpadded(tiparm(ss, shape));
  }
  s.ring = CapabilityText(Capability("bel") != nullptr ? "bel" : "flash");
  s.clear = CapabilityText("clear");
  moveInAttributes_ = tigetflag("msgr") > 0;
  cornerScrolls_ = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
  if (Capability("rmam") != nullptr && Capability("smam") != nullptr) {
    s.autoMarginOff = CapabilityText("rmam");
    s.autoMarginOn = CapabilityText("smam");
  }
  for (int code = 0; code < 256; ++code) {
    const char32_t ch = Cp437ToUnicode(static_cast<uint8_t>(code));
    std::array<char, 4>& g = glyphs_[static_cast<size_t>(code)];
    if (ch < 0x80) {
      g = {static_cast<char>(ch), 0, 0, 1};
    } else if (ch < 0x800) {
      g = {static_cast<char>(0xC0 | (ch >> 6)), static_cast<char>(0x80 | (ch & 0x3F)), 0, 2};
    } else {
      g = {static_cast<char>(0xE0 | (ch >> 12)), static_cast<char>(0x80 | ((ch >> 6) & 0x3F)),
           static_cast<char>(0x80 | (ch & 0x3F)), 3};
    }
  }
}

CursesTerminal::~CursesTerminal() {
  Restore();
  if (screen_ != nullptr) delscreen(screen_);
  if (inFile_ != nullptr) fclose(inFile_);
  if (outFile_ != nullptr) fclose(outFile_);
  if (writeFd_ >= 0) close(writeFd_);
}

void CursesTerminal::Restore() {
  Suspend();
  fullRedraw_ = true;
}

void CursesTerminal::Suspend() {
  if (!active_) return;
  set_term(screen_);
  // Curses does not know what was set here, so endwin would leave it.
  if (cursorVisibility_ != 1) out_ += strings_.visibility[1];
  if (cursorShape_ != -1) out_ += CapabilityText("Se");
  out_ += strings_.metaOn;
  // Back where curses left the cursor: endwin moves on from there to erase the bottom line.
  MoveTo(0, 0);
  HandOver();
  haveWanted_ = false;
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
  out_ += strings_.metaOff;
  SendOutput();
  cursorVisibility_ = -1;
  cursorShape_ = -1;
  fullRedraw_ = true;
}

void CursesTerminal::ClearSuspended() {
  if (active_ || screen_ == nullptr) return;
  out_ += strings_.clear;
  FinishOutput();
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
  if (!SendOutput()) {
    // The terminal is still taking the last frame: this one follows when it has room.
    wanted_ = frame;
    haveWanted_ = true;
    return;
  }
  haveWanted_ = false;
  Draw(frame);
}

void CursesTerminal::MarkWritable() {
  if (!SendOutput() || !haveWanted_ || !active_) return;
  haveWanted_ = false;
  Draw(wanted_);
}

void CursesTerminal::Draw(const Frame& frame) {
  set_term(screen_);
  // A frame taller than the terminal is one drawn before the terminal shrank, in a dialog: the
  // screen takes the new height once the dialog has ended.
  if (!CheckSize() || lines_ < frame.rows) {
    if (!tooSmall_ || fullRedraw_) {
      // The terminal may have reflowed what it showed: clear it for real.
      ClearScreen();
      // The screen follows any height from 80x24 on, once it is on the main screen.
      const int rows = lines_ < kMinScreenRows ? kMinScreenRows : std::max(lines_, frame.rows);
      const std::string request = "Please enlarge the terminal to 80x" + std::to_string(rows) +
                                  " (now " + std::to_string(columns_) + "x" +
                                  std::to_string(lines_) + ")";
      out_ += strings_.visibility[0];
      cursorVisibility_ = 0;
      MoveTo(0, 0);
      out_.append(request, 0, static_cast<size_t>(columns_));
      cursorRow_ = -1;
      SendOutput();
    }
    tooSmall_ = true;
    fullRedraw_ = false;
    return;
  }
  if (tooSmall_ || fullRedraw_ || frame.rows != last_.rows) {
    ClearScreen();
    FullFrameRuns(frame, runs_);
    tooSmall_ = false;
    fullRedraw_ = false;
  } else {
    DiffFrames(last_, frame, runs_);
  }
  DrawRuns(frame, runs_);
  last_ = frame;
  PlaceCursor(frame);
  SendOutput();
}

void CursesTerminal::DrawRuns(const Frame& frame, const std::vector<CellRun>& runs) {
  for (const CellRun& run : runs) {
    const int row = run.row - 1;
    int end = run.column - 1 + run.length;  // 0-based, past the run
    // Writing the last cell of a terminal that wraps at once would scroll it: that cell goes
    // with the wrap switched off, or not at all.
    const bool corner = cornerScrolls_ && row == lines_ - 1 && end == columns_;
    if (corner) --end;
    MoveTo(row, run.column - 1);
    for (int column = run.column - 1; column <= end; ++column) {
      if (column == end) {
        if (!corner || strings_.autoMarginOff.empty()) break;
        out_ += strings_.autoMarginOff;
      }
      const Cell& cell = frame.cells[static_cast<size_t>(row * kScreenColumns + column)];
      if (cell.attr != pen_) SetPen(cell.attr);
      const std::array<char, 4>& glyph = glyphs_[styles_[cell.attr].blank ? ' ' : cell.ch];
      out_.append(glyph.data(), static_cast<size_t>(glyph[3]));
    }
    if (corner && !strings_.autoMarginOff.empty()) out_ += strings_.autoMarginOn;
    // Past the terminal's last column the cursor waits to wrap, or has wrapped.
    cursorColumn_ = run.column - 1 + run.length;
    if (cursorColumn_ >= columns_ || corner) cursorRow_ = -1;
  }
}

void CursesTerminal::SetPen(int attr) {
  const CellStyle& to = styles_[static_cast<size_t>(attr)];
  if (pen_ == kPenDefault || styles_[static_cast<size_t>(pen_)].video != to.video) {
    out_ += strings_.pen[static_cast<size_t>(attr)];
  } else {
    const CellStyle& from = styles_[static_cast<size_t>(pen_)];
    if (from.fg != to.fg) out_ += strings_.fg[static_cast<size_t>(to.fg)];
    if (from.bg != to.bg) out_ += strings_.bg[static_cast<size_t>(to.bg)];
  }
  pen_ = attr;
}

void CursesTerminal::MoveTo(int row, int column) {
  if (row == cursorRow_ && column == cursorColumn_) return;
  if (!moveInAttributes_ && pen_ != kPenDefault) {
    out_ += strings_.reset;
    pen_ = kPenDefault;
  }
  if (const char* move = tiparm(strings_.cup.c_str(), row, column); move != nullptr) out_ += move;
  cursorRow_ = row;
  cursorColumn_ = column;
}

void CursesTerminal::PlaceCursor(const Frame& frame) {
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
    out_ += strings_.visibility[static_cast<size_t>(visibility)];
    cursorVisibility_ = visibility;
  }
  MoveTo(std::clamp(frame.cursorRow, 1, frame.rows) - 1,
         std::clamp(frame.cursorColumn, 1, kScreenColumns) - 1);
  if (visibility != 0 && shape != cursorShape_ && !strings_.shape[1].empty()) {
    out_ += strings_.shape[static_cast<size_t>(shape)];
    cursorShape_ = shape;
  }
}

void CursesTerminal::HandOver() {
  if (pen_ != kPenDefault) {
    out_ += strings_.reset;
    pen_ = kPenDefault;
  }
  FinishOutput();
}

void CursesTerminal::ClearScreen() {
  HandOver();
  clearok(curscr, TRUE);
  werase(stdscr);
  wmove(stdscr, 0, 0);
  wnoutrefresh(stdscr);
  doupdate();
  cursorRow_ = 0;
  cursorColumn_ = 0;
}

bool CursesTerminal::SendOutput() {
  while (sent_ < out_.size()) {
    const ssize_t n = write(writeFd_, out_.data() + sent_, out_.size() - sent_);
    if (n > 0) {
      sent_ += static_cast<size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      return false;
    } else if (n == 0 || errno != EINTR) {
      break;  // the terminal has gone: nothing more reaches it
    }
  }
  out_.clear();
  sent_ = 0;
  return true;
}

void CursesTerminal::FinishOutput() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFinishWaitMs);
  while (!SendOutput()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{writeFd_, POLLOUT, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count()) + 1) == 0) {
      out_.clear();
      sent_ = 0;
      // Blocking, as curses' own output that follows.
      [[maybe_unused]] const ssize_t n = write(outFd_, &kCancel, 1);
      return;
    }
  }
}

void CursesTerminal::Bell() {
  if (!active_) return;
  out_ += strings_.ring;
  SendOutput();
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
