/*
 * Asks database servers through the management interface where they keep things, and reshapes
 * paths into the form an engine type opens. ServerDatabaseInfo supplies the engine type, and a
 * dictionary directory if wanted; ServerNormalisePath calls it when the type is not known, and
 * ServerDbNamesDirectory passes its finding through ServerNormalisePath. Texts are built in local
 * strings and copied out by one bounded helper. Connections are scoped objects, so each early
 * return closes them. The computer name, fetched once per process, stands in where no server is
 * named.
 */
#include "recmgr/server_locations.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "core/vq_environment.h"
#include "core/vq_string.h"
#include "platform/vcde/zmi/zmi_api.h"
#include "recmgr/network_layer.h"
#include "recmgr/status_codes.h"

namespace {

constexpr int32_t kLocalEngine = -1;
constexpr uint32_t kDictionaryRoom = 4096;
constexpr uint16_t kInterfaceBufferTooSmall = 7003;
constexpr uint32_t kSettingNamesDirectory = 124;
constexpr uint32_t kSettingNamesDirectoryToo = 125;
constexpr uint32_t kTextSetting = 2;
constexpr uint32_t kSettingRoom = 255;
constexpr uint32_t kUniversalNameLevel = 1;
constexpr uint32_t kUniversalNameRoom = 1000;
constexpr size_t kHostNameChars = 50;
constexpr size_t kWorkRoom = 1024;

// A connection to a named server, closed with the object; none for the local engine.
class Connection {
 public:
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    // The local engine's handle was not opened here, so it must not be disconnected.
    if (m_own) VlDisconnect(m_handle);
  }
  // Without credentials first, then with the given ones.
  uint16_t open(const char* server, const char* user, const char* password) {
    // No server name is a success that keeps the local engine's handle.
    if (!server || !*server) return 0;
    int32_t handle = 0;
    uint16_t status = VlConnectServer(server, "", "", &handle);
    if (status) status = VlConnectServer(server, user ? user : "", password ? password : "", &handle);
    if (status) return status;
    // The handle is taken over only after a successful connect, so a failed one leaves nothing for
    // the destructor to close.
    m_handle = handle;
    m_own = true;
    return 0;
  }
  int32_t handle() const { return m_handle; }

 private:
  int32_t m_handle = kLocalEngine;
  bool m_own = false;
};

bool startsWithServer(const char* text) {
  // At least three characters have to follow the two backslashes: \\AB is refused and \\ABC
  // accepted.
  return text && text[0] == '\\' && text[1] == '\\' && std::strlen(text) > 4;
}

int32_t putText(const std::string& text, char* out, size_t size) {
  // Equality is too long as well, since the terminator needs a byte. Nothing is written before
  // this test passes.
  if (!out || text.size() >= size) return kRecmgrLocationTooLong;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return 0;
}

// The text `path` holds within `size`, or false when it is not terminated there.
bool readText(const char* path, size_t size, std::string* text) {
  if (!path || size == 0) return false;
  size_t n = strnlen(path, size);
  if (n == size) return false;
  text->assign(path, n);
  return true;
}

bool followsFirstTwo(const std::string& path, const char* name) {
  // Skips the first two characters whatever they are and compares without regard to case, so
  // \\srv\data follows with SRV.
  size_t n = std::strlen(name);
  return path.size() >= 2 + n && VQStrNICmpA(path.c_str() + 2, name, n) == 0;
}

// The network layer's universal name of a drive path, or false.
bool universalName(const std::string& path, std::string* name) {
  RecmgrGetUniversalName universal = RecmgrNetworkUniversalName();
  if (!universal) return false;
  // Aligned for a pointer because the answer begins with one, which points to the text placed
  // further on in the same buffer.
  alignas(char*) char buffer[kUniversalNameRoom] = {};
  uint32_t size = sizeof buffer;
  if (universal(path.c_str(), kUniversalNameLevel, buffer, &size) != 0) return false;
  const char* text = *reinterpret_cast<char* const*>(buffer);
  // The answer must lie inside the buffer and end there.
  if (!text || text < buffer || text >= buffer + sizeof buffer) return false;
  // Only the bytes from the text to the buffer's end are searched for the terminator, so the copy
  // below cannot run past the buffer.
  size_t room = size_t(buffer + sizeof buffer - text);
  if (!std::memchr(text, 0, room)) return false;
  *name = text;
  return true;
}

}  // namespace

int32_t TvrnUncServer(const char* text, char* out, size_t size) {
  if (!startsWithServer(text)) return 0;
  std::string server(text + 2);
  // Without a further backslash find gives npos, the largest size_t, and the minimum keeps the
  // whole text.
  server.resize(std::min(server.size(), server.find('\\')));
  int32_t status = putText(server, out, size);
  return status ? status : 1;
}

int32_t TvrnUncToDrive(const char* text, char* out, size_t size) {
  if (!startsWithServer(text)) return 0;
  const char* end = std::strchr(text + 2, '\\');
  // For \\SRV\C$\data the rest is C$\data, which becomes C:\data. A location with nothing after
  // the server gives an empty text and still answers 1.
  std::string rest = end ? end + 1 : "";
  if (size_t dollar = rest.find('$'); dollar != std::string::npos) rest[dollar] = ':';
  int32_t status = putText(rest, out, size);
  return status ? status : 1;
}

