// vq::i18n::StringBundle: the texts of one message set in one locale, asked for by
// key, also answering IVQResourceBundle. getBundle finds the message-set component
// best fitting a locale and wraps it (vq::i18n::ComStringBundle); bundle libraries
// derive their bundle classes from vq::i18n::StringMapBundle.
//
// A bundle holds a counted reference to its locale (may be null) and to a parent
// bundle (null unless a concrete bundle sets it), which answers the keys this
// bundle has no text for. Subclasses give lookupString. Class methods throw
// vq::Exception subclasses; the IVQResourceBundle operations answer result codes (a
// vq::Exception its own, E_FAIL for "Resource not found", an allocation failure
// E_OUTOFMEMORY, anything else E_FAIL).
//
// Thread safety: the bundle itself only reads its fields, so getString may be called
// from several threads at once when lookupString allows it (the library's bundles
// do). getBundle may block while the core loads a bundle library.
#pragma once

#include <cstdint>

#include "classlib/collections/typed_collections.h"
#include "classlib/i18n/locale.h"
#include "classlib/i18n/resource_bundle.h"
#include "classlib/object.h"
#include "classlib/reference.h"
#include "classlib/string.h"
#include "classlib/vqcl_api.h"

namespace vq::i18n {

class VQCL_API StringBundle : public Object, public IVQResourceBundle {
 public:
  // Takes a reference on `locale` (null allowed); no parent.
  explicit StringBundle(Locale* locale);
  ~StringBundle() override;

  // Map: IVQResourceBundle at its sub-object, then a chaining row to vq::Object's map.
  VQ_DECLARE_INTERFACE_MAP()

  // The bundle of the message set `setName` best fitting `locale`: the component
  // registered as "Velqor.<setName>.StringBundle.<text>" for the first text that
  // answers among the locale's name, that name cut at its at sign, then cut at its
  // "_"; the same for the default locale (Locale::getDefault); the same for "en_US".
  // The bundle's locale is the text it was found under. vq::Exception "Resource not
  // found" when none answers; the default locale's vq::ResultException when the core
  // cannot tell it.
  static Reference<StringBundle> getBundle(const String& setName, Locale* locale = nullptr);

  // The key's text: lookupString, else (empty) the parent's getString, whose
  // exceptions pass on; vq::Exception "Resource not found" when still empty. An
  // empty text thus counts as a missing one.
  virtual String getString(const String& key) const;
  // All keys. Here vq::ResultException E_NOTIMPL; the list a subclass answers is
  // shared by every caller and must not be changed.
  virtual Reference<collections::Collection<String>> getKeys() const;
  // The locale, or null.
  virtual Reference<Locale> getLocale() const;
  // The bundle's own text for the key, empty when it has none.
  virtual String lookupString(const String& key) const = 0;

  // IVQResourceBundle. Null keys and out pointers answer E_POINTER, also a null
  // buffer of LoadStringW with a length above 0 (a null buffer with length 0 asks
  // for the length needed). LoadStringW always terminates a buffer of length 1 or
  // more, also on failure (then with the empty text), and leaves `*length` alone on
  // failure. GetCount and GetResource answer E_NOTIMPL here. GetLocale answers null
  // and S_OK for a bundle without locale.
  HRESULT LoadCharBuffer(const char16_t* key, IVQCharBuffer* out) override;
  HRESULT LoadStringW(const char16_t* key, char16_t* buffer, uint32_t* length) override;
  HRESULT GetCount(int32_t* count) override;
  HRESULT GetResource(int32_t index, IVQCharBuffer* key, IVQCharBuffer* value) override;
  HRESULT GetLocale(IVQLocale** out) override;

 protected:
  // For concrete bundles, while they are constructed (not thread-safe).
  void setParent(StringBundle* parent) { m_parent = parent; }
  const Reference<StringBundle>& getParent() const { return m_parent; }

 private:
  Reference<Locale> m_locale;
  Reference<StringBundle> m_parent;
};

}  // namespace vq::i18n
