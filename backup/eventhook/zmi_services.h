// CZMIServices: the files open in the engine, asked of the management-interface
// library (libw64zmi.so, or a scripted twin through ZmiEntryPoints) and returned as a
// CFileList without duplicates, relative or UNC names, or files already in the file
// table.
//
// The library is started on the first request and stopped (disconnected) by the
// destructor; every request runs with the connection handle -1, which addresses the
// engine on this machine. Errors are vq::ResultExceptions (E_FAIL) whose text names
// the status and the failing call, such as "V_E_NOT_INITED in VlGetOpenFilesData".
//
// Thread-safe: requests hold the instance lock "CZMIServices::m_lock", then take the
// file table's lock. A request blocks until the engine answers.
#pragma once

#include <cstdint>

#include "backup/eventhook/file_list.h"
#include "backup/eventhook/zmi_entry_points.h"
#include "classlib/object.h"
#include "classlib/reference.h"
#include "classlib/string.h"
#include "classlib/sync/mutex.h"

class CZMIServices : public vq::Object {
 public:
  // `entries` must outlive the object.
  explicit CZMIServices(const ZmiEntryPoints& entries = zmiLibraryEntryPoints());
  ~CZMIServices() override;

  // The one instance over the library, made on first use under
  // "CZMIServices::m_classLock"; null when it could not be made.
  static vq::Reference<CZMIServices> getInstance();
  // Drops the instance, which stops the library (module unload, tests).
  static void release();

  // Every file open in the engine, once each, absolute paths only, less those the
  // file table holds; upper-cased.
  vq::Reference<CFileList> getOpenFiles();

  // The status's name (empty when it has none), " in ", and `entryPoint`.
  static vq::String statusText(uint16_t status, const char16_t* entryPoint);

 private:
  // Calls the library's start once: a failed start is not tried again.
  void start();
  void stop();

  const ZmiEntryPoints& m_entries;
  vq::sync::Mutex m_lock{"CZMIServices::m_lock"};
  // Guarded by m_lock.
  bool m_started = false;
  int32_t m_connection = -1;  // no connect call is made: -1 stays
};
