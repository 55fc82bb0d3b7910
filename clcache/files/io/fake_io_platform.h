// FakeIoPlatform: a scripted system for the I/O layer's tests: drives, devices,
// connections, registry values, found names, files and events as the test sets them.
// Not thread-safe: set it up before the layer runs.
#pragma once

#include <map>
#include <set>

#include "clcache/files/io/io_platform.h"

namespace clcache::io {

class FakeIoPlatform : public IoPlatform {
 public:
  bool computerName(std::u16string* name) override;
  bool isThisMyComputer(const std::u16string& name) override;
  uint32_t clusterNodeState() override { return nodeState; }
  void systemEdition(uint8_t* productType, uint32_t* majorVersion) override;
  bool fullPath(const std::u16string& name, std::u16string* path) override;
  bool dosDevice(char16_t letter, std::u16string* target) override;
  bool isRemoteDrive(char16_t letter) override { return remoteDrives.count(letter) != 0; }
  bool connectionName(char16_t letter, std::u16string* unc) override;
  bool foundName(const std::u16string& path, std::u16string* name) override;
  RegistryRead machineString(const std::u16string& key, const std::u16string& value,
                             std::u16string* text) override;
  RegistryRead machineLines(const std::u16string& key, const std::u16string& value, uint32_t maxBytes,
                            std::vector<std::u16string>* lines) override;
  bool machineSubkeys(const std::u16string& key, std::vector<std::u16string>* names) override;
  bool fileEnd(void* handle, uint64_t* length, bool* invalidHandle) override;
  void* createEvent() override;
  bool closeEvent(void* event) override;
  FILE* openFile(const std::u16string& name, const std::u16string& mode) override;
  int statFile(const std::u16string& name, struct stat* info) override;

  std::u16string name = u"FAKEHOST";
  bool nameReadable = true;
  uint32_t nodeState = 0;
  uint8_t productType = 1;
  uint32_t majorVersion = 10;
  std::map<char16_t, std::u16string> devices;      // by drive letter (upper case)
  std::set<char16_t> remoteDrives;
  std::map<char16_t, std::u16string> connections;
  std::map<std::u16string, std::u16string> longNames;  // path as asked -> reported name
  // Registry keys by path, each value a list of lines (a string is one line).
  std::map<std::u16string, std::map<std::u16string, std::vector<std::u16string>>> keys;
  std::map<void*, uint64_t> files;  // handle -> length; another handle is invalid
  bool eventsFail = false;
  bool closesFail = false;
  int eventsOpen = 0;
  unsigned fileServerReads = 0;  // reads of the file-server key
  std::vector<std::u16string> opened;  // names given to openFile and statFile

 private:
  int eventTokens_[64] = {};
};

}  // namespace clcache::io
