/*
 * Drives the running application with scheduled function keys and checks which strings leave on
 * the first serial port, and when. The rig gives strings 1 to 12 texts that spell their own
 * number, so the sent bytes show which string was chosen. Keys are queued first, RunFor then moves
 * the simulated clock through them, and the port's record and the screen are read afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/Application.h"
#include "support/shell_rig.h"

namespace veq::shell {
namespace {

using testing::ShellRig;

constexpr int64_t kMs = 1'000'000;
constexpr uint8_t kScanF1 = 0x3B;
constexpr uint8_t kScanF5 = 0x3F;
constexpr uint8_t kScanF7 = 0x41;
constexpr uint8_t kScanShiftF1 = 0x54;

platform::KeyStroke Extended(uint8_t scan) {
  return {0, scan, false};
}

std::string SentText(const platform::SimSerialPort& port) {
  std::string text;
  for (const auto& sent : port.Sent()) text.push_back(static_cast<char>(sent.byte));
  return text;
}

struct StringKeysRig : ShellRig {
  Application& app;
  StringKeysRig() : app(Build()) {
    app.StartUp();
    // Strings 1 to 9 become three bytes, such as "<7>", and 10 to 12 four; the byte indexes in the
    // tests below rely on this.
    for (int n = 1; n <= 12; ++n) {
      std::string text = "<";
      text.append(std::to_string(n)).append(">");
      app.Strings().String(n).SetText(text);
    }
  }
  void Press(uint8_t scan, int64_t atMs) { keys.At(In(atMs * kMs), Extended(scan)); }
};

TEST(StringKeys, F5SendsTheCurrentStringAndShiftFKeysTheirOwn) {
  StringKeysRig rig;
  rig.app.Strings().CurrentString = 7;
  rig.Press(kScanF5, 10);
  // Scan code Shift-F1 plus 2 is Shift-F3 and sends string 3; plus 9 is Shift-F10 and string 10,
  // whatever the current string is.
  rig.Press(kScanShiftF1 + 2, 20);
  rig.Press(kScanShiftF1 + 9, 30);
  rig.RunFor(100 * kMs);
  EXPECT_EQ(SentText(rig.com1), "<7><3><10>");
  // A damaged current string number sends string 1.
  rig.app.Strings().CurrentString = 0;
  rig.Press(kScanF5, 10);
  rig.RunFor(100 * kMs);
  EXPECT_EQ(SentText(rig.com1), "<7><3><10><1>");
}

TEST(StringKeys, F7SendsRepeatedlyUntilPressedAgain) {
  StringKeysRig rig;
  EXPECT_EQ(rig.Row(2, 29, 31), "   ");
  rig.app.Strings().CurrentString = 12;
  rig.Press(kScanF7, 10);
  rig.RunFor(50 * kMs);
  EXPECT_EQ(rig.Row(2, 29, 32), "X12 ");
  // Every 1000 ms by default, while the main loop goes on.
  rig.RunFor(2100 * kMs);
  EXPECT_EQ(SentText(rig.com1), "<12><12><12>");
  const auto& sent = rig.com1.Sent();
  // Each "<12>" goes out at once, the next one second later.
  EXPECT_EQ(sent[4].ns - sent[0].ns, 1000 * kMs);
  EXPECT_EQ(sent[8].ns - sent[4].ns, 1000 * kMs);

  rig.Press(kScanF7, 10);
  rig.RunFor(3000 * kMs);
  // The second F7 comes at 2160 ms, before the transmission due at 3010 ms, so the count stays at
  // 3 x 4 bytes.
  EXPECT_EQ(rig.com1.Sent().size(), 12u);
  EXPECT_EQ(rig.Row(2, 29, 32), "    ");
}

TEST(StringKeys, ContinuousTransmissionGoesOnInTheCommunicationSetup) {
  StringKeysRig rig;
  rig.Press(kScanF7, 10);
  rig.Press(kScanF1, 20);
  // Esc ends the setup three seconds later.
  rig.keys.At(rig.In(3020 * kMs), {27, 0, false});
  rig.RunFor(3100 * kMs);
  // Sent at 10, 1010, 2010 and 3010 ms; the Esc at 3020 ms comes just after the fourth.
  EXPECT_EQ(SentText(rig.com1), "<1><1><1><1>");
  const auto& sent = rig.com1.Sent();
  for (size_t i = 3; i < sent.size(); i += 3) {
    EXPECT_EQ(sent[i].ns - sent[i - 3].ns, 1000 * kMs) << i;
  }
}

TEST(StringKeys, AltF3ProgramsAStringThatShiftF1ThenSends) {
  StringKeysRig rig;
  rig.Press(0x6A, 10);
  rig.keys.At(rig.In(20 * kMs), {'h', 0, false});
  rig.keys.At(rig.In(30 * kMs), {'i', 0, false});
  std::string shown;
  // The row has to be read at 35 ms, before the Esc at 40 ms closes the editor.
  rig.timeline.At(rig.In(35 * kMs), [&] { shown = rig.Row(5, 2, 10); });
  rig.keys.At(rig.In(40 * kMs), {27, 0, false});
  rig.Press(kScanShiftF1, 50);
  rig.RunFor(100 * kMs);
  EXPECT_EQ(shown, " STRING:1");
  // Typed in front of the text, the cursor starting at position 1.
  EXPECT_EQ(SentText(rig.com1), "hi<1>");
  // The main screen came back.
  EXPECT_EQ(rig.Row(5, 2, 10), std::string(9, ' '));
}

}  // namespace
}  // namespace veq::shell
