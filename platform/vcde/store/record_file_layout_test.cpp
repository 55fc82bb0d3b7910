// Record files in layout 2: variable-length records and fixed parts longer than a slot
// spread over overflow chains, pages given back and reused, slot order, the header
// chain, and damaged files, which open with status 2.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/vcde/store/crc32.h"
#include "platform/vcde/store/delta_log.h"
#include "platform/vcde/store/host_page_storage.h"
#include "platform/vcde/store/page_file.h"
#include "platform/vcde/store/record_file.h"
#include "platform/vcde/store/record_store.h"
#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/vcde/wire/frame.h"
#include "platform/win32/testing/host_files.h"
#include "platform/win32/testing/temp_root.h"

namespace vcde::store {
namespace {

using testing::getInteger;
using testing::keySegment;
using testing::makeSpec;
using testing::putInteger;

constexpr uint16_t kFixedPart = 5;  // a 2-byte id (key 0) and 3 bytes

// A file of 5-byte fixed parts and variable records on pages of 512, one unique key.
FileSpec variableSpec() {
  FileSpec spec = makeSpec(kFixedPart, 512, {{keySegment(1, 2, kKeyTypeUnsignedBinary)}});
  spec.fileFlags = kFileVariableRecords;
  return spec;
}

// Record `id` of `length` bytes: the id, then bytes of a stream of (id, length).
std::vector<uint8_t> record(uint16_t id, size_t length) {
  // The seed takes in both id and length, so a test can build the expected bytes again instead of
  // keeping them, and a record rewritten at another length gets other bytes: (1, 2053) starts from
  // 7919 + 2053 = 9972, (1, 3000) from 10919. The id is written last over the first two bytes, so
  // `length` must be at least 2.
  std::vector<uint8_t> r(length);
  std::mt19937 random(id * 7919u + uint32_t(length));
  for (uint8_t& b : r) b = uint8_t(random());
  putInteger(r, 0, 2, id);
  return r;
}

std::vector<uint8_t> idKey(uint16_t id) {
  std::vector<uint8_t> k(2);
  putInteger(k, 0, 2, id);
  return k;
}

// Keeps one record file at path_ open in file_. The helpers that read or change raw bytes, and
// openStatus, close it first and leave file_ null, so a test has to call reopen or create before
// it uses the file again.
class RecordFileLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override { path_ = root_.path() + "/layout.dat"; }

  // An ASSERT macro returns from the function it stands in and needs that function to return void.
  // A failure in create, reopen or patch therefore ends the helper but not the test that called
  // it.
  void create(const FileSpec& spec) {
    ASSERT_EQ(RecordFile::create(path_, spec, CreateMode::kOverwrite), kStatusSuccess);
    reopen();
  }
  void reopen() {
    file_.reset();
    ASSERT_EQ(RecordFile::open(path_, &file_), kStatusSuccess);
  }
  Status openStatus() {
    file_.reset();
    std::unique_ptr<RecordFile> file;
    return RecordFile::open(path_, &file);
  }
  // The whole record of `id` by key 0, read into a buffer of `room` bytes.
  std::vector<uint8_t> byId(uint16_t id, size_t room = 131072) {
    // The default room exceeds the longest record used here, 100000 bytes. With a smaller one the
    // too-short status is accepted too, and the result is cut to the bytes copied. An id that is
    // not found fails the expectation.
    std::vector<uint8_t> buffer(room);
    GetResult result;
    Status s = file_->get(KeyOp::kEqual, 0, idKey(id), nullptr, buffer, &result);
    EXPECT_TRUE(s == kStatusSuccess || s == kStatusDataBufferTooShort) << s;
    buffer.resize(result.copied);
    return buffer;
  }

