/*
 * Tests RecordFile on real files in a temporary directory: key order, positions, statuses,
 * updates, deletes, counts and reopening. The base fixture creates and opens a file from spec(),
 * which derived fixtures override to run the same helpers on other keys. Most order checks go
 * through walk, which starts at one end of an index and passes each returned position to the next
 * call. Tests that reopen compare the loaded indexes with those kept up to date by single changes.
 * The last test does this against a model built from standard containers.
 */
#include "platform/vcde/store/record_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>

#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/win32/testing/temp_root.h"

namespace vcde::store {
namespace {

using testing::getInteger;
using testing::keySegment;
using testing::makeSpec;
using testing::putInteger;
using testing::putText;

// Records of 32 bytes: a signed 4-byte id at 0 (key 0, unique), an 8-byte name at 4
// (key 1, duplicates), an unsigned 2-byte code at 12 (key 2, duplicates), filler.
constexpr uint16_t kRecordLength = 32;

// Positions count from 1, so position 5 is offset 4 in the record. The last list says for each key
// whether it takes duplicates: key 0 doesn't, keys 1 and 2 do.
FileSpec peopleSpec(uint16_t pageSize = 512) {
  return makeSpec(kRecordLength, pageSize,
                  {{keySegment(1, 4, kKeyTypeInteger)},
                   {keySegment(5, 8, kKeyTypeString)},
                   {keySegment(13, 2, kKeyTypeUnsignedBinary)}},
                  {false, true, true});
}

// `fill` sets bytes 14-31, which no key covers. Tests use it to tell apart two versions of a
// record whose keys are equal.
std::vector<uint8_t> person(int32_t id, std::string_view name, uint16_t code = 0, char fill = '.') {
  std::vector<uint8_t> r(kRecordLength, uint8_t(fill));
  putInteger(r, 0, 4, id);
  putText(r, 4, 8, name);
  putInteger(r, 12, 2, code);
  return r;
}

std::vector<uint8_t> key(std::string_view name) {
  std::vector<uint8_t> k(8);
  putText(k, 0, 8, name);
  return k;
}

std::vector<uint8_t> intKey(int64_t value, size_t width) {
  std::vector<uint8_t> k(width);
  putInteger(k, 0, width, value);
  return k;
}

// SetUp calls the virtual spec(), which works because it runs after construction, when the
// override of a derived fixture is in place. In a constructor the base version would be used.
class RecordFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = root_.path() + "/people.dat";
    ASSERT_EQ(RecordFile::create(path_, spec(), CreateMode::kKeepExisting), kStatusSuccess);
    reopen();
  }

  virtual FileSpec spec() const { return peopleSpec(); }
  // Width of the record's id at offset 0, which walk reports.
  virtual size_t idWidth() const { return 4; }

  void reopen() {
    file_.reset();
    ASSERT_EQ(RecordFile::open(path_, &file_), kStatusSuccess);
  }

  RecordAddress insert(const std::vector<uint8_t>& record) {
    RecordPosition position;
    EXPECT_EQ(file_->insert(record, -1, &position), kStatusSuccess);
    return position.address;
  }

  // The ids (bytes 0-3) of all records in the order of `keyNumber`, walked from one end.
  std::vector<int64_t> walk(int32_t keyNumber, bool backwards = false) {
    // The position is copied out of `result` before each further call, because the same call
    // overwrites `result`. The walk must stop with end of file, so an error on the way can't pass
    // for a short index. An empty file gives an empty list.
    std::vector<int64_t> ids;
    std::vector<uint8_t> buffer(kRecordLength);
    GetResult result;
    Status s = file_->get(backwards ? KeyOp::kLast : KeyOp::kFirst, keyNumber, {}, nullptr, buffer,
                          &result);
    while (s == kStatusSuccess) {
      ids.push_back(getInteger(buffer, 0, idWidth()));
      RecordPosition from = result.position;
      s = file_->get(backwards ? KeyOp::kPrevious : KeyOp::kNext, keyNumber, {}, &from, buffer,
                     &result);
    }
    EXPECT_EQ(s, kStatusEndOfFile);
    return ids;
  }

  vqwin::testing::TempRoot root_;
  std::string path_;
  std::unique_ptr<RecordFile> file_;
};

