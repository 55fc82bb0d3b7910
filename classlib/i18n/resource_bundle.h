// IVQResourceBundle: the component face of a string bundle, through which a message
// set served by a bundle library answers texts by key.
//
// A binary contract between modules: pure virtual, slot order is declaration order
// (after QueryInterface, AddRef, Release), no virtual destructor. Every operation
// answers a result code and lets no exception out; a key without text answers
// E_FAIL. Keys are zero-terminated UTF-16 texts. Thread safety is the implementing
// object's (the library's bundles may be asked from several threads at once); no
// operation blocks beyond the bundle's own first building of its key list.
#pragma once

#include <cstdint>

#include "classlib/i18n/locale_interface.h"
#include "classlib/unknown.h"
#include "classlib/util/char_buffer.h"
#include "classlib/vqcl_api.h"
#include "platform/win32/win_types.h"

struct VQCL_API IVQResourceBundle : IVQUnknown {
  // The key's text copied into `out`.
  virtual HRESULT LoadCharBuffer(const char16_t* key, IVQCharBuffer* out) = 0;
  // The key's text copied into `buffer` of `*length` characters, always terminated
  // when `*length` is above 0. S_OK when it fits, with `*length` the characters
  // written including the terminator; VQ_E_INSUFFICIENT_BUFFER when it does not,
  // with `*length - 1` characters and the terminator written and `*length` set to the
  // length needed (the text's length plus one).
  virtual HRESULT LoadStringW(const char16_t* key, char16_t* buffer, uint32_t* length) = 0;
  // The number of keys.
  virtual HRESULT GetCount(int32_t* count) = 0;
  // The key at `index` copied into `key`, and its text into `value` when given.
  virtual HRESULT GetResource(int32_t index, IVQCharBuffer* key, IVQCharBuffer* value) = 0;
  // The bundle's locale with a reference added, or null.
  virtual HRESULT GetLocale(IVQLocale** out) = 0;

 protected:
  ~IVQResourceBundle() = default;
};

// {0861D18E-197F-4E3A-A03F-7CD02F9A5C75}
inline constexpr IID IID_IVQResourceBundle = {
    0x0861D18E, 0x197F, 0x4E3A, {0xA0, 0x3F, 0x7C, 0xD0, 0x2F, 0x9A, 0x5C, 0x75}};

// The platform's "insufficient buffer" (error 122) as a result code: LoadStringW cut
// the text.
inline constexpr HRESULT VQ_E_INSUFFICIENT_BUFFER = static_cast<HRESULT>(0x8007007A);
