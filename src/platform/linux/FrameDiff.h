#pragma once

#include <vector>

#include "platform/Terminal.h"

namespace veq::platform {

// A stretch of cells of one row to send to the terminal: cells column .. column + length - 1
// (1-based) of the new frame.
struct CellRun {
  int row = 1;
  int column = 1;
  int length = 0;
  bool operator==(const CellRun&) const = default;
};

// Unchanged cells between two changed ones that are sent along rather than skipped: a cursor
// move costs about as many bytes as this many cells, so closing short gaps sends less.
constexpr int kDiffBridgeCells = 4;

// The runs that turn `before` into `after`: every changed cell lies in exactly one run, runs do
// not overlap and come in screen order. Only cells matter; the cursor is not compared. `runs` is
// cleared and refilled so that its storage is reused between frames.
void DiffFrames(const Frame& before, const Frame& after, std::vector<CellRun>& runs,
                int bridgeCells = kDiffBridgeCells);

// Every cell of the frame as one run per row, for a full redraw.
void FullFrameRuns(const Frame& frame, std::vector<CellRun>& runs);

}  // namespace veq::platform
