// veq: wires the Linux platform to the analyzer and runs it.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "logging/PcapLog.h"
#include "platform/NoTerminal.h"
#include "platform/Version.h"
#include "platform/linux/CursesTerminal.h"
#include "platform/linux/FatalSignals.h"
#include "platform/linux/FifoStream.h"
#include "platform/linux/LinuxClock.h"
#include "platform/linux/LinuxFiles.h"
#include "platform/linux/LinuxPrinter.h"
#include "platform/linux/LinuxShellRunner.h"
#include "platform/linux/LinuxWaiter.h"
#include "platform/linux/NetSerialPort.h"
#include "platform/linux/OpenSerialDevice.h"
#include "platform/linux/PortListing.h"
#include "platform/linux/SerialTap.h"
#include "shell/Application.h"
#include "shell/CommandLine.h"
#include "shell/Extcap.h"
#include "shell/FatalError.h"

namespace {

using veq::platform::DemoChannel;

veq::shell::PortDevice OpenPort(veq::platform::SerialDeviceOpener& opener,
                                const std::string& device, DemoChannel com,
                                std::unique_ptr<veq::platform::SerialPort>& owner) {
  veq::shell::PortDevice port;
  port.given = device;
  if (device.empty()) return port;
  auto opened = opener.Open(device, com);
  if (!opened) {
    port.problem = opened.error();
    return port;
  }
  owner = std::move(opened).value();
  port.port = owner.get();
  port.created = device == "pty";
  port.remote = veq::platform::NetSerialPort::IsNetDevice(device);
  return port;
}

// COM2 as a tap in front of COM1's device, which the tap takes over.
veq::shell::PortDevice OpenTap(veq::platform::Clock& clock, veq::shell::PortDevice& com1,
                               std::unique_ptr<veq::platform::SerialPort>& com1Owner,
                               std::unique_ptr<veq::platform::SerialTap>& owner) {
  veq::shell::PortDevice port;
  port.given = "tap";
  if (com1Owner == nullptr) {
    port.problem = "tap: no device on COM1 to pass the application's data to";
    return port;
  }
  auto created = veq::platform::SerialTap::Create(com1Owner, clock);
  if (!created) {
    port.problem = created.error();
    return port;
  }
  owner = std::move(created).value();
  com1.port = &owner->Device();
  port.port = &owner->Application();
  port.created = true;
  port.tap = true;
  return port;
}

// The devices behind COM1 and COM2, opened as the command line names them.
struct Ports {
  std::unique_ptr<veq::platform::SerialPort> com1;
  std::unique_ptr<veq::platform::SerialPort> com2;
  std::unique_ptr<veq::platform::SerialTap> tap;
  veq::shell::PortDevice device1;
  veq::shell::PortDevice device2;

