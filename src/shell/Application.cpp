#include "shell/Application.h"

#include <cctype>
#include <cmath>
#include <utility>

#include "display/NationalFilter.h"
#include "logging/LogFailure.h"
#include "platform/Cp437.h"
#include "shell/FatalError.h"
#include "strings/Composition.h"

namespace veq::shell {
namespace {

constexpr std::string_view kPortNames[] = {"COM1", "COM2"};

bool IsBreakKey(const platform::KeyStroke& key) {
  return key.ch == 0 && key.scan == platform::LetterScan('K') && !key.hexEntryHeld;
}

// A name from outside (command line, file system) as the screen shows it.
std::string ScreenText(std::string_view utf8) {
  return platform::Utf8ToCp437(utf8);
}

// "/dev/ttyUSB0: Permission denied: ..." becomes "COM1 permission denied: ...: /dev/ttyUSB0",
// so that the reason stays in sight when the message line cuts the text.
std::string ReasonFirst(std::string_view port, const std::string& device,
                        const std::string& problem) {
  const std::string prefix = device + ": ";
  if (device.empty() || problem.rfind(prefix, 0) != 0) {
    return std::string(port) + ": " + problem;
  }
  std::string reason = problem.substr(prefix.size());
  // strerror's capital starts a sentence; here the reason follows the port's name.
  if (reason.size() > 1 && std::isupper(static_cast<unsigned char>(reason[0])) != 0 &&
      std::islower(static_cast<unsigned char>(reason[1])) != 0) {
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  }
  return std::string(port) + " " + reason + ": " + device;
}

}  // namespace

Application::Application(const Platform& platform, const CommandLine& commandLine, PortDevice com1,
                         PortDevice com2)
    : platform_(platform),
      commandLine_(commandLine),
      devices_{std::move(com1), std::move(com2)},
      toolkit_(screen_, platform.keyboard, platform.terminal, platform.waiter, platform.clock,
               platform.files),
      help_(toolkit_),
      time_(platform.clock),
      driver_(ring_, time_, platform.clock, platform.waiter, devices_[0].port, devices_[1].port),
      indicators_(toolkit_, display_, driver_),
      modemSignals_(toolkit_, driver_, transmitSettings_),
      comm_(toolkit_, driver_, event_, transmitSettings_, modemSignals_, indicators_),
      transmit_(toolkit_, driver_, ring_, transmitSettings_, modemSignals_, platform_.clock,
                [this](bool setupActive) { DrawCommLine(setupActive); }),
      stringTransmit_(transmit_, toolkit_, driver_, comm_.Settings(), strings_,
                      [this] { return MissingPrimaryDevice(); }),
      continuous_(toolkit_, stringTransmit_, strings_, repeatDelay_, platform_.clock),
      repetition_(toolkit_, stringTransmit_, transmit_, strings_, repeatDelay_, modemSignals_,
                  platform_.clock),
      editor_(toolkit_, strings_, stringTransmit_, modemSignals_, display_,
              strings::EditorScreens{[this](int n) { bitErrorTest_.Run(n); },
                                     [this](int n) { repetition_.RepeatString(n); },
                                     [this](int n) { repetition_.RunScript(n); },
                                     [this] { printout_.PrintStrings(); }}),
      setup_(toolkit_, transmit_),
      mainScreen_(toolkit_, ring_, time_, platform.clock, comm_, transmit_),
      trigger_(toolkit_, strings_, comm_.Settings(), platform_.clock,
               [this](int n) { stringTransmit_.TransmitString(n); }),
      triggerScreen_(toolkit_, trigger_, strings_, [this] { editor_.ProgramStrings(); }),
      inputs_{display_, comm_.Settings(), driver_, strings_,
              display::ClockView{mainScreen_.Clock().year, mainScreen_.Clock().month,
                                 mainScreen_.Clock().day, mainScreen_.Clock().hour,
                                 mainScreen_.Clock().minute, mainScreen_.Clock().second}},
      logs_(
          logging::Logs::Parts{platform.files, platform.printer, platform.clock, toolkit_, inputs_,
                               log_, logging::LogWriter::Options{platform.backgroundSync}},
          logging::LogScreenHooks{[this] { DrawLogIndicators(); }}),
      data_(toolkit_, ring_, inputs_, trigger_, logs_.Ascii()),
      fileTransmit_(toolkit_, driver_, ring_, comm_.Settings(), modemSignals_, data_, transmit_,
                    platform.files, platform.clock,
                    transmit::FileTransmitHooks{[this] { return logs_.Writer().OpenNames(); },
                                                [this] { logs_.Ascii().EndLogLine(); },
                                                [this] { return MissingPrimaryDevice(); },
                                                [this] { return LostPrimaryDevice(); }}),
      bitErrorTest_(toolkit_, driver_, comm_.Settings(), modemSignals_, transmit_, strings_,
                    repeatDelay_, platform.clock,
                    transmit::BitErrorTestHooks{[this] { return MissingPrimaryDevice(); }}),
      printout_(toolkit_, strings_, logs_.Printer(), display_,
                [this] { return configFiles_.ConfigName(); }),
      menu_(toolkit_, strings_, stringTransmit_, editor_, repetition_, modemSignals_),
      push_(toolkit_, platform.shell, logs_.Writer()),
      configFiles_(
          config::ConfigParts{toolkit_, platform.files, driver_, comm_, display_, indicators_,
                              data_, strings_, log_, logs_, transmit_, trigger_,
                              platform.homeDirectory},
          config::ConfigHooks{[this] { RedrawStatusRows(); },
                              [this](std::string_view name) { mainScreen_.ShowConfigName(name); },
                              [this] { return logs_.Writer().OpenNames(); }}),
      review_(toolkit_, [this] { RedrawStatusRows(); }) {
  // The commit counts the shown seconds in dialogs too, where reception and the logs may go on.
  mainScreen_.OnSecondShown([this] { logs_.Writer().CommitLogs(); });
  toolkit_.SetDialogContext({[this] { mainScreen_.RefreshStatus(); },
                             [this] { mainScreen_.RedrawStatus(); }, [this] { IdleUntilDue(); },
                             &help_});
}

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
    throw RunTimeError(RunTimeCodeForErrno(failure.Error().code, failure.Writing()),
                       failure.Error().reason);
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

