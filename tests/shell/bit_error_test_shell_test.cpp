/*
 * Runs a bit error measurement from the string editor against a simulated COM1 that echoes what it
 * is sent. The keys are scheduled ahead on the rig's clock, RunFor plays them, and the sent bytes
 * and screens are checked afterwards.
 */
#include <gtest/gtest.h>

#include "platform/Keyboard.h"
#include "shell/Application.h"
#include "support/shell_rig.h"

namespace veq::shell {
namespace {

using platform::KeyStroke;
using testing::ShellRig;

constexpr int64_t kMs = 1'000'000;
constexpr KeyStroke kAltF3{0, platform::kScanAltF1 + 2};
constexpr KeyStroke kF2{0, platform::kScanF1 + 1};
constexpr KeyStroke kEsc{platform::kKeyEsc, 0};

TEST(BitErrorTestFromTheEditor, F2TestsTheCurrentStringWithTheRepetitionDelay) {
  ShellRig rig;
  Application& app = rig.Build();
  app.StartUp();
  app.Strings().String(1).SetText("AB");
  app.Strings().String(1).SetName("PING");
  // Echoing from inside the send makes the received count keep up with the transmitted one, three
  // each at the end.
  rig.com1.OnSend([&](uint8_t b) {
    const uint8_t back[] = {b};
    rig.com1.DeliverNow(back);
  });
  rig.keys.At(rig.In(10 * kMs), kAltF3);
  // F2 at 20 ms puts the characters near 20, 1020 and 3020 ms, so the Esc at 3500 ms comes before
  // a fourth.
  rig.keys.At(rig.In(20 * kMs), kF2);
  // The delay is 1000 ms at start-up: A, B, the empty cycle, A.
  rig.keys.At(rig.In(3500 * kMs), kEsc);
  rig.keys.At(rig.In(3600 * kMs), kEsc);
  rig.RunFor(4000 * kMs);
  std::string sent;
  for (const auto& s : rig.com1.Sent()) sent.push_back(static_cast<char>(s.byte));
  EXPECT_EQ(sent, "ABA");
  EXPECT_TRUE(rig.terminal.Showed(2, 6, "                            BIT ERROR MEASUREMENT"));
  EXPECT_TRUE(rig.terminal.Showed(2, 9, "  Transmitt characters from string: 1    PING"));
  EXPECT_TRUE(rig.terminal.Showed(2, 12, "  Transmitted:  3         Received:  3"));
  EXPECT_EQ(rig.Row(2, 3, 5), "HEX");  // back on the main screen
}

}  // namespace
}  // namespace veq::shell
