/*
 * Drives observeRequest with a real session table, open-file table, faults and trace, and compares
 * the trace text and the returned statuses. Requests come from one builder, and the fixture's open
 * and close change the shared session table, so later requests find the cursor through the
 * position block an earlier open filled. The fixture starts the trace in SetUp; a test that needs
 * it off stops it itself.
 */
#include "platform/vcde/server/request_observer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/vcde/server/client_path.h"
#include "platform/vcde/server/position_block.h"
#include "platform/vcde/server/testing/dispatcher_harness.h"
#include "platform/vcde/store/open_file_table.h"
#include "platform/win32/testing/temp_root.h"

namespace vcde::server {
namespace {

using Block = std::array<uint8_t, 128>;

constexpr pid_t kPid = 777;
constexpr uint8_t kClient = 9;

// Appends the NUL, so lengths in the expected lines are one more than the visible characters.
std::vector<uint8_t> textOf(const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

// A request as the server builds it: a data buffer of `bufferSize` (at least the data)
// and a key buffer of 255 bytes whose key length is that of `key` (255 when none).
EngineRequest request(uint32_t op, int32_t keyNumber, const Block& pos, std::vector<uint8_t> data = {},
                      uint32_t bufferSize = 0, std::vector<uint8_t> key = {}) {
  EngineRequest r;
  r.op = op;
  r.keyNumber = keyNumber;
  r.positionBlock = pos;
  // This byte has to reappear as byte 15 of the identity that open and close build by hand. If the
  // two differed, the observation would look for another client's session and log serial 0.
  r.clientRecord[31] = kClient;
  r.dataLength = uint32_t(data.size());
  // A caller may give a buffer larger than its data, but never a smaller one: with no data and a
  // size of 32, dataLength stays 0 while the buffer has 32 bytes.
  r.dataBufferSize = std::max<uint32_t>(bufferSize, r.dataLength);
  r.data = std::move(data);
  r.data.resize(r.dataBufferSize);
  r.keyLength = key.empty() ? 255 : uint32_t(key.size());
  r.keyBufferSize = 255;
  r.key = std::move(key);
  r.key.resize(255);
  return r;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The dispatcher's work is stood in for by small runs that open and close cursors as
// it does, so each test sees exactly the lines and faults of its own observations.
class RequestObserverTest : public ::testing::Test {
 protected:
  // The file has to exist both on disk and as a record file, since open resolves its name as an
  // existing file.
  void SetUp() override {
    ASSERT_EQ(::mkdir((root_.drive_c() + "/data").c_str(), 0700), 0);
    ASSERT_EQ(files_.create(u"C:\\data\\t.dat", root_.drive_c() + "/data/t.dat",
                            testing::DispatcherHarness::oneKeySpec(), store::CreateMode::kKeepExisting),
              0);
    trace_.start();
  }

  template <typename Run>
  uint16_t observe(EngineRequest& r, Run&& run) {
    // Passes the fixture's own faults and trace instead of the process-wide instances, so tests
    // don't leak state into one another.
    return observeRequest(r, sessions_, kPid, std::forward<Run>(run), faults_, trace_);
  }

  // An open as the dispatcher makes it: the key buffer's file, a cursor in the
  // session of (kPid, the request's identity), the position block filled.
  uint16_t open(EngineRequest& r) {
    ClientPath path;
    std::span<const uint8_t> name(r.key.data(), std::min<size_t>(r.keyLength, r.key.size()));
    // A nonzero status leaves at once, with no session made and the position block untouched.
    if (uint16_t status = ClientPath::locate(name, ClientPath::Use::kExistingFile, &path)) return status;
    std::shared_ptr<store::RecordFile> file;
    if (uint16_t status = files_.open(path.canonical, path.host, &file)) return status;
    // The cursor keeps the name as the client spelled it beside the canonical one; the first is
    // what the trace shows.
    auto cursor = std::make_shared<Cursor>(sessions_.nextCursorId(), files_, std::move(file), path.asOpened,
                                           path.canonical, false);
    ClientIdentity identity{};
    identity[15] = kClient;
    auto session = sessions_.obtain(kPid, identity, 8);
    // Must come before addCursor, which moves the cursor away; its id and file id could not be
    // read after that.
    writePositionBlock(r.positionBlock, {session->serial(), cursor->id(), cursor->file().fileId()});
    session->addCursor(std::move(cursor));
    return 0;
  }
  uint16_t close(EngineRequest& r) {
    ClientIdentity identity{};
    identity[15] = kClient;
    auto session = sessions_.find(kPid, identity);
    // Status 3 covers both a client without a session and a position block whose cursor is already
    // gone.
    return session && session->removeCursor(r.positionBlock) ? 0 : 3;
  }
  // Opens C:\data\t.dat (as `spelling`) outside any observation.
  Block openedBlock(const std::string& spelling = "C:\\data\\t.dat") {
    // Calls open directly, so it spends no fault use and leaves no trace line.
    EngineRequest r = request(0, 0, Block{}, {}, 0, textOf(spelling));
    EXPECT_EQ(open(r), 0);
    return r.positionBlock;
  }
  uint32_t serialOf(const Block& block) {
    PositionMarks marks;
    EXPECT_TRUE(readPositionBlock(block, &marks));
    return marks.sessionSerial;
  }
  // SIZE_MAX lifts the byte limit, so no line is left out.
  std::vector<std::string> lines() { return linesOf(trace_.dump(SIZE_MAX)); }

  vqwin::testing::TempRoot root_;
  store::OpenFileTable files_;
  SessionTable sessions_;
  RequestFaults faults_;
  RequestTrace trace_;
};

// Follows one cursor through its life. The last close repeats the first to show what a line holds
// once the cursor no longer exists.
TEST_F(RequestObserverTest, AnOpenAnInsertAndACloseLeaveThreeLines) {
  EngineRequest o = request(0, 0, Block{}, {}, 0, textOf("C:\\Data\\T.dat"));
  ASSERT_EQ(observe(o, [&] { return open(o); }), 0);
  // Read from the block the open filled in, so the expected lines can name the session without
  // assuming a number.
  const uint32_t serial = serialOf(o.positionBlock);
  ASSERT_NE(serial, 0u);

  EngineRequest insert = request(2, 0, o.positionBlock, std::vector<uint8_t>(32, 'r'));
  ASSERT_EQ(observe(insert,
                    [&] {
                      insert.keyLength = 8;  // the engine answers the record's key
                      return uint16_t(0);
                    }),
            0);
  EngineRequest c = request(1, 0, o.positionBlock);
  // Gives this close a keylen of 0/0, unlike the repeated one, which keeps the builder's 255.
  c.keyLength = 0;
  ASSERT_EQ(observe(c, [&] { return close(c); }), 0);
  EngineRequest again = request(1, 0, o.positionBlock);
  ASSERT_EQ(observe(again, [&] { return close(again); }), 3);

  const std::string s = std::to_string(serial);
  // The name has 13 characters and a NUL, hence keylen=14/14. The open's line already has the
  // serial because it is looked up again after the run. The last line keeps the session but has an
  // empty path, since the cursor was removed.
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "op=0 key=0 datalen=0/0 keylen=14/14 session=" + s + " status=0 ext=0 path=C:\\Data\\T.dat",
                         "op=2 key=0 datalen=32/32 keylen=255/8 session=" + s + " status=0 ext=0 path=C:\\Data\\T.dat",
                         "op=1 key=0 datalen=0/0 keylen=0/0 session=" + s + " status=0 ext=0 path=C:\\Data\\T.dat",
                         "op=1 key=0 datalen=0/0 keylen=255/255 session=" + s + " status=3 ext=0 path=",
                     }));
}

// The canary is placed in every buffer that can carry an owner name or a password, so finding it
// anywhere in the dump means buffer text leaked.
TEST_F(RequestObserverTest, NoLineShowsAnOwnerNameOrAPasswordOnlyTheFile) {
  const std::string canary = "CANARY42";
  EngineRequest o =
      request(0, 0, Block{}, textOf(canary), 0, textOf("tvrn://u:pw" + canary + "@localhost/<SYSTEM>?file=C:\\data\\t.dat&pwd=" + canary));
  ASSERT_EQ(observe(o, [&] { return open(o); }), 0);
  // Operation 29 is neither an open nor a file operation, so its path comes from the cursor and
  // its buffers are not read for a name.
  EngineRequest setOwner = request(29, 1, o.positionBlock, textOf(canary), 0, textOf(canary));
  observe(setOwner, [] { return uint16_t(0); });
  // The key buffer is consulted here, but its text is no full path, so it must not turn up in the
  // line.
  EngineRequest query = request(14, -126, Block{}, std::vector<uint8_t>(10, 0xFF), 0, textOf(canary));
  observe(query, [] { return uint16_t(12); });
  std::string dump = trace_.dump(SIZE_MAX);
  ASSERT_EQ(lines().size(), 3u) << dump;
  EXPECT_EQ(dump.find("CANARY"), std::string::npos) << dump;
  // Catches the user part of the location, its password and its pwd parameter alike, as all three
  // contain these letters.
  EXPECT_EQ(dump.find("pw"), std::string::npos) << dump;
  EXPECT_EQ(lines()[0].substr(lines()[0].find("path=")), "path=C:\\data\\t.dat");
  EXPECT_EQ(lines()[1].substr(lines()[1].find("path=")), "path=C:\\data\\t.dat") << "op 29 shows its cursor's file";
}

// None of these files needs to exist, because the name is only resolved and the run does nothing.
// The rename row must show the data buffer's name, not the target in the key, and a relative name
// gives an empty path.
TEST_F(RequestObserverTest, TheFileOfAFileOperationIsTheOneItActsOn) {
  struct Case {
    int32_t key;
    const char* keyName;
    const char* dataName;
    const char* path;
  } cases[] = {
      {-1, "C:\\data\\new.dat", "", "C:\\data\\new.dat"},
      {-128, "C:\\data\\gone.dat", "", "C:\\data\\gone.dat"},
      {-127, "C:\\data\\to.dat", "C:\\data\\from.dat", "C:\\data\\from.dat"},
      {-1, "data\\relative.dat", "", ""},
  };
  for (const Case& c : cases) {
    EngineRequest r = request(14, c.key, Block{}, *c.dataName ? textOf(c.dataName) : std::vector<uint8_t>(), 0,
                              textOf(c.keyName));
    observe(r, [] { return uint16_t(0); });
    // Each observation adds one line, so the last line belongs to the current case.
    EXPECT_EQ(lines().back().substr(lines().back().find("path=") + 5), c.path) << c.key;
  }
}

// The first half runs with the trace off and a one-time create fault, the second with the trace on
// and an unlimited read fault tied to key 0 and a pattern.
TEST_F(RequestObserverTest, AFaultAnswersBeforeTheRequestRunsAndIsTraced) {
  std::string error;
  RequestFaults::Fault create;
  create.operation = 14;
  create.status = 26;
  create.times = 1;
  RequestFaults::Fault read;
  read.operation = 5;
  read.keyNumber = 0;
  read.status = 84;
  read.pathPattern = u"C:\\data\\t*.dat";
  ASSERT_TRUE(faults_.add(create, &error));
  ASSERT_TRUE(faults_.add(read, &error));
  trace_.stop();  // the path is looked up for the pattern alone

  int runs = 0;
  auto run = [&] {
    ++runs;
    return uint16_t(0);
  };
  EngineRequest first = request(14, -1, Block{}, std::vector<uint8_t>(473, 0), 0, textOf("C:\\data\\n.dat"));
  EXPECT_EQ(observe(first, run), 26);
  EXPECT_EQ(runs, 0) << "no work for a faulted request";
  // Same request as before, but the single use is spent, so the run is reached and counted.
  EngineRequest second = request(14, -1, Block{}, std::vector<uint8_t>(473, 0), 0, textOf("C:\\data\\n.dat"));
  EXPECT_EQ(observe(second, run), 0) << "exactly one create answers 26";
  EXPECT_EQ(runs, 1);

  // The upper-case spelling checks that the cursor's path, kept as typed, still matches the
  // lower-case pattern.
  Block block = openedBlock("C:\\DATA\\T.DAT");
  // Started only now, so the two creates leave no lines and the dump holds exactly the two reads.
  trace_.start();
  // Operation 105 matches the fault for 5 because the bias is dropped, while the trace line keeps
  // 105. The key is three letters and a NUL, so keylen is 4/4.
  EngineRequest get = request(105, 0, block, {}, 32, textOf("key"));
  EXPECT_EQ(observe(get, run), 84) << "the cursor's file matches the pattern";
  EXPECT_EQ(runs, 1);
  EngineRequest other = request(5, 1, block, {}, 32, textOf("key"));
  EXPECT_EQ(observe(other, run), 0) << "another key";
  ASSERT_EQ(lines().size(), 2u);
  EXPECT_EQ(lines()[0].rfind("op=105 key=0 datalen=0/0 keylen=4/4 session=", 0), 0u) << lines()[0];
  EXPECT_NE(lines()[0].find(" status=84 "), std::string::npos) << lines()[0];
}

// With the trace stopped and no fault added, the run's status must pass through unchanged and
// nothing may be kept.
TEST_F(RequestObserverTest, WithoutTraceOrFaultsTheRequestJustRuns) {
  trace_.stop();
  EngineRequest r = request(26, 0, Block{}, {}, 15);
  EXPECT_EQ(observe(r, [] { return uint16_t(22); }), 22);
  EXPECT_EQ(trace_.size(), 0u);
}

}  // namespace
}  // namespace vcde::server
