#include <gtest/gtest.h>

#include <string>

#include "support/toolkit_rig.h"

namespace veq::ui {
namespace {

using testing::ToolkitRig;

constexpr int64_t kMs = 1'000'000;

struct CountingHelp final : Help {
  void ShowHelp() override { ++shown; }
  void ShowHelpAt(int page) override { pages += std::to_string(page); }
  int shown = 0;
  std::string pages;
};

// The one key loop of the dialogs: the status line kept alive before every look at the keys,
// what the dialog keeps up to date after it, the idle wait between looks.
TEST(DialogLoop, RefreshesBeforeEveryLookAndIdlesBetween) {
  ToolkitRig rig;
  CountingHelp help;
  std::string calls;
  rig.toolkit.SetDialogContext({[&] { calls += 'r'; }, [&] { calls += 'd'; },
                                [&] {
                                  calls += 'i';
                                  rig.toolkit.Idle(50);
                                },
                                &help});
  const int64_t start = rig.clock.MonotonicNs();
  rig.keys.At(start + 120 * kMs, {'k', 0, false});
  uint8_t ch = 0;
  uint8_t scan = 0;
  rig.toolkit.NextDialogKey(ch, scan, [&] { calls += 'p'; });
  EXPECT_EQ(ch, 'k');
  EXPECT_EQ(calls, "rpirpirpirp");

  // The page a dialog closes over gets the status fields again; the help is the context's.
  calls.clear();
  rig.toolkit.SaveScreen();
  rig.toolkit.RestoreScreen();
  EXPECT_EQ(calls, "d");
  rig.toolkit.ShowHelp();
  rig.toolkit.ShowHelpAt(7);
  EXPECT_EQ(help.shown, 1);
  EXPECT_EQ(help.pages, "7");
}

TEST(DialogLoop, WithoutAContextItWaitsForTheKeyAlone) {
  ToolkitRig rig;
  const int64_t start = rig.clock.MonotonicNs();
  rig.keys.At(start + 300 * kMs, {0, platform::F(10), false});
  uint8_t ch = 0;
  uint8_t scan = 0;
  rig.toolkit.NextDialogKey(ch, scan);
  EXPECT_EQ(ch, platform::kKeyEsc);
  EXPECT_EQ(scan, platform::F(10));
  EXPECT_EQ(rig.clock.MonotonicNs() - start, 300 * kMs);
  rig.toolkit.ShowHelp();  // no help: nothing happens
}

}  // namespace
}  // namespace veq::ui
