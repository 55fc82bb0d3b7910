/*
 * Runs the in-process port against real store files in a temporary directory and the scripted port
 * against values set by hand. Expected pages and figures come from the service's own rendering, so
 * the tests check what the port passes on rather than fixed page contents. The helper class builds
 * a filled file together with its service, and each test serves that under an id before sending
 * requests.
 */
#include "clcache/server/page_service_port.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "clcache/server/compressed_page.h"
#include "clcache/server/fake_server_port.h"
#include "platform/vcde/store/record_file.h"
#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/win32/testing/temp_root.h"

namespace clcache::server {
namespace {

using vcde::store::kStatusSuccess;
using vcde::store::RecordFile;

TEST(PageServicePort, RepliesCarryTheServicesPagesAndFigures) {
  vqwin::testing::TempRoot root;
  const std::string path = root.path() + "/served.dat";
  vcde::store::FileSpec spec = vcde::store::testing::makeSpec(
      16, 512, {{vcde::store::testing::keySegment(1, 4, vcde::store::kKeyTypeUnsignedBinary)}}, {false});
  spec.version = 0x90;
  ASSERT_EQ(RecordFile::create(path, spec, vcde::store::CreateMode::kOverwrite), kStatusSuccess);
  std::unique_ptr<RecordFile> file;
  ASSERT_EQ(RecordFile::open(path, &file), kStatusSuccess);
  vcde::projector::PageService service(*file, 3);
  PageServicePort port;
  port.serve(3, &service);

  FileInformation info;
  ASSERT_EQ(port.fileInformation(0, 3, &info), 0);
  const vcde::projector::Rendering r = service.rendering();
  // Pages are numbered from 0, so the last one is the count less one.
  EXPECT_EQ(info.lastPage, r.pageCount() - 1);
  EXPECT_EQ(info.changeNumber, service.changeNumber());
  EXPECT_EQ(info.generation, service.generation());
  // The control record is the file's page 0.
  EXPECT_EQ(info.fcr, r.pages[0]);

  FetchedPage page;
  ASSERT_EQ(port.fetchPage(0, 3, 1, 0, 0, 0, &page), 0);
  EXPECT_EQ(page.page, 1u);
  EXPECT_EQ(page.windowHigh, service.changeNumber());
  EXPECT_EQ(page.image.size(), r.pages[1].size());
  // The page count is the first number past the end; the service's own status must come through
  // the port unchanged.
  EXPECT_EQ(port.fetchPage(0, 3, r.pageCount(), 0, 0, 0, &page), vcde::projector::kServiceNoPage);
  EXPECT_EQ(port.fileInformation(0, 4, &info), kUnknownFile);
}

// A served store file of `version` with `records` records.
class ServedFile {
 public:
  ServedFile(const std::string& path, uint8_t version, uint32_t records) {
    vcde::store::FileSpec spec = vcde::store::testing::makeSpec(
        64, 4096, {{vcde::store::testing::keySegment(1, 4, vcde::store::kKeyTypeUnsignedBinary)}}, {false});
    spec.version = version;
    EXPECT_EQ(RecordFile::create(path, spec, vcde::store::CreateMode::kOverwrite), kStatusSuccess);
    EXPECT_EQ(RecordFile::open(path, &file_), kStatusSuccess);
    // Records go in before the service exists, so they cannot show up later as queued
    // invalidations.
    for (uint32_t id = 1; id <= records; ++id) insert(id);
    service_ = std::make_unique<vcde::projector::PageService>(*file_, 7);
  }
  void insert(uint32_t id) {
    // One letter repeated over the whole record gives the compressor long runs, so the page is
    // sure to have something to shrink. Id 4, for example, fills with 'b', since 4 % 3 is 1.
    std::vector<uint8_t> r(64, uint8_t('a' + id % 3));
    // The id overwrites the start of the record after the fill and makes each key distinct.
    vcde::store::testing::putInteger(r, 0, 4, id);
    EXPECT_EQ(file_->insert(r, -1, nullptr), kStatusSuccess);
  }
  vcde::projector::PageService& service() { return *service_; }

