/*
 * Builds a table schema in memory from the SAX events of an XML document and stops at the first
 * failed check. A start tag runs its element's action, is then checked against the open element
 * and may become the open element itself; end tags set that mark back. The root is one parent
 * table or a list of variant records, chosen by the table type. Pointers to the main table,
 * current table and current index tell later elements where to add themselves. Failures set the
 * caller's message, log it and leave as a SaxException.
 */
#include "copybook/xml/sax_xml_content_handler.h"

#include <iterator>
#include <new>
#include <string_view>

#include "classlib/integer32.h"
#include "copybook/model/field.h"
#include "copybook/model/index_segment.h"
#include "copybook/model/occurs_redefines_table.h"
#include "copybook/model/variant_record.h"
#include "copybook/support/logger.h"
#include "copybook/support/message_bundle.h"
#include "copybook/xml/reserved_words.h"
#include "copybook/xml/type_names.h"

namespace {

using vq::xml::sax::Attributes;

// Message numbers of COPYBOOKEXECMSG.
constexpr int32_t kUnknownError = -1;
constexpr int32_t kBothTableKinds = -3;
constexpr int32_t kNotAnIndex = -6;
constexpr int32_t kDuplicateTable = -7;
constexpr int32_t kDuplicateField = -8;
constexpr int32_t kDuplicateIndex = -9;
constexpr int32_t kInvalidCharacters = -12;
constexpr int32_t kIdentifierLength = -14;
constexpr int32_t kScaleAbovePrecision = -18;
constexpr int32_t kFilterLength = -22;
constexpr int32_t kNotAField = -23;
constexpr int32_t kFiltersForSome = -24;
constexpr int32_t kWrongParent = -25;
constexpr int32_t kStartWithLetter = -28;
constexpr int32_t kKeyword = -29;
constexpr int32_t kWarningAtLine = -30;
constexpr int32_t kErrorAtLine = -31;
constexpr int32_t kChar = -32;
constexpr int32_t kMessage = -33;
constexpr int32_t kParserWarning = -34;
constexpr int32_t kFileNameLength = -52;
constexpr int32_t kMainTableExists = -80;
constexpr int32_t kTableTypeUnknown = -81;
constexpr int32_t kXmlProblem = -99;

// The limits the checks apply (the texts of N14, N22 and N52 name others).
constexpr int32_t kMaxIdentifier = 128;
// Limits are inclusive: a filter of 2000 characters passes and one of 2001 is refused.
constexpr int32_t kMaxTableFilter = 2000;
constexpr int32_t kMaxFileName = 250;

vq::String execText(int32_t number) {
  vq::String text;
  CMessageBundle().getExecMessage(number, text);
  return text;
}

// An offending text as a message quotes it: whole up to 256 characters, else its first
// 256 and its length, so that the message and its log line stay small.
constexpr int32_t kMaxQuoted = 256;
// A text of 300 characters becomes its first 256 followed by "... (300 characters)". Null gives an
// empty string, so callers need not test for it.
vq::String quoted(const char16_t* text) {
  if (!text) return vq::String();
  vq::String whole(text);
  if (whole.getLength() <= kMaxQuoted) return whole;
  vq::String cut(text, kMaxQuoted);
  cut += vq::String(u"... (");
  cut += vq::String::valueOf(whole.getLength());
  cut += vq::String(u" characters)");
  return cut;
}

bool isAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// The characters allowed after the first one of an unquoted name; letters outside ASCII are not
// among them.
bool isIdentifierCharacter(char16_t c) {
  return isAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'_' || c == u'^' || c == u'~' || c == u'$';
}

// The length comes from the view, so the text needs no terminating null.
vq::String stringOf(std::u16string_view text) { return vq::String(text.data(), static_cast<int32_t>(text.size())); }

// Only the exact lower-case word counts: "TRUE", "1" and an empty value all give 0.
int16_t booleanOf(std::u16string_view value) { return value == u"true" ? 1 : 0; }

}  // namespace

// The message belongs to the caller and must outlive the handler. It is emptied here so that no
// text from earlier use is taken for a result of this parse.
CSaxXMLContentHandler::CSaxXMLContentHandler(vq::String& message) : m_message(message) { m_message.resize(0, 0); }

