/*
 * Tests the help at two levels. The HelpPages tests read the fixed text of the pages: titles,
 * sizes, quoted key lists, and facts that must be right. The HelpScreens tests show the pages,
 * first over a bare toolkit and then inside the whole application. There a KeyScript feeds the
 * keys and keeps in seen the frame that was on the screen when a key was taken, so seen[i] shows
 * what key i found, not what it caused.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "shell/HelpPages.h"
#include "shell/HelpScreens.h"
#include "support/shell_rig.h"
#include "support/toolkit_rig.h"

namespace veq::shell {
namespace {

using testing::DialogRig;
using testing::FrameRow;
using testing::KeyScript;
using testing::Timeline;

constexpr int64_t kMs = 1'000'000;
constexpr uint8_t kScanF1 = 0x3B;
constexpr uint8_t kScanF3 = 0x3D;
constexpr uint8_t kScanF10 = 0x44;
constexpr uint8_t kScanPgUp = 0x49;
constexpr uint8_t kScanPgDn = 0x51;
constexpr uint8_t kScanAltA = 0x1E;
constexpr uint8_t kScanAltH = 0x23;
constexpr platform::KeyStroke kEsc{27, 0, false};
constexpr platform::KeyStroke kPgUp{0, kScanPgUp, false};
constexpr platform::KeyStroke kPgDn{0, kScanPgDn, false};
constexpr platform::KeyStroke kF10{0, kScanF10, false};

// Row 21 of the screen from column 2 to 78 while a page is shown.
std::string Prompt(int page) {
  // Padded with spaces to 77 characters, the width of columns 2 to 78, so that comparing the row
  // also proves that nothing of an earlier text is left behind the prompt.
  std::string row =
      " Help " + std::to_string(page) + "/21 - Any key to return or PgUp/PgDn for more help: ";
  return row + std::string(77 - row.size(), ' ');
}

std::vector<std::string> Texts(int page) {
  std::vector<std::string> lines;
  for (const HelpLine& line : HelpPageLines(page)) lines.emplace_back(line.text);
  return lines;
}

// Indexed by page - 1. The leading spaces count, because the titles are compared exactly. Page 5
// has an ordinary sentence as its first line instead of a centred heading.
const char* const kTitles[21] = {
    "                             GENERAL DESCRIPTION",
    "                             FUNCTION KEYS 1/2",
    "                             FUNCTION KEYS 2/2",
    "                          COMMUNICATION PARAMETERS",
    " The status line displays the following parameters:",
    "                            9 BIT MULTIDROP MODE",
    "                        XON/XOFF HANDSHAKING",
    "                        STRING PROGRAMMING 1/2",
    "                        STRING PROGRAMMING 2/2",
    "                      STRING TRANSMISSION MENU",
    "                      PROGRAMMABLE TRIGGER 1/3",
    "                      PROGRAMMABLE TRIGGER 2/3",
    "                      PROGRAMMABLE TRIGGER 3/3",
    "                          TIMESTAMPING",
    "                            NATIONAL CHARACTERS",
    "                         CONFIGURATION FILES",
    "           SOFTWARE CHANGES MADE AFTER THE HANDBOOK WAS PRINTED 1/4",
    "           SOFTWARE CHANGES MADE AFTER THE HANDBOOK WAS PRINTED 2/4",
    "           SOFTWARE CHANGES MADE AFTER THE HANDBOOK WAS PRINTED 3/4",
    "           SOFTWARE CHANGES MADE AFTER THE HANDBOOK WAS PRINTED 4/4",
    "           CONNECTING COM1 AND COM2 TO THE ASYNCHRONOUS LINE",
};

TEST(HelpPages, EveryPageHasItsTitleAndFitsAboveThePrompt) {
  for (int page = 1; page <= 21; ++page) {
    SCOPED_TRACE(page);
    const std::vector<std::string> lines = Texts(page);
    ASSERT_GE(lines.size(), 3u);
    // A page starts on row 5 and the prompt stands on row 21, which leaves rows 5 to 20, sixteen
    // lines. A seventeenth would run into the prompt.
    EXPECT_LE(lines.size(), 16u);
    EXPECT_EQ(lines[0], kTitles[page - 1]);
    EXPECT_EQ(lines[1], "");
    for (const HelpLine& line : HelpPageLines(page)) {
      EXPECT_LE(line.text.size(), 77u) << line.text;
      EXPECT_LE(line.marks.size(), line.text.size()) << line.text;
      // Fixed screen text: nothing that would act on the screen instead of showing.
      for (const char c : line.text) EXPECT_GE(static_cast<uint8_t>(c), 0x20) << line.text;
    }
  }
  EXPECT_TRUE(HelpPageLines(0).empty());
  EXPECT_TRUE(HelpPageLines(22).empty());
}

TEST(HelpPages, TheQuotedLinesStandAsGiven) {
  EXPECT_EQ(Texts(1)[2], " The Vorb serial analyzer is intended for debugging and testing of");
  const std::vector<std::string> keys1 = {
      " ESC       Return to DOS               Alt  F1    Read configuration file",
      " F1        Setup com. parameters       Alt  F2    Save configuration",
      " F2        Xmit string from menu       Alt  F3    Program strings",
      " F3        Setup                       Alt  F4    Xmit a file",
      " HOME      Clear Screen                Alt  F5    Program trigger",
      " Sh Fn     Xmit string n (1-10)        Alt  F8    Split file logging",
      " Alt L-Sh  Hex input 0-9,A-F           Alt  F9    Clear logfiles",
      " F7        Cont. string transmission   Alt  F10   Clear reception buffer",
      " F5        Transmitt current string",
      " F9        Push to DOS",
      " F10       Helpscreens",
  };
  const std::vector<std::string> page2 = Texts(2);
  // The first two lines are the title and the empty line below it, so the list runs from index 2
  // up to, but not including, 13: eleven lines. Page 3 is cut the same way for its seven.
  EXPECT_EQ(std::vector<std::string>(page2.begin() + 2, page2.begin() + 13), keys1);
  const std::vector<std::string> keys2 = {
      " Alt A  Arm trigger                    Alt B  Binary log in VEQ_BIN.LOG",
      " Alt C  Display control char.          Alt E  Hex/tty/cnt display",
      " Alt F  Log changes only               Alt I  Channel identity",
      " Alt K  Xmit 250 mS break              Alt L  Ascii log in VEQ.LOG",
      " Alt M  Mute screen                    Alt N  National characters",
      " Alt P  Ascii log on printer           Alt S  Secondary channel",
      " Alt T  Timestamp loglines             Alt X  XonXoff handshaking",
  };
  const std::vector<std::string> page3 = Texts(3);
  EXPECT_EQ(std::vector<std::string>(page3.begin() + 2, page3.begin() + 9), keys2);
  EXPECT_EQ(Texts(12).back(), " !!!  Some combinations above may give unexpected results.");

  // Pages 6 and 7: a second section after two empty lines, its title followed by an empty line.
  struct Section {
    int page;
    std::string title;
  } sections[] = {
      {6, "                         RTS/CTS HANDSHAKING"},
      {7, "                  FILE TRANSMISSION ON THE PRIMARY PORT"},
  };
  for (const Section& s : sections) {
    const std::vector<std::string> lines = Texts(s.page);
    size_t at = 2;
    while (at < lines.size() && lines[at] != s.title) ++at;
    // If the title was not found, at equals the number of lines and the test must stop here,
    // before the lines around at are read.
    ASSERT_LT(at + 1, lines.size()) << s.page;
    EXPECT_EQ(lines[at - 1], "");
    EXPECT_EQ(lines[at - 2], "");
    // Together with the two checks above this demands exactly two empty lines before the title,
    // not three.
    EXPECT_NE(lines[at - 3], "");
    EXPECT_EQ(lines[at + 1], "");
  }
}

TEST(HelpPages, EveryAltFunctionKeyNamedComesWithItsF12Way) {
  // Desktops keep Alt with the function keys for themselves.
  const std::regex altF("alt +f([0-9]+)", std::regex::icase);
  for (int page = 1; page <= 21; ++page) {
    std::string text;
    // The page is joined into one text because the F12 form may stand on another line than the Alt
    // key it belongs to.
    for (const std::string& line : Texts(page)) text += line + "\n";
    for (auto it = std::sregex_iterator(text.begin(), text.end(), altF);
         it != std::sregex_iterator(); ++it) {
      // For "Alt  F4" the page must hold "F12 F4", or the general "F12 Fn" that covers all the
      // function keys at once.
      const std::string f12 = "F12 F" + (*it)[1].str();
      EXPECT_TRUE(text.find(f12) != std::string::npos || text.find("F12 Fn") != std::string::npos)
          << "page " << page << ": " << it->str();
    }
  }
}

TEST(HelpPages, TheSlipsOfTheHandbookAreMended) {
  // The checksum algorithm is chosen in the string editor with F8.
  std::string page9;
  for (const std::string& line : Texts(9)) page9 += line + "\n";
  EXPECT_NE(page9.find("F8 in the string editor"), std::string::npos);
  // The standard pins of a PC's serial port (data terminal side), on 9 and 25 pins.
  struct Pins {
    std::string signal;
    std::string db9, db25, direction;
  } pins[] = {
      {"RD", "2", "3", "I"},  {"TD", "3", "2", "O"},   {"SG", "5", "7", "-"},
      {"RTS", "7", "4", "O"}, {"CTS", "8", "5", "I"},  {"DSR", "6", "6", "I"},
      {"DCD", "1", "8", "I"}, {"DTR", "4", "20", "O"}, {"RI", "9", "22", "I"},
  };
  std::vector<std::string> words;
  // Splits the page into words without regard to lines or columns, so the pin table can be spaced
  // differently without breaking the test.
  for (const std::string& line : Texts(21)) {
    size_t i = 0;
    while (i < line.size()) {
      const size_t start = line.find_first_not_of(' ', i);
      if (start == std::string::npos) break;
      const size_t end = line.find(' ', start);
      // On the last word of a line end is npos. The length is then far too large, and substr cuts
      // it at the end of the line.
      words.push_back(line.substr(start, end - start));
      i = end == std::string::npos ? line.size() : end;
    }
  }
  for (const Pins& p : pins) {
    bool found = false;
    // Looks for four words in a row, such as RTS 7 4 O. Writing i + 3 < size keeps the test right
    // for a list shorter than four, where size - 3 would wrap around.
    for (size_t i = 0; i + 3 < words.size() && !found; ++i) {
      found = words[i] == p.signal && words[i + 1] == p.db9 && words[i + 2] == p.db25 &&
              words[i + 3] == p.direction;
    }
    EXPECT_TRUE(found) << p.signal;
  }
}

// The help over a bare toolkit, its pages read while a key waits.
struct HelpRig {
  ui::testing::ToolkitRig ui;
  // The order of the members matters: the timeline, the help and the script refer to the clock,
  // toolkit, keyboard and screen inside ui, so ui must be built first and destroyed last.
  Timeline timeline{ui.clock};
  HelpScreens help{ui.toolkit};
  KeyScript script{timeline, ui.keyboard, ui.screen, ui.clock.MonotonicNs()};

  HelpRig() {
    ui.toolkit.ChooseColourSet(true);
    ui.toolkit.NormalColour();
  }
};

TEST(HelpScreens, PgUpAndPgDnTurnThePagesAroundAndAnyOtherKeyLeaves) {
  struct Case {
    const char* what;
    int start;
    std::vector<platform::KeyStroke> keys;
    std::vector<int> shown;  // the page each key found
  } cases[] = {
      {"PgUp on 1", 1, {kPgUp, kEsc}, {1, 21}},
      {"PgDn on 21", 21, {kPgDn, kEsc}, {21, 1}},
      {"PgDn twice", 5, {kPgDn, kPgDn, kEsc}, {5, 6, 7}},
      {"PgUp, PgDn", 2, {kPgUp, kPgDn, kEsc}, {2, 1, 2}},
      {"F10 again", 3, {kPgDn, kF10}, {3, 4}},
      {"a letter", 9, {{'x', 0, false}}, {9}},
      {"Enter", 9, {{13, 0, false}}, {9}},
      {"Home", 9, {{0, 0x47, false}}, {9}},
      // One digit of hex entry is a key of its own here and is not kept for a second one.
      {"hex entry", 9, {{0, kScanAltA, true}}, {9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HelpRig rig;
    rig.script.Keys(c.keys);
    // The call returns when a key leaves the help, so the keys have to be in the script before it.
    rig.help.ShowHelpAt(c.start);
    // Stops the case on a wrong number of keys, so that seen can be indexed with the positions of
    // shown below.
    ASSERT_EQ(rig.script.seen.size(), c.shown.size());
    for (size_t i = 0; i < c.shown.size(); ++i) {
      EXPECT_EQ(FrameRow(rig.script.seen[i], 21, 2, 78), Prompt(c.shown[i]));
      EXPECT_EQ(FrameRow(rig.script.seen[i], 5, 2, 78),
                std::string(kTitles[c.shown[i] - 1]) +
                    std::string(77 - std::string(kTitles[c.shown[i] - 1]).size(), ' '));
    }
    // The help remembers the page it was left on; the later tests rely on this when F10 opens it
    // again.
    EXPECT_EQ(rig.help.HelpPage(), c.shown.back());
    // The key that leaves the help is used up by it and must not reach the screen underneath.
    EXPECT_EQ(rig.ui.keyboard.Pending(), 0u);
  }
}

TEST(HelpScreens, APageFillsTheDataWindowFromItsSecondLineWithThePromptOnLineEighteen) {
  HelpRig rig;
  ui::TextScreen& s = rig.ui.screen;
  s.ClearWindow();
  s.GotoXY(1, 1);
  s.Write("frame row 1");
  s.GotoXY(1, 23);
  s.Write("row 23 stays");
  rig.script.Keys({kEsc});
  rig.help.ShowHelpAt(14);
  ASSERT_EQ(rig.script.seen.size(), 1u);
  const platform::Frame& f = rig.script.seen[0];
  EXPECT_EQ(FrameRow(f, 1, 1, 11), "frame row 1");
  EXPECT_EQ(FrameRow(f, 23, 1, 12), "row 23 stays");
  // Outside the data window nothing is touched.
  EXPECT_EQ(f.At(1, 5).ch, ' ');
  // The data window begins at row 4. Its first line stays empty, its second, row 5, takes the
  // title, and its eighteenth is row 21 with the prompt.
  EXPECT_EQ(FrameRow(f, 4, 2, 78), std::string(77, ' '));
  const std::vector<std::string> lines = Texts(14);
  for (size_t i = 0; i < lines.size(); ++i) {
    const int row = 5 + static_cast<int>(i);
    EXPECT_EQ(FrameRow(f, row, 2, 78), lines[i] + std::string(77 - lines[i].size(), ' '));
  }
  // The rest of the page area must be blank down to the prompt, or a short page would show the
  // remains of a longer one.
  for (int row = 5 + static_cast<int>(lines.size()); row <= 20; ++row) {
    EXPECT_EQ(FrameRow(f, row, 2, 78), std::string(77, ' ')) << row;
  }
  EXPECT_EQ(FrameRow(f, 21, 2, 78), Prompt(14));
  EXPECT_EQ(FrameRow(f, 22, 2, 78), std::string(77, ' '));
  EXPECT_EQ(f.At(2, 5).attr, rig.ui.toolkit.NormalAttr());
}

TEST(HelpScreens, TheCapitalsOfTheErrorWordsBlinkInTheHighlight) {
  HelpRig rig;
  rig.script.Keys({kEsc});
  rig.help.ShowHelpAt(4);
  ASSERT_EQ(rig.script.seen.size(), 1u);
  const platform::Frame& f = rig.script.seen[0];
  const std::string words = "Framing Error, Parity Error, Overrun Error, BreaK";
  int row = 0;
  size_t column = 0;
  for (int r = 5; r <= 20 && row == 0; ++r) {
    // FrameRow without columns starts at column 1, so an index found here is one less than the
    // screen column. That is why 1 is added when the attributes are read below.
    column = FrameRow(f, r).find(words);
    if (column != std::string::npos) row = r;
  }
  ASSERT_NE(row, 0);
  std::string blinking;
  for (size_t i = 0; i < words.size(); ++i) {
    const uint8_t attr = f.At(static_cast<int>(column + 1 + i), row).attr;
    // Collects the blinking characters in order. The capitals F E, P E, O E, B and K must come out
    // and nothing else; the K at the end of "BreaK" shows that the marks go by character and not
    // by word.
    if (attr == rig.ui.toolkit.HighlightBlinkAttr()) {
      blinking += words[i];
    } else {
      EXPECT_EQ(attr, rig.ui.toolkit.NormalAttr()) << i;
    }
  }
  EXPECT_EQ(blinking, "FEPEOEBK");
  // Nothing else on the page blinks.
  int marked = 0;
  // Counts over the whole data window, rows 4 to 22. The eight found must be the eight capitals
  // checked above.
  for (int r = 4; r <= 22; ++r) {
    for (int c = 2; c <= 78; ++c) marked += f.At(c, r).attr == rig.ui.toolkit.HighlightBlinkAttr();
  }
  EXPECT_EQ(marked, 8);
}

TEST(HelpScreens, TheCallersScreenWindowCursorAndColourComeBackExactly) {
  HelpRig rig;
  ui::TextScreen& s = rig.ui.screen;
  ui::Toolkit& t = rig.ui.toolkit;
  // A dialog's own window, not one of the presets, with its cursor inside and its colour set.
  t.SelectWindow(ui::kDataWindow);
  s.Write("received data");
  s.SetWindow(25, 10, 52, 14);
  t.DrawBox(1, 1, 27, 5);
  s.GotoXY(7, 3);
  t.InverseColour();
  s.SetCursorShape(platform::CursorShape::Block);
  // The frame is copied here, before the help runs, while state keeps what the picture cannot
  // show, so both can be compared after it.
  const platform::Frame before = std::as_const(s).Frame();
  const ui::testing::WindowState state = ui::testing::StateOf(rig.ui);

  rig.script.Keys({kPgDn, kPgUp, kEsc});
  rig.help.ShowHelp();

  EXPECT_EQ(rig.script.seen.size(), 3u);
  EXPECT_TRUE(std::as_const(s).Frame() == before);
  EXPECT_EQ(ui::testing::StateOf(rig.ui), state);
  EXPECT_EQ(s.Attribute(), t.InverseAttr());
  // What the caller writes next lands where it would have.
  s.Write("x");
  // The window starts at column 25, row 10, and the cursor was at 7, 3 inside it. Both count from
  // 1, so the character lands at column 31, row 12.
  EXPECT_EQ(s.CharAt(25 + 6, 10 + 2), 'x');
}

// The prompt row as a key found it.
std::string PromptSeen(const DialogRig& rig, size_t key) {
  return FrameRow(rig.script.seen[key], 21, 2, 78);
}

TEST(HelpScreens, TheLineSetupOpensPageTwoAndTheMainScreenThenTheLastPageShown) {
  DialogRig rig;
  EXPECT_EQ(rig.app.Help().HelpPage(), 1);
  // F1, F10 in the setup (page 2), PgDn (page 3), Esc out of the help, Esc out of the setup.
  rig.script.Keys({{0, kScanF1, false}, kF10, kPgDn, kEsc, kEsc});
  // F10 on the main screen: the page shown last; PgDn; any key.
  rig.script.Keys({kF10, kPgDn, {'q', 0, false}});
  // Alt H opens it too.
  rig.script.Keys({{0, kScanAltH, false}, kEsc});
  rig.RunKeys();
  // Ten keys, numbered from 0: key 2 is the PgDn that finds page 2, key 3 the Esc on page 3, key 5
  // the F10 on the main screen, key 7 the q on page 4 and key 9 the Esc after Alt H.
  ASSERT_EQ(rig.script.seen.size(), 10u);
  EXPECT_EQ(PromptSeen(rig, 2), Prompt(2));
  EXPECT_EQ(PromptSeen(rig, 3), Prompt(3));
  EXPECT_NE(PromptSeen(rig, 5), Prompt(3));  // back on the main screen
  EXPECT_EQ(PromptSeen(rig, 6), Prompt(3));
  EXPECT_EQ(PromptSeen(rig, 7), Prompt(4));
  EXPECT_EQ(PromptSeen(rig, 9), Prompt(4));
  EXPECT_EQ(rig.app.Help().HelpPage(), 4);
  // The letter that left the help was not sent.
  EXPECT_TRUE(rig.com1.Sent().empty());
}

TEST(HelpScreens, TheSetupScreenOpensTheHelpAtTheLastPageAndComesBackAsItWas) {
  DialogRig rig;
  rig.script.Keys({{0, kScanF3, false}});
  platform::Frame setup;
  // script.at moves on as keys are added, so this has to stand between the two Keys calls: the
  // picture is then taken after F3 has opened the setup and before F10 covers it.
  rig.timeline.At(rig.script.at + 5 * kMs,
                  [&] { setup = std::as_const(rig.app.Screen()).Frame(); });
  rig.script.Keys({kF10, kPgUp, kEsc});
  bool same = false;
  rig.timeline.At(rig.script.at + 5 * kMs, [&] {
    // Back in the setup screen, before its next key: the screen as it was.
    same = std::as_const(rig.app.Screen()).Frame() == setup;
  });
  rig.script.Keys({kEsc});
  rig.RunKeys();
  ASSERT_EQ(rig.script.seen.size(), 5u);
  // Key 2 is the PgUp, which finds page 1 as no help was shown before; it turns round to page 21,
  // which the Esc then finds.
  EXPECT_EQ(PromptSeen(rig, 2), Prompt(1));
  EXPECT_EQ(PromptSeen(rig, 3), Prompt(21));
  EXPECT_TRUE(same);
  EXPECT_EQ(rig.app.Help().HelpPage(), 21);
}

TEST(HelpScreens, EveryScreenOfTheMainScreenWithF10OpensTheHelpAtTheLastPage) {
  struct Case {
    const char* screen;
    uint8_t scan;
  } cases[] = {
      {"setup", kScanF3}, {"split file setup", 0x6F},  // Alt F8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen);
    DialogRig rig;
    // Leaves the help on page 2 first. Without this the last page would be page 1, the same as for
    // a help never opened.
    rig.script.Keys({kF10, kPgDn, kEsc});
    rig.script.Keys({{0, c.scan, false}, kF10, kEsc, kEsc});
    rig.RunKeys();
    ASSERT_EQ(rig.script.seen.size(), 7u);
    // Key 5 is the Esc inside the help and key 6 the Esc back in the dialog, where the prompt must
    // be gone.
    EXPECT_EQ(PromptSeen(rig, 5), Prompt(2));
    EXPECT_NE(PromptSeen(rig, 6), Prompt(2));
  }
}

TEST(HelpScreens, LeavingTheHelpGivesTheMainScreenBackExactly) {
  DialogRig rig;
  const std::string hello = "hello";
  rig.com1.DeliverNow({reinterpret_cast<const uint8_t*>(hello.data()), hello.size()});
  rig.RunFor(50 * kMs);
  const platform::Frame before = std::as_const(rig.app.Screen()).Frame();
  rig.keyboard.Push(kF10);
  rig.script.Keys({kPgDn, kEsc});
  // One pass is enough for the whole visit, because the help takes its keys inside the call and
  // returns after the Esc. F10 was pushed directly and not through the script, so seen holds two
  // frames, not three.
  rig.app.MainLoopPass();
  EXPECT_EQ(rig.script.seen.size(), 2u);
  EXPECT_TRUE(std::as_const(rig.app.Screen()).Frame() == before);
}

}  // namespace
}  // namespace veq::shell
