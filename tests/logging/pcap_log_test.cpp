// The pcap file: frames of each direction with their stamps, line events as records of their
// own, appended only to a pcap file of the same link type.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

#include "capture/InterruptGuard.h"
#include "logging/LogFailure.h"
#include "logging/PcapLog.h"
#include "logging/log_rig.h"

namespace veq::logging::testing {
namespace {

using Bytes = std::vector<uint8_t>;

capture::LineEvent At(uint8_t kind, uint8_t c, double seconds, uint8_t lsr = 0, uint8_t msr = 0) {
  return LogRig::EventAt(kind, c, seconds, lsr, msr);
}

struct Record {
  int64_t us = 0;  // since the rig's start, from the record header
  uint8_t type = 0;
  uint8_t lines = 0;
  Bytes payload;
};

uint32_t Le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
  return v;
}
uint32_t Be32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
  return v;
}

// The records of a little-endian microsecond pcap file of link type 250.
std::vector<Record> Records(const std::string& file) {
  std::vector<Record> records;
  EXPECT_GE(file.size(), 24u);
  if (file.size() < 24) return records;
  EXPECT_EQ(Le32(file, 0), 0xA1B2C3D4u);
  EXPECT_EQ(Le32(file, 20), 250u);
  for (size_t at = 24; at + 16 <= file.size();) {
    const uint32_t length = Le32(file, at + 8);
    EXPECT_EQ(Le32(file, at + 12), length);
    Record r;
    const int64_t unixUs = int64_t{Le32(file, at)} * 1'000'000 + Le32(file, at + 4);
    r.us = unixUs - platform::FakeClock::kUnixStartUs;
    const size_t data = at + 16;
    // The serial header repeats the stamp, big-endian, and ends in a footer of 0.
    EXPECT_EQ(Be32(file, data), Le32(file, at));
    EXPECT_EQ(Be32(file, data + 4), Le32(file, at + 4));
    r.type = static_cast<uint8_t>(file[data + 8]);
    r.lines = static_cast<uint8_t>(file[data + 9]);
    EXPECT_EQ(file[data + 10], 0);
    EXPECT_EQ(file[data + 11], 0);
    r.payload.assign(file.begin() + static_cast<std::ptrdiff_t>(data + 12),
                     file.begin() + static_cast<std::ptrdiff_t>(at + 16 + length));
    records.push_back(r);
    at += 16 + length;
  }
  return records;
}

struct PcapRig : LogRig {
  PcapLog& Pcap() { return logs.Pcap(); }
  void Start(int64_t gapUs = 0) {
    ASSERT_TRUE(Pcap().Start("out.pcap", time.OriginNs(), gapUs, ring));
  }
  std::vector<Record> Stopped() {
    Pcap().Stop();
    return Records(File("out.pcap"));
  }
};

Bytes B(std::string_view text) {
  return {text.begin(), text.end()};
}

// At 9600 8N1 a character takes 1041 us; 3.5 of them, 3645 us, end a frame.
TEST(PcapLog, FramesEndAtTheGapAndEachDirectionHasItsOwn) {
  PcapRig rig;
  rig.Start();
  const double c = 1041e-6;
  rig.data.DispatchEvent(At(capture::kKindPrimaryChar, 'a', 1.0));
  rig.data.DispatchEvent(At(capture::kKindSecondaryChar, 'x', 1.0 + 0.5 * c));
  rig.data.DispatchEvent(At(capture::kKindPrimaryChar, 'b', 1.0 + c));
  // 3.4 character times of silence after b: the same frame.
  rig.data.DispatchEvent(At(capture::kKindPrimaryChar, 'c', 1.0 + 5.4 * c));
  // 3.6: a new one.
  rig.data.DispatchEvent(At(capture::kKindPrimaryChar, 'd', 1.0 + 10 * c));
  const std::vector<Record> records = rig.Stopped();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].type, 2);  // RX
  EXPECT_EQ(records[0].payload, B("abc"));
  EXPECT_NEAR(records[0].us, 1'000'000, 2);
  // The open frames at the end, in the order they began, then the end of the capture.
  EXPECT_EQ(records[1].type, 1);  // TX
  EXPECT_EQ(records[1].payload, B("x"));
  EXPECT_NEAR(records[1].us, 1'000'520, 2);
  EXPECT_EQ(records[2].payload, B("d"));
  EXPECT_EQ(records[3].type, 6);
  EXPECT_TRUE(records[3].payload.empty());
}

