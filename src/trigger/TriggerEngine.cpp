#include "trigger/TriggerEngine.h"

#include <algorithm>
#include <string>
#include <utility>

namespace veq::trigger {
namespace {

using display::kChannelLetterPrimary;
using display::ReceivedChars;

constexpr int kIndicatorColumn = 16;
constexpr int kIndicatorRow = 2;
constexpr int kCompletionPauseMs = 50;

bool ValidString(int n) {
  return n >= 1 && n <= strings::kStringCount;
}

// Appends the characters of a held text, as far as the captured text has room.
void AppendChars(std::string& captured, const ReceivedChars& text) {
  for (size_t i = 0; i < text.Length() && captured.size() < strings::kTextMax; ++i) {
    captured.push_back(static_cast<char>(text.Char(i)));
  }
}

}  // namespace

TriggerEngine::TriggerEngine(ui::Toolkit& toolkit, strings::StringTable& strings,
                             const display::CommSettings& comm, platform::Clock& clock,
                             SendString send)
    : toolkit_(toolkit),
      strings_(strings),
      comm_(comm),
      clock_(clock),
      send_(std::move(send)),
      saved_(PackTriggerSettings(settings_)) {}

inline std::string_view TriggerEngine::Pattern() const {
  // The string table answers a number outside 1 to 76 with string 1.
  return strings_.String(settings_.TriggerStringNo).Text();
}

inline bool TriggerEngine::Matches(uint8_t c, std::string_view pattern) const {
  // An empty pattern, or one shortened during a match, matches nothing.
  if (matchPos_ > pattern.size()) return false;
  const auto t = static_cast<uint8_t>(pattern[matchPos_ - 1]);
  switch (settings_.CompareMode) {
    case kCompareGreater:
      return c > t;
    case kCompareLess:
      return c < t;
    case kCompareAnywhere:
      return pattern.find(static_cast<char>(c)) != std::string_view::npos;
    default:
      return c == t;
  }
}

void TriggerEngine::Remember(uint8_t c, uint8_t channel, uint8_t lineStatus) {
  history_[historyNext_] = {c, channel, lineStatus};
  historyNext_ = (historyNext_ + 1) % kHistorySize;
  if (historyCount_ < kHistorySize) ++historyCount_;
}

void TriggerEngine::TakePreTrigger(size_t patternLength, ReceivedChars& out) const {
  if (historyCount_ <= patternLength) return;
  const size_t before = historyCount_ - patternLength;
  const size_t take = std::min<size_t>(preInForce_, before);
  const size_t oldest = (historyNext_ + kHistorySize - historyCount_) % kHistorySize;
  for (size_t i = before - take; i < before; ++i) {
    const Held& held = history_[(oldest + i) % kHistorySize];
    out.Push(held.c, held.channel, held.lineStatus);
  }
}

void TriggerEngine::TriggerPass(ReceivedChars& current, ReceivedChars& released) {
  released.Clear();
  const uint8_t c = current.Char(0);
  const uint8_t channel = current.Channel(0);
  const uint8_t lineStatus = current.Status(0);
  const bool primary = channel == kChannelLetterPrimary;
  const bool holdBack = preInForce_ != kPreAll;

  if (matching_) {
    if (KeepsHistory()) Remember(c, channel, lineStatus);
    const std::string_view pattern = Pattern();
    // Secondary characters neither advance nor restart a match. A primary character that
    // fails is not tried again as the first of the pattern.
    if (!primary || !Matches(c, pattern)) {
      if (holdBack) current.Clear();
      if (primary) {
        matchedText_.Clear();
        matchPos_ = 1;
      }
      return;
    }
    matchedText_.Push(c, channel, lineStatus);
    if (matchPos_ < pattern.size()) {
      ++matchPos_;
      if (holdBack) current.Clear();
      return;
    }
    // The whole pattern: what matched (each character with its own line status) if it is to
    // be shown, and before it the characters of the history that preceded the pattern.
    if (settings_.ShowTriggerString) {
      current = matchedText_;
    } else {
      current.Clear();
    }
    triggerText_ = matchedText_;
    matchPos_ = 1;
    matchedText_.Clear();
    if (KeepsHistory()) {
      TakePreTrigger(pattern.size(), released);
      preText_ = released;
    }
    if (postRemaining_ != 0) {
      SetMatching(false);
      return;
    }
    Finish();
    return;
  }

  if (halted_ || postRemaining_ == 0) {
    current.Clear();
    return;
  }
  // Collecting: shown as it arrives; the collected text stops growing once full.
  postText_.Push(c, channel, lineStatus);
  if (postRemaining_ == kPostAll) return;
  if (postRemaining_ == kPostUntilNewline) {
    if (primary && c == comm_.NewlineChar) postRemaining_ = 0;
  } else {
    --postRemaining_;
  }
  if (postRemaining_ == 0) Finish();
}

void TriggerEngine::Finish() {
  TriggerComplete();
  if (settings_.AnswerStringNo != 0 && ValidString(settings_.AnswerStringNo) && send_) {
    send_(settings_.AnswerStringNo);
  }
  halted_ = !settings_.AutoRearm;
  SetMatching(settings_.AutoRearm);
}

void TriggerEngine::TriggerComplete() {
  std::string captured;
  AppendChars(captured, preText_);
  if (settings_.ShowTriggerString) AppendChars(captured, triggerText_);
  AppendChars(captured, postText_);

  const int count = settings_.MoveCount;
  const int from = settings_.MoveFrom;
  const int to = settings_.MoveTo;
  if (ValidString(settings_.MoveStringNo) && count != 0 && from >= 1 && to >= 1) {
    strings::ProgString& destination = strings_.String(settings_.MoveStringNo);
    // Wide arithmetic: from + count - 1 reaches 509.
    if (static_cast<int>(destination.Text().size()) >= to &&
        static_cast<int>(captured.size()) >= from + count - 1) {
      std::string text(destination.Text());
      text.erase(static_cast<size_t>(to - 1), static_cast<size_t>(count));
      text.insert(static_cast<size_t>(to - 1),
                  captured.substr(static_cast<size_t>(from - 1), static_cast<size_t>(count)));
      // SetText cuts to the longest text.
      destination.SetText(text);
    }
  }
  preText_.Clear();
  postText_.Clear();
  clock_.SleepMs(kCompletionPauseMs);
}

void TriggerEngine::SetMatching(bool matching) {
  matching_ = matching;
  if (matching) {
    ClearHistory();
    postRemaining_ = settings_.PostTrigCount;
    halted_ = false;
  }
  DrawTriggerIndicator();
}

void TriggerEngine::ResetTrigger() {
  const bool wasHalted = halted_;
  halted_ = false;
  matchPos_ = 1;
  matchedText_.Clear();
  ClearHistory();
  preText_.Clear();
  postText_.Clear();
  postRemaining_ = settings_.PostTrigCount;
  preInForce_ = settings_.PreTrigCount;
  // An armed engine that is not matching and has seen no match since it halted (or has nothing
  // to collect) would otherwise collect, move and answer without any trigger, or drop all data
  // with no sign of it: it stays halted until Alt A.
  if (armed_ && !matching_ && (wasHalted || postRemaining_ == 0)) {
    halted_ = true;
    postRemaining_ = 0;
  }
}

void TriggerEngine::ToggleTrigger() {
  armed_ = !armed_;
  matching_ = armed_;
  if (armed_) ResetTrigger();
  DrawTriggerIndicator();
}

void TriggerEngine::LoadTrigger(const TriggerWords& words, uint8_t armedFlag) {
  settings_ = UnpackTriggerSettings(words);
  saved_ = PackTriggerSettings(settings_);
  armed_ = armedFlag != 0;
  matching_ = armed_;
  matchedText_.Clear();
  ResetTrigger();
  DrawTriggerIndicator();
}

void TriggerEngine::DrawTriggerIndicator() {
  ui::TextScreen& screen = toolkit_.Screen();
  const uint8_t callerAttr = screen.Attribute();
  toolkit_.PushWindow();
  toolkit_.SelectWindow(ui::kWholeScreen);
  screen.GotoXY(kIndicatorColumn, kIndicatorRow);
  toolkit_.NormalColour();
  if (!armed_) {
    screen.Write("          ");
  } else {
    screen.Write("TRIG-");
    if (halted_ || matching_) {
      toolkit_.HighlightBlinkColour();
      screen.Write(halted_ ? "HALT " : "ARM  ");
    } else {
      screen.Write("    ");
    }
  }
  toolkit_.PopWindow();
  screen.SetAttribute(callerAttr);
}

}  // namespace veq::trigger
