#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "display/DataDisplay.h"
#include "display/DispatchHooks.h"
#include "logging/Logs.h"
#include "platform/linux/LinuxFiles.h"
#include "platform/sim/SimPrinter.h"
#include "support/display_rig.h"

namespace veq::logging {
namespace {

namespace fs = std::filesystem;

// The CNT display feeding the real logs on the real file system, in a folder of its own: the
// main thread's cost of one received byte with VEQ.LOG, VEQ_BIN.LOG, the capture and the pcap
// file on. With toDevNull every file is /dev/null, which leaves the formatting and the
// buffering without the page cache.
struct LogBench : display::testing::DisplayFeed<LogBench> {
  display::DisplayInputs inputs = Inputs();
  platform::LinuxFiles files;
  platform::SimPrinter printer;
  LogSettings settings;
  Logs logs{Logs::Parts{files, printer, ui.clock, ui.toolkit, inputs, settings, {}},
            LogScreenHooks{}};
  display::NoTrigger trigger;
  display::DataDisplay data{ui.toolkit, ring, inputs, trigger, logs.Ascii()};
  std::string folder;
  fs::path home = fs::current_path();

  LogBench(bool on, bool toDevNull) {
    std::string pattern = (fs::temp_directory_path() / "veq-logbench-XXXXXX").string();
    folder = ::mkdtemp(pattern.data());
    fs::current_path(folder);
    SelectDataWindow();
    display.Mode = display::DisplayMode::Cnt;
    data.ClearDataWindow();
    if (!on) return;
    std::string capture = "BENCH.CSV";
    if (toDevNull) {
      fs::create_symlink("/dev/null", "VEQ.LOG");
      fs::create_symlink("/dev/null", "VEQ_BIN.LOG");
      capture = "/dev/null";
    }
    logs.Transactions().ToggleFileLog();
    logs.Ascii().ToggleBinaryLog();
    logs.Capture().Start(capture, time.OriginNs());
    auto pcap = files.Open(toDevNull ? "/dev/null" : "BENCH.PCAP", platform::OpenMode::Write);
    (void)logs.Pcap().Start("BENCH.PCAP", time.OriginNs(), 0, ring, std::move(*pcap));
  }
  ~LogBench() {
    logs.Capture().Stop();
    logs.Pcap().Stop();
    logs.Transactions().StopLogsForQuit();
    fs::current_path(home);
    fs::remove_all(folder);
  }
};

// One received byte after another, all byte values, the time moving on by about a character
// at 12 Mbaud.
void Run(benchmark::State& state, bool on, bool toDevNull) {
  LogBench bench(on, toDevNull);
  capture::LineEvent event;
  event.Present = 1;
  event.Kind = capture::kKindPrimaryChar;
  event.ModemStatus = 0x30;
  uint32_t n = 0;
  for (auto _ : state) {
    event.Char = static_cast<uint8_t>(n);
    event.Ticks = static_cast<uint16_t>(n >> 12);
    event.TimerCount = static_cast<uint16_t>(n * 16);
    bench.data.DispatchEvent(event);
    ++n;
  }
  bench.logs.Writer().FlushLogs();
  state.SetItemsProcessed(state.iterations());
}

// A fixed count, the same for all: each event with the logs on writes some 140 bytes to the disk,
// and under callgrind the instructions per event are the total over the count.
constexpr int kEvents = 1'000'000;

void BM_CntNoLogPerEvent(benchmark::State& state) { Run(state, false, false); }
BENCHMARK(BM_CntNoLogPerEvent)->Iterations(kEvents);

void BM_CntAllLogsToDevNullPerEvent(benchmark::State& state) { Run(state, true, true); }
BENCHMARK(BM_CntAllLogsToDevNullPerEvent)->Iterations(kEvents);

void BM_CntAllLogsToFilesPerEvent(benchmark::State& state) { Run(state, true, false); }
BENCHMARK(BM_CntAllLogsToFilesPerEvent)->Iterations(kEvents);

}  // namespace
}  // namespace veq::logging
