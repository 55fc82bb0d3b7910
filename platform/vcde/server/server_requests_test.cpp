// Cache sessions, server requests and their delivery in process, through the same
// dispatcher, session table and open-file table the engine uses.
#include "platform/vcde/server/server_requests.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "clcache/files/format/fcr_format.h"
#include "platform/components/exploder/page_codec.h"
#include "platform/vcde/netl/testing/server_request.h"
#include "platform/vcde/projector/projector.h"
#include "platform/vcde/projector/store_logical_file.h"
#include "platform/vcde/server/cache_control_commands.h"
#include "platform/vcde/server/cache_controls.h"
#include "platform/vcde/server/cache_sessions.h"
#include "platform/vcde/server/invalidation_delivery.h"
#include "platform/vcde/server/position_block.h"
#include "platform/vcde/server/testing/dispatcher_harness.h"
#include "platform/vcde/server/testing/forwarded_blocks.h"
#include "platform/vcde/store/store_status.h"
#include "platform/vcde/wire/record_operations.h"

namespace vcde::server {
namespace {

namespace sr = netl::testing;
using projector::InvalidationEntry;
using testing::forwardedGet;

// The lower-case spelling matters for render(), which opens the same file on the host as
// drive_c/data/g1.dat, while the open-file table is asked for it in upper case.
constexpr const char* kPath = "C:\\data\\g1.dat";
// Room enough that a test meets the limits on reply length just where it passes a smaller capacity
// of its own.
constexpr uint32_t kCapacity = 65536;

// Reads without a bounds check, so a test asserts the status or the size first where a failure
// would leave the reply shorter. Values are little-endian: the bytes 11, 0, 0, 0 read as 11.
uint32_t u32At(const std::vector<uint8_t>& b, size_t at) { return wire::getU32(b.data() + at); }

// Only the last byte differs between clients. The identity lies at @16 of a block, so the tag
// lands at @31, the same byte the forwarded blocks below set to 1. That is why a cursor opened
// with identity(1) can be used and closed from either kind of block.
sr::Identity identity(uint8_t tag) {
  sr::Identity id{};
  id[15] = tag;
  return id;
}

class ServerRequestsTest : public testing::DispatcherHarness {
 protected:
  // CacheControls is one instance for the whole process, so a test that changes compression or the
  // version would leak into the next one without this reset. Logging is not reset here; the tests
  // that turn it on turn it off again themselves.
  void SetUp() override {
    DispatcherHarness::SetUp();
    CacheControls::instance().setPageCompress(false);
    CacheControls::instance().setCacheVersion(1, 1);
    // open() gives a handle and find() turns it into the session, provided the pid is the one that
    // opened it.
    session_ = cache_.find(kPid, cache_.open(kPid, {}));
    ASSERT_TRUE(session_);
  }

  // A file of `count` records of 8 bytes: the u32 id (key 0) and 4 letters.
  void makeFile(const char* path, uint16_t pageSize = 512, uint8_t version = 0x70, uint32_t count = 10,
                uint16_t recordLength = 8) {
    // Key 0 is the unsigned 4-byte id at position 1, counted from 1. The version has to be set
    // before serialise(), since the create call sees just the serialised bytes.
    store::FileSpec spec = store::testing::makeSpec(
        recordLength, pageSize, {{store::testing::keySegment(1, 4, store::kKeyTypeUnsignedBinary)}});
    spec.version = version;
    Block pos{};
    ASSERT_EQ(call(uint32_t(wire::Operation::kCreate), -1, pos, spec.serialise(), 0, name(path)).status, 0);
    openPlain(path, &pos);
    // Ids go in ascending order into a new file, so id n lands in slot n - 1; the slot addresses
    // expected further down depend on it. The closing op 1 then ends the ordinary client's cursor,
    // so that a test starts with no cursor of client 9 on the file.
    for (uint32_t id = 1; id <= count; ++id) ASSERT_EQ(insert(pos, id, recordLength).status, 0);
    ASSERT_EQ(call(1, 0, pos, {}, 0, {}, 9).status, 0);
  }
  // An ordinary client's open (client 9, channel 0).
  void openPlain(const char* path, Block* pos) {
    // The position block is both input and output: the reply's block replaces the caller's, and
    // later calls on this cursor need the new one.
    Answer a = call(0, 0, *pos, {}, 0, name(path), 9);
    ASSERT_EQ(a.status, 0);
    *pos = a.block.positionBlock;
  }
  // The id overwrites the first four bytes and the letter fills the rest: id 3 gives 03 00 00 00
  // "AAAA", id 4 gives 04 00 00 00 "BBBB". With 100-byte records the long runs of one letter also
  // make the pages easy to compress.
  Answer insert(const Block& pos, uint32_t id, uint16_t recordLength = 8, uint8_t client = 9) {
    std::vector<uint8_t> r(recordLength, id % 2 ? 'A' : 'B');
    wire::putU32(r.data(), id);
    return call(2, 0, pos, r, 0, {}, client);
  }
  // Two updates of record `id` by an ordinary client (its usage word goes from 1 to 3).
  void updateTwice(const Block& pos, uint32_t id) {
    // An update acts on the cursor's current record, so each round first gets the record by key
    // (op 5) and updates (op 3) with the position block that get returned. The id is written back
    // unchanged, which keeps key 0 as it was. The record built here is 8 bytes, so the file must
    // have that record length.
    std::vector<uint8_t> key(4);
    wire::putU32(key.data(), id);
    for (char letter : {'x', 'y'}) {
      Answer found = call(5, 0, pos, {}, 8, key, 9);
      ASSERT_EQ(found.status, 0);
      std::vector<uint8_t> record = {0, 0, 0, 0, uint8_t(letter), 'z', 'z', 'z'};
      wire::putU32(record.data(), id);
      ASSERT_EQ(call(3, 0, found.block.positionBlock, record, 0, {}, 9).status, 0);
    }
  }
  // The terminating NUL belongs to the value; the same form serves for file paths and for the
  // owner name set with op 29.
  static std::vector<uint8_t> name(const char* path) {
    std::vector<uint8_t> n(path, path + std::strlen(path));
    n.push_back(0);
    return n;
  }

  // Takes the block by value because the call turns it into the reply. Besides decoding, it checks
  // two rules for each server request sent through it: the reply stays within the capacity, and
  // the length it states equals the bytes returned. A null session stands for the fixture's own.
  sr::ServerReply transact(std::vector<uint8_t> block, uint32_t capacity = kCapacity,
                           const std::shared_ptr<CacheSession>& session = nullptr) {
    runTransactedBlock({cache_, dispatcher_, sessions_, kPid}, session ? session : session_, block, capacity);
    EXPECT_LE(block.size(), capacity);
    sr::ServerReply reply;
    EXPECT_TRUE(sr::readServerReply(block, &reply));
    EXPECT_EQ(reply.length, block.size());
    return reply;
  }
  sr::ServerReply request(uint32_t sub, uint32_t argument, std::vector<uint8_t> extra = {}, uint32_t word = 0,
                          uint8_t client = 1) {
    return transact(sr::buildServerRequest(sub, argument, extra, identity(client), word));
  }
  // Sub-code 6 of kPath: {cursor id, file id, g}.
  std::vector<uint8_t> open(uint8_t client = 1, const char* path = kPath) {
    // Mode 0 with an empty owner name. The check is an EXPECT because a gtest ASSERT cannot be
    // used in a function that returns a value; a test that depends on the layout asserts the 12
    // bytes itself.
    sr::ServerReply r = request(6, 0, sr::openExtra(0, "", path), 0, client);
    EXPECT_EQ(r.status, 0);
    return r.data;
  }
  // Builds the expected pages straight from the stored file, without going through a session or
  // the dispatcher, so that served pages are compared with an independent rendering of the same
  // records.
  projector::Rendering render(const char* hostName) {
    std::unique_ptr<store::RecordFile> file;
    EXPECT_EQ(store::RecordFile::openView(root_.drive_c() + "/data/" + hostName, &file), 0);
    projector::RenderResult result = projector::render(projector::readStoreFile(*file), {}, {});
    EXPECT_EQ(result.status, 0) << result.reason;
    return result.rendering;
  }

