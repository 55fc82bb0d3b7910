// A table entry's file properties through IRecmgrTableInfo, the numbered data-file
// names, and the binding record's rule, on entries without a database.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "recmgr/dict/binding_record.h"
#include "recmgr/dict/recmgr_table_info.h"
#include "recmgr/dict/table_create.h"
#include "recmgr/dict/table_info.h"
#include "recmgr/status_codes.h"
#include "recmgr/tvrn_file.h"

namespace {

// Builds the value low byte first whatever the host's byte order, and needs no alignment: 0x58,
// 0x02 reads as 600.
uint16_t word(const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); }
uint32_t dword(const uint8_t* at) { return uint32_t(word(at)) | uint32_t(word(at + 2)) << 16; }

// The entry has no database behind it. info_ is the same object seen through the interface, so
// what a setter changes through info_ can be checked through entry_'s own accessors.
class TableInfoTest : public ::testing::Test {
 protected:
  CTableInfo entry_{nullptr, "CUSTOMER"};
  IRecmgrTableInfo& info_ = entry_;
};

TEST_F(TableInfoTest, PageSizesAreMultiplesOf512UpTo4096) {
  // 1536 comes last on purpose: it is the value that must still be there after the refusals below.
  for (uint16_t good : {512, 4096, 1536}) {
    EXPECT_EQ(info_.SetPageSize(good), 0) << good;
    uint16_t read = 0;
    info_.PageSize(&read);
    EXPECT_EQ(read, good);
  }
  // 0 lies below the range, 511 and 1000 are no multiples of 512, and 4608 is one (9 times 512)
  // but exceeds 4096.
  for (uint16_t bad : {0, 511, 1000, 4608}) EXPECT_EQ(info_.SetPageSize(bad), kRecmgrBadPageSize) << bad;
  uint16_t read = 0;
  info_.PageSize(&read);
  EXPECT_EQ(read, 1536) << "a refused size changes nothing";
}

TEST_F(TableInfoTest, FreeSpaceThresholdsSetTheirFlagBits) {
  struct Case {
    int16_t threshold;
    uint32_t flags;
  };
  // The threshold sits in bits 6 and 7 of the file flags, so 3 gives 0xC0. Going from 3 back to 1
  // must give 0x40 again, which fails if the setter only ORs bits in without clearing the old
  // ones.
  for (const Case& c : {Case{1, 0x40}, Case{2, 0x80}, Case{3, 0xC0}, Case{1, 0x40}}) {
    ASSERT_EQ(info_.SetFreeSpaceThreshold(c.threshold), 0);
    uint32_t flags = 0;
    info_.FileFlags(&flags);
    EXPECT_EQ(flags, c.flags) << c.threshold;
    int16_t read = 0;
    info_.FreeSpaceThreshold(&read);
    EXPECT_EQ(read, c.threshold);
  }
  EXPECT_EQ(info_.SetFreeSpaceThreshold(4), kRecmgrBadThreshold);
  EXPECT_EQ(info_.SetFreeSpaceThreshold(0), kRecmgrBadThreshold);
  // Clearing the flag word clears the threshold too, since it is read back from those bits.
  // Starting at 9 shows that the getter really stores a 0.
  info_.SetFileFlags(0);
  int16_t read = 9;
  info_.FreeSpaceThreshold(&read);
  EXPECT_EQ(read, 0);
}

TEST_F(TableInfoTest, PreallocationSetsBitTwoInBothFlagWords) {
  EXPECT_EQ(info_.SetPreallocatedPages(-1), kRecmgrBadPreallocation);
  ASSERT_EQ(info_.SetPreallocatedPages(5), 0);
  uint32_t flags = 0;
  info_.FileFlags(&flags);
  EXPECT_EQ(flags, kFilePreallocation);
  EXPECT_EQ(entry_.tableFlags(), kFilePreallocation);
  int16_t pages = 0;
  info_.PreallocatedPages(&pages);
  EXPECT_EQ(pages, 5);
  // Zero is a valid count and turns preallocation off: the bit has to leave both words, not just
  // the page count drop to 0.
  ASSERT_EQ(info_.SetPreallocatedPages(0), 0);
  info_.FileFlags(&flags);
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(entry_.tableFlags(), 0u);
  info_.PreallocatedPages(&pages);
  EXPECT_EQ(pages, 0);
}

