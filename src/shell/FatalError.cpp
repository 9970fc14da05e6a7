/*
 * Turns whatever ended the program into a run-time error code and a screen of text.
 * RunTimeCodeForErrno maps a failed file or device call to a code, RunTimeCodeFor and
 * RunTimeReason read the code and the words out of a caught exception, and FormatFatalScreen lays
 * code and address out through Writer into the caller's buffer. No state is kept between calls.
 */
#include "shell/FatalError.h"

#include <cerrno>
#include <new>
#include <system_error>

namespace veq::shell {
namespace {

struct KnownError {
  int code;
  std::string_view text;
};

// A code listed here gets the short screen with its text. Codes such as 200, 216 and 217 are not
// listed and get the long screen with the contact lines, so adding an entry also drops those lines
// for its code.
constexpr KnownError kKnownErrors[] = {
    {100, "Disk read error"},         {101, "Disk write error"},
    {150, "Disk is write protected"}, {152, "Drive is not ready"},
    {158, "Sector not found"},        {159, "Printer out of paper"},
    {202, "Stack overflow error"},    {203, "Heap overflow error - Not enough memory installed"},
};

constexpr std::string_view kContactLines[] = {
    "VEQ serial line analyzer for Linux",
    "Open an issue in the VEQ project's tracker and give:",
    "- the lines below: version, address and error code,",
    "- the command line and the devices used (tty, pty or demo),",
    "- what the screen showed and the last key pressed,",
    "- the output of 'uname -a' and the terminal's name ($TERM),",
    "- VEQ.LOG, if the file log was on.",
    "A core file or a gdb backtrace helps most.",
};

// Appends to a fixed buffer; silently stops at its end, as a failed screen write would.
class Writer {
 public:
  Writer(char* out, std::size_t capacity) : out_(out), capacity_(capacity) {}
  Writer& Text(std::string_view text) {
    for (char c : text) {
      if (length_ < capacity_) out_[length_++] = c;
    }
    return *this;
  }
  Writer& Line(std::string_view text = {}) { return Text(text).Text("\r\n"); }
  // Digits come out lowest first and are written in reverse: -203 stores 3, 0, 2 and prints -203.
  // Negating as unsigned keeps the smallest int from overflowing.
  Writer& Decimal(int value) {
    char digits[12];
    int n = 0;
    unsigned v = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    if (value < 0) Text("-");
    while (n > 0) Text(std::string_view(&digits[--n], 1));
    return *this;
  }
  // The high nibble goes first and leading zeros stay: 0x002B gives 002B.
  Writer& Hex16(uint16_t value) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) {
      Text(std::string_view(&kDigits[(value >> shift) & 0xF], 1));
    }
    return *this;
  }
  std::size_t Length() const { return length_; }

 private:
  char* out_;
  std::size_t capacity_;
  std::size_t length_ = 0;
};

// An address of 0x00401A2B is shown as 0040:1A2B.
void VersionBlock(Writer& w, uint32_t address) {
  w.Text("VEQ version: ").Line(kVersionText);
  w.Text("Address:     ").Hex16(static_cast<uint16_t>(address >> 16)).Text(":");
  w.Hex16(static_cast<uint16_t>(address & 0xFFFF)).Line();
}

}  // namespace

// The direction counts only for errors without a case of their own: EACCES gives 101 when writing
// and 100 when reading, while EROFS gives 150 either way.
int RunTimeCodeForErrno(int error, bool writing) {
  switch (error) {
    case EROFS:
      return kErrorWriteProtected;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return kErrorDriveNotReady;
    case ENOMEM:
      return kErrorHeapOverflow;
    default:
      return writing ? kErrorDiskWrite : kErrorDiskRead;
  }
}

// failure must hold an exception, because rethrowing a null pointer is undefined.
int RunTimeCodeFor(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const RunTimeError& e) {
    return e.Code();
  } catch (const std::bad_alloc&) {
    return kErrorHeapOverflow;
  } catch (const std::system_error& e) {
    // A thread that cannot be started lacks memory for its stack or is over the process limit.
    const std::error_code code = e.code();
    if (code == std::errc::resource_unavailable_try_again || code == std::errc::not_enough_memory) {
      return kErrorHeapOverflow;
    }
    return kErrorUnhandledException;
  } catch (...) {
    return kErrorUnhandledException;
  }
}

// bad_alloc is caught ahead of its base std::exception and so gets fixed words instead of what().
// A RunTimeError arrives in the second handler with its own reason.
std::string RunTimeReason(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

// No terminating zero is added, so the caller must go by the returned length.
std::size_t FormatFatalScreen(char* out, std::size_t capacity, int code, uint32_t address) {
  Writer w(out, capacity);
  std::string_view known;
  for (const KnownError& e : kKnownErrors) {
    if (e.code == code) known = e.text;
  }
  if (!known.empty()) {
    VersionBlock(w, address);
    w.Text("Error code:  ").Decimal(code).Text(" --- ").Line(known);
  } else {
    w.Line();
    w.Line("A problem has been discovered which VEQ cannot handle");
    w.Line("Please send the information below to:");
    for (std::string_view contact : kContactLines) w.Text("  ").Line(contact);
    w.Line();
    w.Line("Thank you.");
    w.Line();
    w.Line();
    VersionBlock(w, address);
    w.Text("Error code:  ").Decimal(code).Line();
  }
  w.Line();
  w.Line(" Reboot the computer before attempting to use it again");
  return w.Length();
}

}  // namespace veq::shell
