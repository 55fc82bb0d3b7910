// "Velqor.VQCSP": the security provider the client cache enciphers owner names and file
// pages with. For compatibility only: it keeps the formats the cache relies on and
// protects nothing (a key always gives the same key stream, and nothing authenticates
// the data).
//
// Slot numbers count the three IVQUnknown slots.
// IVqcspProvider: slots 3-5 answer E_NOTIMPL; slot 6 GetKeyObject gives a key object;
// slot 7 CreateCipher(0, the 16-byte derived key, 16) gives a cipher.
// IVqcspKey: slots 3-4 E_NOTIMPL; slot 5 Derive(bits, work, key, keyLength) writes the
// 16-byte key derived from the key bytes at work[0..15].
// IVqcspCipher: slot 3 Encipher (mode 5) and slot 4 Decipher (mode 6) work in place and
// keep the length; another mode answers E_INVALIDARG (0x80070057).
// Objects are used by one thread at a time; none keeps key or data after a call.
#pragma once

#include <cstdint>

#include "classlib/unknown.h"

namespace velqor::vqcsp {

inline constexpr char16_t kProgId[] = u"Velqor.VQCSP";

// {5F66B419-3FFA-4A62-AB77-CE705B0983B6}
inline constexpr IID IID_IVqcspProvider = {0x5F66B419, 0x3FFA, 0x4A62, {0xAB, 0x77, 0xCE, 0x70, 0x5B, 0x09, 0x83, 0xB6}};
// {5F66B41A-3FFA-4A62-AB77-CE705B0983B6}
inline constexpr CLSID CLSID_Vqcsp = {0x5F66B41A, 0x3FFA, 0x4A62, {0xAB, 0x77, 0xCE, 0x70, 0x5B, 0x09, 0x83, 0xB6}};
// {5F66B41B-3FFA-4A62-AB77-CE705B0983B6}
inline constexpr IID IID_IVqcspKey = {0x5F66B41B, 0x3FFA, 0x4A62, {0xAB, 0x77, 0xCE, 0x70, 0x5B, 0x09, 0x83, 0xB6}};
// {5F66B41C-3FFA-4A62-AB77-CE705B0983B6}
inline constexpr IID IID_IVqcspCipher = {0x5F66B41C, 0x3FFA, 0x4A62, {0xAB, 0x77, 0xCE, 0x70, 0x5B, 0x09, 0x83, 0xB6}};

inline constexpr uint32_t kModeEncipher = 5;
inline constexpr uint32_t kModeDecipher = 6;
inline constexpr uint32_t kDerivedKeyLength = 16;

struct IVqcspKey : IVQUnknown {
  virtual HRESULT Reserved3() = 0;
  virtual HRESULT Reserved4() = 0;
  virtual HRESULT Derive(uint32_t bits, uint8_t* work, const uint8_t* key, uint32_t keyLength) = 0;

 protected:
  ~IVqcspKey() = default;
};

struct IVqcspCipher : IVQUnknown {
  virtual HRESULT Encipher(uint32_t mode, uint8_t* data, uint32_t length) = 0;
  virtual HRESULT Decipher(uint32_t mode, uint8_t* data, uint32_t length) = 0;

 protected:
  ~IVqcspCipher() = default;
};

struct IVqcspProvider : IVQUnknown {
  virtual HRESULT Reserved3() = 0;
  virtual HRESULT Reserved4() = 0;
  virtual HRESULT Reserved5() = 0;
  virtual HRESULT GetKeyObject(IVqcspKey** out) = 0;
  virtual HRESULT CreateCipher(uint32_t zero, const uint8_t* key, uint32_t keyLength, IVqcspCipher** out) = 0;

 protected:
  ~IVqcspProvider() = default;
};

}  // namespace velqor::vqcsp
