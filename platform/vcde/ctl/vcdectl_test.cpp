// vcdectl as operators and tests run it: starting and stopping an engine, the record
// commands, holding a file, fault forwarding and the install layout.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/vcde/ctl/test_records.h"
#include "platform/vcde/testing/engine_process.h"
#include "platform/vcde/zmi/zmi_api.h"
#include "platform/win32/registry.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/host_files.h"
#include "platform/win32/testing/temp_root.h"

namespace {

std::string vcdectl() { return vqwin::testing::program_folder() + "/vcdectl"; }

class VcdectlTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::mkdir((root_.drive_c() + "/data").c_str(), 0700), 0); }

  // Runs vcdectl; its exit code, with its standard output in `out_`.
  int run(const std::vector<std::string>& args) {
    std::string file = root_.path() + "/vcdectl.out";
    vqwin::testing::HostChild child(vcdectl(), args, file, root_.path() + "/vcdectl.err");
    int code = child.wait();
    out_ = vqwin::testing::read_file(file);
    return code;
  }

  vqwin::testing::TempRoot root_;
  vcde::testing::EngineProcess engine_{root_};  // also gives the test its own socket
  std::string out_;
};

// An engine that `vcdectl start` left running is stopped by its pid however the test ends.
struct StartedEngine {
  pid_t pid = -1;
  ~StartedEngine() {
    if (pid > 0) ::kill(pid, SIGKILL);
  }
};

TEST_F(VcdectlTest, StartAndShutdownAnEngine) {
  StartedEngine started;
  ASSERT_EQ(run({"start"}), 0) << out_;
  ASSERT_EQ(out_.rfind("started pid=", 0), 0u) << out_;
  started.pid = std::stoi(out_.substr(12));
  EXPECT_TRUE(vcde::testing::EngineProcess::answers(engine_.socketPath()));
  EXPECT_EQ(run({"start"}), 1) << "one engine per socket";
  ASSERT_EQ(run({"shutdown"}), 0);
  EXPECT_EQ(out_, "stopped\n");
  EXPECT_FALSE(vqwin::testing::host_exists(engine_.socketPath()));
  EXPECT_EQ(run({"shutdown"}), 1) << "no engine any more";
  // It exits by itself; vcdectl left it to init, which reaps it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (::kill(started.pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(::kill(started.pid, 0), 0);
  started.pid = -1;
}

TEST_F(VcdectlTest, RecordCommandsWriteAndDigestAFile) {
  ASSERT_TRUE(engine_.start());
  const std::string file = "C:\\data\\v.dat";
  EXPECT_EQ(run({"create", file, "--reclen", "48", "--keylen", "16"}), 0);
  EXPECT_EQ(out_, "create status=0\n");
  EXPECT_EQ(run({"create", file, "--reclen", "48", "--keylen", "16"}), 1);
  EXPECT_EQ(out_, "create status=59\n");
  ASSERT_EQ(run({"insert", file, "20", "--seed", "7"}), 0);
  EXPECT_EQ(out_, "inserted=20 insert status=0\n");
  EXPECT_EQ(run({"insert", file, "1", "--seed", "7"}), 1);
  EXPECT_EQ(out_, "inserted=0 insert status=5\n") << "record 0 of seed 7 is there already";

  std::vector<std::vector<uint8_t>> records;
  for (uint32_t i = 0; i < 20; ++i) records.push_back(vcde::ctl::makeRecord(7, i, 48));
  ASSERT_EQ(run({"read", file}), 0);
  EXPECT_EQ(out_, "records=20 sha256=" + vcde::ctl::digestOfRecords(records) + "\n");

  ASSERT_EQ(run({"update", file, "3", "--seed", "9"}), 0);
  EXPECT_EQ(out_, "updated=3 update status=0\n");
  for (uint32_t i = 0; i < 3; ++i) vcde::ctl::refillRecord(records[i], 9, i);
  ASSERT_EQ(run({"read", file}), 0);
  EXPECT_EQ(out_, "records=20 sha256=" + vcde::ctl::digestOfRecords(records) + "\n");

  EXPECT_EQ(run({"read", "C:\\data\\none.dat"}), 1);
  EXPECT_EQ(out_, "open status=12\n");
}

TEST_F(VcdectlTest, RawRequests) {
  ASSERT_TRUE(engine_.start());
  EXPECT_EQ(run({"raw", "65", "0", "--hex", "4578537404000000", "--datalen", "20"}), 1);
  EXPECT_EQ(out_, "status=3 datalen=20 data=4578537404000000000000000000000000000000\n") << "no cursor";
  EXPECT_EQ(run({"raw", "65", "1", "--text", "ExSt", "--bufsize", "20"}), 1);
  EXPECT_EQ(out_, "status=62 datalen=4 data=45785374\n");
  EXPECT_EQ(run({"raw", "0", "0", "--keytext", "C:\\data\\none.dat", "--id", "000102030405060708090a0b0c0d0e0f"}), 1);
  EXPECT_EQ(out_, "status=12 datalen=0 data=\n");
  EXPECT_EQ(run({"raw", "26", "0", "--bufsize", "5"}), 0);
  EXPECT_EQ(out_, "status=0 datalen=5 data=0b0000004e\n");
}

