/*
 * Turns line events and sent bytes into pcap records, which LogWriter puts in the file. Bytes
 * gather in one open frame per source until a long enough silence, a line error, a full frame or
 * Stop ends it; WriteFrame then passes it to WriteRecord, which encodes every record. Start has to
 * succeed first, as it sets the file's byte order and stamp unit, the ring and the timeline.
 * WriteSilentFrames ends frames that no later byte has ended, and MsUntilDue gives the wait until
 * one is due. A frame is stamped with its first byte but written at its end, so a status record
 * from its middle precedes it in the file.
 */
#include "logging/PcapLog.h"

#include <algorithm>
#include <bit>

#include "capture/CommParams.h"
#include "capture/PortDriver.h"
#include "platform/SerialPort.h"

namespace veq::logging {

namespace {

constexpr uint32_t kMagicMicroseconds = 0xA1B2C3D4;
constexpr uint32_t kMagicNanoseconds = 0xA1B23C4D;
constexpr size_t kFileHeaderBytes = 24;
constexpr uint32_t kSnapLength = 65535;
// A record's data begins with this header: seconds, microseconds, event type, control lines,
// a footer of 0, all big-endian.
constexpr size_t kSerialHeaderBytes = 12;
// Frames silent this much longer than the gap are written while idle.
constexpr int64_t kSilentSlackUs = 10'000;

// The control-line bits of the link type.
constexpr uint8_t kLineCts = 0x01;
constexpr uint8_t kLineDcd = 0x02;
constexpr uint8_t kLineDsr = 0x04;
constexpr uint8_t kLineRts = 0x08;
constexpr uint8_t kLineDtr = 0x10;
constexpr uint8_t kLineRing = 0x20;

// Needs four bytes from `at` on. Each byte is widened to 32 unsigned bits before the shift, so the
// top one cannot run into a sign bit.
uint32_t Little32(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
         uint32_t{b[at + 3]} << 24;
}

// The file's own byte order, native unless the file was written the other way round.
void Put32(std::vector<uint8_t>& out, uint32_t value, bool bigEndian) {
  // 0xA1B2C3D4 goes out as A1 B2 C3 D4 when bigEndian is set, otherwise as D4 C3 B2 A1.
  for (int i = 0; i < 4; ++i) {
    const int shift = bigEndian ? 24 - 8 * i : 8 * i;
    out.push_back(static_cast<uint8_t>(value >> shift));
  }
}
void Put16(std::vector<uint8_t>& out, uint16_t value, bool bigEndian) {
  out.push_back(static_cast<uint8_t>(bigEndian ? value >> 8 : value));
  out.push_back(static_cast<uint8_t>(bigEndian ? value : value >> 8));
}

constexpr bool kNativeBig = std::endian::native == std::endian::big;

}  // namespace

// Must agree with what WriteRecord produces for a default PcapFormat, the format CheckPcapHead
// gives an empty file. The 24 bytes contain zeros, so the string is built from a range and not
// from a C string.
std::string PcapFileHeader() {
  std::vector<uint8_t> out;
  Put32(out, kMagicMicroseconds, kNativeBig);
  Put16(out, 2, kNativeBig);  // version 2.4
  Put16(out, 4, kNativeBig);
  Put32(out, 0, kNativeBig);  // stamps in UTC
  Put32(out, 0, kNativeBig);
  Put32(out, kSnapLength, kNativeBig);
  Put32(out, kPcapLinkType, kNativeBig);
  return {out.begin(), out.end()};
}

platform::Result<PcapFormat> CheckPcapHead(std::string_view name, std::span<const uint8_t> head) {
  const std::string file(name);
  if (head.empty()) return PcapFormat{};
  // Tested before the length, so that a short pcapng file still gets its own message. The value
  // reads the same in both byte orders, so one comparison is enough.
  if (head.size() >= 4 && Little32(head, 0) == 0x0A0D0D0A) {
    return platform::Failure{file + ": a pcapng file; records are appended to pcap files only"};
  }
  // Also refuses a file of 1 to 23 bytes, whose header was cut short; only an empty one may be
  // started afresh.
  if (head.size() < kFileHeaderBytes) return platform::Failure{file + ": not a pcap file"};
  const uint32_t magic = Little32(head, 0);
  PcapFormat format;
  const auto swapped = [](uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
  };
  // Little32 reads the file as a little-endian machine would; the magic tells the file's order.
  bool fileBig = false;
  // A file that begins A1 B2 C3 D4 reads as 0xD4C3B2A1, matches only after swapping and is
  // therefore big-endian. On a little-endian machine its format is then marked as swapped.
  if (magic == kMagicMicroseconds || magic == kMagicNanoseconds) {
    format.nanoseconds = magic == kMagicNanoseconds;
  } else if (swapped(magic) == kMagicMicroseconds || swapped(magic) == kMagicNanoseconds) {
    format.nanoseconds = swapped(magic) == kMagicNanoseconds;
    fileBig = true;
  } else {
    return platform::Failure{file + ": not a pcap file"};
  }
  format.swapped = fileBig != kNativeBig;
  const uint32_t linkType = fileBig ? swapped(Little32(head, 20)) : Little32(head, 20);
  // The upper bits carry FCS and reserved flags.
  if ((linkType & 0xFFFF) != kPcapLinkType) {
    return platform::Failure{file + ": a pcap file of link type " +
                             std::to_string(linkType & 0xFFFF) + ", not " +
                             std::to_string(kPcapLinkType) + " (RTAC serial)"};
  }
  return format;
}

platform::Result<PcapFormat> CheckPcapFile(platform::Files& files, std::string_view name) {
  // Only a regular file is opened and read here; a fifo has to reach Start as an open stream
  // instead.
  switch (files.Kind(name)) {
    case platform::EntryKind::Missing:
      return PcapFormat{};
    case platform::EntryKind::Regular:
      break;
    case platform::EntryKind::Directory:
    case platform::EntryKind::Other:
      return platform::Failure{std::string(name) + ": not a regular file"};
  }
  auto opened = files.Open(name, platform::OpenMode::Read);
  if (!opened) return opened.failure();
  std::array<uint8_t, kFileHeaderBytes> head{};
  size_t got = 0;
  // A read may return fewer bytes than asked for, so it is repeated until the header is complete
  // or 0 marks the end of the file.
  while (got < head.size()) {
    auto read = (*opened)->Read(std::span(head).subspan(got));
    if (!read) return read.failure();
    if (*read == 0) break;
    got += *read;
  }
  (void)(*opened)->Close();
  // Only the bytes really read are passed on, so that the zero padding of a short file is not
  // judged as header.
  return CheckPcapHead(name, std::span(head).first(got));
}

platform::Result<void> PcapLog::Start(const std::string& name, int64_t originNs, int64_t gapUs,
                                      const capture::EventRing& ring,
                                      std::unique_ptr<platform::File> stream) {
  if (stream) {
    format_ = {};
    writer_.AdoptNamedFile(LogFile::Pcap, name, PcapFileHeader(), std::move(stream));
  } else {
    // The check comes before the writer opens the file for appending, so a refused file is left
    // untouched. A failed open below still returns success, but without setting on_. The ring is
    // kept as a pointer and must outlive the recording.
    auto checked = CheckPcapFile(files_, name);
    if (!checked) return checked.failure();
    format_ = *checked;
    writer_.SetNamedFile(LogFile::Pcap, name, PcapFileHeader());
    // A file that cannot be opened is told on row 24 by the writer.
    if (!writer_.OpenLogForAppend(LogFile::Pcap)) return {};
  }
  on_ = true;
  ring_ = &ring;
  gapUs_ = gapUs;
  timingKnown_ = false;
  overflow_ = false;
  frames_ = {};
  timeline_.Start(clock_, originNs);
  return {};
}

void PcapLog::Stop() {
  if (!on_) return;
  // The open frames in the order they began.
  std::array<size_t, kSources> order = {kPrimary, kSecondary, kSent};
  // Closed frames are sorted by their old stamps too, which does no harm because WriteFrame skips
  // them.
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return frames_[a].firstUs < frames_[b].firstUs; });
  for (const size_t source : order) WriteFrame(static_cast<Source>(source));
  WriteRecord(PcapEvent::CaptureComplete, timeline_.NowUs(clock_), ControlLines(), {});
  // Cleared before the close, which can throw DiskFullStop, so that the recording is off even
  // then.
  on_ = false;
  writer_.CloseLog(LogFile::Pcap);
}

