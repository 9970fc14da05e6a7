#pragma once

#include <termios.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/Keyboard.h"
#include "platform/Result.h"
#include "platform/Terminal.h"
#include "platform/linux/FrameDiff.h"
#include "platform/linux/KeyDecoder.h"
#include "platform/linux/LinuxWaiter.h"

struct screen;

namespace veq::platform {

// Minimum period between checks for keyboard input that poll() has not announced: keys are
// still seen while data streams and the main loop never sleeps.
constexpr int64_t kKeyPollNs = 10'000'000;
// How long a terminal asked to grow to 80x24 at start is given to do it.
constexpr int kResizeWaitMs = 300;
// How long handing the terminal over (to curses, a shell, the end) waits for a terminal that
// takes no output.
constexpr int kFinishWaitMs = 1000;

// The analyzer's screen and keyboard on a real terminal through ncursesw.
//
// Screen: the frame (80 columns, as many rows as the application made it, which follows Rows())
// at the top left of the alternate screen, every CP437 code as its glyph (never a control
// character), colours and blink from the attribute bytes, the cursor shape. Present sends only
// the cells that changed; after a resize, a Resume, a frame of another height or when the
// terminal grows back to fit it draws everything. A terminal below 80x24, or below the frame,
// shows one line asking to enlarge it. Present checks the window size itself; the application's
// SIGWINCH handling (a SignalFd on the LinuxWaiter) calls NoteResize and then presents again, which
// also covers an idle main loop.
//
// Curses sets the terminal up, clears it for a full redraw and hands it over at the end; the
// frames themselves are written here, each as one write of escape strings made once from the
// terminal's description, through a descriptor of the terminal's own that never blocks. What a
// slow terminal has not taken yet is kept and sent when it has room (the waiter watches
// OutputFd); frames presented meanwhile are not queued behind it: the newest follows.
//
// Keyboard: curses does not read the keyboard. The bytes are read here, only when the waiter
// reported the descriptor readable or every kKeyPollNs at most, and decoded by KeyDecoder.
//
// The user's terminal comes back at the end: the destructor and Restore end curses and put back
// the termios found at start; EmergencyRestore does the same from a fatal-signal handler.
class CursesTerminal final : public Terminal, public Keyboard, public WaitableInput {
 public:
  // inFd and outFd are not owned and must both be the terminal; termName null means $TERM,
  // which must describe a terminal that can address the cursor. Sets the process locale from the
  // environment, falling back to C.UTF-8 for the character type when that is not UTF-8.
  //
  // A terminal smaller than 80x24 is asked once to become that size (the xterm window
  // operation, which other terminals ignore), and given up to kResizeWaitMs to do so.
  static Result<std::unique_ptr<CursesTerminal>> Open(const Clock& clock, int inFd, int outFd,
                                                      const char* termName = nullptr);

  ~CursesTerminal() override;
  CursesTerminal(const CursesTerminal&) = delete;
  CursesTerminal& operator=(const CursesTerminal&) = delete;

  // Ends curses and restores the terminal; idempotent. Nothing is drawn afterwards.
  void Restore();
  // Async-signal-safe: leaves the alternate screen, resets attributes, shows the cursor and
  // puts back the original termios, with precomputed bytes and no allocation.
  void EmergencyRestore() const noexcept;
  // Hands the terminal to another program (a shell) and takes it back; Resume redraws all.
  void Suspend();
  void Resume();
  // The process was stopped from outside (SIGTTIN, SIGTTOU, SIGSTOP) and continued: the shell
  // had the terminal meanwhile and left it in its own modes. They are applied again, and the
  // next Present draws everything. Nothing while suspended or after Restore.
  void Continued();
  // While suspended: clears the user's screen, for a program that is to start on a clear one.
  void ClearSuspended();
  // The window size changed (SIGWINCH): the next Present checks it and draws everything.
  void NoteResize() { fullRedraw_ = true; }
  // Runs once, inside ReadKey, when the terminal has gone (end of file or an error on reading):
  // a closed window does not always bring SIGHUP (nohup, a shell that ignores it), and nobody
  // is left to quit by hand.
  void OnHangUp(std::function<void()> callback) { onHangUp_ = std::move(callback); }

  void Present(const Frame& frame) override;
  void Bell() override;
  bool HasColours() const override { return colourMode_ != ColourMode::Mono; }
  int Rows() const override { return lines_; }

  std::optional<KeyStroke> ReadKey() override;

  int InputFd() const override { return inputOpen_ ? inFd_ : -1; }
  void MarkReadable() override { inputReadable_ = true; }
  int MsUntilKeyDue() const override;
  int OutputFd() const override { return sent_ < out_.size() ? writeFd_ : -1; }
  void MarkWritable() override;

