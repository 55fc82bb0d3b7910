// vq::xml::sax::CountedHandler: the reference counting that every SAX handler
// interface carries, so the reader can hold the handler it was given. A class that
// implements a handler is a vq::Object, whose AddRef and Release answer these.
#pragma once

#include <cstdint>

namespace vq::xml::sax {

class CountedHandler {
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~CountedHandler() = default;
};

}  // namespace vq::xml::sax
