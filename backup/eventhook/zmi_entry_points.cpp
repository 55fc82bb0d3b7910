/*
 * Binds the library's calls by position; four share one signature, so swapping them would still
 * compile.
 */
#include "backup/eventhook/zmi_entry_points.h"

#include "platform/vcde/zmi/zmi_api.h"

const ZmiEntryPoints& zmiLibraryEntryPoints() {
  static constexpr ZmiEntryPoints kLibrary{VlStart,          VlGetOpenFilesData, VlGetOpenFileName,
                                           VlFreeOpenFilesData, VlDisconnect,   VlStop};
  return kLibrary;
}
