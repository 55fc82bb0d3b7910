// vcdectl as operators and tests run it: starting and stopping engines (one per root,
// also when many starts race), what a start reports, the record and continuous-operation
// commands, holding a file, fault forwarding, the usage of vcdectl and vcde, and the
// install layout.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/vcde/ctl/engine_file.h"
#include "platform/vcde/ctl/test_records.h"
#include "platform/vcde/hook/hook_module_loader.h"
#include "platform/vcde/testing/engine_process.h"
#include "platform/vcde/zmi/zmi_api.h"
#include "platform/win32/registry.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/host_files.h"
#include "platform/win32/path_map.h"
#include "platform/win32/testing/temp_root.h"
#include "platform/win32/utf.h"

namespace {

// The programs under test are taken from the folder of the test program itself, not from the
// search path.
std::string vcdectl() { return vqwin::testing::program_folder() + "/vcdectl"; }
std::string vcde() { return vqwin::testing::program_folder() + "/vcde"; }

// Gives each test its own root with an empty C:\data. No engine runs until a test calls
// engine_.start() or runs "vcdectl start"; tests that need neither work without one.
class VcdectlTest : public ::testing::Test {
 protected:
  // Tests create their files in this folder; C:\nowhere is left out on purpose where a missing
  // directory is wanted.
  void SetUp() override { ASSERT_EQ(::mkdir((root_.drive_c() + "/data").c_str(), 0700), 0); }

  // Runs `program` (vcdectl by default); its exit code, with its standard output in
  // `out_` and its standard error in `err_`.
  int run(const std::vector<std::string>& args, const std::string& program = vcdectl()) {
    std::string out = root_.path() + "/vcdectl.out", err = root_.path() + "/vcdectl.err";
    vqwin::testing::HostChild child(program, args, out, err);
    // The files are read only after the child has ended, so its output is complete. Each run
    // replaces out_ and err_, so a test must look at them before its next run.
    int code = child.wait();
    out_ = vqwin::testing::read_file(out);
    err_ = vqwin::testing::read_file(err);
    return code;
  }

  // Declared before engine_, which is built from it: members are constructed in this order and
  // destroyed in reverse, so the root outlives the engine object.
  vqwin::testing::TempRoot root_;
  vcde::testing::EngineProcess engine_{root_};  // also gives the test its own socket
  std::string out_;
  std::string err_;
};

// The engines that `vcdectl start` leaves behind become children of the test process
// while this lives (it is their subreaper), so a test sees exactly when one has ended
// and how many run; whatever still runs at the end is killed and reaped.
class AdoptedEngines {
 public:
  // Must be in force before the first start: an orphan goes to its nearest subreaper at the moment
  // its parent exits, and later calls do not move it.
  AdoptedEngines() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
  ~AdoptedEngines() {
    // Asks for ended engines too, so that zombies are reaped along with those still running.
    for (pid_t pid : children(true)) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  }
  AdoptedEngines(const AdoptedEngines&) = delete;
  AdoptedEngines& operator=(const AdoptedEngines&) = delete;

  // The vcde processes among the children that still run.
  std::vector<pid_t> running() const { return children(false); }
  // Whether engine `pid` has ended (and reaps it then), without waiting.
  static bool ended(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == pid; }

 private:
  // Finds the children through /proc, because the test did not start these processes itself and
  // holds no handle on them. With withEnded false, zombies are left out.
  static std::vector<pid_t> children(bool withEnded) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      std::string name = entry.path().filename();
      // Only entries made of digits alone are processes; /proc also holds names such as "meminfo".
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string stat = vqwin::testing::read_file(entry.path().string() + "/stat");
      // The stat line reads like "123 (vcde) S 45 ...". A process name may itself contain a
      // parenthesis, so the last closing one marks its end.
      size_t close = stat.rfind(')');
      if (close == std::string::npos || stat.substr(stat.find('(') + 1, close - stat.find('(') - 1) != "vcde") continue;
      char state = 0;
      int parent = 0;
      // The fields after the name are the state and the parent's pid: " S 45" gives S and 45.
      // Engines of other test processes on the machine have another parent and are skipped.
      if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2 || parent != ::getpid()) continue;
      // State Z is a process that has ended but has not been waited for, so it does not count as
      // running.
      if (withEnded || state != 'Z') found.push_back(std::stoi(name));
    }
    return found;
  }
};

// The pid in vcdectl's answer "<word> pid=N" ("started", "already serving",
// "stopped"), -1 when the answer has another form.
pid_t answeredPid(const std::string& out, const std::string& word) {
  const std::string head = word + " pid=";
  // The whole answer must have the form: for "started pid=4321\n" the head takes 12 characters and
  // the digits between it and the line end are 4321. A match of the head also means that `out` is
  // not empty when back() is called.
  if (out.rfind(head, 0) != 0 || out.back() != '\n') return -1;
  std::string digits = out.substr(head.size(), out.size() - head.size() - 1);
  // Tested for digits before stoi, which would throw on an empty text and stop quietly at the
  // first other character.
  return !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos ? std::stoi(digits) : -1;
}

TEST_F(VcdectlTest, StartAndShutdownAnEngine) {
  AdoptedEngines engines;
  // run returns when vcdectl has exited, so the engine must outlive the command that started it
  // for the checks below to hold.
  ASSERT_EQ(run({"start"}), 0) << out_ << err_;
  pid_t pid = answeredPid(out_, "started");
  ASSERT_GT(pid, 0) << out_;
  EXPECT_EQ(err_, "") << "nothing to report of a plain start";
  pid_t answering = 0;
  // Asks the socket itself, so the printed pid is compared with the process that really answers
  // and not only with another line of vcdectl.
  EXPECT_TRUE(vcde::testing::EngineProcess::answers(engine_.socketPath(), &answering));
  EXPECT_EQ(answering, pid);
  EXPECT_EQ(run({"start"}), 0) << "one engine per root, and it serves";
  EXPECT_EQ(answeredPid(out_, "already serving"), pid) << out_;
  EXPECT_EQ(engines.running(), std::vector<pid_t>{pid}) << "nothing more started";
  // Stops the engine through the tool; the checks after it are made at once, without a wait, since
  // shutdown promises that the process is gone.
  ASSERT_EQ(run({"shutdown"}), 0) << err_;
  EXPECT_EQ(answeredPid(out_, "stopped"), pid) << out_;
  EXPECT_TRUE(AdoptedEngines::ended(pid)) << "the process has ended when shutdown returns";
  EXPECT_FALSE(vqwin::testing::host_exists(engine_.socketPath()));
  EXPECT_EQ(run({"shutdown"}), 1) << "no engine any more";
}

