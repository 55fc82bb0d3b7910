// DictionaryFixture: the data dictionary's tests against the engine stand-in. Over
// RecmgrEngineFixture it sets a version profile (registering "Velqor.DBUtility" for URI
// naming), makes C:\DB1, and runs a test body on the worker thread with a database
// object prepared on C:\DB1 and its two sessions. Its readers go to the engine through
// bare vcdeID, never through the code under test: a dictionary file's rows in key 0
// order, its statistics, and its query answer (the scrambled owner name).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "recmgr/dict/testing/bare_client.h"
#include "recmgr/recmgr_database.h"
#include "recmgr/session.h"
#include "recmgr/testing/recmgr_engine_fixture.h"

namespace recmgr::testing {

class DictionaryFixture : public RecmgrEngineFixture {
 protected:
  explicit DictionaryFixture(const VersionProfile& profile) : profile_(profile) {}
  void SetUp() override;

  // `body` on the worker thread with database_ prepared; the database is destroyed
  // after it.
  void withDatabase(const std::function<void()>& body);

  // Worker thread only. The rows of C:\DB1\<file> in key 0 order (each as long as the
  // engine answered), empty when the file cannot be opened.
  std::vector<Row> rows(const std::string& file);
  // The file's statistics (473 bytes), empty when it cannot be opened.
  Row stat(const std::string& file);
  // The query answer's first nine bytes (the scrambled owner name); empty for a status.
  Row ownerArea(const std::string& file);
  // Opens without an owner name; the engine's status (the file is closed again).
  uint16_t openWithoutOwner(const std::string& file);


 public:
  static std::string text(const Row& row, size_t offset, size_t width);
  static uint16_t word(const Row& row, size_t offset);


 protected:
  CRecmgrDatabase* database_ = nullptr;
  CSession* opening_ = nullptr;

 private:
  VersionProfile profile_;
};

}  // namespace recmgr::testing