TEST_F(TableInfoTest, FlagSettersChangeBothWordsAndReadBack) {
  using Get = int32_t (IRecmgrTableInfo::*)(uint8_t*);
  using Set = int32_t (IRecmgrTableInfo::*)(uint8_t);
  struct Case {
    Set set;
    Get get;
    uint32_t bit;
  };
  // Each pass sets one flag and clears it again, so the next starts with both words at zero and
  // can compare the whole word with its single bit.
  for (const Case& c : {Case{&IRecmgrTableInfo::SetBlankTruncation, &IRecmgrTableInfo::BlankTruncation, 0x02},
                        Case{&IRecmgrTableInfo::SetDataCompression, &IRecmgrTableInfo::DataCompression, 0x08},
                        Case{&IRecmgrTableInfo::SetVariableLength, &IRecmgrTableInfo::VariableLength, 0x01}}) {
    ASSERT_EQ((info_.*c.set)(1), 0);
    uint8_t on = 0;
    (info_.*c.get)(&on);
    EXPECT_EQ(on, 1);
    uint32_t flags = 0;
    info_.FileFlags(&flags);
    EXPECT_EQ(flags, c.bit);
    EXPECT_EQ(entry_.tableFlags(), c.bit);
    (info_.*c.set)(0);
    (info_.*c.get)(&on);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(entry_.tableFlags(), 0u);
  }
}

TEST_F(TableInfoTest, TheFileSpecificationRecordRoundTripsWithTheRecordCount) {
  // Bytes 4, 5, 7 and 15 carry junk that must not come back, and the count at 8 to 11 (0x04030201)
  // must give way to the one from the statistics.
  const uint8_t record[kFileSpecificationSize] = {0x27, 0x00, 0x00, 0x04, 0xAA, 0xBB, 0x60, 0xCC, 1, 2, 3,
                                                  4,    0x49, 0x00, 0x07, 0xDD, 0x05, 0x00};
  ASSERT_EQ(info_.SetFileSpecification(record), 0);
  // The statistics hold the same values at other offsets: the page size is at 2 in both, but the
  // record count is at 6 here and at 8 in the specification, and the last word is at 14 here and
  // at 16 there.
  uint8_t statistics[CTvrnFile::kStatisticsSize] = {};
  statistics[0] = 0x27;
  statistics[2] = 0x00;
  statistics[3] = 0x04;
  statistics[5] = 0x60;
  statistics[6] = 0x10;
  statistics[8] = 0x01;  // 0x00010010 records
  statistics[10] = 0x49;
  statistics[12] = 0x07;
  statistics[14] = 0x05;
  entry_.ApplyFileStatistics(statistics);
  uint8_t out[kFileSpecificationSize];
  // The 0xEE fill exposes a byte that FileSpecification leaves unwritten: the unused ones must
  // read 0.
  std::memset(out, 0xEE, sizeof out);
  ASSERT_EQ(info_.FileSpecification(out), 0);
  EXPECT_EQ(word(out), 0x27);
  EXPECT_EQ(word(out + 2), 1024);
  EXPECT_EQ(out[6], 0x60);
  EXPECT_EQ(dword(out + 8), 0x00010010u) << "the statistics' record count";
  EXPECT_EQ(word(out + 12), 0x49);
  EXPECT_EQ(out[14], 7);
  EXPECT_EQ(word(out + 16), 5);
  for (size_t unused : {4, 5, 7, 15}) EXPECT_EQ(out[unused], 0) << unused;
  EXPECT_EQ(entry_.recordCount(), 0x00010010u);
}

TEST_F(TableInfoTest, RecordLengthReadsAtLeastFourUnlessAColumnIsVariable) {
  // A stored length of 3 reads as 4 as long as no column is variable; the stored value itself
  // stays 3, as the next read shows once the flag is on.
  entry_.setRecordLength(3);
  EXPECT_EQ(info_.RecordLength(), 4u);
  entry_.setVariableColumns(true);
  EXPECT_EQ(info_.RecordLength(), 3u);
  entry_.setRecordLength(39);
  EXPECT_EQ(info_.RecordLength(), 39u);
}

TEST_F(TableInfoTest, SetLocationTrimsAndMarksItPending) {
  ASSERT_EQ(info_.SetLocation("ORDERS.vkd   ", 1), 0);
  EXPECT_STREQ(entry_.location(), "ORDERS.vkd");
  EXPECT_STREQ(entry_.pendingLocation(), "ORDERS.vkd");
  EXPECT_TRUE(entry_.locationPending());
  EXPECT_TRUE(entry_.keepLocation());
  // Blanks trim to an empty name, which leaves the location alone, yet the second argument still
  // takes effect and clears keepLocation.
  ASSERT_EQ(info_.SetLocation("   ", 0), 0);
  EXPECT_STREQ(entry_.location(), "ORDERS.vkd") << "an empty name leaves the location";
  EXPECT_FALSE(entry_.keepLocation());
  char path[80] = {};
  // With no database to supply a directory, the full path is just the location.
  ASSERT_EQ(info_.FullPath(path), 0);
  EXPECT_STREQ(path, "ORDERS.vkd");
  EXPECT_EQ(*info_.TableId(), 0);
  EXPECT_EQ(info_.NoOperation(), 0);
  EXPECT_EQ(info_.CreateForeignKey(nullptr), -1001);
}

