// vq::log::pcom::ILogEntry: the component-style face of a log entry, through which
// another module reads and sets its fields.
//
// A binary contract between modules: pure virtual, slot order is declaration order
// after the three IVQUnknown operations, no virtual destructor. Every operation
// answers a result code and never lets an exception out. Thread safety is the
// implementer's; nothing blocks.
#pragma once

#include "classlib/log/pcom/ifield_iterator.h"
#include "classlib/unknown.h"
#include "classlib/vqcl_api.h"
#include "platform/win32/win_types.h"

namespace vq::log::pcom {

struct VQCL_API ILogEntry : IVQUnknown {
  // S_OK; E_FAIL when `value` is no class-library object.
  virtual HRESULT SetField(const char16_t* name, const IVQUnknown* value) = 0;
  // The value's answer to QueryInterface for `iid`; E_FAIL for a missing field.
  virtual HRESULT GetField(const char16_t* name, const IID& iid, void** out) = 0;
  // S_OK when the field exists, S_FALSE when not.
  virtual HRESULT HasField(const char16_t* name) = 0;
  // *out: a new iterator over the field names, one reference held for the caller.
  virtual HRESULT CreateFieldIterator(IFieldIterator** out) = 0;

 protected:
  ~ILogEntry() = default;
};

// {08D884D0-83C1-4881-9ADF-7AEA1A7256EC}
inline constexpr IID IID_ILogEntry = {0x08D884D0, 0x83C1, 0x4881, {0x9A, 0xDF, 0x7A, 0xEA, 0x1A, 0x72, 0x56, 0xEC}};

}  // namespace vq::log::pcom
