// Bad input at the dispatcher: a damaged file answers 2 at its open and the engine
// goes on serving; a refused request leaves every byte of the file as it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/vcde/server/testing/dispatcher_harness.h"
#include "platform/vcde/store/host_page_storage.h"
#include "platform/vcde/store/page_file.h"
#include "platform/vcde/store/record_store.h"
#include "platform/vcde/wire/frame.h"
#include "platform/win32/testing/host_files.h"

namespace vcde::server {
namespace {

using testing::bytesOf;
using testing::nameOf;
using Bytes = std::vector<uint8_t>;

// Fixture for tests that send raw requests to the dispatcher and also look at the same file from
// the host side.
class BadInputTest : public testing::DispatcherHarness {
 protected:
  // Gives the host path of a file the requests name as C:\data\<name>, so a test can edit or read
  // its bytes without going through the dispatcher.
  std::string host(const std::string& name) const { return root_.drive_c() + "/data/" + name; }
  // EXPECT rather than ASSERT, because a gtest ASSERT cannot be used in a function that returns a
  // value; after a failed open the caller goes on with whatever block came back.
  Block open(const std::string& path, int32_t mode = 0) {
    Answer a = call(0, mode, Block{}, {}, 0, nameOf(path));
    EXPECT_EQ(a.status, 0) << path;
    return a.block.positionBlock;
  }
};

// A variable-length file with one record of 2,053 bytes (overflow pages 1-5, its
// record page 6) whose chain is made to loop back from page 3 to page 1.
TEST_F(BadInputTest, ADamagedFileAnswers2AndTheEngineGoesOnServing) {
  store::FileSpec spec = store::testing::makeSpec(5, 512, {{store::testing::bytewiseSegment(1, 2)}});
  spec.fileFlags = store::kFileVariableRecords;
  ASSERT_EQ(call(14, -1, Block{}, spec.serialise(), 0, nameOf("C:\\data\\bad.dat")).status, 0);
  Block pos = open("C:\\data\\bad.dat");
  ASSERT_EQ(call(2, 0, pos, Bytes(2053, 'x')).status, 0);
  // The file has to be closed before its pages are edited below, so that the next open reads the
  // damaged bytes afresh.
  ASSERT_EQ(call(1, 0, pos).status, 0);
  {
    // The inner scope destroys the page file, and the storage it took over, before the dispatcher
    // opens the file again.
    std::unique_ptr<store::PageStorage> storage;
    ASSERT_EQ(store::HostPageStorage::open(host("bad.dat"), &storage), 0);
    std::unique_ptr<store::PageFile> pages;
    ASSERT_EQ(store::PageFile::open(std::move(storage), &pages), 0);
    Bytes page(512);
    ASSERT_EQ(pages->readPage(3, page), 0);
    // Only the link word changes. Following links now runs 1, 2, 3, 1, 2 and so on without
    // reaching an end, and pages 4 and 5 drop out of the chain.
    wire::putU32(page.data() + store::RecordStore::kLinkOffset, 1);
    ASSERT_EQ(pages->writePage(3, page), 0);
  }
  EXPECT_EQ(call(0, 0, Block{}, {}, 0, nameOf("C:\\data\\bad.dat")).status, 2);
  EXPECT_EQ(call(0, 0, Block{}, {}, 0, nameOf("C:\\data\\bad.dat")).status, 2) << "every time";
  EXPECT_EQ(files_.size(), 0u) << "nothing of it stays in the table";
  EXPECT_EQ(call(14, -126, Block{}, Bytes(10, 0xFF), 10, nameOf("C:\\data\\bad.dat")).status, 0)
      << "its header is sound: the query answers";
  ASSERT_EQ(call(14, -1, Block{}, oneKeySpec(), 0, nameOf("C:\\data\\good.dat")).status, 0);
  Block good = open("C:\\data\\good.dat");
  EXPECT_EQ(call(2, 0, good, Bytes(kRecordLength, 'g')).status, 0);
  // A delete of an open file answers 85 (see the next test), so status 0 here also shows that the
  // failed opens left no handle behind.
  EXPECT_EQ(call(14, -128, Block{}, {}, 0, nameOf("C:\\data\\bad.dat")).status, 0) << "it can be deleted";
}

TEST_F(BadInputTest, ARefusedRequestChangesNothingOnDisk) {
  ASSERT_EQ(call(14, -1, Block{}, oneKeySpec(), 0, nameOf("C:\\data\\a.dat")).status, 0);
  Block pos = open("C:\\data\\a.dat");
  ASSERT_EQ(call(2, 0, pos, Bytes(kRecordLength, 'a')).status, 0);
  // With an owner set, a second name is refused with 51. The read-only open below still succeeds
  // without giving the name.
  ASSERT_EQ(call(29, 1, pos, nameOf("OWNER"), 0, nameOf("OWNER")).status, 0);
  ASSERT_EQ(call(41, 0, pos, Bytes(52, 's')).status, 0);
  Block readOnly = open("C:\\data\\a.dat", -2);
  Bytes badSpec = oneKeySpec();
  // The page size is little-endian at offset 2: 512 is 00 02, and a low byte of 01 makes it
  // 0x0201, or 513.
  badSpec[2] = 0x01;  // page size 513
  struct Case {
    const char* what;
    // Deferred, so that no request runs until the file's bytes have been captured.
    std::function<Answer()> request;
    uint16_t status;
  };
  // The cases share the cursors and run in order. The bad create form expects 24 although the file
  // is open, where a good form gets 85.
  const Case cases[] = {
      {"a duplicate key", [&] { return call(2, 0, pos, Bytes(kRecordLength, 'a')); }, 5},
      {"a record of the wrong length", [&] { return call(2, 0, pos, Bytes(kRecordLength + 1, 'b')); }, 22},
      {"an insert on a key the file lacks", [&] { return call(2, 4, pos, Bytes(kRecordLength, 'c')); }, 6},
      {"a write through a read-only cursor", [&] { return call(2, 0, readOnly, Bytes(kRecordLength, 'd')); }, 46},
      {"a second owner name", [&] { return call(29, 1, pos, nameOf("OTHER"), 0, nameOf("OTHER")); }, 51},
      {"a security record of 249 bytes", [&] { return call(41, 0, pos, Bytes(249, 't')); }, 22},
      {"an overwrite of the open file", [&] { return call(14, 0, Block{}, oneKeySpec(), 0, nameOf("C:\\data\\a.dat")); }, 85},
      {"a create of an existing file", [&] { return call(14, -1, Block{}, oneKeySpec(), 0, nameOf("C:\\data\\a.dat")); }, 59},
      {"a bad create form over it", [&] { return call(14, 0, Block{}, badSpec, 0, nameOf("C:\\data\\a.dat")); }, 24},
      {"a delete of the open file", [&] { return call(14, -128, Block{}, {}, 0, nameOf("C:\\data\\a.dat")); }, 85},
      {"a rename of the open file",
       [&] { return call(14, -127, Block{}, nameOf("C:\\data\\a.dat"), 0, nameOf("C:\\data\\b.dat")); }, 85},
      {"an update without a current record",
       [&] {
         // A newly opened cursor has no current record yet. The owner name travels in the data
         // buffer, which open() leaves empty.
         Block fresh = call(0, 0, Block{}, nameOf("OWNER"), 0, nameOf("C:\\data\\a.dat")).block.positionBlock;
         return call(3, 0, fresh, Bytes(kRecordLength, 'e'));
       },
       8},
  };
  const std::string before = vqwin::testing::read_file(host("a.dat"));
  for (const Case& c : cases) {
    EXPECT_EQ(c.request().status, c.status) << c.what;
    // Compared after each request and never captured anew, so the first case to fail here is the
    // one that changed the file.
    EXPECT_EQ(vqwin::testing::read_file(host("a.dat")), before) << c.what;
  }
}

}  // namespace
}  // namespace vcde::server
