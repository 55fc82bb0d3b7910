/*
 * Answers the I/O layer's questions about the system from maps and flags that a test fills in,
 * without touching a real drive, registry or file. Lookups that find nothing report failure and
 * leave the caller's output as it was, apart from the subkey list and the invalid-handle flag.
 * Some calls also leave traces for the test to check: the count of open events, the reads of the
 * file-server key and the names passed to open and stat.
 */
#include "clcache/files/io/fake_io_platform.h"

#include "clcache/files/io/wide_names.h"

namespace clcache::io {

bool FakeIoPlatform::computerName(std::u16string* out) {
  if (nameReadable) *out = name;
  return nameReadable;
}

// Compares with the scripted name even when nameReadable is false, so a computer whose name cannot
// be read still knows itself.
bool FakeIoPlatform::isThisMyComputer(const std::u16string& server) {
  return sameNoCase(server, name) || sameNoCase(server, u"localhost");
}

void FakeIoPlatform::systemEdition(uint8_t* type, uint32_t* major) {
  *type = productType;
  *major = majorVersion;
}

// Names are already absolute here; "." components are not made.
bool FakeIoPlatform::fullPath(const std::u16string& in, std::u16string* path) {
  // The longest accepted name has 259 units, which leaves room for a terminator in 260.
  if (in.empty() || in.size() >= 260) return false;
  *path = in;
  return true;
}

bool FakeIoPlatform::dosDevice(char16_t letter, std::u16string* target) {
  // Clearing bit 0x20 turns a lower-case letter into upper case ('c' 0x63 becomes 'C' 0x43), so
  // the map's keys must be upper case to be found.
  auto found = devices.find(char16_t(letter & ~0x20));
  if (found == devices.end()) return false;
  *target = found->second;
  return true;
}

bool FakeIoPlatform::connectionName(char16_t letter, std::u16string* unc) {
  auto found = connections.find(char16_t(letter & ~0x20));
  if (found == connections.end()) return false;
  *unc = found->second;
  return true;
}

bool FakeIoPlatform::foundName(const std::u16string& path, std::u16string* out) {
  // The path must match exactly, case included. The value is the long name of the last component
  // alone, not a whole path.
  auto found = longNames.find(path);
  if (found == longNames.end()) return false;
  *out = found->second;
  return true;
}

RegistryRead FakeIoPlatform::machineString(const std::u16string& key, const std::u16string& value,
                                           std::u16string* text) {
  std::vector<std::u16string> lines;
  RegistryRead read = machineLines(key, value, 2048, &lines);
  // A value with no lines still counts as found and gives an empty string.
  if (read == RegistryRead::kFound) *text = lines.empty() ? std::u16string() : lines.front();
  return read;
}

RegistryRead FakeIoPlatform::machineLines(const std::u16string& key, const std::u16string& value, uint32_t,
                                          std::vector<std::u16string>* lines) {
  // Counted before the lookup, so a read of a missing key counts too. This suffix test does depend
  // on case, unlike the lookup below.
  if (key.ends_with(u"FPNW\\Parameters")) ++fileServerReads;
  // Key paths and value names compare without case, as the registry's do.
  for (const auto& [path, values] : keys) {
    if (!sameNoCase(path, key)) continue;
    for (const auto& [name, data] : values) {
      if (!sameNoCase(name, value)) continue;
      *lines = data;
      return RegistryRead::kFound;
    }
    // The key exists but lacks the value, which callers can tell apart from a missing key.
    return RegistryRead::kNoValue;
  }
  return RegistryRead::kNoKey;
}

bool FakeIoPlatform::machineSubkeys(const std::u16string& key, std::vector<std::u16string>* names) {
  names->clear();
  // The trailing backslash keeps out the key itself and siblings such as R10 when R1 is asked for.
  std::u16string prefix = key + u'\\';
  for (const auto& [path, values] : keys) {
    if (!startsNoCase(path, prefix)) continue;
    // For key A and path A\R1\P the prefix is 2 long and the next backslash is at 4, giving R1.
    // Without a further backslash the length becomes huge and substr stops at the end of the path.
    std::u16string child = path.substr(prefix.size(), path.find(u'\\', prefix.size()) - prefix.size());
    // The map yields paths in sorted order, so neighbouring paths under one child add its name
    // once.
    if (names->empty() || names->back() != child) names->push_back(child);
  }
  return !names->empty();
}

bool FakeIoPlatform::fileEnd(void* handle, uint64_t* length, bool* invalidHandle) {
  auto found = files.find(handle);
  *invalidHandle = found == files.end();
  // UINT64_MAX marks a valid handle whose length cannot be read: the call fails with invalidHandle
  // false.
  if (found == files.end() || found->second == UINT64_MAX) return false;
  *length = found->second;
  return true;
}

void* FakeIoPlatform::createEvent() {
  // The open count is also the index of the next token, so it must stay below the array's 64
  // entries.
  if (eventsFail || eventsOpen == 64) return nullptr;
  return &eventTokens_[eventsOpen++];
}

bool FakeIoPlatform::closeEvent(void*) {
  // A failed close leaves the event counted as open.
  if (closesFail) return false;
  --eventsOpen;
  return true;
}

FILE* FakeIoPlatform::openFile(const std::u16string& path, const std::u16string&) {
  // Records the name and then always fails, so a test can see what was asked for but gets no
  // stream.
  opened.push_back(path);
  return nullptr;
}

int FakeIoPlatform::statFile(const std::u16string& path, struct stat*) {
  opened.push_back(path);
  return -1;
}

}  // namespace clcache::io
