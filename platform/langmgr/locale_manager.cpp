/*
 * Turns a registry setting, the user's locale and the program's own file name into the path of a
 * resource module, and holds that module loaded for the object's lifetime. The constructor does
 * all the searching and stops quietly when the folder or the program name cannot be had, leaving
 * the handle null. Later queries only hand back the stored handle, and the destructor releases it.
 */
#include "platform/langmgr/locale_manager.h"

#include <optional>
#include <string>
#include <vector>

#include "core/vq_environment.h"
#include "core/vq_registry.h"
#include "platform/win32/library.h"
#include "platform/win32/utf.h"

namespace {

constexpr LANGID kJapanese = 1041;

// The text value, or none when it is missing, empty or not text.
std::optional<std::u16string> folder_value(uint32_t root, const std::u16string& key, const std::u16string& name) {
  uint32_t type = 0;
  uint32_t size = 0;
  // A null buffer asks for type and byte size only, so text shorter than one UTF-16 unit is
  // rejected before anything is allocated.
  if (VQRegistryGetValue(root, key.c_str(), name.c_str(), &type, nullptr, &size) != 0 || type != VQ_REG_TEXT ||
      size < sizeof(char16_t)) {
    return std::nullopt;
  }
  // The extra zero unit ends text stored without a terminator: 10 bytes give 5 units plus 1.
  std::vector<char16_t> text(size / sizeof(char16_t) + 1, u'\0');
  if (VQRegistryGetValue(root, key.c_str(), name.c_str(), &type, text.data(), &size) != 0 || type != VQ_REG_TEXT) {
    return std::nullopt;
  }
  std::u16string folder(text.data());
  if (folder.empty()) return std::nullopt;
  return folder;
}

std::optional<std::u16string> locale_folder(LPCSTR registryKey, LPCSTR valueName) {
  if (!registryKey) return std::nullopt;
  const std::u16string key = vqwin::to_utf16(registryKey);
  const std::u16string name = vqwin::to_utf16(valueName ? valueName : "");
  // A user value that is empty or not text counts as missing, so the machine's is still consulted.
  if (auto folder = folder_value(VQ_REG_CURRENT_USER, key, name)) return folder;
  return folder_value(VQ_REG_LOCAL_MACHINE_64, key, name);
}

LANGID user_language(LANGID fallback) {
  char16_t locale[64] = {};
  if (VQGetDefaultLocale(locale, 64) != 0) return fallback;
  return locale[0] == u'j' && locale[1] == u'a' ? kJapanese : fallback;
}

// The file name of the module without its folder and extension ("vlbackupgui").
std::optional<std::u16string> program_name(HINSTANCE instance) {
  std::vector<char16_t> path(4096, u'\0');
  DWORD length = GetModuleFileNameW(instance, path.data(), DWORD(path.size()));
  // A length that fills the buffer means a cut-off path, which would yield a wrong name.
  if (length == 0 || length >= path.size()) return std::nullopt;
  std::u16string name(path.data(), length);
  // Without a separator, npos + 1 wraps to 0 and nothing is erased.
  name.erase(0, name.find_last_of(u"\\/") + 1);
  size_t dot = name.rfind(u'.');
  if (dot != std::u16string::npos && dot > 0) name.erase(dot);
  if (name.empty()) return std::nullopt;
  return name;
}

}  // namespace

CLocaleManager::CLocaleManager(LPCSTR registryKey, LPCSTR valueName, BOOL flag, HINSTANCE instance,
                               LANGID defaultLanguage)
    : m_flag(flag) {
  std::optional<std::u16string> folder = locale_folder(registryKey, valueName);
  std::optional<std::u16string> program = program_name(instance);
  if (!folder || !program) return;
  while (!folder->empty() && (folder->back() == u'\\' || folder->back() == u'/')) folder->pop_back();
  const LANGID wanted = user_language(defaultLanguage);
  // For a Japanese user with default 1033 this tries 1041, then 1033; when both are equal, the
  // first failure ends the search.
  for (LANGID language : {wanted, defaultLanguage}) {
    std::u16string path = *folder + u"\\" + vqwin::to_utf16(std::to_string(language)) + u"\\" + *program + u"res.dll";
    m_module = LoadLibraryW(path.c_str());
    if (m_module || language == defaultLanguage) return;
  }
}

CLocaleManager::~CLocaleManager() {
  if (m_module) FreeLibrary(m_module);
}

HINSTANCE CLocaleManager::GetModuleHandleA(LPCSTR name) const { return name ? nullptr : m_module; }