TEST_F(RecordFileTest, KeysOrderByTheirTypes) {
  insert(person(5, "carol", 0xFFFF));
  insert(person(-70000, "alice", 2));
  insert(person(0, "bob", 0x8000));
  insert(person(-1, "Dave", 1));
  insert(person(INT32_MIN, "erin", 0x7FFF));
  insert(person(INT32_MAX, "alice", 0));

  EXPECT_EQ(walk(0), (std::vector<int64_t>{INT32_MIN, -70000, -1, 0, 5, INT32_MAX}));
  EXPECT_EQ(walk(0, true), (std::vector<int64_t>{INT32_MAX, 5, 0, -1, -70000, INT32_MIN}));
  // Bytewise: upper case before lower; equal names oldest first.
  EXPECT_EQ(walk(1), (std::vector<int64_t>{-1, -70000, INT32_MAX, 0, 5, INT32_MIN}));
  // Walking backwards reverses equal values too: the two records named "alice" come as INT32_MAX,
  // -70000 here and the other way round above.
  EXPECT_EQ(walk(1, true), (std::vector<int64_t>{INT32_MIN, 5, 0, INT32_MAX, -70000, -1}));
  // The codes in order are 0, 1, 2, 0x7FFF, 0x8000 and 0xFFFF. Read as signed numbers, the last
  // two would come first, and ids 0 and 5 would lead the list.
  EXPECT_EQ(walk(2), (std::vector<int64_t>{INT32_MAX, -1, -70000, INT32_MIN, 0, 5}));
}

TEST_F(RecordFileTest, GetEqualFindsTheOldestOfEqualValues) {
  insert(person(1, "same"));
  RecordAddress second = insert(person(2, "same"));
  insert(person(3, "other"));
  std::vector<uint8_t> buffer(kRecordLength);
  GetResult result;
  ASSERT_EQ(file_->get(KeyOp::kEqual, 1, key("same"), nullptr, buffer, &result), kStatusSuccess);
  EXPECT_EQ(getInteger(buffer, 0, 4), 1);
  EXPECT_EQ(result.position.key, key("same"));
  EXPECT_EQ(result.recordLength, kRecordLength);
  EXPECT_EQ(result.copied, kRecordLength);
  RecordPosition from = result.position;
  ASSERT_EQ(file_->get(KeyOp::kNext, 1, {}, &from, buffer, &result), kStatusSuccess);
  EXPECT_EQ(result.position.address, second);

  ASSERT_EQ(file_->get(KeyOp::kEqual, 0, intKey(3, 4), nullptr, buffer, &result), kStatusSuccess);
  EXPECT_EQ(getInteger(buffer, 0, 4), 3);
  EXPECT_EQ(file_->get(KeyOp::kEqual, 0, intKey(4, 4), nullptr, buffer, &result),
            kStatusKeyNotFound);
  // "sam" is a prefix of "same", but a key is compared over its full 8 bytes, so it doesn't match.
  EXPECT_EQ(file_->get(KeyOp::kEqual, 1, key("sam"), nullptr, buffer, &result), kStatusKeyNotFound);
}

TEST_F(RecordFileTest, StatusesOfBadRequests) {
  RecordAddress address = insert(person(1, "one"));
  std::vector<uint8_t> buffer(kRecordLength);
  GetResult result;
  RecordPosition onKey0;
  ASSERT_EQ(file_->read(address, 0, buffer, &result), kStatusSuccess);
  // This position belongs to key 0. It serves below both as the wrong kind of position for key 1
  // and, with a single record in the file, as one that has no neighbour on either side.
  onKey0 = result.position;

  EXPECT_EQ(file_->get(KeyOp::kFirst, 3, {}, nullptr, buffer, &result), kStatusInvalidKeyNumber);
  EXPECT_EQ(file_->get(KeyOp::kFirst, -1, {}, nullptr, buffer, &result), kStatusInvalidKeyNumber);
  EXPECT_EQ(file_->get(KeyOp::kEqual, 1, std::vector<uint8_t>(7, ' '), nullptr, buffer, &result),
            kStatusKeyBufferTooShort);
  EXPECT_EQ(file_->get(KeyOp::kNext, 0, {}, nullptr, buffer, &result), kStatusInvalidPositioning);
  EXPECT_EQ(file_->get(KeyOp::kNext, 1, {}, &onKey0, buffer, &result), kStatusDifferentKeyNumber);
  EXPECT_EQ(file_->get(KeyOp::kNext, 0, {}, &onKey0, buffer, &result), kStatusEndOfFile);
  EXPECT_EQ(file_->get(KeyOp::kPrevious, 0, {}, &onKey0, buffer, &result), kStatusEndOfFile);

  EXPECT_EQ(file_->insert(std::vector<uint8_t>(kRecordLength - 1), -1, nullptr),
            kStatusDataBufferTooShort);
  EXPECT_EQ(file_->insert(std::vector<uint8_t>(kRecordLength + 1), -1, nullptr),
            kStatusDataBufferTooShort);
  // Key number 3 doesn't exist, and the request is refused as a whole: the count below stays at 1,
  // so the record isn't stored without a position.
  EXPECT_EQ(file_->insert(person(2, "two"), 3, nullptr), kStatusInvalidKeyNumber);
  EXPECT_EQ(file_->recordCount(), 1u);
  EXPECT_EQ(file_->update(address + 1, person(1, "one"), -1, nullptr), kStatusInvalidRecordAddress);
  EXPECT_EQ(file_->remove(address + 1), kStatusInvalidRecordAddress);
  EXPECT_EQ(file_->read(UINT32_MAX, -1, buffer, &result), kStatusInvalidRecordAddress);

  // A short data buffer gets what fits, with the position established.
  std::vector<uint8_t> small(10);
  ASSERT_EQ(file_->get(KeyOp::kFirst, 1, {}, nullptr, small, &result), kStatusDataBufferTooShort);
  EXPECT_EQ(result.copied, 10u);
  EXPECT_EQ(result.recordLength, kRecordLength);
  EXPECT_EQ(result.position.address, address);
  std::vector<uint8_t> one = person(1, "one");
  EXPECT_EQ(small, std::vector<uint8_t>(one.begin(), one.begin() + 10));
}

