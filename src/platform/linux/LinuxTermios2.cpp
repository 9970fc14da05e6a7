#include "platform/linux/LinuxTermios2.h"

// Only the kernel's own headers here: glibc's <termios.h> declares a different struct termios.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace veq::platform {

static_assert(sizeof(termios2) <= sizeof(SavedTermios2::bytes));

namespace {

int GetTermios2(int fd, termios2& tio) {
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

uint32_t Termios2ControlFlags(uint32_t found, const LineParams& params) {
  tcflag_t cflag = found;
  cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT) | CSIZE | PARENB | PARODD | CMSPAR |
                                  CSTOPB);
  // BOTHER in both halves: input and output run at the rates in c_ispeed and c_ospeed.
  cflag |= BOTHER | (BOTHER << IBSHIFT);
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
