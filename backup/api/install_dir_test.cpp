// The installation-directory look-up over a fresh stand-in registry and drive C per
// test: the product keys each mode reads, the trailing backslash, folder creation,
// the search of the products' "bin" folders with its fit rule and fallbacks, and
// library opening by bare name and by path.
#include "backup/api/install_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/vq_library.h"
#include "core/vq_registry.h"
#include "platform/win32/directories.h"
#include "platform/win32/library.h"
#include "platform/win32/testing/host_files.h"
#include "platform/win32/testing/temp_root.h"

namespace {

// Spelled as the number the header documents, so a different value behind VQ_E_NOT_FOUND would
// fail the tests.
constexpr VQRESULT kNotFound = static_cast<VQRESULT>(0x80070002);

// Must keep the order of kProductKeys in install_dir.cpp: the index is the key number that the
// modes and the test cases use.
const char16_t* const kKeys[] = {
    u"SOFTWARE\\Velqor Software\\Products\\Velqor.SQL Client\\InstallInfo",
    u"SOFTWARE\\Velqor Software\\Products\\Velqor.SQL Workgroup\\InstallInfo",
    u"SOFTWARE\\Velqor Software\\Products\\Velqor.SQL NT Server\\InstallInfo",
};

// Keeps only the low byte of each character, which is enough for the ASCII paths used here but
// would garble other text.
std::string narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out.push_back(static_cast<char>(c));
  return out;
}

class InstallDirTest : public ::testing::Test {
 protected:
  // The registry takes the size in bytes with the terminator: "short" is stored as (5 + 1) * 2 =
  // 12 bytes. A failed ASSERT in here leaves only this helper, and the calling test goes on.
  void setValue(int key, const char16_t* name, const std::u16string& value, uint32_t root = VQ_REG_LOCAL_MACHINE) {
    ASSERT_EQ(VQRegistrySetValue(root, kKeys[key], name, VQ_REG_TEXT, value.c_str(),
                                 static_cast<uint32_t>((value.size() + 1) * sizeof(char16_t))),
              0);
  }
  // The host path of "C:\<relative>" ("\" written as "/").
  std::string host(const std::string& relative) const { return root_.drive_c() + "/" + relative; }
  // Makes the host file "C:\<relative>" with its folders.
  void makeFile(const std::string& relative) const {
    // Needed because write_file is handed a path whose folders may not exist yet, such as
    // "p0/bin"; for a file directly below drive C there is nothing to add.
    std::filesystem::create_directories(std::filesystem::path(host(relative)).parent_path());
    vqwin::testing::write_file(host(relative), "x");
  }

  vqwin::testing::TempRoot root_;
};

// ---- InstallInfoGetValue -------------------------------------------------------

struct ModeCase {
  int32_t mode;
  std::vector<int> keysSet;     // product keys holding "InstallData" ("D<key>")
  std::optional<int> expected;  // the key whose value is read; none: E_FAIL
};

class InstallInfoModeTest : public InstallDirTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(InstallInfoModeTest, ReadsTheKeysOfTheModeInOrder) {
  const ModeCase& c = GetParam();
  // The value names its own key, "D0" to "D2", so the text read back shows which key answered.
  for (int key : c.keysSet) setValue(key, u"InstallData", u"D" + std::u16string(1, char16_t(u'0' + key)));
  char16_t buffer[64] = {u'?'};
  uint32_t size = sizeof buffer;
  VQRESULT result = InstallInfoGetValue(u"InstallData", &size, buffer, c.mode);
  // After a failure neither the buffer nor the size is checked; only the result code counts.
  if (!c.expected) {
    EXPECT_EQ(result, E_FAIL);
    return;
  }
  ASSERT_EQ(result, 0);
  EXPECT_EQ(std::u16string(buffer), u"D" + std::u16string(1, char16_t(u'0' + *c.expected)));
  EXPECT_EQ(size, 3 * sizeof(char16_t));  // two characters and the terminator
}

