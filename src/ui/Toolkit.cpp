#include "ui/Toolkit.h"

#include <algorithm>
#include <cassert>
#include <filesystem>
#include <system_error>
#include <utility>

namespace veq::ui {

namespace {

struct WindowPreset {
  bool defined;
  int x1, y1, x2, y2;
};
constexpr std::array<WindowPreset, 5> kPresets{{
    {true, 1, 1, 80, 25},
    {true, 2, 4, 78, 22},
    {false, 0, 0, 0, 0},
    {false, 0, 0, 0, 0},
    {true, 2, 15, 78, 22},
}};

constexpr uint8_t kAttrColourStartup = 0x0E;
constexpr uint8_t kAttrMonoStartup = 0x0F;

// Double-line box glyphs of CP437.
constexpr uint8_t kBoxTopLeft = 0xC9;
constexpr uint8_t kBoxTopRight = 0xBB;
constexpr uint8_t kBoxBottomLeft = 0xC8;
constexpr uint8_t kBoxBottomRight = 0xBC;
constexpr uint8_t kBoxHorizontal = 0xCD;
constexpr uint8_t kBoxVertical = 0xBA;
constexpr uint8_t kArrowDown = 0x19;

// Alt+0 is 81h, Alt+1 to Alt+9 are 78h-80h; Alt+A..F carry the letter keys' scan codes.
constexpr int HexDigitOfScan(uint8_t scan) {
  switch (scan) {
    case 0x81:
      return 0;
    case 0x1E:
      return 10;
    case 0x30:
      return 11;
    case 0x2E:
      return 12;
    case 0x20:
      return 13;
    case 0x12:
      return 14;
    case 0x21:
      return 15;
    default:
      return scan >= 0x78 && scan <= 0x80 ? scan - 0x78 + 1 : -1;
  }
}

constexpr char ToUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// '*' any run of characters, '?' exactly one; letters without regard to case.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
  size_t p = 0;
  size_t n = 0;
  size_t starP = std::string_view::npos;
  size_t starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || ToUpper(pattern[p]) == ToUpper(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// DOS lets "NAME.*" match a name without an extension, so "*.*" lists every file.
bool DosMatch(std::string_view pattern, std::string_view name) {
  if (WildcardMatch(pattern, name)) return true;
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos) {
    return WildcardMatch(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}

}  // namespace

Toolkit::Toolkit(TextScreen& screen, platform::Keyboard& keyboard, platform::Terminal& terminal,
                 platform::Waiter& waiter, platform::Clock& clock)
    : screen_(screen), keyboard_(keyboard), terminal_(terminal), waiter_(waiter), clock_(clock) {
  screen_.SetBell([this] { terminal_.Bell(); });
  // Until start-up chooses, the roles follow the terminal, so nothing is drawn black on black.
  ChooseColourSet(terminal_.HasColours());
  screen_.SetAttribute(terminal_.HasColours() ? kAttrColourStartup : kAttrMonoStartup);
}

Toolkit::~Toolkit() {
  screen_.SetBell(nullptr);
}

void Toolkit::SelectWindow(int preset) {
  if (preset < 0 || preset >= static_cast<int>(kPresets.size())) return;
  const WindowPreset& w = kPresets[static_cast<size_t>(preset)];
  if (!w.defined) return;
  screen_.SetWindow(w.x1, w.y1, w.x2, w.y2);
  preset_ = preset;
}

// The stacks are sized for what the callers push; an overflow or an unpaired pop is a caller's
// fault, caught in debug builds and kept harmless in release builds.
void Toolkit::PushWindow() {
  PushCursor();
  assert(windowDepth_ < kWindowStackSize);
  if (windowDepth_ < kWindowStackSize) windowStack_[static_cast<size_t>(windowDepth_++)] = preset_;
}

void Toolkit::PopWindow() {
  assert(windowDepth_ > 0);
  if (windowDepth_ > 0) SelectWindow(windowStack_[static_cast<size_t>(--windowDepth_)]);
  PopCursor();
}

void Toolkit::PushCursor() {
  assert(cursorDepth_ < kCursorStackSize);
  if (cursorDepth_ < kCursorStackSize) {
    cursorStack_[static_cast<size_t>(cursorDepth_++)] = {screen_.WhereX(), screen_.WhereY()};
  }
}

void Toolkit::PopCursor() {
  assert(cursorDepth_ > 0);
  if (cursorDepth_ == 0) return;
  const CursorPos& pos = cursorStack_[static_cast<size_t>(--cursorDepth_)];
  screen_.GotoXY(pos.column, pos.row);
}

void Toolkit::SaveScreen() {
  PushCursor();
  assert(screenDepth_ < kScreenStackSize);
  if (screenDepth_ < kScreenStackSize) {
    screenStack_[static_cast<size_t>(screenDepth_++)] = std::as_const(screen_).Frame().cells;
  }
}

void Toolkit::RestoreScreen() {
  assert(screenDepth_ > 0);
  if (screenDepth_ > 0) screen_.Frame().cells = screenStack_[static_cast<size_t>(--screenDepth_)];
  PopCursor();
}

void Toolkit::ChooseColourSet(bool colour) {
  if (colour) {
    roles_ = {0x1E, 0x9E, 0x1C, 0x9C, 0x70, 0x70};
  } else {
    roles_ = {0x07, 0x87, 0x0F, 0x8F, 0x70, 0x70};
  }
}

void Toolkit::SetCursor(bool shown, bool block) {
  if (!shown) {
    screen_.SetCursorShape(platform::CursorShape::Hidden);
  } else {
    screen_.SetCursorShape(block ? platform::CursorShape::Block : platform::CursorShape::Underline);
  }
}

void Toolkit::DrawBox(int x1, int y1, int x2, int y2) {
  if (!(x1 < x2 && y1 < y2 && x1 >= 1 && y1 >= 1 && x2 <= platform::kScreenColumns &&
        y2 <= platform::kScreenRows)) {
    return;
  }
  // Cells are placed without moving the cursor, so the corner at the window's bottom right
  // does not scroll the window.
  screen_.PutAt(x1, y1, kBoxTopLeft);
  screen_.PutAt(x1, y2, kBoxBottomLeft);
  for (int x = x1 + 1; x < x2; ++x) {
    screen_.PutAt(x, y1, kBoxHorizontal);
    screen_.PutAt(x, y2, kBoxHorizontal);
  }
  screen_.PutAt(x2, y1, kBoxTopRight);
  screen_.PutAt(x2, y2, kBoxBottomRight);
  for (int y = y1 + 1; y < y2; ++y) {
    screen_.PutAt(x2, y, kBoxVertical);
    screen_.PutAt(x1, y, kBoxVertical);
  }
}

bool Toolkit::PollKey(uint8_t& ch, uint8_t& scan) {
  scan = 0;
  const std::optional<platform::KeyStroke> key = keyboard_.ReadKey();
  pollReadKey_ = key.has_value();
  if (!key) return false;  // a half-typed byte waits for its second digit
  if (!key->hexEntryHeld) hexDigits_ = 0;
  if (key->ch != 0 || key->scan == 0) {
    ch = key->ch;
    return true;
  }
  if (!key->hexEntryHeld) {
    ch = platform::kKeyEsc;
    scan = key->scan;
    return true;
  }
  const int digit = HexDigitOfScan(key->scan);
  if (digit < 0) return false;
  hexByte_ = static_cast<uint8_t>(hexByte_ * 16 + digit);
  if (++hexDigits_ < 2) return false;
  ch = hexByte_;
  hexDigits_ = 0;
  return true;
}

bool Toolkit::GetKey(uint8_t& ch, uint8_t& scan) {
  scan = 0;
  const std::optional<platform::KeyStroke> key = keyboard_.ReadKey();
  if (!key) return false;
  if (key->ch == 0 && key->scan != 0) {
    ch = platform::kKeyEsc;
    scan = key->scan;
  } else {
    ch = key->ch;
  }
  return true;
}

void Toolkit::WaitKey(uint8_t& ch, uint8_t& scan) {
  while (!PollKey(ch, scan)) {
    if (stopThrown_ && Stopping()) {
      ch = platform::kKeyEsc;
      scan = 0;
      return;
    }
    // A hex digit or a dropped key was read: the next key may already be buffered in the
    // keyboard, where the waiter cannot see it, so read again before sleeping.
    if (!pollReadKey_) Idle(-1);
  }
}

bool Toolkit::EditLine(std::string& text, std::string_view allowed, int column, int row,
                       int maxLength) {
  bool insert = true;
  size_t pos = text.size();  // zero-based: position - 1
  const auto maxLen = static_cast<size_t>(std::max(maxLength, 0));
  for (;;) {
    // Placed cell by cell, so a field that reaches the window's edge never scrolls it.
    const int fieldLength = static_cast<int>(std::max(text.size(), maxLen));
    for (int i = 0; i < fieldLength; ++i) {
      const auto index = static_cast<size_t>(i);
      screen_.PutAt(column + i, row, index < text.size() ? static_cast<uint8_t>(text[index]) : ' ');
    }
    screen_.GotoXY(column + static_cast<int>(pos), row);

    uint8_t ch = 0;
    uint8_t scan = 0;
    WaitKey(ch, scan);
    if (ch == platform::kKeyEsc && scan != 0) {
      switch (scan) {
        case platform::kScanHome:
          pos = 0;
          break;
        case platform::kScanEnd:
          pos = text.size();
          break;
        case platform::kScanIns:
          insert = !insert;
          break;
        case platform::kScanLeft:
          if (pos > 0) --pos;
          break;
        case platform::kScanRight:
          if (pos < text.size()) ++pos;
          break;
        case platform::kScanDel:
          if (pos < text.size()) text.erase(pos, 1);
          break;
        case platform::kScanUp:
        case platform::kScanDown:
          return true;
        default:
          break;
      }
      continue;
    }
    if (ch == platform::kKeyEsc) return false;
    if (ch == platform::kKeyEnter) return true;
    if (ch == platform::kKeyBackspace) {
      if (pos > 0) text.erase(--pos, 1);
      continue;
    }
    const bool permitted =
        allowed.empty() || allowed.find(static_cast<char>(ch)) != std::string_view::npos;
    if (!permitted || ch < 32 || text.size() >= maxLen) continue;
    if (insert || pos >= text.size()) {
      text.insert(pos, 1, static_cast<char>(ch));
    } else {
      text[pos] = static_cast<char>(ch);
    }
    ++pos;
  }
}

void Toolkit::ShowMessage(std::string_view text) {
  text = text.substr(0, kMessageLength);
  SetCursor(false, false);
  SaveScreen();
  PushWindow();
  SelectWindow(kWholeScreen);
  screen_.GotoXY(kMessageColumn, kMessageRow);
  for (int i = 0; i < kMessageLength; ++i) screen_.PutGlyph(' ');
  screen_.GotoXY(kMessageColumn, kMessageRow);
  HighlightBlinkColour();
  // The leading bells sound; the rest is shown as it stands, so a name with CR or LF in it
  // cannot move the text off the message line.
  std::size_t bells = 0;
  while (bells < text.size() && text[bells] == '\a') ++bells;
  screen_.Write(text.substr(0, bells));
  screen_.WriteGlyphs(text.substr(bells));
  NormalColour();
  // Wake-ups come from the keyboard and from the reader threads, so the 3.9 s are kept by the
  // clock rather than by counting waits.
  const int64_t deadline = clock_.MonotonicNs() + kMessageNs;
  for (;;) {
    uint8_t ch = 0;
    uint8_t scan = 0;
    if (PollKey(ch, scan)) break;
    if (pollReadKey_) continue;
    const int64_t left = deadline - clock_.MonotonicNs();
    if (left <= 0 || Stopping()) break;
    const int64_t leftMs = (left + 999'999) / 1'000'000;
    // Not Idle: a stop ends the message here, and the caller's next wait throws.
    Present();
    waiter_.Wait(static_cast<int>(std::min<int64_t>(leftMs, kMessagePollMs)));
  }
  SetCursor(true, false);
  PopWindow();
  RestoreScreen();
}

int Toolkit::FindEntry(std::string_view pattern, int attributes, int& state, std::string& name) {
  namespace fs = std::filesystem;
  if (state == kFindFirst) {
    pattern = pattern.substr(0, kPatternLength);
    entries_.clear();
    nextEntry_ = 0;
    const size_t slash = pattern.rfind('/');
    const std::string_view namePattern =
        slash == std::string_view::npos ? pattern : pattern.substr(slash + 1);
    const fs::path dir = slash == std::string_view::npos
                             ? fs::path(".")
                             : fs::path(std::string(pattern.substr(0, slash + 1)));
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string entryName = it->path().filename().string();
      if (!(attributes & kAttrHidden) && entryName.starts_with('.')) continue;
      std::error_code typeError;
      const bool isDirectory = it->is_directory(typeError);
      const bool isFile = it->is_regular_file(typeError);
      if (isDirectory ? !(attributes & kAttrDirectory) : !isFile) continue;
      if (!DosMatch(namePattern, entryName)) continue;
      std::string shown = (isDirectory ? "[D]" : "") + entryName;
      entries_.push_back(std::move(shown));
    }
    // Sorted by the full name, then cut, so the listing is stable.
    std::sort(entries_.begin(), entries_.end());
    for (std::string& entry : entries_) entry.resize(std::min(entry.size(), kEntryNameLength));
    state = FindNextEntry(name) ? kFindNext : kFindDone;
  } else if (state == kFindNext) {
    state = FindNextEntry(name) ? kFindNext : kFindDone;
  } else {
    state = kFindInvalid;
  }
  return state;
}

bool Toolkit::FindNextEntry(std::string& name) {
  if (nextEntry_ >= entries_.size()) {
    name.clear();
    return false;
  }
  name = entries_[nextEntry_++];
  return true;
}

void Toolkit::ListFiles(std::string_view pattern) {
  screen_.ClearWindow();
  int state = kFindFirst;
  std::string name;
  int i = 0;
  while (FindEntry(pattern, 0, state, name) == kFindNext) {
    const int column = (i / kListRows) * kListColumnWidth + 2;
    ++i;
    const int row = i % kListRows == 0 ? kListRows : i % kListRows;
    screen_.GotoXY(column, row);
    screen_.WriteGlyphs(name);
    if (i == kListMaxNames) {
      screen_.WriteGlyphs("  ");
      screen_.PutGlyph(kArrowDown);
      break;
    }
  }
}

bool Toolkit::IoFailed() {
  const bool failed = ioFailed_;
  ioFailed_ = false;
  return failed;
}

void Toolkit::SetIoFailed(int error) {
  ioFailed_ = true;
  lastIoError_ = error;
}

void Toolkit::Present() {
  if (presentedOnce_ && screen_.Generation() == presentedGeneration_) return;
  terminal_.Present(std::as_const(screen_).Frame());
  presentedOnce_ = true;
  presentedGeneration_ = screen_.Generation();
  lastPresentNs_ = clock_.MonotonicNs();
}

void Toolkit::PresentIfDue() {
  if (presentedOnce_ && screen_.Generation() == presentedGeneration_) return;
  if (presentedOnce_ && clock_.MonotonicNs() - lastPresentNs_ < kPresentIntervalNs) return;
  Present();
}

void Toolkit::Idle(int timeoutMs) {
  Present();
  ThrowIfStopping();
  waiter_.Wait(timeoutMs);
  ThrowIfStopping();
}

void Toolkit::ThrowIfStopping() {
  if (stopThrown_ || !Stopping()) return;
  stopThrown_ = true;
  throw StopRequested{};
}

void Toolkit::UnwindDialogs() {
  screenDepth_ = std::min(screenDepth_, 1);
  cursorDepth_ = std::min(cursorDepth_, screenDepth_);
  windowDepth_ = 0;
}

}  // namespace veq::ui
