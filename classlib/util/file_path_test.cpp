// File paths: drive and network prefixes, the root kept against "..", the invalid
// forms, and %NAME% expansion in getAbsolute.
#include "classlib/util/file_path.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ostream>
#include <string>

#include "classlib/exceptions.h"
#include "classlib/result_exception.h"
#include "classlib/testing/library_environment.h"
#include "classlib/testing/string_text.h"

namespace vq::util {
namespace {

// The initialiser registers the environment before main runs, so it is set up ahead of the first
// test. GoogleTest owns the object and deletes it; the pointer must not be deleted here.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

using vq::testing::text;

// Cuts each UTF-16 unit down to one char, which keeps ASCII only. It serves failure messages; the
// comparisons themselves use the UTF-16 text.
std::string narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// One accepted path. prefixLength counts characters of the normalised path, not of the input.
struct Built {
  const char16_t* input;
  const char16_t* path;
  int32_t prefixLength;
};
// GoogleTest finds this by argument-dependent lookup and names the case by its input instead of
// dumping the bytes of the struct.
void PrintTo(const Built& c, std::ostream* os) { *os << '"' << narrow(c.input) << '"'; }

class FilePathBuildTest : public ::testing::TestWithParam<Built> {};

TEST_P(FilePathBuildTest, NormalisesAndMeasuresThePrefix) {
  const Built& c = GetParam();
  FilePath path{String(c.input)};
  std::u16string result = text(path.toString());
  EXPECT_EQ(result, c.path) << narrow(c.input);
  EXPECT_EQ(path.getPrefixLength(), c.prefixLength) << narrow(c.input);
  // The prefix is counted before the rest is normalised, so this guards against a normalisation
  // that shortens the path below it.
  EXPECT_LE(path.getPrefixLength(), static_cast<int32_t>(result.size())) << narrow(c.input);
  EXPECT_EQ(path.hasPrefix(), c.prefixLength > 0) << narrow(c.input);
}

// "C:x\..\..\y" has no root after the drive: the first ".." removes "x", the second has nothing
// left to remove and stays, which gives "C:..\y" with the prefix still 2.
INSTANTIATE_TEST_SUITE_P(
    Drives, FilePathBuildTest,
    ::testing::Values(Built{u"C:/x/./y", u"C:\\x\\y", 3}, Built{u"C:", u"C:", 2}, Built{u"C:\\", u"C:\\", 3},
                      Built{u"c:a\\b", u"c:a\\b", 2}, Built{u"C:x\\..\\..\\y", u"C:..\\y", 2},
                      Built{u"?:\\x", u"?:\\x", 3}));

// Doubled separators collapse to one and a trailing one stays, so "/tmp//x/" becomes "\tmp\x\".
INSTANTIATE_TEST_SUITE_P(RootsAndRelative, FilePathBuildTest,
                         ::testing::Values(Built{u"\\a", u"\\a", 1}, Built{u"a\\b", u"a\\b", 0},
                                           Built{u":x", u":x", 0}, Built{u"", u"", 0}, Built{u"\\\\", u"\\", 1},
                                           Built{u"/tmp//x/", u"\\tmp\\x\\", 1}));

// "\\srv\share" counts 2 + 3 + 1 + 5 = 11 characters; a separator after the share is the root and
// makes it 12.
INSTANTIATE_TEST_SUITE_P(Network, FilePathBuildTest,
                         ::testing::Values(Built{u"\\\\srv\\share", u"\\\\srv\\share", 11},
                                           Built{u"\\\\srv\\share\\", u"\\\\srv\\share\\", 12},
                                           Built{u"//srv/share/a/./b", u"\\\\srv\\share\\a\\b", 12},
                                           Built{u"\\\\srv\\share\\a\\..\\b", u"\\\\srv\\share\\b", 12}));

// A ".." never climbs out of the root, so the prefix always names the same root.
INSTANTIATE_TEST_SUITE_P(RootKept, FilePathBuildTest,
                         ::testing::Values(Built{u"\\a\\..\\b", u"\\b", 1}, Built{u"C:\\a\\..\\b", u"C:\\b", 3},
                                           Built{u"C:\\a\\..\\..\\b", u"C:\\b", 3}, Built{u"C:\\..", u"C:\\", 3},
                                           Built{u"C:\\..\\..\\", u"C:\\", 3},
                                           Built{u"\\\\srv\\share\\a\\..\\..\\b", u"\\\\srv\\share\\b", 12},
                                           Built{u"\\\\srv\\share\\..", u"\\\\srv\\share\\", 12}));

// One refused path with the exact description its exception must carry.
struct Refused {
  const char16_t* input;
  const char16_t* reason;
};
void PrintTo(const Refused& c, std::ostream* os) { *os << '"' << narrow(c.input) << '"'; }

class FilePathRefusedTest : public ::testing::TestWithParam<Refused> {};

// Only InvalidPathException is caught; an exception of another type leaves the body and GoogleTest
// reports it as a failure.
TEST_P(FilePathRefusedTest, ThrowsInvalidPath) {
  try {
    FilePath path{String(GetParam().input)};
    ADD_FAILURE() << "accepted " << narrow(GetParam().input);
  } catch (const InvalidPathException& e) {
    EXPECT_EQ(text(e.getDescription()), GetParam().reason) << narrow(GetParam().input);
    EXPECT_EQ(e.getResult(), E_FAIL);
  }
}

// The colon is tested before the network prefix, so "\\C:\x", with its colon at index 3, fails as
// a drive and not as a server name. In "\\\x" the server name would end at index 2, where it
// starts, so it is empty.
INSTANTIATE_TEST_SUITE_P(
    All, FilePathRefusedTest,
    ::testing::Values(Refused{u"\\\\srv", u"no share name"}, Refused{u"\\\\srv\\", u"no share name"},
                      Refused{u"\\\\srv\\\\x", u"no share name"}, Refused{u"\\\\\\x", u"no server name"},
                      Refused{u"///", u"no server name"}, Refused{u"abc:\\x", u"invalid drive"},
                      Refused{u"\\\\srv\\share\\a:b", u"invalid drive"}, Refused{u"a\\b:", u"invalid drive"},
                      Refused{u"\\\\C:\\x", u"invalid drive"}));

// The variable is set on purpose: if getAbsolute expanded network paths, the result would contain
// "expanded" and the comparison would fail.
TEST(FilePathTest, NetworkPathIsUncAndAbsoluteAsItIs) {
  ::setenv("VQ_FILE_PATH_TEST", "expanded", 1);
  FilePath path{String(u"\\\\srv\\share\\%VQ_FILE_PATH_TEST%")};
  EXPECT_TRUE(path.isUNC());
  EXPECT_EQ(text(path.getAbsolute()), u"\\\\srv\\share\\%VQ_FILE_PATH_TEST%");
  ::unsetenv("VQ_FILE_PATH_TEST");
}

TEST(FilePathTest, GetAbsoluteExpandsVariablesOnly) {
  ::setenv("VQ_FILE_PATH_TEST", "data", 1);
  EXPECT_EQ(text(FilePath(String(u"C:\\%VQ_FILE_PATH_TEST%\\x")).getAbsolute()), u"C:\\data\\x");
  // Drive-relative and relative paths stay so; unknown references stay as written.
  EXPECT_EQ(text(FilePath(String(u"C:x")).getAbsolute()), u"C:x");
  // The name must stay unset in the environment that runs the tests, or the reference would be
  // expanded.
  EXPECT_EQ(text(FilePath(String(u"a\\%VQ_FILE_PATH_NO_SUCH%")).getAbsolute()), u"a\\%VQ_FILE_PATH_NO_SUCH%");
  EXPECT_FALSE(FilePath(String(u"C:\\x")).isUNC());
  ::unsetenv("VQ_FILE_PATH_TEST");
}

TEST(FilePathTest, GetAbsoluteRefusesMoreThan260Characters) {
  // 3 + 257 characters and the terminator fill the 261 places of the buffer in getAbsolute
  // exactly; one more character no longer fits.
  std::u16string fits = u"C:\\" + std::u16string(257, u'a');  // 260 characters and the terminator
  EXPECT_EQ(text(FilePath(String(fits.c_str())).getAbsolute()), fits);

  std::u16string longer = fits + u"b";
  try {
    FilePath(String(longer.c_str())).getAbsolute();
    ADD_FAILURE() << "accepted 261 characters";
  } catch (const ResultException& e) {
    EXPECT_EQ(e.getResult(), static_cast<HRESULT>(0x80004009));
  }

  // Expansion can make a short path too long.
  std::string value(300, 'v');
  ::setenv("VQ_FILE_PATH_TEST", value.c_str(), 1);
  // The path as written is short, but its expansion has 3 + 300 characters, so the limit applies
  // to the result and not to the input.
  EXPECT_THROW(FilePath(String(u"C:\\%VQ_FILE_PATH_TEST%")).getAbsolute(), ResultException);
  ::unsetenv("VQ_FILE_PATH_TEST");
}

TEST(FilePathTest, DirectoryDelimiterIsTheBackslash) { EXPECT_EQ(FilePath::dirDelim, u'\\'); }

}  // namespace
}  // namespace vq::util
