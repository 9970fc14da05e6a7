/*
 * Runs the bit error test against a real pseudo-terminal, with a helper thread at the far end, and
 * checks its counts of characters, errors and time-outs. Building a PtyLoop opens and programs the
 * port and starts the thread. During Run the status hook watches the count and presses Esc once
 * enough characters have gone out. The destructor then ends the thread before it closes the
 * descriptor both sides of the rig share.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "capture/EventRing.h"
#include "capture/PortDriver.h"
#include "capture/TimeBase.h"
#include "display/CommSetup.h"
#include "display/Indicators.h"
#include "display/ModemSignals.h"
#include "platform/Keyboard.h"
#include "platform/linux/LinuxClock.h"
#include "platform/linux/LinuxWaiter.h"
#include "platform/linux/TtySerialPort.h"
#include "platform/sim/SimFiles.h"
#include "platform/sim/SimKeyboard.h"
#include "platform/sim/SimTerminal.h"
#include "strings/RepeatDelay.h"
#include "strings/StringTable.h"
#include "transmit/BitErrorTest.h"
#include "transmit/KeyboardTransmit.h"
#include "ui/Toolkit.h"

namespace veq::transmit {
namespace {

// The bit error test in real time on a pseudo-terminal the analyzer created, with a program at
// the far end that echoes every byte, or only reads.
struct PtyLoop {
  platform::LinuxClock clock;
  platform::LinuxWaiter waiter{nullptr};
  platform::SimKeyboard keyboard;
  platform::SimTerminal terminal;
  platform::SimFiles files;
  ui::TextScreen screen;
  ui::Toolkit toolkit{screen, keyboard, terminal, waiter, clock, files};
  // Opened in the initialiser because the driver, declared further down, takes the port's pointer
  // when it is built.
  std::unique_ptr<platform::TtySerialPort> port = [this] {
    auto opened = platform::TtySerialPort::CreatePty(clock);
    EXPECT_TRUE(opened) << opened.error();
    return std::move(opened.value());
  }();
  capture::EventRing ring;
  capture::TimeBase time{clock};
  capture::LineEvent event;
  capture::PortDriver driver{ring, time, clock, waiter, port.get(), nullptr};
  display::DisplaySettings display;
  display::Indicators indicators{toolkit, display, driver};
  TransmitSettings transmitSettings;
  display::ModemSignals signals{toolkit, driver, transmitSettings};
  display::CommSetup comm{toolkit, driver, event, transmitSettings, signals, indicators};
  KeyboardTransmit transmit{
      toolkit, driver, ring, transmitSettings, signals, clock, [this](bool setupActive) {
        comm.DrawCommLine(setupActive);
      }};
  strings::StringTable table;
  strings::RepeatDelay delay;
  // Called at each status refresh.
  std::function<void()> onStatus;
  BitErrorTest test{toolkit, driver,   comm.Settings(),
                    signals, transmit, table,
                    delay,   clock,    BitErrorTestHooks{[] { return std::string(); }}};

  int peer = -1;
  // Written by the test's thread and read by the far one, hence atomic.
  std::atomic<bool> stop{false};
  std::thread far;

  explicit PtyLoop(bool echo) {
    toolkit.SetDialogContext({[this] {
                                if (onStatus) onStatus();
                              },
                              {},
                              {},
                              nullptr});
    comm.ResetCommParams();
    comm.Settings().codes.BaudCode = capture::kBaud115200;
    comm.ReprogramPorts();
    toolkit.SelectWindow(ui::kDataWindow);
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process.
    peer = open(port->Name().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(peer, 0);
    // Without raw mode the terminal layer could itself echo bytes, which would spoil the silent
    // case, and hold input back until a line ends.
    termios raw{};
    tcgetattr(peer, &raw);
    cfmakeraw(&raw);
    tcsetattr(peer, TCSANOW, &raw);
    // echo is copied because the thread outlives this constructor's parameter.
    far = std::thread([this, echo] {
      char buffer[256];
      while (!stop) {
        pollfd p{peer, POLLIN, 0};
        // The 20 ms limit lets the loop look at stop even on a silent line; a plain blocking read
        // could keep join waiting for ever.
        if (poll(&p, 1, 20) <= 0) continue;
        const ssize_t n = read(peer, buffer, sizeof buffer);
        if (n > 0 && echo) (void)write(peer, buffer, static_cast<size_t>(n));
      }
    });
  }
  ~PtyLoop() {
    // The order matters: the thread uses peer until it is joined, so the descriptor is closed
    // last.
    stop = true;
    far.join();
    close(peer);
  }
};

TEST(BitErrorTestOnAPty, ALoopBackCountsNoErrorsAndASilentLineOneTimeOutPerCharacter) {
  struct Case {
    bool echo;
    uint32_t characters;
  } cases[] = {{true, 200}, {false, 3}};
  for (const Case& c : cases) {
    // A fresh rig for each case starts the counters anew.
    PtyLoop loop(c.echo);
    loop.table.String(7).SetText("0123456789");
    loop.delay.Ms = 0;
    loop.onStatus = [&] {
      // Esc is pushed only while the count stands at exactly the wanted number, and the ASSERT_EQ
      // below fails if more characters went out.
      if (loop.test.TransmittedCount() == c.characters) {
        loop.keyboard.Push(platform::KeyStroke{platform::kKeyEsc, 0});
      }
    };
    const int64_t start = loop.clock.MonotonicNs();
    loop.test.Run(7);
    const int64_t took = loop.clock.MonotonicNs() - start;
    ASSERT_EQ(loop.test.TransmittedCount(), c.characters) << c.echo;
    // Characters that never come back count as time-outs, not as reception errors, so this holds
    // for the silent line too.
    EXPECT_EQ(loop.test.ReceptionErrors(), 0u) << c.echo;
    if (c.echo) {
      EXPECT_EQ(loop.test.ReceivedCount(), c.characters);
      EXPECT_EQ(loop.test.TimeoutErrors(), 0u);
    } else {
      EXPECT_EQ(loop.test.ReceivedCount(), 0u);
      EXPECT_EQ(loop.test.TimeoutErrors(), c.characters);
      // Three time-outs in at least 300 ms means an average of 100 ms or more for each.
      EXPECT_GE(took, 300'000'000);
    }
    EXPECT_LT(took, 60'000'000'000);  // bounds a hang
  }
}

}  // namespace
}  // namespace veq::transmit
