#include "ui/History.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace veq::ui {
namespace {

using platform::Cell;

// Row n: its own characters, and its attributes as the case says.
enum class Colours { One, EveryCell, LastCell };
History::Cells MakeRow(uint64_t n, Colours colours) {
  History::Cells row;
  for (size_t i = 0; i < row.size(); ++i) {
    const auto ch = static_cast<uint8_t>(n * 7 + i);
    uint8_t attr = static_cast<uint8_t>(n % 251);
    if (colours == Colours::EveryCell) attr = static_cast<uint8_t>(attr + i);
    if (colours == Colours::LastCell && i + 1 == row.size())
      attr = static_cast<uint8_t>(attr ^ 0x80);
    row[i] = Cell{ch, attr};
  }
  return row;
}
Colours ColoursOf(uint64_t n) {
  return n % 3 == 0 ? Colours::One : n % 3 == 1 ? Colours::EveryCell : Colours::LastCell;
}

// Rows of one colour and of several read back cell for cell, also where the ring has gone round
// and a row of one colour takes the place of one of several and the other way round.
TEST(History, EveryRowReadsBackAsKeptAcrossTheWrap) {
  History history;
  constexpr uint64_t kPushed = History::kCapacity + 1000;
  for (uint64_t n = 0; n < kPushed; ++n) {
    history.Push(MakeRow(n, ColoursOf(n / 5)).data(),
                 n % 2 ? History::Kind::Hex : History::Kind::Text);
  }
  ASSERT_EQ(history.End(), kPushed);
  ASSERT_EQ(history.First(), kPushed - History::kCapacity);
  ASSERT_EQ(history.Size(), History::kCapacity);
  for (uint64_t n = history.First(); n < history.End(); ++n) {
    ASSERT_EQ(history.Row(n), MakeRow(n, ColoursOf(n / 5))) << "row " << n;
    ASSERT_EQ(history.KindOf(n), n % 2 ? History::Kind::Hex : History::Kind::Text) << "row " << n;
  }
}

TEST(History, PopNewestGivesBackTheRowsAboveTheWindowNewestFirst) {
  History history;
  for (uint64_t n = 0; n < 6; ++n)
    history.Push(MakeRow(n, ColoursOf(n)).data(), History::Kind::Text);
  history.MarkCleared();
  for (uint64_t n = 6; n < 9; ++n)
    history.Push(MakeRow(n, ColoursOf(n)).data(), History::Kind::Text);
  History::Cells cells;
  for (uint64_t n = 9; n-- > 6;) {
    ASSERT_TRUE(history.PopNewest(cells.data()));
    EXPECT_EQ(cells, MakeRow(n, ColoursOf(n))) << "row " << n;
  }
  // The rows before the clear are not above the window.
  EXPECT_FALSE(history.PopNewest(cells.data()));
  EXPECT_EQ(history.End(), 6u);
  EXPECT_EQ(history.Row(5), MakeRow(5, ColoursOf(5)));
}

}  // namespace
}  // namespace veq::ui
