// Database names, data sources, connections and engine information through the real
// management library and a real engine process: dbnames.cfg as the engine keeps it,
// the registry's data-source keys, simulated servers and the statuses of every entry.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/vcde/client/vcif_api.h"
#include "platform/vcde/owner_name_scramble.h"
#include "platform/vcde/testing/engine_process.h"
#include "platform/vcde/zmi/registry_text.h"
#include "platform/vcde/zmi/zmi_api.h"
#include "platform/vcde/zmi/zmi_protocol.h"
#include "platform/win32/testing/temp_root.h"

namespace vcde::zmi {
namespace {

constexpr char kOwner[] = "__NS____";
constexpr char kDbNames[] = "C:\\KORDB\\dbnames\\dbnames.cfg";
constexpr char kOdbc[] = "SOFTWARE\\ODBC\\ODBC.INI\\";
constexpr char kOdbcFile[] = "SOFTWARE\\ODBC\\ODBC.INI";

// A cursor of this process on one file, through vcdeID.
class Cursor {
 public:
  // `data` holds only the bytes the call reported, cut to the buffer's size.
  struct Answer {
    uint16_t status;
    std::vector<uint8_t> data;
  };
  // One vcdeID call with this cursor's position block. `data` is both input and output: it is
  // resized to bufferSize first, so shorter input is padded with zeros and longer input is cut.
  // keyText must fit the 255-byte key buffer.
  Answer call(uint32_t op, int32_t key, std::vector<uint8_t> data, uint32_t bufferSize, const std::string& keyText) {
    std::vector<uint8_t> keyBuffer(255, 0);
    std::memcpy(keyBuffer.data(), keyText.data(), keyText.size());
    uint32_t keyLength = uint32_t(keyText.size() + 1);
    uint32_t dataLength = uint32_t(data.size());
    // At least one byte, so that data.data() points at real storage even when the operation
    // carries no data.
    data.resize(std::max<size_t>(bufferSize, 1));
    uint16_t status = vcdeID(op, position_.data(), data.data(), &dataLength, bufferSize, keyBuffer.data(), &keyLength,
                             255, key, client_.data());
    data.resize(std::min<size_t>(dataLength, data.size()));
    return {status, data};
  }
  // Operation 0 takes the path as the key and the owner name, with its terminator, as the data; an
  // empty owner therefore sends a single zero byte.
  uint16_t open(const std::string& path, const std::string& owner) {
    std::vector<uint8_t> name(owner.begin(), owner.end());
    name.push_back(0);
    return call(0, 0, name, uint32_t(name.size()), path).status;
  }
  uint16_t close() { return call(1, 0, {}, 0, "").status; }

 private:
  // The position block belongs to one open file and is carried from call to call, so each file
  // opened at the same time needs its own Cursor.
  std::array<uint8_t, 128> position_{};
  std::array<uint8_t, 32> client_{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x5A};
};

// The caller must make sure that at + length stays within `bytes`.
std::string text(const std::vector<uint8_t>& bytes, size_t at, size_t length) {
  return std::string(bytes.begin() + at, bytes.begin() + at + length);
}

// Gives each test its own root folder and engine process. The library under test keeps its state
// for the whole test process, so TearDown has to reset it: a connection or snapshot kept from one
// test would otherwise meet the next test's engine.
class ZmiDatabasesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(engine_.start()) << engine_.log(); }
  void TearDown() override { VlStop(0); }

  // Runs a vcdectl-style command and returns its status. A missing answer fails the test here, so
  // a caller that expects a non-zero status sees a refusal and not a dead engine.
  uint16_t control(const std::vector<std::string>& arguments) {
    const uint16_t status = engine_.control(arguments);
    EXPECT_NE(status, testing::EngineProcess::kNoAnswer) << "the engine answers the control command";
    return status;
  }

  std::string dictionaryOf(int32_t handle, const char* name) {
    // A dictionary has at most 255 bytes, so 256 with the terminator, and 300 is enough.
    char buffer[300] = {};
    uint32_t size = sizeof buffer;
    EXPECT_EQ(VlGetDbDictionaryPath(handle, name, &size, buffer), kSuccess) << name;
    return buffer;
  }

  // Takes a new snapshot, reads it completely and frees it, so the result shows the names at the
  // time of the call. A test that wants to read names by index afterwards must take its own
  // snapshot.
  std::vector<std::string> databaseNames(int32_t handle) {
    uint32_t count = 0;
    EXPECT_EQ(VlGetDbNamesData(handle, &count), kSuccess);
    std::vector<std::string> names;
    // Indexes run from 1 to count inclusive, unlike those of VlGetOpenFileName, which start at 0.
    for (uint32_t i = 1; i <= count; ++i) {
      char buffer[32] = {};
      uint32_t size = sizeof buffer;
      EXPECT_EQ(VlGetDbName(handle, i, &size, buffer), kSuccess);
      // The stored key is padded with blanks to 20 bytes; this proves that the reported size
      // counts the trimmed name and its terminator.
      EXPECT_EQ(size, std::strlen(buffer) + 1);
      names.emplace_back(buffer);
    }
    EXPECT_EQ(VlFreeDbNamesData(handle), kSuccess);
    return names;
  }

