#pragma once

#include <cstdint>

#include "capture/PortDriver.h"
#include "platform/SerialPort.h"
#include "support/line_rig.h"
#include "support/shell_rig.h"

namespace veq::transmit::testing {

// A simulated COM1 at the defaults (9600 8N1, DTR and RTS up), with a timeline on the fake clock.
struct SimLineRig : display::testing::LineRig {
  // 1 start, 8 data and 1 stop bit at 9600 baud.
  static constexpr int64_t kCharacterNs = 1'041'667;

  shell::testing::Timeline timeline{ui.clock};

  SimLineRig() : LineRig(kSimLine) { comm.ResetCommParams(); }

  // RTS/CTS handshaking selected as the setup's third RTS state leaves it: RTS low.
  void SelectHandshake() {
    transmitSettings.ModemControlBits = capture::kMcrDtr;
    transmitSettings.RtsCtsMode = true;
    comm.ReprogramPorts();
  }
  // The transmitter stays busy for one character time after each byte.
  void TransmitterTakesACharacterTime() {
    sim.OnSend([this](uint8_t) {
      sim.SetLineStatus(platform::kLsrThre);
      timeline.At(ui.clock.MonotonicNs() + kCharacterNs,
                  [this] { sim.SetLineStatus(platform::kLsrThre | platform::kLsrTemt); });
    });
  }
  int64_t Now() const { return ui.clock.MonotonicNs(); }
};

}  // namespace veq::transmit::testing
