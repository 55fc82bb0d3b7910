// DatabaseFixture: database opening tests against the engine stand-in. Over
// DbnamesFixture (names registered through the library's exports) it sets a version
// profile (registering "Velqor.DBUtility" for URI naming) and makes C:\DB1; its
// helpers open databases through the exports and change C:\DB1\file.ddf as a second
// client through bare vcdeID. Engine work runs on the worker (onWorker).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recmgr/dict/testing/bare_client.h"
#include "recmgr/recmgr_database.h"
#include "recmgr/testing/dbnames_fixture.h"

namespace recmgr::testing {

inline constexpr int32_t kCreateDictionary = 0x1000000;

class DatabaseFixture : public DbnamesFixture {
 protected:
  explicit DatabaseFixture(const VersionProfile& profile) : profile_(profile) {}
  void SetUp() override;

  // Worker only. A new application session's handle.
  static uint32_t beginSession();
  // RovaOpenDatabase's answer; the slot's handle in `*database`.
  static int32_t open(uint32_t session, const std::string& text, int32_t mode, uint32_t* database,
                      const std::string& user = "", const std::string& password = "");
  // The object of a live database handle, else null.
  static CRecmgrDatabase* object(uint32_t database);

  // Worker only, as a second client of C:\DB1\file.ddf (or `file`).
  static std::vector<Row> rows(const std::string& file = "file.ddf");
  // Inserts an X$File row; the engine's status.
  static uint16_t insertTable(uint16_t id, const std::string& name, const std::string& location);
  // Deletes the X$File row of the id; the engine's status.
  static uint16_t deleteTable(uint16_t id);
  // Sets the "x$file" row's changed-table id (93-94) and counter (95-96); the status.
  static uint16_t setCounter(uint16_t changedId, uint16_t counter);
  // The counter of the "x$file" row as stored.
  static uint16_t storedCounter();
  // Clears the file's owner and sets `owner` (access mode 0); the engine's status.
  static uint16_t setOwner(const std::string& file, const std::string& owner);

 private:
  VersionProfile profile_;
};

}  // namespace recmgr::testing
