// vqregsvr: which entries of the library it calls for each option set, in which order
// and with which command line; its exit status and one-line result; the path forms it
// takes. Each test runs the command in a fresh stand-in root, against a fixture
// library that records its calls in that root's registry.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/path_map.h"
#include "platform/win32/registry.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/temp_root.h"
#include "platform/win32/utf.h"

namespace vqwin {
namespace {

using testing::HostChild;
using testing::program_folder;

// Must stay equal to the key the fixture library writes to; otherwise calls() finds nothing and
// returns "".
constexpr const WCHAR* kFixtureKey = u"Software\\VqRegSvrFixture";

std::string fixture() { return program_folder() + "/libvqregsvr_fixture.so"; }

// A file that cannot be opened gives "", the same as an empty one.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class VqRegSvrTest : public ::testing::Test {
 protected:
  struct Result {
    int status;
    std::string out;
    std::string err;
  };

  // Each run uses the same two file names, so only one child may run at a time, and both texts are
  // read into the result before the next run.
  Result run(const std::vector<std::string>& args) {
    std::string out = root_.path() + "/out.txt";
    std::string err = root_.path() + "/err.txt";
    HostChild child(program_folder() + "/vqregsvr", args, out, err);
    EXPECT_TRUE(child.started()) << child.spawn_error();
    int status = child.wait();
    return {status, readFile(out), readFile(err)};
  }

  // What the fixture recorded in this root; "" when it was not called.
  std::u16string calls() {
    // The key is made by the first recorded call, so a missing key means that no entry ran.
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kFixtureKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return u"";
    // Filled with zeros because the result of the query is not checked: when the key exists
    // without "calls", as after makeTheFixtureFail(), the text stays empty.
    std::u16string text(4096, u'\0');
    DWORD size = static_cast<DWORD>(text.size() * sizeof(WCHAR));
    RegQueryValueExW(key, u"calls", nullptr, nullptr, reinterpret_cast<BYTE*>(text.data()), &size);
    RegCloseKey(key);
    // Cuts the 4096 units at the first zero, which the fixture stores with its text.
    text.resize(wide_length(text.c_str()));
    return text;
  }

  // The fixture looks only for the presence of "fail", so the number stored does not matter. It
  // records the call before it answers E_FAIL.
  void makeTheFixtureFail() {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kFixtureKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    DWORD one = 1;
    ASSERT_EQ(RegSetValueExW(key, u"fail", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);
    RegCloseKey(key);
  }

  testing::TempRoot root_;
};

TEST_F(VqRegSvrTest, CallsTheEntriesEachOptionSetAsksForInOrder) {
  struct Case {
    std::vector<std::string> options;
    std::u16string calls;
    std::string done;
  };
  // With -u the order turns round, DllInstall coming before DllUnregisterServer. A bare -i passes
  // an empty command line, and the last row shows that the options may come in any order.
  const Case cases[] = {
      {{}, u"register;", "DllRegisterServer"},
      {{"-u"}, u"unregister;", "DllUnregisterServer"},
      {{"-i"}, u"register;install(1,);", "DllRegisterServer and DllInstall"},
      {{"-i:fr_CA quiet"}, u"register;install(1,fr_CA quiet);", "DllRegisterServer and DllInstall"},
      {{"-u", "-i:x"}, u"install(0,x);unregister;", "DllInstall and DllUnregisterServer"},
      {{"-n", "-i:x"}, u"install(1,x);", "DllInstall"},
      {{"-i", "-u", "-n"}, u"install(0,);", "DllInstall"},
  };
  for (const Case& c : cases) {
    // All cases share one root, and the fixture appends to its text. The result is ignored because
    // the first turn has no key to delete; the check that follows proves the start is empty.
    RegDeleteTreeW(HKEY_CURRENT_USER, kFixtureKey);  // the calls of the case before
    ASSERT_EQ(calls(), u"");
    std::vector<std::string> args = c.options;
    args.push_back(fixture());
    Result result = run(args);
    // The command reports the Windows form of the path even when it was given a host path.
    std::string shown = to_utf8_replacing(windows_path(fixture()));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "vqregsvr: " + c.done + " in " + shown + " succeeded\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(calls(), c.calls) << c.done;
  }
}

TEST_F(VqRegSvrTest, TakesWindowsHostAndRelativePaths) {
  std::u16string windows = windows_path(fixture());
  // The Windows name of the library: "x.dll" is found as libx.so in its folder.
  std::u16string windowsName = windows.substr(0, windows.rfind(u'\\') + 1) + u"vqregsvr_fixture.dll";
  // Works only while the child starts in the current directory of this process.
  std::string relative = std::filesystem::relative(fixture(), std::filesystem::current_path()).string();
  const std::string forms[] = {fixture(), to_utf8_replacing(windows), to_utf8_replacing(windowsName), relative};
  // Grows by one call for each form, as nothing is deleted in between: after the second form it is
  // "register;register;". A form that led to another library would leave it short.
  std::u16string expected;
  for (const std::string& form : forms) {
    Result result = run({form});
    EXPECT_EQ(result.status, 0) << form << ": " << result.err;
    expected += u"register;";
    EXPECT_EQ(calls(), expected) << form;
  }
}

TEST_F(VqRegSvrTest, FailuresGiveTheirStatusAndOneLine) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  };
  const std::string missing = root_.path() + "/drive_c/nowhere/libmissing.so";
  // A library that loads but lacks the entries, which sets status 4 apart from status 3.
  const std::string noEntries = program_folder() + "/libvqwin.so";
  // The rows with status 1 fail while the arguments are parsed, before any library is loaded, so
  // even those that name the real fixture must record nothing.
  const Case cases[] = {
      {{}, 1, "no LIBRARY given"},
      {{"-n", fixture()}, 1, "-n needs -i"},
      {{"-x", fixture()}, 1, "unknown option -x"},
      {{fixture(), fixture()}, 1, "one LIBRARY only"},
      {{missing}, 3, "does not load (error 126): no such library file"},
      {{noEntries}, 4, "has no entry DllRegisterServer"},
      {{"-i", noEntries}, 4, "has no entry"},
  };
  for (const Case& c : cases) {
    Result result = run(c.args);
    EXPECT_EQ(result.status, c.status) << c.says;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "") << c.says;
  }
  EXPECT_EQ(calls(), u"") << "nothing was called";
}

