#pragma once

namespace veq::strings {

// Continuous transmission of the current string, given its turn by every polling loop pass that
// took no event.
class ContinuousTransmission {
 public:
  virtual ~ContinuousTransmission() = default;
  // True when the string was sent in this call.
  virtual bool ContinuousStep() = 0;
};

// While continuous transmission is not built in: always off.
class NoContinuousTransmission final : public ContinuousTransmission {
 public:
  bool ContinuousStep() override { return false; }
};

}  // namespace veq::strings
