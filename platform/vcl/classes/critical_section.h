// TCriticalSection: the re-entrant lock of the class library, over the Windows-API
// stand-in's critical section. The holder may enter again and leaves once per entry.
// Thread-safe; Acquire may block.
#pragma once

#include "platform/vcl/classes/object.h"
#include "platform/win32/critical_section.h"

namespace vcl {

class TCriticalSection : public TObject {
 public:
  using inherited = TObject;

  void Create();
  void Destroy() override;

  void Acquire() { EnterCriticalSection(&section_); }
  void Release() { LeaveCriticalSection(&section_); }
  void Enter() { Acquire(); }
  void Leave() { Release(); }
  // True when the caller now holds the lock.
  bool TryEnter() { return TryEnterCriticalSection(&section_) != FALSE; }

 private:
  CRITICAL_SECTION section_{};
};

}  // namespace vcl