TEST_F(VcdectlTest, UsageErrorsExit2) {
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
      {"insert", "C:\\x.dat"},
      {"insert", "C:\\x.dat", "ten"},
      {"start", "now"},
  };
  for (const auto& args : cases) {
    EXPECT_EQ(run(args), 2) << (args.empty() ? std::string("(none)") : args[0]) << " " << args.size();
  }
}

TEST_F(VcdectlTest, HoldKeepsAFileOpenUntilStandardInputCloses) {
  ASSERT_TRUE(engine_.start());
  ASSERT_EQ(run({"create", "C:\\data\\h.dat", "--reclen", "32", "--keylen", "8"}), 0);
  int input[2], output[2];
  ASSERT_EQ(::pipe(input), 0);
  ASSERT_EQ(::pipe(output), 0);
  std::string program = vcdectl();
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
  char line[64] = {};
  ASSERT_GT(::read(output[0], line, sizeof line - 1), 0);
  EXPECT_EQ(std::string(line), "holding C:\\data\\h.dat\n");
  uint32_t count = 0;
  ASSERT_EQ(VlGetOpenFilesData(-1, &count), 0);
  EXPECT_EQ(count, 1u);
  ::close(input[1]);
  EXPECT_EQ(holder.wait(), 0);
  ::close(output[0]);
  ASSERT_EQ(VlGetOpenFilesData(-1, &count), 0);
  EXPECT_EQ(count, 0u);
}

TEST_F(VcdectlTest, FaultsAreForwardedToTheEngine) {
  ASSERT_TRUE(engine_.start());
  EXPECT_EQ(run({"zmi-fault", "VlGetOpenFilesData", "7014", "1"}), 0);
  EXPECT_EQ(out_, "status=0\n");
  uint32_t count = 0;
  EXPECT_EQ(VlGetOpenFilesData(-1, &count), 7014);
  EXPECT_EQ(VlGetOpenFilesData(-1, &count), 0) << "once only";
  EXPECT_EQ(run({"zmi-fault", "VlGetOpenFilesData", "7014"}), 0);
  EXPECT_EQ(run({"fault", "clear"}), 0);
  EXPECT_EQ(VlGetOpenFilesData(-1, &count), 0) << "cleared";
  EXPECT_EQ(run({"zmi-fault", "VlNothing", "7014"}), 1);
  EXPECT_EQ(run({"fault", "start", "C:\\data\\[a", "85"}), 1) << "a pattern that does not compile";
  EXPECT_EQ(run({"fault", "start", "*", "85"}), 0);
  EXPECT_EQ(run({"fault", "co-request-status", "101", "1"}), 0);
  EXPECT_EQ(run({"set", "rollin-delay-ms", "x"}), 1);
  EXPECT_EQ(run({"zmi-fault", "VlStart"}), 1);
  engine_.stop();
  EXPECT_EQ(run({"fault", "clear"}), 1) << "no engine";
}

TEST_F(VcdectlTest, InstallLaysOutTheClientLibraryForTheLookup) {
  ASSERT_EQ(run({"install", "C:\\Program Files\\Velqor\\"}), 0) << vqwin::testing::read_file(root_.path() + "/vcdectl.err");
  EXPECT_EQ(out_, "installed C:\\Program Files\\Velqor\\bin\\libw64vcif.so\n");
  const std::string bin = root_.drive_c() + "/Program Files/Velqor/bin";
  struct stat st;
  ASSERT_EQ(::lstat((bin + "/libw64vcif.so").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "a copy, not a link";
  char target[256] = {};
  ASSERT_GT(::readlink((bin + "/w64vcif.dll").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "libw64vcif.so");

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Velqor Software\\Products\\Velqor.SQL NT Server\\InstallInfo",
                          0, KEY_QUERY_VALUE, &key),
            ERROR_SUCCESS);
  char16_t value[128] = {};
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
  auto call = reinterpret_cast<VcdeId>(dlsym(library, "vcdeID"));
  ASSERT_NE(call, nullptr);
  uint8_t client[32] = {};
  EXPECT_EQ(call(26, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, client), 3019);
  for (const char* entry : {"DBUGetInfo", "DBUSetInfo", "DBUStop", "DBUGetVersion", "HcmCtrl", "VcdeidAdmin"}) {
    EXPECT_NE(dlsym(library, entry), nullptr) << entry;
  }
  EXPECT_EQ(dlsym(library, "_ZN4vcde6client10callEngineERKNS0_10RecordCallE"), nullptr) << "nothing else is exported";

  EXPECT_EQ(run({"install", "Q:\\nowhere"}), 1) << "an unmapped drive";
}

}  // namespace
