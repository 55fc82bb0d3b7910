// IVQComparable: ordering and hashing of component objects across modules.
//
// A binary contract: pure virtual, slot order is declaration order, no virtual
// destructor. Both operations set their out value to 0 first and never let an
// exception out (the library's implementations run under the component barrier).
#pragma once

#include <cstdint>

#include "classlib/unknown.h"

struct VQCL_API IVQComparable : IVQUnknown {
  // *result: negative, 0 or positive as this object orders before, with or after
  // `other`.
  virtual HRESULT CompareTo(IVQUnknown* other, int32_t* result) = 0;
  virtual HRESULT HashCode(uint32_t* result) = 0;

 protected:
  ~IVQComparable() = default;
};

// {72038029-FA65-4255-A916-1C5680ACFEBF}
inline constexpr IID IID_IVQComparable = {
    0x72038029, 0xFA65, 0x4255, {0xA9, 0x16, 0x1C, 0x56, 0x80, 0xAC, 0xFE, 0xBF}};
