// CIncludeFileList: "ifl.txt", whose paths and patterns name files put into
// continuous operation when backup mode is turned on (CCommonFileList::expand). One
// instance, made on first use under "CIncludeFileList::m_classLock"; release drops
// it (module unload, tests).
//
// Thread-safe through the instance lock "CIncludeFileList::m_lock".
#pragma once

#include "backup/eventhook/common_file_list.h"
#include "classlib/reference.h"

template <class T>
class HandlerSingleton;

class CIncludeFileList : public CCommonFileList {
 public:
  ~CIncludeFileList() override;

  // Null when it cannot be made.
  static vq::Reference<CIncludeFileList> getInstance();
  static void release();

 private:
  friend class HandlerSingleton<CIncludeFileList>;
  CIncludeFileList();
};
