#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"
#include "ui/TextScreen.h"

namespace veq::ui {

// Directory-search attribute bits.
constexpr int kAttrHidden = 0x02;
constexpr int kAttrDirectory = 0x10;

// FindEntry states.
constexpr int kFindFirst = 0;
constexpr int kFindNext = 1;
constexpr int kFindDone = 2;
constexpr int kFindInvalid = -1;

// The directory search and the file lister of the dialogs that ask for a file name, and the
// pending-failure flag of file operations.
class FileLister {
 public:
  static constexpr size_t kPatternLength = 80;
  static constexpr size_t kEntryNameLength = 15;
  static constexpr int kListRows = 19;  // fewer in a shorter window
  static constexpr int kListColumns = 5;
  static constexpr int kListColumnWidth = 15;

  FileLister(TextScreen& screen, platform::Files& files) : screen_(screen), files_(files) {}

  // A first/next search of the names matching the pattern (a directory part before the last
  // '/'); directories ("[D]" before the name) only with kAttrDirectory, names beginning with a
  // dot only with kAttrHidden. Returns the new state.
  int FindEntry(std::string_view pattern, int attributes, int& state, std::string& name);
  // Up to 95 names in five columns of 19 (of the window's height, when it has fewer rows) in the
  // current window, then an arrow.
  void ListFiles(std::string_view pattern);
  // True when a file operation failed since the last call; clears it.
  bool IoFailed();
  void SetIoFailed(int error = 0);
  int LastIoError() const { return lastIoError_; }

 private:
  bool FindNextEntry(std::string& name);

  TextScreen& screen_;
  platform::Files& files_;
  std::vector<std::string> entries_;  // the private search area: matches, sorted
  size_t nextEntry_ = 0;
  bool ioFailed_ = false;
  int lastIoError_ = 0;
};

}  // namespace veq::ui
