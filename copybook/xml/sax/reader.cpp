/*
 * Defines the abstract Reader's virtual destructor out of line.
 */
#include "copybook/xml/sax/reader.h"

namespace vq::xml::sax {

Reader::~Reader() = default;

}  // namespace vq::xml::sax
