/*
 * Gives the common list code its file name "ifl.txt" and lock name, and sends getInstance and
 * release to one shared holder, so both act on the same instance.
 */
#include "backup/eventhook/include_file_list.h"

#include "backup/eventhook/handler_singleton.h"

namespace {

HandlerSingleton<CIncludeFileList>& holder() {
  // Allocated once and never deleted, so calls made during process exit still find it.
  static auto* const instance = new HandlerSingleton<CIncludeFileList>("CIncludeFileList::m_classLock");
  return *instance;
}

}  // namespace

CIncludeFileList::CIncludeFileList() : CCommonFileList(u"ifl.txt", "CIncludeFileList::m_lock") {}

CIncludeFileList::~CIncludeFileList() = default;

vq::Reference<CIncludeFileList> CIncludeFileList::getInstance() { return holder().get(); }

void CIncludeFileList::release() { holder().release(); }
