// A message sent from a worker thread and handled on the window's thread, against the
// bare toolkit doing the same work (CallAfter with a promise). The goal: at most 1.5
// times its cost. The toolkit runs its loop on a thread of its own, on an Xvfb of the
// benchmark's own.
#include <benchmark/benchmark.h>

#include <future>
#include <memory>
#include <thread>

#include "platform/mfc/testing/xvfb.h"
#include "platform/mfc/win_app.h"
#include "platform/mfc/window_table.h"
#include "platform/mfc/wnd.h"
#include "platform/mfc/wx_loop.h"

#include <wx/app.h>

namespace {

class Counter : public CWnd {
 public:
  long total = 0;  // on the window's thread only
  LRESULT OnAdd(WPARAM w, LPARAM) {
    total += static_cast<long>(w);
    return total;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Counter, CWnd)
  ON_MESSAGE(WM_USER + 1, &Counter::OnAdd)
END_MESSAGE_MAP()

// The toolkit's thread with one window on it, for the whole run.
class UiThread {
 public:
  UiThread() {
    std::promise<HWND> ready;
    auto handle = ready.get_future();
    thread_ = std::thread([this, &ready] {
      static char name[] = "vqmfc_benchmark";
      static char* argv[] = {name, nullptr};
      if (!vqmfc::start_toolkit(1, argv)) {
        ready.set_value(nullptr);
        return;
      }
      Counter counter;
      vqmfc::attach_window(counter, vqmfc::toolkit_loop());
      counter_ = &counter;
      ready.set_value(counter.m_hWnd);
      wxTheApp->OnRun();
      counter.DestroyWindow();
      vqmfc::stop_toolkit();
    });
    handle_ = handle.get();
  }
  ~UiThread() {
    if (handle_) wxTheApp->CallAfter([] { wxTheApp->ExitMainLoop(); });
    thread_.join();
  }
  HWND handle() const { return handle_; }
  Counter* counter() const { return counter_; }

 private:
  vqmfc::testing::Xvfb xvfb_;
  std::thread thread_;
  HWND handle_ = nullptr;
  Counter* counter_ = nullptr;
};

UiThread& ui() {
  static UiThread* u = new UiThread;  // for the process's life
  return *u;
}

void BM_SendMessage_FromWorker(benchmark::State& state) {
  HWND h = ui().handle();
  if (!h) {
    state.SkipWithError("the toolkit did not start");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(vqmfc::send_message(h, WM_USER + 1, 1, 0));
}
BENCHMARK(BM_SendMessage_FromWorker)->UseRealTime();

void BM_CallAfterWithPromise_FromWorker(benchmark::State& state) {
  Counter* counter = ui().counter();
  if (!ui().handle()) {
    state.SkipWithError("the toolkit did not start");
    return;
  }
  for (auto _ : state) {
    std::promise<LRESULT> done;
    auto result = done.get_future();
    wxTheApp->CallAfter([counter, &done] {
      counter->total += 1;
      done.set_value(counter->total);
    });
    benchmark::DoNotOptimize(result.get());
  }
}
BENCHMARK(BM_CallAfterWithPromise_FromWorker)->UseRealTime();

}  // namespace