TEST_F(VcdectlTest, TwelveStartsAtOnceLeaveOneEngineThatEveryOneNames) {
  AdoptedEngines engines;
  constexpr int kStarts = 12;
  // All twelve are launched before the first wait, so that they overlap and compete for the root.
  std::vector<std::unique_ptr<vqwin::testing::HostChild>> starts;
  for (int i = 0; i < kStarts; ++i) {
    // Each start writes to files of its own. The shared pair that run() uses would mix the
    // answers.
    std::string base = root_.path() + "/start" + std::to_string(i);
    starts.push_back(std::make_unique<vqwin::testing::HostChild>(vcdectl(), std::vector<std::string>{"start"},
                                                                 base + ".out", base + ".err"));
  }
  int started = 0;
  pid_t serving = -1;
  for (int i = 0; i < kStarts; ++i) {
    SCOPED_TRACE("start " + std::to_string(i));
    std::string base = root_.path() + "/start" + std::to_string(i);
    EXPECT_EQ(starts[i]->wait(), 0) << vqwin::testing::read_file(base + ".err");
    std::string out = vqwin::testing::read_file(base + ".out");
    // Two answers are right: "started" from the one that won and "already serving" from the
    // others. Which start wins is left open.
    pid_t pid = answeredPid(out, "started");
    if (pid > 0) {
      ++started;
    } else {
      pid = answeredPid(out, "already serving");
    }
    ASSERT_GT(pid, 0) << out;
    // The first pid read becomes the measure for all others, whichever start it came from.
    if (serving < 0) serving = pid;
    EXPECT_EQ(pid, serving) << "every start names the one engine";
  }
  EXPECT_EQ(started, 1);
  EXPECT_EQ(engines.running(), std::vector<pid_t>{serving}) << "exactly one engine on the root";
  pid_t answering = 0;
  EXPECT_TRUE(vcde::testing::EngineProcess::answers(engine_.socketPath(), &answering));
  EXPECT_EQ(answering, serving);

  ASSERT_EQ(run({"shutdown"}), 0) << err_;
  EXPECT_EQ(answeredPid(out_, "stopped"), serving) << out_;
  EXPECT_TRUE(AdoptedEngines::ended(serving));
  EXPECT_EQ(engines.running(), std::vector<pid_t>{}) << "no engine process left";
}

// An engine whose exit is held up after its socket is gone (its standard error is a full
// FIFO, so its last line blocks): shutdown must not say "stopped" while the process
// runs, but say, after its bounded wait, that the stop has not finished.
TEST_F(VcdectlTest, AShutdownThatDoesNotFinishInTimeSaysSoAndFails) {
  const std::string fifo = root_.path() + "/engine-stderr";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening the read end without blocking succeeds although there is no writer yet. It must be
  // open before the engine writes, and it stays open so that those writes block on a full FIFO
  // instead of failing for want of a reader.
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const std::string program = vcde();
  // The child points its standard error at the FIFO and then becomes the engine, so the pid of the
  // child is the pid of the engine. 126 and 127 tell a failed redirection from a failed exec.
  vqwin::testing::HostChild engine([&] {
    int err = ::open(fifo.c_str(), O_WRONLY);
    if (err < 0 || ::dup2(err, 2) < 0) return 126;
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    return 127;
  });
  const pid_t pid = engine.pid();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  pid_t answering = 0;
  // Waits for this very engine to answer before the FIFO is filled; filling it earlier could block
  // the engine while it is still starting.
  while (!(vcde::testing::EngineProcess::answers(engine_.socketPath(), &answering) && answering == pid) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(answering, pid);
  // Filled through a descriptor of its own, so the engine's stays blocking.
  int filler = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(filler, 0);
  const std::string block(4096, 'x');
  // Goes on until the FIFO takes no more. The descriptor does not block, so a full FIFO ends the
  // loop with -1 instead of hanging the test.
  while (::write(filler, block.data(), block.size()) > 0) {
  }
  ::close(filler);

  EXPECT_EQ(run({"shutdown"}), 1) << out_;
  EXPECT_EQ(out_, "");
  // Only the start of the message is compared, so the length of the wait can change without
  // breaking the test.
  EXPECT_NE(err_.find("the engine pid=" + std::to_string(pid) + " has not stopped within"), std::string::npos)
      << err_;
  EXPECT_FALSE(vqwin::testing::host_exists(engine_.socketPath())) << "it got as far as removing its socket";
  // A result of 0 from WNOHANG means that the child exists and has not ended; an ended one would
  // give its pid.
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "and it still runs";

  // Drained, it ends.
  ::fcntl(reader, F_SETFL, 0);
  char buffer[4096];
  // The descriptor blocks from here on, so the loop empties the FIFO, lets the held line through
  // and goes on to end of file, which comes once the engine has closed the write end.
  while (::read(reader, buffer, sizeof buffer) > 0) {
  }
  ::close(reader);
  // The late engine still ends normally: only its last line was held up.
  EXPECT_EQ(engine.wait(), 0);
}

// Registers `windowsPath` under the engine's "Hook Modules" as `name`.
void registerHook(const std::u16string& name, const std::string& windowsPath) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, vcde::hook::kHookModulesKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            LSTATUS(ERROR_SUCCESS));
  std::u16string path = vqwin::to_utf16(windowsPath);
  // The size is in bytes and includes the final zero: a path of 24 characters is stored as 25
  // units, 50 bytes.
  ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                           DWORD((path.size() + 1) * sizeof(char16_t))),
            LSTATUS(ERROR_SUCCESS));
  RegCloseKey(key);
}