TEST_F(RecordFileTest, EmptyFileAnswersEndOfFile) {
  std::vector<uint8_t> buffer(kRecordLength);
  GetResult result;
  EXPECT_EQ(file_->get(KeyOp::kFirst, 0, {}, nullptr, buffer, &result), kStatusEndOfFile);
  EXPECT_EQ(file_->get(KeyOp::kLast, 2, {}, nullptr, buffer, &result), kStatusEndOfFile);
  EXPECT_EQ(file_->get(KeyOp::kEqual, 0, intKey(0, 4), nullptr, buffer, &result),
            kStatusKeyNotFound);
}

TEST_F(RecordFileTest, DuplicateValuesOfAUniqueKeyAreRefused) {
  RecordAddress a = insert(person(1, "a"));
  insert(person(2, "b"));
  EXPECT_EQ(file_->insert(person(1, "c"), -1, nullptr), kStatusDuplicateKey);
  EXPECT_EQ(file_->recordCount(), 2u);
  // Key 1 takes duplicates and would have accepted "c". That it lists only two records shows that
  // the refused insert left no entry in the other indexes.
  EXPECT_EQ(walk(1), (std::vector<int64_t>{1, 2}));

  // An update onto another record's unique value changes nothing.
  EXPECT_EQ(file_->update(a, person(2, "z"), -1, nullptr), kStatusDuplicateKey);
  std::vector<uint8_t> buffer(kRecordLength);
  ASSERT_EQ(file_->read(a, -1, buffer, nullptr), kStatusSuccess);
  EXPECT_EQ(buffer, person(1, "a"));
  // Keeping its own value is no conflict.
  EXPECT_EQ(file_->update(a, person(1, "z"), -1, nullptr), kStatusSuccess);
  // After the reopen the order by name is "b", "z". The accepted update is in the file, while the
  // refused one, which also used "z" but with id 2, left no second record of that id.
  reopen();
  EXPECT_EQ(file_->recordCount(), 2u);
  EXPECT_EQ(walk(1), (std::vector<int64_t>{2, 1}));
}

TEST_F(RecordFileTest, UpdateReindexesAndDeleteFreesTheSlot) {
  RecordAddress a = insert(person(1, "anna", 9));
  insert(person(2, "bert", 8));
  RecordPosition position;
  // Key number 1 asks for the new position on the name index, where the record has moved from
  // before "bert" to behind it. That is why the step back from this position finds id 2.
  ASSERT_EQ(file_->update(a, person(3, "zoe", 7), 1, &position), kStatusSuccess);
  EXPECT_EQ(position.address, a);
  EXPECT_EQ(position.key, key("zoe"));
  std::vector<uint8_t> buffer(kRecordLength);
  GetResult result;
  EXPECT_EQ(file_->get(KeyOp::kEqual, 1, key("anna"), nullptr, buffer, &result),
            kStatusKeyNotFound);
  EXPECT_EQ(walk(0), (std::vector<int64_t>{2, 3}));
  EXPECT_EQ(walk(2), (std::vector<int64_t>{3, 2}));
  // The position handed back by update walks on from the updated record.
  EXPECT_EQ(file_->get(KeyOp::kPrevious, 1, {}, &position, buffer, &result), kStatusSuccess);
  EXPECT_EQ(getInteger(buffer, 0, 4), 2);

  ASSERT_EQ(file_->remove(a), kStatusSuccess);
  EXPECT_EQ(file_->remove(a), kStatusInvalidRecordAddress);
  EXPECT_EQ(file_->read(a, -1, buffer, &result), kStatusInvalidRecordAddress);
  EXPECT_EQ(walk(0), (std::vector<int64_t>{2}));
  // The next insert gets the freed slot, so an address alone doesn't tell which record it once
  // meant.
  EXPECT_EQ(insert(person(4, "new")), a);
  EXPECT_EQ(file_->recordCount(), 2u);
}

