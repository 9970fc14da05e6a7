// veq: wires the Linux platform to the analyzer and runs it.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/linux/CursesTerminal.h"
#include "platform/linux/FatalSignals.h"
#include "platform/linux/LinuxClock.h"
#include "platform/linux/LinuxFiles.h"
#include "platform/linux/LinuxPrinter.h"
#include "platform/linux/LinuxWaiter.h"
#include "platform/linux/OpenSerialDevice.h"
#include "shell/Application.h"
#include "shell/CommandLine.h"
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
  if (!opened.port) {
    port.problem = opened.error;
    return port;
  }
  owner = std::move(opened.port);
  port.port = owner.get();
  port.created = device == "pty";
  return port;
}

int Main(const veq::shell::CommandLine& line) {
  // Before any thread starts, so that every thread inherits the blocked signals.
  // SIGINT and SIGQUIT too: with the keyboard raw they only come from kill, and their default
  // action (or the handler curses installs, which is not async-signal-safe and calls exit with
  // the reader threads running) ends the process with the terminal raw or the port unrestored.
  veq::platform::SignalFd signals({SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGWINCH});
  veq::platform::LinuxClock clock;
  veq::platform::LinuxFiles files;
  // Before the screen is taken, so that a wrong target is reported where it was typed.
  auto printer = veq::platform::LinuxPrinter::Open(line.printer);
  if (!printer) {
    std::fprintf(stderr, "veq: --printer %s: %s\n", line.printer.c_str(), printer.reason().c_str());
    return 2;
  }

  auto opened = veq::platform::CursesTerminal::Open(clock, STDIN_FILENO, STDOUT_FILENO);
  if (!opened.terminal) {
    std::fprintf(stderr, "veq: %s\n", opened.error.c_str());
    return 1;
  }
  veq::platform::CursesTerminal& terminal = *opened.terminal;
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
  try {
    veq::platform::LinuxWaiter waiter(&terminal);
    veq::platform::SerialDeviceOpener opener(clock);
    std::unique_ptr<veq::platform::SerialPort> com1;
    std::unique_ptr<veq::platform::SerialPort> com2;
    veq::shell::PortDevice device1 = OpenPort(opener, line.com1, DemoChannel::Com1, com1);
    veq::shell::PortDevice device2 = OpenPort(opener, line.com2, DemoChannel::Com2, com2);

    veq::shell::Application app({clock, terminal, terminal, waiter, &files, printer->get(), true},
                                line, device1, device2);
    waiter.AddFd(signals.Fd(), [&] {
      while (const auto signal = signals.Read()) {
        if (*signal == SIGWINCH) {
          terminal.NoteResize();
          terminal.Present(app.Screen().Frame());
        } else {
          app.RequestQuit();
        }
      }
    });
    // A terminal that has gone ends the analyzer as SIGHUP does, whether or not SIGHUP came.
    terminal.OnHangUp([&] { app.RequestQuit(); });
    code = app.Run();
    diskFull = app.DiskFullStopped();
  } catch (...) {
    code = veq::shell::RunTimeCodeFor(std::current_exception());
    terminal.Restore();
    veq::platform::ShowFatalScreen(veq::shell::FormatFatalScreen, code, 0);
    return code;
  }
  terminal.Restore();
  if (diskFull) {
    std::fputs("\a\a\aDISKEN FULL --- VEQ NEDST\u00C4NGD\n", stdout);
    std::fflush(stdout);
  }
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const auto parsed = veq::shell::ParseCommandLine(args);
  if (const auto* error = std::get_if<std::string>(&parsed)) {
    std::fprintf(stderr, "veq: %s\n%s", error->c_str(), veq::shell::UsageText().c_str());
    return 2;
  }
  const auto& line = std::get<veq::shell::CommandLine>(parsed);
  if (line.help) {
    std::fputs(veq::shell::UsageText().c_str(), stdout);
    return 0;
  }
  if (line.version) {
    std::printf("VEQ %s\n", std::string(veq::shell::kVersionText).c_str());
    return 0;
  }
  return Main(line);
}
