/*
 * Checks the side of VEQ that Wireshark calls as an extcap program. IsExtcapCall tells such a call
 * from an ordinary command line, and ParseExtcapCall turns its arguments into an ExtcapCall. From
 * that come either the texts that describe the link type and the settings, or, through
 * ExtcapCommandLine, a normal CommandLine for a headless run. The interface name decides which
 * devices are needed and which ports they go to.
 */
#include "shell/Extcap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veq::shell {
namespace {

// Reports a parse failure without stopping the test and then hands back an empty call, so callers
// may use the result without checking it.
ExtcapCall Call(const std::vector<std::string>& args) {
  auto call = ParseExtcapCall(args);
  EXPECT_TRUE(call) << call.error();
  return call ? *call : ExtcapCall{};
}

TEST(Extcap, WiresharksCallsAreToldApartAndParsed) {
  // Both programs know --capture, so that option alone decides nothing. It is the options
  // beginning with --extcap that mark the call as Wireshark's.
  EXPECT_TRUE(IsExtcapCall({"--extcap-interfaces"}));
  EXPECT_TRUE(IsExtcapCall({"--capture", "--extcap-interface", "veq-demo", "--fifo", "f"}));
  // VEQ's own --capture FILE is not Wireshark's.
  EXPECT_FALSE(IsExtcapCall({"--capture", "cap.csv", "pty"}));

  // Values are accepted in both forms within one call. The capture filter, the version and --debug
  // must be tolerated, because an unknown option is an error and would end the capture.
  const ExtcapCall capture =
      Call({"--capture", "--extcap-interface=veq-ycable", "--fifo", "/tmp/f", "--device", "/dev/a",
            "--device2=/dev/b", "--baud", "19200", "--line", "8E1", "--gap", "2.5",
            "--extcap-capture-filter", "x", "--extcap-version=4.0", "--debug"});
  EXPECT_TRUE(capture.capture);
  EXPECT_EQ(capture.interface, "veq-ycable");
  EXPECT_EQ(capture.fifo, "/tmp/f");
  EXPECT_EQ(capture.device, "/dev/a");
  EXPECT_EQ(capture.device2, "/dev/b");
  // Rate, line and gap stay text at this stage and are converted only when the command line is
  // built.
  EXPECT_EQ(capture.baud, "19200");
  EXPECT_EQ(capture.line, "8E1");
  EXPECT_EQ(capture.gap, "2.5");
  EXPECT_TRUE(Call({"--extcap-interfaces", "--extcap-version=4.0"}).interfaces);

  struct Error {
    std::vector<std::string> args;
    std::string message;
  } errors[] = {
      {{"--extcap-interface"}, "--extcap-interface needs a value"},
      {{"--extcap-dlts=1"}, "--extcap-dlts takes no value"},
      {{"--extcap-config", "--colour"}, "unknown option --colour"},
  };
  for (const Error& e : errors) {
    auto call = ParseExtcapCall(e.args);
    ASSERT_FALSE(call) << e.message;
    EXPECT_EQ(call.error(), e.message);
  }
}

TEST(Extcap, TheInterfacesTheirLinkTypeAndTheirSettings) {
  const std::string interfaces = ExtcapInterfaces({"/dev/serial/by-id/usb-FTDI-if00"});
  EXPECT_TRUE(interfaces.starts_with("extcap {version=4.05}{display=VEQ serial line analyzer}"));
  // A detected device is listed under its path with "veq:" in front, next to the four fixed
  // interfaces. Each line is searched for separately, so their order is not tested.
  for (const char* line :
       {"interface {value=veq:/dev/serial/by-id/usb-FTDI-if00}{display=VEQ: "
        "/dev/serial/by-id/usb-FTDI-if00}\n",
        "interface {value=veq-device}{display=VEQ: a device}\n",
        "interface {value=veq-ycable}{display=VEQ: both directions, Y cable on two devices}\n",
        "interface {value=veq-tap}{display=VEQ: tap between an application and a device}\n",
        "interface {value=veq-demo}{display=VEQ: demo line}\n"}) {
    EXPECT_NE(interfaces.find(line), std::string::npos) << line;
  }

  ExtcapCall call;
  call.interface = "veq-tap";
  EXPECT_EQ(ExtcapDlts(call).value(), "dlt {number=250}{name=RTAC_SERIAL}{display=RTAC serial}\n");
  const std::string tap = ExtcapConfig(call).value();
  // Arguments are numbered without gaps, so the number of --baud depends on the interface. It is 1
  // for the tap, after --device, and 0 where no device is asked for, and the value lines must
  // repeat the same number to belong to it.
  EXPECT_TRUE(tap.starts_with("arg {number=0}{call=--device}{display=Device}{type=string}"));
  EXPECT_EQ(tap.find("--device2"), std::string::npos);
  EXPECT_NE(tap.find("arg {number=1}{call=--baud}{display=Bit rate}{type=selector}"),
            std::string::npos);
  EXPECT_NE(tap.find("value {arg=1}{value=9600}{display=9600}{default=true}\n"), std::string::npos);
  EXPECT_NE(tap.find("value {arg=1}{value=115200}{display=115200}\n"), std::string::npos);
  EXPECT_NE(tap.find("{call=--line}"), std::string::npos);
  EXPECT_NE(tap.find("{call=--gap}"), std::string::npos);
  call.interface = "veq-ycable";
  EXPECT_NE(ExtcapConfig(call).value().find("arg {number=1}{call=--device2}"), std::string::npos);
  // A listed device and the demo line need no device.
  for (const char* interface : {"veq:/dev/ttyUSB0", "veq-demo"}) {
    call.interface = interface;
    EXPECT_TRUE(ExtcapConfig(call).value().starts_with("arg {number=0}{call=--baud}"));
  }
  // The prefix "veq:" without a path behind it names no device and is refused like a foreign
  // interface.
  for (const char* unknown : {"eth0", "veq:", ""}) {
    call.interface = unknown;
    EXPECT_FALSE(ExtcapDlts(call)) << unknown;
    EXPECT_FALSE(ExtcapConfig(call)) << unknown;
  }
}

TEST(Extcap, ACaptureIsAHeadlessRunIntoTheFifo) {
  struct Case {
    std::vector<std::string> args;
    std::string com1, com2;
  } cases[] = {
      {{"--extcap-interface", "veq-device", "--device", "/dev/pts/4"}, "/dev/pts/4", ""},
      {{"--extcap-interface", "veq:/dev/ttyUSB0"}, "/dev/ttyUSB0", ""},
      {{"--extcap-interface", "veq-tap", "--device", "/dev/ttyUSB0"}, "/dev/ttyUSB0", "tap"},
      {{"--extcap-interface", "veq-ycable", "--device", "/dev/a", "--device2", "/dev/b"},
       "/dev/a",
       "/dev/b"},
      {{"--extcap-interface", "veq-demo"}, "demo", "demo"},
  };
  // The options common to all cases are put around those of the case, so the interface does not
  // have to come first.
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--capture", "--fifo", "/tmp/wireshark_fifo"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--baud", "19200", "--line", "7E1"});
    // For the tap, --device goes to COM1 and COM2 becomes "tap". The Y cable takes one device for
    // each port, and the demo line fills both.
    auto line = ExtcapCommandLine(Call(args), {});
    ASSERT_TRUE(line) << c.com1 << ": " << line.error();
    EXPECT_TRUE(line->headless);
    EXPECT_EQ(line->pcap, "/tmp/wireshark_fifo");
    EXPECT_EQ(line->com1, c.com1);
    EXPECT_EQ(line->com2, c.com2);
    // The texts must end up as the same codes that the lookup functions give, so 19200 is passed
    // on as a table code and not as a number.
    EXPECT_EQ(line->baudCode, BaudCodeOf("19200"));
    EXPECT_EQ(line->line, LineCodesOf("7E1"));
    EXPECT_FALSE(line->gap);
  }

  struct Error {
    std::vector<std::string> args;
    std::string message;
  } errors[] = {
      {{"--capture", "--extcap-interface", "veq-device", "--device", "/dev/a"},
       "--capture needs --fifo"},
      {{"--capture", "--fifo", "f", "--extcap-interface", "veq-device"},
       "veq-device: give --device"},
      {{"--capture", "--fifo", "f", "--extcap-interface", "veq-ycable", "--device", "/dev/a"},
       "veq-ycable: give --device2"},
      {{"--capture", "--fifo", "f", "--extcap-interface", "veq-demo", "--baud", "123"},
       "--baud 123: the rate is one of 110, 150, 300, 600, 1200, 2400, 4800, 9600, 10470, 14400, "
       "19200, 38400, 57600, 115200"},
      {{"--capture", "--fifo", "f"}, "--extcap-interface is missing"},
  };
  for (const Error& e : errors) {
    // These calls all get through ParseExtcapCall and fail only here, where the options are judged
    // together. A rate of 123 is the clearest case: it is stored as text without complaint and
    // refused once its code is looked up.
    auto line = ExtcapCommandLine(Call(e.args), {});
    ASSERT_FALSE(line) << e.message;
    EXPECT_EQ(line.error(), e.message);
  }
}

}  // namespace
}  // namespace veq::shell
