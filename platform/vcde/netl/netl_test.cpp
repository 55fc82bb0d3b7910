// The network layer against real engine processes: sessions, the information
// replies, server requests through nlTransactRequestWithProcessID, notifications
// pushed and polled, the layer's sizes and time-outs, and a second engine by name.
#include "platform/vcde/netl/netl_abi.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/vcde/client/vcif_api.h"
#include "platform/vcde/ctl/engine_file.h"
#include "platform/vcde/netl/testing/server_request.h"
#include "platform/vcde/projector/testing/format_lint.h"
#include "platform/vcde/server/testing/forwarded_blocks.h"
#include "platform/vcde/store/file_spec.h"
#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/vcde/testing/engine_process.h"
#include "platform/vcde/wire/frame.h"
#include "platform/vcde/wire/frame_reader.h"
#include "platform/vcde/zmi/registry_text.h"
#include "platform/vlcoll/vlcoll.h"
#include "platform/win32/testing/temp_root.h"

namespace {

namespace sr = vcde::netl::testing;
namespace wire = vcde::wire;
using Entry = std::array<uint32_t, 3>;

constexpr const char* kG1 = "C:\\data\\g1.dat";
constexpr uint32_t kCapacity = 65536;
constexpr const char* kServersKey = "SOFTWARE\\Velqor Software\\KORDB Stand-in\\Servers";

uint32_t u32At(const std::vector<uint8_t>& b, size_t at) { return wire::getU32(b.data() + at); }

// Stops a process and returns once every thread of it is stopped: the signal reaches a
// thread running on another processor only later, and it may answer a request first.
bool stopProcess(pid_t pid) {
  if (::kill(pid, SIGSTOP) != 0) return false;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  // Polls for up to 30 seconds; a thread that is still running, or whose stat file can no longer
  // be read, costs one more round.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30); std::chrono::steady_clock::now() < until;) {
    bool all = true;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
      std::ifstream stat(task.path() / "stat");
      std::string line;
      std::getline(stat, line);
      // Searched from the end because the command name may itself contain a parenthesis. In "12
      // (vcde) T 1" the last one is at index 8, so the state letter is at index 10.
      size_t close = line.rfind(')');  // the state follows the command name in parentheses
      if (close == std::string::npos || close + 2 >= line.size() || (line[close + 2] != 'T' && line[close + 2] != 't'))
        all = false;
    }
    // A failed directory listing leaves the flag true with no thread looked at, so the error has
    // to be tested too.
    if (!error && all) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The entries the notification routine got, from whichever thread called it.
std::mutex g_mutex;
std::vector<Entry> g_pushed;
uint32_t g_calls = 0;
// Runs on the thread that waits, hence the lock. Entries pile up over all frames of a test while
// g_calls counts the frames, so a test can tell one frame of two entries from two frames of one.
void collect(uint32_t, uint32_t count, const uint8_t* entries) {
  std::lock_guard lock(g_mutex);
  ++g_calls;
  for (uint32_t i = 0; i < count; ++i) {
    g_pushed.push_back({wire::getU32(entries + 12 * i), wire::getU32(entries + 12 * i + 4),
                        wire::getU32(entries + 12 * i + 8)});
  }
}

bool contains(const std::vector<Entry>& entries, Entry e) {
  return std::find(entries.begin(), entries.end(), e) != entries.end();
}

// A raw engine connection, hello said: for what the layer does not let a test do.
class RawLink {
 public:
  explicit RawLink(const std::string& path) : fd_(wire::connectTo(path)), reader_(fd_, wire::kReplyHeaderSize) {
    uint8_t hello[4] = {8, 0, 0, 0};
    std::vector<uint8_t> reply;
    // A failed connect leaves ok_ false without sending on a bad descriptor; a test asks ok()
    // before it relies on the link.
    ok_ = fd_ >= 0 && exchange(wire::FrameKind::kHello, hello, &reply) == 0;
  }
  ~RawLink() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return ok_; }
  // Answers the engine's status, or 0xFFFF when the frame could not be sent or no whole reply
  // came. The reply keeps its 12-byte header, so callers find the payload at offset 12.
  uint16_t exchange(wire::FrameKind kind, std::span<const uint8_t> payload, std::vector<uint8_t>* reply) {
    if (!wire::sendFrame(fd_, wire::makeRequestFrame(kind, payload))) return 0xFFFF;
    if (reader_.next(*reply) != wire::ReceiveResult::kOk) return 0xFFFF;
    return wire::getU16(reply->data() + 8);
  }
  uint32_t open() {
    std::vector<uint8_t> reply;
    EXPECT_EQ(exchange(wire::FrameKind::kNlOpen, wire::NlOpenRequest{0, 0, 0, 1, "LOCAL"}.encode(), &reply), 0);
    // 12 bytes of header and a 4-byte handle make 16; a reply of another size gives 0.
    return reply.size() == 16 ? u32At(reply, 12) : 0;
  }

 private:
  // Must stay ahead of reader_, which is constructed from it: members are initialised in the order
  // of their declaration.
  int fd_;
  wire::FrameReader reader_;
  bool ok_ = false;
};

class NetlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory that C:\data names on the test's drive; the files of the tests are created in
    // it.
    ASSERT_EQ(::mkdir((root_.drive_c() + "/data").c_str(), 0700), 0);
    ASSERT_TRUE(engine_.start());
    ASSERT_EQ(nlInitialize(uint32_t(::getpid())), 0u);
  }
  void TearDown() override {
    // The layer's state belongs to the process and not to the fixture, so without this the
    // sessions and links of one test would still be there in the next. It also runs while the
    // engine is still up, before the members are destroyed.
    nlDeinitialize(uint32_t(::getpid()));
    vcde::ctl::EngineFile::stop();
    ::unsetenv("VCDE_NL_WAIT_MS");
    ::unsetenv("VCDE_NL_TIMEOUT_MS");
    std::lock_guard lock(g_mutex);
    g_pushed.clear();
    g_calls = 0;
  }

  // A file of `count` records of `length` bytes, the u32 id first (key 0).
  void makeFile(const char* path, uint16_t pageSize, uint8_t version, uint32_t count, uint16_t length = 8) {
    // Key positions count from 1: the segment is the first four bytes, where insert() puts the id.
    // The spec stays in store_ because create() takes it in serialised form.
    store().spec = vcde::store::testing::makeSpec(
        length, pageSize, {{vcde::store::testing::keySegment(1, 4, vcde::store::kKeyTypeUnsignedBinary)}});
    store().spec.version = version;
    ASSERT_EQ(vcde::ctl::EngineFile::create(path, store().spec.serialise()), 0);
    // writer_ stays open after this, so a test can go on inserting as a second client beside its
    // layer sessions.
    ASSERT_EQ(writer_.open(path), 0);
    for (uint32_t id = 1; id <= count; ++id) ASSERT_EQ(insert(id, length), 0);
  }
  uint16_t insert(uint32_t id, uint16_t length = 8) {
    // The letter follows the id's parity and the id then overwrites the first four bytes: id 3 at
    // length 8 is 03 00 00 00 followed by four 'A's.
    std::vector<uint8_t> r(length, id % 2 ? 'A' : 'B');
    wire::putU32(r.data(), id);
    return writer_.insert(r);
  }
  struct Store {
    vcde::store::FileSpec spec;
  };
  Store& store() { return store_; }

  uint32_t openSession(const char* server = "LOCAL") {
    uint32_t session = 0;
    EXPECT_EQ(nlOpenSessionByNameWithProcessID(&session, server, 38, 30, 26, uint32_t(::getpid())), 0u);
    return session;
  }
  // One server request through the layer, in a buffer of `capacity` bytes.
  sr::ServerReply transact(uint32_t session, const std::vector<uint8_t>& block, uint32_t* status = nullptr,
                           uint32_t capacity = kCapacity) {
    std::vector<uint8_t> buffer(capacity);
    std::copy(block.begin(), block.end(), buffer.begin());
    // The same buffer serves as request and reply, as the cache calls it. The capacity must be at
    // least the block's size, or the copy above would run past the buffer.
    uint32_t answered = nlTransactRequestWithProcessID(session, buffer.data(), buffer.data(), capacity, 77);
    if (status) *status = answered;
    sr::ServerReply reply;
    // Two statuses are in play: the layer's, returned by the call, and the server request's,
    // carried inside the reply. The reply is read only when the layer's is 0; otherwise the caller
    // gets a default one.
    if (answered == 0) {
      EXPECT_TRUE(sr::readServerReply(buffer, &reply));
    }
    return reply;
  }
  sr::ServerReply request(uint32_t session, uint32_t sub, uint32_t argument, std::vector<uint8_t> extra = {},
                          uint32_t word = 0) {
    uint32_t status = 0;
    sr::ServerReply r = transact(session, sr::buildServerRequest(sub, argument, extra, {}, word), &status);
    // Checks only the layer's status; the engine's answer to the request stays in r.status for the
    // caller to judge.
    EXPECT_EQ(status, 0u);
    return r;
  }
  // Sub-code 6 of the file: {cursor id, file id, g}.
  std::vector<uint8_t> openServerFile(uint32_t session, const char* path = kG1) {
    sr::ServerReply r = request(session, 6, 0, sr::openExtra(0, "", path));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.data.size(), 12u);
    return r.data;
  }
  // The file as served (sub-codes 1 and 2, plain pages) through the format lint.
  vcde::projector::testing::LintReport lintServed(uint32_t session, uint32_t fileId) {
    vcde::projector::testing::LintReport failed;
    sr::ServerReply info = request(session, 1, fileId);
    EXPECT_EQ(info.status, 0);
    // The fault is set before each step that can return early, so the report handed back names the
    // step that failed.
    failed.fault = "no file information";
    if (info.data.size() < 20) return failed;
    // Page 0 comes with the file information, after 20 bytes of other data whose first word is the
    // number of the last page. If that word is 3, the loop fetches pages 1 to 3 and the lint gets
    // four pages.
    std::vector<std::vector<uint8_t>> pages{std::vector<uint8_t>(info.data.begin() + 20, info.data.end())};
    for (uint32_t p = 1; p <= u32At(info.data, 0); ++p) {
      sr::ServerReply page = request(session, 2, fileId, sr::fetchPageExtra(sr::kFlagsPlain), p);
      EXPECT_EQ(page.status, 0);
      failed.fault = "page " + std::to_string(p) + " not fetched";
      if (page.data.size() < 16) return failed;
      // A fetched page follows 16 bytes of its own, which hold the page number, the two ends of
      // its window and the page size.
      pages.emplace_back(page.data.begin() + 16, page.data.end());
    }
    return vcde::projector::testing::LintFile(pages);
  }
  std::vector<Entry> poll(uint32_t session) {
    sr::ServerReply r = request(session, 5, session, sr::wordExtra(1));
    std::vector<Entry> entries;
    EXPECT_EQ(r.status, 0);
    if (r.data.size() < 4) return entries;
    // A u32 count comes first, then 12 bytes an entry: entry 0 starts at offset 4 and entry 1 at
    // 16.
    for (uint32_t i = 0; i < u32At(r.data, 0); ++i) {
      entries.push_back({u32At(r.data, 4 + 12 * i), u32At(r.data, 8 + 12 * i), u32At(r.data, 12 + 12 * i)});
    }
    return entries;
  }
  std::string listing() {
    std::string text;
    EXPECT_EQ(engine_.control({"cache-sessions"}, &text), 0);
    return text;
  }

  // Declared first because the engine is constructed from it; being destroyed in reverse order,
  // the engine goes before its root directory does.
  vqwin::testing::TempRoot root_;
  vcde::testing::EngineProcess engine_{root_};
  vcde::ctl::EngineFile writer_;
  Store store_;
};