// Keeps the character time and gap between bytes and works them out again only when the line codes
// change. Start clears timingKnown_ because a new gapUs_ would otherwise go unnoticed.
const PcapLog::ByteTiming& PcapLog::Timing() {
  if (!timingKnown_ || comm_.codes != timingCodes_) {
    timingCodes_ = comm_.codes;
    const int64_t characterNs = capture::LineParamsFor(timingCodes_).CharacterNs();
    timing_ = {characterNs / 1000, GapUs(characterNs)};
    timingKnown_ = true;
  }
  return timing_;
}

int64_t PcapLog::GapUs() const {
  return GapUs(capture::LineParamsFor(comm_.codes).CharacterNs());
}

int64_t PcapLog::GapUs(int64_t characterNs) const {
  // 3.5 character times: Modbus RTU's frame rule.
  return gapUs_ > 0 ? gapUs_ : characterNs * 7 / 2000;
}

// Reflects the last recorded event, so a sent frame carries the line states known from then.
uint8_t PcapLog::ControlLines() const {
  uint8_t lines = 0;
  if ((modemStatus_ & platform::kMsrCts) != 0) lines |= kLineCts;
  if ((modemStatus_ & platform::kMsrDcd) != 0) lines |= kLineDcd;
  if ((modemStatus_ & platform::kMsrDsr) != 0) lines |= kLineDsr;
  if ((modemStatus_ & platform::kMsrRi) != 0) lines |= kLineRing;
  if ((modemControl_ & 0x01) != 0) lines |= kLineDtr;
  if ((modemControl_ & 0x02) != 0) lines |= kLineRts;
  return lines;
}

