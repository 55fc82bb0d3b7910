// Continuous operation end to end: a vcde process driven through vcdectl and the
// client interface, as the backup handler and operators drive it. The data file's
// bytes on disk are compared by SHA-256. Also two clients on two connections writing
// one record, in and out of continuous operation: the second writer's stale write is
// refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/vcde/client/vcif_api.h"
#include "platform/vcde/ctl/test_records.h"
#include "platform/vcde/testing/engine_process.h"
#include "platform/vcde/wire/frame.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/host_files.h"
#include "platform/win32/testing/temp_root.h"

namespace {

using vcde::ctl::makeRecord;

// The --reclen of co.dat, the records expectedRead builds and the buffer a Client reads into all
// take this length and must agree.
constexpr uint16_t kRecordLength = 40;
const std::string kFile = "C:\\data\\co.dat";

std::string vcdectl() { return vqwin::testing::program_folder() + "/vcdectl"; }

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

class ContinuousOperationProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir((root_.drive_c() + "/data").c_str(), 0700), 0);
    ASSERT_TRUE(engine_.start()) << engine_.log();
    host_ = root_.drive_c() + "/data/co.dat";
  }

  // Runs vcdectl; its standard output lands in out_.
  int run(const std::vector<std::string>& args) {
    std::string outFile = root_.path() + "/vcdectl.out";
    vqwin::testing::HostChild child(vcdectl(), args, outFile, root_.path() + "/vcdectl.err");
    int code = child.wait();
    out_ = vqwin::testing::read_file(outFile);
    return code;
  }
  // `vcdectl raw 42 <key>` with the list text and 9 bytes of room per file.
  int coRequest(int key, const std::vector<std::string>& paths) {
    // For C:\data\co.dat the quoted text has 16 characters, so --datalen is 16 + 9 = 25.
    std::string text;
    for (const std::string& p : paths) text += (text.empty() ? "" : ",") + quoted(p);
    return run({"raw", "42", std::to_string(key), "--text", text, "--datalen",
                std::to_string(text.size() + 9 * paths.size())});
  }
  // The text of a raw reply's data.
  std::string replyText() const {
    // The hex digits run from behind "data=" up to the closing newline, which the - 6 leaves out.
    // In "status=12 data=4142" and a newline, at is 10 and the size 20, so 4 characters are taken
    // from position 15.
    size_t at = out_.find("data=");
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(vcde::ctl::fromHex(out_.substr(at + 5, out_.size() - at - 6), &bytes)) << out_;
    return std::string(bytes.begin(), bytes.end());
  }
  std::string fileDigest() const { return digestOf(vqwin::testing::read_file(host_)); }
  static std::string digestOf(const std::string& bytes) {
    return vcde::ctl::digestOfRecords({std::vector<uint8_t>(bytes.begin(), bytes.end())});
  }
  // What `vcdectl read` prints for a file holding seed1 records made from seed 1 and then seed2
  // records made from seed 2; both arguments are counts. expectedRead(10, 50) begins with
  // "records=60 sha256=".
  static std::string expectedRead(uint32_t seed1, uint32_t seed2) {
    std::vector<std::vector<uint8_t>> records;
    for (uint32_t i = 0; i < seed1; ++i) records.push_back(makeRecord(1, i, kRecordLength));
    for (uint32_t i = 0; i < seed2; ++i) records.push_back(makeRecord(2, i, kRecordLength));
    return "records=" + std::to_string(seed1 + seed2) + " sha256=" + vcde::ctl::digestOfRecords(records) + "\n";
  }
  bool deltaExists() const { return std::filesystem::exists(host_ + ".vcdelta"); }
  void createWithTen() {
    ASSERT_EQ(run({"create", kFile, "--reclen", std::to_string(kRecordLength), "--keylen", "16"}), 0) << out_;
    ASSERT_EQ(run({"insert", kFile, "10", "--seed", "1"}), 0) << out_;
  }

  // Declared before engine_, which is built from it, and so destroyed after it.
  vqwin::testing::TempRoot root_;
  vcde::testing::EngineProcess engine_{root_};
  std::string host_;
  std::string out_;
};

