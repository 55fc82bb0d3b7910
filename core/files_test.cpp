/*
 * Drives the file and directory calls with Windows paths and checks each outcome from the result
 * code and, where something should change on disk, from the host's own file system. The fixture
 * gives a test its own temporary drive C and translates relative names to host paths. Handles from
 * VQFileOpen go straight to WriteFile, ReadFile and FlushFileBuffers, which is how the granted
 * access and the write position are observed.
 */
#include "core/vq_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/win32/testing/temp_root.h"
#include "platform/win32/windows.h"

namespace {

namespace fs = std::filesystem;

// The access words the class library and the backup components pass.
constexpr uint32_t kRead = 0x80000000;
// This word and the append word below share 0x40000100, which CreateWithoutTruncateKeepsTheContent
// passes without further bits.
constexpr uint32_t kWriteCreateTruncate = 0x40000300;
constexpr uint32_t kWriteCreateAppend = 0x40000108;
constexpr uint32_t kPermission = 0700;

// GoogleTest builds a new fixture object for each test, so files left in one test's root are not
// seen by the next.
class CoreFilesTest : public ::testing::Test {
 protected:
  // Gives the host path of a file on drive C: "logs/a.log" here is C:\logs\a.log for the calls
  // under test.
  std::string host(const std::string& relative) const { return root_.drive_c() + "/" + relative; }

