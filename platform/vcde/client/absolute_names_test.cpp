/*
 * Runs makeNamesAbsolute over a table of requests with the current directory set to C:\db in a
 * temporary root. Each row gives the operation, key number and two buffers, with the name expected
 * in each buffer afterwards. The loop builds a request from the row, keeps a copy, and checks
 * flags, contents and sizes against the row or the copy.
 */
#include "platform/vcde/client/absolute_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/win32/path_map.h"
#include "platform/win32/testing/temp_root.h"

namespace vcde::client {
namespace {

// The terminator is part of the bytes, so an empty text gives one zero byte, not an empty buffer.
std::vector<uint8_t> nameOf(const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

std::string textOf(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), std::find(bytes.begin(), bytes.end(), uint8_t(0)));
}

class AbsoluteNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before the change, so that TearDown can put it back.
    saved_ = vqwin::current_directory();
    // The directory is made first, since the next line makes it the current one.
    ASSERT_EQ(::mkdir((root_.drive_c() + "/db").c_str(), 0700), 0);
    ASSERT_TRUE(vqwin::set_current_directory(u"C:\\db"));
  }
  // Runs before root_ is destroyed, so the current directory is restored while the temporary tree
  // still exists.
  void TearDown() override { vqwin::set_current_directory(saved_); }

  vqwin::testing::TempRoot root_;
  std::u16string saved_;
};

// The rename rows use both -127 and 129, which are the same signed byte. The row with key number 0
// has a relative name in its data too, and expects it untouched because only a rename names a file
// there. One rename has an absolute key and a relative data name, which shows that the two buffers
// are judged separately.
TEST_F(AbsoluteNamesTest, RelativeNamesOfOpensAndFileOperationsTakeTheCurrentDirectory) {
  struct Case {
    uint32_t op;
    int32_t keyNumber;
    const char* key;
    const char* data;
    const char* keyAfter;   // nullptr: left as it was
    const char* dataAfter;  // nullptr: left as it was
  } cases[] = {
      {0, 0, ".\\t.dat", "", "C:\\db\\t.dat", nullptr},
      {0, -2, "t.dat", "owner", "C:\\db\\t.dat", nullptr},
      {0, 0, "..\\x\\t.dat", "", "C:\\x\\t.dat", nullptr},
      {0, 0, "sub/t.dat", "", "C:\\db\\sub\\t.dat", nullptr},
      {14, -1, "new.dat", "", "C:\\db\\new.dat", nullptr},
      {14, -126, "q.dat", "\xFF\xFF", "C:\\db\\q.dat", nullptr},
      {14, -127, "to.dat", "from.dat", "C:\\db\\to.dat", "C:\\db\\from.dat"},
      {14, 129, "to.dat", "from.dat", "C:\\db\\to.dat", "C:\\db\\from.dat"},
      {14, -127, "D:\\to.dat", "from.dat", nullptr, "C:\\db\\from.dat"},
      {14, -128, "gone.dat", "", "C:\\db\\gone.dat", nullptr},
      {14, 0, "new.dat", "rel.dat", "C:\\db\\new.dat", nullptr},
      // Not relative, or not a name.
      {0, 0, "C:\\a.dat", "", nullptr, nullptr},
      {0, 0, "c:rel.dat", "", nullptr, nullptr},
      {0, 0, "\\a.dat", "", nullptr, nullptr},
      {0, 0, "/a.dat", "", nullptr, nullptr},
      {0, 0, "\\\\server\\share\\a.dat", "", nullptr, nullptr},
      {0, 0, "tvrn:///<SYSTEM>?file=a.dat", "", nullptr, nullptr},
      {0, 0, "TVRN://localhost/db?file=a.dat", "", nullptr, nullptr},
      {0, 0, "", "", nullptr, nullptr},
      {0, 0, "\xFF.dat", "", nullptr, nullptr},
      {2, 0, "t.dat", "t.dat", nullptr, nullptr},
      {64, 0, "t.dat", "", nullptr, nullptr},
      {15, -1, "t.dat", "", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // Names the failing row by operation, key number and key, as all rows share the same checks.
    SCOPED_TRACE(std::to_string(c.op) + " " + std::to_string(c.keyNumber) + " " + c.key);
    wire::RecordRequest r;
    r.op = c.op;
    r.keyNumber = c.keyNumber;
    r.key = nameOf(c.key);
    r.keyLength = uint32_t(r.key.size());
    r.keyBufferSize = r.keyLength;  // the caller's buffer holds just the name
    // An empty text means no data at all here, unlike the key, which still gets its zero byte.
    r.data = *c.data ? nameOf(c.data) : std::vector<uint8_t>();
    r.dataBufferSize = uint32_t(r.data.size());
    // Copied before the call, because the request is changed in place.
    const wire::RecordRequest before = r;
    RewrittenNames rewritten = makeNamesAbsolute(r);
    // A flag must be set exactly when the row expects a new name, so a needless rewrite fails as
    // well.
    EXPECT_EQ(rewritten.key, c.keyAfter != nullptr);
    EXPECT_EQ(rewritten.data, c.dataAfter != nullptr);
    if (c.keyAfter) {
      EXPECT_EQ(r.key, nameOf(c.keyAfter));
      EXPECT_EQ(r.keyLength, r.key.size());
      EXPECT_GE(r.keyBufferSize, r.keyLength) << "the frame carries the whole name";
    } else {
      EXPECT_EQ(r.key, before.key);
      EXPECT_EQ(r.keyLength, before.keyLength);
    }
    if (c.dataAfter) {
      EXPECT_EQ(textOf(r.data), c.dataAfter);
      EXPECT_GE(r.dataBufferSize, r.data.size());
    } else {
      EXPECT_EQ(r.data, before.data);
    }
  }
}

}  // namespace
}  // namespace vcde::client
