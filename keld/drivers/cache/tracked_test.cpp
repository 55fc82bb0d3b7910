// The tracked-file tables and database on a booted machine: the name hash, the lookup,
// the cap, the policy merge, the counters, the per-request policy, naming through
// SimFs, open and close accounting, the tracked names of the control codes and the
// listings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "keld/drivers/cache/driver_entry.h"
#include "keld/drivers/cache/testing/cache_probe.h"
#include "keld/drivers/cache/tracked_database.h"
#include "keld/drivers/testing/keld_machine_test.h"
#include "keld/drivers/testing/keld_sim_machine_test.h"
#include "platform/ksim/core/pool_fault_plan.h"
#include "platform/ksim/io/user_path.h"

namespace keld::testing {
namespace {

// The string borrows the characters of text and copies nothing, so text must outlive the result.
// Both lengths count bytes, two per character, and no terminator is included.
UNICODE_STRING Name(std::u16string_view text) {
  return UNICODE_STRING{static_cast<USHORT>(text.size() * 2), static_cast<USHORT>(text.size() * 2),
                        const_cast<PWSTR>(text.data())};
}

KcTrackedFileDatabase* Database() { return KcDriver.TrackedFiles; }

// Lookup as a caller would make it with no lock held, since KcFindTrackedName takes the resource
// shared itself. With exact_only left false, the EnforceExactMatch setting decides whether a
// directory prefix may match.
KcTrackedName* Find(const std::u16string& text, bool exact_only = false) {
  UNICODE_STRING name = Name(text);
  return KcFindTrackedName(Database(), &name, exact_only);
}

// The test reports the opens and closes itself, as KeldFsf would.
class TrackedTest : public KeldSimMachineTest {
 protected:
  // With the filter on, opens could be counted beside those that Opened and Closed report, and the
  // exact counts checked below would no longer hold.
  KeldRig Keld() const override {
    KeldRig rig;
    rig.fs_filter = false;
    return rig;
  }
  // 241 (0xF1) differs from the 4 that known but untracked names get, so a test can tell from the
  // policy which of the two cases was taken.
  std::vector<KeldValue> KeldValues() const override { return {{u"PolicyUntracked", 241}}; }

  ksim::UserSession& user() {
    if (!user_) user_ = &User(1000, false);
    return *user_;
  }
  // FILE_OPEN_IF creates a file that does not exist yet, so tests need no set-up step for their
  // paths. A failed open is only recorded as a test failure and does not stop the test.
  HANDLE Open(const std::u16string& path, ULONG options = 0) {
    HANDLE handle = nullptr;
    EXPECT_EQ(user().OpenFile(path, CreateOptions(FILE_OPEN_IF, options), &handle), STATUS_SUCCESS) << "opening";
    return handle;
  }
  // What KeldFsf reports of a successful open of `file`.
  ULONG Opened(PFILE_OBJECT file, ULONG options = 0, UCHAR flags = 0, const std::u16string& dos = u"E:") {
    IO_STACK_LOCATION location{};
    location.MajorFunction = IRP_MJ_CREATE;
    location.Flags = flags;
    location.FileObject = file;
    location.Parameters.Create.Options = CreateOptions(FILE_OPEN_IF, options);
    UNICODE_STRING dos_name = Name(dos);
    return KcFileOpened(&location, Fs().device(), &dos_name);
  }
  // Reports the close alone; the handle stays open until the test closes it. Tests therefore call
  // this first, while the file object and its FsContext can still be read.
  ULONG Closed(PFILE_OBJECT file) {
    IO_STACK_LOCATION location{};
    location.MajorFunction = IRP_MJ_CLOSE;
    location.FileObject = file;
    return KcCloseRequest(&location);
  }
  // The key is the FsContext, so two file objects of one file give the same record. The bucket
  // lock covers only the lookup: the pointer dangles once a close frees the record, which is why
  // tests look it up again after each step.
  KcOpenFile* Record(PFILE_OBJECT file) {
    const auto key = reinterpret_cast<ULONG64>(file->FsContext);
    KcLockOpenFileBucket(Database(), key);
    KcOpenFile* record = KcFindOpenFile(Database(), key);
    KcUnlockOpenFileBucket(Database(), key);
    return record;
  }
  // An absent record and a record without a name both give an empty string, so a test that must
  // tell them apart has to check Record as well.
  std::u16string RecordName(PFILE_OBJECT file) {
    const KcOpenFile* record = Record(file);
    if (!record || !record->Name.Buffer) return {};
    return std::u16string(record->Name.Buffer, record->Name.Length / 2);
  }

