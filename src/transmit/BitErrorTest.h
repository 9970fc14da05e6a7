#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "capture/LineEvent.h"
#include "capture/PortDriver.h"
#include "display/CommSettings.h"
#include "display/ModemSignals.h"
#include "platform/Clock.h"
#include "strings/RepeatDelay.h"
#include "strings/StringTable.h"
#include "transmit/KeyboardTransmit.h"
#include "ui/Toolkit.h"

namespace veq::transmit {

// What the bit error test needs of the rest of the analyzer.
struct BitErrorTestHooks {
  // The message that names the missing primary device; empty while there is one.
  std::function<std::string()> MissingDevice;
};

// F2 in the string editor: a loop-back test of the primary port. The characters of a string
// are sent one at a time; after each the test waits for the same character to come back and
// counts what was sent, what came back, wrong characters and missing ones, until Esc, with the
// repetition delay between characters. Received events are counted, not shown or logged.
class BitErrorTest {
 public:
  // The echo window: at least this long, and never shorter than kEchoCharacters character
  // times and kEchoSlackMs (a lone byte may wait in a UART's FIFO and in a USB adapter).
  static constexpr int kEchoWindowMs = 100;
  static constexpr int kEchoCharacters = 6;
  static constexpr int kEchoSlackMs = 20;

  BitErrorTest(ui::Toolkit& toolkit, capture::PortDriver& driver, const display::CommSettings& comm,
               display::ModemSignals& signals, KeyboardTransmit& transmit,
               const strings::StringTable& table, strings::RepeatDelay& delay,
               platform::Clock& clock, BitErrorTestHooks hooks);

  // Runs the test of string 1 to 76 until Esc.
  void Run(int number);

  // The counters of the last run.
  uint32_t TransmittedCount() const { return transmittedCount_; }
  uint32_t ReceivedCount() const { return receivedCount_; }
  uint32_t ReceptionErrors() const { return receptionErrors_; }
  uint32_t TimeoutErrors() const { return timeoutErrors_; }

 private:
  void DrawScreen(int number);
  // One character sent and its echo awaited.
  void TestChar(uint8_t c);
  // The status, then a key if one waits: Esc, F1, F2, F3.
  void HandleKeys();
  void SetTestDelay();
  // Waits ms, handling keys as they come; false when Esc or a new delay cut the pause short.
  bool Pause(int ms, int32_t delayAtStart);
  void ShowDelay(int32_t remainingMs);
  void ShowCount(int column, int row, uint32_t value, int width = 0);
  void ShowChar(int column, int row, uint8_t c);
  void ClearCounters(bool all);
  // Takes the next event; true for a character of the primary channel.
  bool NextPrimaryChar(uint8_t& c);
  void CountReceived(uint8_t c, bool error);
  int64_t EchoWindowNs() const;

  ui::Toolkit& toolkit_;
  capture::PortDriver& driver_;
  const display::CommSettings& comm_;
  display::ModemSignals& signals_;
  KeyboardTransmit& transmit_;
  const strings::StringTable& table_;
  strings::RepeatDelay& delay_;
  platform::Clock& clock_;
  BitErrorTestHooks hooks_;
  capture::LineEvent event_;
  std::vector<uint8_t> text_;
  uint32_t transmittedCount_ = 0;
  uint32_t receivedCount_ = 0;
  uint32_t receptionErrors_ = 0;
  uint32_t timeoutErrors_ = 0;
  bool escape_ = false;
};

}  // namespace veq::transmit