  std::string dataSourceList(int32_t handle, char16_t filter) {
    char buffer[1000] = {};
    uint32_t size = sizeof buffer;
    EXPECT_EQ(VlListDSNs(handle, &size, buffer, filter), kSuccess);
    return buffer;
  }

  // root_ must stay before engine_: members are built in order and destroyed in reverse, and the
  // engine is built on the root.
  vqwin::testing::TempRoot root_;
  testing::EngineProcess engine_{root_};
};

TEST_F(ZmiDatabasesTest, CreateMakesDbnamesCfgAsTheEngineKeepsIt) {
  // The name is given in lower case and with a flag bit that has no meaning, so the record below
  // shows both the upper-casing and the dropped bit.
  ASSERT_EQ(VlCreateDatabase(-1, "demo", "C:\\DB1", "C:\\DB1;D:\\X", 4), kSuccess);

  Cursor query;
  // The buffer goes in filled with 0xFF, so bytes that the engine did not write would not pass for
  // a name. The name comes back scrambled and is restored in place.
  Cursor::Answer owner = query.call(14, -126, std::vector<uint8_t>(10, 0xFF), 10, kDbNames);
  ASSERT_EQ(owner.status, 0);
  unscrambleOwnerName(owner.data.data());
  EXPECT_EQ(text(owner.data, 0, 8), kOwner);

  Cursor file;
  ASSERT_EQ(file.open(kDbNames, kOwner), 0);
  Cursor::Answer stat = file.call(15, 0, {}, 1000, "");
  ASSERT_EQ(stat.status, 0);
  // Two-byte numbers are little-endian: 799 is 0x031F, stored as 0x1F, 0x03. The length is the sum
  // of the record's parts: 32 bytes up to the dictionary, 255 for it and 512 for the data
  // directories.
  EXPECT_EQ(stat.data[0] | stat.data[1] << 8, 799);
  EXPECT_EQ(stat.data[2] | stat.data[3] << 8, 4096);
  EXPECT_EQ(stat.data[4], 1) << "one key";
  EXPECT_EQ(stat.data[6], 1) << "one record";
  // The first key segment's description starts at byte 16 of the reply, after the file's own part.
  const uint8_t* segment = stat.data.data() + 16;
  EXPECT_EQ(segment[0] | segment[1] << 8, 1) << "position";
  EXPECT_EQ(segment[2] | segment[3] << 8, 20) << "length";
  EXPECT_EQ(segment[4] | segment[5] << 8, 0x0102) << "flags";
  EXPECT_EQ(segment[10], 0) << "type";

  // The key is compared at its full 20 bytes, so the four letters need their 16 blanks; the bare
  // name would be a different key.
  Cursor::Answer record = file.call(5, 0, {}, 799, "DEMO                ");
  ASSERT_EQ(record.status, 0);
  ASSERT_EQ(record.data.size(), 799u);
  // Starting from zeros makes the comparison cover the unused bytes too. The dictionary starts at
  // byte 32 and the data directories at 32 + 255 = 287.
  std::vector<uint8_t> expected(799, 0);
  std::memcpy(expected.data(), "DEMO                ", 20);
  std::memcpy(expected.data() + 32, "C:\\DB1", 6);
  std::memcpy(expected.data() + 287, "C:\\DB1;D:\\X", 11);
  EXPECT_EQ(record.data, expected) << "flag 4 is ignored: bytes 22 and 23 stay zero";
  EXPECT_EQ(file.close(), 0);

  // A second cursor opened without the owner name shows what a program other than the engine may
  // do with the file.
  Cursor stranger;
  EXPECT_EQ(stranger.open(kDbNames, ""), 0) << "access mode 1: opens without the name may read";
  EXPECT_EQ(stranger.call(3, 0, expected, 799, "").status, 46) << "but not write";
  stranger.close();
}

