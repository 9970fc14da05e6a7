/*
 * Feeds received characters and Alt keys to the running application and checks what the trigger
 * holds back, releases to the data window and answers on the line. Keys and characters are queued
 * at simulated times, RunFor plays them, and the screen cells, their attributes and the sent bytes
 * are compared afterwards. Settings and strings are changed directly before the trigger is armed
 * by Alt-A. String 1 serves as the trigger string unless a test picks another.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/CommParams.h"
#include "capture/PortDriver.h"
#include "platform/Keyboard.h"
#include "platform/SerialPort.h"
#include "shell/Application.h"
#include "support/shell_rig.h"

namespace veq::shell {
namespace {

using testing::ShellRig;

constexpr int64_t kMs = 1'000'000;
constexpr uint8_t kScanAltA = 0x1E;
constexpr uint8_t kParityError = 0x04;
constexpr uint8_t kFramingError = 0x08;

struct TriggerKeysRig : ShellRig {
  Application& app;
  TriggerKeysRig() : app(Build()) { app.StartUp(); }
  void Press(uint8_t scan, int64_t atMs) {
    keys.At(In(atMs * kMs), platform::KeyStroke{0, scan, false});
  }
  // The line status travels with its one character, so a test can give neighbouring characters
  // different errors.
  void Receive(int64_t atMs, uint8_t c, uint8_t lsr = 0) {
    const uint8_t bytes[] = {c};
    com1.ScheduleBytes(In(atMs * kMs), bytes, lsr);
  }
  std::string SentText() const {
    std::string text;
    for (const auto& sent : com1.Sent()) text.push_back(static_cast<char>(sent.byte));
    return text;
  }
};

TEST(TriggerKeys, AltAArmsAndSwitchesOffTheTrigger) {
  TriggerKeysRig rig;
  EXPECT_EQ(rig.Row(2, 16, 25), std::string(10, ' '));
  // None of the characters received below is '!', so the armed trigger finds no match.
  rig.app.Strings().String(1).SetText("!");
  rig.Press(kScanAltA, 10);
  for (int i = 0; i < 3; ++i) rig.Receive(20 + i, static_cast<uint8_t>('a' + i));
  rig.RunFor(100 * kMs);
  EXPECT_EQ(rig.Row(2, 16, 25), "TRIG-ARM  ");
  // Held back: the data window stays empty.
  EXPECT_EQ(rig.Row(4, 62, 64), "   ");
  rig.Press(kScanAltA, 10);
  rig.Receive(20, 'z');
  rig.RunFor(100 * kMs);
  EXPECT_EQ(rig.Row(2, 16, 25), std::string(10, ' '));
  // Column 62 is the first cell of the text column. Finding 'z' there shows that switching off
  // dropped the held a, b and c instead of releasing them.
  EXPECT_EQ(rig.Row(4, 62, 62), "z");
}

// The answer goes out with RTS/CTS and the nine-bit reopen while the characters around the
// match are shown, each with its own line status.
TEST(TriggerKeys, TheAnswerLeavesEveryReleasedCharacterItsOwnMarks) {
  TriggerKeysRig rig;
  display::CommSettings& comm = rig.app.Comm().Settings();
  rig.app.Transmit().Settings().RtsCtsMode = true;
  rig.app.Transmit().Settings().ModemControlBits = capture::kMcrDtr;
  comm.codes.ParityCode = capture::kParityNineBit;
  rig.app.Comm().ReprogramPorts();
  rig.com1.SetModemInputs(platform::kMsrCts);
  rig.app.Strings().String(1).SetText("OK");
  rig.app.Strings().String(2).SetText("ACK");
  trigger::TriggerSettings& s = rig.app.Trigger().Settings();
  // Two characters before the match are kept: of w, x and y, the w falls out and x and y are
  // shown.
  s.PreTrigCount = 2;
  s.ShowTriggerString = true;
  s.AutoRearm = true;
  // The match is on string 1, "OK", while the answer comes from string 2, so the sent text cannot
  // be confused with the trigger string.
  s.AnswerStringNo = 2;
  rig.Press(kScanAltA, 10);
  rig.Receive(20, 'w');
  rig.Receive(21, 'x');
  rig.Receive(22, 'y', kParityError);  // the address byte
  rig.Receive(23, 'O', kFramingError);
  rig.Receive(24, 'K', kParityError);
  rig.RunFor(500 * kMs);

  EXPECT_EQ(rig.SentText(), "ACK");
  ASSERT_EQ(rig.com1.Sent().size(), 3u);
  EXPECT_EQ(rig.com1.Sent()[0].parity, platform::Parity::Mark);
  // Screen columns 3 on: the hex column; 62 on: the text column.
  EXPECT_EQ(rig.Row(4, 3, 17), "78 79 FE 4B    ");
  EXPECT_EQ(rig.Row(4, 62, 66), "xyOK ");
  ui::TextScreen& screen = rig.app.Screen();
  const uint8_t inverse = rig.app.Toolkit().InverseAttr();
  const uint8_t normal = rig.app.Toolkit().NormalAttr();
  // A character takes three columns in the hex part and one in the text part: x is at 3 and 62, y
  // at 6 and 63, O at 9 and 64, K at 12 and 65. Parity errors invert both cells; the framing error
  // blinks in the hex part alone, where FE stands in place of 4F.
  EXPECT_EQ(screen.AttrAt(3, 4), normal);
  EXPECT_EQ(screen.AttrAt(6, 4), inverse);
  EXPECT_EQ(screen.AttrAt(63, 4), inverse);
  EXPECT_EQ(screen.AttrAt(9, 4), rig.app.Toolkit().NormalBlinkAttr());
  EXPECT_EQ(screen.AttrAt(64, 4), normal);
  EXPECT_EQ(screen.AttrAt(12, 4), inverse);
  EXPECT_EQ(screen.AttrAt(65, 4), inverse);
}

TEST(TriggerKeys, AltF5OpensTheProgrammingScreenUntilEsc) {
  TriggerKeysRig rig;
  constexpr uint8_t kScanAltF5 = 0x6C;
  rig.Press(kScanAltF5, 10);
  // Pressed while the programming screen is open, which must handle Alt-A itself.
  rig.Press(kScanAltA, 20);
  rig.keys.At(rig.In(40 * kMs), platform::KeyStroke{platform::kKeyEsc, 0, false});
  rig.RunFor(100 * kMs);
  // Showed also finds text that has since gone from the screen, while Row reads the screen as it
  // is now; the two together prove that the screen opened and closed.
  EXPECT_TRUE(rig.terminal.Showed(28, 5, "TRIGGER PROGRAMMING"));
  // Gone again, the trigger armed from the screen.
  EXPECT_EQ(rig.Row(5, 28, 46), std::string(19, ' '));
  EXPECT_EQ(rig.Row(2, 16, 25), "TRIG-ARM  ");
}

TEST(TriggerKeys, AltF3OnTheScreenEditsTheTriggerString) {
  TriggerKeysRig rig;
  constexpr uint8_t kScanAltF5 = 0x6C;
  constexpr uint8_t kScanAltF3 = 0x6A;
  // The two numbers differ so that the test can tell which one the editor opens: it must be 5, and
  // the current string follows it.
  rig.app.Trigger().Settings().TriggerStringNo = 5;
  rig.app.Strings().CurrentString = 2;
  rig.Press(kScanAltF5, 10);
  rig.Press(kScanAltF3, 20);
  rig.keys.At(rig.In(30 * kMs), platform::KeyStroke{'O', 0, false});
  rig.keys.At(rig.In(31 * kMs), platform::KeyStroke{'K', 0, false});
  rig.keys.At(rig.In(40 * kMs), platform::KeyStroke{platform::kKeyEsc, 0, false});
  // The first Esc leaves the editor for the programming screen, the second leaves that one too.
  rig.keys.At(rig.In(50 * kMs), platform::KeyStroke{platform::kKeyEsc, 0, false});
  rig.RunFor(100 * kMs);
  EXPECT_EQ(rig.app.Strings().String(5).Text(), "OK");
  EXPECT_EQ(rig.app.Strings().CurrentString, 5);
  // Back on the main screen.
  EXPECT_EQ(rig.Row(5, 28, 46), std::string(19, ' '));
}

}  // namespace
}  // namespace veq::shell
