// Change sequences decoded from the input (insert, update, delete, index create and
// drop) applied to a logical file; after each step the file is rendered and, when it
// renders, the format lint must pass and read back the file's records.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "platform/vcde/projector/projector.h"
#include "platform/vcde/projector/testing/format_lint.h"

namespace {

using namespace vcde::projector;

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

constexpr uint16_t kLength = 16;

void check(const LogicalFile& file, const LayoutOptions& options) {
  RenderResult r = render(file, options, {});
  if (r.status) return;
  std::vector<std::vector<uint8_t>> pages;
  for (uint32_t p = 0; p < r.rendering.pageCount(); ++p) pages.push_back(servedImage(r.rendering, p));
  testing::LintReport report = testing::LintFile(pages, r.rendering.patPages);
  if (!report.ok() || report.records.size() != file.records.size()) std::abort();
  auto it = report.records.begin();
  for (const auto& [slot, record] : file.records) {
    if (it->second.fixed != record.fixed || it->second.variable != record.variable) std::abort();
    ++it;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  static const uint8_t kVersions[] = {0x60, 0x61, 0x62, 0x70, 0x80, 0x90, 0x95};
  static const uint16_t kPages[] = {512, 1024, 4096};
  static const uint16_t kForms[] = {0, 0x01, 0x03, 0x08};
  LogicalFile file;
  file.versionByte = kVersions[in.next() % 7];
  file.pageSize = kPages[in.next() % 3];
  file.fileFlags = kForms[in.next() % 4];
  file.recordLength = kLength;
  file.pointerPairs = 4;
  LayoutOptions options;
  options.maxEntriesPerIndexPage = 1 + in.next() % 8;
  if (in.next() & 1) {
    file.ownerName = std::array<uint8_t, 8>{'O', 'W', 'N', ' ', ' ', ' ', ' ', ' '};
    file.ownerMode = 2;
  }
  for (int step = 0; step < 64 && !in.empty(); ++step) {
    uint8_t op = in.next() % 5;
    if (op == 0 || op == 1) {
      uint32_t slot = in.next() % 96;
      if (op == 1 && !file.records.empty()) slot = std::next(file.records.begin(), in.next() % file.records.size())->first;
      LogicalRecord r;
      for (uint16_t i = 0; i < kLength; ++i) r.fixed.push_back(in.next());
      if (file.fileFlags) r.variable.assign(in.next() % 120, in.next());
      file.records[slot] = r;
    } else if (op == 2) {
      if (!file.records.empty()) file.records.erase(std::next(file.records.begin(), in.next() % file.records.size()));
    } else if (op == 3) {
      uint8_t number = in.next() % 4;
      bool taken = false;
      for (const LogicalKey& k : file.keys) taken |= k.number == number;
      if (taken) continue;
      static const uint16_t kFlags[] = {0x0100, 0x0101, 0x0181, 0x0140, 0x0501, 0x0109, 0x0001, 0x0004};
      LogicalSegment s;
      s.position = uint16_t(1 + in.next() % kLength);
      s.length = uint16_t(1 + in.next() % (kLength - s.position + 1));
      s.flags = kFlags[in.next() % 8];
      s.type = (s.flags & 0x0100) && (s.length == 1 || s.length == 2 || s.length == 4 || s.length == 8) && (in.next() & 1)
                   ? 14
                   : 0;
      s.nullValue = ' ';
      LogicalKey k;
      k.number = number;
      k.segments.push_back(s);
      file.keys.push_back(k);
      std::sort(file.keys.begin(), file.keys.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
    } else {
      uint8_t number = in.next() % 4;
      std::erase_if(file.keys, [&](const LogicalKey& k) { return k.number == number; });
    }
    check(file, options);
  }
  return 0;
}
