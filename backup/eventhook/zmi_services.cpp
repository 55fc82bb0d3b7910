/*
 * Lists the files that the management library reports as open, without repeats, and passes the
 * list through the hash table manager's filter. The library is started by the first getOpenFiles
 * and stays started between calls until stop, which the destructor runs. A failing status in that
 * path becomes a vq::ResultException whose text names the status and the library call.
 */
#include "backup/eventhook/zmi_services.h"

#include <array>

#include "backup/eventhook/handler_singleton.h"
#include "backup/eventhook/hash_table_mgr.h"
#include "classlib/collections/hash_set.h"
#include "classlib/collections/typed_collections.h"
#include "classlib/result_exception.h"
#include "classlib/sync/scoped_lock.h"

namespace {

constexpr uint32_t kNameBufferBytes = 2000;
constexpr uint16_t kFirstNamedStatus = 7001;

// The names of statuses 7001 to 7024, in order.
constexpr const char16_t* kStatusNames[] = {
    u"V_E_INVALID_HANDLE",         u"V_E_NULL_PTR",          u"V_E_BUFFER_TOO_SMALL",
    u"V_E_FAIL",                   u"V_E_INVALID_DATA_TYPE", u"V_E_OUT_OF_RANGE",
    u"V_E_INVALID_SELECTION",      u"V_E_INVALID_SEQUENCE",  u"V_E_DATA_UNAVAILABLE",
    u"V_E_INVALID_CLIENT",         u"V_E_ACCESS_RIGHT",      u"V_E_DUPLICATE_NAME",
    u"V_E_NOT_EXIST",              u"V_E_NOT_INITED",        u"V_E_FILE_NOT_OPEN",
    u"V_E_DICTIONARY_ALREADY_EXISTS", u"V_E_SHARED_DDF_EXIST", u"V_E_INVALID_NAME",
    u"V_E_DSN_ALREADY_EXIST",      u"V_E_DSN_DOES_NOT_EXIST", u"V_E_INVALID_OPEN_MODE",
    u"V_E_COMPONENT_NOT_LOADED",   u"V_E_DICT_IN_USE",       u"V_E_INVALID_DATABASE_TYPE",
};

// The result code is E_FAIL for each status, so the status itself can be told only from the text.
[[noreturn]] void raise(uint16_t status, const char16_t* entryPoint) {
  throw vq::ResultException(E_FAIL, CZMIServices::statusText(status, entryPoint));
}

HandlerSingleton<CZMIServices>& holder() {
  // Made on first use and not deleted, so no destructor runs for the holder at process exit; the
  // service in it goes through release.
  static auto* const instance = new HandlerSingleton<CZMIServices>("CZMIServices::m_classLock");
  return *instance;
}

}  // namespace

CZMIServices::CZMIServices(const ZmiEntryPoints& entries) : m_entries(entries) {}

CZMIServices::~CZMIServices() { stop(); }

vq::Reference<CZMIServices> CZMIServices::getInstance() { return holder().get(); }

void CZMIServices::release() { holder().release(); }

vq::String CZMIServices::statusText(uint16_t status, const char16_t* entryPoint) {
  constexpr size_t kNamed = sizeof kStatusNames / sizeof kStatusNames[0];
  vq::String text;
  // Status 7004 gives index 3, hence "V_E_FAIL in VlStart" for that call. 7025 gives 24, one past
  // the table, and the text has no status name. The lower bound is tested first so that the
  // subtraction cannot go negative.
  if (status >= kFirstNamedStatus && size_t(status - kFirstNamedStatus) < kNamed) {
    text = vq::String(kStatusNames[status - kFirstNamedStatus]);
  }
  text += vq::String(u" in ");
  text += vq::String(entryPoint);
  return text;
}

void CZMIServices::start() {
  if (m_started) return;
  m_started = true;
  uint16_t status = m_entries.start(0);
  if (status != 0) raise(status, u"VlStart");
}

void CZMIServices::stop() {
  // Makes a repeated stop harmless, such as the destructor's after an explicit one.
  if (!m_started) return;
  m_started = false;
  m_entries.disconnect(m_connection);
  m_entries.stop(0);
  m_connection = 0;
}

vq::Reference<CFileList> CZMIServices::getOpenFiles() {
  // Held to the end, so that no other caller's count and index sequence mixes with this one on the
  // shared connection.
  vq::sync::ScopedLock guard(&m_lock);
  start();
  vq::collections::Set<vq::String> seen(new vq::collections::pcom::HashSet());
  vq::Reference<CFileList> files(new CFileList());
  uint32_t count = 0;
  // Stands outside the try block: when this call fails, there is no list to free.
  if (uint16_t status = m_entries.getOpenFilesData(m_connection, &count)) raise(status, u"VlGetOpenFilesData");
  try {
    std::array<char, kNameBufferBytes> name;
    for (uint32_t index = 0; index < count; ++index) {
      name.fill(0);
      // Set again for each name, since the call receives a pointer to it and may change it.
      uint32_t length = kNameBufferBytes;
      if (uint16_t status = m_entries.getOpenFileName(m_connection, index, &length, name.data())) {
        raise(status, u"VlGetOpenFileName");
      }
      // A name that fills the buffer without a terminator is cut by one byte rather
      // than read past the buffer.
      name.back() = 0;
      vq::Reference<vq::String> text(new vq::String(name.data(), -1, nullptr));
      // add tells whether the name is new, so A, B, A gives the list A, B in the library's order.
      if (seen.add(text.get())) files->addFile(name.data());
    }
  } catch (...) {
    // The library's list goes on every way out; the names gathered so far are dropped.
    m_entries.freeOpenFilesData(m_connection);
    throw;
  }
  m_entries.freeOpenFilesData(m_connection);
  // Without a table manager the list is returned unfiltered.
  if (vq::Reference<CHashTableMgr> table = CHashTableMgr::getInstance()) table->filterKnown(files.get());
  return files;
}