  // Declaration order is construction order: cache_ is given delivery_, so delivery_ has to come
  // first. Destruction runs the other way, and session_ is let go before the table and the
  // delivery.
  InvalidationDelivery delivery_{files_};
  CacheSessions cache_{sessions_, delivery_};
  std::shared_ptr<CacheSession> session_;
};

// Renders the file directly first, then opens it through sub-code 6 and compares what sub-codes 1
// and 2 send with that rendering. The table at the end covers the refusals.
TEST_F(ServerRequestsTest, OpenThenFileInformationAndPagesAsRendered) {
  makeFile(kPath);
  projector::Rendering expected = render("g1.dat");
  std::vector<uint8_t> opened = open();
  ASSERT_EQ(opened.size(), 12u);
  uint32_t cursorId = u32At(opened, 0), fileId = u32At(opened, 4);
  EXPECT_GE(cursorId, 1u);
  EXPECT_EQ(u32At(opened, 8), 1u);  // g
  // The table is searched by the upper-case UTF-16 path. The id a client gets from the open is the
  // record file's own id, the one that invalidation entries carry too.
  std::shared_ptr<store::RecordFile> file = files_.find(u"C:\\DATA\\G1.DAT");
  ASSERT_TRUE(file);
  EXPECT_EQ(fileId, file->fileId());

  // The data are a 20-byte head and then page 0 in full, 532 bytes for a 512-byte page. The first
  // word is the number of the last page, one less than the page count.
  sr::ServerReply info = request(1, fileId);
  ASSERT_EQ(info.status, 0);
  ASSERT_EQ(info.data.size(), 20u + 512);
  EXPECT_EQ(u32At(info.data, 0), expected.pageCount() - 1);
  EXPECT_EQ(u32At(info.data, 4), 4194304u);
  EXPECT_EQ(u32At(info.data, 8), 1u);   // f
  EXPECT_EQ(u32At(info.data, 12), 1u);  // g
  EXPECT_EQ(u32At(info.data, 16), 512u);
  EXPECT_EQ(std::vector<uint8_t>(info.data.begin() + 20, info.data.end()), expected.pages[0]);

  // The request's word is the page number. The data are a 16-byte head, whose word @12 gives the
  // image length, and the image itself; it is compared with servedImage() rather than with the raw
  // rendered page.
  sr::ServerReply page = request(2, fileId, sr::fetchPageExtra(sr::kFlagsPlain), 1);
  ASSERT_EQ(page.status, 0);
  ASSERT_EQ(page.data.size(), 16u + 512);
  EXPECT_EQ(u32At(page.data, 0), 1u);
  EXPECT_EQ(u32At(page.data, 8), 1u);
  EXPECT_EQ(u32At(page.data, 12), 512u);
  EXPECT_EQ(std::vector<uint8_t>(page.data.begin() + 16, page.data.end()), projector::servedImage(expected, 1));

  // For sub-code 2 the word is the page number, and 40 lies beyond this small file. A poll must
  // name the session it arrives on, so the next handle answers 2 although the queue asked for
  // would belong to the same process.
  struct Case {
    uint32_t sub, argument, word;
    uint16_t status;
  } cases[] = {
      {2, fileId, 40, 2},            // past the page count
      {2, 999, 1, 3},                // no cursor on that file
      {1, 999, 0, 3},
      {3, fileId, 0, 1},             // not a served sub-code
      {5, session_->handle() + 1, 0, 2},  // another session's poll
      {7, 12345, 0, 3},              // no such server cursor
  };
  // A refused request carries no data at all, so a client has to look at the status before it
  // reads any of the offsets above.
  for (const Case& c : cases) {
    sr::ServerReply r = request(c.sub, c.argument, sr::fetchPageExtra(sr::kFlagsPlain), c.word);
    EXPECT_EQ(r.status, c.status) << "sub " << c.sub << " argument " << c.argument;
    EXPECT_TRUE(r.data.empty());
  }
}

TEST_F(ServerRequestsTest, AChangeReachesThePollQueueAndMovesTheWindow) {
  makeFile(kPath);
  std::vector<uint8_t> opened = open();
  uint32_t fileId = u32At(opened, 4);
  // The baseline for the comparison at the end; it has to be fetched before the insert.
  sr::ServerReply before = request(2, fileId, sr::fetchPageExtra(sr::kFlagsPlain), 1);
  // An empty queue still answers a count, four zero bytes. It also shows that the open and the
  // page read queued nothing, so whatever the next poll returns comes from the insert.
  ASSERT_EQ(request(5, session_->handle(), sr::wordExtra(1)).data, std::vector<uint8_t>(4, 0));

  Block pos{};
  openPlain(kPath, &pos);
  // The insert comes from an ordinary client outside any cache session, which is why the session
  // learns of it by its poll queue.
  ASSERT_EQ(insert(pos, 11).status, 0);
  sr::ServerReply polled = request(5, session_->handle(), sr::wordExtra(2));
  ASSERT_EQ(polled.status, 0);
  uint32_t count = u32At(polled.data, 0);
  // A count and then 12 bytes an entry: file id, page, kind. Two entries would make 4 + 24 = 28
  // bytes.
  ASSERT_EQ(polled.data.size(), 4 + 12 * count);
  std::vector<InvalidationEntry> entries;
  for (uint32_t i = 0; i < count; ++i) {
    entries.push_back({u32At(polled.data, 4 + 12 * i), u32At(polled.data, 8 + 12 * i), u32At(polled.data, 12 + 12 * i)});
  }
  // Page 1 with 0x44 is the data page that took the record, page 0 with 67 the FCR. Other entries
  // may stand beside them, so the test searches instead of comparing the whole list.
  EXPECT_NE(std::find(entries.begin(), entries.end(), InvalidationEntry{fileId, 1, 0x44}), entries.end());
  EXPECT_NE(std::find(entries.begin(), entries.end(), InvalidationEntry{fileId, 0, 67}), entries.end());
  // A poll takes the entries off the queue; asking again without a new change gives a count of 0.
  EXPECT_EQ(u32At(request(5, session_->handle(), sr::wordExtra(3)).data, 0), 0u);

  sr::ServerReply after = request(2, fileId, sr::fetchPageExtra(sr::kFlagsPlain), 1);
  ASSERT_EQ(after.status, 0);
  EXPECT_EQ(u32At(after.data, 4), 2u);  // window low: the new f
  EXPECT_EQ(u32At(after.data, 8), 2u);
  // Only the new slot and the page word differ: one run no longer than a slot, which
  // holds the new record, where the page had zeros.
  const size_t image = 16;
  // The page word sits at an offset that depends on the file version and changes along with the
  // page, so its two bytes are left out of the comparison.
  uint32_t word = clcache::format::pageWordOffset(0x700);
  std::vector<size_t> differs;
  for (size_t i = 0; i < 512; ++i) {
    if (after.data[image + i] != before.data[image + i] && i != word && i != word + 1) differs.push_back(i);
  }
  // The changed bytes need not be contiguous: the three zero bytes in the id 11 equal the zeros
  // that stood there before and do not show up. Hence just the first and last difference are
  // measured.
  ASSERT_FALSE(differs.empty());
  EXPECT_LE(differs.back() - differs.front(), 16u);
  std::vector<uint8_t> record = {11, 0, 0, 0, 'A', 'A', 'A', 'A'};
  auto at = std::search(after.data.begin() + image, after.data.end(), record.begin(), record.end());
  ASSERT_NE(at, after.data.end());
  size_t offset = size_t(at - after.data.begin()) - image;
  EXPECT_GE(offset, differs.front());
  EXPECT_LE(offset + record.size() - 1, differs.back() + 8);
}

// Key 0 stays 5 and only the letters change, so this covers a change that moves no entry of the id
// index. It asks for some entry, not for a particular page.
TEST_F(ServerRequestsTest, AnUpdateReachesThePollQueue) {
  makeFile(kPath);
  open();
  Block pos{};
  openPlain(kPath, &pos);
  std::vector<uint8_t> key(4);
  wire::putU32(key.data(), 5);
  Answer found = call(5, 0, pos, {}, 8, key, 9);
  ASSERT_EQ(found.status, 0);
  std::vector<uint8_t> record = {5, 0, 0, 0, 'x', 'y', 'z', 'w'};
  ASSERT_EQ(call(3, 0, found.block.positionBlock, record, 0, {}, 9).status, 0);
  EXPECT_GT(u32At(request(5, session_->handle(), sr::wordExtra(1)).data, 0), 0u);
}

// The first delivery fills the queue to its limit exactly, the second goes over it, and the third
// arrives after the overflow. All of them end as one entry with file id 0xFFFFFFFF and page and
// kind 0: a count of 1 and 12 bytes. The entry names no page, so a client has to take it for every
// file.
TEST_F(ServerRequestsTest, APollQueueOverflowBecomesTheEveryFileEntry) {
  makeFile(kPath);
  open();
  std::vector<InvalidationEntry> one(kMaxPollQueue, {1, 1, 0x44});
  session_->deliver(one);
  session_->deliver(std::vector<InvalidationEntry>{{1, 2, 0x44}});
  session_->deliver(std::vector<InvalidationEntry>{{1, 3, 0x44}});
  sr::ServerReply polled = request(5, session_->handle(), sr::wordExtra(1));
  ASSERT_EQ(polled.data, (std::vector<uint8_t>{1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// Five equal entries stay five, since the queue does not merge duplicates. A poll that cannot hold
// them all answers those that fit and must leave the others queued, or the client would keep stale
// pages.
TEST_F(ServerRequestsTest, APollTakesWhatTheCapacityHoldsAndLeavesTheRest) {
  makeFile(kPath);
  open();
  session_->deliver(std::vector<InvalidationEntry>(5, {1, 1, 0x44}));
  std::vector<uint8_t> block = sr::buildServerRequest(5, session_->handle(), sr::wordExtra(1));
  // Reply data go behind the request's extra data, so the room is what the capacity leaves after
  // the block: 4 bytes for the count, 24 for two entries and 5 to spare. A third entry needs 12,
  // so two are taken and three remain.
  sr::ServerReply r = transact(block, uint32_t(block.size() + 4 + 2 * 12 + 5));
  EXPECT_EQ(u32At(r.data, 0), 2u);
  EXPECT_EQ(u32At(request(5, session_->handle(), sr::wordExtra(1)).data, 0), 3u);
}

// The reply is two u16 values, here 1 and 1. The control takes effect on the next request without
// a new session; SetUp puts the values back for the following test.
TEST_F(ServerRequestsTest, VersionAndItsControl) {
  EXPECT_EQ(request(8, 0, sr::versionExtra()).data, (std::vector<uint8_t>{1, 0, 1, 0}));
  CacheControls::instance().setCacheVersion(0, 1);
  EXPECT_EQ(request(8, 0, sr::versionExtra()).data, (std::vector<uint8_t>{0, 0, 1, 0}));
}

// Compression needs three things together: the flags of the request, the control, and a 0x95 file
// that shrinks. Each of the plain answers below withholds one of the first three and gets the full
// 4096 bytes.
TEST_F(ServerRequestsTest, CompressedPagesOnlyFor950WhenAskedAndAllowed) {
  makeFile("C:\\data\\t950.dat", 4096, 0x95, 40, 100);
  makeFile(kPath, 4096, 0x70, 40, 100);
  uint32_t id950 = u32At(open(1, "C:\\data\\t950.dat"), 4);
  uint32_t id700 = u32At(open(1, kPath), 4);
  CacheControls::instance().setPageCompress(true);
  // The control is on by now, but the plain flags alone keep the page uncompressed. This copy is
  // the reference for the compressed image.
  sr::ServerReply plain950 = request(2, id950, sr::fetchPageExtra(sr::kFlagsPlain), 1);
  ASSERT_EQ(plain950.status, 0);
  ASSERT_EQ(u32At(plain950.data, 12), 4096u);
  std::vector<uint8_t> page(plain950.data.begin() + 16, plain950.data.end());

  sr::ServerReply packed = request(2, id950, sr::fetchPageExtra(sr::kFlagsCompressed), 1);
  ASSERT_EQ(packed.status, 0);
  uint32_t length = u32At(packed.data, 12);
  std::vector<uint8_t> image(packed.data.begin() + 16, packed.data.end());
  ASSERT_EQ(image.size(), length);
  ASSERT_LT(length, 4096u);
  // The compressed image keeps the page's first six bytes, sets the low bit of the word @6 and
  // carries @8 the CRC-32 of the whole uncompressed page. A reader can thus tell the form apart
  // and check its result after inflating.
  EXPECT_EQ(wire::getU32(image.data()), wire::getU32(page.data()));
  EXPECT_EQ(wire::getU16(image.data() + 4), wire::getU16(page.data() + 4));
  EXPECT_EQ(wire::getU16(image.data() + 6) & 1, 1);
  EXPECT_EQ(wire::getU32(image.data() + 8), clcache::format::crc32(page));
  EXPECT_EQ(wire::getU32(image.data() + 12), 0u);
  uint16_t c = wire::getU16(image.data() + 16);
  // The u16 @16 is the length of the packed bytes, which start at 18; with c = 300 the image would
  // be 318 bytes. They inflate to the complete page, its first bytes included, not just to the
  // part behind the head.
  ASSERT_EQ(length, 18u + c);
  std::vector<uint8_t> inflated(4096);
  ASSERT_TRUE(vq::exploder::pageInflate(std::span<const uint8_t>(image).subspan(18), inflated));
  EXPECT_EQ(inflated, page);

  // Same flags and same control, but the file is version 0x70.
  EXPECT_EQ(u32At(request(2, id700, sr::fetchPageExtra(sr::kFlagsCompressed), 1).data, 12), 4096u);
  CacheControls::instance().setPageCompress(false);
  EXPECT_EQ(u32At(request(2, id950, sr::fetchPageExtra(sr::kFlagsCompressed), 1).data, 12), 4096u);
}

// Each block differs from a valid open in one place and is refused before anything happens. The
// calls go straight to runTransactedBlock because the helper transact() expects a block that reads
// as a server reply.
TEST_F(ServerRequestsTest, BlocksThatDoNotClassifyAnswer160AndRunNothing) {
  makeFile(kPath);
  std::vector<uint8_t> good = sr::buildServerRequest(6, 0, sr::openExtra(0, "", kPath), identity(1));
  // Copies the valid block and overwrites one u32. In it X is 40, so 44 is the tag length, 60 the
  // offset of the extra data, and the extra data start at 40 + 36 = 76.
  auto with = [&](size_t at, uint32_t v) {
    std::vector<uint8_t> b = good;
    wire::putU32(b.data() + at, v);
    return b;
  };
  std::vector<uint8_t> noNul = good;
  noNul.back() = 'x';
  std::vector<std::vector<uint8_t>> bad = {
      with(6, 70000),                  // X past the block
      with(6, uint32_t(good.size() - 2)),
      with(40, 0x50430002),            // neither tag nor trailer
      with(44, 35),                    // tag length below 36
      with(44, 36 + 1000),             // extra past the block
      with(60, 20),                    // extra over the head
      with(60, uint32_t(good.size())),
      noNul,
  };
  std::vector<uint8_t> longOwner = good;
  // Byte 4 of the extra data holds the owner's length; 9 claims an owner where an empty one was
  // sent.
  longOwner[76 + 4] = 9;
  bad.push_back(longOwner);
  size_t sessions = sessions_.sessionCount();
  for (size_t i = 0; i < bad.size(); ++i) {
    std::vector<uint8_t> b = bad[i];
    runTransactedBlock({cache_, dispatcher_, sessions_, kPid}, session_, b, kCapacity);
    EXPECT_EQ(wire::getU16(b.data() + 10), kStatusUnclassifiedBlock) << "case " << i;
  }
  // The good block is an open, so had one of the variants run, a file would be listed for the
  // session or a server client would have been added to the session table.
  EXPECT_EQ(session_->filesOpened().size(), 0u);
  EXPECT_EQ(sessions_.sessionCount(), sessions);
}

// The parameter block is at 32, the key at 88 and the data at 92. The test walks the reply as a
// client would: from @6 to the link, from there to the trailer, and from the trailer to the cursor
// block, the page count words and the invalidation list.
TEST_F(ServerRequestsTest, AForwardedGetAnswersTheRecordKeyAndCursorBlock) {
  makeFile(kPath);
  projector::Rendering expected = render("g1.dat");
  uint32_t cursorId = u32At(open(), 0);
  std::vector<uint8_t> b = forwardedGet(cursorId, 3);
  runTransactedBlock({cache_, dispatcher_, sessions_, kPid}, session_, b, kCapacity);
  ASSERT_EQ(wire::getU16(b.data() + 10), 0);
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 92, b.begin() + 100),
            (std::vector<uint8_t>{3, 0, 0, 0, 'A', 'A', 'A', 'A'}));
  EXPECT_EQ(u32At(b, 32 + 12), 8u) << "data length";
  EXPECT_EQ(u32At(b, 32 + 24), 4u) << "key length";
  EXPECT_EQ(u32At(b, 88), 3u) << "the key";
  // The reply puts a link in front of the trailer: its first word is the trailer's offset, its
  // second the value @6 had before, here 32 for the parameter block. Without the second word a
  // reader that follows @6 could no longer find the parameters.
  uint32_t r = u32At(b, 6);
  EXPECT_EQ(u32At(b, r), r + 8) << "the link names the trailer right after it";
  EXPECT_EQ(u32At(b, r + 4), 32u);
  uint32_t t = r + 8;
  EXPECT_EQ(wire::getU16(b.data() + t + 2), 0x5043);
  uint32_t c = u32At(b, t + 24);
  ASSERT_EQ(c, t + 36);
  // A record address is stored with its high 16 bits first, each half little-endian. 518 + 20 =
  // 538 = 0x021A becomes 00 00 1A 02.
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + c, b.begin() + c + 4), (std::vector<uint8_t>{0, 0, 0x1A, 0x02}))
      << "slot 2 at 518 + 20";
  EXPECT_EQ(u32At(b, c + 24), expected.fingerprints.at(0));
  EXPECT_EQ(wire::getU16(b.data() + c + 28), 5);
  EXPECT_EQ(wire::getU16(b.data() + c + 30), 0);
  EXPECT_EQ(b[c + 50], 0);
  uint32_t words = u32At(b, t + 20);
  EXPECT_EQ(u32At(b, words), expected.pages.size());
  EXPECT_EQ(u32At(b, u32At(b, t + 28)), 0u) << "a read changes no page";
  EXPECT_EQ(wire::getU16(b.data()), b.size());

  // Placed by an 88-byte trailer's cursor block on slot 7, op 6 reads the next record.
  std::vector<uint8_t> next = forwardedGet(cursorId, 0, 88, 8, 6);
  // The 88-byte trailer is the usual 36 bytes plus a 52-byte cursor block at the end of the
  // request, whose first four bytes are the record address. Slot 7 is at 518 + 70 = 588 = 0x024C
  // and holds id 8, so get next answers id 9 from slot 8, 598 = 0x0256. Had the server kept its
  // own position on id 3, the answer would be id 4.
  size_t sentBlock = next.size() - 52;
  wire::putU32(next.data() + sentBlock, wire::getU32(std::vector<uint8_t>{0, 0, 0x4C, 0x02}.data()));
  runTransactedBlock({cache_, dispatcher_, sessions_, kPid}, session_, next, kCapacity);
  ASSERT_EQ(wire::getU16(next.data() + 10), 0);
  EXPECT_EQ(std::vector<uint8_t>(next.begin() + 92, next.begin() + 100),
            (std::vector<uint8_t>{9, 0, 0, 0, 'A', 'A', 'A', 'A'}));
  uint32_t nt = u32At(next, 6) + 8;
  uint32_t nc = u32At(next, nt + 24);
  EXPECT_EQ(std::vector<uint8_t>(next.begin() + nc, next.begin() + nc + 4), (std::vector<uint8_t>{0, 0, 0x56, 0x02}));
}

// A data buffer declared larger than the block sent: the block grows to it before the
// request runs, and the reply is packed into the grown block.
TEST_F(ServerRequestsTest, AForwardedGetIntoABufferLargerThanTheBlockSent) {
  makeFile(kPath);
  uint32_t cursorId = u32At(open(), 0);
  std::vector<uint8_t> b = forwardedGet(cursorId, 3);
  // This is the size of the data buffer in the parameter block; the block sent stays as short as
  // before.
  wire::putU32(b.data() + 32 + 16, 4000);
  runTransactedBlock({cache_, dispatcher_, sessions_, kPid}, session_, b, kCapacity);
  ASSERT_EQ(wire::getU16(b.data() + 10), 0);
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 92, b.begin() + 100),
            (std::vector<uint8_t>{3, 0, 0, 0, 'A', 'A', 'A', 'A'}));
  uint32_t r = u32At(b, 6);
  EXPECT_GE(r, 100u) << "the follow-up behind the record";
  EXPECT_EQ(u32At(b, r), r + 8);
  EXPECT_EQ(wire::getU16(b.data() + r + 8 + 2), 0x5043);
  EXPECT_EQ(wire::getU16(b.data()), b.size());
}

