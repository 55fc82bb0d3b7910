// The base dictionary, later dictionary files, owners and faults against the engine
// stand-in, read back raw through bare engine requests; every test runs under the
// default version profile and under URI naming.
#include "recmgr/dict/base_dictionary.h"

#include "platform/vcde/owner_name_scramble.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "recmgr/dict/dictionary_file_create.h"
#include "recmgr/dict/system_collection.h"
#include "recmgr/dict/table_info.h"
#include "recmgr/dict/testing/dictionary_fixture.h"
#include "recmgr/status_codes.h"
#include "recmgr/testing/registry_values.h"
#include "recmgr/tvrn_file.h"

namespace {

using recmgr::testing::DictionaryFixture;
using recmgr::testing::Row;
using recmgr::testing::VersionProfile;

// Typed tests are chosen by type, so each profile is wrapped in a struct that carries a reference
// to it.
struct DefaultVersion {
  static constexpr const VersionProfile& kProfile = recmgr::testing::kDefaultProfile;
};
struct UriVersion {
  static constexpr const VersionProfile& kProfile = recmgr::testing::kUriProfile;
};

// The base class runs every test once for each profile. Because it depends on the template
// argument, the tests have to reach inherited members through this->.
template <class Version>
class BaseDictionaryTest : public DictionaryFixture {
 protected:
  BaseDictionaryTest() : DictionaryFixture(Version::kProfile) {}

