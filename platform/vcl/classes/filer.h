// TFiler: what a class's DefineProperties talks to while its object is written or
// read, for the properties that it streams by code of its own.
//
// DefineBinaryProperty names a property whose value is a run of bytes: the writer
// calls `write` with an empty stream to fill when `has_data`, the reader calls `read`
// with a stream that holds the bytes that were written, at position 0. The base
// filer is abstract; the component streams provide the writer and the reader. Not
// synchronised.
#pragma once

#include <functional>

#include "platform/vcl/classes/object.h"

namespace vcl {

class TStream;

using TStreamProc = std::function<void(TStream* stream)>;

class TFiler : public TObject {
 public:
  using inherited = TObject;

  virtual void DefineBinaryProperty(const String& name, TStreamProc read, TStreamProc write, bool has_data);
};

}  // namespace vcl