TEST_F(NetlTest, SessionHandlesCountFromOneAndBelongToTheirProcess) {
  RawLink link(engine_.socketPath());
  ASSERT_TRUE(link.ok());
  EXPECT_EQ(link.open(), 1u);
  EXPECT_EQ(link.open(), 2u);
  pid_t child = ::fork();
  // The child is another process to the engine, so handle 1 must be unknown to it for a request
  // and for a close alike. It leaves through _exit, so that the fixture's destructors and the test
  // runner's exit work do not run twice.
  if (child == 0) {
    RawLink other(engine_.socketPath());
    std::vector<uint8_t> reply;
    std::vector<uint8_t> block = sr::buildServerRequest(8, 0, sr::versionExtra());
    uint16_t transact =
        other.exchange(wire::FrameKind::kNlTransact, wire::NlTransactRequest{1, 1, kCapacity, block}.encode(), &reply);
    uint16_t close = other.exchange(wire::FrameKind::kNlClose, wire::encodeSessionPayload(1), &reply);
    ::_exit(other.ok() && transact == 2 && close == 2 ? 0 : 1);
  }
  int code = -1;
  ASSERT_EQ(::waitpid(child, &code, 0), child);
  EXPECT_TRUE(WIFEXITED(code) && WEXITSTATUS(code) == 0);
  std::vector<uint8_t> reply;
  // Answers 0 because the child's close was refused and left the session open; only the second
  // close finds it gone.
  EXPECT_EQ(link.exchange(wire::FrameKind::kNlClose, wire::encodeSessionPayload(1), &reply), 0);
  EXPECT_EQ(link.exchange(wire::FrameKind::kNlClose, wire::encodeSessionPayload(1), &reply), 2);
  // A payload shorter than its fixed part answers 2.
  EXPECT_EQ(link.exchange(wire::FrameKind::kNlTransact, std::vector<uint8_t>(10), &reply), 2);
  EXPECT_EQ(link.open(), 3u);  // never reused
}

TEST_F(NetlTest, InformationRepliesAndTheVersionControls) {
  uint32_t session = openSession();
  std::array<uint8_t, 16> reply{};
  ASSERT_EQ(nlGetEngineVersion(session, reply.data(), 8), 0u);
  EXPECT_EQ(std::vector<uint8_t>(reply.begin(), reply.begin() + 8),
            (std::vector<uint8_t>{0x08, 0, 0x0B, 0, 0x1E, 0, 0x33, 0}));
  ASSERT_EQ(engine_.control({"set", "nl-version-length", "6"}), 0);
  // The fill shows where the copy stops. The six bytes end with the 0 at index 5, and index 6,
  // which held 0x33 in the full reply, keeps 0xEE.
  reply.fill(0xEE);
  ASSERT_EQ(nlGetEngineVersion(session, reply.data(), 16), 0u);
  EXPECT_EQ(reply[5], 0);
  EXPECT_EQ(reply[6], 0xEE);  // 6 bytes only

  EXPECT_EQ(request(session, 8, 0, sr::versionExtra()).data, (std::vector<uint8_t>{1, 0, 1, 0}));
  ASSERT_EQ(engine_.control({"set", "cache-version", "0", "1"}), 0);
  EXPECT_EQ(request(session, 8, 0, sr::versionExtra()).data, (std::vector<uint8_t>{0, 0, 1, 0}));

  std::array<uint8_t, 8> context{};
  ASSERT_EQ(nlGetAuthenticationContext(26, 34, 30, "LOCAL", context.data(), 8), 0u);
  EXPECT_EQ(context, (std::array<uint8_t, 8>{8, 0, 0, 0, 0, 0, 0, 0}));
  std::array<uint8_t, 64> info{};
  ASSERT_EQ(nlGetSessionInfo(session, 38, info.data(), uint32_t(info.size())), 0u);
  // The reply has to show the handle the caller knows, whatever handle the engine uses for it.
  EXPECT_EQ(wire::getU32(info.data() + 4), session);
  EXPECT_EQ(wire::getU32(info.data() + 8), uint32_t(engine_.pid()));
  EXPECT_STREQ(reinterpret_cast<const char*>(info.data() + 12), "LOCAL");
  // A handle the layer never gave out is refused from its own table, without a request to the
  // engine.
  EXPECT_EQ(nlGetEngineVersion(session + 100, reply.data(), 8), kNlStatusUnknownSession);
  EXPECT_EQ(nlOpenSessionByName(), 1u);
  EXPECT_EQ(nlTransactRequest(), 1u);
  EXPECT_EQ(nlNormalizePath(), 1u);
  EXPECT_EQ(nlCloseSession(session), 0u);
  EXPECT_EQ(nlCloseSession(session), kNlStatusUnknownSession);
  ASSERT_EQ(engine_.control({"set", "nl-version-length", "8"}), 0);
  ASSERT_EQ(engine_.control({"set", "cache-version", "1", "1"}), 0);
}