  // attrib.ddf made and registered through a collection of its own.
  int32_t createAttrib() {
    // Only the list is local. The file goes into the database's own slot, where later calls find
    // it. The collection is given the address of the local list, so it is released before the
    // function returns.
    RecmgrArray* list = nullptr;
    auto* attrib = new CSystem(kRecmgrKindAttributes, database_, &list, &database_->fileSlot(DictionaryFile::Attrib));
    const int32_t status = RecmgrCreateDictionaryFile(*attrib, RecmgrDictionaryDefinition(DictionaryFile::Attrib));
    attrib->Release();
    return status;
  }
  size_t tableEntries() { return size_t(RecmgrArrayCount(database_->listSlot(DatabaseList::Tables))); }
  // The rows of a file whose 16-bit word at `at` is `value`.
  size_t rowsWithWord(const std::string& file, size_t at, uint16_t value) {
    size_t n = 0;
    for (const Row& r : rows(file)) n += word(r, at) == value;
    return n;
  }
  // Reads the counter that is stored in the X$File row itself, not the one the database object
  // keeps in memory. When that row is missing the answer is 0xFFFF, which no test expects, so the
  // comparison fails.
  uint16_t catalogueCounter() {
    // Names are stored padded with blanks to 20 characters, so the literal has to carry its 14
    // blanks.
    for (const Row& r : rows("file.ddf"))
      if (text(r, 2, 20) == "X$File              ") return word(r, 95);
    return 0xFFFF;
  }
};

using Versions = ::testing::Types<DefaultVersion, UriVersion>;
TYPED_TEST_SUITE(BaseDictionaryTest, Versions);

// The stored form of the owner name that applies when neither a security marker nor a setting
// names another. It is compared whole, nine bytes, like the scrambled names further down.
const Row kScrambledDefaultOwner = {0x7C, 0xFA, 0xFA, 0x9A, 0x72, 0xA1, 0xA0, 0xAF, 0xAF};

struct Segment {
  uint16_t position, length, flags;
  uint8_t type;
};

// Checks the statistics of a file: a 16-byte head, then 16 bytes for each key segment, so segment
// 1 starts at byte 32. Only the listed segments are compared, and an empty list checks the head
// alone. The page size is fixed at 512, so a file whose pages have grown has to be checked by
// hand.
void expectStat(const Row& stat, uint16_t recordLength, uint8_t keys, const std::vector<Segment>& segments) {
  ASSERT_EQ(stat.size(), 473u);
  EXPECT_EQ(DictionaryFixture::word(stat, 0), recordLength);
  EXPECT_EQ(DictionaryFixture::word(stat, 2), 512);
  EXPECT_EQ(stat[4], keys);
  for (size_t i = 0; i < segments.size(); ++i) {
    SCOPED_TRACE("segment " + std::to_string(i));
    const size_t at = 16 + 16 * i;
    EXPECT_EQ(DictionaryFixture::word(stat, at), segments[i].position);
    EXPECT_EQ(DictionaryFixture::word(stat, at + 2), segments[i].length);
    EXPECT_EQ(DictionaryFixture::word(stat, at + 4), segments[i].flags);
    EXPECT_EQ(stat[at + 10], segments[i].type);
  }
}

TYPED_TEST(BaseDictionaryTest, TheBaseDictionaryDescribesItself) {
  this->withDatabase([&] {
    ASSERT_EQ(RecmgrCreateBaseDictionary(*this->database_), 0);

    // Key positions count from 1 while the field offsets in field.ddf count from 0. The name at
    // offset 2 is therefore position 3 here.
    expectStat(this->stat("file.ddf"), 97, 2, {{1, 2, 0x0100, 14}, {3, 20, 0x0502, 0}});
    const Row field = this->stat("field.ddf");
    expectStat(field, 32, 5, {});
    // Segment 7 starts at byte 16 + 16 * 7 = 128. Its position 30 is Xe$Dec, which lies at offset
    // 29, and it is the last segment of key 4 checked below.
    EXPECT_EQ(DictionaryFixture::word(field, 16 + 16 * 7), 30);
    // The engine reports 0x0100 on a segment sent without an extended type.
    EXPECT_EQ(DictionaryFixture::word(field, 16 + 16 * 7 + 4), 0x0103);
    expectStat(this->stat("index.ddf"), 10, 3, {});

    const std::vector<Row> files = this->rows("file.ddf");
    ASSERT_EQ(files.size(), 3u);
    const char* names[] = {"X$File", "X$Field", "X$Index"};
    const char* locations[] = {"file.ddf", "field.ddf", "index.ddf"};
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(names[i]);
      ASSERT_EQ(files[i].size(), 97u);
      EXPECT_EQ(DictionaryFixture::word(files[i], 0), i + 1);
      // Appending 20 blanks and cutting at 20 gives the padded form for a name of any length.
      EXPECT_EQ(DictionaryFixture::text(files[i], 2, 20), (names[i] + std::string(20, ' ')).substr(0, 20));
      EXPECT_EQ(DictionaryFixture::text(files[i], 22, 64), (locations[i] + std::string(64, ' ')).substr(0, 64));
      EXPECT_EQ(files[i][86], 0x10);
    }
    EXPECT_EQ(DictionaryFixture::word(files[0], 93), 3);
    EXPECT_EQ(DictionaryFixture::word(files[0], 95), 3);

    const std::vector<Row> fields = this->rows("field.ddf");
    ASSERT_EQ(fields.size(), 18u);
    struct FieldRow {
      uint16_t id, file;
      const char* name;
      uint8_t type;
      uint16_t offset, size;
      uint8_t decimals;
      uint16_t flags;
    };
    // One field from each file is checked in full. Field ids run on from 1 to 18 across the three
    // files, so the row of id 12 is fields[11].
    for (const FieldRow& f : {FieldRow{2, 1, "Xf$Name", 0, 2, 20, 0, 1}, FieldRow{12, 2, "Xe$Dec", 14, 29, 1, 0, 0},
                              FieldRow{18, 3, "Xi$Flags", 14, 8, 2, 0, 0}}) {
      SCOPED_TRACE(f.name);
      const Row& r = fields[f.id - 1];
      EXPECT_EQ(DictionaryFixture::word(r, 0), f.id);
      EXPECT_EQ(DictionaryFixture::word(r, 2), f.file);
      EXPECT_EQ(DictionaryFixture::text(r, 4, 20), (f.name + std::string(20, ' ')).substr(0, 20));
      EXPECT_EQ(r[24], f.type);
      EXPECT_EQ(DictionaryFixture::word(r, 25), f.offset);
      EXPECT_EQ(DictionaryFixture::word(r, 27), f.size);
      EXPECT_EQ(r[29], f.decimals);
      EXPECT_EQ(DictionaryFixture::word(r, 30), f.flags);
    }

    const std::vector<Row> indexes = this->rows("index.ddf");
    ASSERT_EQ(indexes.size(), 15u);
    // Key 4 of field.ddf is the example with several segments. Each entry holds the file id, field
    // id, key number, segment number and flags.
    std::vector<std::vector<uint16_t>> key4;
    for (const Row& r : indexes)
      if (DictionaryFixture::word(r, 0) == 2 && DictionaryFixture::word(r, 4) == 4)
        key4.push_back({DictionaryFixture::word(r, 0), DictionaryFixture::word(r, 2), DictionaryFixture::word(r, 4),
                        DictionaryFixture::word(r, 6), DictionaryFixture::word(r, 8)});
    // The bit 0x10 says that another segment of the same key follows, so it is set on the first
    // two segments and missing from the last: 0x0113, 0x0113, 0x0103.
    const std::vector<std::vector<uint16_t>> expected = {
        {2, 7, 4, 0, 0x0113}, {2, 10, 4, 1, 0x0113}, {2, 12, 4, 2, 0x0103}};
    EXPECT_EQ(key4, expected);

    for (const char* file : locations) EXPECT_EQ(this->ownerArea(file), kScrambledDefaultOwner) << file;
    // Registration must also give each file a table entry in memory, not just rows on disk.
    ASSERT_EQ(this->tableEntries(), 3u);
    for (const char* name : names) {
      auto* entry = static_cast<CTableInfo*>(RecmgrFindByName(this->database_->listSlot(DatabaseList::Tables), name));
      ASSERT_NE(entry, nullptr) << name;
      EXPECT_EQ(entry->tableFlags() & kTableFlagDictionary, kTableFlagDictionary);
    }
    // The counter in memory has to agree with the one read from the X$File row above.
    EXPECT_EQ(this->database_->catalogueCounter(), 3);
  });
}

