#include "backup/eventhook/sw_registry.h"

#include <gtest/gtest.h>

#include "classlib/result_exception.h"
#include "classlib/testing/library_environment.h"
#include "core/vq_registry.h"
#include "platform/win32/testing/temp_root.h"

namespace {

const ::testing::Environment* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

constexpr char16_t kInstallInfo[] = u"SOFTWARE\\Velqor Software\\Products\\Stashwell\\InstallInfo";

void setText(uint32_t root, const char16_t* name, const std::u16string& text) {
  ASSERT_EQ(VQRegistrySetValue(root, kInstallInfo, name, VQ_REG_TEXT, text.c_str(),
                               uint32_t((text.size() + 1) * sizeof(char16_t))),
            S_OK);
}

class CSWRegistryTest : public ::testing::Test {
 protected:
  vqwin::testing::TempRoot root_;
  CSWRegistry registry_;
};

TEST_F(CSWRegistryTest, LogsPathIsTakenWholeFromEitherRoot) {
  // No trimming and no trailing-separator handling.
  const std::u16string text = u" C:\\Program Files\\Stashwell\\logs\\ ";
  for (uint32_t root : {VQ_REG_LOCAL_MACHINE, VQ_REG_LOCAL_MACHINE_64}) {
    SCOPED_TRACE(root);
    setText(root, u"LogsPath", text);
    EXPECT_EQ(std::u16string(registry_.getLogsPath().getData()), text);
    ASSERT_EQ(VQRegistryDeleteValue(root, kInstallInfo, u"LogsPath"), S_OK);
  }
}

TEST_F(CSWRegistryTest, MissingLogsPathRaisesTheCoreCode) {
  setText(VQ_REG_LOCAL_MACHINE, u"DataPath", u"C:\\data");
  try {
    registry_.getLogsPath();
    FAIL() << "no exception";
  } catch (const vq::ResultException& e) {
    EXPECT_EQ(e.getResult(), VQ_E_NOT_FOUND);
  }
}

TEST_F(CSWRegistryTest, EachCallReadsAfresh) {
  setText(VQ_REG_LOCAL_MACHINE, u"LogsPath", u"C:\\one");
  EXPECT_EQ(std::u16string(registry_.getLogsPath().getData()), u"C:\\one");
  setText(VQ_REG_LOCAL_MACHINE, u"LogsPath", u"C:\\two");
  EXPECT_EQ(std::u16string(registry_.getLogsPath().getData()), u"C:\\two");
}

}  // namespace
