/*
 * Drives the string editor with scripted keys over a simulated serial line and checks what it
 * draws, stores and sends. A test fills the rig's table, then queues keys and checks along one
 * running time; nothing is played until Run() adds a last Esc and calls the editor. Checks queued
 * between keys copy screen text into locals, because the caller's screen is back once the editor
 * returns, and the assertions follow Run(). The order of the queuing calls is therefore the order
 * of events, and whatever should happen inside the editor must be queued before Run().
 */
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

#include "platform/Keyboard.h"
#include "strings/Composition.h"
#include "strings/RepeatDelay.h"
#include "strings/StringTable.h"
#include "strings/editor/StringEditor.h"
#include "support/line_rig.h"
#include "support/shell_rig.h"
#include "transmit/StringTransmit.h"
#include "ui/Help.h"

namespace veq::strings {
namespace {

using display::testing::LineRig;
using platform::KeyStroke;
using shell::testing::Timeline;

// Nanoseconds in a millisecond; the rig's time runs in nanoseconds.
constexpr int64_t kMs = 1'000'000;

// A key carries either a character with scan code 0 or, through Ext, character 0 with a scan code,
// as the PC keyboard reports its extended keys.
KeyStroke Ch(uint8_t ch) {
  return {ch, 0, false};
}
KeyStroke Ext(uint8_t scan) {
  return {0, scan, false};
}
const KeyStroke kEsc = Ch(27);
const KeyStroke kEnter = Ch(13);
const KeyStroke kTab = Ch(9);
const KeyStroke kBackspace = Ch(8);
const KeyStroke kLeft = Ext(0x4B);
const KeyStroke kRight = Ext(0x4D);
const KeyStroke kUp = Ext(0x48);
const KeyStroke kDown = Ext(0x50);
const KeyStroke kHome = Ext(0x47);
const KeyStroke kEnd = Ext(0x4F);
const KeyStroke kIns = Ext(0x52);
const KeyStroke kDel = Ext(0x53);
const KeyStroke kPgUp = Ext(0x49);
const KeyStroke kPgDn = Ext(0x51);
// F1 to F10 have consecutive scan codes, 3BH to 44H, so F(3) gives 3DH. The formula holds for
// these ten keys only; F11, F12 and the shifted function keys such as Ctrl F2 have codes
// elsewhere.
KeyStroke F(int n) {
  return Ext(static_cast<uint8_t>(0x3A + n));
}
const KeyStroke kCtrlF2 = Ext(0x5F);

class CountingHelp final : public ui::Help {
 public:
  void ShowHelp() override { ++shown; }
  void ShowHelpAt(int) override { ++shown; }
  int shown = 0;
};

// The editor over the status rows of a simulated COM1; keys go in 10 ms apart, and checks run
// between them while the editor waits.
struct EditorRig : LineRig {
  // Members are built in the order they are declared: the table must stay ahead of the sender, and
  // both ahead of the editor, which take them as constructor arguments.
  Timeline timeline{ui.clock};
  StringTable table;
  transmit::StringTransmit sender{transmit, ui.toolkit, driver, comm.Settings(), table, {}};
  CountingHelp help;
  StringEditor editor{ui.toolkit, table, sender, signals, display};
  // Time of the latest queued key or check. It only grows, so events queued later also happen
  // later.
  int64_t t = 0;