// A forwarded get equal in the older layout: the key buffer at 60 (255 bytes), the data
// buffer after it, then the link and the trailer.
constexpr uint32_t kOlderDataAt = 60 + 255;
// With the data at 315 the link falls at 323 and the trailer at 331, which makes 367 bytes. The
// fields used are the data offset @32, data length @36, operation @46, key offset @48, key length
// @52 and the key at 60. The trailer's word @12 names the server cursor, apart from the cache's
// own id @42.
std::vector<uint8_t> olderGet(uint32_t serverCursor, uint32_t id) {
  constexpr uint32_t kLinkAt = kOlderDataAt + 8, kTrailerAt = kLinkAt + 8;
  std::vector<uint8_t> b(kTrailerAt + 36, 0);
  wire::putU32(b.data() + 6, kLinkAt);
  b[15] = 11;
  b[31] = 1;
  wire::putU16(b.data() + 32, uint16_t(kOlderDataAt));
  wire::putU16(b.data() + 36, 8);
  wire::putU16(b.data() + 42, 4);  // the cache's own cursor id, sent back as it came
  wire::putU16(b.data() + 46, 5);
  wire::putU32(b.data() + 48, 60);
  b[52] = 4;
  wire::putU32(b.data() + 60, id);
  wire::putU32(b.data() + kLinkAt, kTrailerAt);
  wire::putU16(b.data() + kTrailerAt, 1);
  wire::putU16(b.data() + kTrailerAt + 2, 0x5043);
  wire::putU32(b.data() + kTrailerAt + 4, 36);
  wire::putU32(b.data() + kTrailerAt + 12, serverCursor);
  wire::putU16(b.data(), uint16_t(b.size()));
  return b;
}

