#include "backup/eventhook/exclude_file_list.h"

#include "backup/eventhook/handler_singleton.h"
#include "classlib/sync/scoped_lock.h"

namespace {

HandlerSingleton<CExcludeFileList>& holder() {
  static auto* const instance = new HandlerSingleton<CExcludeFileList>("CExcludeFileList::m_classLock");
  return *instance;
}

}  // namespace

CExcludeFileList::CExcludeFileList() : CCommonFileList(u"efl.txt", "CExcludeFileList::m_lock") {}

CExcludeFileList::~CExcludeFileList() = default;

vq::Reference<CExcludeFileList> CExcludeFileList::getInstance() { return holder().get(); }

void CExcludeFileList::release() { holder().release(); }

bool CExcludeFileList::matches(const vq::String& name) {
  vq::sync::ScopedLock guard(&m_lock);
  if (name.getLength() == 0) return false;
  const vq::String content = getContent();
  if (content.getLength() == 0) return false;
  char16_t detail[1024];
  for (int32_t start = 0; start < content.getLength();) {
    int32_t end = content.indexOf(u';', start);
    if (end < 0) end = content.getLength();
    if (end > start) {
      bool failed = false;
      if (matchPattern(installData(), content.substring(start, end), name, detail, &failed)) return true;
      if (failed) raisePatternError(u"STR_ERR_PARSEPATTERN", name, detail);
    }
    start = end + 1;
  }
  return false;
}
