#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/Terminal.h"

namespace veq::ui {

// What the data window showed before it scrolled away or was cleared: rows of the window's width
// with their attributes, oldest first, numbered from the first row ever kept, so that a place
// in it stays the same place while rows are added. Full, it forgets its oldest rows.
//
// A row is kept as its characters and, when its cells share one attribute (every CNT line, most
// rows of the other modes), as that one attribute; only a row of several colours keeps an
// attribute for each cell. In CNT mode a row scrolls out for every event, into a store larger
// than the caches: half the bytes is half the misses. The storage is reserved once and not
// touched before it is used, so that keeping a row never allocates and memory grows with what
// was kept: kCapacity * kWidth bytes of characters (7.7 MB), as many again at most for rows of
// several colours, and 3 bytes a row.
class History {
 public:
  static constexpr int kWidth = 77;  // the data window's columns
  static constexpr size_t kCapacity = 100'000;

  // Kind of a row: how its cells are read back when searching.
  enum class Kind : uint8_t { Text, Hex };
  using Cells = std::array<platform::Cell, kWidth>;

  History();

  // kWidth cells.
  void Push(const platform::Cell* cells, Kind kind);
  // The window was cleared: the rows kept so far are no longer above what it shows.
  void MarkCleared() { clearedAt_ = end_; }
  // Rows above what the window shows, which a window that grows may take back.
  size_t RowsAbove() const { return static_cast<size_t>(std::min<uint64_t>(size_, end_ - clearedAt_)); }
  // Takes the newest row above the window back into `cells` (kWidth of them); false when none.
  bool PopNewest(platform::Cell* cells);

  // Numbers of the oldest row kept and one past the newest.
  uint64_t First() const { return end_ - size_; }
  uint64_t End() const { return end_; }
  size_t Size() const { return size_; }
  // A row between First() and End().
  Cells Row(uint64_t number) const;
  Kind KindOf(uint64_t number) const { return rows_[Slot(number)].kind; }

 private:
  struct RowHead {
    uint8_t attr;  // of every cell, unless mixed
    bool mixed;    // the attributes are in attrs_
    Kind kind;
  };
  static size_t Slot(uint64_t number) { return static_cast<size_t>(number % kCapacity); }

  // Bytes, so that the rows come into being as they are written (and the pages with them).
  std::unique_ptr<uint8_t[]> chars_;
  std::unique_ptr<uint8_t[]> attrs_;
  std::unique_ptr<RowHead[]> rows_;
  uint64_t end_ = 0;
  size_t size_ = 0;
  uint64_t clearedAt_ = 0;
};

}  // namespace veq::ui
