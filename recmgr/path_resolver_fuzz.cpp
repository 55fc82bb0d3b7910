// Bad input for the resolver and the registry read: random locations (up to 400
// bytes), modes and result areas (0 to 400 bytes, allocated to their exact size so that
// a write past one is caught) through RecmgrResolvePath, RecmgrSplitNetworkPath and
// RecmgrPathHasServerColon; random locations, sections, value names and sizes through
// RecmgrRegistryRead over a registry holding a few values. Answers outside the
// documented ones abort.
//
// Input: byte 0 picks the call, byte 1 the mode, bytes 2-3 the area size (mod 401),
// the rest the text; for the registry read the text splits at 0x01 into location,
// section and value name.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "classlib/vqcl_init.h"
#include "clcache/support/text_encoding.h"
#include "platform/win32/registry.h"
#include "platform/win32/testing/temp_root.h"
#include "recmgr/network_layer.h"
#include "recmgr/path_resolver.h"
#include "recmgr/registry_read.h"

namespace {

constexpr size_t kMaxText = 400;
constexpr uint32_t kMaxArea = 400;

void setText(const char16_t* path, const char16_t* name, const std::u16string& text) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != 0) return;
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), DWORD((text.size() + 1) * 2));
  RegCloseKey(key);
}

struct Setting {
  Setting() {
    VQCLLibInit();
    TextEncodingInit(nullptr);
    RecmgrResolverStart("no-such-network-layer.dll");
    RecmgrNetWareForgetForTesting("no-such-client.dll", "no-such-client.dll");
    setText(u"Software\\Odbc\\odbc.ini\\Odbc", u"OdbcTrace", u"1");
    setText(u"Software\\Odbc\\odbc.ini\\Odbc", u"Long", std::u16string(980, u'x'));
    setText(u"Software\\Odbc\\odbc.ini\\Odbc", u"Nul", std::u16string(u"de\0bug", 6));
  }
  vqwin::testing::TempRoot root;
};

std::vector<std::string> splitAt(const std::string& text, char mark, size_t parts) {
  std::vector<std::string> out;
  size_t start = 0;
  while (out.size() + 1 < parts) {
    size_t cut = text.find(mark, start);
    if (cut == std::string::npos) break;
    out.push_back(text.substr(start, cut - start));
    start = cut + 1;
  }
  out.push_back(text.substr(start));
  while (out.size() < parts) out.emplace_back();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setting setting;
  if (size < 4) return 0;
  uint8_t call = data[0] % 4;
  int32_t mode = int32_t(data[1] % 4);
  uint32_t areaSize = (uint32_t(data[2]) | uint32_t(data[3]) << 8) % (kMaxArea + 1);
  std::string text(reinterpret_cast<const char*>(data + 4), std::min(size - 4, kMaxText));
  text = text.c_str();  // a location ends at its first NUL
  std::unique_ptr<char[]> area(areaSize ? new char[areaSize] : nullptr);

  if (call == 3) {
    std::vector<std::string> parts = splitAt(text, '\x01', 3);
    uint32_t n = RecmgrRegistryRead(parts[0].c_str(), parts[1].c_str(), mode == 0 ? nullptr : parts[2].c_str(),
                                    mode == 1 ? "default" : nullptr, area.get(), areaSize);
    if (n > areaSize) std::abort();
    return 0;
  }
  RecmgrResolvedLocation result;
  result.area = area.get();
  result.areaSize = int32_t(areaSize);
  if (call == 0) {
    int32_t answer = RecmgrResolvePath(text.c_str(), &result, mode);
    if (answer != 0 && answer != kRecmgrPathNotResolved) std::abort();
    if (answer == 0 && !result.path) std::abort();
  } else if (call == 1) {
    int32_t answer = RecmgrSplitNetworkPath(text.c_str(), &result);
    if (answer != 0 && answer != kRecmgrPathPartEmpty && answer != kRecmgrPathTooLong) std::abort();
  } else {
    int32_t answer = RecmgrPathHasServerColon(text.c_str());
    if (answer != 0 && answer != 1) std::abort();
  }
  return 0;
}
