/*
 * Lays a scrollable view of kept rows over the live data window and searches it. Rows carry one
 * running number: the history's rows from First() up, then the live window's, ending before
 * Last(). TakeKey changes top_ or the match and then has Compose build the view from RowCells,
 * while Refresh redraws as data arrives. Since top_ is a row number and not a distance, the view
 * stands still while rows are added, and only the count in the indicator grows.
 */
#include "shell/Review.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/Keyboard.h"

namespace veq::shell {
namespace {

using platform::Cell;

constexpr int kIndicatorColumn = 46;
constexpr int kIndicatorWidth = 24;
constexpr int kHintColumn = 3;
constexpr std::string_view kHint = "Keys not sent  / find  End: live";
constexpr std::string_view kNotFound = "Not found";
// Where a HEX row keeps its 16 entries (two cells and a space each, from cell 1) and its text
// (from cell 60), counted from the data window's first column.
constexpr int kHexEntries = 16;
// Entry k sits in cells 1 + 3k and 2 + 3k, its character in cell 60 + k; entry 15 is in cells 46
// and 47 and in cell 75.
constexpr int kHexFirstEntry = 1;
constexpr int kHexFirstText = 60;

int HexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// Tries the input as hex and falls back to the text as typed at the first piece that is not a pair
// standing alone. "41 42 0D" gives three bytes, while "4142" and "41 4" are text. A two-letter
// word such as "be" counts as the byte BE.
SearchPattern ParseSearch(std::string_view typed) {
  SearchPattern pattern;
  std::string bytes;
  size_t i = 0;
  bool hex = !typed.empty();
  while (hex && i < typed.size()) {
    if (typed[i] == ' ') {
      ++i;
      continue;
    }
    const int high = i + 1 < typed.size() ? HexDigit(static_cast<uint8_t>(typed[i])) : -1;
    const int low = high >= 0 ? HexDigit(static_cast<uint8_t>(typed[i + 1])) : -1;
    const bool ends = i + 2 == typed.size() || (i + 2 < typed.size() && typed[i + 2] == ' ');
    if (low < 0 || !ends) {
      hex = false;
      break;
    }
    bytes.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  pattern.hex = hex && !bytes.empty();
  pattern.bytes = pattern.hex ? bytes : std::string(typed);
  return pattern;
}

// Reads entries up to the first blank one or the end of the row. The result's index is the entry
// number, which MatchAt needs for highlighting, so an error mark takes a slot as -1 instead of
// being dropped. ^M is 4D less 40, giving 0D.
std::vector<int> HexRowBytes(std::span<const Cell> row) {
  std::vector<int> bytes;
  for (int k = 0; k < kHexEntries; ++k) {
    const auto at = static_cast<size_t>(kHexFirstEntry + 3 * k);
    if (at + 1 >= row.size()) break;
    const uint8_t a = row[at].ch;
    const uint8_t b = row[at + 1].ch;
    if (a == ' ' && b == ' ') break;
    const int high = HexDigit(a);
    const int low = HexDigit(b);
    if (high >= 0 && low >= 0) {
      bytes.push_back(high * 16 + low);
    } else if (a == '^' && b >= 0x40 && b < 0x60) {
      bytes.push_back(b - 0x40);
    } else {
      bytes.push_back(-1);  // BK, PE, OE, FE: the byte is not known
    }
  }
  return bytes;
}

int Review::Height() const {
  return ui::DataBottomRow(toolkit_.Screen()) - ui::kDataTopRow + 1;
}

uint64_t Review::First() const {
  return toolkit_.Screen().KeptRows().First();
}

uint64_t Review::Last() const {
  return toolkit_.Screen().KeptRows().End() + static_cast<uint64_t>(Height());
}

// number must lie from First() up to, but not including, Last(). The number End() is the live
// window's top row; cell 0 there is screen column 2.
ui::History::Cells Review::RowCells(uint64_t number) const {
  const ui::TextScreen& screen = toolkit_.Screen();
  const ui::History& history = screen.KeptRows();
  if (number < history.End()) return history.Row(number);
  const int row = ui::kDataTopRow + static_cast<int>(number - history.End());
  ui::History::Cells cells;
  std::copy_n(&screen.Frame().At(2, row), cells.size(), cells.begin());
  return cells;
}

bool Review::IsHexRow(uint64_t number) const {
  const ui::History& history = toolkit_.Screen().KeptRows();
  const ui::History::Kind kind =
      number < history.End() ? history.KindOf(number) : toolkit_.Screen().HistoryKind();
  return kind == ui::History::Kind::Hex;
}

bool Review::TakeKey(uint8_t ch, uint8_t scan) {
  const bool extended = ch == platform::kKeyEsc && scan != 0;
  const int height = Height();
  if (!active_) {
    if (!extended || (scan != platform::kScanPgUp && scan != platform::kScanPgDn &&
                      scan != platform::kScanUp && scan != platform::kScanDown)) {
      return false;
    }
    // The key that enters also moves: Enter puts top_ at the live window, and the switch below
    // then takes PgUp one height back.
    Enter();
  }
  // Signed, so a step above row 0 goes negative and MoveTo can clamp it instead of wrapping.
  const auto top = static_cast<int64_t>(top_);
  if (extended) {
    switch (scan) {
      case platform::kScanPgUp:
        MoveTo(top - height);
        break;
      case platform::kScanPgDn:
        MoveTo(top + height);
        break;
      case platform::kScanUp:
        MoveTo(top - 1);
        break;
      case platform::kScanDown:
        MoveTo(top + 1);
        break;
      case platform::kScanHome:
        MoveTo(static_cast<int64_t>(First()));
        break;
      case platform::kScanEnd:
        Leave();
        return true;
      default:
        Leave();
        return false;
    }
  } else if (ch == platform::kKeyEsc) {
    Leave();
    return true;
  } else if (ch == '/') {
    Search();
  } else if ((ch == 'n' || ch == 'N') && !pattern_.bytes.empty()) {
    // n goes to older rows, N to newer ones. The search goes on one row past the current hit, as
    // MatchAt would give the same hit for its row again; without a hit it goes on from the top of
    // the view.
    const bool back = ch == 'n';
    const uint64_t at = match_ ? match_->row : top_;
    std::optional<Match> found;
    if (back ? at > First() : at + 1 < Last()) found = Find(back ? at - 1 : at + 1, back);
    if (found) {
      Show(*found);
    } else {
      toolkit_.ShowMessage(kNotFound);
    }
  }
  // Any other key is not sent: the hint on row 24 says so.
  Compose();
  DrawIndicator();
  return true;
}

void Review::Enter() {
  active_ = true;
  // The view begins as a copy of the live window. pattern_ is kept, so n repeats the last search
  // even after leaving and coming back.
  top_ = toolkit_.Screen().KeptRows().End();
  match_.reset();
  DrawHint();
}

void Review::PutText(int column, int row, std::string_view text, bool highlight) {
  ui::TextScreen& screen = toolkit_.Screen();
  const uint8_t callerAttr = screen.Attribute();
  toolkit_.PushWindow();
  toolkit_.SelectWindow(ui::kWholeScreen);
  highlight ? toolkit_.HighlightColour() : toolkit_.NormalColour();
  screen.GotoXY(column, row);
  screen.WriteGlyphs(text);
  toolkit_.PopWindow();
  screen.SetAttribute(callerAttr);
}

void Review::DrawHint() {
  shownBack_ = UINT64_MAX;
  PutText(kHintColumn, ui::StatusRow(toolkit_.Screen()), kHint, false);
}

void Review::RedrawHint() {
  if (active_) DrawHint();
}

// Does nothing outside review. The settings are drawn last, because the blanks written here wipe
// out what shares those rows.
void Review::Leave() {
  if (!active_) return;
  active_ = false;
  match_.reset();
  toolkit_.Screen().ClearView();
  PutText(kIndicatorColumn, 2, std::string(kIndicatorWidth, ' '), false);
  PutText(kHintColumn, ui::StatusRow(toolkit_.Screen()), std::string(kHint.size(), ' '), false);
  if (restoreStatus_) restoreStatus_();
}

// At the upper limit End() the view shows just the live window. Keeping top_ at or below End()
// also keeps the unsigned subtraction in DrawIndicator from wrapping.
void Review::MoveTo(int64_t top) {
  const auto end = static_cast<int64_t>(toolkit_.Screen().KeptRows().End());
  top_ = static_cast<uint64_t>(std::clamp(top, static_cast<int64_t>(First()), end));
}

void Review::Refresh() {
  if (!active_) return;
  const ui::TextScreen& screen = toolkit_.Screen();
  const uint64_t end = screen.KeptRows().End();
  // The history forgets its oldest rows when full: the view moves on with its first.
  if (top_ < First()) top_ = First();
  // With a height of 20 and End() at 500, a top of 480 shows history only and 481 takes in the
  // first live row. Live cells can change in place, so the screen's generation is compared too.
  const bool liveInView = top_ + static_cast<uint64_t>(Height()) > end;
  if (top_ != composedTop_ || (liveInView && screen.Generation() != composedGeneration_)) {
    Compose();
  }
  DrawIndicator();
}

void Review::Compose() {
  if (!active_) return;
  ui::TextScreen& screen = toolkit_.Screen();
  const int height = Height();
  constexpr int kWidth = ui::History::kWidth;
  std::vector<Cell> rows(static_cast<size_t>(height * kWidth), Cell{' ', toolkit_.NormalAttr()});
  const uint64_t last = Last();
  for (int i = 0; i < height; ++i) {
    const uint64_t number = top_ + static_cast<uint64_t>(i);
    if (number >= last) break;
    const ui::History::Cells cells = RowCells(number);
    std::copy(cells.begin(), cells.end(), rows.begin() + i * kWidth);
  }
  if (match_) {
    // A hex match can run over several rows, some of them outside the view; those cells are
    // skipped, as their index would fall outside rows.
    for (const auto& [row, cell] : match_->cells) {
      if (row < top_ || row >= top_ + static_cast<uint64_t>(height)) continue;
      rows[static_cast<size_t>(static_cast<int>(row - top_) * kWidth + cell)].attr =
          toolkit_.InverseAttr();
    }
  }
  screen.SetView(std::move(rows));
  composedTop_ = top_;
  composedGeneration_ = screen.Generation();
}

void Review::DrawIndicator() {
  if (!active_) return;
  const uint64_t back = toolkit_.Screen().KeptRows().End() - top_;
  if (back == shownBack_) return;
  shownBack_ = back;
  // With End() at 500 and top_ at 480 this reads REVIEW 20 rows back. Padding to the fixed width
  // wipes the rest of a longer earlier text.
  std::string text = "REVIEW " + std::to_string(back) + " rows back";
  text.resize(kIndicatorWidth, ' ');
  PutText(kIndicatorColumn, 2, text, true);
}

void Review::Search() {
  ui::TextScreen& screen = toolkit_.Screen();
  const int row = ui::StatusRow(screen);
  const std::string blank(ui::kPromptWidth, ' ');
  PutText(ui::kPromptColumn, row, blank, false);
  PutText(ui::kPromptColumn, row, "/", false);
  std::string typed;
  const uint8_t callerAttr = screen.Attribute();
  toolkit_.PushWindow();
  toolkit_.SelectWindow(ui::kWholeScreen);
  toolkit_.NormalColour();
  const bool entered =
      toolkit_.EditLine(typed, "", ui::kPromptColumn + 1, row, ui::kPromptWidth - 2);
  toolkit_.PopWindow();
  screen.SetAttribute(callerAttr);
  PutText(ui::kPromptColumn, row, blank, false);
  if (restoreStatus_) restoreStatus_();
  DrawHint();
  if (!entered || typed.empty()) return;
  pattern_ = ParseSearch(typed);
  // Starts at the lowest visible row and goes back, so the newest hit in view comes first. A top
  // of 480 and a height of 20 start at row 499.
  const uint64_t bottom = std::min(top_ + static_cast<uint64_t>(Height()), Last()) - 1;
  if (const std::optional<Match> found = Find(bottom, true)) {
    Show(*found);
  } else {
    // The highlight goes but pattern_ stays, so n and N go on with the new pattern.
    match_.reset();
    toolkit_.ShowMessage(kNotFound);
  }
}

std::optional<Review::Match> Review::Find(uint64_t from, bool back) const {
  const uint64_t first = First();
  const uint64_t last = Last();
  for (uint64_t row = from; row >= first && row < last; back ? --row : ++row) {
    if (std::optional<Match> match = MatchAt(row)) return match;
    if (back && row == 0) break;
  }
  return std::nullopt;
}

std::optional<Review::Match> Review::MatchAt(uint64_t row) const {
  const std::string& wanted = pattern_.bytes;
  if (wanted.empty()) return std::nullopt;
  if (!pattern_.hex) {
    const ui::History::Cells cells = RowCells(row);
    std::string text(cells.size(), ' ');
    std::transform(cells.begin(), cells.end(), text.begin(),
                   [](const Cell& c) { return static_cast<char>(c.ch); });
    const size_t at = text.find(wanted);
    if (at == std::string::npos) return std::nullopt;
    Match match{row, {}};
    for (size_t i = 0; i < wanted.size(); ++i) match.cells.emplace_back(row, static_cast<int>(at + i));
    return match;
  }
  if (!IsHexRow(row)) return std::nullopt;
  // The row's bytes and those of the HEX rows after it, as far as a match starting here reaches.
  struct Byte {
    int value;
    uint64_t row;
    int entry;
  };
  std::vector<Byte> bytes;
  const std::vector<int> own = HexRowBytes(RowCells(row));
  const size_t starts = own.size();
  // Only the tail of a match may lie in later rows: with 16 own bytes and a pattern of 3, 18 bytes
  // are enough. A row of another kind or an empty one ends the run.
  for (uint64_t next = row; next < Last() && bytes.size() < starts + wanted.size() - 1; ++next) {
    if (next != row && !IsHexRow(next)) break;
    const std::vector<int> values = next == row ? own : HexRowBytes(RowCells(next));
    if (next != row && values.empty()) break;
    for (size_t k = 0; k < values.size(); ++k) bytes.push_back({values[k], next, static_cast<int>(k)});
  }
  for (size_t start = 0; start < starts && start + wanted.size() <= bytes.size(); ++start) {
    bool same = true;
    for (size_t i = 0; i < wanted.size() && same; ++i) {
      same = bytes[start + i].value == static_cast<uint8_t>(wanted[i]);
    }
    if (!same) continue;
    Match match{row, {}};
    for (size_t i = 0; i < wanted.size(); ++i) {
      const Byte& b = bytes[start + i];
      // Entry 5 lights up cells 16 and 17 and its character in cell 65.
      match.cells.emplace_back(b.row, kHexFirstEntry + 3 * b.entry);
      match.cells.emplace_back(b.row, kHexFirstEntry + 3 * b.entry + 1);
      match.cells.emplace_back(b.row, kHexFirstText + b.entry);
    }
    return match;
  }
  return std::nullopt;
}

// Aims to put the hit in the middle: row 300 with a height of 20 gives a top of 290. Near either
// end MoveTo clamps, and the row is still in view. Drawing is left to the Compose at the end of
// TakeKey.
void Review::Show(const Match& match) {
  match_ = match;
  MoveTo(static_cast<int64_t>(match.row) - Height() / 2);
}

}  // namespace veq::shell