TEST_F(ZmiDatabasesTest, TheDatabaseRoadFromCreateToDrop) {
  ASSERT_EQ(VlCreateDatabase(-1, "demo", "C:\\DB1", "C:\\DB1;D:\\X", 4), kSuccess);
  // Names are upper-cased before they are stored, so "Demo" meets the existing DEMO.
  EXPECT_EQ(VlCreateDatabase(-1, "Demo", "C:\\OTHER", "", 0), kDuplicateName);
  EXPECT_EQ(dictionaryOf(-1, "demo"), "C:\\DB1");
  char buffer[300];
  uint32_t size = sizeof buffer;
  ASSERT_EQ(VlGetDbDataPath(-1, "DEMO", &size, buffer), kSuccess);
  EXPECT_STREQ(buffer, "C:\\DB1;D:\\X");
  // The text has 6 + 1 + 4 = 11 bytes, and the terminator makes 12.
  EXPECT_EQ(size, 12u);
  for (uint32_t setting : {124u, 125u}) {
    // The size is in-out: after the previous call it holds a text's length, so it has to be set
    // back to the capacity before each call.
    size = sizeof buffer;
    ASSERT_EQ(VlGetStringValue(-1, setting, 2, &size, buffer), kSuccess);
    EXPECT_STREQ(buffer, "C:\\KORDB\\dbnames");
  }
  EXPECT_EQ(databaseNames(-1), std::vector<std::string>{"DEMO"});

  // One call changes the name, both paths and both flag bits; the checks below read each of them
  // back under the new name, and the old one must be gone.
  ASSERT_EQ(VlModifyDatabase(-1, "demo", "renamed", "C:\\DB2", "C:\\DB2", 3), kSuccess);
  EXPECT_EQ(VlCheckDbInfo(-1, "demo", 0), kNotExist);
  EXPECT_EQ(VlCheckDbInfo(-1, "RENAMED", 0), kSuccess);
  uint32_t flags = 0;
  ASSERT_EQ(VlGetDbFlags(-1, "renamed", &flags), kSuccess);
  EXPECT_EQ(flags, 3u);
  EXPECT_EQ(dictionaryOf(-1, "renamed"), "C:\\DB2");
  // Starts at 7 so that the 0 below proves the call wrote the value.
  uint16_t value = 7;
  size = sizeof buffer;
  ASSERT_EQ(VlGetDbServerName(-1, "renamed", &size, buffer, &value), kSuccess);
  EXPECT_EQ(value, 0);
  char server[300];
  uint32_t serverSize = sizeof server;
  ASSERT_EQ(VlGetServerName(-1, &serverSize, server), kSuccess);
  EXPECT_STREQ(buffer, server) << "this computer's name";
  EXPECT_GT(serverSize, 1u);

  ASSERT_EQ(VlCreateDatabase(-1, "ALPHA", "C:\\A", "", 0), kSuccess);
  // ALPHA was created last but comes first: the names are listed in key order, not in order of
  // creation.
  EXPECT_EQ(databaseNames(-1), (std::vector<std::string>{"ALPHA", "RENAMED"}));
  // The target name belongs to another database, so the rename is refused as a whole.
  EXPECT_EQ(VlModifyDatabase(-1, "alpha", "renamed", "C:\\A", "", 0), kDuplicateName);
  EXPECT_EQ(dictionaryOf(-1, "alpha"), "C:\\A") << "a refused rename changes nothing";

  ASSERT_EQ(VlDropDatabase(-1, "renamed", 0), kSuccess);
  // The second drop finds nothing: a drop is not silently repeatable.
  EXPECT_EQ(VlDropDatabase(-1, "renamed", 0), kNotExist);
  EXPECT_EQ(VlCheckDbInfo(-1, "renamed", 0), kNotExist);
  EXPECT_EQ(databaseNames(-1), std::vector<std::string>{"ALPHA"});
}

// Follows a location from the database name to a file: "demo" is looked up without regard to case,
// its dictionary C:\DB1 is taken as the folder, and t.dat opens there. The open-file names prove
// which path the engine really used.
TEST_F(ZmiDatabasesTest, ALocationNamingTheDatabaseOpensInItsDictionary) {
  ASSERT_EQ(VlCreateDatabase(-1, "DEMO", "C:\\DB1", "C:\\DB1", 0), kSuccess);
  // The database entry alone does not provide the folder on disk, and the data file below is
  // created in it.
  ASSERT_TRUE(std::filesystem::create_directory(root_.drive_c() + "/DB1"));
  std::vector<uint8_t> spec(473, 0);
  spec[0] = 16;       // record length 16
  // The page size is little-endian in bytes 2 and 3: 0x00, 0x10 is 0x1000, or 4096.
  spec[3] = 0x10;     // page 4096
  Cursor maker;
  ASSERT_EQ(maker.call(14, -1, spec, uint32_t(spec.size()), "C:\\DB1\\t.dat").status, 0);
  Cursor file;
  ASSERT_EQ(file.open("tvrn:///demo?file=t.dat", ""), 0);
  uint32_t count = 0;
  ASSERT_EQ(VlGetOpenFilesData(-1, &count), kSuccess);
  std::vector<std::string> names;
  for (uint32_t i = 0; i < count; ++i) {
    char name[100];
    uint32_t size = sizeof name;
    ASSERT_EQ(VlGetOpenFileName(-1, i, &size, name), kSuccess);
    names.emplace_back(name);
  }
  // Sorted so that the check does not depend on the order of the engine's cursors.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"C:\\DB1\\t.dat", "C:\\KORDB\\dbnames\\dbnames.cfg"}))
      << "the engine keeps its database names open";
  file.close();
  Cursor unknown;
  // A name that is not among the databases fails the open itself, with status 12.
  EXPECT_EQ(unknown.open("tvrn:///OTHER?file=t.dat", ""), 12);
}