TEST_F(VcdectlTest, AStartPrintsEachHookModuleTheEngineRefusedWithItsPathAndReason) {
  AdoptedEngines engines;
  // The same file under its host path; the engine is told the Windows path
  // C:\hooks\NotALibrary.dll.
  const std::string text = root_.drive_c() + "/hooks/NotALibrary.dll";
  std::filesystem::create_directories(root_.drive_c() + "/hooks");
  vqwin::testing::write_file(text, "this is a text file, not a library\n");
  // The reason the loader gives for that file, as the engine must pass it on.
  ASSERT_EQ(dlopen(text.c_str(), RTLD_NOW | RTLD_LOCAL), nullptr);
  // Read straight after the failed dlopen, because the next call into the loader may replace the
  // text. Taking the reason from the loader keeps its wording out of the test.
  const std::string reason = dlerror();
  registerHook(u"Text", "C:\\hooks\\NotALibrary.dll");
  // No file is written for this one, so a missing module and an unloadable one are both covered by
  // one start.
  registerHook(u"Missing", "C:\\hooks\\Missing.dll");

  ASSERT_EQ(run({"start"}), 0) << err_;
  pid_t pid = answeredPid(out_, "started");
  EXPECT_GT(pid, 0) << out_ << "the engine serves without the modules";
  EXPECT_NE(err_.find("C:\\hooks\\NotALibrary.dll"), std::string::npos) << err_;
  EXPECT_NE(err_.find(reason), std::string::npos) << err_;
  EXPECT_NE(err_.find("hook Missing: cannot load C:\\hooks\\Missing.dll"), std::string::npos) << err_;
  // Lines that begin with the engine's own mark must be filtered out of what a start passes on,
  // while the two refusals come through.
  EXPECT_EQ(err_.find("vcde["), std::string::npos) << "the engine's own marks are not warnings: " << err_;
  ASSERT_EQ(run({"shutdown"}), 0) << err_;
  EXPECT_TRUE(AdoptedEngines::ended(pid));
}

TEST_F(VcdectlTest, AStartPrintsARegistryStoreTheEngineRefused) {
  AdoptedEngines engines;
  // Registered for the sake of the write: the chmod below needs the store file to exist.
  registerHook(u"Text", "C:\\hooks\\NotALibrary.dll");
  const std::string store = root_.path() + "/registry.db";
  ASSERT_EQ(::chmod(store.c_str(), 0666), 0) << "a store that others can write";
  // A refused store is a warning and no failure: the start still exits 0 and the engine serves.
  ASSERT_EQ(run({"start"}), 0) << err_;
  pid_t pid = answeredPid(out_, "started");
  EXPECT_GT(pid, 0) << out_;
  EXPECT_NE(err_.find("vqwin registry: "), std::string::npos) << err_;
  // The warning must name the store's host path, so that an operator can find the file.
  EXPECT_NE(err_.find(store), std::string::npos) << err_;
  ASSERT_EQ(run({"shutdown"}), 0) << err_;
  EXPECT_TRUE(AdoptedEngines::ended(pid));
}

TEST_F(VcdectlTest, AStartThatFailsExitsNonZeroWithTheEnginesReason) {
  AdoptedEngines engines;
  // A plain file where the socket goes: the engine cannot bind and says why.
  vqwin::testing::write_file(engine_.socketPath(), "not a socket");
  EXPECT_EQ(run({"start"}), 1) << out_;
  EXPECT_EQ(out_, "");
  EXPECT_NE(err_.find("cannot replace " + engine_.socketPath()), std::string::npos) << err_;
  // vcdectl adds its own line to the engine's reason, with the exit status it saw.
  EXPECT_NE(err_.find("ended before it served (exit status 1)"), std::string::npos) << err_;
  // A failed start leaves no running engine behind.
  EXPECT_EQ(engines.running(), std::vector<pid_t>{});
}

TEST_F(VcdectlTest, RecordCommandsWriteAndDigestAFile) {
  ASSERT_TRUE(engine_.start());
  const std::string file = "C:\\data\\v.dat";
  EXPECT_EQ(run({"create", file, "--reclen", "48", "--keylen", "16"}), 0);
  EXPECT_EQ(out_, "create status=0\n");
  EXPECT_EQ(run({"create", file, "--reclen", "48", "--keylen", "16"}), 1);
  EXPECT_EQ(out_, "create status=59 (file exists)\n");
  // The test rebuilds these 20 records below with makeRecord from the same seed, so it needs no
  // stored copy of the file.
  ASSERT_EQ(run({"insert", file, "20", "--seed", "7"}), 0);
  EXPECT_EQ(out_, "inserted=20 insert status=0\n");
  // Every insert command begins at index 0 again, so a second one with seed 7 meets a key that is
  // there already.
  EXPECT_EQ(run({"insert", file, "1", "--seed", "7"}), 1);
  EXPECT_EQ(out_, "inserted=0 insert status=5 (duplicate key)\n") << "record 0 of seed 7 is there already";

  std::vector<std::vector<uint8_t>> records;
  // Index order is also key order here, since the key is the 16-byte tag with the index as
  // fixed-width hexadecimal digits. read walks in key order, so the digests can be compared.
  for (uint32_t i = 0; i < 20; ++i) records.push_back(vcde::ctl::makeRecord(7, i, 48));
  ASSERT_EQ(run({"read", file}), 0);
  EXPECT_EQ(out_, "records=20 sha256=" + vcde::ctl::digestOfRecords(records) + "\n");

  ASSERT_EQ(run({"update", file, "3", "--seed", "9"}), 0);
  EXPECT_EQ(out_, "updated=3 update status=0\n");
  // Only the bodies come from seed 9; the tags keep seed 7. makeRecord(9, i, 48) would put another
  // key in front and give another digest.
  for (uint32_t i = 0; i < 3; ++i) vcde::ctl::refillRecord(records[i], 9, i);
  ASSERT_EQ(run({"read", file}), 0);
  EXPECT_EQ(out_, "records=20 sha256=" + vcde::ctl::digestOfRecords(records) + "\n");

  EXPECT_EQ(run({"read", "C:\\data\\none.dat"}), 1);
  EXPECT_EQ(out_, "open status=12 (file not found)\n");
  EXPECT_EQ(run({"create", "C:\\nowhere\\v.dat", "--reclen", "48", "--keylen", "16"}), 1);
  EXPECT_EQ(out_, "create status=35 (directory not found)\n");

  // --show: the same first line, then the first records with their keys as text.
  ASSERT_EQ(run({"read", file, "--show", "2"}), 0);
  std::string expected = "records=20 sha256=" + vcde::ctl::digestOfRecords(records) + "\n";
  for (int i = 0; i < 2; ++i) {
    expected += "key=" + std::string(records[i].begin(), records[i].begin() + 16) +
                " data=" + vcde::ctl::toHex(records[i]) + "\n";
  }
  EXPECT_EQ(out_, expected);
  // Pins the key text itself, as the loop above builds it from the same bytes that it checks: 4
  // characters of "key=", 16 of the tag and a space make 21.
  EXPECT_EQ(expected.substr(expected.find("key="), 21), "key=0000000700000000 ");
  ASSERT_EQ(run({"read", file, "--show", "50"}), 0);
  // One summary line and 20 records, although 50 were asked for.
  EXPECT_EQ(std::count(out_.begin(), out_.end(), '\n'), 21) << "at most every record";
}

