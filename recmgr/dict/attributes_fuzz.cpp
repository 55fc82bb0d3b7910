// Bad input: random extended-get replies through the attributes catalogue's walk (counts
// beyond the bytes, lengths past the end), random segment lists through the engine key
// specification, random 66-byte index descriptors (names without terminators) through
// define indexes and random 88-byte column definitions through the segments' rebinding.
// The first byte's bits 0, 2 and 3 choose: a walk of the rest as one reply; up to 119
// segments of 8 bytes each (column type, size, offset, column flags, null mode, segment
// flags), with a sequence when bit 1 is set; descriptors over a table of the columns ID
// and NAME; or definitions over that table with the indexes (ID) and (NAME, ID).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "recmgr/compare_handles.h"
#include "recmgr/dict/attributes.h"
#include "recmgr/dict/column_info.h"
#include "recmgr/dict/columns.h"
#include "recmgr/dict/engine_key_spec.h"
#include "recmgr/dict/indexes.h"
#include "recmgr/dict/table_info.h"
#include "recmgr/recmgr_database.h"
#include "recmgr/testing/fuzz_library.h"

namespace {

constexpr size_t kSegmentInput = 8;
constexpr size_t kMostSegments = 119;

void walk(CTableInfo* entry, const uint8_t* data, size_t size) {
  auto* attributes = new CAttrib(entry);
  entry->setAttributes(attributes);
  // An exact-size copy, so that any read past the reply is caught.
  std::unique_ptr<uint8_t[]> reply(new uint8_t[size]);
  std::copy(data, data + size, reply.get());
  if (attributes->WalkReply(reply.get(), size) != 0) std::abort();
  const int32_t listed = attributes->sequenceCount() + attributes->sortRuleCount();
  if (listed < 0 || size_t(listed) > size / 6) std::abort();
  attributes->FindSequence("UPPER", nullptr);
  entry->setAttributes(nullptr);
}

void build(CTableInfo* entry, const uint8_t* data, size_t size, bool withSequence) {
  std::vector<std::unique_ptr<CColumnInfo>> columns;
  std::vector<RecmgrKeySegment> segments;
  size_t indicators = 0;
  for (size_t at = 0; at + kSegmentInput <= size && segments.size() < kMostSegments; at += kSegmentInput) {
    const uint8_t* s = data + at;
    auto column = std::make_unique<CColumnInfo>(entry, "C");
    column->setType(s[0]);
    column->setSize(uint32_t(s[1] | s[2] << 8));
    column->setOffset(s[3]);
    column->setFlags(uint16_t(s[4]));
    column->setNullMode(s[5] % 4);
    indicators += column->nullMode() == kNullIndicator;
    segments.push_back({column.get(), uint16_t(s[6] | s[7] << 8)});
    columns.push_back(std::move(column));
  }
  const std::vector<uint8_t> sequence(kRecmgrSequenceBytes, 0x41);
  const std::vector<uint8_t> spec =
      RecmgrEngineKeySpec(segments.data(), segments.size(), withSequence ? sequence.data() : nullptr);
  const size_t keyBytes = (segments.size() + indicators) * kEngineKeySegmentBytes;
  if (spec.size() != keyBytes && spec.size() != keyBytes + kRecmgrSequenceBytes) std::abort();
}

CColumns* twoColumns(CTableInfo* entry) {
  entry->columnsSlot() = RecmgrNewElementList(false);
  auto* columns = new CColumns(entry, nullptr);
  entry->setColumnsCollection(columns);
  for (const char* name : {"ID", "NAME"}) {
    auto* column = new CColumnInfo(entry, name);
    column->setSize(4);
    if (columns->Add(column) != 0) std::abort();
  }
  return columns;
}

void rebind(CTableInfo* entry, const uint8_t* data, size_t size) {
  CColumns* columns = twoColumns(entry);
  CColumnInfo* id = columns->FindByName("ID");
  CColumnInfo* name = columns->FindByName("NAME");
  entry->segmentsSlot() = RecmgrNewElementList(false);
  for (CIndexInfo* segment : {new CIndexInfo(0, id, 0, 0x0182), new CIndexInfo(1, name, 0, 0x0193),
                              new CIndexInfo(1, id, 1, 0x0183)})
    if (RecmgrAddElement(entry->segmentsSlot(), segment) != 0) std::abort();
  std::unique_ptr<uint8_t[]> definitions(new uint8_t[size]);
  std::copy(data, data + size, definitions.get());
  CIndexes indexes(entry, nullptr, nullptr);
  // Without index.ddf a rebinding that would drop an index fails and binds nothing.
  indexes.RebindSegments(definitions.get(), int32_t(size / kColumnDefinitionBytes));
  for (int16_t number : {0, 1})
    for (int16_t part = 0; CIndexInfo* segment = indexes.Segment(number, part); ++part)
      if ((segment->column() != id && segment->column() != name) || std::strlen(segment->name()) > 20) std::abort();
}

void define(CTableInfo* entry, const uint8_t* data, size_t size) {
  twoColumns(entry);
  std::unique_ptr<uint8_t[]> descriptors(new uint8_t[size]);
  std::copy(data, data + size, descriptors.get());
  CIndexes indexes(entry, nullptr, nullptr);
  indexes.DefineIndexes(descriptors.get(), int32_t(size / kIndexDescriptorBytes), false);
  for (const RecmgrPendingIndex& p : indexes.pending())
    if (p.name.size() > 21 || p.columnList.empty() || p.columnList.back() != '\0') std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static recmgr::testing::FuzzLibrary setting;
  static CRecmgrDatabase database;
  (void)setting;
  if (size == 0) return 0;
  CTableInfo entry(&database, "FUZZ");
  if (data[0] & 8)
    rebind(&entry, data + 1, size - 1);
  else if (data[0] & 4)
    define(&entry, data + 1, size - 1);
  else if (data[0] & 1)
    build(&entry, data + 1, size - 1, data[0] & 2);
  else
    walk(&entry, data + 1, size - 1);
  return 0;
}
