#include "platform/vcde/projector/page_service.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/vcde/projector/store_logical_file.h"
#include "platform/vcde/projector/testing/format_lint.h"
#include "platform/vcde/store/record_file.h"
#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/win32/testing/temp_root.h"

namespace vcde::projector {
namespace {

using store::kStatusSuccess;
using store::RecordFile;
using store::RecordPosition;

uint32_t u32At(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16)) | (uint32_t(b[at + 3]) << 24);
}

// Records of 16 bytes: u32 id at 0 (key 0, unique), u16 group at 4 (key 1, linked
// duplicates), an 8-byte name at 8 (key 2, unique), 2 filler bytes.
constexpr uint16_t kLength = 16;

std::vector<uint8_t> recordOf(uint32_t id, uint16_t group, uint32_t serial) {
  std::vector<uint8_t> r(kLength, '.');
  store::testing::putInteger(r, 0, 4, id);
  store::testing::putInteger(r, 4, 2, group);
  std::string name = "n" + std::to_string(id) + "-" + std::to_string(serial % 10);
  name.resize(8, ' ');
  std::copy(name.begin(), name.end(), r.begin() + 8);
  return r;
}

class PageServiceTest : public ::testing::Test {
 protected:
  void create(uint8_t version = 0x70, uint16_t pageSize = 4096) {
    path_ = root_.path() + "/served.dat";
    store::FileSpec spec = store::testing::makeSpec(
        kLength, pageSize,
        {{store::testing::keySegment(1, 4, store::kKeyTypeUnsignedBinary)},
         {store::testing::keySegment(5, 2, store::kKeyTypeUnsignedBinary)},
         {store::testing::bytewiseSegment(9, 8)}},
        {false, true, false});
    spec.version = version;
    ASSERT_EQ(RecordFile::create(path_, spec, store::CreateMode::kOverwrite), kStatusSuccess);
    ASSERT_EQ(RecordFile::open(path_, &file_), kStatusSuccess);
  }
  void startService() {
    service_ = std::make_unique<PageService>(*file_, 7);
    service_->subscribe([this](std::span<const InvalidationEntry> e) { batches_.emplace_back(e.begin(), e.end()); });
  }
  std::vector<std::vector<uint8_t>> served() { return served(service_->rendering()); }
  static std::vector<std::vector<uint8_t>> served(const Rendering& r) {
    std::vector<std::vector<uint8_t>> pages;
    for (uint32_t p = 0; p < r.pageCount(); ++p) pages.push_back(servedImage(r, p));
    return pages;
  }
  uint32_t windowLow(uint32_t page) {
    std::vector<uint8_t> body;
    EXPECT_EQ(service_->fetchPage(page, &body), 0);
    return u32At(body, 4);
  }

  vqwin::testing::TempRoot root_;
  std::string path_;
  std::unique_ptr<RecordFile> file_;
  std::unique_ptr<PageService> service_;
  std::vector<std::vector<InvalidationEntry>> batches_;
};

TEST_F(PageServiceTest, InformationAndFetchBodies) {
  create();
  RecordPosition at;
  ASSERT_EQ(file_->insert(recordOf(1, 1, 0), -1, &at), kStatusSuccess);
  startService();
  std::vector<uint8_t> info;
  ASSERT_EQ(service_->fileInformation(&info), 0);
  Rendering r = service_->rendering();
  EXPECT_EQ(u32At(info, 0), r.pageCount() - 1);
  EXPECT_EQ(u32At(info, 4), (1u << 31) / 4096);
  EXPECT_EQ(u32At(info, 8), 1u);  // f
  EXPECT_EQ(u32At(info, 12), 1u);  // g
  ASSERT_EQ(u32At(info, 16), 4096u);
  EXPECT_EQ(std::vector<uint8_t>(info.begin() + 20, info.end()), r.pages[0]);
  std::vector<uint8_t> page;
  ASSERT_EQ(service_->fetchPage(1, &page), 0);
  EXPECT_EQ(u32At(page, 0), 1u);
  EXPECT_EQ(u32At(page, 8), 1u);  // window high = f
  EXPECT_EQ(std::vector<uint8_t>(page.begin() + 16, page.end()), r.pages[1]);
  EXPECT_EQ(service_->fetchPage(r.pageCount(), &page), kServiceNoPage);
  ASSERT_EQ(service_->fetchPage(0x50000001, &page), 0);
  EXPECT_EQ(u32At(page, 12), 4096u);
  EXPECT_EQ(service_->fetchPage(0x50000002, &page), kServiceNoPage);
  // The addresses the pages give are the store's positions.
  testing::LintReport report = testing::LintFile(served(), r.patPages);
  ASSERT_TRUE(report.ok()) << report.fault;
  store::RecordGeometry::Position p;
  ASSERT_TRUE(file_->geometry().positionOf(at.address, &p));
  ASSERT_EQ(report.records.size(), 1u);
  EXPECT_EQ(report.records.begin()->first, (uint32_t(p[0] | (p[1] << 8)) << 16) | uint32_t(p[2] | (p[3] << 8)));
}

