#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "capture/PortDriver.h"
#include "platform/SerialPort.h"
#include "shell/Application.h"
#include "support/shell_rig.h"
#include "ui/Idler.h"

namespace veq::shell {
namespace {

using testing::ShellRig;

constexpr int64_t kMs = 1'000'000;
constexpr uint8_t kScanF5 = 0x3F;
constexpr uint8_t kScanShiftF1 = 0x54;
constexpr int kRtsColumn = 28;
constexpr int kClockColumn = 58;
constexpr int kStatusRow = 24;

platform::KeyStroke Extended(uint8_t scan) {
  return {0, scan, false};
}

// RTS/CTS handshaking as the setup's third RTS state leaves it: RTS low until a transmission.
void SelectHandshake(Application& app) {
  app.Transmit().Settings().ModemControlBits = capture::kMcrDtr;
  app.Transmit().Settings().RtsCtsMode = true;
  app.Comm().ReprogramPorts();
}

TEST(TransmissionWaits, AQuitSignalEndsEveryWaitOfAStringWithin50Ms) {
  struct Case {
    const char* wait;
    std::function<void(ShellRig&)> arrange;
  } cases[] = {
      {"character delay", [](ShellRig& rig) { rig.app->Transmit().SetCharDelayMs(1000); }},
      {"CTS", [](ShellRig& rig) { SelectHandshake(*rig.app); }},
      {"line that takes nothing",
       [](ShellRig& rig) { rig.com1.RefuseBytes(platform::SimSerialPort::kRefuseAlways); }},
      {"drain",
       [](ShellRig& rig) {
         SelectHandshake(*rig.app);
         rig.com1.SetModemInputs(platform::kMsrCts);
         rig.com1.SetLineStatus(platform::kLsrThre);
       }},
  };
  for (const Case& c : cases) {
    ShellRig rig;
    Application& app = rig.Build();
    // Once started, so that the configuration read at start-up does not undo it.
    rig.timeline.At(rig.In(50 * kMs), [&] {
      app.Strings().String(1).SetText(std::string(255, 'u'));
      c.arrange(rig);
    });
    const int64_t pressed = rig.In(100 * kMs);
    rig.keys.At(pressed, Extended(kScanF5));
    const int64_t signalled = pressed + 500 * kMs;
    rig.SignalQuitAt(signalled);
    EXPECT_EQ(app.Run(), 0) << c.wait;
    EXPECT_LE(rig.clock.MonotonicNs(), signalled + 50 * kMs) << c.wait;
    // RTS did not stay up behind the quit.
    EXPECT_FALSE(app.Transmit().Settings().RtsCtsMode && rig.com1.Rts()) << c.wait;
  }
}

TEST(TransmissionWaits, AQuitSignalIsSeenWithin50MsUnderAStreamTheLoopCannotDrain) {
  ShellRig rig;
  Application& app = rig.Build();
  app.StartUp();
  const int64_t signalled = rig.In(20 * kMs);
  rig.SignalQuitAt(signalled);
  const std::vector<uint8_t> burst(4000, 'f');
  bool stopped = false;
  // Each pass takes a tenth of a millisecond, and the line brings more than the loop takes (a
  // pass takes at most a look's worth of events, 64).
  for (int pass = 0; pass < 20'000 && !stopped; ++pass) {
    if (pass % 50 == 0) rig.com1.DeliverNow(burst);
    rig.clock.Advance(kMs / 10);
    try {
      stopped = !app.MainLoopPass();
    } catch (const ui::StopRequested&) {
      stopped = true;
    }
    ASSERT_NE(app.Ring().WordCount(), 0) << pass;
  }
  EXPECT_TRUE(stopped);
  EXPECT_LE(rig.clock.MonotonicNs(), signalled + 50 * kMs);
}

TEST(TransmissionWaits, TheStatusLineIsDrawnWhileAKeyWaitsForItsDelayAndTheDrain) {
  ShellRig rig;
  Application& app = rig.Build();
  app.StartUp();
  SelectHandshake(app);
  rig.com1.SetModemInputs(platform::kMsrCts);
  // A pseudo-terminal nobody reads: its queue never empties, and RTS falls after the limit.
  rig.com1.SetLineStatus(platform::kLsrThre);
  app.Transmit().SetCharDelayMs(1000);
  const size_t framesBefore = rig.terminal.Frames().size();
  rig.keys.At(rig.In(10 * kMs), {'a', 0, false});
  rig.RunFor(4000 * kMs);
  ASSERT_EQ(rig.com1.Sent().size(), 1u);

  bool rtsShownRaised = false;
  std::set<std::string> clocks;
  const std::vector<platform::Frame>& frames = rig.terminal.Frames();
  for (size_t i = framesBefore; i < frames.size(); ++i) {
    const platform::Frame& frame = frames[i];
    if (frame.At(kRtsColumn, kStatusRow).ch == 'r' &&
        frame.At(kRtsColumn, kStatusRow).attr == app.Toolkit().HighlightAttr()) {
      rtsShownRaised = true;
    }
    std::string clock;
    for (int column = kClockColumn; column < kClockColumn + 8; ++column) {
      clock.push_back(static_cast<char>(frame.At(column, kStatusRow).ch));
    }
    clocks.insert(clock);
  }
  EXPECT_TRUE(rtsShownRaised);
  // One second of delay and two of the drain: the clock went on meanwhile.
  EXPECT_GE(clocks.size(), 3u);
  EXPECT_FALSE(rig.com1.Rts());
}

TEST(TransmissionWaits, WithoutADeviceStringKeysSayNoDeviceAndDoNotCount) {
  for (const uint8_t scan : {kScanF5, kScanShiftF1}) {
    ShellRig rig;
    Application& app = rig.Build({}, PortDevice{nullptr, "", "none", false});
    app.StartUp();
    app.Strings().CounterPosition = 1;
    app.Strings().String(1).SetText("abc");
    rig.keys.At(rig.In(10 * kMs), Extended(scan));
    rig.RunFor(5000 * kMs);
    EXPECT_TRUE(rig.terminal.Showed(2, 24, "No device on COM1: start with --com1 DEVICE or --demo"))
        << int(scan);
    EXPECT_EQ(app.Strings().TransmissionCounter, 0) << int(scan);
  }
}

}  // namespace
}  // namespace veq::shell
