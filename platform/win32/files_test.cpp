/*
 * Runs the Windows-style file functions against real files in a temporary root and checks three
 * things together: the return value, the last error and what the host disk holds afterwards. The
 * fixture provides the root and a Data folder, and most checks read the disk through host helpers
 * rather than through the functions under test. Before a call the last error is set to a marker,
 * which shows whether the call left it alone or stored something. Tests of short writes and I/O
 * errors swap the host calls, and the teardown puts them back.
 */
#include "platform/win32/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/win32/directories.h"
#include "platform/win32/file_time.h"
#include "platform/win32/files_io.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/path_map.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/host_files.h"
#include "platform/win32/testing/scoped_handle.h"
#include "platform/win32/testing/temp_root.h"
#include "platform/win32/utf.h"

namespace vqwin {
namespace {

// A marker that none of the expected error codes equals. Finding it after a call proves that the
// call did not touch the last error, which a start value of 0 could not tell from a call that
// stored ERROR_SUCCESS.
constexpr DWORD kUntouched = 0xdeadbeef;
constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Used for trace messages, so text that can't be converted becomes a question mark instead of
// failing the test.
std::string narrow(std::u16string_view text) { return to_utf8(text).value_or("?"); }

using testing::host_exists;
using testing::host_mode;
using testing::write_file;

using Handle = testing::ScopedHandle;
using testing::HostChild;
using testing::read_file;

HANDLE open_file(const char16_t* name, DWORD access, DWORD share, DWORD disposition, DWORD flags = 0) {
  return CreateFileW(name, access, share, nullptr, disposition, flags, nullptr);
}

// The host descriptor behind a file, found through /proc (the stand-in exposes none).
int descriptor_of(const std::string& host) {
  DIR* d = opendir("/proc/self/fd");
  if (!d) return -1;
  int found = -1;
  while (dirent* e = readdir(d)) {
    // readlink writes no terminating zero, so the string below is built from the returned length.
    // The entries . and .. are not links; readlink fails on them with -1 and they are skipped.
    char target[PATH_MAX + 1];
    std::string link = std::string("/proc/self/fd/") + e->d_name;
    ssize_t n = readlink(link.c_str(), target, PATH_MAX);
    if (n > 0 && std::string(target, n) == host) found = std::atoi(e->d_name);
  }
  closedir(d);
  return found;
}

// Gives each test its own root, with drive C inside it and an empty Data folder. Windows paths
// such as C:\Data\x and host paths such as c("/Data/x") name the same file, so a test can act
// through one and check through the other.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_cwd_ = current_directory();
    std::filesystem::create_directories(c("/Data"));
  }
  // Runs after a failed ASSERT too, so replaced I/O calls can't leak into the next test. It also
  // runs before root_ is destroyed, so the current directory is put back while the temporary
  // folders still exist.
  void TearDown() override {
    set_file_io(nullptr);
    set_current_directory(saved_cwd_);
  }
  std::string c(const std::string& rest) const { return root_.drive_c() + rest; }

  testing::TempRoot root_;
  std::u16string saved_cwd_;
};

