#include "platform/linux/TtySerialPort.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <utility>

#include "platform/MsrDeltas.h"
#include "platform/linux/LinuxClock.h"
#include "platform/linux/ModemWatch.h"
#include "platform/linux/OutputDrain.h"
#include "platform/linux/ReaderPriority.h"
#include "platform/linux/SavedTermiosRegistry.h"

namespace veq::platform {

namespace {

constexpr int kModemPollMs = 10;  // 100 Hz where the driver cannot wait for a change
constexpr int64_t kNsPerMs = 1'000'000;
constexpr int kDeviceSendPatienceMs = 2000;  // a real line drains its queue at the bit rate
constexpr int kPtySendPatienceMs = 100;      // a pty nobody reads never drains
// A rate the driver set more than this far from the one asked for is worth telling the user
// (a UART's divisor rounds every rate a little; asynchronous lines take about 2 %).
constexpr double kRateTolerance = 0.01;

// Wakes the modem watcher out of TIOCMIWAIT; the handler only has to exist so that the ioctl
// returns EINTR.
int WatcherWakeSignal() {
  return SIGRTMIN + 4;
}
void IgnoreWake(int) {}

void InstallWatcherWake() {
  struct sigaction action {};
  action.sa_handler = IgnoreWake;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the blocked ioctl must return
  sigaction(WatcherWakeSignal(), &action, nullptr);
}

std::string ErrnoText(int error) {
  return std::strerror(error);
}

bool IsCharacterDevice(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

std::string OpenErrorText(const std::string& path, int error) {
  std::string text = path + ": " + ErrnoText(error);
  // The group that owns serial devices; a plain file denied is not a matter of that group.
  if (error == EACCES && IsCharacterDevice(path)) text += ": add yourself to the dialout group";
  return text;
}

bool IsLostError(int error) {
  return error == EIO || error == ENXIO || error == ENODEV;
}

// The device numbers of the analyzer's own terminal: standard input, output and error where they
// are terminals, and the controlling terminal.
bool IsOwnTerminal(dev_t device) {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    struct stat info {};
    if (isatty(fd) && fstat(fd, &info) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == device) {
      return true;
    }
  }
  const int controlling = open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (controlling < 0) return false;
  unsigned int real = 0;
  const bool same = ioctl(controlling, TIOCGDEV, &real) == 0 && static_cast<dev_t>(real) == device;
  close(controlling);
  return same;
}

// Why a path is not a line the analyzer may open, or empty.
std::string RefusalOf(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return {};
  // /dev/ptmx makes a new pseudo-terminal on every open; /dev/tty is the controlling terminal.
  constexpr unsigned kTtyAuxMajor = 5;
  if (major(info.st_rdev) == kTtyAuxMajor && minor(info.st_rdev) == 2) {
    return path + ": not a line (the pseudo-terminal multiplexer): give pty to make one";
  }
  if ((major(info.st_rdev) == kTtyAuxMajor && minor(info.st_rdev) == 0) ||
      IsOwnTerminal(info.st_rdev)) {
    return path + ": this is the terminal VEQ runs in, not a serial line";
  }
  return {};
}

// Raw mode by hand: no line editing, no translation, no signals, no flow control, eight bits.
void MakeRaw(termios& tio) {
  tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR |
                                        IGNCR | ICRNL | IXON | IXOFF | IXANY | IUCLC | IMAXBEL);
  tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT | ECHOKE |
                                        ICANON | ISIG | IEXTEN | NOFLSH | TOSTOP);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | HUPCL | CRTSCTS);
  tio.c_cflag |= CS8 | CREAD | CLOCAL;
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
}