TYPED_TEST(BaseDictionaryTest, ARegistrationAfterTheHighestIdTakesTheFirstFreeOne) {
  this->withDatabase([&] {
    ASSERT_EQ(RecmgrCreateBaseDictionary(*this->database_), 0);
    {
      // The row is inserted by a separate client, past the dictionary code, so nothing in memory
      // learns of it. The client closes its file before the registration starts.
      recmgr::testing::BareClient bare;
      ASSERT_EQ(bare.open("C:\\DB1\\file.ddf"), 0);
      Row row(97, ' ');
      row[0] = 0xFF;
      row[1] = 0xFF;
      std::memcpy(row.data() + 2, "TOP", 3);
      row[86] = 0x40;
      // The tail holds binary numbers, which the blank fill would turn into 0x2020 each.
      std::fill(row.begin() + 87, row.end(), 0);
      uint32_t length = 97;
      ASSERT_EQ(bare.callKey(recmgr::testing::kBareInsert, row.data(), &length, 97, Row{}, 0), 0);
      bare.close();
    }
    ASSERT_EQ(this->createAttrib(), 0);
    EXPECT_EQ(this->rowsWithWord("file.ddf", 0, 4), 1u) << "after 0xFFFF come 1, 2 and 3, all taken";
    // The id after 0xFFFF would wrap to 0, which must never be given out.
    EXPECT_EQ(this->rowsWithWord("file.ddf", 0, 0), 0u);
    EXPECT_EQ(this->rowsWithWord("field.ddf", 2, 4), 4u) << "the fields of X$Attrib";
  });
}