TEST(PcapLog, AGivenGapAndTheLongestFrame) {
  PcapRig rig;
  rig.Start(20'000);
  for (int i = 0; i < 5000; ++i) {
    rig.data.DispatchEvent(At(capture::kKindPrimaryChar, static_cast<uint8_t>(i), 1.0 + i * 1e-3));
  }
  rig.data.DispatchEvent(At(capture::kKindPrimaryChar, 'z', 1.0 + 4999e-3 + 0.022));
  const std::vector<Record> records = rig.Stopped();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].payload.size(), kPcapFrameMax);
  EXPECT_EQ(records[1].payload.size(), 5000 - kPcapFrameMax);
  EXPECT_EQ(records[1].payload[0], static_cast<uint8_t>(kPcapFrameMax));
  EXPECT_EQ(records[2].payload, B("z"));
}

TEST(PcapLog, LineEventsAreRecordsOfTheirOwn) {
  struct Case {
    const char* what;
    uint8_t lsr;
    uint8_t parityCode;
    std::vector<std::pair<uint8_t, Bytes>> records;  // type and payload, before the end
  } cases[] = {
      {"framing error", platform::kLsrFraming, capture::kParityNone, {{2, B("a")}, {7, {0x55}}}},
      {"parity error", platform::kLsrParity, capture::kParityNone, {{2, B("a")}, {8, {0x55}}}},
      {"break",
       platform::kLsrBreak | platform::kLsrFraming,
       capture::kParityNone,
       {{2, B("a")}, {9, {0x55}}}},
      // What the kernel lost came before the byte, which starts the next frame.
      {"overrun",
       platform::kLsrOverrun,
       capture::kParityNone,
       {{2, B("a")}, {10, {}}, {2, {0x55, 'b'}}}},
      // The ninth bit of multidrop mode is data.
      {"nine-bit", platform::kLsrParity, capture::kParityNineBit, {{2, {'a', 0x55, 'b'}}}},
  };
  for (const Case& c : cases) {
    PcapRig rig;
    rig.comm.codes.ParityCode = c.parityCode;
    rig.Start();
    rig.data.DispatchEvent(At(capture::kKindPrimaryChar, 'a', 1.0));
    rig.data.DispatchEvent(At(capture::kKindPrimaryChar, 0x55, 1.0011, c.lsr));
    rig.data.DispatchEvent(At(capture::kKindPrimaryChar, 'b', 1.0022));
    std::vector<Record> records = rig.Stopped();
    ASSERT_FALSE(records.empty()) << c.what;
    EXPECT_EQ(records.back().type, 6) << c.what;
    records.pop_back();
    // The b after an error record starts a frame of its own, unless it went with the byte.
    if (records.size() > c.records.size()) {
      EXPECT_EQ(records.back().payload, B("b")) << c.what;
      records.pop_back();
    }
    ASSERT_EQ(records.size(), c.records.size()) << c.what;
    for (size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i].type, c.records[i].first) << c.what << " " << i;
      EXPECT_EQ(records[i].payload, c.records[i].second) << c.what << " " << i;
    }
  }
}

TEST(PcapLog, ModemChangesOverflowsAndTheControlLines) {
  PcapRig rig;
  rig.Start();
  capture::LineEvent change = At(capture::kKindPrimaryModem, 0, 1.0, 0, 0xB0);  // CTS DSR DCD
  change.ModemControl = 0x03;                                                   // DTR RTS
  rig.data.DispatchEvent(change);
  capture::LineEvent byte = At(capture::kKindPrimaryChar, 'a', 1.5, 0, 0x40);  // RI alone
  rig.ring.NoteOverflow();
  rig.data.DispatchEvent(byte);
  // The overflow indicator staying on is one overflow.
  rig.data.DispatchEvent(At(capture::kKindPrimaryChar, 'b', 1.501, 0, 0x40));
  const std::vector<Record> records = rig.Stopped();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].type, 0);
  EXPECT_EQ(records[0].lines, 0x01 | 0x04 | 0x02 | 0x10 | 0x08);
  EXPECT_EQ(records[1].type, 10);
  EXPECT_EQ(records[2].type, 2);
  EXPECT_EQ(records[2].lines, 0x20);
  EXPECT_EQ(records[2].payload, B("ab"));
}

