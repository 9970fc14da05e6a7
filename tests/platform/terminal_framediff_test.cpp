#include <gtest/gtest.h>

#include <random>

#include "platform/linux/FrameDiff.h"

namespace veq::platform {
namespace {

Frame RandomFrame(std::mt19937& rng) {
  Frame f;
  for (auto& c : f.cells) {
    c.ch = static_cast<uint8_t>(rng());
    c.attr = static_cast<uint8_t>(rng());
  }
  return f;
}

// Changes a random share of the cells, in clusters and singly, as screens change in use.
Frame Mutate(const Frame& base, std::mt19937& rng, double share) {
  Frame f = base;
  std::bernoulli_distribution change(share);
  for (auto& c : f.cells) {
    if (!change(rng)) continue;
    if (rng() % 2 == 0) {
      c.ch = static_cast<uint8_t>(c.ch + 1 + rng() % 255);
    } else {
      c.attr = static_cast<uint8_t>(c.attr ^ (1u << (rng() % 8)));
    }
  }
  return f;
}

// What the terminal holds after the runs were sent: the old cells with the runs' cells of the
// new frame written over them.
Frame Replay(const Frame& before, const Frame& after, const std::vector<CellRun>& runs) {
  Frame screen = before;
  for (const auto& r : runs) {
    for (int i = 0; i < r.length; ++i)
      screen.At(r.column + i, r.row) = after.At(r.column + i, r.row);
  }
  return screen;
}

TEST(FrameDiff, ReplayingTheRunsOnTheOldFrameGivesTheNewOne) {
  std::vector<CellRun> runs;
  for (const int bridge : {0, kDiffBridgeCells, 20}) {
    for (uint32_t seed = 1; seed <= 200; ++seed) {
      std::mt19937 rng(seed);
      const Frame before = RandomFrame(rng);
      const double share = std::array{0.0, 0.001, 0.02, 0.3, 1.0}[seed % 5];
      const Frame after = Mutate(before, rng, share);
      DiffFrames(before, after, runs, bridge);
      ASSERT_EQ(Replay(before, after, runs), after) << "seed " << seed << " bridge " << bridge;

      // Runs are well-formed, in screen order, tight at both ends, and gaps bigger than the
      // bridge really are left out.
      for (size_t i = 0; i < runs.size(); ++i) {
        const auto& r = runs[i];
        ASSERT_GE(r.row, 1);
        ASSERT_LE(r.row, kScreenRows);
        ASSERT_GE(r.column, 1);
        ASSERT_GE(r.length, 1);
        ASSERT_LE(r.column + r.length - 1, kScreenColumns);
        EXPECT_NE(before.At(r.column, r.row), after.At(r.column, r.row));
        const int last = r.column + r.length - 1;
        EXPECT_NE(before.At(last, r.row), after.At(last, r.row));
        if (i > 0 && runs[i - 1].row == r.row) {
          const int gap = r.column - (runs[i - 1].column + runs[i - 1].length);
          EXPECT_GT(gap, bridge);
        } else if (i > 0) {
          EXPECT_LT(runs[i - 1].row, r.row);
        }
      }
    }
  }
}

TEST(FrameDiff, SameFramesNeedNothingAndAFullRedrawCoversAll) {
  std::mt19937 rng(7);
  const Frame f = RandomFrame(rng);
  std::vector<CellRun> runs{{1, 1, 1}};
  DiffFrames(f, f, runs);
  EXPECT_TRUE(runs.empty());

  Frame cursorMoved = f;
  cursorMoved.cursorColumn = 40;
  cursorMoved.cursor = CursorShape::Block;
  DiffFrames(f, cursorMoved, runs);
  EXPECT_TRUE(runs.empty());

  FullFrameRuns(f, runs);
  EXPECT_EQ(Replay(Frame{}, f, runs), f);
}

TEST(FrameDiff, ShortGapsAreBridgedLongOnesSplit) {
  Frame before;
  Frame after;
  after.At(10, 3).ch = 'a';
  after.At(10 + kDiffBridgeCells + 1, 3).ch = 'b';  // gap of exactly the bridge: one run
  after.At(60, 3).ch = 'c';
  after.At(80, 25).ch = 'd';  // the last cell of the screen
  std::vector<CellRun> runs;
  DiffFrames(before, after, runs);
  const std::vector<CellRun> expected = {{3, 10, kDiffBridgeCells + 2}, {3, 60, 1}, {25, 80, 1}};
  EXPECT_EQ(runs, expected);
}

}  // namespace
}  // namespace veq::platform