CSaxXMLContentHandler::~CSaxXMLContentHandler() = default;

// Untyped because the root is either a CParentTable or a VariantRecordList; ownership stays with
// the handler. Null means that no root exists yet, which onTable uses to refuse a second main
// table.
void* CSaxXMLContentHandler::getSchemaRoot() const {
  if (m_parentRoot) return m_parentRoot.get();
  return m_variantRoot.get();
}

// Compares the qualified name exactly, case included, so a prefixed or lower-case tag gives
// kOther.
CSaxXMLContentHandler::Element CSaxXMLContentHandler::elementOf(const vq::String& qName) {
  struct Named {
    std::u16string_view name;
    Element element;
  };
  static constexpr Named kElements[] = {
      {u"SCHEMAEXEC", Element::kSchemaExec},
      {u"TAVRIN", Element::kTavrin},
      {u"MAINTABLE", Element::kMainTable},
      {u"TABLEDETAILS", Element::kTableDetails},
      {u"TABLE", Element::kTable},
      {u"FIELDS", Element::kFields},
      {u"FIELD", Element::kField},
      {u"INDICES", Element::kIndices},
      {u"INDEX", Element::kIndex},
      {u"INDEXSEGMENT", Element::kIndexSegment},
      {u"OCCURSTABLES", Element::kOccursTables},
      {u"OCCURSTABLE", Element::kOccursTable},
      {u"REDEFINESTABLES", Element::kRedefinesTables},
      {u"REDEFINESTABLE", Element::kRedefinesTable},
      {u"VARIANTRECORDTABLES", Element::kVariantRecordTables},
      {u"VARIANTRECORDTABLEDETAILS", Element::kVariantRecordTableDetails},
      {u"VARIANTTABLE", Element::kVariantTable},
  };
  const std::u16string_view name(qName.getData(), static_cast<size_t>(qName.getLength()));
  for (const Named& known : kElements) {
    if (known.name == name) return known.element;
  }
  return Element::kOther;
}

// Names and values use separate holders, so fetching a value does not disturb the name in hand.
// The attribute loops rely on this when they read both before comparing the name.
std::u16string_view CSaxXMLContentHandler::attributeName(const Attributes& attributes, int32_t index) {
  return attributes.getQNameText(index, m_nameHolder);
}

std::u16string_view CSaxXMLContentHandler::attributeValue(const Attributes& attributes, int32_t index) {
  return attributes.getValueText(index, m_valueHolder);
}

// Reuses one string for the digits instead of making a new one for each number. If the conversion
// throws something other than a SaxException, startElement's last handler turns it into the
// unknown error.
int32_t CSaxXMLContentHandler::integerOf(std::u16string_view value) {
  m_number.replace(0, -1, value.data(), static_cast<int32_t>(value.size()));
  return vq::Integer32(m_number).int32Value();
}

// ---- callbacks: every failure leaves as a SaxException with the message set ----

void CSaxXMLContentHandler::startElement(const vq::String&, const vq::String&, const vq::String& qName,
                                         const Attributes& attributes) {
  try {
    handleStart(qName, attributes);
  } catch (const vq::xml::sax::SaxException&) {
    // Such an exception already has its message set and logged. It must be caught before the
    // general case, which would replace the exact text with the unknown error.
    throw;
  } catch (...) {
    failUnexpected();
  }
}

void CSaxXMLContentHandler::endElement(const vq::String&, const vq::String&, const vq::String& qName) {
  try {
    handleEnd(qName);
  } catch (const vq::xml::sax::SaxException&) {
    throw;
  } catch (...) {
    failUnexpected();
  }
}

void CSaxXMLContentHandler::warning(const vq::xml::sax::ParseException& exception) {
  try {
    // A warning is stored and logged but does not stop the parse, so the caller's message can hold
    // text even when the document is accepted.
    const vq::String text = readerReport(execText(kWarningAtLine), exception, execText(kParserWarning));
    setMessageAndLog(text, text);
  } catch (...) {
    failUnexpected();
  }
}

