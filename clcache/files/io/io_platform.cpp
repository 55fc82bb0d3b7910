/*
 * Answers the I/O layer's questions with Win32 calls and copies what they return into UTF-16
 * strings, reporting failure as false, -1, null or a RegistryRead value. Registry reads go through
 * an OpenKey that lives for one call; its text reader keeps the stored terminators, so
 * machineString can cut at the first one and machineLines can split on them. Opening and stat of
 * files go to the C library once the Windows name has been turned into a host path. The class
 * keeps no state between calls.
 */
#include "clcache/files/io/io_platform.h"

#include <string_view>

#include "core/vq_environment.h"
#include "platform/win32/path_map.h"
#include "platform/win32/windows.h"

namespace clcache::io {
namespace {

std::string narrow(const std::u16string& text) {
  // The first call only measures. With a length of -1 the count includes the terminator: u"rb"
  // gives 3, and the final resize brings the string back to 2.
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string out(size_t(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), bytes, nullptr, nullptr);
  out.resize(size_t(bytes) - 1);
  return out;
}

// One open key of HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER, closed with the object.
class OpenKey {
 public:
  OpenKey(HKEY root, const std::u16string& path) {
    // A failed open leaves key_ null, which text() reports as kNoKey and the destructor skips.
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  ~OpenKey() {
    if (key_) RegCloseKey(key_);
  }
  // A copy would close the same key twice.
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  HKEY get() const { return key_; }

  // The text value's bytes (at most `maxBytes`); kNoValue also for a value that is not
  // text or does not fit.
  RegistryRead text(const std::u16string& value, uint32_t maxBytes, std::u16string* out) const {
    if (!key_) return RegistryRead::kNoKey;
    // One unit more than the registry may fill, so the buffer ends in a zero even when the stored
    // text has no terminator.
    std::u16string data(maxBytes / 2 + 1, u'\0');
    DWORD type = 0;
    DWORD size = maxBytes;
    // A value larger than maxBytes makes the query fail, so it ends as kNoValue and is not cut
    // short.
    if (RegQueryValueExW(key_, value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
            ERROR_SUCCESS ||
        !vqwin::is_text_type(type)) {
      return RegistryRead::kNoValue;
    }
    // size now holds the bytes stored, including any terminators; callers must strip them.
    data.resize(size / 2);
    *out = std::move(data);
    return RegistryRead::kFound;
  }

 private:
  HKEY key_ = nullptr;
};

// In bytes: 261 UTF-16 units, counting a stored terminator.
constexpr uint32_t kStringBytes = 2 * 261;

}  // namespace

bool StandInIoPlatform::computerName(std::u16string* name) {
  char16_t buffer[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(buffer, &size)) return false;
  // On success size has changed from the buffer's capacity to the name's length without its
  // terminator.
  name->assign(buffer, size);
  return true;
}

bool StandInIoPlatform::isThisMyComputer(const std::u16string& name) { return VQIsThisMyComputerW(name.c_str()) != 0; }

void StandInIoPlatform::systemEdition(uint8_t* productType, uint32_t* majorVersion) {
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof info;
  *productType = 0;
  *majorVersion = 0;
  // On failure both results stay 0, which is none of the product types.
  if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) return;
  *productType = info.wProductType;
  *majorVersion = info.dwMajorVersion;
}

bool StandInIoPlatform::fullPath(const std::u16string& name, std::u16string* path) {
  char16_t buffer[MAX_PATH];
  DWORD length = GetFullPathNameW(name.c_str(), MAX_PATH, buffer, nullptr);
  // When the buffer is too small the call returns the size it needs, not 0, so both ends are
  // tested. The longest path accepted is 259 characters.
  if (length == 0 || length >= MAX_PATH) return false;
  path->assign(buffer, length);
  return true;
}

bool StandInIoPlatform::dosDevice(char16_t letter, std::u16string* target) {
  const char16_t device[3] = {letter, u':', 0};
  char16_t buffer[2 * MAX_PATH];
  if (QueryDosDeviceW(device, buffer, 2 * MAX_PATH) == 0) return false;
  *target = buffer;  // the first text of the list
  return true;
}

bool StandInIoPlatform::isRemoteDrive(char16_t letter) {
  // GetDriveTypeW wants the root with its backslash, "X:\", unlike QueryDosDeviceW, which wants
  // the bare "X:".
  const char16_t root[4] = {letter, u':', u'\\', 0};
  return GetDriveTypeW(root) == DRIVE_REMOTE;
}

bool StandInIoPlatform::connectionName(char16_t letter, std::u16string* unc) {
  OpenKey key(HKEY_CURRENT_USER, std::u16string(u"Network\\") + letter);
  std::u16string text;
  // A missing key, a missing value and an empty text all count as no connection.
  if (key.text(u"RemotePath", kStringBytes, &text) != RegistryRead::kFound) return false;
  *unc = std::u16string(text.c_str());
  return !unc->empty();
}

bool StandInIoPlatform::foundName(const std::u16string& path, std::u16string* name) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  // The first match is already in `found`, so the search can be closed at once. cFileName is the
  // last component alone, without its folder.
  FindClose(search);
  *name = found.cFileName;
  return true;
}

RegistryRead StandInIoPlatform::machineString(const std::u16string& key, const std::u16string& value,
                                              std::u16string* text) {
  OpenKey open(HKEY_LOCAL_MACHINE, key);
  std::u16string data;
  RegistryRead read = open.text(value, kStringBytes, &data);
  // Going through c_str() drops the stored terminator; `text` is left untouched unless the value
  // is found.
  if (read == RegistryRead::kFound) *text = std::u16string(data.c_str());
  return read;
}

RegistryRead StandInIoPlatform::machineLines(const std::u16string& key, const std::u16string& value,
                                             uint32_t maxBytes, std::vector<std::u16string>* lines) {
  OpenKey open(HKEY_LOCAL_MACHINE, key);
  std::u16string data;
  RegistryRead read = open.text(value, maxBytes, &data);
  if (read != RegistryRead::kFound) return read;
  lines->clear();
  // For "A\0B\0\0" the loop takes "A" at 0 and "B" at 2, then finds an empty line at 4 and stops.
  // A last line without a terminator runs to the end of the data.
  for (size_t at = 0; at < data.size();) {
    size_t end = data.find(u'\0', at);
    if (end == std::u16string::npos) end = data.size();
    if (end == at) break;  // the list's closing terminator
    lines->emplace_back(data, at, end - at);
    at = end + 1;
  }
  return read;
}

bool StandInIoPlatform::machineSubkeys(const std::u16string& key, std::vector<std::u16string>* names) {
  OpenKey open(HKEY_LOCAL_MACHINE, key);
  if (!open.get()) return false;
  names->clear();
  for (DWORD index = 0;; ++index) {
    char16_t name[256];
    // The call overwrites length with the name's length, so it must be set again for each subkey.
    // 256 units hold the longest key name, 255, and its terminator.
    DWORD length = 256;
    if (RegEnumKeyExW(open.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names->emplace_back(name, length);
  }
  return true;
}

bool StandInIoPlatform::fileEnd(void* handle, uint64_t* length, bool* invalidHandle) {
  LARGE_INTEGER position{};
  LARGE_INTEGER none{};
  // Moving by 0 from the end yields the size, but it also leaves the handle's file position at the
  // end; later reads must set their own.
  if (SetFilePointerEx(handle, none, &position, FILE_END)) {
    *length = uint64_t(position.QuadPart);
    return true;
  }
  *invalidHandle = GetLastError() == ERROR_INVALID_HANDLE;
  return false;
}

// Auto-reset, not signaled at first and without a name.
void* StandInIoPlatform::createEvent() { return CreateEventW(nullptr, FALSE, FALSE, nullptr); }

bool StandInIoPlatform::closeEvent(void* event) { return CloseHandle(event) != FALSE; }

FILE* StandInIoPlatform::openFile(const std::u16string& name, const std::u16string& mode) {
  std::string host;
  // An untranslatable name fails here, before the C library is called.
  if (!vqwin::host_path(name, host)) return nullptr;
  return std::fopen(host.c_str(), narrow(mode).c_str());
}

int StandInIoPlatform::statFile(const std::u16string& name, struct stat* info) {
  std::string host;
  if (!vqwin::host_path(name, host)) return -1;
  return ::stat(host.c_str(), info);
}

}  // namespace clcache::io