TYPED_TEST(BaseDictionaryTest, ALaterDictionaryFileRegistersOnceWithFreshIds) {
  this->withDatabase([&] {
    ASSERT_EQ(RecmgrCreateBaseDictionary(*this->database_), 0);
    ASSERT_EQ(this->createAttrib(), 0);

    const std::vector<Row> files = this->rows("file.ddf");
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(DictionaryFixture::word(files[3], 0), 4);
    EXPECT_EQ(DictionaryFixture::text(files[3], 2, 8), "X$Attrib");
    EXPECT_EQ(DictionaryFixture::text(files[3], 22, 11), "attrib.ddf ");
    EXPECT_EQ(files[3][86], 0x10);

    const std::vector<Row> fields = this->rows("field.ddf");
    ASSERT_EQ(fields.size(), 22u);
    // The fields follow each other without gaps: 0 + 2 = 2, 2 + 1 = 3, 3 + 2 = 5, and 5 + 2048
    // gives the 2053 bytes of the longest row.
    const struct {
      const char* name;
      uint8_t type;
      uint16_t offset, size;
    } attribFields[] = {{"Xa$Id", 14, 0, 2}, {"Xa$Type", 0, 2, 1}, {"Xa$ASize", 14, 3, 2}, {"Xa$Attrs", 12, 5, 2048}};
    for (size_t i = 0; i < 4; ++i) {
      // The new field ids go on from 18, so the first one is 19 and sits at index 18.
      const Row& r = fields[18 + i];
      SCOPED_TRACE(attribFields[i].name);
      EXPECT_EQ(DictionaryFixture::word(r, 0), 19 + i);
      EXPECT_EQ(DictionaryFixture::word(r, 2), 4);
      EXPECT_EQ(DictionaryFixture::text(r, 4, 20), (attribFields[i].name + std::string(20, ' ')).substr(0, 20));
      EXPECT_EQ(r[24], attribFields[i].type);
      EXPECT_EQ(DictionaryFixture::word(r, 25), attribFields[i].offset);
      EXPECT_EQ(DictionaryFixture::word(r, 27), attribFields[i].size);
    }
    std::vector<std::vector<uint16_t>> attribIndex;
    for (const Row& r : this->rows("index.ddf"))
      if (DictionaryFixture::word(r, 0) == 4)
        attribIndex.push_back({DictionaryFixture::word(r, 2), DictionaryFixture::word(r, 4),
                               DictionaryFixture::word(r, 6), DictionaryFixture::word(r, 8)});
    // Both entries belong to key 0: the column id and then the letter, which together identify an
    // attribute row. The first carries 0x10 because the second follows.
    const std::vector<std::vector<uint16_t>> expected = {{19, 0, 0, 0x0110}, {20, 0, 1, 0x0100}};
    EXPECT_EQ(attribIndex, expected);

    const Row stat = this->stat("attrib.ddf");
    // The fixed record is only the 5-byte head. The attribute data lies behind it with a varying
    // length, which is why rows of 270 and of 2053 bytes can share the file.
    expectStat(stat, 5, 1, {{1, 2, 0x0110, 14}, {3, 1, 0x0100, 0}});
    EXPECT_EQ(DictionaryFixture::word(stat, 10), 0x01);
    EXPECT_EQ(this->catalogueCounter(), 4);

    // A name that is already registered is refused, and the counts below show that the refusal
    // adds no row: 15 + 2 index rows and 18 + 4 fields stay as they were.
    EXPECT_EQ(RecmgrRegisterDictionaryFile(*this->database_, RecmgrDictionaryDefinition(DictionaryFile::Attrib)), -1303);
    EXPECT_EQ(this->rows("file.ddf").size(), 4u);
    EXPECT_EQ(this->rows("field.ddf").size(), 22u);
    EXPECT_EQ(this->rows("index.ddf").size(), 17u);
    EXPECT_EQ(this->tableEntries(), 4u);
  });
}

TYPED_TEST(BaseDictionaryTest, PageSizeGrowsWhileTheKeysDoNotFit) {
  this->withDatabase([&] {
    ASSERT_EQ(RecmgrCreateBaseDictionary(*this->database_), 0);
    ASSERT_EQ(this->control({"fault", "op", "14", "--key", "-1", "--path", "C:\\DB1\\*attrib.ddf", "26", "2"}), 0);
    ASSERT_EQ(this->createAttrib(), 0);
    EXPECT_EQ(DictionaryFixture::word(this->stat("attrib.ddf"), 2), 1536);
  });
}