int SetAttr(int fd, const termios& tio) {
  while (tcsetattr(fd, TCSANOW, &tio) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

uint8_t MsrFromTiocm(int bits) {
  uint8_t msr = 0;
  if (bits & TIOCM_CTS) msr |= kMsrCts;
  if (bits & TIOCM_DSR) msr |= kMsrDsr;
  if (bits & TIOCM_RNG) msr |= kMsrRi;
  if (bits & TIOCM_CAR) msr |= kMsrDcd;
  return msr;
}

int ApplyWithStandardRate(int fd, const LineParams& params) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return errno;
  // glibc's control flags are the kernel's; only the rate goes the old way.
  tio.c_cflag = Termios2ControlFlags(tio.c_cflag, params) & ~static_cast<tcflag_t>(CBAUD | CIBAUD);
  // For drivers that refuse BOTHER: the standard rate nearest to the one asked for.
  cfsetspeed(&tio, NearestStandardRateCode(params.bitRate));
  return SetAttr(fd, tio);
}

}  // namespace

TtySerialPort::Fd& TtySerialPort::Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

TtySerialPort::Fd::~Fd() {
  if (fd_ >= 0) close(fd_);
}

int TtySerialPort::Fd::Release() {
  return std::exchange(fd_, -1);
}

TtySerialPort::TtySerialPort(Kind kind, std::string name, Clock& clock)
    : kind_(kind),
      name_(std::move(name)),
      clock_(clock),
      rawBuffer_(std::make_unique<std::array<uint8_t, kReadChunk>>()),
      rxBuffer_(std::make_unique<std::array<RxByte, kReadChunk + 1>>()) {}

OpenResult<TtySerialPort> TtySerialPort::OpenDevice(const std::string& path, Clock& clock,
                                                    const std::string& sysfs) {
  // Looked at before opening: the terminal's own settings must not be touched, and opening the
  // multiplexer would make a pseudo-terminal nobody can reach.
  if (std::string refusal = RefusalOf(path); !refusal.empty()) return Failure{std::move(refusal)};
  Fd fd(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    return Failure{OpenErrorText(path, errno)};
  }
  // An advisory lock, as other serial programs take it, so that two of them do not share a line.
  while (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      return Failure{path + ": in use by another program (the device is locked)"};
    }
    return Failure{OpenErrorText(path, errno)};
  }
  termios tio{};
  if (tcgetattr(fd.Get(), &tio) != 0) {
    const int error = errno;
    return Failure{path + ": " + ErrnoText(error) +
                   (error == ENOTTY ? ": not a serial device" : "")};
  }

  auto port = std::unique_ptr<TtySerialPort>(new TtySerialPort(Kind::Device, path, clock));
  // Before the device is changed: a failure after that would leave it raw, since only the port
  // puts the found settings back.
  port->wakeFd_ = Fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!port->wakeFd_) return Failure{path + ": " + ErrnoText(errno)};
  port->restoreTermios_ = SaveTermios2(fd.Get(), port->savedTermios_) == 0;
  if (port->restoreTermios_) {
    port->registrySlot_ = RegisterSavedTermios(fd.Get(), port->savedTermios_);
  }

  MakeRaw(tio);
  // The kernel marks errors in the data: FF 00 x for a parity or framing error, FF 00 00 for a
  // break, FF FF for a received FF. Without IGNPAR, IGNBRK and BRKINT nothing is dropped.
  tio.c_iflag |= INPCK | PARMRK;
  if (const int error = SetAttr(fd.Get(), tio)) return Failure{path + ": " + ErrnoText(error)};
  tcflush(fd.Get(), TCIFLUSH);
  port->usbTiming_.Tune(fd.Get(), path, sysfs);

  int bits = 0;
  if (ioctl(fd.Get(), TIOCMGET, &bits) == 0) {
    port->hasModemLines_ = true;
    port->modemInputs_ = MsrFromTiocm(bits);
  } else {
    port->modemInputs_ = kPtyModemStatus;
  }
  port->lastDelivered_ = port->modemInputs_;

  port->fd_ = std::move(fd);
  return port;
}