  // Page kinds (byte 8) of every page of the closed file.
  std::vector<uint8_t> kinds() {
    file_.reset();
    std::string bytes = vqwin::testing::read_file(path_);
    std::vector<uint8_t> out;
    for (size_t at = 0; at < bytes.size(); at += 512) out.push_back(uint8_t(bytes[at + 8]));
    return out;
  }
  uint32_t firstPageOfKind(uint8_t kind, uint32_t after = 0) {
    std::vector<uint8_t> k = kinds();
    for (uint32_t p = after + 1; p < k.size(); ++p) {
      if (k[p] == kind) return p;
    }
    ADD_FAILURE() << "no page of kind " << int(kind);
    return 0;
  }
  // The first page of the header chain that page 0 names.
  uint32_t headerChainStart() {
    file_.reset();
    std::string bytes = vqwin::testing::read_file(path_);
    return wire::getU32(reinterpret_cast<const uint8_t*>(bytes.data()) + RecordStore::kHeaderAreaOffset + 4);
  }
  // Changes one page of the closed file, stamped so that it passes its own checks.
  void patch(uint32_t pageNo, const std::function<void(std::vector<uint8_t>&)>& change) {
    // The record file is closed before a second PageFile opens the same path, and that PageFile
    // ends with this function. The next open therefore starts from the changed bytes on disk.
    file_.reset();
    std::unique_ptr<PageStorage> storage;
    ASSERT_EQ(HostPageStorage::open(path_, &storage), kStatusSuccess);
    std::unique_ptr<PageFile> pages;
    ASSERT_EQ(PageFile::open(std::move(storage), &pages), kStatusSuccess);
    std::vector<uint8_t> page(pages->pageSize());
    ASSERT_EQ(pages->readPage(pageNo, page), kStatusSuccess);
    change(page);
    ASSERT_EQ(pages->writePage(pageNo, page), kStatusSuccess);
  }

  vqwin::testing::TempRoot root_;
  std::string path_;
  std::unique_ptr<RecordFile> file_;
};

TEST_F(RecordFileLayoutTest, VariableRecordsReadBackWholeAndInPart) {
  create(variableSpec());
  // An overflow page carries 496 bytes, so the lengths give a chain of several pages, a long one
  // and none: 2053 - 5 = 2048 bytes take 5 pages, 100000 - 5 = 99995 take 202, and the record of 5
  // bytes has no variable part.
  const std::vector<uint8_t> attribute = record(1, 2053), large = record(2, 100000), bare = record(3, kFixedPart);
  for (const auto* r : {&attribute, &large, &bare}) ASSERT_EQ(file_->insert(*r, -1, nullptr), kStatusSuccess);
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(byId(1), attribute) << pass;
    EXPECT_EQ(byId(2), large) << pass;
    EXPECT_EQ(byId(3), bare) << pass;
    reopen();
  }
  std::vector<uint8_t> buffer(1000);
  GetResult result;
  ASSERT_EQ(file_->get(KeyOp::kEqual, 0, idKey(2), nullptr, buffer, &result), kStatusDataBufferTooShort);
  EXPECT_EQ(result.copied, 1000u);
  EXPECT_EQ(result.recordLength, 100000u);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), large.begin()));
  ASSERT_EQ(file_->read(result.position.address, 0, buffer, &result), kStatusDataBufferTooShort);
  EXPECT_EQ(result.position.key, idKey(2)) << "the key comes from the record, not the short buffer";

  // Neither refused insert may leave a record behind: 4 bytes are less than the fixed part, and id
  // 1 is taken even though the new record has another length. The count stays at 3.
  EXPECT_EQ(file_->insert(record(4, kFixedPart - 1), -1, nullptr), kStatusDataBufferTooShort);
  EXPECT_EQ(file_->insert(record(1, 3000), -1, nullptr), kStatusDuplicateKey);
  EXPECT_EQ(file_->recordCount(), 3u);
  // Updates grow and shrink a record; the key of its fixed part moves with it.
  RecordAddress address = result.position.address;
  // The address is that of record 2, from the last read. An update keeps it, so it serves twice:
  // id 2 becomes 20 with 70000 bytes, then 21 with 600, after which the index no longer knows id
  // 2.
  ASSERT_EQ(file_->update(address, record(20, 70000), -1, nullptr), kStatusSuccess);
  ASSERT_EQ(file_->update(address, record(21, 600), -1, nullptr), kStatusSuccess);
  reopen();
  EXPECT_EQ(byId(21), record(21, 600));
  EXPECT_EQ(file_->get(KeyOp::kEqual, 0, idKey(2), nullptr, buffer, nullptr), kStatusKeyNotFound);
}

TEST_F(RecordFileLayoutTest, AFixedLengthFileTakesItsLengthOnly) {
  FileSpec spec = variableSpec();
  spec.fileFlags = 0;
  spec.recordLength = 40;
  create(spec);
  EXPECT_EQ(file_->insert(record(1, 40), -1, nullptr), kStatusSuccess);
  EXPECT_EQ(file_->insert(record(2, 41), -1, nullptr), kStatusDataBufferTooShort);
  EXPECT_EQ(file_->insert(record(2, 39), -1, nullptr), kStatusDataBufferTooShort);
}

