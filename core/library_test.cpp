// The core's library calls over the stand-in loader, with the shared core (ready once
// loaded) and the fixture component library.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "core/vq_library.h"
#include "platform/win32/path_map.h"
#include "platform/win32/windows.h"

namespace {

// readlink adds no terminator, so the string is built from the returned count. Cutting at the last
// slash turns "/a/b/test" into "/a/b".
std::string test_folder() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  std::string path(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  return path.substr(0, path.rfind('/'));
}

// The fixture library is expected in the same folder as the test program.
std::u16string fixture_path() { return vqwin::windows_path(test_folder() + "/libcore_fixture_component.so"); }

TEST(CoreLibraryTest, OpensLooksUpAndCloses) {
  VQHANDLE library = nullptr;
  // A marker value: the last check of this test expects it unchanged, so successful library calls
  // must leave the caller's last error alone.
  SetLastError(0xdeadbeef);
  ASSERT_EQ(VQLibOpen(fixture_path().c_str(), &library), 0);
  ASSERT_NE(library, VQ_NO_HANDLE);
  ASSERT_NE(library, nullptr);
  void* entry = nullptr;
  ASSERT_EQ(VQLibGetSymbol(library, u"DllGetClassObject", &entry), 0);
  EXPECT_NE(entry, nullptr);
  // Asks the loader directly for the same export, so a wrong but non-null address would also be
  // caught.
  EXPECT_EQ(entry, reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), "DllGetClassObject")));
  EXPECT_EQ(VQLibClose(library), 0);
  EXPECT_EQ(GetLastError(), 0xdeadbeefu);
}

TEST(CoreLibraryTest, PassesNamesToTheLoaderUnchanged) {
  // The stand-in alone maps the Windows name to the library beside the program.
  VQHANDLE by_name = nullptr;
  ASSERT_EQ(VQLibOpen(u"core_fixture_component.dll", &by_name), 0);
  VQHANDLE by_path = nullptr;
  ASSERT_EQ(VQLibOpen(fixture_path().c_str(), &by_path), 0);
  // Both spellings must lead to one loaded module, which is what makes the count of opens below
  // meaningful.
  EXPECT_EQ(by_name, by_path);
  EXPECT_EQ(VQLibClose(by_path), 0);
  // Every open counts: the first one still holds the library.
  void* entry = nullptr;
  // One of the two opens has been closed, so the lookup works only if the other still keeps the
  // module loaded.
  EXPECT_EQ(VQLibGetSymbol(by_name, u"fixture_stats", &entry), 0);
  EXPECT_NE(entry, nullptr);
  EXPECT_EQ(VQLibClose(by_name), 0);
}

TEST(CoreLibraryTest, LoaderFailuresBecomeResultCodes) {
  VQHANDLE library = nullptr;
  // `library` starts as null, so the check after this one shows that the failed open stored
  // VQ_NO_HANDLE.
  EXPECT_EQ(VQLibOpen(u"Z:\\nowhere\\libcore_no_such_library.so", &library), E_FAIL);
  EXPECT_EQ(library, VQ_NO_HANDLE);

  ASSERT_EQ(VQLibOpen(fixture_path().c_str(), &library), 0);
  // The variable's own address serves as a non-null marker, proving that a failed lookup clears
  // the result.
  void* entry = &entry;
  EXPECT_EQ(VQLibGetSymbol(library, u"NoSuchEntry", &entry), E_FAIL);
  EXPECT_EQ(entry, nullptr);
  // Names that cannot be export names are simply not found.
  entry = &entry;
  // Only a negative code is required here, since the failure may come from converting the name or
  // from looking it up.
  EXPECT_LT(VQLibGetSymbol(library, u"Caf\u00e9", &entry), 0);
  EXPECT_EQ(entry, nullptr);
  // An unpaired surrogate has no valid 8-bit form; the lookup must still fail with the result
  // cleared.
  const char16_t lone_surrogate[] = {0xD800, u'x', 0};
  EXPECT_LT(VQLibGetSymbol(library, lone_surrogate, &entry), 0);
  EXPECT_EQ(entry, nullptr);
  EXPECT_EQ(VQLibClose(library), 0);
}

TEST(CoreLibraryTest, BadArguments) {
  VQHANDLE library = nullptr;
  EXPECT_EQ(VQLibOpen(nullptr, &library), E_INVALIDARG);
  EXPECT_EQ(library, VQ_NO_HANDLE);
  // The path is valid here, so the null out pointer alone causes the refusal.
  EXPECT_EQ(VQLibOpen(fixture_path().c_str(), nullptr), E_INVALIDARG);

  void* entry = &entry;
  EXPECT_EQ(VQLibGetSymbol(VQ_NO_HANDLE, u"DllGetClassObject", &entry), E_HANDLE);
  EXPECT_EQ(entry, nullptr);
  entry = &entry;
  // Null is refused as well as VQ_NO_HANDLE, and `entry` was set again so that the clearing is
  // seen for this call too.
  EXPECT_EQ(VQLibGetSymbol(nullptr, u"DllGetClassObject", &entry), E_HANDLE);
  EXPECT_EQ(entry, nullptr);

  // A real library is opened so that the next two calls get past the handle check and fail on the
  // null argument.
  ASSERT_EQ(VQLibOpen(fixture_path().c_str(), &library), 0);
  EXPECT_EQ(VQLibGetSymbol(library, nullptr, &entry), E_INVALIDARG);
  EXPECT_EQ(VQLibGetSymbol(library, u"DllGetClassObject", nullptr), E_INVALIDARG);
  EXPECT_EQ(VQLibClose(library), 0);

  // Neither value stands for a library, so both are answered with E_HANDLE before the loader is
  // asked to free anything.
  EXPECT_EQ(VQLibClose(VQ_NO_HANDLE), E_HANDLE);
  EXPECT_EQ(VQLibClose(nullptr), E_HANDLE);
}

}  // namespace
