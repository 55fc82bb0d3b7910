/*
 * Gives the engine a lock that records its holder, message calls that add a request's operation
 * number, and helpers for text, paths and memory. The message calls turn their values into text
 * and hand them to VcdeMessages, which places them by position. VcdeConvertText chooses by mode
 * and direction between a bounded UTF-8 copy and the two code-page converters. Locks and buffers
 * stay the caller's.
 */
#include "clcache/support/engine_helpers.h"

#include <cstdlib>
#include <string>

#include "clcache/request/request_frame.h"
#include "clcache/request/status.h"
#include "clcache/support/messages/engine_messages.h"
#include "clcache/support/text_encoding.h"
#include "clcache/support/utf8_tools.h"
#include "core/vq_sync.h"
#include "platform/win32/threads.h"

void VcdeOwnedLock(VcdeOwnedLockRecord* lock) {
  VQMutexAcquire(lock->mutex);
  lock->owner.store(GetCurrentThreadId());
}

void VcdeOwnedUnlock(VcdeOwnedLockRecord* lock) {
  // Cleared before the release: afterwards another thread may have noted its id, which a late 0
  // would wipe out.
  lock->owner.store(0);
  VQMutexRelease(lock->mutex);
}

namespace {
// A missing frame gives an empty text, which keeps the file name at placeholder {2}.
std::string operationOf(const VcdeRequestFrame* frame) { return frame ? std::to_string(frame->operation) : ""; }
}  // namespace

void VcdeEngineMessage(const VcdeRequestFrame* frame, uint32_t id, int64_t value, std::string_view fileName) {
  VcdeMessages().log(4, id, {std::to_string(value), operationOf(frame), fileName});
}

void VcdeFileMessage(const VcdeRequestFrame* frame, int64_t value, std::string_view fileName) {
  VcdeMessages().log(4, 2111, {std::to_string(value), operationOf(frame), fileName});
}

int VcdeConvertText(int direction, char* destination, int32_t* length, int mode, const char* source,
                    int32_t sourceLength, const char* replacement) {
  if (*length < 0 || sourceLength < 0) return -1;
  if (mode == kVcdeCopy && direction == kVcdeFromUtf8) {
    std::string text(source, size_t(sourceLength));
    if (sourceLength <= *length) {
      text.copy(destination, text.size());
      *length = sourceLength;
      return 0;
    }
    // Utf8CopyTruncate keeps n - 1 bytes and a terminator: give it one byte more.
    std::string cut(size_t(*length) + 1, '\0');
    Utf8CopyTruncate(cut.data(), text.c_str(), cut.size());
    // With room 3 and "ab" before a two-byte character, only "ab" fits whole and kept is 2.
    size_t kept = std::char_traits<char>::length(cut.c_str());
    cut.copy(destination, kept);
    *length = int32_t(kept);
    return 1;
  }
  // A copy towards UTF-8 ends here too.
  if (mode != kVcdeConvert) return -1;
  if (direction == kVcdeToUtf8) return DefaultToUtf8Ex(destination, length, source, sourceLength, replacement) < 0 ? -1 : 0;
  if (direction == kVcdeFromUtf8) return Utf8ToDefaultEx(destination, length, source, sourceLength, replacement) < 0 ? -1 : 0;
  return -1;
}

void VcdeToBackslashes(char* path) {
  for (; *path; ++path) {
    if (*path == '/') *path = '\\';
  }
}

// Size 0 still asks for one byte, so a null buffer means that memory ran out.
uint16_t VcdeZeroAlloc(void** buffer, size_t size) {
  *buffer = std::calloc(1, size ? size : 1);
  return *buffer ? 0 : VcdeStatusValue(VcdeStatus::kOutOfMemory);
}

void VcdeFree(void* buffer) { std::free(buffer); }

void NoOp() {}
