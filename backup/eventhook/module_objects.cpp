// A class lock comes with its singleton's holder (handler_singleton.h), which is never
// destroyed, so that it outlives every caller while the process exits; at load no
// instance exists yet, so a holder's release only makes its lock. A singleton never
// made, or released already, is skipped, because its holder then drops nothing. The
// mutex of the opens counter stays too, for opens still counted while the process
// exits. The registration name is a constant and needs no making.
#include "backup/eventhook/module_objects.h"

#include <iterator>

#include "backup/eventhook/durable_file_mgr.h"
#include "backup/eventhook/eh_logger.h"
#include "backup/eventhook/exclude_file_list.h"
#include "backup/eventhook/hash_table_mgr.h"
#include "backup/eventhook/include_file_list.h"
#include "backup/eventhook/opens_counter.h"
#include "backup/eventhook/state_mgr.h"
#include "backup/eventhook/zmi_services.h"

namespace {

struct ModuleObject {
  void (*make)();
  void (*release)();  // null: kept until the process ends
};

// In the order they are made.
constexpr ModuleObject kModuleObjects[] = {
    {[] { CEHLogger::getInstance(); }, &CEHLogger::release},
    {[] { opensInProgress(); }, nullptr},
    // Each class lock, made by the first call to its holder.
    {&CStateMgr::release, &CStateMgr::release},
    {&CDurableFileMgr::release, &CDurableFileMgr::release},
    // Its destructor disconnects from and stops the management interface.
    {&CZMIServices::release, &CZMIServices::release},
    {&CHashTableMgr::release, &CHashTableMgr::release},
    {&CExcludeFileList::release, &CExcludeFileList::release},
    {&CIncludeFileList::release, &CIncludeFileList::release},
};

}  // namespace

void makeModuleObjects() {
  for (const ModuleObject& object : kModuleObjects) {
    try {
      object.make();
    } catch (...) {
      // A lock that cannot be made now is made on first use, or that use fails.
    }
  }
}

void releaseModuleObjects() {
  for (auto object = std::rbegin(kModuleObjects); object != std::rend(kModuleObjects); ++object) {
    if (!object->release) continue;
    try {
      object->release();
    } catch (...) {
      // Taking a class lock fails only when its handle is broken; the others go on.
    }
  }
}