TEST_F(RecordFileTest, NextStepsOverARecordDeletedMeanwhile) {
  insert(person(1, "a"));
  RecordAddress b = insert(person(2, "b"));
  insert(person(3, "c"));
  std::vector<uint8_t> buffer(kRecordLength);
  GetResult result;
  ASSERT_EQ(file_->get(KeyOp::kEqual, 0, intKey(2, 4), nullptr, buffer, &result), kStatusSuccess);
  ASSERT_EQ(file_->remove(b), kStatusSuccess);
  // The position still names a place in the index, value 2, though its record is gone. From that
  // place the next record is 3 and the previous one 1, and both steps start from the same copy.
  RecordPosition from = result.position;
  ASSERT_EQ(file_->get(KeyOp::kNext, 0, {}, &from, buffer, &result), kStatusSuccess);
  EXPECT_EQ(getInteger(buffer, 0, 4), 3);
  ASSERT_EQ(file_->get(KeyOp::kPrevious, 0, {}, &from, buffer, &result), kStatusSuccess);
  EXPECT_EQ(getInteger(buffer, 0, 4), 1);
}

TEST_F(RecordFileTest, StaleCursorCannotChangeTheRecordThatReusedItsSlot) {
  RecordPosition stale;
  ASSERT_EQ(file_->insert(person(1, "old"), 0, &stale), kStatusSuccess);
  ASSERT_EQ(file_->remove(stale.address), kStatusSuccess);
  RecordPosition fresh;
  ASSERT_EQ(file_->insert(person(2, "new"), 0, &fresh), kStatusSuccess);
  ASSERT_EQ(fresh.address, stale.address);
  // Old and new record share an address, but each has its own serial. Comparing the position's
  // serial with that of the slot reveals the change and protects the newcomer.
  EXPECT_EQ(file_->update(stale, person(3, "x"), -1, nullptr), kStatusRecordConflict);
  EXPECT_EQ(file_->remove(stale), kStatusRecordConflict);
  EXPECT_EQ(walk(0), (std::vector<int64_t>{2}));
  RecordPosition moved;
  ASSERT_EQ(file_->update(fresh, person(4, "y"), 0, &moved), kStatusSuccess);
  // An update keeps the serial, which stands for the record and not for its version. The refusals
  // after an update in the next test must therefore rest on something else in the position.
  EXPECT_EQ(moved.serial, fresh.serial);
  EXPECT_EQ(file_->remove(moved), kStatusSuccess);
  EXPECT_EQ(file_->recordCount(), 0u);
}