TEST_F(PageServiceTest, FilesItCannotRenderAnswer30) {
  for (uint8_t version : {uint8_t(0x5F)}) {
    create(version, 512);
    startService();
    std::vector<uint8_t> body;
    EXPECT_EQ(service_->fileInformation(&body), kServiceNotRendered);
    EXPECT_EQ(service_->fetchPage(0, &body), kServiceNotRendered);
    service_.reset();
  }
  // Nine segments at P 512 pass the store but not the format's limit of 8.
  create(0x70, 512);
  for (uint8_t n = 3; n < 9; ++n)
    ASSERT_EQ(file_->createIndex(n, {store::testing::bytewiseSegment(uint16_t(n + 1), 1)}, {}), kStatusSuccess);
  startService();
  std::vector<uint8_t> body;
  EXPECT_EQ(service_->fileInformation(&body), kServiceNotRendered);
}

// A change and its undo (as an abort runs it) are two changes, each with entries.
TEST_F(PageServiceTest, AChangeAndItsUndoEachYieldEntries) {
  create();
  startService();
  RecordPosition at;
  ASSERT_EQ(file_->insert(recordOf(5, 1, 0), -1, &at), kStatusSuccess);
  ASSERT_EQ(file_->remove(at.address), kStatusSuccess);
  ASSERT_EQ(batches_.size(), 2u);
  EXPECT_FALSE(batches_[0].empty());
  EXPECT_FALSE(batches_[1].empty());
  EXPECT_EQ(service_->changeNumber(), 3u);
}

TEST_F(PageServiceTest, OutgrowingTheDataRegionLaysTheFileOutAnew) {
  create(0x70, 512);
  startService();
  Rendering before = service_->rendering();
  uint32_t perPage = file_->geometry().slotsPerPage();
  uint32_t region = before.dataRegion;
  ASSERT_EQ(region, 8u);
  for (uint32_t i = 0; i < region * perPage; ++i) ASSERT_EQ(file_->insert(recordOf(i, 1, 0), -1, nullptr), kStatusSuccess);
  EXPECT_EQ(service_->generation(), 1u);
  Rendering full = service_->rendering();
  batches_.clear();
  ASSERT_EQ(file_->insert(recordOf(99999, 2, 0), -1, nullptr), kStatusSuccess);
  EXPECT_EQ(service_->generation(), 2u);
  Rendering after = service_->rendering();
  EXPECT_GT(after.dataRegion, region);
  // Data pages keep their numbers; every page whose bytes moved is named.
  for (uint32_t p = 1; p <= region; ++p) EXPECT_EQ(after.kinds[p], full.kinds[p]);
  ASSERT_EQ(batches_.size(), 1u);
  std::set<uint32_t> named;
  for (const InvalidationEntry& e : batches_[0]) named.insert(e.page);
  for (uint32_t p = 0; p < std::max(after.pageCount(), full.pageCount()); ++p) {
    bool differs = p >= after.pageCount() || p >= full.pageCount() || after.pages[p] != full.pages[p];
    EXPECT_EQ(named.count(p) == 1, differs) << p;
  }
  testing::LintReport report = testing::LintFile(served(), after.patPages);
  EXPECT_TRUE(report.ok()) << report.fault;
}

