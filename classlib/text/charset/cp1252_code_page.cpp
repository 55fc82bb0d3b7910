// The tables of Windows code page 1252 (Western European): the published mapping;
// the five bytes it leaves undefined (81, 8D, 8F, 90, 9D) have no character.
#include "classlib/text/charset/single_byte_code_page.h"

namespace vq::text::charset::detail {

namespace {

constexpr ByteToCharTable makeToChar() {
  ByteToCharTable table{};
  // 00-7F and A0-FF are Latin-1.
  for (int32_t byte = 0; byte < 256; ++byte) table[byte] = static_cast<char16_t>(byte);
  constexpr char16_t k80to9F[32] = {
      0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
  };
  for (int32_t i = 0; i < 32; ++i) table[0x80 + i] = k80to9F[i];
  return table;
}

constexpr ByteToCharTable kToChar = makeToChar();

constexpr auto kEncoder = invertTable<encoderPagesNeeded(kToChar)>(kToChar);

constexpr SingleByteCodePage kCodePage = {u"CP1252", kToChar.data(), kEncoder.pageIndex, kEncoder.toByte};

}  // namespace

const SingleByteCodePage& cp1252CodePage() { return kCodePage; }

}  // namespace vq::text::charset::detail
