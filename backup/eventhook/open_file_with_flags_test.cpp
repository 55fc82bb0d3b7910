// openFileWithFlags against the stand-in's files: each disposition on a missing and an
// existing file, the refused field values, append, the read-only attribute of a new
// file, and the exclusive open of share mode 0.
#include "backup/eventhook/open_file_with_flags.h"

#include <gtest/gtest.h>

#include <string>

#include "core/vq_file.h"
#include "platform/win32/files.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/testing/host_files.h"
#include "platform/win32/testing/temp_root.h"

namespace {

using vqwin::testing::host_exists;
using vqwin::testing::read_file;
using vqwin::testing::write_file;

constexpr uint32_t kRead = 0x80000000;
constexpr uint32_t kWrite = 0x40000000;
constexpr uint32_t kOwnerReadWrite = 0600;
// This code is expected to come through unchanged, while the three below share E_FAIL and cannot
// be told apart by the result alone.
constexpr VQRESULT kNotFound = static_cast<VQRESULT>(0x80070002);
// The core maps an existing file, a bad parameter and a sharing conflict to E_FAIL.
constexpr VQRESULT kFileExists = E_FAIL;
constexpr VQRESULT kInvalidParameter = E_FAIL;
constexpr VQRESULT kSharingViolation = E_FAIL;

class OpenFileWithFlagsTest : public ::testing::Test {
 protected:
  std::string host() const { return root_.drive_c() + "/f.txt"; }

  // Opens C:\f.txt, writes `bytes` when it opened, and closes it again.
  VQRESULT openAndWrite(uint32_t flags, uint32_t permission, const std::string& bytes = "") {
    // A junk value that is not VQ_NO_HANDLE, so the check after a failure shows that the function
    // really reset the handle.
    VQHANDLE handle = reinterpret_cast<VQHANDLE>(0x1234);
    VQRESULT result = openFileWithFlags(u"C:\\f.txt", flags, permission, 0, &handle);
    // Only negative results are failures; both 0 and kOpenCreatedFile (2) come with an open
    // handle.
    if (result < 0) {
      EXPECT_EQ(handle, VQ_NO_HANDLE);
      return result;
    }
    DWORD written = 0;
    if (!bytes.empty()) {
      EXPECT_TRUE(WriteFile(handle, bytes.data(), DWORD(bytes.size()), &written, nullptr));
    }
    // The handle was opened with share mode 0, so leaving it open could make a later open in the
    // same test fail.
    EXPECT_EQ(VQFileClose(handle), 0);
    return result;
  }