// The create form a client sends, as HEX: 48-byte records on pages of 512, one key of
// the records' 16-byte tag.
std::string tagKeyForm() {
  std::vector<uint8_t> form(473, 0);
  form[0] = 48;
  // Numbers in the form are stored low byte first: bytes 2 and 3 are 00 02, which is 0x0200.
  form[3] = 2;  // 512
  form[4] = 1;
  form[16] = 1;
  form[18] = 16;
  return vcde::ctl::toHex(form);
}

TEST_F(VcdectlTest, CreateFromAFormAndDumpTheFileAsTheEngineSeesIt) {
  ASSERT_TRUE(engine_.start());
  const std::string file = "C:\\data\\s.dat";
  ASSERT_EQ(run({"create", file, "--spec", tagKeyForm()}), 0);
  EXPECT_EQ(out_, "create status=0\n");
  EXPECT_EQ(run({"create", file, "--spec", tagKeyForm()}), 1);
  EXPECT_EQ(out_, "create status=59 (file exists)\n");
  std::string bad = tagKeyForm();
  // The form is text here, two digits for each byte, so characters 4 and 5 are byte 2. It turns
  // from 00 into 03 and, with the 02 after it, makes 0x0203, or 515.
  bad[5] = '3';  // page size 0x0203
  EXPECT_EQ(run({"create", "C:\\data\\t.dat", "--spec", bad}), 1);
  EXPECT_EQ(out_, "create status=24 (invalid page size)\n");
  // Without --seed the records come from seed 1, which is why the expected dump below calls
  // makeRecord(1, i, 48).
  ASSERT_EQ(run({"insert", file, "3"}), 0);

  ASSERT_EQ(run({"dump", file, "--records", "2"}), 0) << err_;
  // The expected stat block is 32 bytes, built by hand. Its values return in the readable lines:
  // 48 as the record length, 0x60 in the version, and 3 as the count of records and of key
  // entries.
  std::vector<uint8_t> stat(16 + 16, 0);
  stat[0] = 48, stat[3] = 2, stat[4] = 1, stat[5] = 0x60, stat[6] = 3;
  stat[16] = 1, stat[18] = 16, stat[21] = 0x01, stat[22] = 3;
  std::string expected = "file C:\\data\\s.dat\n"
                         "stat " + vcde::ctl::toHex(stat) + "\n"
                         "record-length=48 page-size=512 version=0x0060 file-flags=0x0000 keys=1 records=3 pages=2"
                         " free-pages=0 state=normal\n"
                         "key 0 length=16 entries=3 segments=1/16/0x0000/0/0x0000 sequence=none\n"
                         "owner=none\n"
                         "security=none\n";
  // --records 2 shows two of the three records, and the slots hold them in the order of insertion.
  for (uint32_t i = 0; i < 2; ++i) {
    expected += "record slot=" + std::to_string(i) + " length=48 data=" + vcde::ctl::toHex(vcde::ctl::makeRecord(1, i, 48)) + "\n";
  }
  EXPECT_EQ(out_, expected);
  // The path is given in another case and still finds the file, while the answer shows the name in
  // the spelling used at creation.
  ASSERT_EQ(run({"dump", "c:\\DATA\\S.DAT"}), 0);
  EXPECT_EQ(out_, expected.substr(0, expected.find("record slot="))) << "no records without --records";
  EXPECT_EQ(run({"dump", "C:\\data\\none.dat"}), 1);
  // Only the beginning is compared, since the engine may add text after the status.
  EXPECT_EQ(out_.rfind("dump status=12 (file not found)", 0), 0u) << out_;
}

