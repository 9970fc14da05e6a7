// The log lines as they reach VEQ.LOG, byte for byte, fed through the received-data displays.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "capture/CommParams.h"
#include "display/NationalFilter.h"
#include "logging/log_rig.h"

namespace veq::logging::testing {
namespace {

using display::DisplayMode;

// Characters fed to the rig pass through the received-data displays, which build the log lines,
// and the tests compare the resulting files byte for byte. Most of the layouts are in one table:
// each case gets a fresh rig, is set up, and is fed between two toggles of the file log, which add
// the header and the footer. The remaining tests cover an overlong identity, the binary log, which
// takes the raw characters past the display settings, and the file and printer logs running
// together.
std::string Spaces(size_t n) {
  return std::string(n, ' ');
}

// One row of the table. setUp runs before the log is switched on and feed while it is on, so a
// setting that must change in mid-log belongs in feed.
struct LineCase {
  const char* name;
  DisplayMode mode;
  std::function<void(LogRig&)> setUp;
  std::function<void(LogRig&)> feed;
  // The lines between the file log's header and footer, without their CR LF.
  std::vector<std::string> lines;
};

// Every line gets its CR LF, so an empty string in the list stands for a bare CR LF in the file.
std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\r\n";
  return all;
}

void Nothing(LogRig&) {}

TEST(LogLines, ReachTheFileByteForByte) {
  // Sixteen characters of three columns each make 48. The hex part is padded to 50, then come
  // three columns for the marks, S in the first and E in the second, and the text starts after 53.
  const std::string fullHex = " 30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 46";
  const std::vector<LineCase> cases = {
      {"hex primary A B, secondary C",
       DisplayMode::Hex,
       Nothing,
       [](LogRig& r) {
         r.Primary('A');
         r.Primary('B');
         // A secondary character has < in place of the space before its hex digits, and one such
         // character puts S on the line.
         r.Secondary('C');
       },
       {" 41 42<43" + Spaces(41) + "S  ABC"}},
      {"hex short line padded to 50",
       DisplayMode::Hex,
       Nothing,
       [](LogRig& r) { r.Primary("HELLO"); },
       {" 48 45 4C 4C 4F" + Spaces(35) + "   HELLO"}},
      {"hex full line of 16",
       DisplayMode::Hex,
       Nothing,
       [](LogRig& r) { r.Primary("0123456789ABCDEFG"); },
       {fullHex + Spaces(2) + "   0123456789ABCDEF", " 47" + Spaces(47) + "   G"}},
      {"hex framing error: longer hex part, E, no text",
       DisplayMode::Hex,
       Nothing,
       [](LogRig& r) {
         // The error mark takes three columns but none of the sixteen places, so all sixteen
         // characters still fit. The hex part grows to 51 and the marks follow it without padding.
         r.Primary('X', 0x08);
         r.Primary("0123456789ABCDEF");
       },
       {" FE" + fullHex + " E 0123456789ABCDEF"}},
      {"hex break, parity, overrun marks, break first",
       DisplayMode::Hex,
       Nothing,
       [](LogRig& r) {
         // Each character carries two error bits but shows one mark: break wins over framing,
         // parity over overrun, and overrun over framing. None of the three leaves its byte in the
         // hex or the text.
         r.Primary('a', 0x10 | 0x08);
         r.Primary('b', 0x04 | 0x02);
         r.Primary('c', 0x02 | 0x08);
         r.Primary('d');
       },
       {" BK PE OE 64" + Spaces(38) + " E d"}},
      {"nine-bit: parity bit logged as the character, with E",
       DisplayMode::Hex,
       [](LogRig& r) { r.comm.codes.ParityCode = capture::kParityNineBit; },
       [](LogRig& r) {
         // With nine-bit parity the parity bit does not turn the character into PE: 81 stays in
         // the hex and in the text, and only the E tells of the bit.
         r.Primary(0x81, 0x04);
         r.Primary('B');
       },
       {" 81 42" + Spaces(44) +
        " E \x81"
        "B"}},
      {"hex control characters as caret letters, text as full stops",
       DisplayMode::Hex,
       [](LogRig& r) { r.display.ControlCharsOn = true; },
       [](LogRig& r) {
         // The switch changes the hex part only, where 0x01 becomes ^A and 0x1B becomes ^[. The
         // text part has a full stop for both.
         r.Primary(0x01);
         r.Primary(0x1B);
         r.Primary('A');
       },
       {" ^A ^[ 41" + Spaces(41) + "   ..A"}},
      {"hex control characters in hex without the switch",
       DisplayMode::Hex,
       Nothing,
       [](LogRig& r) { r.Primary(0x01); },
       {" 01" + Spaces(47) + "   ."}},
      {"hex national letters as on screen",
       DisplayMode::Hex,
       [](LogRig& r) { r.display.NationalLanguage = display::kNationalSwedish; },
       [](LogRig& r) { r.Primary("[{"); },
       {" 5B 7B" + Spaces(44) + "   \x8E\x84"}},
      {"hex newline character after ends the line",
       DisplayMode::Hex,
       [](LogRig& r) { r.comm.NewlineChar = 0x0D; },
       [](LogRig& r) { r.Primary("AB\rC"); },
       {" 41 42 0D" + Spaces(41) + "   AB.", " 43" + Spaces(47) + "   C"}},
      {"hex newline character before starts a new line",
       DisplayMode::Hex,
       [](LogRig& r) {
         // With NewlineBefore the 0D opens the second line, together with C, where the case above
         // leaves it at the end of the first.
         r.comm.NewlineChar = 0x0D;
         r.comm.NewlineBefore = true;
       },
       [](LogRig& r) { r.Primary("AB\rC"); },
       {" 41 42" + Spaces(44) + "   AB", " 0D 43" + Spaces(44) + "   .C"}},
      {"TTY CR LF: the line and an empty one",
       DisplayMode::Tty,
       Nothing,
       [](LogRig& r) { r.Primary("AB\r\nC"); },
       {"AB", "", "C"}},
      {"tty CR LF: one line",
       DisplayMode::TtyNoNewline,
       Nothing,
       [](LogRig& r) { r.Primary("AB\r\nC"); },
       {"AB", "C"}},
      {"TTY secondary characters enclosed",
       DisplayMode::TtyNoNewline,
       Nothing,
       [](LogRig& r) {
         r.Primary('A');
         r.Secondary('b');
         // The line feed only ends the line. The brackets go round the secondary character alone.
         r.Primary('\n');
       },
       {"A<b>"}},
      {"TTY backspace after a secondary character takes its >",
       DisplayMode::TtyNoNewline,
       Nothing,
       [](LogRig& r) {
         r.Primary('A');
         r.Secondary('B');
         // The backspace removes one column of the line as written, which is the closing > and not
         // the B.
         r.Primary('\b');
         r.Primary('\n');
         r.Primary('A');
         // Here the backspace is itself secondary: it takes the < opened for it, the > still
         // follows, and A> remains.
         r.Secondary('\b');
         r.Primary('\n');
       },
       {"A<B", "A>"}},
      {"TTY control characters kept, or as caret letters",
       DisplayMode::TtyNoNewline,
       Nothing,
       [](LogRig& r) {
         // The literal is split because b is a hex digit and would otherwise be read as part of
         // the \x07 escape.
         r.Primary(
             "a\x07"
             "b\n");
         // Set in mid-log, the switch acts from the next character on: the bell becomes ^G, and
         // the line feed shows as ^J.
         r.display.ControlCharsOn = true;
         r.Primary("c\x07\n");
       },
       {"a\x07"
        "b",
        "c^G^J"}},
      {"TTY identities from strings 75 and 76",
       DisplayMode::TtyNoNewline,
       [](LogRig& r) {
         r.display.ChannelIdentityOn = true;
         r.strings.String(75).SetText("PRI:");
         r.strings.String(76).SetText("SEC:");
       },
       [](LogRig& r) {
         // The secondary x opens the line, so the line has the secondary identity although y and
         // the line feed are primary.
         r.Secondary('x');
         // The identity goes by the first column: a primary < at the start of a line also brings
         // SEC:, while q brings PRI:.
         r.Primary("y\n<z\nq\n");
       },
       {"SEC:<x>y", "SEC:<z", "PRI:q"}},
      {"TTY line written at 77 characters",
       DisplayMode::Tty,
       Nothing,
       [](LogRig& r) { r.Primary(std::string(78, 'w')); },
       {std::string(77, 'w'), "w"}},
      {"TTY national letters",
       DisplayMode::TtyNoNewline,
       [](LogRig& r) { r.display.NationalLanguage = display::kNationalSwedish; },
       [](LogRig& r) { r.Primary("{|}[\\]\n"); },
       {"\x84\x94\x86\x8E\x99\x8F"}},
      {"time stamp of a full HEX line: time only, at 72",
       DisplayMode::Hex,
       [](LogRig& r) { r.display.TimestampsOn = true; },
       [](LogRig& r) { r.Primary("0123456789ABCDEF"); },
       {fullHex + "     0123456789ABCDEF  10:20:30"}},
      {"time stamp of a short line: date at 65, time at 72, from the first character",
       DisplayMode::TtyNoNewline,
       [](LogRig& r) { r.display.TimestampsOn = true; },
       [](LogRig& r) {
         r.Primary('H');
         // The clock moves after the first character, and the stamp still shows second 30, when H
         // arrived.
         r.second = "59";
         r.Primary("ello\n");
       },
       {"Hello" + Spaces(58) + " 261223 10:20:30"}},
      {"time stamp of a HEX line ended early",
       DisplayMode::Hex,
       [](LogRig& r) {
         // Ended by 0D after three characters, the line has 56 columns, which leaves room for the
         // date at 65. A full line reaches 69 and has the time only.
         r.display.TimestampsOn = true;
         r.comm.NewlineChar = 0x0D;
       },
       [](LogRig& r) { r.Primary("AB\r"); },
       {" 41 42 0D" + Spaces(41) + "   AB." + Spaces(7) + " 261223 10:20:30"}},
      {"changes only: the time stamp is not compared",
       DisplayMode::TtyNoNewline,
       [](LogRig& r) {
         r.settings.ChangesOnly = true;
         r.display.TimestampsOn = true;
       },
       [](LogRig& r) {
         r.Primary("same\n");
         r.second = "31";
         // The second "same" is dropped although its stamp would read 31 and not 30. The
         // comparison is with the line before only, so "same" is logged again after "other".
         r.Primary("same\nother\nsame\n");
       },
       {"same" + Spaces(59) + " 261223 10:20:30", "other" + Spaces(58) + " 261223 10:20:31",
        "same" + Spaces(59) + " 261223 10:20:31"}},
      {"CNT line as shown, no time stamp on 76 characters",
       DisplayMode::Cnt,
       [](LogRig& r) { r.display.TimestampsOn = true; },
       [](LogRig& r) { r.Primary('A'); },
       {"P:41H 'A' CTS=1  DSR=1  DCD=1  RI=1 " + Spaces(13) + "mS=      0.0  dmS=      0.0"}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new rig for each case keeps settings, clock and files of one case out of the next.
    LogRig rig(c.mode);
    c.setUp(rig);
    rig.Transactions().ToggleFileLog();
    c.feed(rig);
    // Switching off also writes out a line still being built, which is how cases without a final
    // line end get their last line.
    rig.Transactions().ToggleFileLog();
    // The footer takes rig.second because some cases move the clock while feeding. The header was
    // written before that.
    EXPECT_EQ(rig.File("VEQ.LOG"), LogRig::Header() + Joined(c.lines) + LogRig::Footer(rig.second));
  }
}

TEST(LogLines, LongIdentityIsCutTo100AndTheLineEndKept) {
  LogRig rig(DisplayMode::TtyNoNewline);
  rig.display.ChannelIdentityOn = true;
  // With 99 identity characters there is room for one more up to 100: of "ab" the b is lost, "c"
  // fits exactly, and both lines keep their CR LF. No footer is expected, as the log is still on.
  rig.strings.String(75).SetText(std::string(99, 'i'));
  rig.Transactions().ToggleFileLog();
  rig.Primary("ab\n");
  rig.Primary("c\n");
  EXPECT_EQ(rig.File("VEQ.LOG"),
            LogRig::Header() + std::string(99, 'i') + "a\r\n" + std::string(99, 'i') + "c\r\n");
}

TEST(BinaryLog, HoldsEveryCharacterOfBothChannelsInCntModeAndNoModemEvents) {
  LogRig rig(DisplayMode::Cnt);
  // Contents from before must stay in front, so the log is appended to and not started afresh.
  rig.files.Put("VEQ_BIN.LOG", "OLD");
  rig.driver.SetSecondaryOn(true);
  rig.Ascii().ToggleBinaryLog();
  EXPECT_TRUE(rig.settings.BinaryLogOn);
  rig.Primary('A');
  // Modem events stand between the characters to show that they add no byte.
  rig.data.DispatchEvent(LogRig::Event(capture::kKindPrimaryModem, 0, 0, 0x10));
  rig.Secondary(0x00);
  rig.data.DispatchEvent(LogRig::Event(capture::kKindSecondaryModem, 0, 0, 0x20));
  // A framing error does not keep the byte out of the binary log.
  rig.Primary(0xFF, 0x08);
  rig.Ascii().ToggleBinaryLog();
  EXPECT_FALSE(rig.settings.BinaryLogOn);
  // The length of 6 is given because the text holds a zero byte, at which a plain literal would
  // end.
  EXPECT_EQ(rig.files.Contents("VEQ_BIN.LOG"), std::string("OLDA\0\xFF", 6));
  // Switching the log off has to close the file as well as stop the writing.
  EXPECT_EQ(rig.files.OpenCount("VEQ_BIN.LOG"), 0);
  // Nothing of it reached the ASCII log, which is off.
  EXPECT_FALSE(rig.files.Contents("VEQ.LOG"));
}

TEST(BinaryLog, HexModeBytesUnchangedWhateverTheDisplaySettings) {
  LogRig rig(DisplayMode::Hex);
  // On screen these settings replace { and mute the output. The file must hold the received bytes,
  // with no brackets round the secondary one.
  rig.display.NationalLanguage = display::kNationalSwedish;
  rig.display.MuteOn = true;
  rig.Ascii().ToggleBinaryLog();
  rig.Primary("{\r\n");
  rig.Secondary('[');
  EXPECT_EQ(rig.File("VEQ_BIN.LOG"), "{\r\n[");
}

TEST(LogLines, BothOutputsGetTheSameLines) {
  LogRig rig(DisplayMode::TtyNoNewline);
  rig.Transactions().ToggleFileLog();
  rig.Transactions().TogglePrinterLog();
  // Discards whatever switching the printer log on has sent, so that only the fed lines are
  // compared.
  rig.printer.ClearBytes();
  rig.Primary("both\n");
  EXPECT_EQ(rig.printer.Bytes(), "both\r\n");
  EXPECT_EQ(rig.File("VEQ.LOG"), LogRig::Header() + "both\r\n");
  // A printer that is not ready loses the line; the file still gets it.
  rig.printer.SetStatus(0x30);
  rig.Primary("file\n");
  EXPECT_EQ(rig.printer.Bytes(), "both\r\n");
  // Losing a line on the printer neither stops the file log nor shifts its lines, and with the log
  // still on no footer follows.
  EXPECT_EQ(rig.File("VEQ.LOG"), LogRig::Header() + "both\r\nfile\r\n");
}

}  // namespace
}  // namespace veq::logging::testing
