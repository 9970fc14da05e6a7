/*
 * Reads and writes a tty's termios2 with the TCGETS2 and TCSETS2 ioctls, so that a line can run at
 * whole rates that have no B code. Changes are made by fetching the settings the kernel holds,
 * replacing the fields in question and putting the whole struct back, which leaves unrelated flags
 * alone. Saving and restoring pass through an opaque byte array, so no kernel type reaches the
 * callers.
 */
#include "platform/linux/LinuxTermios2.h"

// Only the kernel's own headers here: glibc's <termios.h> declares a different struct termios.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace veq::platform {

// SaveTermios2 copies sizeof(termios2) bytes into the opaque array, so a platform with a larger
// struct must fail to build here rather than overrun it.
static_assert(sizeof(termios2) <= sizeof(SavedTermios2::bytes));

namespace {

struct StandardRate {
  double rate;
  uint32_t code;
};
constexpr StandardRate kStandardRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

int GetTermios2(int fd, termios2& tio) {
  // A signal only repeats the ioctl; any other errno goes to the caller.
  while (ioctl(fd, TCGETS2, &tio) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int SetTermios2(int fd, const termios2& tio) {
  while (ioctl(fd, TCSETS2, &tio) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

int SaveTermios2(int fd, SavedTermios2& saved) {
  termios2 tio{};
  if (const int error = GetTermios2(fd, tio)) return error;
  std::memcpy(saved.bytes.data(), &tio, sizeof tio);
  return 0;
}

int RestoreTermios2(int fd, const SavedTermios2& saved) {
  termios2 tio{};
  std::memcpy(&tio, saved.bytes.data(), sizeof tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  return SetTermios2(fd, tio);
}

uint32_t StandardRateCode(double rate) {
  // 9600.4 rounds to 9600 and finds B9600; 10472.7 rounds to 10473, finds nothing and gives 0.
  const double whole = std::round(rate);
  for (const StandardRate& s : kStandardRates) {
    if (s.rate == whole) return s.code;
  }
  return 0;
}

uint32_t NearestStandardRateCode(double rate) {
  const StandardRate* best = &kStandardRates[0];
  for (const StandardRate& s : kStandardRates) {
    // Strictly nearer, so a tie keeps the earlier, slower rate: 62.5 is 12.5 from both 50 and 75
    // and gives B50.
    if (std::abs(s.rate - rate) < std::abs(best->rate - rate)) best = &s;
  }
  return best->code;
}

uint32_t Termios2ControlFlags(uint32_t found, const LineParams& params) {
  tcflag_t cflag = found;
  // The new bits are ORed in below, so every old one must go first: a CMSPAR left over would turn
  // even parity into space. CBAUD << IBSHIFT is the input rate's half.
  cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT) | CSIZE | PARENB | PARODD | CMSPAR |
                                  CSTOPB);
  // The same code in both halves. A standard rate by its own code, which stty and every other
  // program reads; any other as BOTHER, with the rates in c_ispeed and c_ospeed.
  const uint32_t standard = StandardRateCode(params.bitRate);
  const tcflag_t speed = standard != 0 ? standard : BOTHER;
  cflag |= speed | (speed << IBSHIFT);
  switch (params.dataBits) {
    case 5:
      cflag |= CS5;
      break;
    case 6:
      cflag |= CS6;
      break;
    case 7:
      cflag |= CS7;
      break;
    default:
      cflag |= CS8;
      break;
  }
  switch (params.parity) {
    case Parity::None:
      break;
    case Parity::Even:
      cflag |= PARENB;
      break;
    case Parity::Odd:
      cflag |= PARENB | PARODD;
      break;
    case Parity::Mark:
      // CMSPAR makes the parity bit constant, and PARODD then picks its value: set for mark, clear
      // for space.
      cflag |= PARENB | PARODD | CMSPAR;
      break;
    case Parity::Space:
      cflag |= PARENB | CMSPAR;
      break;
  }
  if (params.stopBits == 2) cflag |= CSTOPB;
  return cflag;
}

int ApplyTermios2LineParams(int fd, const LineParams& params) {
  // Written as a negation so that NaN, for which every comparison is false, is refused too and
  // never reaches lround.
  if (!(params.bitRate >= 1)) return EINVAL;
  termios2 tio{};
  if (const int error = GetTermios2(fd, tio)) return error;
  tio.c_cflag = Termios2ControlFlags(tio.c_cflag, params);
  // 115200 / 11 is 10472.7: the nearest whole rate.
  const auto rate = static_cast<speed_t>(std::lround(params.bitRate));
  tio.c_ispeed = rate;
  tio.c_ospeed = rate;
  return SetTermios2(fd, tio);
}

int ReadTermios2Rates(int fd, Termios2Rates& rates) {
  termios2 tio{};
  if (const int error = GetTermios2(fd, tio)) return error;
  rates.input = tio.c_ispeed;
  rates.output = tio.c_ospeed;
  return 0;
}

int ReadTermios2KeptLine(int fd, Termios2KeptLine& line) {
  termios2 tio{};
  if (const int error = GetTermios2(fd, tio)) return error;
  line.rate = tio.c_ospeed;
  line.stopBits = (tio.c_cflag & CSTOPB) != 0 ? 2 : 1;
  return 0;
}

}  // namespace veq::platform