TYPED_TEST(BaseDictionaryTest, EightRefusedPageSizesLeaveNothingBehind) {
  this->withDatabase([&] {
    ASSERT_EQ(RecmgrCreateBaseDictionary(*this->database_), 0);
    ASSERT_EQ(this->control({"fault", "op", "14", "--key", "-1", "--path", "C:\\DB1\\*attrib.ddf", "26", "8"}), 0);
    // After eight refusals, the last at 8 * 512 = 4096 bytes, the creation gives up. The engine's
    // status comes back less 4999, so 26 becomes -4973. Registration has not begun by then, so the
    // dictionary has no rows to undo.
    EXPECT_EQ(this->createAttrib(), -4973);
    EXPECT_FALSE(std::filesystem::exists(this->hostPath("C:\\DB1\\attrib.ddf")));
    EXPECT_EQ(this->rows("file.ddf").size(), 3u);
    EXPECT_EQ(this->tableEntries(), 3u);
  });
}

TYPED_TEST(BaseDictionaryTest, AFailedRowRollsTheRegistrationBack) {
  this->withDatabase([&] {
    ASSERT_EQ(RecmgrCreateBaseDictionary(*this->database_), 0);
    // One insert into index.ddf fails with status 2, reported as 2 - 4999 = -4997. A registration
    // spans three files, so the rows already written to the other two have to go as well, and the
    // counter and the table list must not move.
    ASSERT_EQ(this->control({"fault", "op", "2", "--path", "C:\\DB1\\*index.ddf", "2", "1"}), 0);
    EXPECT_EQ(this->createAttrib(), -4997);
    EXPECT_EQ(this->rows("file.ddf").size(), 3u);
    EXPECT_EQ(this->rowsWithWord("field.ddf", 2, 4), 0u);
    EXPECT_EQ(this->tableEntries(), 3u);
    EXPECT_EQ(this->catalogueCounter(), 3);
  });
}

TYPED_TEST(BaseDictionaryTest, OwnersFollowTheSecurityMarker) {
  this->withDatabase([&] {
    ASSERT_EQ(RecmgrCreateBaseDictionary(*this->database_), 0);
    EXPECT_EQ(this->openWithoutOwner("field.ddf"), 0) << "mode 1 lets opens without the name read";

    this->database_->setSecurityMarker("SECRET");
    // Setting the marker changes nothing on disk by itself; this call puts the new owner on the
    // file.
    ASSERT_EQ(RecmgrSetDictionaryOwner(*this->database_, "field.ddf"), 0);
    EXPECT_EQ(this->openWithoutOwner("field.ddf"), 51);
    // The name is padded with blanks to 8 characters and ended with a zero byte before it is
    // scrambled in place. The unpadded name would give different bytes.
    Row secret = {'S', 'E', 'C', 'R', 'E', 'T', ' ', ' ', 0};
    vcde::scrambleOwnerName(secret.data());
    EXPECT_EQ(this->ownerArea("field.ddf"), secret);

    // This marker stands for no security of its own: the default owner returns, and with it the
    // opens without a name.
    this->database_->setSecurityMarker("__ns____");
    ASSERT_EQ(RecmgrSetDictionaryOwner(*this->database_, "field.ddf"), 0);
    EXPECT_EQ(this->ownerArea("field.ddf"), kScrambledDefaultOwner);
    EXPECT_EQ(this->openWithoutOwner("field.ddf"), 0);

    EXPECT_EQ(RecmgrSetDictionaryOwner(*this->database_, "rights.ddf"), 0) << "a missing file counts as done";
  });
}

TYPED_TEST(BaseDictionaryTest, TheSystemOwnerNameSettingNamesTheBaseDictionary) {
  // The setting is written before the database is set up, so that the creation finds it. The name
  // has exactly 8 characters and needs no padding.
  recmgr::testing::setMachineRegistryText(recmgr::testing::kDatabaseNamesSettingsKey, "SystemOwnerName", "SYSOWN01");
  this->withDatabase([&] {
    ASSERT_EQ(RecmgrCreateBaseDictionary(*this->database_), 0);
    Row owner = {'S', 'Y', 'S', 'O', 'W', 'N', '0', '1', 0};
    vcde::scrambleOwnerName(owner.data());
    for (const char* file : {"file.ddf", "field.ddf", "index.ddf"}) EXPECT_EQ(this->ownerArea(file), owner) << file;
  });
}

}  // namespace