// The owner and the stored data change in place (no new layout): the stored data as
// a chain on a variable page, the owner in the FCR, and with encoded pages every page.
TEST_F(PageServiceTest, OwnerAndStoredDataChangeInPlace) {
  create(0x70, 512);
  for (uint32_t id = 1; id <= 30; ++id) ASSERT_EQ(file_->insert(recordOf(id, 1, 0), -1, nullptr), kStatusSuccess);
  startService();
  auto named = [&] {
    std::set<uint32_t> pages;
    for (const InvalidationEntry& e : batches_.at(0))
      if (e.page < 0x50000000) pages.insert(e.page);
    batches_.clear();
    return pages;
  };
  auto linted = [&] {
    testing::LintReport report = testing::LintFile(served(), service_->rendering().patPages);
    EXPECT_TRUE(report.ok()) << report.fault;
    EXPECT_EQ(report.records.size(), 30u);
    return report;
  };
  const uint32_t pages = service_->rendering().pageCount();
  std::vector<uint8_t> security(200, 0x5A);
  ASSERT_EQ(file_->setSecurityRecord(security), kStatusSuccess);
  EXPECT_EQ(named(), (std::set<uint32_t>{0, pages}));  // the FCR and a new variable page
  EXPECT_EQ(linted().storedData, security);
  store::OwnerName owner{};
  std::memcpy(owner.data(), "OWNER   ", 8);
  ASSERT_EQ(file_->setOwner(owner, 2), kStatusSuccess);
  EXPECT_EQ(named().size(), pages + 1);  // encoded: every page's bytes as served
  EXPECT_TRUE(service_->rendering().encoded);
  linted();
  ASSERT_EQ(file_->setOwner(std::nullopt, 0), kStatusSuccess);
  EXPECT_EQ(named().size(), pages + 1);
  ASSERT_EQ(file_->setSecurityRecord({}), kStatusSuccess);
  EXPECT_EQ(named(), (std::set<uint32_t>{0, pages}));  // its page closes up
  EXPECT_TRUE(linted().storedData.empty());
  EXPECT_EQ(service_->generation(), 1u);
  EXPECT_EQ(service_->changeNumber(), 5u);
}

// Ops 31 and 32 lay the file out anew: g + 1, and the new key's index is there.
TEST_F(PageServiceTest, CreatingOrDroppingAKeyLaysTheFileOutAnew) {
  create(0x70, 512);
  for (uint32_t id = 1; id <= 40; ++id) ASSERT_EQ(file_->insert(recordOf(id, 1, 0), -1, nullptr), kStatusSuccess);
  startService();
  ASSERT_EQ(file_->createIndex(3, {store::testing::bytewiseSegment(1, 4)}, {}), kStatusSuccess);
  EXPECT_EQ(service_->generation(), 2u);
  ASSERT_EQ(batches_.size(), 1u);
  EXPECT_FALSE(batches_[0].empty());
  testing::LintReport report = testing::LintFile(served(), service_->rendering().patPages);
  ASSERT_TRUE(report.ok()) << report.fault;
  EXPECT_EQ(report.indexed[3].size(), 40u);
  ASSERT_EQ(file_->dropIndex(3), kStatusSuccess);
  EXPECT_EQ(service_->generation(), 3u);
  report = testing::LintFile(served(), service_->rendering().patPages);
  ASSERT_TRUE(report.ok()) << report.fault;
  EXPECT_EQ(report.fingerprints.count(3), 0u);
  // Records go on being kept up in place after it.
  ASSERT_EQ(file_->insert(recordOf(41, 1, 0), -1, nullptr), kStatusSuccess);
  EXPECT_EQ(service_->generation(), 3u);
  report = testing::LintFile(served(), service_->rendering().patPages);
  ASSERT_TRUE(report.ok()) << report.fault;
  EXPECT_EQ(report.records.size(), 41u);
}

