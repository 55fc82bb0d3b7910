// CHashTableMgr: the file table, the set of data files that the handler has put into
// continuous operation during the current backup mode, so that a file is started only
// once and turning backup mode off knows which files to end. Names are kept
// upper-cased, so they compare without regard to case. Held in memory only; the
// durable file list is its copy on disk.
//
// Thread-safe: every operation holds the instance lock "CHashTableMgr::m_lock" for
// its whole run and takes no other lock meanwhile. Nothing blocks but that lock.
#pragma once

#include "backup/eventhook/file_list.h"
#include "classlib/collections/typed_collections.h"
#include "classlib/object.h"
#include "classlib/reference.h"
#include "classlib/string.h"
#include "classlib/sync/mutex.h"

class CHashTableMgr : public vq::Object {
 public:
  CHashTableMgr();
  ~CHashTableMgr() override;

  // The one table, made on first use under "CHashTableMgr::m_classLock"; null when
  // it could not be made.
  static vq::Reference<CHashTableMgr> getInstance();
  // Drops the table (module unload, and tests between cases).
  static void release();

  // Adds every entry of `files` to the table; `files` then holds, upper-cased and in
  // its order, only the names that were new to the table.
  virtual void add(CFileList* files);
  // Leaves in `files`, upper-cased, only the names the table does not hold; the
  // table is unchanged.
  virtual void filterKnown(CFileList* files);
  virtual void clear();
  // A new list of every name in the table, in no defined order.
  vq::Reference<CFileList> getFiles();

 private:
  // Passes each entry of `files`, upper-cased, to `keep`; those it answers true for
  // make the list that `files` then takes.
  template <class Keep>
  void retain(CFileList* files, Keep keep);

  vq::sync::Mutex m_lock{"CHashTableMgr::m_lock"};
  vq::collections::Set<vq::String> m_table;  // guarded by m_lock
};