TEST_F(ZmiDatabasesTest, TheDirectoryAndOwnerNameFollowTheRegistry) {
  // The engine is already running when these values are written, and they still take effect
  // because the database names file is first needed by the create below. Keep all three writes
  // ahead of that create.
  ASSERT_TRUE(writeRegistryText("Software\\Velqor Software\\Products\\Velqor.SQL NT Server\\InstallInfo",
                                "VersionLevel", "11.12"));
  ASSERT_TRUE(writeRegistryText("Software\\Velqor Software\\Database Names\\Version 11\\Settings",
                                "DBNamesDirectory", "C:\\NAMES\\"));
  ASSERT_TRUE(writeRegistryText("Software\\Velqor Software\\Database Names\\Settings", "SystemOwnerName", "OWNER1"));
  ASSERT_EQ(VlCreateDatabase(-1, "demo", "C:\\DB1", "", 0), kSuccess);
  // The test does not make the NAMES folder itself; the create does it along with the file.
  EXPECT_TRUE(std::filesystem::exists(root_.drive_c() + "/NAMES/dbnames.cfg"));
  char buffer[300];
  uint32_t size = sizeof buffer;
  ASSERT_EQ(VlGetStringValue(-1, 124, 2, &size, buffer), kSuccess);
  // The registry text ends in a backslash, and the reported folder does not.
  EXPECT_STREQ(buffer, "C:\\NAMES");
  Cursor file;
  // Opening with OWNER1 instead of the default name shows that the value was used for the new
  // file.
  EXPECT_EQ(file.open("C:\\NAMES\\dbnames.cfg", "OWNER1"), 0);
  EXPECT_EQ(file.call(5, 0, {}, 799, "DEMO                ").status, 0);
  file.close();
}

