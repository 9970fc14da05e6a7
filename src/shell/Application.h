#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/EventRing.h"
#include "capture/LineEvent.h"
#include "capture/PortDriver.h"
#include "capture/TimeBase.h"
#include "config/ConfigFiles.h"
#include "config/SetupScreen.h"
#include "display/CommSetup.h"
#include "display/DataDisplay.h"
#include "display/DispatchHooks.h"
#include "display/DisplaySettings.h"
#include "display/Indicators.h"
#include "display/ModemSignals.h"
#include "logging/LogSettings.h"
#include "logging/Logs.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Keyboard.h"
#include "platform/Printer.h"
#include "platform/SerialPort.h"
#include "platform/ShellRunner.h"
#include "platform/Terminal.h"
#include "platform/Wakeup.h"
#include "shell/CommandLine.h"
#include "shell/HelpScreens.h"
#include "shell/MainScreen.h"
#include "shell/PushToDos.h"
#include "shell/Review.h"
#include "strings/RepeatDelay.h"
#include "strings/StringTable.h"
#include "strings/editor/StringEditor.h"
#include "strings/screens/RepeatedTransmission.h"
#include "strings/screens/StringMenu.h"
#include "strings/screens/StringPrintout.h"
#include "transmit/BitErrorTest.h"
#include "transmit/ContinuousTransmission.h"
#include "transmit/FileTransmit.h"
#include "transmit/KeyboardTransmit.h"
#include "transmit/StringTransmit.h"
#include "transmit/settings/TransmitSettings.h"
#include "trigger/TriggerEngine.h"
#include "trigger/TriggerScreen.h"
#include "ui/TextScreen.h"
#include "ui/Toolkit.h"

namespace veq::shell {

// The machine the analyzer runs on.
struct Platform {
  platform::Clock& clock;
  platform::Keyboard& keyboard;
  platform::Terminal& terminal;
  platform::Waiter& waiter;
  platform::Files& files;
  // The --printer target; a NoPrinter (never ready) without one.
  platform::Printer& printer;
  // Where F9 runs the user's shell, pager and editors.
  platform::ShellRunner& shell;
  // The files may be used from a second thread (the Linux ones), for the commit to the disk.
  bool backgroundSync = false;
  // The user's home, for configuration names typed as "~/...".
  std::string homeDirectory = {};
};

// What stands behind COM1 or COM2.
struct PortDevice {
  platform::SerialPort* port = nullptr;  // null: no device
  std::string problem;                   // why a device that was asked for could not be opened
  std::string given;                     // the DEVICE of the command line, "" when none
  bool created = false;                  // a pseudo-terminal made for other programs to open
  bool tap = false;                      // that pseudo-terminal stands between an application
                                         // and the device of the other port
  bool remote = false;                   // a line on another machine: its address stays in sight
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

  // Every device problem reported on the screen (cut there to the message line), in full, for the
  // user to read once the screen is gone.
  const std::vector<std::string>& Problems() const { return problems_; }

  // Told, in one line each, what is recorded once the start is done, and every loss and return
  // of a device: a run without a screen (--headless) writes them to stderr.
  void OnState(std::function<void(const std::string&)> report) { stateReport_ = std::move(report); }
  // Before Run: --pcap writes into this stream (Wireshark's fifo) instead of a file of its name.
  void SetPcapStream(std::unique_ptr<platform::File> stream) { pcapStream_ = std::move(stream); }

  // For tests: the pieces, once built.
  ui::TextScreen& Screen() { return screen_; }
  ui::Toolkit& Toolkit() { return toolkit_; }
  HelpScreens& Help() { return help_; }
  Review& History() { return review_; }
  capture::EventRing& Ring() { return ring_; }
  capture::PortDriver& Driver() { return driver_; }
  display::CommSetup& Comm() { return comm_; }
  display::DisplaySettings& Display() { return display_; }
  display::DataDisplay& Data() { return data_; }
  strings::StringTable& Strings() { return strings_; }
  logging::LogSettings& Log() { return log_; }
  logging::Logs& Logs() { return logs_; }
  transmit::KeyboardTransmit& Transmit() { return transmit_; }
  transmit::FileTransmit& FileTransmit() { return fileTransmit_; }
  trigger::TriggerEngine& Trigger() { return trigger_; }
  display::ModemSignals& Signals() { return modemSignals_; }
  // The run ended with the disk-full stop: the caller tells the user on the restored terminal.
  bool DiskFullStopped() const { return diskFullStopped_; }
  const std::string& ConfigName() const { return configFiles_.ConfigName(); }
  config::ConfigFiles& Config() { return configFiles_; }

  // One pass of the main loop; false once the user has quit. Public for tests that step the
  // loop; Run uses it too.
  bool MainLoopPass();
  void StartUp();
  void Shutdown();

