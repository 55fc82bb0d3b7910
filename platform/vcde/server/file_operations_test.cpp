// Op 14 and the open modes through the dispatcher: create forms round-trip through
// stat, delete and rename wait until nothing holds a file, exclusive and read-only
// opens.
#include "platform/vcde/server/file_operations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/vcde/server/testing/dispatcher_harness.h"
#include "platform/vcde/store/delta_log.h"
#include "platform/vcde/wire/frame.h"
#include "platform/win32/testing/host_files.h"

namespace vcde::server {
namespace {

using testing::bytesOf;
using testing::nameOf;
using wire::getU16;
using wire::putU16;

// A create form of 473 bytes: the header fields, then the segments as given.
struct Form {
  uint16_t recordLength = 40;
  uint16_t pageSize = 512;
  uint8_t version = 0;
  uint16_t flags = 0;
  uint8_t duplicatePointers = 0;
  uint16_t preallocated = 0;
  struct Segment {
    uint16_t position, length, flags;
    uint8_t type = 0, nullValue = 0;
  };
  std::vector<Segment> segments;
  std::vector<uint8_t> sequence;

  // The header takes 16 bytes, each segment another 16, and the sequence follows the last segment
  // directly; the rest stays zero. The parts must fit 473 bytes: with a 265-byte sequence that
  // leaves room for twelve segments, as 16 + 12 * 16 + 265 = 473.
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> form(473, 0);
    putU16(form.data(), recordLength);
    putU16(form.data() + 2, pageSize);
    uint8_t keys = 0;
    // Flag 0x0010 says that the key goes on in the next segment, so only segments without it end a
    // key and count. Flags 0x0110 and 0x0100 in a row make one key.
    for (const Segment& s : segments) keys += (s.flags & 0x0010) ? 0 : 1;
    form[4] = keys;
    form[5] = version;
    putU16(form.data() + 10, flags);
    form[12] = duplicatePointers;
    putU16(form.data() + 14, preallocated);
    uint8_t* p = form.data() + 16;
    for (const Segment& s : segments) {
      putU16(p, s.position);
      putU16(p + 2, s.length);
      putU16(p + 4, s.flags);
      p[10] = s.type;
      p[11] = s.nullValue;
      p += 16;
    }
    std::copy(sequence.begin(), sequence.end(), p);
    return form;
  }

