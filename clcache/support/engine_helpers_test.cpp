// The engine's small helpers: the owned lock, the request messages, the copy and
// conversion of request texts, path separators and zeroed allocation.
#include "clcache/support/engine_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "clcache/request/request_frame.h"
#include "clcache/support/messages/testing/message_twins.h"
#include "clcache/support/text_encoding.h"
#include "core/vq_sync.h"
#include "platform/win32/threads.h"

namespace {

TEST(EngineHelpers, OwnedLockNotesItsHolder) {
  VcdeOwnedLockRecord lock;
  ASSERT_EQ(VQMutexCreate("vcde::test owned lock", 0, &lock.mutex), 0);
  VcdeOwnedLock(&lock);
  // Read while this thread still holds the mutex, so no other holder can have replaced the id.
  EXPECT_EQ(lock.owner.load(), GetCurrentThreadId());
  VcdeOwnedUnlock(&lock);
  EXPECT_EQ(lock.owner.load(), 0u);
  // The record has no destructor that frees its mutex, so the test destroys the handle itself.
  VQMutexDestroy(lock.mutex);
}

TEST(EngineHelpers, RequestMessagesCarryTheOperationAndFile) {
  // Each pattern names its placeholders in the order value, operation, file, so the logged line
  // shows where every argument landed.
  MapMessageTexts texts({{u"VCDE_STR_2111", u"Code {0} op {1} file {2}"}, {u"VCDE_STR_230", u"Page {0} ({1}, {2})"}});
  RecordingMessageLog log;
  ManualEngineClock clock;
  VcdeEngineMessages messages(texts, log, clock);
  // Declared after messages, so the override is undone before the object it points to is
  // destroyed.
  VcdeMessagesOverride scope(messages);
  VcdeRequestFrame frame;
  VcdeClearFrame(frame);
  frame.operation = 5;
  VcdeFileMessage(&frame, -62, "C:\\data\\f\xC3\xA9.btr");
  // Without a frame {1} turns empty, yet {2} still finds the file name.
  VcdeEngineMessage(nullptr, 230, 17, "x.btr");
  using Entries = std::vector<std::pair<int32_t, std::string>>;
  // Both helpers log at severity 4, which levelOf maps to level 2.
  EXPECT_EQ(log.entries(), (Entries{{2, "Code -62 op 5 file C:\\data\\f\xC3\xA9.btr"}, {2, "Page 17 (, x.btr)"}}));
}

TEST(EngineHelpers, CopyCutsWithoutSplittingACharacter) {
  const char source[] = "ab\xC3\xA9z";  // a, b, e-acute (2 bytes), z
  char out[8] = {};
  // A cut at three bytes would fall between C3 and A9, so the copy goes back to two.
  int32_t length = 3;
  EXPECT_EQ(VcdeConvertText(kVcdeFromUtf8, out, &length, kVcdeCopy, source, 5, "?"), 1);
  EXPECT_EQ(length, 2);
  EXPECT_EQ(std::string(out, 2), "ab");
  // Eight bytes exceed the five of the source: nothing is cut and length comes back as 5.
  length = 8;
  EXPECT_EQ(VcdeConvertText(kVcdeFromUtf8, out, &length, kVcdeCopy, source, 5, "?"), 0);
  EXPECT_EQ(std::string(out, size_t(length)), std::string(source, 5));
  // Copying works from UTF-8 only, and mode 7 is neither copy nor convert; both calls are refused
  // before anything is written.
  EXPECT_EQ(VcdeConvertText(kVcdeToUtf8, out, &length, kVcdeCopy, source, 5, "?"), -1);
  EXPECT_EQ(VcdeConvertText(kVcdeFromUtf8, out, &length, 7, source, 5, "?"), -1);
}

TEST(EngineHelpers, ConversionThroughTheCodePage) {
  ASSERT_EQ(TextEncodingInit(nullptr), 0);
  const char source[] = "f\xC3\xA9.btr";
  char out[16];
  int32_t length = sizeof out;
  ASSERT_EQ(VcdeConvertText(kVcdeFromUtf8, out, &length, kVcdeConvert, source, 6, "?"), 0);
  char back[16];
  int32_t backLength = sizeof back;
  // No terminator is added, so the length from the first call has to serve as the source length
  // here.
  ASSERT_EQ(VcdeConvertText(kVcdeToUtf8, back, &backLength, kVcdeConvert, out, length, "?"), 0);
  // Compares the round trip and not the bytes in between, which depend on the code page.
  EXPECT_EQ(std::string(back, size_t(backLength)), std::string(source, 6));
  TextEncodingReset();
  TextEncodingSetup();
}

TEST(EngineHelpers, BackslashesAndZeroedAllocation) {
  // An array and not a pointer to a literal, because the path is changed in place.
  char path[] = "C:/data/sub/f.btr";
  VcdeToBackslashes(path);
  EXPECT_STREQ(path, "C:\\data\\sub\\f.btr");
  void* buffer = nullptr;
  ASSERT_EQ(VcdeZeroAlloc(&buffer, 64), 0);
  EXPECT_EQ(std::memcmp(buffer, std::string(64, '\0').data(), 64), 0);
  VcdeFree(buffer);
  NoOp();
}

}  // namespace