TEST_F(VqRegSvrTest, HelpPrintsTheUsage) {
  // No LIBRARY is given: the help option ends the parsing before that check.
  for (const char* flag : {"-h", "--help"}) {
    Result result = run({flag});
    EXPECT_EQ(result.status, 0) << flag;
    // rfind with position 0 tests whether the output starts with this line.
    EXPECT_EQ(result.out.rfind("usage: vqregsvr [-u] [-i[:cmdline]] [-n] LIBRARY\n", 0), 0u) << result.out;
    EXPECT_EQ(result.err, "") << flag;
  }
}

TEST_F(VqRegSvrTest, ALibraryThatDoesNotLoadIsReportedWithTheLoadersReason) {
  const std::string file = root_.path() + "/drive_c/notalib.so";
  std::filesystem::create_directories(root_.path() + "/drive_c");
  std::ofstream(file) << "plain text, no ELF header";
  // Loads the file here as well, to learn the reason in the loader's own words, which differ
  // between systems. dlerror() has to be read straight after the failure, before another dl call
  // replaces it.
  ASSERT_EQ(dlopen(file.c_str(), RTLD_NOW), nullptr);
  const std::string reason = dlerror();
  // The loader's words after the path it names, which it may spell otherwise.
  const std::string words = reason.substr(reason.rfind(": ") + 2);
  Result result = run({file});
  EXPECT_EQ(result.status, 3);
  EXPECT_NE(result.err.find("notalib.so does not load (error 193): "), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(words + "\n"), std::string::npos) << "the loader said: " << reason << "\n" << result.err;
}

TEST_F(VqRegSvrTest, AFailingEntryEndsTheRunWithItsCode) {
  makeTheFixtureFail();
  // The -i makes a second entry due, so the test can see that it is skipped.
  Result result = run({"-i:x", fixture()});
  EXPECT_EQ(result.status, 5);
  EXPECT_NE(result.err.find("DllRegisterServer in "), std::string::npos) << result.err;
  // 0x80004005 is E_FAIL, the fixture's answer.
  EXPECT_NE(result.err.find("failed with 0x80004005"), std::string::npos) << result.err;
  // Counts line ends, to hold the promise of a single result line.
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
  EXPECT_EQ(calls(), u"register;") << "DllInstall is not called after a failed registration";
}

}  // namespace
}  // namespace vqwin