  // What a stat with key -1 answers for a new file made from it: the form's fields,
  // the stored version, 0x0100 in every segment's flags (a segment without it shows
  // type 14 when binary, else 0), null values only for null keys, the key numbers.
  std::vector<uint8_t> stat(uint8_t storedVersion) const {
    std::vector<uint8_t> form = bytes();
    // Drops the zero padding, as a stat answer ends with its last segment or sequence: two
    // segments without a sequence give 16 + 32 = 48 bytes.
    form.resize(16 + 16 * segments.size() + sequence.size());
    form[5] = storedVersion;
    uint8_t key = 0;
    for (size_t i = 0; i < segments.size(); ++i) {
      uint8_t* p = form.data() + 16 + 16 * i;
      const Segment& s = segments[i];
      putU16(p + 4, uint16_t(s.flags | 0x0100));
      // In the "every field" case, flags 0x000C turn into 0x010C with type 14, and the null value
      // '?' stays because 0x0008 is set. Flags 0 turn into 0x0100 with type 0, and the null value
      // 'x' becomes 0.
      if (!(s.flags & 0x0100)) p[10] = (s.flags & 0x0004) ? 14 : 0;
      if (!(s.flags & 0x0208)) p[11] = 0;
      p[14] = key;
      // Counted up only after a key's last segment, so all segments of one key carry the same
      // number.
      if (!(s.flags & 0x0010)) ++key;
    }
    return form;
  }
};

// "file.ddf" as the dictionary creates it.
Form fileDdf() {
  // Neither segment has 0x0010 set, so these are two keys of one segment each, numbered 0 and 1.
  Form f;
  f.recordLength = 97;
  f.segments = {{1, 2, 0x0100, 14}, {3, 20, 0x0502, 0}};
  return f;
}

class FileOperationsTest : public testing::DispatcherHarness {
 protected:
  // The default key -1 keeps an existing file, so a test that expects status 0 needs a path not
  // used before.
  Answer create(const std::string& path, const std::vector<uint8_t>& form, int32_t key = -1) {
    return call(14, key, Block{}, form, 0, nameOf(path));
  }
  // The mode travels as the key number. The block is overwritten even when the open fails, so a
  // caller must check the status before using it.
  uint16_t open(const std::string& path, Block* block, int32_t mode = 0, uint8_t client = 1) {
    Answer a = call(0, mode, Block{}, {}, 0, nameOf(path), client);
    *block = a.block.positionBlock;
    return a.status;
  }
  Answer stat(const Block& pos, int32_t key = -1) { return call(15, key, pos, {}, 1024); }
  uint16_t remove(const std::string& path) { return call(14, -128, Block{}, {}, 0, nameOf(path)).status; }
  // The data buffer carries the old name and the key buffer the new one.
  uint16_t rename(const std::string& from, const std::string& to) {
    return call(14, -127, Block{}, nameOf(from), 0, nameOf(to)).status;
  }
  // The host file behind C:\data\name, for checks made past the dispatcher.
  std::string host(const std::string& name) const { return root_.drive_c() + "/data/" + name; }
};

// Each form is created, opened and compared byte for byte with what Form::stat predicts. The
// version column is the stored one: a form with version 0 is expected back as 0x60, while 0x95 and
// 0x60 come back unchanged.
TEST_F(FileOperationsTest, CreateFormsComeBackThroughStat) {
  Form variable;  // attrib.ddf: a 5-byte fixed part, a key of two segments
  variable.recordLength = 5;
  variable.flags = 0x0001;
  variable.segments = {{1, 2, 0x0110, 14}, {3, 1, 0x0100, 0}};
  Form rich;  // every header field, binary and null segments, descending
  rich.recordLength = 300;
  rich.pageSize = 4096;
  rich.version = 0x95;
  rich.flags = 0x0006;
  rich.duplicatePointers = 3;
  rich.preallocated = 5;
  rich.segments = {{1, 8, 0x0101, 1}, {9, 4, 0x0004 | 0x0008, 0, '?'}, {13, 10, 0x0040 | 0x0200, 0, ' '}, {23, 2, 0, 0, 'x'}};
  Form sequenced;
  sequenced.recordLength = 60;
  sequenced.pageSize = 1024;
  sequenced.version = 0x60;
  sequenced.segments = {{1, 10, 0x0120, 0}, {11, 4, 0x0100, 1}};
  sequenced.sequence.assign(265, 0);
  sequenced.sequence[0] = 0xAC;
  Form noKeys;  // a data file without keys
  noKeys.recordLength = 39;
  struct Case {
    const char* what;
    Form form;
    uint8_t version;
  };
  const Case cases[] = {{"file.ddf", fileDdf(), 0x60},
                        {"variable", variable, 0x60},
                        {"every field", rich, 0x95},
                        {"a collating sequence", sequenced, 0x60},
                        {"no keys", noKeys, 0x60}};
  int n = 0;
  for (const Case& c : cases) {
    // Every case gets a file of its own, since a second create on the same path would be refused.
    std::string path = "C:\\data\\f" + std::to_string(n++) + ".dat";
    ASSERT_EQ(create(path, c.form.bytes()).status, 0) << c.what;
    Block pos;
    ASSERT_EQ(open(path, &pos), 0) << c.what;
    Answer answer = stat(pos);
    ASSERT_EQ(answer.status, 0) << c.what;
    EXPECT_EQ(answer.data(), c.form.stat(c.version)) << c.what;
    Answer keyZero = stat(pos, 0);
    ASSERT_EQ(keyZero.status, 0);
    EXPECT_EQ(keyZero.block.data[5], 0) << c.what << ": the version only for key -1";
  }
}

TEST_F(FileOperationsTest, TheDictionaryFileShowsItsTwoKeys) {
  ASSERT_EQ(create("C:\\data\\file.ddf", fileDdf().bytes()).status, 0);
  Block pos;
  ASSERT_EQ(open("C:\\data\\file.ddf", &pos), 0);
  // The segments start at bytes 16 and 32, and the flags are 4 bytes into each. The full answer
  // takes 48 bytes, so the room of 20 further down is too short.
  std::vector<uint8_t> s = stat(pos).data();
  ASSERT_EQ(s.size(), 16u + 2 * 16);
  EXPECT_EQ(getU16(s.data()), 97);
  EXPECT_EQ(s[4], 2);
  EXPECT_EQ(getU16(s.data() + 16 + 4), 0x0100);
  EXPECT_EQ(getU16(s.data() + 32 + 4), 0x0502);
  EXPECT_EQ(call(15, -1, pos, {}, 20).status, 22) << "short room: what fits";
}

// Each case starts from the valid file.ddf form and changes only what it names, so the status can
// be put down to that change. The segment moved to position 90 is 20 bytes long and would end at
// byte 109 of a 97-byte record.
TEST_F(FileOperationsTest, CreateAnswersTheChecksStatuses) {
  struct Case {
    const char* what;
    std::function<void(Form&)> change;
    uint16_t status;
  };
  const Case cases[] = {
      {"version 0", [](Form& f) { f.version = 0; }, 0},
      {"version 6", [](Form& f) { f.version = 6; }, 0},
      {"version 0x50", [](Form& f) { f.version = 0x50; }, 0},
      {"version 0x96", [](Form& f) { f.version = 0x96; }, 24},
      {"page size 700", [](Form& f) { f.pageSize = 700; }, 24},
      {"record length 0", [](Form& f) { f.recordLength = 0; }, 28},
      {"a key of 61 bytes at 512", [](Form& f) { f.segments[1].length = 61; }, 26},
      {"a key of 61 bytes at 1024",
       [](Form& f) {
         // The same length is refused at 512, so the page size alone makes the difference. The
         // segment still lies inside the record, as it ends at byte 63.
         f.segments[1].length = 61;
         f.pageSize = 1024;
       },
       0},
      {"a segment beyond the record", [](Form& f) { f.segments[1].position = 90; }, 27},
      {"an integer of 3 bytes", [](Form& f) { f.segments[0] = {1, 3, 0x0100, 1}; }, 29},
      {"a note key", [](Form& f) { f.segments[0].type = 12; }, 49},
  };
  int n = 0;
  for (const Case& c : cases) {
    Form form = fileDdf();
    c.change(form);
    std::string name = "c" + std::to_string(n++) + ".dat";
    EXPECT_EQ(create("C:\\data\\" + name, form.bytes()).status, c.status) << c.what;
    // The host file has to exist exactly when the create succeeded, which also shows that the
    // checks come before anything is left on disk.
    EXPECT_EQ(std::filesystem::exists(host(name)), c.status == 0) << c.what << ": a refused create makes no file";
  }
  Form version6 = fileDdf();
  version6.version = 6;
  ASSERT_EQ(create("C:\\data\\v6.dat", version6.bytes()).status, 0);
  Block pos;
  ASSERT_EQ(open("C:\\data\\v6.dat", &pos), 0);
  EXPECT_EQ(stat(pos).block.data[5], 0x60);
  // 20 bytes hold the header and the first 4 bytes of a segment, though the header announces two
  // keys.
  std::vector<uint8_t> cut = fileDdf().bytes();
  cut.resize(20);
  EXPECT_EQ(create("C:\\data\\short.dat", cut).status, 22) << "segments missing";
  EXPECT_EQ(create("C:\\data\\k.dat", fileDdf().bytes(), 5).status, 6) << "another key number";
}

// Goes through three holds one after another: an open cursor, continuous operation and a delta
// file. Each must be released before the next is set up, or a status of 85 would not show which
// hold caused it.
TEST_F(FileOperationsTest, DeleteAndRenameWaitUntilNothingHoldsTheFile) {
  ASSERT_EQ(create("C:\\data\\a.dat", fileDdf().bytes()).status, 0);
  ASSERT_EQ(create("C:\\data\\b.dat", fileDdf().bytes()).status, 0);
  Block pos;
  ASSERT_EQ(open("C:\\data\\a.dat", &pos), 0);
  EXPECT_EQ(remove("C:\\data\\a.dat"), 85) << "open";
  EXPECT_EQ(rename("C:\\data\\a.dat", "C:\\data\\c.dat"), 85);
  ASSERT_EQ(call(1, 0, pos).status, 0);
  // Started on the table itself rather than through a request, so the canonical and host paths are
  // both given by hand.
  ASSERT_EQ(files_.startContinuousOperation(u"C:\\data\\a.dat", host("a.dat"), {}), 0);
  EXPECT_EQ(remove("C:\\data\\a.dat"), 85) << "in continuous operation";
  EXPECT_EQ(rename("C:\\data\\a.dat", "C:\\data\\c.dat"), 85);
  ASSERT_EQ(files_.endContinuousOperation(u"C:\\data\\a.dat"), 0);
  // The text is no real log; a file at the delta's path is enough to hold a.dat.
  vqwin::testing::write_file(store::DeltaLog::pathFor(host("a.dat")), "left behind");
  EXPECT_EQ(remove("C:\\data\\a.dat"), 85) << "a delta beside it";
  // With the delta still there, the renames below would answer 85 and not their own statuses.
  std::filesystem::remove(store::DeltaLog::pathFor(host("a.dat")));

  // b.dat exists, and names match without regard to case, so B.DAT counts as taken.
  EXPECT_EQ(rename("C:\\data\\a.dat", "C:\\data\\B.DAT"), 59) << "onto another file, in any case";
  EXPECT_EQ(rename("C:\\data\\a.dat", "C:\\none\\c.dat"), 35);
  EXPECT_EQ(rename("C:\\data\\none.dat", "C:\\data\\c.dat"), 12);
  EXPECT_EQ(remove("C:\\data\\none.dat"), 12);
  // A missing folder answers 12 when an existing file is looked for, but 35 when it is the target
  // of a rename.
  EXPECT_EQ(remove("C:\\none\\a.dat"), 12);
  // None of the refused calls above may have moved or deleted the file.
  EXPECT_TRUE(std::filesystem::exists(host("a.dat")));

  ASSERT_EQ(rename("C:\\data\\a.dat", "C:\\data\\c.dat"), 0);
  EXPECT_EQ(open("C:\\data\\a.dat", &pos), 12);
  ASSERT_EQ(remove("C:\\data\\C.DAT"), 0);
  EXPECT_FALSE(std::filesystem::exists(host("c.dat")));
}

// The target leads to the very file being renamed, which must not count as another file in the
// way. The host name takes the new spelling, and an open in yet another letter case still finds
// the file and reports the path as it is now spelled.
TEST_F(FileOperationsTest, ARenameToAnotherLetterCaseKeepsTheFileOpenable) {
  ASSERT_EQ(create("C:\\data\\a.dat", fileDdf().bytes()).status, 0);
  ASSERT_EQ(rename("C:\\data\\a.dat", "C:\\data\\A.Dat"), 0);
  EXPECT_TRUE(std::filesystem::exists(host("A.Dat")));
  EXPECT_FALSE(std::filesystem::exists(host("a.dat")));
  Block pos;
  ASSERT_EQ(open("c:\\DATA\\a.dat", &pos), 0);
  EXPECT_EQ(sessions_.openCursorPaths(), std::vector<std::u16string>{u"C:\\data\\A.Dat"});
}

// Mode -4 asks for the file alone. It is refused while session 1 has a shared cursor and granted
// once that is closed; after that every other open is refused until the exclusive cursor is closed
// too.
TEST_F(FileOperationsTest, AnExclusiveOpenIsRefusedBesideAnotherAndRefusesOthers) {
  ASSERT_EQ(create("C:\\data\\a.dat", fileDdf().bytes()).status, 0);
  Block shared, exclusive, other;
  ASSERT_EQ(open("C:\\data\\a.dat", &shared, 0, 1), 0);
  EXPECT_EQ(open("C:\\data\\a.dat", &exclusive, -4, 2), 85);
  ASSERT_EQ(call(1, 0, shared, {}, 0, {}, 1).status, 0);
  ASSERT_EQ(open("C:\\data\\a.dat", &exclusive, -4, 2), 0);
  // Shared, read-only and a second exclusive open are all turned away.
  for (int32_t mode : {0, -2, -4}) EXPECT_EQ(open("C:\\data\\a.dat", &other, mode, 1), 85) << mode;
  EXPECT_EQ(open("C:\\data\\a.dat", &other, 0, 2), 85) << "also for its own session";
  EXPECT_EQ(call(2, 0, exclusive, std::vector<uint8_t>(97, 'x'), 0, {}, 2).status, 0) << "it writes";
  ASSERT_EQ(call(1, 0, exclusive, {}, 0, {}, 2).status, 0);
  EXPECT_EQ(open("C:\\data\\a.dat", &other, 0, 1), 0);
}

// The writer stays open beside the read-only cursors, so its row can be read again at the end to
// show that no refused write got through.
TEST_F(FileOperationsTest, ReadOnlyCursorsAnswer46ToEveryWrite) {
  ASSERT_EQ(create("C:\\data\\a.dat", fileDdf().bytes()).status, 0);
  Block writer;
  ASSERT_EQ(open("C:\\data\\a.dat", &writer), 0);
  // 97 bytes is the record length of file.ddf.
  std::vector<uint8_t> row(97, 'r');
  ASSERT_EQ(call(2, 0, writer, row).status, 0);
  for (int32_t mode : {-2, -18}) {
    Block pos;
    ASSERT_EQ(open("C:\\data\\a.dat", &pos, mode), 0) << mode;
    EXPECT_EQ(call(2, 0, pos, std::vector<uint8_t>(97, 's')).status, 46) << mode;
    // This read makes a record current, so the update and delete that follow have a target and 46
    // can only come from the open mode.
    ASSERT_EQ(call(12, 0, pos, {}, 97).status, 0) << mode << ": it reads";
    EXPECT_EQ(call(3, 0, pos, std::vector<uint8_t>(97, 'u')).status, 46) << mode;
    EXPECT_EQ(call(4, 0, pos).status, 46) << mode;
    // Op 41 writes with key 0 and only reads with key -5, so the same operation is refused here
    // and allowed on the next line.
    EXPECT_EQ(call(41, 0, pos, std::vector<uint8_t>(10, 1)).status, 46) << mode;
    EXPECT_EQ(call(41, -5, pos, {}, 10).status, 0) << mode << ": it reads the security record";
  }
  EXPECT_EQ(call(12, 0, writer, {}, 97).data(), row) << "nothing changed";
  Block pos;
  // These modes open beside the cursors still held from above. -4 is left out, since it would
  // answer 85 here.
  for (int32_t mode : {-1, -3, -5, 255}) EXPECT_EQ(open("C:\\data\\a.dat", &pos, mode), 0) << mode;
  for (int32_t mode : {1, 5, 127}) EXPECT_EQ(open("C:\\data\\a.dat", &pos, mode), 6) << mode;
}

}  // namespace
}  // namespace vcde::server
