// The database-names registry through its exports against the engine stand-in: what
// reaches dbnames.cfg (read raw), what the engine sees (its trace), how the exports
// answer when the registry cannot be opened or read, where the registry directory comes
// from, and the location helpers' server requests.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/vq_environment.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/temp_root.h"
#include "platform/win32/path_map.h"
#include "platform/win32/registry.h"
#include "platform/win32/utf.h"
#include "recmgr/dbnames.h"
#include "recmgr/dbnames_status.h"
#include "recmgr/dif_semaphore.h"
#include "recmgr/network_layer.h"
#include "recmgr/rova_api.h"
#include "recmgr/server_locations.h"
#include "recmgr/status_codes.h"
#include "recmgr/testing/dbnames_fixture.h"
#include "recmgr/testing/library_environment.h"
#include "recmgr/testing/registry_values.h"

namespace {

// The pointer is kept just to give the initialiser something to set: registering during static
// initialisation gets the environment in place before the tests run. GoogleTest owns the object
// and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new recmgr::testing::LibraryEnvironment);

using recmgr::testing::DbnamesFixture;
using recmgr::testing::kDefaultProfile;
using recmgr::testing::kDefaultRegistryFile;
using recmgr::testing::kNtServerInstallKey;
using recmgr::testing::kServerProfile;
using recmgr::testing::kUriProfile;
using recmgr::testing::kWorkgroupInstallKey;
using recmgr::testing::TraceLine;

// Reads a fixed field that may lack a terminator: strnlen stops at the first zero byte or at the
// field's end, so a full 20-byte name comes back whole. A record too short for the field, such as
// the empty one of an unknown name, gives "(short)", which fails the comparison instead of reading
// past the vector.
std::string text(const std::vector<uint8_t>& record, size_t at, size_t bytes) {
  if (record.size() < at + bytes) return "(short)";
  return std::string(reinterpret_cast<const char*>(record.data() + at), strnlen(reinterpret_cast<const char*>(record.data() + at), bytes));
}

// The EXPECT records a failure without ending the test, so a caller that depends on a real name
// has to check for an empty one itself.
std::string hostName() {
  char name[64] = {};
  EXPECT_EQ(VQGetHostNameA(name, sizeof name), 0);
  return name;
}

struct Normalised {
  int32_t answer;
  std::string path;
};

// The flags start as 0xEE, a value the registry tests do not store, so a call that left them alone
// can be told from one that wrote 0 or 1.
struct Info {
  int32_t status = -1;
  uint8_t flags[2] = {0xEE, 0xEE};
  std::string dictionary, data;
  uintptr_t dictionarySize = 0, dataSize = 0;
};

// Each helper hands its export call to onWorker as a lambda that captures by reference, and reads
// the captured results after onWorker returns. The statuses start at -1, so a call that did not
// run is not taken for a success.
class DbnamesTest : public DbnamesFixture {
 protected:
  static int32_t count(uintptr_t* n) {
    int32_t status = -1;
    onWorker([&] { status = SQLGetCountDatabaseNames(n); });
    return status;
  }
  static Info info(const std::string& name, uintptr_t dictionarySize = 256, uintptr_t dataSize = 513) {
    Info out;
    // Each buffer is one byte longer than the size the export is told and is filled with '#'. An
    // untouched buffer therefore comes back as size + 1 marks: a stated size of 5 gives "######".
    std::vector<char> dictionary(dictionarySize + 1, '#'), data(dataSize + 1, '#');
    out.dictionarySize = dictionarySize;
    out.dataSize = dataSize;
    onWorker([&] {
      out.status = SQLGetDatabaseInfo(name.c_str(), out.flags, &out.dictionarySize, dictionary.data(),
                                      &out.dataSize, data.data());
    });
    // The length is bounded by the whole buffer because a failed call may leave no terminator in
    // it.
    out.dictionary.assign(dictionary.data(), strnlen(dictionary.data(), dictionary.size()));
    out.data.assign(data.data(), strnlen(data.data(), data.size()));
    return out;
  }
  // `size` goes in as the buffer's length and comes out as the bytes written or needed, so callers
  // set it again before each call.
  static int32_t list(uintptr_t* size, char* buffer) {
    int32_t status = -1;
    onWorker([&] { status = SQLGetDatabaseNames(size, buffer); });
    return status;
  }
  // The lengths passed are those of the texts without their terminators. The flag array has the
  // bound flag first and the second flag after it, the order in which info returns them.
  static int32_t modify(const std::string& oldName, const std::string& newName, const std::string& dictionary,
                        const std::string& data, uint8_t bound = 0, uint8_t second = 0) {
    int32_t status = -1;
    uint8_t flags[2] = {bound, second};
    onWorker([&] {
      status = SQLModifyDatabaseInfo(oldName.c_str(), newName.c_str(), dictionary.size(), dictionary.c_str(),
                                     data.size(), data.c_str(), flags);
    });
    return status;
  }
  // Registers DB1 to DB7, with C:\DB1 and C:\D1 for the first and so on. An ASSERT in here returns
  // from this helper alone; the calling test goes on.
  void addSeven() {
    for (int i = 1; i <= 7; ++i) {
      std::string n = std::to_string(i);
      ASSERT_EQ(addName("DB" + n, "C:\\DB" + n, "C:\\D" + n), 0);
    }
  }
  // The path is rewritten in place in a 256-byte area, so `path` may have at most 255 characters.
  // The area is copied out whatever the answer, which lets a test see that a failed call left the
  // path alone.
  static Normalised normalise(const std::string& server, const std::string& path, uint8_t engineType) {
    Normalised out{-1, ""};
    onWorker([&] {
      char area[256] = {};
      std::memcpy(area, path.c_str(), path.size() + 1);
      out.answer = ServerNormalisePath("DB1", server.c_str(), "", "", area, sizeof area, engineType);
      out.path = area;
    });
    return out;
  }
  // Adds the comparison's result, 0 or 1, for each trace line.
  size_t ops(uint32_t op) {
    size_t n = 0;
    for (const TraceLine& line : traceLines()) n += line.op == op;
    return n;
  }
};

// --- The constant exports and the management interface's own statuses.

TEST_F(DbnamesTest, TheConstantExportsAnswerWithoutTheMutex) {
  // Another thread holds the mutex throughout: a constant export that waited would hang.
  std::atomic<bool> held{false}, done{false};
  std::thread holder([&] {
    CDifSemaphore::Instance().Wait();
    // Set after Wait returns, so the main thread does not start its calls before the mutex is
    // really held.
    held = true;
    while (!done) std::this_thread::yield();
    CDifSemaphore::Instance().Release();
  });
  while (!held) std::this_thread::yield();
  char buffer[32];
  std::memset(buffer, 'x', sizeof buffer);
  uintptr_t size = 24, count = 9;
  // The buffer has 32 bytes but the call is told 24: the first 24 must be cleared and the last 8
  // must keep their marks. The checks up to the join are EXPECTs, because an ASSERT returning
  // early would destroy a thread not yet joined, which ends the process.
  EXPECT_EQ(SQLGetRemoteDatabaseNames(&size, buffer), 0);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(std::string(buffer, 24), std::string(24, '\0'));
  EXPECT_EQ(std::string(buffer + 24, 8), std::string(8, 'x'));
  size = 24;
  EXPECT_EQ(SQLGetRemoteDatabaseNames2(&size, buffer), 0);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(SQLGetCountRemoteDatabaseNames(&count), 0);
  EXPECT_EQ(count, 0u);
  count = 9;
  EXPECT_EQ(SQLGetCountRemoteDatabaseNames2(&count), 0);
  EXPECT_EQ(count, 0u);
  size = 7;
  buffer[0] = 'x';
  EXPECT_EQ(SQLGetHostbyDBName2(nullptr, &size, buffer), 0);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(SQLUnloadDBNames(), 0);
  done = true;
  holder.join();
}

TEST_F(DbnamesTest, DroppingAnUnknownNameAnswersTheInterfacesStatus) {
  // 7013 is the management interface's own number, passed through as it is, while the lookup after
  // the drop answers with a registry status. The drop also finds the name in lower case.
  EXPECT_EQ(dropName("NOSUCH"), 7013);
  ASSERT_EQ(addName("DB1", "C:\\DB1", "C:\\D1"), 0);
  EXPECT_EQ(dropName("db1"), 0);
  EXPECT_EQ(info("DB1").status, kDbnamesNameNotFound);
}

TEST_F(DbnamesTest, ANullPointerAnswers2343WithNothingWritten) {
  uintptr_t size = 5;
  char buffer[4] = {'x'};
  EXPECT_EQ(SQLGetDatabaseNames(&size, nullptr), kDbnamesOtherFailure);
  EXPECT_EQ(SQLGetCountDatabaseNames(nullptr), kDbnamesOtherFailure);
  // One size and one buffer stand for both texts, so the two checks at the end cover whichever
  // output a call might have written before noticing the null.
  EXPECT_EQ(SQLGetDatabaseInfo("DB1", nullptr, &size, buffer, &size, buffer), kDbnamesOtherFailure);
  EXPECT_EQ(SQLAddDatabaseName("DB1", nullptr, 3, nullptr, 0, ""), kDbnamesOtherFailure);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(buffer[0], 'x');
}

// --- Names.

TEST_F(DbnamesTest, ALongNameIsRegisteredAndFoundByItsFirstTwentyCharactersInAnyCase) {
  // The name has 25 characters; the registry keeps the first 20, upper-cased. They fill the name
  // field completely, so the stored name has no blank and no terminator after it.
  ASSERT_EQ(addName("Abcdefghijklmnopqrstuvwxy", "C:\\LONG", "C:\\L1"), 0);
  Info found = info("aBCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(found.status, 0);
  EXPECT_EQ(found.dictionary, "C:\\LONG");
  EXPECT_EQ(text(rawRecord("ABCDEFGHIJKLMNOPQRST"), 0, 20), "ABCDEFGHIJKLMNOPQRST");
}

TEST_F(DbnamesTest, AddingDropsOneTrailingSemicolonOfTheData) {
  ASSERT_EQ(addName("DB1", "C:\\DB1", "C:\\D1;C:\\D2;"), 0);
  std::vector<uint8_t> record = rawRecord("DB1");
  ASSERT_EQ(record.size(), 799u);
  EXPECT_EQ(text(record, 287, 512), "C:\\D1;C:\\D2");
  EXPECT_EQ(record[22], 0);
  EXPECT_EQ(record[23], 0);
  Info found = info("DB1");
  EXPECT_EQ(found.status, 0);
  EXPECT_EQ(found.flags[0], 0);
  EXPECT_EQ(found.flags[1], 0);
  // Sizes count the terminator: C:\DB1 has 6 characters and needs 7 bytes, and C:\D1;C:\D2 has 11
  // and needs 12.
  EXPECT_EQ(found.dictionarySize, 7u);
  EXPECT_EQ(found.data, "C:\\D1;C:\\D2");
  EXPECT_EQ(found.dataSize, 12u);
}

TEST_F(DbnamesTest, CountAndFindByDirectory) {
  addSeven();
  uintptr_t n = 0;
  EXPECT_EQ(count(&n), 0);
  EXPECT_EQ(n, 7u);
  onWorker([] {
    CDbnames registry("", "");
    // This ASSERT leaves just the lambda, which is enough to keep the lookups from running on a
    // registry that did not open.
    ASSERT_EQ(registry.Open("", 0), 0);
    char name[21] = "unchanged";
    // The directory matches in any case, and the name comes back without the blanks that pad it in
    // the record.
    EXPECT_EQ(registry.FindNameByDirectory("c:\\db1", name), 0);
    EXPECT_STREQ(name, "DB1");
    // C:\DB is the beginning of each of the seven directories, so this shows that the whole text
    // is compared and not a prefix.
    EXPECT_EQ(registry.FindNameByDirectory("C:\\DB", name), kRecmgrDatabaseLocationNotFound);
  });
}

TEST_F(DbnamesTest, ListingGoesOnFromTheNameAtTheBuffersStart) {
  addSeven();
  char buffer[100];
  std::memset(buffer, 'x', sizeof buffer);
  // A zero first byte means there is no starting name, so the listing begins with the first entry.
  // The 100 bytes hold exactly five 20-byte names, blank-padded and without terminators.
  buffer[0] = '\0';
  uintptr_t size = sizeof buffer;
  EXPECT_EQ(list(&size, buffer), 0);
  ASSERT_EQ(size, 100u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(std::string(buffer + 20 * i, 20), "DB" + std::to_string(i + 1) + std::string(17, ' '));
  }
  // The last name received, DB5 at offset 80, becomes the starting name of the next call, which
  // goes on with the one after it.
  std::memmove(buffer, buffer + 80, 20);
  buffer[0] = 'd';  // in any case
  buffer[1] = 'b';
  size = sizeof buffer;
  EXPECT_EQ(list(&size, buffer), 0);
  // The export answers 0 both when the buffer filled and when the names ran out; a caller tells
  // the two apart by the size, here 40 of 100 bytes. The unused rest is cleared.
  EXPECT_EQ(size, 40u);
  EXPECT_EQ(std::string(buffer, 40), "DB6" + std::string(17, ' ') + "DB7" + std::string(17, ' '));
  EXPECT_EQ(std::string(buffer + 40, 60), std::string(60, '\0'));

  // Ten bytes cannot hold a single name. The size then comes back as what the full list needs, 7
  // names of 20 bytes, and the buffer is cleared.
  char small[10];
  std::memset(small, 'x', sizeof small);
  size = sizeof small;
  EXPECT_EQ(list(&size, small), kDbnamesBufferTooSmall);
  EXPECT_EQ(size, 140u);
  EXPECT_EQ(std::string(small, 10), std::string(10, '\0'));

  std::memset(buffer, 0, sizeof buffer);
  std::memcpy(buffer, "NOSUCH", 6);
  size = sizeof buffer;
  EXPECT_EQ(list(&size, buffer), kDbnamesListStartUnknown);

  // With every name dropped the registry still opens, so an empty list is a success. This differs
  // from having no registry file, where listing fails.
  for (int i = 1; i <= 7; ++i) ASSERT_EQ(dropName("DB" + std::to_string(i)), 0);
  size = sizeof buffer;
  buffer[0] = '\0';
  EXPECT_EQ(list(&size, buffer), 0);
  EXPECT_EQ(size, 0u);
}

TEST_F(DbnamesTest, OneInfoCallMakesTheRequestsOfItsOwnSessionAndFile) {
  setVersion(kDefaultProfile);
  ASSERT_EQ(addName("DB1", "C:\\DB1", "C:\\D1"), 0);
  ASSERT_EQ(info("DB1").status, 0);  // the capabilities are decided
  traceOn();
  ASSERT_EQ(info("DB1").status, 0);
  // Comparing the full sequence fixes both the number of requests and their order: the file is
  // stopped before the session it was opened under.
  std::vector<uint32_t> seen;
  for (const TraceLine& line : traceLines()) seen.push_back(line.op);
  // The session's reset, the file's open and statistics, the read by name, the file's
  // stop and the session's.
  EXPECT_EQ(seen, (std::vector<uint32_t>{28, 0, 15, 5, 25, 25}));
}

// --- Info.

TEST_F(DbnamesTest, InfoWithAShortBufferGivesBothSizesAndNoText) {
  std::string dictionary = "C:\\" + std::string(37, 'A');
  ASSERT_EQ(addName("DB1", dictionary, "C:\\D1"), 0);
  Info found = info("DB1", 5, 100);
  EXPECT_EQ(found.status, kDbnamesBufferTooSmall);
  EXPECT_EQ(found.dictionarySize, 41u);
  EXPECT_EQ(found.dataSize, 6u);
  EXPECT_EQ(found.dictionary, std::string(6, '#'));
  EXPECT_EQ(found.data, std::string(101, '#'));
  EXPECT_EQ(info("DB2").status, kDbnamesNameNotFound);
}

// --- Modify.

TEST_F(DbnamesTest, ModifyChangesWhatItsBranchSays) {
  // `answer` is the export's status; the stored fields are what the raw record must hold
  // afterwards; `rewrites` is the number of op 3 requests the call may make.
  struct Case {
    const char* label;
    std::string newName, dictionary, data;
    uint8_t bound, second;
    int32_t answer;
    std::string storedDictionary, storedData;
    uint8_t storedSecond;
    size_t rewrites;
  };
  const std::string dir = "C:\\DB1", data = "C:\\D1";
  // As long as the data field itself, which leaves no byte for a terminator.
  const std::string long512(512, 'd');
  // Each row starts from a fresh DB1 and changes what its label names. Three rows rewrite the
  // record, once each: the second flag, the new directory and the new data. "nothing" succeeds
  // without a rewrite because names and directories that differ just in case count as equal, and
  // the refused rows must leave the record as it was.
  const Case cases[] = {
      {"second flag only", "DB1", dir, data, 0, 1, 0, dir, data, 1, 1},
      {"nothing", "db1", "c:\\db1", data, 0, 0, 0, dir, data, 0, 0},
      {"new name with an underscore", "DB_2", dir, data, 0, 0, kDbnamesNameNotFound, dir, data, 0, 0},
      {"new name beginning with a digit", "2DB", dir, data, 0, 0, kDbnamesNameNotFound, dir, data, 0, 0},
      {"well-formed rename", "DB2", dir, data, 0, 1, kDbnamesModifyRefused, dir, data, 0, 0},
      {"rename with another dictionary", "DB2", "C:\\DB7", data, 0, 0, kDbnamesRenameDictionary, dir, data, 0, 0},
      {"rename asking bound", "DB2", dir, data, 1, 0, kDbnamesRenameBound, dir, data, 0, 0},
      {"rename with other data", "DB2", dir, "C:\\D7", 0, 0, kDbnamesRenameData, dir, data, 0, 0},
      {"new directory", "DB1", "C:\\DB9", "C:\\D9", 0, 0, 0, "C:\\DB9", "C:\\D9", 0, 1},
      {"new directory asking bound", "DB1", "C:\\DB9", data, 1, 0, kDbnamesMoveBound, dir, data, 0, 0},
      {"new directory with a wildcard", "DB1", "C:\\D*", data, 0, 0, kDbnamesModifyRefused, dir, data, 0, 0},
      {"data of 512 characters", "DB1", dir, long512, 0, 0, kDbnamesModifyRefused, dir, data, 0, 0},
      {"new data", "DB1", dir, "C:\\D2;C:\\D3", 0, 0, 0, dir, "C:\\D2;C:\\D3", 0, 1},
      {"empty new data", "DB1", dir, "", 0, 0, kDbnamesModifyRefused, dir, data, 0, 0},
      {"binding with other data", "DB1", dir, "C:\\D7", 1, 0, kDbnamesBindData, dir, data, 0, 0},
      {"binding", "DB1", dir, data, 1, 0, kDbnamesModifyRefused, dir, data, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The answer is ignored because in the first round there is no DB1 to drop. Later rounds need
    // the drop, so that changes from the row before do not carry over.
    dropName("DB1");
    ASSERT_EQ(addName("DB1", dir, data), 0);
    // Tracing starts after the drop and the add, as the op 3 count below is meant for the modify
    // alone.
    traceOn();
    EXPECT_EQ(modify("DB1", c.newName, c.dictionary, c.data, c.bound, c.second), c.answer);
    EXPECT_EQ(ops(3), c.rewrites);
    std::vector<uint8_t> record = rawRecord("DB1");
    ASSERT_EQ(record.size(), 799u);
    EXPECT_EQ(text(record, 32, 255), c.storedDictionary);
    EXPECT_EQ(text(record, 287, 512), c.storedData);
    EXPECT_EQ(record[23], c.storedSecond);
    // The bound flag stays 0 in every row, since each request to set it is refused.
    EXPECT_EQ(record[22], 0);
    EXPECT_EQ(info("DB1").flags[1], c.storedSecond);
    EXPECT_TRUE(rawRecord("DB2").empty());
  }
  EXPECT_EQ(modify("NOSUCH", "NOSUCH", dir, data), kDbnamesNameNotFound);
}

// --- Opening the registry.

TEST_F(DbnamesTest, WithoutARegistryFileCountIsZeroAndTheOthersCannotOpen) {
  uintptr_t n = 5;
  // A missing file counts as a registry with no names, while reading or changing an entry reports
  // that it cannot open. Listing has a status of its own for this and still clears the buffer and
  // the size.
  EXPECT_EQ(count(&n), 0);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(info("DB1").status, kDbnamesCannotOpen);
  EXPECT_EQ(modify("DB1", "DB1", "C:\\X", "C:\\Y"), kDbnamesCannotOpen);
  char buffer[40];
  std::memset(buffer, 'x', sizeof buffer);
  uintptr_t size = sizeof buffer;
  EXPECT_EQ(list(&size, buffer), kDbnamesCannotOpenForList);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(std::string(buffer, 40), std::string(40, '\0'));
}

TEST_F(DbnamesTest, UnderUriNamingARefusedOpenIsRetriedOnTopOfTheFilesOwnRetry) {
  setVersion(kUriProfile);
  registerDbUtility();
  // The names are added before a fault is set, as the fault hits opens of this same file.
  ASSERT_EQ(addName("DB1", "C:\\DB1", "C:\\D1"), 0);
  ASSERT_EQ(addName("DB2", "C:\\DB2", "C:\\D2"), 0);
  struct Case {
    const char* status;
    const char* times;
    int32_t answer;
    uintptr_t count;
    size_t opens;
  };
  // The second column is how many opens fail in a row. Status 170 is tried again: one failure
  // takes 2 opens and two take 3, after which the count is the 2 names. Status 2 is given up after
  // 1 open, and the caller's 99 stays in place.
  const Case cases[] = {{"170", "1", 0, 2, 2}, {"170", "2", 0, 2, 3}, {"2", "1", kDbnamesOtherFailure, 99, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.status) + " x" + c.times);
    ASSERT_EQ(control({"fault", "op", "0", "--path", kDefaultRegistryFile, c.status, c.times}), 0);
    traceOn();
    uintptr_t n = 99;
    EXPECT_EQ(count(&n), c.answer);
    EXPECT_EQ(n, c.count);
    EXPECT_EQ(opens(kDefaultRegistryFile), c.opens);
    ASSERT_EQ(control({"fault", "clear"}), 0);
  }
}

TEST_F(DbnamesTest, WithoutUriNamingARefusedOpenIsNotRetried) {
  setVersion(kDefaultProfile);
  ASSERT_EQ(addName("DB1", "C:\\DB1", "C:\\D1"), 0);
  // A single failure is enough here, because the first open is also the last.
  ASSERT_EQ(control({"fault", "op", "0", "--path", kDefaultRegistryFile, "170", "1"}), 0);
  uintptr_t n = 99;
  EXPECT_EQ(count(&n), kDbnamesOtherFailure);
}

TEST_F(DbnamesTest, AFailingReadLeavesTheCallersBuffersUntouched) {
  ASSERT_EQ(addName("DB1", "C:\\DB1", "C:\\D1"), 0);
  // Op 5 is the read by name, so the registry opens normally and the failure comes after that.
  // Flags, sizes and marks must all still be what the helper put there.
  ASSERT_EQ(control({"fault", "op", "5", "2"}), 0);
  Info found = info("DB1");
  EXPECT_EQ(found.status, kDbnamesOtherFailure);
  EXPECT_EQ(found.flags[0], 0xEE);
  EXPECT_EQ(found.flags[1], 0xEE);
  EXPECT_EQ(found.dictionarySize, 256u);
  EXPECT_EQ(found.dataSize, 513u);
  EXPECT_EQ(found.dictionary, std::string(257, '#'));
}

// --- The registry directory.

class DbnamesDirectoryTest : public DbnamesTest {
 protected:
  // Count opens `file` once and answers 0 (there is no file there).
  void expectRegistryFile(const std::string& file) {
    traceOn();
    // Starting from 99 shows that the 0 was written by the call. The single open of `file` shows
    // both that the path was built as expected and that a missing file is not tried again.
    uintptr_t n = 99;
    EXPECT_EQ(count(&n), 0);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(opens(file), 1u);
  }
};

TEST_F(DbnamesDirectoryTest, TheNtServerVersionNamesTheDirectory) {
  // Of "11.12" the part before the dot selects the settings of version 11, and the NT server's
  // level wins over the workgroup's 12. The directory's own trailing backslash must not be doubled
  // when the file name is added.
  setVersionLevel(kNtServerInstallKey, "11.12");
  setVersionLevel(kWorkgroupInstallKey, "12");
  setNamesDirectory(11, "C:\\REG\\names\\");
  expectRegistryFile("C:\\REG\\names\\dbnames.cfg");
}

TEST_F(DbnamesDirectoryTest, WithoutTheNtServerKeyTheWorkgroupVersionIsRead) {
  // The client library stays findable under the client product's key.
  recmgr::testing::setMachineRegistryText("Software\\Velqor Software\\Products\\Velqor.SQL Client\\InstallInfo",
                                          "InstallDir64", "C:\\KORDB");
  ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"Software\\Velqor Software\\Products\\Velqor.SQL NT Server"),
            ERROR_SUCCESS);
  setVersionLevel(kWorkgroupInstallKey, "12");
  // Both versions get a directory, so the file opened tells which version was used.
  setNamesDirectory(11, "C:\\REG\\eleven");
  setNamesDirectory(12, "C:\\REG\\twelve");
  expectRegistryFile("C:\\REG\\twelve\\dbnames.cfg");
}

