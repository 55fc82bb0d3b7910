/*
 * Prepares a temporary root for executor tests: folders and the InstallData value first, then the
 * chosen component libraries. The root member is built before the constructor body runs. A failed
 * registry write or registration is recorded as a test failure, and construction goes on.
 */
#include "copybook/testing/executor_root.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "bundles/common/testing/bundle_libraries.h"
#include "core/vq_registry.h"

namespace copybook::testing {

void registerLibrary(const std::string& name) { EXPECT_EQ(vq::bundles::testing::registerInProcess(name), S_OK) << name; }

ExecutorRoot::ExecutorRoot(ExecutorRootOptions options) {
  if (options.installData) {
    std::filesystem::create_directories(schemasFolder());
    std::filesystem::create_directories(logsFolder());
    // The array's size includes the terminator: 15 characters, 30 bytes.
    const uint32_t size = sizeof(kInstallData);
    EXPECT_EQ(VQRegistrySetValue(VQ_REG_LOCAL_MACHINE, kWorkgroupKey, u"InstallData", VQ_REG_TEXT, kInstallData, size),
              0);
  }
  if (options.messageBundle) registerLibrary(kMessageBundleLibrary);
  if (options.saxReader) registerLibrary(kSaxReaderLibrary);
}

}  // namespace copybook::testing
