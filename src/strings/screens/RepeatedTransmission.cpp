/*
 * Two screens that send strings until Esc: one repeats a single string with a countdown between
 * copies, the other reads a string's text as commands that send other strings. Both start with
 * Begin, which resets the run state and draws the labels, and finish with End, which closes the
 * page. Keys are read in Poll, which sets stop_ or opens the delay entry; Wait and the countdown
 * notice either change through Interrupted. The delay itself lives in the shared RepeatDelay
 * object, so a value set here stays in force after the screen is closed.
 */
#include "strings/screens/RepeatedTransmission.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "platform/Keyboard.h"

namespace veq::strings {
namespace {

constexpr int64_t kNsPerMs = 1'000'000;
// The toolkit's wait is taken in slices, so the clock and the indicators stay alive.
constexpr int kSliceMs = 50;
constexpr int kCountdownStepMs = 1000;
constexpr int32_t kSecondsFromMs = 60'000;
constexpr int kScriptWaitMs = 500;
constexpr int kNothingToDoMs = 1000;
constexpr int kValueColumn = 31;
constexpr int kDelayRow = 8;
constexpr int kCountRow = 9;
// "59999/59999 mS" and its five blanks: the widest field, so a shorter one erases a longer.
constexpr size_t kDelayFieldWidth = 19;
constexpr int kScriptColumn = 28;
constexpr int kActivityRow = 9;
constexpr int kScriptCountRow = 10;
constexpr std::string_view kDelayPrompt = " Transmission delay (mS): ";

struct Line {
  int row;
  std::string_view text;
};
constexpr std::array<Line, 4> kRepetitionLines = {{
    {3, "                       REPETITIVE STRING TRANSMISSION"},
    {12, "  ESC - Abort"},
    {13, "  F1  - Set transmission delay"},
    {16, "  "},
}};
constexpr std::array<Line, 6> kScriptLines = {{
    {3, "                       SCRIPTED STRING TRANSMISSION"},
    {12, "  ESC - Abort"},
    {15, "  Script syntax: Transmitt:   Xnn   nn = string 01-76"},
    {16, "                 Wait 500 mS: W"},
    {17, "                 Stop:        S"},
    {19, "  "},
}};

// The total alone picks the unit, so both numbers keep the same one for the whole countdown. With
// 45500 of 90500 left the field reads "45/90 S", the division dropping the rest; a total of 59999
// stays in milliseconds.
std::string DelayField(int32_t remainingMs, int32_t totalMs) {
  const bool seconds = totalMs >= kSecondsFromMs;
  const int32_t unit = seconds ? 1000 : 1;
  std::string field = std::to_string(remainingMs / unit) + "/" + std::to_string(totalMs / unit) +
                      (seconds ? " S " : " mS") + "     ";
  field.resize(std::max(field.size(), kDelayFieldWidth), ' ');
  return field;
}

}  // namespace

void RepeatedTransmission::RepeatString(int n) {
  screen_ = Screen::Repetition;
  Begin();
  Put(1, 7,
      "  String:                " + std::to_string(n) + "    " +
          std::string(table_.String(n).Name()));
  Put(1, kDelayRow, "  Approx. transmission delay: ");
  Put(1, kCountRow, "  Transmission no:            0");
  countdownMs_ = delay_.Ms;
  ShowDelayField(delay_.Ms);

  while (!stop_) {
    ShowDelayField(0);
    sender_.TransmitString(n);
    // An Esc used up by a message during the sending does not come through Poll, so it is fetched
    // here.
    if (keyboard_.TakeEscape()) stop_ = true;
    Poll();
    ++count_;
    ShowCount(kValueColumn, kCountRow);
    // Taken after Poll, so that a delay entered with F1 a moment ago is the one counted down.
    // Interrupted compares later changes with this value.
    countdownMs_ = delay_.Ms;
    ShowDelayField(countdownMs_);
    int32_t remaining = countdownMs_;
    // A delay of 2500 waits 1000 twice here and leaves 500 for the Wait below the loop. On Esc or
    // a new delay the rest is dropped, and that last Wait returns at once because Interrupted
    // still holds.
    while (remaining >= kCountdownStepMs) {
      Wait(kCountdownStepMs);
      remaining -= kCountdownStepMs;
      ShowDelayField(remaining);
      Poll();
      if (Interrupted()) remaining = 0;
    }
    // At least a millisecond, so that a zero delay with nothing to send does not spin.
    Wait(std::max(remaining, 1));
  }
  End();
}

void RepeatedTransmission::RunScript(int n) {
  screen_ = Screen::Script;
  Begin();
  Put(1, 7,
      "  Scriptstring:            " + std::to_string(n) + "    " +
          std::string(table_.String(n).Name()));
  Put(1, kActivityRow, "  Activity:                ");
  Put(1, kScriptCountRow, "  Transmission no.         ");

  for (;;) {
    bool proceed = true;
    bool acted = false;  // sent or waited
    // Copied at the start of each pass, so position indexes a text that cannot change under it; an
    // altered string takes effect with the next pass.
    const std::string script(table_.String(n).Text());
    Poll();
    size_t position = 0;
    while (position < script.size() && !stop_) {
      char c = script[position++];
      // Lower case counts as upper. Characters other than X, W and S match no branch and are
      // skipped, so blanks may separate commands.
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      int nn = 0;
      if (c == 'X') {
        // No check for digits: "X1A" is string 27. An X without two characters after it is
        // an invalid number.
        if (script.size() - position >= 2) {
          const auto code = [&](size_t i) { return static_cast<uint8_t>(script[i]) - 48; };
          nn = 10 * code(position) + code(position + 1);
          position += 2;
        } else {
          position = script.size();
        }
        // The sum can also be negative: "X 5" gives 10 * -16 + 5 = -155. Such a number ends the
        // script just as S does.
        if (nn < 1 || nn > kStringCount) proceed = false;
      } else if (c == 'W') {
        // This is the shared delay, so the value remains after the script has ended.
        delay_.Ms = kScriptWaitMs;
      } else if (c == 'S') {
        proceed = false;
      }
      // Once proceed is false the rest of the text is still read, but nothing more in it is sent
      // or waited for.
      if (proceed && c == 'X') {
        std::string activity = "Xmitting string ";
        if (nn < 10) activity += ' ';
        activity += std::to_string(nn) + "  ";
        activity += table_.String(nn).Name();
        // The blanks erase the end of a longer name shown before.
        activity += std::string(15, ' ');
        Put(kScriptColumn, kActivityRow, activity);
        acted = true;
        sender_.TransmitString(nn);
        if (keyboard_.TakeEscape()) stop_ = true;
        ++count_;
        ShowCount(kScriptColumn, kScriptCountRow);
      } else if (proceed && c == 'W') {
        acted = true;
        Wait(kScriptWaitMs);
      }
      Poll();
    }
    if (!proceed || stop_) break;
    if (!acted) {
      // Nothing in it sends or waits, so running it again would only spin: the screen waits for
      // Esc, woken by keys and by the status refresh alone.
      while (!stop_) Wait(kNothingToDoMs);
      break;
    }
    // Even a script that only sends gives the toolkit and the keys a turn between two passes.
    Wait(1);
    if (stop_) break;
  }
  End();
}

// Runs inside Poll, so a countdown may be under way. Storing a different delay makes Interrupted
// true, which cuts the countdown and brings the next transmission forward; entering the same
// number lets it run on.
void RepeatedTransmission::SetRepeatDelay() {
  const uint8_t attr = toolkit_.OpenPage(ui::kWholeScreen);
  toolkit_.NormalColour();
  Put(ui::kPromptColumn, ui::StatusRow(toolkit_.Screen()), std::string(ui::kPromptWidth, ' '));
  Put(ui::kPromptColumn, ui::StatusRow(toolkit_.Screen()), kDelayPrompt);
  toolkit_.SetCursor(true, toolkit_.CursorBlock);
  std::string text = delay_.Text;
  if (toolkit_.EditLine(text, "0123456789",
                        ui::kPromptColumn + static_cast<int>(kDelayPrompt.size()),
                        ui::StatusRow(toolkit_.Screen()), 8)) {
    // An empty entry means 0, and stoi would throw on an empty text. The eight digits allowed
    // above reach at most 99999999, which fits an int.
    if (text.empty()) text.push_back('0');
    const int32_t ms = std::stoi(text);
    if (ms > RepeatDelay::kMaxMs) {
      toolkit_.ShowMessage("\a" + std::string(kMaxDelayText));
    } else {
      delay_.Text = text;
      delay_.Ms = ms;
    }
  }
  toolkit_.ClosePage(attr);
  toolkit_.SetCursor(false, false);
  // Redrawn with the remaining time last shown, against the total that may just have changed.
  ShowDelayField(remainingMs_);
}

// The caller must set screen_ first, since it picks the labels. The attribute is read before
// NormalColour replaces it, because End hands it back to ClosePage.
void RepeatedTransmission::Begin() {
  // A time-out message answered with Esc before this screen does not stop it.
  keyboard_.TakeEscape();
  stop_ = false;
  count_ = 0;
  remainingMs_ = 0;
  callerAttr_ = toolkit_.Screen().Attribute();
  toolkit_.SaveScreen();
  toolkit_.PushWindow();
  toolkit_.NormalColour();
  toolkit_.Screen().ClearWindow();
  toolkit_.SetCursor(false, false);
  const auto lines = screen_ == Screen::Repetition ? std::span<const Line>(kRepetitionLines)
                                                   : std::span<const Line>(kScriptLines);
  for (const Line& line : lines) Put(1, line.row, line.text);
}

void RepeatedTransmission::End() {
  toolkit_.ClosePage(callerAttr_);
}

void RepeatedTransmission::Poll() {
  toolkit_.RefreshStatus();
  signals_.PollModemSignals();
  toolkit_.SetCursor(false, false);
  uint8_t ch = 0;
  uint8_t scan = 0;
  if (!toolkit_.PollKey(ch, scan) || ch != platform::kKeyEsc) return;
  // Function keys arrive as Esc with a scan code; a zero scan code is Esc itself.
  if (scan == 0) {
    stop_ = true;
  } else if (scan == platform::F(1) && screen_ == Screen::Repetition) {
    SetRepeatDelay();
  }
}

// The end is fixed once on the monotonic clock, so the time spent in Poll does not lengthen the
// wait. The time left is rounded up to whole milliseconds: 0.3 ms becomes 1, where 0 would make
// the loop spin.
void RepeatedTransmission::Wait(int ms) {
  const int64_t end = clock_.MonotonicNs() + int64_t{ms} * kNsPerMs;
  while (!Interrupted()) {
    const int64_t leftNs = end - clock_.MonotonicNs();
    if (leftNs <= 0) return;
    // Wakes at once for a key, which is looked at right away.
    toolkit_.Idle(
        static_cast<int>(std::min<int64_t>(kSliceMs, (leftNs + kNsPerMs - 1) / kNsPerMs)));
    Poll();
  }
}

// The script screen ignores the delay because W changes it there while countdownMs_ stays as it
// was; comparing them would cut the script's own waits short.
bool RepeatedTransmission::Interrupted() const {
  return stop_ || (screen_ == Screen::Repetition && delay_.Ms != countdownMs_);
}

void RepeatedTransmission::ShowDelayField(int32_t remainingMs) {
  remainingMs_ = remainingMs;
  Put(kValueColumn, kDelayRow, DelayField(remainingMs, delay_.Ms));
}

// Needs no padding: within a run the count grows from 0, so a new number covers the old one.
void RepeatedTransmission::ShowCount(int column, int row) {
  Put(column, row, std::to_string(count_));
}

void RepeatedTransmission::Put(int column, int row, std::string_view text) {
  // Cell by cell: every byte a glyph, clipped at the window's edge.
  for (const char ch : text) toolkit_.Screen().PutAt(column++, row, static_cast<uint8_t>(ch));
}

}  // namespace veq::strings
