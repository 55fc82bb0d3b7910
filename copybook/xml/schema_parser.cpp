#include "copybook/xml/schema_parser.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>

#include "classlib/io/byte_array_input_stream.h"
#include "classlib/io/file_input_stream.h"
#include "classlib/result_exception.h"
#include "copybook/support/logger.h"
#include "copybook/support/message_bundle.h"
#include "copybook/support/registry_reader.h"
#include "copybook/xml/sax/input_source.h"
#include "copybook/xml/sax/sax_exceptions.h"
#include "core/vq_file.h"
#include "platform/saxreader/ivq_sax.h"
#include "platform/win32/files.h"

namespace {

constexpr int32_t kUnknownError = -1;
constexpr int32_t kCannotRead = -109;
// The largest description read: far beyond the largest the executor runs (4,001
// tables of 410,000 fields take 31 MB), so that a device or a huge file ends the run.
constexpr size_t kMaxDescription = 64 * 1024 * 1024;

vq::String execText(int32_t number) {
  vq::String text;
  CMessageBundle().getExecMessage(number, text);
  return text;
}

void setAndLog(vq::String& message, const vq::String& text) {
  message = text;
  if (text.getLength() != 0) CLogger::getInstance()->log(text);
}

std::string readAll(vq::io::InputStream& input) {
  std::string bytes;
  // What the stream says it still holds, so that a stream in memory is copied once.
  bytes.reserve(static_cast<size_t>(std::max(input.available(), 0)));
  char piece[65536];
  for (;;) {
    const int32_t count = input.read(piece, static_cast<int32_t>(sizeof piece));
    if (count < 0) break;
    bytes.append(piece, static_cast<size_t>(count));
    if (bytes.size() > kMaxDescription) throw vq::ResultException(E_FAIL);
  }
  return bytes;
}

}  // namespace

CSchemaParser::CSchemaParser(const vq::String& path, vq::io::InputStream* input) : m_path(path), m_input(input) {}

CSchemaParser::~CSchemaParser() = default;

vq::String CSchemaParser::schemaLocation() {
  return CRegistryReader::getInstance()->getInstallData() + u"schemas\\copybookexec.xsd";
}

int16_t CSchemaParser::parse(vq::String& message) {
  try {
    parseInto(message);
  } catch (const vq::xml::sax::ParseException&) {
    throw;
  } catch (const vq::xml::sax::SaxException& e) {
    // Whoever raised it set the message, except a reader that could not be made or a
    // failure that crossed the component boundary without one.
    if (message.getLength() == 0) {
      vq::String text = e.getDescription();
      if (text.getLength() == 0) text = execText(kUnknownError);
      setAndLog(message, text);
    }
    throw vq::xml::sax::SaxException(e);
  } catch (...) {
    setAndLog(message, execText(kUnknownError));
    throw vq::xml::sax::SaxException(message);
  }
  return 1;
}

void CSchemaParser::parseInto(vq::String& message) {
  m_reader = vq::xml::sax::PcomReader::create();
  m_handler = new CSaxXMLContentHandler(message);
  m_reader->setContentHandler(m_handler.get());
  m_reader->setErrorHandler(m_handler.get());

  vq::Reference<vq::String> location(new vq::String(schemaLocation()));
  m_reader->setFeature(vq::String(kSaxFeatureNamespaces), true);
  m_reader->setFeature(vq::String(kSaxFeatureNamespacePrefixes), false);
  m_reader->setFeature(vq::String(kSaxFeatureValidation), true);
  m_reader->setFeature(vq::String(kSaxFeatureDynamicValidation), true);
  m_reader->setFeature(vq::String(kSaxFeatureSchemaValidation), true);
  m_reader->setProperty(vq::String(kSaxPropertyNoNamespaceSchemaLocation), location.get());

  const std::string bytes = readDescription(message);
  vq::Reference<vq::io::ByteArrayInputStream> stream(
      new vq::io::ByteArrayInputStream(bytes.data(), static_cast<int32_t>(bytes.size())));
  vq::Reference<vq::xml::sax::InputSource> source(new vq::xml::sax::InputSource(stream.get()));
  m_reader->parse(source.get());
}

std::string CSchemaParser::readDescription(vq::String& message) {
  try {
    if (m_input) return readAll(*m_input);
    VQHANDLE handle = VQ_NO_HANDLE;
    vq::check(VQFileOpen(m_path.getData(), VQ_FILE_READ, 0, &handle));
    vq::Reference<vq::io::FileInputStream> file(new vq::io::FileInputStream(handle, true));
    // A device or a pipe is no description, and may never end.
    if (GetFileType(static_cast<HANDLE>(handle)) != FILE_TYPE_DISK) throw vq::ResultException(E_FAIL);
    return readAll(*file);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    // Missing, a folder, a device, no access, too large or a failed read: all one
    // message naming the file.
    vq::String text;
    text.format(execText(kCannotRead), {m_path.getData()});
    setAndLog(message, text);
    throw vq::xml::sax::SaxException(text);
  }
}

void* CSchemaParser::getRoot() const { return m_handler ? m_handler->getSchemaRoot() : nullptr; }

int32_t CSchemaParser::getTableKind() const { return m_handler ? m_handler->getTableType() : -1; }

void CSchemaParser::getDataFileName(vq::String& fileName) const {
  if (m_handler) {
    m_handler->getFileName(fileName);
  } else {
    fileName.resize(0, 0);
  }
}
