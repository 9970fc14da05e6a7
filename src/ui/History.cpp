#include "ui/History.h"

#include <algorithm>

namespace veq::ui {

History::History()
    : storage_(std::make_unique_for_overwrite<unsigned char[]>(kCapacity * kWidth *
                                                                sizeof(platform::Cell))),
      kinds_(std::make_unique_for_overwrite<Kind[]>(kCapacity)) {}

void History::Push(const platform::Cell* cells, Kind kind) {
  std::copy_n(cells, kWidth, Cells(end_));
  kinds_[Slot(end_)] = kind;
  ++end_;
  size_ = std::min(size_ + 1, kCapacity);
}

bool History::PopNewest(platform::Cell* cells) {
  if (RowsAbove() == 0) return false;
  const std::span<const platform::Cell> row = Row(end_ - 1);
  std::copy(row.begin(), row.end(), cells);
  --end_;
  --size_;
  return true;
}

}  // namespace veq::ui
