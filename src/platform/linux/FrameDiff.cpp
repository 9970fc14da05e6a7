#include "platform/linux/FrameDiff.h"

#include <algorithm>

namespace veq::platform {

void DiffFrames(const Frame& before, const Frame& after, std::vector<CellRun>& runs,
                int bridgeCells) {
  runs.clear();
  // A frame of another height is all new; Present draws it whole after a resize.
  const int rows = std::min(before.rows, after.rows);
  for (int row = 1; row <= rows; ++row) {
    int runStart = 0;     // first column of the open run, 0 when none is open
    int lastChanged = 0;  // last changed column inside the open run
    for (int column = 1; column <= kScreenColumns; ++column) {
      if (before.At(column, row) == after.At(column, row)) continue;
      if (runStart != 0 && column - lastChanged - 1 > bridgeCells) {
        runs.push_back({row, runStart, lastChanged - runStart + 1});
        runStart = 0;
      }
      if (runStart == 0) runStart = column;
      lastChanged = column;
    }
    if (runStart != 0) runs.push_back({row, runStart, lastChanged - runStart + 1});
  }
}

void FullFrameRuns(const Frame& frame, std::vector<CellRun>& runs) {
  runs.clear();
  for (int row = 1; row <= frame.rows; ++row) runs.push_back({row, 1, kScreenColumns});
}

}  // namespace veq::platform
