#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/Keyboard.h"
#include "platform/linux/NetSerialPort.h"
#include "support/loopback_server.h"
#include "support/pty_file_rig.h"

namespace veq::transmit {
namespace {

// Presses Esc once the result of the transmission shows, looked at every 10 ms of fake time.
class EscAtResult final : public platform::FakeClock::Listener {
 public:
  EscAtResult(platform::FakeClock& clock, ui::TextScreen& screen, platform::SimKeyboard& keys)
      : clock_(clock), screen_(screen), keys_(keys) {
    clock_.AddListener(*this);
  }
  ~EscAtResult() override { clock_.RemoveListener(*this); }
  std::optional<int64_t> NextDueNs() const override {
    return done_ ? std::nullopt : std::optional<int64_t>(clock_.MonotonicNs() + 10'000'000);
  }
  void DeliverDue(int64_t) override {
    if (done_ || !screen_.RowText(12, 4, 15).starts_with("Transmission")) return;
    done_ = true;
    keys_.Push(platform::KeyStroke{platform::kKeyEsc, 0});
  }

 private:
  platform::FakeClock& clock_;
  ui::TextScreen& screen_;
  platform::SimKeyboard& keys_;
  bool done_ = false;
};

constexpr size_t kFileBytes = 1 << 20;

// A megabyte from a file, without handshake or delay, while drain takes everything off the far
// end until told to stop: the whole dialog from the name to the result, each iteration.
void TransmitMegabyte(benchmark::State& state, testing::PtyFileRig& rig,
                      const std::function<void(const std::atomic<bool>&)>& drain) {
  display::testing::LineRig& line = rig.line;
  line.ui.files.Put("BIG.BIN", std::string(kFileBytes, 'x'));
  std::atomic<bool> stop{false};
  std::thread reader([&] { drain(stop); });
  for (auto _ : state) {
    EscAtResult esc(line.ui.clock, line.ui.screen, line.ui.keyboard);
    line.ui.keyboard.PushText(
        "\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08"
        "BIG.BIN\r");
    rig.files.TransmitFile();
  }
  stop = true;
  reader.join();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

// To a program reading the far end of a pseudo-terminal.
void BM_FileToPty(benchmark::State& state) {
  testing::PtyFileRig rig;
  if (!rig.port) {
    state.SkipWithError(rig.openError.c_str());
    return;
  }
  const int peer = open(rig.port->Name().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios raw{};
  tcgetattr(peer, &raw);
  cfmakeraw(&raw);
  tcsetattr(peer, TCSANOW, &raw);
  TransmitMegabyte(state, rig, [&](const std::atomic<bool>& stop) {
    char buffer[65536];
    while (!stop) {
      pollfd p{peer, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) (void)read(peer, buffer, sizeof buffer);
    }
  });
  close(peer);
}
BENCHMARK(BM_FileToPty)->Unit(benchmark::kMillisecond)->UseRealTime();

// To a remote port (tcp:) whose server reads everything.
void BM_FileToTcp(benchmark::State& state) {
  platform::testing::LoopbackServer server;
  testing::PtyFileRig rig(
      [&](platform::Clock& clock) -> platform::Result<std::unique_ptr<platform::SerialPort>> {
        auto opened = platform::NetSerialPort::Open("tcp:" + server.Address(), clock);
        if (!opened) return platform::Failure{opened.error()};
        return std::unique_ptr<platform::SerialPort>(std::move(*opened));
      });
  if (!rig.port || !server.Accept()) {
    state.SkipWithError(rig.port ? "no connection" : rig.openError.c_str());
    return;
  }
  TransmitMegabyte(state, rig, [&](const std::atomic<bool>& stop) {
    while (!stop) server.Receive(kFileBytes, std::chrono::milliseconds(20));
  });
}
BENCHMARK(BM_FileToTcp)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace veq::transmit
