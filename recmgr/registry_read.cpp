#include "recmgr/registry_read.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/vq_string.h"
#include "platform/win32/registry.h"

namespace {

// The stand-in keeps no separate users hive: opening below this key fails, which reads
// as a missing key.
HKEY const kUsersHive = reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(0x80000003)));

struct Hive {
  const char* name;
  HKEY key;
};
const Hive kHives[] = {{"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
                       {"HKEY_USERS", kUsersHive},
                       {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
                       {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT}};

bool sameAscii(std::string_view a, const char* b) {
  return std::strlen(b) == a.size() && VQStrNICmpA(std::string(a).c_str(), b, a.size()) == 0;
}

std::u16string wide(std::string_view text) {
  std::string copy(text);
  size_t units = VQAnsiToUnicode(nullptr, copy.c_str(), 0);
  std::u16string out(units + 1, u'\0');
  VQAnsiToUnicode(out.data(), copy.c_str(), out.size());
  out.resize(units);
  return out;
}

// Closes every key it opened.
class KeyPath {
 public:
  ~KeyPath() {
    for (HKEY key : opened_) RegCloseKey(key);
  }
  // Opens `name` below the last key; false when it cannot.
  bool open(std::string_view name) {
    HKEY next = nullptr;
    if (RegOpenKeyExW(current_, wide(name).c_str(), 0, KEY_READ, &next) != ERROR_SUCCESS) return false;
    opened_.push_back(next);
    current_ = next;
    return true;
  }
  void setRoot(HKEY root) { current_ = root; }
  HKEY current() const { return current_; }

 private:
  HKEY current_ = HKEY_CURRENT_USER;
  std::vector<HKEY> opened_;
};

bool openLocation(KeyPath& path, const char* location, const char* section) {
  std::vector<std::string_view> components;
  std::string_view rest = location ? location : "";
  while (!rest.empty()) {
    size_t cut = rest.find('\\');
    std::string_view part = rest.substr(0, cut);
    if (!part.empty()) components.push_back(part);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
  }
  size_t first = 0;
  if (!components.empty()) {
    for (const Hive& hive : kHives) {
      if (sameAscii(components[0], hive.name)) {
        path.setRoot(hive.key);
        first = 1;
        break;
      }
    }
  }
  // One open of the whole path: it succeeds exactly when each component would, and the
  // store answers it in one read where a walk would take one per component.
  std::string below;
  for (size_t i = first; i < components.size(); ++i) {
    if (!below.empty()) below += '\\';
    below += components[i];
  }
  if (section && section[0]) {
    if (!below.empty()) below += '\\';
    below += section;
  }
  return below.empty() || path.open(below);
}

// UTF-8 of `text` into out, at most size - 1 bytes, never a cut character; the bytes
// written without terminator, or SIZE_MAX for a text without UTF-8 form.
size_t narrow(const char16_t* text, char* out, uint32_t size) {
  size_t n = VQUnicodeToAnsi(out, text, size - 1);
  if (n == SIZE_MAX) return n;
  out[n] = '\0';
  return n;
}

uint32_t readValue(HKEY key, const char* valueName, char* out, uint32_t size) {
  std::u16string name = wide(valueName);
  DWORD type = 0;
  DWORD bytes = 0;
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) return 0;
  if (!vqwin::is_text_type(type)) return 0;
  std::u16string data(bytes / 2 + 1, u'\0');
  DWORD room = DWORD(data.size() * 2);
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &room) !=
      ERROR_SUCCESS) {
    return 0;
  }
  // A value holding NUL units ends at the first one.
  size_t n = narrow(data.c_str(), out, size);
  return n == SIZE_MAX ? 0 : uint32_t(n + 1);
}

uint32_t listNames(HKEY key, char* out, uint32_t size) {
  uint32_t used = 0;
  std::vector<char> name;
  std::vector<char16_t> wideName(16384);
  for (DWORD index = 0;; ++index) {
    DWORD units = DWORD(wideName.size());
    if (RegEnumValueW(key, index, wideName.data(), &units, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    size_t bytes = VQUnicodeToAnsi(nullptr, wideName.data(), 0);
    if (bytes == SIZE_MAX) continue;
    // The name, its terminator and the closing terminator must fit.
    if (used + bytes + 2 > size) break;
    VQUnicodeToAnsi(out + used, wideName.data(), bytes + 1);
    used += uint32_t(bytes + 1);
  }
  if (used == 0) return 0;
  out[used++] = '\0';
  return used;
}

}  // namespace

uint32_t RecmgrRegistryRead(const char* location, const char* section, const char* valueName,
                            const char* defaultText, char* out, uint32_t size) {
  if (!out || size == 0) return 0;
  uint32_t answer = 0;
  try {
    KeyPath path;
    if (openLocation(path, location, section)) {
      answer = valueName ? readValue(path.current(), valueName, out, size) : listNames(path.current(), out, size);
    }
  } catch (...) {
    answer = 0;
  }
  if (answer == 0 && defaultText) {
    size_t n = std::strlen(defaultText);
    if (n > size - 1) n = size - 1;
    std::memcpy(out, defaultText, n);
    out[n] = '\0';
  }
  return answer;
}