TEST_F(ServerRequestsTest, AForwardedGetInTheOlderLayoutAnswersTheSame) {
  makeFile(kPath);
  uint32_t cursorId = u32At(open(), 0);
  constexpr uint32_t kDataAt = kOlderDataAt;
  std::vector<uint8_t> b = olderGet(cursorId, 3);
  runTransactedBlock({cache_, dispatcher_, sessions_, kPid}, session_, b, kCapacity);
  ASSERT_EQ(wire::getU16(b.data() + 10), 0);
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + kDataAt, b.begin() + kDataAt + 8),
            (std::vector<uint8_t>{3, 0, 0, 0, 'A', 'A', 'A', 'A'}));
  EXPECT_EQ(wire::getU16(b.data() + 36), 8);
  EXPECT_EQ(b[52], 4);
  EXPECT_EQ(u32At(b, 60), 3u);
  EXPECT_EQ(wire::getU16(b.data() + 42), 4);
  // The older layout returns the position through @38: a 14-byte record with the record's address,
  // the previous and next addresses of its duplicate chain and, at 12, the record word. The
  // follow-up starts right behind these 14 bytes.
  uint32_t trailing = u32At(b, 38);
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + trailing, b.begin() + trailing + 4), (std::vector<uint8_t>{0, 0, 0x1A, 0x02}))
      << "the position record names slot 2";
  uint32_t r = u32At(b, 6);
  EXPECT_EQ(wire::getU16(b.data() + trailing + 12), 1) << "the record word of an unchanged record";
  EXPECT_EQ(r, trailing + 14) << "the follow-up after the packed reply";
  EXPECT_EQ(u32At(b, r), r + 8);
  EXPECT_EQ(u32At(b, r + 4), 0u) << "the @6 the link replaced";
  uint32_t c = u32At(b, r + 8 + 24);
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + c, b.begin() + c + 4), (std::vector<uint8_t>{0, 0, 0x1A, 0x02}));
}

// The word is 1 after the insert and each update adds one, so two updates give 3. The updates come
// from an ordinary client after the session's open, so the rendering has to follow changes made
// elsewhere.
TEST_F(ServerRequestsTest, ThePositionRecordsRecordWordIsTheSlotsUsageWord) {
  makeFile(kPath);
  uint32_t cursorId = u32At(open(), 0);
  Block pos{};
  openPlain(kPath, &pos);
  updateTwice(pos, 3);
  std::vector<uint8_t> b = olderGet(cursorId, 3);
  runTransactedBlock({cache_, dispatcher_, sessions_, kPid}, session_, b, kCapacity);
  ASSERT_EQ(wire::getU16(b.data() + 10), 0);
  uint32_t trailing = u32At(b, 38);
  EXPECT_EQ(wire::getU16(b.data() + trailing + 12), 3) << "two updates after the first word";
  EXPECT_EQ(u32At(b, trailing + 4), 0xFFFFFFFFu) << "no linked-duplicate key";
  EXPECT_EQ(u32At(b, trailing + 8), 0xFFFFFFFFu);
}

