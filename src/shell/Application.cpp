#include "shell/Application.h"

#include <utility>

#include "logging/LogFailure.h"
#include "shell/FatalError.h"

namespace veq::shell {
namespace {

constexpr uint8_t kScanAltF10 = platform::kScanAltF1 + 9;
constexpr uint8_t kScanAltE = platform::LetterScan('E');
constexpr uint8_t kScanAltK = platform::LetterScan('K');
constexpr uint8_t kScanAltB = platform::LetterScan('B');
constexpr uint8_t kScanAltL = platform::LetterScan('L');
constexpr uint8_t kScanAltP = platform::LetterScan('P');
constexpr uint8_t kScanAltF8 = platform::kScanAltF1 + 7;
constexpr uint8_t kScanAltF9 = platform::kScanAltF1 + 8;
constexpr std::string_view kPortNames[] = {"COM1", "COM2"};

}  // namespace

Application::Application(const Platform& platform, const CommandLine& commandLine, PortDevice com1,
                         PortDevice com2)
    : platform_(platform),
      commandLine_(commandLine),
      devices_{std::move(com1), std::move(com2)},
      toolkit_(screen_, platform.keyboard, platform.terminal, platform.waiter, platform.clock),
      time_(platform.clock),
      driver_(ring_, time_, platform.clock, platform.waiter, devices_[0].port, devices_[1].port),
      comm_(toolkit_, driver_, event_),
      modemSignals_(toolkit_),
      mainScreen_(toolkit_, ring_, time_, platform.clock,
                  StatusInputs{xonXoffEnabled_, comm_.Settings().codes.ParityCode}),
      inputs_{display_, comm_.Settings(), driver_, strings_,
              display::ClockView{mainScreen_.Clock().year, mainScreen_.Clock().month,
                                 mainScreen_.Clock().day, mainScreen_.Clock().hour,
                                 mainScreen_.Clock().minute, mainScreen_.Clock().second}},
      logs_(logging::Logs::Parts{platform.files ? *platform.files : noFiles_,
                                 platform.printer ? *platform.printer : noPrinter_, platform.clock,
                                 toolkit_, inputs_, log_,
                                 logging::LogWriter::Options{platform.backgroundSync}},
            logging::LogScreenHooks{[this] { mainScreen_.RefreshStatus(); },
                                    [this] { toolkit_.Idle(time_.MsUntilRefresh()); },
                                    {},
                                    {}}),
      data_(toolkit_, ring_, inputs_, trigger_, logs_.Ascii()) {}

int Application::Run() {
  toolkit_.SetStopCheck([this] { return quitSignalled_; });
  try {
    try {
      StartUp();
      while (MainLoopPass()) {
      }
    } catch (const ui::StopRequested&) {
      // A signal asked to end from inside a dialog: take the same way out as a confirmed quit.
      toolkit_.UnwindDialogs();
    }
    Shutdown();
  } catch (const logging::DiskFullStop&) {
    DiskFullShutdown();
    return 1;
  } catch (const logging::LogFailure& failure) {
    throw RunTimeError(RunTimeCodeForErrno(failure.Error().code, failure.Writing()));
  }
  return 0;
}

void Application::StartUp() {
  toolkit_.SaveScreen();
  toolkit_.CursorBlock = false;
  toolkit_.SetCursor(true, false);

  toolkit_.ChooseColourSet(toolkit_.IsColourMode());
  toolkit_.NormalColour();

  mainScreen_.DrawMainScreen();
  toolkit_.SelectWindow(ui::kDataWindow);
  screen_.ClearWindow();
  mainScreen_.ForceStatusRefresh();

  configName_ = commandLine_.ConfigName();
  // Configuration files are not read yet: every start is one without a configuration.
  if (commandLine_.ConfigNameGiven()) {
    toolkit_.ShowMessage("\aCannot find <" + configName_ + ">");
  }
  comm_.ResetCommParams();

  const display::CommSettings& settings = comm_.Settings();
  driver_.Run(capture::kClosePorts, 0, event_);
  driver_.ApplyCommParams(settings.codes);
  event_.ModemControl = settings.ModemControlBits;
  driver_.Run(capture::kOpenPorts, settings.codes.PortCode, event_);

  data_.DrawModeLabel();
  mainScreen_.ShowConfigName(configName_);
  data_.ClearOnHome();
  ReportDevices();
  quitRequested_ = false;
}

bool Application::MainLoopPass() {
  if (quitSignalled_) return false;
  mainScreen_.RefreshStatus();
  if (mainScreen_.TakeSecondPassed()) {
    CheckLostPorts();
    logs_.Writer().CommitLogs();
  }

  uint8_t ch = 0;
  uint8_t scan = 0;
  const bool key = toolkit_.PollKey(ch, scan);
  // Typed characters go to the line once keyboard transmission is wired; extended keys and Esc
  // are the key table's.
  if (key && ch == platform::kKeyEsc) HandleExtendedKey(scan);

  const display::CommSettings& settings = comm_.Settings();
  event_.ModemControl = settings.ModemControlBits;
  driver_.Run(capture::kNextEvent, 0, event_);
  if (event_.ModemStatus != modemSignals_.LastModemStatus) {
    modemSignals_.DrawModemSignals(event_.ModemStatus, settings.RtsCtsMode);
  }
  if (event_.Present) {
    DispatchEvent(event_);
    toolkit_.PresentIfDue();
  } else {
    continuous_.ContinuousStep();
    // Nothing to do: sleep until a key, new data, or the next status refresh.
    if (!key && !quitRequested_) {
      logs_.Writer().FlushLogs();
      toolkit_.Idle(time_.MsUntilRefresh());
    }
  }
  return !quitRequested_ && !quitSignalled_;
}

void Application::HandleExtendedKey(uint8_t scan) {
  switch (scan) {
    case 0:
      quitRequested_ = ConfirmQuit();
      break;
    case platform::kScanHome:
      data_.ClearOnHome();
      break;
    case kScanAltE:
      data_.CycleDisplayMode();
      break;
    case kScanAltF10:
      ring_.ClearRing();
      break;
    case kScanAltK:
      driver_.SendBreak();
      break;
    case kScanAltB:
      logs_.Ascii().ToggleBinaryLog();
      break;
    case kScanAltL:
      logs_.Transactions().ToggleFileLog();
      break;
    case kScanAltP:
      logs_.Transactions().TogglePrinterLog();
      break;
    case kScanAltF8:
      logs_.Screens().SplitFileSetup();
      break;
    case kScanAltF9:
      logs_.Screens().ClearLogFiles();
      break;
    default:
      // Keys without a function are ignored without a sound.
      break;
  }
}

void Application::DispatchEvent(const capture::LineEvent& event) {
  data_.DispatchEvent(event);
}

bool Application::ConfirmQuit() {
  toolkit_.SaveScreen();
  toolkit_.PushWindow();
  screen_.SetWindow(25, 10, 52, 14);
  screen_.ClearWindow();
  toolkit_.DrawBox(1, 1, 27, 5);
  screen_.GotoXY(3, 3);
  screen_.Write("Return to DOS? (Y/N) ");
  uint8_t ch = 0;
  uint8_t scan = 0;
  toolkit_.WaitKey(ch, scan);
  toolkit_.PopWindow();
  toolkit_.RestoreScreen();
  return ch == 'Y' || ch == 'y';
}

void Application::ReportDevices() {
  const uint8_t primary = comm_.Settings().codes.PortCode == 1 ? 1 : 0;
  for (int port = 0; port < 2; ++port) {
    const PortDevice& device = devices_[port];
    const std::string name(kPortNames[port]);
    if (!device.problem.empty()) {
      toolkit_.ShowMessage("\a" + name + ": " + device.problem);
    } else if (device.created && device.port != nullptr) {
      mainScreen_.ShowDeviceName(name + " " + device.port->Name());
      toolkit_.ShowMessage(name + " is " + device.port->Name() + ": open it as a serial device");
    } else if (device.port == nullptr && port == primary && device.given.empty()) {
      toolkit_.ShowMessage("No device on " + name + ": start with --" +
                           (port == 0 ? "com1" : "com2") + " DEVICE or --demo");
    }
  }
}

void Application::CheckLostPorts() {
  for (int port = 0; port < 2; ++port) {
    platform::SerialPort* device = devices_[port].port;
    if (device == nullptr || lostReported_[port]) continue;
    if (const auto reason = device->LostReason()) {
      lostReported_[port] = true;
      std::string text = "\a";
      text.append(kPortNames[port]).append(" ").append(device->Name()).append(": ").append(*reason);
      toolkit_.ShowMessage(text);
    }
  }
}

void Application::Shutdown() {
  logs_.Transactions().StopLogsForQuit();
  logs_.Writer().WaitForCommits();
  driver_.Run(capture::kClosePorts, 0, event_);
  driver_.ApplyCommParams(comm_.Settings().codes);
  mainScreen_.CloseScreen();
  toolkit_.RestoreScreen();
  toolkit_.Present();
}

void Application::DiskFullShutdown() {
  diskFullStopped_ = true;
  toolkit_.UnwindDialogs();
  driver_.Run(capture::kClosePorts, 0, event_);
  driver_.ApplyCommParams(comm_.Settings().codes);
  mainScreen_.CloseScreen();
  toolkit_.Present();
}

}  // namespace veq::shell
