#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capture/CommParams.h"
#include "capture/EventRing.h"
#include "capture/LineEvent.h"
#include "display/CommSettings.h"
#include "logging/EventTimeline.h"
#include "logging/LogWriter.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Result.h"

namespace veq::logging {

// Wireshark's link type for serial traffic with per-frame direction, modem lines and line
// events (LINKTYPE_RTAC_SERIAL): its dissector hands the payload to a chosen protocol
// (`-d rtacser.data,mbrtu` for Modbus RTU).
constexpr uint32_t kPcapLinkType = 250;
// The most bytes one frame carries; a longer run of bytes goes on in the next record.
constexpr size_t kPcapFrameMax = 4096;

// The event types of a record's header.
enum class PcapEvent : uint8_t {
  StatusChange = 0,
  TxData = 1,
  RxData = 2,
  CaptureComplete = 6,
  FramingError = 7,
  ParityError = 8,
  Break = 9,
  Overflow = 10,
};

// How records are to be written to a file that passed the check.
struct PcapFormat {
  bool swapped = false;      // written on a machine of the other byte order
  bool nanoseconds = false;  // the stamps' second field counts nanoseconds
};

// The pcap file's own header: link type 250, microsecond stamps, this machine's byte order.
std::string PcapFileHeader();
// Whether records may be appended to a file that begins with these bytes (up to its first 24):
// an empty file, or a pcap file of link type 250. Otherwise the reason, after the name.
platform::Result<PcapFormat> CheckPcapHead(std::string_view name, std::span<const uint8_t> head);
// The same for the file of that name; a missing file is fine (it is created).
platform::Result<PcapFormat> CheckPcapFile(platform::Files& files, std::string_view name);

// The traffic as a pcap file: each record one frame of one direction, with the time of its
// first byte and the modem lines. Received on the primary channel is RX; the secondary channel
// (the other direction on a Y cable, the application's side of a tap) and what VEQ itself sends
// are TX. A frame ends at a silence of the frame gap (the --gap rule) or at kPcapFrameMax bytes;
// a byte with a line error ends its channel's frame and is a record of its own, a kernel overrun
// or a ring overflow an overflow record, a change of the modem inputs a status-change record,
// the end of the capture a capture-complete record. Written through the log writer, so
// buffered, committed and stopped on a full disk as the logs are. Main thread only.
class PcapLog {
 public:
  PcapLog(LogWriter& writer, platform::Files& files, const platform::Clock& clock,
          const display::CommSettings& comm)
      : writer_(writer), files_(files), clock_(clock), comm_(comm) {}

  // Opens the file for appending, after CheckPcapFile: a file that is not a pcap of this link
  // type is left alone, with the reason. originNs is the monotonic instant of the stamps' tick
  // 0; gapUs the frame gap, 0 for 3.5 character times at the line settings in use. A file that
  // cannot be opened is told on row 24 and nothing is recorded.
  // The ring's overflow indicator becomes the overflow records.
  // stream, when given, is where the records go in place of the named file (Wireshark's fifo).
  platform::Result<void> Start(const std::string& name, int64_t originNs, int64_t gapUs,
                               const capture::EventRing& ring,
                               std::unique_ptr<platform::File> stream = nullptr);
  // Writes the open frames and the capture-complete record, and closes the file.
  void Stop();
  bool On() const { return on_; }

  // Every event taken from the ring, in order.
  void Record(const capture::LineEvent& event);
  // Bytes VEQ handed to the primary port.
  void RecordSent(std::span<const uint8_t> bytes);
  // Writes the frames that have been silent for the gap (and a little more, so that bytes
  // still on their way from a reader are not cut off): when the main loop is idle, and only
  // with the ring empty.
  void WriteSilentFrames();
  // Milliseconds until WriteSilentFrames has a frame to write; -1 when none is open.
  int MsUntilDue() const;

 private:
  // The frame being gathered for one source.
  struct Frame {
    bool open = false;
    int64_t firstUs = 0;
    int64_t lastUs = 0;
    uint8_t lines = 0;
    size_t size = 0;
    std::array<uint8_t, kPcapFrameMax> bytes{};
  };
  enum Source : size_t { kPrimary, kSecondary, kSent, kSources };

  // The time of one character and the frame gap at the line settings in use, worked out again
  // only when they change: every received byte asks.
  struct ByteTiming {
    int64_t characterUs = 0;
    int64_t gapUs = 0;
  };
  const ByteTiming& Timing();
  // The frame gap at the line settings in use, or for a character of characterNs.
  int64_t GapUs() const;
  int64_t GapUs(int64_t characterNs) const;
  void Add(Source source, uint8_t byte, int64_t us, int64_t characterUs, int64_t gapUs);
  void WriteFrame(Source source);
  void WriteRecord(PcapEvent type, int64_t us, uint8_t lines, std::span<const uint8_t> payload);
  uint8_t ControlLines() const;

  LogWriter& writer_;
  platform::Files& files_;
  const platform::Clock& clock_;
  const display::CommSettings& comm_;
  EventTimeline timeline_;
  bool on_ = false;
  const capture::EventRing* ring_ = nullptr;
  PcapFormat format_;
  int64_t gapUs_ = 0;
  bool overflow_ = false;
  uint8_t modemStatus_ = 0;
  uint8_t modemControl_ = 0;
  capture::CommParams timingCodes_;
  ByteTiming timing_;  // for timingCodes_ and gapUs_, once known
  bool timingKnown_ = false;
  std::array<Frame, kSources> frames_;
  std::vector<uint8_t> record_;
};

}  // namespace veq::logging