// Two readers of one record: the first writer wins; the other's stale position answers
// 80 and changes nothing until it reads again. Positions from each kind of read
// (get equal, next, read by address) and a reopen all go stale the same way.
TEST_F(RecordFileTest, AnUpdateOrDeleteFromAStaleReadIsRefusedUntilAFreshRead) {
  insert(person(1, "anna"));
  RecordAddress b = insert(person(2, "bert"));
  std::vector<uint8_t> buffer(kRecordLength);
  // Reads record 2 in one of three ways. Way 1 relies on record 1 coming first in key 0. The last
  // way reads by address and takes its position on key 1, while the others take theirs on key 0.
  auto readB = [&](int how) {
    GetResult result;
    RecordPosition first;
    switch (how) {
      case 0:
        EXPECT_EQ(file_->get(KeyOp::kEqual, 0, intKey(2, 4), nullptr, buffer, &result), kStatusSuccess);
        break;
      case 1:
        EXPECT_EQ(file_->get(KeyOp::kFirst, 0, {}, nullptr, buffer, &result), kStatusSuccess);
        first = result.position;
        EXPECT_EQ(file_->get(KeyOp::kNext, 0, {}, &first, buffer, &result), kStatusSuccess);
        break;
      default:
        EXPECT_EQ(file_->read(b, 1, buffer, &result), kStatusSuccess);
    }
    return result.position;
  };
  for (int how = 0; how < 3; ++how) {
    if (how == 2) reopen();  // positions taken after a load go stale as well
    // Two reads with no write between them give positions that are equally good. The first update
    // makes the other one stale. Each write uses its own code, 10, 20 or 30 plus `how`, so the
    // bytes show which write succeeded.
    RecordPosition a = readB(how), stale = readB(how);
    RecordPosition moved;
    ASSERT_EQ(file_->update(a, person(2, "bert", uint16_t(10 + how), 'A'), 0, &moved), kStatusSuccess) << how;
    EXPECT_EQ(file_->update(stale, person(2, "bert", 99, 'B'), 0, nullptr), kStatusRecordConflict) << how;
    EXPECT_EQ(file_->remove(stale), kStatusRecordConflict) << how;
    ASSERT_EQ(file_->read(b, -1, buffer, nullptr), kStatusSuccess);
    EXPECT_EQ(buffer, person(2, "bert", uint16_t(10 + how), 'A')) << "the first writer's bytes stay";
    EXPECT_EQ(file_->update(moved, person(2, "bert", uint16_t(20 + how), 'A'), 0, &moved), kStatusSuccess)
        << "the writer's own position follows its writes";
    RecordPosition fresh = readB(how);
    EXPECT_EQ(file_->update(fresh, person(2, "bert", uint16_t(30 + how), 'B'), 0, nullptr), kStatusSuccess)
        << "a fresh read clears it";
  }
  RecordPosition a = readB(0), stale = readB(0);
  ASSERT_EQ(file_->remove(a), kStatusSuccess);
  // With a position, a deleted record answers a conflict. With a bare address the same slot would
  // answer kStatusInvalidRecordAddress, because there is no earlier read to contradict.
  EXPECT_EQ(file_->update(stale, person(2, "bert"), 0, nullptr), kStatusRecordConflict);
  EXPECT_EQ(file_->remove(stale), kStatusRecordConflict);
  EXPECT_EQ(walk(0), (std::vector<int64_t>{1}));
}

TEST_F(RecordFileTest, StatReportsCountsPerIndex) {
  for (int i = 0; i < 40; ++i) insert(person(i, "n"));  // beyond one 512-byte page
  FileSpec stat = file_->stat();
  EXPECT_EQ(stat.recordCount, 40u);
  ASSERT_EQ(stat.segments.size(), 3u);
  for (const KeySegment& s : stat.segments) EXPECT_EQ(s.keysInIndex, 40u);
  EXPECT_EQ(stat.segments[2].keyNumber, 2);
  // Forty records of 32 bytes make 1280 bytes of data, so besides page 0 at least two more pages
  // are needed.
  EXPECT_GT(file_->pageCount(), 2u);
  std::vector<uint8_t> bytes = stat.statForm(false);
  // The form has 16 bytes for the file, then 16 for each segment. The record count lies at offset
  // 6 of the first part, and the number of keys at offset 6 of a segment's part.
  EXPECT_EQ(getInteger(bytes, 6, 4), 40);
  EXPECT_EQ(getInteger(bytes, 16 + 6, 4), 40);
}

