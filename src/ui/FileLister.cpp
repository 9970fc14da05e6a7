/*
 * Searches a directory by pattern and shows the matches in columns. The first call of a search
 * collects, sorts and trims all matches, and later calls hand them out one by one. The caller's
 * state value steers this, but the matches belong to the object, so a new search, ListFiles
 * included, ends the one in progress. A separate flag records failed file operations until it is
 * asked for.
 */
#include "ui/FileLister.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/Cp437.h"

namespace veq::ui {

namespace {

constexpr uint8_t kArrowDown = 0x19;

}  // namespace

int FileLister::FindEntry(std::string_view pattern, int attributes, int& state, std::string& name) {
  if (state == kFindFirst) {
    // The cut comes before the split, so an overlong pattern loses the end of its name part.
    pattern = pattern.substr(0, kPatternLength);
    entries_.clear();
    nextEntry_ = 0;
    // "a/b*.x" splits into directory "a/" and name pattern "b*.x"; without a slash the directory
    // is empty.
    const size_t slash = pattern.rfind('/');
    const std::string_view namePattern =
        slash == std::string_view::npos ? pattern : pattern.substr(slash + 1);
    const std::string_view directory =
        slash == std::string_view::npos ? std::string_view() : pattern.substr(0, slash + 1);
    // A directory that cannot be read lists nothing, as one without matches.
    if (auto found = files_.List(directory, namePattern)) {
      for (platform::DirEntry& entry : *found) {
        if (!(attributes & kAttrHidden) && entry.name.starts_with('.')) continue;
        switch (entry.kind) {
          case platform::EntryKind::Regular:
            entries_.push_back(std::move(entry.name));
            break;
          case platform::EntryKind::Directory:
            // The prefix is added before sorting, so it takes part in the order and counts towards
            // the length limit.
            if (attributes & kAttrDirectory) entries_.push_back("[D]" + entry.name);
            break;
          case platform::EntryKind::Missing:
          case platform::EntryKind::Other:
            break;  // devices, pipes and dangling links are no files to open
        }
      }
    }
    // Sorted by the full name, then shown as the screen spells it and cut, so the listing is
    // stable and a name's letters are whole.
    std::sort(entries_.begin(), entries_.end());
    // Conversion comes before the cut so that the limit counts screen characters, one byte each,
    // and not UTF-8 bytes.
    for (std::string& entry : entries_) {
      entry = platform::Utf8ToCp437(entry);
      entry.resize(std::min(entry.size(), kEntryNameLength));
    }
    state = FindNextEntry(name) ? kFindNext : kFindDone;
  } else if (state == kFindNext) {
    state = FindNextEntry(name) ? kFindNext : kFindDone;
  } else {
    // A call after kFindDone ends here too, leaving name as it was; a new search needs kFindFirst.
    state = kFindInvalid;
  }
  return state;
}

bool FileLister::FindNextEntry(std::string& name) {
  if (nextEntry_ >= entries_.size()) {
    name.clear();
    return false;
  }
  name = entries_[nextEntry_++];
  return true;
}

void FileLister::ListFiles(std::string_view pattern) {
  screen_.ClearWindow();
  int state = kFindFirst;
  std::string name;
  const int rows = std::min(kListRows, screen_.WindowHeight());
  int i = 0;
  while (FindEntry(pattern, 0, state, name) == kFindNext) {
    // Names fill a column from top to bottom. With 19 rows, the name at i = 19 goes to column 1 *
    // 15 + 2 = 17; i is then 20, and 20 % 19 gives row 1. A remainder of 0 means the last row.
    const int column = (i / rows) * kListColumnWidth + 2;
    ++i;
    const int row = i % rows == 0 ? rows : i % rows;
    screen_.GotoXY(column, row);
    screen_.WriteGlyphs(name);
    if (i == rows * kListColumns) {
      screen_.WriteGlyphs("  ");
      screen_.PutGlyph(kArrowDown);
      break;
    }
  }
}

// Reading clears the flag, so a failure is reported once; the error number stays for LastIoError.
bool FileLister::IoFailed() {
  const bool failed = ioFailed_;
  ioFailed_ = false;
  return failed;
}

void FileLister::SetIoFailed(int error) {
  ioFailed_ = true;
  lastIoError_ = error;
}

}  // namespace veq::ui
