/*
 * Starts the analyzer on simulated ports, clock and keyboard and checks its status rows, row 2 and
 * row 24, along with the ports and switches behind them. Keys reach the application in two ways:
 * pushed and followed by a single main loop pass, or set on the simulated clock before the loop
 * runs, which is needed when a setup screen or dialog must get its later keys while it is open.
 * Results are read from the application's own screen, from the bytes each port sent and from the
 * line parameters it was given. Tests that depend on a refresh must first move the clock past a
 * full second, since the usage, clock and error fields are not drawn on every pass.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/Application.h"
#include "support/shell_rig.h"

namespace veq::shell {
namespace {

using testing::ShellRig;

// Times are in nanoseconds, so this is one millisecond.
constexpr int64_t kMs = 1'000'000;
// One second plus 200 ms of margin, so that wherever in the second a test stands, the second has
// changed and a refresh has had time to follow.
constexpr int64_t kSecondAndRefresh = 1200 * kMs;
// Attributes of the colour set: normal, normal blinking, highlight, highlight blinking.
constexpr uint8_t kNormal = 0x1E;
// Blinking is bit 7 of a text attribute: 1Eh with 80h added gives 9Eh, and 1Ch gives 9Ch below.
constexpr uint8_t kNormalBlink = 0x9E;
constexpr uint8_t kHighlight = 0x1C;
constexpr uint8_t kHighlightBlink = 0x9C;
// BIOS scan codes of the main screen's keys.
constexpr uint8_t kF1 = 0x3B;
constexpr uint8_t kF3 = 0x3D;
constexpr uint8_t kAltF10 = 0x71;
constexpr uint8_t kUp = 0x48;
constexpr uint8_t kRight = 0x4D;
constexpr uint8_t kAltN = 0x31;
constexpr uint8_t kAltS = 0x1F;
constexpr uint8_t kAltX = 0x2D;

// A zero character means the key is known by its scan code alone; Char does the reverse and leaves
// the scan code zero.
platform::KeyStroke Extended(uint8_t scan) {
  return {0, scan, false};
}
platform::KeyStroke Char(uint8_t ch) {
  return {ch, 0, false};
}
constexpr platform::KeyStroke kEsc{27, 0, false};

// The analyzer started on the simulated platform, stepped one key at a time.
struct StatusRig : ShellRig {
  // Hides the base rig's member of the same name, which the other rigs reach as a pointer; here it
  // is a reference, bound by Build before StartUp runs.
  Application& app;
  // COM2 is handed over as well, because the secondary channel and the port field need a second
  // port to work with.
  StatusRig() : app(Build({}, {}, {&com2, "", "/dev/ttyUSB1", false})) { app.StartUp(); }
  // Exactly one pass follows the key, so a test can look at the result before later passes take
  // further events.
  void Press(platform::KeyStroke key) {
    keyboard.Push(key);
    app.MainLoopPass();
  }
  // Keys typed at 10 ms intervals while the loop runs, then time for them all.
  void Type(const std::vector<platform::KeyStroke>& typed) {
    int64_t at = In(10 * kMs);
    for (const platform::KeyStroke& key : typed) {
      keys.At(at, key);
      at += 10 * kMs;
    }
    // After the loop, at lies 10 ms past the last key, so the run ends 20 ms after that key. Three
    // keys come at 10, 20 and 30 ms and the run lasts 50 ms.
    RunFor(at - clock.MonotonicNs() + 10 * kMs);
  }
  uint8_t Attr(int column, int row) { return app.Screen().AttrAt(column, row); }
  // Passes without waiting until the next refresh has drawn the new second.
  void NextSecond() {
    // The clock jumps and one pass follows, where RunFor could make many; the ring usage test
    // counts on so few events being taken.
    clock.Advance(kSecondAndRefresh);
    app.MainLoopPass();
  }
};

TEST(StatusRows, EachAltToggleDrawsItsIndicatorOnRowTwoAndOnlyThere) {
  struct Case {
    const char* key;
    uint8_t scan;
    int column;
    std::string shown;
    uint8_t attr;
  } cases[] = {
      {"Alt M", 0x32, 7, "M", kHighlightBlink}, {"Alt I", 0x17, 8, "I", kHighlight},
      {"Alt X", 0x2D, 11, "XON ", kNormal},     {"Alt N", 0x31, 26, "SV", kNormal},
      {"Alt C", 0x2E, 71, "C", kNormal},        {"Alt S", 0x1F, 72, "S", kNormal},
      {"Alt F", 0x21, 73, "F", kHighlight},     {"Alt T", 0x14, 74, "T", kNormal},
  };
  for (const Case& c : cases) {
    // A new rig for each case, so that no indicator of an earlier case is left on the row.
    StatusRig rig;
    const std::string before = rig.Row(2);
    // Columns count from 1 and both ends are included: XON with its trailing blank starts at 11
    // and ends at 14.
    const int end = c.column + static_cast<int>(c.shown.size()) - 1;
    EXPECT_EQ(rig.Row(2, c.column, end), std::string(c.shown.size(), ' ')) << c.key;
    rig.Press(Extended(c.scan));
    EXPECT_EQ(rig.Row(2, c.column, end), c.shown) << c.key;
    EXPECT_EQ(rig.Attr(c.column, 2), c.attr) << c.key;
    // Nothing else of the row moved.
    std::string expected = before;
    // The string counts from 0 and the screen from 1, so column 11 is index 10.
    expected.replace(static_cast<size_t>(c.column - 1), c.shown.size(), c.shown);
    EXPECT_EQ(rig.Row(2), expected) << c.key;
    // The second press must restore the row exactly, so each toggle has to blank its full width.
    rig.Press(Extended(c.scan));
    EXPECT_EQ(rig.Row(2), before) << c.key;
  }
}

TEST(StatusRows, TheSwitchesBehindTheTogglesFlip) {
  StatusRig rig;
  // A reference to the live settings, so each check below sees what the key just pressed has
  // changed. The switches add up, as one rig serves them all.
  const display::DisplaySettings& d = rig.app.Display();
  rig.Press(Extended(0x32));
  EXPECT_TRUE(d.MuteOn);
  rig.Press(Extended(0x17));
  EXPECT_TRUE(d.ChannelIdentityOn);
  rig.Press(Extended(0x2E));
  EXPECT_TRUE(d.ControlCharsOn);
  rig.Press(Extended(kAltN));
  EXPECT_EQ(d.NationalLanguage, 1);
  rig.Press(Extended(0x14));
  EXPECT_TRUE(d.TimestampsOn);
  rig.Press(Extended(0x21));
  EXPECT_TRUE(rig.app.Log().ChangesOnly);
  rig.Press(Extended(kAltX));
  EXPECT_TRUE(rig.app.Transmit().XonXoffEnabled());
  rig.Press(Extended(kAltS));
  EXPECT_TRUE(rig.app.Driver().SecondaryOn());
  // A damaged language value goes back to none.
  rig.app.Display().NationalLanguage = 7;
  // From 7 the key goes neither to 8 nor on to 1: an out-of-range value is reset to 0, and its
  // field is blanked.
  rig.Press(Extended(kAltN));
  EXPECT_EQ(d.NationalLanguage, 0);
  EXPECT_EQ(rig.Row(2, 26, 27), "  ");
}

TEST(StatusRows, SecondaryOnProgramsBothPortsAlikeAndOffLeavesThePrimary) {
  StatusRig rig;
  rig.Type({Extended(kF1), Extended(kRight), Extended(kUp), kEsc});  // 10K5
  // Counted before the secondary goes on, so the check at the end covers both presses: switching
  // on and off again programs COM1 just once more.
  const size_t primaryApplied = rig.com1.AppliedParams().size();
  rig.Press(Extended(kAltS));
  EXPECT_TRUE(rig.app.Driver().SecondaryOpen());
  // The optional must hold a value before the next lines dereference it.
  ASSERT_TRUE(rig.com2.CurrentParams().has_value());
  EXPECT_EQ(*rig.com2.CurrentParams(), *rig.com1.CurrentParams());
  // 10K5 is divisor 11 of 115200, about 10472.73 bit/s, hence the comparison with a tolerance.
  EXPECT_NEAR(rig.com2.CurrentParams()->bitRate, 115200.0 / 11, 0.01);
  EXPECT_EQ(rig.Row(2, 72, 72), "S");
  // Bytes on COM2 now arrive as the secondary channel's.
  const uint8_t byte[] = {'s'};
  rig.com2.DeliverNow(byte);
  // No pass has run since the delivery, so the byte still waits in the ring as one event of four
  // words.
  EXPECT_EQ(rig.app.Ring().WordCount(), 4);

  rig.Press(Extended(kAltS));
  EXPECT_FALSE(rig.app.Driver().SecondaryOpen());
  EXPECT_TRUE(rig.app.Driver().PrimaryOpen());
  EXPECT_EQ(rig.com1.AppliedParams().size(), primaryApplied + 1);
  EXPECT_EQ(rig.Row(2, 72, 72), " ");
}

TEST(StatusRows, ThePortFieldMakesComTwoThePrimaryWithComOneAsTheSecondary) {
  StatusRig rig;
  rig.Press(Extended(kAltS));
  // The setup opens on the port field, so Up without any Right steps COM1 to COM2. With the
  // secondary already on, the two ports change roles.
  rig.Type({Extended(kF1), Extended(kUp), kEsc});
  EXPECT_EQ(rig.Row(24, 3, 7), "COM2 ");
  EXPECT_EQ(rig.app.Driver().PrimaryPort(), &rig.com2);
  EXPECT_EQ(rig.app.Driver().SecondaryPort(), &rig.com1);
  // Transmission goes to the primary.
  rig.Type({Char('p')});
  ASSERT_EQ(rig.com2.Sent().size(), 1u);
  EXPECT_TRUE(rig.com1.Sent().empty());
}

TEST(StatusRows, TypedKeysGoToTheLineWithSwedishLettersAsTheirSevenBitCodes) {
  StatusRig rig;
  // ö, [ and A without national characters, then with them.
  rig.Type({Char(0x94), Char('['), Char('A')});
  rig.Press(Extended(kAltN));
  rig.Type({Char(0x94), Char(0x8E), Char(0x7C), Char('A')});
  std::vector<uint8_t> sent;
  for (const auto& s : rig.com1.Sent()) sent.push_back(s.byte);
  // The first three bytes pass unchanged. With national characters on, 94h becomes 7Ch and 8Eh
  // becomes 5Bh, while 7Ch and A stay as they are.
  EXPECT_EQ(sent, (std::vector<uint8_t>{0x94, '[', 'A', 0x7C, 0x5B, 0x7C, 'A'}));
  // No local echo.
  for (int row = 4; row <= 22; ++row) EXPECT_EQ(rig.Row(row, 2, 78), std::string(77, ' '));
}

TEST(StatusRows, AByteComposedByHexEntryIsSentAsItIs) {
  StatusRig rig;
  // National characters are on so that 8Eh would be sent as 5Bh if it took the path of a typed
  // key.
  rig.Press(Extended(kAltN));
  // Alt+Shift 1, B: 1Bh, which is no Esc key here; then 8Eh, not turned into a 7-bit code.
  const auto digit = [](uint8_t scan) { return platform::KeyStroke{0, scan, true}; };
  // Two digits make one byte: 1 and B give 1Bh, 8 and E give 8Eh. The x after them shows that
  // ordinary typing goes on.
  rig.Type({digit(platform::kScanAlt1), digit(platform::LetterScan('B')),
            digit(platform::kScanAlt1 + 7), digit(platform::LetterScan('E')), Char('x')});
  std::vector<uint8_t> sent;
  for (const auto& s : rig.com1.Sent()) sent.push_back(s.byte);
  EXPECT_EQ(sent, (std::vector<uint8_t>{0x1B, 0x8E, 'x'}));
}

TEST(StatusRows, AKeyIsSentEvenAfterAnXoff) {
  StatusRig rig;
  rig.Press(Extended(kAltX));
  const uint8_t xoff[] = {0x13};
  rig.com1.DeliverNow(xoff);
  // Lets the XOFF be taken and shown first, so the key below is certain to be typed while
  // transmission is held.
  rig.RunFor(kSecondAndRefresh);
  EXPECT_EQ(rig.Row(2, 11, 14), "XOFF");
  EXPECT_EQ(rig.Attr(11, 2), kHighlightBlink);
  rig.Type({Char('k')});
  ASSERT_EQ(rig.com1.Sent().size(), 1u);
  EXPECT_EQ(rig.com1.Sent()[0].byte, 'k');
}

TEST(StatusRows, RingUsageComesFromTheEventsTaken) {
  StatusRig rig;
  // 6001 waiting events: taking one leaves 6000, 75 % of the ring's 8000.
  const std::vector<uint8_t> bytes(6001, 'x');
  rig.com1.DeliverNow(bytes);
  rig.app.MainLoopPass();
  // 6000 of 8000 is 75 %, which blinks; 5999 is 74.99 %, cut to 74, which does not. The field is
  // drawn before the pass takes its event, so the lower figure appears one second later.
  rig.NextSecond();  // shows 75 %, and takes the next event: 74 %
  EXPECT_EQ(rig.Row(24, 51, 54), " 75%");
  EXPECT_EQ(rig.Attr(51, 24), kNormalBlink);
  rig.NextSecond();
  EXPECT_EQ(rig.Row(24, 51, 54), " 74%");
  EXPECT_EQ(rig.Attr(51, 24), kNormal);

  // 8000 more overflow the ring; the usage blinks in the highlight until the ring is cleared.
  const std::vector<uint8_t> flood(8000, 'y');
  // Nearly 6000 events still wait, so there is room for only about 2000 of these.
  rig.com1.DeliverNow(flood);
  rig.NextSecond();
  EXPECT_EQ(rig.Attr(51, 24), kHighlightBlink);
  // A second refresh must not drop the warning; only clearing the ring does.
  rig.NextSecond();
  EXPECT_EQ(rig.Attr(51, 24), kHighlightBlink);
  rig.Press(Extended(kAltF10));
  rig.RunFor(kSecondAndRefresh);
  EXPECT_EQ(rig.Row(24, 51, 54), "  0%");
  EXPECT_EQ(rig.Attr(51, 24), kNormal);
}

// An overflow seen first by a dialog's refresh is drawn on the dialog's page; the page the
// dialog closes over is older, so the status fields are drawn again on it, and the warning stays.
TEST(StatusRows, TheOverflowWarningStaysAfterEveryDialog) {
  const platform::KeyStroke kF2Key = Extended(0x3C);
  const platform::KeyStroke kF3Key = Extended(kF3);
  const platform::KeyStroke kF10Key = Extended(0x44);
  const platform::KeyStroke kAltF3Key = Extended(0x6A);
  struct Case {
    const char* name;
    std::vector<platform::KeyStroke> open;
    std::vector<platform::KeyStroke> close;
  } cases[] = {
      {"F3", {kF3Key}, {kEsc}},          {"F2", {kF2Key}, {kEsc}},
      {"Alt F3", {kAltF3Key}, {kEsc}},   {"help from F3", {kF3Key, kF10Key}, {kEsc, kEsc}},
      {"quit box", {kEsc}, {Char('n')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StatusRig rig;
    rig.RunFor(kSecondAndRefresh);
    ASSERT_EQ(rig.Attr(51, 24), kNormal);
    // Sets the overflow mark without filling the ring, so the usage stays at 0 % and only the
    // attribute tells of it.
    rig.app.Ring().NoteOverflow();
    int64_t at = rig.In(10 * kMs);
    for (const platform::KeyStroke& key : c.open) rig.keys.At(at += 10 * kMs, key);
    // Keeps the dialog open for over a second, so that its own refresh is the one that finds the
    // overflow.
    at += kSecondAndRefresh;
    for (const platform::KeyStroke& key : c.close) rig.keys.At(at += 10 * kMs, key);
    // Stops 5 ms after the last closing key, which leaves little time for an ordinary refresh to
    // draw the warning in place of the closing dialog.
    rig.RunFor(at - rig.clock.MonotonicNs() + 5 * kMs);
    EXPECT_EQ(rig.Row(24, 51, 54), "  0%");
    EXPECT_EQ(rig.Attr(51, 24), kHighlightBlink);
  }
}

TEST(StatusRows, TheClockShowsTheLocalTime) {
  struct Case {
    platform::CivilTime start;
    const char* first;
    const char* next;
  } cases[] = {
      {{2026, 12, 23, 13, 4, 5}, "13:04:05", "13:04:06"},
      {{2026, 12, 31, 23, 59, 59}, "23:59:59", "00:00:00"},
      {{2027, 1, 1, 7, 48, 30}, "07:48:30", "07:48:31"},
  };
  for (const Case& c : cases) {
    // The plain rig is used because the local time has to be set before the application is built
    // and started.
    ShellRig rig;
    rig.clock.SetLocalTime(c.start);
    Application& app = rig.Build();
    app.StartUp();
    EXPECT_EQ(rig.Row(24, 58, 65), c.first);
    EXPECT_EQ(app.Screen().AttrAt(58, 24), kNormal);
    rig.RunFor(kSecondAndRefresh);
    EXPECT_EQ(rig.Row(24, 58, 65), c.next);
  }
}

TEST(StatusRows, NineBitModeKeepsTheErrorIndicatorOffWhileParityMarksAreIn) {
  struct Case {
    bool nineBit;
    std::vector<uint8_t> lsrs;  // one byte each
    char shown;
  } cases[] = {
      {true, {platform::kLsrParity}, ' '},
      {true, {platform::kLsrParity, platform::kLsrFraming}, ' '},
      {true, {platform::kLsrFraming}, 'E'},
      {true, {platform::kLsrOverrun}, 'E'},
      {false, {platform::kLsrParity}, 'E'},
      {false, {platform::kLsrBreak}, 'E'},
      {false, {0}, ' '},
  };
  // In nine-bit mode one parity mark keeps the indicator off even when a framing error comes with
  // it; framing or overrun alone still shows E. In the other modes parity is an error like the
  // rest.
  for (const Case& c : cases) {
    StatusRig rig;
    if (c.nineBit) {
      // N, M, S, 9 on the parity field.
      rig.Type({Extended(kF1), Extended(kRight), Extended(kRight), Extended(kRight), Extended(kUp),
                Extended(kUp), Extended(kUp), kEsc});
      ASSERT_EQ(rig.Row(24, 15, 16), "9 ");
    }
    // All bytes are delivered before the loop runs, so their line states are judged together.
    for (const uint8_t lsr : c.lsrs) {
      const uint8_t byte[] = {0x41};
      rig.com1.DeliverNow(byte, lsr);
    }
    rig.RunFor(kSecondAndRefresh);
    EXPECT_EQ(rig.Row(24, 55, 55)[0], c.shown) << c.nineBit << " " << int(c.lsrs[0]);
    if (c.shown == 'E') {
      EXPECT_EQ(rig.Attr(55, 24), kHighlightBlink);
    }
  }
}

TEST(StatusRows, TheSetupLetsDataArriveChangesTheLineAndEndsAtEsc) {
  StatusRig rig;
  const uint8_t early[] = {'a', 'b'};
  // F1 comes at 10 ms and Esc at 50 ms, so these bytes start to arrive while the setup is open.
  rig.com1.ScheduleBytes(rig.In(15 * kMs), early);
  rig.Type({Extended(kF1), Char('t'), Extended(kRight), Extended(kUp), kEsc});
  EXPECT_EQ(rig.Row(24, 3, 35), "COM1 10K5 8 N 1  NL>0AH  RTS DTR ");
  EXPECT_EQ(rig.Attr(8, 24), kNormal);
  EXPECT_NEAR(rig.com1.CurrentParams()->bitRate, 115200.0 / 11, 0.01);
  // The t typed inside the setup went to the line and was not taken as a setup command.
  ASSERT_EQ(rig.com1.Sent().size(), 1u);
  EXPECT_EQ(rig.com1.Sent()[0].byte, 't');
  // What came during the setup was taken and dispatched.
  EXPECT_EQ(rig.app.Ring().WordCount(), 0);
}

TEST(StatusRows, TheDelaySetupScreenStepsTheDelayAndGivesTheScreenBack) {
  StatusRig rig;
  rig.RunFor(5 * kMs);  // the first pass draws the modem signals
  // A copy of the whole screen, compared cell by cell with the one after Esc.
  const platform::Frame before = rig.app.Screen().Frame();
  std::string title;
  std::string line;
  std::string help1;
  std::string help2;
  uint8_t markerAttr = 0;
  uint8_t valueAttr = 0;
  const int64_t t0 = rig.clock.MonotonicNs();
  rig.keys.At(t0 + 10 * kMs, Extended(kF3));
  // The setup screen is gone once RunFor returns, so its rows are copied by timed callbacks while
  // it is open. The variables they fill are captured by reference and must outlive the run.
  rig.timeline.At(t0 + 15 * kMs, [&] {
    title = rig.Row(5, 2, 36);
    help1 = rig.Row(20, 2, 61);
    help2 = rig.Row(21, 2, 30);
  });
  // Three steps up and one down leave a delay of 2 mS.
  for (int i = 0; i < 3; ++i) rig.keys.At(t0 + (20 + i) * kMs, Char('+'));
  rig.keys.At(t0 + 30 * kMs, Char('-'));
  rig.timeline.At(t0 + 35 * kMs, [&] {
    line = rig.Row(8, 2, 45);
    markerAttr = rig.Attr(3, 8);
    valueAttr = rig.Attr(36, 8);
  });
  rig.keys.At(t0 + 40 * kMs, kEsc);
  rig.RunFor(60 * kMs);
  EXPECT_EQ(title, "                             SETUP ");
  EXPECT_EQ(help1, "    Arrows  Parameter selection        +/- Parameter setting");
  EXPECT_EQ(help2, "    ESC     Previous screen  ");
  EXPECT_EQ(line, " -> Transmissiondelay/character:  2 mS      ");
  EXPECT_EQ(markerAttr, kHighlight);
  EXPECT_EQ(valueAttr, kHighlightBlink);
  EXPECT_EQ(rig.app.Transmit().CharDelayMs(), 2);
  const platform::Frame after = rig.app.Screen().Frame();
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      EXPECT_EQ(after.At(column, row), before.At(column, row)) << column << "," << row;
    }
  }
}

TEST(StatusRows, TheLineOfTheCommandLineIsSetAtStart) {
  ShellRig rig;
  Application& app = rig.Build({"--baud", "115200", "--line", "7E2"});
  app.StartUp();
  EXPECT_EQ(rig.Row(24, 3, 18), "COM1 115K 7 E 2 ");
  // Copied out of the optional; the comparison of the rate can be exact, since 115200 needs no
  // division.
  const platform::LineParams line = *rig.com1.CurrentParams();
  EXPECT_EQ(line.bitRate, 115200);
  EXPECT_EQ(line.dataBits, 7);
  EXPECT_EQ(line.parity, platform::Parity::Even);
  EXPECT_EQ(line.stopBits, 2);
}

TEST(StatusRows, ASignalEndsTheWaitForCtsAtOnce) {
  ShellRig rig;
  Application& app = rig.Build();
  const int64_t t0 = rig.clock.MonotonicNs();
  // The handshake: the RTS field's third state; COM1's CTS stays low.
  int64_t at = t0 + 100 * kMs;
  rig.keys.At(at, Extended(kF1));
  // Seven steps lead from the port past rate, data bits, parity, stop bits and the two NL fields
  // to RTS.
  for (int i = 0; i < 7; ++i) rig.keys.At(at += 10 * kMs, Extended(kRight));
  rig.keys.At(at += 10 * kMs, Extended(kUp));
  rig.keys.At(at += 10 * kMs, kEsc);
  rig.keys.At(at += 100 * kMs, Char('a'));
  // Run returns only on a quit, so the request is set on the timeline beforehand, one second after
  // the a that is held back by the low CTS.
  rig.timeline.At(at + 1000 * kMs, [&] { app.RequestQuit(); });
  EXPECT_EQ(app.Run(), 0);
  // Run must end within 100 ms of the request, although CTS never rises and the byte is never
  // sent.
  EXPECT_LT(rig.clock.MonotonicNs(), at + 1100 * kMs);
  EXPECT_TRUE(rig.com1.Sent().empty());
  EXPECT_TRUE(app.Transmit().Settings().RtsCtsMode);
}

TEST(StatusRows, AKeyTypedWhileDataStreamsIsTakenBeforeTheStreamEnds) {
  StatusRig rig;
  rig.com1.DeliverNow(std::vector<uint8_t>(6000, 'x'));
  for (int i = 0; i < 100; ++i) rig.app.MainLoopPass();
  rig.keyboard.Push(Extended(0x32));  // Alt M
  // The ring counts words, so the division gives events.
  const int waiting = rig.app.Ring().WordCount() / capture::EventRing::kEventWords;
  int passes = 0;
  // The limit on passes ends the loop if the key is never taken; the check after it then fails.
  while (!rig.app.Display().MuteOn && passes < 6000) {
    rig.app.MainLoopPass();
    ++passes;
  }
  EXPECT_TRUE(rig.app.Display().MuteOn);
  // Thousands of events were still waiting: the key waited for a look's worth of them at most
  // (a pass takes a run of events between two looks).
  const int left = rig.app.Ring().WordCount() / capture::EventRing::kEventWords;
  // Shows that the stream was still long when the key was pushed; with an almost empty ring the
  // limit of 64 events would prove nothing.
  EXPECT_GT(waiting, 3000);
  EXPECT_LE(waiting - left, 64);
}

}  // namespace
}  // namespace veq::shell
