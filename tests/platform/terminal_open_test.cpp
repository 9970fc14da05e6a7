/*
 * Opens CursesTerminal on pseudo-terminals of chosen sizes and checks what it refuses, what it
 * asks of the terminal and what it draws. The test holds the master end and plays the emulator: it
 * reads the program's output there and, in one test, answers a resize request. Open sends that
 * request itself, so a second thread has to read the master while Open runs. The thread is joined
 * before its results are looked at.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/linux/CursesTerminal.h"
#include "platform/sim/FakeClock.h"

namespace veq::platform {
namespace {

// A pseudo-terminal of a given size; the test plays the terminal emulator on the master.
class SizedPty {
 public:
  SizedPty(int rows, int columns) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(columns);
    EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
  }
  // Locals go in reverse order, so a terminal opened after the pty in a test is destroyed while
  // these descriptors are still open.
  ~SizedPty() {
    close(master_);
    close(slave_);
  }
  int Master() const { return master_; }
  int Slave() const { return slave_; }
  // Both ends share one window size, so setting it on the master changes what the slave reports.
  void Resize(int rows, int columns) const {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(columns);
    ioctl(master_, TIOCSWINSZ, &ws);
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

// Reads what the program sent to the terminal until the text is seen (or 10 s pass).
bool ReadUntil(int fd, const std::string& text, std::string& seen) {
  // At most 1000 turns of up to 10 ms. A turn that finds data counts too, so steady output can end
  // the wait sooner.
  for (int i = 0; i < 1000 && seen.find(text) == std::string::npos; ++i) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    // Appended to the caller's string, so a text split between two reads is still found.
    seen.append(buffer, static_cast<size_t>(n));
  }
  return seen.find(text) != std::string::npos;
}

TEST(CursesTerminalOpen, RefusesWithTheReason) {
  FakeClock clock;
  // Large enough that the size cannot be the cause of a refusal.
  SizedPty pty(25, 80);
  char fileName[] = "/tmp/veq_screen_XXXXXX";
  const int file = mkstemp(fileName);
  ASSERT_GE(file, 0);
  const int null = open("/dev/null", O_RDWR);
  ASSERT_GE(null, 0);

  struct Case {
    const char* what;
    int in;
    int out;
    const char* term;
    std::string reason;
  } cases[] = {
      {"screen to a file", pty.Slave(), file, "xterm",
       "The screen (standard output) is not a terminal: VEQ draws a full screen and cannot "
       "write to a file or a pipe"},
      {"keyboard from /dev/null", null, pty.Slave(), "xterm",
       "The keyboard (standard input) is not a terminal: VEQ reads its keys from the terminal, "
       "not from a file or a pipe"},
      {"no cursor addressing", pty.Slave(), pty.Slave(), "dumb",
       "TERM=dumb: the terminal cannot move the cursor; VEQ needs a full-screen terminal (for "
       "example TERM=xterm-256color)"},
      {"unknown type", pty.Slave(), pty.Slave(), "veq-no-such-terminal",
       "TERM=veq-no-such-terminal: unknown terminal type (try TERM=xterm-256color)"},
      {"no type", pty.Slave(), pty.Slave(), "",
       "TERM is not set: VEQ needs the terminal's type (for example TERM=xterm-256color)"},
  };
  for (const Case& c : cases) {
    termios before{};
    tcgetattr(pty.Slave(), &before);
    const auto opened = CursesTerminal::Open(clock, c.in, c.out, c.term);
    EXPECT_FALSE(opened) << c.what;
    EXPECT_EQ(opened.error(), c.reason) << c.what;
    // A refused terminal is left as it was found.
    termios after{};
    tcgetattr(pty.Slave(), &after);
    // The local flags hold echo and line editing, which a full-screen program switches off; a
    // change left behind would spoil the user's shell.
    EXPECT_EQ(after.c_lflag, before.c_lflag) << c.what;
  }
  close(null);
  close(file);
  unlink(fileName);
}

TEST(CursesTerminalOpen, An80x23TerminalIsAskedToGrowAndDrawsOnceItHas) {
  FakeClock clock;
  SizedPty pty(23, 80);
  // The terminal emulator: takes the request as xterm does.
  std::atomic<bool> asked{false};
  std::string seen;
  // Started before Open, because the terminal must have grown by the time Open settles on its
  // number of rows.
  std::thread emulator([&] {
    if (ReadUntil(pty.Master(), "\x1b[8;24;80t", seen)) {
      asked = true;
      pty.Resize(24, 80);
    }
  });
  auto opened = CursesTerminal::Open(clock, pty.Slave(), pty.Slave(), "xterm-256color");
  // After the join, the strings and flags the thread wrote can be read here without a race.
  emulator.join();
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_TRUE(asked);
  EXPECT_EQ((*opened)->Rows(), 24);
  Frame frame(24);
  // A mark in row 24, which exists only after the resize, shows that the added row is really
  // drawn.
  frame.At(1, 24).ch = 'Z';
  (*opened)->Present(frame);
  std::string drawn;
  EXPECT_TRUE(ReadUntil(pty.Master(), "Z", drawn));
  EXPECT_EQ(drawn.find("Please enlarge"), std::string::npos);
}

TEST(CursesTerminalOpen, ATerminalThatDoesNotGrowShowsTheRequest) {
  FakeClock clock;
  // One row short but wider than 80 columns, so the request must keep the 100 columns and not
  // shrink the window.
  SizedPty pty(23, 100);
  std::string seen;
  // Reads the request but does not resize; Open is still expected to succeed with 23 rows.
  std::thread reader([&] { ReadUntil(pty.Master(), "\x1b[8;24;100t", seen); });
  auto opened = CursesTerminal::Open(clock, pty.Slave(), pty.Slave(), "xterm-256color");
  reader.join();
  ASSERT_TRUE(opened) << opened.error();
  // Wider already: only the missing row is asked for.
  EXPECT_NE(seen.find("\x1b[8;24;100t"), std::string::npos);
  Frame small(24);
  (*opened)->Present(small);
  std::string drawn;
  // The message gives columns before rows, the reverse of the escape sequence, and stands in for
  // the frame that does not fit.
  EXPECT_TRUE(ReadUntil(pty.Master(), "Please enlarge the terminal to 80x24 (now 100x23)", drawn));
}

}  // namespace
}  // namespace veq::platform