// What VEQ sends is TX, stamped when handed over; a silent frame is written while idle.
TEST(PcapLog, SentBytesAndSilentFramesWrittenWhenDue) {
  PcapRig rig;
  rig.Start();
  // Alt F2 and Alt F4 refuse the open file.
  EXPECT_EQ(rig.Writer().OpenNames(), std::vector<std::string>{"out.pcap"});
  EXPECT_EQ(rig.Pcap().MsUntilDue(), -1);
  rig.ui.clock.Advance(2'000'000'000);
  const Bytes query = {0x01, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC4, 0x0B};
  rig.Pcap().RecordSent(query);
  // 3645 us of gap and 10 ms to spare.
  EXPECT_EQ(rig.Pcap().MsUntilDue(), 14);
  rig.ui.clock.Advance(13'000'000);
  rig.Pcap().WriteSilentFrames();
  EXPECT_TRUE(Records(rig.File("out.pcap")).empty());
  rig.ui.clock.Advance(1'000'000);
  // An event waiting in the ring may still belong to the frame.
  {
    capture::FixedTickSource stamp({0, 0});
    const capture::InterruptGuard guard(rig.ring.InterruptLock());
    rig.ring.StoreCharacter(capture::kChannelPrimary, 'A', 0, 0, stamp);
  }
  rig.Pcap().WriteSilentFrames();
  EXPECT_TRUE(Records(rig.File("out.pcap")).empty());
  rig.ring.ClearRing();
  rig.Pcap().WriteSilentFrames();
  const std::vector<Record> records = Records(rig.File("out.pcap"));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].type, 1);
  EXPECT_EQ(records[0].payload, query);
  EXPECT_EQ(records[0].us, 2'000'000);
  EXPECT_EQ(rig.Pcap().MsUntilDue(), -1);
}

TEST(PcapLog, AppendsOnlyToAPcapOfItsLinkType) {
  const std::string header = PcapFileHeader();
  std::string otherLink = header;
  otherLink[20] = 1;  // Ethernet
  std::string bigEndian = "\xA1\xB2\xC3\xD4" + std::string(16, '\0') + std::string("\0\0\0\xFA", 4);
  struct Case {
    std::string head;
    std::string problem;  // empty: accepted
  } cases[] = {
      {"", ""},
      {header, ""},
      {bigEndian, ""},
      {otherLink, "out.pcap: a pcap file of link type 1, not 250 (RTAC serial)"},
      {std::string("\x0A\x0D\x0D\x0A", 4) + std::string(24, '\0'),
       "out.pcap: a pcapng file; records are appended to pcap files only"},
      {"wall_time,seconds,channel,byte,line_errors,cts,dsr,ri,dcd,kind\r\n",
       "out.pcap: not a pcap file"},
      {"\xD4\xC3", "out.pcap: not a pcap file"},
  };
  for (const Case& c : cases) {
    PcapRig rig;
    rig.files.Put("out.pcap", c.head);
    auto started = rig.Pcap().Start("out.pcap", rig.time.OriginNs(), 0, rig.ring);
    if (c.problem.empty()) {
      EXPECT_TRUE(started) << started.error();
      rig.Pcap().RecordSent(B("q"));
      rig.Pcap().Stop();
      const std::string file = rig.File("out.pcap");
      // One file header, whatever was there.
      EXPECT_EQ(file.substr(0, 24), c.head.empty() ? header : c.head);
      EXPECT_EQ(file.find("\xD4\xC3\xB2\xA1", 4), std::string::npos);
    } else {
      ASSERT_FALSE(started);
      EXPECT_EQ(started.error(), c.problem);
      EXPECT_FALSE(rig.Pcap().On());
      EXPECT_EQ(rig.files.Contents("out.pcap"), c.head);
    }
  }
  PcapRig rig;
  rig.files.Put("out.pcap", header);
  auto appended = CheckPcapFile(rig.files, "out.pcap");
  ASSERT_TRUE(appended);
  EXPECT_FALSE(appended->swapped);
  EXPECT_TRUE(CheckPcapFile(rig.files, "missing.pcap"));
}

TEST(PcapLog, AFullDiskStopsAsForTheLogs) {
  PcapRig rig;
  rig.Start();
  rig.Pcap().RecordSent(B("q"));
  rig.files.Fail(platform::FileOp::Flush, "out.pcap", ENOSPC);
  rig.ui.clock.Advance(1'000'000'000);
  EXPECT_THROW(
      {
        rig.Pcap().WriteSilentFrames();
        rig.logs.Writer().FlushLogs();
      },
      DiskFullStop);
}

}  // namespace
}  // namespace veq::logging::testing