void PcapLog::Record(const capture::LineEvent& event) {
  if (!on_) return;
  const bool overflow = ring_->RingOverflow();
  const int64_t us = timeline_.EventUs(event);
  // Stored before any record is written, so that the records of this event show its own line
  // states. A frame already open keeps those of its first byte.
  modemControl_ = event.ModemControl;
  modemStatus_ = event.ModemStatus;
  // Only the change to overflow is recorded, not each event while it lasts.
  if (overflow && !overflow_) WriteRecord(PcapEvent::Overflow, us, ControlLines(), {});
  overflow_ = overflow;
  const bool primaryChar = event.Kind == capture::kKindPrimaryChar;
  if (!primaryChar && event.Kind != capture::kKindSecondaryChar) {
    WriteRecord(PcapEvent::StatusChange, us, ControlLines(), {});
    return;
  }
  const Source source = primaryChar ? kPrimary : kSecondary;
  const uint8_t lsr = event.LineStatus;
  const uint8_t byte = event.Char;
  // In nine-bit multidrop mode the parity bit is the ninth data bit, no error.
  const bool parity =
      (lsr & platform::kLsrParity) != 0 && comm_.codes.ParityCode != capture::kParityNineBit;
  const bool error = (lsr & (platform::kLsrBreak | platform::kLsrFraming)) != 0 || parity;
  // A faulty byte gets a record of its own. The open frame of its source is written first to keep
  // the bytes in order. If several error bits are set, break wins over parity and parity over
  // framing.
  if (error) {
    WriteFrame(source);
    const PcapEvent type = (lsr & platform::kLsrBreak) != 0 ? PcapEvent::Break
                           : parity                         ? PcapEvent::ParityError
                                                            : PcapEvent::FramingError;
    WriteRecord(type, us, ControlLines(), std::span(&byte, 1));
    return;
  }
  if ((lsr & platform::kLsrOverrun) != 0) {
    // What the kernel lost came before this byte.
    WriteFrame(source);
    WriteRecord(PcapEvent::Overflow, us, ControlLines(), {});
  }
  // A stamp is the end of its character: the silence before it leaves out its own time.
  const ByteTiming& timing = Timing();
  Add(source, byte, us, timing.characterUs, timing.gapUs);
}

