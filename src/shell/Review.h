#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/History.h"
#include "ui/Toolkit.h"

namespace veq::shell {

// A search typed after '/': hex bytes ("41 42 0D", matched across the ends of HEX lines) or
// text (matched within a row's cells).
struct SearchPattern {
  bool hex = false;
  std::string bytes;  // CP437 text, or the bytes
};
// Pairs of hex digits between spaces make a hex search; anything else is text.
SearchPattern ParseSearch(std::string_view typed);

// The bytes a HEX row stands for, as its entries show them (two digits, or ^ and a letter for
// a control code); an error mark stands for no byte and matches nothing (-1).
std::vector<int> HexRowBytes(std::span<const platform::Cell> row);

// Review on the main screen: the data window shows the history (and the live window under it,
// as its newest rows) from a place that stays put while data arrives underneath, with row 2
// saying how far back, and a search. Rows are numbered as the history numbers them; the live
// window's rows follow its newest.
class Review {
 public:
  // restoreStatus draws the status rows again as the settings stand, after review wrote on them.
  Review(ui::Toolkit& toolkit, std::function<void()> restoreStatus)
      : toolkit_(toolkit), restoreStatus_(std::move(restoreStatus)) {}

  bool Active() const { return active_; }
  // A key on the main screen. Outside review PgUp, PgDn, Up and Down enter it; in review every
  // key is taken but the extended keys review has no use for, which leave it first and are
  // left to the caller (false).
  bool TakeKey(uint8_t ch, uint8_t scan);
  // Back to the live window.
  void Leave();
  // Called from the main loop: follows the history under the view and keeps row 2 up to date.
  void Refresh();
  // The hint again, while review is on, after row 24 was drawn over it.
  void RedrawHint();

  // For tests: the number of the view's first row.
  uint64_t Top() const { return top_; }

 private:
  struct Match {
    uint64_t row = 0;
    std::vector<std::pair<uint64_t, int>> cells;  // (row, cell index) to highlight
  };
  int Height() const;
  uint64_t First() const;
  uint64_t Last() const;  // one past the newest row
  // A row of the history or of the live window.
  ui::History::Cells RowCells(uint64_t number) const;
  bool IsHexRow(uint64_t number) const;
  void Enter();
  // Glyphs at a whole-screen place, the caller's window and colour given back.
  void PutText(int column, int row, std::string_view text, bool highlight);
  // The row 24 hint, and row 2 drawn anew at the next DrawIndicator.
  void DrawHint();
  void MoveTo(int64_t top);
  void Compose();
  void DrawIndicator();
  void Search();
  // From `from` towards older rows (or newer ones with !back), from itself on.
  std::optional<Match> Find(uint64_t from, bool back) const;
  std::optional<Match> MatchAt(uint64_t row) const;
  void Show(const Match& match);

  ui::Toolkit& toolkit_;
  std::function<void()> restoreStatus_;
  bool active_ = false;
  uint64_t top_ = 0;
  uint64_t composedTop_ = 0;
  uint64_t composedGeneration_ = 0;
  uint64_t shownBack_ = UINT64_MAX;
  SearchPattern pattern_;
  std::optional<Match> match_;
};

}  // namespace veq::shell