// Key 1 with linked duplicates over G1's letters (odd ids "AAAA", even "BBBB"): the
// chain of a value runs in slot order, slots 18 bytes apart from 518.
TEST_F(ServerRequestsTest, ACursorOnALinkedDuplicateKeyCarriesItsChainNeighbours) {
  // Key 1 is the 4-letter field at position 5, the second key and the one with linked duplicates.
  // Compared with the plain file's 10 bytes a slot, the 18 here leave room for the two 4-byte
  // neighbour addresses.
  store::FileSpec spec = store::testing::makeSpec(
      8, 512,
      {{store::testing::keySegment(1, 4, store::kKeyTypeUnsignedBinary)},
       {store::testing::keySegment(5, 4, store::kKeyTypeString)}},
      {false, true});
  spec.version = 0x70;
  Block pos{};
  ASSERT_EQ(call(uint32_t(wire::Operation::kCreate), -1, pos, spec.serialise(), 0, name(kPath)).status, 0);
  openPlain(kPath, &pos);
  for (uint32_t id = 1; id <= 10; ++id) ASSERT_EQ(insert(pos, id).status, 0);
  uint32_t cursorId = u32At(open(), 0);
  // Slot 2 is 518 + 36 = 554 = 0x022A, hence 00 00 2A 02. The high half is written as zero, which
  // holds while the addresses stay below 65536.
  auto slot = [](uint32_t s) {
    uint32_t at = 518 + 18 * s;
    return std::vector<uint8_t>{0, 0, uint8_t(at), uint8_t(at >> 8)};
  };
  const std::vector<uint8_t> none(4, 0xFF);
  auto bytes = [](const std::vector<uint8_t>& b, size_t at) { return std::vector<uint8_t>(b.begin() + at, b.begin() + at + 4); };
  // A forwarded get on key 1 "AAAA": the record's id, then the cursor block's addresses.
  auto forward = [&](uint32_t op) {
    // The key number goes to offset 32 of the parameter block and the value over the key buffer at
    // 88. The cursor is the same on each call, so the order of the calls matters: get next (6)
    // goes on from where the last one stopped.
    std::vector<uint8_t> b = forwardedGet(cursorId, 0, 36, 8, op);
    wire::putU32(b.data() + 32 + 32, 1);
    std::copy_n("AAAA", 4, b.begin() + 88);
    runTransactedBlock({cache_, dispatcher_, sessions_, kPid}, session_, b, kCapacity);
    EXPECT_EQ(wire::getU16(b.data() + 10), 0);
    uint32_t c = u32At(b, u32At(b, 6) + 8 + 24);
    EXPECT_EQ(wire::getU16(b.data() + c + 30), 1);
    return std::tuple{u32At(b, 92), bytes(b, c), bytes(b, c + 4), bytes(b, c + 8)};
  };
  using Seen = std::tuple<uint32_t, std::vector<uint8_t>, std::vector<uint8_t>, std::vector<uint8_t>>;
  // The odd ids 1, 3, 5, 7, 9 sit in slots 0, 2, 4, 6, 8. The first has no previous record and
  // slot 2 as its next; get next then moves to id 3, between slots 0 and 4.
  EXPECT_EQ(forward(5), (Seen{1, slot(0), none, slot(2)})) << "get equal: the chain's first";
  EXPECT_EQ(forward(6), (Seen{3, slot(2), slot(0), slot(4)}));

  // The chain as the rendering keeps it up: without id 5, id 3's next is id 7.
  std::vector<uint8_t> key(4);
  wire::putU32(key.data(), 5);
  // An ordinary client deletes id 5 while the server cursor stands on id 3. The next step has to
  // skip slot 4 and report id 7 with slot 2 as its previous record, so both neighbours of the
  // deleted record were relinked.
  Answer found = call(5, 0, pos, {}, 8, key, 9);
  ASSERT_EQ(found.status, 0);
  ASSERT_EQ(call(4, 0, found.block.positionBlock, {}, 0, {}, 9).status, 0);
  EXPECT_EQ(forward(6), (Seen{7, slot(6), slot(2), slot(8)}));
  EXPECT_EQ(forward(6), (Seen{9, slot(8), slot(6), none})) << "the chain's last";

  // The older layout's position record carries the same pair; key 0 has no chain.
  std::vector<uint8_t> older = olderGet(cursorId, 0);
  // Byte 53 is the key number in the older layout. The first "BBBB" is id 2 in slot 1, and the
  // next is id 4 in slot 3.
  older[53] = 1;
  std::copy_n("BBBB", 4, older.begin() + 60);
  runTransactedBlock({cache_, dispatcher_, sessions_, kPid}, session_, older, kCapacity);
  ASSERT_EQ(wire::getU16(older.data() + 10), 0);
  uint32_t trailing = u32At(older, 38);
  EXPECT_EQ(bytes(older, trailing), slot(1));
  EXPECT_EQ(bytes(older, trailing + 4), none);
  EXPECT_EQ(bytes(older, trailing + 8), slot(3));
  std::vector<uint8_t> plain = forwardedGet(cursorId, 3);
  runTransactedBlock({cache_, dispatcher_, sessions_, kPid}, session_, plain, kCapacity);
  ASSERT_EQ(wire::getU16(plain.data() + 10), 0);
  uint32_t c = u32At(plain, u32At(plain, 6) + 8 + 24);
  EXPECT_EQ(bytes(plain, c + 4), none);
  EXPECT_EQ(bytes(plain, c + 8), none);
}

TEST_F(ServerRequestsTest, ACursorBlockAddressOfNoRecordLeavesTheCursorWithoutPosition) {
  makeFile(kPath);
  // Two cursors of the same client on the same file keep separate positions. The fresh one is used
  // to learn which status get next gives without a position, so the test does not fix its number.
  uint32_t placed = u32At(open(), 0), fresh = u32At(open(), 0);
  ASSERT_NE(placed, fresh);
  std::vector<uint8_t> first = forwardedGet(placed, 3);
  runTransactedBlock({cache_, dispatcher_, sessions_, kPid}, session_, first, kCapacity);
  ASSERT_EQ(wire::getU16(first.data() + 10), 0);
  std::vector<uint8_t> unplaced = forwardedGet(fresh, 0, 36, 8, 6);
  runTransactedBlock({cache_, dispatcher_, sessions_, kPid}, session_, unplaced, kCapacity);
  uint16_t withoutPosition = wire::getU16(unplaced.data() + 10);
  ASSERT_NE(withoutPosition, 0);

  // Slot 20 (518 + 200) holds no record: the cursor forgets that it stood on id 3.
  std::vector<uint8_t> next = forwardedGet(placed, 0, 88, 8, 6);
  // Ten records fill slots 0 to 9. An address without a record must not fall back to the earlier
  // position on id 3, or the client would get id 4 as if its own cursor block had been honoured.
  wire::putU32(next.data() + next.size() - 52, wire::getU32(std::vector<uint8_t>{0, 0, 0xCE, 0x02}.data()));
  runTransactedBlock({cache_, dispatcher_, sessions_, kPid}, session_, next, kCapacity);
  EXPECT_EQ(wire::getU16(next.data() + 10), withoutPosition);
  uint32_t c = u32At(next, u32At(next, 6) + 8 + 24);
  EXPECT_EQ(u32At(next, c), 0xFFFFFFFFu);
  EXPECT_EQ(wire::getU16(next.data() + c + 30), 0xFFFF);
}

// An extended read whose extractor asks for the record word: {u16 length, "UC", u16 0,
// u16 0 terms, u16 records wanted, u16 1 field, {0xFF02, 0xFFFF}}.
std::vector<uint8_t> recordWordRead(uint16_t wanted) {
  std::vector<uint8_t> d(16, 0);
  wire::putU16(d.data(), 16);
  d[2] = 'U';
  d[3] = 'C';
  wire::putU16(d.data() + 8, wanted);
  wire::putU16(d.data() + 10, 1);
  wire::putU16(d.data() + 12, 0xFF02);
  wire::putU16(d.data() + 14, 0xFFFF);
  return d;
}