TEST_F(ZmiDatabasesTest, StatusesOfTheDatabaseEntries) {
  ASSERT_EQ(VlCreateDatabase(-1, "DEMO", "C:\\DB1", "C:\\DB1", 0), kSuccess);
  // Each limit is tried at its last accepted length and one byte above: 20 and 21, 255 and 256,
  // 511 and 512.
  const std::string name20(20, 'N'), name21(21, 'N');
  const std::string dictionary255(255, 'd'), dictionary256(256, 'd');
  const std::string data511(511, 'x'), data512(512, 'x');
  char buffer[8];
  uint32_t size = 0, count = 0, flags = 0;
  uint16_t value = 0;
  // The calls run while the array is being filled, and a braced list is evaluated from left to
  // right, so the order of the rows matters. Rows such as "needed size" read what the call just
  // before them left in `size`, and "index past the end" needs the count from "snapshot". The
  // comma expressions set the capacity before their call. For example, C:\DB1 has 6 bytes, so
  // capacity 3 is refused with 7 and capacity 7 succeeds.
  struct Row {
    const char* what;
    uint16_t status;
    uint16_t expected;
  } rows[] = {
      {"20-byte name", VlCreateDatabase(-1, name20.c_str(), "C:\\D", "", 0), kSuccess},
      {"21-byte name", VlCreateDatabase(-1, name21.c_str(), "C:\\D", "", 0), kInvalidName},
      {"empty name", VlCreateDatabase(-1, "", "C:\\D", "", 0), kInvalidName},
      {"blank name", VlCreateDatabase(-1, "   ", "C:\\D", "", 0), kInvalidName},
      {"not UTF-8", VlCreateDatabase(-1, "BAD\xFF", "C:\\D", "", 0), kInvalidName},
      {"255-byte dictionary", VlCreateDatabase(-1, "D255", dictionary255.c_str(), "", 0), kSuccess},
      {"256-byte dictionary", VlCreateDatabase(-1, "D256", dictionary256.c_str(), "", 0), kInvalidName},
      {"511-byte data", VlCreateDatabase(-1, "X511", "C:\\D", data511.c_str(), 0), kSuccess},
      {"512-byte data", VlCreateDatabase(-1, "X512", "C:\\D", data512.c_str(), 0), kInvalidName},
      {"null name", VlCreateDatabase(-1, nullptr, "C:\\D", "", 0), kNullPointer},
      {"null data", VlCreateDatabase(-1, "N", "C:\\D", nullptr, 0), kNullPointer},
      {"handle never given", VlCreateDatabase(4711, "N", "C:\\D", "", 0), kFail},
      {"drop missing", VlDropDatabase(-1, "NONE", 0), kNotExist},
      {"drop bad name", VlDropDatabase(-1, name21.c_str(), 0), kInvalidName},
      {"modify missing", VlModifyDatabase(-1, "NONE", "NONE", "C:\\D", "", 0), kNotExist},
      {"modify to a bad name", VlModifyDatabase(-1, "DEMO", "", "C:\\D", "", 0), kInvalidName},
      {"check missing", VlCheckDbInfo(-1, "NONE", 0), kNotExist},
      {"flags null", VlGetDbFlags(-1, "DEMO", nullptr), kNullPointer},
      {"flags missing", VlGetDbFlags(-1, "NONE", &flags), kNotExist},
      {"short dictionary buffer", (size = 3, VlGetDbDictionaryPath(-1, "DEMO", &size, buffer)), kBufferTooSmall},
      {"needed size", uint16_t(size), 7},
      {"exact dictionary buffer", (size = 7, VlGetDbDictionaryPath(-1, "DEMO", &size, buffer)), kSuccess},
      {"size null", VlGetDbDataPath(-1, "DEMO", nullptr, buffer), kNullPointer},
      {"server name value null", VlGetDbServerName(-1, "DEMO", &size, buffer, nullptr), kNullPointer},
      {"server name of a missing database", (size = 8, VlGetDbServerName(-1, "NONE", &size, buffer, &value)),
       kNotExist},
      {"name without snapshot", (size = 8, VlGetDbName(-1, 1, &size, buffer)), kInvalidSequence},
      {"snapshot", VlGetDbNamesData(-1, &count), kSuccess},
      {"index 0", VlGetDbName(-1, 0, &size, buffer), kOutOfRange},
      {"index past the end", VlGetDbName(-1, count + 1, &size, buffer), kOutOfRange},
      {"index 1 in 8 bytes", (size = 8, VlGetDbName(-1, 1, &size, buffer)), kSuccess},
      {"string value of another type", (size = 8, VlGetStringValue(-1, 124, 1, &size, buffer)), kInvalidDataType},
      {"another setting", (size = 8, VlGetStringValue(-1, 7, 2, &size, buffer)), kInvalidSelection},
      {"short string value", (size = 8, VlGetStringValue(-1, 124, 2, &size, buffer)), kBufferTooSmall},
      {"its size", uint16_t(size), 17},
  };
  // Checked only after every call has run, so a failing row does not stop the later ones.
  for (const Row& row : rows) EXPECT_EQ(row.status, row.expected) << row.what;
  // The last call that filled the buffer was the one for index 1; the failing calls after it left
  // the text alone. D255 sorts before DEMO because '2' is less than 'E'.
  EXPECT_STREQ(buffer, "D255") << "names in key order, and the refused creates made none";
  // The 20-byte name fills its key without a blank and still comes back whole.
  EXPECT_EQ(databaseNames(-1), (std::vector<std::string>{"D255", "DEMO", name20, "X511"}));
}

TEST_F(ZmiDatabasesTest, ADamagedRecordFailsTheCallsThatMeetIt) {
  ASSERT_EQ(VlCreateDatabase(-1, "DEMO", "C:\\DB1", "", 0), kSuccess);
  Cursor file;
  // Opened with the owner name, since an open without it may only read.
  ASSERT_EQ(file.open(kDbNames, kOwner), 0);
  std::vector<uint8_t> damaged(799, 'x');  // no terminator in the data directories
  std::memcpy(damaged.data(), "BROKEN              ", 20);
  // Operation 2 inserts the record directly, past the checks that the management calls make.
  ASSERT_EQ(file.call(2, 0, damaged, 799, "").status, 0);
  file.close();
  uint32_t count = 0;
  // One unreadable record fails the whole listing instead of being left out, so a caller never
  // takes a partial list for a complete one.
  EXPECT_EQ(VlGetDbNamesData(-1, &count), kFail);
  EXPECT_EQ(VlCheckDbInfo(-1, "BROKEN", 0), kFail);
  EXPECT_EQ(VlCheckDbInfo(-1, "DEMO", 0), kSuccess) << "the other records still serve";
  // The drop needs only the key and does not read the damaged paths, which gives a way to repair
  // the list.
  EXPECT_EQ(VlDropDatabase(-1, "BROKEN", 0), kSuccess) << "and the damaged one can go";
  EXPECT_EQ(databaseNames(-1), std::vector<std::string>{"DEMO"});
}

