#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "capture/LineEvent.h"

namespace veq::display {

constexpr uint8_t kChannelLetterPrimary = 'P';
constexpr uint8_t kChannelLetterSecondary = 'S';

// Received characters on their way to the displays and the logs, each with its channel letter,
// "P" or "S", and the line status it arrived with: characters the trigger held back are shown
// later, beside another event, and keep their own error marks. Fixed capacity, so that passing
// them on never allocates.
class ReceivedChars {
 public:
  static constexpr size_t kCapacity = 255;

  size_t Length() const { return length_; }
  bool Empty() const { return length_ == 0; }
  uint8_t Char(size_t i) const { return chars_[i]; }
  uint8_t Channel(size_t i) const { return channels_[i]; }
  uint8_t Status(size_t i) const { return statuses_[i]; }

  void Clear() { length_ = 0; }
  // False, and nothing added, once full.
  bool Push(uint8_t c, uint8_t channel, uint8_t lineStatus) {
    if (length_ == kCapacity) return false;
    chars_[length_] = c;
    channels_[length_] = channel;
    statuses_[length_] = lineStatus;
    ++length_;
    return true;
  }

 private:
  size_t length_ = 0;
  std::array<uint8_t, kCapacity> chars_;
  std::array<uint8_t, kCapacity> channels_;
  std::array<uint8_t, kCapacity> statuses_;
};

// The trigger engine's place between an event and the displays.
class TriggerStage {
 public:
  virtual ~TriggerStage() = default;
  virtual bool TriggerArmed() const = 0;
  // current holds one received character on entry; the engine may empty it (held back or
  // dropped). released receives earlier held-back characters, to be shown before it.
  virtual void TriggerPass(ReceivedChars& current, ReceivedChars& released) = 0;
};

// The ASCII and the binary log as the displays feed them.
class ReceiveLog {
 public:
  virtual ~ReceiveLog() = default;
  // PrinterLogOn or FileLogOn.
  virtual bool AsciiLogOn() const = 0;
  virtual bool BinaryLogOn() const = 0;
  // A character shown in the HEX, TTY or tty mode, with the line status of its event.
  virtual void LogChar(uint8_t c, bool secondary, uint8_t lineStatus) = 0;
  // An event line of the CNT and cnt modes.
  virtual void LogText(std::string_view line) = 0;
  virtual void LogBinaryChar(uint8_t c) = 0;
  // Discards the line under construction; the display mode may have changed.
  virtual void ResetLogLine() = 0;
  // Every event as it was taken from the ring, before anything is made of it (the capture
  // file), while EventLogOn.
  virtual void LogEvent(const capture::LineEvent& event) { (void)event; }
  virtual bool EventLogOn() const { return false; }
  // Completes the line under construction, if any, so that the next character starts one (a
  // frame that begins after a gap).
  virtual void EndLogLine() {}
};

// While no trigger is built in: never armed.
class NoTrigger final : public TriggerStage {
 public:
  bool TriggerArmed() const override { return false; }
  void TriggerPass(ReceivedChars&, ReceivedChars&) override {}
};

// While no log is built in: every log off.
class NoReceiveLog final : public ReceiveLog {
 public:
  bool AsciiLogOn() const override { return false; }
  bool BinaryLogOn() const override { return false; }
  void LogChar(uint8_t, bool, uint8_t) override {}
  void LogText(std::string_view) override {}
  void LogBinaryChar(uint8_t) override {}
  void ResetLogLine() override {}
};

}  // namespace veq::display