  // The test framework builds a new fixture for each test, so each one starts with its own root.
  vqwin::testing::TempRoot root_;
};

struct DispositionCase {
  uint32_t field;
  bool existing;
  VQRESULT result;
  std::string content;  // after writing "new" into the opened file; "-" for none
};

TEST_F(OpenFileWithFlagsTest, DispositionsOnMissingAndExistingFiles) {
  // Writing "new" at position 0 of "oldold" replaces three bytes and gives "newold", which shows
  // that the content was kept. A truncating disposition leaves just "new", and a refused
  // create-new leaves "oldold". Only 0x100 and 0x300 on a missing file report kOpenCreatedFile;
  // create-new answers 0 although it creates the file too.
  const DispositionCase cases[] = {
      {0x000, false, kNotFound, "-"},          {0x000, true, 0, "newold"},
      {0x100, false, kOpenCreatedFile, "new"}, {0x100, true, 0, "newold"},
      {0x200, false, kNotFound, "-"},          {0x200, true, 0, "new"},
      {0x300, false, kOpenCreatedFile, "new"}, {0x300, true, 0, "new"},
      {0x500, false, 0, "new"},                {0x500, true, kFileExists, "oldold"},
      {0x700, false, 0, "new"},                {0x700, true, kFileExists, "oldold"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.field << (c.existing ? " existing" : " missing"));
    ::unlink(host().c_str());
    // The unlink before this clears what the previous case left; its result is ignored because
    // there may be no file.
    if (c.existing) write_file(host(), "oldold");
    EXPECT_EQ(openAndWrite(kRead | kWrite | c.field, kOwnerReadWrite, "new"), c.result);
    if (c.content == "-") {
      EXPECT_FALSE(host_exists(host()));
    } else {
      EXPECT_EQ(read_file(host()), c.content);
    }
  }
}

TEST_F(OpenFileWithFlagsTest, RefusedDispositionsCreateNothing) {
  for (uint32_t field : {0x400u, 0x600u}) {
    // Both values reach the default branch of the disposition switch, so the call returns before
    // CreateFileW.
    EXPECT_EQ(openAndWrite(kRead | kWrite | field, kOwnerReadWrite), kInvalidParameter) << field;
    EXPECT_FALSE(host_exists(host()));
  }
}

TEST_F(OpenFileWithFlagsTest, AppendWritesAfterTheContent) {
  write_file(host(), "one\n");
  // The file exists, so 0x100 opens it and the result is 0. The 0x8 flag moves the position to 4,
  // just past "one\n"; without it "two\n" would overwrite the first line.
  EXPECT_EQ(openAndWrite(kRead | kWrite | 0x100 | 0x1000 | 0x8, kOwnerReadWrite, "two\n"), 0);
  EXPECT_EQ(read_file(host()), "one\ntwo\n");
}

TEST_F(OpenFileWithFlagsTest, NewFileWithoutWriteBitsIsReadOnly) {
  struct Case {
    uint32_t field;
    uint32_t permission;
    bool readOnly;
  };
  // 0444, 0400 and 0 share no bit with 0222. One write bit is enough to avoid the attribute,
  // whether the owner's (0200) or the group's (0020), and 192 is octal 0300, which includes 0200.
  const Case cases[] = {
      {0x100, 0444, true}, {0x300, 0400, true}, {0x500, 0, true},
      {0x100, 0200, false}, {0x100, 0020, false}, {0x100, 192, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.field << " " << std::oct << c.permission);
    if (host_exists(host())) {
      // An earlier case may have left the file read-only. The attribute is reset and the file
      // removed, so that the next open creates a new one; an existing file would keep its old
      // attributes under 0x100.
      ASSERT_TRUE(SetFileAttributesW(u"C:\\f.txt", FILE_ATTRIBUTE_NORMAL));
      ASSERT_EQ(::unlink(host().c_str()), 0);
    }
    // Success is 2 for 0x100 and 0x300 but 0 for 0x500, so the check accepts any result that is
    // not a failure.
    ASSERT_GE(openAndWrite(kRead | kWrite | c.field, c.permission), 0);
    EXPECT_EQ((GetFileAttributesW(u"C:\\f.txt") & FILE_ATTRIBUTE_READONLY) != 0, c.readOnly);
  }
}

TEST_F(OpenFileWithFlagsTest, ShareModeZeroKeepsOthersOut) {
  write_file(host(), "x");
  VQHANDLE first = VQ_NO_HANDLE;
  ASSERT_EQ(openFileWithFlags(u"C:\\f.txt", kRead, 192, 0, &first), 0);
  VQHANDLE second = VQ_NO_HANDLE;
  // Asking only to read does not help: the first handle shares nothing, so a second reader is
  // refused as well.
  EXPECT_EQ(openFileWithFlags(u"C:\\f.txt", kRead, 192, 0, &second), kSharingViolation);
  EXPECT_EQ(second, VQ_NO_HANDLE);
  VQHANDLE shared = VQ_NO_HANDLE;
  // The core's own open meets the same refusal, so the exclusion does not depend on
  // openFileWithFlags.
  EXPECT_EQ(VQFileOpen(u"C:\\f.txt", VQ_FILE_READ, 448, &shared), kSharingViolation);
  EXPECT_EQ(VQFileClose(first), 0);
  // The same call succeeds once the first handle is closed, which shows that the held handle
  // caused the refusals.
  ASSERT_EQ(openFileWithFlags(u"C:\\f.txt", kRead, 192, 0, &second), 0);
  EXPECT_EQ(VQFileClose(second), 0);
}

}  // namespace
