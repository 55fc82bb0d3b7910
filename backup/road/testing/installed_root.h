// InstalledRoot: a fresh stand-in machine with the backup product installed as
// scripts/install-root lays it out, from the build tree the running program belongs to:
// C:\KORDB\bin with every program and library of the system and of the engine stand-in
// (and the link w64vcif.dll), C:\KORDB\DATA, the event handler's C:\SW\DATA and
// C:\SW\LOGS, the installation values, and the message bundles and the event handler
// registered. KORDB_ROOT names it while the object lives.
//
// Make it in the test's thread before other threads; not thread-safe. Its calls block
// on the script or vqregsvr (at most two minutes each) and fail the current test when
// they do not succeed.
#pragma once

#include <string>

#include "platform/win32/testing/temp_root.h"

namespace road::testing {

class InstalledRoot {
 public:
  InstalledRoot();
  InstalledRoot(const InstalledRoot&) = delete;
  InstalledRoot& operator=(const InstalledRoot&) = delete;

  const vqwin::testing::TempRoot& root() const { return root_; }
  // Host paths of C:\KORDB\bin, C:\KORDB\DATA, C:\SW\DATA and C:\SW\LOGS.
  std::string bin() const;
  std::string productData() const;
  std::string dataFolder() const;
  std::string logsFolder() const;

  // Unregisters the event handler with vqregsvr -u: an engine started afterwards runs
  // without a hook module.
  void unregisterHandler() const;

 private:
  vqwin::testing::TempRoot root_;
};

}  // namespace road::testing