int32_t ServerDatabaseInfo(const char* name, const char* server, const char* user, const char* password,
                           char* dictionary, size_t dictionarySize, uint8_t* engineType) {
  if (!name || !dictionary || dictionarySize == 0 || !engineType) return kRecmgrLocationTooLong;
  Connection connection;
  if (uint16_t status = connection.open(server, user, password)) return status;
  // The first byte is an input: a caller that already has a path gets just the engine type, and
  // its path stays untouched.
  if (dictionary[0] == '\0') {
    // In: the room offered to the interface, held to the smaller of 4096 and the real area.
    uint32_t size = uint32_t(std::min<size_t>(kDictionaryRoom, dictionarySize));
    // The interface writes only a text that fits, so a refused one leaves the area.
    if (VlGetDbDictionaryPath(connection.handle(), name, &size, dictionary) == kInterfaceBufferTooSmall) {
      return kRecmgrLocationTooLong;
    }
  }
  uint32_t major = 0, minor = 0, reserved = 0, platform = 0;
  return VlGetEngineInformation(connection.handle(), engineType, &major, &minor, &reserved, &platform);
}

int32_t ServerNormalisePath(const char* name, const char* server, const char* user, const char* password, char* path,
                            size_t size, uint8_t engineType) {
  if (engineType == kEngineTypeAsk) {
    // The call replaces the local engineType with the server's answer, which the branches below go
    // by. An empty `path` is filled with the dictionary directory at the same time.
    int32_t status = ServerDatabaseInfo(name, server, "", "", path, size, &engineType);
    if (status) status = ServerDatabaseInfo(name, server, user, password, path, size, &engineType);
    if (status) return status;
  }
  std::string text;
  if (!readText(path, size, &text)) return kRecmgrLocationTooLong;
  const char* serverName = server ? server : "";
  // A colon anywhere counts, so a volume form such as SYS:DATA is left as it is by the branch
  // below.
  bool drive = text.find(':') != std::string::npos;
  if (engineType == kEngineTypeBackslashes || engineType == kEngineTypeVolumes) {
    if (!drive) std::replace(text.begin(), text.end(), '/', '\\');
    if (engineType == kEngineTypeVolumes && !drive && !followsFirstTwo(text, serverName)) {
      // With server SRV, SYS/DATA has become SYS\DATA by now and ends as \\SRV\SYS\DATA.
      text = std::string("\\\\") + serverName + (text.starts_with('\\') ? "" : "\\") + text;
    }
    return putText(text, path, size);
  }
  if (text.size() >= 2 && text[1] == ':') {
    // The network layer's name for the drive is preferred, since it holds for other computers too.
    // Without one the drive is written as an administrative share.
    if (std::string universal; universalName(text, &universal)) return putText(universal, path, size);
    text[1] = '$';
  }
  const char* host = *serverName ? serverName : ThisComputerName();
  // C:\data on a server SRV is C$\data here and becomes \\SRV\C$\data. A path that already starts
  // with two backslashes is kept.
  if (!text.starts_with("\\\\") && !followsFirstTwo(text, host)) text = std::string("\\\\") + host + "\\" + text;
  return putText(text, path, size);
}

int32_t ServerDbNamesDirectory(char* directory, size_t size, const char* server, const char* user,
                               const char* password, uint8_t engineType) {
  // Much larger than the 255 offered to the interface, which leaves room for the server prefix
  // that normalising may add.
  char text[kWorkRoom] = {};
  {
    // The block closes this connection before ServerNormalisePath may open one of its own.
    Connection connection;
    // Answers 0 and not the status, because a positive answer would be read as the size of a
    // directory.
    if (connection.open(server, user, password)) return 0;
    uint32_t length = kSettingRoom;
    uint16_t status = VlGetStringValue(connection.handle(), kSettingNamesDirectory, kTextSetting, &length, text);
    if (status) {
      // The length is passed by address, so it is set again in case the first request changed it.
      length = kSettingRoom;
      status = VlGetStringValue(connection.handle(), kSettingNamesDirectoryToo, kTextSetting, &length, text);
    }
    if (status) return 0;
  }
  // A failed normalisation leaves the server's own text.
  ServerNormalisePath("", server, user, password, text, sizeof text, engineType);
  if (int32_t status = putText(text, directory, size)) return status;
  return int32_t(std::strlen(text) + 1);
}

const char* ThisComputerName() {
  static std::once_flag once;
  static char name[kHostNameChars + 1];
  // Concurrent first callers wait for the one fetch. A failed fetch leaves the name empty for the
  // life of the process.
  std::call_once(once, [] {
    if (VQGetHostNameA(name, sizeof name) != 0) name[0] = '\0';
  });
  return name;
}

bool IsThisComputer(const char* name) {
  // The lengths have to agree because the comparison covers just the host's length and would
  // accept a longer name that starts with it. An unknown host name matches nothing.
  const char* host = ThisComputerName();
  return name && *name && *host && std::strlen(name) == std::strlen(host) &&
         VQStrNICmpA(name, host, std::strlen(host)) == 0;
}
