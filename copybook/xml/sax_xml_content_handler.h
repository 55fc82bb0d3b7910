// CSaxXMLContentHandler: the content and error handler of the executor's parse. It
// turns the elements of an XML description of COBOL records into the schema model
// (a CParentTable for a main-table description, a VariantRecordList for variant
// records), checks every name as an identifier and every element against its parent,
// and stops the parse at the first broken rule.
//
// A broken rule sets the run's message (a text of COPYBOOKEXECMSG), logs it once and
// throws vq::xml::sax::SaxException with it; a reader error does the same with a
// ParseException. Any other failure inside a callback (a number that is no 32-bit
// integer, out of memory) ends the parse the same way with the "CB001" text, so it
// never reaches the component boundary without a message. The handler owns the
// model root for its life. One parse on one thread; no locks; calls block only on the
// log file.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "classlib/string.h"
#include "copybook/model/index.h"
#include "copybook/model/parent_table.h"
#include "copybook/model/schema_table.h"
#include "copybook/model/variant_record_list.h"
#include "copybook/xml/sax/default_handler.h"

class CSaxXMLContentHandler : public vq::xml::sax::DefaultHandler {
 public:
  // Keeps `message` (the run's message, which must outlive the handler) and empties it.
  explicit CSaxXMLContentHandler(vq::String& message);
  ~CSaxXMLContentHandler() override;

  // The model root: a CParentTable or a VariantRecordList (see the table type), or
  // null before the first table; owned by the handler.
  void* getSchemaRoot() const;
  // -1 unknown, 0 main table, 1 variant-record tables.
  int32_t getTableType() const { return m_tableType; }
  // The FILENAME of the TAVRIN element.
  void getFileName(vq::String& fileName) const { fileName = m_fileName; }

  void startElement(const vq::String& uri, const vq::String& localName, const vq::String& qName,
                    const vq::xml::sax::Attributes& attributes) override;
  void endElement(const vq::String& uri, const vq::String& localName, const vq::String& qName) override;

  // A warning is logged and parsing goes on; an error or fatal error is logged and
  // thrown on as a copy of the reader's exception.
  void warning(const vq::xml::sax::ParseException& exception) override;
  void error(const vq::xml::sax::ParseException& exception) override;
  void fatalError(const vq::xml::sax::ParseException& exception) override;

  // The identifier check: 1 for an accepted name, a quoted one rewritten to its
  // unquoted form; a refused name throws (see above).
  int16_t checkIdentifier(vq::String& name);

 private:
  // The elements of the description; kOther for any other name, kNone before the
  // first.
  enum class Element {
    kNone,
    kOther,
    kSchemaExec,
    kTavrin,
    kMainTable,
    kTableDetails,
    kTable,
    kFields,
    kField,
    kIndices,
    kIndex,
    kIndexSegment,
    kOccursTables,
    kOccursTable,
    kRedefinesTables,
    kRedefinesTable,
    kVariantRecordTables,
    kVariantRecordTableDetails,
    kVariantTable,
  };
  static Element elementOf(const vq::String& qName);

  void handleStart(const vq::String& qName, const vq::xml::sax::Attributes& attributes);
  void handleEnd(const vq::String& qName);
  // Element actions, each over the start tag's attributes.
  void onTavrin(const vq::xml::sax::Attributes& attributes);
  void onTable(const vq::xml::sax::Attributes& attributes);
  void onField(const vq::xml::sax::Attributes& attributes);
  void onIndex(const vq::xml::sax::Attributes& attributes);
  void onIndexSegment(const vq::xml::sax::Attributes& attributes);
  void onOccursTable(const vq::xml::sax::Attributes& attributes);
  void onRedefinesTable(const vq::xml::sax::Attributes& attributes);
  void onVariantTable(const vq::xml::sax::Attributes& attributes);
  // The required-parent rule of an element (none: nothing is checked).
  void checkParent(Element element, const vq::String& qName);
  void requireParent(const vq::String& qName, std::initializer_list<Element> parents);
  // The element ends the run when there is no table (or index) to attach it to.
  void requireTable(const char16_t* qName, const void* target);
  // The attribute's name and value, in m_nameHolder and m_valueHolder when the list
  // keeps no characters of its own.
  std::u16string_view attributeName(const vq::xml::sax::Attributes& attributes, int32_t index);
  std::u16string_view attributeValue(const vq::xml::sax::Attributes& attributes, int32_t index);
  // The value as a 32-bit integer (vq::Integer32's rules; it throws for others).
  int32_t integerOf(std::u16string_view value);
  // A table filter of 1 to 2000 characters, else the run ends.
  void checkTableFilter(const vq::String& filter);
  // A child table's name, checked as an identifier and against the main table and its
  // children.
  void checkChildTableName(vq::String& name);

  // Ends the run: the message of `number` with its placeholders filled (each by at most
  // two arguments, a long one by its first 256 characters and its length), logged
  // (with `logSuffix` appended to the log line only) and thrown as SaxException.
  [[noreturn]] void fail(int32_t number, std::initializer_list<const char16_t*> arguments = {},
                         const vq::String& logSuffix = vq::String());
  [[noreturn]] void failWithText(const vq::String& text, const vq::String& logLine);
  // The unexpected failure of a callback: the "CB001" text, logged, SaxException.
  [[noreturn]] void failUnexpected();
  void setMessageAndLog(const vq::String& text, const vq::String& logLine);
  // The reader's report as "<prefix><line>, char :<column>. Message :<text>.\n".
  vq::String readerReport(const vq::String& prefix, const vq::xml::sax::ParseException& exception,
                          const vq::String& beforeText);

  vq::String& m_message;
  Element m_openElement = Element::kNone;
  vq::String m_nameHolder;
  vq::String m_valueHolder;
  vq::String m_number;  // the text integerOf converts, its storage reused
  int32_t m_tableType = -1;
  std::unique_ptr<CParentTable> m_parentRoot;
  std::unique_ptr<VariantRecordList> m_variantRoot;
  CParentTable* m_mainTable = nullptr;      // within the root
  CSchemaTable* m_currentTable = nullptr;   // within the root
  vq::Reference<INDEX> m_currentIndex;
  int32_t m_redefinesCount = 0;
  int16_t m_redefinesFilterFlag = 0;
  vq::String m_fileName;
};
