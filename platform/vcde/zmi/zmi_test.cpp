/*
 * Runs the Vl entries against an in-process fake server on a socket in a temporary root, then
 * feeds raw payloads straight to serveManagementRequest. In the fixture's usual path a test fills
 * cursors_, starts the server and calls an entry; the request crosses the socket, the service
 * reads the rows and the library keeps them as a snapshot. A name can be read only after a
 * snapshot was taken and before it is freed. Connection, snapshot and fault table outlive a single
 * call, so the tests check what each call leaves behind, and TearDown resets them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/vcde/wire/frame.h"
#include "platform/vcde/zmi/testing/fake_management_server.h"
#include "platform/vcde/zmi/zmi_api.h"
#include "platform/vcde/zmi/zmi_protocol.h"
#include "platform/vcde/zmi/zmi_service.h"
#include "platform/win32/testing/temp_root.h"

namespace vcde::zmi {
namespace {

using testing::FakeManagementServer;

// A cursor table whose rows a test may change while a request is being answered on another thread,
// hence the mutex around the rows and the atomic flag.
class FakeCursors : public OpenCursorSource {
 public:
  void set(std::vector<std::u16string> rows) {
    std::lock_guard lock(mutex_);
    rows_ = std::move(rows);
  }
  void failWith(bool fail) { fail_ = fail; }
  std::vector<std::u16string> openCursorPaths() const override {
    // Throws before taking the lock. The exception has to end inside the service, which turns it
    // into an error status.
    if (fail_) throw std::runtime_error("cursor table unavailable");
    std::lock_guard lock(mutex_);
    return rows_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::u16string> rows_;
  std::atomic<bool> fail_{false};
};

// Each test gets a root of its own, with the engine's socket at its default place.
class ZmiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir((root_.path() + "/vcde").c_str(), 0700), 0);
    socket_ = wire::socketPath();
  }
  // Runs before the members are destroyed, so VlStop still finds the server up unless the test
  // stopped it. A fault left in the table would otherwise reach the next test.
  void TearDown() override {
    VlStop(0);
    clearZmiFaults();
  }
  void startEngine() {
    server_ = std::make_unique<FakeManagementServer>(socket_, FakeManagementServer::managementService(cursors_));
  }
  void startEngineAnswering(FakeManagementServer::Answer answer) {
    server_ = std::make_unique<FakeManagementServer>(socket_, std::move(answer));
  }
  // Call this before starting a second server: make_unique builds the new one before the
  // assignment destroys the old one, and both would use the same socket path.
  void stopEngine() { server_.reset(); }

  // The names of a fresh snapshot, read as the event handler reads them.
  std::vector<std::string> listNames() {
    // A failed snapshot leaves count alone, so the 0 here makes the loop below run no times.
    uint32_t count = 0;
    EXPECT_EQ(VlGetOpenFilesData(-1, &count), kSuccess);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < count; ++i) {
      char buf[2000] = {};
      // Goes in as the buffer's capacity and comes back as the bytes used with the NUL, so it has
      // to be set again for each name.
      uint32_t len = sizeof buf;
      EXPECT_EQ(VlGetOpenFileName(-1, i, &len, buf), kSuccess);
      EXPECT_EQ(len, std::strlen(buf) + 1);
      names.emplace_back(buf);
    }
    EXPECT_EQ(VlFreeOpenFilesData(-1), kSuccess);
    return names;
  }

  vqwin::testing::TempRoot root_;
  std::string socket_;
  FakeCursors cursors_;
  // Declared after cursors_, so it is destroyed first and never answers from a dead cursor table.
  std::unique_ptr<FakeManagementServer> server_;
};

TEST_F(ZmiTest, ListsOneRowPerOpenCursorInOrderWithDuplicates) {
  cursors_.set({u"C:\\DATA\\A.DAT", u"C:\\Data\\b.dat", u"C:\\DATA\\A.DAT"});
  startEngine();
  EXPECT_EQ(VlStart(0), kSuccess);
  EXPECT_EQ(listNames(), (std::vector<std::string>{"C:\\DATA\\A.DAT", "C:\\Data\\b.dat", "C:\\DATA\\A.DAT"}));
}

TEST_F(ZmiTest, SnapshotStaysAsTakenUntilTheNextOne) {
  cursors_.set({u"C:\\A.DAT", u"C:\\B.DAT"});
  startEngine();
  uint32_t count = 0;
  ASSERT_EQ(VlGetOpenFilesData(-1, &count), kSuccess);
  ASSERT_EQ(count, 2u);
  // The engine now has nothing open, yet index 1 must still give the second row: names come from
  // the snapshot, not from the engine's current table.
  cursors_.set({});
  char buf[64];
  uint32_t len = sizeof buf;
  EXPECT_EQ(VlGetOpenFileName(-1, 1, &len, buf), kSuccess);
  EXPECT_STREQ(buf, "C:\\B.DAT");
  EXPECT_EQ(VlGetOpenFilesData(-1, &count), kSuccess);
  EXPECT_EQ(count, 0u);
}

TEST_F(ZmiTest, NamesAreUtf8) {
  // The lone surrogate is written as \xD800 because a universal character name may not denote one.
  // It has no UTF-8 form and comes out as U+FFFD, the bytes EF BF BD.
  cursors_.set({u"C:\\Donn\u00e9es\\\u00dcber.dat", u"C:\\\u65e5\u672c\\\U0001F600.dat", u"C:\\bad\xD800.dat"});
  startEngine();
  // The literals are split after \xA9 and \x9C because a hex escape takes every hex digit that
  // follows: the e of "es" and the b of "ber" would become part of it.
  EXPECT_EQ(listNames(), (std::vector<std::string>{"C:\\Donn\xC3\xA9"
                                                   "es\\\xC3\x9C"
                                                   "ber.dat",
                                                   "C:\\\xE6\x97\xA5\xE6\x9C\xAC\\\xF0\x9F\x98\x80.dat",
                                                   "C:\\bad\xEF\xBF\xBD.dat"}));
}

TEST_F(ZmiTest, NothingOpen) {
  startEngine();
  // Starts at a value other than 0 to show that the call really writes the count.
  uint32_t count = 99;
  ASSERT_EQ(VlGetOpenFilesData(-1, &count), kSuccess);
  EXPECT_EQ(count, 0u);
  char buf[16];
  uint32_t len = sizeof buf;
  // An empty snapshot is still a snapshot, so index 0 is out of range rather than out of sequence.
  EXPECT_EQ(VlGetOpenFileName(-1, 0, &len, buf), kOutOfRange);
}

TEST_F(ZmiTest, HandleOtherThanMinusOne) {
  startEngine();
  uint32_t count = 0;
  uint32_t len = 16;
  char buf[16];
  for (int32_t handle : {0, 1, -2, 12345}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(VlGetOpenFilesData(handle, &count), kInvalidHandle);
    EXPECT_EQ(VlGetOpenFileName(handle, 0, &len, buf), kInvalidHandle);
    EXPECT_EQ(VlFreeOpenFilesData(handle), kInvalidHandle);
    EXPECT_EQ(VlDisconnect(handle), kInvalidHandle);
  }
  // The handle is checked before anything is sent: none of the sixteen calls reached the engine.
  EXPECT_EQ(server_->requests(), 0);
}

TEST_F(ZmiTest, NameErrors) {
  cursors_.set({u"C:\\DATA\\FILE.DAT"});  // 16 bytes, so 17 with the NUL
  startEngine();
  char buf[32];
  uint32_t len = sizeof buf;
  EXPECT_EQ(VlGetOpenFileName(-1, 0, &len, buf), kInvalidSequence) << "no snapshot yet";

  uint32_t count = 0;
  EXPECT_EQ(VlGetOpenFilesData(-1, nullptr), kNullPointer);
  ASSERT_EQ(VlGetOpenFilesData(-1, &count), kSuccess);

  // `buffer` false passes a null pointer; `len_after` is what the call must leave in len, whether
  // it fails or not.
  struct Case {
    uint32_t index;
    uint32_t len;
    bool buffer;
    uint16_t status;
    uint32_t len_after;
  };
  // The size is checked before the pointer: a null buffer with len 0 answers kBufferTooSmall and
  // sets len to 17, while with len 17 it gets as far as kNullPointer. An index out of range leaves
  // len at 32.
  const Case cases[] = {
      {0, 16, true, kBufferTooSmall, 17},  // one byte short: nothing written
      {0, 0, false, kBufferTooSmall, 17},  // size query
      {0, 17, false, kNullPointer, 17},        {1, 32, true, kOutOfRange, 32},
      {0xFFFFFFFF, 32, true, kOutOfRange, 32}, {0, 17, true, kSuccess, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "index " << c.index << " len " << c.len);
    std::memset(buf, 'x', sizeof buf);
    len = c.len;
    EXPECT_EQ(VlGetOpenFileName(-1, c.index, &len, c.buffer ? buf : nullptr), c.status);
    EXPECT_EQ(len, c.len_after);
    // The fill byte must survive each failure, so a refused call does not even start writing the
    // name.
    if (c.status != kSuccess) {
      EXPECT_EQ(buf[0], 'x');
    }
  }
  // Reads what the last case wrote, so the successful case has to stay at the end of the table.
  EXPECT_STREQ(buf, "C:\\DATA\\FILE.DAT");
  EXPECT_EQ(VlGetOpenFileName(-1, 0, nullptr, buf), kNullPointer);

  EXPECT_EQ(VlFreeOpenFilesData(-1), kSuccess);
  len = sizeof buf;
  EXPECT_EQ(VlGetOpenFileName(-1, 0, &len, buf), kInvalidSequence) << "snapshot freed";
}

TEST_F(ZmiTest, UnreachableEngine) {
  cursors_.set({u"C:\\A.DAT"});
  uint32_t count = 7;
  EXPECT_EQ(VlStart(0), kFail);
  EXPECT_EQ(VlGetOpenFilesData(-1, &count), kFail);
  // On failure the caller's count keeps its old value.
  EXPECT_EQ(count, 7u);
  // The local calls still succeed, so a shut-down after a failure is clean.
  EXPECT_EQ(VlFreeOpenFilesData(-1), kSuccess);
  EXPECT_EQ(VlDisconnect(-1), kSuccess);
  EXPECT_EQ(VlStop(0), kSuccess);
  // The engine comes up later: the library connects then.
  startEngine();
  EXPECT_EQ(VlStart(0), kSuccess);
  EXPECT_EQ(listNames(), std::vector<std::string>{"C:\\A.DAT"});
}

TEST_F(ZmiTest, EngineGoneBetweenSnapshotAndNames) {
  cursors_.set({u"C:\\A.DAT"});
  startEngine();
  uint32_t count = 0;
  ASSERT_EQ(VlGetOpenFilesData(-1, &count), kSuccess);
  stopEngine();
  char buf[32];
  uint32_t len = sizeof buf;
  // The snapshot is held by the library, but each name request also asks the engine, so it fails
  // once the engine is gone.
  EXPECT_EQ(VlGetOpenFileName(-1, 0, &len, buf), kFail);
  // A failed snapshot leaves none behind.
  EXPECT_EQ(VlGetOpenFilesData(-1, &count), kFail);
  // The engine is still down, yet the answer is kInvalidSequence and not kFail: a missing snapshot
  // takes precedence over an unreachable engine.
  EXPECT_EQ(VlGetOpenFileName(-1, 0, &len, buf), kInvalidSequence);
}

TEST_F(ZmiTest, KeptConnectionSurvivesAnEngineRestart) {
  cursors_.set({u"C:\\A.DAT"});
  startEngine();
  ASSERT_EQ(VlStart(0), kSuccess);
  stopEngine();
  startEngine();
  EXPECT_EQ(listNames(), std::vector<std::string>{"C:\\A.DAT"});
  // The count belongs to the new server object. The library has to notice that its kept connection
  // is dead and open another without the caller seeing an error.
  EXPECT_EQ(server_->connections(), 1);
}

TEST_F(ZmiTest, OneConnectionIsKeptForTheProcess) {
  cursors_.set({u"C:\\A.DAT", u"C:\\B.DAT"});
  startEngine();
  listNames();
  listNames();
  EXPECT_EQ(server_->connections(), 1);
  // Two lists of two names make 2 * (1 + 2) = 6 requests; freeing the snapshot sends none.
  EXPECT_EQ(server_->requests(), 6);  // per list: the snapshot and one ask per name
  EXPECT_EQ(VlDisconnect(-1), kSuccess);
  listNames();
  EXPECT_EQ(server_->connections(), 2);
}

TEST_F(ZmiTest, FaultsWithACount) {
  cursors_.set({u"C:\\A.DAT", u"C:\\B.DAT"});
  startEngine();
  uint32_t count = 0;
  // The count is used up by requests: two calls answer 7014 and the third does its work.
  ASSERT_TRUE(setZmiFault("VlGetOpenFilesData", 7014, 2));
  EXPECT_EQ(VlGetOpenFilesData(-1, &count), 7014);
  EXPECT_EQ(VlGetOpenFilesData(-1, &count), 7014);
  EXPECT_EQ(VlGetOpenFilesData(-1, &count), kSuccess);
  EXPECT_EQ(count, 2u);

  ASSERT_TRUE(setZmiFault("VlGetOpenFileName", 7009, 1));
  char buf[32];
  uint32_t len = sizeof buf;
  EXPECT_EQ(VlGetOpenFileName(-1, 0, &len, buf), 7009);
  // The snapshot survives a faulted name request. len is not set again in between, so the fault
  // must leave at least the 9 bytes that this name needs.
  EXPECT_EQ(VlGetOpenFileName(-1, 0, &len, buf), kSuccess);
  EXPECT_STREQ(buf, "C:\\A.DAT");

  ASSERT_TRUE(setZmiFault("VlStart", 7004, 1));
  EXPECT_EQ(VlStart(0), 7004);
  EXPECT_EQ(VlStart(0), kSuccess);
}

TEST_F(ZmiTest, FaultsWithoutACountLastUntilCleared) {
  startEngine();
  ASSERT_TRUE(setZmiFault("VlStart", 7022));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(VlStart(0), 7022);
  ASSERT_TRUE(setZmiFault("VlStart", 0));  // status 0 removes it
  EXPECT_EQ(VlStart(0), kSuccess);

  ASSERT_TRUE(setZmiFault("VlStart", 7022));
  ASSERT_TRUE(setZmiFault("VlStart", 7011, 1));  // replaces the old one
  EXPECT_EQ(VlStart(0), 7011);
  // The replaced unlimited fault does not come back once the single one is used up.
  EXPECT_EQ(VlStart(0), kSuccess);

  ASSERT_TRUE(setZmiFault("VlStart", 7022));
  ASSERT_TRUE(setZmiFault("VlGetOpenFilesData", 7022));
  clearZmiFaults();
  uint32_t count = 0;
  EXPECT_EQ(VlStart(0), kSuccess);
  EXPECT_EQ(VlGetOpenFilesData(-1, &count), kSuccess);
}

TEST_F(ZmiTest, FaultsOnlyForEntriesThatAskTheEngine) {
  // The first three are entries that answer without the engine. The others show that a name must
  // match exactly, including its case.
  for (const char* entry : {"VlStop", "VlDisconnect", "VlFreeOpenFilesData", "vlstart", "", "VlStartX"}) {
    EXPECT_FALSE(setZmiFault(entry, 7014, 1)) << entry;
  }
}

TEST_F(ZmiTest, FailingCursorTableAnswersFail) {
  cursors_.set({u"C:\\A.DAT"});
  cursors_.failWith(true);
  startEngine();
  uint32_t count = 0;
  // The exception from the cursor table arrives as a status, and the engine goes on answering
  // afterwards.
  EXPECT_EQ(VlGetOpenFilesData(-1, &count), kFail);
  cursors_.failWith(false);
  EXPECT_EQ(VlGetOpenFilesData(-1, &count), kSuccess);
}

// Replies the library must refuse as a failure rather than read out of bounds.
TEST_F(ZmiTest, BrokenRepliesAnswerFail) {
  // Overwrites the first four bytes of a finished frame, so that a case can carry a wrong magic.
  auto reply = [](uint32_t magic, uint16_t headerStatus, std::vector<uint8_t> payload) {
    std::vector<uint8_t> frame = wire::makeReplyFrame(headerStatus, payload);
    wire::putU32(frame.data(), magic);
    return frame;
  };
  // Builds a zero status word, the row count and then the tail as given. The count need not agree
  // with the tail, which is how the rows become inconsistent.
  auto rows = [](uint32_t count, std::vector<uint8_t> tail) {
    std::vector<uint8_t> p = {0, 0, 0, 0};
    wire::appendU32(p, count);
    p.insert(p.end(), tail.begin(), tail.end());
    return p;
  };
  // The cases with 0xFFFFFFFF claim a row length or a row count far beyond the bytes present, so
  // both have to be checked against what is left of the frame.
  const std::vector<std::vector<uint8_t>> replies = {
      reply(wire::kReplyMagic, 1, {0, 0, 0, 0}),                // engine refused the frame
      reply(0x12345678, 0, rows(0, {})),                        // bad magic
      reply(wire::kReplyMagic, 0, {0, 0}),                      // no status word
      reply(wire::kReplyMagic, 0, {0, 0, 0, 0}),                // success without a count
      reply(wire::kReplyMagic, 0, rows(1, {})),                 // row missing
      reply(wire::kReplyMagic, 0, rows(1, {5, 0, 0, 0, 'C'})),  // row shorter than its length
      reply(wire::kReplyMagic, 0, rows(1, {0xFF, 0xFF, 0xFF, 0xFF})),
      reply(wire::kReplyMagic, 0, rows(0xFFFFFFFF, {0, 0, 0, 0})),
      reply(wire::kReplyMagic, 0, rows(0, {1})),  // bytes after the rows
  };
  for (size_t i = 0; i < replies.size(); ++i) {
    SCOPED_TRACE(i);
    std::vector<uint8_t> frame = replies[i];
    startEngineAnswering([frame](const std::vector<uint8_t>&) { return frame; });
    uint32_t count = 7;
    EXPECT_EQ(VlGetOpenFilesData(-1, &count), kFail);
    EXPECT_EQ(count, 7u);
    stopEngine();
  }
}

TEST(ZmiServiceTest, MalformedRequests) {
  struct Fixed : OpenCursorSource {
    std::vector<std::u16string> openCursorPaths() const override { return {u"C:\\A.DAT"}; }
  } source;
  struct Case {
    std::vector<uint8_t> payload;
    uint16_t status;
  };
  // A payload that is not four bytes long answers kInvalidDataType; four bytes with an unknown
  // value answer kInvalidSelection. {2, 0, 0, 1} is refused although it starts like the snapshot
  // request, so the last byte counts too.
  const Case cases[] = {
      {{}, kInvalidDataType},
      {{2, 0, 0}, kInvalidDataType},
      {{2, 0, 0, 0, 0}, kInvalidDataType},
      {{0, 0, 0, 0}, kInvalidSelection},
      {{4, 0, 0, 0}, kInvalidSelection},
      {{2, 0, 0, 1}, kInvalidSelection},
      {{1, 0, 0, 0}, kSuccess},
      {{3, 0, 0, 0}, kSuccess},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> reply = serveManagementRequest(c.payload, source);
    ASSERT_EQ(reply.size(), kReplyStatusSize);
    EXPECT_EQ(wire::getU16(reply.data()), c.status);
  }
  std::vector<uint8_t> snapshot = serveManagementRequest(std::vector<uint8_t>{2, 0, 0, 0}, source);
  // A zero status word, one row, the row's length 8 and its bytes without a NUL; the numbers are
  // little-endian.
  EXPECT_EQ(snapshot,
            (std::vector<uint8_t>{0, 0, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0, 'C', ':', '\\', 'A', '.', 'D', 'A', 'T'}));
}

TEST(ZmiServiceTest, SnapshotTooLargeForOneFrame) {
  struct Huge : OpenCursorSource {
    std::vector<std::u16string> openCursorPaths() const override {
      // The division rounds down, so the extra row takes the total past the limit: a limit of 2500
      // would give 3 rows of 1000 characters, 3000 bytes in UTF-8.
      return std::vector<std::u16string>(kMaxReplyFrameSize / 1000 + 1, std::u16string(1000, u'x'));
    }
  } source;
  std::vector<uint8_t> reply = serveManagementRequest(std::vector<uint8_t>{2, 0, 0, 0}, source);
  // The reply holds the status alone, with no part of the rows.
  ASSERT_EQ(reply.size(), kReplyStatusSize);
  EXPECT_EQ(wire::getU16(reply.data()), kDataUnavailable);
}

// Several threads of one process share the connection and the snapshot; each call
// still gets a whole answer.
TEST_F(ZmiTest, ThreadsShareTheLibrary) {
  cursors_.set({u"C:\\A.DAT", u"C:\\A.DAT", u"C:\\B.DAT"});
  startEngine();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 50; ++i) {
        uint32_t count = 0;
        EXPECT_EQ(VlGetOpenFilesData(-1, &count), kSuccess);
        // The rows never change during the test, so each snapshot has three, whichever thread took
        // it.
        EXPECT_EQ(count, 3u);
        char buf[32];
        uint32_t len = sizeof buf;
        uint16_t status = VlGetOpenFileName(-1, 2, &len, buf);
        // Another thread may have freed the shared snapshot in between.
        if (status == kSuccess) {
          EXPECT_STREQ(buf, "C:\\B.DAT");
        } else {
          EXPECT_EQ(status, kInvalidSequence);
        }
        // Frees the shared snapshot on 8 of the 50 rounds (0, 7, ... 49), which lets other threads
        // meet a missing one.
        if (i % 7 == 0) VlFreeOpenFilesData(-1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(server_->connections(), 1);
}

}  // namespace
}  // namespace vcde::zmi
