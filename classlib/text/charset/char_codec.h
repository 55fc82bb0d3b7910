// IVQCharCodec: the interface of an outside character-set codec component, created by
// the program identifier "Velqor.CharCodec." followed by an encoding name. The class
// library adapts it as a converter (CTBCom, BTCCom); the component itself is not part
// of the library.
//
// A binary contract between modules: pure virtual, slot order is declaration order
// (after QueryInterface, AddRef, Release), no virtual destructor. Every operation
// answers a result code (negative: failure). Thread safety is the component's; the
// adapters call one component from one thread at a time.
#pragma once

#include <cstdint>

#include "classlib/unknown.h"
#include "classlib/util/byte_buffer.h"
#include "classlib/util/char_buffer.h"
#include "platform/win32/win_types.h"

struct IVQCharCodec : IVQUnknown {
  // Fills `name` with the encoding's name.
  virtual HRESULT getName(IVQCharBuffer* name) = 0;
  virtual HRESULT getMaxBytesPerChar(int32_t* value) = 0;
  virtual HRESULT getMaxCharsPerByte(int32_t* value) = 0;
  // One character from `bytes`: *count is in: the bytes available, out: the bytes used
  // (0: more input needed); *codePoint the character. U+FFFD means "cannot decode",
  // reported with at least one byte used.
  virtual HRESULT decodeChar(const uint8_t* bytes, int32_t* count, uint32_t* codePoint) = 0;
  // Writes the bytes of `codePoint` into `bytes` (its length: how many).
  virtual HRESULT encodeChar(uint32_t codePoint, IVQByteBuffer* bytes) = 0;

 protected:
  ~IVQCharCodec() = default;
};

// {E9DE4D9A-BF89-4A97-B974-1F50BC5A8C61}
inline constexpr IID IID_IVQCharCodec = {0xE9DE4D9A, 0xBF89, 0x4A97, {0xB9, 0x74, 0x1F, 0x50, 0xBC, 0x5A, 0x8C, 0x61}};
