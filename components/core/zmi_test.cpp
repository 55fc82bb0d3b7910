/*
 * Checks the binding that loads the management library on the first call, starts it and forwards
 * the exported Vl functions to it. The first group of tests uses a fake library to count loads,
 * starts, frees and forwarded calls. Later ones bind a real test library that lacks an entry, then
 * the management library itself talking to a fake server. The last two look at symbol versions in
 * the built shared libraries and at how a separate process resolves them.
 */
#include "components/core/zmi.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "components/core/testing/fake_zmi.h"
#include "components/core/testing/package_environment.h"
#include "components/core/zmi_loader.h"
#include "platform/vcde/wire/frame.h"
#include "platform/vcde/zmi/testing/fake_management_server.h"
#include "platform/vcde/zmi/zmi_service.h"
#include "platform/vcl/rtl/exception.h"
#include "platform/win32/path_map.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/temp_root.h"

namespace vl {
namespace {

using testing::FakeZmi;

// Pairs an entry's name with a ready-made call, so a test can run through all wrappers and name
// the one that failed.
struct Wrapper {
  const char* name;
  std::function<uint16_t()> call;
};

// Every exported wrapper, called as a driver would.
std::vector<Wrapper> AllWrappers() {
  // Static, because the returned lambdas write to these after this function has ended.
  static char buffer[64];
  static uint32_t size, count, flags;
  static int32_t handle, mode;
  static uint16_t value;
  static uint8_t type;
  static uint32_t major, minor, reserved, platform;
  static int32_t zero;
  // The size is passed by address and may come back changed, so it is set to the buffer's 64 bytes
  // again before a call that fills the buffer.
  auto reset = [] { size = sizeof buffer; };
  return {
      {"VlConnectServer", [] { return ::VlConnectServer("SRV1", "u", "p", &handle); }},
      {"VlDisconnect", [] { return ::VlDisconnect(5); }},
      {"VlGetServerName", [=] { reset(); return ::VlGetServerName(5, &size, buffer); }},
      {"VlStart", [] { return ::VlStart(0); }},
      {"VlStop", [] { return ::VlStop(&zero); }},
      {"VlGetDbNamesData", [] { return ::VlGetDbNamesData(5, &count); }},
      {"VlFreeDbNamesData", [] { return ::VlFreeDbNamesData(5); }},
      {"VlGetDbName", [=] { reset(); return ::VlGetDbName(5, 1, &size, buffer); }},
      {"VlCreateDatabase", [] { return ::VlCreateDatabase(5, "DEMO", "C:\\D", "C:\\D", 1); }},
      {"VlDropDatabase", [] { return ::VlDropDatabase(5, "DEMO", 0); }},
      {"VlModifyDatabase", [] { return ::VlModifyDatabase(5, "DEMO", "DEMO2", "C:\\D", "C:\\D", 0); }},
      {"VlCheckDbInfo", [] { return ::VlCheckDbInfo(5, "DEMO", 0); }},
      {"VlGetDbServerName", [=] { reset(); return ::VlGetDbServerName(5, "DEMO", &size, buffer, &value); }},
      {"VlGetDbFlags", [] { return ::VlGetDbFlags(5, "DEMO", &flags); }},
      {"VlGetDbDictionaryPath", [=] { reset(); return ::VlGetDbDictionaryPath(5, "DEMO", &size, buffer); }},
      {"VlGetDbDataPath", [=] { reset(); return ::VlGetDbDataPath(5, "DEMO", &size, buffer); }},
      {"VlGetDSN", [=] { reset(); return ::VlGetDSN(5, "DSN", &size, buffer, &count, buffer); }},
      {"VlCountDSNs", [] { return ::VlCountDSNs(5, &count, DSN_Filter_True); }},
      {"VlListDSNs", [=] { reset(); return ::VlListDSNs(5, &size, buffer, DSN_Filter_False); }},
      {"VlCreateDSN", [] { return ::VlCreateDSN(5, "DSN", "text", "DEMO", 0); }},
      {"VlDeleteDSN", [] { return ::VlDeleteDSN(5, "DSN"); }},
      {"VlGetDSNEx", [=] { reset(); return ::VlGetDSNEx(5, "DSN", &size, buffer, &count, buffer, &mode); }},
      {"VlModifyDSN", [] { return ::VlModifyDSN(5, "DSN", "text", "DEMO", 2); }},
      {"VlGetEngineInformation",
       [] { return ::VlGetEngineInformation(5, &type, &major, &minor, &reserved, &platform); }},
  };
}

// Answers the call's status, not the flags, which are discarded. It is the plain call with which
// the tests below trigger the binding.
uint16_t FlagsOf(const char* database) {
  uint32_t flags = 0;
  return ::VlGetDbFlags(-1, database, &flags);
}

TEST(ZmiBindingTest, AnAbsentLibraryAnswersLoadFailedUntilItAppears) {
  FakeZmi fake;
  fake.SetPresent(false);
  for (const Wrapper& wrapper : AllWrappers()) EXPECT_EQ(wrapper.call(), ZMI_STATUS_LOAD_FAILED) << wrapper.name;
  // A failed load is not remembered: each of the 24 wrappers tried again, and the call after the
  // library appears makes it 25.
  EXPECT_EQ(fake.Loads(), 24);
  EXPECT_EQ(fake.Calls("VlStart"), 0);
  fake.SetPresent(true);
  EXPECT_EQ(FlagsOf("DEMO"), 0);
  EXPECT_EQ(fake.Loads(), 25);
  EXPECT_EQ(fake.Calls("VlStart"), 1);
  EXPECT_EQ(fake.Arguments("VlGetDbFlags"), (std::vector<std::vector<std::string>>{{"-1", "DEMO"}}));
}

TEST(ZmiBindingTest, AMissingEntryAnswersEntryMissingAndTheOthersWork) {
  FakeZmi fake;
  fake.RemoveEntry("VlGetDSNEx");
  for (const Wrapper& wrapper : AllWrappers()) {
    const bool missing = std::string(wrapper.name) == "VlGetDSNEx";
    EXPECT_EQ(wrapper.call(), missing ? ZMI_STATUS_ENTRY_MISSING : 0) << wrapper.name;
    // VlStart counts 2: the binding starts the library itself during the first wrapper's call, and
    // the VlStart wrapper then forwards its own call. VlStop stands in the middle of the list, yet
    // the later wrappers still work with a single load, so calling it does not unbind.
    EXPECT_EQ(fake.Calls(wrapper.name), missing ? 0 : wrapper.name == std::string("VlStart") ? 2 : 1)
        << wrapper.name;
  }
  EXPECT_EQ(fake.Loads(), 1);
  // Each wrapper hands its arguments on unchanged; VlStop always passes 0.
  EXPECT_EQ(fake.Arguments("VlConnectServer"), (std::vector<std::vector<std::string>>{{"SRV1", "u", "p"}}));
  EXPECT_EQ(fake.Arguments("VlModifyDatabase"),
            (std::vector<std::vector<std::string>>{{"5", "DEMO", "DEMO2", "C:\\D", "C:\\D", "0"}}));
  EXPECT_EQ(fake.Arguments("VlCountDSNs"), (std::vector<std::vector<std::string>>{{"5", "1"}}));
  EXPECT_EQ(fake.Arguments("VlStop"), (std::vector<std::vector<std::string>>{{"0"}}));
}

// The first caller gets 7012 in place of its own result, and its entry is not called. The library
// stays bound, so the second call goes straight through without another load or start.
TEST(ZmiBindingTest, AFailedStartIsAnsweredToTheFirstCallerOnly) {
  FakeZmi fake;
  fake.Answer("VlStart", 7012);
  EXPECT_EQ(FlagsOf("DEMO"), 7012);
  EXPECT_EQ(fake.Calls("VlGetDbFlags"), 0);
  EXPECT_EQ(FlagsOf("DEMO"), 0);
  EXPECT_EQ(fake.Calls("VlGetDbFlags"), 1);
  EXPECT_EQ(fake.Calls("VlStart"), 1);
  EXPECT_EQ(fake.Loads(), 1);
}

// An exception from VlStart is handled unlike an error code: the library is freed and the caller
// gets the load-failed status. The next call therefore begins afresh, which makes two loads and
// two starts.
TEST(ZmiBindingTest, AStartThatRaisesUnbindsAndTheNextCallLoadsAgain) {
  FakeZmi fake;
  fake.Raise("VlStart");
  EXPECT_EQ(FlagsOf("DEMO"), ZMI_STATUS_LOAD_FAILED);
  EXPECT_EQ(fake.Frees(), 1);
  EXPECT_EQ(fake.Calls("VlGetDbFlags"), 0);
  EXPECT_EQ(FlagsOf("DEMO"), 0);
  EXPECT_EQ(fake.Loads(), 2);
  EXPECT_EQ(fake.Calls("VlStart"), 2);
}

TEST(ZmiBindingTest, AnEntryThatRaisesReleasesTheLockAndStopsAtTheExport) {
  FakeZmi fake;
  fake.Raise("VlGetDbFlags");
  uint32_t flags = 0;
  // The function in the zmi namespace lets the exception through, while the exported one of the
  // same name turns it into a status. Raise serves one call, so it is set again before the second.
  EXPECT_THROW(zmi::VlGetDbFlags(-1, "DEMO", &flags), vcl::Exception);
  fake.Raise("VlGetDbFlags");
  EXPECT_EQ(FlagsOf("DEMO"), ZMI_STATUS_LOAD_FAILED);
  // Still bound, and the lock free for the unbinding.
  EXPECT_EQ(FlagsOf("DEMO"), 0);
  // Unbinding takes the binding's lock, so it could not finish if the raising calls had kept it.
  // It stops the library before freeing it.
  zmi::UnloadZmiLibrary();
  EXPECT_EQ(fake.Frees(), 1);
  EXPECT_EQ(fake.Calls("VlStop"), 1);
}

// The library's path, for the binding to load instead of the management library.
class PartialLibrary {
 public:
  // Whatever is bound is unloaded first, since a new name takes effect at the next load. The
  // binding is given a pointer into windows_, so that string has to live until the name is reset.
  PartialLibrary()
      : path_(vqwin::testing::program_folder() + "/libw64dacore_testzmi.so"), windows_(vqwin::windows_path(path_)) {
    zmi::UnloadZmiLibrary();
    keep_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);  // its counts outlive the binding
    if (keep_ != nullptr) calls_ = reinterpret_cast<int (*)(const char*)>(dlsym(keep_, "TestZmiCalls"));
    zmi::SetZmiLibraryName(windows_.c_str());
  }
  ~PartialLibrary() {
    // Unloading comes before the name is reset and windows_ is destroyed; the extra reference in
    // keep_ goes last.
    zmi::UnloadZmiLibrary();
    zmi::SetZmiLibraryName(nullptr);
    if (keep_ != nullptr) dlclose(keep_);
  }
  bool Loaded() const { return calls_ != nullptr; }
  // Needs Loaded() to be true, as calls_ is null when the library or its counter function was not
  // found.
  int Calls(const char* entry) const { return calls_(entry); }

