// The local engine's database names: the engine file dbnames.cfg, read and rewritten
// through record requests of the management session (record_calls.h).
//
// The file lives in the directory that dbNamesDirectory() names and is made by the
// first insert: records of 799 bytes, page 4096, key 0 the 20-byte name at position 1
// (flags 0x0102, type 0, unique), owned by the system owner name with access mode 1.
// The store opens the file with that owner name on first need and keeps it open, so
// the engine keeps its index in memory between calls; a cursor the engine no longer
// knows (an engine restarted) is opened again. Not thread-safe: the service
// serialises the local store.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/vcde/zmi/database_names.h"
#include "platform/vcde/zmi/record_calls.h"

namespace vcde::zmi {

// The folder of dbnames.cfg in Windows form: "DBNamesDirectory" under HKLM
// "Software\Velqor Software\Database Names\Version <n>\Settings", where n is the number that
// "VersionLevel" under the NT Server product's InstallInfo key (else the Workgroup
// product's) begins with; else C:\KORDB\dbnames. No trailing backslash.
std::string dbNamesDirectory();
inline constexpr char kDefaultDbNamesDirectory[] = "C:\\KORDB\\dbnames";

// The system owner name: "SystemOwnerName" under HKLM
// "Software\Velqor Software\Database Names\Settings" when it holds 1-8 characters, else "__NS____".
std::string systemOwnerName();

class EngineDatabaseNames final : public DatabaseNameStore {
 public:
  EngineDatabaseNames() = default;
  EngineDatabaseNames(const EngineDatabaseNames&) = delete;
  EngineDatabaseNames& operator=(const EngineDatabaseNames&) = delete;

  // The calls until the next bind. While no file is open, also reads the file's place
  // and owner name again (a file kept open stays where it was opened).
  void bind(RecordCalls& calls);

  uint16_t find(const std::string& name, DatabaseEntry* entry) override;
  uint16_t insert(const DatabaseEntry& entry) override;
  uint16_t replace(const std::string& oldName, const DatabaseEntry& entry) override;
  uint16_t erase(const std::string& name) override;
  uint16_t list(std::vector<std::string>* names) override;

 private:
  // Opens the file (making it first when `make`); 0, 12 when it is missing and not
  // made, else the failing engine status.
  uint16_t open(bool make);
  uint16_t make();
  void close();
  // Runs `work` on the open file (made first when `make`): its status, or 12 when the
  // file is missing and not made, or the open's failure. Once more after a fresh open
  // when the kept cursor is unknown to the engine.
  template <class Work>
  uint16_t onFile(bool make, Work&& work);
  // Positions on the record of `name`: 0, 4 when there is none, else the engine status.
  uint16_t seek(const std::string& name, std::vector<uint8_t>* record);
  uint16_t call(uint32_t op, int32_t keyNumber, const std::vector<uint8_t>& data, const std::string& key,
                wire::RecordReply* reply);

  RecordCalls* calls_ = nullptr;
  std::string path_;
  std::string owner_;
  std::array<uint8_t, wire::kPositionBlockSize> position_{};
  bool open_ = false;
};

}  // namespace vcde::zmi