  configFiles_.StartUp(commandLine_.ConfigName(), commandLine_.ConfigNameGiven());
  if (!commandLine_.capture.empty()) logs_.Capture().Start(commandLine_.capture, time_.OriginNs());
  if (!commandLine_.pcap.empty()) StartPcap();
  // The logs the command line asks for, over what the configuration switched on.
  if (commandLine_.logAscii && !log_.FileLogOn) logs_.Transactions().ToggleFileLog();
  if (commandLine_.logBinary && !log_.BinaryLogOn) logs_.Ascii().ToggleBinaryLog();
  if (commandLine_.gap) data_.SetFrameGap(commandLine_.gap->automatic, commandLine_.gap->us);
  // A tap is there to watch both directions, whatever the configuration says; so is a second
  // device in a run without a screen, where no key can switch the secondary channel on.
  if ((devices_[1].tap || commandLine_.headless) && devices_[1].port != nullptr) {
    driver_.SetSecondaryOn(true);
  }

  // The line given on the command line wins over the configuration.
  capture::CommParams& codes = comm_.Settings().codes;
  if (commandLine_.baudCode) codes.BaudCode = *commandLine_.baudCode;
  if (commandLine_.line) {
    codes.DataBitsCode = commandLine_.line->dataBitsCode;
    codes.ParityCode = commandLine_.line->parityCode;
    codes.StopBitsCode = commandLine_.line->stopBitsCode;
  }
  comm_.ReprogramPorts();
  comm_.DrawCommLine(false);
  DrawLogIndicators();
  continuous_.DrawIndicator();

