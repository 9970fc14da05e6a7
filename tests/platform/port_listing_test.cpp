/*
 * Recorded device data goes in as hand-built UdevTty values, and the tests check what comes out at
 * each stage of listing serial ports. RecordOf turns one UdevTty into a record or into nothing,
 * and FormatSerialDevice turns a record into one tab-separated line, so most tests build a device,
 * convert it and compare text. LockHolders and UucpLockPid are fed literal lock data and checked
 * on their own. Only the last test asks the running machine, so it checks rules that hold for
 * whatever list comes back, even an empty one.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "platform/linux/PortListing.h"

namespace veq::platform {
namespace {

// As udev and sysfs describe them on real machines.
UdevTty FtdiAdapter() {
  UdevTty tty;
  tty.devpath = "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0";
  tty.devnode = "/dev/ttyUSB0";
  // The by-path link comes first on purpose: the expected line shows the by-id one, so taking the
  // first link would fail.
  tty.links = {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0",
               "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"};
  // Parents run from the nearest outwards. The driver in the expected line, ftdi_sio, is that of
  // the near entries, while the ids and strings come from the usb_device further up, whose own
  // driver is plain "usb".
  tty.parents = {
      {"usb-serial", "", "ftdi_sio", {}},
      {"usb", "usb_interface", "ftdi_sio", {}},
      {"usb",
       "usb_device",
       "usb",
       {{"idVendor", "0403"},
        {"idProduct", "6001"},
        {"manufacturer", "FTDI"},
        {"product", "FT232R USB UART"},
        {"serial", "A50285BI"}}},
      {"pci", "", "xhci_hcd", {}},
  };
  return tty;
}

UdevTty AcmModem() {
  UdevTty tty;
  tty.devpath = "/devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/tty/ttyACM0";
  tty.devnode = "/dev/ttyACM0";
  tty.parents = {
      {"usb", "usb_interface", "cdc_acm", {}},
      // A product string with a control character in it, as cheap devices send.
      {"usb",
       "usb_device",
       "usb",
       {{"idVendor", "2341"}, {"idProduct", "0043"}, {"product", "Uno\x1b[2J"}}},
  };
  return tty;
}

// The two serial-base parents stand between the port and its hardware. The expected driver is
// "serial" from the pnp entry, so "port" and "ctrl" have to be passed over.
UdevTty Uart(const char* name, const char* type, const char* console) {
  UdevTty tty;
  tty.devpath = std::string("/devices/pnp0/00:00/00:00:0/00:00:0.0/tty/") + name;
  tty.devnode = std::string("/dev/") + name;
  tty.sysattrs = {{"type", type}, {"console", console}};
  tty.parents = {
      {"serial-base", "", "port", {}}, {"serial-base", "", "ctrl", {}}, {"pnp", "", "serial", {}}};
  return tty;
}

TEST(PortListing, OneLinePerDeviceFromRecordedUdevData) {
  struct Case {
    const char* what;
    UdevTty tty;
    const char* line;
  } cases[] = {
      {"a USB adapter with its by-id link", FtdiAdapter(),
       "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\t/dev/ttyUSB0\tftdi_sio\t"
       "0403:6001\tFTDI\tFT232R USB UART\tA50285BI"},
      {"a USB modem without links, manufacturer or serial", AcmModem(),
       "-\t/dev/ttyACM0\tcdc_acm\t2341:0043\t-\tUno?[2J\t-"},
      {"a UART the kernel found, which is the console", Uart("ttyS0", "4", "Y"),
       "-\t/dev/ttyS0\tserial\tsystem console"},
      {"a UART on a machine with no serial core devices",
       [] {
         UdevTty tty = Uart("ttyS1", "4", "N");
         tty.parents = {{"platform", "", "serial8250", {}}};
         return tty;
       }(),
       "-\t/dev/ttyS1\tserial8250"},
  };
  for (const Case& c : cases) {
    // ASSERT rather than EXPECT, because the next line dereferences the optional.
    const auto record = RecordOf(c.tty);
    ASSERT_TRUE(record.has_value()) << c.what;
    EXPECT_EQ(FormatSerialDevice(*record), c.line) << c.what;
  }
}

TEST(PortListing, DevicesWithoutHardwareAreLeftOut) {
  UdevTty virtualTerminal;
  virtualTerminal.devpath = "/devices/virtual/tty/tty1";
  virtualTerminal.devnode = "/dev/tty1";
  EXPECT_FALSE(RecordOf(virtualTerminal).has_value());
  // The ttyS ports the kernel sets up whether or not a UART answers: type 0, unknown.
  EXPECT_FALSE(RecordOf(Uart("ttyS3", "0", "N")).has_value());
  // FtdiAdapter gives a record as it stands, so the cleared devnode alone must account for the
  // refusal.
  UdevTty noNode = FtdiAdapter();
  noNode.devnode.clear();
  EXPECT_FALSE(RecordOf(noNode).has_value());
}

TEST(PortListing, WhoHoldsTheLock) {
  SerialDeviceRecord record = *RecordOf(FtdiAdapter());
  record.user = "picocom (pid 4242)";
  // Cutting from the last tab leaves just the final field, which keeps this check independent of
  // the adapter's other columns.
  EXPECT_EQ(FormatSerialDevice(record).substr(FormatSerialDevice(record).rfind('\t')),
            "\tin use by picocom (pid 4242)");

  // /proc/locks as the kernel writes it: the filesystem's major and minor in hex, the inode in
  // decimal; a waiter ("->") holds nothing.
  const std::string locks =
      "1: FLOCK  ADVISORY  WRITE 4242 00:05:97 0 EOF\n"
      "1: -> FLOCK  ADVISORY  WRITE 4343 00:05:97 0 EOF\n"
      "2: POSIX  ADVISORY  READ 99 fd:01:1234 0 EOF\n"
      "3: OFDLCK ADVISORY  WRITE -1 00:05:98 0 EOF\n"
      "garbage\n";
  // 00:05:97 reads as major 0, minor 5, inode 97. Process 4343 names the same file but is a
  // waiter, so 4242 stands alone.
  EXPECT_EQ(LockHolders(locks, 0, 5, 97), std::vector<int>{4242});
  // The fd in the table is hex for major 253, and 1234 stays decimal.
  EXPECT_EQ(LockHolders(locks, 0xfd, 1, 1234), std::vector<int>{99});
  // The entry for inode 98 matches, but its pid is -1, which names no process, so the result is
  // empty.
  EXPECT_TRUE(LockHolders(locks, 0, 5, 98).empty());
  EXPECT_TRUE(LockHolders(locks, 0, 6, 97).empty());

  EXPECT_EQ(UucpLockPid("      1234\n"), 1234);
  int binary = 5678;
  // The same pid as the raw bytes of an int in the machine's own byte order, instead of padded
  // decimal text.
  EXPECT_EQ(UucpLockPid(std::string(reinterpret_cast<const char*>(&binary), sizeof binary)), 5678);
  for (const char* wrong : {"", "0", "-7", "12ab\n", "\n"})
    EXPECT_FALSE(UucpLockPid(wrong)) << wrong;
}

TEST(PortListing, AUsbAdaptersStampResolutionEndsItsLine) {
  SerialDeviceRecord record;
  record.node = "/dev/ttyUSB0";
  record.driver = "ftdi_sio";
  record.latencyTimerMs = 1;
  EXPECT_EQ(FormatSerialDevice(record),
            "-\t/dev/ttyUSB0\tftdi_sio\tstamps +-1 ms: USB latency timer");
}

TEST(PortListing, TheMachinesDevicesAreListedWithTheirNodes) {
  // Whatever this machine has: each record names a node, and none is a virtual terminal.
  for (const SerialDeviceRecord& record : ListSerialDevices()) {
    EXPECT_TRUE(record.node.starts_with("/dev/")) << record.node;
    // "/dev/tty" is eight characters long, so index 8 is the first one after it: '1' in /dev/tty1
    // is rejected, 'S' in /dev/ttyS0 passes.
    EXPECT_FALSE(record.node.starts_with("/dev/tty") && std::isdigit(record.node[8]))
        << record.node;
  }
}

}  // namespace
}  // namespace veq::platform