TEST_F(VcdectlTest, RawRequests) {
  ASSERT_TRUE(engine_.start());
  // 8 bytes of data with a stated length of 20: the tool adds 12 zero bytes. As the request fails,
  // the buffer comes back as it was sent, which shows in the printed data.
  EXPECT_EQ(run({"raw", "65", "0", "--hex", "4578537404000000", "--datalen", "20"}), 1);
  EXPECT_EQ(out_, "status=3 (file not open) datalen=20 data=4578537404000000000000000000000000000000\n")
      << "no cursor";
  // The reverse case: the buffer is larger than the data, and just the 4 bytes of the data length
  // are printed, not all 20.
  EXPECT_EQ(run({"raw", "65", "1", "--text", "ExSt", "--bufsize", "20"}), 1);
  EXPECT_EQ(out_, "status=62 datalen=4 data=45785374\n") << "a number outside the status list";
  EXPECT_EQ(run({"raw", "0", "0", "--keytext", "C:\\data\\none.dat", "--id", "000102030405060708090a0b0c0d0e0f"}), 1);
  EXPECT_EQ(out_, "status=12 (file not found) datalen=0 data=\n");
  // No data is given, so the length goes in as 0; the 5 that is printed is what the engine set.
  EXPECT_EQ(run({"raw", "26", "0", "--bufsize", "5"}), 0);
  EXPECT_EQ(out_, "status=0 datalen=5 data=0b001e004e\n");
  EXPECT_EQ(run({"raw", "26", "0", "--bufsize", "131072"}), 0) << "the largest data length is taken";
  EXPECT_EQ(out_.rfind("status=0 datalen=", 0), 0u) << out_;
  // Longer ones are refused before anything is allocated or sent.
  for (const char* option : {"--datalen", "--bufsize"}) {
    // The first value is one past the limit, the second is the largest that 32 bits hold, so it
    // still parses and has to be stopped by the limit and not by the number parser.
    for (const char* length : {"131073", "4294967295"}) {
      SCOPED_TRACE(std::string(option) + " " + length);
      // Exit code 2 and an empty standard output show that the tool refused the length itself; an
      // engine's refusal would print a status and exit 1.
      EXPECT_EQ(run({"raw", "26", "0", option, length}), 2);
      EXPECT_EQ(out_, "");
      EXPECT_NE(err_.find("exceeds the largest data length, 131072"), std::string::npos) << err_;
    }
  }
}

// A file of variable-length records holding records longer than the fixed part: read
// counts and digests them whole.
TEST_F(VcdectlTest, ReadTakesVariableLengthRecordsWhole) {
  ASSERT_TRUE(engine_.start());
  const std::string file = "C:\\data\\var.dat";
  std::vector<uint8_t> form;
  ASSERT_TRUE(vcde::ctl::fromHex(tagKeyForm(), &form));
  form[10] = 0x01;  // variable-length records
  // Created directly in the test process, as are the inserts below, because the insert command
  // gives every record the file's record length and could not write 300 or 400 bytes.
  ASSERT_EQ(vcde::ctl::EngineFile::create(file, form), 0);
  // The lengths rise from 48 to 400, so a reader that kept the shorter length of the record before
  // would cut the next one.
  std::vector<std::vector<uint8_t>> records = {vcde::ctl::makeRecord(3, 0, 48), vcde::ctl::makeRecord(3, 1, 300),
                                               vcde::ctl::makeRecord(3, 2, 400)};
  {
    // Lives in a block of its own, so the writer is gone before vcdectl opens the file.
    vcde::ctl::EngineFile writer;
    ASSERT_EQ(writer.open(file), 0);
    for (const auto& record : records) ASSERT_EQ(writer.insert(record), 0) << record.size();
  }
  ASSERT_EQ(run({"read", file, "--show", "3"}), 0) << out_ << err_;
  std::string expected = "records=3 sha256=" + vcde::ctl::digestOfRecords(records) + "\n";
  // Compares the full data of each record besides the digest, so a cut record shows up by name.
  for (const auto& record : records) {
    expected += "key=" + std::string(record.begin(), record.begin() + 16) + " data=" + vcde::ctl::toHex(record) + "\n";
  }
  EXPECT_EQ(out_, expected);
}

TEST_F(VcdectlTest, UsageErrorsExit2) {
  // Each case breaks one rule: a missing value, an odd number of hexadecimal digits in "abc",
  // --text along with --hex, an --id of 2 bytes where 16 are needed, an unknown option, or a word
  // where a number belongs. No engine is started in this test, so the arguments alone must decide.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"bogus"},
      {"raw"},
      {"raw", "42", "x"},
      {"raw", "42", "-1", "--text"},
      {"raw", "42", "-1", "--hex", "abc"},
      {"raw", "42", "-1", "--text", "A", "--hex", "41"},
      {"raw", "42", "-1", "--id", "0011"},
      {"raw", "42", "-1", "--colour", "red"},
      {"create", "C:\\x.dat", "--reclen", "48"},
      {"create", "C:\\x.dat", "--spec", "abc"},
      {"create", "C:\\x.dat", "--spec", "00", "--reclen", "4"},
      {"dump"},
      {"dump", "C:\\x.dat", "--records"},
      {"dump", "C:\\x.dat", "--records", "two"},
      {"insert", "C:\\x.dat"},
      {"insert", "C:\\x.dat", "ten"},
      {"start", "now"},
      {"read", "C:\\x.dat", "--show"},
      {"read", "C:\\x.dat", "--show", "two"},
      {"co-start"},
      {"co-end"},
      {"co-start", "C:\\a\"b.dat"},
  };
  for (const auto& args : cases) {
    EXPECT_EQ(run(args), 2) << (args.empty() ? std::string("(none)") : args[0]) << " " << args.size();
    // Usage goes to standard error; scripts that read standard output must find nothing there.
    EXPECT_EQ(out_, "");
  }
}

TEST_F(VcdectlTest, HelpAndUnknownCommands) {
  for (const char* help : {"--help", "-h"}) {
    EXPECT_EQ(run({help}), 0) << help;
    // Help that was asked for goes to standard output with exit code 0, whereas the same usage
    // after an error goes to standard error with 2.
    EXPECT_EQ(out_.rfind("usage: vcdectl ", 0), 0u) << out_;
    EXPECT_NE(out_.find("co-start FILE..."), std::string::npos) << out_;
    EXPECT_EQ(err_, "");
  }
  EXPECT_EQ(run({"bogus"}), 2);
  EXPECT_EQ(out_, "");
  // The unknown name comes first and the usage follows. With a known command and wrong arguments,
  // as below, the first line is left out.
  EXPECT_EQ(err_.rfind("unknown command: bogus\nusage: vcdectl ", 0), 0u) << err_;
  EXPECT_EQ(run({"start", "now"}), 2);
  EXPECT_EQ(err_.rfind("usage: vcdectl ", 0), 0u) << "a known command: " << err_;
}

