// "Velqor.Exploder.1": the page-compression component the client cache creates for its
// level-2 cache and for compressed pages from a server. Its codec is vq_page_codec's
// (raw deflate, level 1); every call stands alone, so one object serves many threads.
//
// IVqExploder (slot numbers count the three IVQUnknown slots), slot 3 Compress, slot 4
// Decompress: `source` of `sourceLength` bytes into `destination`, whose room is
// *destinationLength; on success S_OK and *destinationLength = the bytes written.
// 0x80004009 when the output does not fit, 0x80004005 for a corrupt stream, E_POINTER
// for a missing pointer; a failure leaves *destinationLength as it was.
#pragma once

#include <cstdint>

#include "classlib/unknown.h"

namespace velqor::exploder {

inline constexpr char16_t kProgId[] = u"Velqor.Exploder.1";

// {8840A2AD-3EE7-4AC1-B918-E667B28AC5B5}
inline constexpr IID IID_IVqExploder = {0x8840A2AD, 0x3EE7, 0x4AC1, {0xB9, 0x18, 0xE6, 0x67, 0xB2, 0x8A, 0xC5, 0xB5}};
// {8840A2AE-3EE7-4AC1-B918-E667B28AC5B5}
inline constexpr CLSID CLSID_VqExploder = {0x8840A2AE, 0x3EE7, 0x4AC1, {0xB9, 0x18, 0xE6, 0x67, 0xB2, 0x8A, 0xC5, 0xB5}};

struct IVqExploder : IVQUnknown {
  virtual HRESULT Compress(const void* source, uint32_t sourceLength, void* destination,
                           uint32_t* destinationLength) = 0;
  virtual HRESULT Decompress(const void* source, uint32_t sourceLength, void* destination,
                             uint32_t* destinationLength) = 0;

 protected:
  ~IVqExploder() = default;
};

}  // namespace velqor::exploder