TEST_F(DbnamesDirectoryTest, WithoutAVersionTheEnginesSettingNamesIt) {
  // A directory is set for version 11, but no product names a version, so it is not consulted and
  // the engine's setting decides.
  setNamesDirectory(11, "C:\\REG\\names\\");
  expectRegistryFile(kDefaultRegistryFile);
}

TEST_F(DbnamesDirectoryTest, WhenTheFirstSettingFailsTheSecondNamesIt) {
  // The fault lasts for one call: the first VlGetStringValue fails with 7007 and the next one
  // supplies the directory.
  ASSERT_EQ(control({"zmi-fault", "VlGetStringValue", "7007", "1"}), 0);
  expectRegistryFile(kDefaultRegistryFile);
}

TEST_F(DbnamesDirectoryTest, WhenBothSettingsFailThereIsNoRegistryToCount) {
  ASSERT_EQ(control({"zmi-fault", "VlGetStringValue", "7007", "2"}), 0);
  traceOn();
  uintptr_t n = 99;
  EXPECT_EQ(count(&n), 0);
  EXPECT_EQ(n, 0u);
  // Without a directory no path can be formed, so the count of 0 is reached without asking the
  // engine to open the file.
  EXPECT_EQ(opens(kDefaultRegistryFile), 0u);
}

