/*
 * Checks that the pages one request reads can belong to the same state of their file. PushPage
 * builds an entry from a page header, PageStackPush judges it against the top of the stack, and a
 * refusal marks the losing page's buffer stale. The caller then asks RetryAllowed and goes back
 * with RewindStack, in that order.
 */
#include "clcache/pages/buffers/page_stack.h"

#include <algorithm>

#include "clcache/pages/buffers/page_cache.h"
#include "clcache/pages/buffers/pin_list.h"
#include "clcache/pages/page_headers.h"

// A wrapped window covers everything except the gap between its ends, so it conflicts only with a
// window lying wholly inside that gap: [5, 3] rejects [4, 4] but accepts [6, 8]. Two wrapped
// windows always agree.
PageWindowVerdict JudgePageWindows(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t f) {
  using V = PageWindowVerdict;
  if (b < a) return d >= c && b < c && d < a ? V::NewerStale : V::Consistent;
  if (d < c) return d < a && b < c ? V::OlderStale : V::Consistent;
  // True only for disjoint windows with f between them. The upper one lies beyond the current
  // number, so it dates from before the wrap and is the stale one: with f = 5, [6, 8] loses to [1,
  // 4].
  if (std::min(b, d) <= f && f < std::max(a, c)) return b < d ? V::NewerStale : V::OlderStale;
  if (a < c && b < c) return V::OlderStale;
  if (c < a && d < a) return V::NewerStale;
  return V::Consistent;
}

uint16_t PageStackPush(VcdePageStack& stack, const VcdePageEntry& entry, uint32_t f, VcdePageEntry* stale) {
  if (stack.depth == 0) {
    stack.entries[stack.depth++] = entry;
    return 0;
  }
  const bool full = stack.depth >= VcdePageStack::kDepth;
  const VcdePageEntry& older = stack.entries[stack.depth - 1];
  switch (JudgePageWindows(older.low, older.high, entry.low, entry.high, f)) {
    case PageWindowVerdict::Consistent:
      if (full) --stack.depth;
      stack.entries[stack.depth++] = entry;
      return 0;
    case PageWindowVerdict::OlderStale:
      // Copied before the pop, as `older` refers to the slot itself.
      if (stale) *stale = older;
      --stack.depth;
      return kStatusInconsistentPages;
    case PageWindowVerdict::NewerStale:
      if (stale) *stale = entry;
      return kStatusInconsistentPages;
  }
  return 0;
}

uint16_t PushPage(VcdeBufferManager& manager, VcdeRequestFrame& frame, Lch* header) {
  CachedFile* file = header->file;
  const uint32_t f = file->changeNumber;
  const VcdePageEntry entry{header->pageNumber, header->window[0], header->pageNumber == 0 ? f : header->window[1]};
  VcdePageEntry stale{};
  const uint16_t status = PageStackPush(frame.pageStack, entry, f, &stale);
  if (status == 0) return 0;
  // The refused page may be the one below, known here only by its number. If the lookup finds
  // nothing, there is no buffer to mark.
  Lch* stalePage = stale.page == header->pageNumber ? header : LookupPage(manager, frame, file, stale.page, false);
  if (stalePage && stalePage->buffer) stalePage->buffer->flags |= kPchStale;
  return status;
}

VcdeStackMark MarkStack(const VcdeRequestFrame& frame, int32_t allowance) {
  return {frame.pageStack.depth, allowance, frame.pinSequence};
}

bool RetryAllowed(const VcdeRequestFrame& frame, VcdeStackMark& mark) {
  if (frame.pageStack.depth < mark.depth) return false;
  return --mark.allowance >= 0;
}

// Call it only after RetryAllowed agreed: on a stack already below the mark, setting the depth
// would bring popped entries back.
void RewindStack(VcdeRequestFrame& frame, const VcdeStackMark& mark) {
  frame.pageStack.depth = mark.depth;
  UnpinAfter(frame, mark.pinSequence);
}