void CSaxXMLContentHandler::error(const vq::xml::sax::ParseException& exception) {
  try {
    // Two message texts joined form the prefix: the general XML problem, then the one that leads
    // up to the line number.
    const vq::String text = readerReport(execText(kXmlProblem) + execText(kErrorAtLine), exception, vq::String());
    setMessageAndLog(text, text);
  } catch (...) {
    failUnexpected();
  }
  // Thrown outside the try block, because the catch-all there would turn it into the unknown
  // error. This makes a recoverable schema error end the parse just as a fatal one does.
  throw vq::xml::sax::ParseException(exception);
}

void CSaxXMLContentHandler::fatalError(const vq::xml::sax::ParseException& exception) { error(exception); }

vq::String CSaxXMLContentHandler::readerReport(const vq::String& prefix, const vq::xml::sax::ParseException& exception,
                                               const vq::String& beforeText) {
  vq::String text(prefix);
  text += vq::String::valueOf(exception.getLineNumber());
  text += vq::String(u", ");
  text += execText(kChar);
  text += vq::String::valueOf(exception.getColumnNumber());
  text += vq::String(u". ");
  text += execText(kMessage);
  text += beforeText;
  text += exception.getMessage();
  text += vq::String(u".\n");
  return text;
}

// ---- failures ----

void CSaxXMLContentHandler::setMessageAndLog(const vq::String& text, const vq::String& logLine) {
  // The message is set before logging, so the caller has it even if the logger throws. An empty
  // log line is not written.
  m_message = text;
  if (logLine.getLength() != 0) CLogger::getInstance()->log(logLine);
}

// The caller's message and the exception carry the same text; the log line is separate so that it
// can say more.
void CSaxXMLContentHandler::failWithText(const vq::String& text, const vq::String& logLine) {
  setMessageAndLog(text, logLine);
  throw vq::xml::sax::SaxException(text);
}

void CSaxXMLContentHandler::fail(int32_t number, std::initializer_list<const char16_t*> arguments,
                                 const vq::String& logSuffix) {
  vq::String text = execText(number);
  // The messages take at most two arguments.
  vq::String shown[2];
  size_t count = 0;
  for (const char16_t* argument : arguments) {
    // Arguments beyond the second are dropped, and long ones are shortened before they enter the
    // message.
    if (count < std::size(shown)) shown[count++] = quoted(argument);
  }
  // The pattern is passed as a copy because the result is written into the same string. With no
  // arguments the text is used as it stands, without formatting.
  if (count == 1) text.format(vq::String(text), {shown[0].getData()});
  if (count == 2) text.format(vq::String(text), {shown[0].getData(), shown[1].getData()});
  // The suffix goes to the log only, so the caller's message stays general while the log names the
  // cause.
  failWithText(text, text + logSuffix);
}

void CSaxXMLContentHandler::failUnexpected() {
  // Even the message may not be made when memory has run out; the parse still ends as
  // a SaxException, whose message the driver completes.
  try {
    const vq::String text = execText(kUnknownError);
    setMessageAndLog(text, text);
  } catch (...) {
  }
  // Uses the stored message because the new text may not have been made; it then still holds
  // whatever was set before.
  throw vq::xml::sax::SaxException(m_message);
}

// ---- identifiers ----

int16_t CSaxXMLContentHandler::checkIdentifier(vq::String& name) {
  // The name is changed in place when it is quoted, so callers must store it after this call and
  // not before.
  const int32_t length = name.getLength();
  // The limit counts the surrounding quotes: a quoted name may have 126 characters between them.
  // An empty name, such as that of a missing attribute, is refused here.
  if (length == 0 || length > kMaxIdentifier) {
    const vq::String text = execText(kIdentifierLength) + u" : " + name;
    failWithText(text, text);
  }
  const char16_t* data = name.getData();
  if (data[0] == u'"') {
    // One quote alone opens a quoted name it never closes.
    if (length < 2 || data[length - 1] != u'"') fail(kInvalidCharacters, {name.getData()});
    // Drops the outer quotes. A quoted name is not tested for its first letter, its characters or
    // reserved words, which is what lets it contain them.
    name = name.substring(1, length - 1);
    // Turns each doubled quote into one: in A""B the quote at 1 is followed by another, which is
    // removed to give A"B, and the search goes on from 2. A single inner quote stays.
    for (int32_t i = name.indexOf(u'"', 0); i >= 0 && i < name.getLength(); i = name.indexOf(u'"', i + 1)) {
      if (name.getCharAt(i + 1) == u'"') name.replace(i + 1, 1, u"", 0);
    }
    return 1;
  }
  if (!isAsciiLetter(data[0])) fail(kStartWithLetter, {name.getData()});
  // Finds the first character that is not allowed but reports it only after the keyword test. For
  // A-B it stops at 1, below the length of 3, so the name is refused.
  int32_t scanned = 0;
  while (scanned < length && isIdentifierCharacter(data[scanned])) ++scanned;
  if (isReservedWord(name)) fail(kKeyword, {name.getData()});
  if (scanned < length) fail(kInvalidCharacters, {name.getData()});
  // A refusal leaves as an exception, so a return means that the name was accepted.
  return 1;
}

