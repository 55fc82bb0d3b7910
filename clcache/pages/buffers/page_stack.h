// The request page stack of server-routed files: every page a request reads is pushed
// with its validity window {low, high} of the file's change numbers, and a page whose
// window cannot belong to the same state of the file as the page read before it is
// refused (167), so that the request starts again from a mark.
//
// Only the request's own thread touches its stack.
#pragma once

#include <cstdint>

#include "clcache/request/request_frame.h"

struct Lch;
class VcdeBufferManager;

inline constexpr uint16_t kStatusInconsistentPages = 167;

enum class PageWindowVerdict { Consistent, OlderStale, NewerStale };

// Decides two windows read in a row, older [a, b] and newer [c, d], against the file's
// current change number f. Change numbers wrap, so a window may have b < a.
PageWindowVerdict JudgePageWindows(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t f);

// Pushes `entry`; with an entry below it, judges the two. On a stale page the entries
// from it upward are popped, `stale` gets the stale entry and the answer is 167. A push
// on a full stack is judged against the top entry and then takes its place.
uint16_t PageStackPush(VcdePageStack& stack, const VcdePageEntry& entry, uint32_t f, VcdePageEntry* stale);

// Pushes the page `header` holds (page 0, the control record, reaches to the file's
// newest change number) and, on 167, marks the stale page's buffer stale (0x0001), so
// that the retry reads it again.
uint16_t PushPage(VcdeBufferManager& manager, VcdeRequestFrame& frame, Lch* header);

// A point the request may go back to, with the retries it still allows and the pin
// sequence reached (pins taken after the mark go on a rewind).
struct VcdeStackMark {
  uint32_t depth;
  int32_t allowance;
  int32_t pinSequence;
};

VcdeStackMark MarkStack(const VcdeRequestFrame& frame, int32_t allowance);
// Uses up one retry: true while the allowance is not negative and the stack has not
// fallen below the mark.
bool RetryAllowed(const VcdeRequestFrame& frame, VcdeStackMark& mark);
// Back to the mark: its depth, and the pins taken after it dropped.
void RewindStack(VcdeRequestFrame& frame, const VcdeStackMark& mark);
