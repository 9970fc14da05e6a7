#include "transmit/KeyboardTransmit.h"

#include <algorithm>
#include <exception>
#include <string>

#include "platform/Keyboard.h"
#include "platform/SerialPort.h"
#include "ui/Messages.h"

namespace veq::transmit {
namespace {

constexpr int64_t kNsPerMs = 1'000'000;
// The status-line message field.
constexpr int kMessageColumn = ui::Messages::kMessageColumn;
constexpr int kMessageWidth = ui::Messages::kMessageLength;
constexpr int kXonColumn = 11;
constexpr int kXonRow = 2;
constexpr uint8_t kTransmitterEmpty = platform::kLsrThre | platform::kLsrTemt;

bool IsEscKey(const platform::KeyStroke& key) {
  return key.ch == platform::kKeyEsc && key.scan == 0 && !key.hexEntryHeld;
}

}  // namespace

void KeyboardTransmit::SetCharDelayMs(int delayMs) {
  settings_.CharDelayMs =
      delayMs >= 0 && delayMs <= kCharDelayMaxMs ? static_cast<int16_t>(delayMs) : 0;
}

void KeyboardTransmit::TransmitChar(uint8_t ch, bool setupActive) {
  escapeSeen_ = false;
  const RtsGuard guard(*this, setupActive);
  if (BeginHandshake(setupActive)) {
    // RTS stays raised through the delay; keys typed meanwhile wait their turn.
    if (settings_.CharDelayMs > 0) Hold(settings_.CharDelayMs, false);
    SendWaiting(std::span(&ch, 1));
  }
  EndHandshake(setupActive);
}

KeyboardTransmit::RtsGuard::~RtsGuard() {
  // Only a quit unwinds a transmission; RTS must not stay up behind it.
  if (std::uncaught_exceptions() > uncaught_ &&
      (keyboard_.settings_.ModemControlBits & capture::kMcrRts) != 0 &&
      keyboard_.settings_.RtsCtsMode) {
    keyboard_.SetRts(false, setupActive_);
  }
}

bool KeyboardTransmit::BeginHandshake(bool setupActive) {
  bool maySend = true;
  if (settings_.RtsCtsMode) {
    SetRts(true, setupActive);
    settings_.LastModemStatus = driver_.ReadModemStatus();
    maySend = WaitForCts();
  }
  signals_.DrawModemSignals(settings_.LastModemStatus);
  return maySend;
}

void KeyboardTransmit::EndHandshake(bool setupActive, int64_t drainLimitMs) {
  if (!settings_.RtsCtsMode) return;
  // RTS falls only once the stop bits have left the line.
  WaitTransmitterEmpty(drainLimitMs);
  SetRts(false, setupActive);
}

void KeyboardTransmit::SetRts(bool on, bool setupActive) {
  const auto writeOutputs = [&] { driver_.SetModemControl(settings_.ModemControlBits); };
  // Raised, the row shows it before the wait; lowered, the row follows the line.
  if (on) {
    settings_.ModemControlBits |= capture::kMcrRts;
    drawCommLine_(setupActive);
    writeOutputs();
  } else {
    settings_.ModemControlBits &= static_cast<uint8_t>(~capture::kMcrRts);
    writeOutputs();
    drawCommLine_(setupActive);
  }
}

void KeyboardTransmit::WaitTransmitterEmpty(int64_t limitMs) {
  // A line that never drains (a pseudo-terminal nobody reads, a stalled adapter) must not hold
  // the analyzer: after a limit far beyond any character time RTS is released anyway, and at
  // once when Esc gave the transmission up.
  const int64_t end = clock_.MonotonicNs() + limitMs * kNsPerMs;
  for (;;) {
    if ((driver_.ReadLineStatus() & kTransmitterEmpty) == kTransmitterEmpty) return;
    if (escapeSeen_ || clock_.MonotonicNs() >= end) return;
    if (!Hold(kDrainTurnMs, true)) return;
  }
}

size_t KeyboardTransmit::SendWaiting(std::span<const uint8_t> bytes) {
  size_t sent = 0;
  for (;;) {
    sent += driver_.SendChars(bytes.subspan(sent));
    if (sent == bytes.size()) return sent;
    // A line that takes nothing now is waited for, not given up: nobody may be reading yet.
    const platform::SerialPort* port = driver_.PrimaryPort();
    if (port == nullptr || port->LostReason() || !Hold(kStallTurnMs, true)) return sent;
  }
}

bool KeyboardTransmit::Hold(int ms, bool escEnds) {
  const int64_t end = clock_.MonotonicNs() + int64_t{ms} * kNsPerMs;
  for (;;) {
    toolkit_.RefreshStatus();
    if (toolkit_.HoldKeys(escEnds ? IsEscKey : nullptr)) {
      escapeSeen_ = true;
      return false;
    }
    const int64_t leftNs = end - clock_.MonotonicNs();
    if (leftNs <= 0) return true;
    toolkit_.Idle(
        static_cast<int>(std::min<int64_t>(kHoldSliceMs, (leftNs + kNsPerMs - 1) / kNsPerMs)));
  }
}

bool KeyboardTransmit::WaitForCts() {
  for (int polls = 0;; ++polls) {
    settings_.LastModemStatus = driver_.ReadModemStatus();
    if ((settings_.LastModemStatus & platform::kMsrCts) != 0) return true;
    if (polls >= kCtsPolls) break;
    // Keys typed meanwhile are kept for the time-out message, which throws them away.
    Hold(kCtsPollMs, false);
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
    toolkit_.RefreshStatus();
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
  settings_.XonXoffEnabled = !settings_.XonXoffEnabled;
  screen.Write(settings_.XonXoffEnabled ? "XON " : "    ");
  ring_.SetXonState(true);
  toolkit_.PopWindow();
  screen.SetAttribute(callerAttr);
}

}  // namespace veq::transmit
