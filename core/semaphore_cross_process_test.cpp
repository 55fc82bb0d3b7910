// A semaphore made with the cross-process flag in one process is waited for and
// posted by others: the children take the units the test posts and post back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/testing/worker_thread.h"
#include "core/vq_sync.h"
#include "platform/win32/command_line.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/path_map.h"
#include "platform/win32/process.h"
#include "platform/win32/testing/temp_root.h"
#include "platform/win32/utf.h"
#include "platform/win32/waits.h"

namespace {

// A started child, killed and closed when the test ends however it ends.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (!started_) return;
    TerminateProcess(info_.hProcess, 99);
    WaitForSingleObject(info_.hProcess, INFINITE);
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
  }

  bool start(const std::vector<std::u16string>& arguments) {
    std::vector<std::u16string> all{vqwin::windows_path(CORE_SEMAPHORE_CHILD_PATH)};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::u16string line = *vqwin::join_command_line(all);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    started_ = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &info_) != FALSE;
    return started_;
  }

  // The exit code once the child ended by itself, or 0xFFFFFFFF.
  DWORD finish() {
    if (WaitForSingleObject(info_.hProcess, 60000) != WAIT_OBJECT_0) return 0xFFFFFFFF;
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(info_.hProcess, &code);
    return code;
  }

 private:
  PROCESS_INFORMATION info_{};
  bool started_ = false;
};

class CoreSemaphoreCrossProcessTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ASSERT_EQ(VQSemaphoreCreate(0, "core test take", VQ_SEMAPHORE_CROSS_PROCESS, &take_), 0);
    ASSERT_EQ(VQSemaphoreCreate(0, "core test give", VQ_SEMAPHORE_CROSS_PROCESS, &give_), 0);
  }
  void TearDown() override {
    EXPECT_EQ(VQSemaphoreDestroy(take_), 0);
    EXPECT_EQ(VQSemaphoreDestroy(give_), 0);
  }

  vqwin::testing::TempRoot root_;  // the children inherit it, and with it the namespace
  VQHANDLE take_ = VQ_NO_HANDLE;
  VQHANDLE give_ = VQ_NO_HANDLE;
};

TEST_P(CoreSemaphoreCrossProcessTest, ChildrenWaitForOurPostsAndPostBack) {
  const int children_count = GetParam();
  std::vector<std::unique_ptr<Child>> children;
  for (int i = 0; i < children_count; ++i) {
    children.push_back(std::make_unique<Child>());
    ASSERT_TRUE(children.back()->start({u"wait-then-post", u"core test take", u"core test give"}))
        << GetLastError();
  }
  // Nothing comes back before we post.
  vq::core::testing::WorkerThread waiter;
  auto first = waiter.post([&] { return VQSemaphoreWait(give_); });
  EXPECT_TRUE(vq::core::testing::still_blocked(first));

  for (int i = 0; i < children_count; ++i) EXPECT_EQ(VQSemaphorePost(take_), 0);
  bool came_back = vq::core::testing::finishes(first);
  if (!came_back) VQSemaphorePost(give_);  // free the waiter before failing
  ASSERT_TRUE(came_back);
  EXPECT_EQ(first.get(), 0);
  for (int i = 1; i < children_count; ++i) {
    auto next = waiter.post([&] { return VQSemaphoreWait(give_); });
    came_back = vq::core::testing::finishes(next);
    if (!came_back) VQSemaphorePost(give_);
    ASSERT_TRUE(came_back) << i;
    EXPECT_EQ(next.get(), 0);
  }
  for (auto& child : children) EXPECT_EQ(child->finish(), 0u);
  // Every child posted exactly once. (The units the children took of "take" are not
  // checked: the stand-in gives back what a process held when it ends.)
  EXPECT_EQ(VQSemaphoreTryWait(give_), E_FAIL);
}

INSTANTIATE_TEST_SUITE_P(Children, CoreSemaphoreCrossProcessTest, ::testing::Values(1, 3));

}  // namespace