namespace {

// Adds nothing to the fixture; it only gives the collection tests a suite name of their own.
template <class Version>
class DictionaryCollectionTest : public BaseDictionaryTest<Version> {};
TYPED_TEST_SUITE(DictionaryCollectionTest, Versions);

// Counts the engine's open requests, operation 0, in a trace.
size_t opens(const std::vector<recmgr::testing::TraceLine>& lines) {
  size_t n = 0;
  for (const auto& line : lines) n += line.op == 0;
  return n;
}

TYPED_TEST(DictionaryCollectionTest, CollectionsOverOneFileShareItsOpen) {
  this->withDatabase([&] {
    ASSERT_EQ(RecmgrCreateBaseDictionary(*this->database_), 0);
    // A reference to the slot, not a copy, so each check below sees what the collections have just
    // put there.
    CTvrnFile*& slot = this->database_->fileSlot(DictionaryFile::Field);
    RecmgrArray* firstList = nullptr;
    RecmgrArray* secondList = nullptr;
    auto* first = new CSystem(kRecmgrKindColumns, this->database_, &firstList, &slot);
    auto* second = new CSystem(kRecmgrKindColumns, this->database_, &secondList, &slot);
    // The creation left field.ddf open in the slot. It is closed first, so that the trace begins
    // with an empty slot and the first OpenDdf really has to open the file.
    ASSERT_EQ(first->CloseDdf(), 0);
    EXPECT_EQ(slot, nullptr);
    this->traceOn();
    ASSERT_EQ(first->OpenDdf("field.ddf"), 0);
    CTvrnFile* opened = slot;
    ASSERT_NE(opened, nullptr);
    ASSERT_EQ(second->OpenDdf("field.ddf"), 0);
    EXPECT_EQ(slot, opened);
    // The second collection finds the slot filled and uses that file without asking the engine
    // again.
    EXPECT_EQ(opens(this->traceLines()), 1u);
    first->Release();
    second->Release();
  });
}

TYPED_TEST(DictionaryCollectionTest, AMissingOptionalFileLeavesItsSlotEmpty) {
  this->withDatabase([&] {
    ASSERT_EQ(RecmgrCreateBaseDictionary(*this->database_), 0);
    RecmgrArray* list = nullptr;
    auto* rights = new CSystem(kRecmgrKindRights, this->database_, &list, &this->database_->fileSlot(DictionaryFile::Rights));
    EXPECT_EQ(rights->OpenDdf("rights.ddf"), -4987);
    // The slot must stay null after a failed open, because a filled slot is what tells the next
    // collection that the file is open.
    EXPECT_EQ(this->database_->fileSlot(DictionaryFile::Rights), nullptr);
    rights->Release();
  });
}

TYPED_TEST(DictionaryCollectionTest, DataPathsJoinWithOneSeparator) {
  this->withDatabase([&] {
    // A separator is added only where the directory lacks one. A name that starts with a separator
    // or a drive letter is taken as it stands, while one with a subdirectory is still joined.
    const struct {
      const char* directory;
      const char* name;
      const char* path;
    } cases[] = {
        {"C:\\DB1\\", "file.ddf", "C:\\DB1\\file.ddf"},
        {"C:\\DB1", "file.ddf", "C:\\DB1\\file.ddf"},
        {"C:\\DB1", "\\DATA\\t.vkd", "\\DATA\\t.vkd"},
        {"C:\\DB1", "D:t.vkd", "D:t.vkd"},
        {"C:\\DB1", "sub\\t.vkd", "C:\\DB1\\sub\\t.vkd"},
    };
    for (const auto& c : cases) {
      // Prepare is called again for each case, since that is how the database gets its directory.
      ASSERT_EQ(this->database_->Prepare(c.directory, "", *this->opening_), 0);
      char* path = this->database_->MakeDataPath(c.name);
      ASSERT_NE(path, nullptr);
      EXPECT_STREQ(path, c.path) << c.directory << " + " << c.name;
      // The path belongs to the caller and is given back in every round.
      RecmgrRelease(path);
    }
  });
}

}  // namespace