// ---- elements ----

void CSaxXMLContentHandler::handleStart(const vq::String& qName, const Attributes& attributes) {
  // The action runs before the parent check, so an element that breaks both kinds of rule is
  // reported by its action's error. Actions must therefore not assume that the right parent is
  // open.
  const Element element = elementOf(qName);
  switch (element) {
    case Element::kTavrin:
      onTavrin(attributes);
      break;
    case Element::kMainTable:
      // The rule that all or none of the REDEFINES tables have a filter holds within one main
      // table, so its count and flag start again here.
      m_redefinesCount = 0;
      m_redefinesFilterFlag = 0;
      // Only a type already known to be variant conflicts. When it is still -1, this element
      // decides it.
      if (m_tableType == 1) fail(kBothTableKinds);
      m_tableType = 0;
      break;
    case Element::kTable:
      onTable(attributes);
      break;
    case Element::kField:
      onField(attributes);
      break;
    case Element::kIndex:
      onIndex(attributes);
      break;
    case Element::kIndexSegment:
      onIndexSegment(attributes);
      break;
    case Element::kOccursTable:
      onOccursTable(attributes);
      break;
    case Element::kRedefinesTable:
      onRedefinesTable(attributes);
      break;
    case Element::kVariantRecordTables:
      // The mirror of the MAINTABLE case: a type already set to 0 conflicts, while -1 or 1 passes.
      if (m_tableType == 0) fail(kBothTableKinds);
      m_tableType = 1;
      break;
    case Element::kVariantRecordTableDetails:
      // Each variant has its own group of REDEFINES tables, so the filter rule starts afresh.
      m_redefinesCount = 0;
      m_redefinesFilterFlag = 0;
      break;
    case Element::kVariantTable:
      onVariantTable(attributes);
      break;
    default:
      // SCHEMAEXEC's own action is only the open element, below.
      break;
  }
  checkParent(element, qName);
  // These leave the open element as it was.
  switch (element) {
    // Their siblings are checked against the same parent: if FIELD became the open element, a
    // second FIELD would no longer find FIELDS open. The end tags of these elements change nothing
    // for the same reason.
    case Element::kTavrin:
    case Element::kTable:
    case Element::kField:
    case Element::kIndexSegment:
    case Element::kVariantTable:
      break;
    default:
      m_openElement = element;
  }
}

void CSaxXMLContentHandler::handleEnd(const vq::String& qName) {
  // There is no stack of open elements: the closing element's name alone decides the new mark.
  // Closing INDEX, for example, sets INDICES, so another INDEX may follow.
  Element next = Element::kNone;  // none: the open element stays
  switch (elementOf(qName)) {
    case Element::kSchemaExec:
    case Element::kMainTable:
    case Element::kVariantRecordTables:
      next = Element::kSchemaExec;
      break;
    case Element::kTableDetails:
    case Element::kOccursTables:
    case Element::kRedefinesTables:
      next = Element::kMainTable;
      break;
    case Element::kFields:
      // FIELDS occurs under the main table and under child tables, so the current table tells
      // which group is being closed.
      if (m_currentTable == m_mainTable) {
        next = Element::kTableDetails;
      } else {
        // The kind set by onOccursTable or onRedefinesTable decides the group; a table that is not
        // an OCCURS child counts as REDEFINES.
        const auto* child = dynamic_cast<const COccursRedefinesTable*>(m_currentTable);
        next = child && child->isOccurs() ? Element::kOccursTables : Element::kRedefinesTables;
      }
      break;
    case Element::kIndices:
      next = Element::kTableDetails;
      break;
    case Element::kIndex:
      next = Element::kIndices;
      break;
    case Element::kOccursTable:
      next = Element::kOccursTables;
      break;
    case Element::kRedefinesTable:
      next = Element::kRedefinesTables;
      break;
    case Element::kVariantRecordTableDetails:
      next = Element::kVariantRecordTables;
      break;
    default:
      break;
  }
  if (next != Element::kNone) m_openElement = next;
}