TEST(RecordFileStatTest, StatAnswersTheCreateLayoutWithCounts) {
  vqwin::testing::TempRoot root;
  FileSpec spec = makeSpec(40, 2048,
                           {{keySegment(1, 4, kKeyTypeInteger)},
                            {keySegment(5, 6, kKeyTypeString, kSegmentAlternateSequence | kSegmentNullKey),
                             keySegment(11, 2, kKeyTypeUnsignedBinary)}},
                           {false, true});
  spec.version = 0x95;
  spec.fileFlags = 0x0002;
  spec.reservedDuplicatePointers = 2;
  spec.preallocatedPages = 9;
  spec.segments[1].nullValue = ' ';
  spec.collatingSequence.assign(FileSpec::kCollatingSequenceBytes, 0);
  spec.collatingSequence[0] = 0xAC;
  // The translation table fills bytes 9 to 264 and maps each byte to 255 minus itself, so a larger
  // byte sorts first wherever a segment uses the sequence.
  for (int i = 0; i < 256; ++i) spec.collatingSequence[9 + i] = uint8_t(255 - i);
  std::vector<uint8_t> create = spec.serialise();
  std::vector<uint8_t> request = create;
  request.resize(600, 0);
  FileSpec parsed;
  ASSERT_EQ(FileSpec::fromCreateForm(request, &parsed), kStatusSuccess);
  std::string path = root.path() + "/stat.dat";
  ASSERT_EQ(RecordFile::create(path, parsed, CreateMode::kKeepExisting), kStatusSuccess);
  std::unique_ptr<RecordFile> file;
  ASSERT_EQ(RecordFile::open(path, &file), kStatusSuccess);
  for (int i = 0; i < 3; ++i) {
    std::vector<uint8_t> r(40, uint8_t('a' + i));
    putInteger(r, 0, 4, i);
    ASSERT_EQ(file->insert(r, -1, nullptr), kStatusSuccess);
  }
  // The create form with the record count, the keys per index and the key numbers.
  std::vector<uint8_t> expected = create;
  // The expected form is the create form with the counts filled in. Each of the three segments
  // reports 3 keys, also the two that together make up key 1. Byte 14 of a segment's part is its
  // key number: 0 for the first, 1 for the other two.
  putInteger(expected, 6, 4, 3);
  for (size_t seg = 0; seg < 3; ++seg) putInteger(expected, 16 + 16 * seg + 6, 4, 3);
  expected[16 + 16 * 1 + 14] = expected[16 + 16 * 2 + 14] = 1;
  EXPECT_EQ(file->stat().statForm(true), expected);
  // The two forms differ in byte 5 alone, which is zero when the argument is false.
  expected[5] = 0;
  EXPECT_EQ(file->stat().statForm(false), expected);

  // The reversed collating sequence orders key 1 backwards.
  std::vector<uint8_t> buffer(40);
  // The bytes of key 1 are 'a', 'b' and 'c' for ids 0, 1 and 2. The reversed table puts 'c' first,
  // so the first record is id 2. This also shows that the table came through the file.
  ASSERT_EQ(file->get(KeyOp::kFirst, 1, {}, nullptr, buffer, nullptr), kStatusSuccess);
  EXPECT_EQ(getInteger(buffer, 0, 4), 2);
}

TEST_F(RecordFileTest, ReopenReadsTheSameRecords) {
  std::vector<RecordAddress> addresses;
  // As 7 and 100 share no factor, i * 7 % 100 gives each id from 0 to 99 once and the unique key
  // never refuses. There are only five names, 20 records each, so the order among duplicates is
  // tested as well.
  for (int i = 0; i < 100; ++i)
    addresses.push_back(
        insert(person(i * 7 % 100, "k" + std::to_string(i % 5), uint16_t(i), char('a' + i % 26))));
  // This removes 34 records, i = 0, 3, up to 99, and leaves 66. Index 1 isn't among them, so its
  // address is still good for the update below.
  for (int i = 0; i < 100; i += 3) ASSERT_EQ(file_->remove(addresses[i]), kStatusSuccess);
  ASSERT_EQ(file_->update(addresses[1], person(1000, "k0", 1, 'U'), -1, nullptr), kStatusSuccess);
  std::vector<int64_t> byName = walk(1), byCode = walk(2), byId = walk(0);
  reopen();
  EXPECT_EQ(file_->recordCount(), 66u);
  EXPECT_EQ(walk(1), byName);
  EXPECT_EQ(walk(2), byCode);
  EXPECT_EQ(walk(0), byId);
  std::vector<uint8_t> buffer(kRecordLength);
  ASSERT_EQ(file_->read(addresses[1], -1, buffer, nullptr), kStatusSuccess);
  EXPECT_EQ(buffer, person(1000, "k0", 1, 'U'));
}

TEST_F(RecordFileTest, CreateKeepsOrReplacesAnExistingFile) {
  insert(person(1, "x"));
  file_.reset();
  EXPECT_EQ(RecordFile::create(path_, peopleSpec(), CreateMode::kKeepExisting), kStatusFileExists);
  reopen();
  EXPECT_EQ(file_->recordCount(), 1u);
  file_.reset();
  ASSERT_EQ(RecordFile::create(path_, peopleSpec(1024), CreateMode::kOverwrite), kStatusSuccess);
  reopen();
  EXPECT_EQ(file_->recordCount(), 0u);
  EXPECT_EQ(file_->stat().pageSize, 1024);

  struct stat st;
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(
      RecordFile::create(root_.path() + "/missing/x.dat", peopleSpec(), CreateMode::kOverwrite),
      kStatusDirectoryError);
  FileSpec bad = peopleSpec();
  bad.pageSize = 700;  // what fromCreateForm lets through is checked once more
  EXPECT_EQ(RecordFile::create(root_.path() + "/bad.dat", bad, CreateMode::kOverwrite),
            kStatusPageSize);
  std::unique_ptr<RecordFile> none;
  // The refused create left no file behind. A path that names a directory gets the same answer as
  // one that names nothing.
  EXPECT_EQ(RecordFile::open(root_.path() + "/bad.dat", &none), kStatusFileNotFound);
  EXPECT_EQ(RecordFile::open(root_.path(), &none), kStatusFileNotFound);
}