  data_.DrawModeLabel();
  mainScreen_.ShowConfigName(configFiles_.ConfigName());
  data_.ClearOnHome();
  ReportDevices();
  quitRequested_ = false;
  if (stateReport_) stateReport_(StartState());
}

std::string Application::StartState() {
  std::string state = "recording";
  for (int port = 0; port < 2; ++port) {
    const platform::SerialPort* device = devices_[port].port;
    if (device == nullptr) continue;
    state.append(state.size() > 9 ? ", " : " ").append(kPortNames[port]).append(" ");
    state.append(device->Name());
  }
  const std::vector<std::string> files = logs_.Writer().OpenNames();
  if (files.empty()) return state + "; writing no file";
  state += "; writing";
  for (const std::string& name : files) state.append(" ").append(name);
  return state;
}

bool Application::MainLoopPass() {
  if (quitSignalled_) return false;
  // Once events have streamed for a while, the status line, the keyboard, the signals and the
  // screen are looked at once every kEventsPerLook events: each look reads the clock, which costs
  // as much as showing an event.
  bool key = false;
  if (eventsStreamed_ < kEventsPerLook || eventsStreamed_ % kEventsPerLook == 0) {
    mainScreen_.RefreshStatus();
    if (mainScreen_.TakeSecondPassed()) CheckLostPorts();
    FollowTerminalHeight();
    // A stream faster than the loop drains never lets it sleep, where the signals would be seen
    // (after the height is followed, as after a sleep, so that a resize repaints at the new one).
    toolkit_.LookAround();
    review_.Refresh();
    uint8_t ch = 0;
    uint8_t scan = 0;
    key = toolkit_.PollKey(ch, scan);
    // Review takes its keys first. Extended keys and Esc are the key table's; every other key
    // goes to the line as the equipment spells it, without local echo. A byte composed by hex
    // entry goes as it is, 1Bh too.
    if (key && review_.TakeKey(ch, scan)) {
    } else if (key && toolkit_.LastKeyComposed()) {
      transmit_.TransmitChar(ch, false);
    } else if (key && ch == platform::kKeyEsc) {
      HandleExtendedKey(scan);
    } else if (key) {
      transmit_.TransmitChar(display::NationalFilter(ch, true, display_.NationalLanguage), false);
    }
  }

  event_.ModemControl = transmitSettings_.ModemControlBits;
  driver_.NextEvent(event_);
  if (event_.ModemStatus != transmitSettings_.LastModemStatus) {
    modemSignals_.DrawModemSignals(event_.ModemStatus);
  }
  if (event_.Present) {
    DispatchEvent(event_);
    ++eventsStreamed_;
    // The plain HEX characters that follow, up to the next look, as one block.
    if (eventsStreamed_ > kEventsPerLook) {
      const auto most =
          static_cast<int>((kEventsPerLook - eventsStreamed_ % kEventsPerLook) % kEventsPerLook);
      eventsStreamed_ +=
          static_cast<uint32_t>(data_.DispatchRun(event_, most, transmitSettings_.LastModemStatus));
    }
    // The screen goes out at most every 16 ms while data streams.
    if (eventsStreamed_ % kEventsPerLook == 0) toolkit_.PresentIfDue();
  } else {
    eventsStreamed_ = 0;
    continuous_.ContinuousStep();
    // Nothing to do: sleep until a key, new data, or the next status refresh.
    if (!key && !quitRequested_) IdleUnlessContinuous();
  }
  keyTaken_ = key;
  return !quitRequested_ && !quitSignalled_;
}

void Application::StartPcap() {
  // A frame gap given for the screen frames the records too; without one, Modbus RTU's rule.
  const int64_t gapUs = commandLine_.gap && !commandLine_.gap->automatic ? commandLine_.gap->us : 0;
  driver_.OnSent([this](std::span<const uint8_t> bytes) { logs_.Pcap().RecordSent(bytes); });
  if (auto started = logs_.Pcap().Start(commandLine_.pcap, time_.OriginNs(), gapUs, ring_,
                                        std::move(pcapStream_));
      !started) {
    toolkit_.ShowMessage("\a" + started.error());
  }
}

