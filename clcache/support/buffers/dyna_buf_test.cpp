// The size classes, reuse, the bypass of large buffers, Ensure and the chain.
#include "clcache/support/buffers/dyna_buf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "clcache/request/request_frame.h"
#include "clcache/support/buffers/buffer_chain.h"

namespace {

class DynaBufTest : public ::testing::Test {
 protected:
  void SetUp() override { VcdeDynaBufInit(&table_); }
  void TearDown() override { VcdeDynaBufDestroy(&table_); }

  bool listsEmpty() const {
    for (void* list : table_.lists) {
      if (list) return false;
    }
    return true;
  }

  // The braces zero the table, which Init relies on: it creates the mutex only when locked is 0.
  VcdeDynaBufTable table_{};
};

TEST_F(DynaBufTest, SizesBecomeClassSizes) {
  // The cases sit on both sides of a class limit: 2048 stays in class 0 while 2049 moves to 4096,
  // and 131073 is the first size of the last class.
  const struct {
    uint32_t asked, got;
  } cases[] = {{0, 2048}, {100, 2048}, {2048, 2048}, {2049, 4096}, {8193, 16384}, {131073, 262144}, {262144, 262144}};
  for (const auto& c : cases) {
    uint32_t size = c.asked;
    uint8_t* buffer = VcdeDynaBufGet(&table_, &size);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(size, c.got) << c.asked;
    std::memset(buffer, 1, size);  // the whole class size is usable
    VcdeDynaBufPut(&table_, buffer, size);
  }
}

TEST_F(DynaBufTest, PutBuffersAreReusedLastInFirstOut) {
  // 3000 becomes 4096 at the first get, so the second get asks for 4096; both buffers are of class
  // 1.
  uint32_t size = 3000;
  uint8_t* first = VcdeDynaBufGet(&table_, &size);
  uint8_t* second = VcdeDynaBufGet(&table_, &size);
  VcdeDynaBufPut(&table_, first, size);
  VcdeDynaBufPut(&table_, second, size);
  // 4000 also falls into class 1, so it finds the two buffers in reverse order of their puts. One
  // thread alone always gets the lock, which makes the addresses predictable.
  uint32_t again = 4000;
  EXPECT_EQ(VcdeDynaBufGet(&table_, &again), second);
  EXPECT_EQ(VcdeDynaBufGet(&table_, &again), first);
  uint32_t other = 100;  // another class does not see them
  uint8_t* small = VcdeDynaBufGet(&table_, &other);
  EXPECT_NE(small, first);
  VcdeDynaBufPut(&table_, first, size);
  VcdeDynaBufPut(&table_, second, size);
  VcdeDynaBufPut(&table_, small, other);
}

TEST_F(DynaBufTest, LargeBuffersAndSizeZeroAreFreedAtPut) {
  // One byte above the largest class, so the size is not rounded and index 262144 below is the
  // last valid byte.
  uint32_t size = 262145;
  uint8_t* large = VcdeDynaBufGet(&table_, &size);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(size, 262145u);
  large[262144] = 1;
  VcdeDynaBufPut(&table_, large, size);
  EXPECT_TRUE(listsEmpty());

  uint32_t small = 100;
  uint8_t* buffer = VcdeDynaBufGet(&table_, &small);
  // The buffer is of class 0 and would normally be listed; the size of 0 makes Put free it.
  VcdeDynaBufPut(&table_, buffer, 0);
  EXPECT_TRUE(listsEmpty());
  VcdeDynaBufPut(&table_, nullptr, 2048);
  EXPECT_TRUE(listsEmpty());
}

TEST_F(DynaBufTest, GetZeroedClearsAReusedBuffer) {
  uint32_t size = 10;
  uint8_t* buffer = VcdeDynaBufGet(&table_, &size);
  // Fills the buffer with nonzero bytes, so that zeros found later can only come from the
  // clearing.
  std::memset(buffer, 0xEE, size);
  VcdeDynaBufPut(&table_, buffer, size);
  uint32_t again = 10;
  uint8_t* zeroed = VcdeDynaBufGetZeroed(&table_, &again);
  // The same address proves that the buffer was reused and not freshly allocated.
  ASSERT_EQ(zeroed, buffer);
  // By now again is 2048, so the comparison covers the whole class size and not just the 10 bytes
  // asked for.
  std::vector<uint8_t> zeros(again, 0);
  EXPECT_EQ(std::memcmp(zeroed, zeros.data(), again), 0);
  VcdeDynaBufPut(&table_, zeroed, again);
}

TEST_F(DynaBufTest, EnsureMovesTheContentsIntoALargerBuffer) {
  uint32_t size = 2048;
  uint8_t* buffer = VcdeDynaBufGet(&table_, &size);
  // The bytes step by 7 modulo 256, so a copy shifted by a few bytes would not match.
  for (uint32_t i = 0; i < size; ++i) buffer[i] = uint8_t(i * 7);
  uint8_t* old = buffer;
  ASSERT_EQ(VcdeDynaBufEnsure(&table_, &buffer, &size, 3000, true), 0);
  EXPECT_EQ(size, 4096u);
  EXPECT_NE(buffer, old);
  for (uint32_t i = 0; i < 2048; ++i) ASSERT_EQ(buffer[i], uint8_t(i * 7)) << i;
  EXPECT_EQ(table_.lists[0], old);  // the old one went back to its class

  uint8_t* same = buffer;
  // The 4096 bytes needed equal the current size, so the buffer stays.
  EXPECT_EQ(VcdeDynaBufEnsure(&table_, &buffer, &size, 4096, false), 0);
  EXPECT_EQ(buffer, same);
  VcdeDynaBufPut(&table_, buffer, size);

  // With no buffer yet, keep has nothing to copy and Ensure acts as a plain get: 5 bytes become
  // 2048.
  uint8_t* none = nullptr;
  uint32_t noneSize = 0;
  ASSERT_EQ(VcdeDynaBufEnsure(&table_, &none, &noneSize, 5, true), 0);
  EXPECT_EQ(noneSize, 2048u);
  VcdeDynaBufPut(&table_, none, noneSize);
}

TEST_F(DynaBufTest, FrameBuffersGoBackAndAreCleared) {
  VcdeRequestFrame frame;
  // Clearing the frame first matters for the middle buffer, which this test leaves unset: it must
  // be null for Put to skip it.
  VcdeClearFrame(frame);
  frame.tempBuffers[0].size = 100;
  frame.tempBuffers[0].data = VcdeDynaBufGet(&table_, &frame.tempBuffers[0].size);
  // 300000 is above the largest class, so this buffer is freed, while the first one goes to list
  // 0.
  frame.tempBuffers[2].size = 300000;
  frame.tempBuffers[2].data = VcdeDynaBufGet(&table_, &frame.tempBuffers[2].size);
  uint8_t* first = frame.tempBuffers[0].data;
  VcdeDynaBufFreeFrameBuffers(&table_, &frame);
  for (const VcdeTempBuffer& temp : frame.tempBuffers) {
    EXPECT_EQ(temp.data, nullptr);
    EXPECT_EQ(temp.size, 0u);
  }
  EXPECT_EQ(table_.lists[0], first);
}

TEST_F(DynaBufTest, ChainFlattensBehindAnOffsetInOrderAndReleasesEveryNode) {
  VcdeBufChain chain{};
  VcdeChainNode* tail = nullptr;
  // With the node head added, the parts need a class 0 buffer, a class 2 buffer of 8192 bytes and
  // one that bypasses the table.
  std::vector<uint8_t> parts[3] = {std::vector<uint8_t>(10, 'a'), std::vector<uint8_t>(5000, 'b'),
                                   std::vector<uint8_t>(300000, 'c')};
  for (auto& part : parts) {
    uint32_t length = uint32_t(part.size());
    ASSERT_EQ(VcdeChainAppend(&table_, &chain, &tail, part.data(), &length), 0u);
    EXPECT_GE(length, part.size());
  }
  EXPECT_EQ(chain.total, 305010u);
  EXPECT_EQ(tail->length, 300000u);

  // Flatten needs 4 + 305010 bytes, so this 2048-byte buffer is replaced and the four bytes of
  // "HEAD" must survive the move.
  uint32_t size = 2048;
  uint8_t* buffer = VcdeDynaBufGet(&table_, &size);
  std::memcpy(buffer, "HEAD", 4);
  uint32_t end = 0;
  ASSERT_EQ(VcdeChainFlatten(&table_, &buffer, &size, &chain, 4, &end), 0);
  EXPECT_EQ(end, 305014u);
  EXPECT_EQ(std::memcmp(buffer, "HEAD", 4), 0);
  // Behind the offset of 4, the ten 'a' bytes fill 4 to 13, the 'b' bytes 14 to 5013 and the 'c'
  // bytes 5014 to 305013.
  EXPECT_EQ(buffer[4], 'a');
  EXPECT_EQ(buffer[13], 'a');
  EXPECT_EQ(buffer[14], 'b');
  EXPECT_EQ(buffer[5013], 'b');
  EXPECT_EQ(buffer[5014], 'c');
  EXPECT_EQ(buffer[305013], 'c');

  VcdeChainRelease(&table_, &chain);
  EXPECT_EQ(chain.head, nullptr);
  EXPECT_EQ(chain.total, 0u);
  EXPECT_NE(table_.lists[0], nullptr);  // the 10-byte node
  EXPECT_NE(table_.lists[2], nullptr);  // the 5000-byte node (the big one was freed)
  VcdeDynaBufPut(&table_, buffer, size);
}

TEST_F(DynaBufTest, ChainRefusesATailThatHasASuccessor) {
  VcdeBufChain chain{};
  VcdeChainNode* tail = nullptr;
  uint32_t length = 3;
  ASSERT_EQ(VcdeChainAppend(&table_, &chain, &tail, "abc", &length), 0u);
  // Keeps the first node, which gains a successor with the next append and so is no longer a valid
  // tail.
  VcdeChainNode* first = tail;
  // Set again because the append stored the node buffer's size in it.
  length = 3;
  ASSERT_EQ(VcdeChainAppend(&table_, &chain, &tail, "def", &length), 0u);
  length = 3;
  // The refusal comes before anything is allocated or linked, so the total stays at the 6 bytes of
  // the first two appends.
  EXPECT_EQ(VcdeChainAppend(&table_, &chain, &first, "ghi", &length), kVcdeChainRefused);
  EXPECT_EQ(chain.total, 6u);
  VcdeChainRelease(&table_, &chain);
}

#ifndef NDEBUG
TEST_F(DynaBufTest, PutUnderALargerClassIsCaught) {
  uint32_t size = 100;
  uint8_t* buffer = VcdeDynaBufGet(&table_, &size);
  // The buffer is marked class 0 and 4096 means class 1, so the assertion fires. The death test
  // runs the put in a child process, so this process still owns the buffer and puts it back
  // properly below.
  EXPECT_DEATH(VcdeDynaBufPut(&table_, buffer, 4096), "another class");
  VcdeDynaBufPut(&table_, buffer, size);
}
#endif

}  // namespace