TEST_F(ZmiDatabasesTest, DataSourcesAreTheRegistrysKeys) {
  // Mode 1 is chosen because its registry text, "-1", differs from the number passed in.
  ASSERT_EQ(VlCreateDSN(-1, "Orders", "The orders", "DEMO", 1), kSuccess);
  std::string key = std::string(kOdbc) + "Orders";
  EXPECT_EQ(readRegistryText(key, "Driver"), "Velqor ODBC Engine Interface");
  EXPECT_EQ(readRegistryText(key, "DBQ"), "DEMO");
  EXPECT_EQ(readRegistryText(key, "Description"), "The orders");
  EXPECT_EQ(readRegistryText(key, "OpenMode"), "-1");
  EXPECT_EQ(registryValueNames(key), (std::vector<std::string>{"Driver", "DBQ", "Description", "OpenMode"}))
      << "exactly those values";

  // Indexed by the API's open mode: 0, 1, 2 and 3 are stored as "0", "-1", "1" and "-4". The loop
  // writes each one and reads it back, which checks the mapping both ways.
  const char* registryModes[] = {"0", "-1", "1", "-4"};
  for (int32_t mode = 0; mode < 4; ++mode) {
    // The key was created as "Orders"; the modify and the read use other cases and must reach the
    // same key.
    ASSERT_EQ(VlModifyDSN(-1, "orders", "d", "DEMO", mode), kSuccess);
    EXPECT_EQ(readRegistryText(key, "OpenMode"), registryModes[mode]);
    char description[8], database[8];
    uint32_t descriptionSize = sizeof description, databaseSize = sizeof database;
    // A value that is no mode, so a call that left it alone would fail the comparison.
    int32_t read = -9;
    ASSERT_EQ(VlGetDSNEx(-1, "ORDERS", &descriptionSize, description, &databaseSize, database, &read), kSuccess);
    EXPECT_EQ(read, mode);
    EXPECT_STREQ(database, "DEMO");
    EXPECT_EQ(databaseSize, 5u);
  }

  ASSERT_EQ(VlCreateDSN(-1, "Billing", "", "DEMO", 0), kSuccess);
  // A ServerName value is what takes Billing out of the engine-only list below, while it stays in
  // the full one.
  ASSERT_TRUE(writeRegistryText(std::string(kOdbc) + "Billing", "ServerName", "SRV1:1583"));
  // unixODBC's own section, and a section without a driver, are no data sources.
  ASSERT_TRUE(writeRegistryText(std::string(kOdbc) + "ODBC", "Driver", "x"));
  ASSERT_TRUE(writeRegistryText(std::string(kOdbc) + "Loose", "DBQ", "DEMO"));
  // Too small on purpose: "Billing;Orders" has 7 + 1 + 6 = 14 bytes, so the answer must ask for
  // 15.
  uint32_t size = 2;
  char tiny[2];
  ASSERT_EQ(VlListDSNs(-1, &size, tiny, u'\0'), kBufferTooSmall);
  EXPECT_EQ(size, std::string("Billing;Orders").size() + 1);
  EXPECT_EQ(dataSourceList(-1, u'\0'), "Billing;Orders") << "in the registry's order";
  EXPECT_EQ(dataSourceList(-1, u'\1'), "Orders") << "engine data sources only";
  uint32_t count = 0;
  ASSERT_EQ(VlCountDSNs(-1, &count, u'\0'), kSuccess);
  // Only Billing and Orders count; the two sections written by hand are left out here as in the
  // list.
  EXPECT_EQ(count, 2u);

  // No open mode maps to "5".
  ASSERT_TRUE(writeRegistryText(key, "OpenMode", "5"));
  char description[32], database[32];
  uint32_t descriptionSize = sizeof description, databaseSize = sizeof database;
  int32_t mode = -9;
  EXPECT_EQ(VlGetDSNEx(-1, "Orders", &descriptionSize, description, &databaseSize, database, &mode), kInvalidOpenMode);
  EXPECT_STREQ(database, "DEMO") << "the rest is filled in";
  descriptionSize = databaseSize = sizeof database;
  // The same data source reads without an error here, because this call does not report the mode.
  EXPECT_EQ(VlGetDSN(-1, "Orders", &descriptionSize, description, &databaseSize, database), kSuccess);

  ASSERT_EQ(VlDeleteDSN(-1, "orders"), kSuccess);
  EXPECT_FALSE(registryKeyExists(key));
}

