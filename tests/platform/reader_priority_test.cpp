#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "platform/linux/ReaderPriority.h"
#include "support/capabilities.h"

namespace veq::platform {
namespace {

struct Outcome {
  ReaderPriority given;
  int policy = -1;
  int priority = -1;
};

// RaiseReaderPriority on a thread of its own, as a reader calls it.
Outcome RaiseOnAThread(bool dropNice) {
  Outcome outcome;
  std::thread([&] {
    if (dropNice) {
      ASSERT_TRUE(veq::testing::DropCapability(CAP_SYS_NICE));
    }
    outcome.given = RaiseReaderPriority();
    sched_param param{};
    pthread_getschedparam(pthread_self(), &outcome.policy, &param);
    outcome.priority = param.sched_priority;
  }).join();
  return outcome;
}

// RLIMIT_RTPRIO set for one case and put back.
class RtprioLimit {
 public:
  explicit RtprioLimit(rlim_t soft) {
    getrlimit(RLIMIT_RTPRIO, &saved_);
    // Raising the hard limit takes root; lowering it is put back by the destructor.
    rlimit wanted{soft, std::max(soft, saved_.rlim_max)};
    set_ = setrlimit(RLIMIT_RTPRIO, &wanted) == 0;
  }
  ~RtprioLimit() { setrlimit(RLIMIT_RTPRIO, &saved_); }
  bool Set() const { return set_; }

 private:
  rlimit saved_{};
  bool set_ = false;
};

TEST(ReaderPriority, RealTimeWhereAllowedOrdinaryOtherwiseAndTheCallerNeverSeesAFailure) {
  struct Case {
    const char* what;
    bool dropNice;
    rlim_t rtprio;
    int priority;  // what the thread runs at; 0: ordinary scheduling
  } cases[] = {
      {"privileged", false, 0, kReaderPriority},
      {"no right at all", true, 0, 0},
      {"rtprio lower than asked for", true, 5, 5},
      {"rtprio above what is asked for", true, 99, kReaderPriority},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.dropNice && !veq::testing::HasCapability(CAP_SYS_NICE)) continue;
    const RtprioLimit limit(c.rtprio);
    if (!limit.Set()) continue;  // without root the hard limit may stand below it
    const Outcome outcome = RaiseOnAThread(c.dropNice);
    EXPECT_EQ(outcome.given.priority, c.priority);
    EXPECT_EQ(outcome.policy, c.priority > 0 ? SCHED_FIFO : SCHED_OTHER);
    EXPECT_EQ(outcome.priority, c.priority);
  }
}

TEST(ReaderPriority, WithoutTheRightARealTimeLimitBelowTheOneAskedForIsUsed) {
  EXPECT_EQ(PriorityWithinLimit(0), 0);
  EXPECT_EQ(PriorityWithinLimit(1), 1);
  EXPECT_EQ(PriorityWithinLimit(kReaderPriority - 1), kReaderPriority - 1);
  EXPECT_EQ(PriorityWithinLimit(kReaderPriority), 0);  // allowed it: refused for another reason
  EXPECT_EQ(PriorityWithinLimit(RLIM_INFINITY), 0);
}

TEST(ReaderPriority, TheReadersStackIsLockedWhereTheLimitAllows) {
  rlimit memlock{};
  ASSERT_EQ(getrlimit(RLIMIT_MEMLOCK, &memlock), 0);
  if (memlock.rlim_cur != RLIM_INFINITY && memlock.rlim_cur < 256 * 1024 && getuid() != 0) {
    GTEST_SKIP() << "RLIMIT_MEMLOCK too small here";
  }
  EXPECT_TRUE(RaiseOnAThread(false).given.stackLocked);
}

}  // namespace
}  // namespace veq::platform
