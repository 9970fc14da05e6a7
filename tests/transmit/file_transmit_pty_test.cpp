/*
 * Sends files through a real pseudo-terminal while the dialog itself runs on a fake clock. The
 * keys are queued first, and a watcher that reschedules itself on the fake clock records the
 * result and presses Esc, which lets TransmitFile return. The kernel and the reading thread run in
 * real time, so the two kinds of time must not be mixed.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/Keyboard.h"
#include "support/pty_file_rig.h"
#include "support/shell_rig.h"

namespace veq::transmit {
namespace {

using platform::KeyStroke;

constexpr int64_t kMs = 1'000'000;
constexpr KeyStroke kEsc{platform::kKeyEsc, 0};

// The dialog driven on the fake clock, its result recorded.
struct PtyDialogRig : testing::PtyFileRig {
  shell::testing::Timeline timeline{line.ui.clock};
  // Kept as a member so that the function can hand itself to the timeline again after it was first
  // scheduled.
  std::function<void()> watch;
  std::string shownResult;
  std::string shownCounter;

  void TypeName(std::string_view name) {
    // Clears the offered name before the new one is typed.
    for (int i = 0; i < 10; ++i) line.ui.keyboard.Push(KeyStroke{platform::kKeyBackspace, 0});
    line.ui.keyboard.PushText(name);
    line.ui.keyboard.Push(KeyStroke{platform::kKeyEnter, 0});
  }
  std::string Result() const { return line.ui.screen.RowText(12, 4, 30); }
  // Esc once the result shows, looked at every 10 ms of fake time.
  void EscWhenResultShows() {
    watch = [this] {
      // Matches both "done" and "aborted". After a match nothing is rescheduled, so one Esc is
      // pushed.
      if (Result().starts_with("Transmission")) {
        shownResult = Result();
        shownCounter = line.ui.screen.RowText(9, 28, 40);
        line.ui.keyboard.Push(kEsc);
        return;
      }
      timeline.At(line.ui.clock.MonotonicNs() + 10 * kMs, watch);
    };
    timeline.At(line.ui.clock.MonotonicNs() + 10 * kMs, watch);
  }
};

TEST(FileTransmitOnAPty, AMegabyteArrivesWholeAndInOrder) {
  PtyDialogRig rig;
  ASSERT_TRUE(rig.port) << rig.openError;
  std::string file(1 << 20, '\0');
  // A fixed seed gives the same bytes on each run, and their irregular order exposes lost,
  // repeated or swapped blocks.
  uint32_t x = 7;
  for (char& c : file) {
    x = x * 1103515245 + 12345;
    c = static_cast<char>(x >> 16);
  }
  rig.line.ui.files.Put("BIG.BIN", file);

  const int peer = open(rig.port->Name().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(peer, 0);
  termios raw{};
  ASSERT_EQ(tcgetattr(peer, &raw), 0);
  // Without raw mode the terminal layer would translate or act on control characters among the
  // bytes.
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(peer, TCSANOW, &raw), 0);
  std::string received;
  std::atomic<size_t> got{0};
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    char buffer[65536];
    while (!stop && got < file.size()) {
      pollfd p{peer, POLLIN, 0};
      // The 50 ms limit lets the thread notice the stop flag on a silent line.
      if (poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = read(peer, buffer, sizeof buffer);
      if (n <= 0) continue;
      received.append(buffer, static_cast<size_t>(n));
      got += static_cast<size_t>(n);
    }
  });

  rig.TypeName("BIG.BIN");
  rig.EscWhenResultShows();
  rig.files.TransmitFile();
  // The last bytes may still be on their way through the kernel when the queue reads empty.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (got < file.size() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stop = true;
  // Until this join the received text belongs to the reader thread; the main thread watches the
  // atomic count instead.
  reader.join();
  close(peer);
  EXPECT_EQ(received.size(), file.size());
  EXPECT_TRUE(received == file);
  EXPECT_TRUE(rig.shownResult.starts_with("Transmission done, ")) << rig.shownResult;
  EXPECT_EQ(rig.shownCounter, "1048576      ");
}

TEST(FileTransmitOnAPty, ALineNobodyReadsIsNeverDone) {
  // One file the kernel's buffers take whole, one they cannot.
  for (const size_t size : {size_t{300}, size_t{200'000}}) {
    PtyDialogRig rig;
    ASSERT_TRUE(rig.port) << rig.openError;
    rig.line.ui.files.Put("DATA.BIN", std::string(size, 'q'));
    rig.TypeName("DATA.BIN");
    rig.EscWhenResultShows();
    // Gives up the stalled transmission; the watcher's Esc then leaves the dialog.
    rig.line.ui.keys.At(rig.line.ui.clock.MonotonicNs() + 3000 * kMs, kEsc);
    rig.files.TransmitFile();
    EXPECT_TRUE(rig.shownResult.starts_with("Transmission aborted, ")) << size;
    EXPECT_LE(std::stoul(rig.shownCounter), size) << size;
  }
}

}  // namespace
}  // namespace veq::transmit
