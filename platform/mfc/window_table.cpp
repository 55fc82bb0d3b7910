#include "platform/mfc/window_table.h"

#include <atomic>
#include <future>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/mfc/wnd.h"

namespace {

// One sent message: its sender waits until the handler ran or the window went. The
// first completion wins.
struct PendingSend {
  std::atomic<bool> completed{false};
  std::promise<LRESULT> result;

  void complete(LRESULT r) {
    if (!completed.exchange(true, std::memory_order_acq_rel)) result.set_value(r);
  }
};

struct Record {
  CWnd* wnd;                   // guarded by the table's mutex
  vqmfc::UiLoop* loop;
  std::thread::id thread;
  std::vector<std::shared_ptr<PendingSend>> waiting;  // guarded by the table's mutex
};

class Table {
 public:
  HWND add(CWnd& wnd, vqmfc::UiLoop& loop) {
    std::lock_guard lock(mutex_);
    HWND h = reinterpret_cast<HWND>(++last_);
    records_.emplace(h, std::make_shared<Record>(Record{&wnd, &loop, std::this_thread::get_id(), {}}));
    return h;
  }

  void rebind(HWND h, CWnd& wnd) {
    std::lock_guard lock(mutex_);
    if (auto it = records_.find(h); it != records_.end()) it->second->wnd = &wnd;
  }

  void remove(HWND h) {
    std::vector<std::shared_ptr<PendingSend>> waiting;
    {
      std::lock_guard lock(mutex_);
      auto it = records_.find(h);
      if (it == records_.end()) return;
      waiting.swap(it->second->waiting);
      it->second->wnd = nullptr;
      records_.erase(it);
    }
    for (auto& w : waiting) w->complete(0);
  }

  std::shared_ptr<Record> find(HWND h) {
    std::lock_guard lock(mutex_);
    auto it = records_.find(h);
    return it == records_.end() ? nullptr : it->second;
  }

  // The record's window, when it still has one; on the window's thread only.
  CWnd* live(Record& r) {
    std::lock_guard lock(mutex_);
    return r.wnd;
  }

  // Queues a task on the window's loop; false when the window is gone.
  bool post(Record& r, std::function<void()> task, std::shared_ptr<PendingSend> waiter = nullptr) {
    // Under the lock, so that a window removed meanwhile never gets a task queued
    // after its loop may have ended.
    std::lock_guard lock(mutex_);
    if (!r.wnd) return false;
    if (waiter) r.waiting.push_back(waiter);
    r.loop->post(std::move(task));
    return true;
  }

  // The handler of a sent message is about to run: its sender is no longer one that
  // the window's destruction must answer. The window, or null when it went first.
  CWnd* start(Record& r, const std::shared_ptr<PendingSend>& waiter) {
    std::lock_guard lock(mutex_);
    std::erase(r.waiting, waiter);
    return r.wnd;
  }

 private:
  std::mutex mutex_;
  uintptr_t last_ = 0x10000;  // guarded by mutex_; above the range of resource ids
  std::unordered_map<HWND, std::shared_ptr<Record>> records_;  // guarded by mutex_
};

Table& table() {
  static Table* t = new Table;  // never destroyed: worker threads may send at exit
  return *t;
}

}  // namespace

namespace vqmfc {

HWND attach_window(CWnd& wnd, UiLoop& loop) {
  wnd.m_hWnd = table().add(wnd, loop);
  return wnd.m_hWnd;
}

void rebind_window(HWND handle, CWnd& wnd) {
  table().rebind(handle, wnd);
  wnd.m_hWnd = handle;
}

void detach_window(CWnd& wnd) {
  if (!wnd.m_hWnd) return;
  table().remove(wnd.m_hWnd);
  wnd.m_hWnd = nullptr;
}

CWnd* window_from_handle(HWND handle) {
  auto r = table().find(handle);
  if (!r || r->thread != std::this_thread::get_id()) return nullptr;
  return table().live(*r);
}

LRESULT dispatch(CWnd& wnd, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    return wnd.WindowProc(message, wParam, lParam);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vqmfc: the handler of message 0x%04X threw: %s\n", message, e.what());
  } catch (...) {
    std::fprintf(stderr, "vqmfc: the handler of message 0x%04X threw a non-standard exception\n", message);
  }
  return 0;
}

LRESULT send_message(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  auto r = table().find(handle);
  if (!r) return 0;
  if (r->thread == std::this_thread::get_id()) {
    CWnd* wnd = table().live(*r);
    return wnd ? dispatch(*wnd, message, wParam, lParam) : 0;
  }
  auto waiter = std::make_shared<PendingSend>();
  std::future<LRESULT> answer = waiter->result.get_future();
  bool queued = table().post(*r, [r, waiter, message, wParam, lParam] {
    // Null: the window went, and its sender was answered 0 then.
    if (CWnd* wnd = table().start(*r, waiter)) waiter->complete(dispatch(*wnd, message, wParam, lParam));
  }, waiter);
  return queued ? answer.get() : 0;
}

BOOL post_message(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  auto r = table().find(handle);
  bool queued = r && table().post(*r, [r, message, wParam, lParam] {
    if (CWnd* wnd = table().live(*r)) dispatch(*wnd, message, wParam, lParam);
  });
  if (!queued) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return queued ? TRUE : FALSE;
}

}  // namespace vqmfc

BOOL IsWindow(HWND handle) { return table().find(handle) ? TRUE : FALSE; }
