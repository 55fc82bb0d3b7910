// Small helpers that many parts of the engine share: the owned lock, a core mutex held
// for a scope, the engine and
// file messages of a request, the text conversion of request names, path separators,
// zeroed allocation and the empty hook. Plain functions; thread-safe as their
// arguments are.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/vq_core.h"
#include "core/vq_sync.h"

struct VcdeRequestFrame;

// A mutex with the thread that holds it noted, for the checks that ask who holds it.
struct VcdeOwnedLockRecord {
  VQHANDLE mutex = VQ_NO_HANDLE;
  std::atomic<uint32_t> owner{0};  // thread id; 0 while free
};
void VcdeOwnedLock(VcdeOwnedLockRecord* lock);
void VcdeOwnedUnlock(VcdeOwnedLockRecord* lock);

// A core mutex held from construction to the end of the scope; a null mutex is none.
class VcdeMutexHold {
 public:
  explicit VcdeMutexHold(VQHANDLE mutex) : mutex_(mutex) {
    if (mutex_) VQMutexAcquire(mutex_);
  }
  ~VcdeMutexHold() {
    if (mutex_) VQMutexRelease(mutex_);
  }
  VcdeMutexHold(const VcdeMutexHold&) = delete;
  VcdeMutexHold& operator=(const VcdeMutexHold&) = delete;

 private:
  VQHANDLE mutex_;
};

// An engine message (severity 4) with the value, the frame's operation (none without a
// frame) and the file's name.
void VcdeEngineMessage(const VcdeRequestFrame* frame, uint32_t id, int64_t value, std::string_view fileName);
// Message 2111 (severity 4) with the value, the operation and the file's UTF-8 name.
void VcdeFileMessage(const VcdeRequestFrame* frame, int64_t value, std::string_view fileName);

// Directions and modes of VcdeConvertText.
inline constexpr int kVcdeToUtf8 = 0;    // from the engine's code page
inline constexpr int kVcdeFromUtf8 = 1;  // to the engine's code page
inline constexpr int kVcdeConvert = 0;
inline constexpr int kVcdeCopy = 1;

// Mode kVcdeCopy with kVcdeFromUtf8: copies the source, cut at `*length` bytes without
// splitting a character; 1 when it was cut, else 0. Mode kVcdeConvert: converts in the
// direction given, characters the destination lacks becoming `replacement`; 0, or -1
// when the text cannot be converted. Any other combination: -1. `*length` is the room
// on entry and the bytes written after (no terminator is added).
int VcdeConvertText(int direction, char* destination, int32_t* length, int mode, const char* source,
                    int32_t sourceLength, const char* replacement);

// Replaces every "/" with "\".
void VcdeToBackslashes(char* path);

// A zeroed buffer of `size` bytes: 0, or 101 when memory is out (`*buffer` null).
uint16_t VcdeZeroAlloc(void** buffer, size_t size);
void VcdeFree(void* buffer);

// The empty hook.
void NoOp();