  Ports(veq::platform::Clock& clock, veq::platform::SerialDeviceOpener& opener,
        const veq::shell::CommandLine& line) {
    device1 = OpenPort(opener, line.com1, DemoChannel::Com1, com1);
    device2 = line.com2 == "tap" ? OpenTap(clock, device1, com1, tap)
                                 : OpenPort(opener, line.com2, DemoChannel::Com2, com2);
  }
};

// Exit status of a start that cannot go on: the same as for a command-line error.
constexpr int kExitCannotStart = 2;
// Wireshark opens its end of the fifo as soon as it has started the capture.
constexpr int kFifoWaitMs = 10'000;

// A descriptor 0, 1 or 2 that the caller closed would be taken by the next open (the signalfd,
// a device), and output meant for the user would land there: each gets /dev/null first.
void OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

// A tty is a character device; stat follows a /dev/serial/by-id link to it.
bool IsCharDevice(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

// One line of VEQ's own on stderr.
void Report(const std::string& text) {
  std::fprintf(stderr, "veq: %s\n", text.c_str());
}

void PrintProblems(const std::vector<std::string>& problems) {
  for (const std::string& text : problems) Report(text);
}

// Files that could not be written out as the program ended.
void PrintLateFailures(veq::platform::LinuxFiles& files) {
  for (const veq::platform::Failure& failure : files.TakeLateFailures()) Report(failure.reason);
}

std::string HomeDirectory() {
  const char* home = std::getenv("HOME");
  return home != nullptr ? home : "";
}

// A run without a terminal: what the command line and the configuration switch on is recorded
// until SIGTERM or SIGINT, and every change of state is one line on stderr.
// fifo, when given, is Wireshark's: the pcap records go there, and its closing ends the run.
int RunHeadless(const veq::shell::CommandLine& line, veq::platform::SignalFd& signals,
                veq::platform::LinuxClock& clock, veq::platform::LinuxFiles& files,
                veq::platform::Printer& printer, const std::string& fifo) {
  if (line.com1.empty() && line.com2.empty()) {
    Report("--headless: nothing to record: give a DEVICE (or --com1, --com2)");
    return kExitCannotStart;
  }
  veq::platform::NoTerminal none;
  int code = 0;
  int signal = 0;
  try {
    veq::platform::LinuxWaiter waiter(nullptr);
    veq::platform::SerialDeviceOpener opener(clock);
    Ports ports(clock, opener, line);
    // Without a screen to tell it on, a device that cannot be opened ends the start (a service
    // manager can then say so and try again).
    for (const auto& [name, device] :
         {std::pair{"COM1 ", &ports.device1}, {"COM2 ", &ports.device2}}) {
      if (device->problem.empty()) continue;
      Report(name + device->problem);
      return kExitCannotStart;
    }
    veq::shell::Application app(
        {clock, none, none, waiter, files, printer, none, true, HomeDirectory()}, line,
        ports.device1, ports.device2);
    // Wireshark takes anything on stderr for an error: a capture into its fifo tells only those.
    if (fifo.empty()) app.OnState(Report);
    // The watch has its own descriptor: the stream's is closed when the capture ends.
    int watched = -1;
    struct CloseWatched {
      int& fd;
      ~CloseWatched() {
        if (fd >= 0) close(fd);
      }
    } closeWatched{watched};
    if (!fifo.empty()) {
      auto stream = veq::platform::FifoStream::Open(fifo, kFifoWaitMs);
      if (!stream) {
        Report("--fifo " + stream.error());
        return kExitCannotStart;
      }
      watched = dup((*stream)->Fd());
      // The write end of a fifo reports an error once the reader has closed its end.
      waiter.AddFd(watched, [&] { app.RequestQuit(); });
      app.SetPcapStream(std::move(*stream));
    }
    waiter.AddFd(signals.Fd(), [&] {
      while (const auto received = signals.Read()) {
        if (*received == SIGWINCH || *received == SIGCONT) continue;
        signal = *received;
        app.RequestQuit();
      }
    });
    code = app.Run();
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    code = veq::shell::RunTimeCodeFor(failure);
    Report("run-time error " + std::to_string(code) + ": " + veq::shell::RunTimeReason(failure));
    PrintLateFailures(files);
    return code;
  }
  if (code == 1) {
    Report("stopped: the disk is full");
  } else if (fifo.empty()) {
    Report(signal != 0 ? std::string("stopped by SIG") + sigabbrev_np(signal) : "stopped");
  }
  PrintLateFailures(files);
  return code;
}

int Main(const veq::shell::CommandLine& line, const std::string& fifo = {}) {
  // Before any thread starts, so that every thread inherits the blocked signals: each signal that
  // would end the process ends it as a confirmed quit, with the terminal and the devices put
  // back. SIGINT and SIGQUIT too: with the keyboard raw they only come from kill, and their
  // default action (or the handler curses installs, which is not async-signal-safe and calls
  // exit with the reader threads running) ends the process with the terminal raw or the port
  // unrestored.
  std::vector<int> handled = veq::platform::QuitSignals();
  handled.push_back(SIGWINCH);
  // Blocked, it still continues a stopped process, and is then read as the moment to take the
  // terminal back from the shell.
  handled.push_back(SIGCONT);
  veq::platform::SignalFd signals(std::move(handled));
  veq::platform::LinuxClock clock;
  veq::platform::LinuxFiles files;
  // Before the screen is taken, so that a wrong target is reported where it was typed.
  auto opened = veq::platform::LinuxPrinter::Open(line.printer);
  if (!opened) {
    Report("--printer " + line.printer + ": " + opened.error());
    return kExitCannotStart;
  }
  veq::platform::Printer& printer = **opened;
  // The same for a capture file that cannot be written (a missing folder, a directory).
  if (!line.capture.empty()) {
    auto capture = files.Open(line.capture, veq::platform::OpenMode::Append);
    if (!capture) {
      Report("--capture " + line.capture + ": " + capture.error());
      return kExitCannotStart;
    }
  }

  // And a pcap file that records cannot be appended to (another link type, not a pcap file).
  if (!line.pcap.empty() && fifo.empty()) {
    if (auto checked = veq::logging::CheckPcapFile(files, line.pcap); !checked) {
      Report("--pcap " + checked.error());
      return kExitCannotStart;
    }
    auto pcap = files.Open(line.pcap, veq::platform::OpenMode::Append);
    if (!pcap) {
      Report("--pcap " + line.pcap + ": " + pcap.error());
      return kExitCannotStart;
    }
  }

  if (line.headless) return RunHeadless(line, signals, clock, files, printer, fifo);
  auto screen = veq::platform::CursesTerminal::Open(clock, STDIN_FILENO, STDOUT_FILENO);
  if (!screen) {
    Report(screen.error());
    return kExitCannotStart;
  }
  veq::platform::CursesTerminal& terminal = **screen;
  veq::platform::InstallFatalSignalHandlers(
      &terminal, veq::shell::FormatFatalScreen,
      {veq::shell::kErrorDivisionByZero, veq::shell::kErrorStackOverflow,
       veq::shell::kErrorGeneralProtection, veq::shell::kErrorUnhandledException});
  // A fatal signal while the program ends must not reach the terminal once it is gone.
  struct ForgetTerminal {
    ~ForgetTerminal() { veq::platform::SetFatalSignalTerminal(nullptr); }
  } forgetTerminal;

  int code = 0;
  bool diskFull = false;
  std::vector<std::string> problems;
  try {
    veq::platform::LinuxWaiter waiter(&terminal);
    veq::platform::SerialDeviceOpener opener(clock);
    Ports ports(clock, opener, line);
    veq::platform::LinuxShellRunner shell(terminal, STDIN_FILENO);
    veq::shell::Application app(
        {clock, terminal, terminal, waiter, files, printer, shell, true, HomeDirectory()}, line,
        ports.device1, ports.device2);
    waiter.AddFd(signals.Fd(), [&] {
      while (const auto signal = signals.Read()) {
        if (*signal == SIGWINCH) {
          terminal.NoteResize();
          app.Toolkit().Repaint();
        } else if (*signal == SIGCONT) {
          terminal.Continued();
          app.Toolkit().Repaint();
        } else {
          app.RequestQuit();
        }
      }
    });
    // A terminal that has gone ends the analyzer as SIGHUP does, whether or not SIGHUP came.
    terminal.OnHangUp([&] { app.RequestQuit(); });
    code = app.Run();
    diskFull = app.DiskFullStopped();
    problems = app.Problems();
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    code = veq::shell::RunTimeCodeFor(failure);
    terminal.Restore();
    veq::platform::ShowFatalScreen(veq::shell::FormatFatalScreen, code, 0);
    Report("run-time error " + std::to_string(code) + ": " + veq::shell::RunTimeReason(failure));
    PrintLateFailures(files);
    return code;
  }
  terminal.Restore();
  if (diskFull) {
    std::fputs("\a\a\aDISKEN FULL --- VEQ NEDST\u00C4NGD\n", stdout);
    std::fflush(stdout);
  }
  PrintProblems(problems);
  PrintLateFailures(files);
  return code;
}

// Wireshark's calls: the interfaces, their link type and settings, and a capture into its fifo.
int Extcap(const std::vector<std::string>& args) {
  const auto call = veq::shell::ParseExtcapCall(args);
  if (!call) {
    Report(call.error());
    return kExitCannotStart;
  }
  const auto answer = [](const veq::platform::Result<std::string>& text) {
    if (!text) {
      Report(text.error());
      return kExitCannotStart;
    }
    std::fputs(text->c_str(), stdout);
    return 0;
  };
  if (call->interfaces) {
    std::vector<std::string> devices;
    for (const auto& device : veq::platform::ListSerialDevices()) {
      devices.push_back(device.byId.empty() ? device.node : device.byId);
    }
    return answer(veq::shell::ExtcapInterfaces(devices));
  }
  if (call->dlts) return answer(veq::shell::ExtcapDlts(*call));
  if (call->config) return answer(veq::shell::ExtcapConfig(*call));
  if (!call->capture) {
    std::fputs("veq: give --extcap-interfaces, --extcap-dlts, --extcap-config or --capture\n",
               stderr);
    return kExitCannotStart;
  }
  const auto line = veq::shell::ExtcapCommandLine(*call, IsCharDevice);
  if (!line) {
    Report(line.error());
    return kExitCannotStart;
  }
  return Main(*line, call->fifo);
}

}  // namespace

int main(int argc, char** argv) {
  OpenStandardDescriptors();
  veq::platform::IgnoreWriteSignals();
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (veq::shell::IsExtcapCall(args)) return Extcap(args);
  const auto parsed = veq::shell::ParseCommandLine(args, IsCharDevice);
  if (!parsed) {
    std::fprintf(stderr, "veq: %s\n%s", parsed.error().c_str(), veq::shell::UsageHint().c_str());
    return kExitCannotStart;
  }
  const veq::shell::CommandLine& line = *parsed;
  if (line.help) {
    std::fputs(veq::shell::UsageText().c_str(), stdout);
    return 0;
  }
  if (line.list) {
    const auto devices = veq::platform::ListSerialDevices();
    for (const auto& device : devices) {
      std::printf("%s\n", veq::platform::FormatSerialDevice(device).c_str());
    }
    if (devices.empty()) std::fputs("veq: no serial devices found\n", stderr);
    return 0;
  }
  if (line.version) {
    std::printf("VEQ V%s\n", std::string(veq::platform::kVersion).c_str());
    return 0;
  }
  return Main(line);
}
