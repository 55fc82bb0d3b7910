#include "copybook/xml/sax_xml_content_handler.h"

#include <new>
#include <string>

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
constexpr int32_t kMaxTableFilter = 2000;
constexpr int32_t kMaxFileName = 250;

vq::String execText(int32_t number) {
  vq::String text;
  CMessageBundle().getExecMessage(number, text);
  return text;
}

// Exact comparison with a literal, without making a string: every start and end tag
// passes a few dozen of these.
bool is(const vq::String& text, const char16_t* literal) {
  const size_t length = std::char_traits<char16_t>::length(literal);
  return static_cast<size_t>(text.getLength()) == length &&
         std::char_traits<char16_t>::compare(text.getData(), literal, length) == 0;
}

bool isAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

bool isIdentifierCharacter(char16_t c) {
  return isAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'_' || c == u'^' || c == u'~' || c == u'$';
}

int32_t integerOf(const vq::String& value) { return vq::Integer32(value).int32Value(); }

int16_t booleanOf(const vq::String& value) { return is(value, u"true") ? 1 : 0; }

// The elements whose start tag leaves the open-element name as it was.
bool keepsOpenElement(const vq::String& qName) {
  return is(qName, u"TAVRIN") || is(qName, u"TABLE") || is(qName, u"FIELD") || is(qName, u"INDEXSEGMENT") ||
         is(qName, u"VARIANTTABLE");
}

}  // namespace

CSaxXMLContentHandler::CSaxXMLContentHandler(vq::String& message) : m_message(message) { m_message.resize(0, 0); }

CSaxXMLContentHandler::~CSaxXMLContentHandler() = default;

void* CSaxXMLContentHandler::getSchemaRoot() const {
  if (m_parentRoot) return m_parentRoot.get();
  return m_variantRoot.get();
}

// ---- callbacks: every failure leaves as a SaxException with the message set ----

void CSaxXMLContentHandler::startElement(const vq::String&, const vq::String&, const vq::String& qName,
                                         const Attributes& attributes) {
  try {
    handleStart(qName, attributes);
  } catch (const vq::xml::sax::SaxException&) {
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
    const vq::String text = readerReport(execText(kWarningAtLine), exception, execText(kParserWarning));
    setMessageAndLog(text, text);
  } catch (...) {
    failUnexpected();
  }
}

void CSaxXMLContentHandler::error(const vq::xml::sax::ParseException& exception) {
  try {
    const vq::String text = readerReport(execText(kXmlProblem) + execText(kErrorAtLine), exception, vq::String());
    setMessageAndLog(text, text);
  } catch (...) {
    failUnexpected();
  }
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
  m_message = text;
  if (logLine.getLength() != 0) CLogger::getInstance()->log(logLine);
}

void CSaxXMLContentHandler::failWithText(const vq::String& text, const vq::String& logLine) {
  setMessageAndLog(text, logLine);
  throw vq::xml::sax::SaxException(text);
}

void CSaxXMLContentHandler::fail(int32_t number, std::initializer_list<const char16_t*> arguments,
                                 const vq::String& logSuffix) {
  vq::String text = execText(number);
  if (arguments.size() != 0) text.format(vq::String(text), arguments);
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
  throw vq::xml::sax::SaxException(m_message);
}

// ---- identifiers ----

int16_t CSaxXMLContentHandler::checkIdentifier(vq::String& name) {
  const int32_t length = name.getLength();
  if (length == 0 || length > kMaxIdentifier) {
    const vq::String text = execText(kIdentifierLength) + u" : " + name;
    failWithText(text, text);
  }
  const char16_t* data = name.getData();
  if (data[0] == u'"') {
    // One quote alone opens a quoted name it never closes.
    if (length < 2 || data[length - 1] != u'"') fail(kInvalidCharacters, {name.getData()});
    name = name.substring(1, length - 1);
    for (int32_t i = name.indexOf(u'"', 0); i >= 0 && i < name.getLength(); i = name.indexOf(u'"', i + 1)) {
      if (name.getCharAt(i + 1) == u'"') name.replace(i + 1, 1, u"", 0);
    }
    return 1;
  }
  if (!isAsciiLetter(data[0])) fail(kStartWithLetter, {name.getData()});
  int32_t scanned = 0;
  while (scanned < length && isIdentifierCharacter(data[scanned])) ++scanned;
  if (isReservedWord(name)) fail(kKeyword, {name.getData()});
  if (scanned < length) fail(kInvalidCharacters, {name.getData()});
  return 1;
}

// ---- elements ----