// vcde takes no arguments: with any it prints its usage (with its exit statuses) and
// serves nothing.
TEST_F(VcdectlTest, TheEngineWithAnyArgumentPrintsItsUsageAndServesNothing) {
  // An empty argument counts as an argument too, and -h is help only when it stands alone, hence
  // the last two cases.
  struct Case {
    std::vector<std::string> args;
    int code;
    bool onStandardOutput;
  } cases[] = {
      {{"--help"}, 0, true}, {{"-h"}, 0, true}, {{"--serve"}, 2, false}, {{"-h", "x"}, 2, false}, {{""}, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + std::to_string(c.args.size()));
    EXPECT_EQ(run(c.args, vcde()), c.code);
    const std::string& usage = c.onStandardOutput ? out_ : err_;
    EXPECT_EQ(usage.rfind("usage: vcde\n", 0), 0u) << usage;
    EXPECT_NE(usage.find("  3  another engine serves the root"), std::string::npos) << usage;
    EXPECT_EQ((c.onStandardOutput ? err_ : out_), "");
    EXPECT_FALSE(vqwin::testing::host_exists(engine_.socketPath()));
    // With neither socket nor lock file made, the arguments must have been judged before the
    // engine touched its root.
    EXPECT_FALSE(vqwin::testing::host_exists(root_.path() + "/vcde/engine.lock"));
  }
}

TEST_F(VcdectlTest, ContinuousOperationOfNamedFiles) {
  ASSERT_TRUE(engine_.start());
  const std::string file = "C:\\data\\v.dat", other = "C:\\data\\w.dat";
  // The file that appears beside a data file during continuous operation; its presence is the
  // outward sign of that state.
  const std::string delta = root_.drive_c() + "/data/v.dat.vcdelta";
  ASSERT_EQ(run({"create", file, "--reclen", "48", "--keylen", "16"}), 0);
  ASSERT_EQ(run({"create", other, "--reclen", "48", "--keylen", "16"}), 0);
  ASSERT_EQ(run({"co-start", file}), 0) << out_ << err_;
  EXPECT_EQ(out_, "status=0\n");
  EXPECT_TRUE(vqwin::testing::host_exists(delta));

  // Going on after errors: the one that could start did, each failure is named.
  EXPECT_EQ(run({"co-start", "C:\\data\\none.dat", file, other}), 1);
  EXPECT_EQ(out_, "status=12 (file not found)\n"
                  "C:\\data\\none.dat status=12 (file not found)\n"
                  "C:\\data\\v.dat status=88 (already in continuous operation, or not in it)\n");
  ASSERT_EQ(run({"co-list"}), 0);
  // One line for each file now in continuous operation: v.dat from the first command and w.dat
  // from the second, which exited 1.
  EXPECT_EQ(std::count(out_.begin(), out_.end(), '\n'), 2) << out_;

  ASSERT_EQ(run({"co-end", file, other}), 0) << out_;
  EXPECT_EQ(out_, "status=0\n");
  EXPECT_FALSE(vqwin::testing::host_exists(delta));
  // Ended by the command above, so a second end is refused with the same status as a second start.
  EXPECT_EQ(run({"co-end", other}), 1);
  EXPECT_EQ(out_, "status=88 (already in continuous operation, or not in it)\n"
                  "C:\\data\\w.dat status=88 (already in continuous operation, or not in it)\n");
  // Switched off only after both files have left the state, so that the refusal below comes from
  // the setting and not from a file.
  ASSERT_EQ(run({"set", "co-support", "off"}), 0);
  EXPECT_EQ(run({"co-start", file}), 1);
  EXPECT_EQ(out_, "status=41\n") << "refused as a whole: no file named";
}

TEST_F(VcdectlTest, HoldKeepsAFileOpenUntilStandardInputCloses) {
  ASSERT_TRUE(engine_.start());
  ASSERT_EQ(run({"create", "C:\\data\\h.dat", "--reclen", "32", "--keylen", "8"}), 0);
  int input[2], output[2];
  ASSERT_EQ(::pipe(input), 0);
  ASSERT_EQ(::pipe(output), 0);
  std::string program = vcdectl();
  // The child keeps only the pipe ends it uses. If it held a copy of input[1], its own read would
  // never reach end of file and hold would not return.
  vqwin::testing::HostChild holder([&] {
    ::dup2(input[0], 0);
    ::dup2(output[1], 1);
    ::close(input[1]);
    ::close(output[0]);
    ::execl(program.c_str(), program.c_str(), "hold", "C:\\data\\h.dat", static_cast<char*>(nullptr));
    return 127;
  });
  ::close(input[0]);
  ::close(output[1]);
  // Filled with zeros and read one byte short, so that the text is terminated whatever its length.
  char line[64] = {};
  // Works as the signal between the two: hold prints its line after the open has succeeded, so the
  // count below is taken while the file is open.
  ASSERT_GT(::read(output[0], line, sizeof line - 1), 0);
  EXPECT_EQ(std::string(line), "holding C:\\data\\h.dat\n");
  uint32_t count = 0;
  // Asked by the test process itself, which reaches the same engine through the socket that
  // engine_ set up.
  ASSERT_EQ(VlGetOpenFilesData(-1, &count), 0);
  EXPECT_EQ(count, 1u);
  ::close(input[1]);
  // With the last write end closed, hold reads end of file, closes its file and passes on the
  // status of the close as 0.
  EXPECT_EQ(holder.wait(), 0);
  ::close(output[0]);
  // Asked after the holder has exited, so the count shows that its file is closed.
  ASSERT_EQ(VlGetOpenFilesData(-1, &count), 0);
  EXPECT_EQ(count, 0u);
}