TEST_F(TableInfoTest, SetNameTakesUpToTwentyCharacters) {
  EXPECT_EQ(entry_.SetName(nullptr), kRecmgrBadTableName);
  EXPECT_EQ(entry_.SetName(""), kRecmgrBadTableName);
  // This name has 21 characters, one too many. The one accepted below has 20, so its last letter
  // is at index 19.
  EXPECT_EQ(entry_.SetName("ABCDEFGHIJKLMNOPQRSTU"), kRecmgrBadTableName);
  EXPECT_STREQ(entry_.name(), "CUSTOMER");
  ASSERT_EQ(entry_.SetName("ABCDEFGHIJKLMNOPQRST"), 0);
  EXPECT_STREQ(entry_.name(), "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(entry_.wideName()[19], u'T');
}

TEST(NumberedNameTest, TheBaseEndsAtTheFirstDotAndTheNameFitsTheLocation) {
  struct Case {
    const char* location;
    size_t most;
    int32_t n;
    const char* name;
  };
  const std::string longest(64, 'L');
  // The base stops at the first dot or at the given maximum, whichever comes first: a maximum of 5
  // turns ORDERS into ORDER. The number is padded to three digits. For 64 letters the suffix
  // "007.vkd" takes 7 places, which leaves 57 for the base.
  for (const Case& c : {Case{"ORDERS.vkd", 64, 0, "ORDERS000.vkd"}, Case{"ORDERS.vkd", 5, 1, "ORDER001.vkd"},
                        Case{"A.B.C", 64, 998, "A998.vkd"}, Case{"NODOT", 64, 42, "NODOT042.vkd"},
                        Case{".vkd", 64, 3, "003.vkd"}, Case{longest.c_str(), 64, 7, nullptr}}) {
    char base[65];
    char name[65];
    RecmgrNumberedNameBase(c.location, c.most, base);
    RecmgrNumberedName(base, c.n, name);
    if (c.name)
      EXPECT_STREQ(name, c.name) << c.location;
    else
      EXPECT_EQ(name, std::string(57, 'L') + "007.vkd") << "cut to fit 64 characters";
  }
}

// The binding record's rule, from each starting record.
class BindingRecordTest : public ::testing::Test {
 protected:
  BindingRecordTest() {
    // Two blank-padded fields of 20 bytes, the database path first and the table name after it, as
    // the record stores them from byte 4.
    std::memset(names_, ' ', sizeof names_);
    std::memcpy(names_, "C:\\DB1", 6);
    std::memcpy(names_ + 20, "CUSTOMER", 8);
  }
  // Runs one operation on record_ in place and carries the new length into the next call, but only
  // after a successful write. Calls in a row thus act like changes to one stored record, and a
  // removal leaves length 0, which means no record.
  RecmgrBindingChange apply(int32_t operation, int16_t value) {
    const RecmgrBindingChange change = RecmgrApplyBindingOperation(record_, length_, names_, operation, value);
    if (change.status == 0 && change.write) length_ = change.length;
    return change;
  }
  uint8_t names_[40];
  uint8_t record_[kOldBindingRecordSize] = {};
  size_t length_ = 0;
};

TEST_F(BindingRecordTest, WithoutARecordSomeOperationsAreRefused) {
  struct Case {
    int32_t operation;
    int16_t value;
    int32_t status;
  };
  // Without a record, clearing a flag with 3, 4 or 5 answers a different status than 0 and 6 do.
  // Operation 6 is refused even with value 1, whereas 3 with value 1 creates the record.
  for (const Case& c : {Case{0, 0, kRecmgrBindingRecordMissing}, Case{3, 0, kRecmgrBindingKindUnknown},
                        Case{4, 0, kRecmgrBindingKindUnknown}, Case{5, 0, kRecmgrBindingKindUnknown},
                        Case{6, 1, kRecmgrBindingRecordMissing}, Case{6, 0, kRecmgrBindingRecordMissing}}) {
    length_ = 0;
    const RecmgrBindingChange change = apply(c.operation, c.value);
    EXPECT_EQ(change.status, c.status) << c.operation << " " << c.value;
    EXPECT_FALSE(change.write);
  }
}

TEST_F(BindingRecordTest, ACurrentRecordFollowsTheOperations) {
  RecmgrBindingChange change = apply(3, 1);
  ASSERT_EQ(change.status, 0);
  ASSERT_TRUE(change.write);
  // 4 bytes of kind, 40 of names, two 2-byte counts at 44 and 46 and 4 bytes of flags at 48 make
  // 52.
  EXPECT_EQ(change.length, 52);
  EXPECT_EQ(dword(record_), 700u);
  EXPECT_EQ(std::memcmp(record_ + 4, names_, 40), 0);
  EXPECT_EQ(word(record_ + 44), 0);
  EXPECT_EQ(word(record_ + 46), 0);
  EXPECT_EQ(dword(record_ + 48), 0x2u);
  EXPECT_FALSE(apply(3, 1).write) << "a flag already set";
  // Operation 1 adds its value to the count at 44, so the 1 here is taken back by the -1 further
  // down.
  change = apply(1, 1);
  EXPECT_TRUE(change.write);
  EXPECT_EQ(word(record_ + 44), 1);
  EXPECT_FALSE(apply(0, 0).write) << "a record that holds a count stays";
  EXPECT_TRUE(apply(3, 0).write);
  EXPECT_EQ(dword(record_ + 48), 0u);
  EXPECT_FALSE(apply(5, 0).write) << "a flag not set";
  EXPECT_TRUE(apply(1, -1).write);
  // Both counts and the flags are zero only now, so operation 0, which left the record alone
  // before, reports a write of length 0.
  change = apply(0, 0);
  EXPECT_TRUE(change.write);
  EXPECT_EQ(change.length, 0) << "an empty record is removed";
}

TEST_F(BindingRecordTest, AnOldRecordKeepsItsLengthForCountsAndBecomesCurrentForFlags) {
  std::memset(record_, 0, sizeof record_);
  // 600 is 0x0258, stored as 0x58, 0x02.
  record_[0] = uint8_t(600 & 0xFF);
  record_[1] = uint8_t(600 >> 8);
  // The names are in lower case while names_ has capitals, so the operations below succeed only if
  // the comparison ignores case.
  std::memcpy(record_ + 4, "c:\\db1              customer            ", 40);
  record_[46] = 1;
  length_ = 248;
  EXPECT_FALSE(apply(3, 0).write) << "nothing is cleared on an old record";
  // Operation 2 adds to the count at 46, here 1 + 2 = 3, and leaves the old kind and length as
  // they are.
  RecmgrBindingChange change = apply(2, 2);
  EXPECT_EQ(change.length, 248);
  EXPECT_EQ(word(record_ + 46), 3);
  EXPECT_EQ(dword(record_), 600u);
  // Setting a flag converts the record: kind 700, 52 bytes, with the flag word at 48.
  change = apply(4, 1);
  EXPECT_EQ(change.length, 52);
  EXPECT_EQ(dword(record_), 700u);
  EXPECT_EQ(dword(record_ + 48), 0x4u);
}

TEST_F(BindingRecordTest, OtherKindsAndNamesAreRefused) {
  struct Case {
    uint32_t kind;
    const char* names;
    size_t length;
    int32_t status;
  };
  const char* other = "C:\\DB2              CUSTOMER            ";
  const char* same = "C:\\DB1              CUSTOMER            ";
  // Each case breaks one condition: another path, an unknown kind, and a current record one byte
  // short of 52.
  for (const Case& c : {Case{700, other, 52, kRecmgrBindingNamesDiffer}, Case{500, same, 52, kRecmgrBindingKindUnknown},
                        Case{700, same, 51, kRecmgrBindingKindUnknown}}) {
    std::memset(record_, 0, sizeof record_);
    record_[0] = uint8_t(c.kind);
    record_[1] = uint8_t(c.kind >> 8);
    std::memcpy(record_ + 4, c.names, 40);
    length_ = c.length;
    // Kind, length and names are checked ahead of the operation, so all seven numbers get the same
    // refusal.
    for (int32_t operation = 0; operation <= 6; ++operation) {
      const RecmgrBindingChange change = apply(operation, 1);
      EXPECT_EQ(change.status, c.status) << c.kind << " " << operation;
      EXPECT_FALSE(change.write);
    }
  }
}

TEST_F(BindingRecordTest, EachFlagOperationHasItsBit) {
  struct Case {
    int32_t operation;
    uint32_t bit;
  };
  for (const Case& c : {Case{3, 0x2}, Case{4, 0x4}, Case{5, 0x8}, Case{6, 0x1}}) {
    length_ = 0;
    // Operation 6 needs an existing record, so a count is added first to create one. record_ still
    // holds the previous case's flag bit, and the exact comparison below shows that a new record
    // starts with its flags at zero.
    apply(1, 1);
    ASSERT_TRUE(apply(c.operation, 1).write);
    EXPECT_EQ(dword(record_ + 48), c.bit) << c.operation;
  }
}

}  // namespace
