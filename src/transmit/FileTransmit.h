#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capture/EventRing.h"
#include "capture/LineEvent.h"
#include "capture/PortDriver.h"
#include "display/CommSettings.h"
#include "display/DataDisplay.h"
#include "display/ModemSignals.h"
#include "platform/Files.h"
#include "transmit/KeyboardTransmit.h"
#include "ui/Toolkit.h"

namespace veq::transmit {

constexpr std::string_view kTransmitFileStart = "VEQ.LOG";
constexpr size_t kTransmitFileNameMax = 255;
constexpr size_t kFileBlockBytes = 128;

// What file transmission needs of the rest of the analyzer.
struct FileTransmitHooks {
  // The files being written now, by their names: the open logs and the capture.
  std::function<std::vector<std::string>()> OpenLogNames;
  // Completes the half-built log line, before the data window is cleared.
  std::function<void()> FlushLogLine;
  // The message that names the missing primary device; empty while there is one.
  std::function<std::string()> MissingDevice;
  // The message that names the primary device lost; empty while it is there.
  std::function<std::string()> LostDevice;
};

// Alt F4: a file of the working directory sent byte for byte on the primary port, with the
// RTS/CTS and XON/XOFF handshakes and the per-character delay, while what arrives is shown and
// logged in the window below the progress lines.
//
// The kernel queues what is sent, so before each look at CTS or at the XON state the queue is
// let run empty: a CTS drop or an XOFF then stops the flow within about a character, as on a
// UART. A byte the line does not take is waited for like a handshake and counted only once
// taken; every wait takes events and keys, and Esc ends the transmission.
class FileTransmit {
 public:
  FileTransmit(ui::Toolkit& toolkit, capture::PortDriver& driver, capture::EventRing& ring,
               const display::CommSettings& comm, display::ModemSignals& signals,
               display::DataDisplay& data, KeyboardTransmit& transmit, platform::Files& files,
               platform::Clock& clock, FileTransmitHooks hooks);

  // The whole dialog: listing, name, refusals, transmission and retransmission.
  void TransmitFile();

  // The name last chosen, as typed (CP437): the next Alt F4 offers it.
  const std::string& TransmitFileName() const { return transmitFileName_; }

  // Polls of the line status before a wait for the queue sleeps, and the sleep of one turn.
  static constexpr int kQueueSpins = 1000;
  static constexpr int kWaitTurnMs = 10;

 private:
  // One pass over the open file with its screen.
  void SendFileOnce(platform::File& file);
  // Lines 1 to 11 of the data window: title, name and size, counter, Esc, result, the rule.
  void DrawProgressScreen(platform::File& file);
  // Before a byte: the queue run empty, then CTS (with RTS/CTS) and an XON (after an XOFF)
  // awaited; a key ends each wait and is kept for after the byte.
  void WaitForHandshake(bool rtsCts);
  // The bytes to the line, waiting while it takes none; how many went (fewer after Esc).
  size_t SendPending(std::span<const uint8_t> bytes);
  // Until the last byte has left the line, or Esc.
  void Drain();
  // The key kept by a wait, or the next one: Esc aborts, Alt E cycles the display mode.
  void HandleKey();
  // The reason the name may not be sent, for the message; empty when it may.
  std::string Refusal(std::string_view name, const std::string& path);
  // Refresh, modem signals and one received event into the lower window; true when there was
  // one.
  bool ServiceLine();
  // One turn of a wait: the line served, then a sleep of at most ms that a key or data ends.
  // True when a key is waiting (kept for after the byte).
  bool WaitTurn(int ms);
  // Until the kernel's output queue is empty or a key is waiting; true for the key.
  bool WaitQueueEmpty();
  bool QueueEmpty();
  // The character delay; a key typed meanwhile is kept for after the byte.
  void Delay(int ms);
  // The key kept by a wait, or the next one.
  bool TakeKey(uint8_t& ch, uint8_t& scan);
  void CycleModeInLowerWindow();
  // The retransmission prompt; true to send again.
  bool AskRetransmit();

  ui::Toolkit& toolkit_;
  capture::PortDriver& driver_;
  capture::EventRing& ring_;
  const display::CommSettings& comm_;
  display::ModemSignals& signals_;
  display::DataDisplay& data_;
  KeyboardTransmit& transmit_;
  platform::Files& files_;
  platform::Clock& clock_;
  FileTransmitHooks hooks_;
  std::string transmitFileName_{kTransmitFileStart};
  capture::LineEvent event_;  // what NextEvent brings
  display::WindowPosition lowerPosition_;
  struct Key {
    uint8_t ch;
    uint8_t scan;
  };
  std::optional<Key> heldKey_;
  bool hideCursor_ = true;
  bool aborted_ = false;  // of the pass under way
  bool lostTold_ = false;
  int64_t spinNs_ = 0;
};

}  // namespace veq::transmit
