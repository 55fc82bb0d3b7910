// Keyed access over the key library: every get against a model, the edge cases of
// duplicates, null keys, uniqueness and keys that may not change.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <tuple>

#include "platform/vcde/store/record_file.h"
#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/win32/testing/temp_root.h"

namespace vcde::store {
namespace {

using testing::getInteger;
using testing::keySegment;
using testing::makeSpec;
using testing::putInteger;
using testing::putText;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kLength = 16;

// Creates a file from the spec in a temporary folder of its own and opens it. The checks are
// EXPECT because gtest's ASSERT macros cannot be used in a constructor. file_ is declared after
// root_, so it closes before the folder goes.
class KeyedFile {
 public:
  explicit KeyedFile(const FileSpec& spec) {
    std::string path = root_.path() + "/keys.dat";
    EXPECT_EQ(RecordFile::create(path, spec, CreateMode::kKeepExisting), kStatusSuccess);
    EXPECT_EQ(RecordFile::open(path, &file_), kStatusSuccess);
  }
  RecordFile& operator*() { return *file_; }
  RecordFile* operator->() { return file_.get(); }

 private:
  vqwin::testing::TempRoot root_;
  std::unique_ptr<RecordFile> file_;
};

// A record: u16 id at 0, then a signed 2-byte number at 2 and a 3-byte text at 4.
Bytes row(uint16_t id, int16_t number, std::string_view text) {
  // The bytes from 7 on stay zero, so two rows with equal arguments are equal as whole records.
  Bytes r(kLength, 0);
  putInteger(r, 0, 2, id);
  putInteger(r, 2, 2, number);
  putText(r, 4, 3, text);
  return r;
}

// A key buffer holds the segments packed one after the other, without the id: the number at 0 and
// the text at 2. The number 5 with "AB" gives 5, 0, 'A', 'B', ' '.
Bytes keyOf(int16_t number, std::string_view text) {
  Bytes k(5);
  putInteger(k, 0, 2, number);
  putText(k, 2, 3, text);
  return k;
}

// The model of one (number, text) key, written without the key library: the number
// signed, the text folded to lower case; `descending` turns the number's order.
struct ModelKey {
  int16_t number;
  std::string text;
  // Carried in each key so that operator< needs no outside state; the keys of one map must agree
  // on it.
  bool descending;
  // Just the number's order turns; equal numbers fall back to ascending text in both directions.
  // Descending puts 3 before -1, yet (3, "a") still comes before (3, "b").
  bool operator<(const ModelKey& o) const {
    if (number != o.number) return descending ? number > o.number : number < o.number;
    return text < o.text;
  }
};

// Brings the text to the field's 3 bytes first, so "ab" and "AB" both become "ab " and "a" sorts
// before it, a blank being lower than a letter.
std::string folded(std::string_view text) {
  std::string t(text);
  t.resize(3, ' ');
  for (char& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
  return t;
}

// The parameter says whether the number segment is descending.
class KeyOrderTest : public ::testing::TestWithParam<bool> {};

// 200 rows with many equal values; every get answers what the model answers, and
// equal values come in slot order.
TEST_P(KeyOrderTest, GetsAgreeWithAMultimapModel) {
  bool descending = GetParam();
  uint16_t numberFlags = descending ? kSegmentDescending : 0;
  // Segment positions are one-based: 3 is the number at offset 2 and 5 the text at offset 4.
  KeyedFile file(makeSpec(kLength, 512,
                          {{keySegment(3, 2, kKeyTypeInteger, numberFlags),
                            keySegment(5, 3, kKeyTypeString, kSegmentCaseInsensitive)}},
                          {true}));
  std::mt19937 random(77);
  // "ab" and "AB" fold to one value, so there are 4 distinct texts. With 9 numbers that makes at
  // most 36 keys for 200 rows, which forces duplicates.
  const char* texts[] = {"ab", "AB", "b", "zz", "a"};
  std::multimap<ModelKey, uint16_t> model;  // equal keys in insertion = slot order here
  for (uint16_t id = 0; id < 200; ++id) {
    // The remainder is unsigned, so it becomes an int before 4 is taken off; the range is -4 to 4.
    int16_t number = int16_t(int(random() % 9) - 4);
    const char* text = texts[random() % 5];
    ASSERT_EQ(file->insert(row(id, number, text), -1, nullptr), kStatusSuccess);
    model.emplace(ModelKey{number, folded(text), descending}, id);
  }
  std::vector<uint16_t> walked;
  Bytes buffer(kLength);
  GetResult result;
  // Each next starts from the position the call before it left in result. The loop stops at any
  // status but success, and the comparison below catches a walk that ended early.
  for (Status s = file->get(KeyOp::kFirst, 0, {}, nullptr, buffer, &result); s == kStatusSuccess;
       s = file->get(KeyOp::kNext, 0, {}, &result.position, buffer, &result)) {
    walked.push_back(uint16_t(getInteger(buffer, 0, 2)));
  }
  std::vector<uint16_t> expected;
  for (const auto& [k, id] : model) expected.push_back(id);
  ASSERT_EQ(walked, expected);

  // Folds both outcomes into one int: the id of the record found, or the negated status when there
  // is none. Ids are not negative, so the two cannot be confused. Any other status fails the test
  // here.
  auto answer = [&](KeyOp op, const Bytes& key) -> int {
    Status s = file->get(op, 0, key, nullptr, buffer, &result);
    if (s == kStatusKeyNotFound || s == kStatusEndOfFile) return -int(s);
    EXPECT_EQ(s, kStatusSuccess);
    return int(getInteger(buffer, 0, 2));
  };
  // -5 and 5 lie outside the stored numbers and "c" is never stored, so the probes also hit gaps
  // and both ends of the index.
  for (int number = -5; number <= 5; ++number) {
    for (const char* text : {"a", "AB", "b", "c", "zz"}) {
      ModelKey probe{int16_t(number), folded(text), descending};
      Bytes key = keyOf(int16_t(number), text);
      // lo is the first entry not before the probe, hi the first one after its equals; they
      // coincide when the key is absent. Both follow index order, so with a descending number
      // "greater" means a smaller number: the probe 5 then lies before the whole index.
      auto lo = model.lower_bound(probe);
      auto hi = model.upper_bound(probe);
      bool found = lo != hi;
      // A missing equal answers key not found, while the range operations below answer end of file
      // when they run off the index.
      EXPECT_EQ(answer(KeyOp::kEqual, key), found ? int(lo->second) : -int(kStatusKeyNotFound));
      EXPECT_EQ(answer(KeyOp::kGreaterOrEqual, key), lo != model.end() ? int(lo->second) : -int(kStatusEndOfFile));
      EXPECT_EQ(answer(KeyOp::kGreater, key), hi != model.end() ? int(hi->second) : -int(kStatusEndOfFile));
      // The entry before lo is the last duplicate of the preceding key, so the highest slot among
      // equals is expected here, not the lowest.
      EXPECT_EQ(answer(KeyOp::kLess, key), lo != model.begin() ? int(std::prev(lo)->second) : -int(kStatusEndOfFile));
      // The entry before hi is the last equal one if the key exists; otherwise it is the same
      // entry that less finds.
      EXPECT_EQ(answer(KeyOp::kLessOrEqual, key),
                hi != model.begin() ? int(std::prev(hi)->second) : -int(kStatusEndOfFile));
    }
  }
  EXPECT_EQ(answer(KeyOp::kFirst, {}), int(model.begin()->second));
  EXPECT_EQ(answer(KeyOp::kLast, {}), int(std::prev(model.end())->second));
}

INSTANTIATE_TEST_SUITE_P(Directions, KeyOrderTest, ::testing::Bool());

// Three duplicates of 5 between 3 and, in one case, nothing after them.
TEST(KeyEdgeTest, DuplicatesAndTheEndsOfTheIndex) {
  struct Case {
    const char* name;
    std::vector<int16_t> values;  // in slot order
    KeyOp op;
    int16_t key;
    Status status;
    // Compared just when status is success; the failing cases carry 0 as filler.
    uint16_t id;  // slot of the answer
  };
  const Case cases[] = {
      {"greater skips every equal entry", {3, 5, 5, 5, 7}, KeyOp::kGreater, 5, kStatusSuccess, 4},
      {"greater over the last duplicates", {3, 5, 5, 5}, KeyOp::kGreater, 5, kStatusEndOfFile, 0},
      {"less takes the entry before the first equal", {3, 5, 5, 5, 7}, KeyOp::kLess, 5, kStatusSuccess, 0},
      {"less or equal takes the last equal", {3, 5, 5, 5}, KeyOp::kLessOrEqual, 5, kStatusSuccess, 3},
      {"less or equal between values", {3, 5, 5, 5}, KeyOp::kLessOrEqual, 4, kStatusSuccess, 0},
      {"equal takes the first duplicate", {3, 5, 5, 5}, KeyOp::kEqual, 5, kStatusSuccess, 1},
      {"less before the first entry", {3, 5}, KeyOp::kLess, 3, kStatusEndOfFile, 0},
      {"greater or equal past the last", {3, 5}, KeyOp::kGreaterOrEqual, 6, kStatusEndOfFile, 0},
      {"first on an empty index", {}, KeyOp::kFirst, 0, kStatusEndOfFile, 0},
      {"last on an empty index", {}, KeyOp::kLast, 0, kStatusEndOfFile, 0},
  };
  // A new file per case makes slots start at 0, so a record's slot is its index in values. In {3,
  // 5, 5, 5, 7}, greater than 5 must pass slots 1 to 3 and answer 4.
  for (const Case& c : cases) {
    // Adds the case's name to any failure reported inside the loop.
    SCOPED_TRACE(c.name);
    KeyedFile file(makeSpec(kLength, 512, {{keySegment(3, 2, kKeyTypeInteger)}}, {true}));
    for (size_t i = 0; i < c.values.size(); ++i) {
      ASSERT_EQ(file->insert(row(uint16_t(i), c.values[i], "x"), -1, nullptr), kStatusSuccess);
    }
    Bytes buffer(kLength);
    GetResult result;
    Bytes key(2);
    putInteger(key, 0, 2, c.key);
    // A wrong status ends the test, because the position is meaningful just after the expected
    // outcome.
    ASSERT_EQ(file->get(c.op, 0, key, nullptr, buffer, &result), c.status);
    if (c.status == kStatusSuccess) {
      EXPECT_EQ(result.position.address, c.id);
    }
  }
}

TEST(KeyEdgeTest, AShortKeyBufferAnswers21AndAShortRecordBuffer22) {
  KeyedFile file(makeSpec(kLength, 512, {{keySegment(3, 2, kKeyTypeInteger)}}));
  ASSERT_EQ(file->insert(row(0, 5, "x"), -1, nullptr), kStatusSuccess);
  Bytes buffer(kLength);
  GetResult result;
  // One byte for a two-byte key: the length is refused although the record for 5 exists.
  EXPECT_EQ(file->get(KeyOp::kGreaterOrEqual, 0, Bytes{5}, nullptr, buffer, &result), kStatusKeyBufferTooShort);
  // 4 bytes for a record of 16. The get still finds the record and reports its key in the
  // position, so the failure concerns the delivery and not the search.
  Bytes small(4);
  EXPECT_EQ(file->get(KeyOp::kEqual, 0, Bytes{5, 0}, nullptr, small, &result), kStatusDataBufferTooShort);
  EXPECT_EQ(result.position.key, (Bytes{5, 0}));
}

TEST(KeyEdgeTest, NextAndPreviousGoOnFromADeletedRecordsPlace) {
  KeyedFile file(makeSpec(kLength, 512, {{keySegment(3, 2, kKeyTypeInteger)}}, {true}));
  for (uint16_t id = 0; id < 5; ++id) ASSERT_EQ(file->insert(row(id, 7, "x"), -1, nullptr), kStatusSuccess);
  Bytes buffer(kLength);
  GetResult at;
  // Reading slot 2 with key 0 gives a position that carries the key value, which next and previous
  // need.
  ASSERT_EQ(file->read(2, 0, buffer, &at), kStatusSuccess);
  ASSERT_EQ(file->remove(at.position), kStatusSuccess);
  GetResult next, previous;
  // The five records share the value 7, so the slot decides their order. From the place of the
  // removed slot 2, next must give 3 and previous 1; a search by value alone would land on an end
  // of the duplicates.
  ASSERT_EQ(file->get(KeyOp::kNext, 0, {}, &at.position, buffer, &next), kStatusSuccess);
  EXPECT_EQ(next.position.address, 3u);
  ASSERT_EQ(file->get(KeyOp::kPrevious, 0, {}, &at.position, buffer, &previous), kStatusSuccess);
  EXPECT_EQ(previous.position.address, 1u);
  // A position without a key and no position at all are different errors: the first answers no key
  // position, the null pointer invalid positioning.
  RecordPosition none;
  EXPECT_EQ(file->get(KeyOp::kNext, 0, {}, &none, buffer, &next), kStatusNoKeyPosition);
  EXPECT_EQ(file->get(KeyOp::kNext, 0, {}, nullptr, buffer, &next), kStatusInvalidPositioning);
}

// A run of records is what as many gets in a row give, in both directions, from a
// deleted record's place too, and short buffers deliver each record's first bytes.
TEST(KeyEdgeTest, ARunIsWhatAsManyGetsInARowGive) {
  KeyedFile file(makeSpec(kLength, 512, {{keySegment(3, 2, kKeyTypeInteger)}}, {true}));
  // The values 0 to 3 repeat, so a walk crosses both duplicates and changes of value. Slot 9 holds
  // 9 % 4 = 1, in the middle of the index.
  for (uint16_t id = 0; id < 30; ++id) {
    ASSERT_EQ(file->insert(row(id, int16_t(id % 4), "x"), -1, nullptr), kStatusSuccess);
  }
  Bytes buffer(kLength);
  GetResult from;
  ASSERT_EQ(file->read(9, 0, buffer, &from), kStatusSuccess);
  ASSERT_EQ(file->remove(from.position), kStatusSuccess);
  for (KeyOp op : {KeyOp::kNext, KeyOp::kPrevious}) {
    std::vector<uint8_t> images;
    std::vector<GetResult> run;
    // The limit of 100 exceeds what is left: 19 records after slot 9 (5 of value 1, 7 of 2, 7 of
    // 3) and 10 before it. A run cut short by the end of the index still answers success.
    ASSERT_EQ(file->getRun(op, 0, from.position, 100, 4, &images, &run), kStatusSuccess);
    RecordPosition at = from.position;
    size_t i = 0;
    for (GetResult one; file->get(op, 0, {}, &at, buffer, &one) != kStatusEndOfFile; ++i) {
      // Stops before run[i] would be read past its end, should the single gets find more records
      // than the run.
      ASSERT_LT(i, run.size());
      EXPECT_EQ(run[i].position.address, one.position.address);
      EXPECT_EQ(run[i].position.key, one.position.key);
      EXPECT_EQ(run[i].copied, 4u);
      // The images are packed without gaps: with 4 bytes per record, record i starts at 4 * i.
      EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 4, images.begin() + long(4 * i)));
      at = one.position;
    }
    EXPECT_EQ(i, run.size());
    // at is now the last record in this direction, so nothing follows. The call must also empty
    // run, which still holds the earlier results.
    EXPECT_EQ(file->getRun(op, 0, at, 5, 4, &images, &run), kStatusEndOfFile);
    EXPECT_TRUE(run.empty());
  }
  std::vector<uint8_t> images;
  std::vector<GetResult> run;
  // More than 3 records follow here, so this time the limit ends the run.
  ASSERT_EQ(file->getRun(KeyOp::kNext, 0, from.position, 3, kLength, &images, &run), kStatusSuccess);
  EXPECT_EQ(run.size(), 3u);
  RecordPosition none;
  EXPECT_EQ(file->getRun(KeyOp::kNext, 0, none, 3, kLength, &images, &run), kStatusNoKeyPosition);
}

// A 0x0008 key leaves records whose value is all null bytes out of its index; get
// direct on that key answers 44.
TEST(NullKeyTest, AllNullValuesStayOutOfTheIndex) {
  // The key covers the text at offset 4, and nullValue is the byte that counts as null, so three
  // zero bytes make a null value.
  KeySegment text = keySegment(5, 3, kKeyTypeString, kSegmentNullKey | kSegmentDuplicates);
  text.nullValue = 0;
  KeyedFile file(makeSpec(kLength, 512, {{text}}));
  Bytes nullRow(kLength, 0);
  ASSERT_EQ(file->insert(nullRow, -1, nullptr), kStatusSuccess);
  ASSERT_EQ(file->insert(nullRow, -1, nullptr), kStatusSuccess);  // nulls never collide
  ASSERT_EQ(file->insert(row(2, 0, "abc"), -1, nullptr), kStatusSuccess);
  // Three records are in the file, but just the one with "abc" has an entry.
  EXPECT_EQ(file->stat().segments[0].keysInIndex, 1u);
  Bytes buffer(kLength);
  GetResult result;
  ASSERT_EQ(file->get(KeyOp::kFirst, 0, {}, nullptr, buffer, &result), kStatusSuccess);
  EXPECT_EQ(getInteger(buffer, 0, 2), 2);
  EXPECT_EQ(file->get(KeyOp::kNext, 0, {}, &result.position, buffer, &result), kStatusEndOfFile);
  // The same slot read twice: through key 0 it has no place in the index and is refused, with -1
  // no key is involved and the record comes back.
  EXPECT_EQ(file->read(0, 0, buffer, &result), kStatusNullKey);
  EXPECT_EQ(file->read(0, -1, buffer, &result), kStatusSuccess);
}

// A unique key over a null indicator and its column (0x0080): null rows repeat, equal
// values do not.
TEST(NullKeyTest, AUniqueNullableKeyTakesTwoNullsAndRefusesTwoEqualValues) {
  // The indicator is the byte at offset 4 and the value the two bytes right after it; together
  // they form one key.
  KeySegment indicator = keySegment(5, 1, 255, kSegmentDuplicateEntries | kSegmentCaseInsensitive);
  KeySegment value = keySegment(6, 2, kKeyTypeInteger, kSegmentDuplicateEntries);
  KeyedFile file(makeSpec(kLength, 512, {{indicator, value}}));
  auto nullable = [](uint16_t id, bool isNull, int16_t v) {
    Bytes r(kLength, 0);
    putInteger(r, 0, 2, id);
    r[4] = isNull ? 1 : 0;
    putInteger(r, 5, 2, v);
    return r;
  };
  // Rows 0 and 1 have the same key bytes and are both accepted because the indicator is set. Rows
  // 2 and 3 are equal too, but with the indicator 0 the second one is a duplicate.
  EXPECT_EQ(file->insert(nullable(0, true, 0), -1, nullptr), kStatusSuccess);
  EXPECT_EQ(file->insert(nullable(1, true, 0), -1, nullptr), kStatusSuccess);
  EXPECT_EQ(file->insert(nullable(2, false, 9), -1, nullptr), kStatusSuccess);
  EXPECT_EQ(file->insert(nullable(3, false, 9), -1, nullptr), kStatusDuplicateKey);
  EXPECT_EQ(file->recordCount(), 3u);
  // Unlike the null key above, null rows do get entries here: two nulls and the 9. The refused row
  // adds neither a record nor an entry.
  EXPECT_EQ(file->stat().segments[0].keysInIndex, 3u);
}

TEST(ModifiableKeyTest, AKeyWithout0x0002RefusesAChangedValueWith10) {
  FileSpec spec = makeSpec(kLength, 512, {{keySegment(3, 2, kKeyTypeInteger)}, {keySegment(5, 3, kKeyTypeString)}},
                           {false, true});
  // Clears the flag on the first key alone. The complement is an int, hence the cast back to 16
  // bits.
  spec.segments[0].flags &= uint16_t(~kSegmentModifiable);
  KeyedFile file(spec);
  RecordPosition at;
  ASSERT_EQ(file->insert(row(0, 1, "abc"), 0, &at), kStatusSuccess);
  EXPECT_EQ(file->update(at, row(0, 2, "abc"), 0, &at), kStatusKeyNotModifiable);
  Bytes buffer(kLength);
  // The refused update must leave the stored record as it was, and at must stay usable for the
  // update below.
  ASSERT_EQ(file->read(0, -1, buffer, nullptr), kStatusSuccess);
  EXPECT_EQ(buffer, row(0, 1, "abc"));
  // The other key may change.
  EXPECT_EQ(file->update(at, row(0, 1, "xyz"), 0, &at), kStatusSuccess);
}

// A zero type-15 field takes the largest value plus 1, in the file and in `numbered`.
TEST(AutoincrementTest, AZeroFieldTakesTheLargestValuePlusOne) {
  KeyedFile file(makeSpec(kLength, 512, {{keySegment(3, 1, kKeyTypeAutoincrement)}}));
  Bytes stored(kLength);
  // stored receives the record as written, which is how the caller learns the number it was given.
  ASSERT_EQ(file->insert(row(0, 0, "a"), -1, nullptr, stored), kStatusSuccess);
  EXPECT_EQ(getInteger(stored, 2, 1), 1) << "1 in an empty file";
  // A value that is not zero is kept as given and becomes the new largest, so the next zero takes
  // 101 and not 2.
  ASSERT_EQ(file->insert(row(1, 100, "b"), -1, nullptr), kStatusSuccess);
  RecordPosition at;
  ASSERT_EQ(file->insert(row(2, 0, "c"), -1, &at, stored), kStatusSuccess);
  EXPECT_EQ(getInteger(stored, 2, 1), 101);
  Bytes buffer(kLength);
  ASSERT_EQ(file->read(at.address, -1, buffer, nullptr), kStatusSuccess);
  EXPECT_EQ(buffer, stored);
  // 127 is the largest value of a signed byte. The next zero field would need 128, so that insert
  // is refused and the count stays at 4.
  ASSERT_EQ(file->insert(row(3, 127, "d"), -1, nullptr), kStatusSuccess);
  EXPECT_EQ(file->insert(row(4, 0, "e"), -1, nullptr, stored), kStatusDuplicateKey) << "beyond one byte";
  EXPECT_EQ(file->recordCount(), 4u);
}

// A key whose sequence is the named CASEFOLD: walked and found in its order (mapped,
// then raw), the same order the collation library gives.
TEST(NamedSequenceKeyTest, OrdersAndFindsByTheNamedSequence) {
  FileSpec spec = makeSpec(kLength, 512, {{keySegment(5, 4, kKeyTypeString, kSegmentAlternateSequence)}});
  // The block is zeroed to its full size first, then takes a leading byte and the blank-padded
  // name from byte 1 on, so the bytes after the name are zero.
  spec.collatingSequence.assign(FileSpec::kCollatingSequenceBytes, 0);
  spec.collatingSequence[0] = 0xAE;
  const std::string name = "CASEFOLD        ";
  std::copy(name.begin(), name.end(), spec.collatingSequence.begin() + 1);
  KeyedFile file(spec);
  // "abc" and "ABC" map to the same text, yet both are accepted by a key without duplicates,
  // because the raw bytes tell them apart.
  const char* texts[] = {"abc", "ABD", "ABB", "ABCD", "ABC", "abd"};
  for (uint16_t id = 0; id < 6; ++id) {
    Bytes r(kLength, 0);
    putInteger(r, 0, 2, id);
    putText(r, 4, 4, texts[id]);
    ASSERT_EQ(file->insert(r, -1, nullptr), kStatusSuccess);
  }
  std::vector<uint16_t> walked;
  Bytes buffer(kLength);
  GetResult result;
  for (Status s = file->get(KeyOp::kFirst, 0, {}, nullptr, buffer, &result); s == kStatusSuccess;
       s = file->get(KeyOp::kNext, 0, {}, &result.position, buffer, &result)) {
    walked.push_back(uint16_t(getInteger(buffer, 0, 2)));
  }
  // "ABB " < "ABC " < "abc " < "ABCD" < "ABD " < "abd " (blank-padded to 4).
  EXPECT_EQ(walked, (std::vector<uint16_t>{2, 4, 0, 3, 1, 5}));
  // The key fills the segment's 4 bytes, padded with a blank like the stored text.
  Bytes key(4, ' ');
  std::copy_n("abc", 3, key.begin());
  ASSERT_EQ(file->get(KeyOp::kEqual, 0, key, nullptr, buffer, &result), kStatusSuccess);
  EXPECT_EQ(getInteger(buffer, 0, 2), 0) << "equal means identical";
  // This maps to the same text as "abc" and "ABC", so the raw bytes decide: 'a' (97) is above 'A'
  // (65), which puts it after "ABC", and 'B' (66) is below 'b' (98), which puts it before "abc".
  // Equal finds nothing, and greater or equal goes on to "abc", id 0.
  std::copy_n("aBc", 3, key.begin());
  EXPECT_EQ(file->get(KeyOp::kEqual, 0, key, nullptr, buffer, &result), kStatusKeyNotFound);
  ASSERT_EQ(file->get(KeyOp::kGreaterOrEqual, 0, key, nullptr, buffer, &result), kStatusSuccess);
  EXPECT_EQ(getInteger(buffer, 0, 2), 0) << "\"aBc\" sorts between \"ABC\" and \"abc\"";
  EXPECT_EQ(file->stat().collatingSequence, spec.collatingSequence) << "stored and reported as 265 bytes";
}

}  // namespace
}  // namespace vcde::store