TEST_F(ServerRequestsTest, AnExtendedReadsRecordWordIsTheRenderedUsageWord) {
  makeFile(kPath);
  Block pos{};
  openPlain(kPath, &pos);
  std::vector<uint8_t> key(4);
  wire::putU32(key.data(), 2);
  Answer before = call(5, 0, pos, {}, 8, key, 9);
  ASSERT_EQ(before.status, 0);
  // The record word comes from the rendering, which is there while a cache session has the file
  // open. The same read succeeds below once open() has run.
  EXPECT_EQ(call(36, 0, before.block.positionBlock, recordWordRead(2), 256, {}, 9).status, 62)
      << "no cache session holds the file";

  open();
  updateTwice(pos, 3);
  // The read starts at the current record, so the cursor is put on id 2 again and the two records
  // wanted are ids 2 and 3.
  Answer found = call(5, 0, pos, {}, 8, key, 9);
  ASSERT_EQ(found.status, 0);
  Answer read = call(36, 0, found.block.positionBlock, recordWordRead(2), 256, {}, 9);
  ASSERT_EQ(read.status, 0);
  const std::vector<uint8_t>& r = read.block.data;
  // A u16 count and then 8 bytes a record: a u16 length, four bytes in between and the two-byte
  // word. The words are therefore at 8 and 16.
  ASSERT_EQ(read.block.dataLength, 2u + 2 * 8);
  EXPECT_EQ(wire::getU16(r.data()), 2);
  EXPECT_EQ(wire::getU16(r.data() + 2), 2) << "the field is two bytes";
  EXPECT_EQ((std::vector<uint8_t>(r.begin() + 8, r.begin() + 10)), (std::vector<uint8_t>{1, 0})) << "id 2 unchanged";
  EXPECT_EQ((std::vector<uint8_t>(r.begin() + 16, r.begin() + 18)), (std::vector<uint8_t>{3, 0})) << "id 3 updated twice";
}

TEST_F(ServerRequestsTest, AForwardedIndexCreateCarriesTheKeyLengths) {
  makeFile(kPath);
  uint32_t cursorId = u32At(open(), 0);
  // The data buffer carries one 16-byte key segment: position 5, length 3, duplicates allowed. Its
  // length goes into the parameter block as the data length, and the segment itself to 92.
  std::vector<uint8_t> b = forwardedGet(cursorId, 0, 36, 16, 31);
  wire::putU32(b.data() + 32 + 12, 16);
  wire::putU32(b.data() + 32 + 32, 0x81);  // key 1 in op 31's 0x8000 range
  std::vector<uint8_t> segment(16, 0);
  wire::putU16(segment.data(), 5);
  wire::putU16(segment.data() + 2, 3);
  segment[4] = uint8_t(store::kSegmentDuplicates);
  std::copy(segment.begin(), segment.end(), b.begin() + 92);
  runTransactedBlock({cache_, dispatcher_, sessions_, kPid}, session_, b, kCapacity);
  ASSERT_EQ(wire::getU16(b.data() + 10), 0);
  EXPECT_EQ(u32At(b, 32 + 52), 0u) << "no position record: the block is not pointed at";
  // The block follows the returned key, nothing being returned: right after the parameter block.
  constexpr uint32_t e = 32 + 56;
  EXPECT_EQ(wire::getU16(b.data() + e), 43) << "the shorter extension form with the key lengths";
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + e + 17, b.begin() + e + 21), (std::vector<uint8_t>{8, 0, 4, 3}))
      << "the record length, then keys 0 and 1";
  EXPECT_GE(u32At(b, 6), e + 43) << "the follow-up leaves the block whole";
}

TEST_F(ServerRequestsTest, ALockingForwardedReadShowsItsLockUntilTheCursorCloses) {
  makeFile(kPath);
  uint32_t cursorId = u32At(open(), 0);
  // 105 is get equal (5) plus 100, a single record lock that waits. The other client below uses
  // 205, the same get with a lock that does not wait, so a conflict answers 84 at once instead of
  // holding up the test.
  std::vector<uint8_t> b = forwardedGet(cursorId, 3, 36, 8, 105);
  runTransactedBlock({cache_, dispatcher_, sessions_, kPid}, session_, b, kCapacity);
  ASSERT_EQ(wire::getU16(b.data() + 10), 0);
  uint32_t t = u32At(b, 6) + 8;
  EXPECT_EQ(b[u32At(b, t + 24) + 50], 246) << "a single record lock";
  Block other{};
  openPlain(kPath, &other);
  std::vector<uint8_t> key(4);
  wire::putU32(key.data(), 3);
  EXPECT_EQ(call(205, 0, other, {}, 8, key, 9).status, 84);
  // Closing the server cursor releases its lock, after which the other client's identical call
  // succeeds.
  ASSERT_EQ(request(7, cursorId).status, 0);
  EXPECT_EQ(call(205, 0, other, {}, 8, key, 9).status, 0);
}

TEST_F(ServerRequestsTest, AForwardedInsertListsItsPagesForItselfAndQueuesThemForOthers) {
  makeFile(kPath);
  std::vector<uint8_t> opened = open();
  uint32_t cursorId = u32At(opened, 0), fileId = u32At(opened, 4);
  // A second session of the same pid with another server client opens the same file, so one insert
  // has both a requester and a bystander.
  auto second = cache_.find(kPid, cache_.open(kPid, {}));
  ASSERT_TRUE(second);
  ASSERT_EQ(transact(sr::buildServerRequest(6, 0, sr::openExtra(0, "", kPath), identity(2)), kCapacity, second).status,
            0);
  std::vector<uint8_t> b = forwardedGet(cursorId, 0, 36, 8, 2);
  wire::putU32(b.data() + 32 + 12, 8);  // an 8-byte record at the data offset
  std::vector<uint8_t> record = {11, 0, 0, 0, 'A', 'A', 'A', 'A'};
  std::copy(record.begin(), record.end(), b.begin() + 92);
  CacheControls::instance().setLogging(true);
  runTransactedBlock({cache_, dispatcher_, sessions_, kPid}, session_, b, kCapacity);
  std::string logged = CacheControls::instance().dump();
  CacheControls::instance().setLogging(false);
  ASSERT_EQ(wire::getU16(b.data() + 10), 0);
  uint32_t t = u32At(b, 6) + 8;
  uint32_t list = u32At(b, t + 28);
  uint32_t n = u32At(b, list);
  std::vector<InvalidationEntry> listed;
  for (uint32_t i = 0; i < n; ++i)
    listed.push_back({u32At(b, list + 4 + 12 * i), u32At(b, list + 8 + 12 * i), u32At(b, list + 12 + 12 * i)});
  auto has = [&](uint32_t page, uint32_t kind) {
    return std::find(listed.begin(), listed.end(), InvalidationEntry{fileId, page, kind}) != listed.end();
  };
  EXPECT_TRUE(has(1, 0x44)) << "the data page";
  EXPECT_TRUE(has(0, 67)) << "the FCR";
  EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [](const InvalidationEntry& e) { return e.kind >= 0x80 && e.kind != 0x44; }))
      << "an index page";
  // The requester already has the entries in its reply; queueing them too would make it drop its
  // pages a second time. The other session has no reply to read them from and must find the same
  // list, in the same order, in its queue.
  EXPECT_EQ(session_->takeQueued(100).size(), 0u) << "the requester's queue gets none";
  EXPECT_EQ(second->takeQueued(100), listed) << "the other session the same entries";
  EXPECT_EQ(logged, "class=fwd op=2 key=0 trailer=36 status=0 inval=" + std::to_string(n) + "\n");
}

// The entries of a forwarded reply's list.
std::vector<InvalidationEntry> listOf(const std::vector<uint8_t>& b) {
  // Follows the reply from @6 past the 8-byte link to the trailer, whose word @28 gives the list:
  // a count and then 12 bytes an entry. It needs a block that already holds a successful reply.
  uint32_t t = u32At(b, 6) + 8;
  uint32_t list = u32At(b, t + 28);
  std::vector<InvalidationEntry> out;
  for (uint32_t i = 0; i < u32At(b, list); ++i)
    out.push_back({u32At(b, list + 4 + 12 * i), u32At(b, list + 8 + 12 * i), u32At(b, list + 12 + 12 * i)});
  return out;
}