TEST_F(VcdectlTest, FaultsAreForwardedToTheEngine) {
  ASSERT_TRUE(engine_.start());
  // The last argument is the number of times: the first call gets 7014 and the second goes
  // through.
  EXPECT_EQ(run({"zmi-fault", "VlGetOpenFilesData", "7014", "1"}), 0);
  EXPECT_EQ(out_, "status=0\n");
  uint32_t count = 0;
  EXPECT_EQ(VlGetOpenFilesData(-1, &count), 7014);
  EXPECT_EQ(VlGetOpenFilesData(-1, &count), 0) << "once only";
  // Without a number the fault stays until it is cleared, so the clear in the next line is what
  // makes the following call succeed.
  EXPECT_EQ(run({"zmi-fault", "VlGetOpenFilesData", "7014"}), 0);
  EXPECT_EQ(run({"fault", "clear"}), 0);
  EXPECT_EQ(VlGetOpenFilesData(-1, &count), 0) << "cleared";
  EXPECT_EQ(run({"zmi-fault", "VlNothing", "7014"}), 1);
  EXPECT_EQ(run({"fault", "start", "C:\\data\\[a", "85"}), 1) << "a pattern that does not compile";
  EXPECT_EQ(run({"fault", "start", "*", "85"}), 0);
  EXPECT_EQ(run({"fault", "co-request-status", "101", "1"}), 0);
  // Values are judged by the engine, so a bad one comes back as a failure with exit code 1, not as
  // a usage error with 2.
  EXPECT_EQ(run({"set", "rollin-delay-ms", "x"}), 1);
  EXPECT_EQ(run({"set", "reject-max", "2"}), 0);
  EXPECT_EQ(run({"set", "reject-max", "0"}), 1) << "0 is the descriptors' way to ask for the setting";
  EXPECT_EQ(run({"zmi-fault", "VlStart"}), 1);
  // Comes last, because every check above needs the engine; the same clear that succeeded before
  // must now fail.
  engine_.stop();
  EXPECT_EQ(run({"fault", "clear"}), 1) << "no engine";
}

TEST_F(VcdectlTest, VersionRequestFaultsAndTraceCommandsSayWhatTheyDid) {
  ASSERT_TRUE(engine_.start());
  EXPECT_EQ(run({"set", "version", "11.30.N", "0.0.0", "11.30.T"}), 0);
  EXPECT_EQ(out_, "status=0 version 11.30.N 0.0.0 11.30.T\n");
  // Three versions are needed; this gives two, and the second is not in the v.r.L form.
  EXPECT_EQ(run({"set", "version", "11.30.N", "0"}), 1);
  EXPECT_EQ(run({"fault", "op", "14", "26", "1"}), 0);
  // The answer spells out the defaults: without --key and --path the fault applies to any key and
  // any path.
  EXPECT_EQ(out_, "status=0 op 14 key=any path=any answers 26 1 time(s)\n");
  // The options stand between the operation and the status. As no count follows the 170, the
  // answer says "until cleared".
  EXPECT_EQ(run({"fault", "op", "0", "--key", "-1", "--path", "C:\\data\\*.dat", "170"}), 0);
  EXPECT_EQ(out_, "status=0 op 0 key=-1 path=C:\\data\\*.dat answers 170 until cleared\n");
  EXPECT_EQ(run({"fault", "op", "14", "--key", "x", "26"}), 1);
  EXPECT_EQ(run({"fault", "clear"}), 0);

  EXPECT_EQ(run({"trace", "on"}), 0);
  EXPECT_EQ(out_, "status=0 tracing on\n");
  EXPECT_EQ(run({"trace", "dump"}), 0);
  // Two control requests were made since tracing began and neither may appear, which is also why
  // "trace off" counts 0 lines.
  EXPECT_EQ(out_, "") << "control requests are not record requests";
  EXPECT_EQ(run({"trace", "off"}), 0);
  EXPECT_EQ(out_, "status=0 tracing off, 0 line(s) kept\n");
  // The tool sends this on and the engine answers with the usage, so the exit code is 1 and the
  // text follows a status.
  EXPECT_EQ(run({"trace"}), 1);
  EXPECT_EQ(out_.rfind("status=1 usage: trace on|off|dump", 0), 0u) << out_;
  EXPECT_EQ(run({"--help"}), 0);
  // The help must list the forms that the engine parses, since an operator has no other place to
  // find them.
  for (const char* form : {"fault op <op> [--key K] [--path GLOB] <status> [times]", "set version v.r.L v.r.L v.r.L",
                           "trace on|off|dump"}) {
    EXPECT_NE(out_.find(form), std::string::npos) << form;
  }
}

TEST_F(VcdectlTest, CacheCommandsReachTheEngine) {
  ASSERT_TRUE(engine_.start());
  // A session list with no entries is a success with empty output and not a failure.
  EXPECT_EQ(run({"cache-sessions"}), 0);
  EXPECT_EQ(out_, "") << "no cache session yet";
  EXPECT_EQ(run({"cache-log", "on"}), 0);
  EXPECT_EQ(out_, "status=0 cache log on\n");
  EXPECT_EQ(run({"cache-log", "dump"}), 0);
  EXPECT_EQ(out_, "");
  EXPECT_EQ(run({"cache-log", "off"}), 0);
  EXPECT_EQ(run({"cache-fault", "sub", "2", "30", "1"}), 0);
  EXPECT_EQ(run({"cache-fault", "op", "5", "30"}), 1) << "forwarded operations come later";
  EXPECT_EQ(run({"cache-fault", "sub", "2", "0", "0"}), 0);
  // Takes two numbers; the same setting with one number is refused in the next line.
  EXPECT_EQ(run({"set", "cache-version", "0", "1"}), 0);
  EXPECT_EQ(run({"set", "cache-version", "1"}), 1);
  // The pair around the range: 6 is accepted and 9 is refused.
  EXPECT_EQ(run({"set", "nl-version-length", "6"}), 0);
  EXPECT_EQ(run({"set", "nl-version-length", "9"}), 1);
  EXPECT_EQ(run({"set", "page-compress", "on"}), 0);
  EXPECT_EQ(run({"set", "page-compress", "maybe"}), 1);
  EXPECT_EQ(run({"create", "C:\\data\\p.dat", "--reclen", "16", "--keylen", "4"}), 0) << out_;
  // The file exists but no cache session has it open, so the answer is about the session and not
  // about the path.
  EXPECT_EQ(run({"cache-push", "C:\\data\\p.dat", "1", "68"}), 1);
  EXPECT_EQ(out_, "status=3 no cache session has the file open\n");
  EXPECT_EQ(run({"cache-push", "C:\\data\\p.dat", "x", "68"}), 1);
  EXPECT_EQ(run({"--help"}), 0);
  for (const char* form : {"cache-sessions", "cache-log on|off|dump", "cache-fault sub <n> <status> [times]",
                           "cache-push <path> <page> <kind>", "set page-compress on|off"}) {
    EXPECT_NE(out_.find(form), std::string::npos) << form;
  }
  // Surplus arguments are caught by vcdectl itself, hence 2, while the refused values above came
  // back as 1.
  EXPECT_EQ(run({"cache-sessions", "extra"}), 2);
}