// A client of its own: its own identity, position block and (the client library opens
// one per thread) connection, on a thread that runs each call given to it.
class Client {
 public:
  // The thread is already running when identity_[31] is set. That is in order because loop()
  // itself looks only at job_ and stop_; identity_ is first read in a job, handed over after the
  // constructor has returned.
  explicit Client(uint8_t id) : thread_([this] { loop(); }) { identity_[31] = id; }
  ~Client() {
    {
      // stop_ changes under the mutex, so the thread cannot miss it between testing its condition
      // and going to sleep. The inner scope drops the lock before join(), since loop() needs the
      // mutex to wake and return.
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  uint16_t open(const std::string& path) {
    std::vector<uint8_t> name(path.begin(), path.end());
    name.push_back(0);
    return request(0, {}, name);
  }
  // Leaves position_ on the first record. update() and remove() pass the same position block, so a
  // first() has to come before them.
  uint16_t first(std::vector<uint8_t>* record) { return request(12, {}, {}, record); }
  uint16_t update(const std::vector<uint8_t>& record) { return request(3, record, {}); }
  uint16_t remove() { return request(4, {}, {}); }
  uint16_t close() { return request(1, {}, {}); }

 private:
  // data and key are copies that the call can write into. The job captures them and status by
  // reference, which works because run() returns only after the job has ended.
  uint16_t request(uint32_t op, std::vector<uint8_t> data, std::vector<uint8_t> key,
                   std::vector<uint8_t>* out = nullptr) {
    uint16_t status = 0;
    run([&] {
      // A read needs room for one record before dataLength is taken from data.size() below: 40 for
      // first(), 0 for remove() or close().
      if (out) data.assign(kRecordLength, 0);
      key.resize(255);
      uint32_t dataLength = uint32_t(data.size()), keyLength = 255;
      status = vcdeID(op, position_.data(), data.data(), &dataLength, uint32_t(data.size()), key.data(), &keyLength,
                      255, 0, identity_.data());
      if (out) *out = data;
    });
    return status;
  }
  // Hands one job to the thread and sleeps until loop() empties job_. One condition variable
  // serves both directions, so each side tests its own condition on waking. It takes one caller at
  // a time: a second would overwrite a job still waiting.
  void run(std::function<void()> job) {
    std::unique_lock lock(mutex_);
    job_ = std::move(job);
    wake_.notify_all();
    wake_.wait(lock, [this] { return !job_; });
  }
  // The mutex stays held while a job runs, so run() cannot see job_ empty before the work and its
  // results are complete.
  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || job_; });
      if (!job_) return;
      job_();
      job_ = nullptr;
      wake_.notify_all();
    }
  }

  std::array<uint8_t, 128> position_{};
  std::array<uint8_t, 32> identity_{};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::function<void()> job_;  // guarded by mutex_
  bool stop_ = false;          // guarded by mutex_
  // Declared last, so that the mutex, the condition variable, job_ and stop_ exist before the
  // thread starts using them.
  std::thread thread_;
};

// The record with its key (the first 16 bytes) kept and the rest filled with `fill`.
std::vector<uint8_t> rewritten(std::vector<uint8_t> record, uint8_t fill) {
  std::fill(record.begin() + 16, record.end(), fill);
  return record;
}

TEST_F(ContinuousOperationProcessTest, AStaleWriteOfASecondClientAnswers80AndKeepsTheFirstWritersBytes) {
  createWithTen();
  for (bool inContinuousOperation : {false, true}) {
    if (inContinuousOperation) {
      ASSERT_EQ(coRequest(4, {kFile}), 0) << out_;
    }
    // New clients for each round, so that the open itself happens in the state under test. Both
    // close before the file is taken out.
    Client a(1), b(2);
    ASSERT_EQ(a.open(kFile), 0);
    ASSERT_EQ(b.open(kFile), 0);
    std::vector<uint8_t> seenByA, seenByB;
    for (bool byDelete : {false, true}) {
      ASSERT_EQ(a.first(&seenByA), 0);
      ASSERT_EQ(b.first(&seenByB), 0);
      // This changes the record after b has read it, so b's copy is out of date whether b then
      // updates or deletes.
      ASSERT_EQ(a.update(rewritten(seenByA, 'A')), 0);
      EXPECT_EQ(byDelete ? b.remove() : b.update(rewritten(seenByB, 'B')), 80) << inContinuousOperation;
      std::vector<uint8_t> now;
      ASSERT_EQ(a.first(&now), 0);
      EXPECT_EQ(now, rewritten(seenByA, 'A')) << "A's bytes stay";
      ASSERT_EQ(run({"read", kFile}), 0);
      EXPECT_EQ(out_.substr(0, 11), "records=10 ");
      // The accepted write fills with 'b', not the refused 'B', so the check at the end can tell
      // the two apart.
      ASSERT_EQ(b.first(&seenByB), 0);
      EXPECT_EQ(b.update(rewritten(seenByB, 'b')), 0) << "a fresh read clears it";
    }
    EXPECT_EQ(a.close(), 0);
    EXPECT_EQ(b.close(), 0);
    if (inContinuousOperation) {
      ASSERT_EQ(coRequest(6, {kFile}), 0) << out_;
    }
  }
  Client c(3);
  ASSERT_EQ(c.open(kFile), 0);
  std::vector<uint8_t> record;
  ASSERT_EQ(c.first(&record), 0);
  // record is compared with a rewritten copy of itself, so this checks bytes 16 to 39 and not the
  // key.
  EXPECT_EQ(record, rewritten(record, 'b')) << "the last fresh write, rolled in";
}