TEST_F(ServerRequestsTest, AForwardedTransactionCarriesItsDepthAndItsUndo) {
  makeFile(kPath);
  uint32_t cursorId = u32At(open(), 0);
  auto run = [&](std::vector<uint8_t> b) {
    runTransactedBlock({cache_, dispatcher_, sessions_, kPid}, session_, b, kCapacity);
    return b;
  };
  // Begin (19) and abort (21) belong to the client and not to a file, so they name server cursor
  // 0. The transaction word is at 44 of the parameter block; the server sets its low 24 bits and
  // hands back the rest.
  std::vector<uint8_t> begin = forwardedGet(0, 0, 36, 8, 19);
  wire::putU32(begin.data() + 32 + 44, 0x07000000);
  begin = run(begin);
  ASSERT_EQ(wire::getU16(begin.data() + 10), 0);
  EXPECT_EQ(u32At(begin, 32 + 44), 0x07001001u) << "depth 1, bits 24-31 as sent";
  std::vector<uint8_t> insert = forwardedGet(cursorId, 0, 36, 8, 2);
  wire::putU32(insert.data() + 32 + 12, 8);
  std::vector<uint8_t> record = {11, 0, 0, 0, 'A', 'A', 'A', 'A'};
  std::copy(record.begin(), record.end(), insert.begin() + 92);
  insert = run(insert);
  ASSERT_EQ(wire::getU16(insert.data() + 10), 0);
  std::vector<InvalidationEntry> inserted = listOf(insert);
  EXPECT_FALSE(inserted.empty());
  std::vector<uint8_t> abort = run(forwardedGet(0, 0, 36, 8, 21));
  ASSERT_EQ(wire::getU16(abort.data() + 10), 0);
  EXPECT_EQ(u32At(abort, 32 + 44) & 0x00FFFFFF, 0u);
  std::vector<InvalidationEntry> undone = listOf(abort);
  // The abort changes the pages back, so the client has to drop each page that the insert listed.
  // The abort may list more, hence the search for each entry rather than a comparison of both
  // lists.
  for (const InvalidationEntry& e : inserted)
    EXPECT_NE(std::find(undone.begin(), undone.end(), e), undone.end()) << "page " << e.page << " undone";
  EXPECT_EQ(session_->takeQueued(100).size(), 0u);
}

TEST_F(ServerRequestsTest, AForwardedRequestWhoseBuffersEndTooLateAnswers97) {
  makeFile(kPath);
  uint32_t cursorId = u32At(open(), 0);
  std::vector<uint8_t> b = forwardedGet(cursorId, 3);
  // The key ends at 92 and the 8-byte data buffer at 100, which leaves 100 bytes for the
  // follow-up. That is refused before the get runs, so the client never has a moved cursor without
  // a reply to show it.
  uint32_t capacity = 92 + 8 + 100;  // the data buffer ends 100 bytes before the capacity
  runTransactedBlock({cache_, dispatcher_, sessions_, kPid}, session_, b, capacity);
  EXPECT_EQ(wire::getU16(b.data() + 10), 97);
  EXPECT_EQ(u32At(b, 92), 0u) << "nothing ran";
  std::vector<uint8_t> unknown = forwardedGet(cursorId + 100, 3);
  runTransactedBlock({cache_, dispatcher_, sessions_, kPid}, session_, unknown, kCapacity);
  EXPECT_EQ(wire::getU16(unknown.data() + 10), 3) << "an unknown server cursor";
}

// A forwarded open: the newer parameter block at 32, the path and owner after it, the
// bare trailer at the end.
std::vector<uint8_t> forwardedOpen(const char* path, const std::string& owner, uint32_t transactionWord = 0,
                                   uint32_t op = 0) {
  // The path takes the place of the key at 88 and the owner name that of the data. For kPath the
  // path is 15 bytes with its NUL, so the owner starts at 103 and, when it is empty, so does the
  // trailer, 139 bytes in all. There is no link: @6 points at the parameter block, and the trailer
  // is the last 36 bytes.
  constexpr uint32_t kP = 32, kKeyAt = 88;
  std::vector<uint8_t> b(kKeyAt);
  wire::putU16(b.data() + 2, 0x004E);
  wire::putU32(b.data() + 6, kP);
  b[15] = 11;
  b[31] = 1;  // the identity's last byte: server client 1
  size_t pathLength = std::strlen(path) + 1;
  b.insert(b.end(), path, path + pathLength);
  uint32_t dataAt = uint32_t(b.size());
  b.insert(b.end(), owner.begin(), owner.end());
  wire::putU16(b.data() + kP, 0x0700);
  wire::putU32(b.data() + kP + 4, op);
  wire::putU32(b.data() + kP + 8, dataAt);
  wire::putU32(b.data() + kP + 12, uint32_t(owner.size()));
  wire::putU32(b.data() + kP + 16, uint32_t(owner.size()));
  wire::putU32(b.data() + kP + 20, kKeyAt);
  wire::putU32(b.data() + kP + 24, uint32_t(pathLength));
  wire::putU32(b.data() + kP + 28, 255);
  wire::putU32(b.data() + kP + 44, transactionWord);
  size_t trailerAt = b.size();
  b.resize(trailerAt + 36, 0);
  wire::putU16(b.data() + trailerAt, 1);
  wire::putU16(b.data() + trailerAt + 2, 0x5043);
  wire::putU32(b.data() + trailerAt + 4, 36);
  wire::putU16(b.data(), uint16_t(b.size()));
  return b;
}

TEST_F(ServerRequestsTest, AForwardedOpenAnswersTheServerCursorAndFile) {
  makeFile(kPath);
  projector::Rendering expected = render("g1.dat");
  std::vector<uint8_t> viaSubCode = open();
  std::vector<uint8_t> b = forwardedOpen(kPath, "", 0x05000000);
  size_t trailerAt = b.size() - 36;
  runTransactedBlock({cache_, dispatcher_, sessions_, kPid}, session_, b, kCapacity);
  ASSERT_EQ(wire::getU16(b.data() + 10), 0);
  // The trailer stays where it was sent, and the reply grows by two page count words and the count
  // of an empty list: 139 + 12 = 151 bytes for this path.
  ASSERT_EQ(b.size(), trailerAt + 36 + 8 + 4);
  EXPECT_EQ(wire::getU16(b.data()), b.size());
  uint32_t cursorId = u32At(b, trailerAt + 12);
  EXPECT_GT(cursorId, u32At(viaSubCode, 0)) << "a new server cursor";
  EXPECT_EQ(u32At(b, trailerAt + 16), u32At(viaSubCode, 4)) << "the file id sub-code 6 gives";
  uint32_t words = u32At(b, trailerAt + 20);
  ASSERT_EQ(words, trailerAt + 36);
  EXPECT_EQ(u32At(b, words), expected.pages.size());
  EXPECT_EQ(u32At(b, words + 4), expected.patPages.size() - 1);
  EXPECT_EQ(u32At(b, trailerAt + 28), words + 8);
  EXPECT_EQ(u32At(b, words + 8), 0u) << "an empty invalidation list";
  EXPECT_EQ(u32At(b, 32 + 44), 0x05000000u) << "no transaction: depth 0, bits 24-31 as sent";
  // The cursor was opened by a forwarded block with 1 at @31, and request() closes it as client 1.
  EXPECT_EQ(request(7, cursorId).status, 0) << "the server cursor closes as any other";
}

TEST_F(ServerRequestsTest, AFailedForwardedOpenAnswersItsStatusWithTheTrailerWordsZero) {
  makeFile(kPath);
  Block pos{};
  openPlain(kPath, &pos);
  // Op 29 sets the owner name and takes it in both the data and the key buffer. From here on an
  // open without the name or with a wrong one answers 51, while 12 stands for a file that does not
  // exist.
  ASSERT_EQ(call(29, 0, pos, name("OWNERNM"), 0, name("OWNERNM"), 9).status, 0);
  for (auto [path, owner, status] : {std::tuple{kPath, std::string("WRONG"), 51},
                                     std::tuple{"C:\\data\\none.dat", std::string(), 12},
                                     std::tuple{kPath, std::string(), 51}}) {
    std::vector<uint8_t> b = forwardedOpen(path, owner);
    size_t size = b.size();
    runTransactedBlock({cache_, dispatcher_, sessions_, kPid}, session_, b, kCapacity);
    EXPECT_EQ(wire::getU16(b.data() + 10), status) << path;
    ASSERT_EQ(b.size(), size);
    // A failed open adds nothing to the block. The trailer words from @12 on, where the cursor id,
    // file id and offsets would stand, remain zero, so a client cannot mistake old values for a
    // cursor.
    for (size_t at = size - 36 + 12; at < size; at += 4) EXPECT_EQ(u32At(b, at), 0u) << at;
  }
  std::vector<uint8_t> named = forwardedOpen(kPath, "OWNERNM");
  runTransactedBlock({cache_, dispatcher_, sessions_, kPid}, session_, named, kCapacity);
  EXPECT_EQ(wire::getU16(named.data() + 10), 0) << "the right name opens";
  // The block has the form of an open but carries op 5 in its parameter block.
  std::vector<uint8_t> read = forwardedOpen(kPath, "", 0, 5);
  runTransactedBlock({cache_, dispatcher_, sessions_, kPid}, session_, read, kCapacity);
  EXPECT_EQ(wire::getU16(read.data() + 10), 1) << "only opens are forwarded this way";
}

