// IVQLocale: the component face of a locale (vq::i18n::Locale), through which a
// locale crosses module boundaries.
//
// A binary contract between modules: pure virtual, slot order is declaration order
// (after QueryInterface, AddRef, Release), no virtual destructor. Every operation
// writes into the caller's character buffer and answers a result code; none lets an
// exception out. The four pairs of reserved operations keep their slots so that the
// layout stays the same in every module; this version answers E_FAIL for them.
// Locales never change, so any thread may call; nothing blocks beyond the caller's
// buffer.
#pragma once

#include "classlib/unknown.h"
#include "classlib/util/char_buffer.h"
#include "classlib/vqcl_api.h"
#include "platform/win32/win_types.h"

struct VQCL_API IVQLocale : IVQUnknown {
  // The language, country and variant copied into `out`.
  virtual HRESULT GetLanguage(IVQCharBuffer* out) = 0;
  virtual HRESULT GetCountry(IVQCharBuffer* out) = 0;
  virtual HRESULT GetVariant(IVQCharBuffer* out) = 0;
  // Not supported: E_FAIL.
  virtual HRESULT Reserved1(IVQCharBuffer* out) = 0;
  virtual HRESULT Reserved1In(IVQLocale* locale, IVQCharBuffer* out) = 0;
  virtual HRESULT Reserved2(IVQCharBuffer* out) = 0;
  virtual HRESULT Reserved2In(IVQLocale* locale, IVQCharBuffer* out) = 0;
  virtual HRESULT Reserved3(IVQCharBuffer* out) = 0;
  virtual HRESULT Reserved3In(IVQLocale* locale, IVQCharBuffer* out) = 0;
  virtual HRESULT Reserved4(IVQCharBuffer* out) = 0;
  virtual HRESULT Reserved4In(IVQLocale* locale, IVQCharBuffer* out) = 0;
  // The name ("ja_JP", "de_DE@euro") copied into `out`.
  virtual HRESULT GetName(IVQCharBuffer* out) = 0;

 protected:
  ~IVQLocale() = default;
};

// {F5E59574-1FAA-4F07-8583-E2C281C6F7E6}
inline constexpr IID IID_IVQLocale = {0xF5E59574, 0x1FAA, 0x4F07, {0x85, 0x83, 0xE2, 0xC2, 0x81, 0xC6, 0xF7, 0xE6}};