// Mode 10 with only key 2 set passes over keys 0 and 1 before it succeeds, while mode 20 with only
// key 0 set fails because it does not read that key. Modes 3, 11 and -1 select no keys, so they
// give E_FAIL even though every key holds a value.
INSTANTIATE_TEST_SUITE_P(Modes, InstallInfoModeTest,
                         ::testing::Values(ModeCase{0, {0, 1, 2}, 0}, ModeCase{1, {0, 1, 2}, 1},
                                           ModeCase{2, {0, 1, 2}, 2}, ModeCase{10, {0, 1, 2}, 0},
                                           ModeCase{20, {0, 1, 2}, 1}, ModeCase{0, {1, 2}, std::nullopt},
                                           ModeCase{1, {2}, std::nullopt}, ModeCase{10, {2}, 2},
                                           ModeCase{10, {1, 2}, 1}, ModeCase{20, {0}, std::nullopt},
                                           ModeCase{20, {2}, 2}, ModeCase{10, {}, std::nullopt},
                                           ModeCase{3, {0, 1, 2}, std::nullopt}, ModeCase{11, {0, 1, 2}, std::nullopt},
                                           ModeCase{-1, {0, 1, 2}, std::nullopt}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(InstallDirTest, AValueTooLongForTheBufferPassesToTheNextKey) {
  setValue(0, u"InstallData", std::u16string(40, u'a'));
  setValue(1, u"InstallData", u"short");
  char16_t buffer[16];
  uint32_t size = sizeof buffer;
  // Key 0 needs 41 * 2 = 82 bytes and the buffer has 32, so its read fails under both roots.
  // readProductValue works on a copy of the size and writes it back only on success, so key 1 is
  // still offered the full 32 bytes.
  ASSERT_EQ(InstallInfoGetValue(u"InstallData", &size, buffer, 10), 0);
  EXPECT_EQ(std::u16string(buffer), u"short");
}

TEST_F(InstallDirTest, ANumberIsNoDirectory) {
  uint32_t number = 7;
  // Four bytes fit the buffer easily, so it is the type check in readProductValue that turns this
  // into E_FAIL. Mode 0 has no further key to fall back on.
  ASSERT_EQ(VQRegistrySetValue(VQ_REG_LOCAL_MACHINE, kKeys[0], u"InstallData", VQ_REG_NUMBER, &number, 4), 0);
  char16_t buffer[16];
  uint32_t size = sizeof buffer;
  EXPECT_EQ(InstallInfoGetValue(u"InstallData", &size, buffer, 0), E_FAIL);
}

// ---- GetInstallData / GetInstallDir --------------------------------------------

struct TrailingCase {
  std::u16string stored;
  std::u16string expected;
};

class TrailingBackslashTest : public InstallDirTest, public ::testing::WithParamInterface<TrailingCase> {};

TEST_P(TrailingBackslashTest, OneTrailingBackslashGoes) {
  setValue(1, u"InstallDir64", GetParam().stored);
  setValue(1, u"InstallData", GetParam().stored);
  // Both functions go through getDirectoryValue and differ only in the value name. Mode 10 finds
  // key 0 unset and takes the text from key 1.
  for (auto get : {&GetInstallDir, &GetInstallData}) {
    char16_t buffer[64];
    uint32_t size = sizeof buffer;
    ASSERT_EQ(get(&size, buffer, 10), 0);
    EXPECT_EQ(std::u16string(buffer), GetParam().expected);
    // The size still describes the stored text, not the shortened one: "C:\Velqor\" has 10
    // characters and reports 22 bytes, though its last backslash has been overwritten with a
    // terminator.
    EXPECT_EQ(size, (GetParam().stored.size() + 1) * sizeof(char16_t));
  }
}

// The limit is 4 bytes, terminator included. "a\" takes 6 bytes, so index 6 / 2 - 2 = 1 is its
// backslash and goes; a lone "\" takes exactly 4 and stays. A doubled backslash loses just one,
// and "C:\" becomes "C:", which no longer names the root folder.
INSTANTIATE_TEST_SUITE_P(Values, TrailingBackslashTest,
                         ::testing::Values(TrailingCase{u"C:\\Velqor\\", u"C:\\Velqor"},
                                           TrailingCase{u"C:\\Velqor\\\\", u"C:\\Velqor\\"},
                                           TrailingCase{u"C:\\Velqor", u"C:\\Velqor"}, TrailingCase{u"C:\\", u"C:"},
                                           TrailingCase{u"a\\", u"a"}, TrailingCase{u"\\", u"\\"}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(InstallDirTest, TheInstallationDirectoryIsTheSixtyFourBitValue) {
  setValue(0, u"InstallDir", u"C:\\x86");
  char16_t buffer[64];
  uint32_t size = sizeof buffer;
  // Only "InstallDir" is set at this point, and this build does not read it, so the look-up fails
  // until "InstallDir64" is there.
  EXPECT_EQ(GetInstallDir(&size, buffer, 0), E_FAIL);
  setValue(0, u"InstallDir64", u"C:\\x64");
  size = sizeof buffer;
  ASSERT_EQ(GetInstallDir(&size, buffer, 0), 0);
  EXPECT_EQ(std::u16string(buffer), u"C:\\x64");
}

// ---- MakeDirectoryPath ----------------------------------------------------------

TEST_F(InstallDirTest, MakeDirectoryPathCreatesEveryMissingLevel) {
  // When a level cannot be created, the path is cut at its last separator and the level above is
  // tried. After a level has been made, the walk starts again from the whole path, so "one" comes
  // first, then "two", then "three".
  ASSERT_EQ(MakeDirectoryPath(u"C:\\one\\two\\three"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(host("one/two/three")));
  EXPECT_EQ(MakeDirectoryPath(u"C:\\one\\two\\three"), 0) << "an existing path";
  // The parent is already there, so the first creation succeeds on the whole path and no cutting
  // is needed.
  EXPECT_EQ(MakeDirectoryPath(u"C:\\one\\two\\four"), 0) << "one level below an existing one";
  EXPECT_TRUE(std::filesystem::is_directory(host("one/two/four")));
}

TEST_F(InstallDirTest, MakeDirectoryPathFailsWhereAFileIsInTheWay) {
  makeFile("plain");
  // A file neither opens as a directory nor lets one be created in its place. The walk then ends
  // with the creation's failure, either at once on E_ACCESSDENIED or when a level above turns out
  // to exist, since another pass would stop at the same place.
  EXPECT_LT(MakeDirectoryPath(u"C:\\plain\\below"), 0);
  EXPECT_LT(MakeDirectoryPath(u"C:\\plain"), 0);
  EXPECT_TRUE(std::filesystem::is_regular_file(host("plain")));
}

TEST_F(InstallDirTest, MakeDirectoryPathFailsOnAMissingDrive) {
  // Each cut shortens the path, down to "Q:" at the latest. With no separator left there, the loop
  // returns the creation's failure instead of running on.
  EXPECT_LT(MakeDirectoryPath(u"Q:\\nowhere\\deep"), 0);
  EXPECT_EQ(MakeDirectoryPath(nullptr), E_INVALIDARG);
}

// ---- FindInInstallBin -------------------------------------------------------------

// The three product keys' "InstallDir64" values (empty: not set), the files made
// below drive C, the caller's size and what is expected.
struct FindCase {
  const char* title;
  std::u16string dirs[3];
  std::vector<std::string> files;
  // In characters, not bytes, unlike the size InstallInfoGetValue takes.
  uint32_t size;
  VQRESULT result;
  // Compared only when the result is 0, so failing cases leave it empty.
  std::u16string found;
};

class FindInInstallBinTest : public InstallDirTest, public ::testing::WithParamInterface<FindCase> {
 protected:
  void SetUp() override {
    // Called with no buffer, the function returns the length including the terminator; the second
    // call returns it without, so the second resize trims the string to the bare text.
    saved_.resize(GetCurrentDirectoryW(0, nullptr));
    saved_.resize(GetCurrentDirectoryW(static_cast<DWORD>(saved_.size()), saved_.data()));
    // The bare name is looked for in the current folder: make that drive C.
    ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\"));
  }
  // The current folder is shared by the whole process, so later tests would otherwise inherit it.
  // This runs before root_ is destroyed.
  void TearDown() override { SetCurrentDirectoryW(saved_.c_str()); }
  std::u16string saved_;
};

// A directory of `length` characters below C:\ ("C:\" + "d" repeated).
std::u16string longDir(size_t length) { return u"C:\\" + std::u16string(length - 3, u'd'); }

// The fit rule acts on each product separately. With "C:\p00" the joined path needs 23 characters:
// at size 22 that product is passed over, and the bare name, needing 12, is used if it opens as a
// file. A bare name that exists but does not fit, 12 characters into 11, gives E_UNEXPECTED, not
// the not-found code.
TEST_P(FindInInstallBinTest, FindsTheFirstProductBinHoldingTheFile) {
  const FindCase& c = GetParam();
  for (int key = 0; key < 3; ++key) {
    // An empty entry means the value is not stored at all, which differs from storing an empty
    // text.
    if (!c.dirs[key].empty()) setValue(key, u"InstallDir64", c.dirs[key]);
  }
  for (const std::string& file : c.files) makeFile(file);
  // One character more than the function is told about; that last element keeps its '?' unless
  // something writes past the size.
  std::vector<char16_t> buffer(c.size + 1, u'?');
  VQRESULT result = FindInInstallBin(u"w64vcif.dll", c.size, buffer.data());
  EXPECT_EQ(result, c.result) << c.title;
  if (result == 0) {
    EXPECT_EQ(std::u16string(buffer.data()), c.found) << c.title;
  }
  EXPECT_EQ(buffer[c.size], u'?') << c.title << ": written past the size";
}

// "w64vcif.dll" is 11 characters; "\bin\" 5.
INSTANTIATE_TEST_SUITE_P(
    Keys, FindInInstallBinTest,
    ::testing::Values(
        FindCase{"first key wins",
                 {u"C:\\p0", u"C:\\p1", u""},
                 {"p0/bin/w64vcif.dll", "p1/bin/w64vcif.dll"},
                 261,
                 0,
                 u"C:\\p0\\bin\\w64vcif.dll"},
        FindCase{"a bin without the file is skipped",
                 {u"C:\\p0", u"C:\\p1", u"C:\\p2"},
                 {"p0/bin/other.dll", "p2/bin/w64vcif.dll"},
                 261,
                 0,
                 u"C:\\p2\\bin\\w64vcif.dll"},
        FindCase{"an unset key is skipped",
                 {u"", u"", u"C:\\p2"},
                 {"p2/bin/w64vcif.dll"},
                 261,
                 0,
                 u"C:\\p2\\bin\\w64vcif.dll"},
        FindCase{"bare name when no bin holds it", {u"C:\\p0", u"", u""}, {"w64vcif.dll"}, 261, 0, u"w64vcif.dll"},
        FindCase{"nothing anywhere", {u"C:\\p0", u"C:\\p1", u"C:\\p2"}, {}, 261, kNotFound, u""},
        FindCase{"no product and no file", {u"", u"", u""}, {}, 261, kNotFound, u""},
        FindCase{"bare name too long for the buffer", {u"", u"", u""}, {"w64vcif.dll"}, 11, E_UNEXPECTED, u""},
        FindCase{"bare name exactly fitting", {u"", u"", u""}, {"w64vcif.dll"}, 12, 0, u"w64vcif.dll"},
        // 6 + 5 + 11 + 1 = 23 characters.
        FindCase{"joined path exactly fitting",
                 {u"C:\\p00", u"", u""},
                 {"p00/bin/w64vcif.dll"},
                 23,
                 0,
                 u"C:\\p00\\bin\\w64vcif.dll"},
        FindCase{"joined path one over: skipped to the bare name",
                 {u"C:\\p00", u"", u""},
                 {"p00/bin/w64vcif.dll", "w64vcif.dll"},
                 22,
                 0,
                 u"w64vcif.dll"},
        // 245 + 5 + 11 + 1 = 262 characters: over the 261 a caller passes.
        FindCase{"over-long directory skipped",
                 {longDir(245), u"C:\\p1", u""},
                 {narrow(longDir(245).substr(3)) + "/bin/w64vcif.dll", "p1/bin/w64vcif.dll"},
                 261,
                 0,
                 u"C:\\p1\\bin\\w64vcif.dll"},
        FindCase{"longest directory that fits",
                 {longDir(244), u"", u""},
                 {narrow(longDir(244).substr(3)) + "/bin/w64vcif.dll"},
                 261,
                 0,
                 longDir(244) + u"\\bin\\w64vcif.dll"}),
    [](const ::testing::TestParamInfo<FindCase>& info) { return "case" + std::to_string(info.index); });

TEST_F(InstallDirTest, FindInInstallBinReadsRootFourWhenTheLocalMachineFails) {
  // Both roots reach the same keys here, so root 4 alone must do as well.
  setValue(1, u"InstallDir64", u"C:\\p1", VQ_REG_LOCAL_MACHINE_64);
  makeFile("p1/bin/w64vcif.dll");
  char16_t buffer[261];
  // Key 0 has no value under either root and is skipped, so the search goes on to key 1.
  ASSERT_EQ(FindInInstallBin(u"w64vcif.dll", 261, buffer), 0);
  EXPECT_EQ(std::u16string(buffer), u"C:\\p1\\bin\\w64vcif.dll");
}

// ---- InstallDirLibOpen ------------------------------------------------------------

class InstallDirLibOpenTest : public InstallDirTest {
 protected:
  // Copies the fixture library to "C:\<relative>".
  void placeLibrary(const std::string& relative) const {
    std::filesystem::create_directories(std::filesystem::path(host(relative)).parent_path());
    // Without options copy_file throws when the target exists, so a test can place a given path
    // only once.
    std::filesystem::copy_file(W64FOO_PATH, host(relative));
  }
  // The Windows path the loader reports for an open library.
  static std::u16string pathOf(VQHANDLE library) {
    char16_t path[4096];
    // The length returned excludes the terminator and is 0 on failure, which gives an empty string
    // that the callers' searches for a folder name then reject.
    DWORD length = GetModuleFileNameW(static_cast<HMODULE>(library), path, 4096);
    return std::u16string(path, length);
  }
  // Answers -1 when the symbol is missing, so that case cannot be mistaken for the expected 42.
  // The cast has to match the exported function's real signature, because the call goes through it
  // unchecked.
  static int answerOf(VQHANDLE library) {
    void* address = nullptr;
    if (VQLibGetSymbol(library, u"w64foo_answer", &address) != 0 || !address) return -1;
    return reinterpret_cast<int (*)()>(address)();
  }
};

TEST_F(InstallDirLibOpenTest, ABareNameOpensFromTheFirstProductBinHoldingIt) {
  setValue(0, u"InstallDir64", u"C:\\p0");
  setValue(1, u"InstallDir64", u"C:\\p1");
  placeLibrary("p1/bin/w64foo.dll");
  VQHANDLE library = nullptr;
  // p0 has no "bin" folder, so the file does not open there and the search moves on to p1.
  ASSERT_EQ(InstallDirLibOpen(u"w64foo.dll", &library), 0);
  EXPECT_EQ(answerOf(library), 42);
  std::u16string path = pathOf(library);
  EXPECT_NE(path.find(u"p1"), std::u16string::npos) << narrow(path);
  EXPECT_EQ(VQLibClose(library), 0);
}

TEST_F(InstallDirLibOpenTest, ANameWithASeparatorIsOpenedAsGiven) {
  setValue(0, u"InstallDir64", u"C:\\p0");
  placeLibrary("p0/bin/sub/w64foo.dll");
  placeLibrary("elsewhere/w64foo.dll");
  // Either separator makes InstallDirLibOpen skip the product search. The copy in p0's "bin\sub"
  // would be found only by joining the name to that folder, so success here would mean the search
  // had run.
  for (const char16_t* name : {u"sub/w64foo.dll", u"sub\\w64foo.dll"}) {
    VQHANDLE library = nullptr;
    EXPECT_LT(InstallDirLibOpen(name, &library), 0) << "the product's bin folder is not searched";
    EXPECT_EQ(library, VQ_NO_HANDLE);
  }
  for (const char16_t* name : {u"C:\\elsewhere\\w64foo.dll", u"C:/elsewhere/w64foo.dll"}) {
    VQHANDLE library = nullptr;
    ASSERT_EQ(InstallDirLibOpen(name, &library), 0);
    EXPECT_NE(pathOf(library).find(u"elsewhere"), std::u16string::npos);
    EXPECT_EQ(VQLibClose(library), 0);
  }
}

TEST_F(InstallDirLibOpenTest, ANameNoProductHoldsIsOpenedByTheSystemSearch) {
  setValue(0, u"InstallDir64", u"C:\\p0");
  std::filesystem::create_directories(host("p0/bin"));
  VQHANDLE library = nullptr;
  // Taken first as the reference: InstallDirLibOpen must hand back this very code, not the
  // not-found result of its own product search.
  VQRESULT direct = VQLibOpen(u"w64nosuch.dll", &library);
  EXPECT_EQ(InstallDirLibOpen(u"w64nosuch.dll", &library), direct) << "the loader's own answer";
  EXPECT_EQ(library, VQ_NO_HANDLE);
}

TEST_F(InstallDirLibOpenTest, AProductFileThatIsNoLibraryFallsBackToTheBareName) {
  setValue(0, u"InstallDir64", u"C:\\p0");
  // FindInInstallBin only checks that the file opens, so it reports this path as found. Loading it
  // then fails, and the second VQLibOpen, with the bare name, decides the result.
  makeFile("p0/bin/w64nosuch.dll");  // a file, but not a library
  VQHANDLE library = nullptr;
  EXPECT_LT(InstallDirLibOpen(u"w64nosuch.dll", &library), 0);
  EXPECT_EQ(library, VQ_NO_HANDLE);
}

}  // namespace
