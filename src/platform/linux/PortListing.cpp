/*
 * Builds the serial device list in stages. ListSerialDevices walks udev's tty devices, ReadUdevTty
 * copies what udev says of each into plain strings, and RecordOf turns that copy into a record or
 * rejects it. Lock holder, latency timer and, where udev gave none, a by-id link are filled in
 * afterwards from the node path. RecordOf, LockHolders and UucpLockPid work only on the data
 * passed in, so they run without hardware. A lookup that finds nothing leaves its field empty,
 * which FormatSerialDevice prints as a dash or leaves out.
 */
#include "platform/linux/PortListing.h"

#include <dirent.h>
#include <libudev.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/linux/UsbTiming.h"

namespace veq::platform {

namespace {

// The closing slash matters: the folder serves both as a prefix to match links and as the front
// part of a joined path.
constexpr std::string_view kByIdFolder = "/dev/serial/by-id/";

std::string Printable(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Compared as unsigned, so bytes from 0x80 up, as in UTF-8 names, pass through; as a signed
    // char they would be negative and become "?".
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return out;
}

std::string OrDash(const std::string& text) {
  return text.empty() ? "-" : Printable(text);
}

std::string Attribute(const std::map<std::string, std::string>& sysattrs, const std::string& name) {
  const auto found = sysattrs.find(name);
  return found == sysattrs.end() ? std::string() : found->second;
}

// Leading and trailing white space of a sysfs value or a lock file.
std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // Text of white space only ends here; substr would throw on a start of npos.
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Alive(int pid) {
  // Signal 0 delivers nothing and only checks that the process exists. EPERM means it does exist
  // but belongs to another user.
  return kill(pid, 0) == 0 || errno == EPERM;
}

std::string UserOf(int pid) {
  std::string name(Trimmed(ReadSmallFile("/proc/" + std::to_string(pid) + "/comm")));
  // The process may have ended since the lock was read, and then its name is gone: "pid 1234"
  // instead of "picocom (pid 1234)".
  if (name.empty())
    name = "pid " + std::to_string(pid);
  else
    name += " (pid " + std::to_string(pid) + ")";
  return Printable(name);
}

// Who holds the node's lock: an advisory lock on it (flock, as VEQ and most serial programs
// take), else a UUCP lock file naming a live process.
std::string LockUser(const std::string& node) {
  struct stat info {};
  if (stat(node.c_str(), &info) == 0) {
    // /proc/locks identifies a file by its inode and the filesystem it lies on, hence st_dev and
    // not st_rdev, which is the number of the tty itself.
    const std::vector<int> holders = LockHolders(ReadSmallFile("/proc/locks"), major(info.st_dev),
                                                 minor(info.st_dev), info.st_ino);
    if (!holders.empty()) return UserOf(holders.front());
  }
  const std::string base = node.substr(node.rfind('/') + 1);
  for (const char* folder : {"/run/lock/", "/var/lock/"}) {
    const auto pid = UucpLockPid(ReadSmallFile(folder + ("LCK.." + base)));
    // A lock file can outlive the program that wrote it, so a pid that no longer runs does not
    // count as a user.
    if (pid && Alive(*pid)) return UserOf(*pid);
  }
  return {};
}

// A by-id link to the node where udev has no record of its links (no udev daemon).
std::string ByIdLinkTo(const std::string& node) {
  std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(std::string(kByIdFolder).c_str()), closedir);
  if (!folder) return {};
  std::vector<std::string> links;
  while (const dirent* entry = readdir(folder.get())) {
    const std::string link = std::string(kByIdFolder) + entry->d_name;
    char target[PATH_MAX];
    // realpath follows the link to its end, so node must be the real device path to match. A
    // dangling link gives null and is passed over.
    if (entry->d_name[0] != '.' && realpath(link.c_str(), target) != nullptr && node == target) {
      links.push_back(link);
    }
  }
  // readdir promises no order; sorting picks the same link each time when several lead to the
  // node.
  std::sort(links.begin(), links.end());
  return links.empty() ? std::string() : links.front();
}

std::string Text(const char* value) {
  return value != nullptr ? std::string(value) : std::string();
}

UdevTty ReadUdevTty(udev_device* device) {
  UdevTty tty;
  tty.devpath = Text(udev_device_get_devpath(device));
  tty.devnode = Text(udev_device_get_devnode(device));
  for (udev_list_entry* link = udev_device_get_devlinks_list_entry(device); link != nullptr;
       link = udev_list_entry_get_next(link)) {
    tty.links.push_back(Text(udev_list_entry_get_name(link)));
  }
  for (const std::string_view name : kTtySysattrs) {
    const std::string key(name);
    // An attribute the device lacks stays out of the map, and Attribute later reads it as "".
    if (const char* value = udev_device_get_sysattr_value(device, key.c_str())) {
      tty.sysattrs[key] = std::string(Trimmed(value));
    }
  }
  // Goes from the nearest parent up to the root, the order RecordOf relies on. A parent is owned
  // by its child device, so it is not released here.
  for (udev_device* parent = udev_device_get_parent(device); parent != nullptr;
       parent = udev_device_get_parent(parent)) {
    UdevDevice above;
    above.subsystem = Text(udev_device_get_subsystem(parent));
    above.devtype = Text(udev_device_get_devtype(parent));
    above.driver = Text(udev_device_get_driver(parent));
    if (above.subsystem == "usb" && above.devtype == "usb_device") {
      for (const std::string_view name : kUsbSysattrs) {
        const std::string key(name);
        if (const char* value = udev_device_get_sysattr_value(parent, key.c_str())) {
          above.sysattrs[key] = std::string(Trimmed(value));
        }
      }
    }
    tty.parents.push_back(std::move(above));
  }
  return tty;
}

}  // namespace

