// A fresh stand-in machine laid out as the executor expects it: "InstallData"
// `C:\KORDB\DATA\` under the Workgroup product key, its "schemas" and "logs" folders,
// the message bundle libw64copybookexecmsgrb.so and the SAX reader component
// registered (each optional), all from the test program's folder. Not thread-safe:
// make it before the test starts threads; the registration loads the libraries,
// which stay loaded.
#pragma once

#include <string>

#include "platform/win32/testing/temp_root.h"

namespace copybook::testing {

inline constexpr char16_t kInstallData[] = u"C:\\KORDB\\DATA\\";
inline constexpr char16_t kWorkgroupKey[] = u"Software\\Velqor Software\\Products\\Velqor.SQL Workgroup\\InstallInfo";
inline constexpr char kMessageBundleLibrary[] = "libw64copybookexecmsgrb.so";
inline constexpr char kSaxReaderLibrary[] = "libvqsaxreader.so";

struct ExecutorRootOptions {
  bool installData = true;
  bool messageBundle = true;
  bool saxReader = true;
};

class ExecutorRoot {
 public:
  explicit ExecutorRoot(ExecutorRootOptions options = {});

  // Host paths of the install-data folder and its two subfolders.
  std::string dataFolder() const { return m_root.drive_c() + "/KORDB/DATA"; }
  std::string schemasFolder() const { return dataFolder() + "/schemas"; }
  std::string logsFolder() const { return dataFolder() + "/logs"; }
  const vqwin::testing::TempRoot& root() const { return m_root; }

 private:
  vqwin::testing::TempRoot m_root;
};

// Registers the component library `name` of the test program's folder in the current
// root through its VQDllRegisterServer; a test failure when it does not answer S_OK.
void registerLibrary(const std::string& name);

}  // namespace copybook::testing
