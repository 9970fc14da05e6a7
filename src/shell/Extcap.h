#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Result.h"
#include "shell/CommandLine.h"

namespace veq::shell {

// Wireshark runs VEQ as an extcap: it asks for the interfaces, their link types and their
// settings, then starts a capture that writes pcap records into a fifo until Wireshark closes the
// fifo or stops VEQ with a signal.
//
// The interfaces: one per serial device of this machine (as veq --list finds them), the demo
// line, and three to set up: a device, both directions of a Y cable on two devices, and a tap in
// front of a device.
constexpr std::string_view kExtcapDevice = "veq-device";
constexpr std::string_view kExtcapYCable = "veq-ycable";
constexpr std::string_view kExtcapTap = "veq-tap";
constexpr std::string_view kExtcapDemo = "veq-demo";
// The interface of a listed device is this prefix and the device's path.
constexpr std::string_view kExtcapDevicePrefix = "veq:";

struct ExtcapCall {
  bool interfaces = false;  // --extcap-interfaces
  bool dlts = false;        // --extcap-dlts
  bool config = false;      // --extcap-config
  bool capture = false;     // --capture
  std::string interface;    // --extcap-interface
  std::string fifo;         // --fifo
  // The interface's settings, as --extcap-config offers them.
  std::string device;   // --device
  std::string device2;  // --device2
  std::string baud;     // --baud
  std::string line;     // --line
  std::string gap;      // --gap
};

// Whether Wireshark is calling: an argument of the extcap interface is there.
bool IsExtcapCall(const std::vector<std::string>& args);
// Options Wireshark adds that VEQ does not use (--extcap-version, --extcap-capture-filter, the
// control pipes) are taken and left alone.
platform::Result<ExtcapCall> ParseExtcapCall(const std::vector<std::string>& args);

// The answers, one line each, as the extcap interface lays them out. devices are the paths of
// the serial devices of this machine.
std::string ExtcapInterfaces(const std::vector<std::string>& devices);
platform::Result<std::string> ExtcapDlts(const ExtcapCall& call);
platform::Result<std::string> ExtcapConfig(const ExtcapCall& call);

// The run that a capture call asks for: the ports of the interface, the settings, no terminal,
// the pcap records into the fifo.
platform::Result<CommandLine> ExtcapCommandLine(const ExtcapCall& call,
                                                const DeviceProbe& isCharDevice);

}  // namespace veq::shell