// Records of 24 bytes under one key of three segments: a signed 2-byte number, a
// descending case-insensitive 4-byte text, an unsigned 8-byte number.
class MultiSegmentTest : public RecordFileTest {
 protected:
  FileSpec spec() const override {
    return makeSpec(
        kRecordLength, 512,
        {{keySegment(1, 2, kKeyTypeInteger),
          keySegment(3, 4, kKeyTypeString, kSegmentDescending | kSegmentCaseInsensitive),
          keySegment(7, 8, kKeyTypeUnsignedBinary)}},
        {true});
  }
  // The id lies in bytes 28-31, outside the key, so it tells rows apart without affecting their
  // order. The cast of `c` keeps its bits: UINT64_MAX becomes -1, which is written as eight bytes
  // of 0xFF.
  static std::vector<uint8_t> row(int32_t id, int16_t a, std::string_view b, uint64_t c) {
    std::vector<uint8_t> r(kRecordLength, 0);
    putInteger(r, 0, 2, a);
    putText(r, 2, 4, b);
    putInteger(r, 6, 8, int64_t(c));
    putInteger(r, 28, 4, id);
    return r;
  }
  std::vector<int64_t> ids() {
    std::vector<int64_t> out;
    std::vector<uint8_t> buffer(kRecordLength);
    GetResult result;
    for (Status s = file_->get(KeyOp::kFirst, 0, {}, nullptr, buffer, &result);
         s == kStatusSuccess;) {
      out.push_back(getInteger(buffer, 28, 4));
      RecordPosition from = result.position;
      s = file_->get(KeyOp::kNext, 0, {}, &from, buffer, &result);
    }
    return out;
  }
};

TEST_F(MultiSegmentTest, SegmentsCompareInTurn) {
  // Each row tests one rule. Row 2 leads although its text and number would place it elsewhere,
  // because -1 decides first. Rows 5 and 4 differ only in the number; read as signed, UINT64_MAX
  // would be -1 and row 4 would come before row 5.
  file_->insert(row(1, 2, "aaaa", 0), -1, nullptr);
  file_->insert(row(2, -1, "zzzz", 5), -1, nullptr);
  file_->insert(row(3, 2, "BBBB", 0), -1, nullptr);
  file_->insert(row(4, 2, "bbbb", UINT64_MAX), -1, nullptr);
  file_->insert(row(5, 2, "bbbb", 1), -1, nullptr);
  file_->insert(row(6, 2, "BbBb", 0), -1, nullptr);
  // -1 before 2; then text descending without regard to case; then the unsigned
  // number; equal keys (3 and 6) oldest first.
  EXPECT_EQ(ids(), (std::vector<int64_t>{2, 3, 6, 5, 4, 1}));
  // The key joins the three segments without gaps: 2 + 4 + 8 = 14 bytes. "BBbb" finds the stored
  // "bbbb", so the search ignores case as the order does, and the number 1 picks row 5.
  std::vector<uint8_t> k(14), buffer(kRecordLength);
  putInteger(k, 0, 2, 2);
  putText(k, 2, 4, "BBbb");
  putInteger(k, 6, 8, 1);
  ASSERT_EQ(file_->get(KeyOp::kEqual, 0, k, nullptr, buffer, nullptr), kStatusSuccess);
  EXPECT_EQ(getInteger(buffer, 28, 4), 5);
}

// Random inserts, updates and deletes against a model: key 0 a unique signed 8-byte
// number (std::map), key 1 a 1-byte text with duplicates (std::multimap, whose equal
// keys are kept in slot order as the file's duplicates are). Reopens on the way.
class RandomTableTest : public RecordFileTest {
 protected:
  FileSpec spec() const override {
    return makeSpec(kRecordLength, 1024,
                    {{keySegment(1, 8, kKeyTypeInteger)}, {keySegment(9, 1, kKeyTypeString)}},
                    {false, true});
  }
  size_t idWidth() const override { return 8; }
};

struct ModelRow {
  uint64_t serial;
  int64_t id;
  RecordAddress address;
};