// --- The location test of a new dictionary directory.

TEST_F(DbnamesTest, OnAServerEngineANewDirectoryMustLieOnThisComputer) {
  setVersion(kServerProfile);
  registerDbUtility();
  ASSERT_EQ(addName("DB1", "C:\\DB1", "C:\\D1"), 0);
  // A UNC path that names this computer passes the location test, and it is stored as given,
  // trailing backslash included.
  const std::string here = "\\\\" + hostName() + "\\C$\\X\\";
  EXPECT_EQ(modify("DB1", "DB1", "\\\\OTHER\\C$\\X", "C:\\D1"), kDbnamesModifyRefused);
  EXPECT_EQ(modify("DB1", "DB1", "\\\\" + std::string(51, 'H') + "\\C$\\X", "C:\\D1"), kDbnamesModifyRefused);
  EXPECT_EQ(modify("DB1", "DB1", "C:\\X", "C:\\D1"), 0);
  EXPECT_EQ(modify("DB1", "DB1", here, "C:\\D1"), 0);
  EXPECT_EQ(text(rawRecord("DB1"), 32, 255), here);
}

TEST_F(DbnamesTest, OnAnotherEngineAnyServerIsAcceptedUnlessTheVersionFails) {
  setVersion(kDefaultProfile);
  ASSERT_EQ(addName("DB1", "C:\\DB1", "C:\\D1"), 0);
  EXPECT_EQ(modify("DB1", "DB1", "\\\\OTHER\\C$\\X", "C:\\D1"), 0);
  // Op 26 is the version request. When it fails, even a drive path is refused, since the location
  // cannot be judged, and the record keeps the directory set before.
  ASSERT_EQ(control({"fault", "op", "26", "2", "1"}), 0);
  EXPECT_EQ(modify("DB1", "DB1", "C:\\Y", "C:\\D1"), kDbnamesModifyRefused);
  EXPECT_EQ(text(rawRecord("DB1"), 32, 255), "\\\\OTHER\\C$\\X");
}

