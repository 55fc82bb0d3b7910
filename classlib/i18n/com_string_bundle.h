// vq::i18n::ComStringBundle: the client-side bundle over a message-set component
// (an IVQResourceBundle of a bundle library), as StringBundle::getBundle makes it.
//
// Holds a counted reference to the component and, from the first getKeys on, its
// key list, released (list, then component) before the locale and parent. Texts,
// counts and keys are the component's; the key list is read once from the component
// and kept. Thread-safe as far as the component is (the library's components guard
// themselves); the first getKeys blocks other callers while it reads the keys.
#pragma once

#include <cstdint>

#include "classlib/i18n/key_list.h"
#include "classlib/i18n/locale.h"
#include "classlib/i18n/resource_bundle.h"
#include "classlib/i18n/string_bundle.h"
#include "classlib/reference.h"
#include "classlib/string.h"
#include "classlib/vqcl_api.h"

namespace vq::i18n {

class VQCL_API ComStringBundle : public StringBundle {
 public:
  // Takes a reference on both; vq::ResultException E_POINTER for a null component.
  ComStringBundle(IVQResourceBundle* component, Locale* locale);
  ~ComStringBundle() override;

  // The component's LoadCharBuffer into an empty string; its answer is not looked
  // at, so a failing component gives the empty text.
  String lookupString(const String& key) const override;
  // The component's keys in its index order. The component's GetCount is asked at
  // every call (a failure throws vq::ResultException); the list is read once with
  // GetResource (a failure throws it too and keeps nothing) and then answered
  // unchanged.
  Reference<collections::Collection<String>> getKeys() const override;

  // IVQResourceBundle: the count and the entries are the component's.
  HRESULT GetCount(int32_t* count) override;
  HRESULT GetResource(int32_t index, IVQCharBuffer* key, IVQCharBuffer* value) override;

 private:
  Reference<IVQResourceBundle> m_component;  // never null
  mutable KeyList m_keys;
};

}  // namespace vq::i18n
