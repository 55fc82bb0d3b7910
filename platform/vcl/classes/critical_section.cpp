/*
 * Initialises the critical section in Create and deletes it in Destroy before the inherited step.
 */
#include "platform/vcl/classes/critical_section.h"

namespace vcl {

void TCriticalSection::Create() {
  inherited::Create();
  InitializeCriticalSection(&section_);
}

void TCriticalSection::Destroy() {
  DeleteCriticalSection(&section_);
  inherited::Destroy();
}

}  // namespace vcl