 private:
  // Declared before the service, which refers to it: members are destroyed in reverse order, so
  // the service goes first.
  std::unique_ptr<RecordFile> file_;
  std::unique_ptr<vcde::projector::PageService> service_;
};

TEST(PageServicePort, CompressesRecordPagesOfNewFilesWhenAllowed) {
  vqwin::testing::TempRoot root;
  ServedFile v950(root.path() + "/v950.dat", 0x95, 40);
  ServedFile v900(root.path() + "/v900.dat", 0x90, 40);
  // Nothing is inserted after this, so the page stays comparable through all the cases.
  const std::vector<uint8_t> plain = v950.service().rendering().pages.at(1);
  struct Case {
    const char* what;
    ServedFile* file;
    bool on;
    uint32_t flags;
    // The first case meets every condition; each of the others breaks exactly one of them: the
    // flags, the switch or the file's format.
    bool compressed;
  } cases[] = {{"0x950, allowed", &v950, true, kFetchCompressedAllowed, true},
               {"0x950, plain asked", &v950, true, kFetchPlain, false},
               {"0x950, switched off", &v950, false, kFetchCompressedAllowed, false},
               {"0x900", &v900, true, kFetchCompressedAllowed, false}};
  for (const Case& c : cases) {
    PageServicePort port;
    port.serve(7, &c.file->service());
    port.setPageCompress(c.on);
    FetchedPage page;
    ASSERT_EQ(port.fetchPage(0, 7, 1, c.flags, 0, 254, &page), 0) << c.what;
    const std::vector<uint8_t> served = c.file->service().rendering().pages.at(1);
    if (!c.compressed) {
      // A case without compression must still return status 0 and the page byte for byte.
      EXPECT_EQ(page.image, served) << c.what;
      continue;
    }
    // Checked first, because CompressPageImage gives no image at all for a page that does not
    // shrink.
    ASSERT_LT(page.image.size(), plain.size()) << c.what;
    std::vector<uint8_t> expected;
    ASSERT_TRUE(CompressPageImage(plain, &expected));
    EXPECT_EQ(page.image, expected) << c.what;
    EXPECT_EQ(page.image[6] & 1, 1) << c.what;
  }
}

TEST(PageServicePort, QueuesInvalidationsOpensClosesAndAnswersTheVersion) {
  vqwin::testing::TempRoot root;
  ServedFile file(root.path() + "/served.dat", 0x90, 3);
  PageServicePort port;
  port.serve(7, &file.service(), "C:\\DATA\\SERVED.DAT");

  std::vector<Invalidation> entries;
  // Serving alone queues nothing; only changes made afterwards count.
  ASSERT_EQ(port.pollInvalidations(0, 1, 0, 100, &entries), 0);
  EXPECT_TRUE(entries.empty());
  file.insert(4);
  // One insert changes more than one page. Capacity 1 takes a single entry, and the second poll
  // must find the others still queued.
  ASSERT_EQ(port.pollInvalidations(0, 1, 0, 1, &entries), 0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].fileId, 7u);
  std::vector<Invalidation> rest;
  ASSERT_EQ(port.pollInvalidations(0, 1, 0, 100, &rest), 0);
  EXPECT_FALSE(rest.empty());  // at least the changed record page or the FCR
  // An entry already handed out must not come back.
  EXPECT_NE(rest.front(), entries.front());

