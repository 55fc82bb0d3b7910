// The poll's round trip, VlBackupGetStatus and its result sent to the main dialog and
// shown there, against VlBackupGetStatus alone, interleaved in one run on one machine
// laid out by scripts/install-root whose engine loads the event handler. The dialog
// runs modally on the toolkit's thread (this program's main thread, on a display of
// its own); the benchmark runs on a second thread, as the poll does. Reports both
// times and their ratio (goal: at most 1.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "backup/api/vlbackup_api.h"
#include "backup/gui/testing/resource_module.h"
#include "backup/gui/vlbackupgui_dlg.h"
#include "backup/road/testing/installed_root.h"
#include "platform/mfc/testing/gui.h"
#include "platform/mfc/testing/xvfb.h"
#include "platform/mfc/win_app.h"
#include "platform/mfc/window_table.h"
#include "platform/mfc/worker_thread.h"
#include "platform/vcde/testing/engine_process.h"

namespace {

const vlbackupgui::BackupApi kApi = {&VlBackupSetOn, &VlBackupSetOff, &VlBackupGetStatus, &VlBackupGetLogDir};
HWND g_dialog = nullptr;

void BM_PollRoundTripAgainstGetStatus(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  if (VlBackupGetStatus() != BACKUP_OFF) {
    state.SkipWithError("the engine's handler does not answer off");
    return;
  }
  Clock::duration poll{}, bare{};
  bool pollFirst = true;
  auto roundTrip = [] {
    const VlBackupStatus status = VlBackupGetStatus();
    vqmfc::send_message(g_dialog, WM_BACKUP_RESULT, vlbackupgui::kRequestStatus, status);
  };
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    if (pollFirst) {
      roundTrip();
    } else {
      benchmark::DoNotOptimize(VlBackupGetStatus());
    }
    Clock::time_point t1 = Clock::now();
    if (pollFirst) {
      benchmark::DoNotOptimize(VlBackupGetStatus());
    } else {
      roundTrip();
    }
    Clock::time_point t2 = Clock::now();
    poll += pollFirst ? t1 - t0 : t2 - t1;
    bare += pollFirst ? t2 - t1 : t1 - t0;
    pollFirst = !pollFirst;
  }
  const double n = double(state.iterations());
  const double pollNs = std::chrono::duration<double, std::nano>(poll).count() / n;
  const double bareNs = std::chrono::duration<double, std::nano>(bare).count() / n;
  state.counters["poll_ns"] = pollNs;
  state.counters["get_status_ns"] = bareNs;
  state.counters["ratio"] = pollNs / bareNs;
}
BENCHMARK(BM_PollRoundTripAgainstGetStatus)->UseRealTime()->MinTime(2.0)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace

int main(int argc, char** argv) {
  static vqmfc::testing::Xvfb xvfb;
  setenv("GDK_BACKEND", "x11", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  road::testing::InstalledRoot installed;
  vcde::testing::EngineProcess engine(installed.root());
  if (!engine.start()) return 1;
  setenv("VCDE_SOCKET", engine.socketPath().c_str(), 1);
  if (!vqmfc::start_toolkit(argc, argv)) return 1;
  int code = 0;
  {
    vlbackupgui::testing::ResourceModule module("1033");
    vlbackupgui::StopFlag stop;
    CVlbackupguiDlg dlg(kApi, stop);
    dlg.pollInterval = 3600 * 1000;
    std::thread runner;
    vqmfc::testing::run_soon([&] {
      g_dialog = dlg.GetSafeHwnd();
      runner = std::thread([&] {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        vqmfc::post_message(g_dialog, WM_COMMAND, IDCANCEL, 0);
      });
    });
    dlg.DoModal();
    runner.join();
    stop.set();
    code = vqmfc::wait_for_worker_threads(std::chrono::seconds(10)) ? 0 : 1;
  }
  vqmfc::stop_toolkit();
  return code;
}
