#include "shell/Application.h"

#include <gtest/gtest.h>

#include "support/shell_rig.h"

namespace veq::shell {
namespace {

using testing::ShellRig;

constexpr int64_t kMs = 1'000'000;
// Long enough for the clock's second to change and a status refresh to follow it.
constexpr int64_t kSecondAndRefresh = 1200 * kMs;
// BIOS scan codes, as the keyboard reports them.
constexpr uint8_t kScanAltF10 = 0x71;
constexpr uint8_t kScanAltK = 0x25;

platform::KeyStroke Extended(uint8_t scan) {
  return {0, scan, false};
}
platform::KeyStroke Char(uint8_t ch) {
  return {ch, 0, false};
}
constexpr platform::KeyStroke kEsc{27, 0, false};

TEST(Application, StartsWithTheFrameTheDefaultsAndTheOpenPorts) {
  ShellRig rig;
  Application& app = rig.Build();
  app.StartUp();
  EXPECT_EQ(rig.Row(3, 33, 46), "\xB5 CONFIG.VEQ \xC6");
  EXPECT_EQ(rig.Row(24, 3, 35), "COM1 9600 8 N 1  NL>0AH  RTS DTR ");
  EXPECT_EQ(rig.Row(24, 51, 54), "  0%");
  // The ports carry the defaults and DTR and RTS are raised.
  ASSERT_TRUE(rig.com1.CurrentParams().has_value());
  EXPECT_EQ(rig.com1.CurrentParams()->bitRate, 9600);
  EXPECT_TRUE(rig.com1.Dtr());
  EXPECT_TRUE(rig.com1.Rts());
  EXPECT_TRUE(app.Driver().PrimaryOpen());
  EXPECT_FALSE(app.Driver().SecondaryOpen());
  // No configuration was named, so nothing was reported.
  EXPECT_EQ(rig.terminal.BellCount(), 0);
  // HEX mode: the data cursor waits at column 61 of the data window's first row.
  EXPECT_EQ(app.Screen().WhereX(), 61);
  EXPECT_EQ(app.Screen().WhereY(), 1);
}

TEST(Application, ANamedConfigurationThatIsMissingIsReported) {
  struct Case {
    std::vector<std::string> args;
    std::string configName;
    bool reported;
  } cases[] = {
      {{"LAB.VEQ"}, "LAB.VEQ", true},
      {{}, "CONFIG.VEQ", false},
      {{"A.VEQ", "B.VEQ"}, "CONFIG.VEQ", false},
  };
  for (const Case& c : cases) {
    ShellRig rig;
    Application& app = rig.Build(c.args);
    app.StartUp();
    rig.Present();
    EXPECT_EQ(app.ConfigName(), c.configName);
    // The message is presented over row 24; the row beneath is the status line's.
    EXPECT_EQ(rig.terminal.Showed(2, 24, "Cannot find <LAB.VEQ>"), c.reported);
    EXPECT_EQ(rig.terminal.BellCount(), c.reported ? 1 : 0);
    EXPECT_EQ(rig.Row(24, 3, 7), "COM1 ");
    const int n = static_cast<int>(c.configName.size());
    EXPECT_EQ(rig.Row(3, 38 - n / 2, 38 - n / 2 + n + 3), "\xB5 " + c.configName + " \xC6");
  }
}

TEST(Application, DevicesThatAreMissingOrFailedAreReportedWithTheReasonFirstAndStayInSight) {
  const std::string byId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A601EGHT-if00-port0";
  struct Case {
    PortDevice device;
    std::string message;  // as the 54 columns of the message line show it
    std::string frame;    // the label in the top frame line
    std::vector<std::string> problems;
  } cases[] = {
      {{}, "No device on COM1: start with --com1 DEVICE or --demo", "COM1: no device", {}},
      {{nullptr, "/dev/ttyUSB9: No such file or directory", "/dev/ttyUSB9", false},
       "\aCOM1 no such file or directory: /dev/ttyUSB9",
       "COM1 not open",
       {"COM1 no such file or directory: /dev/ttyUSB9"}},
      {{nullptr, byId + ": in use by another program (the device is locked)", byId, false},
       "\aCOM1 in use by another program (the device is locked)",
       "COM1 not open",
       {"COM1 in use by another program (the device is locked): " + byId}},
  };
  for (const Case& c : cases) {
    ShellRig rig;
    rig.app = std::make_unique<Application>(Platform{rig.clock, rig.keyboard, rig.terminal,
                                                     rig.waiter, rig.files, rig.printer, rig.shell},
                                            ParseCommandLine({}).value(), c.device, PortDevice{});
    rig.app->StartUp();
    rig.Present();
    const bool bell = c.message[0] == '\a';
    EXPECT_TRUE(rig.terminal.Showed(2, 24, bell ? c.message.substr(1) : c.message)) << c.message;
    EXPECT_EQ(rig.terminal.BellCount(), bell ? 1 : 0);
    // Without a port the analyzer still runs, and the port's state stays in the frame.
    rig.RunFor(5000 * kMs);
    EXPECT_EQ(rig.Row(1, 3, 6 + static_cast<int>(c.frame.size())), "\xB5 " + c.frame + " \xC6");
    EXPECT_EQ(rig.app->Problems(), c.problems);
  }
}

TEST(Application, TheFrameNamesTheDeviceBehindEveryPort) {
  // Outlives the analyzer, which stops it on the way out.
  platform::SimSerialPort demo{"demo"};
  ShellRig rig;
  Application& app = rig.Build({}, {}, {&demo, "", "demo", false});
  app.StartUp();
  EXPECT_EQ(rig.Row(1, 3, 23), "\xB5 COM1 /dev/ttyUSB0 \xC6");
  EXPECT_EQ(rig.Row(1, 41, 53), "\xB5 COM2 demo \xC6");
}

TEST(Application, ALostPortStaysMarkedInTheFrame) {
  ShellRig rig;
  Application& app = rig.Build();
  app.StartUp();
  rig.com1.SetLost("Device lost: Input/output error");
  rig.RunFor(kSecondAndRefresh + 5000 * kMs);
  EXPECT_EQ(rig.Row(1, 3, 15), "\xB5 COM1 lost \xC6");
  EXPECT_EQ(app.Problems(),
            std::vector<std::string>{"COM1 device lost: Input/output error: /dev/ttyUSB0"});
}

TEST(Application, NamesWithControlCharactersOrUtf8StayInTheirRows) {
  ShellRig rig;
  // "Café" with CR LF in the name: the e-acute is CP437 82h; CR and LF show as their pictures.
  Application& app = rig.Build({"Caf\xC3\xA9\r\nX.VEQ"});
  app.StartUp();
  rig.Present();
  const std::string shown = "Caf\x82\r\nX.VEQ";
  EXPECT_TRUE(rig.terminal.Showed(2, 24, "Cannot find <" + shown + ">"));
  const int n = static_cast<int>(shown.size());
  EXPECT_EQ(rig.Row(3, 38 - n / 2, 38 - n / 2 + n + 3), "\xB5 " + shown + " \xC6");
  EXPECT_EQ(rig.Row(3, 1, 1), "\xCC");
  EXPECT_EQ(rig.Row(3, 79, 79), "\xB9");
  // Nothing was moved into the rows below.
  EXPECT_EQ(rig.Row(25, 1, 1), "\xC8");
  EXPECT_EQ(rig.Row(25, 2, 55), std::string(54, '\xCD'));
  EXPECT_EQ(rig.Row(4, 2, 78), std::string(77, ' '));
}

TEST(Application, AnsweringNoKeepsRunningAndYesEnds) {
  ShellRig rig;
  Application& app = rig.Build();
  app.StartUp();
  const std::string before = rig.Row(12);
  std::string asked;
  std::string boxTop;
  rig.keys.At(rig.In(10 * kMs), kEsc);
  rig.timeline.At(rig.In(15 * kMs), [&] {
    asked = rig.Row(12, 27, 47);
    boxTop = rig.Row(10, 25, 51);
  });
  rig.keys.At(rig.In(20 * kMs), Char('n'));
  rig.RunFor(100 * kMs);
  EXPECT_EQ(asked, "Return to DOS? (Y/N) ");
  EXPECT_EQ(boxTop, "\xC9" + std::string(25, '\xCD') + "\xBB");
  EXPECT_EQ(rig.Row(12), before);

  rig.keys.At(rig.In(10 * kMs), kEsc);
  rig.keys.At(rig.In(20 * kMs), Char('Y'));
  const size_t appliedBefore = rig.com1.AppliedParams().size();
  rig.RunFor(1000 * kMs);
  EXPECT_FALSE(app.MainLoopPass());
  app.Shutdown();
  // Closed and left programmed with the current parameters.
  EXPECT_EQ(rig.com1.AppliedParams().size(), appliedBefore + 1);
  EXPECT_EQ(rig.com1.AppliedParams().back().bitRate, 9600);
  EXPECT_TRUE(rig.com1.Dtr());
}

TEST(Application, RunReturnsZeroAfterTheConfirmedQuit) {
  ShellRig rig;
  rig.Build();
  rig.keys.At(rig.In(500 * kMs), kEsc);
  rig.keys.At(rig.In(600 * kMs), Char('y'));
  EXPECT_EQ(rig.app->Run(), 0);
  // The readers deliver until the application, which owns the driver, is gone.
  rig.app.reset();
  EXPECT_FALSE(rig.com1.Started());
}

TEST(Application, ASignalEndsItFromInsideADialog) {
  ShellRig rig;
  Application& app = rig.Build();
  rig.keys.At(rig.In(100 * kMs), kEsc);
  rig.timeline.At(rig.In(300 * kMs), [&] { app.RequestQuit(); });
  EXPECT_EQ(app.Run(), 0);
  // The shutdown left the ports programmed and the screen cleared.
  EXPECT_EQ(rig.Row(12), std::string(80, ' '));
  rig.app.reset();
  EXPECT_FALSE(rig.com1.Started());
}

TEST(Application, KeysWithoutAFunctionChangeNothing) {
  ShellRig rig;
  Application& app = rig.Build();
  app.StartUp();
  rig.RunFor(1200 * kMs);
  for (uint8_t scan : {0x3E, 0x40, 0x42, 0x20, 0x85}) {  // F4, F6, F8, Alt+D, F11
    const platform::Frame before = app.Screen().Frame();
    rig.keyboard.Push(Extended(scan));
    app.MainLoopPass();
    EXPECT_EQ(app.Screen().Frame().cells, before.cells) << int(scan);
  }
  EXPECT_EQ(rig.terminal.BellCount(), 0);
  EXPECT_TRUE(rig.com1.Sent().empty());
}

TEST(Application, HomeClearsTheDataWindow) {
  ShellRig rig;
  Application& app = rig.Build();
  app.StartUp();
  app.Screen().GotoXY(1, 5);
  app.Screen().Write("received data");
  rig.keyboard.Push(Extended(platform::kScanHome));
  app.MainLoopPass();
  for (int row = 4; row <= 22; ++row) EXPECT_EQ(rig.Row(row, 2, 78), std::string(77, ' ')) << row;
  EXPECT_EQ(app.Screen().WhereX(), 61);
  EXPECT_EQ(app.Screen().WhereY(), 1);
}

TEST(Application, AltF10ClearsTheErrorIndicator) {
  ShellRig rig;
  Application& app = rig.Build();
  app.StartUp();
  const uint8_t byte[] = {0x41};
  rig.com1.DeliverNow(byte, platform::kLsrFraming);
  rig.RunFor(kSecondAndRefresh);

  EXPECT_EQ(rig.Row(24, 55, 55), "E");
  rig.keyboard.Push(Extended(kScanAltF10));
  app.MainLoopPass();
  EXPECT_EQ(app.Ring().LineErrors(), 0);
  rig.RunFor(kSecondAndRefresh);
  EXPECT_EQ(rig.Row(24, 55, 55), " ");
}

TEST(Application, AltKSendsABreakOfAQuarterSecond) {
  ShellRig rig;
  Application& app = rig.Build();
  app.StartUp();
  const int64_t pressed = rig.clock.MonotonicNs();
  rig.keyboard.Push(Extended(kScanAltK));
  app.MainLoopPass();
  const auto& breaks = rig.com1.BreakHistory();
  ASSERT_EQ(breaks.size(), 2u);
  EXPECT_TRUE(breaks[0].on);
  EXPECT_FALSE(breaks[1].on);
  EXPECT_EQ(breaks[1].ns - breaks[0].ns, 250 * kMs);
  EXPECT_GE(rig.clock.MonotonicNs() - pressed, 500 * kMs);
}

TEST(Application, AHeldAltKSendsNoBreakForTheRepeatsThatCameDuringOne) {
  ShellRig rig;
  Application& app = rig.Build();
  app.StartUp();
  app.Screen().GotoXY(1, 5);
  app.Screen().Write("received data");
  // Alt K held for 2 s: the terminal repeats it 30 times a second. A Home typed meanwhile is
  // kept and done after the break.
  const int64_t start = rig.In(10 * kMs);
  for (int i = 0; i < 60; ++i) rig.keys.At(start + i * 33 * kMs, Extended(kScanAltK));
  rig.keys.At(start + 700 * kMs, Extended(platform::kScanHome));
  rig.RunFor(10'000 * kMs);

  int breaks = 0;
  int64_t lastOn = 0;
  for (const auto& change : rig.com1.BreakHistory()) {
    if (change.on) {
      ++breaks;
      lastOn = change.ns;
    }
  }
  // A break and its idle take 0.5 s: four of them while the key is held, none after it.
  EXPECT_EQ(breaks, 4);
  EXPECT_LT(lastOn, start + 2000 * kMs);
  EXPECT_FALSE(rig.com1.BreakOn());
  EXPECT_EQ(rig.Row(8, 2, 78), std::string(77, ' '));
}

TEST(Application, AQuitSignalEndsABreakAtOnce) {
  ShellRig rig;
  Application& app = rig.Build();
  const int64_t pressed = rig.In(100 * kMs);
  rig.keys.At(pressed, Extended(kScanAltK));
  rig.timeline.At(pressed + 50 * kMs, [&] { app.RequestQuit(); });
  EXPECT_EQ(app.Run(), 0);
  const auto& breaks = rig.com1.BreakHistory();
  ASSERT_EQ(breaks.size(), 2u);
  EXPECT_FALSE(breaks[1].on);
  EXPECT_LE(breaks[1].ns, pressed + 60 * kMs);
  EXPECT_LE(rig.clock.MonotonicNs(), pressed + 60 * kMs);
}

TEST(Application, ModemInputsAreDrawnWhenTheyChange) {
  ShellRig rig;
  Application& app = rig.Build();
  app.StartUp();
  rig.com1.SetModemInputs(platform::kMsrCts | platform::kMsrDcd);
  rig.RunFor(50 * kMs);
  EXPECT_EQ(rig.Row(24, 37, 51), "CTS DSR DCD RI ");
  const ui::Toolkit& toolkit = app.Toolkit();
  EXPECT_EQ(app.Screen().AttrAt(37, 24), toolkit.HighlightAttr());
  EXPECT_EQ(app.Screen().AttrAt(41, 24), toolkit.NormalAttr());
  EXPECT_EQ(app.Screen().AttrAt(45, 24), toolkit.HighlightAttr());
  EXPECT_EQ(app.Screen().AttrAt(49, 24), toolkit.NormalAttr());
}

TEST(Application, ALostPortIsReportedOnce) {
  ShellRig rig;
  Application& app = rig.Build();
  app.StartUp();
  rig.com1.SetLost("Device lost: Input/output error");
  rig.RunFor(kSecondAndRefresh);
  EXPECT_TRUE(rig.terminal.Showed(2, 24, "COM1 device lost: Input/output error: /dev/ttyUSB0"));
  const int bells = rig.terminal.BellCount();
  rig.RunFor(5000 * kMs);
  EXPECT_EQ(rig.terminal.BellCount(), bells);
}

TEST(Application, AnIdleLoopSleepsUntilTheNextRefresh) {
  ShellRig rig;
  Application& app = rig.Build();
  app.StartUp();
  const int waits = rig.waiter.WaitCount();
  rig.RunFor(10'000 * kMs);
  // About six refreshes a second, and no pass without a wait.
  EXPECT_LE(rig.waiter.WaitCount() - waits, 62);
  EXPECT_GE(rig.waiter.WaitCount() - waits, 50);
}

}  // namespace
}  // namespace veq::shell
