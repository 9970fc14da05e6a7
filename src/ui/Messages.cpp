#include "ui/Messages.h"

#include <algorithm>

#include "ui/Windows.h"

namespace veq::ui {

namespace {

constexpr int64_t kNsPerMs = 1'000'000;

std::string_view WithoutBells(std::string_view text) {
  size_t bells = 0;
  while (bells < text.size() && text[bells] == '\a') ++bells;
  return text.substr(bells);
}

}  // namespace

std::string Messages::NameGivingWay(std::string_view before, std::string_view name,
                                    std::string_view after) {
  constexpr size_t kLength = kMessageLength;
  const size_t room = kLength - std::min(before.size() + after.size(), kLength);
  return std::string(before).append(name.substr(0, room)).append(after);
}

void Messages::ShowMessage(std::string_view text) {
  if (shown_ && shown_->text == text) {
    // Counted and given its full time again, so the new count can be read.
    ++shown_->count;
    shown_->deadlineNs = clock_.MonotonicNs() + kMessageNs;
    ++generation_;
    return;
  }
  for (Message& waiting : waiting_) {
    if (waiting.text == text) {
      ++waiting.count;
      return;
    }
  }
  Message message{std::string(text)};
  if (!shown_) {
    BringUp(std::move(message));
    return;
  }
  if (waiting_.size() == kMaxWaiting) waiting_.pop_front();
  waiting_.push_back(std::move(message));
}

void Messages::BringUp(Message message) {
  const std::string_view text = message.text;
  const std::string_view bells = text.substr(0, text.size() - WithoutBells(text).size());
  // Only a message coming up rings; its repeats are counted in silence.
  if (message.count == 1) screen_.Write(bells);
  message.deadlineNs = clock_.MonotonicNs() + kMessageNs;
  // The colour of the moment it came up, as if it had been written then.
  attr_ = colours_.HighlightBlinkAttr();
  blankAttr_ = colours_.NormalAttr();
  shown_ = std::move(message);
  ++generation_;
}

void Messages::KeyTaken() {
  if (!shown_) return;
  shown_.reset();
  ++generation_;
  if (waiting_.empty()) return;
  Message next = std::move(waiting_.front());
  waiting_.pop_front();
  BringUp(std::move(next));
}

void Messages::Expire() {
  if (shown_ && clock_.MonotonicNs() >= shown_->deadlineNs) KeyTaken();
}

void Messages::Clear() {
  waiting_.clear();
  if (!shown_) return;
  shown_.reset();
  ++generation_;
}

int Messages::MsUntilDue() const {
  if (!shown_) return -1;
  const int64_t left = std::max<int64_t>(0, shown_->deadlineNs - clock_.MonotonicNs());
  return static_cast<int>((left + kNsPerMs - 1) / kNsPerMs);
}

const platform::Frame& Messages::Compose(const platform::Frame& screen) {
  if (!shown_) return screen;
  composed_ = screen;
  std::string text(WithoutBells(shown_->text));
  // The count stays in sight: the text is cut to make room for it.
  const std::string count = shown_->count > 1 ? " (x" + std::to_string(shown_->count) + ")" : "";
  constexpr size_t kLength = kMessageLength;
  const int row = StatusRow(screen_);
  text.resize(std::min(text.size(), kLength - count.size()));
  text += count;
  for (size_t i = 0; i < kLength; ++i) {
    // The field is blanked in the normal colour, the text blinks.
    const platform::Cell cell = i < text.size()
                                    ? platform::Cell{static_cast<uint8_t>(text[i]), attr_}
                                    : platform::Cell{' ', blankAttr_};
    composed_.At(kMessageColumn + static_cast<int>(i), row) = cell;
  }
  composed_.cursor = platform::CursorShape::Hidden;
  return composed_;
}

}  // namespace veq::ui
