#include "platform/win32/drives.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/win32/api_barrier.h"
#include "platform/win32/path_map.h"
#include "platform/win32/utf.h"

namespace {

// The upper-case letter that `name` ("X:" or "X:\") names, else none.
std::optional<char> drive_letter(std::u16string_view name) {
  if (name.size() < 2 || name.size() > 3 || name[1] != u':') return std::nullopt;
  if (name.size() == 3 && name[2] != u'\\' && name[2] != u'/') return std::nullopt;
  char16_t c = name[0];
  if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
  if (c < u'A' || c > u'Z') return std::nullopt;
  return char(c);
}

// The host folder of a letter's root as it is mapped, none when it is not mapped.
std::optional<std::string> drive_folder(char letter) {
  std::u16string root = {char16_t(letter), u':', u'\\'};
  std::string host;
  DWORD error = GetLastError();
  bool mapped = vqwin::host_path(root, host);
  SetLastError(error);
  if (!mapped) return std::nullopt;
  return host;
}

// A folder with its links, dots and trailing slashes resolved, so that two names of one
// folder compare equal.
std::string resolved(const std::string& folder) {
  std::error_code ignored;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, ignored);
  std::string out = canonical.empty() ? folder : canonical.string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

bool remote(char letter) {
  const char* listed = std::getenv("KORDB_REMOTE_DRIVES");
  if (!listed) return false;
  for (const char* c = listed; *c; ++c) {
    if ((*c & ~0x20) == letter) return true;
  }
  return false;
}

// The device text of a mapped letter: a letter whose folder lies inside drive C's is
// substituted onto it. Only then are the folders resolved; C itself never needs it.
std::string device_of(char letter, const std::string& mapped) {
  std::optional<std::string> c = letter == 'C' ? std::nullopt : drive_folder('C');
  if (c) {
    std::string c_folder = resolved(*c);
    std::string folder = resolved(mapped);
    if (folder.size() > c_folder.size() && folder.compare(0, c_folder.size(), c_folder) == 0 &&
        folder[c_folder.size()] == '/') {
      std::string rest = folder.substr(c_folder.size());
      for (char& ch : rest) {
        if (ch == '/') ch = '\\';
      }
      return "\\??\\C:" + rest;
    }
  }
  return "\\Device\\HarddiskVolume" + std::to_string(letter - 'A' + 1);
}

// The list QueryDosDevice answers, in UTF-8 with its terminators; none with the last
// error set.
std::optional<std::string> device_list(const std::u16string* device) {
  std::string list;
  if (!device) {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      if (drive_folder(letter)) list += std::string{letter, ':', '\0'};
    }
  } else {
    std::optional<char> letter = device->size() == 2 ? drive_letter(*device) : std::nullopt;
    std::optional<std::string> folder = letter ? drive_folder(*letter) : std::nullopt;
    if (!folder) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return std::nullopt;
    }
    list = device_of(*letter, *folder) + '\0';
  }
  list += '\0';
  return list;
}

}  // namespace

UINT GetDriveTypeW(LPCWSTR root) {
  return vqwin::api_barrier<UINT>(DRIVE_NO_ROOT_DIR, [&]() -> UINT {
    std::u16string name = root ? std::u16string(vqwin::wide_view(root)) : vqwin::current_directory().substr(0, 3);
    std::optional<char> letter = drive_letter(name);
    if (!letter) return DRIVE_NO_ROOT_DIR;
    if (remote(*letter)) return DRIVE_REMOTE;
    return drive_folder(*letter) ? DRIVE_FIXED : DRIVE_NO_ROOT_DIR;
  });
}

UINT GetDriveTypeA(const char* root) {
  if (!root) return GetDriveTypeW(nullptr);
  std::u16string wide = vqwin::to_utf16(root);
  return GetDriveTypeW(wide.c_str());
}

DWORD QueryDosDeviceW(LPCWSTR device, LPWSTR target, DWORD max) {
  return vqwin::api_barrier<DWORD>(0, [&]() -> DWORD {
    std::u16string name = device ? std::u16string(vqwin::wide_view(device)) : std::u16string();
    std::optional<std::string> list = device_list(device ? &name : nullptr);
    if (!list) return 0;
    std::u16string wide = vqwin::to_utf16(*list);
    if (!target || max < wide.size()) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::memcpy(target, wide.data(), wide.size() * sizeof(char16_t));
    return DWORD(wide.size());
  });
}

DWORD QueryDosDeviceA(const char* device, char* target, DWORD max) {
  return vqwin::api_barrier<DWORD>(0, [&]() -> DWORD {
    std::u16string name = device ? vqwin::to_utf16(device) : std::u16string();
    std::optional<std::string> list = device_list(device ? &name : nullptr);
    if (!list) return 0;
    if (!target || max < list->size()) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::memcpy(target, list->data(), list->size());
    return DWORD(list->size());
  });
}