// The whole span shares one stamp, so there is no character time to subtract.
void PcapLog::RecordSent(std::span<const uint8_t> bytes) {
  if (!on_) return;
  const int64_t us = timeline_.NowUs(clock_);
  const int64_t gapUs = GapUs();
  for (const uint8_t byte : bytes) Add(kSent, byte, us, 0, gapUs);
}

void PcapLog::Add(Source source, uint8_t byte, int64_t us, int64_t characterUs, int64_t gapUs) {
  Frame& frame = frames_[source];
  // With a character of 1041 and a gap of 3645, a byte stamped 4686 after the last one starts a
  // new frame, while one at 4685 still joins. Testing for a full frame before the append keeps the
  // size within kPcapFrameMax.
  if (frame.open && (us - frame.lastUs - characterUs >= gapUs || frame.size == kPcapFrameMax)) {
    WriteFrame(source);
  }
  if (!frame.open) {
    frame.open = true;
    frame.firstUs = us;
    frame.lines = ControlLines();
    frame.size = 0;
  }
  frame.bytes[frame.size++] = byte;
  frame.lastUs = us;
}

void PcapLog::WriteSilentFrames() {
  // Events still waiting in the ring (a dialog that does not take them) may continue a frame.
  if (!on_ || ring_->WordCount() != 0) return;
  const int64_t now = timeline_.NowUs(clock_);
  for (size_t source = 0; source < kSources; ++source) {
    const Frame& frame = frames_[source];
    // With a gap of 3645 the frame is written after 13,645 microseconds without a byte.
    if (frame.open && now - frame.lastUs >= GapUs() + kSilentSlackUs) {
      WriteFrame(static_cast<Source>(source));
    }
  }
}

// Gives -1 when nothing is open and 0 when a frame is overdue. The wait is rounded up, 13,645
// microseconds to 14 ms, so that the caller does not wake just before the frame is due.
int PcapLog::MsUntilDue() const {
  if (!on_) return -1;
  int64_t due = -1;
  const int64_t now = timeline_.NowUs(clock_);
  for (const Frame& frame : frames_) {
    if (!frame.open) continue;
    const int64_t left = std::max<int64_t>(0, frame.lastUs + GapUs() + kSilentSlackUs - now);
    if (due < 0 || left < due) due = left;
  }
  return due < 0 ? -1 : static_cast<int>((due + 999) / 1000);
}

void PcapLog::WriteFrame(Source source) {
  Frame& frame = frames_[source];
  // Makes the call harmless for a source without an open frame, which Record and Stop rely on.
  if (!frame.open) return;
  frame.open = false;
  const PcapEvent type = source == kPrimary ? PcapEvent::RxData : PcapEvent::TxData;
  // The lines as they were at the frame's first byte.
  WriteRecord(type, frame.firstUs, frame.lines, std::span(frame.bytes).first(frame.size));
}

void PcapLog::WriteRecord(PcapEvent type, int64_t us, uint8_t lines,
                          std::span<const uint8_t> payload) {
  const int64_t unixUs = timeline_.UnixUs(us);
  const auto seconds = static_cast<uint32_t>(unixUs / 1'000'000);
  const auto micros = static_cast<uint32_t>(unixUs % 1'000'000);
  // The record header follows the file's order: a swapped file on a little-endian machine is
  // written big-endian.
  const bool big = kNativeBig != format_.swapped;
  const auto length = static_cast<uint32_t>(kSerialHeaderBytes + payload.size());
  record_.clear();
  Put32(record_, seconds, big);
  Put32(record_, format_.nanoseconds ? micros * 1000 : micros, big);
  // The captured and the original length are equal since nothing is cut; five payload bytes give
  // 17 for both.
  Put32(record_, length, big);
  Put32(record_, length, big);
  // The serial header is big-endian and in microseconds whatever the file's own order and stamp
  // unit. Its fields must add up to kSerialHeaderBytes, which the lengths above count on.
  Put32(record_, seconds, true);
  Put32(record_, micros, true);
  record_.push_back(static_cast<uint8_t>(type));
  record_.push_back(lines);
  Put16(record_, 0, true);
  record_.insert(record_.end(), payload.begin(), payload.end());
  writer_.WriteNamed(LogFile::Pcap, record_);
}

}  // namespace veq::logging
