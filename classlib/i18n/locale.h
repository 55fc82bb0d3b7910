// vq::i18n::Locale: a language, a country and a variant, named as the platform's
// locales are ("ja_JP", "de_DE@euro"), also answering IVQLocale.
//
// Owns its four texts. Immutable after construction, so one locale may be shared
// by any number of threads. Class methods throw vq::Exception subclasses; the
// IVQLocale operations answer result codes. Nothing blocks.
#pragma once

#include "classlib/i18n/locale_interface.h"
#include "classlib/object.h"
#include "classlib/reference.h"
#include "classlib/string.h"
#include "classlib/vqcl_api.h"

namespace vq::i18n {

class VQCL_API Locale : public Object, public IVQLocale {
 public:
  // From a name "language_COUNTRY.encoding@variant", every part but the language
  // optional; the encoding is dropped. A null name is the empty one.
  explicit Locale(const char16_t* name);
  ~Locale() override;

  // Map: IVQLocale at its sub-object, then a chaining row to vq::Object's map.
  VQ_DECLARE_INTERFACE_MAP()

  // The locale named by the core's default locale of messages (VQGetDefaultLocale);
  // vq::ResultException with the core's code when that fails.
  static Reference<Locale> getDefault();

  const String& getLanguage() const { return m_language; }
  const String& getCountry() const { return m_country; }
  const String& getVariant() const { return m_variant; }
  // The language, then "_" and the country when there is one, then "@" and the
  // variant when there is one.
  const String& getName() const { return m_name; }

  // vq::Object.
  // 0 for the same object; vq::CastFailedException when `other` is not a locale;
  // else the names compared as strings.
  int32_t compareTo(const Object* other) const override;
  // True for the same object, false for anything but a locale, else whether the
  // names are equal, case counting.
  bool equals(const Object* other) const override;
  // The name.
  String toString() const override;

  // IVQLocale: the texts copied with VQCopyCharBuffer (S_OK, or the copy's code);
  // the reserved operations answer E_FAIL.
  HRESULT GetLanguage(IVQCharBuffer* out) override;
  HRESULT GetCountry(IVQCharBuffer* out) override;
  HRESULT GetVariant(IVQCharBuffer* out) override;
  HRESULT Reserved1(IVQCharBuffer* out) override;
  HRESULT Reserved1In(IVQLocale* locale, IVQCharBuffer* out) override;
  HRESULT Reserved2(IVQCharBuffer* out) override;
  HRESULT Reserved2In(IVQLocale* locale, IVQCharBuffer* out) override;
  HRESULT Reserved3(IVQCharBuffer* out) override;
  HRESULT Reserved3In(IVQLocale* locale, IVQCharBuffer* out) override;
  HRESULT Reserved4(IVQCharBuffer* out) override;
  HRESULT Reserved4In(IVQLocale* locale, IVQCharBuffer* out) override;
  HRESULT GetName(IVQCharBuffer* out) override;

 private:
  String m_language;
  String m_country;
  String m_variant;
  String m_name;
};

}  // namespace vq::i18n