TEST_F(ZmiDatabasesTest, StatusesOfTheDataSourceEntries) {
  ASSERT_EQ(VlCreateDSN(-1, "DS", "", "DEMO", 0), kSuccess);
  // Four bytes are one too few for "DEMO" and its terminator, but enough for the empty
  // description.
  char a[4], b[4];
  uint32_t sa = sizeof a, sb = sizeof b;
  int32_t mode = 0;
  // As in the database table, the rows run in order and some depend on the one before. After the
  // short database buffer, both sizes must have been set: 5 for "DEMO" and 1 for the empty
  // description, so one failed call tells a caller both capacities.
  struct Row {
    const char* what;
    uint16_t status;
    uint16_t expected;
  } rows[] = {
      {"duplicate", VlCreateDSN(-1, "ds", "", "DEMO", 0), kDsnExists},
      {"semicolon", VlCreateDSN(-1, "A;B", "", "DEMO", 0), kInvalidName},
      {"backslash", VlCreateDSN(-1, "A\\B", "", "DEMO", 0), kInvalidName},
      {"empty", VlCreateDSN(-1, "", "", "DEMO", 0), kInvalidName},
      {"bracket", VlCreateDSN(-1, "A]B", "", "DEMO", 0), kInvalidName},
      {"blank at the end", VlCreateDSN(-1, "A ", "", "DEMO", 0), kInvalidName},
      {"first hash", VlCreateDSN(-1, "#A", "", "DEMO", 0), kInvalidName},
      {"mode 4", VlCreateDSN(-1, "M", "", "DEMO", 4), kInvalidOpenMode},
      {"mode -1", VlCreateDSN(-1, "M", "", "DEMO", -1), kInvalidOpenMode},
      {"modify mode 4", VlModifyDSN(-1, "DS", "", "DEMO", 4), kInvalidOpenMode},
      {"modify missing", VlModifyDSN(-1, "NONE", "", "DEMO", 0), kDsnMissing},
      {"delete missing", VlDeleteDSN(-1, "NONE"), kDsnMissing},
      {"get missing", VlGetDSNEx(-1, "NONE", &sa, a, &sb, b, &mode), kDsnMissing},
      {"null mode", VlGetDSNEx(-1, "DS", &sa, a, &sb, b, nullptr), kNullPointer},
      {"short database buffer", (sb = 2, VlGetDSN(-1, "DS", &sa, a, &sb, b)), kBufferTooSmall},
      {"its size", uint16_t(sb), 5},
      {"description size too", uint16_t(sa), 1},
      {"null description", VlCreateDSN(-1, "N", nullptr, "DEMO", 0), kNullPointer},
      {"count null", VlCountDSNs(-1, nullptr, u'\0'), kNullPointer},
      {"handle never given", VlDeleteDSN(99, "DS"), kFail},
  };
  for (const Row& row : rows) EXPECT_EQ(row.status, row.expected) << row.what;
  // Only the data source made at the start is left, so none of the refused names was stored in
  // part.
  EXPECT_EQ(dataSourceList(-1, u'\0'), "DS") << "a refused call changes no store";
}

// Follows a simulated server from its registration to its removal, and checks that its databases
// and data sources stay apart from those of this computer.
TEST_F(ZmiDatabasesTest, SimulatedServersKeepTheirOwnStores) {
  ASSERT_EQ(control({"zmi-server", "add", "SRV1", "--user", "admin", "--password", "s3cret", "--platform", "7"}), 0);
  int32_t handle = 0;
  // A known server with a wrong password answers 7011, while an unknown server answers 7004, so a
  // caller can tell the two apart.
  EXPECT_EQ(VlConnectServer("SRV1", "admin", "wrong", &handle), kAccessRight);
  EXPECT_EQ(VlConnectServer("SRV9", "admin", "s3cret", &handle), kFail) << "no such server";
  ASSERT_EQ(VlConnectServer("srv1", "admin", "s3cret", &handle), kSuccess);
  // Positive, so it cannot be mistaken for -1, this computer's engine.
  EXPECT_GT(handle, 0);

  ASSERT_EQ(VlCreateDatabase(handle, "remote", "C:\\R", "", 0), kSuccess);
  ASSERT_EQ(VlCreateDSN(handle, "RemoteDS", "", "REMOTE", 3), kSuccess);
  EXPECT_EQ(databaseNames(handle), std::vector<std::string>{"REMOTE"});
  EXPECT_EQ(dataSourceList(handle, u'\1'), "RemoteDS");
  EXPECT_EQ(VlCheckDbInfo(-1, "REMOTE", 0), kNotExist) << "this computer does not see it";
  EXPECT_FALSE(registryKeyExists(std::string(kOdbc) + "RemoteDS"));
  EXPECT_TRUE(registrySubkeyNames(kOdbcFile).empty()) << "the registry stays untouched";

  uint8_t type = 0;
  // `reserved` starts at 9 so that the expected 0 must have been written by the call.
  uint32_t major = 0, minor = 0, reserved = 9, platform = 0;
  ASSERT_EQ(VlGetEngineInformation(handle, &type, &major, &minor, &reserved, &platform), kSuccess);
  // The 7 is the platform code given when the server was added; the other four are the fixed
  // answers.
  EXPECT_EQ((std::array<uint32_t, 5>{type, major, minor, reserved, platform}),
            (std::array<uint32_t, 5>{2, 11, 30, 0, 7}));
  char name[16];
  uint32_t size = sizeof name;
  ASSERT_EQ(VlGetServerName(handle, &size, name), kSuccess);
  // The name is reported as it was passed to VlConnectServer, not as SRV1, under which the server
  // was added.
  EXPECT_STREQ(name, "srv1");

  ASSERT_EQ(control({"zmi-server", "remove", "SRV1"}), 0);
  // Removing the server does not close the handle: calls through it fail, but it still has to be
  // disconnected, and that succeeds once.
  EXPECT_EQ(VlCheckDbInfo(handle, "REMOTE", 0), kFail) << "the server is gone";
  ASSERT_EQ(VlDisconnect(handle), kSuccess);
  EXPECT_EQ(VlDisconnect(handle), kInvalidHandle);
  EXPECT_EQ(VlCheckDbInfo(handle, "REMOTE", 0), kFail) << "a closed handle";
  // For the same closed handle, the database call above answers 7004 and the open-file call 7001.
  EXPECT_EQ(VlGetOpenFilesData(handle, &size), kInvalidHandle);
}