void CSaxXMLContentHandler::checkParent(Element element, const vq::String& qName) {
  // The parents that depend on the table type: none is checked while it is unknown.
  const bool known = m_tableType != -1;
  // The type is -1 while unknown, 0 for a single main table and 1 for variant records.
  const bool variant = m_tableType == 1;
  switch (element) {
    case Element::kTavrin:
    case Element::kMainTable:
    case Element::kVariantRecordTables:
      requireParent(qName, {Element::kSchemaExec});
      break;
    case Element::kTableDetails:
      requireParent(qName, {Element::kMainTable});
      break;
    case Element::kTable:
      requireParent(qName, {Element::kTableDetails});
      break;
    case Element::kField:
      requireParent(qName, {Element::kFields});
      break;
    case Element::kIndex:
      requireParent(qName, {Element::kIndices});
      break;
    case Element::kIndexSegment:
      requireParent(qName, {Element::kIndex});
      break;
    case Element::kOccursTable:
      requireParent(qName, {Element::kOccursTables});
      break;
    case Element::kRedefinesTable:
      requireParent(qName, {Element::kRedefinesTables});
      break;
    case Element::kVariantRecordTableDetails:
      requireParent(qName, {Element::kVariantRecordTables});
      break;
    case Element::kVariantTable:
      requireParent(qName, {Element::kVariantRecordTableDetails});
      break;
    case Element::kFields:
      // FIELDS of a child table is not checked.
      if (m_currentTable != m_mainTable) break;
      // FIELDS of the main table follows the same parent rule as INDICES.
      [[fallthrough]];
    case Element::kIndices:
      // In a variant document the first such element may stand directly under
      // VARIANTRECORDTABLEDETAILS. Once FIELDS or INDICES closes, handleEnd sets TABLEDETAILS, so
      // both marks must be accepted or the next one would be refused.
      if (known && variant) requireParent(qName, {Element::kVariantRecordTableDetails, Element::kTableDetails});
      if (known && !variant) requireParent(qName, {Element::kTableDetails});
      break;
    case Element::kOccursTables:
    case Element::kRedefinesTables:
      // MAINTABLE is accepted in a variant document too, because handleEnd sets that mark after
      // TABLEDETAILS and after either group of child tables.
      if (known && variant) requireParent(qName, {Element::kVariantRecordTableDetails, Element::kMainTable});
      if (known && !variant) requireParent(qName, {Element::kMainTable});
      break;
    default:
      break;
  }
}

// One match in the list is enough; otherwise the message quotes the misplaced element's name.
void CSaxXMLContentHandler::requireParent(const vq::String& qName, std::initializer_list<Element> parents) {
  for (const Element parent : parents) {
    if (m_openElement == parent) return;
  }
  fail(kWrongParent, {qName.getData()});
}

// Needed because actions run before the parent check: a FIELD ahead of any table would otherwise
// use a null pointer. Only null matters here, so the target is untyped and serves for tables and
// indexes alike.
void CSaxXMLContentHandler::requireTable(const char16_t* qName, const void* target) {
  if (!target) fail(kWrongParent, {qName});
}

void CSaxXMLContentHandler::checkTableFilter(const vq::String& filter) {
  // An empty filter attribute is refused, so an empty filter later on means that the attribute was
  // absent.
  const int32_t length = filter.getLength();
  if (length < 1 || length > kMaxTableFilter) fail(kFilterLength, {filter.getData()});
}

