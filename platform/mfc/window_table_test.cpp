// Messages sent and posted to a window from other threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "platform/mfc/testing/queue_loop.h"
#include "platform/mfc/window_table.h"
#include "platform/mfc/wnd.h"

namespace {

using namespace std::chrono_literals;

// Generous bounds: a fault fails the test instead of hanging it.
constexpr auto kBound = 10s;

// Records how often, on which thread and with which wParam values its handler ran. The answer, w *
// 10 + l, lets a test tell which message a result belongs to.
class Target : public CWnd {
 public:
  std::atomic<int> runs{0};
  std::thread::id ran_on;
  std::vector<WPARAM> order;  // on the window's thread only

  LRESULT OnRequest(WPARAM w, LPARAM l) {
    ++runs;
    ran_on = std::this_thread::get_id();
    order.push_back(w);
    return static_cast<LRESULT>(w * 10) + l;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Target, CWnd)
  ON_MESSAGE(WM_USER + 102, &Target::OnRequest)
END_MESSAGE_MAP()

TEST(CrossThread, ASentMessageReturnsAfterItsHandlerRanOnTheWindowsThread) {
  vqmfc::testing::QueueLoop loop;
  Target target;
  vqmfc::attach_window(target, loop);
  HWND handle = target.m_hWnd;
  // The sender needs a thread of its own: it blocks until this thread, which owns the window,
  // pumps the loop.
  auto sent = std::async(std::launch::async, [handle] { return vqmfc::send_message(handle, WM_USER + 102, 4, 2); });
  ASSERT_TRUE(loop.pump_until([&] { return sent.wait_for(0s) == std::future_status::ready; }, kBound));
  // 4 * 10 + 2, from the wParam and lParam sent above.
  EXPECT_EQ(sent.get(), 42);
  EXPECT_EQ(target.runs, 1);
  EXPECT_EQ(target.ran_on, std::this_thread::get_id());
}

TEST(CrossThread, PostedMessagesOfOneThreadKeepTheirOrder) {
  vqmfc::testing::QueueLoop loop;
  Target target;
  vqmfc::attach_window(target, loop);
  HWND handle = target.m_hWnd;
  std::thread poster([handle] {
    for (WPARAM i = 0; i < 200; ++i) vqmfc::post_message(handle, WM_USER + 102, i, 0);
  });
  // The handlers run inside pump_until on this thread, so order can be read afterwards without a
  // lock.
  ASSERT_TRUE(loop.pump_until([&] { return target.runs == 200; }, kBound));
  poster.join();
  for (WPARAM i = 0; i < 200; ++i) ASSERT_EQ(target.order[i], i);
}

TEST(CrossThread, SentToADestroyedWindowItAnswersZeroWithoutTheLoop) {
  vqmfc::testing::QueueLoop loop;
  Target target;
  vqmfc::attach_window(target, loop);
  HWND handle = target.m_hWnd;
  // Takes the handle out of the window table, so send_message finds no record and returns 0 before
  // it queues anything.
  target.DestroyWindow();
  // Nobody pumps the loop: the answer must not wait for it.
  auto sent = std::async(std::launch::async, [handle] { return vqmfc::send_message(handle, WM_USER + 102, 1, 1); });
  ASSERT_EQ(sent.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(sent.get(), 0);
  // Would run a handler call if the send had queued one after all.
  loop.pump();
  EXPECT_EQ(target.runs, 0);
}

TEST(CrossThread, DestroyedWhileTheSenderWaitsItAnswersZeroAndRunsNoHandler) {
  vqmfc::testing::QueueLoop loop;
  Target target;
  vqmfc::attach_window(target, loop);
  HWND handle = target.m_hWnd;
  auto sent = std::async(std::launch::async, [handle] { return vqmfc::send_message(handle, WM_USER + 102, 1, 1); });
  // Waits until the send is queued; destroying the window earlier would only repeat the case of an
  // unknown handle.
  auto deadline = std::chrono::steady_clock::now() + kBound;
  while (loop.posted_count() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  // Nothing has pumped yet, so a count of 1 means that the sender's task is still in the queue.
  ASSERT_EQ(loop.posted_count(), 1u);
  // Detaching the handle completes the waiting send with 0, though its task stays queued.
  target.DestroyWindow();
  ASSERT_EQ(sent.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(sent.get(), 0);
  loop.pump();  // the queued call finds the window gone
  EXPECT_EQ(target.runs, 0);
}

TEST(CrossThread, AnObjectDestroyedWithItsWindowAnswersWaitingSenders) {
  vqmfc::testing::QueueLoop loop;
  // Held by pointer so that the object itself can be destroyed in the middle of the test.
  auto target = std::make_unique<Target>();
  vqmfc::attach_window(*target, loop);
  HWND handle = target->m_hWnd;
  auto sent = std::async(std::launch::async, [handle] { return vqmfc::send_message(handle, WM_USER + 102, 1, 1); });
  auto deadline = std::chrono::steady_clock::now() + kBound;
  while (loop.posted_count() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  // No DestroyWindow here: the CWnd destructor detaches the handle, and that answers the sender.
  target.reset();
  ASSERT_EQ(sent.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(sent.get(), 0);
  // The queued task holds the window's record, whose window pointer is now null, so it does not
  // touch the deleted Target.
  loop.pump();
}

TEST(CrossThread, ManySendersEachGetTheirOwnResult) {
  vqmfc::testing::QueueLoop loop;
  Target target;
  vqmfc::attach_window(target, loop);
  HWND handle = target.m_hWnd;
  std::vector<std::future<LRESULT>> sent;
  for (int i = 0; i < 8; ++i)
    sent.push_back(std::async(std::launch::async, [handle, i] { return vqmfc::send_message(handle, WM_USER + 102, i, 1); }));
  ASSERT_TRUE(loop.pump_until([&] { return target.runs == 8; }, kBound));
  // Each result follows from its sender's own i, whatever order the handlers ran in: sender 3 gets
  // 31.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(sent[i].get(), i * 10 + 1);
}

TEST(CrossThread, AnotherThreadDoesNotGetTheWindowObject) {
  vqmfc::testing::QueueLoop loop;
  Target target;
  vqmfc::attach_window(target, loop);
  // This thread attached the window, so the lookup gives the object.
  EXPECT_EQ(vqmfc::window_from_handle(target.m_hWnd), &target);
  HWND handle = target.m_hWnd;
  auto seen = std::async(std::launch::async, [handle] { return vqmfc::window_from_handle(handle); });
  // The handle is still valid, but its record names the test's thread, not the one asking.
  EXPECT_EQ(seen.get(), nullptr);
}

}  // namespace