// --- The location helpers.

TEST_F(DbnamesTest, PathsAreShapedForTheServersEngineType) {
  const std::string host = hostName();
  struct Case {
    std::string server, path;
    uint8_t type;
    std::string expected;
  };
  // Type 2 leaves a drive path alone, forward slash included, and turns the slashes of a relative
  // path round. Type 4 puts the server in front unless the path already begins with one. Type 1
  // turns a drive into a share of the server, C:\DB1 becoming \\SRV1\C$\DB1, and an empty server
  // means this computer.
  const Case cases[] = {
      {"SRV1", "C:/DB1", 2, "C:/DB1"},
      {"SRV1", "data/db", 2, "data\\db"},
      {"SRV1", "vol/db", 4, "\\\\SRV1\\vol\\db"},
      {"SRV1", "\\\\srv1\\vol", 4, "\\\\srv1\\vol"},
      {"SRV1", "\\vol", 4, "\\\\SRV1\\vol"},
      {"SRV1", "C:\\DB1", 1, "\\\\SRV1\\C$\\DB1"},
      {"SRV1", "\\\\SRV2\\x", 1, "\\\\SRV2\\x"},
      {"", "C:\\DB1", 1, "\\\\" + host + "\\C$\\DB1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " type " + std::to_string(c.type));
    Normalised n = normalise(c.server, c.path, c.type);
    EXPECT_EQ(n.answer, 0);
    EXPECT_EQ(n.path, c.expected);
  }
  // Type 0 asks the engine.
  ASSERT_EQ(control({"set", "engine-type", "1"}), 0);
  // The type the engine reports, 1 and then 2, must shape the path just as the same type passed in
  // does in the table above.
  EXPECT_EQ(normalise("", "C:\\DB1", 0).path, "\\\\" + host + "\\C$\\DB1");
  ASSERT_EQ(control({"set", "engine-type", "2"}), 0);
  EXPECT_EQ(normalise("", "C:\\DB1", 0).path, "C:\\DB1");
  // A server that cannot be reached leaves the path as it was.
  Normalised unknown = normalise("NOSUCHSERVER", "C:\\DB1", 0);
  EXPECT_NE(unknown.answer, 0);
  EXPECT_EQ(unknown.path, "C:\\DB1");
}

TEST_F(DbnamesTest, ADrivePathTakesTheNetworkLayersUniversalName) {
  std::filesystem::create_directories(root_.path() + "/doubles");
  // The stream is a temporary, so the file is closed and complete before the resolver is started
  // with the library that stands in for the network layer.
  std::ofstream(root_.path() + "/doubles/mpr.ini") << "WNetGetUniversalNameA 0 \\\\FILES\\share\\DB1\n";
  RecmgrResolverEnd();
  std::string layer = vqwin::to_utf8_replacing(
      vqwin::windows_path(vqwin::testing::program_folder() + "/doubles/libmpr.so"));
  ASSERT_EQ(RecmgrResolverStart(layer.c_str()), 0);
  Normalised n = normalise("SRV1", "C:\\DB1", 1);
  // The usual layer is put back for the tests that follow; the result is already copied into `n`.
  RecmgrResolverEnd();
  RecmgrResolverStart();
  EXPECT_EQ(n.answer, 0);
  // Without a universal name the same path would become \\SRV1\C$\DB1, as the table of path shapes
  // has it.
  EXPECT_EQ(n.path, "\\\\FILES\\share\\DB1");
}

TEST_F(DbnamesTest, TheDictionaryOfAnEmptyPathComesFromTheServer) {
  ASSERT_EQ(addName("DB1", "C:\\DB1", "C:\\D1"), 0);
  onWorker([] {
    // C:\DB1 needs 7 bytes with its terminator: it fits these 8 but not the 6 of `small`, which
    // must hold no part of the text afterwards.
    char area[8] = {};
    uint8_t type = 0;
    EXPECT_EQ(ServerDatabaseInfo("DB1", "", "", "", area, sizeof area, &type), 0);
    EXPECT_STREQ(area, "C:\\DB1");
    EXPECT_EQ(type, 2);
    char small[6] = {};
    EXPECT_EQ(ServerDatabaseInfo("DB1", "", "", "", small, sizeof small, &type), kRecmgrLocationTooLong);
    EXPECT_EQ(std::string(small, 6), std::string(6, '\0'));
  });
}

TEST(ServerLocations, UncPartsAndTheirAreas) {
  char out[256];
  struct Case {
    std::string text;
    int32_t server;
    std::string serverName;
    int32_t drive;
    std::string rest;
  };
  // An answer of 1 means a UNC path was recognised and 0 that it was not. A share such as C$
  // becomes the drive C:, another share keeps its name, and a server with nothing after it is
  // accepted with an empty rest.
  const Case cases[] = {
      {"\\\\SRV1\\C$\\x", 1, "SRV1", 1, "C:\\x"},
      {"\\\\SRV1\\share\\x", 1, "SRV1", 1, "share\\x"},
      {"\\\\AB", 0, "", 0, ""},
      {"C:\\x", 0, "", 0, ""},
      {"\\\\SRV1", 1, "SRV1", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Cleared before each call, because a text that is not recognised is expected to leave nothing
    // in the area.
    std::memset(out, 0, sizeof out);
    EXPECT_EQ(TvrnUncServer(c.text.c_str(), out, sizeof out), c.server);
    EXPECT_EQ(std::string(out), c.serverName);
    std::memset(out, 0, sizeof out);
    EXPECT_EQ(TvrnUncToDrive(c.text.c_str(), out, sizeof out), c.drive);
    EXPECT_EQ(std::string(out), c.rest);
  }
  std::string longRest = "\\\\SRV1\\" + std::string(300, 'r');
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(TvrnUncToDrive(longRest.c_str(), out, sizeof out), kRecmgrLocationTooLong);
  // Compared over its full length, as the untouched area has no terminator.
  EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, 'x'));
  char path[256] = {};
  std::string longPath(250, 'p');
  std::memcpy(path, longPath.c_str(), longPath.size() + 1);
  EXPECT_EQ(ServerNormalisePath("DB1", "SRV1", "", "", path, sizeof path, 1), kRecmgrLocationTooLong);
  EXPECT_EQ(std::string(path), longPath);
}

TEST(ServerLocations, ThisComputerIsItsHostNameInAnyCase) {
  std::string host = hostName();
  // An empty host name would make the checks below contradict each other, since the empty name
  // must not count as this computer.
  ASSERT_FALSE(host.empty());
  std::string lower = host;
  // The cast keeps a negative char away from tolower, for which such a value is undefined.
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_TRUE(IsThisComputer(host.c_str()));
  EXPECT_TRUE(IsThisComputer(lower.c_str()));
  EXPECT_FALSE(IsThisComputer(""));
  EXPECT_FALSE(IsThisComputer(nullptr));
  // One character more must not match, so the names are compared to their end.
  EXPECT_FALSE(IsThisComputer((host + "X").c_str()));
}

}  // namespace