 private:
  std::string path_;
  vcl::String windows_;
  void* keep_ = nullptr;
  int (*calls_)(const char*) = nullptr;
};

TEST(ZmiBindingTest, ARealLibraryWithoutAnEntryAndThePackageEndStopsIt) {
  PartialLibrary library;
  ASSERT_TRUE(library.Loaded()) << dlerror();
  uint32_t size = 8, database_size = 8;
  char description[8], database[8];
  int32_t mode = 0;
  // The missing entry does not spoil the binding: the next call reaches VlGetDSN, and the two
  // calls together start the library once.
  EXPECT_EQ(::VlGetDSNEx(-1, "DSN", &size, description, &database_size, database, &mode), ZMI_STATUS_ENTRY_MISSING);
  EXPECT_EQ(::VlGetDSN(-1, "DSN", &size, description, &database_size, database), 0);
  EXPECT_EQ(library.Calls("VlStart"), 1);
  EXPECT_EQ(library.Calls("VlGetDSN"), 1);
  PackageEnd();
  EXPECT_EQ(library.Calls("VlStop"), 1);
  // Starts the package again for the tests that follow; starting must not add a second stop.
  PackageStart();
  EXPECT_EQ(library.Calls("VlStop"), 1);
}

// The real management library, reaching a management socket at the engine's place.
class ZmiAgainstTheManagementLibraryTest : public ::testing::Test {
 protected:
  class NothingOpen : public vcde::OpenCursorSource {
   public:
    std::vector<std::u16string> openCursorPaths() const override { return {}; }
  };

