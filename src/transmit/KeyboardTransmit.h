#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <span>
#include <string_view>
#include <utility>

#include "capture/EventRing.h"
#include "capture/PortDriver.h"
#include "display/ModemSignals.h"
#include "platform/Clock.h"
#include "transmit/settings/TransmitSettings.h"
#include "ui/Toolkit.h"

namespace veq::transmit {

constexpr std::string_view kCtsTimeoutText = "       CTS timeout, transmission attempt aborted";

// Single characters on the primary port with the optional RTS/CTS handshake and the delay
// before each character, and the XON/XOFF handshaking switch. There is no local echo: what is
// sent shows only if it comes back on a receiving channel.
class KeyboardTransmit {
 public:
  // drawCommLine draws row 24's line settings, RTS among them, with the setup's field marked
  // while it is active.
  KeyboardTransmit(ui::Toolkit& toolkit, capture::PortDriver& driver, capture::EventRing& ring,
                   TransmitSettings& settings, display::ModemSignals& signals,
                   platform::Clock& clock, std::function<void(bool setupActive)> drawCommLine)
      : toolkit_(toolkit),
        driver_(driver),
        ring_(ring),
        settings_(settings),
        signals_(signals),
        clock_(clock),
        drawCommLine_(std::move(drawCommLine)) {}

  TransmitSettings& Settings() { return settings_; }
  const TransmitSettings& Settings() const { return settings_; }

  // Sends one character. setupActive keeps the edited field of the communication setup marked
  // while RTS is drawn. A character abandoned after a CTS time-out, or at an Esc while the line
  // takes nothing, is lost.
  void TransmitChar(uint8_t ch, bool setupActive);
  // True once CTS is seen; false after about 5 s and the time-out message, which stays until a
  // key or about 10 s.
  bool WaitForCts();
  // True once after an Esc ended a wait of the last transmission, or ended or was thrown away by
  // a time-out message, so that a sending loop stops (the waits give Esc no other moment to get
  // through).
  bool TakeEscape() { return std::exchange(escapeSeen_, false); }
  // The handshake around every transmission: with RTS/CTS selected, RTS raised and CTS awaited
  // (false after the time-out), then the modem signals drawn; and once sent, RTS dropped after
  // the transmitter has emptied. The same for a character and for a whole string.
  bool BeginHandshake(bool setupActive);
  void EndHandshake(bool setupActive, int64_t drainLimitMs = kDrainLimitMs);
  // RTS raised or dropped on the line and on row 24.
  void SetRts(bool on, bool setupActive);
  // Until the last stop bit has left the line, an Esc, or limitMs for a line that never drains.
  void WaitTransmitterEmpty(int64_t limitMs = kDrainLimitMs);
  // The bytes to the line in order; while it takes none, waits for it. How many went: fewer once
  // there is no device, the device is lost, or an Esc ended the wait.
  size_t SendWaiting(std::span<const uint8_t> bytes);
  // Every wait of a transmission: ms of the clock through the waiter, so that a quit ends it
  // (StopRequested), with the status line kept drawn and presented. Keys typed meanwhile are kept
  // for later, in order; with escEnds an Esc is taken and ends the wait: false.
  bool Hold(int ms, bool escEnds);
  // Drops RTS when a quit unwinds the transmission it guards (for the length of one).
  class RtsGuard {
   public:
    RtsGuard(KeyboardTransmit& keyboard, bool setupActive)
        : keyboard_(keyboard), setupActive_(setupActive), uncaught_(std::uncaught_exceptions()) {}
    ~RtsGuard();
    RtsGuard(const RtsGuard&) = delete;
    RtsGuard& operator=(const RtsGuard&) = delete;

   private:
    KeyboardTransmit& keyboard_;
    bool setupActive_;
    int uncaught_;
  };

  // Alt X: handshaking on or off, drawn at (11,2); either way transmission is allowed again.
  void ToggleXonXoff();

  bool XonXoffEnabled() const { return settings_.XonXoffEnabled; }
  int16_t CharDelayMs() const { return settings_.CharDelayMs; }
  // A value outside 0 to 1000 (a damaged setting) becomes 0.
  void SetCharDelayMs(int delayMs);

  // Limits of the waits.
  static constexpr int kCtsPolls = 500;
  static constexpr int kCtsPollMs = 10;
  static constexpr int kDiscardedKeys = 20;
  static constexpr int kMessageWaits = 99;
  static constexpr int kMessageWaitMs = 100;
  static constexpr int kDrainLimitMs = 2000;
  // How long one look at a line that takes nothing, or that drains, waits.
  static constexpr int kStallTurnMs = 10;
  static constexpr int kDrainTurnMs = 1;
  // The slice of a longer wait, between two redraws of the status line.
  static constexpr int kHoldSliceMs = 50;

 private:
  void ShowCtsTimeout();

  ui::Toolkit& toolkit_;
  capture::PortDriver& driver_;
  capture::EventRing& ring_;
  TransmitSettings& settings_;
  display::ModemSignals& signals_;
  platform::Clock& clock_;
  std::function<void(bool)> drawCommLine_;
  bool escapeSeen_ = false;
};

}  // namespace veq::transmit