TEST_F(ContinuousOperationProcessTest, InsertsInContinuousOperationLeaveTheDataFileAloneUntilTheEnd) {
  createWithTen();
  const std::string before = fileDigest();
  ASSERT_EQ(coRequest(4, {kFile}), 0) << out_;
  EXPECT_TRUE(deltaExists());
  ASSERT_EQ(run({"insert", kFile, "100", "--seed", "2"}), 0) << out_;
  EXPECT_EQ(fileDigest(), before) << "the data file's bytes on disk are unchanged";
  ASSERT_EQ(run({"read", kFile}), 0);
  EXPECT_EQ(out_, expectedRead(10, 100));
  ASSERT_EQ(run({"co-list"}), 0);
  EXPECT_EQ(out_, "C:\\data\\co.dat\t" + host_ + ".vcdelta\n");

  ASSERT_EQ(coRequest(6, {kFile}), 0) << out_;
  EXPECT_NE(fileDigest(), before);
  EXPECT_FALSE(deltaExists());
  ASSERT_EQ(run({"co-list"}), 0);
  EXPECT_EQ(out_, "");
  // A new engine process has nothing in memory, so the read that follows shows that the rolled-in
  // records are on disk.
  ASSERT_EQ(engine_.stop(), 0);
  ASSERT_TRUE(engine_.start());
  ASSERT_EQ(run({"read", kFile}), 0);
  EXPECT_EQ(out_, expectedRead(10, 100));
}

// The handler's post-crash roll-in as it sees the engine: open, poll the extended
// status until the busy flag (0x08) goes, close.
TEST_F(ContinuousOperationProcessTest, AKilledEngineRollsTheDeltaInAtTheFirstOpenAndLosesNothing) {
  createWithTen();
  ASSERT_EQ(coRequest(4, {kFile}), 0) << out_;
  ASSERT_EQ(run({"insert", kFile, "50", "--seed", "2"}), 0) << out_;
  const std::string before = fileDigest();
  engine_.kill();
  ASSERT_TRUE(deltaExists());
  ASSERT_TRUE(engine_.start());
  // The delay must be in force before the first open, because that open starts the roll-in;
  // starting the engine does not.
  ASSERT_EQ(run({"set", "rollin-delay-ms", "4000"}), 0) << out_;

  std::array<uint8_t, 128> pos{};
  std::array<uint8_t, 255> key{};
  // key is zero-filled, so the NUL already stands behind the copied path. keyLength counts it: 14
  // + 1 = 15.
  std::memcpy(key.data(), kFile.data(), kFile.size());
  uint32_t keyLength = uint32_t(kFile.size() + 1), dataLength = 0;
  std::array<uint8_t, 32> client{};
  client[31] = 7;
  auto opened = std::chrono::steady_clock::now();
  ASSERT_EQ(vcdeID(0, pos.data(), nullptr, &dataLength, 0, key.data(), &keyLength, 255, 0, client.data()), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - opened, std::chrono::milliseconds(4000)) << "the open returns at once";
  auto flags = [&] {
    uint8_t status[20] = {'E', 'x', 'S', 't', 4};
    uint32_t length = 20, noKey = 0;
    EXPECT_EQ(vcdeID(65, pos.data(), status, &length, 20, nullptr, &noKey, 0, 0, client.data()), 0);
    return vcde::wire::getU32(status + 16);
  };
  EXPECT_EQ(flags(), 0x08u) << "rolling in";
  EXPECT_EQ(fileDigest(), before);
  // At most 300 sleeps of 50 ms, 15 seconds, against a delay of 4. If the flag stays set, the
  // check after the loop fails instead of the test hanging.
  int polls = 0;
  while (flags() == 0x08u && polls++ < 300) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(flags(), 0u);
  EXPECT_GE(std::chrono::steady_clock::now() - opened, std::chrono::milliseconds(4000));
  EXPECT_FALSE(deltaExists());
  EXPECT_NE(fileDigest(), before);
  uint32_t noData = 0;
  EXPECT_EQ(vcdeID(1, pos.data(), nullptr, &noData, 0, nullptr, &noData, 0, 0, client.data()), 0);
  ASSERT_EQ(run({"read", kFile}), 0);
  EXPECT_EQ(out_, expectedRead(10, 50)) << "no record written before the kill is lost";
}

