#include "platform/vcde/projector/upkeep.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/vcde/projector/testing/file_builder.h"
#include "platform/vcde/projector/testing/format_lint.h"

namespace vcde::projector {
namespace {

using testing::FileBuilder;

constexpr uint16_t kLength = 16;

// u32 key @0 (unique), a group byte @4 and an 8-byte caseless name @6 (duplicates).
LogicalRecord randomRecord(std::mt19937& random, bool variable) {
  static const char* names[] = {"alpha   ", "ALPHA   ", "Beta    ", "beta    ", "gamma   "};
  LogicalRecord r;
  r.fixed.resize(kLength);
  uint32_t id = uint32_t(random());
  std::memcpy(r.fixed.data(), &id, 4);
  r.fixed[4] = uint8_t(random() % 5);
  std::memcpy(r.fixed.data() + 6, names[random() % 5], 8);
  if (variable) {
    // Up to more than a page, with runs and trailing blanks now and then.
    r.variable.assign(random() % 3 == 0 ? 0 : random() % 1100, uint8_t('a' + random() % 26));
    if (random() % 2) r.variable.resize(r.variable.size() + random() % 9, ' ');
    for (size_t i = 0; i < r.variable.size(); i += 1 + random() % 40) r.variable[i] = uint8_t(random());
  }
  return r;
}

struct Form {
  const char* name;
  uint8_t version;
  uint16_t flags;
};

// Seeded changes kept up in place on every record form, an older and a newer page
// layout, and indexes four entries wide: after each change the upkeep names exactly the
// pages whose bytes differ, and the kept pages pass the lint and read back the file.
TEST(UpkeepTest, EveryFormKeptUpInPlace) {
  const std::vector<Form> forms = {{"fixed", 0x62, 0},         {"variable", 0x62, 0x01},   {"truncated", 0x95, 0x03},
                                   {"compressed", 0x62, 0x08}, {"compressed", 0x95, 0x08}, {"variable", 0x80, 0x01}};
  for (const Form& form : forms) {
    SCOPED_TRACE(std::string(form.name) + " " + std::to_string(form.version));
    std::mt19937 random(form.version + form.flags);
    const bool compressed = form.flags == 0x08;
    FileBuilder b;
    b.version(form.version).pageSize(form.version == 0x95 ? 1024 : 512).recordLength(kLength).fileFlags(form.flags);
    b.key(0, {{1, 4, 0x0100, 14, 0}});
    // Linked duplicates need the slot's pointer pairs, which a compressed slot lacks:
    // there the duplicates repeat.
    const uint16_t duplicates = compressed ? 0x0081 : 0x0001;
    b.key(1, {{5, 1, uint16_t(0x0100 | duplicates), 14, 0}});
    b.key(3, {{7, 8, uint16_t(0x0400 | duplicates), 0, 0}});
    b.security({9, 8, 7});
    b.fanOut(4).dataRegion(12);
    for (uint32_t slot = 0; slot < 60; slot += 2) b.record(slot, randomRecord(random, form.flags).fixed);
    LogicalFile file = b.file();
    for (auto& [slot, record] : file.records)
      if (form.flags) record.variable = randomRecord(random, true).variable;
    RenderResult result = render(file, b.options(), {});
    ASSERT_EQ(result.status, 0) << result.reason;
    Rendering& r = result.rendering;
    Upkeep upkeep(file, b.options(), &r);
    std::vector<std::vector<uint8_t>> was = r.pages;
    std::vector<std::vector<uint8_t>> patWas = r.patPages;
    for (int step = 0; step < 400; ++step) {
      SCOPED_TRACE(step);
      uint32_t slot = uint32_t(random() % 120);
      ASSERT_TRUE(upkeep.holds(slot));
      std::optional<LogicalRecord> before;
      if (auto it = file.records.find(slot); it != file.records.end()) before = it->second;
      if (step % 50 == 49) {
        file.securityRecord.assign(random() % 700, uint8_t(step));
        upkeep.storedDataChanged();
      } else if (before && random() % 3 == 0) {
        file.records.erase(slot);
        upkeep.recordChanged(slot, &*before, nullptr, 1);
      } else {
        LogicalRecord next = randomRecord(random, form.flags);
        // Now and then the same keys again, so only the rest of the record moves.
        if (before && random() % 4 == 0) std::copy(before->fixed.begin(), before->fixed.end(), next.fixed.begin());
        file.records[slot] = next;
        upkeep.recordChanged(slot, before ? &*before : nullptr, &file.records[slot], uint16_t(step + 1));
      }
      Upkeep::Diff diff = upkeep.takeDiff();
      std::vector<uint32_t> differing;
      for (uint32_t p = 0; p < r.pageCount(); ++p)
        if (p >= was.size() || r.pages[p] != was[p]) differing.push_back(p);
      ASSERT_EQ(diff.pages, differing);
      differing.clear();
      for (uint32_t h = 0; h < r.patPages.size(); ++h)
        if (h >= patWas.size() || r.patPages[h] != patWas[h]) differing.push_back(h);
      ASSERT_EQ(diff.patPages, differing);
      was = r.pages;
      patWas = r.patPages;
      testing::LintReport report = testing::LintFile(r.pages, r.patPages);
      ASSERT_TRUE(report.ok()) << report.fault;
      ASSERT_EQ(report.storedData, file.securityRecord);
      ASSERT_EQ(report.records.size(), file.records.size());
      auto it = report.records.begin();
      for (const auto& [s, record] : file.records) {
        ASSERT_EQ(it->second.fixed, record.fixed) << s;
        ASSERT_EQ(it->second.variable, record.variable) << s;
        ++it;
      }
    }
    EXPECT_GE(r.indexDepths.at(0), 3u);
  }
}

}  // namespace
}  // namespace vcde::projector
