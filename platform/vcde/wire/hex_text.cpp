/*
 * Writes a byte as two digits, high half first, and reads such text back in either case;
 * hexValue's -1 for other characters is what lets fromHex refuse them.
 */
#include "platform/vcde/wire/hex_text.h"

namespace vcde::wire {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string toHex(std::span<const uint8_t> bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 15]);
  }
  return text;
}

bool fromHex(const std::string& text, std::vector<uint8_t>* out) {
  if (text.size() % 2) return false;
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    int high = hexValue(text[i]), low = hexValue(text[i + 1]);
    if (high < 0 || low < 0) return false;
    // "5a" gives high 5 and low 10, so the byte is 5 * 16 + 10 = 90.
    bytes.push_back(uint8_t(high * 16 + low));
  }
  *out = std::move(bytes);
  return true;
}

}  // namespace vcde::wire