// Seeded changes on a 700-record file with three keys: after each, the lint passes,
// the records read back equal the store's at their own addresses, the entries name
// exactly the pages whose bytes differ (full renders compared), f moves by one and
// only those windows move (the named pages' at each change, every page's against
// the windows the entries imply at every tenth). On small pages the indexes grow to
// three levels as leaves split (emptied ones stay), so leaves and internal pages split
// and internal entries are deleted.
TEST_F(PageServiceTest, UpkeepPropertyOverSeededChanges) {
  create(0x70, 512);
  std::mt19937 random(52);
  std::map<uint32_t, uint32_t> live;  // id -> slot
  uint32_t nextId = 1;
  for (; nextId <= 700; ++nextId) {
    RecordPosition at;
    ASSERT_EQ(file_->insert(recordOf(nextId, uint16_t(nextId % 37), 0), -1, &at), kStatusSuccess);
    live[nextId] = at.address;
  }
  startService();
  Rendering was = service_->rendering();
  std::vector<uint32_t> windows(was.pageCount(), service_->changeNumber());
  const uint32_t g = service_->generation();
  for (int step = 0; step < 10000; ++step) {
    SCOPED_TRACE(step);
    uint32_t f = service_->changeNumber();
    batches_.clear();
    int kind = int(random() % 3);
    if (kind == 0 || live.size() < 50) {
      RecordPosition at;
      ASSERT_EQ(file_->insert(recordOf(nextId, uint16_t(random() % 37), 0), -1, &at), kStatusSuccess);
      live[nextId++] = at.address;
    } else {
      auto it = std::next(live.begin(), long(random() % live.size()));
      if (kind == 1) {
        ASSERT_EQ(file_->update(it->second, recordOf(it->first, uint16_t(random() % 37), uint32_t(step)), -1, nullptr),
                  kStatusSuccess);
      } else {
        ASSERT_EQ(file_->remove(it->second), kStatusSuccess);
        live.erase(it);
      }
    }
    ASSERT_EQ(service_->changeNumber(), f + 1);
    ASSERT_EQ(batches_.size(), 1u);
    Rendering now = service_->rendering();
    std::set<uint32_t> named;
    for (const InvalidationEntry& e : batches_[0]) {
      ASSERT_EQ(e.file, 7u);
      if (e.page < 0x50000000) named.insert(e.page);
    }
    for (uint32_t p = 0; p < std::max(now.pageCount(), was.pageCount()); ++p) {
      bool differs = p >= now.pageCount() || p >= was.pageCount() || now.pages[p] != was.pages[p];
      ASSERT_EQ(named.count(p) == 1, differs) << "page " << p;
      if (differs) {
        windows.resize(std::max<size_t>(windows.size(), p + 1));
        windows[p] = f + 1;
        ASSERT_EQ(windowLow(p), f + 1) << "window of page " << p;
      }
    }
    ASSERT_EQ(windows.size(), now.pageCount());
    for (uint32_t p = 0; step % 10 == 0 && p < now.pageCount(); ++p) ASSERT_EQ(windowLow(p), windows[p]) << "window of page " << p;
    was = std::move(now);
    // No owner: the pages are served as rendered.
    testing::LintReport report = testing::LintFile(was.pages, was.patPages);
    ASSERT_TRUE(report.ok()) << report.fault;
    ASSERT_EQ(report.records.size(), live.size());
    for (const auto& [id, slot] : live) {
      store::RecordGeometry::Position p;
      ASSERT_TRUE(file_->geometry().positionOf(slot, &p));
      uint32_t address = (uint32_t(p[0] | (p[1] << 8)) << 16) | uint32_t(p[2] | (p[3] << 8));
      auto found = report.records.find(address);
      ASSERT_NE(found, report.records.end()) << "record " << id;
      ASSERT_EQ(u32At(found->second.fixed, 0), id);
    }
    for (uint8_t key : {0, 1, 2}) {
      size_t indexed = report.indexed[key].size();
      if (key == 1) continue;  // one entry per value
      ASSERT_EQ(indexed, live.size());
    }
  }
  // Every change was kept up in place: the layout never changed.
  EXPECT_EQ(service_->generation(), g);
  EXPECT_EQ(was.indexDepths.at(0), 3u);
}

}  // namespace
}  // namespace vcde::projector