 private:
  ksim::UserSession* user_ = nullptr;
};

// --- The record layer ---

TEST(TrackedHash, FoldsOnlyAsciiLettersAndMatchesTheKnownBuckets) {
  struct Row {
    const char16_t* text;
    ULONG bucket;
  };
  // The first two rows differ only in letter case and must share bucket 285. The single letter A
  // lands in bucket 65, its own character code.
  for (const Row& row : std::vector<Row>{{u"C:\\DATA\\SUB\\X.DAT", 285},
                                         {u"c:\\data\\sub\\x.dat", 285},
                                         {u"E:\\data\\orders.dat", 482},
                                         {u"?:\\UntrackedFiles\\", 94},
                                         {u"C:\\Data\\", 1619},
                                         {u"C:\\x.dat", 1802},
                                         {u"", 0},
                                         {u"A", 65}}) {
    EXPECT_EQ(KcHashName(row.text, KC_TRACKED_BUCKETS), row.bucket) << std::string(row.text, row.text + 3);
  }
  // The two umlauts differ by 0x20, just as ASCII upper and lower case do, so a fold that merely
  // flipped that bit would wrongly put both names in one bucket.
  EXPECT_NE(KcHashName(u"c:\\d\u00e4ta\\", KC_TRACKED_BUCKETS), KcHashName(u"C:\\D\u00c4TA\\", KC_TRACKED_BUCKETS));
}

// Tracks two nested directories and one name without a trailing separator, then looks up the same
// paths with prefix matching off, on, and overridden by exact_only.
TEST_F(TrackedTest, ThePrefixLookupFindsTheLongestDirectoryUnlessExactMatchIsEnforced) {
  ASSERT_TRUE(AddTracked(u"C:\\Data\\", 241));
  ASSERT_TRUE(AddTracked(u"C:\\Data\\Sub\\", 242));
  ASSERT_TRUE(AddTracked(u"C:\\Other", 242));
  EXPECT_EQ(Find(u"c:\\data\\sub\\x.dat"), nullptr) << "EnforceExactMatch is 1 by default";
  KcSettings.EnforceExactMatch = 0;
  KcTrackedName* found = Find(u"c:\\data\\sub\\x.dat");
  ASSERT_NE(found, nullptr);
  // 0x10F2 is KC_NAME_DIRECTORY (0x1000) with policy 242 (0xF2) in the low byte. Both directories
  // are prefixes of this path; the longer one wins, otherwise the result would be 0x10F1.
  EXPECT_EQ(found->PolicyWord, 0x10F2);
  // exact_only rules out prefixes even while the setting allows them.
  EXPECT_EQ(Find(u"c:\\data\\sub\\x.dat", true), nullptr);
  EXPECT_EQ(Find(u"C:\\Data\\y.dat")->PolicyWord, 0x10F1);
  EXPECT_EQ(Find(u"C:\\Other\\y.dat"), nullptr) << "a name without a separator is never a prefix";
  EXPECT_EQ(Find(u"C:\\Othe"), nullptr);
  EXPECT_EQ(Find(u""), nullptr);
  EXPECT_EQ(Find(u"c:\\DATA\\sub\\")->PolicyWord, 0x10F2) << "the exact match folds A-Z";

  ASSERT_TRUE(AddTracked(u"c:\\d\u00e4ta\\", 242));
  EXPECT_EQ(Find(u"C:\\D\u00c4TA\\x", false), nullptr) << "only A-Z fold, in the compare as in the hash";
  EXPECT_NE(Find(u"c:\\d\u00e4ta\\x", false), nullptr);
}

// Word 200 holds the bytes of all tracked names, each with its terminator, and the cap is compared
// with that sum.
TEST_F(TrackedTest, TheCapEvictsTheOldestNamesButKeepsALoneNameAtTheCap) {
  Database()->ByteCap = 1024;
  const std::u16string base(196, u'x');
  // Each name has 3 + 195 + 1 = 199 characters, or 400 bytes with the terminator. Two fit in 1024;
  // the third would make 1200, so the oldest goes and 800 remain.
  for (char16_t c : {u'1', u'2', u'3'}) ASSERT_TRUE(AddTracked(u"E:\\" + base.substr(0, 195) + c, 241));
  EXPECT_EQ(StatisticsWord(200), 800u);
  EXPECT_EQ(Find(u"E:\\" + base.substr(0, 195) + u'1', true), nullptr);
  EXPECT_NE(Find(u"E:\\" + base.substr(0, 195) + u'2', true), nullptr);
  EXPECT_NE(Find(u"E:\\" + base.substr(0, 195) + u'3', true), nullptr);

  // This name takes (3 + 597 + 1) * 2 = 1202 bytes, more than the whole cap. The older names are
  // evicted, but the new one stays because it is then alone.
  ASSERT_TRUE(AddTracked(u"E:\\" + std::u16string(597, u'y'), 242));
  EXPECT_EQ(StatisticsWord(200), 1202u);
  EXPECT_NE(Find(u"E:\\" + std::u16string(597, u'y'), true), nullptr);
  EXPECT_EQ(Find(u"E:\\" + base.substr(0, 195) + u'3', true), nullptr);
}

// In each row the expected byte has the largest low nibble of the policies that apply and the AND
// of their high nibbles. The unbuffered open merges 0xF1, 0xF1 and 0x12: the larger of 1 and 2 is
// 2, 0xF & 0x1 is 1, giving 0x12. The write-through and no-buffering policies count only when the
// open asks for them.
TEST_F(TrackedTest, TheMergeTakesTheStrongestModeAndTheFlagsAllSourcesAgreeOn) {
  struct Row {
    const char* what;
    UCHAR name;
    ULONG global;
    ULONG file_flags;
    ULONG options;
    ULONG write_through_policy;
    ULONG no_buffering_policy;
    UCHAR expected;
  };
  const std::vector<Row> rows = {
      {"242 under 241", 0xF2, 241, 0, 0, 242, 241, 0xF2},
      {"PolicyGlobal 4", 0xF2, 4, 0, 0, 242, 241, 0x04},
      {"241 under 241", 0xF1, 241, 0, 0, 242, 241, 0xF1},
      {"raw only", 0x09, 241, 0, 0, 242, 241, 0x09},
      {"one flag", 0x11, 241, 0, 0, 242, 241, 0x11},
      {"write-through open", 0xF1, 241, FO_WRITE_THROUGH, 0, 242, 241, 0xF2},
      {"unbuffered open", 0xF1, 241, 0, FILE_NO_INTERMEDIATE_BUFFERING, 242, 0x12, 0x12},
  };
  for (const Row& row : rows) {
    KcSettings.PolicyGlobal = row.global;
    KcSettings.PolicyWritethroughFlag = row.write_through_policy;
    KcSettings.PolicyNoIntermediateBufferingFlag = row.no_buffering_policy;
    KcTrackedName* source = Database()->DynamicFiles;  // the merge is given the name policy
    // Creating, merging and freeing all happen under the lock of the same key. The key 7 belongs
    // to no file; the table uses it only as a number.
    KcLockOpenFileBucket(Database(), 7);
    KcOpenFile* record = KcCreateOpenFile(Database(), source, 7);
    ASSERT_NE(record, nullptr);
    KcMergePolicy(Database(), record, row.file_flags, row.options, row.name);
    EXPECT_EQ(record->EffectivePolicy, row.expected) << row.what;
    // Only the first row gets here, as the write-through row also expects 0xF2 but has a file flag
    // set. Merging the same inputs again must not change the result.
    if (row.expected == 0xF2 && row.file_flags == 0) {
      KcMergePolicy(Database(), record, 0, 0, row.name);
      EXPECT_EQ(record->EffectivePolicy, 0xF2) << "a second open keeps it";
    }
    // Freed in each round so that the next row starts from a new record and not from a policy
    // already merged.
    KcFreeOpenFile(Database(), record);
    KcUnlockOpenFileBucket(Database(), 7);
  }
}

// A create option and the matching file object flag count in the same word, so most conditions
// have two rows. Each row sets a single bit; an open with both bits set is not covered here.
TEST(TrackedCounters, EachCreateConditionCountsItsOwnWord) {
  struct Row {
    ULONG options;
    ULONG flags;
    size_t offset;
  };
  const std::vector<Row> rows = {
      {FILE_WRITE_THROUGH, 0, 412},       {0, FO_WRITE_THROUGH, 412},     {FILE_NO_INTERMEDIATE_BUFFERING, 0, 416},
      {0, FO_NO_INTERMEDIATE_BUFFERING, 416}, {FILE_DELETE_ON_CLOSE, 0, 420}, {0, FO_DELETE_ON_CLOSE, 420},
      {0, FO_TEMPORARY_FILE, 424},        {FILE_OPEN_BY_FILE_ID, 0, 428}, {FILE_SEQUENTIAL_ONLY, 0, 432},
      {0, FO_SEQUENTIAL_ONLY, 432},       {FILE_RANDOM_ACCESS, 0, 436},   {0, FO_RANDOM_ACCESS, 436},
      {FILE_DIRECTORY_FILE, 0, 440},      {0, FO_STREAM_FILE, 444},
  };
  for (const Row& row : rows) {
    // Without the reset, counts of earlier rows would show up as nonzero words here.
    KcStatistics = KeldCacheStatistics{};
    KcCountCreate(row.options, row.flags);
    // Checks all nine words from 412 to 444, so a condition that also bumps a neighbour's counter
    // fails.
    for (size_t offset = 412; offset <= 444; offset += 4) {
      EXPECT_EQ(StatisticsWord(offset), offset == row.offset ? 1u : 0u)
          << "options " << row.options << " flags " << row.flags << " at " << offset;
    }
  }
}

TEST_F(TrackedTest, ARequestTakesItsFilesPolicyOrTheUntrackedOneOnceTheDiskHasCachedFiles) {
  KeldDiskExtension disk{};
  FILE_OBJECT file{};
  // The lookup uses FsContext only as a key and never reads through it, so made-up values will do.
  file.FsContext = reinterpret_cast<PVOID>(0x12345);
  PIRP irp = IoAllocateIrp(1, FALSE);
  PIRP associated = IoAllocateIrp(1, FALSE);
  ASSERT_TRUE(irp && associated);
  irp->Tail.Overlay.OriginalFileObject = &file;
  // The associated IRP gets no file object of its own; the lookup can reach the file only through
  // MasterIrp.
  associated->Flags = IRP_ASSOCIATED_IRP;
  associated->AssociatedIrp.MasterIrp = irp;

  // No record exists and the disk has not been marked, so the miss gives 4 and not the untracked
  // policy of 241. It still counts in word 460.
  EXPECT_EQ(KcLookupRequestPolicy(irp, &disk), 4);
  EXPECT_EQ(StatisticsWord(460), 1u);
  EXPECT_FALSE(disk.HasCachedFiles);

  KcLockOpenFileBucket(Database(), 0x12345);
  KcOpenFile* record = KcCreateOpenFile(Database(), Database()->DynamicFiles, 0x12345);
  KcMergePolicy(Database(), record, 0, 0, 0xF2);
  KcUnlockOpenFileBucket(Database(), 0x12345);
  // This hit on a cached file also sets HasCachedFiles on the disk, which changes what the next
  // miss returns.
  EXPECT_EQ(KcLookupRequestPolicy(associated, &disk), 0xF2) << "an associated IRP takes its master's file";
  EXPECT_EQ(StatisticsWord(456), 1u);
  EXPECT_TRUE(disk.HasCachedFiles);

  // Another miss, now on a marked disk: the same situation that gave 4 above gives 241.
  file.FsContext = reinterpret_cast<PVOID>(0x999);
  EXPECT_EQ(KcLookupRequestPolicy(irp, &disk), 241) << "the untracked-files policy";
  EXPECT_EQ(StatisticsWord(460), 2u);

  file.FsContext = reinterpret_cast<PVOID>(0x12345);
  KcLockOpenFileBucket(Database(), 0x12345);
  record->EffectivePolicy = 0x04;
  KcUnlockOpenFileBucket(Database(), 0x12345);
  // A fresh extension is needed, because the first disk is already marked and could not show that
  // a policy of 4 leaves the mark unset.
  KeldDiskExtension other{};
  EXPECT_EQ(KcLookupRequestPolicy(irp, &other), 4);
  EXPECT_FALSE(other.HasCachedFiles) << "a not-cached file marks nothing";
  IoFreeIrp(associated);
  IoFreeIrp(irp);
}

// --- Opens and closes through SimFs ---

TEST_F(TrackedTest, AnOpenIsNamedThroughTheFileSystemAndItsLastCloseRemovesTheRecord) {
  const HANDLE first = Open(u"E:\\data\\orders.dat");
  PFILE_OBJECT file = user().FileOf(first);
  EXPECT_EQ(Opened(file), KC_FILE_RECORDED);
  EXPECT_EQ(RecordName(file), u"E:\\data\\orders.dat");
  EXPECT_EQ(StatisticsWord(400), 1u);
  EXPECT_EQ(StatisticsWord(408), 1u);
  EXPECT_EQ(Record(file)->EffectivePolicy, 0x04) << "a known, untracked name takes the dynamic-files policy";

  const HANDLE second = Open(u"E:\\data\\orders.dat");
  PFILE_OBJECT other = user().FileOf(second);
  // Both opens share one FsContext, so the second finds the existing record and raises its
  // OpenCount instead of creating another.
  ASSERT_EQ(other->FsContext, file->FsContext);
  EXPECT_EQ(Opened(other), KC_FILE_RECORDED);
  EXPECT_EQ(Record(file)->OpenCount, 2);

  PFILE_OBJECT stream = Fs().OpenStream(file);
  EXPECT_EQ(Closed(stream), KC_CLOSE_NO_REPORT);
  EXPECT_EQ(Record(file)->OpenCount, 2) << "a stream file object's close leaves the count";
  ObDereferenceObject(stream);

  EXPECT_EQ(Closed(other), KC_CLOSE_NO_REPORT);
  EXPECT_EQ(Closed(file), KC_CLOSE_NO_REPORT);
  EXPECT_EQ(Record(file), nullptr);
  // The three closes are those of the stream, the second open and the first open. The stream's
  // close counts here although it left OpenCount alone.
  EXPECT_EQ(StatisticsWord(448), 3u);
  EXPECT_EQ(StatisticsWord(408), 0u);
  EXPECT_EQ(Closed(file), KC_CLOSE_NO_REPORT);
  EXPECT_EQ(StatisticsWord(452), 1u) << "a close without a record";
  user().Close(second);
  user().Close(first);
}

TEST_F(TrackedTest, ATrackedNameGivesItsPolicyAndAnUnnamedFileTheUntrackedOne) {
  ASSERT_TRUE(AddTracked(u"E:\\data\\orders.dat", 242));
  const HANDLE tracked = Open(u"E:\\data\\orders.dat");
  EXPECT_EQ(Opened(user().FileOf(tracked)), KC_FILE_RECORDED);
  EXPECT_EQ(Record(user().FileOf(tracked))->EffectivePolicy, 0xF2);
  EXPECT_EQ(StatisticsWord(204), 1u);

  std::u16string long_name = u"E:";  // 300 characters in five folders' names
  // Five parts of 60 characters make 300 after the drive, or 600 bytes, which cannot fit in 524.
  for (char16_t c : {u'a', u'b', u'c', u'd', u'e'}) long_name += u"\\" + std::u16string(59, c);
  const HANDLE unnamed = Open(long_name);
  EXPECT_EQ(Opened(user().FileOf(unnamed)), KC_FILE_RECORDED);
  EXPECT_EQ(StatisticsWord(404), 1u) << "the 524-byte buffer overflows";
  EXPECT_EQ(RecordName(user().FileOf(unnamed)), u"");
  EXPECT_EQ(Record(user().FileOf(unnamed))->EffectivePolicy, 0xF1) << "PolicyUntracked 241";

  const HANDLE paging = Open(u"E:\\data\\paging.sys");
  // Tracked with 242 on purpose: the result of 4 below shows that SL_OPEN_PAGING_FILE decides the
  // policy and not the tracked name.
  ASSERT_TRUE(AddTracked(u"E:\\data\\paging.sys", 242));
  EXPECT_EQ(Opened(user().FileOf(paging), FILE_WRITE_THROUGH, SL_OPEN_PAGING_FILE), KC_FILE_RECORDED);
  EXPECT_EQ(Record(user().FileOf(paging))->EffectivePolicy, 0x04) << "paging opens take PolicyPagefile";
  for (HANDLE handle : {tracked, unnamed, paging}) {
    Closed(user().FileOf(handle));
    user().Close(handle);
  }
  EXPECT_EQ(StatisticsWord(204), 0u);
}

TEST_F(TrackedTest, AMappedFilesRecordOutlivesItsCloseAndANewOpenOfItsContextIsNamedAfresh) {
  ASSERT_TRUE(AddTracked(u"E:\\mapped.dat", 242));
  ASSERT_TRUE(AddTracked(u"E:\\other.dat", 0x11));
  const HANDLE handle = Open(u"E:\\mapped.dat");
  PFILE_OBJECT file = user().FileOf(handle);
  Opened(file);
  // The mapping must be in place before the close is reported; otherwise OpenCount reaching zero
  // would free the record, as in the plain close test.
  Fs().MapSection(file, false);
  Closed(file);
  ASSERT_NE(Record(file), nullptr) << "still mapped";
  EXPECT_EQ(Record(file)->OpenCount, 0);
  EXPECT_EQ(Record(file)->EffectivePolicy, 0xF2);
  // The context now stands for another name: the next open must not inherit the old policy.
  ASSERT_EQ(user().Rename(handle, u"\\other.dat", false), STATUS_SUCCESS);
  const HANDLE again = Open(u"E:\\other.dat");
  PFILE_OBJECT other = user().FileOf(again);
  ASSERT_EQ(other->FsContext, file->FsContext);
  EXPECT_EQ(Opened(other), KC_FILE_RECORDED);
  EXPECT_EQ(RecordName(other), u"E:\\other.dat");
  // Merging into the old record would give 0x12, the larger mode of 0xF2 and 0x11 with their
  // common flag. 0x11 therefore proves that the policy was built from the new name alone.
  EXPECT_EQ(Record(other)->EffectivePolicy, 0x11);
  EXPECT_EQ(Record(other)->OpenCount, 1);
  EXPECT_EQ(StatisticsWord(204), 1u);
  // Unmapped before the last close, so nothing holds the record any longer and that close removes
  // it.
  Fs().UnmapSection(file);
  Closed(other);
  EXPECT_EQ(Record(other), nullptr);
  EXPECT_EQ(StatisticsWord(204), 0u);
  user().Close(again);
  user().Close(handle);
}

// --- Tracked names of the control codes ---

TEST_F(TrackedTest, OnlyWellFormedNamesCanBeAddedOrRemoved) {
  struct Row {
    std::u16string text;
    USHORT length_change;
    bool valid;
  };
  const std::vector<Row> rows = {{u"\\x", 0, true},   {u"E:x", 0, true}, {u"?:\\x", 0, true}, {u"1:\\x", 0, false},
                                 {u"", 0, false},     {u"E", 0, false},  {u"E:\\x", 1, false}};
  for (const Row& row : rows) {
    UNICODE_STRING name = Name(row.text);
    // Only Length shrinks. The last row goes from 8 to 7 bytes, half a character, which makes an
    // otherwise valid name invalid.
    name.Length = static_cast<USHORT>(name.Length - row.length_change);
    EXPECT_EQ(KcIsValidTrackedName(&name), row.valid) << std::string(row.text.begin(), row.text.end());
    if (row.valid) continue;
    EXPECT_EQ(KcRemoveTrackedName(&name), STATUS_INVALID_PARAMETER);
    // A terminated string carries no length, so the last row passes the full, valid name here and
    // may be added. The length_change term keeps the check from failing on that row.
    EXPECT_EQ(KcAddTrackedFileByName(row.text.c_str(), 241) == STATUS_SUCCESS && row.length_change == 0, false);
  }
  UNICODE_STRING untracked = Name(u"E:\\nothing");
  EXPECT_EQ(KcRemoveTrackedName(&untracked), STATUS_NO_SUCH_FILE);
  // Adding a malformed name reports STATUS_UNSUCCESSFUL, while removing one reports
  // STATUS_INVALID_PARAMETER.
  EXPECT_EQ(KcAddTrackedFileByName(u"1:\\x", 241), STATUS_UNSUCCESSFUL);
}

TEST_F(TrackedTest, ReAddingADirectoryKeepsItsPrefixMark) {
  KcSettings.EnforceExactMatch = 0;
  ASSERT_TRUE(AddTracked(u"C:\\Data\\", 241));
  ASSERT_TRUE(AddTracked(u"C:\\Data\\", 0x12));
  // 0x1012 is the directory mark 0x1000 with the new policy 0x12, so the second add replaced the
  // low byte and kept the mark.
  EXPECT_EQ(Find(u"C:\\Data\\x.dat")->PolicyWord, 0x1012);
  UNICODE_STRING name = Name(u"c:\\data\\");
  EXPECT_EQ(KcRemoveTrackedName(&name), STATUS_SUCCESS);
  // Zero after a single removal shows that the second add made no second record.
  EXPECT_EQ(StatisticsWord(200), 0u);
}

TEST_F(TrackedTest, TheTrackedNameListHoldsEachNameAndItsPolicyWord) {
  ULONG length = 100;
  std::vector<UCHAR> buffer(100, 0xAA);
  EXPECT_EQ(KcListTrackedNames(buffer.data(), &length), STATUS_SUCCESS);
  EXPECT_EQ(length, 0u);
  ASSERT_TRUE(AddTracked(u"C:\\Data\\", 241));
  ASSERT_TRUE(AddTracked(u"C:\\x.dat", 242));
  EXPECT_EQ(StatisticsWord(200), 36u);
  // One byte short of the 48 needed. The call fails but stores the needed size in length, so a
  // caller can retry with a larger buffer.
  length = 47;
  EXPECT_EQ(KcListTrackedNames(buffer.data(), &length), STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, 48u);
  length = 100;
  ASSERT_EQ(KcListTrackedNames(buffer.data(), &length), STATUS_SUCCESS);
  ASSERT_EQ(length, 48u);
  // Each entry is the 16-byte name, a 2-byte terminator, the policy word in little-endian order
  // (0xF1, 0x10 is 0x10F1) and two zero bytes: 22 bytes. Two entries make 44, and four zero bytes
  // end the list.
  const std::vector<UCHAR> expected = {0x43, 0, 0x3A, 0, 0x5C, 0, 0x44, 0, 0x61, 0, 0x74, 0, 0x61, 0, 0x5C, 0,
                                       0,    0, 0xF1, 0x10, 0, 0, 0x43, 0, 0x3A, 0, 0x5C, 0, 0x78, 0, 0x2E, 0,
                                       0x64, 0, 0x61, 0, 0x74, 0, 0,    0, 0xF2, 0, 0,    0, 0,    0, 0,    0};
  EXPECT_EQ(std::vector<UCHAR>(buffer.begin(), buffer.begin() + 48), expected);
  EXPECT_EQ(KcClearTrackedNames(), STATUS_SUCCESS);
  EXPECT_EQ(StatisticsWord(200), 0u);
}

TEST_F(TrackedTest, TheOpenFileListWritesOneRecordPerFileWhileRoomLasts) {
  ASSERT_TRUE(AddTracked(u"E:\\data\\orders.dat", 242));
  const HANDLE handle = Open(u"E:\\data\\orders.dat");
  PFILE_OBJECT file = user().FileOf(handle);
  Opened(file);
  const auto key = reinterpret_cast<ULONG64>(file->FsContext);
  std::vector<UCHAR> buffer(200, 0xAA);
  ULONG length = 200;
  ASSERT_EQ(KcListOpenFiles(TRUE, buffer.data(), &length), STATUS_SUCCESS);
  // 24 bytes of fixed fields plus the name: 18 characters and a terminator make 38 bytes, 62 in
  // all.
  ASSERT_EQ(length, 62u);
  ULONG words[6];
  std::memcpy(words, buffer.data(), sizeof words);
  // After the leading zero come the bucket (the key modulo the 2047 buckets), the effective
  // policy, the open count, the low 32 bits of the key and the name's size in bytes with its
  // terminator.
  EXPECT_EQ(std::vector<ULONG>(words, words + 6),
            (std::vector<ULONG>{0, static_cast<ULONG>(key % 2047), 0xF2, 1, static_cast<ULONG>(key), 38}));
  const std::u16string name = u"E:\\data\\orders.dat";
  EXPECT_EQ(std::memcmp(buffer.data() + 24, name.data(), 36), 0);
  EXPECT_EQ(buffer[60], 0);
  EXPECT_EQ(buffer[61], 0);
  EXPECT_EQ(buffer[62], 0) << "the rest of the buffer is zeroed";

  // length is both the room offered and the bytes written, so it must be set again before each
  // call.
  length = 27;
  ASSERT_EQ(KcListOpenFiles(FALSE, buffer.data(), &length), STATUS_SUCCESS);
  EXPECT_EQ(length, 0u) << "below 28 bytes nothing is written";
  // Of 30 bytes the fixed fields take 24, leaving 6 for the name: two characters and the
  // terminator, which sits at bytes 28 and 29.
  length = 30;
  ASSERT_EQ(KcListOpenFiles(FALSE, buffer.data(), &length), STATUS_SUCCESS);
  EXPECT_EQ(length, 30u) << "the name is cut to the room left";
  EXPECT_EQ(buffer[28], 0);
  EXPECT_EQ(buffer[29], 0);
  EXPECT_EQ(KcListOpenFiles(FALSE, nullptr, &length), STATUS_INVALID_BUFFER_SIZE);
  EXPECT_EQ(KcListOpenFiles(FALSE, buffer.data(), nullptr), STATUS_INVALID_BUFFER_SIZE);

  Record(file)->EffectivePolicy = 0x04;
  length = 200;
  ASSERT_EQ(KcListOpenFiles(TRUE, buffer.data(), &length), STATUS_SUCCESS);
  EXPECT_EQ(length, 0u) << "not-cached records are skipped when asked";
  // Restores the policy the open recorded, so that the close does its accounting with the same
  // value.
  Record(file)->EffectivePolicy = 0xF2;
  Closed(file);
  user().Close(handle);
}

// --- Creation ---

using TrackedCreationTest = KeldMachineTest;

// Built on the fixture that leaves loading to the test, because the fault plan must be set before
// the driver allocates its built-in records.
TEST_F(TrackedCreationTest, AFailingBuiltInRecordFailsTheStartWithoutLeaking) {
  SetTestProfile();
  // Fails the second allocation with the record tag, not the first, so that one record already
  // exists and the failing start has to free it.
  machine().AddPoolFaultPlan(ksim::PoolFaultPlan::NthOfTag(ksim::PoolTag("kdTF"), 2));
  EXPECT_EQ(LoadCache(), STATUS_DEVICE_NOT_READY);
  machine().ClearPoolFaultPlans();
  EXPECT_TRUE(machine().PoolLeakReport("KeldCache").empty()) << machine().PoolLeakReport("KeldCache");
}

}  // namespace
}  // namespace keld::testing