// The keys lie in the fixed part, which here spills from its slot into the chain (a
// compressed file takes records longer than a page): the indexes rebuilt at open read
// it from there.
TEST_F(RecordFileLayoutTest, FixedPartsLongerThanASlotKeepTheirKeysAcrossAReopen) {
  // Key positions count from 1, so the key starts at offset 1199, beyond anything a page of 512
  // could hold of this record. It can be read only by following the chain.
  FileSpec spec = makeSpec(1500, 512, {{keySegment(1200, 4, kKeyTypeInteger)}});
  spec.fileFlags = kFileCompressed;
  create(spec);
  for (int32_t id = 0; id < 30; ++id) {
    std::vector<uint8_t> r(1500, uint8_t(id));
    // Keys fall from 1000 to 971 while ids rise, so key order is the reverse of insertion order.
    // The first record by key is id 29, whose filler byte the last check looks for.
    putInteger(r, 1199, 4, 1000 - id);
    ASSERT_EQ(file_->insert(r, -1, nullptr), kStatusSuccess);
  }
  reopen();
  std::vector<uint8_t> buffer(1500), key(4);
  putInteger(key, 0, 4, 1000 - 17);
  ASSERT_EQ(file_->get(KeyOp::kEqual, 0, key, nullptr, buffer, nullptr), kStatusSuccess);
  EXPECT_EQ(buffer, [] {
    std::vector<uint8_t> r(1500, 17);
    putInteger(r, 1199, 4, 1000 - 17);
    return r;
  }());
  ASSERT_EQ(file_->get(KeyOp::kFirst, 0, {}, nullptr, buffer, nullptr), kStatusSuccess);
  EXPECT_EQ(buffer[0], 29);
}

TEST_F(RecordFileLayoutTest, PagesOfDeletedAndShrunkRecordsAreReusedBeforeTheFileGrows) {
  create(variableSpec());
  // A record of 3000 bytes needs 7 overflow pages, as its 2995 variable bytes exceed 6 * 496 =
  // 2976. The records written later have at most 2999 bytes, so none needs more pages than the one
  // it replaces had after this fill.
  for (uint16_t id = 0; id < 40; ++id) ASSERT_EQ(file_->insert(record(id, 3000), -1, nullptr), kStatusSuccess);
  const uint32_t grown = file_->pageCount();
  std::mt19937 random(7);
  for (int round = 0; round < 400; ++round) {
    uint16_t id = uint16_t(random() % 40);
    std::vector<uint8_t> buffer(8);
    GetResult found;
    ASSERT_EQ(file_->get(KeyOp::kEqual, 0, idKey(id), nullptr, buffer, &found), kStatusDataBufferTooShort);
    if (round % 3 == 0) {
      ASSERT_EQ(file_->remove(found.position.address), kStatusSuccess);
      ASSERT_EQ(file_->insert(record(id, 1000 + random() % 2000), -1, nullptr), kStatusSuccess);
    } else {
      ASSERT_EQ(file_->update(found.position.address, record(id, 500 + random() % 2500), -1, nullptr), kStatusSuccess);
    }
  }
  // An update needs its new chain beside the old one for a moment: one record's
  // worth of pages (7) beyond the fill, never more.
  EXPECT_LE(file_->pageCount(), grown + 7);
  uint32_t pages = file_->pageCount(), free = file_->freePageCount();
  reopen();
  EXPECT_EQ(file_->pageCount(), pages);
  EXPECT_EQ(file_->freePageCount(), free) << "the free pages rebuilt at open are the ones that were free";
}

