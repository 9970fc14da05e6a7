/*
 * Prints strings through the real selection dialog onto a simulated printer and compares the exact
 * bytes sent. Each test fills the rig's table, queues the keys and then calls PrintStrings, which
 * reads them and returns once the dialog is over. The expected output is put together from the
 * constants below: the page length first, then for each page a top, the strings and a form feed.
 * The last tests cover the ways a printout is refused or fails, where no byte may arrive and the
 * bell tells the user.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Printer.h"
#include "support/string_screens_rig.h"

namespace veq::strings {
namespace {

using namespace testing;

// The literal is split because a hex escape takes in every hex digit that follows, so "\x1BCF"
// would be read as one out-of-range character.
const std::string kPageLength =
    "\x1B"
    "CF";
const std::string kTitle1 =
    "     VEQ V4.05  STRING PRINTOUT OF: TEST.VEQ                  Page 1\r\n";
const std::string kSeparator = "     " + std::string(74, '-') + "\r\n";
const std::string kPageTop = kTitle1 + kSeparator + "\r\n\r\n";
const std::string kEnd = "\f\r\n";

// The selection typed at the prompt, then ENTER.
std::string Print(StringScreensRig& rig, std::string_view selection) {
  // The selection and ENTER are queued before the call, because PrintStrings reads them itself
  // while it runs.
  rig.Type(selection);
  rig.Keys({kEnter});
  rig.printout.PrintStrings();
  return rig.simPrinter.Bytes();
}

std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  for (size_t from = 0; from < bytes.size();) {
    const size_t end = bytes.find("\r\n", from);
    if (end == std::string::npos) break;
    lines.push_back(bytes.substr(from, end - from));
    from = end + 2;
  }
  return lines;
}

TEST(PrintStrings, AFiveByteStringFillsPartOfOneDataLine) {
  StringScreensRig rig;
  rig.table.String(3).SetText("AB\rcd");
  rig.Name(3, "Five");
  std::string prompt;
  // The callback reads the prompt while the dialog runs, since Print returns only after it has
  // ended.
  rig.Then([&] { prompt = rig.ui.screen.RowText(24, 2, 55); });
  const std::string printed = Print(rig, "3");
  EXPECT_EQ(prompt, "Select string no. for printout, <ENTER> for all:      ");
  // The text column starts 58 characters after the margin: 16 pairs of 3 plus 10 spaces. Five
  // bytes use 14 of them, which leaves 44 to fill, and the text is padded from 5 to 16. The
  // carriage return shows as a dot.
  const std::string data =
      "     41 42 0D 63 64" + std::string(44, ' ') + "AB.cd" + std::string(11, ' ') + "\r\n";
  EXPECT_EQ(printed, kPageLength + kPageTop + " --> String:  3   Five\r\n" + data + "\r\n" + kEnd);
}

TEST(PrintStrings, SixteenBytesMakeOneFullLineAndTheMarkerPrintsAsItsByte) {
  StringScreensRig rig;
  rig.table.String(12).SetText("0123456789ABCDEF");
  // Exactly 16 bytes must not start a second, empty data line.
  const std::string data = "     30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 46 " +
                           std::string(10, ' ') + "0123456789ABCDEF\r\n";
  EXPECT_EQ(Print(rig, ""),
            kPageLength + kPageTop + " --> String: 12   \xFF\r\n" + data + "\r\n" + kEnd);
}

TEST(PrintStrings, AllStringsEmptySendOnlyThePageLength) {
  // The page length goes out before a string is found to print; the page top and the form feed
  // come only with one.
  for (const char* selection : {"", "0", "5"}) {
    StringScreensRig rig;
    EXPECT_EQ(Print(rig, selection), kPageLength) << selection;
  }
}

TEST(PrintStrings, ALongStringLowOnAPageIsBrokenInItsMiddle) {
  StringScreensRig rig;
  // 255 bytes are 15 full lines of 16 and one of 15, so each string takes 16 data lines.
  rig.table.String(1).SetText(std::string(255, 'x'));
  rig.table.String(2).SetText(std::string(255, 'y'));
  const std::vector<std::string> lines = Lines(Print(rig, ""));
  // Page 1: 4 top lines, string 1 (heading, 16 data lines, empty line), then string 2's heading
  // and the three data lines that fit before the estimate leaves too little room.
  ASSERT_GE(lines.size(), 4u + 18 + 4 + 1);
  // Index 22 is the 4 top lines plus the 18 lines of string 1.
  EXPECT_EQ(lines[22], " --> String:  2   \xFF");
  const std::string yLine = "     " +
                            [] {
                              std::string pairs;
                              for (int i = 0; i < 16; ++i) pairs += "79 ";
                              return pairs;
                            }() +
                            std::string(10, ' ') + std::string(16, 'y');
  EXPECT_EQ(lines[25], yLine);
  EXPECT_EQ(lines[26], "\f");
  EXPECT_EQ(lines[27], "     VEQ V4.05  STRING PRINTOUT OF: TEST.VEQ                  Page 2");
  EXPECT_EQ(lines[28] + "\r\n", kSeparator);
  EXPECT_EQ(lines[29], "");
  EXPECT_EQ(lines[30], "");
  // No heading again: the string goes on.
  EXPECT_EQ(lines[31], yLine);
}

TEST(PrintStrings, ANumberAboveTheTableOrAPrinterNotReadyRingsAndPrintsNothing) {
  struct Case {
    const char* selection;
    uint8_t status;
  };
  // One reason for refusal at a time: 77 is just above the 76 strings while the printer is ready,
  // and string 1 has text while the status is bad.
  const Case cases[] = {{"77", platform::kPrinterSelected | platform::kPrinterNotBusy},
                        {"1", platform::kPrinterSelected | platform::kPrinterOutOfPaper},
                        {"1", platform::kPrinterTimeOut | platform::kPrinterIoError}};
  for (const Case& c : cases) {
    StringScreensRig rig;
    rig.table.String(1).SetText("a");
    rig.simPrinter.SetStatus(c.status);
    const int bells = rig.ui.terminal.BellCount();
    EXPECT_EQ(Print(rig, c.selection), "") << c.selection;
    EXPECT_EQ(rig.ui.terminal.BellCount(), bells + 1) << c.selection;
  }
}

TEST(PrintStrings, AFailingTargetRingsAndTheAnalyzerGoesOn) {
  StringScreensRig rig;
  rig.table.String(1).SetText("a");
  // The status is left ready, so the failure shows up only when bytes are written.
  rig.simPrinter.FailWrites(platform::Failure{"Broken pipe", 32});
  const int bells = rig.ui.terminal.BellCount();
  EXPECT_EQ(Print(rig, ""), "");
  EXPECT_EQ(rig.ui.terminal.BellCount(), bells + 1);
}

TEST(PrintStrings, EscPrintsNothingAndRestoresTheScreen) {
  StringScreensRig rig;
  rig.table.String(1).SetText("a");
  const std::string before = rig.ui.screen.RowText(24);
  // Print would add ENTER, so the keys are queued here: ESC must discard the digit already typed.
  rig.Keys({Ch('1'), kEsc});
  rig.printout.PrintStrings();
  EXPECT_EQ(rig.simPrinter.Bytes(), "");
  EXPECT_EQ(rig.ui.screen.RowText(24), before);
}

TEST(PrintStrings, WithoutAPrinterTargetTheMessageSaysHowToGiveOne) {
  StringScreensRig rig;
  rig.table.String(1).SetText("a");
  platform::NoPrinter none;
  logging::LogPrinter printer{none};
  // The rig's own printout writes to the simulated printer, so a second one is built on the same
  // toolkit and table.
  StringPrintout printout{rig.ui.toolkit, rig.table, printer, rig.display, [] { return ""; }};
  rig.Keys({kEnter});
  const int bells = rig.ui.terminal.BellCount();
  printout.PrintStrings();
  EXPECT_EQ(ui::testing::PresentedRow(rig.ui, 24, 2, 45),
            "No printer: start veq with --printer TARGET ");
  EXPECT_EQ(rig.ui.terminal.BellCount(), bells + 1);
}

}  // namespace
}  // namespace veq::strings
