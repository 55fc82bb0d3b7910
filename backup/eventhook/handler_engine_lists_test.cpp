// The administrator's lists with the handler in the engine: "ifl.txt" puts files into
// continuous operation that nobody holds open, "efl.txt" keeps held files out, both
// for the files open at ON and for a file opened while on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <set>
#include <string>

#include "backup/eventhook/testing/engine_commands.h"
#include "backup/eventhook/testing/installed_handler.h"
#include "platform/win32/testing/host_files.h"

namespace sweh::testing {
namespace {

constexpr char kA[] = "C:\\DATA\\A.DAT";
constexpr char kIncluded1[] = "C:\\DATA\\INC\\I1.DAT";
constexpr char kIncluded2[] = "C:\\DATA\\INC\\I2.DAT";
constexpr char kExcluded1[] = "C:\\DATA\\X1.DAT";
constexpr char kExcluded2[] = "C:\\DATA\\X2.DAT";

class HandlerEngineListsTest : public ::testing::Test {
 protected:
  // The engine is already running when a test writes its list, so the tests pass only if the
  // handler picks the list up after its start.
  void SetUp() override { ASSERT_TRUE(handler_.start()) << handler_.engine().log(); }

  // Must run before setOn() for the list to count at that ON. `name` is a bare file name in the
  // handler's data folder, addressed by its host path.
  void writeList(const char* name, const std::string& content) {
    vqwin::testing::write_file(handler_.dataFolder() + "/" + name, content);
  }

  InstalledHandler handler_;
};

TEST_F(HandlerEngineListsTest, AnIncludeWildcardPutsFilesNobodyHoldsIntoContinuousOperation) {
  // mkdir answers nonzero if the directory already exists, so the test also relies on a fresh INC.
  ASSERT_EQ(::mkdir(handler_.hostPath("C:\\DATA\\INC").c_str(), 0700), 0);
  for (const char* file : {kIncluded1, kIncluded2}) handler_.createFile(file);
  // No HeldFile exists in this test, so the wildcard is the only thing that can bring I1 and I2
  // into continuous operation.
  writeList("ifl.txt", "C:\\DATA\\INC\\*.DAT\n");

  ASSERT_EQ(handler_.setOn(), BACKUP_ON);
  const std::string include =
      "Stashwell will attempt to put into Continous operations the following file from the include file list: ";
  for (const char* file : {kIncluded1, kIncluded2}) {
    EXPECT_GE(handler_.findEntry('I', include + file), 0) << file;
  }
  EXPECT_EQ(handler_.continuous(), (std::set<std::string>{kIncluded1, kIncluded2}));
  // Unlike the set above, this comparison fixes the order: I1 before I2, each path ended by a
  // newline.
  EXPECT_EQ(handler_.dfl(), std::string(kIncluded1) + "\n" + kIncluded2 + "\n");

  ASSERT_EQ(handler_.setOff(), BACKUP_OFF);
  EXPECT_EQ(handler_.continuous(), std::set<std::string>{});
  EXPECT_EQ(handler_.dfl(), "<none>");
}

TEST_F(HandlerEngineListsTest, AnExcludePatternKeepsHeldAndNewlyOpenedFilesOut) {
  for (const char* file : {kA, kExcluded1, kExcluded2}) handler_.createFile(file);
  // The pattern matches X1.DAT and X2.DAT but not A.DAT, which serves as the control: held like
  // X1, yet expected to go on.
  writeList("efl.txt", "C:\\DATA\\X*.DAT\n");
  HeldFile heldA(kA);
  HeldFile heldExcluded(kExcluded1);
  ASSERT_TRUE(heldA.held() && heldExcluded.held());

  ASSERT_EQ(handler_.setOn(), BACKUP_ON);
  const int excluded = handler_.findEntry('I', "Stashwell has excluded these files: ");
  // findEntry answers -1 when nothing matches, so this check must precede the use of the result as
  // an index.
  ASSERT_GE(excluded, 0);
  EXPECT_TRUE(listsFile(handler_.log()[excluded], kExcluded1)) << handler_.log()[excluded].text;
  EXPECT_FALSE(listsFile(handler_.log()[excluded], kA));
  EXPECT_EQ(handler_.continuous(), std::set<std::string>{kA});
  EXPECT_EQ(handler_.dfl(), std::string(kA) + "\n");

  // X2 existed but was not held at ON, so this open tests the exclusion of a single file while
  // backup mode is on.
  HeldFile openedWhileOn(kExcluded2);
  ASSERT_TRUE(openedWhileOn.held());
  EXPECT_GE(handler_.findEntry('I', std::string("Stashwell has excluded this file: ") + kExcluded2), 0);
  EXPECT_EQ(handler_.continuous(), std::set<std::string>{kA});
  EXPECT_EQ(handler_.status(), BACKUP_ON) << "an excluded file is no error";

  ASSERT_EQ(handler_.setOff(), BACKUP_OFF);
  EXPECT_EQ(handler_.continuous(), std::set<std::string>{});
}

}  // namespace
}  // namespace sweh::testing