TEST_F(NetlTest, AnInsertIsPushedToOneSessionAndPolledByTheOther) {
  makeFile(kG1, 512, 0x70, 10);
  uint32_t a = openSession(), b = openSession();
  uint32_t notify = 0, flag = 0;
  ASSERT_EQ(nlOpenSqlNotifySession(&notify, &notify, &flag, a), 0u);
  EXPECT_EQ(flag, 1u);
  uint32_t fileId = u32At(openServerFile(a), 4);
  EXPECT_EQ(u32At(openServerFile(b), 4), fileId);
  // Taken before the insert, so the later fetch by the other session can be compared with it for
  // contents and window.
  sr::ServerReply before = request(a, 2, fileId, sr::fetchPageExtra(sr::kFlagsPlain), 1);
  ASSERT_EQ(before.status, 0);
  ASSERT_EQ(insert(11), 0);

  std::vector<Entry> pushed;
  // The insert changes data page 1 and page 0, and their entries may come in separate frames, so
  // it waits until both are there, for 20 frames at most. A wait that times out fails the test at
  // once.
  for (int i = 0; i < 20 && !(contains(pushed, {fileId, 1, 0x44}) && contains(pushed, {fileId, 0, 67})); ++i) {
    ASSERT_EQ(nlWaitForVQRespond(a, collect), 0u);
    std::lock_guard lock(g_mutex);
    pushed = g_pushed;
  }
  EXPECT_TRUE(contains(pushed, {fileId, 1, 0x44}));
  EXPECT_TRUE(contains(pushed, {fileId, 0, 67}));
  std::vector<Entry> polled = poll(b);
  // The polling session must get the same entries in the same order as the pushed one. Polling
  // takes them out of the queue, so the next poll is empty.
  EXPECT_EQ(polled, pushed);
  EXPECT_TRUE(poll(b).empty());
  sr::ServerReply after = request(b, 2, fileId, sr::fetchPageExtra(sr::kFlagsPlain), 1);
  EXPECT_EQ(u32At(after.data, 4), u32At(after.data, 8));  // window low = f now
  EXPECT_GT(u32At(after.data, 4), u32At(before.data, 4));
  EXPECT_NE(after.data, before.data);
  EXPECT_EQ(nlCloseSqlNotifySession(a), 0u);
  EXPECT_EQ(nlWaitForVQRespond(a, collect), kNlStatusStreamEnded);
}

// Sessions come and go on one file: each new one gets the changes made after its open,
// also when the file left the engine's table in between.
TEST_F(NetlTest, EachNewSessionGetsTheChangesOfItsFiles) {
  makeFile(kG1, 512, 0x70, 10);
  // With the writer gone, no client holds the file open between rounds, so it can leave the
  // engine's table.
  writer_.close();
  for (int round = 0; round < 20; ++round) {
    uint32_t session = openSession();
    uint32_t notify = 0, flag = 0;
    ASSERT_EQ(nlOpenSqlNotifySession(&notify, &notify, &flag, session), 0u);
    uint32_t fileId = u32At(openServerFile(session), 4);
    {
      vcde::ctl::EngineFile file;
      ASSERT_EQ(file.open(kG1), 0);
      std::vector<uint8_t> record(8);
      ASSERT_EQ(file.first(record), 0);
      // Each round writes a new letter, 'a' to 't' over the 20 rounds, so every update changes the
      // page and has something to announce.
      std::fill(record.begin() + 4, record.end(), uint8_t('a' + round));
      ASSERT_EQ(file.update(record), 0);
      ASSERT_EQ(nlWaitForVQRespond(session, collect), 0u) << "round " << round;
      // The change has already been pushed to this session, and a poll of the same session must
      // still return it: a push does not use up the polled entry.
      EXPECT_TRUE(contains(poll(session), {fileId, 1, 0x44})) << "round " << round;
    }
    // Comes after the inner block has destroyed the file object, so nothing of this client is open
    // when its connection ends.
    vcde::ctl::EngineFile::stop();
    ASSERT_EQ(nlCloseSession(session), 0u);
  }
}