OpenResult<TtySerialPort> TtySerialPort::CreatePty(Clock& clock) {
  auto fail = [](int error) -> OpenResult<TtySerialPort> {
    return Failure{"pty: " + ErrnoText(error)};
  };
  Fd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master) return fail(errno);
  if (grantpt(master.Get()) != 0 || unlockpt(master.Get()) != 0) return fail(errno);
  std::array<char, 128> slavePath{};
  if (const int error = ptsname_r(master.Get(), slavePath.data(), slavePath.size())) {
    return fail(error);
  }
  const int flags = fcntl(master.Get(), F_GETFL);
  if (flags < 0 || fcntl(master.Get(), F_SETFL, flags | O_NONBLOCK) != 0) return fail(errno);

  // Holding the slave open ourselves keeps the master from reading as hung up while no other
  // program has the slave open.
  Fd slave(open(slavePath.data(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!slave) return fail(errno);
  termios tio{};
  if (tcgetattr(slave.Get(), &tio) != 0) return fail(errno);
  MakeRaw(tio);
  if (const int error = SetAttr(slave.Get(), tio)) return fail(error);

  auto port = std::unique_ptr<TtySerialPort>(new TtySerialPort(Kind::Pty, slavePath.data(), clock));
  port->modemInputs_ = kPtyModemStatus;
  port->lastDelivered_ = kPtyModemStatus;
  port->wakeFd_ = Fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!port->wakeFd_) return fail(errno);
  port->fd_ = std::move(master);
  port->slaveFd_ = std::move(slave);
  return port;
}

TtySerialPort::~TtySerialPort() {
  Stop();
  // A lost adapter may be back already, held by this port's successor.
  if (LostReason()) usbTiming_.Forget();
  usbTiming_.Restore();
  if (restoreTermios_) {
    // What is still queued goes out with the settings it was sent with.
    WaitUntilSent();
    RestoreTermios2(fd_.Get(), savedTermios_);
    UnregisterSavedTermios(registrySlot_);
  }
}

void TtySerialPort::WaitUntilSent() {
  if (kind_ == Kind::Pty) {
    platform::WaitUntilSent(slaveFd_.Get(), SentQueue::PeerInput, kPtySendPatienceMs);
  } else {
    platform::WaitUntilSent(fd_.Get(), SentQueue::Output, kDeviceSendPatienceMs);
  }
}

void TtySerialPort::ReaderWake::Wake() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(port_.wakeFd_.Get(), &one, sizeof one);
}

void TtySerialPort::DiscardInput() {
  // Under the delivery lock, which the reader holds from its read to the delivery: a read comes
  // wholly before the flush or wholly after it.
  std::lock_guard lock(deliveryMutex_);
  tcflush(fd_.Get(), TCIFLUSH);
  // A half-seen mark and the errors counted for the input that is gone go with it.
  parser_.Reset();
  if (errorCountsKnown_) FetchErrorCounts();
  classifier_.ForgetCredits();
  overrunPending_ = false;
}

std::optional<std::string> TtySerialPort::TakeProblem() {
  return problems_.Take();
}

std::optional<std::string> TtySerialPort::StampLimit() const {
  if (const std::optional<int> ms = usbTiming_.TimerMs()) return StampResolutionText(*ms);
  return std::nullopt;
}

void TtySerialPort::Start(Receiver& receiver) {
  if (reader_.joinable()) return;
  receiver_ = &receiver;
  stopping_ = false;
  parser_.Reset();
  watcherExited_ = false;
  // Only the reader thread touches the error counters; take their starting values here.
  serial_icounter_struct counts{};
  errorCountsKnown_ = kind_ == Kind::Device && ioctl(fd_.Get(), TIOCGICOUNT, &counts) == 0;
  classifier_ = MarkClassifier{};
  classifier_.countsKnown = errorCountsKnown_;
  lastCounts_ = {static_cast<uint32_t>(counts.frame), static_cast<uint32_t>(counts.parity),
                 static_cast<uint32_t>(counts.brk), static_cast<uint32_t>(counts.overrun),
                 static_cast<uint32_t>(counts.buf_overrun)};
  if (hasModemLines_) {
    pollModem_ = false;
    InstallWatcherWake();
    watcher_ = std::thread([this] {
      RaiseReaderPriority();
      WatcherLoop();
    });
  }
  reader_ = std::thread([this] {
    RaiseReaderPriority();
    ReaderLoop();
  });
}

