#include "ui/History.h"

namespace veq::ui {

using platform::Cell;

namespace {

constexpr size_t kCells = History::kWidth;

}  // namespace

History::History()
    : chars_(std::make_unique_for_overwrite<uint8_t[]>(kCapacity * kCells)),
      attrs_(std::make_unique_for_overwrite<uint8_t[]>(kCapacity * kCells)),
      rows_(std::make_unique_for_overwrite<RowHead[]>(kCapacity)) {}

void History::Push(const Cell* cells, Kind kind) {
  const size_t slot = Slot(end_);
  uint8_t* const chars = chars_.get() + slot * kCells;
  const uint8_t attr = cells[0].attr;
  // One pass without a branch, which the compiler turns into a few vector steps. Straight from
  // the cells into the store: a copy through the stack would be read back across the stores
  // that wrote it, which stalls.
  uint8_t differs = 0;
  for (size_t i = 0; i < kCells; ++i) {
    chars[i] = cells[i].ch;
    differs |= static_cast<uint8_t>(cells[i].attr ^ attr);
  }
  const bool mixed = differs != 0;
  if (mixed) {
    uint8_t* const attrs = attrs_.get() + slot * kCells;
    for (size_t i = 0; i < kCells; ++i) attrs[i] = cells[i].attr;
  }
  rows_[slot] = RowHead{attr, mixed, kind};
  ++end_;
  size_ = std::min(size_ + 1, kCapacity);
}

History::Cells History::Row(uint64_t number) const {
  const size_t slot = Slot(number);
  const uint8_t* const chars = chars_.get() + slot * kCells;
  const RowHead& head = rows_[slot];
  Cells cells;
  if (head.mixed) {
    const uint8_t* const attrs = attrs_.get() + slot * kCells;
    for (size_t i = 0; i < kCells; ++i) cells[i] = Cell{chars[i], attrs[i]};
  } else {
    for (size_t i = 0; i < kCells; ++i) cells[i] = Cell{chars[i], head.attr};
  }
  return cells;
}

bool History::PopNewest(Cell* cells) {
  if (RowsAbove() == 0) return false;
  const Cells row = Row(end_ - 1);
  std::copy(row.begin(), row.end(), cells);
  --end_;
  --size_;
  return true;
}

}  // namespace veq::ui