TEST_F(NetlTest, AnOverflowingQueueAndANotifyStreamThatNeverReads) {
  makeFile(kG1, 4096, 0x70, 1);
  uint32_t a = openSession(), b = openSession();
  openServerFile(a);
  openServerFile(b);
  // A's notify stream on a raw connection that never reads (the layer would).
  RawLink stream(engine_.socketPath());
  std::vector<uint8_t> reply;
  // The raw link's session is its own: open one there and watch it.
  uint32_t handle = stream.open();
  ASSERT_EQ(stream.exchange(wire::FrameKind::kNlNotify, wire::encodeSessionPayload(handle), &reply), 0);
  std::vector<uint8_t> block = sr::buildServerRequest(6, 0, sr::openExtra(0, "", kG1));
  std::vector<uint8_t> answer;
  // A second connection opens the file for that session, because the first now carries the notify
  // stream. This works since a session belongs to the process and not to one connection.
  RawLink opener(engine_.socketPath());
  ASSERT_EQ(opener.exchange(wire::FrameKind::kNlTransact, wire::NlTransactRequest{handle, 1, kCapacity, block}.encode(),
                            &answer),
            0);
  ASSERT_NE(listing().find("handle=" + std::to_string(handle) + " "), std::string::npos);
  ASSERT_NE(listing().find("notify=yes"), std::string::npos);
  // Each insert changes the FCR and a data page at least: over 4,096 entries.
  for (uint32_t id = 2; id <= 2050; ++id) ASSERT_EQ(insert(id), 0) << "insert " << id;
  // After the overflow the single entry with file id 0xFFFFFFFF stands in place of all the others,
  // so a client learns that it missed changes but not which.
  EXPECT_EQ(poll(b), (std::vector<Entry>{{0xFFFFFFFF, 0, 0}}));
  EXPECT_EQ(poll(a), (std::vector<Entry>{{0xFFFFFFFF, 0, 0}}));
  // The reader never took its frames: within a second or so its stream is shut.
  std::string text;
  // Looks every 50 ms, up to 100 times, which allows the engine about five seconds.
  for (int i = 0; i < 100 && (text = listing()).find("notify=yes") != std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(text.find("notify=yes"), std::string::npos) << text;
}

TEST_F(NetlTest, WaitsTimeOutThenTheStreamEndsWithTheEngine) {
  ::setenv("VCDE_NL_WAIT_MS", "100", 1);
  uint32_t session = openSession();
  uint32_t notify = 0, flag = 0;
  ASSERT_EQ(nlOpenSqlNotifySession(&notify, &notify, &flag, session), 0u);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(nlWaitForVQRespond(session, collect), kNlStatusWaitTimedOut);
  // The limit is 10 ms under the wait that was set, to leave room for the rounding of timers.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
  makeFile(kG1, 512, 0x70, 1);
  uint32_t fileId = u32At(openServerFile(session), 4);
  // Makes the engine push one chosen entry, so exactly one call of the routine with exactly this
  // entry can be expected. It also proves that the wait that timed out made no call.
  ASSERT_EQ(engine_.control({"cache-push", kG1, "1", "68"}), 0);
  EXPECT_EQ(nlWaitForVQRespond(session, collect), 0u);
  {
    std::lock_guard lock(g_mutex);
    EXPECT_EQ(g_calls, 1u);
    EXPECT_EQ(g_pushed, (std::vector<Entry>{{fileId, 1, 68}}));
  }
  writer_.close();
  ASSERT_EQ(engine_.stop(), 0);
  // The end of the engine has to read as an ended stream and not as one more time-out, or a
  // listener would go on waiting for ever.
  EXPECT_EQ(nlWaitForVQRespond(session, collect), kNlStatusStreamEnded);
}

TEST_F(NetlTest, BlockSizesAreCheckedBeforeAnythingIsSent) {
  uint32_t session = openSession();
  ASSERT_EQ(engine_.control({"cache-log", "on"}), 0);
  std::vector<uint8_t> small(64);
  // One byte below the smallest block of 16.
  wire::putU16(small.data(), 15);
  EXPECT_EQ(nlTransactRequestWithProcessID(session, small.data(), small.data(), 64, 1), kNlStatusBlockSize);
  std::vector<uint8_t> block = sr::buildServerRequest(8, 0, sr::versionExtra());
  // Here the block itself is good but one byte longer than the capacity the call names.
  EXPECT_EQ(nlTransactRequestWithProcessID(session, block.data(), block.data(), uint32_t(block.size() - 1), 1),
            kNlStatusBlockSize);
  std::string log;
  ASSERT_EQ(engine_.control({"cache-log", "dump"}, &log), 0);
  EXPECT_EQ(log, "");  // nothing reached the engine
  // Blocks of rule 4 answer 160 and run nothing.
  std::vector<uint8_t> junk(80, 0);
  wire::putU16(junk.data(), 80);
  wire::putU32(junk.data() + 6, 40);
  EXPECT_EQ(transact(session, junk).status, 160);
  ASSERT_EQ(engine_.control({"cache-log", "dump"}, &log), 0);
  EXPECT_EQ(log, "class=bad status=160\n");
  ASSERT_EQ(engine_.control({"cache-fault", "sub", "8", "97", "1"}), 0);
  // The fault applies to one request: the first gets 97 inside a reply the layer passes on as a
  // success, and the next runs normally.
  EXPECT_EQ(transact(session, block).status, 97);
  EXPECT_EQ(transact(session, block).status, 0);
  ASSERT_EQ(engine_.control({"cache-log", "off"}), 0);
}

// A peer that answers the hello and NL_OPEN, then a transact with a reply longer than
// the capacity it was given.
TEST_F(NetlTest, AReplyLongerThanTheCapacityCopiesNothing) {
  std::string path = root_.path() + "/fake.sock";
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The address was zeroed above, so the path is terminated as long as it is shorter than
  // sun_path.
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  std::thread peer([&] {
    // One accept is enough because the open and the transact come from the same thread and so
    // share one link.
    int fd = ::accept(listener, nullptr, nullptr);
    wire::FrameReader reader(fd, wire::kRequestHeaderSize);
    std::vector<uint8_t> frame;
    while (reader.next(frame) == wire::ReceiveResult::kOk) {
      uint32_t kind = wire::getU32(frame.data() + 8);
      std::vector<uint8_t> payload;
      if (kind == uint32_t(wire::FrameKind::kNlOpen)) payload = wire::encodeSessionPayload(1);
      if (kind == uint32_t(wire::FrameKind::kNlTransact)) {
        // The payload follows a 12-byte frame header, and the capacity is its third word, at
        // offset 8.
        uint32_t capacity = wire::getU32(frame.data() + 12 + 8);
        // The length word agrees with the bytes sent, so only the capacity check can turn the
        // reply down: for a capacity of 200 it says 210 and the payload is 214 bytes.
        payload = wire::encodeSessionPayload(capacity + 10);
        payload.resize(4 + capacity + 10, 0xAB);
      }
      // The hello gets an empty payload with status 0, which is enough for the layer to go on to
      // the open.
      wire::sendFrame(fd, wire::makeReplyFrame(0, payload));
    }
    ::close(fd);
  });
  ASSERT_TRUE(vcde::zmi::writeRegistryText(kServersKey, "Fake", path));
  // The registry has the name as "Fake", so this also checks that server names are matched without
  // regard to case.
  uint32_t session = openSession("FAKE");
  std::vector<uint8_t> buffer(200, 0x11);
  std::vector<uint8_t> block = sr::buildServerRequest(8, 0, sr::versionExtra());
  std::copy(block.begin(), block.end(), buffer.begin());
  std::vector<uint8_t> sent = buffer;
  EXPECT_EQ(nlTransactRequestWithProcessID(session, buffer.data(), buffer.data(), 200, 1), kNlStatusBlockSize);
  EXPECT_EQ(buffer, sent);
  // Has to come before the join: the peer's loop ends only when its connection is shut, and the
  // layer would otherwise keep the link open for this thread.
  nlDeinitialize(uint32_t(::getpid()));
  peer.join();
  ::close(listener);
}

TEST_F(NetlTest, AKilledOrStoppedEngineAnswers3019InTime) {
  ::setenv("VCDE_NL_TIMEOUT_MS", "500", 1);
  uint32_t session = openSession();
  std::vector<uint8_t> block = sr::buildServerRequest(8, 0, sr::versionExtra());
  ASSERT_EQ(transact(session, block).status, 0);
  // Every thread must have stopped first, since one still running could answer the request and the
  // call would then succeed.
  ASSERT_TRUE(stopProcess(engine_.pid()));
  auto start = std::chrono::steady_clock::now();
  uint32_t status = 0;
  transact(session, block, &status);
  // The engine still holds the connection open, so only the 500 ms time-out can end this call. The
  // layer then drops the link, and a late reply cannot be taken for the answer to another request.
  EXPECT_EQ(status, kNlStatusUnreachable);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ::kill(engine_.pid(), SIGCONT);
  engine_.kill();
  transact(session, block, &status);
  // The session is still in the layer's table, so the call gets as far as connecting again and
  // fails there with 3019, not with 2 for an unknown session.
  EXPECT_EQ(status, kNlStatusUnreachable);
  uint32_t again = 0;
  EXPECT_EQ(nlOpenSessionByNameWithProcessID(&again, "LOCAL", 0, 0, 0, 1), kNlStatusUnreachable);
}

TEST_F(NetlTest, ASecondServerNameReachesASecondEngine) {
  // Saved first, because setting up the second root and engine points the environment at them.
  std::string firstRoot = root_.path(), firstSocket = engine_.socketPath();
  vqwin::testing::TempRoot secondRoot;
  vcde::testing::EngineProcess second(secondRoot);
  ASSERT_TRUE(second.start());
  // Back to the first root: its registry maps the name to the second engine.
  ::setenv("KORDB_ROOT", firstRoot.c_str(), 1);
  ::setenv("VCDE_SOCKET", firstSocket.c_str(), 1);
  ASSERT_TRUE(vcde::zmi::writeRegistryText(kServersKey, "Second", second.socketPath()));
  // Both engines number their sessions on their own, so their handles may be equal; the layer's
  // top byte keeps these two apart, and the process ids below show which engine answers each.
  uint32_t near = openSession("LOCAL"), far = openSession("second");
  std::array<uint8_t, 64> info{};
  ASSERT_EQ(nlGetSessionInfo(near, 0, info.data(), uint32_t(info.size())), 0u);
  EXPECT_EQ(wire::getU32(info.data() + 8), uint32_t(engine_.pid()));
  ASSERT_EQ(nlGetSessionInfo(far, 0, info.data(), uint32_t(info.size())), 0u);
  EXPECT_EQ(wire::getU32(info.data() + 8), uint32_t(second.pid()));
  // Closes the links while the second engine, a local of this test, is still running.
  nlDeinitialize(uint32_t(::getpid()));
}

// Eight threads of one process fetch a data page on one session while another client
// inserts: every reply is a whole data page and windows never go backwards; the file
// served at the end passes the lint.
// Eight threads of one session forward gets, each on a server cursor of its own, while
// a libw64vcif.so client updates the same records: every reply is a whole record as the
// store held it (the id asked for, four equal letters of a round).
TEST_F(NetlTest, ThreadsForwardGetsWhileAClientUpdates) {
  makeFile(kG1, 512, 0x70, 10);
  uint32_t session = openSession();
  sr::Identity identity{};
  identity[15] = 1;  // the identity the forwarded blocks carry
  std::vector<uint32_t> cursors;
  for (int t = 0; t < 8; ++t) {
    uint32_t status = 0;
    sr::ServerReply r = transact(session, sr::buildServerRequest(6, 0, sr::openExtra(0, "", kG1), identity, 0), &status);
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.data.size(), 12u);
    cursors.push_back(u32At(r.data, 0));
  }
  std::atomic<bool> done{false};
  std::atomic<int> faults{0}, gets{0};
  std::vector<std::thread> threads;
  // Each thread captures its cursor by value, since the loop variable is gone by the time it runs;
  // the counters, the flag and the session are shared by reference.
  for (uint32_t cursor : cursors) {
    threads.emplace_back([&, cursor] {
      std::vector<uint8_t> buffer(kCapacity);
      // At least 40 gets, and then on until the updates are finished, so the two overlap however
      // fast either side is.
      for (uint32_t i = 0; i < 40 || !done; ++i) {
        // Ids stay within the file's 1 to 10, and the cursor shifts where each thread starts:
        // cursor 3 at i = 9 asks for 1 + 12 % 10 = 3.
        uint32_t id = 1 + (i + cursor) % 10;
        std::vector<uint8_t> block = vcde::server::testing::forwardedGet(cursor, id);
        std::copy(block.begin(), block.end(), buffer.begin());
        if (nlTransactRequestWithProcessID(session, buffer.data(), buffer.data(), kCapacity, 5) != 0 ||
            wire::getU16(buffer.data() + 10) != 0) {
          ++faults;
          return;
        }
        // The record at the request's data offset.
        const uint8_t* r = buffer.data() + 92;
        const uint8_t letter = r[4];
        // An update writes one letter four times, so mixed letters would mean a get saw a
        // half-written record. 'A' and 'B' are what makeFile stored before the first round.
        if (wire::getU32(r) != id || !std::all_of(r + 4, r + 8, [&](uint8_t c) { return c == letter; }) ||
            !(letter == 'A' || letter == 'B' || (letter >= 'a' && letter <= 'z'))) {
          ++faults;
          return;
        }
        ++gets;
      }
    });
  }
  std::vector<uint8_t> record(8);
  // 52 rounds go through 'a' to 'z' twice, each updating all the records in key order.
  for (int round = 0; round < 26 * 2; ++round) {
    ASSERT_EQ(writer_.first(record), 0);
    do {
      std::fill(record.begin() + 4, record.end(), uint8_t('a' + round % 26));
      ASSERT_EQ(writer_.update(record), 0);
    } while (writer_.next(record) == 0);
  }
  // Must be set before the joins, as the threads loop until they see it.
  done = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(faults.load(), 0);
  EXPECT_GE(gets.load(), 8 * 40);
}

