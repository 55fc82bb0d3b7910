/*
 * Builds a document source, either blank or with just its byte stream set.
 */
#include "copybook/xml/sax/input_source.h"

namespace vq::xml::sax {

InputSource::InputSource() = default;
InputSource::InputSource(io::InputStream* byteStream) : m_byteStream(byteStream) {}
InputSource::~InputSource() = default;

}  // namespace vq::xml::sax