TEST_F(ContinuousOperationProcessTest, StartGoingOnThroughVcdectlWithEveryKindOfFailure) {
  createWithTen();
  const std::string kIn = "C:\\data\\in.dat", kLocked = "C:\\data\\locked.dat";
  for (const std::string& f : {kIn, kLocked}) ASSERT_EQ(run({"create", f, "--reclen", "40", "--keylen", "16"}), 0);
  // in.dat goes in beforehand so that its entry is refused with 88. The start fault on locked.dat
  // has no count, so it lasts until "fault clear".
  ASSERT_EQ(coRequest(4, {kIn}), 0) << out_;
  ASSERT_EQ(run({"fault", "start", kLocked, "85"}), 0) << out_;

  // vcdectl exits with 1 when the engine answers a status other than 0. That status is the first
  // failure's, 12, and the reply leaves out co.dat, which went in.
  EXPECT_EQ(coRequest(4, {kFile, "C:\\data\\missing.dat", kIn, kLocked}), 1);
  EXPECT_EQ(out_.substr(0, 10), "status=12 ");
  EXPECT_EQ(replyText(), quoted("C:\\data\\missing.dat") + "12," + quoted(kIn) + "88," + quoted(kLocked) + "85");
  ASSERT_EQ(run({"co-list"}), 0);
  // co.dat is listed first although in.dat went in earlier, so the list is not in the order of
  // starting.
  EXPECT_EQ(out_, "C:\\data\\co.dat\t" + host_ + ".vcdelta\n" + "C:\\data\\in.dat\t" + root_.drive_c() +
                      "/data/in.dat.vcdelta\n");

  ASSERT_EQ(run({"fault", "clear"}), 0);
  ASSERT_EQ(run({"set", "co-support", "off"}), 0);
  EXPECT_EQ(coRequest(6, {kFile, kIn}), 1);
  EXPECT_EQ(out_.substr(0, 10), "status=41 ");
  const std::string sent = quoted(kFile) + "," + quoted(kIn);
  EXPECT_EQ(replyText().substr(0, sent.size()), sent) << "the list stays: all stayed in";
  ASSERT_EQ(run({"set", "co-support", "on"}), 0);

  // The quoted name has 20 characters and one file needs 5 + 1 bytes more, so 25 is one byte
  // short.
  std::string text = quoted(kLocked);
  EXPECT_EQ(run({"raw", "42", "4", "--text", text, "--datalen", std::to_string(text.size() + 5)}), 1);
  EXPECT_EQ(out_.substr(0, 10), "status=22 ");
  ASSERT_EQ(run({"fault", "co-request-status", "101", "1"}), 0);
  EXPECT_EQ(coRequest(4, {kLocked}), 1);
  EXPECT_EQ(out_.substr(0, 11), "status=101 ");
  EXPECT_FALSE(std::filesystem::exists(root_.drive_c() + "/data/locked.dat.vcdelta")) << "neither touched it";
  EXPECT_EQ(run({"raw", "42", "5"}), 1) << "no room for the reply about the two files in";
  EXPECT_EQ(out_.substr(0, 10), "status=22 ");
  ASSERT_EQ(run({"raw", "42", "5", "--datalen", "64"}), 0) << out_;
  EXPECT_FALSE(deltaExists());
}

TEST_F(ContinuousOperationProcessTest, TheEnvironmentSwitchesSupportOffAndSetsTheRollInDelay) {
  createWithTen();
  ASSERT_EQ(engine_.stop(), 0);
  ::setenv("VCDE_CO_SUPPORT", "0", 1);
  // The result is asserted after the variable is unset again, so that a failed start does not
  // leave it behind for engines started by later tests.
  bool started = engine_.start();
  ::unsetenv("VCDE_CO_SUPPORT");
  ASSERT_TRUE(started);
  EXPECT_EQ(coRequest(4, {kFile}), 1);
  EXPECT_EQ(out_.substr(0, 10), "status=41 ");
  EXPECT_FALSE(deltaExists());
  ASSERT_EQ(run({"set", "co-support", "on"}), 0);
  ASSERT_EQ(coRequest(4, {kFile}), 0) << out_;
  engine_.kill();

  ::setenv("VCDE_ROLLIN_DELAY_MS", "60000", 1);
  started = engine_.start();
  ::unsetenv("VCDE_ROLLIN_DELAY_MS");
  ASSERT_TRUE(started);
  ASSERT_EQ(run({"co-list"}), 0);
  EXPECT_EQ(out_, "") << "a leftover delta waits for the first open";
  ASSERT_EQ(run({"hold", kFile}), 0) << "the open returns at once and the close does not wait";
  ASSERT_EQ(run({"co-list"}), 0);
  EXPECT_EQ(out_, "C:\\data\\co.dat\t" + host_ + ".vcdelta\n") << "still rolling in, for a minute";
  EXPECT_TRUE(deltaExists());
  EXPECT_EQ(engine_.stop(), 0) << "a stop does not wait for the delay";
  EXPECT_TRUE(deltaExists()) << "and leaves the delta as it is";
}

}  // namespace
