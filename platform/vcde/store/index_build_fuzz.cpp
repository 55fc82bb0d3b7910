// Fuzz entry for op 31: outside bytes become records and a key specification in op
// 31's form (segments, and a sequence when one asks for it), which is built as index
// 1 over the records of a file in memory. A key that is made is walked in order, every
// record is looked up by its own value, pairs of records go to its comparison both
// ways, and the key is dropped again. Only statuses may come out; an order that is not
// antisymmetric, a walk out of order or a lookup that misses aborts.
//
// Input: u8 record length (8 + value mod 57), u8 record count (mod 16), the records
// (record length bytes each), and the rest as op 31's data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "platform/vcde/store/file_header.h"
#include "platform/vcde/store/key_comparator.h"
#include "platform/vcde/store/page_file.h"
#include "platform/vcde/store/record_file.h"
#include "platform/vcde/store/record_store.h"
#include "platform/vcde/store/testing/memory_storage.h"

namespace {

using namespace vcde::store;

constexpr uint8_t kKey = 1;

void check(bool condition) {
  if (!condition) std::abort();
}

void exercise(const RecordFile& file, const std::vector<std::vector<uint8_t>>& records) {
  KeyComparator comparator(file.stat(), kKey);
  std::vector<uint8_t> buffer(file.recordLength());
  GetResult result;
  std::vector<uint8_t> previous;
  uint32_t previousSlot = 0;
  uint32_t walked = 0;
  for (Status s = file.get(KeyOp::kFirst, kKey, {}, nullptr, buffer, &result); s == kStatusSuccess;
       s = file.get(KeyOp::kNext, kKey, {}, &result.position, buffer, &result)) {
    if (walked++ > 0) check(comparator.order(previous, previousSlot, result.position.key, result.position.address) < 0);
    previous = result.position.key;
    previousSlot = result.position.address;
  }
  for (size_t i = 0; i < records.size(); ++i) {
    std::vector<uint8_t> key = comparator.extract(records[i]);
    Status s = file.get(KeyOp::kEqual, kKey, key, nullptr, buffer, &result);
    check(comparator.isNull(key) ? s == kStatusSuccess || s == kStatusKeyNotFound : s == kStatusSuccess);
    for (size_t j = 0; j < records.size(); ++j) {
      std::vector<uint8_t> other = comparator.extract(records[j]);
      check(comparator.order(key, uint32_t(i), other, uint32_t(j)) == -comparator.order(other, uint32_t(j), key, uint32_t(i)));
      check(comparator.search(key, other) == -comparator.search(other, key));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint16_t recordLength = uint16_t(8 + data[0] % 57);
  const size_t count = data[1] % 16;
  std::span<const uint8_t> rest(data + 2, size - 2);
  if (rest.size() < count * recordLength) return 0;
  std::vector<std::vector<uint8_t>> records;
  for (size_t i = 0; i < count; ++i) {
    records.emplace_back(rest.begin() + long(i * recordLength), rest.begin() + long((i + 1) * recordLength));
  }
  std::span<const uint8_t> form = rest.subspan(count * recordLength);

  FileHeader header;
  header.spec.recordLength = recordLength;
  header.spec.pageSize = 512;
  header.spec.version = 0x60;
  std::unique_ptr<PageFile> pages = PageFile::format(std::make_unique<testing::MemoryStorage>(), 512);
  if (RecordStore::format(*pages, header) != kStatusSuccess) return 0;
  std::unique_ptr<RecordFile> file;
  if (RecordFile::open(std::move(pages), &file) != kStatusSuccess) std::abort();
  for (const std::vector<uint8_t>& record : records) check(file->insert(record, -1, nullptr) == kStatusSuccess);

  std::vector<KeySegment> segments;
  std::vector<uint8_t> sequence;
  if (FileSpec::parseKey(form, header.spec.version, &segments, &sequence) != kStatusSuccess) return 0;
  if (file->createIndex(kKey, segments, sequence) != kStatusSuccess) {
    check(file->keyCount() == 0);
    return 0;
  }
  exercise(*file, records);
  check(file->dropIndex(kKey) == kStatusSuccess && file->keyCount() == 0);
  return 0;
}