TEST_F(RecordFileLayoutTest, StepsWalkSlotOrderBothWaysAndTheLowestFreeSlotIsTakenFirst) {
  create(variableSpec());
  std::vector<RecordAddress> slots;
  // Ids fall from 100 to 51 while slots rise from 0 to 49. A walk that followed the key instead of
  // the slots would come out reversed and fail the sorted check.
  for (uint16_t id = 0; id < 50; ++id) {
    RecordPosition at;
    ASSERT_EQ(file_->insert(record(uint16_t(100 - id), 20), -1, &at), kStatusSuccess);
    slots.push_back(at.address);
  }
  EXPECT_EQ(slots.front(), 0u);
  EXPECT_EQ(slots.back(), 49u);
  for (RecordAddress gone : {slots[10], slots[3], slots[49]}) ASSERT_EQ(file_->remove(gone), kStatusSuccess);
  auto walk = [&](bool forward) {
    std::vector<RecordAddress> seen;
    std::vector<uint8_t> buffer(64);
    GetResult result;
    for (Status s = file_->step(forward ? KeyOp::kFirst : KeyOp::kLast, std::nullopt, buffer, &result);
         s == kStatusSuccess;
         s = file_->step(forward ? KeyOp::kNext : KeyOp::kPrevious, result.position.address, buffer, &result)) {
      EXPECT_EQ(result.position.keyNumber, -1);
      seen.push_back(result.position.address);
    }
    return seen;
  };
  std::vector<RecordAddress> forward = walk(true), backward = walk(false);
  ASSERT_EQ(forward.size(), 47u);
  EXPECT_TRUE(std::is_sorted(forward.begin(), forward.end()));
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(forward, backward);
  std::vector<uint8_t> buffer(64);
  GetResult result;
  ASSERT_EQ(file_->step(KeyOp::kNext, std::nullopt, buffer, &result), kStatusSuccess);
  EXPECT_EQ(result.position.address, 0u) << "next without a position starts at the first slot";
  EXPECT_EQ(file_->step(KeyOp::kPrevious, std::nullopt, buffer, &result), kStatusEndOfFile);
  EXPECT_EQ(file_->step(KeyOp::kNext, 48, buffer, &result), kStatusEndOfFile);
  ASSERT_EQ(file_->step(KeyOp::kNext, 2, buffer, &result), kStatusSuccess);
  EXPECT_EQ(result.position.address, 4u) << "over the freed slot 3";

  RecordPosition at;
  // Slots 10, 3 and 49 were freed in that order, yet the two inserts take 3 and then 10. The
  // lowest number decides, not the time of the removal.
  ASSERT_EQ(file_->insert(record(200, 20), -1, &at), kStatusSuccess);
  EXPECT_EQ(at.address, 3u);
  ASSERT_EQ(file_->insert(record(201, 20), -1, &at), kStatusSuccess);
  EXPECT_EQ(at.address, 10u);
}

// 80 keys and a security record of 248 bytes make a header area of more than two
// pages of 512: page 0 and a chain of two.
FileSpec manyKeys() {
  std::vector<std::vector<KeySegment>> keys;
  // The keys share ten positions, so the last 2-byte segment ends at byte 11 and fits the record
  // of 20. All 80 are unique, so a second record with the same bytes would be refused; the tests
  // insert just one.
  for (uint16_t k = 0; k < 80; ++k) keys.push_back({keySegment(uint16_t(1 + k % 10), 2, kKeyTypeUnsignedBinary)});
  return makeSpec(20, 512, keys);
}

TEST_F(RecordFileLayoutTest, TheHeaderChainHoldsTheOwnerAndTheSecurityRecord) {
  create(manyKeys());
  OwnerName owner;
  std::memcpy(owner.data(), "SECRET  ", 8);
  // The loop writes the header 40 times. If each write left even one chain page behind, the file
  // would grow by 40 pages, where at most 3 are allowed.
  const uint32_t pages = file_->pageCount();
  for (int round = 0; round < 20; ++round) {
    ASSERT_EQ(file_->setSecurityRecord(std::vector<uint8_t>(248 - round, uint8_t(round))), kStatusSuccess);
    ASSERT_EQ(file_->setOwner(round % 2 ? std::optional(owner) : std::nullopt, 2), kStatusSuccess);
  }
  EXPECT_LE(file_->pageCount(), pages + 3) << "old chains are reused";
  ASSERT_EQ(file_->insert(std::vector<uint8_t>(20, 1), -1, nullptr), kStatusSuccess);
  EXPECT_EQ(file_->setSecurityRecord(std::vector<uint8_t>(249, 0)), kStatusDataBufferTooShort);
  reopen();
  // The last round is 19, which gives 248 - 19 = 229 bytes of value 19. As 19 is odd, that round
  // also sets the owner. The refused record of 249 bytes has changed nothing.
  EXPECT_EQ(file_->securityRecord(), std::vector<uint8_t>(229, 19));
  EXPECT_EQ(file_->ownerName(), owner);
  EXPECT_EQ(file_->ownerMode(), 2);
  EXPECT_EQ(file_->stat().keyCount, 80);
  EXPECT_EQ(file_->recordCount(), 1u);
  std::vector<uint8_t> k = kinds();
  EXPECT_GE(std::count(k.begin(), k.end(), RecordStore::kHeaderPage), 2);
  FileHeader header;
  ASSERT_EQ(RecordFile::queryHeader(path_, &header), kStatusSuccess);
  EXPECT_EQ(header.ownerName, owner);
  EXPECT_EQ(header.securityRecord.size(), 229u);
}