void TtySerialPort::Stop() {
  if (!reader_.joinable()) return;
  stopping_ = true;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(wakeFd_.Get(), &one, sizeof one);
  reader_.join();
  if (watcher_.joinable()) {
    // The signal may land just before the watcher enters TIOCMIWAIT; repeat until it has left.
    while (!watcherExited_) {
      pthread_kill(watcher_.native_handle(), WatcherWakeSignal());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    watcher_.join();
  }
}

void TtySerialPort::ApplyLineParams(const LineParams& params) {
  // A pseudo-terminal keeps its settings on the slave side.
  const int fd = kind_ == Kind::Pty ? slaveFd_.Get() : fd_.Get();
  // Bytes already queued leave with the settings they were sent with (the first byte of a
  // nine-bit string with its mark parity, for one).
  WaitUntilSent();
  standardRateFallback_ = false;
  const long asked = std::lround(params.bitRate);
  int error = ApplyTermios2LineParams(fd, params);
  if (error != 0 && !IsLostError(error)) {
    standardRateFallback_ = true;
    error = ApplyWithStandardRate(fd, params);
  }
  if (IsLostError(error)) {
    SetLost("Device lost: " + ErrnoText(error));
    return;
  }
  if (error != 0) {
    problems_.Add("line settings refused: " + ErrnoText(error));
  } else if (Termios2Rates rates; ReadTermios2Rates(fd, rates) == 0) {
    const double got = rates.output;
    if (std::abs(got - static_cast<double>(asked)) > kRateTolerance * static_cast<double>(asked)) {
      problems_.Add(std::to_string(asked) + " baud refused, runs at " +
                    std::to_string(rates.output));
    }
  }
  characterNs_ = params.CharacterNs();
  parityEnabled_ = params.parity != Parity::None;
}

void TtySerialPort::SetModemOutputs(bool dtr, bool rts) {
  if (!hasModemLines_) return;
  // One TIOCMSET: changing from DTR alone to RTS alone must not pass through both on (or off).
  int bits = 0;
  int error = 0;
  if (ioctl(fd_.Get(), TIOCMGET, &bits) != 0) {
    error = errno;
  } else {
    bits = (bits & ~(TIOCM_DTR | TIOCM_RTS)) | (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
    if (ioctl(fd_.Get(), TIOCMSET, &bits) != 0) error = errno;
  }
  if (error == 0) return;
  if (IsLostError(error)) {
    SetLost("Device lost: " + ErrnoText(error));
  } else {
    problems_.Add("DTR/RTS not set: " + ErrnoText(error));
  }
}

uint8_t TtySerialPort::ReadModemStatus() {
  return static_cast<uint8_t>(modemInputs_.load() | modemDeltas_.exchange(0));
}

uint8_t TtySerialPort::ReadLineStatus() {
  // The kernel queue takes more bytes, so the holding register always reads empty; the
  // transmitter is empty once the queue is and, where the driver can tell, the UART's shift
  // register has sent the last bit (which matters to whoever drops RTS after sending).
  int queued = 0;
  if (kind_ == Kind::Pty) {
    // What the master wrote waits in the slave's input queue until the far end reads it.
    // Looking moves what the kernel still holds in its flip buffers into the queue it counts.
    pollfd look{slaveFd_.Get(), POLLIN, 0};
    poll(&look, 1, 0);
    if (ioctl(slaveFd_.Get(), TIOCINQ, &queued) == 0 && queued != 0) return kLsrThre;
    return kLsrThre | kLsrTemt;
  }
  if (ioctl(fd_.Get(), TIOCOUTQ, &queued) == 0 && queued != 0) return kLsrThre;
  unsigned int uartStatus = 0;
  if (kind_ == Kind::Device && ioctl(fd_.Get(), TIOCSERGETLSR, &uartStatus) == 0 &&
      !(uartStatus & TIOCSER_TEMT)) {
    return kLsrThre;
  }
  return kLsrThre | kLsrTemt;
}

bool TtySerialPort::SendByte(uint8_t byte) {
  return SendBytes(std::span(&byte, 1)) == 1;
}

size_t TtySerialPort::SendBytes(std::span<const uint8_t> bytes) {
  // Once a byte was dropped for want of room, the next ones are tried only once until the line
  // takes one again, so that a long string to a stalled line costs no more than one wait.
  const int patienceMs =
      sendStalled_ ? 0 : (kind_ == Kind::Pty ? kPtySendPatienceMs : kDeviceSendPatienceMs);
  int64_t deadline = KernelMonotonicNs() + patienceMs * kNsPerMs;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd_.Get(), bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      sendStalled_ = false;
      // Progress: the line drains, so the patience starts again.
      deadline = KernelMonotonicNs() + patienceMs * kNsPerMs;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) break;  // the device is gone; the reader reports it
    const int64_t left = deadline - KernelMonotonicNs();
    if (left <= 0) {
      sendStalled_ = true;  // nobody drains the line: drop the rest rather than hang
      break;
    }
    pollfd out{fd_.Get(), POLLOUT, 0};
    poll(&out, 1, static_cast<int>(std::min<int64_t>(left / kNsPerMs + 1, kModemPollMs)));
  }
  return done;
}

