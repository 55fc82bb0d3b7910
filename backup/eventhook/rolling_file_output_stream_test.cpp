// The rolling file under the handler log, in a fresh stand-in root: the roll check at
// construction and before each write, the generations shifting, the ones that are
// missing or locked, and a roll that cannot finish.
#include "backup/eventhook/rolling_file_output_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "classlib/reference.h"
#include "classlib/result_exception.h"
#include "classlib/string.h"
#include "platform/win32/testing/host_files.h"
#include "platform/win32/testing/temp_root.h"

namespace {

using vlqr::backup::RollingFileOutputStream;
using vqwin::testing::host_exists;
using vqwin::testing::read_file;
using vqwin::testing::write_file;

// 0x3200000 is 52428800 bytes, so with the 100 bytes of room the smallest size that rolls is
// 52428700.
constexpr int64_t kHandlerLimit = 0x3200000;
const vq::String kLogPath(u"C:\\LOGS\\swevent.log");

class RollingFileOutputStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(folder()); }

  std::string folder() const { return root_.drive_c() + "/LOGS"; }
  std::string hostPath(const std::string& name) const { return folder() + "/" + name; }
  // Mirrors the stream's naming: the path loses its last character and gains the number, so
  // generation 1 of "swevent.log" is "swevent.lo1".
  std::string generation(int n) const { return hostPath("swevent.lo" + std::to_string(n)); }
  std::string current() const { return hostPath("swevent.log"); }

  // The constructor already runs the roll check, so files must be laid out before this call.
  static vq::Reference<RollingFileOutputStream> open(int64_t limit, int32_t generations = 5) {
    return vq::Reference<RollingFileOutputStream>(new RollingFileOutputStream(kLogPath, limit, generations));
  }
  // A const char* does not convert to const signed char*, so this call resolves to a base class
  // overload that the stream re-exposes with its using declaration.
  static void write(RollingFileOutputStream& stream, const std::string& bytes) {
    stream.write(bytes.data(), static_cast<int32_t>(bytes.size()));
  }

  // Built before SetUp runs, which needs its drive folder, and made anew for each test, so no
  // generations carry over.
  vqwin::testing::TempRoot root_;
};

TEST_F(RollingFileOutputStreamTest, ALogWithin100BytesOfTheLimitRollsAtConstruction) {
  struct Case {
    uintmax_t size;
    bool rolls;
  };
  // The first two sizes straddle the boundary: 52428699 + 100 is one below the limit and stays,
  // 52428700 + 100 equals it and rolls.
  for (const Case& c : {Case{52428699, false}, Case{52428700, true}, Case{52428800, true}, Case{60000000, true}}) {
    SCOPED_TRACE(c.size);
    // A generation left by the previous size would make the existence check pass without a roll.
    std::filesystem::remove(generation(1));
    write_file(current(), "");
    // Sets the length directly, so the test need not write some 50 MB; the file has to exist
    // first.
    std::filesystem::resize_file(current(), c.size);
    { auto stream = open(kHandlerLimit); }
    EXPECT_EQ(host_exists(generation(1)), c.rolls);
    if (c.rolls) {
      EXPECT_EQ(std::filesystem::file_size(generation(1)), c.size);
    }
    EXPECT_EQ(std::filesystem::file_size(current()), c.rolls ? 0u : c.size);
  }
}

TEST_F(RollingFileOutputStreamTest, WithFiveGenerationsTheFifthGoesAndTheOthersMoveUp) {
  write_file(current(), "current");
  for (int n = 1; n <= 5; ++n) write_file(generation(n), "generation " + std::to_string(n));
  auto stream = open(107);  // "current" is 7 bytes: 7 + 100 reaches the limit
  EXPECT_EQ(read_file(generation(1)), "current");
  // The roll renames from the highest number down, so each target is already free and every text
  // moves up exactly one place.
  for (int n = 2; n <= 5; ++n) EXPECT_EQ(read_file(generation(n)), "generation " + std::to_string(n - 1)) << n;
  EXPECT_FALSE(host_exists(hostPath("swevent.lo6")));
  EXPECT_EQ(read_file(current()), "");
  write(*stream, "next");
  EXPECT_EQ(read_file(current()), "next");
}

TEST_F(RollingFileOutputStreamTest, AppendsAtTheEndAndRollsBeforeTheWriteThatWouldReachTheLimit) {
  write_file(current(), "old");
  auto stream = open(110);
  write(*stream, "12345");  // 3 + 100 < 110
  // The check looks at the size before the write, not at the incoming bytes: 8 passes, although
  // this write leaves 11.
  write(*stream, "678");    // 8 + 100 < 110
  EXPECT_EQ(read_file(current()), "old12345678");
  EXPECT_FALSE(host_exists(generation(1)));
  write(*stream, "x");  // 11 + 100 reaches it: only the missing generations are skipped
  EXPECT_EQ(read_file(generation(1)), "old12345678");
  EXPECT_EQ(read_file(current()), "x");
  for (int n = 2; n <= 5; ++n) EXPECT_FALSE(host_exists(generation(n))) << n;
}

TEST_F(RollingFileOutputStreamTest, TheGenerationCountIsTheStreams) {
  for (int n = 1; n <= 3; ++n) write_file(generation(n), std::to_string(n));
  write_file(current(), "c");
  // 1 + 100 reaches 101, so it rolls at once: generation 2 is deleted, 1 becomes 2 and the current
  // file becomes 1.
  auto stream = open(101, 2);
  EXPECT_EQ(read_file(generation(1)), "c");
  EXPECT_EQ(read_file(generation(2)), "1");
  EXPECT_EQ(read_file(generation(3)), "3");  // beyond the count: left alone
}

TEST_F(RollingFileOutputStreamTest, AReadOnlyOldestGenerationStopsTheRoll) {
  // The oldest cannot be deleted (skipped as inaccessible), so the next rename finds
  // its target taken: that failure is not skipped, and no file stays open.
  write_file(current(), "c");
  // Generation 4 has to exist: a missing source is skipped, and the roll would then go on to move
  // the current file.
  for (int n = 4; n <= 5; ++n) write_file(generation(n), std::to_string(n));
  ASSERT_EQ(chmod(generation(5).c_str(), 0400), 0);
  try {
    open(101);
    FAIL() << "no exception";
  } catch (const vq::ResultException& e) {
    EXPECT_EQ(e.getResult(), E_FAIL);
  }
  EXPECT_EQ(read_file(generation(5)), "5");
  EXPECT_EQ(read_file(generation(4)), "4");
  // The failing rename is the first of the roll, so neither generation 4 nor the current file has
  // moved.
  EXPECT_EQ(read_file(current()), "c");
}

TEST_F(RollingFileOutputStreamTest, AFolderThatIsMissingOrAFileRaisesTheOpenFailure) {
  write_file(hostPath("plain"), "x");
  // One path lacks its parent folder, the other has a plain file where a folder is needed; both
  // fail in the open, before any roll.
  for (const char16_t* path : {u"C:\\MISSING\\swevent.log", u"C:\\LOGS\\plain\\swevent.log"}) {
    SCOPED_TRACE(vq::String(path).getBytes());
    EXPECT_THROW(RollingFileOutputStream(vq::String(path), kHandlerLimit, 5), vq::ResultException);
  }
  EXPECT_EQ(read_file(hostPath("plain")), "x");
}

}  // namespace