void CSaxXMLContentHandler::onTavrin(const Attributes& attributes) {
  const int32_t count = attributes.getLength();
  for (int32_t i = 0; i < count; ++i) {
    if (attributeName(attributes, i) != u"FILENAME") continue;
    const std::u16string_view value = attributeValue(attributes, i);
    // Tested on the view, before a string is made from it; exactly 250 characters pass.
    if (value.size() > static_cast<size_t>(kMaxFileName)) fail(kFileNameLength);
    m_fileName = stringOf(value);
  }
}

void CSaxXMLContentHandler::onTable(const Attributes& attributes) {
  const int32_t count = attributes.getLength();
  if (count == 0) fail(kNotAField);
  vq::String name;
  vq::String filter;
  for (int32_t i = 0; i < count; ++i) {
    const std::u16string_view attribute = attributeName(attributes, i);
    if (attribute == u"NAME") {
      name = stringOf(attributeValue(attributes, i));
      checkIdentifier(name);
    } else if (attribute == u"TABLEFILTER") {
      filter = stringOf(attributeValue(attributes, i));
      checkTableFilter(filter);
      // A filter makes the document variant even after MAINTABLE set the type to 0. The table then
      // becomes the first record of a variant list instead of a parent table.
      m_tableType = 1;
    }
  }
  // Neither an enclosing element nor a filter has decided the type, so no root can be chosen. The
  // specific reason goes to the log, and the caller sees the general error.
  if (m_tableType == -1) fail(kUnknownError, {}, execText(kTableTypeUnknown));
  // One root per document: an earlier TABLE blocks this one, and so does an earlier VARIANTTABLE,
  // which creates the variant list.
  if (getSchemaRoot()) fail(kUnknownError, {}, execText(kMainTableExists));
  if (m_tableType == 0) {
    m_parentRoot = std::make_unique<CParentTable>();
    m_parentRoot->setName(name);
    m_mainTable = m_parentRoot.get();
  } else {
    m_variantRoot = std::make_unique<VariantRecordList>();
    VARIANTRECORD record;
    record.getTable().setName(name);
    record.setTableFilter(filter);
    m_variantRoot->addVariantRecord(record);
    // The pointer is taken from the list, not from the local record, which ends with this block.
    m_mainTable = m_variantRoot->getLatestVariantTable();
  }
  // Fields go to the main table until a child table starts.
  m_currentTable = m_mainTable;
}

void CSaxXMLContentHandler::onField(const Attributes& attributes) {
  // Must come before the loop, whose duplicate check already uses the current table.
  requireTable(u"FIELD", m_currentTable);
  FIELD field;
  const int32_t count = attributes.getLength();
  for (int32_t i = 0; i < count; ++i) {
    const std::u16string_view attribute = attributeName(attributes, i);
    const std::u16string_view value = attributeValue(attributes, i);
    if (attribute == u"NAME") {
      vq::String name = stringOf(value);
      checkIdentifier(name);
      // Looks only in the current table, so a child table may reuse a field name of the main
      // table.
      if (m_currentTable->hasField(name)) fail(kDuplicateField, {name.getData()});
      field.setName(name);
    } else if (attribute == u"Offset") {
      field.setOffset(integerOf(value));
    } else if (attribute == u"Precision") {
      field.setPrecision(integerOf(value));
    } else if (attribute == u"Scale") {
      field.setScale(integerOf(value));
      // Equal values pass: with Precision 9 given first, Scale 9 is accepted and Scale 10 refused.
      if (field.getScale() > field.getPrecision()) fail(kScaleAbovePrecision, {field.getName().getData()});
    } else if (attribute == u"TavrinType") {
      // Starts from the field's present code, so the code stays as it was if the lookup does not
      // set one.
      int32_t code = field.getTypeCode();
      lookUpTypeName(value, code);
      field.setTypeCode(code);
    } else if (attribute == u"CASESENSITIVE") {
      field.setCaseSensitive(booleanOf(value));
    } else if (attribute == u"NULLABLE") {
      field.setNullable(booleanOf(value));
    }
  }
  // A field without a name is refused by the table, silently.
  m_currentTable->addField(field);
}