  void SetUp() override {
    ASSERT_EQ(::mkdir((root_.path() + "/vcde").c_str(), 0700), 0);
    // Makes the first call in the test load and start the library anew, which the test of a
    // failing start depends on.
    zmi::UnloadZmiLibrary();
    server_ = std::make_unique<vcde::zmi::testing::FakeManagementServer>(
        vcde::wire::socketPath(), vcde::zmi::testing::FakeManagementServer::managementService(cursors_));
  }
  void TearDown() override {
    // The fake server is still alive here, because members are destroyed after TearDown. Clearing
    // the faults keeps an unused one from reaching another test.
    zmi::UnloadZmiLibrary();
    vcde::clearZmiFaults();
  }

  // The order matters on destruction: server_ goes first, while the cursor source and the folder
  // still exist.
  vqwin::testing::TempRoot root_;
  NothingOpen cursors_;
  std::unique_ptr<vcde::zmi::testing::FakeManagementServer> server_;
};

TEST_F(ZmiAgainstTheManagementLibraryTest, ConnectsToThisComputer) {
  // A marker value: if it is still there after the call, no handle was written.
  int32_t handle = -2;
  EXPECT_EQ(::VlConnectServer("localhost", "", "", &handle), 0);
  EXPECT_NE(handle, -2);
  EXPECT_EQ(::VlDisconnect(handle), 0);
}

TEST_F(ZmiAgainstTheManagementLibraryTest, AFailedStartOfTheLibraryIsAnsweredOnce) {
  ASSERT_TRUE(vcde::setZmiFault("VlStart", 7012, 1));
  int32_t handle = -2;
  // The connect itself is sound, but the binding has to start the library first and passes on that
  // failure without touching the handle. The second call finds the library bound and connects.
  EXPECT_EQ(::VlConnectServer("localhost", "", "", &handle), 7012);
  EXPECT_EQ(handle, -2);
  EXPECT_EQ(::VlConnectServer("localhost", "", "", &handle), 0);
  EXPECT_NE(handle, -2);
}

// Runs `command` and answers what it printed.
std::string Output(const std::string& command) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  // An empty text makes the callers' searches fail, so a command that could not run does not pass
  // unnoticed.
  if (pipe == nullptr) return text;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, got);
  pclose(pipe);
  return text;
}