 private:
  void HandleExtendedKey(uint8_t scan);
  // The screen takes the rows the terminal has (80x24 at least), keeping what it showed.
  void FollowTerminalHeight();
  // The idle wait of a polling loop pass without an event: continuous transmission, while on,
  // paces the pass itself.
  void IdleUnlessContinuous();
  void DispatchEvent(const capture::LineEvent& event);
  void StartPcap();
  std::string StartState();
  // F1: the line set up on row 24 while reception and display go on.
  void RunCommSetup();
  // The letters F T L B P from the log and display switches.
  void DrawLogIndicators();
  // Every indicator of rows 2 and 24 as the settings stand, after a configuration was read.
  void RedrawStatusRows();
  // The comm line on row 24, with review's hint laid over it again while review is on.
  void DrawCommLine(bool setupActive);
  void ToggleTimestamps();
  void ToggleChangesOnly();
  // What the logs hold reaches the system (the pcap's silent frames too), whenever the loop has
  // nothing else to do.
  void WriteOutLogs();
  // Sleeps until a key, new data, the next status refresh or a pcap frame's end, logs written out.
  void IdleUntilDue();
  // "Return to DOS? (Y/N) "; true when the user answers yes.
  bool ConfirmQuit();
  void ReportDevices();
  // "No device on COM1: start with --com1 DEVICE or --demo" while the primary port has none;
  // empty otherwise.
  std::string MissingPrimaryDevice() const;
  // "COM1 device lost: <reason>: /dev/ttyUSB0" while the primary port's device is away; empty
  // otherwise.
  std::string LostPrimaryDevice() const;
  // Tells each device that went away ("lost") or came back ("reconnected"), once.
  void CheckLostPorts();
  // Line settings an application gave a tap, already on the device: shown on the status line,
  // and carried to both ports without reopening them, so that nothing received is thrown away.
  void TakeLineRequests();
  // Shows a device problem on the message line and keeps its full text.
  void ReportProblem(const std::string& text);
  // Alt K. A held key repeats, and each repeat would queue another half second of break: the
  // repeats that arrive during a break are dropped, and a quit ends the break's waits at once.
  void SendBreak();
  void WaitDuringBreak(int ms);
  // At a quit: the events already in the ring are shown, logged and captured before the logs
  // close.
  void TakeWaitingEvents();
  // After a failed log write: the hardware released and the screen closed, as a quit does.
  void DiskFullShutdown();

  Platform platform_;
  CommandLine commandLine_;
  PortDevice devices_[2];
  // What CheckLostPorts has told of each device.
  struct LinkSeen {
    uint32_t losses = 0;
    uint32_t reconnections = 0;
    bool connecting = false;
  };
  LinkSeen linkSeen_[2];
  std::vector<std::string> problems_;
  std::function<void(const std::string&)> stateReport_;
  std::unique_ptr<platform::File> pcapStream_;

  bool quitRequested_ = false;
  bool quitSignalled_ = false;
  bool diskFullStopped_ = false;
  static constexpr uint32_t kEventsPerLook = 64;
  uint32_t eventsStreamed_ = 0;  // events taken since the ring was last found empty
  bool keyTaken_ = false;        // in the last pass of the main loop

  // In dependency order. The reader threads store into the ring from the driver's construction
  // to its destruction, so the driver comes after the ring and the time base.
  ui::TextScreen screen_;
  ui::Toolkit toolkit_;
  // The one help, which every screen with F10 is given.
  HelpScreens help_;
  capture::TimeBase time_;
  capture::EventRing ring_;
  capture::LineEvent event_;
  capture::PortDriver driver_;
  display::DisplaySettings display_;
  strings::StringTable strings_;
  logging::LogSettings log_;
  display::Indicators indicators_;
  // The modem outputs, handshakes and delay that the setups edit and the transmissions follow.
  transmit::TransmitSettings transmitSettings_;
  // The modem signals read the handshake selection, and the setup redraws them.
  display::ModemSignals modemSignals_;
  display::CommSetup comm_;
  transmit::KeyboardTransmit transmit_;
  // The interval of continuous transmission, repetition and scripts.
  strings::RepeatDelay repeatDelay_;
  transmit::StringTransmit stringTransmit_;
  transmit::ContinuousTransmission continuous_;
  strings::RepeatedTransmission repetition_;
  // Starts the repetition, the script and the printout.
  strings::StringEditor editor_;
  config::SetupScreen setup_;
  MainScreen mainScreen_;
  trigger::TriggerEngine trigger_;
  trigger::TriggerScreen triggerScreen_;
  display::DisplayInputs inputs_;
  logging::Logs logs_;
  display::DataDisplay data_;
  transmit::FileTransmit fileTransmit_;
  transmit::BitErrorTest bitErrorTest_;
  strings::StringPrintout printout_;
  strings::StringMenu menu_;
  PushToDos push_;
  config::ConfigFiles configFiles_;
  Review review_;
};

}  // namespace veq::shell
