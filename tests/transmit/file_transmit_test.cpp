/*
 * Checks the file transmission dialog from the name editor to the result line, over a simulated
 * port and in-memory files. Keys for the name are queued before TransmitFile is called, and later
 * keys, received bytes and screen samples are set for fake times, since the call does not return
 * until the dialog is left. Sending takes no fake time unless a test makes the line busy, so a
 * sample 1 ms after the start sees the finished result. An Esc during sending aborts it, and a
 * second one is then needed to leave the result.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "display/DataDisplay.h"
#include "platform/Keyboard.h"
#include "platform/SerialPort.h"
#include "platform/sim/SimFiles.h"
#include "strings/StringTable.h"
#include "support/display_rig.h"
#include "support/line_rig.h"
#include "support/shell_rig.h"
#include "transmit/FileTransmit.h"

namespace veq::transmit {
namespace {

using display::testing::LineRig;
using display::testing::RecordingLog;
using platform::KeyStroke;
using shell::testing::Timeline;

constexpr int64_t kMs = 1'000'000;
constexpr KeyStroke kEsc{platform::kKeyEsc, 0};
constexpr KeyStroke kEnter{platform::kKeyEnter, 0};
constexpr KeyStroke kAltE{0, platform::LetterScan('E')};
// 1 start, 8 data and 1 stop bit at 9600 baud.
constexpr int64_t kCharacterNs = 1'041'667;

// Repeats a to z, so a missing or doubled byte shifts the rest of the text and the comparison
// fails.
std::string Bytes(size_t n) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>('a' + i % 26);
  return bytes;
}

// File transmission over a simulated COM1 at the defaults (9600 8N1, DTR and RTS up), with the
// data display below it and the log switches the test sets.
struct FileRig : LineRig {
  Timeline timeline{ui.clock};
  strings::StringTable table;
  // The display's clock view follows these strings, so a test changes the time of day by assigning
  // to them. They stand above the display, whose initialiser uses them.
  std::string year = "26", month = "12", day = "24", hour = "20", minute = "10", second = "00";
  RecordingLog log;
  display::NoTrigger trigger;
  display::DataDisplay data{
      ui.toolkit, ring,
      display::DisplayInputs{display, comm.Settings(), driver, table,
                             display::ClockView{year, month, day, hour, minute, second}},
      trigger, log};
  // Read through the hook when the dialog asks, so a test can fill the list after the rig is
  // built.
  std::vector<std::string> openLogs;
  int flushes = 0;
  FileTransmit files{ui.toolkit, driver,   ring,     comm.Settings(), signals,
                     data,       transmit, ui.files, ui.clock,        Hooks()};

  explicit FileRig(platform::SerialPort* port) : LineRig(port) { Start(); }
  FileRig() : LineRig(kSimLine) { Start(); }
  // Shared by both constructors: the settings go back to the defaults and are programmed into the
  // port before the data window becomes the current one.
  void Start() {
    comm.ResetCommParams();
    comm.ReprogramPorts();
    ui.toolkit.SelectWindow(ui::kDataWindow);
  }
  FileTransmitHooks Hooks() {
    return FileTransmitHooks{
        [this] { return openLogs; }, [this] { ++flushes; }, [] { return std::string(); }, {}};
  }

  // The name typed over the offered one, then Enter.
  void TypeName(std::string_view name) {
    // More backspaces than the offered name has characters; the surplus ones find nothing to
    // delete.
    for (int i = 0; i < 40; ++i) ui.keyboard.Push(KeyStroke{platform::kKeyBackspace, 0});
    ui.keyboard.PushText(name);
    ui.keyboard.Push(kEnter);
  }
  // A key once fake time has moved on by ms (the transmission itself takes none).
  void KeyAfter(int64_t ms, KeyStroke key) { ui.keys.At(Now() + ms * kMs, key); }
  int64_t Now() const { return ui.clock.MonotonicNs(); }

  // Data window line and column.
  std::string Line(int line, int from = 1, int to = 77) const {
    // The window's first line is screen row 4 and its first column is screen column 2.
    return ui.screen.RowText(line + 3, from + 1, to + 1);
  }
  std::string Counter() const {
    std::string text = Line(6, 27, 40);
    // Cuts at the first blank, so a counter that was not drawn yet gives an empty string.
    return text.substr(0, text.find(' '));
  }
  std::string Result() const { return Line(9, 3, 77); }
  std::string SentText() const {
    std::string text;
    for (const auto& s : sim.Sent()) text.push_back(static_cast<char>(s.byte));
    return text;
  }
};

TEST(FileTransmit, ScreenCounterStepsAndResult) {
  FileRig rig;
  rig.ui.files.Put("DATA.BIN", Bytes(300));
  std::vector<std::string> counters;
  // What the counter shows as the first byte of each block leaves.
  rig.sim.OnSend([&](uint8_t) {
    // The byte is already in the sent list when the callback runs, so the sizes 1, 129 and 257
    // mark the first bytes of the three blocks of a 300-byte file. The counter then still shows
    // what the earlier blocks added up to.
    if (rig.sim.Sent().size() % 128 == 1) counters.push_back(rig.Counter());
  });
  rig.TypeName("DATA.BIN");
  std::vector<std::string> lines;
  rig.timeline.At(rig.Now() + 1 * kMs, [&] {
    for (int line = 1; line <= 12; ++line) lines.push_back(rig.Line(line));
  });
  rig.KeyAfter(2, kEsc);
  rig.files.TransmitFile();

  EXPECT_EQ(rig.SentText(), Bytes(300));
  EXPECT_EQ(counters, (std::vector<std::string>{"", "128", "256"}));
  ASSERT_EQ(lines.size(), 12u);
  const auto padded = display::testing::Padded;
  EXPECT_EQ(lines[1], padded("                     FILE TRANSMISSION ON PRIMARY PORT"));
  EXPECT_EQ(lines[4], padded("  Filname:      DATA.BIN    300 characters"));
  EXPECT_EQ(lines[5], padded("  Transmitted characters: 300"));
  EXPECT_EQ(lines[6], padded("  ESC to abort"));
  EXPECT_EQ(lines[8], padded("  Transmission done, hit any key to retransmitt or ESC to abort"));
  std::string rule(77, '\xC4');
  rule.front() = ' ';
  rule.back() = ' ';
  // The title is 15 characters and replaces 15, so the rule stays 77 wide; it covers columns 30 to
  // 44.
  rule.replace(29, 15, " Received data ");
  EXPECT_EQ(lines[10], rule);
  EXPECT_EQ(rig.files.TransmitFileName(), "DATA.BIN");
  // Back on the main screen as it was, the log line written out before the window was cleared.
  EXPECT_EQ(rig.Line(5), padded(""));
  EXPECT_EQ(rig.flushes, 1);
}

TEST(FileTransmit, EmptyFileIsDoneWithoutACounter) {
  FileRig rig;
  rig.ui.files.Put("EMPTY", "");
  rig.TypeName("EMPTY");
  // The question mark would remain if the sample were not taken, which keeps a missed callback
  // from passing as a blank counter.
  std::string counter = "?";
  std::string result;
  rig.timeline.At(rig.Now() + 1 * kMs, [&] {
    counter = rig.Line(6, 27, 30);
    result = rig.Result();
  });
  rig.KeyAfter(2, kEsc);
  rig.files.TransmitFile();
  EXPECT_TRUE(rig.sim.Sent().empty());
  EXPECT_EQ(counter, "    ");
  EXPECT_TRUE(result.starts_with("Transmission done, ")) << result;
}

TEST(FileTransmit, EscDuringTheTransmissionStopsAfterThatByte) {
  FileRig rig;
  rig.ui.files.Put("DATA.BIN", Bytes(300));
  // Typed while the 200th byte is on its way.
  // The status is refreshed once before each byte is handed over, and in every wait.
  rig.onRefresh = [&] {
    // The name's keys are queued beforehand, so no wait in the editor adds a refresh and the 200th
    // one belongs to byte 200. That byte still goes out, and the counter shows 200 although the
    // block of 128 is not complete.
    if (rig.refreshes == 200) rig.ui.keyboard.Push(kEsc);
  };
  rig.TypeName("DATA.BIN");
  std::string counter;
  std::string result;
  rig.timeline.At(rig.Now() + 1 * kMs, [&] {
    counter = rig.Counter();
    result = rig.Result();
  });
  // The first Esc ended the sending; this one leaves the result.
  rig.KeyAfter(2, kEsc);
  rig.files.TransmitFile();
  EXPECT_EQ(rig.sim.Sent().size(), 200u);
  EXPECT_EQ(counter, "200");
  EXPECT_TRUE(result.starts_with("Transmission aborted, ")) << result;
}

// The text goes out five times: once at the start, once for 'x' and once for each of three Alt-E,
// which restart the file as well as changing the mode. Three changes lead from Tty to
// TtyNoNewline.
TEST(FileTransmit, AnyKeyRetransmitsFromTheStartAndAltESwitchesTheLowerWindow) {
  FileRig rig;
  rig.display.Mode = display::DisplayMode::Tty;
  rig.ui.files.Put("ABC", "abc");
  rig.TypeName("ABC");
  const auto deliver = [&](uint8_t c) {
    const uint8_t bytes[] = {c};
    rig.sim.DeliverNow(bytes);
  };
  // In the text modes received data starts at column 2 of the lower window.
  rig.timeline.At(rig.Now() + kMs / 2, [&] { deliver('Q'); });
  std::string first;
  // Sampled before the key at 1 ms restarts the transmission.
  rig.timeline.At(rig.Now() + kMs * 3 / 4, [&] { first = rig.Row(15, 2, 10); });
  rig.KeyAfter(1, KeyStroke{'x', 0});
  rig.KeyAfter(2, kAltE);
  rig.KeyAfter(3, kAltE);
  rig.KeyAfter(4, kAltE);
  // After a mode change the next character goes where the cleared window's cursor is.
  rig.timeline.At(rig.Now() + 5 * kMs, [&] { deliver('Z'); });
  std::string lower;
  rig.timeline.At(rig.Now() + 50 * kMs, [&] { lower = rig.Row(15, 2, 10); });
  rig.KeyAfter(60, kEsc);
  rig.files.TransmitFile();
  EXPECT_EQ(rig.SentText(), "abcabcabcabcabc");
  EXPECT_EQ(first, " Q       ");
  EXPECT_EQ(rig.display.Mode, display::DisplayMode::TtyNoNewline);
  EXPECT_EQ(lower, "Z        ");
  EXPECT_EQ(rig.Row(2, 3, 5), "tty");
}

TEST(FileTransmit, TheLowerWindowsFirstLineIsStampedWithItsOwnTime) {
  FileRig rig;
  rig.display.Mode = display::DisplayMode::TtyNoNewline;
  rig.display.TimestampsOn = true;
  // A line shown on the main screen earlier took the time then.
  rig.minute = "05";
  capture::LineEvent earlier;
  earlier.Present = 1;
  earlier.Kind = capture::kKindPrimaryChar;
  earlier.Char = 'A';
  rig.data.DispatchEvent(earlier);
  rig.minute = "10";
  rig.ui.files.Put("ABC", "abc");
  rig.TypeName("ABC");
  const auto deliver = [&](std::string_view text) {
    rig.sim.DeliverNow(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  };
  rig.timeline.At(rig.Now() + kMs / 2, [&] { deliver("Q\r"); });
  std::string first;
  rig.timeline.At(rig.Now() + kMs * 3 / 4, [&] { first = rig.Row(15, 2, 78); });
  rig.KeyAfter(1, kEsc);
  rig.files.TransmitFile();
  // The line starts in column 2 of the window and ends with the time it arrived.
  EXPECT_EQ(first, " Q" + std::string(59, ' ') + "261224 20:10:00 ");
}

// The tenth byte is answered with XOFF at once, the 'A' at 100 ms must not resume the sending, and
// the XON at 200 ms must. The sample at 150 ms lies between the two.
TEST(FileTransmit, XoffPausesUntilXonAndNotOnOtherCharacters) {
  FileRig rig;
  rig.transmit.ToggleXonXoff();
  rig.ui.files.Put("DATA.BIN", Bytes(20));
  const int64_t t0 = rig.Now();
  rig.sim.OnSend([&](uint8_t) {
    // Answers one byte only; otherwise later bytes would stop the line again after the XON.
    if (rig.sim.Sent().size() != 10) return;
    const uint8_t xoff[] = {0x13};
    rig.sim.DeliverNow(xoff);
  });
  const uint8_t other[] = {'A'};
  const uint8_t xon[] = {0x11};
  rig.sim.ScheduleBytes(t0 + 100 * kMs, other);
  rig.sim.ScheduleBytes(t0 + 200 * kMs, xon);
  size_t sentAt150 = 0;
  rig.timeline.At(t0 + 150 * kMs, [&] { sentAt150 = rig.sim.Sent().size(); });
  rig.TypeName("DATA.BIN");
  rig.ui.keys.At(t0 + 300 * kMs, kEsc);
  rig.files.TransmitFile();
  ASSERT_EQ(rig.sim.Sent().size(), 20u);
  EXPECT_EQ(sentAt150, 10u);
  EXPECT_EQ(rig.sim.Sent()[9].ns, t0);
  EXPECT_GE(rig.sim.Sent()[10].ns, t0 + 200 * kMs);
  // The upper bound leaves 50 ms for the wait to notice the XON.
  EXPECT_LT(rig.sim.Sent()[10].ns, t0 + 250 * kMs);
}

TEST(FileTransmit, RtsIsUpFromBeforeTheFirstByteUntilTheQueueIsEmpty) {
  FileRig rig;
  // RTS starts low so that raising it is a visible change. CTS is set below because a missing CTS
  // would hold the first byte.
  rig.transmitSettings.ModemControlBits = capture::kMcrDtr;
  rig.transmitSettings.RtsCtsMode = true;
  rig.comm.ReprogramPorts();
  rig.sim.SetModemInputs(platform::kMsrCts);
  // The transmitter stays busy for one character time after each byte.
  rig.sim.OnSend([&](uint8_t) {
    // Ready for another byte but not yet empty; the timeline sets the empty bit again one
    // character time later.
    rig.sim.SetLineStatus(platform::kLsrThre);
    rig.timeline.At(rig.Now() + kCharacterNs,
                    [&] { rig.sim.SetLineStatus(platform::kLsrThre | platform::kLsrTemt); });
  });
  rig.ui.files.Put("DATA.BIN", Bytes(5));
  rig.TypeName("DATA.BIN");
  rig.KeyAfter(100, kEsc);
  // Programming the port has already left entries in the history, so the two new ones are counted
  // from here: RTS up, then RTS down.
  const size_t outputsBefore = rig.sim.OutputHistory().size();
  rig.files.TransmitFile();
  ASSERT_EQ(rig.sim.Sent().size(), 5u);
  const auto& outputs = rig.sim.OutputHistory();
  ASSERT_EQ(outputs.size(), outputsBefore + 2);
  EXPECT_TRUE(outputs[outputsBefore].rts);
  EXPECT_LE(outputs[outputsBefore].ns, rig.sim.Sent()[0].ns);
  EXPECT_FALSE(outputs[outputsBefore + 1].rts);
  // The fifth byte needs a full character time to leave, and dropping RTS earlier would cut into
  // it.
  EXPECT_GE(outputs[outputsBefore + 1].ns, rig.sim.Sent()[4].ns + kCharacterNs);
  // Each byte waited for the one before to leave, so that a CTS drop stops the next one.
  for (size_t i = 1; i < 5; ++i) {
    EXPECT_GE(rig.sim.Sent()[i].ns, rig.sim.Sent()[i - 1].ns + kCharacterNs) << i;
  }
  EXPECT_EQ(rig.transmitSettings.ModemControlBits & capture::kMcrRts, 0);
}

// CTS arriving at 500 ms releases both bytes. Without it each byte has its own wait, so 'x' frees
// the first and 'y' the second; neither key starts a retransmission, as the two bytes sent show.
TEST(FileTransmit, MissingCtsHoldsTheByteUntilCtsOrAKey) {
  struct Case {
    bool ctsComes;
  } cases[] = {{true}, {false}};
  for (const Case& c : cases) {
    FileRig rig;
    rig.transmitSettings.RtsCtsMode = true;
    rig.ui.files.Put("AB", "ab");
    const int64_t t0 = rig.Now();
    if (c.ctsComes) {
      rig.sim.ScheduleModemInputs(t0 + 500 * kMs, platform::kMsrCts);
    } else {
      // A key ends the wait and the byte goes at once.
      rig.ui.keys.At(t0 + 500 * kMs, KeyStroke{'x', 0});
      rig.ui.keys.At(t0 + 501 * kMs, KeyStroke{'y', 0});
    }
    rig.TypeName("AB");
    rig.ui.keys.At(t0 + 2000 * kMs, kEsc);
    rig.files.TransmitFile();
    ASSERT_EQ(rig.sim.Sent().size(), 2u) << c.ctsComes;
    EXPECT_GE(rig.sim.Sent()[0].ns, t0 + 500 * kMs);
    EXPECT_LT(rig.sim.Sent()[0].ns, t0 + 520 * kMs);
  }
}

// Three refusals are retried until the byte is taken, so the text arrives whole and in order. On
// the stalled line the fifth byte is not accepted, and the counter stays at 4.
TEST(FileTransmit, BytesTheLineDoesNotTakeAreWaitedForAndNotCounted) {
  FileRig rig;
  rig.ui.files.Put("DATA.BIN", Bytes(10));
  rig.sim.RefuseBytes(3);
  rig.TypeName("DATA.BIN");
  rig.KeyAfter(1000, kEsc);
  rig.files.TransmitFile();
  EXPECT_EQ(rig.SentText(), Bytes(10));
  EXPECT_EQ(rig.sim.Refused(), 3);

  // A line that takes nothing more: never done, Esc gives up the byte.
  FileRig stalled;
  stalled.ui.files.Put("DATA.BIN", Bytes(10));
  stalled.sim.OnSend([&](uint8_t) {
    if (stalled.sim.Sent().size() == 4)
      stalled.sim.RefuseBytes(platform::SimSerialPort::kRefuseAlways);
  });
  stalled.TypeName("DATA.BIN");
  std::string counter;
  std::string result;
  stalled.timeline.At(stalled.Now() + 600 * kMs, [&] { result = stalled.Result(); });
  stalled.KeyAfter(1000, kEsc);
  stalled.timeline.At(stalled.Now() + 1100 * kMs, [&] {
    counter = stalled.Counter();
    // Joins the sample at 600 ms, still blank, to the one taken after the Esc at 1000 ms, so a
    // single comparison checks that no result appeared before the abort.
    result.append("|").append(stalled.Result());
  });
  stalled.KeyAfter(1200, kEsc);
  stalled.files.TransmitFile();
  EXPECT_EQ(stalled.sim.Sent().size(), 4u);
  EXPECT_EQ(counter, "4");
  EXPECT_TRUE(result.starts_with(std::string(75, ' ') + "|Transmission aborted, ")) << result;
}

// The port takes all three bytes but does not report its transmitter empty. The result line is
// blank at 900 ms and reads aborted after the Esc at 1000 ms.
TEST(FileTransmit, AQueueThatNeverEmptiesIsNeverDone) {
  FileRig rig;
  rig.ui.files.Put("DATA.BIN", Bytes(3));
  rig.sim.SetLineStatus(platform::kLsrThre);
  std::string early;
  rig.TypeName("DATA.BIN");
  rig.timeline.At(rig.Now() + 900 * kMs, [&] { early = rig.Result(); });
  rig.KeyAfter(1000, kEsc);
  std::string result;
  rig.timeline.At(rig.Now() + 1100 * kMs, [&] { result = rig.Result(); });
  rig.KeyAfter(1200, kEsc);
  rig.files.TransmitFile();
  EXPECT_EQ(early, std::string(75, ' '));
  EXPECT_TRUE(result.starts_with("Transmission aborted, ")) << result;
}

TEST(FileTransmit, ReadErrorMidFileAborts) {
  FileRig rig;
  rig.ui.files.Put("DATA.BIN", Bytes(300));
  // The error is set up in the middle of the first block, which has been read by then. Its
  // remaining 28 bytes still go out, and the next read fails with 128 sent.
  rig.sim.OnSend([&](uint8_t) {
    if (rig.sim.Sent().size() == 100) rig.ui.files.Fail(platform::FileOp::Read, "DATA.BIN", EIO);
  });
  rig.TypeName("DATA.BIN");
  std::string counter;
  std::string result;
  rig.timeline.At(rig.Now() + 1 * kMs, [&] {
    counter = rig.Counter();
    result = rig.Result();
  });
  rig.KeyAfter(2, kEsc);
  rig.files.TransmitFile();
  EXPECT_EQ(rig.sim.Sent().size(), 128u);
  EXPECT_EQ(counter, "128");
  EXPECT_TRUE(result.starts_with("Transmission aborted, ")) << result;
}

// A log that is on is recognised in other letter case, through a path and through a link.
// Directories and other special files count as not found, while a file that exists but fails to
// open gives the system's reason. A 30-character name is cut to 22, so that 12 + 22 + 20
// characters just fill the 54 columns of the message.
TEST(FileTransmit, RefusalsSendNothing) {
  struct Case {
    std::string name;
    std::vector<std::string> logs;
    std::string message;
  } cases[] = {
      {"veq.log", {"VEQ.LOG"}, "Logging to <veq.log> must be turned OFF"},
      {"VEQ_BIN.LOG", {"VEQ.LOG", "VEQ_BIN.LOG"}, "Logging to <VEQ_BIN.LOG> must be turned OFF"},
      {"./VEQ.LOG", {"VEQ.LOG"}, "Logging to <./VEQ.LOG> must be turned OFF"},
      {"LINK.LOG", {"VEQ.LOG"}, "Logging to <LINK.LOG> must be turned OFF"},
      // A long name is cut, the words are not.
      {"LOGS_OF_THE_BENCH_NUMBER_1.LOG",
       {"VEQ.LOG"},
       "Logging to <LOGS_OF_THE_BENCH_NUMB> must be turned OFF"},
      {"VEQ.LOG", {"VEQ_BIN.LOG"}, ""},  // that log is not on: sent
      {"", {}, "Cannot find <>"},
      {"NONE.TXT", {}, "Cannot find <NONE.TXT>"},
      {"SUBDIR", {}, "Cannot find <SUBDIR>"},
      {"FIFO", {}, "Cannot find <FIFO>"},
      {"SECRET", {}, "Cannot open <SECRET>: Permission denied"},
  };
  for (const Case& c : cases) {
    FileRig rig;
    rig.ui.files.Put("VEQ.LOG", "log");
    rig.ui.files.Put("VEQ_BIN.LOG", "bin");
    rig.ui.files.Link("LINK.LOG", "VEQ.LOG");
    rig.ui.files.Link("LOGS_OF_THE_BENCH_NUMBER_1.LOG", "VEQ.LOG");
    rig.ui.files.AddDirectory("SUBDIR");
    rig.ui.files.AddOther("FIFO");
    rig.ui.files.Put("SECRET", "x");
    rig.ui.files.Fail(platform::FileOp::Open, "SECRET", EACCES);
    rig.openLogs = c.logs;
    rig.TypeName(c.name);
    // Leaves the result in the case where the file is sent; without it that call would not return.
    rig.KeyAfter(5000, kEsc);
    rig.files.TransmitFile();
    const std::string shown = ui::testing::PresentedRow(rig.ui, 24, 2, 55);
    std::string expected = c.message;
    expected.resize(54, ' ');
    // An empty message marks the case that must be sent, and "log" is the content of VEQ.LOG.
    if (c.message.empty()) {
      EXPECT_EQ(rig.SentText(), "log") << c.name;
    } else {
      EXPECT_EQ(shown, expected) << c.name;
      EXPECT_TRUE(rig.sim.Sent().empty()) << c.name;
    }
  }
}

// The typed 'X' is dropped with the edit, so the offered name stays for the next call.
TEST(FileTransmit, EscInTheNameEditorSendsNothingAndKeepsTheName) {
  FileRig rig;
  rig.ui.files.Put("VEQ.LOG", "log");
  // Saved before the editor opens, to check that the row it uses is put back.
  const std::string row24 = rig.Row(24);
  rig.ui.keyboard.PushText("X");
  rig.ui.keyboard.Push(kEsc);
  rig.files.TransmitFile();
  EXPECT_TRUE(rig.sim.Sent().empty());
  EXPECT_EQ(rig.files.TransmitFileName(), "VEQ.LOG");
  EXPECT_EQ(rig.Row(24), row24);
}

}  // namespace
}  // namespace veq::transmit
