/*
 * Encodes string lists and 4-byte numbers for the management frames, and decodes them with every
 * length checked against the bytes present.
 */
#include "platform/vcde/zmi/zmi_fields.h"

#include "platform/vcde/wire/frame.h"

namespace vcde::zmi {

void appendFields(std::vector<uint8_t>& out, const Fields& fields) {
  wire::appendU32(out, uint32_t(fields.size()));
  for (const std::string& field : fields) {
    wire::appendU32(out, uint32_t(field.size()));
    wire::appendBytes(out, field.data(), field.size());
  }
}

std::optional<Fields> parseFields(std::span<const uint8_t> bytes) {
  if (bytes.size() < 4) return std::nullopt;
  uint32_t count = wire::getU32(bytes.data());
  if (count > kMaxFields) return std::nullopt;
  size_t at = 4;
  Fields fields;
  for (uint32_t i = 0; i < count; ++i) {
    if (bytes.size() - at < 4) return std::nullopt;
    uint32_t length = wire::getU32(bytes.data() + at);
    at += 4;
    // Since at never exceeds the size, the subtraction cannot wrap; adding an untested length to
    // at could.
    if (bytes.size() - at < length) return std::nullopt;
    fields.emplace_back(reinterpret_cast<const char*>(bytes.data() + at), length);
    at += length;
  }
  // Leftover bytes void the list: five bytes with a count of 0 leave at on 4 and give none.
  if (at != bytes.size()) return std::nullopt;
  return fields;
}

std::string numberField(uint32_t value) {
  uint8_t bytes[4];
  wire::putU32(bytes, value);
  return std::string(reinterpret_cast<const char*>(bytes), 4);
}

std::optional<uint32_t> fieldNumber(std::string_view field) {
  if (field.size() != 4) return std::nullopt;
  return wire::getU32(reinterpret_cast<const uint8_t*>(field.data()));
}

}  // namespace vcde::zmi
