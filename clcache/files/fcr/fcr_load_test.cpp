/*
 * Runs FcrLoad against a real store file served in-process, so the expected values come from the
 * pages the service renders and not from hand-made bytes. The fixture wires file, service, port,
 * page map and context together, and counts information requests and key parses to show which
 * steps a load took. A fake port replaces the service where a server error or an unusable record
 * is needed.
 */
#include "clcache/files/fcr/fcr_load.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "clcache/files/fcr/fcr_fields.h"
#include "clcache/server/fake_server_port.h"
#include "clcache/server/page_service_port.h"
#include "platform/vcde/projector/page_service.h"
#include "platform/vcde/store/record_file.h"
#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/win32/testing/temp_root.h"

namespace clcache::fcr {
namespace {

using vcde::store::kStatusSuccess;
using vcde::store::RecordFile;

constexpr uint16_t kLength = 16;
constexpr uint32_t kFileId = 7;

// Records differ only in the four id bytes at offset 0; the rest are dots.
std::vector<uint8_t> recordOf(uint32_t id) {
  std::vector<uint8_t> r(kLength, '.');
  vcde::store::testing::putInteger(r, 0, 4, id);
  return r;
}

// A served store file with two keys, seen through the in-process port.
class FcrLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = root_.path() + "/served.dat";
    vcde::store::FileSpec spec = vcde::store::testing::makeSpec(
        kLength, 512,
        {{vcde::store::testing::keySegment(1, 4, vcde::store::kKeyTypeUnsignedBinary)},
         {vcde::store::testing::bytewiseSegment(9, 8)}},
        {false, true});
    // The store writes the version without its last hex digit: 0x70 here is loaded as 0x700.
    spec.version = 0x70;
    ASSERT_EQ(RecordFile::create(path_, spec, vcde::store::CreateMode::kOverwrite), kStatusSuccess);
    ASSERT_EQ(RecordFile::open(path_, &file_), kStatusSuccess);
    service_ = std::make_unique<vcde::projector::PageService>(*file_, kFileId);
    counting_.serve(kFileId, service_.get());
    map_.kind = VcdePageMapKind::kTranslated;
    map_.version = 0x700;
    context_.port = &counting_;
    context_.fileId = kFileId;
    context_.file = &open_;
    context_.map = &map_;
    context_.parseKeys = [this](VcdeOpenFile&) {
      ++parses_;
      return uint16_t(0);
    };
  }

  // The service's port, counting the information calls.
  struct CountingPort : server::PageServicePort {
    int informationCalls = 0;
    // FcrLoad calls through the ServerPort pointer, so this override sees each request before the
    // real service answers it.
    uint16_t fileInformation(uint32_t s, uint32_t id, server::FileInformation* reply) override {
      ++informationCalls;
      return PageServicePort::fileInformation(s, id, reply);
    }
  };

  // Declaration order matters: members are destroyed in reverse, so the service goes before the
  // file it refers to, and the file before its temporary directory.
  vqwin::testing::TempRoot root_;
  std::string path_;
  std::unique_ptr<RecordFile> file_;
  std::unique_ptr<vcde::projector::PageService> service_;
  CountingPort counting_;
  VcdeOpenFile open_;
  VcdePageMap map_;
  FcrLoadContext context_;
  int parses_ = 0;
};

TEST_F(FcrLoadTest, LoadsThroughThePortAndSkipsTheParseWhenUnchanged) {
  for (uint32_t id = 1; id <= 3; ++id) ASSERT_EQ(file_->insert(recordOf(id), -1, nullptr), kStatusSuccess);
  ASSERT_EQ(FcrLoad(context_, true), 0);
  EXPECT_EQ(counting_.informationCalls, 1);
  EXPECT_EQ(open_.version, 0x700);
  EXPECT_EQ(open_.pageSize, 512u);
  EXPECT_EQ(open_.reservedBits, 8u);
  EXPECT_EQ(parses_, 1);
  const vcde::projector::Rendering r = service_->rendering();
  EXPECT_EQ(open_.lastPage, r.pageCount() - 1);
  EXPECT_EQ(FcrRecordCount(open_.fcr.data(), 0x700), 3u);
  EXPECT_EQ(map_.pageCount, FcrPageCount(r.pages[0].data(), 0x700));
  EXPECT_NE(map_.pageCount, 0u);
  EXPECT_EQ(map_.lastPatIndex, FcrLastPatIndex(r.pages[0].data(), 0x700));
  // The map is given `lastPage + 1` pages, so its highest page is the last page again.
  EXPECT_EQ(map_.highestEndPage, open_.lastPage);
  const uint32_t g = open_.generation;

  // With `reread` the server is asked again, but the equal checksum skips the parse and leaves the
  // change counter at 1.
  ASSERT_EQ(FcrLoad(context_, true), 0);
  EXPECT_EQ(counting_.informationCalls, 2);
  EXPECT_EQ(parses_, 1);
  EXPECT_EQ(open_.fcrChanges, 1u);

  // An insert changes the record count, not the layout.
  ASSERT_EQ(file_->insert(recordOf(4), -1, nullptr), kStatusSuccess);
  // The record count lies in the checksummed bytes, so going from 3 to 4 records causes a parse
  // although the keys are the same.
  ASSERT_EQ(FcrLoad(context_, true), 0);
  EXPECT_EQ(FcrRecordCount(open_.fcr.data(), 0x700), 4u);
  EXPECT_EQ(open_.generation, g);
  EXPECT_EQ(parses_, 2);

  // A new key lays the file out anew.
  ASSERT_EQ(file_->createIndex(2, {vcde::store::testing::bytewiseSegment(1, 4)}, {}), kStatusSuccess);
  ASSERT_EQ(FcrLoad(context_, true), 0);
  EXPECT_EQ(open_.generation, g + 1);
  EXPECT_EQ(parses_, 3);
}

TEST_F(FcrLoadTest, ErrorsReleaseTheRecord) {
  ASSERT_EQ(FcrLoad(context_, true), 0);
  ASSERT_FALSE(open_.fcr.empty());
  context_.parseKeys = [](VcdeOpenFile&) { return uint16_t(2); };
  // The insert is needed: with an unchanged checksum the failing parser would not be called.
  ASSERT_EQ(file_->insert(recordOf(9), -1, nullptr), kStatusSuccess);
  EXPECT_EQ(FcrLoad(context_, true), 2);
  EXPECT_TRUE(open_.fcr.empty());

  server::FakeServerPort fake;
  fake.nextStatus = 88;
  context_.port = &fake;
  EXPECT_EQ(FcrLoad(context_, true), 88);
  EXPECT_EQ(fake.count(1), 1u);
  // An unknown version from the server: 30 for a file not yet set up.
  VcdeOpenFile fresh;
  // A fresh file is used because `open_` has already been applied and would skip FcrApply. The 512
  // zero bytes meet the minimum length, so the refusal is due to the content.
  context_.file = &fresh;
  fake.files[kFileId].fcr.assign(512, 0);
  EXPECT_EQ(FcrLoad(context_, true), 30);
  EXPECT_FALSE(fresh.fcrApplied);
}

}  // namespace
}  // namespace clcache::fcr