TEST_F(ZmiDatabasesTest, ThisComputerTakesAnyCredentialsAndReportsItsEngine) {
  int32_t handle = 0;
  ASSERT_EQ(VlConnectServer("LOCALHOST", "anyone", "anything", &handle), kSuccess);
  // Created through the new handle and found through -1: both reach one store.
  ASSERT_EQ(VlCreateDatabase(handle, "LOCAL", "C:\\L", "", 0), kSuccess);
  EXPECT_EQ(VlCheckDbInfo(-1, "LOCAL", 0), kSuccess) << "the same engine as -1";
  EXPECT_EQ(VlConnectServer(nullptr, "", "", &handle), kNullPointer);

  // These settings are changed while the engine runs, and the next information call must show
  // them.
  ASSERT_EQ(control({"set", "engine-type", "4"}), 0);
  ASSERT_EQ(control({"set", "platform-code", "6"}), 0);
  uint8_t type = 0;
  uint32_t major = 0, minor = 0, reserved = 9, platform = 0;
  ASSERT_EQ(VlGetEngineInformation(-1, &type, &major, &minor, &reserved, &platform), kSuccess);
  EXPECT_EQ((std::array<uint32_t, 5>{type, major, minor, reserved, platform}),
            (std::array<uint32_t, 5>{4, 11, 30, 0, 6}));
  EXPECT_EQ(VlGetEngineInformation(-1, &type, &major, nullptr, &reserved, &platform), kNullPointer);
  EXPECT_NE(control({"zmi-server", "add", "S", "--password", "p"}), 0) << "a password needs a user";
  EXPECT_NE(control({"set", "engine-type", "x"}), 0);
}

// Even the calls for this computer need the engine, since the stores live there; the library has
// no answer of its own and reports 7004.
TEST_F(ZmiDatabasesTest, AnUnreachableEngineFailsEveryEntry) {
  ASSERT_EQ(engine_.stop(), 0);
  uint32_t count = 0;
  int32_t handle = 0;
  EXPECT_EQ(VlCreateDatabase(-1, "DEMO", "C:\\D", "", 0), kFail);
  EXPECT_EQ(VlGetDbNamesData(-1, &count), kFail);
  EXPECT_EQ(VlCountDSNs(-1, &count, u'\0'), kFail);
  EXPECT_EQ(VlConnectServer("localhost", "", "", &handle), kFail);
}

// Loads the library the way a component package does, by file name and entry names, so a renamed
// or hidden entry fails here and not in a package. It needs no engine because no entry is called.
TEST(ZmiBindingTest, TheComponentPackagesNameFindsEveryEntry) {
  char self[4096] = {};
  // readlink does not terminate its result; the zeroed array and the byte held back do.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  std::string folder = std::filesystem::path(self).parent_path();
  // RTLD_NOW resolves the library's functions at load time, so an unresolved one fails here;
  // RTLD_LOCAL keeps its names out of later global look-ups.
  void* library = dlopen((folder + "/libw3zmiv78.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const char* entry :
       {"VlConnectServer", "VlDisconnect", "VlGetServerName", "VlStart", "VlStop", "VlGetDbNamesData",
        "VlFreeDbNamesData", "VlGetDbName", "VlCreateDatabase", "VlDropDatabase", "VlModifyDatabase", "VlCheckDbInfo",
        "VlGetDbServerName", "VlGetDbFlags", "VlGetDbDictionaryPath", "VlGetDbDataPath", "VlGetDSN", "VlCountDSNs",
        "VlListDSNs", "VlCreateDSN", "VlDeleteDSN", "VlGetDSNEx", "VlModifyDSN", "VlGetEngineInformation",
        "VlGetStringValue"}) {
    EXPECT_NE(dlsym(library, entry), nullptr) << entry;
  }
  // The mangled name of ZmiClient::instance(): the class behind the entries has to stay hidden, so
  // that no program can bind to it.
  EXPECT_EQ(dlsym(library, "_ZN4vcde3zmi9ZmiClient8instanceEv"), nullptr) << "nothing else is exported";
}

}  // namespace
}  // namespace vcde::zmi
