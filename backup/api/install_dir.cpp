#include "backup/api/install_dir.h"

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "core/vq_file.h"
#include "core/vq_library.h"
#include "core/vq_registry.h"

namespace {

constexpr const char16_t* kProductKeys[] = {
    u"SOFTWARE\\Velqor Software\\Products\\Velqor.SQL Client\\InstallInfo",
    u"SOFTWARE\\Velqor Software\\Products\\Velqor.SQL Workgroup\\InstallInfo",
    u"SOFTWARE\\Velqor Software\\Products\\Velqor.SQL NT Server\\InstallInfo",
};

constexpr const char16_t* kInstallDataValue = u"InstallData";
constexpr const char16_t* kInstallDirValue = u"InstallDir64";  // "InstallDir" in the x86 build
constexpr std::u16string_view kBinFolder = u"\\bin\\";

// A directory value read for FindInInstallBin: 261 characters, 522 bytes.
constexpr uint32_t kDirectoryUnits = 261;

// The text value `valueName` of product key `key`, from the local machine (root code
// 1) and, when that fails, from root code 4; `*size` as InstallInfoGetValue's.
VQRESULT readProductValue(int key, const char16_t* valueName, uint32_t* size, char16_t* buffer) {
  VQRESULT result = E_FAIL;
  for (uint32_t root : {VQ_REG_LOCAL_MACHINE, VQ_REG_LOCAL_MACHINE_64}) {
    uint32_t type = 0;
    uint32_t bytes = *size;
    result = VQRegistryGetValue(root, kProductKeys[key], valueName, &type, buffer, &bytes);
    if (result == 0 && type != VQ_REG_TEXT) result = E_FAIL;  // only a text is a directory
    if (result == 0) {
      *size = bytes;
      return 0;
    }
  }
  return result;
}

// The keys a mode walks, in order; none for a mode that is not one of the five.
std::span<const int> keysOfMode(int32_t mode) {
  static constexpr int kKey0[] = {0}, kKey1[] = {1}, kKey2[] = {2}, kAll[] = {0, 1, 2}, kServers[] = {1, 2};
  switch (mode) {
    case 0:
      return kKey0;
    case 1:
      return kKey1;
    case 2:
      return kKey2;
    case 10:
      return kAll;
    case 20:
      return kServers;
    default:
      return {};
  }
}

VQRESULT getDirectoryValue(const char16_t* valueName, uint32_t* size, char16_t* buffer, int32_t mode) {
  VQRESULT result = InstallInfoGetValue(valueName, size, buffer, mode);
  // Only a value of more than one character loses its last backslash.
  if (result == 0 && *size > 4) {
    char16_t& last = buffer[*size / sizeof(char16_t) - 2];
    if (last == u'\\') last = 0;
  }
  return result;
}

bool opensAsFile(const char16_t* path) {
  VQHANDLE file = VQ_NO_HANDLE;
  if (VQFileOpen(path, VQ_FILE_READ, 0, &file) != 0) return false;
  VQFileClose(file);
  return true;
}

// Copies `text` with its terminator when it fits `size` characters.
bool copyIfFits(std::u16string_view text, uint32_t size, char16_t* buffer) {
  if (text.size() + 1 > size) return false;
  text.copy(buffer, text.size());
  buffer[text.size()] = 0;
  return true;
}

// The last "\" (or "/", which the file functions take as well) of `path`.
size_t lastSeparator(const std::u16string& path) { return path.find_last_of(u"\\/"); }

}  // namespace

VQRESULT InstallInfoGetValue(const char16_t* valueName, uint32_t* size, char16_t* buffer, int32_t mode) {
  if (!valueName || !size || !buffer) return E_INVALIDARG;
  for (int key : keysOfMode(mode)) {
    if (readProductValue(key, valueName, size, buffer) == 0) return 0;
  }
  return E_FAIL;
}

VQRESULT GetInstallData(uint32_t* size, char16_t* buffer, int32_t mode) {
  return getDirectoryValue(kInstallDataValue, size, buffer, mode);
}

VQRESULT GetInstallDir(uint32_t* size, char16_t* buffer, int32_t mode) {
  return getDirectoryValue(kInstallDirValue, size, buffer, mode);
}

VQRESULT MakeDirectoryPath(const char16_t* path) {
  if (!path) return E_INVALIDARG;
  const std::u16string whole(path);
  std::u16string copy = whole;
  VQRESULT failure = E_FAIL;
  for (;;) {
    bool created = false;
    VQHANDLE directory = VQ_NO_HANDLE;
    if (VQDirOpen(copy.c_str(), &directory) == 0) {
      VQDirClose(directory);
    } else {
      failure = VQDirCreate(copy.c_str(), 0);
      if (failure == E_ACCESSDENIED) return failure;
      if (failure != 0) {
        size_t cut = lastSeparator(copy);
        if (cut == std::u16string::npos || cut == 0) return failure;
        copy.resize(cut);
        continue;
      }
      created = true;
    }
    if (copy == whole) return 0;
    // A level below the path exists but the next one cannot be made: another pass
    // would stop at the same level again.
    if (!created) return failure;
    copy = whole;
  }
}

VQRESULT FindInInstallBin(const char16_t* name, uint32_t size, char16_t* buffer) {
  if (!name || !buffer) return E_INVALIDARG;
  const std::u16string_view bare(name);
  for (int key = 0; key < 3; ++key) {
    char16_t directory[kDirectoryUnits] = {};
    uint32_t bytes = sizeof directory;
    if (readProductValue(key, kInstallDirValue, &bytes, directory) != 0) continue;
    std::u16string path(directory);
    // The joined path must fit the caller's buffer, terminator included; a product
    // whose directory leaves no room for it is passed over.
    if (path.size() + kBinFolder.size() + bare.size() + 1 > size) continue;
    path.append(kBinFolder).append(bare);
    if (!opensAsFile(path.c_str())) continue;
    copyIfFits(path, size, buffer);
    return 0;
  }
  if (!opensAsFile(name)) return VQ_E_NOT_FOUND;
  return copyIfFits(bare, size, buffer) ? 0 : E_UNEXPECTED;
}

VQRESULT InstallDirLibOpen(const char16_t* name, VQHANDLE* library) {
  if (!library) return E_INVALIDARG;
  *library = VQ_NO_HANDLE;
  if (!name) return E_INVALIDARG;
  if (std::u16string_view(name).find_first_of(u"\\/") == std::u16string_view::npos) {
    char16_t path[kDirectoryUnits];
    if (FindInInstallBin(name, kDirectoryUnits, path) == 0 && VQLibOpen(path, library) == 0) return 0;
  }
  return VQLibOpen(name, library);
}