// A key of the named sequence CASEFOLD: the engine's gets through libw64vcif.so and a
// search of the pages it renders, compared as the cache compares through libvlcoll.so,
// agree on the order and on what each probe finds.
TEST_F(NetlTest, ACasefoldKeyOrdersAndFindsAlikeThroughTheClientAndThePages) {
  vcde::store::FileSpec spec = vcde::store::testing::makeSpec(
      8, 512,
      {{vcde::store::testing::keySegment(5, 4, vcde::store::kKeyTypeString, vcde::store::kSegmentAlternateSequence)}});
  spec.version = 0x70;
  spec.collatingSequence.assign(vcde::store::FileSpec::kCollatingSequenceBytes, 0);
  spec.collatingSequence[0] = 0xAE;
  const std::string name = "CASEFOLD        ";
  // The 16 characters, padded with spaces, follow the leading byte of the sequence field.
  std::copy(name.begin(), name.end(), spec.collatingSequence.begin() + 1);
  ASSERT_EQ(vcde::ctl::EngineFile::create(kG1, spec.serialise()), 0);
  ASSERT_EQ(writer_.open(kG1), 0);
  // The index in this list is the record's id, and the four characters at position 5 are its key.
  const char* texts[] = {"abc ", "ABD ", "ABB ", "ABCD", "ABC ", "abd "};
  for (uint32_t id = 0; id < 6; ++id) {
    std::vector<uint8_t> r(8);
    wire::putU32(r.data(), id);
    std::memcpy(r.data() + 4, texts[id], 4);
    ASSERT_EQ(writer_.insert(r), 0);
  }

  // Through the client: the walk of key 0, and get equal (5) and greater or equal (9).
  std::vector<uint32_t> walked;
  std::vector<uint8_t> record(8);
  for (uint16_t s = writer_.first(record); s == 0; s = writer_.next(record)) walked.push_back(u32At(record, 0));
  // Case decides only between keys that are otherwise equal: "ABC " (4) comes before "abc " (0)
  // although it was inserted later, so the order is not that of arrival. The space sorts before D,
  // which puts both ahead of "ABCD".
  EXPECT_EQ(walked, (std::vector<uint32_t>{2, 4, 0, 3, 1, 5})) << "ABB ABC abc ABCD ABD abd";
  std::array<uint8_t, 128> position{};
  std::array<uint8_t, 32> client{};
  client[31] = 5;
  std::array<uint8_t, 255> key{};
  std::memcpy(key.data(), kG1, std::strlen(kG1) + 1);
  uint32_t keyLength = uint32_t(std::strlen(kG1) + 1), dataLength = 0;
  ASSERT_EQ(vcdeID(0, position.data(), nullptr, &dataLength, 0, key.data(), &keyLength, 255, 0, client.data()), 0);
  auto get = [&](uint32_t op, const char* probe, uint32_t* id) {
    // The key buffer and both lengths are passed by pointer and may have been changed by the call
    // before, so each get sets them again. The id is read whatever the status and means something
    // only when that is 0.
    key.fill(0);
    std::memcpy(key.data(), probe, 4);
    keyLength = 4;
    dataLength = 8;
    uint16_t status = vcdeID(op, position.data(), record.data(), &dataLength, 8, key.data(), &keyLength, 255, 0,
                             client.data());
    *id = u32At(record, 0);
    return status;
  };

  // Through the pages: the index in key order, searched with the cache's comparison.
  uint32_t session = openSession();
  uint32_t fileId = u32At(openServerFile(session), 4);
  vcde::projector::testing::LintReport report = lintServed(session, fileId);
  ASSERT_TRUE(report.ok()) << report.fault;
  std::vector<std::vector<uint8_t>> rendered;  // the records in the index's order
  // The lint lists the addresses of key 0 in the order of the index, and each one is looked up to
  // get the record's bytes.
  for (uint32_t address : report.indexed[0]) rendered.push_back(report.records.at(address).fixed);
  std::vector<uint32_t> indexed;
  for (const auto& r : rendered) indexed.push_back(u32At(r, 0));
  EXPECT_EQ(indexed, walked);

  std::u16string sequence(u"CASEFOLD        ");
  uintptr_t handle = 0;
  ASSERT_EQ(ISROpen2(sequence.c_str(), 0, &handle), 0);
  auto compare = [&](const std::vector<uint8_t>& r, const char* probe) {
    // The record's key is the left side, so a result below 0 means the record sorts before the
    // probe.
    return ISRstrcmpEx(r.data() + 4, 4, reinterpret_cast<const uint8_t*>(probe), 4, handle, 0);
  };
  for (const char* probe : {"abc ", "aBc ", "ABC ", "ABCD", "abd ", "abe ", "AAAA"}) {
    // The first record not below the probe, which in a sorted list is what a get greater or equal
    // has to return. "AAAA" sorts before all the keys and finds the first, id 2; "abe " sorts
    // after them all and finds none.
    auto at = std::find_if(rendered.begin(), rendered.end(), [&](const auto& r) { return compare(r, probe) >= 0; });
    uint32_t id = 0;
    uint16_t equal = get(5, probe, &id);
    if (at != rendered.end() && compare(*at, probe) == 0) {
      EXPECT_EQ(equal, 0) << probe;
      EXPECT_EQ(id, u32At(*at, 0)) << probe;
    } else {
      // "aBc " differs from the stored "abc " and "ABC " in case alone, and that is enough for a
      // get equal to answer 4.
      EXPECT_EQ(equal, 4) << probe << ": equal means identical";
    }
    uint16_t atLeast = get(9, probe, &id);
    if (at == rendered.end()) {
      EXPECT_EQ(atLeast, 9) << probe;
    } else {
      EXPECT_EQ(atLeast, 0) << probe;
      EXPECT_EQ(id, u32At(*at, 0)) << probe;
    }
  }
  EXPECT_EQ(ISRClose(handle), 0);
  vcdeID(1, position.data(), nullptr, &dataLength, 0, key.data(), &keyLength, 255, 0, client.data());
}