void CSaxXMLContentHandler::handleStart(const vq::String& qName, const Attributes& attributes) {
  if (is(qName, u"SCHEMAEXEC")) {
    // Its own action is only the open-element name, below.
  } else if (is(qName, u"TAVRIN")) {
    onTavrin(attributes);
  } else if (is(qName, u"MAINTABLE")) {
    m_redefinesCount = 0;
    m_redefinesFilterFlag = 0;
    if (m_tableType == 1) fail(kBothTableKinds);
    m_tableType = 0;
  } else if (is(qName, u"TABLE")) {
    onTable(attributes);
  } else if (is(qName, u"FIELD")) {
    onField(attributes);
  } else if (is(qName, u"INDEX")) {
    onIndex(attributes);
  } else if (is(qName, u"INDEXSEGMENT")) {
    onIndexSegment(attributes);
  } else if (is(qName, u"OCCURSTABLE")) {
    onOccursTable(attributes);
  } else if (is(qName, u"REDEFINESTABLE")) {
    onRedefinesTable(attributes);
  } else if (is(qName, u"VARIANTRECORDTABLES")) {
    if (m_tableType == 0) fail(kBothTableKinds);
    m_tableType = 1;
  } else if (is(qName, u"VARIANTRECORDTABLEDETAILS")) {
    m_redefinesCount = 0;
    m_redefinesFilterFlag = 0;
  } else if (is(qName, u"VARIANTTABLE")) {
    onVariantTable(attributes);
  }
  checkParent(qName);
  if (!keepsOpenElement(qName)) m_openElement = qName;
}

void CSaxXMLContentHandler::handleEnd(const vq::String& qName) {
  const char16_t* next = nullptr;
  if (is(qName, u"SCHEMAEXEC") || is(qName, u"MAINTABLE") || is(qName, u"VARIANTRECORDTABLES")) {
    next = u"SCHEMAEXEC";
  } else if (is(qName, u"TABLEDETAILS") || is(qName, u"OCCURSTABLES") || is(qName, u"REDEFINESTABLES")) {
    next = u"MAINTABLE";
  } else if (is(qName, u"FIELDS")) {
    if (m_currentTable == m_mainTable) {
      next = u"TABLEDETAILS";
    } else {
      const auto* child = dynamic_cast<const COccursRedefinesTable*>(m_currentTable);
      next = child && child->isOccurs() ? u"OCCURSTABLES" : u"REDEFINESTABLES";
    }
  } else if (is(qName, u"INDICES")) {
    next = u"TABLEDETAILS";
  } else if (is(qName, u"INDEX")) {
    next = u"INDICES";
  } else if (is(qName, u"OCCURSTABLE")) {
    next = u"OCCURSTABLES";
  } else if (is(qName, u"REDEFINESTABLE")) {
    next = u"REDEFINESTABLES";
  } else if (is(qName, u"VARIANTRECORDTABLEDETAILS")) {
    next = u"VARIANTRECORDTABLES";
  }
  if (next) m_openElement = vq::String(next);
}

void CSaxXMLContentHandler::checkParent(const vq::String& qName) {
  // The parents that depend on the table type: none is checked while it is unknown.
  const bool known = m_tableType != -1;
  const bool variant = m_tableType == 1;
  if (is(qName, u"TAVRIN") || is(qName, u"MAINTABLE") || is(qName, u"VARIANTRECORDTABLES")) {
    requireParent(qName, {u"SCHEMAEXEC"});
  } else if (is(qName, u"TABLEDETAILS")) {
    requireParent(qName, {u"MAINTABLE"});
  } else if (is(qName, u"TABLE")) {
    requireParent(qName, {u"TABLEDETAILS"});
  } else if (is(qName, u"FIELD")) {
    requireParent(qName, {u"FIELDS"});
  } else if (is(qName, u"INDEX")) {
    requireParent(qName, {u"INDICES"});
  } else if (is(qName, u"INDEXSEGMENT")) {
    requireParent(qName, {u"INDEX"});
  } else if (is(qName, u"OCCURSTABLE")) {
    requireParent(qName, {u"OCCURSTABLES"});
  } else if (is(qName, u"REDEFINESTABLE")) {
    requireParent(qName, {u"REDEFINESTABLES"});
  } else if (is(qName, u"VARIANTRECORDTABLEDETAILS")) {
    requireParent(qName, {u"VARIANTRECORDTABLES"});
  } else if (is(qName, u"VARIANTTABLE")) {
    requireParent(qName, {u"VARIANTRECORDTABLEDETAILS"});
  } else if ((is(qName, u"FIELDS") && m_currentTable == m_mainTable) || is(qName, u"INDICES")) {
    // FIELDS of a child table is not checked.
    if (known && variant) requireParent(qName, {u"VARIANTRECORDTABLEDETAILS", u"TABLEDETAILS"});
    if (known && !variant) requireParent(qName, {u"TABLEDETAILS"});
  } else if (is(qName, u"OCCURSTABLES") || is(qName, u"REDEFINESTABLES")) {
    if (known && variant) requireParent(qName, {u"VARIANTRECORDTABLEDETAILS", u"MAINTABLE"});
    if (known && !variant) requireParent(qName, {u"MAINTABLE"});
  }
}