  OpenedFile a, b;
  ASSERT_EQ(port.openFile(0, 0, "", "C:\\DATA\\SERVED.DAT", &a), 0);
  ASSERT_EQ(port.openFile(0, 0, "", "C:\\DATA\\SERVED.DAT", &b), 0);
  EXPECT_EQ(a.fileId, 7u);
  // Two opens of one path share the file id but get cursors of their own, so closing b leaves a
  // open.
  EXPECT_NE(a.cursorId, b.cursorId);
  EXPECT_EQ(a.generation, file.service().generation());
  EXPECT_EQ(port.openFile(0, 0, "", "C:\\DATA\\OTHER.DAT", &a), kUnknownFile);
  EXPECT_EQ(port.closeCursor(0, b.cursorId), 0);
  // 3 is the port's status for a cursor it does not hold, here because the first close removed it.
  EXPECT_EQ(port.closeCursor(0, b.cursorId), 3);
  EXPECT_EQ(port.openCursors(), 1u);
  // Any identity will do, since this port's reset drops every cursor.
  EXPECT_EQ(port.resetClient(0, ClientIdentity{}), 0);
  EXPECT_EQ(port.openCursors(), 0u);

  EngineVersion version;
  ASSERT_EQ(port.checkVersion(0, &version), 0);
  EXPECT_EQ(version.first, 1);
  EXPECT_EQ(version.second, 1);
  port.setVersion({2, 0});
  ASSERT_EQ(port.checkVersion(0, &version), 0);
  EXPECT_EQ(version.first, 2);
}

TEST(FakeServerPort, RecordsCallsAndAnswersTheInjectedStatusOnce) {
  FakeServerPort fake;
  fake.files[1].lastPage = 9;
  fake.pages[5] = {1, 2, 3};
  // Meant for the next call only: the first request below answers 95, and the same request
  // repeated succeeds.
  fake.nextStatus = 95;
  FileInformation info;
  EXPECT_EQ(fake.fileInformation(2, 1, &info), 95);
  EXPECT_EQ(fake.fileInformation(2, 1, &info), 0);
  EXPECT_EQ(info.lastPage, 9u);
  FetchedPage page;
  EXPECT_EQ(fake.fetchPage(2, 1, 5, 0, 0, 0, &page), 0);
  EXPECT_EQ(page.image, (std::vector<uint8_t>{1, 2, 3}));
  // Page 6 was never scripted, which gives status 2 rather than kUnknownFile.
  EXPECT_EQ(fake.fetchPage(2, 1, 6, 0, 0, 0, &page), 2);
  // The call that failed with 95 is counted too.
  EXPECT_EQ(fake.count(1), 2u);
  EXPECT_EQ(fake.count(2), 2u);
  EXPECT_EQ(fake.calls.back().page, 6u);

  fake.invalidations = {{1, 4, 0}, {1, 5, 0}, {1, 6, 0}};
  std::vector<Invalidation> entries;
  EXPECT_EQ(fake.pollInvalidations(2, 9, 0, 2, &entries), 0);
  EXPECT_EQ(entries, (std::vector<Invalidation>{{1, 4, 0}, {1, 5, 0}}));
  // The poll took two of the three entries and removed them from the script.
  EXPECT_EQ(fake.invalidations.size(), 1u);
  fake.opens["A.DAT"] = {11, 1, 3};
  OpenedFile opened;
  EXPECT_EQ(fake.openFile(2, 0, "", "A.DAT", &opened), 0);
  EXPECT_EQ(opened.cursorId, 11u);
  EXPECT_EQ(fake.openFile(2, 0, "", "B.DAT", &opened), kUnknownFile);
  fake.nextStatus = 3;
  EXPECT_EQ(fake.closeCursor(2, 11), 3);
  // The close used up the injected 3, so the reset answers 0. The identity's first byte is 7 and
  // the rest are zero.
  EXPECT_EQ(fake.resetClient(2, ClientIdentity{7}), 0);
  EXPECT_EQ(fake.resets.at(0)[0], 7);
  // One close and one reset, both under sub-code 7.
  EXPECT_EQ(fake.count(7), 2u);
  EXPECT_EQ(fake.calls.back().fileId, 0xFFFFFFFFu);
  EngineVersion version;
  fake.version = {1, 2};
  EXPECT_EQ(fake.checkVersion(2, &version), 0);
  EXPECT_EQ(version.second, 2);
}

}  // namespace
}  // namespace clcache::server
