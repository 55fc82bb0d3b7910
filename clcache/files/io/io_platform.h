// IoPlatform: what the engine's file I/O layer asks of the system, as one seam. The
// real backend is the Windows stand-in (drives, full paths, the registry keys of
// shares, file-server volumes and cluster resources, the find functions, files and
// events); the fake one in tests drives the cases the stand-in cannot make (short
// names, cluster nodes, file-server volumes, failing events).
//
// Texts are UTF-16. Implementations are thread-safe: the layer calls them from any
// request thread.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace clcache::io {

enum class RegistryRead { kFound, kNoValue, kNoKey };

class IoPlatform {
 public:
  virtual ~IoPlatform() = default;

  // This computer's name as the system gives it; false when it cannot be read.
  virtual bool computerName(std::u16string* name) = 0;
  // Whether `name` designates this computer.
  virtual bool isThisMyComputer(const std::u16string& name) = 0;
  // The state of this node's cluster service (19: running; 0 when there is none), and
  // the system's product type (1 workstation, 2 and 3 server editions) and major version.
  virtual uint32_t clusterNodeState() = 0;
  virtual void systemEdition(uint8_t* productType, uint32_t* majorVersion) = 0;

  // The system's full path of `name`; false when it does not resolve or passes 260
  // characters.
  virtual bool fullPath(const std::u16string& name, std::u16string* path) = 0;
  // The first device text of drive `letter` ("X:"); false for an unmapped letter.
  virtual bool dosDevice(char16_t letter, std::u16string* target) = 0;
  virtual bool isRemoteDrive(char16_t letter) = 0;
  // The UNC name of the network connection of drive `letter`.
  virtual bool connectionName(char16_t letter, std::u16string* unc) = 0;
  // The name (long form) of the file or folder `path` names, as the find functions
  // report it; false when there is none.
  virtual bool foundName(const std::u16string& path, std::u16string* name) = 0;

  // Values under HKEY_LOCAL_MACHINE: a string, a multi-string of at most `maxBytes`
  // split into its lines, and the names of a key's subkeys.
  virtual RegistryRead machineString(const std::u16string& key, const std::u16string& value,
                                     std::u16string* text) = 0;
  virtual RegistryRead machineLines(const std::u16string& key, const std::u16string& value, uint32_t maxBytes,
                                    std::vector<std::u16string>* lines) = 0;
  virtual bool machineSubkeys(const std::u16string& key, std::vector<std::u16string>* names) = 0;

  // The file's end position; false with `*invalidHandle` set when the handle is not a
  // file's.
  virtual bool fileEnd(void* handle, uint64_t* length, bool* invalidHandle) = 0;
  // An auto-reset event for an I/O object, or null; its close.
  virtual void* createEvent() = 0;
  virtual bool closeEvent(void* event) = 0;

  // The C-library open and stat of a Windows name.
  virtual FILE* openFile(const std::u16string& name, const std::u16string& mode) = 0;
  virtual int statFile(const std::u16string& name, struct stat* info) = 0;
};

// The backend over the Windows stand-in. A remote drive's connection is HKCU
// "Network\<X>" "RemotePath", where the system keeps persistent connections; the
// stand-in runs no cluster service and reports a workstation.
class StandInIoPlatform : public IoPlatform {
 public:
  bool computerName(std::u16string* name) override;
  bool isThisMyComputer(const std::u16string& name) override;
  uint32_t clusterNodeState() override { return 0; }
  void systemEdition(uint8_t* productType, uint32_t* majorVersion) override;
  bool fullPath(const std::u16string& name, std::u16string* path) override;
  bool dosDevice(char16_t letter, std::u16string* target) override;
  bool isRemoteDrive(char16_t letter) override;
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
};

}  // namespace clcache::io
