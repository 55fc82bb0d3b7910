/*
 * Keeps a set of upper-cased file names behind one lock. add and filterKnown share retain, which
 * rewrites the caller's list to the names a predicate accepts: add's predicate inserts the name,
 * filterKnown's only looks it up.
 */
#include "backup/eventhook/hash_table_mgr.h"

#include "backup/eventhook/handler_singleton.h"
#include "classlib/collections/hash_set.h"
#include "classlib/sync/scoped_lock.h"

namespace {

HandlerSingleton<CHashTableMgr>& holder() {
  static auto* const instance = new HandlerSingleton<CHashTableMgr>("CHashTableMgr::m_classLock");
  return *instance;
}

}  // namespace

CHashTableMgr::CHashTableMgr() : m_table(new vq::collections::pcom::HashSet()) {}

CHashTableMgr::~CHashTableMgr() = default;

vq::Reference<CHashTableMgr> CHashTableMgr::getInstance() { return holder().get(); }

void CHashTableMgr::release() { holder().release(); }

template <class Keep>
void CHashTableMgr::retain(CFileList* files, Keep keep) {
  // Accepted names collect in a separate list, because files must not change while its own
  // iterator is walking it.
  vq::Reference<CFileList> kept(new CFileList());
  vq::Reference<CFileList::CBytesIter> entries = files->createIterator();
  while (entries->next()) {
    vq::Reference<vq::String> name(new vq::String(entries->getName(), entries->getNameLength(), nullptr));
    name->toUpper();
    if (keep(name.get())) kept->addFile(name->getBytes());
  }
  files->assign(kept.get());
}

void CHashTableMgr::add(CFileList* files) {
  vq::sync::ScopedLock guard(&m_lock);
  // The set's add answers true only for a name it did not hold, so duplicates within one list go
  // too: c:\a followed by C:\A leaves a single C:\A.
  retain(files, [this](const vq::String* name) { return m_table.add(name); });
}

void CHashTableMgr::filterKnown(CFileList* files) {
  vq::sync::ScopedLock guard(&m_lock);
  retain(files, [this](const vq::String* name) { return !m_table.contains(name); });
}

void CHashTableMgr::clear() {
  vq::sync::ScopedLock guard(&m_lock);
  m_table.clear();
}

vq::Reference<CFileList> CHashTableMgr::getFiles() {
  vq::sync::ScopedLock guard(&m_lock);
  vq::Reference<CFileList> files(new CFileList());
  for (auto names = m_table.createConstIterator(); names.hasNext();) files->addFile(names.next()->getBytes());
  return files;
}