void CSaxXMLContentHandler::onIndex(const Attributes& attributes) {
  // Indexes belong to the main table even when the current table is a child.
  requireTable(u"INDEX", m_mainTable);
  m_currentIndex = new INDEX;
  const int32_t count = attributes.getLength();
  for (int32_t i = 0; i < count; ++i) {
    const std::u16string_view attribute = attributeName(attributes, i);
    const std::u16string_view value = attributeValue(attributes, i);
    if (attribute == u"NAME") {
      vq::String name = stringOf(value);
      checkIdentifier(name);
      // The new index joins the table only after the loop, so this check cannot find the index
      // itself.
      if (m_mainTable->hasIndex(name)) fail(kDuplicateIndex, {name.getData()});
      m_currentIndex->setName(name);
    } else if (attribute == u"TAVRIN_KEY_NUM") {
      m_currentIndex->setKeyNumber(integerOf(value));
    } else if (attribute == u"ISUNIQUE") {
      m_currentIndex->setUnique(booleanOf(value));
    } else if (attribute == u"ISMODIFIABLE") {
      m_currentIndex->setModifiable(booleanOf(value));
    }
  }
  // Added before its segments are known; they come as later elements and go to the index kept in
  // m_currentIndex.
  m_mainTable->addIndex(m_currentIndex.get());
}

void CSaxXMLContentHandler::onIndexSegment(const Attributes& attributes) {
  // A segment needs an index that has already started, since it is added to that one.
  requireTable(u"INDEXSEGMENT", m_currentIndex.get());
  INDEXSEGMENT segment;
  const int32_t count = attributes.getLength();
  for (int32_t i = 0; i < count; ++i) {
    const std::u16string_view attribute = attributeName(attributes, i);
    const std::u16string_view value = attributeValue(attributes, i);
    if (attribute == u"NAME") {
      vq::String name = stringOf(value);
      checkIdentifier(name);
      if (m_mainTable->hasIndex(name)) fail(kDuplicateIndex, {name.getData()});
      // The field must already be in the main table, so FIELDS has to come before INDICES in the
      // document. The message names both the segment and the table.
      if (!m_mainTable->hasField(name)) fail(kNotAField, {name.getData(), m_mainTable->getName().getData()});
      segment.setName(name);
    } else if (attribute == u"CASESENSITIVE") {
      segment.setCaseSensitive(booleanOf(value));
    } else if (attribute == u"ASC") {
      // This attribute is written "yes", not "true" as the other flags are; any other value gives
      // 0.
      segment.setAscending(value == u"yes" ? 1 : 0);
    } else if (attribute == u"ACS") {
      segment.setAcs(integerOf(value));
    }
  }
  m_currentIndex->addSegment(segment);
}

void CSaxXMLContentHandler::checkChildTableName(vq::String& name) {
  checkIdentifier(name);
  // Uses the main table, so callers must have passed requireTable first. A child may share its
  // name neither with the main table nor with an earlier child of either kind.
  if (name.equals(m_mainTable->getName(), true) || m_mainTable->hasChildTable(name)) {
    fail(kDuplicateTable, {name.getData()});
  }
}

void CSaxXMLContentHandler::onOccursTable(const Attributes& attributes) {
  requireTable(u"OCCURSTABLE", m_mainTable);
  COccursRedefinesTable table;
  // handleEnd reads this mark to know which group the child's FIELDS belongs to.
  table.setOccurs(1);
  // Numbers that the element does not give stay 0 in the relation.
  int32_t occursCount = 0;
  int32_t length = 0;
  int32_t offset = 0;
  vq::String mappingIndex;
  const int32_t count = attributes.getLength();
  for (int32_t i = 0; i < count; ++i) {
    const std::u16string_view attribute = attributeName(attributes, i);
    const std::u16string_view value = attributeValue(attributes, i);
    if (attribute == u"NAME") {
      vq::String name = stringOf(value);
      checkChildTableName(name);
      table.setName(name);
    } else if (attribute == u"OccursCount") {
      occursCount = integerOf(value);
    } else if (attribute == u"OccursLength") {
      length = integerOf(value);
    } else if (attribute == u"StartingOffset") {
      offset = integerOf(value);
    } else if (attribute == u"MAPPINGINDEX") {
      vq::String index = stringOf(value);
      // Only an index read earlier is found, so INDICES must precede the OCCURS table that maps to
      // it.
      if (!m_mainTable->hasIndex(index)) fail(kNotAnIndex);
      mappingIndex = index;
    }
  }
  // Built after the loop, so the order of the attributes does not matter.
  table.setRelation(m_mainTable->getName(), offset, length, occursCount, mappingIndex);
  m_mainTable->addChildTable(table);
  // Points at the table's own entry, since the local one ends with this method. The FIELDS that
  // follow then fill this child.
  m_currentTable = m_mainTable->getLastChildTable();
}

