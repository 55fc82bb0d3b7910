/*
 * Checks that only a full record of the table form yields weights and that bytes after the record
 * are ignored.
 */
#include "clcache/records/keyseg/collating_sequence.h"

#include <gtest/gtest.h>

#include <vector>

namespace clcache::keyseg {
namespace {

std::vector<uint8_t> Record(uint8_t form) {
  std::vector<uint8_t> record(kCollatingSequenceBytes);
  record[0] = form;
  // Each byte is 0xFF minus its index, modulo 256: weight 0, at index 9, is 0xF6, and weight 247,
  // at index 256, wraps to 0xFF. A table copied from a wrong offset would not match.
  for (size_t i = 1; i < record.size(); ++i) record[i] = uint8_t(0xFF - i);
  return record;
}

TEST(CollatingSequenceTest, TheTableFormGivesItsWeights) {
  std::vector<uint8_t> record = Record(kCollatingTableForm);
  std::optional<CollatingTable> table = ResolveCollatingSequence(record);
  ASSERT_TRUE(table);
  for (int c = 0; c < 256; ++c) EXPECT_EQ((*table)[c], uint8_t(0xFF - (9 + c))) << c;

  // A longer buffer holds the record at its start.
  record.push_back(0x11);
  EXPECT_EQ(ResolveCollatingSequence(record), table);
}

TEST(CollatingSequenceTest, OtherFormsAndShortRecordsHaveNoTable) {
  for (uint8_t form : {uint8_t(0), uint8_t(0xAD), uint8_t(0xAE), uint8_t(0xFF)}) {
    EXPECT_FALSE(ResolveCollatingSequence(Record(form))) << int(form);
  }
  std::vector<uint8_t> record = Record(kCollatingTableForm);
  // Leaves 264 bytes, one short of the minimum.
  record.pop_back();
  EXPECT_FALSE(ResolveCollatingSequence(record));
  EXPECT_FALSE(ResolveCollatingSequence({}));
}

}  // namespace
}  // namespace clcache::keyseg