TEST_F(VcdectlTest, InstallLaysOutTheClientLibraryForTheLookup) {
  // The folder is given with a trailing backslash on purpose: neither the printed path nor the
  // registry value may end up with a double one.
  ASSERT_EQ(run({"install", "C:\\Program Files\\Velqor\\"}), 0) << vqwin::testing::read_file(root_.path() + "/vcdectl.err");
  EXPECT_EQ(out_, "installed C:\\Program Files\\Velqor\\bin\\libw64vcif.so\n");
  const std::string bin = root_.drive_c() + "/Program Files/Velqor/bin";
  struct stat st;
  // lstat does not follow links, so a link in place of a copy would be seen as a link and fail the
  // check below.
  ASSERT_EQ(::lstat((bin + "/libw64vcif.so").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "a copy, not a link";
  char target[256] = {};
  // readlink does not terminate its result; the zeroed buffer and the byte held back do. The
  // target is a bare name, so the link stays valid if the folder moves.
  ASSERT_GT(::readlink((bin + "/w64vcif.dll").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "libw64vcif.so");
  // The management library beside it, under the name the component packages load.
  ASSERT_EQ(::lstat((bin + "/libw64zmi.so").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  char zmiTarget[256] = {};
  ASSERT_GT(::readlink((bin + "/libw3zmiv78.so").c_str(), zmiTarget, sizeof zmiTarget - 1), 0);
  EXPECT_STREQ(zmiTarget, "libw64zmi.so");

  // The cache's collation library and its two components, registered as served from there.
  for (const char* name : {"libvlcoll.so", "libvqexploder.so", "libvqcsp.so"}) {
    ASSERT_EQ(::lstat((bin + "/" + name).c_str(), &st), 0) << name;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
  }
  // Reads the default value of a key, which is the one with a null name. A missing key or value
  // gives an empty string, so the callers can treat both alike.
  auto defaultValue = [](const std::u16string& path) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return std::u16string();
    char16_t text[256] = {};
    // Holds back one unit, since a string in the registry need not end in a zero; the zeroed array
    // then supplies it.
    DWORD bytes = sizeof text - sizeof(char16_t);
    LSTATUS got = RegQueryValueExW(k, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &bytes);
    RegCloseKey(k);
    return got == ERROR_SUCCESS ? std::u16string(text) : std::u16string();
  };
  // Follows the path that a COM lookup takes: from the ProgID to the class id, then from the class
  // id to the library that serves it.
  for (auto [progId, library] : {std::pair{u"Velqor.Exploder.1", u"libvqexploder.so"}, std::pair{u"Velqor.VQCSP", u"libvqcsp.so"}}) {
    std::u16string clsid = defaultValue(std::u16string(progId) + u"\\CLSID");
    // An empty class id would turn the next lookup into one of a wrong key, so the test stops here
    // instead.
    ASSERT_FALSE(clsid.empty());
    EXPECT_EQ(defaultValue(u"CLSID\\" + clsid + u"\\InprocServer32"), u"C:\\Program Files\\Velqor\\bin\\" + std::u16string(library));
  }

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Velqor Software\\Products\\Velqor.SQL NT Server\\InstallInfo",
                          0, KEY_QUERY_VALUE, &key),
            ERROR_SUCCESS);
  char16_t value[128] = {};
  // The size is in bytes, not characters: 128 units are 256 bytes.
  DWORD size = sizeof value, type = 0;
  ASSERT_EQ(RegQueryValueExW(key, u"InstallDir64", nullptr, &type, reinterpret_cast<BYTE*>(value), &size),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(std::u16string(value), u"C:\\Program Files\\Velqor") << "no trailing backslash: the lookup adds \\bin\\";

  // The installed library loads by its Windows name and works without an engine.
  void* library = dlopen((bin + "/w64vcif.dll").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  using VcdeId = uint16_t (*)(uint32_t, void*, void*, uint32_t*, uint32_t, void*, uint32_t*, uint32_t, int32_t, void*);
  // dlsym gives an untyped pointer, so the signature above must match vcdeID exactly; a difference
  // would go unnoticed by the compiler.
  auto call = reinterpret_cast<VcdeId>(dlsym(library, "vcdeID"));
  ASSERT_NE(call, nullptr);
  uint8_t client[32] = {};
  // No engine is started in this test, so the call has to come back with a status of its own even
  // though all buffers are null.
  EXPECT_EQ(call(26, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, client), 3019);
  // The other entry points are looked up by name only and not called.
  for (const char* entry : {"DBUGetInfo", "DBUSetInfo", "DBUStop", "DBUGetVersion", "HcmCtrl", "VcdeidAdmin"}) {
    EXPECT_NE(dlsym(library, entry), nullptr) << entry;
  }
  // This is the mangled name of an internal C++ function. Finding it would mean that the library
  // exposes more than its C interface, where it could clash with symbols of the program that loads
  // it.
  EXPECT_EQ(dlsym(library, "_ZN4vcde6client10callEngineERKNS0_10RecordCallE"), nullptr) << "nothing else is exported";

  EXPECT_EQ(run({"install", "Q:\\nowhere"}), 1) << "an unmapped drive";
}

}  // namespace
