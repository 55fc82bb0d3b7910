// Class identifiers and their text: VQComStringFromGUID and VQComClassIDFromProgID.
#include <cstdio>
#include <string>

#include "core/core_error.h"
#include "core/vq_com.h"
#include "core/vq_registry.h"

namespace vq::core {
namespace {

constexpr char16_t kClsidSuffix[] = u"\\CLSID";
constexpr size_t kClsidSuffixLength = sizeof(kClsidSuffix) / sizeof(char16_t) - 1;
// The registered text is read into 39 units (78 bytes): 38 characters and a terminator.
constexpr size_t kClsidTextUnits = 39;

// Program identifiers come from outside text (encoding and locale names), so only
// the characters of real identifiers may reach the key path.
bool prog_id_character(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' ||
         c == u'-';
}

bool valid_prog_id(const char16_t* prog_id) {
  size_t n = 0;
  for (; prog_id[n]; ++n) {
    if (n + kClsidSuffixLength >= VQ_REG_MAX_KEY_PATH || !prog_id_character(prog_id[n])) return false;
  }
  return n > 0;
}

int hex_value(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// Reads four hex digits at `text` into `value`.
bool read_group(const char16_t* text, uint16_t& value) {
  value = 0;
  for (int i = 0; i < 4; ++i) {
    int digit = hex_value(text[i]);
    if (digit < 0) return false;
    value = static_cast<uint16_t>(value << 4 | digit);
  }
  return true;
}

// `text` is terminated within its 39 units. The pattern is read as groups of four
// digits, 4 4 - 4 - 4 - 4 - 4 4 4; what follows it is not looked at.
VQRESULT parse_clsid(const char16_t* text, CLSID& clsid) {
  size_t length = 0;
  while (text[length]) ++length;
  if (length < 36) return E_INVALIDARG;
  if (text[0] == u'{') {
    if (length < 38 || text[37] != u'}') return E_INVALIDARG;
    ++text;
  }
  uint16_t groups[8];
  size_t at = 0;
  for (int g = 0; g < 8; ++g) {
    if (g >= 2 && g <= 5) {
      if (text[at] != u'-') return E_INVALIDARG;
      ++at;
    }
    if (!read_group(text + at, groups[g])) return E_INVALIDARG;
    at += 4;
  }
  clsid.Data1 = static_cast<uint32_t>(groups[0]) << 16 | groups[1];
  clsid.Data2 = groups[2];
  clsid.Data3 = groups[3];
  for (int g = 4; g < 8; ++g) {
    clsid.Data4[2 * (g - 4)] = static_cast<uint8_t>(groups[g] >> 8);
    clsid.Data4[2 * (g - 4) + 1] = static_cast<uint8_t>(groups[g]);
  }
  return 0;
}

VQRESULT class_id_from_prog_id(const char16_t* prog_id, CLSID* clsid) {
  if (!prog_id || !clsid || !valid_prog_id(prog_id)) return E_INVALIDARG;
  std::u16string path(prog_id);
  path += kClsidSuffix;

  char16_t text[kClsidTextUnits] = {};
  uint32_t size = sizeof(text);
  VQRESULT r = VQRegistryGetValue(VQ_REG_CLASSES_ROOT, path.c_str(), u"", nullptr, text, &size);
  if (r == VQ_E_NOT_FOUND) return REGDB_E_CLASSNOTREG;
  if (r < 0) return r;
  // A stored value of 39 units or more without a terminator fills the buffer.
  text[kClsidTextUnits - 1] = 0;
  CLSID parsed;
  if (VQRESULT p = parse_clsid(text, parsed); p < 0) return p;
  *clsid = parsed;
  return 0;
}

VQRESULT string_from_guid(const GUID* guid, char16_t* buffer, int32_t size) {
  if (!guid || !buffer || size <= 0) return E_INVALIDARG;
  char text[VQ_GUID_BUFFER_SIZE];
  std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(guid->Data1), static_cast<unsigned>(guid->Data2),
                static_cast<unsigned>(guid->Data3), guid->Data4[0], guid->Data4[1], guid->Data4[2], guid->Data4[3],
                guid->Data4[4], guid->Data4[5], guid->Data4[6], guid->Data4[7]);
  // A short buffer still ends in a terminator, and the cut text is not a success.
  int32_t units = size < VQ_GUID_BUFFER_SIZE ? size - 1 : VQ_GUID_TEXT_LENGTH;
  for (int32_t i = 0; i < units; ++i) buffer[i] = static_cast<unsigned char>(text[i]);
  buffer[units] = 0;
  return size < VQ_GUID_BUFFER_SIZE ? E_INVALIDARG : 0;
}

}  // namespace
}  // namespace vq::core

VQRESULT VQComClassIDFromProgID(const char16_t* prog_id, CLSID* clsid) {
  return vq::core::guarded([&] { return vq::core::class_id_from_prog_id(prog_id, clsid); });
}

VQRESULT VQComStringFromGUID(const GUID* guid, char16_t* buffer, int32_t size) {
  return vq::core::guarded([&] { return vq::core::string_from_guid(guid, buffer, size); });
}