void Application::FollowTerminalHeight() {
  const int rows = platform_.terminal.Rows();
  if (rows == screen_.Rows() || rows < platform::kMinScreenRows) return;
  review_.Leave();
  toolkit_.Resize(rows);
}

void Application::WriteOutLogs() {
  logs_.Pcap().WriteSilentFrames();
  logs_.Writer().FlushLogs();
}

void Application::IdleUntilDue() {
  WriteOutLogs();
  const int refreshMs = time_.MsUntilRefresh();
  const int frameMs = logs_.Pcap().MsUntilDue();
  const int timeoutMs = frameMs >= 0 && frameMs < refreshMs ? frameMs : refreshMs;
  // After a key the screen goes at once. Else it waits out its interval: after a burst of the
  // line, and after a wake that brought nothing new (a reader wakes the loop after handing its
  // bytes over, which the loop has often taken by then).
  if (keyTaken_) {
    toolkit_.Idle(timeoutMs);
  } else {
    toolkit_.IdleSparingTheTerminal(timeoutMs);
  }
}

void Application::IdleUnlessContinuous() {
  if (!continuous_.ContinuousOn()) {
    IdleUntilDue();
    return;
  }
  // The continuous step has waited its slice already.
  WriteOutLogs();
}

void Application::HandleExtendedKey(uint8_t scan) {
  using platform::AltF;
  using platform::F;
  using platform::LetterScan;
  if (scan >= platform::ShiftF(1) && scan <= platform::ShiftF(10)) {
    stringTransmit_.TransmitString(scan - platform::ShiftF(1) + 1);
    return;
  }
  struct KeyAction {
    uint8_t scan;
    void (*run)(Application&);
  };
  static constexpr KeyAction kKeyTable[] = {
      {0, [](Application& a) { a.quitRequested_ = a.ConfirmQuit(); }},  // Esc
      {F(1), [](Application& a) { a.RunCommSetup(); }},
      {F(2), [](Application& a) { a.menu_.Run(); }},
      {F(3), [](Application& a) { a.setup_.Run(); }},
      {F(5),
       [](Application& a) {
         a.stringTransmit_.TransmitString(strings::CurrentStringNumber(a.strings_));
       }},
      {F(7), [](Application& a) { a.continuous_.ToggleContinuous(); }},
      {F(9), [](Application& a) { a.push_.Run(); }},
      {F(10), [](Application& a) { a.help_.ShowHelp(); }},
      // Alt H as well as F10: terminal emulators with a menu bar take F10 for themselves.
      {LetterScan('H'), [](Application& a) { a.help_.ShowHelp(); }},
      {platform::kScanHome, [](Application& a) { a.data_.ClearOnHome(); }},
      {AltF(1), [](Application& a) { a.configFiles_.ReadConfigDialog(); }},
      {AltF(2), [](Application& a) { a.configFiles_.SaveConfigDialog(); }},
      {AltF(3), [](Application& a) { a.editor_.ProgramStrings(); }},
      {AltF(4), [](Application& a) { a.fileTransmit_.TransmitFile(); }},
      {AltF(5), [](Application& a) { a.triggerScreen_.Run(); }},
      {AltF(8), [](Application& a) { a.logs_.Screens().SplitFileSetup(); }},
      {AltF(9), [](Application& a) { a.logs_.Screens().ClearLogFiles(); }},
      {AltF(10), [](Application& a) { a.ring_.ClearRing(); }},
      {LetterScan('A'), [](Application& a) { a.trigger_.ToggleTrigger(); }},
      {LetterScan('B'), [](Application& a) { a.logs_.Ascii().ToggleBinaryLog(); }},
      {LetterScan('C'), [](Application& a) { a.indicators_.ToggleControlChars(); }},
      {LetterScan('E'), [](Application& a) { a.data_.CycleDisplayMode(); }},
      {LetterScan('F'), [](Application& a) { a.ToggleChangesOnly(); }},
      {LetterScan('I'), [](Application& a) { a.indicators_.ToggleChannelIdentity(); }},
      {LetterScan('K'), [](Application& a) { a.SendBreak(); }},
      {LetterScan('L'), [](Application& a) { a.logs_.Transactions().ToggleFileLog(); }},
      {LetterScan('M'), [](Application& a) { a.indicators_.ToggleMute(); }},
      {LetterScan('N'), [](Application& a) { a.indicators_.ToggleNational(); }},
      {LetterScan('P'), [](Application& a) { a.logs_.Transactions().TogglePrinterLog(); }},
      {LetterScan('S'), [](Application& a) { a.comm_.SetSecondary(!a.driver_.SecondaryOn()); }},
      {LetterScan('T'), [](Application& a) { a.ToggleTimestamps(); }},
      {LetterScan('X'), [](Application& a) { a.transmit_.ToggleXonXoff(); }},
  };
  for (const KeyAction& action : kKeyTable) {
    if (action.scan == scan) {
      action.run(*this);
      return;
    }
  }
  // Keys without a function are ignored without a sound.
}

