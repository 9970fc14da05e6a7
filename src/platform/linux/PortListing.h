#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veq::platform {

// One serial device of the machine as `veq --list` prints it, gathered without opening it.
struct SerialDeviceRecord {
  std::string byId;  // a /dev/serial/by-id/ link to the node; "" when there is none
  std::string node;  // /dev/ttyUSB0
  std::string driver;
  bool usb = false;
  std::string vendorId;  // four hex digits
  std::string productId;
  std::string manufacturer;
  std::string product;
  std::string serial;
  std::string user;  // who holds its lock ("picocom (pid 1234)"); "" when not known to be in use
  bool console = false;               // the kernel writes its console there
  std::optional<int> latencyTimerMs;  // a USB adapter's, as it stands while the analyzer holds it
  bool operator==(const SerialDeviceRecord&) const = default;
};

// What udev and sysfs tell of one tty device and the devices above it, nearest first: the
// input of RecordOf, recorded in tests.
struct UdevDevice {
  std::string subsystem;
  std::string devtype;  // "usb_device", "usb_interface", ...
  std::string driver;
  std::map<std::string, std::string> sysattrs;  // only those asked for: type, idVendor, ...
};
struct UdevTty {
  std::string devpath;             // /devices/pci0000:00/.../ttyUSB0/tty/ttyUSB0
  std::string devnode;             // /dev/ttyUSB0
  std::vector<std::string> links;  // udev's links to the node (DEVLINKS)
  std::map<std::string, std::string> sysattrs;
  std::vector<UdevDevice> parents;
};

// The sysfs attributes RecordOf reads, of the tty itself and of a USB device above it.
inline constexpr std::string_view kTtySysattrs[] = {"type", "console"};
inline constexpr std::string_view kUsbSysattrs[] = {"idVendor", "idProduct", "manufacturer",
                                                    "product", "serial"};

// The record of a tty worth listing; nothing for a virtual terminal, a pseudo-terminal, or a
// serial port the kernel found no UART behind (the ttyS* of most machines).
std::optional<SerialDeviceRecord> RecordOf(const UdevTty& tty);

// One line: the by-id path (or "-"), the node, the driver, then for a USB device vendor:product,
// manufacturer, product and serial number, then "in use by ...", "system console" and the
// resolution of the stamps a latency timer gives where they apply, separated by tabs. Texts
// from the device are made printable (control characters become "?").
std::string FormatSerialDevice(const SerialDeviceRecord& record);

// The pids that hold a lock on the file with this inode on the filesystem major:minor, from the
// text of /proc/locks.
std::vector<int> LockHolders(std::string_view procLocks, unsigned fsMajor, unsigned fsMinor,
                             uint64_t inode);
// The pid in a UUCP lock file (LCK..ttyUSB0): ten ASCII digits, or a binary int of old.
std::optional<int> UucpLockPid(std::string_view content);

// Every serial device of the machine, by node name. Reads udev, sysfs, /proc and /run/lock
// only: no device is opened.
std::vector<SerialDeviceRecord> ListSerialDevices();

}  // namespace veq::platform
