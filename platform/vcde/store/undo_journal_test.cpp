// The undo journal: records read back newest first to a level and cut there, and
// what a crash can leave (torn tails, bad CRCs, foreign bytes) read up to the damage.
#include "platform/vcde/store/undo_journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/win32/testing/temp_root.h"

namespace vcde::store {
namespace {

using Entry = UndoJournal::Entry;
using Bytes = std::vector<uint8_t>;

Entry fileRecord(uint32_t number, const std::string& path) {
  return Entry{UndoJournal::kFileRecord, number, 0, 0, Bytes(path.begin(), path.end())};
}
// The file number is fixed at 1 and the serial follows from the slot, so slot 3 must read back
// with serial 103.
Entry change(RecordChange kind, RecordAddress slot, Bytes image = {}) {
  return Entry{uint8_t(kind), 1, slot, 100 + slot, std::move(image)};
}

Bytes fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// journal_ is declared after root_ and so destroyed first, closing its descriptor while the root
// still exists.
class UndoJournalTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(UndoJournal::create(root_.path() + "/vcde/undo/7.undo", &journal_), 0); }
  vqwin::testing::TempRoot root_;
  std::unique_ptr<UndoJournal> journal_;
};

TEST_F(UndoJournalTest, ARollBackVisitsTheLevelsChangesNewestFirstAndCutsThere) {
  ASSERT_EQ(journal_->append(fileRecord(1, "C:\\DATA\\A.DAT")), 0);
  ASSERT_EQ(journal_->append(change(RecordChange::kInsert, 0)), 0);
  // The level starts after the file record (34 bytes) and the insert (33 bytes), at offset 67; the
  // two changes below belong to it.
  uint64_t level = journal_->size();
  ASSERT_EQ(journal_->append(change(RecordChange::kUpdate, 3, Bytes(5000, 'u'))), 0);
  ASSERT_EQ(journal_->append(change(RecordChange::kDelete, 4, Bytes{1, 2, 3})), 0);
  struct stat st;
  ASSERT_EQ(::stat(journal_->path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Compared while the journal is still open, so bytes held back in the process would show as a
  // smaller file.
  EXPECT_EQ(uint64_t(st.st_size), journal_->size()) << "each record reaches the OS when appended";

  std::vector<Entry> seen;
  ASSERT_EQ(journal_->rollBack(level, [&](const Entry& e) { seen.push_back(e); }), 0);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].kind, 'D');
  EXPECT_EQ(seen[0].bytes, (Bytes{1, 2, 3}));
  EXPECT_EQ(seen[1].kind, 'U');
  EXPECT_EQ(seen[1].slot, 3u);
  EXPECT_EQ(seen[1].serial, 103u);
  EXPECT_EQ(seen[1].bytes, Bytes(5000, 'u'));
  // The insert before the level was neither visited nor cut, and the next roll back must still
  // find it.
  EXPECT_EQ(journal_->size(), level);

  seen.clear();
  ASSERT_EQ(journal_->rollBack(0, [&](const Entry& e) { seen.push_back(e); }), 0);
  ASSERT_EQ(seen.size(), 1u) << "file records are not changes";
  EXPECT_EQ(seen[0].kind, 'I');
  journal_->remove();
  EXPECT_NE(::access((root_.path() + "/vcde/undo/7.undo").c_str(), F_OK), 0);
}

