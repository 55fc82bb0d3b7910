// The stand-in machine of the executor's fuzz targets, made once per process:
// "InstallData" with the schema "copybookexec.xsd" from the sources (VQ_COPYBOOK_DIR,
// which each target defines), the SAX reader component and the message bundle
// registered, and the log pointed at a folder that is not there, so that a long run
// writes no log. `ready` is false when a step failed; the targets trap on it.
#pragma once

#include <filesystem>
#include <string>

#include "bundles/common/testing/bundle_libraries.h"
#include "classlib/vqcl_init.h"
#include "copybook/support/logger.h"
#include "copybook/testing/executor_root.h"
#include "core/vq_registry.h"
#include "platform/win32/testing/temp_root.h"

namespace copybook::testing {

struct FuzzHarness {
  FuzzHarness() {
    VQCLLibInit();
    const std::string data = root.drive_c() + "/KORDB/DATA";
    std::filesystem::create_directories(data + "/schemas");
    std::filesystem::copy_file(std::string(VQ_COPYBOOK_DIR) + "/schemas/copybookexec.xsd",
                               data + "/schemas/copybookexec.xsd");
    ready = VQRegistrySetValue(VQ_REG_LOCAL_MACHINE, kWorkgroupKey, u"InstallData", VQ_REG_TEXT, kInstallData,
                               sizeof(kInstallData)) == 0 &&
            vq::bundles::testing::registerInProcess(kSaxReaderLibrary) == S_OK &&
            vq::bundles::testing::registerInProcess(kMessageBundleLibrary) == S_OK;
    CLogger::getInstance()->setLogPath(vq::String(u"C:\\KORDB\\DATA\\logs\\copybookexec.log"));
  }
  vqwin::testing::TempRoot root;
  bool ready = false;
};

}  // namespace copybook::testing
