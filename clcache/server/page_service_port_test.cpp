#include "clcache/server/page_service_port.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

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
  EXPECT_EQ(info.lastPage, r.pageCount() - 1);
  EXPECT_EQ(info.changeNumber, service.changeNumber());
  EXPECT_EQ(info.generation, service.generation());
  EXPECT_EQ(info.fcr, r.pages[0]);

  FetchedPage page;
  ASSERT_EQ(port.fetchPage(0, 3, 1, 0, 0, 0, &page), 0);
  EXPECT_EQ(page.page, 1u);
  EXPECT_EQ(page.windowHigh, service.changeNumber());
  EXPECT_EQ(page.image.size(), r.pages[1].size());
  EXPECT_EQ(port.fetchPage(0, 3, r.pageCount(), 0, 0, 0, &page), vcde::projector::kServiceNoPage);
  EXPECT_EQ(port.fileInformation(0, 4, &info), kUnknownFile);
}

TEST(FakeServerPort, RecordsCallsAndAnswersTheInjectedStatusOnce) {
  FakeServerPort fake;
  fake.files[1].lastPage = 9;
  fake.pages[5] = {1, 2, 3};
  fake.nextStatus = 95;
  FileInformation info;
  EXPECT_EQ(fake.fileInformation(2, 1, &info), 95);
  EXPECT_EQ(fake.fileInformation(2, 1, &info), 0);
  EXPECT_EQ(info.lastPage, 9u);
  FetchedPage page;
  EXPECT_EQ(fake.fetchPage(2, 1, 5, 0, 0, 0, &page), 0);
  EXPECT_EQ(page.image, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(fake.fetchPage(2, 1, 6, 0, 0, 0, &page), 2);
  EXPECT_EQ(fake.count(1), 2u);
  EXPECT_EQ(fake.count(2), 2u);
  EXPECT_EQ(fake.calls.back().page, 6u);
}

}  // namespace
}  // namespace clcache::server