// Damages the last of three records in different ways, so that the two before it must still be
// read, and adds records that are well framed but of a form decode refuses.
TEST_F(UndoJournalTest, ALeftoverJournalReadsUpToItsDamage) {
  std::vector<Entry> written{fileRecord(1, "C:\\DATA\\A.DAT"), change(RecordChange::kInsert, 2),
                             change(RecordChange::kDelete, 5, Bytes(40, 'd'))};
  for (const Entry& e : written) ASSERT_EQ(journal_->append(e), 0);
  Bytes whole = fileBytes(journal_->path());
  // The last record is 9 + 16 + 40 + 8 = 73 bytes of 140, so it starts at 67.
  size_t lastStart = whole.size() - UndoJournal::encode(written.back()).size();

  struct Case {
    const char* what;
    Bytes bytes;
    size_t records;
    bool whole;
  };
  Bytes badCrc = whole;
  // Offset 20 lies in the record's serial (bytes 17 to 24); the framing stays intact and only the
  // CRC can tell.
  badCrc[lastStart + 20] ^= 0x40;
  Bytes badMagic = whole;
  badMagic[lastStart] ^= 1;
  Bytes badLength = whole;
  // Turns the body length from 56 into 255, so the record would need 272 bytes where 73 are left.
  badLength[lastStart + 5] = 0xFF;  // a body length past the end
  Bytes garbage = whole;
  // The right magic in file order and a valid kind, but 5 bytes are fewer than the 17 of the
  // smallest head and tail.
  garbage.insert(garbage.end(), {0x43, 0x56, 0x55, 0x4A, 'I'});
  // encode frames this and the next record with matching CRCs, so they are refused for their form
  // alone: an insert body of 17 bytes instead of 16, and a kind that is not known.
  Bytes insertWithImage = UndoJournal::encode(change(RecordChange::kInsert, 1, Bytes{9}));
  Bytes unknownKind = UndoJournal::encode(Entry{'X', 1, 0, 0, Bytes(16, 0)});
  const Case cases[] = {
      {"whole", whole, 3, true},
      {"torn tail", Bytes(whole.begin(), whole.end() - 3), 2, false},
      {"torn inside the head", Bytes(whole.begin(), whole.begin() + long(lastStart) + 6), 2, false},
      {"bad CRC", badCrc, 2, false},
      {"bad magic", badMagic, 2, false},
      {"a length past the end", badLength, 2, false},
      {"a stray head after the last record", garbage, 3, false},
      {"an insert with an image", insertWithImage, 0, false},
      {"an unknown kind", unknownKind, 0, false},
      {"empty", {}, 0, true},
  };
  // The empty case expects whole to be true: with no bytes, none is left outside a good record.
  for (const Case& c : cases) {
    bool isWhole = false;
    std::vector<Entry> read = UndoJournal::readLeftover(c.bytes, &isWhole);
    EXPECT_EQ(read.size(), c.records) << c.what;
    EXPECT_EQ(isWhole, c.whole) << c.what;
    // Bounded by both sizes, since a case may yield fewer records than were written.
    for (size_t i = 0; i < read.size() && i < written.size(); ++i) {
      EXPECT_EQ(read[i].kind, written[i].kind) << c.what;
      EXPECT_EQ(read[i].bytes, written[i].bytes) << c.what;
    }
  }
}

TEST_F(UndoJournalTest, AJournalThatDoesNotReadBackIsLeftUncut) {
  ASSERT_EQ(journal_->append(change(RecordChange::kInsert, 0)), 0);
  ASSERT_EQ(journal_->append(change(RecordChange::kUpdate, 1, Bytes(10, 'x'))), 0);
  uint64_t size = journal_->size();
  {
    // Damage the first record's CRC behind the journal's back.
    std::fstream f(journal_->path(), std::ios::binary | std::ios::in | std::ios::out);
    // Byte 12 is the high byte of the first record's file number, which the CRC covers. Both
    // closing lengths stay good, so the backward walk succeeds and the failure comes from
    // decoding.
    f.seekp(12);
    f.put('\x7f');
  }
  int visits = 0;
  EXPECT_EQ(journal_->rollBack(0, [&](const Entry&) { ++visits; }), kStatusIoError);
  // The update is newer and intact, so a roll back that undid records while checking them would
  // have visited it before reaching the damaged insert.
  EXPECT_EQ(visits, 0) << "checked before anything is undone";
  EXPECT_EQ(journal_->size(), size);
}

}  // namespace
}  // namespace vcde::store
