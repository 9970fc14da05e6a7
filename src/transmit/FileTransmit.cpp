#include "transmit/FileTransmit.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "platform/Cp437.h"
#include "platform/Keyboard.h"
#include "platform/SerialPort.h"
#include "ui/Messages.h"

namespace veq::transmit {
namespace {

// The status-line message field.
constexpr int kMessageColumn = ui::Messages::kMessageColumn;
constexpr size_t kMessageWidth = ui::Messages::kMessageLength;
constexpr int kNameColumn = 18;
constexpr int kNameFieldLength = 30;
constexpr int kProgressLines = 10;
constexpr int kCounterColumn = 27;
constexpr int kCounterLine = 6;
constexpr int kResultColumn = 3;
constexpr int kResultLine = 9;
constexpr int kRuleLine = 11;
constexpr int kRuleLength = 75;
constexpr int kRuleTitleColumn = 30;
constexpr uint8_t kHorizontalLine = 0xC4;
constexpr display::WindowPosition kLowerStart{2, 1};
constexpr uint8_t kTransmitterEmpty = platform::kLsrThre | platform::kLsrTemt;
constexpr int64_t kNsPerMs = 1'000'000;
// The spin before a wait for the queue: about two characters, never more than this.
constexpr int64_t kMaxSpinNs = 2 * kNsPerMs;

bool IsEsc(uint8_t ch, uint8_t scan) {
  return ch == platform::kKeyEsc && scan == 0;
}

bool IsAltE(uint8_t ch, uint8_t scan) {
  return ch == platform::kKeyEsc && scan == platform::LetterScan('E');
}

// The open failures that mean there is no file of that name to send.
bool IsNotFound(int code) {
  return code == ENOENT || code == ENOTDIR || code == EISDIR || code == EINVAL || code == 0;
}

// The system's reason without the path it begins with.
std::string ReasonOf(const platform::Failure& failure, const std::string& path) {
  const std::string prefix = path + ": ";
  if (failure.reason.starts_with(prefix)) return failure.reason.substr(prefix.size());
  return failure.reason;
}

}  // namespace

FileTransmit::FileTransmit(ui::Toolkit& toolkit, capture::PortDriver& driver,
                           capture::EventRing& ring, const display::CommSettings& comm,
                           display::ModemSignals& signals, display::DataDisplay& data,
                           KeyboardTransmit& transmit, platform::Files& files,
                           platform::Clock& clock, FileTransmitHooks hooks)
    : toolkit_(toolkit),
      driver_(driver),
      ring_(ring),
      comm_(comm),
      signals_(signals),
      data_(data),
      transmit_(transmit),
      files_(files),
      clock_(clock),
      hooks_(std::move(hooks)) {}

void FileTransmit::TransmitFile() {
  if (hooks_.MissingDevice) {
    if (const std::string missing = hooks_.MissingDevice(); !missing.empty()) {
      toolkit_.ShowMessage("\a" + missing);
      return;
    }
  }
  ui::TextScreen& screen = toolkit_.Screen();
  const uint8_t callerAttr = screen.Attribute();
  heldKey_.reset();
  toolkit_.SaveScreen();
  toolkit_.SaveScreen();
  toolkit_.PushWindow();
  toolkit_.SelectWindow(ui::kDataWindow);
  toolkit_.NormalColour();
  lowerPosition_ = kLowerStart;
  // Clearing discards the log line under construction: what it holds is logged first.
  if (hooks_.FlushLogLine) hooks_.FlushLogLine();
  data_.ClearDataWindow();
  toolkit_.ListFiles("*.*");

  toolkit_.SelectWindow(ui::kWholeScreen);
  screen.GotoXY(kMessageColumn, ui::StatusRow(screen));
  screen.Write(std::string(kMessageWidth, ' '));
  screen.GotoXY(kMessageColumn, ui::StatusRow(screen));
  screen.Write("Transmitt file: ");
  std::string name = transmitFileName_;
  const bool entered =
      toolkit_.EditLine(name, "", kNameColumn, ui::StatusRow(screen), kNameFieldLength);
  toolkit_.PopWindow();
  toolkit_.RestoreScreen();

  if (entered) {
    // Linux names are case-sensitive: the name is kept as typed, or another file would be sent.
    transmitFileName_ = name.substr(0, kTransmitFileNameMax);
    const std::string path = platform::Cp437ToUtf8(transmitFileName_);
    std::unique_ptr<platform::File> file;
    std::string refusal = Refusal(transmitFileName_, path);
    if (refusal.empty() && transmitFileName_.empty()) refusal = "Cannot find <>";
    if (refusal.empty()) {
      auto opened = files_.Open(path, platform::OpenMode::Read);
      if (opened) {
        file = std::move(*opened);
      } else if (IsNotFound(opened.code())) {
        refusal = "Cannot find <" + transmitFileName_ + ">";
      } else {
        // The reason stays in sight: the name gives way within the message line.
        const std::string reason = platform::Utf8ToCp437(ReasonOf(opened.failure(), path));
        const size_t room = kMessageWidth - std::min(kMessageWidth, reason.size() + 17);
        refusal = "Cannot open <" + transmitFileName_.substr(0, room) + ">: " + reason;
      }
    }
    if (!refusal.empty()) {
      toolkit_.ShowMessage("\a" + refusal);
    } else {
      toolkit_.SelectWindow(ui::kDataWindow);
      screen.ClearWindow();
      do {
        SendFileOnce(*file);
        screen.Write("hit any key to retransmitt or ESC to abort");
      } while (AskRetransmit());
      (void)file->Close();
    }
  }
  toolkit_.RestoreScreen();
  screen.SetAttribute(callerAttr);
  toolkit_.SetCursor(true, toolkit_.CursorBlock);
  data_.DrawModeLabel();
}

std::string FileTransmit::Refusal(std::string_view name, const std::string& path) {
  if (!hooks_.OpenLogNames || !files_.NamesOneOf(path, hooks_.OpenLogNames())) return {};
  return ui::Messages::NameGivingWay("Logging to <", name, "> must be turned OFF");
}

void FileTransmit::SendFileOnce(platform::File& file) {
  DrawProgressScreen(file);
  hideCursor_ = true;
  lostTold_ = false;
  toolkit_.SetCursor(false, false);

  const bool rtsCts = transmit_.Settings().RtsCtsMode;
  // RTS must not stay up should a quit unwind the transmission.
  struct RtsGuard {
    FileTransmit* self;
    ~RtsGuard() {
      if (self != nullptr) self->transmit_.SetRts(false, false);
    }
  } rtsGuard{nullptr};
  if (rtsCts) {
    transmit_.SetRts(true, false);
    rtsGuard.self = this;
  }
  spinNs_ = std::min(2 * capture::LineParamsFor(comm_.codes).CharacterNs(), kMaxSpinNs);

  uint64_t transmitted = 0;
  aborted_ = !file.Seek(0);
  std::array<uint8_t, kFileBlockBytes> block{};
  // Bytes handed over and not yet written: without a handshake or a delay they go to the
  // line a block at a time, which a pseudo-terminal takes far faster than byte by byte.
  std::array<uint8_t, kFileBlockBytes> pending{};
  size_t pendingCount = 0;
  uint64_t sent = 0;
  const auto flush = [&] {
    sent += SendPending(std::span(pending).first(pendingCount));
    pendingCount = 0;
  };
  const bool eachByteWaits = rtsCts || transmit_.XonXoffEnabled() || transmit_.CharDelayMs() > 0;
  ui::TextScreen& screen = toolkit_.Screen();
  while (!aborted_) {
    const platform::Result<size_t> got = file.Read(block);
    // A file that cannot be read to its end has not been sent.
    if (!got) aborted_ = true;
    if (!got || *got == 0) break;
    sent = 0;
    for (const uint8_t byte : std::span(block).first(*got)) {
      ServiceLine();
      if (eachByteWaits) {
        flush();
        WaitForHandshake(rtsCts);
        if (transmit_.CharDelayMs() > 0) Delay(transmit_.CharDelayMs());
      }
      pending[pendingCount++] = byte;
      HandleKey();
      if (aborted_) break;
    }
    flush();
    transmitted += sent;
    screen.GotoXY(kCounterColumn, kCounterLine);
    screen.Write(std::to_string(transmitted));
  }

  Drain();
  if (rtsCts) {
    rtsGuard.self = nullptr;
    transmit_.SetRts(false, false);
  }
  screen.GotoXY(kResultColumn, kResultLine);
  screen.Write(aborted_ ? "Transmission aborted, " : "Transmission done, ");
  hideCursor_ = false;
  toolkit_.SetCursor(true, toolkit_.CursorBlock);
}

void FileTransmit::DrawProgressScreen(platform::File& file) {
  ui::TextScreen& screen = toolkit_.Screen();
  for (int line = 1; line <= kProgressLines; ++line) {
    screen.GotoXY(1, line);
    screen.ClearToEndOfLine();
  }
  const platform::Result<uint64_t> size = file.Size();
  screen.GotoXY(1, 2);
  screen.Write("                     FILE TRANSMISSION ON PRIMARY PORT");
  screen.GotoXY(1, 5);
  screen.Write("  Filname:      " + transmitFileName_ + "    " + std::to_string(size ? *size : 0) +
               " characters");
  screen.GotoXY(1, kCounterLine);
  screen.Write("  Transmitted characters: ");
  screen.GotoXY(1, 7);
  screen.Write("  ESC to abort");
  screen.GotoXY(1, kResultLine);
  screen.Write("  ");
  screen.GotoXY(1, kRuleLine);
  screen.Write(" ");
  screen.Write(std::string(kRuleLength, static_cast<char>(kHorizontalLine)));
  screen.GotoXY(kRuleTitleColumn, kRuleLine);
  screen.Write(" Received data ");
}

void FileTransmit::WaitForHandshake(bool rtsCts) {
  if (rtsCts && !WaitQueueEmpty()) {
    signals_.PollModemSignals();
    while ((transmit_.Settings().LastModemStatus & platform::kMsrCts) == 0 &&
           !WaitTurn(kWaitTurnMs)) {
    }
  }
  if (transmit_.XonXoffEnabled() && !WaitQueueEmpty()) {
    while (!ring_.XonState() && !WaitTurn(kWaitTurnMs)) {
    }
  }
}

size_t FileTransmit::SendPending(std::span<const uint8_t> bytes) {
  size_t taken = driver_.SendChars(bytes);
  // Not taken: the line is waited for like a handshake, and Esc gives up the rest.
  while (taken < bytes.size() && !aborted_) {
    if (WaitTurn(kWaitTurnMs)) HandleKey();
    if (!aborted_) taken += driver_.SendChars(bytes.subspan(taken));
  }
  return taken;
}

void FileTransmit::Drain() {
  // Done means on the line: the queue must run empty (RTS stays up until it has); Esc gives up.
  while (!aborted_ && !QueueEmpty()) {
    if (WaitTurn(1)) HandleKey();
  }
}

void FileTransmit::HandleKey() {
  uint8_t ch = 0;
  uint8_t scan = 0;
  if (!TakeKey(ch, scan)) return;
  if (IsEsc(ch, scan)) aborted_ = true;
  if (IsAltE(ch, scan)) CycleModeInLowerWindow();
}

bool FileTransmit::AskRetransmit() {
  uint8_t ch = 0;
  uint8_t scan = 0;
  while (!WaitTurn(kWaitTurnMs)) {
  }
  TakeKey(ch, scan);
  if (IsEsc(ch, scan)) return false;
  if (IsAltE(ch, scan)) CycleModeInLowerWindow();
  return true;
}

bool FileTransmit::ServiceLine() {
  toolkit_.RefreshStatus();
  signals_.PollModemSignals();
  if (hideCursor_) toolkit_.SetCursor(false, false);
  // A quit is not kept waiting for the end of a long file, nor behind a stream.
  toolkit_.LookAround();
  toolkit_.PresentIfDue();
  event_.ModemControl = transmit_.Settings().ModemControlBits;
  driver_.NextEvent(event_);
  if (event_.Present == 0) return false;
  ui::TextScreen& screen = toolkit_.Screen();
  toolkit_.PushWindow();
  toolkit_.SelectWindow(ui::kLowerDataWindow);
  const display::WindowPosition at =
      data_.Mode() == display::DisplayMode::Hex ? data_.DisplayCursor() : lowerPosition_;
  screen.GotoXY(at.column, at.row);
  data_.DispatchEvent(event_);
  lowerPosition_ = {screen.WhereX(), screen.WhereY()};
  toolkit_.PopWindow();
  return true;
}

bool FileTransmit::WaitTurn(int ms) {
  // A lost device takes nothing: said here at once, while the user decides to wait or leave.
  if (!lostTold_ && hooks_.LostDevice) {
    if (const std::string lost = hooks_.LostDevice(); !lost.empty()) {
      lostTold_ = true;
      toolkit_.ShowMessage("\a" + lost);
    }
  }
  if (!ServiceLine()) toolkit_.Idle(ms);
  uint8_t ch = 0;
  uint8_t scan = 0;
  if (!heldKey_ && toolkit_.PollKey(ch, scan)) heldKey_ = Key{ch, scan};
  return heldKey_.has_value();
}

bool FileTransmit::TakeKey(uint8_t& ch, uint8_t& scan) {
  if (heldKey_) {
    ch = heldKey_->ch;
    scan = heldKey_->scan;
    heldKey_.reset();
    return true;
  }
  return toolkit_.PollKey(ch, scan);
}

bool FileTransmit::QueueEmpty() {
  return (driver_.ReadLineStatus() & kTransmitterEmpty) == kTransmitterEmpty;
}

bool FileTransmit::WaitQueueEmpty() {
  if (heldKey_) return true;
  // A character leaves within microseconds at high rates: a short spin spares a sleep per byte.
  const int64_t spinEnd = clock_.MonotonicNs() + spinNs_;
  for (int polls = 0;; ++polls) {
    if (QueueEmpty()) return false;
    if (polls < kQueueSpins && clock_.MonotonicNs() < spinEnd) continue;
    if (WaitTurn(1)) return true;
  }
}

void FileTransmit::Delay(int ms) {
  const int64_t end = clock_.MonotonicNs() + int64_t{ms} * kNsPerMs;
  for (;;) {
    const int64_t left = end - clock_.MonotonicNs();
    if (left <= 0) return;
    toolkit_.Idle(static_cast<int>((left + kNsPerMs - 1) / kNsPerMs));
    uint8_t ch = 0;
    uint8_t scan = 0;
    if (!heldKey_ && toolkit_.PollKey(ch, scan)) heldKey_ = Key{ch, scan};
  }
}

void FileTransmit::CycleModeInLowerWindow() {
  ui::TextScreen& screen = toolkit_.Screen();
  toolkit_.PushWindow();
  toolkit_.SelectWindow(ui::kLowerDataWindow);
  data_.CycleDisplayMode();
  // The window was cleared: the next character goes where the new mode starts.
  lowerPosition_ = {screen.WhereX(), screen.WhereY()};
  toolkit_.PopWindow();
}

}  // namespace veq::transmit
