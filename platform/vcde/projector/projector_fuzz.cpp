// Change sequences decoded from the input (insert, update, delete, index create and
// drop) applied to a logical file and, in place, to its rendering (record changes
// through the upkeep; keys created or dropped, or a slot past the data region, lay it
// out anew). After each step the kept rendering must pass the format lint and read
// back the file's records, and the upkeep must name exactly the pages whose bytes
// changed; after the last, a fresh layout must do the same.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>

#include "platform/vcde/projector/projector.h"
#include "platform/vcde/projector/upkeep.h"
#include "platform/vcde/projector/testing/format_lint.h"

namespace {

using namespace vcde::projector;

// Hands out the fuzz input a byte at a time. Past the end next() gives 0 without failing, so a
// step cut short by the end of the input still decodes to a complete change; empty() tells the
// step loop to stop.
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

// The lint keys its records by address and the file by slot, so the two maps are walked side by
// side in ascending order. The size check comes first so that the lint's iterator can't run past
// its end. abort() is what reports a mismatch to the fuzzer.
void lintMatches(const Rendering& r, const LogicalFile& file) {
  std::vector<std::vector<uint8_t>> pages;
  for (uint32_t p = 0; p < r.pageCount(); ++p) pages.push_back(servedImage(r, p));
  testing::LintReport report = testing::LintFile(pages, r.patPages);
  if (!report.ok() || report.records.size() != file.records.size()) std::abort();
  auto it = report.records.begin();
  for (const auto& [slot, record] : file.records) {
    if (it->second.fixed != record.fixed || it->second.variable != record.variable) std::abort();
    ++it;
  }
}

// The rendering kept up in place, and its pages as they were before the last change.
struct Kept {
  RenderResult result;
  // Works on result.rendering through a pointer, so a Kept has to stay where it is while this is
  // set. Null when the last layout was refused.
  std::unique_ptr<Upkeep> upkeep;
  std::vector<std::vector<uint8_t>> pages;
  std::vector<std::vector<uint8_t>> patPages;
};

void layOut(const LogicalFile& file, const LayoutOptions& options, Kept* kept) {
  // Dropped before result is overwritten, since it points into the old rendering. A refused layout
  // returns with no upkeep, which sends the next record change back here.
  kept->upkeep.reset();
  kept->result = render(file, options, {});
  if (kept->result.status) return;
  kept->upkeep = std::make_unique<Upkeep>(file, options, &kept->result.rendering);
  kept->pages = kept->result.rendering.pages;
  kept->patPages = kept->result.rendering.patPages;
}

// An empty before means an insert, a slot no longer in the file a delete, and both present an
// update.
void recordChanged(const LogicalFile& file, const LayoutOptions& options, uint32_t slot,
                   const std::optional<LogicalRecord>& before, Kept* kept) {
  auto now = file.records.find(slot);
  if (!kept->upkeep || !kept->upkeep->holds(slot)) return layOut(file, options, kept);
  kept->upkeep->recordChanged(slot, before ? &*before : nullptr, now == file.records.end() ? nullptr : &now->second, 1);
  Upkeep::Diff diff = kept->upkeep->takeDiff();
  const Rendering& r = kept->result.rendering;
  size_t named = 0;
  // named is a cursor into diff.pages, which has to be ascending: for changed pages 2 and 5, the
  // list {5, 2} already fails at page 2, where the cursor still stands on 5. A page added by the
  // change counts as differing.
  for (uint32_t p = 0; p < r.pageCount(); ++p) {
    bool differs = p >= kept->pages.size() || r.pages[p] != kept->pages[p];
    bool listed = named < diff.pages.size() && diff.pages[named] == p;
    if (differs != listed) std::abort();
    named += listed;
  }
  named = 0;
  for (uint32_t h = 0; h < r.patPages.size(); ++h) {
    bool differs = h >= kept->patPages.size() || r.patPages[h] != kept->patPages[h];
    bool listed = named < diff.patPages.size() && diff.patPages[named] == h;
    if (differs != listed) std::abort();
    named += listed;
  }
  kept->pages = r.pages;
  kept->patPages = r.patPages;
}

// A fresh layout renders when the kept one does, and both read back the file.
void check(const LogicalFile& file, const LayoutOptions& options, const Kept& kept, bool fresh) {
  if (kept.result.status == 0) lintMatches(kept.result.rendering, file);
  if (!fresh) return;
  RenderResult r = render(file, options, {});
  if (r.status != kept.result.status) std::abort();
  if (r.status == 0) lintMatches(r.rendering, file);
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
  // Key numbers are drawn from 0 to 3, so four pairs give each possible key one.
  file.pointerPairs = 4;
  LayoutOptions options;
  // One to eight entries a page, so even the 96 possible slots can build an index of several
  // levels.
  options.maxEntriesPerIndexPage = 1 + in.next() % 8;
  if (in.next() & 1) {
    file.ownerName = std::array<uint8_t, 8>{'O', 'W', 'N', ' ', ' ', ' ', ' ', ' '};
    file.ownerMode = 2;
  }
  Kept kept;
  layOut(file, options, &kept);
  for (int step = 0; step < 64 && !in.empty(); ++step) {
    uint8_t op = in.next() % 5;
    if (op == 0 || op == 1) {
      uint32_t slot = in.next() % 96;
      // An update of a record picked by rank; in an empty file it stays an insert at the drawn
      // slot. Op 0 becomes an update too when its slot is taken.
      if (op == 1 && !file.records.empty()) slot = std::next(file.records.begin(), in.next() % file.records.size())->first;
      LogicalRecord r;
      for (uint16_t i = 0; i < kLength; ++i) r.fixed.push_back(in.next());
      if (file.fileFlags) r.variable.assign(in.next() % 120, in.next());
      std::optional<LogicalRecord> before;
      if (auto it = file.records.find(slot); it != file.records.end()) before = it->second;
      file.records[slot] = r;
      recordChanged(file, options, slot, before, &kept);
    } else if (op == 2) {
      if (!file.records.empty()) {
        auto it = std::next(file.records.begin(), in.next() % file.records.size());
        uint32_t slot = it->first;
        // Copied out, as erase destroys the record the upkeep still needs as the old state.
        std::optional<LogicalRecord> before = it->second;
        file.records.erase(it);
        recordChanged(file, options, slot, before, &kept);
      }
    } else if (op == 3) {
      uint8_t number = in.next() % 4;
      bool taken = false;
      for (const LogicalKey& k : file.keys) taken |= k.number == number;
      if (taken) continue;
      static const uint16_t kFlags[] = {0x0100, 0x0101, 0x0181, 0x0140, 0x0501, 0x0109, 0x0001, 0x0004};
      LogicalSegment s;
      s.position = uint16_t(1 + in.next() % kLength);
      // Keeps the segment inside the record: position 10 allows lengths 1 to 7, ending at byte 16
      // at the latest.
      s.length = uint16_t(1 + in.next() % (kLength - s.position + 1));
      s.flags = kFlags[in.next() % 8];
      // Type 14 is drawn only for a segment with flag 0x0100 and a length of 1, 2, 4 or 8; other
      // segments use no input byte for it.
      s.type = (s.flags & 0x0100) && (s.length == 1 || s.length == 2 || s.length == 4 || s.length == 8) && (in.next() & 1)
                   ? 14
                   : 0;
      s.nullValue = ' ';
      LogicalKey k;
      k.number = number;
      k.segments.push_back(s);
      file.keys.push_back(k);
      std::sort(file.keys.begin(), file.keys.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
      layOut(file, options, &kept);
    } else {
      uint8_t number = in.next() % 4;
      std::erase_if(file.keys, [&](const LogicalKey& k) { return k.number == number; });
      layOut(file, options, &kept);
    }
    check(file, options, kept, in.empty() || step == 63);
  }
  return 0;
}
