// vq::log::pcom::IFieldIterator: walks the field names of a log entry across modules.
//
// A binary contract between modules: pure virtual, slot order is declaration order
// after the three IVQUnknown operations, no virtual destructor. Every operation
// answers a result code and never lets an exception out. One thread at a time;
// nothing blocks.
#pragma once

#include "classlib/unknown.h"
#include "classlib/util/char_buffer.h"
#include "classlib/vqcl_api.h"
#include "platform/win32/win_types.h"

namespace vq::log::pcom {

struct VQCL_API IFieldIterator : IVQUnknown {
  // S_OK while another name follows, S_FALSE after the last.
  virtual HRESULT HasNext() = 0;
  // Copies the next name into `name`.
  virtual HRESULT Next(IVQCharBuffer* name) = 0;

 protected:
  ~IFieldIterator() = default;
};

// {2F354F81-AC82-44A2-9B24-ED2CED857109}
inline constexpr IID IID_IFieldIterator = {
    0x2F354F81, 0xAC82, 0x44A2, {0x9B, 0x24, 0xED, 0x2C, 0xED, 0x85, 0x71, 0x09}};

}  // namespace vq::log::pcom
