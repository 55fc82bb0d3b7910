/*
 * Tests the window judgement, the stack built on it and the retry marks. One table of window pairs
 * drives both the bare verdict and the push, so each verdict is also checked for what it leaves on
 * the stack. The mark tests use a real frame and pins without a level-1 list, so only slots and
 * use counts change.
 */
#include "clcache/pages/buffers/page_stack.h"

#include <gtest/gtest.h>

#include "clcache/pages/buffers/pin_list.h"
#include "clcache/pages/page_headers.h"

namespace {

using V = PageWindowVerdict;

// One pair of windows with the change number and the expected verdict. In the row 6, 8, 1, 4 with
// f = 5, f lies between the windows and the older one is above it, so the older page is stale.
struct WindowCase {
  uint32_t a, b, c, d, f;
  V verdict;
};

// Older [a, b], newer [c, d], the file's f; b < a and d < c are windows whose change
// numbers wrapped.
constexpr WindowCase kWindowCases[] = {
    {1, 3, 5, 7, 7, V::OlderStale},  {1, 5, 3, 7, 7, V::Consistent}, {5, 7, 1, 3, 7, V::NewerStale},
    {1, 4, 6, 8, 5, V::NewerStale},  {6, 8, 1, 4, 5, V::OlderStale}, {5, 3, 4, 4, 9, V::NewerStale},
    {5, 3, 6, 8, 9, V::Consistent},  {3, 4, 5, 2, 9, V::OlderStale}, {1, 3, 5, 2, 9, V::Consistent},
};

// The caller owns the frame; both users wrap it in a unique_ptr.
VcdeRequestFrame* NewFrame() {
  auto* frame = new VcdeRequestFrame;
  VcdeClearFrame(*frame);
  return frame;
}

TEST(PageWindows, TheFourCasesDecideWhichPageIsStale) {
  for (const WindowCase& c : kWindowCases)
    EXPECT_EQ(JudgePageWindows(c.a, c.b, c.c, c.d, c.f), c.verdict) << c.a << "," << c.b << " " << c.c << ","
                                                                     << c.d << " f " << c.f;
}

// Two entries lie on the stack when the judged push arrives: a consistent page makes three, a
// stale older page leaves one, and a stale newer page leaves two because it was never stored.
TEST(PageWindows, APushPopsFromTheStalePageUpward) {
  for (const WindowCase& c : kWindowCases) {
    VcdePageStack stack{};
    stack.entries[0] = {9, 0, 100};  // an earlier page, not judged again
    stack.depth = 1;
    VcdePageEntry stale{};
    // The window [0, 100] below overlaps every older window in the table, wrapped ones included,
    // so this push has to succeed.
    ASSERT_EQ(PageStackPush(stack, {1, c.a, c.b}, c.f, &stale), 0);
    uint16_t status = PageStackPush(stack, {2, c.c, c.d}, c.f, &stale);
    switch (c.verdict) {
      case V::Consistent:
        EXPECT_EQ(status, 0);
        EXPECT_EQ(stack.depth, 3u);
        EXPECT_EQ(stack.entries[2].page, 2u);
        break;
      case V::OlderStale:
        EXPECT_EQ(status, kStatusInconsistentPages);
        EXPECT_EQ(stack.depth, 1u);
        EXPECT_EQ(stale.page, 1u);
        break;
      case V::NewerStale:
        EXPECT_EQ(status, kStatusInconsistentPages);
        EXPECT_EQ(stack.depth, 2u);
        EXPECT_EQ(stale.page, 2u);
        // Shows that the refused entry is handed back with its window and not just its page
        // number.
        EXPECT_EQ(stale.low, c.c);
        break;
    }
  }
}

TEST(PageWindows, AFullStackJudgesAgainstItsTopAndReplacesIt) {
  VcdePageStack stack{};
  for (uint32_t i = 0; i < VcdePageStack::kDepth; ++i) ASSERT_EQ(PageStackPush(stack, {i, 1, 5}, 5, nullptr), 0);
  // [2, 6] overlaps the top's [1, 5], so the push is accepted and page 100 takes the top slot
  // while the depth stays the same.
  ASSERT_EQ(PageStackPush(stack, {100, 2, 6}, 6, nullptr), 0);
  EXPECT_EQ(stack.depth, VcdePageStack::kDepth);
  EXPECT_EQ(stack.entries[VcdePageStack::kDepth - 1].page, 100u);
  // The entry under the top is untouched, so just one page was given up.
  EXPECT_EQ(stack.entries[VcdePageStack::kDepth - 2].page, VcdePageStack::kDepth - 2);

  VcdePageEntry stale{};
  EXPECT_EQ(PageStackPush(stack, {101, 9, 12}, 12, &stale), kStatusInconsistentPages);  // [2,6] before [9,12]
  EXPECT_EQ(stale.page, 100u);
  EXPECT_EQ(stack.depth, VcdePageStack::kDepth - 1);
}

// An allowance of 1 permits one retry: the first call lowers it to 0 and succeeds, the second
// lowers it to -1 and fails.
TEST(PageStackMark, RetriesRunOutAndStopBelowTheMark) {
  std::unique_ptr<VcdeRequestFrame> frame(NewFrame());
  PageStackPush(frame->pageStack, {1, 1, 1}, 1, nullptr);
  VcdeStackMark mark = MarkStack(*frame, 1);
  EXPECT_TRUE(RetryAllowed(*frame, mark));
  EXPECT_FALSE(RetryAllowed(*frame, mark));  // allowance now negative

  // Five retries remain here, so the refusal below can only come from the depth.
  VcdeStackMark second = MarkStack(*frame, 5);
  frame->pageStack.depth = 0;  // a stale page below the mark was popped
  EXPECT_FALSE(RetryAllowed(*frame, second));
}

// Counting from the mark, `before` carries the mark's own sequence number, `kept` carries -1 and
// `after` a higher number. Only the last is above the mark and not kept, so only its pin goes.
TEST(PageStackMark, RewindRestoresTheDepthAndDropsLaterPinsButNotKeptOnes) {
  std::unique_ptr<VcdeRequestFrame> frame(NewFrame());
  VcdePinEnvironment environment;
  Pch before, kept, after;
  ASSERT_EQ(PinBuffer(environment, *frame, &before, nullptr, 0), 0);
  PageStackPush(frame->pageStack, {1, 1, 1}, 1, nullptr);
  VcdeStackMark mark = MarkStack(*frame, 3);
  ASSERT_EQ(PinBuffer(environment, *frame, &kept, nullptr, kPinToEnd), 0);
  ASSERT_EQ(PinBuffer(environment, *frame, &after, nullptr, 0), 0);
  PageStackPush(frame->pageStack, {2, 1, 1}, 1, nullptr);

  RewindStack(*frame, mark);
  EXPECT_EQ(frame->pageStack.depth, 1u);
  EXPECT_EQ(before.useCount.load(), 1);
  EXPECT_EQ(kept.useCount.load(), 1);
  EXPECT_EQ(after.useCount.load(), 0);
  // Has to run while the local buffers still exist, because the slots point at them.
  ReleaseAllPins(*frame);
}

}  // namespace
