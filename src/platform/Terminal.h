#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace veq::platform {

constexpr int kScreenColumns = 80;
// The height the layout is drawn for unless the terminal has another, and the least it takes:
// the columns stay, the data window takes the rows the terminal has.
constexpr int kScreenRows = 25;
constexpr int kMinScreenRows = 24;

// One text-mode cell: a CP437 code and an attribute (bits 0-3 foreground, 4-6 background,
// bit 7 blink).
struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

enum class CursorShape { Hidden, Underline, Block };

// The video memory and the cursor, as the terminal should show them: kScreenColumns cells a row.
struct Frame {
  Frame() = default;
  explicit Frame(int height)
      : rows(height), cells(static_cast<size_t>(kScreenColumns * height)) {}

  int rows = kScreenRows;
  std::vector<Cell> cells = std::vector<Cell>(kScreenColumns * kScreenRows);
  int cursorColumn = 1;  // 1-based, whole screen
  int cursorRow = 1;
  CursorShape cursor = CursorShape::Underline;
  bool operator==(const Frame&) const = default;

  Cell& At(int column, int row) { return cells[(row - 1) * kScreenColumns + (column - 1)]; }
  const Cell& At(int column, int row) const {
    return cells[(row - 1) * kScreenColumns + (column - 1)];
  }
};

class Terminal {
 public:
  virtual ~Terminal() = default;
  // Brings the terminal in line with the frame, sending only what changed since the last call.
  virtual void Present(const Frame& frame) = 0;
  // Rings the terminal's bell.
  virtual void Bell() = 0;
  // True when the terminal has colours.
  virtual bool HasColours() const = 0;
  // The rows the terminal had when last looked at (a present, a resize).
  virtual int Rows() const = 0;
};

}  // namespace veq::platform