  static void put(const std::string& host_path, const std::string& content) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the test goes on.
    std::ofstream(host_path, std::ios::binary) << content;
  }
  static std::string content_of(const std::string& host_path) {
    std::ifstream in(host_path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Returns void because the ASSERT macros need it. A failed assertion leaves this helper but does
  // not stop the calling test.
  static void write(VQHANDLE file, const std::string& bytes) {
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ASSERT_EQ(written, bytes.size());
  }

  vqwin::testing::TempRoot root_;
};

TEST_F(CoreFilesTest, MissingFileOrFolderAnswersNotFound) {
  VQHANDLE file = nullptr;
  EXPECT_EQ(VQFileOpen(u"C:\\missing.txt", kRead, kPermission, &file), VQ_E_NOT_FOUND);
  EXPECT_EQ(file, VQ_NO_HANDLE);
  // Set back to null so that the next check shows that the second call wrote VQ_NO_HANDLE itself.
  file = nullptr;
  EXPECT_EQ(VQFileOpen(u"C:\\no\\such\\folder.txt", kWriteCreateTruncate, kPermission, &file), VQ_E_NOT_FOUND);
  EXPECT_EQ(file, VQ_NO_HANDLE);
  // The create bit applies to the file alone; missing parent folders must not appear as a side
  // effect.
  EXPECT_FALSE(fs::exists(host("no")));
}

TEST_F(CoreFilesTest, CreateAndTruncateGivesAPlainFileWithoutExecuteBit) {
  VQHANDLE file = VQ_NO_HANDLE;
  ASSERT_EQ(VQFileOpen(u"C:\\vlqr.log", kWriteCreateTruncate, kPermission, &file), 0);
  ASSERT_NE(file, VQ_NO_HANDLE);
  write(file, "first");
  EXPECT_TRUE(FlushFileBuffers(file));
  EXPECT_EQ(VQFileClose(file), 0);

  struct stat st {};
  ASSERT_EQ(stat(host("vlqr.log").c_str(), &st), 0);
  // The permission passed is 0700, yet the file has mode 0600. The mask 07777 also covers the
  // set-id and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(content_of(host("vlqr.log")), "first");

  // The same words on an existing file empty it.
  ASSERT_EQ(VQFileOpen(u"C:\\VLQR.LOG", kWriteCreateTruncate, kPermission, &file), 0);
  // Shorter than "first" on purpose: without truncation the file would read "2irst".
  write(file, "2");
  EXPECT_EQ(VQFileClose(file), 0);
  EXPECT_EQ(content_of(host("vlqr.log")), "2");
}

// Interleaves two append handles on one file. If each kept its own position from the end at
// opening, "2" would overwrite "1" and the result would be "abc23" instead of "abc123".
TEST_F(CoreFilesTest, AppendWritesAtTheEndOfEveryHandle) {
  put(host("swevent.log"), "abc");
  VQHANDLE first = VQ_NO_HANDLE;
  VQHANDLE second = VQ_NO_HANDLE;
  ASSERT_EQ(VQFileOpen(u"C:\\swevent.log", kWriteCreateAppend, kPermission, &first), 0);
  ASSERT_EQ(VQFileOpen(u"C:/swevent.log", kWriteCreateAppend, kPermission, &second), 0);  // shared
  write(first, "1");
  write(second, "2");
  write(first, "3");
  EXPECT_EQ(VQFileClose(first), 0);
  EXPECT_EQ(VQFileClose(second), 0);
  EXPECT_EQ(content_of(host("swevent.log")), "abc123");

  // A missing file is created.
  ASSERT_EQ(VQFileOpen(u"C:\\new.log", kWriteCreateAppend, kPermission, &first), 0);
  write(first, "x");
  EXPECT_EQ(VQFileClose(first), 0);
  EXPECT_EQ(content_of(host("new.log")), "x");
}

// The writer stays open during the read, so both opens must share the file with each other.
TEST_F(CoreFilesTest, ReadOpensAnExistingFileWhileAWriterHasItOpen) {
  put(host("dfl.txt"), "C:\\data\\a.dat\n");
  VQHANDLE writer = VQ_NO_HANDLE;
  ASSERT_EQ(VQFileOpen(u"C:\\dfl.txt", kWriteCreateAppend, kPermission, &writer), 0);
  VQHANDLE reader = VQ_NO_HANDLE;
  ASSERT_EQ(VQFileOpen(u"C:\\dfl.txt", kRead, kPermission, &reader), 0);
  char buffer[64] = {};
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(reader, buffer, sizeof buffer, &read, nullptr));
  // The buffer is larger than the 14 bytes stored, so the count from ReadFile gives the length of
  // the text.
  EXPECT_EQ(std::string(buffer, read), "C:\\data\\a.dat\n");
  // A handle opened for reading only cannot write.
  DWORD written = 0;
  EXPECT_FALSE(WriteFile(reader, "x", 1, &written, nullptr));
  EXPECT_EQ(VQFileClose(reader), 0);
  EXPECT_EQ(VQFileClose(writer), 0);
}

TEST_F(CoreFilesTest, CreateWithoutTruncateKeepsTheContent) {
  put(host("keep.txt"), "kept");
  VQHANDLE file = VQ_NO_HANDLE;
  // 0x40000100 is kWriteCreateTruncate less its 0x200 bit: the existing file is opened, and its
  // four bytes must survive.
  ASSERT_EQ(VQFileOpen(u"C:\\keep.txt", 0x40000100, kPermission, &file), 0);
  EXPECT_EQ(VQFileClose(file), 0);
  EXPECT_EQ(content_of(host("keep.txt")), "kept");
}

TEST_F(CoreFilesTest, PathsLongerThanMaxPathWork) {
  // Four nested 200-character folders: about 810 characters, well past 260.
  std::u16string path = u"C:";
  for (int i = 0; i < 4; ++i) {
    // Each round adds a backslash and 200 equal letters, then creates that one level; its parent
    // comes from the round before. After four rounds the path has 2 + 4 * 201 = 806 units.
    path += u"\\" + std::u16string(200, static_cast<char16_t>(u'a' + i));
    ASSERT_EQ(VQDirCreate(path.c_str(), 0), 0) << i;
  }
  path += u"\\file.txt";
  VQHANDLE file = VQ_NO_HANDLE;
  ASSERT_EQ(VQFileOpen(path.c_str(), kWriteCreateTruncate, kPermission, &file), 0);
  EXPECT_EQ(VQFileClose(file), 0);
  EXPECT_EQ(VQFileDelete(path.c_str()), 0);

  // Past the stand-in's 4096-unit limit the call fails instead of cutting the path.
  std::u16string too_long = u"C:\\" + std::u16string(5000, u'x');
  // The path has 3 + 5000 = 5003 units. `file` still holds the closed handle's value, so the next
  // check also shows that the failed open resets it.
  EXPECT_LT(VQFileOpen(too_long.c_str(), kRead, kPermission, &file), 0);
  EXPECT_EQ(file, VQ_NO_HANDLE);
}

TEST_F(CoreFilesTest, CloseAnswersEHandleForNoHandle) {
  EXPECT_EQ(VQFileClose(VQ_NO_HANDLE), E_HANDLE);
  EXPECT_EQ(VQFileClose(nullptr), E_HANDLE);
  VQHANDLE file = VQ_NO_HANDLE;
  ASSERT_EQ(VQFileOpen(u"C:\\once.txt", kWriteCreateTruncate, kPermission, &file), 0);
  EXPECT_EQ(VQFileClose(file), 0);
  EXPECT_EQ(VQFileClose(file), E_HANDLE);  // a closed handle is invalid
}

TEST_F(CoreFilesTest, NullArgumentsAnswerInvalidArg) {
  VQHANDLE file = nullptr;
  EXPECT_EQ(VQFileOpen(nullptr, kRead, kPermission, &file), E_INVALIDARG);
  // The out handle is reset even when the path is the bad argument.
  EXPECT_EQ(file, VQ_NO_HANDLE);
  EXPECT_EQ(VQFileOpen(u"C:\\x.txt", kWriteCreateTruncate, kPermission, nullptr), E_INVALIDARG);
  // The null out pointer must be noticed before the file is created, or a file would be left
  // behind with no handle to it.
  EXPECT_FALSE(fs::exists(host("x.txt")));
  EXPECT_EQ(VQFileDelete(nullptr), E_INVALIDARG);
  EXPECT_EQ(VQDirOpen(nullptr, &file), E_INVALIDARG);
  EXPECT_EQ(VQDirOpen(u"C:\\", nullptr), E_INVALIDARG);
  EXPECT_EQ(VQDirCreate(nullptr, 0), E_INVALIDARG);
}

TEST_F(CoreFilesTest, DeleteRemovesTheFileAndReportsWhatStopsIt) {
  put(host("swevent5.log"), "old");
  EXPECT_EQ(VQFileDelete(u"C:\\swevent5.log"), 0);
  EXPECT_FALSE(fs::exists(host("swevent5.log")));
  EXPECT_EQ(VQFileDelete(u"C:\\swevent5.log"), VQ_E_NOT_FOUND);
  EXPECT_EQ(VQFileDelete(u"C:\\nofolder\\x.log"), VQ_E_NOT_FOUND);

  // A read-only file refuses, as on Windows, until it is made writable again.
  put(host("dfl.txt"), "x");
  // POSIX lets a file be unlinked whatever its own mode, so the refusal expected here is a Windows
  // rule that the platform layer has to apply.
  ASSERT_EQ(chmod(host("dfl.txt").c_str(), 0400), 0);
  EXPECT_EQ(VQFileDelete(u"C:\\dfl.txt"), E_ACCESSDENIED);
  EXPECT_TRUE(fs::exists(host("dfl.txt")));
  ASSERT_EQ(chmod(host("dfl.txt").c_str(), 0600), 0);
  EXPECT_EQ(VQFileDelete(u"C:\\dfl.txt"), 0);

  fs::create_directory(host("folder"));
  // A folder is refused by the file delete call even when it is empty.
  EXPECT_EQ(VQFileDelete(u"C:\\folder"), E_ACCESSDENIED);
}

// Runs one table of paths through open and close. The cases cover letter case, both separators, a
// trailing separator, empty directories and a path that names a file.
TEST_F(CoreFilesTest, DirOpenAnswersWhetherTheDirectoryExists) {
  fs::create_directories(host("logs/old"));
  put(host("logs/a.log"), "a");
  struct Case {
    const char16_t* path;
    VQRESULT result;
  };
  const Case cases[] = {
      {u"C:\\logs", 0},
      {u"C:\\LOGS\\", 0},
      {u"C:/logs/old", 0},  // an empty directory exists too
      {u"C:\\", 0},         // so does the empty drive root, which lists no entries
      {u"C:\\missing", VQ_E_NOT_FOUND},
      {u"C:\\missing\\deeper", VQ_E_NOT_FOUND},
      {u"C:\\logs\\a.log", VQ_E_NOT_FOUND},  // a file is no directory
  };
  for (const Case& c : cases) {
    // Starts as null, so a failed case must have written VQ_NO_HANDLE and a successful one a real
    // handle.
    VQHANDLE directory = nullptr;
    EXPECT_EQ(VQDirOpen(c.path, &directory), c.result) << "case " << (&c - cases);
    if (c.result == 0) {
      ASSERT_NE(directory, VQ_NO_HANDLE);
      EXPECT_EQ(VQDirClose(directory), 0);
      // The first close removed the handle, so its lookup as a directory now fails.
      EXPECT_EQ(VQDirClose(directory), E_HANDLE);
    } else {
      EXPECT_EQ(directory, VQ_NO_HANDLE);
    }
  }
}

TEST_F(CoreFilesTest, DirCloseTakesOnlyDirectoryHandles) {
  EXPECT_EQ(VQDirClose(VQ_NO_HANDLE), E_HANDLE);
  EXPECT_EQ(VQDirClose(nullptr), E_HANDLE);
  VQHANDLE file = VQ_NO_HANDLE;
  ASSERT_EQ(VQFileOpen(u"C:\\f.txt", kWriteCreateTruncate, kPermission, &file), 0);
  // The value is a valid handle of the wrong kind, which must give E_HANDLE without closing the
  // file.
  EXPECT_EQ(VQDirClose(file), E_HANDLE);
  write(file, "still open");  // the file handle was left alone
  EXPECT_EQ(VQFileClose(file), 0);
}

TEST_F(CoreFilesTest, DirCreateMakesOneDirectory) {
  EXPECT_EQ(VQDirCreate(u"C:\\logs", 0), 0);
  struct stat st {};
  ASSERT_EQ(stat(host("logs").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(VQDirCreate(u"C:\\logs", 0), VQ_E_ALREADY_EXISTS);
  // Both "no" and "parent" are missing; the call fails and does not build the chain.
  EXPECT_EQ(VQDirCreate(u"C:\\no\\parent", 0), VQ_E_NOT_FOUND);
  EXPECT_FALSE(fs::exists(host("no")));
}

TEST_F(CoreFilesTest, DirCreateWhereNotAllowedAnswersAccessDenied) {
  // /sys refuses new entries even for root, which file modes would not stop.
  ASSERT_TRUE(fs::is_directory("/sys"));
  // Drive Z reaches the host's root directory, so this path lies outside the temporary root.
  EXPECT_EQ(VQDirCreate(u"Z:\\sys\\kordb-core-files-test", 0), E_ACCESSDENIED);
}

}  // namespace