std::optional<SerialDeviceRecord> RecordOf(const UdevTty& tty) {
  // Virtual terminals, the console and pseudo-terminals have no hardware above them.
  if (tty.devpath.starts_with("/devices/virtual/") || tty.parents.empty() || tty.devnode.empty()) {
    return std::nullopt;
  }
  // A serial port the kernel set up without finding a UART (type 0, "unknown").
  if (Attribute(tty.sysattrs, "type") == "0") return std::nullopt;
  SerialDeviceRecord record;
  record.node = tty.devnode;
  for (const std::string& link : tty.links) {
    if (link.starts_with(kByIdFolder)) {
      record.byId = link;
      break;
    }
  }
  record.console = Attribute(tty.sysattrs, "console") == "Y";
  // Nearest first, so the first driver found wins. The first usb_device is the adapter itself; the
  // hubs above it are usb_devices too, and record.usb keeps them from overwriting its names.
  for (const UdevDevice& parent : tty.parents) {
    // The serial core's own port and controller devices (kernel 6.5 on) name no hardware.
    if (record.driver.empty() && parent.subsystem != "serial-base") record.driver = parent.driver;
    if (!record.usb && parent.subsystem == "usb" && parent.devtype == "usb_device") {
      record.usb = true;
      record.vendorId = Attribute(parent.sysattrs, "idVendor");
      record.productId = Attribute(parent.sysattrs, "idProduct");
      record.manufacturer = Attribute(parent.sysattrs, "manufacturer");
      record.product = Attribute(parent.sysattrs, "product");
      record.serial = Attribute(parent.sysattrs, "serial");
    }
  }
  return record;
}

std::string FormatSerialDevice(const SerialDeviceRecord& record) {
  // The first three columns are present on every line. What follows has no placeholder: a port
  // that is not USB goes straight from the driver to "in use by". A tab inside a device's text
  // becomes "?", so it cannot shift the columns.
  std::string line =
      OrDash(record.byId) + '\t' + OrDash(record.node) + '\t' + OrDash(record.driver);
  if (record.usb) {
    line += '\t' + OrDash(record.vendorId) + ':' + OrDash(record.productId) + '\t' +
            OrDash(record.manufacturer) + '\t' + OrDash(record.product) + '\t' +
            OrDash(record.serial);
  }
  if (!record.user.empty()) line += "\tin use by " + Printable(record.user);
  if (record.console) line += "\tsystem console";
  if (record.latencyTimerMs) line += '\t' + StampResolutionText(*record.latencyTimerMs);
  return line;
}

