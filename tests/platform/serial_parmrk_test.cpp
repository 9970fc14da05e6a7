/*
 * Feeds hand-made PARMRK input to the parser and checks the characters and line status bits that
 * come out, then tests by itself the classifier that names the error behind a mark. In this format
 * the kernel doubles a real FF and puts FF 00 before a byte with an error. The parser must carry a
 * half-read mark from one call to the next. The classifier works from driver error counts where
 * they are known, with a fallback for what they do not explain.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/ParmrkParser.h"

namespace veq::platform {
namespace {

// Leaves out the receive time of RxByte, so that whole results can be compared with fixed lists.
struct Received {
  uint8_t ch;
  uint8_t lsr;
  bool operator==(const Received&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Received& r) {
  // int makes the bytes print as numbers: 'a' without an error shows as {97,0}.
  return os << "{" << int{r.ch} << "," << int{r.lsr} << "}";
}

// Feeds raw in two reads, split at split, and collects what comes out.
std::vector<Received> ParseSplit(const std::vector<uint8_t>& raw, size_t split,
                                 MarkClassifier classifier) {
  ParmrkParser parser;
  std::vector<RxByte> out(raw.size() + 2);
  std::vector<Received> got;
  const std::span<const uint8_t> all(raw);
  for (const auto part : {all.first(split), all.subspan(split)}) {
    // Each call fills out from its start again, so the results are copied before the next one; the
    // parser itself lives across both calls and carries the half-read mark.
    const size_t n = parser.Parse(part, out.data(), classifier);
    for (size_t i = 0; i < n; ++i) got.push_back({out[i].ch, out[i].lsr});
  }
  return got;
}

TEST(ParmrkParser, MarksComeOutAsCharactersWithErrorBitsWhereverTheReadSplitsThem) {
  MarkClassifier framingLine;  // no counters, no parity: a marked byte is a framing error
  MarkClassifier parityLine;
  parityLine.fallback = kLsrParity;
  struct Case {
    std::string name;
    std::vector<uint8_t> raw;
    MarkClassifier classifier;
    std::vector<Received> expected;
  };
  const Case cases[] = {
      {"plain", {'a', 0x00, 0xFE}, framingLine, {{'a', 0}, {0x00, 0}, {0xFE, 0}}},
      {"doubled FF", {0xFF, 0xFF, 'b', 0xFF, 0xFF}, framingLine, {{0xFF, 0}, {'b', 0}, {0xFF, 0}}},
      {"framing error",
       {'a', 0xFF, 0x00, 0x41, 'b'},
       framingLine,
       {{'a', 0}, {0x41, kLsrFraming}, {'b', 0}}},
      {"parity error", {0xFF, 0x00, 0x41}, parityLine, {{0x41, kLsrParity}}},
      {"FF with an error",
       {0xFF, 0x00, 0xFF, 0xFF, 0xFF},
       framingLine,
       {{0xFF, kLsrFraming}, {0xFF, 0}}},
      {"break", {'x', 0xFF, 0x00, 0x00, 'y'}, parityLine, {{'x', 0}, {0x00, kLsrBreak}, {'y', 0}}},
      {"FF FF then a mark",
       {0xFF, 0xFF, 0xFF, 0x00, 0x00},
       framingLine,
       {{0xFF, 0}, {0x00, kLsrBreak}}},
      // Never made by the kernel; both bytes are kept rather than lost.
      {"lone FF", {0xFF, 'q'}, framingLine, {{0xFF, 0}, {'q', 0}}},
  };
  for (const Case& c : cases) {
    // Includes 0 and the full length, where one of the reads is empty. For FF 00 41, a split at 1
    // gives nothing from the first read and the whole character from the second.
    for (size_t split = 0; split <= c.raw.size(); ++split) {
      SCOPED_TRACE(c.name + " split at " + std::to_string(split));
      EXPECT_EQ(ParseSplit(c.raw, split, c.classifier), c.expected);
    }
  }
}

TEST(ParmrkParser, AMarkSplitOverManyReadsIsKeptByteByByte) {
  ParmrkParser parser;
  MarkClassifier classifier;
  RxByte out[2];
  EXPECT_EQ(parser.Parse(std::vector<uint8_t>{0xFF}, out, classifier), 0u);
  EXPECT_EQ(parser.Parse(std::vector<uint8_t>{0x00}, out, classifier), 0u);
  ASSERT_EQ(parser.Parse(std::vector<uint8_t>{0x55}, out, classifier), 1u);
  EXPECT_EQ(out[0].ch, 0x55);
  EXPECT_EQ(out[0].lsr, kLsrFraming);
  // A flush forgets a half-seen mark.
  EXPECT_EQ(parser.Parse(std::vector<uint8_t>{0xFF}, out, classifier), 0u);
  parser.Reset();
  // Without the Reset this 00 would continue the mark and yield nothing; after it, it is an
  // ordinary NUL.
  ASSERT_EQ(parser.Parse(std::vector<uint8_t>{0x00}, out, classifier), 1u);
  EXPECT_EQ(out[0].lsr, 0);
}

TEST(MarkClassifier, DriverCountersTellParityFramingAndBreakApart) {
  MarkClassifier counted;
  counted.countsKnown = true;
  counted.parity = 1;
  counted.framing = 1;
  counted.breaks = 1;
  // Counted errors are used up in the order the marks come; what no counter explains falls back.
  EXPECT_EQ(counted.Classify(0x41), kLsrParity);
  // The parity count went to 0x41 just before, so the NUL takes the one counted break.
  EXPECT_EQ(counted.Classify(0x00), kLsrBreak);
  EXPECT_EQ(counted.Classify(0x42), kLsrFraming);
  EXPECT_EQ(counted.Classify(0x43), kLsrFraming);  // fallback
  EXPECT_EQ(counted.Classify(0x00), kLsrBreak);    // the kernel's break mark

  // A NUL with a parity error, while no break was counted, is a parity error.
  MarkClassifier nul;
  nul.countsKnown = true;
  nul.parity = 1;
  EXPECT_EQ(nul.Classify(0x00), kLsrParity);

  MarkClassifier uncounted;
  uncounted.fallback = kLsrParity;
  // With no counts a marked NUL is taken for a break, even though the fallback is parity.
  EXPECT_EQ(uncounted.Classify(0x00), kLsrBreak);
  EXPECT_EQ(uncounted.Classify(0x7E), kLsrParity);
}

TEST(MarkClassifier, CountersCreditErrorsAndTellLostInput) {
  struct Case {
    std::string name;
    ErrorCounts before;
    ErrorCounts after;
    uint32_t parity, framing, breaks;
    bool lost;
  };
  // The counts stand in the order framing, parity, breaks, then the two kinds of lost input.
  // Differences wrap at 32 bits, so 0xFFFFFFFF to 1 counts as 2, and 1,048,576 new parity errors
  // are credited as 65,536.
  const Case cases[] = {
      {"nothing new", {5, 5, 5, 5, 5}, {5, 5, 5, 5, 5}, 0, 0, 0, false},
      {"one of each mark", {0, 0, 0, 0, 0}, {1, 2, 3, 0, 0}, 2, 1, 3, false},
      {"the UART overran", {0, 0, 0, 7, 0}, {0, 0, 0, 8, 0}, 0, 0, 0, true},
      {"the kernel's buffer was full", {0, 0, 0, 0, 0}, {0, 0, 0, 0, 1}, 0, 0, 0, true},
      {"a counter that wrapped", {0xFFFFFFFF, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, 0, 2, 0, false},
      {"a burst is capped", {0, 0, 0, 0, 0}, {0, 1u << 20, 0, 0, 0}, 1u << 16, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new classifier for each row, so that no credit carries over.
    MarkClassifier classifier;
    classifier.countsKnown = true;
    EXPECT_EQ(classifier.Credit(c.before, c.after), c.lost);
    EXPECT_EQ(classifier.parity, c.parity);
    EXPECT_EQ(classifier.framing, c.framing);
    EXPECT_EQ(classifier.breaks, c.breaks);
  }
}

}  // namespace
}  // namespace veq::platform
