#include "platform/vcl/rtl/ansi.h"

#include "platform/win32/utf.h"

namespace vcl {

AnsiString ToAnsi(std::u16string_view text) { return vqwin::to_utf8_replacing(text); }

String FromAnsi(std::string_view text) { return vqwin::to_utf16(text); }

namespace {

// The length of the UTF-8 sequence a lead byte opens; 0 for a byte that opens none.
size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

AnsiString CutAnsi(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return AnsiString(text);
  // The lead byte of the character that holds the last byte kept is at most three
  // bytes back; when its sequence runs past the cut, the cut moves before it.
  size_t cut = max_bytes;
  for (size_t back = 1; back <= 4 && back <= max_bytes; ++back) {
    auto byte = static_cast<unsigned char>(text[max_bytes - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    if (SequenceLength(byte) > back) cut = max_bytes - back;
    break;
  }
  return AnsiString(text.substr(0, cut));
}

}  // namespace vcl
