#include "platform/vcl/classes/filer.h"

#include "platform/vcl/rtl/exceptions.h"

namespace vcl {

// The abstract filer: the writer and the reader override it.
void TFiler::DefineBinaryProperty(const String&, TStreamProc, TStreamProc, bool) { AbstractError(); }

}  // namespace vcl
