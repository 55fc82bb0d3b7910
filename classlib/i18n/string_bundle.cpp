/*
 * Finds the component that serves a message set for a locale, wraps it, and answers key look-ups
 * as exceptions for class callers or as result codes for interface callers. getBundle hands up to
 * three locale texts to tryLocale, which tries shortened forms of each through tryText; a null
 * reference on the way means "go on to the next candidate". LoadCharBuffer and LoadStringW both go
 * through getString, so the subclass's lookupString and the parent decide every text, and
 * comBarrier turns what is thrown into a code.
 */
#include "classlib/i18n/string_bundle.h"

#include "classlib/com_barrier.h"
#include "classlib/exception.h"
#include "classlib/i18n/com_string_bundle.h"
#include "classlib/result_exception.h"
#include "classlib/util/copy_char_buffer.h"
#include "core/vq_com.h"
#include "core/vq_string.h"

namespace vq::i18n {

namespace {

// What every look-up that finds nothing raises.
Exception notFound() { return Exception(String(u"Resource not found")); }

// The component registered for the set under one locale text, wrapped; null when
// the text names none (not registered, not loadable, or not a bundle).
Reference<StringBundle> tryText(const String& setName, const String& text) {
  // For the set "Mail" and the text "de_DE" this gives "Velqor.Mail.StringBundle.de_DE".
  String progId = u"Velqor." + setName + u".StringBundle." + text;
  CLSID clsid{};
  if (VQComClassIDFromProgID(progId.getData(), &clsid) < 0) return nullptr;
  Reference<IVQResourceBundle> component;
  if (VQComCreateObject(&clsid, nullptr, &IID_IVQResourceBundle, component.putVoid()) < 0 || !component) {
    return nullptr;
  }
  // Made from the text that matched, so a request for "de_DE" answered by "de" gives a bundle
  // whose locale is "de".
  Reference<Locale> found(new Locale(text.getData()));
  return Reference<StringBundle>(new ComStringBundle(component.get(), found.get()));
}

// The text itself, then cut at its at sign, then cut at its "_".
Reference<StringBundle> tryLocale(const String& setName, String text) {
  Reference<StringBundle> bundle = tryText(setName, text);
  if (!bundle) {
    // The cut is kept in `text`, so the next step starts from it: "de_DE@euro" is tried whole,
    // then as "de_DE", then as "de".
    if (int32_t at = text.indexOf(u'@'); at >= 0) {
      text = text.substring(0, at);
      bundle = tryText(setName, text);
    }
  }
  if (!bundle) {
    if (int32_t underscore = text.indexOf(u'_'); underscore >= 0) {
      bundle = tryText(setName, text.substring(0, underscore));
    }
  }
  return bundle;
}

}  // namespace

StringBundle::StringBundle(Locale* locale) : m_locale(locale) {}

StringBundle::~StringBundle() = default;

VQ_BEGIN_INTERFACE_MAP(StringBundle)
  VQ_INTERFACE_ENTRY(IVQResourceBundle, IID_IVQResourceBundle)
  VQ_CHAIN_TO_OBJECT()
VQ_END_INTERFACE_MAP()

Reference<StringBundle> StringBundle::getBundle(const String& setName, Locale* locale) {
  Reference<StringBundle> bundle;
  if (locale) bundle = tryLocale(setName, locale->toString());
  if (!bundle) bundle = tryLocale(setName, Locale::getDefault()->toString());
  if (!bundle) bundle = tryLocale(setName, String(u"en_US"));
  if (!bundle) throw notFound();
  return bundle;
}

String StringBundle::getString(const String& key) const {
  String text = lookupString(key);
  // The parent runs this same method, so a chain of parents is climbed until one has a text or the
  // last one throws.
  if (text.getLength() == 0 && m_parent) text = m_parent->getString(key);
  if (text.getLength() == 0) throw notFound();
  return text;
}

Reference<collections::Collection<String>> StringBundle::getKeys() const { throw ResultException(E_NOTIMPL); }

Reference<Locale> StringBundle::getLocale() const { return m_locale; }

HRESULT StringBundle::LoadCharBuffer(const char16_t* key, IVQCharBuffer* out) {
  if (!key || !out) return E_POINTER;
  return comBarrier([&] {
    String text = getString(String(key));
    VQCopyCharBuffer(out, &text);
  });
}

HRESULT StringBundle::LoadStringW(const char16_t* key, char16_t* buffer, uint32_t* length) {
  if (!key || !length || (!buffer && *length > 0)) return E_POINTER;
  // Kept apart because `*length` is overwritten with the needed length before the two are
  // compared.
  const uint32_t room = *length;
  // Done before the look-up, so a key without text still leaves a terminated buffer.
  if (room > 0) buffer[0] = 0;
  return comBarrier([&]() -> HRESULT {
    String text = getString(String(key));
    const uint32_t needed = static_cast<uint32_t>(text.getLength()) + 1;
    *length = needed;
    if (room >= needed) {
      VQStrNCpyW(buffer, text.getData(), room);
      return S_OK;
    }
    // Cut to what fits, and still terminated: a caller reading to the first zero
    // never runs past the buffer.
    if (room > 0) {
      VQStrNCpyW(buffer, text.getData(), room - 1);
      buffer[room - 1] = 0;
    }
    return VQ_E_INSUFFICIENT_BUFFER;
  });
}

HRESULT StringBundle::GetCount(int32_t* count) {
  if (count) *count = 0;
  return E_NOTIMPL;
}

HRESULT StringBundle::GetResource(int32_t, IVQCharBuffer*, IVQCharBuffer*) { return E_NOTIMPL; }

HRESULT StringBundle::GetLocale(IVQLocale** out) {
  if (!out) return E_POINTER;
  *out = m_locale.get();
  // This reference belongs to the caller, who must release it.
  if (*out) (*out)->AddRef();
  return S_OK;
}

}  // namespace vq::i18n
