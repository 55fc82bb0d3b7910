// Fuzz entry for what a record file's first pages hold: the bytes after the first are
// taken as a create form, as a header area, and as the pages of a file (page 0 and
// whatever follows: a header chain, record and overflow pages), each page stamped so
// that it passes its own checksum and the decoders behind it are reached. A file that
// opens is read through its keys and in slot order. Only statuses may come out.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/vcde/store/file_header.h"
#include "platform/vcde/store/file_spec.h"
#include "platform/vcde/store/page_file.h"
#include "platform/vcde/store/record_file.h"
#include "platform/vcde/store/record_store.h"
#include "platform/vcde/store/testing/memory_storage.h"

namespace {

using namespace vcde::store;

void readThrough(const RecordFile& file) {
  std::vector<uint8_t> buffer(64);
  GetResult result;
  for (int32_t key = 0; key < int32_t(FileSpec::kMaxKeys); ++key) (void)file.get(KeyOp::kFirst, key, {}, nullptr, buffer, &result);
  Status s = file.step(KeyOp::kFirst, std::nullopt, buffer, &result);
  for (int n = 0; n < 64 && (s == kStatusSuccess || s == kStatusDataBufferTooShort); ++n) {
    std::vector<uint8_t> whole(result.recordLength);
    (void)file.read(result.position.address, 0, whole, nullptr);
    s = file.step(KeyOp::kNext, result.position.address, buffer, &result);
  }
  (void)file.stat().statForm(true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::span<const uint8_t> bytes(data + 1, size - 1);
  FileSpec spec;
  if (FileSpec::fromCreateForm(bytes, &spec) == kStatusSuccess) (void)spec.statForm(false);
  FileHeader header;
  if (FileHeader::decode(bytes, &header) == kStatusSuccess) (void)header.encode();

  const uint32_t pageSize = 512 * (1 + data[0] % 8);
  std::unique_ptr<PageFile> pages = PageFile::format(std::make_unique<testing::MemoryStorage>(), pageSize);
  std::vector<uint8_t> page(pageSize);
  for (size_t at = 0, pageNo = 0; at < bytes.size(); at += pageSize, ++pageNo) {
    std::fill(page.begin(), page.end(), uint8_t(0));
    std::copy(bytes.begin() + long(at), bytes.begin() + long(std::min(bytes.size(), at + pageSize)), page.begin());
    if (pages->writePage(uint32_t(pageNo), page) != kStatusSuccess) return 0;
  }
  if (pages->pageCount() == 0) return 0;
  (void)RecordStore::readHeader(*pages, &header);
  std::unique_ptr<RecordFile> file;
  if (RecordFile::open(std::move(pages), &file) == kStatusSuccess) readThrough(*file);
  return 0;
}
