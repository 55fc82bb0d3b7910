#include "platform/vcde/server/uri_location.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/win32/environment.h"
#include "platform/win32/utf.h"

namespace vcde::server {

namespace {

constexpr std::string_view kScheme = "tvrn:";
constexpr std::string_view kSystemDatabase = "<SYSTEM>";

bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

std::mutex lookupMutex;
std::shared_ptr<const DatabaseDirectoryLookup> databaseLookup;  // guarded by lookupMutex

std::optional<std::string> databaseDirectory(const std::string& database) {
  std::shared_ptr<const DatabaseDirectoryLookup> lookup;
  {
    std::lock_guard lock(lookupMutex);
    lookup = databaseLookup;
  }
  if (!lookup || !*lookup) return std::nullopt;
  return (*lookup)(database);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text with each %XX replaced by its byte; nullopt for a broken escape, a zero
// byte (names end there) or bytes that are not UTF-8.
std::optional<std::string> percentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
    int low = high >= 0 ? hexValue(text[i + 2]) : -1;
    if (low < 0) return std::nullopt;
    out += char(high * 16 + low);
    i += 2;
  }
  if (out.find('\0') != std::string::npos || !vqwin::is_valid_utf8(out)) return std::nullopt;
  return out;
}

// The host names that mean this computer: the stand-in's computer name and the
// host's own name as the system gives it.
bool isThisComputer(std::string_view host) {
  if (host.empty() || vqwin::iequals_ascii(host, "localhost")) return true;
  char16_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (GetComputerNameW(name, &size) && vqwin::iequals_ascii(vqwin::to_utf16(host), std::u16string_view(name, size))) {
    return true;
  }
  char own[256] = {};
  return ::gethostname(own, sizeof own - 1) == 0 && vqwin::iequals_ascii(host, std::string_view(own));
}

}  // namespace

bool isAbsoluteWindowsPath(std::u16string_view path) {
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) return true;
  bool letter = path.size() >= 3 && ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
  return letter && path[1] == u':' && isSeparator(path[2]);
}

bool UriLocation::isUri(std::string_view name) {
  return name.size() >= kScheme.size() && vqwin::iequals_ascii(name.substr(0, kScheme.size()), kScheme);
}

store::Status UriLocation::read(std::string_view text, UriLocation* out) {
  if (!isUri(text)) return kStatusInvalidFileName;
  std::string_view rest = text.substr(kScheme.size());
  UriLocation location;
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?"));
    rest.remove_prefix(authority.size());
    // Whatever precedes the last '@' is the user and its password: skipped, not read.
    size_t at = authority.rfind('@');
    location.host = std::string(at == std::string_view::npos ? authority : authority.substr(at + 1));
  }
  if (rest.empty() || rest[0] != '/') return kStatusInvalidFileName;
  rest.remove_prefix(1);
  size_t question = rest.find('?');
  std::optional<std::string> database = percentDecoded(rest.substr(0, question));
  if (!database) return kStatusInvalidFileName;
  location.database = std::move(*database);

  bool haveFile = false;
  std::string_view query = question == std::string_view::npos ? std::string_view() : rest.substr(question + 1);
  while (!query.empty()) {
    std::string_view item = query.substr(0, query.find('&'));
    query.remove_prefix(std::min(query.size(), item.size() + 1));
    std::string_view name = item.substr(0, item.find('='));
    // Only the file's value is decoded; user, pwd, epwd, prompt and the rest are
    // taken as given and dropped.
    if (!vqwin::iequals_ascii(name, "file")) continue;
    std::optional<std::string> file = percentDecoded(item.substr(std::min(item.size(), name.size() + 1)));
    // Two files in one location name no one file.
    if (!file || haveFile) return kStatusInvalidFileName;
    location.file = std::move(*file);
    haveFile = true;
  }

  if (!isThisComputer(location.host)) return store::kStatusFileNotFound;
  bool absolute = haveFile && isAbsoluteWindowsPath(vqwin::to_utf16(location.file));
  bool systemDatabase = location.database.empty() || vqwin::iequals_ascii(location.database, kSystemDatabase);
  if (!absolute && systemDatabase) return kStatusInvalidFileName;
  if (!absolute) {
    std::optional<std::string> directory = haveFile ? databaseDirectory(location.database) : std::nullopt;
    if (!directory || directory->empty()) return store::kStatusFileNotFound;
    if (!isSeparator(char16_t(directory->back()))) *directory += '\\';
    location.file = *directory + location.file;
    if (!isAbsoluteWindowsPath(vqwin::to_utf16(location.file))) return store::kStatusFileNotFound;
  }
  *out = std::move(location);
  return store::kStatusSuccess;
}

void setDatabaseDirectoryLookup(DatabaseDirectoryLookup lookup) {
  auto shared = lookup ? std::make_shared<const DatabaseDirectoryLookup>(std::move(lookup)) : nullptr;
  std::lock_guard lock(lookupMutex);
  databaseLookup = std::move(shared);
}

}  // namespace vcde::server
