// CDurableFileMgr: the single owner of "dfl.txt", the durable file list in the
// handler's data folder: one absolute path per line, each written through to the
// disk before writeEntry returns, so that the files in continuous operation are known
// again after the engine stops in backup mode.
//
// The instance resolves the file's path once ("DataPath" + "\dfl.txt") and keeps at
// most one stream on it, for writing or for reading, opened without sharing: while it
// is open no other handle or process can open the file. Errors are
// vq::ResultExceptions with texts of "VlBackupCommonMsg"; after one the instance is
// as before, apart from a stream that may have been closed.
//
// Thread-safe: every operation but writeEntry holds the instance lock (recursive,
// "CDurableFileMgr::m_lock") for its whole run; writeEntry is called under it. The
// operations block on the disk and on the registry.
#pragma once

#include <cstdint>

#include "backup/eventhook/file_list.h"
#include "backup/eventhook/message_set.h"
#include "classlib/io/file_input_stream.h"
#include "classlib/io/file_output_stream.h"
#include "classlib/io/print_writer.h"
#include "classlib/object.h"
#include "classlib/reference.h"
#include "classlib/string.h"
#include "classlib/sync/mutex.h"
#include "core/vq_core.h"

class CDurableFileMgr : public vq::Object {
 public:
  CDurableFileMgr();
  ~CDurableFileMgr() override;

  // The one instance, made on first use under "CDurableFileMgr::m_classLock"; null
  // when it could not be made.
  static vq::Reference<CDurableFileMgr> getInstance();
  // Drops the instance (module unload, and tests between cases).
  static void release();

  // Checks that the data folder takes the file: creates it with "testing" and removes
  // it again when it was missing; an existing file keeps its content and stays open
  // for appending.
  virtual void probe();
  // Whether the file is there (also while a stream of ours holds it).
  virtual bool exists();
  // Appends every entry of `files`, in list order, one line each.
  virtual void addFiles(CFileList* files);
  // The entries up to the first empty line, through CFileList::addFile (which drops
  // relative names); empty when the file is missing. The file stays open for reading.
  virtual vq::Reference<CFileList> readFiles();
  // Closes any stream and deletes the file; a missing file is no error, a read-only
  // one is made writable first.
  virtual void remove();
  // Writes one entry (bytes in the default encoding) and a line feed and flushes them
  // to the disk. The output stream must be open.
  virtual void writeEntry(const char* bytes, int32_t length);

 private:
  const vq::String& path();
  void openForWriting();
  void openForReading();
  void closeStream();

  vq::sync::Mutex m_lock{"CDurableFileMgr::m_lock"};
  // The rest is guarded by m_lock.
  vq::String m_path;
  bool m_resolved = false;
  VQHANDLE m_handle = VQ_NO_HANDLE;             // the open stream's handle, owned here
  vq::Reference<vq::io::FileOutputStream> m_output;
  vq::Reference<vq::io::PrintWriter> m_printer;  // over m_output, flushing every line
  vq::Reference<vq::io::FileInputStream> m_input;
  MessageSet m_messages{u"VlBackupCommonMsg"};
};
