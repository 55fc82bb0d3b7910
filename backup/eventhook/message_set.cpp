/*
 * Resolves keys through a bundle cached in m_bundle; when getBundle throws, the member stays null,
 * so a later call can load it.
 */
#include "backup/eventhook/message_set.h"

#include "classlib/result_exception.h"

vq::String MessageSet::text(const char16_t* key) {
  try {
    if (!m_bundle) m_bundle = vq::i18n::StringBundle::getBundle(vq::String(m_setName));
    return m_bundle->getString(vq::String(key));
  } catch (...) {
    return vq::String();
  }
}

void MessageSet::raise(HRESULT code, const char16_t* key) { throw vq::ResultException(code, text(key)); }
