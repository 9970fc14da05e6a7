/*
 * Measures how well a line echoes: the bytes of one string go out one at a time, and each should
 * come back unchanged within a time window. Run repeats a cycle of sending, looking at the keys
 * and pausing, while TestChar does the sending and the counting. HandleKeys is called from Run and
 * from Pause and acts through escape_, delay_ and the counters, so the waiting code compares the
 * first two after each call. Each counter also stands on the screen, and code that changes one
 * must rewrite its field.
 */
#include "transmit/BitErrorTest.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <utility>

#include "capture/EventRing.h"
#include "display/HexText.h"
#include "platform/Keyboard.h"

namespace veq::transmit {
namespace {

constexpr int64_t kNsPerMs = 1'000'000;
constexpr int kSecondMs = 1000;
// From here on the delay field counts in whole seconds.
constexpr int32_t kSecondsFromMs = 60'000;
constexpr int kDelayColumn = 37;
constexpr int kDelayLine = 7;
// The widest delay field, "10000000/10000000 mS" and its five blanks: every write is padded to
// it, so that a shorter value leaves nothing of a longer one.
constexpr size_t kDelayFieldWidth = 25;
constexpr int kCountLine = 9;
constexpr int kCharLine = 10;
// These columns follow from the labels in DrawScreen. "  Transmitted:  " has 16 characters, so its
// value starts at 17; that one digit and the 20 characters of the next label put the second value
// at 38. A changed label needs its column changed too.
constexpr int kLeftColumn = 17;
constexpr int kMiddleColumn = 38;
constexpr int kRightColumn = 70;
constexpr int kCharFieldWidth = 8;
constexpr int kDelayEntryColumn = 38;
constexpr int kDelayEntryLength = 8;

}  // namespace

BitErrorTest::BitErrorTest(ui::Toolkit& toolkit, capture::PortDriver& driver,
                           const display::CommSettings& comm, display::ModemSignals& signals,
                           KeyboardTransmit& transmit, const strings::StringTable& table,
                           strings::RepeatDelay& delay, platform::Clock& clock,
                           BitErrorTestHooks hooks)
    : toolkit_(toolkit),
      driver_(driver),
      comm_(comm),
      signals_(signals),
      transmit_(transmit),
      table_(table),
      delay_(delay),
      clock_(clock),
      hooks_(std::move(hooks)) {}

void BitErrorTest::Run(int number) {
  // The hook is optional. A device it reports missing ends the call before any counter or the page
  // is touched.
  if (hooks_.MissingDevice) {
    if (const std::string missing = hooks_.MissingDevice(); !missing.empty()) {
      toolkit_.ShowMessage("\a" + missing);
      return;
    }
  }
  ui::TextScreen& screen = toolkit_.Screen();
  const std::string_view text = table_.String(number).Text();
  // A copy, so the whole run tests the bytes as they were when it began.
  text_.assign(text.begin(), text.end());
  transmittedCount_ = receivedCount_ = receptionErrors_ = timeoutErrors_ = 0;
  escape_ = false;
  // An Esc a time-out message took earlier belongs to another loop.
  (void)transmit_.TakeEscape();

  const uint8_t callerAttr = toolkit_.OpenPage();
  toolkit_.NormalColour();
  screen.ClearWindow();
  toolkit_.SetCursor(false, false);
  DrawScreen(number);

  size_t position = 0;
  while (!escape_) {
    ShowDelay(0);
    if (!text_.empty()) {
      // One pause without a character separates two passes over the string.
      ++position;
      // For a string of three bytes position runs 1, 2, 3, 4: the first three send a byte, and 4
      // sends nothing and returns to 0.
      if (position > text_.size()) {
        position = 0;
      } else {
        TestChar(text_[position - 1]);
      }
    }
    HandleKeys();
    // Read after HandleKeys, so a delay entered just now already applies. Pause and the loop
    // compare delay_ with this value to see a later change.
    const int32_t delayAtStart = delay_.Ms;
    int32_t remaining = delayAtStart;
    ShowDelay(remaining);
    bool cut = escape_;
    // With a delay of 2500 two steps of 1000 run here and the last 500 go to the Pause after the
    // loop. Esc or a new delay drops the rest, so a new delay takes effect with the next byte at
    // once.
    while (!cut && remaining >= kSecondMs) {
      cut = !Pause(kSecondMs, delayAtStart);
      if (cut) break;
      remaining -= kSecondMs;
      ShowDelay(remaining);
      HandleKeys();
      cut = escape_ || delay_.Ms != delayAtStart;
    }
    // Every cycle waits at least a millisecond, and one that can send nothing (an empty string)
    // a second: woken by a key, it does not wake a thousand times a second for nothing.
    const int32_t least = text_.empty() ? kSecondMs : 1;
    if (!cut) Pause(std::max(remaining, least), delayAtStart);
  }

  toolkit_.ClosePage(callerAttr);
  toolkit_.SetCursor(true, toolkit_.CursorBlock);
}

void BitErrorTest::DrawScreen(int number) {
  ui::TextScreen& screen = toolkit_.Screen();
  screen.GotoXY(1, 3);
  screen.Write("                            BIT ERROR MEASUREMENT");
  screen.GotoXY(1, 6);
  screen.Write("  Transmitt characters from string: " + std::to_string(number) + "    ");
  if (text_.empty()) {
    toolkit_.HighlightBlinkColour();
    screen.Write("THE STRING IS EMPTY");
    toolkit_.NormalColour();
  } else {
    screen.WriteGlyphs(table_.String(number).Name());
  }
  screen.GotoXY(1, kDelayLine);
  screen.Write("  Approx. transmission delay:       ");
  // The blanks in the labels are the room for the values before them.
  screen.GotoXY(1, kCountLine);
  screen.Write("  Transmitted:  ");
  screen.Write("0");
  screen.Write("         Received:  ");
  screen.Write("0");
  screen.Write("             Reception errors: ");
  screen.Write("0");
  screen.GotoXY(1, kCharLine);
  screen.Write("  Transmitting: ");
  screen.Write("          Receiving: ");
  screen.Write("              Timeout errors:   ");
  screen.Write("0");
  int line = 14;
  for (const std::string_view help :
       {"  F1  - Set transmission delay", "  F2  - Clear all counters",
        "  F3  - Clear error counters", "", "  ESC - Abort"}) {
    screen.GotoXY(1, line++);
    screen.Write(help);
  }
}

// Sends one byte and waits for one back. The first character to arrive in the window is taken as
// the echo, right or wrong, and ends the wait.
void BitErrorTest::TestChar(uint8_t c) {
  // What came after the last echo: a second copy, or noise on the line. Bounded, so that a line
  // that never falls silent cannot hold the test here.
  uint8_t received = 0;
  for (int i = 0; i < capture::EventRing::kMostWaiting && NextPrimaryChar(received); ++i) {
    // Leftovers count as received and as errors, whatever their value. Taking them before the
    // sending keeps them from being mistaken for the new echo.
    CountReceived(received, true);
  }

  transmit_.TransmitChar(c, false);
  // An Esc that ended a CTS time-out message ends the test too.
  if (transmit_.TakeEscape()) escape_ = true;
  ++transmittedCount_;
  ShowCount(kLeftColumn, kCountLine, transmittedCount_);
  ShowChar(kLeftColumn, kCharLine, c);

  // The window opens only after TransmitChar has returned, so a wait for the line inside that call
  // does not use it up.
  const int64_t end = clock_.MonotonicNs() + EchoWindowNs();
  for (;;) {
    if (NextPrimaryChar(received)) {
      CountReceived(received, received != c);
      return;
    }
    // Wakes at once when the reader stores the echo.
    toolkit_.Idle(1);
    if (clock_.MonotonicNs() >= end) break;
  }
  // An echo that comes after the window is counted twice over: here as a time-out, and as a
  // reception error when the next call takes it as a leftover.
  ++timeoutErrors_;
  ShowCount(kRightColumn, kCharLine, timeoutErrors_);
  ui::TextScreen& screen = toolkit_.Screen();
  // Blanked, since the character from an earlier echo would otherwise look like the answer to this
  // byte.
  screen.GotoXY(kMiddleColumn, kCharLine);
  screen.Write(std::string(kCharFieldWidth, ' '));
}

// On a slow line a few character times last longer than the fixed window, so the larger of the two
// applies and a slow echo does not count as a time-out.
int64_t BitErrorTest::EchoWindowNs() const {
  const int64_t characterNs = capture::LineParamsFor(comm_.codes).CharacterNs();
  return std::max(int64_t{kEchoWindowMs} * kNsPerMs,
                  kEchoCharacters * characterNs + int64_t{kEchoSlackMs} * kNsPerMs);
}

// False means that nothing was waiting or that the event was of another kind. TestChar simply asks
// again until its window closes.
bool BitErrorTest::NextPrimaryChar(uint8_t& c) {
  event_.ModemControl = transmit_.Settings().ModemControlBits;
  driver_.NextEvent(event_);
  // An event of another kind is taken and dropped.
  if (event_.Present == 0 || event_.Kind != capture::kKindPrimaryChar) return false;
  c = event_.Char;
  return true;
}

// The caller decides what an error is: TestChar passes true for leftovers and compares the echo
// with the byte sent.
void BitErrorTest::CountReceived(uint8_t c, bool error) {
  ++receivedCount_;
  ShowCount(kMiddleColumn, kCountLine, receivedCount_);
  ShowChar(kMiddleColumn, kCharLine, c);
  if (!error) return;
  ++receptionErrors_;
  ShowCount(kRightColumn, kCountLine, receptionErrors_);
}

void BitErrorTest::HandleKeys() {
  toolkit_.RefreshStatus();
  signals_.PollModemSignals();
  toolkit_.SetCursor(false, false);
  uint8_t ch = 0;
  uint8_t scan = 0;
  if (!toolkit_.PollKey(ch, scan) || ch != platform::kKeyEsc) return;
  // Function keys arrive as Esc with a scan code, and 0 is Esc itself.
  switch (scan) {
    case 0:
      escape_ = true;
      break;
    case platform::F(1):
      SetTestDelay();
      break;
    case platform::F(2):
      ClearCounters(true);
      break;
    case platform::F(3):
      ClearCounters(false);
      break;
    default:
      break;
  }
}

// True when the full time has passed, false when Esc or a changed delay cut it short. Clearing the
// counters does not cut it: the loop goes on with the time left to the same end.
bool BitErrorTest::Pause(int ms, int32_t delayAtStart) {
  const int64_t end = clock_.MonotonicNs() + int64_t{ms} * kNsPerMs;
  for (;;) {
    const int64_t left = end - clock_.MonotonicNs();
    if (left <= 0) return true;
    // Rounded up, so 1.2 ms left idles for 2; rounding down would turn the last fraction into 0
    // and make the loop spin.
    toolkit_.Idle(static_cast<int>((left + kNsPerMs - 1) / kNsPerMs));
    // A key ends the wait early and acts at once.
    HandleKeys();
    if (escape_ || delay_.Ms != delayAtStart) return false;
  }
}

// The padding is needed because the numbers shrink here: a bare 0 written over 120 would leave 020
// on the screen.
void BitErrorTest::ClearCounters(bool all) {
  if (all) {
    transmittedCount_ = receivedCount_ = 0;
    ShowCount(kLeftColumn, kCountLine, 0, kCharFieldWidth);
    ShowCount(kMiddleColumn, kCountLine, 0, kCharFieldWidth);
  }
  receptionErrors_ = timeoutErrors_ = 0;
  ShowCount(kRightColumn, kCountLine, 0, kCharFieldWidth);
  ShowCount(kRightColumn, kCharLine, 0, kCharFieldWidth - 1);
}

void BitErrorTest::ShowCount(int column, int row, uint32_t value, int width) {
  std::string text = std::to_string(value);
  // Only ever lengthens the text; a number wider than the field is written whole.
  if (static_cast<int>(text.size()) < width) text.resize(static_cast<size_t>(width), ' ');
  ui::TextScreen& screen = toolkit_.Screen();
  screen.GotoXY(column, row);
  screen.Write(text);
}

// Byte 41h shows as 'A' 41H. Control bytes below 20h show as a dot, and the hex value tells them
// apart from a real one.
void BitErrorTest::ShowChar(int column, int row, uint8_t c) {
  std::string text = "' ' ";
  text[1] = static_cast<char>(c < 0x20 ? '.' : c);
  text += display::HexText(c) + "H";
  ui::TextScreen& screen = toolkit_.Screen();
  screen.GotoXY(column, row);
  screen.WriteGlyphs(text);
}

void BitErrorTest::ShowDelay(int32_t remainingMs) {
  const int32_t total = delay_.Ms;
  // The total decides the unit for both numbers: 59000 of 60000 reads "59/60 S", while a total of
  // 59999 is shown in milliseconds.
  const bool seconds = total >= kSecondsFromMs;
  const int32_t unit = seconds ? kSecondMs : 1;
  std::string text = std::to_string(remainingMs / unit) + "/" + std::to_string(total / unit) +
                     (seconds ? " S " : " mS") + "     ";
  text.resize(std::max(text.size(), kDelayFieldWidth), ' ');
  ui::TextScreen& screen = toolkit_.Screen();
  screen.GotoXY(kDelayColumn, kDelayLine);
  screen.Write(text);
}

void BitErrorTest::SetTestDelay() {
  ui::TextScreen& screen = toolkit_.Screen();
  // The screen and the window are saved in this order and given back in reverse at the end, so the
  // prompt leaves no trace on the test page.
  toolkit_.SaveScreen();
  toolkit_.PushWindow();
  toolkit_.SelectWindow(ui::kWholeScreen);
  screen.GotoXY(ui::kPromptColumn, ui::StatusRow(toolkit_.Screen()));
  screen.Write(std::string(ui::kPromptWidth, ' '));
  screen.GotoXY(ui::kPromptColumn, ui::StatusRow(toolkit_.Screen()));
  screen.Write(" Character transmission delay (mS): ");
  toolkit_.SetCursor(true, toolkit_.CursorBlock);
  std::string text = delay_.Text;
  if (toolkit_.EditLine(text, "0123456789", kDelayEntryColumn, ui::StatusRow(toolkit_.Screen()),
                        kDelayEntryLength)) {
    // An empty entry means 0; from_chars would report an error for it.
    if (text.empty()) text.push_back('0');
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number that does not parse to its last character is refused with the same message as one
    // above the limit, and the old delay stays. What passes is at most 10 000 000, so the cast
    // below loses nothing.
    if (error != std::errc() || end != text.data() + text.size() ||
        value > strings::RepeatDelay::kMaxMs) {
      toolkit_.ShowMessage("\aMaximum delay is 10 000 000 mS");
    } else {
      delay_.Text = text;
      delay_.Ms = static_cast<int32_t>(value);
    }
  }
  toolkit_.PopWindow();
  toolkit_.RestoreScreen();
  toolkit_.SetCursor(false, false);
  // Shows the full delay as remaining. After a change that is the value the next cycle counts
  // from; otherwise the running countdown soon writes over it.
  ShowDelay(delay_.Ms);
}

}  // namespace veq::transmit
