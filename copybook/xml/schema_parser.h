// CSchemaParser: the parse driver of a run. It reads the XML description's bytes,
// hands them unchanged to the SAX reader component (which decodes them by byte-order
// mark or declaration), validating against "schemas\copybookexec.xsd" under the
// install-data directory, and leaves the model to CSaxXMLContentHandler.
//
// Holds the reader and the handler (and through it the model) until destroyed. A
// parse ends in 1 or in one of three exceptions, each with the run's message set and
// logged: ParseException, SaxException (also for every other failure, with the
// "CB001" text), never anything else. One parse on one thread; blocks on the file and
// the reader.
#pragma once

#include <cstdint>

#include "classlib/io/input_stream.h"
#include "classlib/reference.h"
#include "classlib/string.h"
#include "copybook/xml/sax/pcom_reader.h"
#include "copybook/xml/sax_xml_content_handler.h"

class CSchemaParser {
 public:
  // Over the file at `path`; with `input` (tests, the fuzz entry) the description is
  // read from that stream instead, and `path` only names it in messages.
  explicit CSchemaParser(const vq::String& path, vq::io::InputStream* input = nullptr);
  CSchemaParser(const CSchemaParser&) = delete;
  CSchemaParser& operator=(const CSchemaParser&) = delete;
  ~CSchemaParser();

  // Parses and validates into the handler's model; `message` is the run's, and must
  // outlive the parser. A description that cannot be read (also one that is no regular
  // file or holds more than 64 MiB) gives "CB109" and the path.
  int16_t parse(vq::String& message);

  // The handler's results after the parse (null, -1 and empty before).
  void* getRoot() const;
  int32_t getTableKind() const;
  void getDataFileName(vq::String& fileName) const;

  // The schema location: the install-data text directly followed by
  // "schemas\copybookexec.xsd".
  static vq::String schemaLocation();

 private:
  void parseInto(vq::String& message);
  // The whole description; a failure to read ends the parse with "CB109".
  std::string readDescription(vq::String& message);

  vq::String m_path;
  vq::Reference<vq::io::InputStream> m_input;
  vq::Reference<CSaxXMLContentHandler> m_handler;
  vq::Reference<vq::xml::sax::PcomReader> m_reader;
};