void CSaxXMLContentHandler::onRedefinesTable(const Attributes& attributes) {
  requireTable(u"REDEFINESTABLE", m_mainTable);
  // Counted before the filter rule below, so the first table of a group sees 1 and is free to
  // choose.
  ++m_redefinesCount;
  COccursRedefinesTable table;
  table.setOccurs(0);
  int32_t length = 0;
  int32_t offset = 0;
  vq::String filter;
  bool hasFilter = false;
  const int32_t count = attributes.getLength();
  for (int32_t i = 0; i < count; ++i) {
    const std::u16string_view attribute = attributeName(attributes, i);
    const std::u16string_view value = attributeValue(attributes, i);
    if (attribute == u"NAME") {
      vq::String name = stringOf(value);
      checkChildTableName(name);
      table.setName(name);
    } else if (attribute == u"StartingOffset") {
      offset = integerOf(value);
    } else if (attribute == u"OccursLength") {
      length = integerOf(value);
    } else if (attribute == u"TABLEFILTER") {
      filter = stringOf(value);
      checkTableFilter(filter);
      hasFilter = true;
    }
  }
  // The first table fixes the choice. If it had a filter the flag is 1, and a second table without
  // one compares true with false and fails; the reverse order fails too.
  if (m_redefinesCount > 1 && (m_redefinesFilterFlag != 0) != hasFilter) fail(kFiltersForSome);
  if (hasFilter) m_redefinesFilterFlag = 1;
  // A REDEFINES table has no repeat count and no mapping index, so these are passed as 0 and
  // empty.
  table.setRelation(m_mainTable->getName(), offset, length, 0, vq::String());
  table.setTableFilter(filter);
  m_mainTable->addChildTable(table);
  // Later fields go to this child until another table starts.
  m_currentTable = m_mainTable->getLastChildTable();
}

void CSaxXMLContentHandler::onVariantTable(const Attributes& attributes) {
  // A document that already has a parent table cannot take variants, which keeps the two kinds of
  // root from existing together.
  if (m_parentRoot) fail(kWrongParent, {u"VARIANTTABLE"});
  vq::String name;
  vq::String filter;
  const int32_t count = attributes.getLength();
  for (int32_t i = 0; i < count; ++i) {
    const std::u16string_view attribute = attributeName(attributes, i);
    if (attribute == u"NAME") {
      name = stringOf(attributeValue(attributes, i));
    } else if (attribute == u"TABLEFILTER") {
      filter = stringOf(attributeValue(attributes, i));
      checkTableFilter(filter);
      m_tableType = 1;
    }
  }
  // Made for the first variant and shared by the later ones; a filtered TABLE may have made it
  // already.
  if (!m_variantRoot) m_variantRoot = std::make_unique<VariantRecordList>();
  // Checked after the loop so that a missing NAME, still empty here, is refused by the length
  // rule. Any quotes must be gone before the duplicate test.
  checkIdentifier(name);
  if (m_variantRoot->hasVariantTable(name)) fail(kDuplicateTable, {name.getData()});
  // Without a filter no record is added, and the main and current tables stay as they were.
  if (filter.getLength() == 0) return;
  VARIANTRECORD record;
  record.getTable().setName(name);
  record.setTableFilter(filter);
  m_variantRoot->addVariantRecord(record);
  // From here on fields, indexes and child tables go to this variant until the next one is added.
  m_mainTable = m_variantRoot->getLatestVariantTable();
  m_currentTable = m_mainTable;
}