 private:
  enum class ColourMode { Mono, Eight, Sixteen };
  // How an attribute byte looks: video attributes (kBold ...) and terminal colour numbers.
  struct CellStyle {
    uint8_t video = 0;
    int8_t fg = -1;  // -1 on a terminal without colours
    int8_t bg = -1;
    bool blank = false;  // foreground and background alike where no pair is left for them
  };
  // The escape strings, each made once from the terminal's description.
  struct Strings {
    std::string cup;                   // a template for tiparm
    std::string reset;                 // attributes and colours to the terminal's default
    std::array<std::string, 256> pen;  // sgr0, then everything an attribute byte sets
    // A colour alone (by terminal colour number), for a change that keeps the video attributes.
    std::array<std::string, 16> fg;
    std::array<std::string, 8> bg;
    std::array<std::string, 3> visibility;  // civis, cnorm, cvvis
    std::array<std::string, 4> shape;       // by the cursor-shape numbers used (1 and 3)
    std::string metaOn, metaOff;            // smm and rmm, empty when absent
    std::string ring;                       // bel, else flash
    std::string clear;
    std::string autoMarginOff, autoMarginOn;  // rmam and smam, empty when either is absent
  };
  static constexpr int kPenDefault = -1;  // pen_: what Strings::reset leaves

  CursesTerminal(const Clock& clock, int inFd, int outFd);
  // Start's steps, each giving the reason it failed or an empty text.
  std::string Start(const char* termName);
  std::string CheckDescriptors();  // both ends a terminal, its termios saved
  std::string CheckTerminalType(const std::string& term);
  std::string OpenStreams();  // curses' own copies of the descriptors, and writeFd_
  std::string StartCurses(const std::string& term);
  // The Alt prefix asked for, and the bytes that put the terminal back from a signal handler.
  void PrepareEndings();
  void SetUpColours();
  void PrepareStrings();
  void AppendEmergencyBytes(const char* capability);
  // The modes, the Alt prefix and a full redraw, after another program had the terminal.
  void TakeTerminal();
  bool CheckSize();
  void AskForFullSize();
  void Draw(const Frame& frame);
  void DrawRuns(const Frame& frame, const std::vector<CellRun>& runs);
  void PlaceCursor(const Frame& frame);
  void MoveTo(int row, int column);  // 0-based
  void SetPen(int attr);
  // Curses writes next: the attributes back to what it believes (the default), and everything
  // queued here sent first, so that the two outputs never interleave.
  void HandOver();
  // The screen cleared by curses, which also takes the terminal back after endwin.
  void ClearScreen();
  // Writes what is queued as far as the terminal takes it without waiting; true when all went.
  bool SendOutput();
  // SendOutput, waiting up to kFinishWaitMs for room; what a terminal that takes nothing for
  // that long has not taken is dropped, and CAN ends the escape sequence it was cut in.
  void FinishOutput();

  const Clock& clock_;
  int inFd_;
  int outFd_;
  int ttyFd_ = -1;  // the descriptor whose termios was saved
  termios savedTermios_{};
  bool haveTermios_ = false;
  FILE* inFile_ = nullptr;
  FILE* outFile_ = nullptr;
  screen* screen_ = nullptr;
  bool active_ = false;

  std::array<char, 128> emergencyBytes_{};
  size_t emergencyLength_ = 0;

  ColourMode colourMode_ = ColourMode::Mono;
  std::array<CellStyle, 256> styles_{};
  Strings strings_;
  std::array<std::array<char, 4>, 256> glyphs_{};  // UTF-8 of each code, length in [3]
  bool moveInAttributes_ = true;                   // msgr
  bool cornerScrolls_ = false;  // writing the last cell scrolls (am without xenl)

  // The frames' output: out_[sent_ ...] is still to go, through writeFd_ (O_NONBLOCK unless the
  // terminal could not be opened again).
  int writeFd_ = -1;
  std::string out_;
  size_t sent_ = 0;
  Frame wanted_{};  // presented while the terminal was still taking the last one
  bool haveWanted_ = false;
  // What the terminal shows now, as far as the output above put it there.
  int cursorRow_ = -1;  // 0-based, -1 unknown
  int cursorColumn_ = -1;
  int pen_ = kPenDefault;

  int lines_ = 0;
  int columns_ = 0;
  bool fullRedraw_ = true;
  bool tooSmall_ = false;
  Frame last_{};
  std::vector<CellRun> runs_;
  int cursorVisibility_ = -1;  // 0 hidden, 1 normal, 2 very visible, -1 unknown
  int cursorShape_ = -1;

  KeyDecoder decoder_;
  bool inputOpen_ = true;
  std::function<void()> onHangUp_;
  bool inputReadable_ = true;
  int64_t lastPollNs_ = 0;
};

}  // namespace veq::platform