size_t TtySerialPort::SendSome(std::span<const uint8_t> bytes) {
  while (true) {
    const ssize_t n = write(fd_.Get(), bytes.data(), bytes.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return 0;
    return bytes.size();  // the device is gone; the reader reports it
  }
}

void TtySerialPort::SetBreak(bool on) {
  if (ioctl(fd_.Get(), on ? TIOCSBRK : TIOCCBRK) == 0) return;
  const int error = errno;
  if (IsLostError(error)) {
    SetLost("Device lost: " + ErrnoText(error));
  } else {
    problems_.Add(std::string(on ? "break not sent: " : "break not ended: ") + ErrnoText(error));
  }
}

std::optional<std::string> TtySerialPort::LostReason() const {
  std::lock_guard lock(lostMutex_);
  return lostReason_;
}

SerialPort::LossRecord TtySerialPort::Losses() const {
  std::lock_guard lock(lostMutex_);
  return losses_;
}

void TtySerialPort::SetLost(std::string reason) {
  {
    std::lock_guard lock(lostMutex_);
    if (lostReason_) return;
    ++losses_.count;
    losses_.lastReason = reason;
    lostReason_ = std::move(reason);
  }
  // A device that is gone asserts nothing.
  if (receiver_ != nullptr) {
    UpdateModemStatus(0, 0, clock_.MonotonicNs());
  } else {
    modemInputs_ = 0;
  }
  if (lostNotice_) lostNotice_();
}

bool TtySerialPort::ReadModemInputs(uint8_t& msr) const {
  int bits = 0;
  if (ioctl(fd_.Get(), TIOCMGET, &bits) != 0) return false;
  msr = MsrFromTiocm(bits);
  return true;
}

void TtySerialPort::UpdateModemStatus(uint8_t inputs, uint8_t extraDeltas, int64_t ns) {
  std::lock_guard lock(deliveryMutex_);
  const uint8_t deltas = static_cast<uint8_t>(extraDeltas | MsrDeltas(lastDelivered_, inputs));
  modemInputs_ = inputs;
  lastDelivered_ = inputs;
  if (deltas == 0) return;
  modemDeltas_.fetch_or(deltas);
  receiver_->OnModemStatus(static_cast<uint8_t>(inputs | deltas), ns);
}

bool TtySerialPort::FetchErrorCounts() {
  serial_icounter_struct counts{};
  if (ioctl(fd_.Get(), TIOCGICOUNT, &counts) != 0) return false;
  const ErrorCounts now = {static_cast<uint32_t>(counts.frame),
                           static_cast<uint32_t>(counts.parity), static_cast<uint32_t>(counts.brk),
                           static_cast<uint32_t>(counts.overrun),
                           static_cast<uint32_t>(counts.buf_overrun)};
  const bool lost = classifier_.Credit(lastCounts_, now);
  lastCounts_ = now;
  return lost;
}

namespace {

// The modem lines of a tty descriptor.
class TtyModemLines final : public ModemLines {
 public:
  explicit TtyModemLines(int fd) : fd_(fd) {}
  int WaitForChange() override {
    return ioctl(fd_, TIOCMIWAIT, TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CD) == 0 ? 0 : errno;
  }
  bool ReadCounts(ModemCounts& counts) override {
    serial_icounter_struct now{};
    if (ioctl(fd_, TIOCGICOUNT, &now) != 0) return false;
    counts = {static_cast<uint32_t>(now.cts), static_cast<uint32_t>(now.dsr),
              static_cast<uint32_t>(now.rng), static_cast<uint32_t>(now.dcd)};
    return true;
  }
  bool ReadInputs(uint8_t& msr) override {
    int bits = 0;
    if (ioctl(fd_, TIOCMGET, &bits) != 0) return false;
    msr = MsrFromTiocm(bits);
    return true;
  }

 private:
  int fd_;
};

}  // namespace

void TtySerialPort::WatcherLoop() {
  // Whatever the signal mask this thread inherited, Stop's wake-up must reach it.
  sigset_t wake;
  sigemptyset(&wake);
  sigaddset(&wake, WatcherWakeSignal());
  pthread_sigmask(SIG_UNBLOCK, &wake, nullptr);
  TtyModemLines lines(fd_.Get());
  const ModemWatchEnd end =
      WatchModemLines(lines, stopping_, [this](uint8_t inputs, uint8_t deltas) {
        UpdateModemStatus(inputs, deltas, clock_.MonotonicNs());
      });
  if (end == ModemWatchEnd::CannotWait && !stopping_) {
    // The driver cannot wait for a change: let the reader poll the inputs instead.
    pollModem_ = true;
    readerWake_.Wake();
  }
  watcherExited_ = true;
}

void TtySerialPort::ReaderLoop() {
  pollfd fds[2] = {{fd_.Get(), POLLIN, 0}, {wakeFd_.Get(), POLLIN, 0}};
  int64_t nextModemPollNs = 0;
  // While the receiver has no room the device is not watched: its bytes stay with the kernel,
  // and the receiver's wake-up (or Stop) ends the wait.
  bool waitingForRoom = false;

  while (true) {
    const bool polling = hasModemLines_ && pollModem_;
    fds[0].fd = waitingForRoom ? -1 : fd_.Get();
    if (poll(fds, 2, polling ? kModemPollMs : -1) < 0) {
      if (errno == EINTR) continue;
      SetLost("Device lost: " + ErrnoText(errno));
      return;
    }
    if (fds[1].revents & POLLIN) {
      uint64_t count = 0;
      [[maybe_unused]] const ssize_t got = read(wakeFd_.Get(), &count, sizeof count);
    }
    if (stopping_) return;
    if (polling) PollModemInputs(nextModemPollNs);

    short events = 0;
    if (waitingForRoom) {
      waitingForRoom = false;  // woken: ask again (a needless wake-up costs one look)
    } else {
      events = fds[0].revents;
      if (!(events & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
    }
    const ReadResult result = ReadOnce();
    if (result.noRoom) {
      waitingForRoom = true;
      continue;
    }
    if (result.n > 0) continue;
    const std::optional<std::string> lost = LossOf(result, events);
    if (!lost) continue;
    SetLost(*lost);
    return;
  }
}

void TtySerialPort::PollModemInputs(int64_t& nextPollNs) {
  const int64_t now = clock_.MonotonicNs();
  if (now < nextPollNs) return;
  nextPollNs = now + kModemPollMs * kNsPerMs;
  uint8_t inputs = 0;
  if (ReadModemInputs(inputs)) UpdateModemStatus(inputs, 0, now);
}

TtySerialPort::ReadResult TtySerialPort::ReadOnce() {
  // Asking for room, reading and delivering are one step under the delivery lock, so that a
  // discard comes wholly before or wholly after a read.
  std::lock_guard lock(deliveryMutex_);
  const bool marks = kind_ == Kind::Device;
  // A lone FF held by the parser comes out with the next byte: room for one more.
  const size_t extra = marks && parser_.MayYieldExtra() ? 1 : 0;
  const size_t room = receiver_->Reserve(readerWake_, 1 + extra, kReadChunk + extra);
  if (room == 0) return {0, 0, true};
  uint8_t* const raw = rawBuffer_->data();
  const ssize_t n = read(fd_.Get(), raw, std::min(room - extra, kReadChunk));
  const int error = n < 0 ? errno : 0;
  if (n <= 0) {
    receiver_->OnBytes({});  // nothing read: the reservation ends
  } else {
    DeliverRead(raw, static_cast<size_t>(n), rxBuffer_->data());
  }
  return {n, error, false};
}

std::optional<std::string> TtySerialPort::LossOf(const ReadResult& result, short events) {
  if (result.n == 0 || (result.error != EINTR && result.error != EAGAIN)) {
    if (kind_ == Kind::Pty) {
      // No program on the slave side; this is not a lost port. Wait without spinning.
      pollfd wake{wakeFd_.Get(), POLLIN, 0};
      poll(&wake, 1, 50);
      return std::nullopt;
    }
    return result.n == 0 ? std::string("Device lost: end of file")
                         : "Device lost: " + ErrnoText(result.error);
  }
  if ((events & (POLLHUP | POLLERR | POLLNVAL)) && kind_ != Kind::Pty) {
    return std::string("Device lost: hang-up");
  }
  return std::nullopt;
}

void TtySerialPort::DeliverRead(const uint8_t* raw, size_t n, RxByte* rx) {
  const int64_t readNs = clock_.MonotonicNs();
  size_t count = 0;
  bool lost = false;
  if (kind_ == Kind::Device) {
    if (errorCountsKnown_) lost = FetchErrorCounts();
    classifier_.fallback = parityEnabled_ ? kLsrParity : kLsrFraming;
    count = parser_.Parse(std::span<const uint8_t>(raw, n), rx, classifier_);
  } else {
    for (size_t i = 0; i < n; ++i) rx[i] = RxByte{raw[i], 0, 0, 0};
    count = n;
  }
  overrunPending_ = overrunPending_ || lost;
  if (count > 0) {
    // The last byte arrived at the read; each earlier one a character time before it, but never
    // before a byte already delivered.
    const int64_t characterNs = characterNs_.load(std::memory_order_relaxed);
    const uint8_t msr = modemInputs_.load(std::memory_order_relaxed);
    int64_t ns = readNs - static_cast<int64_t>(count - 1) * characterNs;
    for (size_t i = 0; i < count; ++i, ns += characterNs) {
      rx[i].ns = std::max(ns, lastStampNs_);
      rx[i].msr = msr;
    }
    lastStampNs_ = rx[count - 1].ns;
    // The UART's overrun shows on the character after the loss, as its LSR would.
    if (overrunPending_) {
      rx[0].lsr |= kLsrOverrun;
      overrunPending_ = false;
    }
  }
  if (lost) receiver_->OnInputLost();
  receiver_->OnBytes(std::span<const RxByte>(rx, count));
}

}  // namespace veq::platform