TEST_F(RecordFileLayoutTest, DamagedFilesOpenWithStatus2) {
  using wire::putU32;
  struct Case {
    const char* what;
    std::function<void()> build;  // makes the file and damages it
  };
  auto twoRecords = [&] {
    // create overwrites the file of the case before, so no damage carries over. Record 1 takes
    // pages 1-5 for its 2048 variable bytes before its slot gets record page 6. Record 2 needs one
    // page for 295 bytes, and its slot follows the first on page 6.
    create(variableSpec());
    ASSERT_EQ(file_->insert(record(1, 2053), -1, nullptr), kStatusSuccess);  // pages 1-5, record page 6
    ASSERT_EQ(file_->insert(record(2, 300), -1, nullptr), kStatusSuccess);   // page 7
  };
  // A slot is a header followed by the fixed part, and slots lie one behind another from the start
  // of the page body. The cases change two header fields: the record length at offset 8 and the
  // first page of the chain at 12.
  constexpr size_t kFirstSlot = RecordStore::kPageBody;
  constexpr size_t kSecondSlot = kFirstSlot + RecordStore::kSlotHeader + kFixedPart;
  const Case cases[] = {
      {"a header chain that loops",
       [&] {
         create(manyKeys());
         ASSERT_EQ(file_->setSecurityRecord(std::vector<uint8_t>(248, 7)), kStatusSuccess);
         uint32_t first = headerChainStart();
         ASSERT_NE(first, 0u);
         patch(first, [&](std::vector<uint8_t>& p) { putU32(p.data() + RecordStore::kLinkOffset, first); });
       }},
      {"a header chain that points past the end",
       [&] {
         create(manyKeys());
         patch(0, [](std::vector<uint8_t>& p) { putU32(p.data() + RecordStore::kHeaderAreaOffset + 4, 4000); });
       }},
      {"a header chain that meets a record page",
       [&] {
         create(manyKeys());
         ASSERT_EQ(file_->insert(std::vector<uint8_t>(20, 1), -1, nullptr), kStatusSuccess);
         uint32_t recordPage = firstPageOfKind(RecordStore::kRecordPage);
         patch(0, [&](std::vector<uint8_t>& p) { putU32(p.data() + RecordStore::kHeaderAreaOffset + 4, recordPage); });
       }},
      {"a header area that decodes to nothing",
       [&] {
         create(variableSpec());
         patch(0, [](std::vector<uint8_t>& p) { p[RecordStore::kHeaderAreaBody + 3] = 0x77; });
       }},
      {"an overflow chain that loops",
       [&] {
         twoRecords();
         // Page 3 belongs to the chain on pages 1-5 and now leads back to page 1.
         patch(3, [](std::vector<uint8_t>& p) { putU32(p.data() + RecordStore::kLinkOffset, 1); });
       }},
      {"a slot length beyond its chain",
       [&] {
         twoRecords();
         // The length becomes 3045, whose 3040 variable bytes need 7 pages where the chain has 5.
         patch(6, [](std::vector<uint8_t>& p) { putU32(p.data() + kFirstSlot + 8, 2053 + 496 * 2); });
       }},
      {"a chain longer than its slot's record",
       [&] {
         twoRecords();
         // The length becomes 1557, whose 1552 variable bytes need 4 pages, so the fifth page
         // hangs on the chain without holding any of the record.
         patch(6, [](std::vector<uint8_t>& p) { putU32(p.data() + kFirstSlot + 8, 2053 - 496); });
       }},
      {"a slot whose chain starts on a record page",
       [&] {
         twoRecords();
         patch(6, [](std::vector<uint8_t>& p) { putU32(p.data() + kFirstSlot + 12, 6); });
       }},
      {"two slots that share a page",
       [&] {
         twoRecords();
         // Page 1 already belongs to the first slot. With two owners, freeing one record would
         // give away bytes of the other.
         patch(6, [](std::vector<uint8_t>& p) { putU32(p.data() + kSecondSlot + 12, 1); });
       }},
      {"a page of an unknown kind",
       [&] {
         twoRecords();
         patch(2, [](std::vector<uint8_t>& p) { p[RecordStore::kKindOffset] = 9; });
       }},
      {"two record pages of one index",
       [&] {
         twoRecords();
         // On a record page the link field holds the page's index among the record pages. Zeroing
         // from byte 8 on gives page 2 the index 0, which page 6 already has.
         patch(2, [](std::vector<uint8_t>& p) {
           std::fill(p.begin() + 8, p.end(), uint8_t(0));
           p[RecordStore::kKindOffset] = RecordStore::kRecordPage;
         });
       }},
      {"a record page numbered beyond the file",
       [&] {
         twoRecords();
         patch(6, [](std::vector<uint8_t>& p) { putU32(p.data() + RecordStore::kLinkOffset, 0xFFFFFF00); });
       }},
      {"a fixed-length record of another length",
       [&] {
         FileSpec spec = variableSpec();
         spec.fileFlags = 0;
         create(spec);
         ASSERT_EQ(file_->insert(record(1, kFixedPart), -1, nullptr), kStatusSuccess);
         patch(1, [](std::vector<uint8_t>& p) { putU32(p.data() + kFirstSlot + 8, kFixedPart + 1); });
       }},
  };
  for (const Case& c : cases) {
    // Each build ends with patch, which leaves the file closed and its pages correctly stamped.
    // Status 2 then comes from the checks of the structure and not from a checksum.
    c.build();
    EXPECT_EQ(openStatus(), kStatusIoError) << c.what;
    FileHeader header;
    RecordFile::queryHeader(path_, &header);  // answers what it can, never crashes
  }
  // The undamaged file of the same making opens.
  twoRecords();
  EXPECT_EQ(openStatus(), kStatusSuccess);
}

