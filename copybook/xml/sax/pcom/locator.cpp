/*
 * Answers position queries by asking the component's locator anew each time, with nothing cached
 * here. There is no barrier on this side: a failed result raises into the calling class-library
 * code.
 */
#include "copybook/xml/sax/pcom/locator.h"

#include "copybook/xml/sax/sax_exceptions.h"

namespace vq::xml::sax::pcom {

String Locator::getPublicId() const {
  const char16_t* text = nullptr;
  checkSaxResult(m_locator->GetPublicId(&text));
  return String(text);
}

String Locator::getSystemId() const {
  const char16_t* text = nullptr;
  checkSaxResult(m_locator->GetSystemId(&text));
  return String(text);
}

int32_t Locator::getLineNumber() const {
  int32_t line = 0;
  checkSaxResult(m_locator->GetLineNumber(&line));
  return line;
}

int32_t Locator::getColumnNumber() const {
  int32_t column = 0;
  checkSaxResult(m_locator->GetColumnNumber(&column));
  return column;
}

}  // namespace vq::xml::sax::pcom