TEST_F(RandomTableTest, MatchesAMultimapUnderRandomOperations) {
  std::mt19937_64 random(20240917);
  std::map<int64_t, std::pair<char, uint64_t>> byId;  // id -> (name, serial)
  std::multimap<char, ModelRow> byName;
  uint64_t serial = 0;
  auto make = [](int64_t id, char name) {
    std::vector<uint8_t> r(kRecordLength, uint8_t(name));
    putInteger(r, 0, 8, id);
    return r;
  };
  // Takes a row out of the name model and returns it, so the caller can put it back or place it
  // anew. The row is copied first, because erasing destroys the element it lives in.
  auto eraseName = [&](char name, int64_t id) {
    auto [lo, hi] = byName.equal_range(name);
    for (auto it = lo; it != hi; ++it) {
      if (it->second.id == id) {
        ModelRow row = it->second;
        byName.erase(it);
        return row;
      }
    }
    ADD_FAILURE() << "model lost " << id;
    return ModelRow{};
  };
  auto placeName = [&](char name, ModelRow row) {
    // Among equal names the file keeps slot order, also across updates.
    auto [lo, hi] = byName.equal_range(name);
    auto at = std::find_if(lo, hi, [&](const auto& e) { return e.second.address > row.address; });
    byName.emplace_hint(at, name, row);
  };
  auto check = [&] {
    std::vector<int64_t> ids;
    for (const auto& [id, v] : byId) ids.push_back(id);
    std::vector<int64_t> names;
    for (const auto& [name, row] : byName) names.push_back(row.id);
    ASSERT_EQ(walk(0), ids);
    ASSERT_EQ(walk(1), names);
    std::reverse(names.begin(), names.end());
    ASSERT_EQ(walk(1, true), names);
    ASSERT_EQ(file_->recordCount(), byId.size());
  };

  for (int step = 0; step < 3000; ++step) {
    // Four ids in five come from -200 to 199, the rest from the three lowest and three highest
    // 64-bit values. With only 406 possible ids, collisions on the unique key are frequent, and
    // the extremes test the signed order.
    int64_t id = int64_t(random() % 400) - 200;
    if (random() % 5 == 0)
      id = (random() % 2) ? INT64_MIN + int64_t(random() % 3) : INT64_MAX - int64_t(random() % 3);
    char name = char('a' + random() % 6);
    // Half of the steps insert, three in ten update and two in ten delete. An update or delete
    // does nothing while the model is empty.
    int op = int(random() % 10);
    if (op < 5) {
      RecordPosition position;
      Status s = file_->insert(make(id, name), 1, &position);
      if (byId.count(id)) {
        ASSERT_EQ(s, kStatusDuplicateKey);
        continue;
      }
      ASSERT_EQ(s, kStatusSuccess);
      ++serial;
      byId[id] = {name, serial};
      placeName(name, ModelRow{serial, id, position.address});
    } else if (!byId.empty()) {
      auto victim = std::next(byId.begin(), long(random() % byId.size()));
      int64_t oldId = victim->first;
      char oldName = victim->second.first;
      // The row leaves the name model before the outcome of the update is known. If another record
      // already has the new id, the file must be unchanged, so the row goes back under its old
      // name. Keeping its own id is no conflict.
      ModelRow row = eraseName(oldName, oldId);
      if (op < 8) {
        Status s = file_->update(row.address, make(id, name), -1, nullptr);
        if (id != oldId && byId.count(id)) {
          ASSERT_EQ(s, kStatusDuplicateKey);
          placeName(oldName, row);
          continue;
        }
        ASSERT_EQ(s, kStatusSuccess);
        // The value is copied before the erase, which makes `victim` invalid. The address stays in
        // `row`, because an update doesn't move a record to another slot.
        uint64_t kept = victim->second.second;
        byId.erase(victim);
        byId[id] = {name, kept};
        row.id = id;
        placeName(name, row);
      } else {
        ASSERT_EQ(file_->remove(row.address), kStatusSuccess);
        byId.erase(victim);
      }
    }
    // Each check compares the file with the model twice, first with the indexes as single changes
    // left them, then with those built by open. A difference shows which of the two is wrong.
    if (step % 500 == 499) {
      check();
      reopen();
      check();
    }
  }
  // Get equal answers the record of each name in the lowest slot.
  std::vector<uint8_t> buffer(kRecordLength);
  for (char name = 'a'; name < 'g'; ++name) {
    // lower_bound gives the first row among equal names, which placeName has kept as the one with
    // the lowest address. If the name has no rows it gives a later name or the end, and then the
    // file must find nothing.
    auto it = byName.lower_bound(name);
    std::vector<uint8_t> k{uint8_t(name)};
    Status s = file_->get(KeyOp::kEqual, 1, k, nullptr, buffer, nullptr);
    if (it == byName.end() || it->first != name) {
      EXPECT_EQ(s, kStatusKeyNotFound);
    } else {
      ASSERT_EQ(s, kStatusSuccess);
      EXPECT_EQ(getInteger(buffer, 0, 8), it->second.id);
    }
  }
}

}  // namespace
}  // namespace vcde::store
