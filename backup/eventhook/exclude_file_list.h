// CExcludeFileList: "efl.txt", whose ";"-separated patterns name files that are never
// put into continuous operation. One instance, made on first use under
// "CExcludeFileList::m_classLock"; release drops it (module unload, tests).
//
// Thread-safe through the instance lock "CExcludeFileList::m_lock". Errors as
// CCommonFileList's.
#pragma once

#include "backup/eventhook/common_file_list.h"
#include "classlib/reference.h"
#include "classlib/string.h"

template <class T>
class HandlerSingleton;

class CExcludeFileList : public CCommonFileList {
 public:
  ~CExcludeFileList() override;

  // Null when it cannot be made.
  static vq::Reference<CExcludeFileList> getInstance();
  static void release();

  // Whether any pattern matches the full path `name` (evaluated relative to the
  // product's data folder); false for an empty name or no content. A pattern the
  // library cannot evaluate raises 0x80004005 with STR_ERR_PARSEPATTERN naming `name`.
  virtual bool matches(const vq::String& name);

 private:
  friend class HandlerSingleton<CExcludeFileList>;
  CExcludeFileList();
};