void CSaxXMLContentHandler::requireParent(const vq::String& qName, std::initializer_list<const char16_t*> parents) {
  for (const char16_t* parent : parents) {
    if (is(m_openElement, parent)) return;
  }
  fail(kWrongParent, {qName.getData()});
}

void CSaxXMLContentHandler::requireTable(const vq::String& qName, const void* target) {
  if (!target) fail(kWrongParent, {qName.getData()});
}

void CSaxXMLContentHandler::checkTableFilter(const vq::String& filter) {
  const int32_t length = filter.getLength();
  if (length < 1 || length > kMaxTableFilter) fail(kFilterLength, {filter.getData()});
}

void CSaxXMLContentHandler::onTavrin(const Attributes& attributes) {
  for (int32_t i = 0; i < attributes.getLength(); ++i) {
    if (!is(attributes.getQName(i), u"FILENAME")) continue;
    const vq::String value = attributes.getValue(i);
    if (value.getLength() > kMaxFileName) fail(kFileNameLength);
    m_fileName = value;
  }
}

void CSaxXMLContentHandler::onTable(const Attributes& attributes) {
  if (attributes.getLength() == 0) fail(kNotAField);
  vq::String name;
  vq::String filter;
  for (int32_t i = 0; i < attributes.getLength(); ++i) {
    const vq::String attribute = attributes.getQName(i);
    if (is(attribute, u"NAME")) {
      name = attributes.getValue(i);
      checkIdentifier(name);
    } else if (is(attribute, u"TABLEFILTER")) {
      filter = attributes.getValue(i);
      checkTableFilter(filter);
      m_tableType = 1;
    }
  }
  if (m_tableType == -1) fail(kUnknownError, {}, execText(kTableTypeUnknown));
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
    m_mainTable = m_variantRoot->getLatestVariantTable();
  }
  m_currentTable = m_mainTable;
}

void CSaxXMLContentHandler::onField(const Attributes& attributes) {
  requireTable(u"FIELD", m_currentTable);
  FIELD field;
  for (int32_t i = 0; i < attributes.getLength(); ++i) {
    const vq::String attribute = attributes.getQName(i);
    const vq::String value = attributes.getValue(i);
    if (is(attribute, u"NAME")) {
      vq::String name(value);
      checkIdentifier(name);
      if (m_currentTable->hasField(name)) fail(kDuplicateField, {name.getData()});
      field.setName(name);
    } else if (is(attribute, u"Offset")) {
      field.setOffset(integerOf(value));
    } else if (is(attribute, u"Precision")) {
      field.setPrecision(integerOf(value));
    } else if (is(attribute, u"Scale")) {
      field.setScale(integerOf(value));
      if (field.getScale() > field.getPrecision()) fail(kScaleAbovePrecision, {field.getName().getData()});
    } else if (is(attribute, u"TavrinType")) {
      int32_t code = field.getTypeCode();
      lookUpTypeName(value, code);
      field.setTypeCode(code);
    } else if (is(attribute, u"CASESENSITIVE")) {
      field.setCaseSensitive(booleanOf(value));
    } else if (is(attribute, u"NULLABLE")) {
      field.setNullable(booleanOf(value));
    }
  }
  // A field without a name is refused by the table, silently.
  m_currentTable->addField(field);
}

void CSaxXMLContentHandler::onIndex(const Attributes& attributes) {
  requireTable(u"INDEX", m_mainTable);
  m_currentIndex = new INDEX;
  for (int32_t i = 0; i < attributes.getLength(); ++i) {
    const vq::String attribute = attributes.getQName(i);
    const vq::String value = attributes.getValue(i);
    if (is(attribute, u"NAME")) {
      vq::String name(value);
      checkIdentifier(name);
      if (m_mainTable->hasIndex(name)) fail(kDuplicateIndex, {name.getData()});
      m_currentIndex->setName(name);
    } else if (is(attribute, u"TAVRIN_KEY_NUM")) {
      m_currentIndex->setKeyNumber(integerOf(value));
    } else if (is(attribute, u"ISUNIQUE")) {
      m_currentIndex->setUnique(booleanOf(value));
    } else if (is(attribute, u"ISMODIFIABLE")) {
      m_currentIndex->setModifiable(booleanOf(value));
    }
  }
  m_mainTable->addIndex(m_currentIndex.get());
}

