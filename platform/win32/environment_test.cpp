/*
 * Checks the environment and machine calls against the host itself: variables are set or read back
 * with setenv and getenv, and names and sizes are compared with gethostname, getpwuid and sysconf.
 * Most tests plant a marker in the last error before a call, which shows both that a failure sets
 * its code and that a success sets none. The calls that fill a buffer are tried around the exact
 * size, because their count means different things when the text fits and when it does not.
 */
#include "platform/win32/environment.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win32/process.h"
#include "platform/win32/utf.h"

namespace vqwin {
namespace {

// Planted with SetLastError before a call; if it is still there afterwards, the call did not touch
// the last error.
constexpr DWORD kUntouched = 0xdeadbeef;

// Each test case runs in a process of its own, so setting variables here is safe.
class EnvironmentTest : public ::testing::Test {
 protected:
  // Gives each test one variable that is set and one that is not, whatever the surrounding
  // environment holds.
  void SetUp() override {
    setenv("VQ_ENV_TEST", "value", 1);
    unsetenv("VQ_ENV_MISSING");
  }
};

struct ExpandCase {
  std::u16string source;
  std::u16string expanded;
};

// The row with three percent signs shows that the sign closing an unknown reference does not open
// the next one: VQ_ENV_TEST is set, yet it stays unexpanded there.
TEST_F(EnvironmentTest, ExpandReplacesSetNamesAndKeepsOthers) {
  const ExpandCase cases[] = {
      {u"%VQ_ENV_TEST%", u"value"},
      {u"a%VQ_ENV_TEST%b%VQ_ENV_TEST%", u"avaluebvalue"},
      {u"%vq_env_test%", u"value"},  // names compare without regard to case
      {u"%VQ_ENV_MISSING%\\x", u"%VQ_ENV_MISSING%\\x"},
      {u"100%", u"100%"},
      {u"%%", u"%%"},
      {u"%VQ_ENV_MISSING%VQ_ENV_TEST%", u"%VQ_ENV_MISSING%VQ_ENV_TEST%"},
      {u"", u""},
  };
  for (const auto& c : cases) {
    WCHAR buffer[64];
    SetLastError(kUntouched);
    DWORD n = ExpandEnvironmentStringsW(c.source.c_str(), buffer, 64);
    // The answer counts the terminator: "avaluebvalue" has 12 characters and gives 13.
    EXPECT_EQ(n, c.expanded.size() + 1);
    EXPECT_EQ(std::u16string(buffer), c.expanded);
    EXPECT_EQ(GetLastError(), kUntouched);
  }
}

TEST_F(EnvironmentTest, ExpandIntoASmallBufferAnswersTheSizeAndWritesNothing) {
  // The 'x' is a marker that must survive the call with too small a size.
  WCHAR buffer[8] = {u'x', 0};
  // "<value>" has 7 characters and needs 8, so 7 is one short and 8, tried below, is the smallest
  // size that works.
  EXPECT_EQ(ExpandEnvironmentStringsW(u"<%VQ_ENV_TEST%>", buffer, 7), 8u);
  EXPECT_EQ(buffer[0], u'x');
  // A null destination with size 0 asks for the size alone.
  EXPECT_EQ(ExpandEnvironmentStringsW(u"<%VQ_ENV_TEST%>", nullptr, 0), 8u);
  EXPECT_EQ(ExpandEnvironmentStringsW(u"<%VQ_ENV_TEST%>", buffer, 8), 8u);
  EXPECT_EQ(std::u16string(buffer), u"<value>");
  SetLastError(kUntouched);
  EXPECT_EQ(ExpandEnvironmentStringsW(nullptr, buffer, 8), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(EnvironmentTest, GetVariableAnswersLengthOrNeededSize) {
  WCHAR buffer[16];
  SetLastError(kUntouched);
  // When the value fits, the answer is its length without the terminator, 5; when it does not, the
  // size needed, 6.
  EXPECT_EQ(GetEnvironmentVariableW(u"VQ_ENV_TEST", buffer, 16), 5u);
  EXPECT_EQ(std::u16string(buffer), u"value");
  EXPECT_EQ(GetEnvironmentVariableW(u"Vq_Env_Test", buffer, 16), 5u);
  EXPECT_EQ(GetEnvironmentVariableW(u"VQ_ENV_TEST", buffer, 5), 6u);  // no room for the terminator
  EXPECT_EQ(GetEnvironmentVariableW(u"VQ_ENV_TEST", nullptr, 0), 6u);
  // Covers all the calls since the marker was planted: a buffer that is too small is answered by
  // the count and sets no error.
  EXPECT_EQ(GetLastError(), kUntouched);

  EXPECT_EQ(GetEnvironmentVariableW(u"VQ_ENV_MISSING", buffer, 16), 0u);
  EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
  SetLastError(kUntouched);
  // A null name is reported as not found, not as an invalid parameter.
  EXPECT_EQ(GetEnvironmentVariableW(nullptr, buffer, 16), 0u);
  EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
}

TEST_F(EnvironmentTest, SetVariableKeepsTheSpellingOfASetName) {
  SetLastError(kUntouched);
  // The value also tests the conversion: its three UTF-16 units become five bytes, since each
  // accented letter takes two in UTF-8.
  EXPECT_TRUE(SetEnvironmentVariableW(u"vq_env_test", u"\u00e9t\u00e9"));
  EXPECT_EQ(GetLastError(), kUntouched);
  ASSERT_NE(std::getenv("VQ_ENV_TEST"), nullptr);
  EXPECT_STREQ(std::getenv("VQ_ENV_TEST"), "\xc3\xa9t\xc3\xa9");
  // The host compares names exactly, so this shows that no second variable was made under the
  // other case.
  EXPECT_EQ(std::getenv("vq_env_test"), nullptr);

  // An empty value sets the variable; only a null one removes it. The answer 0 below is told apart
  // from a missing name by the untouched last error.
  EXPECT_TRUE(SetEnvironmentVariableW(u"VQ_ENV_MISSING", u""));
  WCHAR buffer[4] = {u'x'};
  SetLastError(kUntouched);
  EXPECT_EQ(GetEnvironmentVariableW(u"VQ_ENV_MISSING", buffer, 4), 0u);  // set, but empty
  EXPECT_EQ(GetLastError(), kUntouched);

  EXPECT_TRUE(SetEnvironmentVariableW(u"Vq_Env_Test", nullptr));
  EXPECT_EQ(std::getenv("VQ_ENV_TEST"), nullptr);
  EXPECT_TRUE(SetEnvironmentVariableW(u"VQ_ENV_TEST", nullptr));  // removing twice is fine
}

TEST_F(EnvironmentTest, SetVariableRefusesNamesTheHostCannotHold) {
  // The cast gives the list's first element the same type as the others, which the compiler needs
  // to deduce the loop's type.
  for (const WCHAR* name : {static_cast<const WCHAR*>(nullptr), u"", u"A=B", u"=C:"}) {
    SetLastError(kUntouched);
    EXPECT_FALSE(SetEnvironmentVariableW(name, u"x"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  // Half of a surrogate pair has no UTF-8 form, so the conversion must fail.
  const WCHAR lone_surrogate[] = {0xD800, 0};
  SetLastError(kUntouched);
  EXPECT_FALSE(SetEnvironmentVariableW(u"VQ_ENV_TEST", lone_surrogate));
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  // The refused value must leave the old one in place.
  EXPECT_STREQ(std::getenv("VQ_ENV_TEST"), "value");
}

TEST(ComputerNameTest, IsTheUpperCaseHostNameWithinFifteenCharacters) {
  // Size 0 can never fit, so the first call only learns the size, terminator included.
  DWORD size = 0;
  SetLastError(kUntouched);
  EXPECT_FALSE(GetComputerNameW(nullptr, &size));
  EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
  ASSERT_GE(size, 1u);
  ASSERT_LE(size, MAX_COMPUTERNAME_LENGTH + 1);
  DWORD needed = size;

  std::u16string name(needed, u'?');
  // One less than needed has room for the name but not for its terminator.
  size = needed - 1;  // one short
  SetLastError(kUntouched);
  EXPECT_FALSE(GetComputerNameW(name.data(), &size));
  EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(size, needed);

  size = needed;
  SetLastError(kUntouched);
  ASSERT_TRUE(GetComputerNameW(name.data(), &size));
  EXPECT_EQ(GetLastError(), kUntouched);
  // On success the size no longer counts the terminator, so it is one less than what the failed
  // calls gave.
  EXPECT_EQ(size, needed - 1);
  name.resize(size);

  char host[256] = {};
  gethostname(host, sizeof host - 1);
  std::string expected(host);
  // Works the name out separately from the host name: cut at the first dot, then to 15 characters,
  // then to upper case.
  expected = expected.substr(0, expected.find('.')).substr(0, 15);
  for (char& c : expected) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(name, to_utf16(expected));

  SetLastError(kUntouched);
  EXPECT_FALSE(GetComputerNameW(name.data(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(UserNameTest, CountsTheTerminatorOnSuccess) {
  // The expected name comes from the passwd entry, so the test requires one for the effective
  // user.
  passwd* pw = getpwuid(geteuid());
  ASSERT_NE(pw, nullptr);
  std::u16string expected = to_utf16(pw->pw_name);

  // One unit has room for a terminator alone, so any name that is not empty is too long.
  DWORD size = 1;
  WCHAR small[1];
  SetLastError(kUntouched);
  EXPECT_FALSE(GetUserNameW(small, &size));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, expected.size() + 1);

  WCHAR buffer[UNLEN + 1];
  size = UNLEN + 1;
  SetLastError(kUntouched);
  ASSERT_TRUE(GetUserNameW(buffer, &size));
  EXPECT_EQ(GetLastError(), kUntouched);
  // Unlike GetComputerNameW, the success answer counts the terminator, so it equals the size given
  // by the failed call.
  EXPECT_EQ(size, expected.size() + 1);
  EXPECT_EQ(std::u16string(buffer), expected);

  SetLastError(kUntouched);
  EXPECT_FALSE(GetUserNameW(buffer, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(VersionTest, IsAnNtTenSystem) {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  SetLastError(kUntouched);
  ASSERT_TRUE(GetVersionExW(&info));
  EXPECT_EQ(GetLastError(), kUntouched);
  EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
  EXPECT_EQ(info.dwMajorVersion, 10u);
  EXPECT_EQ(info.dwMinorVersion, 0u);
  EXPECT_EQ(info.szCSDVersion[0], 0);

  OSVERSIONINFOEXW ex{};
  ex.dwOSVersionInfoSize = sizeof ex;
  // The larger record goes through the pointer type of the smaller one; its size field is what
  // makes the call fill the extra fields.
  ASSERT_TRUE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&ex)));
  EXPECT_EQ(ex.wProductType, VER_NT_WORKSTATION);

  // One byte less matches neither record, and the size must match exactly.
  info.dwOSVersionInfoSize = sizeof info - 1;
  SetLastError(kUntouched);
  EXPECT_FALSE(GetVersionExW(&info));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  SetLastError(kUntouched);
  EXPECT_FALSE(GetVersionExW(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Wow64Test, ThisProcessIsNoWow64Process) {
  // Starts as TRUE so that the FALSE checked below must have been written by the call.
  BOOL wow64 = TRUE;
  SetLastError(kUntouched);
  EXPECT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
  EXPECT_FALSE(wow64);
  EXPECT_EQ(GetLastError(), kUntouched);

  wow64 = TRUE;
  // A number that was not obtained from any call that opens a handle.
  EXPECT_FALSE(IsWow64Process(reinterpret_cast<HANDLE>(uintptr_t{0x7777}), &wow64));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(wow64);  // untouched on failure
  SetLastError(kUntouched);
  EXPECT_FALSE(IsWow64Process(GetCurrentProcess(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(SystemInfoTest, DescribesAnX64Machine) {
  SYSTEM_INFO info;
  // Fills the record with a pattern, so that a field the call leaves unwritten cannot pass by
  // being zero already.
  std::memset(&info, 0xAB, sizeof info);
  GetSystemInfo(&info);
  EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
  EXPECT_EQ(info.dwPageSize, static_cast<DWORD>(sysconf(_SC_PAGESIZE)));
  EXPECT_EQ(info.dwNumberOfProcessors, static_cast<DWORD>(sysconf(_SC_NPROCESSORS_ONLN)));
  EXPECT_NE(info.dwActiveProcessorMask, 0u);
  EXPECT_EQ(info.dwAllocationGranularity, 65536u);
  GetSystemInfo(nullptr);  // no crash
}

TEST(WindowsDirectoryTest, IsCWindows) {
  WCHAR buffer[MAX_PATH];
  SetLastError(kUntouched);
  // "C:\Windows" has 10 characters: the length when it fits, and 11 with the terminator when it
  // does not, as with a size of exactly 10.
  EXPECT_EQ(GetWindowsDirectoryW(buffer, MAX_PATH), 10u);
  EXPECT_EQ(std::u16string(buffer), u"C:\\Windows");
  EXPECT_EQ(GetLastError(), kUntouched);
  EXPECT_EQ(GetWindowsDirectoryW(buffer, 10), 11u);
  EXPECT_EQ(GetWindowsDirectoryW(nullptr, 0), 11u);
}

}  // namespace
}  // namespace vqwin