void Application::DispatchEvent(const capture::LineEvent& event) {
  data_.DispatchEvent(event);
}

void Application::RunCommSetup() {
  display::SetupHooks hooks;
  hooks.DispatchEvent = [this](const capture::LineEvent& event) { DispatchEvent(event); };
  hooks.TransmitChar = [this](uint8_t ch) {
    transmit_.TransmitChar(display::NationalFilter(ch, true, display_.NationalLanguage), true);
  };
  hooks.Idle = [this] { IdleUnlessContinuous(); };
  hooks.ContinuousStep = [this] { return continuous_.ContinuousStep(); };
  comm_.Run(hooks);
}

void Application::DrawLogIndicators() {
  indicators_.DrawLogIndicators({log_.ChangesOnly, display_.TimestampsOn, log_.FileLogOn,
                                 log_.SplitFileOn, log_.BinaryLogOn, log_.PrinterLogOn});
}

void Application::RedrawStatusRows() {
  DrawLogIndicators();
  indicators_.DrawMuteIndicator();
  indicators_.DrawIdentityIndicator();
  indicators_.DrawNationalIndicator();
  indicators_.DrawControlIndicator();
  indicators_.DrawSecondaryIndicator();
  data_.DrawModeLabel();
  continuous_.DrawIndicator();
  trigger_.DrawTriggerIndicator();
  modemSignals_.DrawModemSignals(transmitSettings_.LastModemStatus);
  mainScreen_.ForceStatusRefresh();
  DrawCommLine(false);
}

void Application::DrawCommLine(bool setupActive) {
  comm_.DrawCommLine(setupActive);
  review_.RedrawHint();
}

void Application::ToggleTimestamps() {
  display_.TimestampsOn = !display_.TimestampsOn;
  DrawLogIndicators();
}

void Application::ToggleChangesOnly() {
  log_.ChangesOnly = !log_.ChangesOnly;
  DrawLogIndicators();
}

