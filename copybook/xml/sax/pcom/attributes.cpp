/*
 * Answers attribute queries by passing them to the component's list for the current start tag.
 * Every query goes through list(), so one made while no list is attached raises before the
 * component is called. Text comes back either as a String or as a view of the component's own
 * characters, and a failed result raises through checkSaxResult.
 */
#include "copybook/xml/sax/pcom/attributes.h"

#include "copybook/xml/sax/sax_exceptions.h"

namespace vq::xml::sax::pcom {

namespace {

// Runs one component getter and makes a String of the text it yields; `call` receives the address
// of the pointer to fill.
template <class Call>
String textBy(Call call) {
  const char16_t* text = nullptr;
  checkSaxResult(call(&text));
  return String(text);
}

// As textBy, but makes no String: the view covers the component's own characters up to the
// terminating zero.
template <class Call>
std::u16string_view viewBy(Call call) {
  const char16_t* text = nullptr;
  checkSaxResult(call(&text));
  // A string_view must not be built from a null pointer, so a null text becomes an empty view.
  return text ? std::u16string_view(text) : std::u16string_view();
}

}  // namespace

IVQSaxAttributes* Attributes::list() const {
  // Null before attach and after detach; the raise keeps callers from dereferencing it.
  if (!m_attributes) checkSaxResult(E_UNEXPECTED);
  return m_attributes;
}

int32_t Attributes::getLength() const {
  int32_t length = 0;
  checkSaxResult(list()->GetLength(&length));
  return length;
}

String Attributes::getURI(int32_t index) const {
  return textBy([&](const char16_t** t) { return list()->GetURI(index, t); });
}
String Attributes::getLocalName(int32_t index) const {
  return textBy([&](const char16_t** t) { return list()->GetLocalName(index, t); });
}
String Attributes::getQName(int32_t index) const {
  return textBy([&](const char16_t** t) { return list()->GetQName(index, t); });
}
String Attributes::getType(int32_t index) const {
  return textBy([&](const char16_t** t) { return list()->GetType(index, t); });
}
String Attributes::getValue(int32_t index) const {
  return textBy([&](const char16_t** t) { return list()->GetValue(index, t); });
}

// The holder goes unused because the view points into the component's list; it must not outlive
// the start-tag call.
std::u16string_view Attributes::getQNameText(int32_t index, String&) const {
  return viewBy([&](const char16_t** t) { return list()->GetQName(index, t); });
}
std::u16string_view Attributes::getValueText(int32_t index, String&) const {
  return viewBy([&](const char16_t** t) { return list()->GetValue(index, t); });
}

int32_t Attributes::getIndex(const String& uri, const String& localName) const {
  // Stays -1 if the component succeeds without writing an index; a failed lookup raises instead of
  // returning -1.
  int32_t index = -1;
  checkSaxResult(list()->GetIndexFromName(uri.getData(), localName.getData(), &index));
  return index;
}

int32_t Attributes::getIndex(const String& qName) const {
  int32_t index = -1;
  checkSaxResult(list()->GetIndexFromQName(qName.getData(), &index));
  return index;
}

String Attributes::getType(const String& uri, const String& localName) const {
  return textBy([&](const char16_t** t) { return list()->GetTypeFromName(uri.getData(), localName.getData(), t); });
}
String Attributes::getType(const String& qName) const {
  return textBy([&](const char16_t** t) { return list()->GetTypeFromQName(qName.getData(), t); });
}
String Attributes::getValue(const String& uri, const String& localName) const {
  return textBy(
      [&](const char16_t** t) { return list()->GetValueFromName(uri.getData(), localName.getData(), t); });
}
String Attributes::getValue(const String& qName) const {
  return textBy([&](const char16_t** t) { return list()->GetValueFromQName(qName.getData(), t); });
}

}  // namespace vq::xml::sax::pcom
