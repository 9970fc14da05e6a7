#pragma once

#include <cstdint>

#include "platform/Terminal.h"

namespace veq::platform {

// A terminal that keeps the last frame presented, counts presents and bells.
class SimTerminal : public Terminal {
 public:
  explicit SimTerminal(bool hasColours = true) : hasColours_(hasColours) {}

  void Present(const Frame& frame) override;
  void Bell() override { ++bells_; }
  bool HasColours() const override { return hasColours_; }
  int Rows() const override { return rows_; }

  void SetHasColours(bool hasColours) { hasColours_ = hasColours; }
  // The window size as a resize would change it.
  void SetRows(int rows) { rows_ = rows; }
  const Frame& LastFrame() const { return lastFrame_; }
  int PresentCount() const { return presents_; }
  int BellCount() const { return bells_; }

 private:
  bool hasColours_;
  int rows_ = kScreenRows;
  Frame lastFrame_;
  int presents_ = 0;
  int bells_ = 0;
};

}  // namespace veq::platform