TEST_F(ServerRequestsTest, CloseAndResetOfServerCursors) {
  makeFile(kPath);
  uint32_t first = u32At(open(1), 0);
  uint32_t second = u32At(open(1), 0);
  uint32_t other = u32At(open(2), 0);
  EXPECT_NE(first, second);
  // A server cursor belongs to the client that opened it: another client of the same session gets
  // 3, just as for a cursor that is already closed.
  EXPECT_EQ(request(7, first, {}, 0, 2).status, 3);  // another client's cursor
  EXPECT_EQ(request(7, first, {}, 0, 1).status, 0);
  EXPECT_EQ(request(7, first, {}, 0, 1).status, 3);
  // The reset closes what client 1 still has open, so its second cursor is gone, while client 2's
  // cursor survives and closes normally.
  EXPECT_EQ(request(7, 0xFFFFFFFF, {}, 0, 1).status, 0);
  EXPECT_EQ(request(7, second, {}, 0, 1).status, 3);
  EXPECT_EQ(request(7, other, {}, 0, 2).status, 0);
  EXPECT_EQ(request(6, 0, sr::openExtra(0, "", "C:\\data\\missing.dat"), 0, 1).status, 12);
}

TEST_F(ServerRequestsTest, ClosingTheSessionRollsBackItsServerClients) {
  makeFile(kPath);
  std::vector<uint8_t> opened = open(1);
  std::optional<ServerCursor> cursor = session_->cursor(u32At(opened, 0));
  ASSERT_TRUE(cursor);
  // Sends operations to the dispatcher directly as the server client: its identity goes into the
  // client record at 16, and the session handle is passed along. The lengths are taken before the
  // data are moved out, since the vector may be empty afterwards.
  auto run = [&](uint32_t op, std::vector<uint8_t> data) {
    EngineRequest r;
    r.op = op;
    std::copy(cursor->identity.begin(), cursor->identity.end(), r.clientRecord.begin() + 16);
    r.positionBlock = cursor->positionBlock;
    r.dataLength = r.dataBufferSize = uint32_t(data.size());
    r.data = std::move(data);
    r.key.resize(255);
    r.keyBufferSize = 255;
    return dispatcher_.dispatch(r, kPid, wire::kCodePageUtf8, session_->handle());
  };
  std::vector<uint8_t> record(8, 'Z');
  wire::putU32(record.data(), 500);
  ASSERT_EQ(run(uint32_t(wire::Operation::kBeginTransaction), {}), 0);
  ASSERT_EQ(run(uint32_t(wire::Operation::kInsert), record), 0);
  // The transaction is still open at this point. Closing the session must end it with a rollback,
  // or the record 500 would remain and its locks with it.
  ASSERT_TRUE(cache_.close(kPid, session_->handle()));
  EXPECT_FALSE(cache_.find(kPid, session_->handle()));
  Block pos{};
  openPlain(kPath, &pos);
  std::vector<uint8_t> key(4);
  wire::putU32(key.data(), 500);
  EXPECT_EQ(call(5, 0, pos, {}, 8, key, 9).status, store::kStatusKeyNotFound);
}

TEST_F(ServerRequestsTest, SessionsBelongToTheirPidAndHandlesAreNotReused) {
  uint32_t second = cache_.open(kPid, {});
  // Handles count up and a closed one is not given out again, so a late request with an old handle
  // cannot reach a newer session. Another pid can neither find nor close the session.
  EXPECT_EQ(second, session_->handle() + 1);
  EXPECT_FALSE(cache_.find(kPid + 1, second));
  EXPECT_FALSE(cache_.close(kPid + 1, second));
  EXPECT_TRUE(cache_.close(kPid, second));
  EXPECT_EQ(cache_.open(kPid, {}), second + 1);
}

TEST_F(ServerRequestsTest, ServedFilesLiveWhileASessionHasOpenedThem) {
  makeFile(kPath);
  uint32_t fileId = u32At(open(1), 4);
  // Resets client 1 and so closes its cursors; the session itself stays open.
  ASSERT_EQ(request(7, 0xFFFFFFFF, {}, 0, 1).status, 0);
  // No cursor any more: the session answers 3, but changes still reach it.
  EXPECT_EQ(request(1, fileId).status, 3);
  Block pos{};
  openPlain(kPath, &pos);
  ASSERT_EQ(insert(pos, 12).status, 0);
  EXPECT_GT(u32At(request(5, session_->handle(), sr::wordExtra(1)).data, 0), 0u);
  // The file is held: a fresh open finds the same file and f went on.
  EXPECT_EQ(u32At(open(1), 4), fileId);
  // The insert moved f from 1 to 2 and the new open did not start it again at 1, so a client can
  // still tell that its older pages are out of date.
  EXPECT_EQ(u32At(request(1, fileId).data, 8), 2u);
}

TEST_F(ServerRequestsTest, CacheControlCommands) {
  makeFile(kPath);
  uint32_t fileId = u32At(open(1), 4);
  struct Case {
    std::vector<std::string> arguments;
    uint16_t status;
  } cases[] = {
      {{"cache-fault", "sub", "2", "30", "1"}, 0},
      {{"cache-fault", "sub", "x", "30"}, 1},
      {{"cache-fault", "op", "5", "30"}, 1},
      {{"cache-log", "sideways"}, 1},
      {{"cache-push", kPath, "1"}, 1},
      {{"cache-push", "C:\\data\\none.dat", "1", "68"}, 1},
      {{"set", "cache-version", "a", "b"}, 1},
      {{"set", "nl-version-length", "9"}, 1},
      {{"set", "page-compress", "yes"}, 1},
      {{"cache-push", kPath, "1", "68"}, 0},
  };
  for (const Case& c : cases) {
    std::optional<ControlAnswer> answer = runCacheControlCommand(c.arguments, cache_);
    ASSERT_TRUE(answer) << c.arguments[0];
    EXPECT_EQ(answer->status, c.status) << c.arguments[0] << " " << c.arguments[1];
  }
  // An empty answer, unlike status 1, says that the command is not one of the cache's and leaves
  // it to be handled elsewhere.
  EXPECT_FALSE(runCacheControlCommand({"set", "rollin-delay-ms", "5"}, cache_));
  EXPECT_FALSE(runCacheControlCommand({"trace", "on"}, cache_));
  // The fault answers once; the pushed entry waits in the poll queue.
  EXPECT_EQ(request(2, fileId, sr::fetchPageExtra(sr::kFlagsPlain), 1).status, 30);
  EXPECT_EQ(request(2, fileId, sr::fetchPageExtra(sr::kFlagsPlain), 1).status, 0);
  // Exactly one entry waits, the pushed one with kind 68 = 0x44. The file id is written as a
  // single byte, so this holds for ids below 256.
  EXPECT_EQ(request(5, session_->handle(), sr::wordExtra(1)).data,
            (std::vector<uint8_t>{1, 0, 0, 0, uint8_t(fileId), 0, 0, 0, 1, 0, 0, 0, 68, 0, 0, 0}));
  std::optional<ControlAnswer> listing = runCacheControlCommand({"cache-sessions"}, cache_);
  ASSERT_TRUE(listing);
  // The queue shows 0 because the poll above emptied it. One file and one server client remain
  // from the open at the start.
  EXPECT_EQ(listing->text, "handle=" + std::to_string(session_->handle()) +
                               " pid=4242 server= files=1 clients=1 queued=0 notify=no\n");
  CacheControls::instance().setLogging(true);
  request(1, fileId);
  // Page 40 is past the end, so the log shows that refused requests are recorded with their status
  // too. The page and the flags appear just on the line for sub-code 2.
  request(2, fileId, sr::fetchPageExtra(sr::kFlagsCompressed), 40);
  EXPECT_EQ(CacheControls::instance().dump(), "class=srv sub=1 file=" + std::to_string(fileId) + " status=0\n" +
                                                  "class=srv sub=2 file=" + std::to_string(fileId) +
                                                  " page=40 flags=0x10000002 status=2\n");
  CacheControls::instance().setLogging(false);
}

}  // namespace
}  // namespace vcde::server