std::vector<int> LockHolders(std::string_view procLocks, unsigned fsMajor, unsigned fsMinor,
                             uint64_t inode) {
  std::vector<int> holders;
  std::istringstream lines{std::string(procLocks)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;) fields.push_back(word);
    // "1: FLOCK  ADVISORY  WRITE 1234 00:05:97 0 EOF"; a waiter's line has "->" after the
    // number and holds nothing.
    if (fields.size() < 6 || fields[1] == "->") continue;
    const std::string& where = fields[5];
    const auto first = where.find(':');
    const auto second = where.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    unsigned major = 0;
    unsigned minor = 0;
    uint64_t node = 0;
    int pid = 0;
    const char* text = where.data();
    // Major and minor are hexadecimal, the inode decimal: "fd:01:97" reads as 253, 1 and 97. A
    // line with a number that does not parse is skipped.
    if (std::from_chars(text, text + first, major, 16).ec != std::errc{} ||
        std::from_chars(text + first + 1, text + second, minor, 16).ec != std::errc{} ||
        std::from_chars(text + second + 1, text + where.size(), node).ec != std::errc{} ||
        std::from_chars(fields[4].data(), fields[4].data() + fields[4].size(), pid).ec !=
            std::errc{}) {
      continue;
    }
    // Some locks belong to no single process and are listed with pid -1; there is nobody to name
    // for those.
    if (major == fsMajor && minor == fsMinor && node == inode && pid > 0) holders.push_back(pid);
  }
  return holders;
}

std::optional<int> UucpLockPid(std::string_view content) {
  const std::string_view text = Trimmed(content);
  int pid = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  // The digits must fill the whole trimmed text: "      1234" with a newline gives 1234, while
  // "1234 x" does not count as text. Text is tried first, so a file holding just the four
  // characters "1234" is pid 1234 and not a binary int.
  if (!text.empty() && error == std::errc{} && end == text.data() + text.size()) {
    return pid > 0 ? std::optional<int>(pid) : std::nullopt;
  }
  // The old binary form: the pid as a native int.
  if (content.size() == sizeof(int)) {
    // Copied from the untrimmed content, since a byte of the pid may look like white space: on a
    // little-endian machine 2061 is 0D 08 00 00, and trimming would take the 0D for a carriage
    // return.
    std::memcpy(&pid, content.data(), sizeof pid);
    if (pid > 0) return pid;
  }
  return std::nullopt;
}

std::vector<SerialDeviceRecord> ListSerialDevices() {
  std::vector<SerialDeviceRecord> records;
  std::unique_ptr<udev, udev* (*)(udev*)> context(udev_new(), udev_unref);
  // If udev cannot be reached or the scan fails, the list is simply empty; the caller is not told
  // why.
  if (!context) return records;
  std::unique_ptr<udev_enumerate, udev_enumerate* (*)(udev_enumerate*)> scan(
      udev_enumerate_new(context.get()), udev_enumerate_unref);
  if (!scan || udev_enumerate_add_match_subsystem(scan.get(), "tty") < 0 ||
      udev_enumerate_scan_devices(scan.get()) < 0) {
    return records;
  }
  for (udev_list_entry* entry = udev_enumerate_get_list_entry(scan.get()); entry != nullptr;
       entry = udev_list_entry_get_next(entry)) {
    std::unique_ptr<udev_device, udev_device* (*)(udev_device*)> device(
        udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)),
        udev_device_unref);
    if (!device) continue;
    // ReadUdevTty copies every string, so the record stays valid once the device handle is
    // released at the end of the round.
    auto record = RecordOf(ReadUdevTty(device.get()));
    if (!record) continue;
    // This and the two lookups below read files for each device, so they run only for those
    // RecordOf kept.
    if (record->byId.empty()) record->byId = ByIdLinkTo(record->node);
    record->user = LockUser(record->node);
    record->latencyTimerMs = TunedLatencyTimerMs(record->node);
    records.push_back(std::move(*record));
  }
  // Plain string order: /dev/ttyUSB10 comes before /dev/ttyUSB2.
  std::sort(
      records.begin(), records.end(),
      [](const SerialDeviceRecord& a, const SerialDeviceRecord& b) { return a.node < b.node; });
  return records;
}

}  // namespace veq::platform
