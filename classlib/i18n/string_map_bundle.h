// vq::i18n::StringMapBundle: the server-side bundle whose texts are the vq::String
// values of a string-keyed map; every message bundle class of a bundle library
// derives from it and gives it the map that all objects of that class share.
//
// Holds a counted reference to the map, which nobody changes any more once a bundle
// holds it, and, from first use, the key list: the map's keys in the map's order,
// then the parent bundle's keys that the map lacks. The list is built once under the
// bundle lock ("StringMapBundle::m_lock") and then only read, so any thread may ask
// at any time; the first callers block while one of them builds it. Class methods
// throw vq::Exception subclasses, the IVQResourceBundle operations answer codes.
#pragma once

#include <cstdint>

#include "classlib/collections/string_hash_map.h"
#include "classlib/collections/typed_collections.h"
#include "classlib/i18n/key_list.h"
#include "classlib/i18n/locale.h"
#include "classlib/i18n/string_bundle.h"
#include "classlib/reference.h"
#include "classlib/string.h"
#include "classlib/vqcl_api.h"

namespace vq::i18n {

class VQCL_API StringMapBundle : public StringBundle {
 public:
  // Takes a reference on the map and the locale (null allowed); no parent, no key
  // list yet. vq::ResultException E_POINTER for a null map.
  StringMapBundle(collections::StringHashMap* map, Locale* locale);
  ~StringMapBundle() override;

  // The key list, shared by every caller: not to be changed. A parent's failing
  // GetCount or GetResource throws vq::ResultException with its code, and the list
  // stays unbuilt.
  Reference<collections::Collection<String>> getKeys() const override;
  // The map's text for the key (sharing its characters), empty when absent. Final:
  // LoadCharBuffer reads the map by the key's characters in its place.
  String lookupString(const String& key) const final;

  // IVQResourceBundle. LoadCharBuffer answers as the bundle's (getString of the key
  // copied into `out`), but finds the map's own text without making a string of the
  // key: clients ask for texts by key all the time.
  HRESULT LoadCharBuffer(const char16_t* key, IVQCharBuffer* out) override;
  // IVQResourceBundle over the key list: its size; the key at `index` copied into
  // `key` and, when `value` is given, LoadCharBuffer of that key into it. An index
  // outside the list answers the list's exception's code.
  HRESULT GetCount(int32_t* count) override;
  HRESULT GetResource(int32_t index, IVQCharBuffer* key, IVQCharBuffer* value) override;

 private:
  collections::List<String>* keyList() const;

  Reference<collections::StringHashMap> m_map;  // never null
  mutable KeyList m_keys;
};

}  // namespace vq::i18n