void CSaxXMLContentHandler::onIndexSegment(const Attributes& attributes) {
  requireTable(u"INDEXSEGMENT", m_currentIndex.get());
  INDEXSEGMENT segment;
  for (int32_t i = 0; i < attributes.getLength(); ++i) {
    const vq::String attribute = attributes.getQName(i);
    const vq::String value = attributes.getValue(i);
    if (is(attribute, u"NAME")) {
      vq::String name(value);
      checkIdentifier(name);
      if (m_mainTable->hasIndex(name)) fail(kDuplicateIndex, {name.getData()});
      if (!m_mainTable->hasField(name)) fail(kNotAField, {name.getData(), m_mainTable->getName().getData()});
      segment.setName(name);
    } else if (is(attribute, u"CASESENSITIVE")) {
      segment.setCaseSensitive(booleanOf(value));
    } else if (is(attribute, u"ASC")) {
      segment.setAscending(is(value, u"yes") ? 1 : 0);
    } else if (is(attribute, u"ACS")) {
      segment.setAcs(integerOf(value));
    }
  }
  m_currentIndex->addSegment(segment);
}

void CSaxXMLContentHandler::checkChildTableName(vq::String& name) {
  checkIdentifier(name);
  if (name.equals(m_mainTable->getName(), true) || m_mainTable->hasChildTable(name)) {
    fail(kDuplicateTable, {name.getData()});
  }
}

void CSaxXMLContentHandler::onOccursTable(const Attributes& attributes) {
  requireTable(u"OCCURSTABLE", m_mainTable);
  COccursRedefinesTable table;
  table.setOccurs(1);
  int32_t count = 0;
  int32_t length = 0;
  int32_t offset = 0;
  vq::String mappingIndex;
  for (int32_t i = 0; i < attributes.getLength(); ++i) {
    const vq::String attribute = attributes.getQName(i);
    const vq::String value = attributes.getValue(i);
    if (is(attribute, u"NAME")) {
      vq::String name(value);
      checkChildTableName(name);
      table.setName(name);
    } else if (is(attribute, u"OccursCount")) {
      count = integerOf(value);
    } else if (is(attribute, u"OccursLength")) {
      length = integerOf(value);
    } else if (is(attribute, u"StartingOffset")) {
      offset = integerOf(value);
    } else if (is(attribute, u"MAPPINGINDEX")) {
      if (!m_mainTable->hasIndex(value)) fail(kNotAnIndex);
      mappingIndex = value;
    }
  }
  table.setRelation(m_mainTable->getName(), offset, length, count, mappingIndex);
  m_mainTable->addChildTable(table);
  m_currentTable = m_mainTable->getLastChildTable();
}

void CSaxXMLContentHandler::onRedefinesTable(const Attributes& attributes) {
  requireTable(u"REDEFINESTABLE", m_mainTable);
  ++m_redefinesCount;
  COccursRedefinesTable table;
  table.setOccurs(0);
  int32_t length = 0;
  int32_t offset = 0;
  vq::String filter;
  bool hasFilter = false;
  for (int32_t i = 0; i < attributes.getLength(); ++i) {
    const vq::String attribute = attributes.getQName(i);
    const vq::String value = attributes.getValue(i);
    if (is(attribute, u"NAME")) {
      vq::String name(value);
      checkChildTableName(name);
      table.setName(name);
    } else if (is(attribute, u"StartingOffset")) {
      offset = integerOf(value);
    } else if (is(attribute, u"OccursLength")) {
      length = integerOf(value);
    } else if (is(attribute, u"TABLEFILTER")) {
      checkTableFilter(value);
      filter = value;
      hasFilter = true;
    }
  }
  if (m_redefinesCount > 1 && (m_redefinesFilterFlag != 0) != hasFilter) fail(kFiltersForSome);
  if (hasFilter) m_redefinesFilterFlag = 1;
  table.setRelation(m_mainTable->getName(), offset, length, 0, vq::String());
  table.setTableFilter(filter);
  m_mainTable->addChildTable(table);
  m_currentTable = m_mainTable->getLastChildTable();
}

void CSaxXMLContentHandler::onVariantTable(const Attributes& attributes) {
  if (m_parentRoot) fail(kWrongParent, {u"VARIANTTABLE"});
  vq::String name;
  vq::String filter;
  for (int32_t i = 0; i < attributes.getLength(); ++i) {
    const vq::String attribute = attributes.getQName(i);
    if (is(attribute, u"NAME")) {
      name = attributes.getValue(i);
    } else if (is(attribute, u"TABLEFILTER")) {
      filter = attributes.getValue(i);
      checkTableFilter(filter);
      m_tableType = 1;
    }
  }
  if (!m_variantRoot) m_variantRoot = std::make_unique<VariantRecordList>();
  checkIdentifier(name);
  if (m_variantRoot->hasVariantTable(name)) fail(kDuplicateTable, {name.getData()});
  if (filter.getLength() == 0) return;
  VARIANTRECORD record;
  record.getTable().setName(name);
  record.setTableFilter(filter);
  m_variantRoot->addVariantRecord(record);
  m_mainTable = m_variantRoot->getLatestVariantTable();
  m_currentTable = m_mainTable;
}
