#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "capture/EventRing.h"
#include "capture/LineEvent.h"
#include "capture/PortDriver.h"
#include "capture/TimeBase.h"
#include "display/CommSetup.h"
#include "display/DataDisplay.h"
#include "display/DispatchHooks.h"
#include "display/DisplaySettings.h"
#include "display/ModemSignals.h"
#include "logging/LogSettings.h"
#include "logging/Logs.h"
#include "logging/NoFiles.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Keyboard.h"
#include "platform/Printer.h"
#include "platform/SerialPort.h"
#include "platform/Terminal.h"
#include "platform/Wakeup.h"
#include "shell/CommandLine.h"
#include "shell/MainScreen.h"
#include "strings/ContinuousTransmission.h"
#include "strings/StringTable.h"
#include "ui/TextScreen.h"
#include "ui/Toolkit.h"

namespace veq::shell {

// The machine the analyzer runs on.
struct Platform {
  platform::Clock& clock;
  platform::Keyboard& keyboard;
  platform::Terminal& terminal;
  platform::Waiter& waiter;
  // The working directory and the --printer target; none: no file system, no printer.
  platform::Files* files = nullptr;
  platform::Printer* printer = nullptr;
  // The files may be used from a second thread (the Linux ones), for the commit to the disk.
  bool backgroundSync = false;
};

// What stands behind COM1 or COM2.
struct PortDevice {
  platform::SerialPort* port = nullptr;  // null: no device
  std::string problem;                   // why a device that was asked for could not be opened
  std::string given;                     // the DEVICE of the command line, "" when none
  bool created = false;                  // a pseudo-terminal made for other programs to open
};

// The application object: owns the subsystems as members in the order they depend on each other
// (so they are built in that order and taken down in the reverse one), starts them, runs the main
// loop until the user quits, and shuts down.
class Application {
 public:
  Application(const Platform& platform, const CommandLine& commandLine, PortDevice com1,
              PortDevice com2);
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Start-up, the main loop, shutdown. Returns the exit code.
  int Run();

  // Any signal handler's way out: ends the program as a confirmed quit does, from the main loop
  // or from inside any dialog. Main thread (called from the waiter's callbacks).
  void RequestQuit() { quitSignalled_ = true; }

  // For tests: the pieces, once built.
  ui::TextScreen& Screen() { return screen_; }
  ui::Toolkit& Toolkit() { return toolkit_; }
  capture::EventRing& Ring() { return ring_; }
  capture::PortDriver& Driver() { return driver_; }
  display::CommSetup& Comm() { return comm_; }
  display::DisplaySettings& Display() { return display_; }
  display::DataDisplay& Data() { return data_; }
  strings::StringTable& Strings() { return strings_; }
  logging::Logs& Logs() { return logs_; }
  // The run ended with the disk-full stop: the caller tells the user on the restored terminal.
  bool DiskFullStopped() const { return diskFullStopped_; }
  const std::string& ConfigName() const { return configName_; }

  // One pass of the main loop; false once the user has quit. Public for tests that step the
  // loop; Run uses it too.
  bool MainLoopPass();
  void StartUp();
  void Shutdown();

 private:
  void HandleExtendedKey(uint8_t scan);
  void DispatchEvent(const capture::LineEvent& event);
  // "Return to DOS? (Y/N) "; true when the user answers yes.
  bool ConfirmQuit();
  void ReportDevices();
  void CheckLostPorts();
  // After a failed log write: the hardware released and the screen closed, as a quit does.
  void DiskFullShutdown();

  Platform platform_;
  CommandLine commandLine_;
  PortDevice devices_[2];
  bool lostReported_[2] = {false, false};

  std::string configName_;
  bool xonXoffEnabled_ = false;
  bool quitRequested_ = false;
  bool quitSignalled_ = false;
  bool diskFullStopped_ = false;

  // In dependency order. The reader threads store into the ring from the driver's construction
  // to its destruction, so the driver comes after the ring and the time base.
  ui::TextScreen screen_;
  ui::Toolkit toolkit_;
  capture::TimeBase time_;
  capture::EventRing ring_;
  capture::LineEvent event_;
  capture::PortDriver driver_;
  display::CommSetup comm_;
  display::ModemSignals modemSignals_;
  display::DisplaySettings display_;
  strings::StringTable strings_;
  MainScreen mainScreen_;
  // The trigger and continuous transmission are not built in yet: never armed, never sending.
  display::NoTrigger trigger_;
  strings::NoContinuousTransmission continuous_;
  display::DisplayInputs inputs_;
  logging::LogSettings log_;
  logging::NoFiles noFiles_;
  platform::NoPrinter noPrinter_;
  logging::Logs logs_;
  display::DataDisplay data_;
};

}  // namespace veq::shell
