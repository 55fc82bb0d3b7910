// "Velqor.DBUtility": the outside component that builds the engine's tvrn: locations
// for the record-access library. Its interfaces, class and program identifiers, as the
// library calls them (slot numbers count the three IVQUnknown slots).
//
// IDbUtility, slot 3: CreateUriBuilder gives a new, empty builder.
// IDbUriBuilder, slot 3: SetScheme; slot 4: SetPart (kUriPart... below; any other part
// E_INVALIDARG); slot 5: GetText writes
//   <scheme>://[user@]host/database[?file=F][&prompt=P]
// as terminated UTF-8 into `out` of *inOutLength bytes and sets *inOutLength to its
// length + 1 (VQ_E_BUFFER_TOO_SMALL, 0x80004009, with that size when it does not fit).
// Every value is percent-escaped outside A-Z a-z 0-9 - . _ ~. The password part is
// taken and dropped: the text never carries it. Texts in are UTF-16 (null: empty); an
// unpaired surrogate is E_INVALIDARG. A builder is used by one thread at a time.
#pragma once

#include <cstdint>

#include "classlib/unknown.h"

namespace velqor::dbutility {

inline constexpr int32_t kUriPartHost = 3;
inline constexpr int32_t kUriPartUser = 4;
inline constexpr int32_t kUriPartDatabase = 8;
inline constexpr int32_t kUriPartFile = 10;
inline constexpr int32_t kUriPartPassword = 11;
inline constexpr int32_t kUriPartPrompt = 16;

inline constexpr char16_t kProgId[] = u"Velqor.DBUtility";

// {3B7E4C21-9D5A-4E8F-B6C3-0A1D2E3F4B51}
inline constexpr CLSID CLSID_DbUtility = {0x3B7E4C21, 0x9D5A, 0x4E8F, {0xB6, 0xC3, 0x0A, 0x1D, 0x2E, 0x3F, 0x4B, 0x51}};
// {3B7E4C22-9D5A-4E8F-B6C3-0A1D2E3F4B51}
inline constexpr IID IID_IDbUtility = {0x3B7E4C22, 0x9D5A, 0x4E8F, {0xB6, 0xC3, 0x0A, 0x1D, 0x2E, 0x3F, 0x4B, 0x51}};
// {3B7E4C23-9D5A-4E8F-B6C3-0A1D2E3F4B51}
inline constexpr IID IID_IDbUriBuilder = {0x3B7E4C23, 0x9D5A, 0x4E8F, {0xB6, 0xC3, 0x0A, 0x1D, 0x2E, 0x3F, 0x4B, 0x51}};

struct IDbUriBuilder : IVQUnknown {
  virtual HRESULT SetScheme(const char16_t* scheme) = 0;
  virtual HRESULT SetPart(int32_t part, const char16_t* value) = 0;
  virtual HRESULT GetText(char* out, uint32_t* inOutLength) = 0;

 protected:
  ~IDbUriBuilder() = default;
};

struct IDbUtility : IVQUnknown {
  virtual HRESULT CreateUriBuilder(IDbUriBuilder** out) = 0;

 protected:
  ~IDbUtility() = default;
};

}  // namespace velqor::dbutility
