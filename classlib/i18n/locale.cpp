/*
 * Splits a locale name into language, country and variant once, in the constructor, and joins them
 * again into a name without the encoding. Comparison, equality and toString all use that rebuilt
 * name, so en_US and en_US.UTF-8 count as the same locale. The default locale goes through the
 * same constructor once the core has supplied its name. The interface getters share one helper
 * that copies a stored text out and answers a result code.
 */
#include "classlib/i18n/locale.h"

#include "classlib/com_barrier.h"
#include "classlib/exceptions.h"
#include "classlib/result_exception.h"
#include "classlib/util/copy_char_buffer.h"
#include "core/vq_environment.h"

namespace vq::i18n {

namespace {

// What VQGetDefaultLocale is given.
constexpr uint32_t kDefaultLocaleCapacity = 40;

// The barrier keeps exceptions from crossing the interface; a null `out` comes back as E_POINTER.
HRESULT copyText(IVQCharBuffer* out, String& text) {
  return comBarrier([&] { VQCopyCharBuffer(out, &text); });
}

}  // namespace

Locale::Locale(const char16_t* name) {
  String text(name);
  int32_t at = text.indexOf(u'@');
  if (at >= 0) m_variant = text.substring(at + 1);
  // The country ends at an encoding, else at the variant. A "." or "_" inside the
  // variant is part of the variant, so only those before the at sign count.
  int32_t countryEnd = at >= 0 ? at : text.getLength();
  // For de_DE.UTF-8@euro the at sign is at 11, the dot at 5 and the underscore at 2, which gives
  // country [3, 5) = DE and language [0, 2) = de.
  int32_t dot = text.indexOf(u'.');
  if (dot >= 0 && dot < countryEnd) countryEnd = dot;
  int32_t languageEnd = countryEnd;
  int32_t underscore = text.indexOf(u'_');
  // In en.UTF_8 the underscore at 6 lies past the dot at 2, so it belongs to the encoding and
  // there is no country.
  if (underscore >= 0 && underscore < countryEnd) {
    m_country = text.substring(underscore + 1, countryEnd);
    languageEnd = underscore;
  }
  m_language = text.substring(0, languageEnd);

  m_name = m_language;
  // An empty part loses its separator too: ja_ becomes ja, and en_US@ becomes en_US.
  if (m_country.getLength() > 0) m_name.append(u"_" + m_country);
  if (m_variant.getLength() > 0) m_name.append(u"@" + m_variant);
}

Locale::~Locale() = default;

VQ_BEGIN_INTERFACE_MAP(Locale)
  VQ_INTERFACE_ENTRY(IVQLocale, IID_IVQLocale)
  VQ_CHAIN_TO_OBJECT()
VQ_END_INTERFACE_MAP()

Reference<Locale> Locale::getDefault() {
  char16_t name[kDefaultLocaleCapacity] = {};
  check(VQGetDefaultLocale(name, kDefaultLocaleCapacity));
  return Reference<Locale>(new Locale(name));
}

int32_t Locale::compareTo(const Object* other) const {
  if (other == this) return 0;
  const auto* locale = dynamic_cast<const Locale*>(other);
  // A null `other` also ends here, while equals answers false for it.
  if (!locale) throw CastFailedException();
  return m_name.compare(locale->m_name);
}

bool Locale::equals(const Object* other) const {
  if (other == this) return true;
  const auto* locale = dynamic_cast<const Locale*>(other);
  return locale && m_name.equals(locale->m_name);
}

String Locale::toString() const { return m_name; }

HRESULT Locale::GetLanguage(IVQCharBuffer* out) { return copyText(out, m_language); }
HRESULT Locale::GetCountry(IVQCharBuffer* out) { return copyText(out, m_country); }
HRESULT Locale::GetVariant(IVQCharBuffer* out) { return copyText(out, m_variant); }
HRESULT Locale::GetName(IVQCharBuffer* out) { return copyText(out, m_name); }

HRESULT Locale::Reserved1(IVQCharBuffer*) { return E_FAIL; }
HRESULT Locale::Reserved1In(IVQLocale*, IVQCharBuffer*) { return E_FAIL; }
HRESULT Locale::Reserved2(IVQCharBuffer*) { return E_FAIL; }
HRESULT Locale::Reserved2In(IVQLocale*, IVQCharBuffer*) { return E_FAIL; }
HRESULT Locale::Reserved3(IVQCharBuffer*) { return E_FAIL; }
HRESULT Locale::Reserved3In(IVQLocale*, IVQCharBuffer*) { return E_FAIL; }
HRESULT Locale::Reserved4(IVQCharBuffer*) { return E_FAIL; }
HRESULT Locale::Reserved4In(IVQLocale*, IVQCharBuffer*) { return E_FAIL; }

}  // namespace vq::i18n
