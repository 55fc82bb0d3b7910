/*
 * Presents a resource bundle component as a StringBundle. Text lookups, counts and entries are
 * forwarded on each call, while the key list is built through m_keys and shared by later callers.
 */
#include "classlib/i18n/com_string_bundle.h"

#include "classlib/collections/linked_list.h"
#include "classlib/result_exception.h"

namespace vq::i18n {

ComStringBundle::ComStringBundle(IVQResourceBundle* component, Locale* locale)
    : StringBundle(locale), m_component(component), m_keys("ComStringBundle::m_lock") {
  // Refusing null here lets the other methods use m_component unchecked.
  if (!m_component) throw ResultException(E_POINTER);
}

ComStringBundle::~ComStringBundle() = default;

String ComStringBundle::lookupString(const String& key) const {
  String text;
  m_component->LoadCharBuffer(key.getData(), &text);
  return text;
}

Reference<collections::Collection<String>> ComStringBundle::getKeys() const {
  int32_t count = 0;
  // Runs on every call, even when the list exists, so a failing component still throws.
  check(m_component->GetCount(&count));
  return m_keys.get([&] {
    Reference<collections::List<String>> keys(new collections::List<String>(new collections::pcom::LinkedList()));
    for (int32_t index = 0; index < count; ++index) {
      Reference<String> key(new String());
      // Only the key is wanted, so no value buffer is passed.
      check(m_component->GetResource(index, key.get(), nullptr));
      keys->add(key.get());
    }
    return keys;
  });
}

HRESULT ComStringBundle::GetCount(int32_t* count) { return m_component->GetCount(count); }

HRESULT ComStringBundle::GetResource(int32_t index, IVQCharBuffer* key, IVQCharBuffer* value) {
  return m_component->GetResource(index, key, value);
}

}  // namespace vq::i18n
