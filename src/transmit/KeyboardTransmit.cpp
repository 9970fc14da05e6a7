#include "transmit/KeyboardTransmit.h"

#include <algorithm>
#include <string>

#include "platform/Keyboard.h"
#include "platform/SerialPort.h"

namespace veq::transmit {
namespace {

constexpr int64_t kNsPerMs = 1'000'000;
constexpr int kMessageColumn = 2;
constexpr int kMessageWidth = 54;
constexpr int kXonColumn = 11;
constexpr int kXonRow = 2;
constexpr uint8_t kTransmitterEmpty = platform::kLsrThre | platform::kLsrTemt;

}  // namespace

void KeyboardTransmit::SetCharDelayMs(int delayMs) {
  charDelayMs_ = delayMs >= 0 && delayMs <= kCharDelayMaxMs ? static_cast<int16_t>(delayMs) : 0;
}

void KeyboardTransmit::TransmitChar(uint8_t ch, bool setupActive) {
  if (BeginHandshake(setupActive)) {
    // RTS stays raised through the delay.
    if (charDelayMs_ > 0) clock_.SleepMs(charDelayMs_);
    driver_.SendChar(ch);
  }
  EndHandshake(setupActive);
}

bool KeyboardTransmit::BeginHandshake(bool setupActive) {
  bool maySend = true;
  if (comm_.Settings().RtsCtsMode) {
    SetRts(true, setupActive);
    signals_.LastModemStatus = driver_.ReadModemStatus();
    maySend = WaitForCts();
  }
  signals_.DrawModemSignals(signals_.LastModemStatus);
  return maySend;
}

void KeyboardTransmit::EndHandshake(bool setupActive, int64_t drainLimitMs) {
  if (!comm_.Settings().RtsCtsMode) return;
  // RTS falls only once the stop bits have left the line.
  WaitTransmitterEmpty(drainLimitMs);
  SetRts(false, setupActive);
}

void KeyboardTransmit::SetRts(bool on, bool setupActive) {
  display::CommSettings& settings = comm_.Settings();
  const auto writeOutputs = [&] {
    driver_.SetModemControl(settings.ModemControlBits);
  };
  // Raised, the row shows it before the wait; lowered, the row follows the line.
  if (on) {
    settings.ModemControlBits |= capture::kMcrRts;
    comm_.DrawCommLine(setupActive);
    writeOutputs();
  } else {
    settings.ModemControlBits &= static_cast<uint8_t>(~capture::kMcrRts);
    writeOutputs();
    comm_.DrawCommLine(setupActive);
  }
}

void KeyboardTransmit::WaitTransmitterEmpty(int64_t limitMs) {
  // A line that never drains (a pseudo-terminal nobody reads, a stalled adapter) must not hold
  // the analyzer: after a limit far beyond any character time RTS is released anyway.
  const int64_t end = clock_.MonotonicNs() + limitMs * kNsPerMs;
  for (;;) {
    if ((driver_.ReadLineStatus() & kTransmitterEmpty) == kTransmitterEmpty) return;
    if (clock_.MonotonicNs() >= end) return;
    clock_.SleepMs(1);
  }
}

bool KeyboardTransmit::WaitForCts() {
  for (int polls = 0;; ++polls) {
    signals_.LastModemStatus = driver_.ReadModemStatus();
    if ((signals_.LastModemStatus & platform::kMsrCts) != 0) return true;
    if (polls >= kCtsPolls) break;
    refreshStatus_();
    toolkit_.PresentIfDue();
    // A signal to end is not kept waiting for the time-out (Idle throws for it).
    if (toolkit_.Stopping()) toolkit_.Idle(0);
    // A plain sleep: keys typed meanwhile stay in the keyboard buffer (and would wake a wait
    // for input at once).
    clock_.SleepMs(kCtsPollMs);
  }
  ShowCtsTimeout();
  return false;
}

void KeyboardTransmit::ShowCtsTimeout() {
  ui::TextScreen& screen = toolkit_.Screen();
  const uint8_t callerAttr = toolkit_.OpenPage(ui::kWholeScreen);
  toolkit_.NormalColour();
  screen.GotoXY(kMessageColumn, ui::StatusRow(screen));
  screen.Write(std::string(kMessageWidth, ' '));
  screen.GotoXY(kMessageColumn, ui::StatusRow(screen));
  toolkit_.SetCursor(false, false);
  toolkit_.HighlightBlinkColour();
  screen.Write("\a");
  screen.Write(kCtsTimeoutText);
  toolkit_.NormalColour();

  // Keys typed during the wait must not end the message at once.
  uint8_t ch = 0;
  uint8_t scan = 0;
  const auto isEsc = [&] { return ch == platform::kKeyEsc && scan == 0; };
  for (int i = 0; i < kDiscardedKeys; ++i) {
    if (toolkit_.PollKey(ch, scan) && isEsc()) escapeSeen_ = true;
  }

  const int64_t end = clock_.MonotonicNs() + int64_t{kMessageWaits} * kMessageWaitMs * kNsPerMs;
  for (;;) {
    refreshStatus_();
    toolkit_.SetCursor(false, false);
    if (toolkit_.PollKey(ch, scan)) {
      if (isEsc()) escapeSeen_ = true;
      break;
    }
    const int64_t leftNs = end - clock_.MonotonicNs();
    if (leftNs <= 0) break;
    // Wakes at once for a key; data arriving meanwhile waits in the ring.
    toolkit_.Idle(
        static_cast<int>(std::min<int64_t>(kMessageWaitMs, (leftNs + kNsPerMs - 1) / kNsPerMs)));
  }
  toolkit_.SetCursor(true, toolkit_.CursorBlock);
  toolkit_.ClosePage(callerAttr);
}

void KeyboardTransmit::ToggleXonXoff() {
  ui::TextScreen& screen = toolkit_.Screen();
  const uint8_t callerAttr = screen.Attribute();
  toolkit_.PushWindow();
  toolkit_.SelectWindow(ui::kWholeScreen);
  toolkit_.NormalColour();
  screen.GotoXY(kXonColumn, kXonRow);
  xonXoffEnabled_ = !xonXoffEnabled_;
  screen.Write(xonXoffEnabled_ ? "XON " : "    ");
  ring_.SetXonState(true);
  toolkit_.PopWindow();
  screen.SetAttribute(callerAttr);
}

}  // namespace veq::transmit
