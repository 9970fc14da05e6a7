/*
 * Keeps a simulated monotonic time and a local calendar time derived from it. SleepMs and Advance
 * both end in AdvanceTo, which walks from one listener's due time to the next and delivers on the
 * calling thread. The mutex guards the listener list, the local time and the sleep counts, while
 * the time itself is atomic and can be read with or without the lock.
 */
#include "platform/sim/FakeClock.h"

#include <algorithm>

namespace veq::platform {
namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;
constexpr int64_t kNsPerMs = 1'000'000;
constexpr int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // The year is counted from March, so that a leap day falls at its end; January and February
  // belong to the year before. For 2005-03-02, era is 5, yoe 5, doy 1 and doe 1827, which gives
  // day 12844.
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, CivilTime& out) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  out.year = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
  out.month = m;
  out.day = d;
}

}  // namespace

FakeClock::FakeClock(int64_t startNs) : nowNs_(startNs), localTimeSetNs_(startNs) {}

CivilTime FakeClock::LocalTime() const {
  const std::lock_guard lock(mutex_);
  const int64_t elapsed = (MonotonicNs() - localTimeSetNs_) / kNsPerSecond;
  const int64_t base =
      DaysFromCivil(localTime_.year, localTime_.month, localTime_.day) * kSecondsPerDay +
      localTime_.hour * 3600 + localTime_.minute * 60 + localTime_.second;
  const int64_t total = base + std::max<int64_t>(0, elapsed);
  int64_t days = total / kSecondsPerDay;
  int64_t secondOfDay = total % kSecondsPerDay;
  // Division truncates toward zero, so a time before 1970 needs a borrow: a total of -1 becomes
  // second 86399 of day -1, which is 1969-12-31 23:59:59.
  if (secondOfDay < 0) {
    secondOfDay += kSecondsPerDay;
    --days;
  }
  CivilTime out;
  CivilFromDays(days, out);
  out.hour = static_cast<int>(secondOfDay / 3600);
  out.minute = static_cast<int>(secondOfDay / 60 % 60);
  out.second = static_cast<int>(secondOfDay % 60);
  return out;
}

void FakeClock::SetLocalTime(const CivilTime& time) {
  const std::lock_guard lock(mutex_);
  localTime_ = time;
  localTimeSetNs_ = MonotonicNs();
}

void FakeClock::SleepMs(int ms) {
  {
    // The lock ends before Advance, because AdvanceTo takes the same non-recursive mutex. A
    // negative sleep is counted but adds no time.
    const std::lock_guard lock(mutex_);
    ++sleepCount_;
    sleptMs_ += std::max(0, ms);
  }
  Advance(static_cast<int64_t>(std::max(0, ms)) * kNsPerMs);
}

void FakeClock::Advance(int64_t ns) {
  AdvanceTo(MonotonicNs() + std::max<int64_t>(0, ns));
}

void FakeClock::AdvanceTo(int64_t targetNs) {
  // Step from one due time to the next, so that deliveries see the clock at their own time and
  // the devices' inputs interleave in time order.
  for (;;) {
    std::vector<Listener*> listeners;
    {
      const std::lock_guard lock(mutex_);
      // Listeners are called on a copy without the lock, so a delivery may add or remove
      // listeners; the next pass sees the change.
      listeners = listeners_;
    }
    std::optional<int64_t> next;
    for (Listener* listener : listeners) {
      const std::optional<int64_t> due = listener->NextDueNs();
      if (due && (!next || *due < *next)) next = due;
    }
    // With dues at 30 and 70 and a target of 100, the clock stops at 30, at 70 and then at 100.
    // The loop ends only if DeliverDue uses up what was due.
    if (!next || *next > targetNs) break;
    // An overdue listener is served at the current time; the clock does not go back for it.
    if (*next > MonotonicNs()) nowNs_.store(*next, std::memory_order_release);
    const int64_t now = MonotonicNs();
    for (Listener* listener : listeners) listener->DeliverDue(now);
  }
  if (targetNs > MonotonicNs()) nowNs_.store(targetNs, std::memory_order_release);
}

void FakeClock::AddListener(Listener& listener) {
  const std::lock_guard lock(mutex_);
  listeners_.push_back(&listener);
}

void FakeClock::RemoveListener(Listener& listener) {
  const std::lock_guard lock(mutex_);
  // The list holds plain pointers, so a listener has to be removed before it is destroyed.
  std::erase(listeners_, &listener);
}

std::optional<int64_t> FakeClock::NextDueNs() const {
  std::vector<Listener*> listeners;
  {
    const std::lock_guard lock(mutex_);
    listeners = listeners_;
  }
  std::optional<int64_t> next;
  for (const Listener* listener : listeners) {
    const std::optional<int64_t> due = listener->NextDueNs();
    if (due && (!next || *due < *next)) next = due;
  }
  return next;
}

int FakeClock::SleepCount() const {
  const std::lock_guard lock(mutex_);
  return sleepCount_;
}

int64_t FakeClock::SleptMs() const {
  const std::lock_guard lock(mutex_);
  return sleptMs_;
}

}  // namespace veq::platform
