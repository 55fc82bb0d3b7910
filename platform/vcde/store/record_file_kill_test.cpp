// A writer killed with SIGKILL loses no insert that had returned.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/vcde/store/record_file.h"
#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/win32/testing/temp_root.h"

namespace vcde::store {
namespace {

using testing::getInteger;
using testing::keySegment;
using testing::makeSpec;
using testing::putInteger;

constexpr uint16_t kRecordLength = 64;

TEST(RecordFileKillTest, CompletedInsertsSurviveSigkill) {
  vqwin::testing::TempRoot root;
  std::string path = root.path() + "/killed.dat";
  ASSERT_EQ(
      RecordFile::create(path, makeSpec(kRecordLength, 4096, {{keySegment(1, 4, kKeyTypeInteger)}}),
                         CreateMode::kOverwrite),
      kStatusSuccess);
  int acks[2];
  ASSERT_EQ(pipe(acks), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The writer: acknowledges each insert after it has returned, never stops itself.
    close(acks[0]);
    std::unique_ptr<RecordFile> file;
    if (RecordFile::open(path, &file) != kStatusSuccess) _exit(2);
    for (int32_t i = 0;; ++i) {
      std::vector<uint8_t> r(kRecordLength, uint8_t(i));
      putInteger(r, 0, 4, i);
      if (file->insert(r, -1, nullptr) != kStatusSuccess) _exit(3);
      if (write(acks[1], &i, sizeof i) != sizeof i) _exit(4);
    }
  }
  close(acks[1]);
  int32_t acknowledged = -1;
  for (int n = 0; n < 500; ++n)
    ASSERT_EQ(read(acks[0], &acknowledged, sizeof acknowledged), ssize_t(sizeof acknowledged));
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  close(acks[0]);

  std::unique_ptr<RecordFile> file;
  ASSERT_EQ(RecordFile::open(path, &file), kStatusSuccess);
  ASSERT_GE(file->recordCount(), uint32_t(acknowledged + 1));
  std::vector<uint8_t> buffer(kRecordLength);
  GetResult result;
  int32_t expected = 0;
  for (Status s = file->get(KeyOp::kFirst, 0, {}, nullptr, buffer, &result); s == kStatusSuccess;
       ++expected) {
    ASSERT_EQ(getInteger(buffer, 0, 4), expected);
    ASSERT_EQ(buffer[kRecordLength - 1], uint8_t(expected));
    RecordPosition from = result.position;
    s = file->get(KeyOp::kNext, 0, {}, &from, buffer, &result);
  }
  EXPECT_EQ(uint32_t(expected), file->recordCount());
}

}  // namespace
}  // namespace vcde::store