bool Application::ConfirmQuit() {
  toolkit_.SaveScreen();
  toolkit_.PushWindow();
  // Centred on the data window, whatever its height.
  const int top = (ui::kDataTopRow + ui::DataBottomRow(screen_)) / 2 - 3;
  screen_.SetWindow(25, top, 52, top + 4);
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

void Application::SendBreak() {
  driver_.SendBreak([this](int ms) { WaitDuringBreak(ms); });
}

void Application::WaitDuringBreak(int ms) {
  const int64_t end = platform_.clock.MonotonicNs() + int64_t{ms} * 1'000'000;
  while (!quitSignalled_) {
    const int64_t left = end - platform_.clock.MonotonicNs();
    if (left <= 0) break;
    platform_.waiter.Wait(static_cast<int>((left + 999'999) / 1'000'000));
    toolkit_.HoldKeys(IsBreakKey);
  }
}

void Application::ReportProblem(const std::string& text) {
  problems_.push_back(text);
  std::string message = "\a";
  message += ScreenText(text);
  toolkit_.ShowMessage(message);
}

void Application::ReportDevices() {
  const uint8_t primary = comm_.Settings().codes.PortCode == 1 ? 1 : 0;
  for (int port = 0; port < 2; ++port) {
    const PortDevice& device = devices_[port];
    const std::string name(kPortNames[port]);
    // What stands behind each port stays in the top frame line; the messages go by.
    if (!device.problem.empty()) {
      mainScreen_.ShowDeviceName(port, name + " not open");
      ReportProblem(ReasonFirst(name, device.given, device.problem));
    } else if (device.tap && device.port != nullptr) {
      mainScreen_.ShowDeviceName(port, name + " tap " + ScreenText(device.port->Name()));
      toolkit_.ShowMessage(name + " tap is " + ScreenText(device.port->Name()) +
                           ": open it in the application in place of the device");
    } else if (device.created && device.port != nullptr) {
      mainScreen_.ShowDeviceName(port, name + " " + ScreenText(device.port->Name()));
      toolkit_.ShowMessage(name + " is " + ScreenText(device.port->Name()) +
                           ": open it as a serial device");
    } else if (device.remote && device.port != nullptr) {
      // Until the first connection is made or fails (which may take seconds) the frame says so.
      linkSeen_[port].connecting = device.port->Connecting();
      mainScreen_.ShowDeviceName(port, name + (linkSeen_[port].connecting ? " connecting " : " ") +
                                           ScreenText(device.port->Name()));
      if (!device.port->HasLineControl()) {
        toolkit_.ShowMessage(name + ": raw TCP stream, F1 changes only what is shown");
      }
    } else if (device.port != nullptr) {
      mainScreen_.ShowDeviceName(port, name + " " + ScreenText(device.port->Name()));
    } else if (port == primary && device.given.empty()) {
      mainScreen_.ShowDeviceName(port, name + ": no device");
      toolkit_.ShowMessage(MissingPrimaryDevice());
    }
    if (device.port != nullptr) {
      if (const auto limit = device.port->StampLimit()) toolkit_.ShowMessage(name + " " + *limit);
    }
  }
}

void Application::TakeLineRequests() {
  for (int port = 0; port < 2; ++port) {
    platform::SerialPort* device = devices_[port].port;
    if (device == nullptr) continue;
    const auto params = device->TakeLineRequest();
    if (!params) continue;
    capture::CommParams& codes = comm_.Settings().codes;
    const long rate = std::lround(params->bitRate);
    std::string text = std::string(kPortNames[port]) + " tap: the application set " +
                       std::to_string(rate) + " baud, " + std::to_string(params->stopBits) +
                       " stop bit" + (params->stopBits == 2 ? "s" : "");
    const auto baudCode = capture::BaudCodeOfRate(params->bitRate);
    if (baudCode) {
      codes.BaudCode = *baudCode;
      codes.StopBitsCode = params->stopBits == 2 ? capture::kStopBits2 : capture::kStopBits1;
      driver_.ApplyCommParams(codes);
      DrawCommLine(false);
    } else {
      // The device runs at it; the status line has no text for it.
      text += ", not a rate of the status line";
    }
    toolkit_.ShowMessage(text);
  }
}

std::string Application::MissingPrimaryDevice() const {
  if (driver_.PrimaryPort() != nullptr) return {};
  const int port = comm_.Settings().codes.PortCode == 1 ? 1 : 0;
  return "No device on " + std::string(kPortNames[port]) + ": start with --" +
         (port == 0 ? "com1" : "com2") + " DEVICE or --demo";
}

std::string Application::LostPrimaryDevice() const {
  const platform::SerialPort* device = driver_.PrimaryPort();
  if (device == nullptr) return {};
  const std::optional<std::string> reason = device->LostReason();
  if (!reason) return {};
  const int port = comm_.Settings().codes.PortCode == 1 ? 1 : 0;
  return ScreenText(
      ReasonFirst(std::string(kPortNames[port]), device->Name(), device->Name() + ": " + *reason));
}

void Application::CheckLostPorts() {
  TakeLineRequests();
  // What a device failed to do at run time, each once.
  while (const auto problem = driver_.TakeProblem()) {
    const platform::SerialPort* device = devices_[problem->port].port;
    std::string text(kPortNames[problem->port]);
    text.append(" ").append(problem->text);
    if (device != nullptr) text.append(": ").append(device->Name());
    ReportProblem(text);
  }
  for (int port = 0; port < 2; ++port) {
    platform::SerialPort* device = devices_[port].port;
    if (device == nullptr) continue;
    const std::string name(kPortNames[port]);
    LinkSeen& seen = linkSeen_[port];
    if (seen.connecting && !device->Connecting()) {
      seen.connecting = false;
      mainScreen_.ShowDeviceName(port, name + " " + ScreenText(device->Name()));
    }
    // The reconnections are read first: a loss counted after them may belong to a return they
    // do not count yet, never the other way round.
    const uint32_t reconnections = device->Reconnections();
    const platform::SerialPort::LossRecord losses = device->Losses();
    if (losses.count == seen.losses && reconnections == seen.reconnections) continue;
    // Why the device is away now, if it is: the reason of the newest loss.
    const std::optional<std::string> away = device->LostReason();
    const std::string& newestReason = away ? *away : losses.lastReason;
    // Every loss and return since the last look goes to the logs, in their order (they
    // alternate, a loss first); the screen tells only where the device stands now.
    while (seen.losses < losses.count || seen.reconnections < reconnections) {
      if (seen.losses == seen.reconnections) {
        ++seen.losses;
        const std::string& reason = seen.losses == losses.count ? newestReason : losses.lastReason;
        logs_.Transactions().DeviceLine(name + " LOST", ScreenText(reason + ": " + device->Name()));
        if (stateReport_) stateReport_(name + " lost: " + device->Name() + ": " + reason);
      } else {
        ++seen.reconnections;
        logs_.Transactions().DeviceLine(name + " RECONNECTED", ScreenText(device->Name()));
        if (stateReport_) stateReport_(name + " reconnected: " + device->Name());
      }
    }
    if (seen.losses > seen.reconnections) {
      mainScreen_.ShowDeviceName(port, name + " lost");
      ReportProblem(ReasonFirst(name, device->Name(), device->Name() + ": " + newestReason));
    } else {
      mainScreen_.ShowDeviceName(port, name + " " + ScreenText(device->Name()));
      toolkit_.ShowMessage(name + " reconnected: " + ScreenText(device->Name()));
    }
  }
}

void Application::TakeWaitingEvents() {
  // Only what was there at the quit: a line that keeps sending must not hold the ending up.
  const int waiting = ring_.WordCount() / capture::EventRing::kEventWords;
  try {
    for (int i = 0; i < waiting; ++i) {
      event_.ModemControl = transmitSettings_.ModemControlBits;
      driver_.NextEvent(event_);
      if (!event_.Present) return;
      DispatchEvent(event_);
    }
  } catch (const ui::StopRequested&) {
    // A trigger's answer that waited was ended by the stop this ending is answering.
  }
}

void Application::Shutdown() {
  TakeWaitingEvents();
  logs_.Transactions().StopLogsForQuit();
  logs_.Capture().Stop();
  logs_.Pcap().Stop();
  logs_.Writer().WaitForCommits();
  driver_.ReprogramPorts(comm_.Settings().codes, std::nullopt);
  toolkit_.ClearMessages();
  mainScreen_.CloseScreen();
  toolkit_.RestoreScreen();
  toolkit_.Present();
}

void Application::DiskFullShutdown() {
  diskFullStopped_ = true;
  toolkit_.UnwindDialogs();
  driver_.ReprogramPorts(comm_.Settings().codes, std::nullopt);
  toolkit_.ClearMessages();
  mainScreen_.CloseScreen();
  toolkit_.Present();
}

}  // namespace veq::shell
