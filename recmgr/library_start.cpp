#include "recmgr/library_start.h"

#include "backup/api/vcde_interface.h"
#include "clcache/support/text_encoding.h"
#include "platform/win32/library.h"
#include "recmgr/compare_handles.h"
#include "recmgr/dif_semaphore.h"
#include "recmgr/handle_table.h"
#include "recmgr/network_layer.h"
#include "recmgr/open_databases.h"
#include "recmgr/recmgr_sem.h"

namespace {

HMODULE module = nullptr;

}  // namespace

int32_t RecmgrLibraryStart() {
  RecmgrResolverStart();
  TextEncodingInit(nullptr);
  module = GetModuleHandleW(u"w64recmgr.dll");
  RecmgrOpenDatabasesStart();
  if (!CDifSemaphore::Instance().Create()) return -1;
  return RecmgrLibraryLockAcquire() ? 0 : -1;
}

void RecmgrLibraryEnd() {
  RecmgrCompareHandlesFree();
  RecmgrHandleTableFree();
  VcdeInterface::endProcess();
  RecmgrLibraryLockRelease();
  CDifSemaphore::Instance().Close();
  RecmgrOpenDatabasesEnd();
  module = nullptr;
  TextEncodingReset();
  RecmgrResolverEnd();
}

HMODULE RecmgrModuleHandle() { return module; }