TEST_F(FilesTest, CreatedFileLivesInDriveCAndOpensWithoutRegardToCase) {
  SetLastError(kUntouched);
  Handle h(open_file(u"C:\\Data\\A.DAT", GENERIC_WRITE, 0, CREATE_NEW));
  ASSERT_TRUE(h.valid());
  EXPECT_EQ(GetLastError(), kUntouched);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(h.get(), "hello", 5, &written, nullptr));
  EXPECT_EQ(written, 5u);
  EXPECT_EQ(GetLastError(), kUntouched);
  // The handle was opened with share mode 0, so the second open below would be refused while it is
  // still held.
  h.reset();

  EXPECT_EQ(read_file(c("/Data/A.DAT")), "hello");
  EXPECT_EQ(host_mode(c("/Data/A.DAT")), 0600u);

  Handle again(open_file(u"c:\\data\\a.dat", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
  ASSERT_TRUE(again.valid());
  char buffer[16] = {};
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(again.get(), buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(std::string(buffer, read), "hello");
  EXPECT_EQ(GetLastError(), kUntouched);
}

// One row of the disposition table: the state before the open, and the result, last error and disk
// content expected after it. An empty string as content means that the file exists with no bytes,
// while null means that no file may be there.
struct DispositionCase {
  DWORD disposition;
  bool exists_before;
  bool succeeds;
  DWORD last_error;     // after the call
  const char* content;  // on disk afterwards; null: no file
};

TEST_F(FilesTest, DispositionsFollowWindows) {
  // The two ALWAYS dispositions report through the last error even on success:
  // ERROR_ALREADY_EXISTS when the file was there, 0 when it was created. The other successful
  // opens leave the marker in place. CREATE_NEW on an existing file must fail and keep its
  // content.
  const DispositionCase cases[] = {
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
      {CREATE_NEW, false, true, kUntouched, ""},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {CREATE_ALWAYS, false, true, 0, ""},
      {OPEN_EXISTING, true, true, kUntouched, "old"},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
      {OPEN_ALWAYS, false, true, 0, ""},
      {TRUNCATE_EXISTING, true, true, kUntouched, ""},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(::testing::Message() << "disposition " << k.disposition << " exists " << k.exists_before);
    std::string host = c("/Data/d.txt");
    // Each row starts from a known state, because the row before may have left a file behind.
    // Removing a file that does not exist is no error here.
    std::filesystem::remove(host);
    if (k.exists_before) write_file(host, "old");
    SetLastError(kUntouched);
    Handle h(open_file(u"C:\\Data\\d.txt", kReadWrite, 0, k.disposition));
    EXPECT_EQ(h.valid(), k.succeeds);
    EXPECT_EQ(GetLastError(), k.last_error);
    h.reset();
    if (k.content) {
      EXPECT_EQ(read_file(host), k.content);
    } else {
      EXPECT_FALSE(host_exists(host));
    }
  }
  // A reader's CREATE_ALWAYS empties the file too.
  write_file(c("/Data/d.txt"), "old");
  SetLastError(kUntouched);
  // The handle has read access only, yet the old content must go: emptying the file belongs to the
  // disposition and not to the access rights asked for.
  Handle reader(open_file(u"C:\\Data\\d.txt", GENERIC_READ, 0, CREATE_ALWAYS));
  EXPECT_TRUE(reader.valid());
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(read_file(c("/Data/d.txt")), "");
}

struct OpenErrorCase {
  const char16_t* name;
  DWORD access;
  DWORD disposition;
  DWORD error;
};

TEST_F(FilesTest, OpenErrorsFollowWindows) {
  write_file(c("/file.txt"), "x");
  // The table below keeps a pointer into this string, so it has to live, unchanged, as long as the
  // table does.
  std::u16string overlong = u"C:\\" + std::u16string(kMaxFilePath + 10, u'a');
  // The dispositions run from 1 to 5, so 0 and 6 lie just outside on either side.
  // TRUNCATE_EXISTING is refused for a handle without write access. A folder normally answers
  // ERROR_ACCESS_DENIED, but CREATE_NEW finds the name taken first and answers ERROR_FILE_EXISTS.
  const OpenErrorCase cases[] = {
      {u"C:\\Nope\\x.txt", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {u"C:\\Nope\\x.txt", kReadWrite, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
      {u"C:\\Data\\x.txt", GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
      {u"C:\\file.txt\\x", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {u"Q:\\x.txt", kReadWrite, OPEN_ALWAYS, ERROR_PATH_NOT_FOUND},  // unmapped drive
      {u"C:\\Data", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {u"C:\\Data", GENERIC_WRITE, OPEN_ALWAYS, ERROR_ACCESS_DENIED},
      {u"C:\\Data", GENERIC_READ, CREATE_NEW, ERROR_FILE_EXISTS},
      {u"C:\\file.txt", GENERIC_READ, 0, ERROR_INVALID_PARAMETER},
      {u"C:\\file.txt", GENERIC_READ, 6, ERROR_INVALID_PARAMETER},
      {u"C:\\file.txt", GENERIC_READ, TRUNCATE_EXISTING, ERROR_INVALID_PARAMETER},
      {u"", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {nullptr, GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {overlong.c_str(), kReadWrite, CREATE_ALWAYS, ERROR_FILENAME_EXCED_RANGE},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(narrow(k.name ? k.name : u"(null)").substr(0, 40) + " disposition " + std::to_string(k.disposition));
    SetLastError(kUntouched);
    Handle h(open_file(k.name, k.access, FILE_SHARE_READ, k.disposition));
    EXPECT_FALSE(h.valid());
    EXPECT_EQ(h.get(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), k.error);
  }
  SetLastError(kUntouched);
  // The share bits are 1, 2 and 4, so 0x10 lies outside them and the open is refused although the
  // file exists.
  Handle bad_share(open_file(u"C:\\file.txt", GENERIC_READ, 0x10, OPEN_EXISTING));
  EXPECT_FALSE(bad_share.valid());
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // None of the refused opens may have changed the file, including the one that asked for
  // TRUNCATE_EXISTING.
  EXPECT_EQ(read_file(c("/file.txt")), "x");
}

struct ShareCase {
  DWORD first;
  DWORD second;
  bool second_opens;
};

TEST_F(FilesTest, ShareModeZeroExcludesEveryOtherOpenInTheProcess) {
  write_file(c("/Data/s.txt"), "keep");
  // An open is refused as soon as either side passes share mode 0, whichever of the two came
  // first. In the last row both modes are nonzero and both handles live side by side.
  const ShareCase cases[] = {
      {0, 0, false},
      {0, kShareAll, false},
      {FILE_SHARE_READ, 0, false},
      {kShareAll, 0, false},
      {FILE_SHARE_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(::testing::Message() << "first " << k.first << " second " << k.second);
    Handle first(open_file(u"C:\\Data\\s.txt", GENERIC_READ, k.first, OPEN_EXISTING));
    ASSERT_TRUE(first.valid());
    SetLastError(kUntouched);
    // CREATE_ALWAYS would empty the file: a refused open must not have done so.
    Handle second(open_file(u"c:\\DATA\\S.TXT", kReadWrite, k.second, k.second_opens ? OPEN_EXISTING : CREATE_ALWAYS));
    EXPECT_EQ(second.valid(), k.second_opens);
    EXPECT_EQ(GetLastError(), k.second_opens ? kUntouched : ERROR_SHARING_VIOLATION);
    EXPECT_EQ(read_file(c("/Data/s.txt")), "keep");
  }
  // Closing the holder frees the file.
  Handle again(open_file(u"C:\\Data\\s.txt", GENERIC_READ, 0, OPEN_EXISTING));
  EXPECT_TRUE(again.valid());
}

TEST_F(FilesTest, ShareModeZeroExcludesOtherProcesses) {
  write_file(c("/Data/p.txt"), "x");
  {
    Handle held(open_file(u"C:\\Data\\p.txt", GENERIC_READ, 0, OPEN_EXISTING));
    ASSERT_TRUE(held.valid());
    // The child's return value carries its last error back to the parent, with 0 standing for an
    // open that wrongly succeeded. The enclosing block then closes the parent's handle, without
    // which the second half could not open the file exclusively.
    HostChild child([] {
      HANDLE h = open_file(u"C:\\Data\\p.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
      return h == INVALID_HANDLE_VALUE ? static_cast<int>(GetLastError()) : 0;
    });
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.wait(), static_cast<int>(ERROR_SHARING_VIOLATION));
  }
  // The other way round: the child holds the file until told to let go.
  int to_parent[2], to_child[2];
  ASSERT_EQ(pipe(to_parent), 0);
  ASSERT_EQ(pipe(to_child), 0);
  // The two pipes fix the order of events. The child answers y only once it holds the file, so the
  // parent's attempt can't come too early, and it then blocks in read until the parent sends a
  // byte, so the file stays held during that attempt.
  HostChild holder([&] {
    HANDLE h = open_file(u"C:\\Data\\p.txt", GENERIC_READ, 0, OPEN_EXISTING);
    char c = h == INVALID_HANDLE_VALUE ? 'n' : 'y';
    if (write(to_parent[1], &c, 1) != 1) return 2;
    if (read(to_child[0], &c, 1) != 1) return 3;
    return 0;
  });
  ASSERT_TRUE(holder.started());
  char answer = 0;
  ASSERT_EQ(read(to_parent[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');
  SetLastError(kUntouched);
  Handle refused(open_file(u"C:\\Data\\p.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
  EXPECT_FALSE(refused.valid());
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  char go = 'g';
  ASSERT_EQ(write(to_child[1], &go, 1), 1);
  // The child never closes its handle; the end of the process releases the file. The parent
  // therefore has to wait for it before the exclusive open below can succeed.
  EXPECT_EQ(holder.wait(), 0);
  Handle now(open_file(u"C:\\Data\\p.txt", GENERIC_READ, 0, OPEN_EXISTING));
  EXPECT_TRUE(now.valid());
  for (int fd : {to_parent[0], to_parent[1], to_child[0], to_child[1]}) close(fd);
}

TEST_F(FilesTest, ReadWriteAndFilePointer) {
  Handle h(open_file(u"C:\\Data\\rw.bin", kReadWrite, 0, CREATE_ALWAYS));
  ASSERT_TRUE(h.valid());
  DWORD n = 0;
  SetLastError(kUntouched);
  ASSERT_TRUE(WriteFile(h.get(), "0123456789", 10, &n, nullptr));
  EXPECT_EQ(n, 10u);
  EXPECT_EQ(SetFilePointer(h.get(), 0, nullptr, FILE_BEGIN), 0u);
  char buffer[32] = {};
  ASSERT_TRUE(ReadFile(h.get(), buffer, sizeof buffer, &n, nullptr));
  EXPECT_EQ(std::string(buffer, n), "0123456789");
  // At the end a synchronous read succeeds with nothing.
  n = 99;
  ASSERT_TRUE(ReadFile(h.get(), buffer, sizeof buffer, &n, nullptr));
  EXPECT_EQ(n, 0u);
  // Three back from the end of 10 bytes is position 7. Reading two bytes there gives 7 and 8 and
  // moves to 9, and one step back then answers 8.
  EXPECT_EQ(SetFilePointer(h.get(), -3, nullptr, FILE_END), 7u);
  ASSERT_TRUE(ReadFile(h.get(), buffer, 2, &n, nullptr));
  EXPECT_EQ(std::string(buffer, n), "78");
  EXPECT_EQ(SetFilePointer(h.get(), -1, nullptr, FILE_CURRENT), 8u);
  // Starts nonzero to show that GetFileSize stores the high half even when it is 0.
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(h.get(), &high), 10u);
  EXPECT_EQ(high, 0u);
  LARGE_INTEGER size{};
  ASSERT_TRUE(GetFileSizeEx(h.get(), &size));
  EXPECT_EQ(size.QuadPart, 10);
  EXPECT_EQ(SetFilePointer(h.get(), 4, nullptr, FILE_BEGIN), 4u);
  // The file is cut at the current position, so the seek to 4 decides that 0123 remains.
  ASSERT_TRUE(SetEndOfFile(h.get()));
  EXPECT_EQ(GetFileSize(h.get(), nullptr), 4u);
  ASSERT_TRUE(FlushFileBuffers(h.get()));
  EXPECT_EQ(GetLastError(), kUntouched);
  EXPECT_EQ(read_file(c("/Data/rw.bin")), "0123");

  // Failures leave the position where it was.
  EXPECT_EQ(SetFilePointer(h.get(), -5, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  // The move methods are 0, 1 and 2, so 3 is the first value out of range.
  EXPECT_EQ(SetFilePointer(h.get(), 0, nullptr, 3), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  LARGE_INTEGER where{}, zero{};
  // A move by zero from the current position is the way to ask for the position. It is still 4,
  // where the seek before SetEndOfFile left it.
  ASSERT_TRUE(SetFilePointerEx(h.get(), zero, &where, FILE_CURRENT));
  EXPECT_EQ(where.QuadPart, 4);
}

TEST_F(FilesTest, PositionsBeyondFourGigabytes) {
  Handle h(open_file(u"C:\\Data\\big.bin", kReadWrite, 0, CREATE_ALWAYS));
  ASSERT_TRUE(h.valid());
  SetLastError(kUntouched);
  LARGE_INTEGER distance{}, where{};
  distance.QuadPart = 5LL << 30;
  ASSERT_TRUE(SetFilePointerEx(h.get(), distance, &where, FILE_BEGIN));
  EXPECT_EQ(where.QuadPart, 5LL << 30);
  LONG high = 0;  // 5 GiB + 16 is 0x1'40000010
  // The high half is both input and output. With 0 going in, the distance is plain 16; coming
  // back, the position 0x140000010 is split into 1 in high and 0x40000010 as the result.
  EXPECT_EQ(SetFilePointer(h.get(), 16, &high, FILE_CURRENT), 0x40000010u);
  EXPECT_EQ(high, 1);
  EXPECT_EQ(GetLastError(), kUntouched);
  // Without the high half the result must fit 32 bits; the position stays.
  EXPECT_EQ(SetFilePointer(h.get(), 0, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  LARGE_INTEGER zero{};
  ASSERT_TRUE(SetFilePointerEx(h.get(), zero, &where, FILE_CURRENT));
  EXPECT_EQ(where.QuadPart, (5LL << 30) + 16);

  // A size whose low half is all ones is a success, marked by NO_ERROR.
  distance.QuadPart = 0x1FFFFFFFFLL;
  ASSERT_TRUE(SetFilePointerEx(h.get(), distance, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(h.get()));
  SetLastError(kUntouched);
  DWORD size_high = 0;
  // The low half 0xFFFFFFFF equals INVALID_FILE_SIZE, so the return value alone can't tell success
  // from failure. In this case the call has to overwrite the marker with NO_ERROR, while ordinary
  // successes leave it alone.
  EXPECT_EQ(GetFileSize(h.get(), &size_high), 0xFFFFFFFFu);
  EXPECT_EQ(size_high, 1u);
  EXPECT_EQ(GetLastError(), NO_ERROR);
  SetLastError(kUntouched);
  high = 0;  // the halves 0 and 0xFFFFFFFF: position 4 GiB - 1
  // With a high half of 0 the low half counts as unsigned, so -1 means 4294967295 bytes forward
  // and not one byte back.
  EXPECT_EQ(SetFilePointer(h.get(), -1, &high, FILE_BEGIN), 0xFFFFFFFFu);
  EXPECT_EQ(high, 0);
  EXPECT_EQ(GetLastError(), NO_ERROR);
  SetLastError(kUntouched);
  high = -1;  // a negative 64-bit distance
  // The halves 0xFFFFFFFF and 0xFFFFFFF0 join to the 64-bit distance -16, and 0xFFFFFFFF - 16 is
  // 0xFFFFFFEF. That result is not the failure value, so the last error stays untouched.
  EXPECT_EQ(SetFilePointer(h.get(), -16, &high, FILE_CURRENT), 0xFFFFFFEFu);
  EXPECT_EQ(high, 0);
  EXPECT_EQ(GetLastError(), kUntouched);
  high = -1;
  EXPECT_EQ(SetFilePointer(h.get(), -1, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  EXPECT_EQ(high, -1);  // a failure leaves the high half alone
  high = 0;
  SetLastError(kUntouched);
  // The refused seek must not have moved anything, so the position from the step before is found
  // again.
  EXPECT_EQ(SetFilePointer(h.get(), 0, &high, FILE_CURRENT), 0xFFFFFFEFu);
  EXPECT_EQ(GetLastError(), kUntouched);
}

TEST_F(FilesTest, AccessRightsOfTheHandleAreEnforced) {
  write_file(c("/Data/r.txt"), "abc");
  // Both handles share everything, so they can be open together and the refusals below come from
  // the access rights alone.
  Handle reader(open_file(u"C:\\Data\\r.txt", GENERIC_READ, kShareAll, OPEN_EXISTING));
  Handle writer(open_file(u"C:\\Data\\r.txt", GENERIC_WRITE, kShareAll, OPEN_EXISTING));
  ASSERT_TRUE(reader.valid());
  ASSERT_TRUE(writer.valid());
  char buffer[4];
  // Starts nonzero to show that a refused write still stores a count of 0, so a caller that looks
  // only at the count sees that nothing was written.
  DWORD n = 77;
  SetLastError(kUntouched);
  EXPECT_FALSE(WriteFile(reader.get(), "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(SetEndOfFile(reader.get()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(FlushFileBuffers(reader.get()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(ReadFile(writer.get(), buffer, sizeof buffer, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(read_file(c("/Data/r.txt")), "abc");
}

TEST_F(FilesTest, BadBuffersAndOverlappedAreRefused) {
  Handle h(open_file(u"C:\\Data\\b.txt", kReadWrite, 0, CREATE_ALWAYS));
  ASSERT_TRUE(h.valid());
  DWORD n = 5;
  SetLastError(kUntouched);
  // A null buffer with a nonzero count is reported as ERROR_NOACCESS, a last error instead of a
  // crash. The same null buffer with a count of 0 is accepted further down.
  EXPECT_FALSE(WriteFile(h.get(), nullptr, 4, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
  EXPECT_FALSE(ReadFile(h.get(), nullptr, 4, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
  // Overlapped calls are refused even with a good buffer and count, so the transfers here are
  // synchronous ones at the file's own position.
  OVERLAPPED overlapped{};
  char buffer[4] = {};
  EXPECT_FALSE(WriteFile(h.get(), "abcd", 4, &n, &overlapped));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(ReadFile(h.get(), buffer, 4, &n, &overlapped));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(GetFileSizeEx(h.get(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Zero bytes with no buffer, and no count pointer, are fine.
  SetLastError(kUntouched);
  EXPECT_TRUE(WriteFile(h.get(), nullptr, 0, &n, nullptr));
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(WriteFile(h.get(), "ab", 2, nullptr, nullptr));
  EXPECT_TRUE(ReadFile(h.get(), nullptr, 0, nullptr, nullptr));
  EXPECT_TRUE(GetFileTime(h.get(), nullptr, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), kUntouched);
  // The refused writes left neither bytes nor a moved position, so the two bytes written last
  // stand at the start of the file.
  EXPECT_EQ(read_file(c("/Data/b.txt")), "ab");
}

TEST_F(FilesTest, InvalidHandlesAnswerInvalidHandle) {
  Handle closed(open_file(u"C:\\Data\\h.txt", kReadWrite, 0, CREATE_ALWAYS));
  ASSERT_TRUE(closed.valid());
  HANDLE stale = closed.get();
  closed.reset();
  WIN32_FIND_DATAW data;
  // A search handle is open and valid, but of another kind. The file functions must check what a
  // handle refers to and not just that it exists.
  Handle search(FindFirstFileW(u"C:\\Data\\*", &data));
  ASSERT_TRUE(search.valid());

  char buffer[4];
  DWORD n;
  LONG high = 0;
  LARGE_INTEGER li{};
  FILETIME ft;
  // Each entry turns the failure value of its function, be it FALSE, INVALID_SET_FILE_POINTER,
  // INVALID_FILE_SIZE or FILE_TYPE_UNKNOWN, into true, so that one loop can check them all.
  const std::function<bool(HANDLE)> calls[] = {
      [&](HANDLE h) { return ReadFile(h, buffer, 4, &n, nullptr) == FALSE; },
      [&](HANDLE h) { return WriteFile(h, "x", 1, &n, nullptr) == FALSE; },
      [&](HANDLE h) { return FlushFileBuffers(h) == FALSE; },
      [&](HANDLE h) { return SetFilePointer(h, 0, &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER; },
      [&](HANDLE h) { return SetFilePointerEx(h, li, &li, FILE_BEGIN) == FALSE; },
      [&](HANDLE h) { return GetFileSize(h, nullptr) == INVALID_FILE_SIZE; },
      [&](HANDLE h) { return GetFileSizeEx(h, &li) == FALSE; },
      [&](HANDLE h) { return SetEndOfFile(h) == FALSE; },
      [&](HANDLE h) { return GetFileTime(h, &ft, &ft, &ft) == FALSE; },
      [&](HANDLE h) { return GetFileType(h) == FILE_TYPE_UNKNOWN; },
  };
  const HANDLE handles[] = {nullptr, INVALID_HANDLE_VALUE,        reinterpret_cast<HANDLE>(0x1234567),
                            stale,   reinterpret_cast<HANDLE>(3), search.get()};
  for (size_t i = 0; i < std::size(calls); ++i) {
    for (HANDLE h : handles) {
      SCOPED_TRACE(::testing::Message() << "call " << i << " handle " << h);
      // Set again for each pair; otherwise the ERROR_INVALID_HANDLE of the previous call would
      // hide one that reports nothing.
      SetLastError(kUntouched);
      EXPECT_TRUE(calls[i](h));
      EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
  }
}

// What a handle reaches: a file on the disk, a character device, a pipe.
TEST_F(FilesTest, GetFileTypeTellsFilesFromDevicesAndPipes) {
  ASSERT_EQ(mkfifo(c("/Data/pipe").c_str(), 0600), 0);
  const struct {
    const char16_t* path;
    DWORD type;
  } cases[] = {
      {u"C:\\Data\\file.txt", FILE_TYPE_DISK},
      {u"Z:\\dev\\zero", FILE_TYPE_CHAR},
      {u"Z:\\dev\\null", FILE_TYPE_CHAR},
      {u"C:\\Data\\pipe", FILE_TYPE_PIPE},  // read and write: the open does not wait for a writer
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(vqwin::to_utf8_replacing(k.path));
    Handle h(open_file(k.path, kReadWrite, kShareAll, OPEN_ALWAYS));
    ASSERT_TRUE(h.valid());
    // OPEN_ALWAYS has already stored a last error of its own, so the marker is set only after the
    // open.
    SetLastError(kUntouched);
    EXPECT_EQ(GetFileType(h.get()), k.type);
    EXPECT_EQ(GetLastError(), kUntouched);
  }
}

TEST_F(FilesTest, AppendDataAloneAppendsEveryWrite) {
  write_file(c("/Data/log.txt"), "abc");
  {
    Handle h(open_file(u"C:\\Data\\log.txt", FILE_APPEND_DATA, FILE_SHARE_READ, OPEN_ALWAYS));
    ASSERT_TRUE(h.valid());
    // The seek succeeds and answers 0, yet the write below still lands behind abc: with append
    // access alone the position does not decide where bytes go.
    EXPECT_EQ(SetFilePointer(h.get(), 0, nullptr, FILE_BEGIN), 0u);
    ASSERT_TRUE(WriteFile(h.get(), "def", 3, nullptr, nullptr));
  }
  EXPECT_EQ(read_file(c("/Data/log.txt")), "abcdef");
  // With write data as well, writes go where the position is, as on Windows.
  {
    Handle h(open_file(u"C:\\Data\\log.txt", GENERIC_WRITE | FILE_APPEND_DATA, FILE_SHARE_READ, OPEN_EXISTING));
    ASSERT_TRUE(h.valid());
    // The position starts at 0, so XY replaces the first two bytes of abcdef and the length stays
    // 6.
    ASSERT_TRUE(WriteFile(h.get(), "XY", 2, nullptr, nullptr));
  }
  EXPECT_EQ(read_file(c("/Data/log.txt")), "XYcdef");
}

TEST_F(FilesTest, WriteThroughAndCloseOnExecReachTheHostDescriptor) {
  Handle plain(open_file(u"C:\\Data\\plain.txt", GENERIC_WRITE, 0, CREATE_ALWAYS));
  Handle through(open_file(u"C:\\Data\\through.txt", GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_FLAG_WRITE_THROUGH));
  ASSERT_TRUE(plain.valid());
  ASSERT_TRUE(through.valid());
  // Both files have to be open at this point, since descriptors are found by looking up the host
  // path among the open ones.
  int plain_fd = descriptor_of(c("/Data/plain.txt"));
  int through_fd = descriptor_of(c("/Data/through.txt"));
  ASSERT_GE(plain_fd, 0);
  ASSERT_GE(through_fd, 0);
  EXPECT_EQ(fcntl(plain_fd, F_GETFL) & O_DSYNC, 0);
  EXPECT_EQ(fcntl(through_fd, F_GETFL) & O_DSYNC, O_DSYNC);
  // Without this flag a program started by the process would inherit the descriptor and keep the
  // file open.
  EXPECT_TRUE(fcntl(plain_fd, F_GETFD) & FD_CLOEXEC);
}

// Host calls that misbehave on purpose.
int short_write_calls = 0;
// Odd calls write at most 3 bytes and even calls fail with EINTR. Ten bytes therefore take seven
// calls: 3, interrupted, 3, interrupted, 3, interrupted, 1. A caller has to advance its buffer
// after a short write and repeat an interrupted one unchanged.
ssize_t short_write(int fd, const void* buffer, size_t count) {
  ++short_write_calls;
  if (short_write_calls % 2 == 0) {
    errno = EINTR;  // interrupted calls are repeated
    return -1;
  }
  return ::write(fd, buffer, count < 3 ? count : 3);
}

// Plays a disk that is full at 4 bytes, judged by the file's size. Eight bytes sent to an empty
// file give one write of 4, and the call for the rest then fails with ENOSPC.
ssize_t filling_write(int fd, const void* buffer, size_t count) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  if (st.st_size >= 4) {
    errno = ENOSPC;
    return -1;
  }
  return ::write(fd, buffer, count < 4 ? count : 4 - static_cast<size_t>(st.st_size));
}

ssize_t failing_read(int, void*, size_t) {
  errno = EIO;
  return -1;
}

int failing_sync(int) {
  errno = EIO;
  return -1;
}

TEST_F(FilesTest, ShortWritesAreContinuedAndFailuresReported) {
  // Static because set_file_io keeps only the pointer, and the teardown restores the host's calls
  // after this function's locals are gone.
  static const FileIo shorts{::read, short_write, ::fdatasync};
  static const FileIo filling{failing_read, filling_write, failing_sync};
  Handle h(open_file(u"C:\\Data\\w.txt", kReadWrite, 0, CREATE_ALWAYS));
  ASSERT_TRUE(h.valid());

  set_file_io(&shorts);
  DWORD n = 0;
  SetLastError(kUntouched);
  ASSERT_TRUE(WriteFile(h.get(), "0123456789", 10, &n, nullptr));
  EXPECT_EQ(n, 10u);
  EXPECT_EQ(GetLastError(), kUntouched);
  EXPECT_EQ(read_file(c("/Data/w.txt")), "0123456789");

  // Empties the file while the previous calls are still in force. filling_write goes by the file
  // size and would refuse the first byte if the ten digits were still there.
  ASSERT_TRUE(SetFilePointer(h.get(), 0, nullptr, FILE_BEGIN) == 0 && SetEndOfFile(h.get()));
  set_file_io(&filling);
  EXPECT_FALSE(WriteFile(h.get(), "abcdefgh", 8, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  EXPECT_EQ(n, 4u);  // what did reach the file
  EXPECT_EQ(read_file(c("/Data/w.txt")), "abcd");
  // The injected error is EIO, for which error_of_errno has just the general ERROR_GEN_FAILURE.
  // Flushing and reading are expected to answer with their own write and read fault codes instead.
  EXPECT_FALSE(FlushFileBuffers(h.get()));
  EXPECT_EQ(GetLastError(), ERROR_WRITE_FAULT);
  char buffer[4];
  EXPECT_FALSE(ReadFile(h.get(), buffer, 4, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_READ_FAULT);
}

TEST_F(FilesTest, AFullDeviceAnswersDiskFull) {
  Handle full(open_file(u"Z:\\dev\\full", GENERIC_WRITE, kShareAll, OPEN_EXISTING));
  // The device is missing on some systems, and there the test is skipped rather than failed.
  if (!full.valid()) GTEST_SKIP() << "no /dev/full here";
  DWORD n = 9;
  SetLastError(kUntouched);
  EXPECT_FALSE(WriteFile(full.get(), "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  EXPECT_EQ(n, 0u);
}

TEST_F(FilesTest, FileTimesAreTheHostTimes) {
  Handle h(open_file(u"C:\\Data\\t.txt", kReadWrite, 0, CREATE_ALWAYS));
  ASSERT_TRUE(h.valid());
  ASSERT_TRUE(WriteFile(h.get(), "x", 1, nullptr, nullptr));
  struct stat st;
  // Taken after the write and with no access to the file in between, so both sides should see the
  // same times.
  ASSERT_EQ(stat(c("/Data/t.txt").c_str(), &st), 0);
  FILETIME created{}, accessed{}, written{};
  SetLastError(kUntouched);
  ASSERT_TRUE(GetFileTime(h.get(), &created, &accessed, &written));
  EXPECT_EQ(GetLastError(), kUntouched);
  EXPECT_EQ(ticks_of(written), ticks_of(filetime_of(st.st_mtim)));
  EXPECT_EQ(ticks_of(accessed), ticks_of(filetime_of(st.st_atim)));
  // Holds with or without a recorded birth time, because the creation time falls back to the last
  // write time and the two are then equal. The next check rules out a zero or a time that was
  // never moved to the Windows epoch.
  EXPECT_LE(ticks_of(created), ticks_of(written));
  EXPECT_GT(ticks_of(created), kUnixEpochTicks);
}

TEST_F(FilesTest, DeleteFile) {
  write_file(c("/Data/del.txt"), "x");
  SetLastError(kUntouched);
  ASSERT_TRUE(DeleteFileW(u"c:\\data\\DEL.TXT"));
  EXPECT_EQ(GetLastError(), kUntouched);
  EXPECT_FALSE(host_exists(c("/Data/del.txt")));

  // The first row relies on the deletion just above: the file is gone but its folder remains,
  // which gives the file error and not the path error.
  const std::pair<const char16_t*, DWORD> failures[] = {
      {u"C:\\Data\\del.txt", ERROR_FILE_NOT_FOUND},
      {u"C:\\Nope\\del.txt", ERROR_PATH_NOT_FOUND},
      {u"Q:\\del.txt", ERROR_PATH_NOT_FOUND},
      {u"C:\\Data", ERROR_ACCESS_DENIED},
      {u"", ERROR_PATH_NOT_FOUND},
      {nullptr, ERROR_PATH_NOT_FOUND},
  };
  for (const auto& [name, error] : failures) {
    SCOPED_TRACE(narrow(name ? name : u"(null)"));
    SetLastError(kUntouched);
    EXPECT_FALSE(DeleteFileW(name));
    EXPECT_EQ(GetLastError(), error);
  }
  EXPECT_TRUE(host_exists(c("/Data")));
}

TEST_F(FilesTest, ReadOnlyFilesRefuseWritersAndDeletionUntilMadeWritable) {
  write_file(c("/Data/ro.txt"), "keep");
  SetLastError(kUntouched);
  ASSERT_TRUE(SetFileAttributesW(u"C:\\Data\\ro.txt", FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetLastError(), kUntouched);
  EXPECT_EQ(host_mode(c("/Data/ro.txt")) & 0222, 0u);
  EXPECT_EQ(GetFileAttributesW(u"C:\\Data\\ro.txt"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);

  // CREATE_NEW is left out because it fails on any existing file. Two of these dispositions would
  // empty the file, so the later check for keep also shows that the refusal comes before any
  // truncation.
  for (DWORD disposition : {OPEN_EXISTING, OPEN_ALWAYS, CREATE_ALWAYS, TRUNCATE_EXISTING}) {
    SetLastError(kUntouched);
    Handle h(open_file(u"C:\\Data\\ro.txt", GENERIC_WRITE, FILE_SHARE_READ, disposition));
    EXPECT_FALSE(h.valid()) << disposition;
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << disposition;
  }
  Handle reader(open_file(u"C:\\Data\\ro.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
  EXPECT_TRUE(reader.valid());
  // Closed first, so that the refused deletion can only be due to the read-only state and not to
  // an open handle. On the host, deleting depends on the folder's permissions, so the file's
  // missing write bits would not prevent it by themselves.
  reader.reset();
  EXPECT_FALSE(DeleteFileW(u"C:\\Data\\ro.txt"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(read_file(c("/Data/ro.txt")), "keep");

  ASSERT_TRUE(SetFileAttributesW(u"C:\\Data\\ro.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(host_mode(c("/Data/ro.txt")) & 0200, 0200u);
  EXPECT_EQ(GetFileAttributesW(u"C:\\Data\\ro.txt"), FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_TRUE(DeleteFileW(u"C:\\Data\\ro.txt"));
}

TEST_F(FilesTest, ANewFileAskedReadOnlyIsStillWritableThroughItsHandle) {
  Handle h(open_file(u"C:\\Data\\new-ro.txt", GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(h.valid());
  // The host checks permissions when a file is opened, so a descriptor that already has write
  // access keeps it although the mode is 0400.
  EXPECT_TRUE(WriteFile(h.get(), "ok", 2, nullptr, nullptr));
  h.reset();
  EXPECT_EQ(host_mode(c("/Data/new-ro.txt")), 0400u);
  EXPECT_EQ(read_file(c("/Data/new-ro.txt")), "ok");
}

TEST_F(FilesTest, Attributes) {
  write_file(c("/Data/.dot"), "x");
  SetLastError(kUntouched);
  EXPECT_EQ(GetFileAttributesW(u"C:\\Data"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesW(u"C:\\data\\.DOT"), FILE_ATTRIBUTE_ARCHIVE);  // never hidden
  EXPECT_EQ(GetFileAttributesW(u"C:\\"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetLastError(), kUntouched);
  // A directory keeps its write bits: READONLY means nothing for it here.
  ASSERT_TRUE(SetFileAttributesW(u"C:\\Data", FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(host_mode(c("/Data")) & 0200, 0200u);

  const std::pair<const char16_t*, DWORD> failures[] = {
      {u"C:\\Data\\missing", ERROR_FILE_NOT_FOUND},
      {u"C:\\Nope\\missing", ERROR_PATH_NOT_FOUND},
      {u"Q:\\x", ERROR_PATH_NOT_FOUND},
      {nullptr, ERROR_PATH_NOT_FOUND},
  };
  for (const auto& [name, error] : failures) {
    SCOPED_TRACE(narrow(name ? name : u"(null)"));
    SetLastError(kUntouched);
    EXPECT_EQ(GetFileAttributesW(name), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), error);
    SetLastError(kUntouched);
    // Reading and setting attributes must report a bad path in the same way, so each row is
    // checked against both functions.
    EXPECT_FALSE(SetFileAttributesW(name, FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetLastError(), error);
  }
}

TEST_F(FilesTest, MoveFile) {
  write_file(c("/Data/a.txt"), "A");
  write_file(c("/Data/b.txt"), "B");
  SetLastError(kUntouched);
  ASSERT_TRUE(MoveFileW(u"C:\\Data\\a.txt", u"C:\\Data\\c.txt"));
  EXPECT_EQ(GetLastError(), kUntouched);
  EXPECT_FALSE(host_exists(c("/Data/a.txt")));
  EXPECT_EQ(read_file(c("/Data/c.txt")), "A");

  // An existing target needs the replace flag; without it nothing changes.
  EXPECT_FALSE(MoveFileW(u"C:\\Data\\c.txt", u"C:\\data\\B.TXT"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(MoveFileExW(u"C:\\Data\\c.txt", u"C:\\Data\\b.txt", 0));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(read_file(c("/Data/b.txt")), "B");
  SetLastError(kUntouched);
  ASSERT_TRUE(MoveFileExW(u"C:\\Data\\c.txt", u"C:\\data\\B.TXT", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), kUntouched);
  // The replaced file keeps its spelling on the disk: the content arrives under b.txt although the
  // call named B.TXT.
  EXPECT_EQ(read_file(c("/Data/b.txt")), "A");
  EXPECT_FALSE(host_exists(c("/Data/c.txt")));

  // A new spelling of the same name renames the file to it.
  ASSERT_TRUE(MoveFileW(u"C:\\Data\\b.txt", u"C:\\Data\\B.Txt"));
  EXPECT_TRUE(host_exists(c("/Data/B.Txt")));
  EXPECT_FALSE(host_exists(c("/Data/b.txt")));

  // Directories move too.
  ASSERT_TRUE(MoveFileW(u"C:\\Data", u"C:\\Moved"));
  EXPECT_EQ(read_file(c("/Moved/B.Txt")), "A");
}

TEST_F(FilesTest, MoveFileFailures) {
  write_file(c("/Data/a.txt"), "A");
  write_file(c("/Data/ro.txt"), "R");
  // Takes away the write bits on the host, which is what makes the file read-only to the functions
  // under test.
  chmod(c("/Data/ro.txt").c_str(), 0444);
  std::filesystem::create_directories(c("/Dir"));
  struct Case {
    const char16_t* from;
    const char16_t* to;
    DWORD flags;
    DWORD error;
  };
  // The replace flag has limits: a folder or a read-only file as the target is refused with
  // ERROR_ACCESS_DENIED. A missing source is told apart by its folder, while a missing target
  // folder or unmapped drive gives the path error.
  const Case cases[] = {
      {u"C:\\Data\\missing", u"C:\\Data\\x", 0, ERROR_FILE_NOT_FOUND},
      {u"C:\\Nope\\missing", u"C:\\Data\\x", 0, ERROR_PATH_NOT_FOUND},
      {u"C:\\Data\\a.txt", u"C:\\Nope\\x", 0, ERROR_PATH_NOT_FOUND},
      {u"C:\\Data\\a.txt", u"Q:\\x", 0, ERROR_PATH_NOT_FOUND},
      {u"C:\\Data\\a.txt", u"C:\\Dir", MOVEFILE_REPLACE_EXISTING, ERROR_ACCESS_DENIED},
      {u"C:\\Data\\a.txt", u"C:\\Data\\ro.txt", MOVEFILE_REPLACE_EXISTING, ERROR_ACCESS_DENIED},
      {u"C:\\Dir", u"C:\\Data\\ro.txt", MOVEFILE_REPLACE_EXISTING, ERROR_ACCESS_DENIED},
      {u"C:\\Data\\a.txt", u"C:\\Data\\x", 0x4, ERROR_INVALID_PARAMETER},
      {nullptr, u"C:\\Data\\x", 0, ERROR_PATH_NOT_FOUND},
      {u"C:\\Data\\a.txt", nullptr, 0, ERROR_PATH_NOT_FOUND},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(narrow(k.from ? k.from : u"(null)") + " -> " + narrow(k.to ? k.to : u"(null)"));
    SetLastError(kUntouched);
    EXPECT_FALSE(MoveFileExW(k.from, k.to, k.flags));
    EXPECT_EQ(GetLastError(), k.error);
  }
  // No failed move may have removed the source or overwritten the read-only target.
  EXPECT_EQ(read_file(c("/Data/a.txt")), "A");
  EXPECT_EQ(read_file(c("/Data/ro.txt")), "R");
}

TEST_F(FilesTest, OverlongPathsNeverCrashAnyPathFunction) {
  std::u16string overlong = u"C:\\" + std::u16string(3 * kMaxFilePath, u'x');
  const char16_t* p = overlong.c_str();
  SetLastError(kUntouched);
  EXPECT_EQ(GetFileAttributesW(p), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
  EXPECT_FALSE(SetFileAttributesW(p, 0));
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
  EXPECT_FALSE(DeleteFileW(p));
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
  EXPECT_FALSE(MoveFileW(p, u"C:\\x"));
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
  // The source has to exist here, so that the error can only come from the overlong target.
  write_file(c("/x"), "x");
  EXPECT_FALSE(MoveFileW(u"C:\\x", p));
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
  // A component longer than the host allows, inside a path of legal length.
  std::u16string long_name = u"C:\\Data\\" + std::u16string(300, u'n');
  Handle h(open_file(long_name.c_str(), kReadWrite, 0, CREATE_ALWAYS));
  EXPECT_FALSE(h.valid());
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

}  // namespace
}  // namespace vqwin
