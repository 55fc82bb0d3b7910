// vq::text::charset::CTBMultiByte: the generic encoder loop over encodeChar (at most 6
// bytes per character), for encodings whose code a subclass supplies character by
// character (the outside codec adapter CTBCom).
//
// Holds the encoding name, the two sizes that a subclass sets at construction, and
// one pending high surrogate between convert calls, so a pair split across calls is
// encoded whole. One stream at a time, not thread-safe; blocks only where the
// subclass's encodeChar does.
#pragma once

#include <cstdint>

#include "classlib/string.h"
#include "classlib/text/charset/char_to_byte_converter.h"
#include "classlib/vqcl_api.h"

namespace vq::text::charset {

class VQCL_API CTBMultiByte : public CharToByteConverter {
 public:
  ~CTBMultiByte() override;

  // InvalidCharacterException for a broken surrogate pair; UnmappableCharacterException
  // with substitution off for what encodeChar cannot encode.
  int32_t convert(const char16_t* input, int32_t& inputIndex, int32_t inputEnd, uint8_t* output,
                  int32_t& outputIndex, int32_t outputEnd) override;
  // Writes nothing; InvalidCharacterException "leading surrogate without trailing"
  // while a high surrogate is pending.
  int32_t flush(uint8_t* output, int32_t& outputIndex, int32_t outputEnd) override;
  void reset() override;  // drops the pending surrogate
  const char16_t* getCharacterEncoding() const override;
  int32_t getMaxBytesPerChar() const override;
  int32_t getMaxCharsPerByte() const override;

 protected:
  // The room convert gives encodeChar for one character.
  static constexpr int32_t kCharRoom = 6;

  String m_name;
  int32_t m_maxBytesPerChar = 0;
  int32_t m_maxCharsPerByte = 0;

 private:
  char16_t m_pendingHigh = 0;  // 0: none
};

}  // namespace vq::text::charset