TEST(ZmiSharedLibraryTest, ThePackagesEntriesAndTheRecordAccessLibrarysReferencesCarryTheirVersions) {
  const std::string folder = vqwin::testing::program_folder();
  const std::string package = Output("readelf --dyn-syms --wide " + folder + "/libw64dacore200.so");
  EXPECT_EQ(zmi::ZmiEntryNames().size(), 24u);
  for (const char* entry : zmi::ZmiEntryNames()) {
    // The space before the name keeps it from matching the end of a longer one, and the version
    // straight after it keeps VlGetDSN from matching VlGetDSNEx. readelf prints two at signs for a
    // symbol's default version.
    EXPECT_NE(package.find(std::string(" ") + entry + "@@W64DACORE200"), std::string::npos) << entry;
  }
  const std::string recmgr = Output("readelf --dyn-syms --wide " + folder + "/libw64recmgr.so");
  int references = 0;
  size_t at = 0;
  while ((at = recmgr.find("UND Vl", at)) != std::string::npos) {
    // Skips the four characters of "UND ", so the symbol runs from the name to the next blank:
    // "UND VlStart@W64ZMI (3)" yields "VlStart@W64ZMI".
    const size_t end = recmgr.find_first_of(" \n", at + 4);
    const std::string symbol = recmgr.substr(at + 4, end - at - 4);
    EXPECT_NE(symbol.find("@W64ZMI"), std::string::npos) << symbol;
    ++references;
    at = end;
  }
  // Without this the test would pass on empty output, as the loop would check nothing.
  EXPECT_GT(references, 0);
}

TEST(ZmiSharedLibraryTest, ALibraryLinkedToTheManagementLibraryReachesItBesideThePackage) {
  const std::string folder = vqwin::testing::program_folder();
  // Runs in a process of its own, because this one has already loaded its libraries and resolved
  // their names. An exit code of 0 within 60 seconds is the pass.
  vqwin::testing::HostChild child(folder + "/w64dacore200_zmi_order_child",
                                  {folder + "/libw64dacore200.so", folder + "/libw64dacore_zmiprobe.so",
                                   folder + "/libw64zmi.so"},
                                  "", "");
  ASSERT_TRUE(child.started()) << child.spawn_error();
  EXPECT_EQ(child.wait(std::chrono::seconds(60)), 0) << "the probe reached another VlStart";
}

}  // namespace
}  // namespace vl
