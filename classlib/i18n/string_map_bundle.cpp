#include "classlib/i18n/string_map_bundle.h"

#include <typeinfo>

#include "classlib/collections/array_list.h"
#include "classlib/com_barrier.h"
#include "classlib/result_exception.h"
#include "classlib/util/copy_char_buffer.h"

namespace vq::i18n {

namespace {

// The text a map value holds: a string's, else (null, or another object) none. The
// maps hold strings, so their exact type is asked first: cheaper than the cast.
String textIn(const Object* value) {
  if (!value) return String();
  if (typeid(*value) == typeid(String)) return *static_cast<const String*>(value);
  if (const auto* text = dynamic_cast<const String*>(value)) return *text;
  return String();
}

}  // namespace

StringMapBundle::StringMapBundle(collections::StringHashMap* map, Locale* locale)
    : StringBundle(locale), m_map(map), m_keys("StringMapBundle::m_lock") {
  if (!m_map) throw ResultException(E_POINTER);
}

StringMapBundle::~StringMapBundle() = default;

collections::List<String>* StringMapBundle::keyList() const {
  return m_keys.get([&] {
    Reference<collections::List<String>> keys(new collections::List<String>(new collections::pcom::ArrayList()));
    Reference<collections::Set<String>> own = m_map->createKeySet();
    for (collections::ConstIterator<String> it = own->createConstIterator(); it.hasNext();) keys->add(it.next().get());
    if (const Reference<StringBundle>& parent = getParent()) {
      int32_t count = 0;
      check(parent->GetCount(&count));
      for (int32_t index = 0; index < count; ++index) {
        Reference<String> key(new String());
        check(parent->GetResource(index, key.get(), nullptr));
        if (!m_map->containsKey(*key)) keys->add(key.get());
      }
    }
    return keys;
  });
}

Reference<collections::Collection<String>> StringMapBundle::getKeys() const {
  return Reference<collections::Collection<String>>(keyList());
}

String StringMapBundle::lookupString(const String& key) const { return textIn(m_map->get(key).get()); }

HRESULT StringMapBundle::LoadCharBuffer(const char16_t* key, IVQCharBuffer* out) {
  if (!key || !out) return E_POINTER;
  return comBarrier([&] {
    // The map no longer changes while a bundle holds it: its value needs no reference
    // of its own for the copy.
    String text = textIn(m_map->peek(key, -1));
    // No own text: the parent's or "Resource not found", as getString decides.
    if (text.getLength() == 0) return StringBundle::LoadCharBuffer(key, out);
    VQCopyCharBuffer(out, &text);
    return S_OK;
  });
}

HRESULT StringMapBundle::GetCount(int32_t* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return comBarrier([&] { *count = keyList()->getSize(); });
}

HRESULT StringMapBundle::GetResource(int32_t index, IVQCharBuffer* key, IVQCharBuffer* value) {
  return comBarrier([&]() -> HRESULT {
    Reference<String> name = keyList()->get(index);
    VQCopyCharBuffer(key, name.get());
    return value ? LoadCharBuffer(name->getData(), value) : S_OK;
  });
}

}  // namespace vq::i18n