  EditorRig() : LineRig(kSimLine) {
    ui.toolkit.SetDialogContext({CountedRefresh(), {}, [this] { ui.toolkit.Idle(50); }, &help});
    comm.ResetCommParams();
    ui.toolkit.SelectWindow(ui::kDataWindow);
    t = ui.clock.MonotonicNs();
  }
  // The time advances before each key is queued, so no two keys share a moment, and a key queued
  // after a check comes 10 ms after that check.
  void Keys(std::initializer_list<KeyStroke> keys) {
    for (const KeyStroke& key : keys) {
      t += 10 * kMs;
      ui.keys.At(t, key);
    }
  }
  void Type(std::string_view text) {
    for (const char c : text) Keys({Ch(static_cast<uint8_t>(c))});
  }
  // Runs the check 5 ms after the last key, when the editor has handled it and before the next one
  // is due. Checks usually capture locals by reference, so those must outlive Run().
  void Then(std::function<void()> check) {
    t += 5 * kMs;
    timeline.At(t, std::move(check));
  }
  // Ends the keys with Esc and runs the editor until it returns.
  void Run() {
    Keys({kEsc});
    editor.ProgramStrings();
  }
  // Rows and columns of the editor's window (the data window: screen columns 2-78, rows 4-22).
  std::string WindowRow(int row, int from = 1, int to = 77) const {
    // Both column bounds are inclusive, so columns 2 to 3 give two characters. Window row 1 is
    // screen row 4 and window column 1 is screen column 2.
    return ui.screen.RowText(row + 3, from + 1, to + 1);
  }
  // Takes the column first, the opposite of WindowRow.
  uint8_t WindowAttr(int column, int row) const { return ui.screen.AttrAt(column + 1, row + 3); }
  // Counted in screen columns, not window columns: index 0 of the result is screen column 2, and
  // the whole is 54 characters long.
  std::string PromptRow() const { return ui.screen.RowText(24, 2, 55); }
  std::string Text(int n = 1) const { return std::string(table.String(n).Text()); }
};

TEST(StringEditor, DrawsTheTemplateForAnEmptyStringAsLaidOut) {
  EditorRig rig;
  rig.table.ChecksumStart = 0;
  std::string row2, row3, keys[9];
  rig.Then([&] {
    row2 = rig.WindowRow(2);
    row3 = rig.WindowRow(3);
    for (int i = 0; i < 9; ++i) keys[i] = rig.WindowRow(4 + i);
  });
  rig.Run();
  // The row fills the window: 11 characters up to the name, 15 for the name, 32 for the checksum
  // and 19 for the empty XMITTED field make 77. A string without a name shows the marker FFH in
  // the first name column.
  EXPECT_EQ(row2, " STRING:1  \xFF" + std::string(14, ' ') + "  Checksum(1) from 0 to L-0:00H " +
                      std::string(19, ' '));
  EXPECT_EQ(row3,
            " Cursorpos/(L)ength:1/0     XmittCnt in pos:0  L-0 in pos:0" + std::string(18, ' '));
  const std::string expected[9] = {
      " ESC    Return to previous screen            TAB   Ascii/Hex programming",
      " Arrows Cursor movement                      Ins   Insert/Overwrite",
      " Home   Beginning of line                    End   End of string",
      " Pg Up  Previous string                      Pg Dn Next string",
      " F1     Copy from another string             F2    Bit error measurement",
      " F3     Change string name                   F4    Protocollparameters",
      " F5     Transmitt string                     F6    Print strings",
      " F7     Transmitt string repeatedly          F8    Select checksum algoritm",
      " F9     Transmitt string as script      Ctrl F2    Transmitt checksum YES/NO",
  };
  // Each expected line must be at most 77 characters, or the unsigned subtraction below wraps
  // round and the padding cannot be built.
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(keys[i], expected[i] + std::string(77 - expected[i].size(), ' ')) << i;
  }
}

TEST(StringEditor, ShowsTheNameTheChecksumSettingsAndTheXmittedField) {
  EditorRig rig;
  rig.table.CurrentString = 12;
  rig.table.String(12).SetName("a name longer than fifteen");
  // Starting from 0, XOR with each byte followed by a rotation right by one gives B0H after 61H,
  // 69H after 62H and 05H after 63H, the value expected below.
  rig.table.String(12).SetText("abc");
  rig.table.String(12).ChecksumOn = 1;
  rig.table.ChecksumAfter = 2;
  // The algorithm is stored counting from 0 and shown counting from 1, so 1 appears as
  // Checksum(2).
  rig.table.ChecksumAlgorithm = 1;
  std::string on, off;
  rig.Then([&] { on = rig.WindowRow(2); });
  rig.Keys({kCtrlF2});
  rig.Then([&] { off = rig.WindowRow(2); });
  rig.Run();
  // abc with XOR and ROR: 05.
  EXPECT_EQ(on, " STRING:12 a name longer t  Checksum(2) from 1 to L-0:05H XMITTED AFTER L-2  ");
  // The XMITTED field starts in column 59, index 58, and must be blanked over its full 19 columns
  // once Ctrl F2 has switched the checksum off.
  EXPECT_EQ(off.substr(58), std::string(19, ' '));
  EXPECT_EQ(rig.table.String(12).ChecksumOn, 0);
}

// A CRC shows its two bytes in the order they are sent, and the XMITTED field makes room.
TEST(StringEditor, ShowsACrcAsItsTwoBytesAndClearsItWhenTheKindChanges) {
  EditorRig rig;
  // The explicit length keeps the zero bytes; without it the text would end after 03.
  rig.table.String(1).SetText(std::string("\x01\x03\x00\x00\x00\x02", 6));
  rig.table.String(1).ChecksumOn = 1;
  rig.table.ChecksumAlgorithm = kChecksumCrc16Modbus - 1;
  std::string crc, back;
  rig.Then([&] { crc = rig.WindowRow(2).substr(45); });
  // The prompt opens with the present digit filled in, so Backspace has to remove it before 1 can
  // be typed.
  rig.Keys({F(8), kBackspace, Ch('1'), kEnter});
  rig.Then([&] { back = rig.WindowRow(2).substr(45); });
  rig.Run();
  // The CRC of these bytes is 0BC4H and Modbus sends the low byte first, hence C40B. Four digits
  // take one column more than 00H, so the XMITTED field moves right by one and one trailing blank
  // goes.
  EXPECT_EQ(crc, "1 to L-0:C40B XMITTED AFTER L-0 ");
  EXPECT_EQ(back, "1 to L-0:00H XMITTED AFTER L-0  ");
}

TEST(StringEditor, OverwriteTypingReplacesAndAsciiModeMovesTheCursor) {
  EditorRig rig;
  // The editor opens in insert mode, so a single Ins switches to overwriting.
  rig.Keys({kIns});
  rig.Type("ab");
  std::string after;
  rig.Then([&] { after = rig.WindowRow(3, 21, 24); });
  rig.Keys({kLeft, kLeft});
  rig.Type("x");
  rig.Run();
  // Cursor 3 with length 2: the cursor may stand on the blank just after the text, which is where
  // typing appends. Two steps left then put it on the a that x replaces.
  EXPECT_EQ(after, "3/2 ");
  EXPECT_EQ(rig.Text(), "xb");
  // Overwriting shows the block cursor; leaving gives back the underline.
  EXPECT_FALSE(rig.editor.InsertMode());
  EXPECT_FALSE(rig.ui.toolkit.CursorBlock);
  EXPECT_EQ(rig.ui.screen.CursorShape(), platform::CursorShape::Underline);
}

TEST(StringEditor, InsertDeleteAndBackspaceEditTheWorkingCopy) {
  EditorRig rig;
  rig.table.String(1).SetText("ace");
  platform::CursorShape shape = platform::CursorShape::Hidden;
  rig.Then([&] { shape = rig.ui.screen.CursorShape(); });
  // abce, abcde, abcd, bcd; overwriting, Backspace only moves left.
  rig.Keys({kRight});
  // The cursor is on c, so b goes in before it and the cursor stays on c. The next Right moves to
  // e, and d goes in before that.
  rig.Type("b");
  rig.Keys({kRight});
  rig.Type("d");
  rig.Keys({kEnd, kBackspace, kHome, kDel});
  rig.Keys({kIns, kRight, kBackspace});
  rig.Run();
  EXPECT_EQ(shape, platform::CursorShape::Underline);
  EXPECT_EQ(rig.Text(), "bcd");
}

TEST(StringEditor, HexEntryTakesTwoDigitsAndMovementsDropAHalfTypedOne) {
  EditorRig rig;
  rig.Keys({kTab});
  rig.Type("4");
  std::string pending, pendingLength;
  rig.Then([&] {
    // After one digit the position shows 4 and a blank, while the length stays 0: a byte counts
    // only when its second digit arrives.
    pending = rig.WindowRow(14, 2, 3);
    pendingLength = rig.WindowRow(3, 21, 24);
  });
  rig.Type("1");
  std::string stored;
  rig.Then([&] { stored = rig.WindowRow(14, 2, 6) + rig.WindowRow(14, 61, 62); });
  rig.Type("4");
  // Home discards the 4 just typed. Otherwise the 2 that follows would complete it to 42H; instead
  // 2f makes 2FH, a slash, inserted ahead of the A.
  rig.Keys({kHome});
  rig.Type("2f");  // a-f count as A-F
  rig.Type("g");   // bell
  rig.Run();
  EXPECT_EQ(pending, "4 ");
  EXPECT_EQ(pendingLength, "1/0 ");
  EXPECT_EQ(stored, "41   A ");
  EXPECT_EQ(rig.Text(), "/A");
  EXPECT_TRUE(rig.table.HexProgramming);
  EXPECT_EQ(rig.ui.terminal.BellCount(), 1);
}

TEST(StringEditor, EnterIsStoredAsItsByteAndShownAsADot) {
  EditorRig rig;
  std::string hex, ch;
  // Enter is ordinary text in the editor and ends nothing; only inside a prompt does it confirm an
  // answer.
  rig.Keys({kEnter});
  rig.Then([&] {
    hex = rig.WindowRow(14, 2, 3);
    ch = rig.WindowRow(14, 61, 61);
  });
  rig.Run();
  EXPECT_EQ(rig.Text(), "\r");
  EXPECT_EQ(hex, "0D");
  EXPECT_EQ(ch, ".");
}

TEST(StringEditor, TheOtherRepresentationOfTheCursorPositionIsInverse) {
  EditorRig rig;
  rig.table.String(1).SetText("abc");
  uint8_t asciiHexAttr = 0, asciiCharAttr = 0, hexCharAttr = 0, hexHexAttr = 0;
  int asciiColumn = 0, hexColumn = 0;
  rig.Keys({kRight});
  rig.Then([&] {
    // Sixteen positions share a row: hex digits start in column 2 and take three columns each,
    // characters start in column 61 and take one. Position 2 is therefore at columns 5 and 62, the
    // two places where the cursor is expected in the two modes.
    asciiHexAttr = rig.WindowAttr(5, 14);
    asciiCharAttr = rig.WindowAttr(62, 14);
    asciiColumn = rig.ui.screen.WhereX();
  });
  rig.Keys({kTab});
  rig.Then([&] {
    hexCharAttr = rig.WindowAttr(62, 14);
    hexHexAttr = rig.WindowAttr(5, 14);
    hexColumn = rig.ui.screen.WhereX();
  });
  rig.Run();
  const uint8_t inverse = rig.ui.toolkit.InverseAttr();
  const uint8_t normal = rig.ui.toolkit.NormalAttr();
  EXPECT_EQ(asciiHexAttr, inverse);
  EXPECT_EQ(asciiCharAttr, normal);
  EXPECT_EQ(asciiColumn, 62);
  EXPECT_EQ(hexCharAttr, inverse);
  EXPECT_EQ(hexHexAttr, normal);
  EXPECT_EQ(hexColumn, 5);
}

TEST(StringEditor, CounterAndLengthInOnePositionShowTheCounter) {
  EditorRig rig;
  // Positions count from 1, so both fields claim the x. The counter, 2AH or an asterisk, is what
  // replaces it in the stored text.
  rig.table.CounterPosition = 1;
  rig.table.LengthPosition = 1;
  rig.table.TransmissionCounter = 0x2A;
  rig.table.String(1).SetText("xyz");
  std::string hex;
  rig.Then([&] { hex = rig.WindowRow(14, 2, 9); });
  rig.Run();
  EXPECT_EQ(hex, "2A 79 7A");
  // Stored so; the line carries the length field there.
  EXPECT_EQ(rig.Text(), "*yz");
}

TEST(StringEditor, EndOnALongStringScrollsTheViewByPositions) {
  EditorRig rig;
  std::string text;
  // Each byte is its position less one, so a hex value read from the screen tells which position
  // is drawn there.
  for (int i = 0; i < 199; ++i) text.push_back(static_cast<char>(i));
  rig.table.String(1).SetText(text);
  std::string row3, first, last;
  rig.Keys({kEnd});
  rig.Then([&] {
    row3 = rig.WindowRow(3, 21, 28);
    first = rig.WindowRow(14, 2, 3);
    last = rig.WindowRow(19, 44, 50);
  });
  // End put the cursor on 200. Down would need 216, past the end, so it rings and stays; Up goes
  // to 184, and Home brings the view back to position 1.
  rig.Keys({kDown, kUp, kHome});
  std::string home;
  rig.Then([&] { home = rig.WindowRow(14, 2, 3); });
  rig.Run();
  EXPECT_EQ(row3, "200/199 ");
  // Position 105 (byte 68h) first; the last row ends with 198 (C5h), 199 (C6h) and the blank
  // after the string.
  EXPECT_EQ(first, "68");
  EXPECT_EQ(last, "C6     ");
  EXPECT_EQ(home, "00");
  // Down beyond the end rang; Up went back 16.
  EXPECT_EQ(rig.ui.terminal.BellCount(), 1);
}

TEST(StringEditor, AFullStringRingsInsteadOfGrowing) {
  EditorRig rig;
  rig.table.String(1).SetText(std::string(255, 'z'));
  // The string is at its limit of 255, so all three typed keys are refused with a bell: the
  // insertion, the overwriting, although it would not lengthen the text, and the first hex digit.
  rig.Type("a");
  rig.Keys({kIns});
  rig.Type("b");
  rig.Keys({kTab});
  rig.Type("4");
  rig.Run();
  EXPECT_EQ(rig.Text(), std::string(255, 'z'));
  EXPECT_EQ(rig.ui.terminal.BellCount(), 3);
}

TEST(StringEditor, PgUpAndPgDnStoreAndWrapAroundTheTable) {
  EditorRig rig;
  rig.Type("one");
  rig.Keys({kPgUp});
  std::string row2;
  rig.Then([&] { row2 = rig.WindowRow(2, 1, 11); });
  rig.Type("z");
  // Page Up went from 1 round to 76; the first Page Down wraps back to 1 and the second reaches 2,
  // the string left current.
  rig.Keys({kPgDn, kPgDn});
  rig.Run();
  EXPECT_EQ(row2, " STRING:76 ");
  EXPECT_EQ(rig.Text(1), "one");
  EXPECT_EQ(rig.Text(76), "z");
  EXPECT_EQ(rig.table.CurrentString, 2);
}

TEST(StringEditor, ADamagedCurrentStringOpensStringOne) {
  EditorRig rig;
  rig.table.CurrentString = 300;
  rig.Type("q");
  rig.Run();
  EXPECT_EQ(rig.Text(1), "q");
  EXPECT_EQ(rig.table.CurrentString, 1);
}

TEST(StringEditor, F3RenamesAndAnEmptyAnswerStoresTheMarker) {
  EditorRig rig;
  rig.table.String(1).SetName("old");
  std::string prompt;
  rig.Keys({F(3)});
  rig.Then([&] { prompt = rig.PromptRow().substr(0, 31); });
  // The cursor starts behind the old name, so three Backspaces empty the field.
  rig.Keys({kBackspace, kBackspace, kBackspace});
  rig.Type("New name");
  rig.Keys({kEnter});
  std::string row2;
  rig.Then([&] { row2 = rig.WindowRow(2, 12, 26); });
  // Eight Backspaces remove the eight characters of "New name", leaving an empty answer.
  rig.Keys({F(3), kEnd, kBackspace, kBackspace, kBackspace, kBackspace, kBackspace, kBackspace,
            kBackspace, kBackspace, kEnter});
  rig.Run();
  EXPECT_EQ(prompt, " String name: <old            >");
  EXPECT_EQ(row2, "New name       ");
  EXPECT_FALSE(rig.table.String(1).HasName());
}

TEST(StringEditor, F3WithEscKeepsTheNameAndTheTextTypedBefore) {
  EditorRig rig;
  rig.Type("kept");
  rig.Keys({F(3)});
  rig.Type("xyz");
  rig.Keys({kEsc});
  rig.Run();
  EXPECT_FALSE(rig.table.String(1).HasName());
  EXPECT_EQ(rig.Text(), "kept");
}

TEST(StringEditor, F4AsksTheSixParametersAndEscKeepsEach) {
  struct Case {
    // The key lists live as long as the cases array because the braces initialise it directly. A
    // Case copied somewhere that lives longer would point at keys that are gone.
    std::initializer_list<KeyStroke> answers;
    int16_t start, end, after, counter, length, compensation;
  };
  // The first row shows the defaults by answering with Esc only, the second that Enter on an empty
  // field keeps the value too. In the third, Esc keeps the third parameter at 0 and the x is
  // ignored, so 3 becomes the counter position.
  const Case cases[] = {
      {{kEsc, kEsc, kEsc, kEsc, kEsc, kEsc}, 1, 0, 0, 0, 0, 0},
      {{kEnter, kEnter, kEnter, kEnter, kEnter, kEnter}, 1, 0, 0, 0, 0, 0},
      {{Ch('2'), kEnter, Ch('1'), kEnter, kEsc, Ch('x'), Ch('3'), kEnter, Ch('4'), kEnter, Ch('5'),
        kEnter},
       2,
       1,
       0,
       3,
       4,
       5},
  };
  for (const Case& c : cases) {
    EditorRig rig;
    std::string first;
    rig.Keys({F(4)});
    rig.Then([&] { first = rig.PromptRow(); });
    rig.Keys(c.answers);
    rig.Run();
    EXPECT_EQ(first, "Checksum calculation starts in pos:  " + std::string(17, ' '));
    EXPECT_EQ(rig.table.ChecksumStart, c.start);
    EXPECT_EQ(rig.table.ChecksumEnd, c.end);
    EXPECT_EQ(rig.table.ChecksumAfter, c.after);
    EXPECT_EQ(rig.table.CounterPosition, c.counter);
    EXPECT_EQ(rig.table.LengthPosition, c.length);
    EXPECT_EQ(rig.table.LengthCompensation, c.compensation);
  }
}

TEST(StringEditor, F8ChangesTheAlgorithmOnlyOnceTheShownDigitIsDeleted) {
  struct Case {
    std::initializer_list<KeyStroke> answers;
    int16_t stored;
  };
  // The field holds one digit and starts full, so a 3 typed at once has no effect. Answers are
  // stored less one, 3 as 2; 6 is out of range and Esc cancels, and both leave 0.
  const Case cases[] = {
      {{Ch('3'), kEnter}, 0},
      {{kBackspace, Ch('3'), kEnter}, 2},
      {{kBackspace, Ch('4'), kEnter}, 3},
      {{kBackspace, Ch('5'), kEnter}, 4},
      {{kBackspace, Ch('6'), kEnter}, 0},
      {{kBackspace, Ch('2'), kEsc}, 0},
  };
  for (const Case& c : cases) {
    EditorRig rig;
    std::string prompt;
    rig.Keys({F(8)});
    rig.Then([&] { prompt = rig.PromptRow().substr(0, 34); });
    rig.Keys(c.answers);
    rig.Run();
    EXPECT_EQ(prompt, "Checksum algorithm (1/2/3/4/5): 1 ");
    EXPECT_EQ(rig.table.ChecksumAlgorithm, c.stored);
  }
}

TEST(StringEditor, F1CopiesTheBrowsedStringIntoTheEditedOne) {
  EditorRig rig;
  rig.table.CurrentString = 2;
  rig.table.String(1).SetText("first");
  rig.table.String(1).SetName("one");
  rig.table.String(1).ChecksumOn = 1;
  rig.table.SetMenuSelection(9);
  rig.table.String(76).SetText("last");
  std::string prompt, browsed, wrapped;
  rig.Keys({F(1)});
  rig.Then([&] { prompt = rig.PromptRow().substr(0, 45); });
  rig.Keys({kPgUp});
  rig.Then([&] { browsed = rig.WindowRow(14, 61, 65) + rig.PromptRow().substr(42, 3); });
  rig.Keys({kPgUp});
  rig.Then([&] { wrapped = rig.WindowRow(14, 61, 65) + rig.PromptRow().substr(42, 4); });
  // Browsing went from 2 to 1 and round to 76. Page Down returns to 1, and Enter copies that
  // string into 2, which remains the edited one.
  rig.Keys({kPgDn, kEnter});
  rig.Run();
  EXPECT_EQ(prompt, " Select string with Pg Up/Dn, then ENTER <2> ");
  EXPECT_EQ(browsed, "first1> ");
  EXPECT_EQ(wrapped, "last 76> ");
  EXPECT_EQ(rig.Text(2), "first");
  EXPECT_EQ(rig.table.String(2).Name(), "one");
  EXPECT_EQ(rig.table.String(2).ChecksumOn, 1);
  EXPECT_EQ(rig.table.CurrentString, 2);
  // The spare fields of entry 1 carry the menu's settings and stay where they are.
  EXPECT_EQ(rig.table.MenuSelection(), 9);
  EXPECT_EQ(rig.table.String(2).SpareWordValue(), 0);
}

TEST(StringEditor, F1WithEscCopiesNothing) {
  EditorRig rig;
  rig.table.String(1).SetText("keep");
  rig.table.String(2).SetText("other");
  rig.Keys({F(1), kPgDn, kEsc});
  rig.Run();
  EXPECT_EQ(rig.Text(1), "keep");
  EXPECT_EQ(rig.table.CurrentString, 1);
}

TEST(StringEditor, F5SendsTheStringAndShowsTheAdvancedCounter) {
  EditorRig rig;
  rig.table.CounterPosition = 2;
  rig.Type("a?c");
  rig.Keys({F(5)});
  std::string shown;
  rig.Then([&] { shown = rig.WindowRow(14, 2, 9); });
  rig.Run();
  // A fatal check, since the next line reads the second byte sent.
  ASSERT_EQ(rig.sim.Sent().size(), 3u);
  EXPECT_EQ(rig.sim.Sent()[1].byte, 0x00);
  EXPECT_EQ(shown, "61 01 63");
  // The literal is split because c is a hex digit and would otherwise become part of the escape.
  EXPECT_EQ(rig.Text(), std::string("a\x01"
                                    "c"));
}

TEST(StringEditor, CommandsThatLeaveTheScreenStoreFirstAndF10OpensTheHelp) {
  for (const int key : {2, 6, 7, 9}) {
    EditorRig rig;
    std::string stored;
    rig.Type("st");
    rig.Keys({F(key)});
    // Read before the closing Esc, so it is the command that stored the text and not the leaving
    // of the editor.
    rig.Then([&] { stored = rig.Text(); });
    rig.Run();
    EXPECT_EQ(stored, "st") << key;
  }
  EditorRig rig;
  rig.Keys({F(10)});
  rig.Run();
  EXPECT_EQ(rig.help.shown, 1);
}

TEST(StringEditor, StoringLeavesTheSpareFieldsOfTheEntry) {
  EditorRig rig;
  rig.Type("a");
  // Another screen changes the menu's settings, kept in entry 1, while the editor is open.
  rig.Then([&] { rig.table.SetMenuSelection(5); });
  rig.Type("b");
  // Browsing starts at the edited string, so Enter at once copies string 1 onto itself. That too
  // must keep the text and the new menu setting.
  rig.Keys({F(1), kEnter});
  rig.Run();
  EXPECT_EQ(rig.table.MenuSelection(), 5);
  EXPECT_EQ(rig.Text(), "ab");
}

TEST(StringEditor, LeavingRestoresTheCallersScreen) {
  EditorRig rig;
  rig.ui.screen.GotoXY(1, 1);
  rig.ui.screen.Write("before");
  const std::string before = rig.WindowRow(1, 1, 10);
  rig.Type("x");
  rig.Run();
  EXPECT_EQ(rig.WindowRow(1, 1, 10), before);
  // Row 14 held the hex digits of the typed x, so blanks here show that the editor's drawing is
  // gone.
  EXPECT_EQ(rig.WindowRow(14, 1, 10), std::string(10, ' '));
}

}  // namespace
}  // namespace veq::strings