TEST_F(NetlTest, ThreadsFetchWhileAnotherClientInserts) {
  makeFile(kG1, 512, 0x70, 10);
  uint32_t session = openSession();
  uint32_t fileId = u32At(openServerFile(session), 4);
  std::atomic<bool> done{false};
  std::atomic<int> faults{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      // The window last seen by this thread. Each thread keeps its own, because replies to
      // different threads may finish in any order and only those of one thread follow each other.
      uint32_t low = 0, high = 0;
      for (int i = 0; i < 40 || !done; ++i) {
        std::vector<uint8_t> buffer(kCapacity);
        std::vector<uint8_t> block = sr::buildServerRequest(2, fileId, sr::fetchPageExtra(sr::kFlagsPlain), {}, 1);
        std::copy(block.begin(), block.end(), buffer.begin());
        sr::ServerReply r;
        if (nlTransactRequestWithProcessID(session, buffer.data(), buffer.data(), kCapacity, 5) != 0 ||
            !sr::readServerReply(buffer, &r) || r.status != 0 || r.data.size() != 16 + 512 || u32At(r.data, 0) != 1 ||
            u32At(r.data, 12) != 512 || u32At(r.data, 4) < low ||
            u32At(r.data, 8) < high || u32At(r.data, 4) > u32At(r.data, 8)) {
          ++faults;
          return;
        }
        low = u32At(r.data, 4);
        high = u32At(r.data, 8);
      }
    });
  }
  // 30 more records on top of the first 10, which is why the lint must count 40.
  for (uint32_t id = 11; id <= 40; ++id) ASSERT_EQ(insert(id), 0);
  done = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(faults.load(), 0);
  // Run after the joins, on a file that no longer changes, so the pages fetched one by one belong
  // to the same state.
  vcde::projector::testing::LintReport report = lintServed(session, fileId);
  EXPECT_TRUE(report.ok()) << report.fault;
  EXPECT_EQ(report.records.size(), 40u);
}

}  // namespace