TEST_F(RecordFileLayoutTest, AFileOfLayout1AnswersNotARecordFile) {
  create(variableSpec());
  file_.reset();
  std::string bytes = vqwin::testing::read_file(path_);
  bytes[18] = 1;  // the layout version, with a checksum that holds
  std::span<uint8_t> page(reinterpret_cast<uint8_t*>(bytes.data()), 512);
  // The checksum lies in bytes 0-3 and covers the other 508 bytes of the page, so it is computed
  // after the version byte has changed. A stale one would make this a damaged page instead of an
  // old layout.
  wire::putU32(page.data(), crc32(page.subspan(4)));
  vqwin::testing::write_file(path_, bytes);
  EXPECT_EQ(openStatus(), kStatusNotARecordFile);
}

// The data file stays byte-identical while long records change in continuous
// operation; they read back there, after the end and after a reopen.
TEST_F(RecordFileLayoutTest, LongRecordsInContinuousOperationLeaveTheDataFileUntilTheEnd) {
  create(variableSpec());
  ASSERT_EQ(file_->insert(record(1, 2053), -1, nullptr), kStatusSuccess);
  const std::string before = vqwin::testing::read_file(path_);
  ASSERT_EQ(file_->startContinuousOperation({}), kStatusSuccess);
  ASSERT_EQ(file_->insert(record(2, 100000), -1, nullptr), kStatusSuccess);
  std::vector<uint8_t> buffer(8);
  GetResult first;
  ASSERT_EQ(file_->get(KeyOp::kEqual, 0, idKey(1), nullptr, buffer, &first), kStatusDataBufferTooShort);
  // The record grows from 5 overflow pages to 11, since 4995 variable bytes exceed 10 * 496 =
  // 4960. It can't be rewritten within its old pages.
  ASSERT_EQ(file_->update(first.position.address, record(1, 5000), -1, nullptr), kStatusSuccess);
  EXPECT_EQ(byId(2), record(2, 100000));
  EXPECT_EQ(vqwin::testing::read_file(path_), before);
  ASSERT_EQ(file_->endContinuousOperation(), kStatusSuccess);
  EXPECT_NE(vqwin::testing::read_file(path_), before);
  reopen();
  EXPECT_EQ(byId(1), record(1, 5000));
  EXPECT_EQ(byId(2), record(2, 100000));
}

}  // namespace
}  // namespace vcde::store
